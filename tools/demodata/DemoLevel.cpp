// The models of the demo level "level1": the ground with the road along the
// course (the path "c_path" of the level's source) and the wall around it,
// the road's collision ground "land" with the same wall, the level's own invisible model
// that names the level script, the twenty traffic cars over two shared
// streams, the chase car, the truck, the two fighters' buggies, the
// checkpoint flag, lamps, crates, the minimap markers and the minimap's edge
// mask. Everything the level places is a physics stream, whose nodes carry
// the box of their vertices; none has a mass, so nothing but the player
// becomes a body.
#include "DemoFiles.h"
#include "LevelSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

namespace kvdemo {
namespace {

// The road's half width (the course's lanes at 3 and 6 to either side, its
// edges at 8) and the ground: a square of this half size whose edge is a
// wall of kWallHeight, rising over its outermost unit.
constexpr float kRoadHalf = 10;
constexpr float kGroundHalf = 250; // the extents of the level source, which the minimap shows
constexpr float kWallHeight = 3;

// A flat square of the given half size at height z, split into n x n cells,
// its texture repeated once per `tile` units.
void AddGround(kvdata::MeshNode& node, float half, float z, int n, float tile)
{
    const SPIndex first = SPIndex(node.vertices.size());
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = -half + 2 * half * float(i) / float(n),
                        y = -half + 2 * half * float(j) / float(n);
            node.vertices.push_back(MeshVertex(x, y, z, 0, 0, 1, x / tile, y / tile));
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const SPIndex a = SPIndex(first + j * (n + 1) + i), b = SPIndex(a + 1), c = SPIndex(a + n + 1),
                          d = SPIndex(c + 1);
            node.indices.insert(node.indices.end(), {a, b, d, a, d, c});
        }
}

// The wall around a ground of half size `inner`: its foot on the ground's
// edge, its top at `outer` and the given height, facing inwards; n quads a
// side, its texture repeated once per `tile` units.
void AddWall(kvdata::MeshNode& node, float inner, float outer, float height, int n, float tile)
{
    // The corners counter-clockwise seen from above; each side runs from one
    // to the next.
    const float cx[4] = {-1, 1, 1, -1}, cy[4] = {-1, -1, 1, 1};
    for (int side = 0; side < 4; ++side) {
        const int next = (side + 1) % 4;
        const D3DXVECTOR3 inward = -D3DXVECTOR3(cx[side] + cx[next], cy[side] + cy[next], 0) * 0.5f;
        const SPIndex first = SPIndex(node.vertices.size());
        for (int i = 0; i <= n; ++i) {
            const float t = float(i) / float(n);
            const float ux = cx[side] + (cx[next] - cx[side]) * t, uy = cy[side] + (cy[next] - cy[side]) * t;
            const float along = 2 * outer * t;
            node.vertices.push_back(
                MeshVertex(ux * inner, uy * inner, 0, inward.x, inward.y, 0, along / tile, 0));
            node.vertices.push_back(MeshVertex(ux * outer, uy * outer, height, inward.x, inward.y, 0,
                                               along / tile, height / tile));
        }
        for (int i = 0; i < n; ++i) {
            const SPIndex a = SPIndex(first + 2 * i), b = SPIndex(a + 1), c = SPIndex(a + 2),
                          d = SPIndex(a + 3);
            node.indices.insert(node.indices.end(), {a, d, c, a, b, d});
        }
    }
}

// The middle of the course and the unit vector to its left, every few units
// along the path "c_path" of the level's source, in the path's order; a
// closed path ends where it began.
bool CourseRing(const std::filesystem::path& levelSource,
                std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>>& ring)
{
    std::ifstream in(levelSource, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LevelSource source;
    std::string error;
    if (!in || !ParseLevelSource(text, source, error)) {
        std::fprintf(stderr, "kvdemodata: %s: %s\n", levelSource.string().c_str(),
                     error.empty() ? "cannot read" : error.c_str());
        return false;
    }
    const LevelSourcePath* course = nullptr;
    for (const LevelSourcePath& path : source.paths)
        if (path.name == "c_path") course = &path;
    if (!course || course->segments.empty()) {
        std::fprintf(stderr, "kvdemodata: %s has no path \"c_path\"\n", levelSource.string().c_str());
        return false;
    }
    ring.clear();
    for (const SplineSegment& s : course->segments) {
        const D3DXVECTOR3 hull = s.end - s.start;
        const int steps = std::max(6, int(std::ceil(D3DXVec3Length(&hull) / 8.0f)));
        for (int i = 0; i < steps; ++i) {
            const float t = float(i) / float(steps);
            const D3DXVECTOR3 p = s.PointAt(t);
            D3DXVECTOR3 d = s.PointAt(std::min(t + 0.01f, 1.0f)) - s.PointAt(std::max(t - 0.01f, 0.0f));
            d.z = 0;
            D3DXVec3Normalize(&d, &d);
            ring.emplace_back(p, D3DXVECTOR3(-d.y, d.x, 0));
        }
    }
    if (course->closed) ring.push_back(ring.front());
    return true;
}

// The ground with the road strip and the wall as its children, the road
// slightly above the ground.
bool RoadMesh(const std::filesystem::path& levelSource, std::string& stream)
{
    kvdata::MeshNode ground;
    ground.name = "ground";
    AddGround(ground, kGroundHalf - 1, 0, 4, 8);

    kvdata::MeshNode road;
    road.name = "road";
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> ring;
    if (!CourseRing(levelSource, ring)) return false;
    float along = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& [p, left] = ring[i];
        if (i > 0) {
            const D3DXVECTOR3 step = p - ring[i - 1].first;
            along += D3DXVec3Length(&step);
        }
        const D3DXVECTOR3 a = p + left * kRoadHalf, b = p - left * kRoadHalf;
        road.vertices.push_back(MeshVertex(a.x, a.y, 0.05f, 0, 0, 1, 0, along / 20));
        road.vertices.push_back(MeshVertex(b.x, b.y, 0.05f, 0, 0, 1, 1, along / 20));
        if (i == 0) continue;
        const SPIndex c0 = SPIndex(2 * i - 2), c1 = SPIndex(c0 + 1), c2 = SPIndex(c0 + 2),
                      c3 = SPIndex(c0 + 3);
        road.indices.insert(road.indices.end(), {c0, c1, c3, c0, c3, c2});
    }

    kvdata::MeshNode wall;
    wall.name = "wall";
    AddWall(wall, kGroundHalf - 1, kGroundHalf, kWallHeight, 16, 4);
    ground.children = {road, wall};
    stream = kvdata::MeshStream(true, {ground});
    return true;
}

// The collision ground: one node "land", whose vertices the loader keeps,
// with the wall that keeps the cars on it.
std::string RoadPhysicsMesh()
{
    kvdata::MeshNode land;
    land.name = "land";
    AddGround(land, kGroundHalf - 1, 0, 8, 8);
    AddWall(land, kGroundHalf - 1, kGroundHalf, kWallHeight, 8, 8);
    return kvdata::MeshStream(false, {land});
}

// The level's own model: a small hidden quad that carries the level script.
std::string LevelMesh()
{
    return kvdata::MeshStream(false, {FlatQuadNode("level1", 0.5f, 0.5f)});
}

struct VehicleShape {
    const char* root;
    float halfWidth, halfLength, hullBottom, hullTop;
    D3DXVECTOR3 cabinLo, cabinHi;
    float wheelRadius, axleY, wheelX;
    // How far the box shots hit reaches beyond the body's sides and above
    // its top.
    float hitBeside = 0.0f, hitAbove = 0.0f;
};

// A vehicle standing on z = 0, forward along -y: hull, cabin, the box shots
// hit, four wheels and its lights ("headlights" and "lights2" at the
// front for the night, "lights" at the back by day).
std::string VehicleMesh(const VehicleShape& s)
{
    kvdata::MeshNode body;
    body.name = s.root;
    AddBox(body.vertices, body.indices, {-s.halfWidth, -s.halfLength, s.hullBottom},
           {s.halfWidth, s.halfLength, s.hullTop});
    AddBox(body.vertices, body.indices, s.cabinLo, s.cabinHi);
    // The box shots and blasts hit. It is centred on the node, since copies
    // of the model keep a part box's size but not its placement: it reaches
    // the top of the cabin (and the shape's margin above it) and as far
    // below the ground.
    const float top = std::max(s.hullTop, s.cabinHi.z) + s.hitAbove;
    kvdata::Geometry box;
    box.sizes = {2 * (s.halfWidth + s.hitBeside), 2 * top, 2 * s.halfLength}; // width, height, length
    box.position = {0, 0, -top};
    body.geometries = {box};
    for (int w = 0; w < 4; ++w) {
        const D3DXVECTOR3 axle(w % 2 ? s.wheelX : -s.wheelX, w < 2 ? -s.axleY : s.axleY, s.wheelRadius);
        body.children.push_back(WheelNode("w" + std::to_string(w), axle, s.wheelRadius, 0.3f));
    }
    const float lightZ = s.hullBottom + 0.6f * (s.hullTop - s.hullBottom);
    body.children.push_back(FacingQuad("headlights", {0, -s.halfLength - 0.02f, lightZ}, 0.25f, true));
    body.children.push_back(FacingQuad("lights2", {0, -s.halfLength - 0.04f, lightZ}, 0.6f, true));
    body.children.push_back(FacingQuad("lights", {0, s.halfLength + 0.02f, lightZ}, 0.2f, false));
    return kvdata::MeshStream(true, {body});
}

const VehicleShape kCar = {"car", 0.85f, 2.1f, 0.3f, 0.9f, {-0.75f, -0.8f, 0.9f}, {0.75f, 1.2f, 1.4f},
                           0.35f, 1.4f,  0.75f};
const VehicleShape kBig = {"big", 1.2f, 4.5f, 0.5f, 1.5f, {-1.15f, -4.4f, 1.5f}, {1.15f, 4.4f, 3.0f},
                           0.5f,  3.2f, 1.0f};
// The fighters' buggy. The box the player's shots hit is 2.4 wide and
// reaches 0.5 above the cabin: the car's rocket leaves the launcher half a
// unit right of the car's middle and wanders a little as it flies, so a
// rocket fired from 3 to 12 units straight behind a fighter meets it more
// than 9 times in 10 (the body's own 1.6 let one in three by at 10 units).
const VehicleShape kBuggy = {"buggy", 0.8f, 1.6f, 0.35f, 0.7f, {-0.5f, -0.2f, 0.7f}, {0.5f, 0.9f, 1.3f},
                             0.4f,    1.1f, 0.85f, 0.4f, 0.5f};

// The twenty traffic models: their file, whether they use the large
// stream, and their paint.
struct TrafficModel {
    const char* name;
    bool big;
    const char* paint;
};
const TrafficModel kTraffic[20] = {
    {"lada07_", false, "paint_white"}, {"lada08_", false, "paint_red"},   {"liaz", true, "paint_yellow"},
    {"bmw", false, "paint_blue"},      {"volk", false, "paint_green"},    {"audi", false, "paint_grey"},
    {"kamaz", true, "paint_red"},      {"lada10_", false, "paint_green"}, {"gazel", true, "paint_white"},
    {"mers", false, "paint_grey"},     {"zil", true, "paint_blue"},       {"lada99_", false, "paint_yellow"},
    {"lancerx", false, "paint_red"},   {"lancer", false, "paint_white"},  {"rover", false, "paint_green"},
    {"aveo", false, "paint_blue"},     {"iq", false, "paint_yellow"},     {"opel", false, "paint_grey"},
    {"tesla", false, "paint_white"},   {"twingo", false, "paint_red"},
};

std::string VehicleDescription(const std::string& mesh, const std::string& root, const std::string& paint,
                               const std::string& script = "")
{
    std::string text =
        "mesh=" + mesh + "\n\n[" + root + "]\neffectfile=lit.fx\ntexturefile1=" + paint + ".tga\n";
    if (!script.empty()) text += "script=" + script + "\n";
    return text + "\n[w]\neffectfile=lit.fx\ntexturefile1=wheel.tga\n"
                  "\n[headlights]\neffectfile=glow.fx\ntexturefile1=glow.tga\nshadow=0\n"
                  "\n[lights2]\neffectfile=glow.fx\ntexturefile1=glow.tga\nshadow=0\n"
                  "\n[lights]\neffectfile=glow.fx\ntexturefile1=blob_red.tga\nshadow=0\n";
}

// The checkpoint flag: a pole with a banner.
std::string FlagMesh()
{
    kvdata::MeshNode pole = BoxNode("flag", {-0.08f, -0.08f, 0}, {0.08f, 0.08f, 4.0f});
    kvdata::MeshNode cloth = FacingQuad("cloth", {0.8f, 0, 3.3f}, 0.7f, true);
    kvdata::MeshNode back = FacingQuad("cloth2", {0.8f, 0, 3.3f}, 0.7f, false);
    pole.children = {cloth, back};
    return kvdata::MeshStream(true, {pole});
}

// A street lamp: a pole with an arm and a glowing bulb under its end.
std::string LampMesh()
{
    kvdata::MeshNode pole = BoxNode("lamp", {-0.1f, -0.1f, 0}, {0.1f, 0.1f, 6.0f});
    AddBox(pole.vertices, pole.indices, {-0.05f, -0.05f, 5.8f}, {0.05f, 1.5f, 5.95f});
    kvdata::MeshNode bulb = FacingQuad("bulb", {0, 1.4f, 5.6f}, 0.3f, true);
    pole.children = {bulb};
    return kvdata::MeshStream(true, {pole});
}

// Two crates stacked, as high as the player's gun: the box shots hit stands
// on the node's foot and holds both.
std::string CrateMesh()
{
    kvdata::MeshNode crate = BoxNode("crate", {-0.6f, -0.6f, 0}, {0.6f, 0.6f, 1.2f});
    AddBox(crate.vertices, crate.indices, {-0.55f, -0.55f, 1.2f}, {0.55f, 0.55f, 2.4f});
    kvdata::Geometry box;
    box.sizes = {1.2f, 2.4f, 1.2f}; // width, height, length
    crate.geometries = {box};
    return kvdata::MeshStream(true, {crate});
}

// Each crate and each fighter has a model description of its own, which
// names its own script: what the level tells a script names no object.
std::string CrateDescription(const std::string& script)
{
    return "mesh=crate.p3d\n\n[crate]\neffectfile=lit.fx\ntexturefile1=crate.tga\nscript=" + script + "\n";
}

// The seven minimap markers, each a small flat square.
std::string MarkerMesh()
{
    std::vector<kvdata::MeshNode> markers;
    for (const char* name : {"checkpoint", "target", "f1", "f2", "f3", "f4", "f5"})
        markers.push_back(FlatQuadNode(name, 3, 3));
    return kvdata::MeshStream(false, markers);
}

const char* const kDescriptions[][2] = {
    {"level1.rdf", "mesh=level1\\level1.msh\n\n[level1]\neffectfile=simple.fx\ntexturefile1=asphalt.tga\n"
                   "visible=0\nshadow=0\nscript=gamemenu\n"},
    {"level1\\road.rdf", "mesh=level1\\road.p3d\n\n[ground]\neffectfile=lit.fx\ntexturefile1=grass.tga\n"
                         "\n[road]\neffectfile=lit.fx\ntexturefile1=asphalt.tga\n"
                         "\n[wall]\neffectfile=lit.fx\ntexturefile1=metal.tga\n"},
    {"level1\\road_phys.rdf",
     "mesh=level1\\road_phys.msh\n\n[land]\neffectfile=lit.fx\ntexturefile1=grass.tga\n"
     "shadow=0\n"},
    {"flag.rdf", "mesh=flag.p3d\n\n[flag]\neffectfile=lit.fx\ntexturefile1=metal.tga\n"
                 "\n[cloth]\neffectfile=lit.fx\ntexturefile1=banner.tga\nshadow=0\n"},
    {"lamp.rdf", "mesh=lamp.p3d\n\n[lamp]\neffectfile=lit.fx\ntexturefile1=metal.tga\n"
                 "\n[bulb]\neffectfile=glow.fx\ntexturefile1=glow.tga\nshadow=0\n"},
    {"minimap_obj.rdf",
     "mesh=minimap_obj.msh\n\n[checkpoint]\neffectfile=simple.fx\ntexturefile1=blob_yellow.tga\n"
     "\n[target]\neffectfile=simple.fx\ntexturefile1=blob_red.tga\n"
     "\n[f]\neffectfile=simple.fx\ntexturefile1=blob_blue.tga\n"},
};

// Paint: the colour with a darker rim and a window band at the top.
std::function<Rgba(int, int)> Paint(Rgba colour)
{
    return [colour](int x, int y) -> Rgba {
        if (y < 8) return {120, 150, 170, 255};
        if (x < 2 || y < 10 || x > 29 || y > 29)
            return {std::uint8_t(colour.r / 2), std::uint8_t(colour.g / 2), std::uint8_t(colour.b / 2), 255};
        return colour;
    };
}

Rgba Grass(int x, int y)
{
    const int n = ((x * 37 + y * 91) ^ (x * y)) % 23;
    return {std::uint8_t(60 + n), std::uint8_t(110 + 2 * n), std::uint8_t(40 + n / 2), 255};
}

// Asphalt across the road (u from the inner to the outer edge): white edge
// lines and a dashed middle line.
Rgba Asphalt(int x, int y)
{
    if (x < 2 || x > 61) return {230, 230, 230, 255};
    if (x >= 31 && x <= 32 && y < 32) return {240, 240, 200, 255};
    const int n = ((x * 53 + y * 29) ^ (x + y)) % 15;
    return {std::uint8_t(70 + n), std::uint8_t(70 + n), std::uint8_t(75 + n), 255};
}

Rgba Metal(int x, int y)
{
    const std::uint8_t v = std::uint8_t(140 + ((x + y) % 4) * 8);
    return {v, v, std::uint8_t(v + 10), 255};
}

// The minimap's edge mask: opaque inside, fading out over the outer eighth.
Rgba MapBlur(int x, int y)
{
    const double u = std::fabs((x + 0.5) / 32 - 1), v = std::fabs((y + 0.5) / 32 - 1);
    const double a = std::clamp((1.0 - std::max(u, v)) * 8.0, 0.0, 1.0);
    return {255, 255, 255, std::uint8_t(std::lround(255 * a))};
}

} // namespace

bool WriteLevelModels(const std::filesystem::path& data, const std::filesystem::path& levelSource)
{
    const std::filesystem::path meshes = data / "Meshes", textures = data / "Textures";
    std::string road;
    if (!RoadMesh(levelSource, road)) return false;
    bool ok = kvdata::WriteFile(meshes / "level1" / "road.p3d", road) &&
              kvdata::WriteFile(meshes / "level1" / "road_phys.msh", RoadPhysicsMesh()) &&
              kvdata::WriteFile(meshes / "level1" / "level1.msh", LevelMesh()) &&
              kvdata::WriteFile(meshes / "traffic_car.p3d", VehicleMesh(kCar)) &&
              kvdata::WriteFile(meshes / "traffic_big.p3d", VehicleMesh(kBig)) &&
              kvdata::WriteFile(meshes / "buggy.p3d", VehicleMesh(kBuggy)) &&
              kvdata::WriteFile(meshes / "flag.p3d", FlagMesh()) &&
              kvdata::WriteFile(meshes / "lamp.p3d", LampMesh()) &&
              kvdata::WriteFile(meshes / "crate.p3d", CrateMesh()) &&
              kvdata::WriteFile(meshes / "minimap_obj.msh", MarkerMesh());
    for (const auto& [file, text] : kDescriptions) {
        std::string path = file;
        for (char& c : path)
            if (c == '\\') c = '/';
        ok = ok && kvdata::WriteFile(meshes / path, text);
    }
    for (const TrafficModel& model : kTraffic)
        ok = ok && kvdata::WriteFile(meshes / (std::string(model.name) + ".rdf"),
                                     model.big ? VehicleDescription("traffic_big.p3d", "big", model.paint)
                                               : VehicleDescription("traffic_car.p3d", "car", model.paint));
    // The chase car, the truck, the two fighters' buggies and the crates.
    ok =
        ok &&
        kvdata::WriteFile(meshes / "uaz.rdf", VehicleDescription("traffic_car.p3d", "car", "paint_khaki")) &&
        kvdata::WriteFile(meshes / "truck.rdf", VehicleDescription("traffic_big.p3d", "big", "paint_grey")) &&
        kvdata::WriteFile(meshes / "buggy1.rdf",
                          VehicleDescription("buggy.p3d", "buggy", "paint_red", "fighter1")) &&
        kvdata::WriteFile(meshes / "buggy2.rdf",
                          VehicleDescription("buggy.p3d", "buggy", "paint_yellow", "fighter2"));
    for (const char* crate : {"crate_a", "crate_b", "crate_c"})
        ok = ok && kvdata::WriteFile(meshes / (std::string(crate) + ".rdf"), CrateDescription(crate));

    const std::pair<const char*, Rgba> paints[] = {
        {"paint_white", {225, 225, 220, 255}}, {"paint_red", {190, 35, 30, 255}},
        {"paint_yellow", {230, 190, 40, 255}}, {"paint_blue", {40, 80, 180, 255}},
        {"paint_green", {50, 140, 60, 255}},   {"paint_grey", {120, 125, 130, 255}},
        {"paint_khaki", {110, 110, 70, 255}},
    };
    for (const auto& [name, colour] : paints)
        ok = ok && WriteTga(textures / (std::string(name) + ".tga"), 32, 32, 32, Paint(colour));
    return ok && WriteTga(textures / "grass.tga", 64, 64, 32, Grass) &&
           WriteTga(textures / "asphalt.tga", 64, 64, 32, Asphalt) &&
           WriteTga(textures / "metal.tga", 16, 16, 32, Metal) &&
           WriteTga(textures / "mapblur2.tga", 64, 64, 32, MapBlur);
}

} // namespace kvdemo
