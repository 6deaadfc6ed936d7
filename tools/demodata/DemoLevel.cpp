// The models of the demo level "level1": the ground with the road along the
// course (the path "c_path" of the level's source), the wall around the
// level and the barrier round the infield, the road's collision ground
// "land" with the same wall and barrier, the level's own invisible model
// that names the level script, the twenty traffic cars over two shared
// streams, the chase car, the truck, the two fighters' buggies, the
// checkpoint flag, lamps, crates, the minimap markers and the minimap's edge
// mask. Everything the level places is a physics stream, whose nodes carry
// the box of their vertices; none has a mass, so nothing but the player
// becomes a body.
#include "DemoFiles.h"
#include "DemoLevel.h"
#include "LevelSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace kvdemo {
namespace {

// How deep under the ground the box that shots meet there reaches.
constexpr float kGroundDepth = 10;

// A flat square at height z over the grid of the given lines (the same
// both ways, from the lowest to the highest), its texture repeated once per
// `tile` units.
void AddGround(kvdata::MeshNode& node, const std::vector<float>& lines, float z, float tile)
{
    const SPIndex first = SPIndex(node.vertices.size());
    const int n = int(lines.size()) - 1;
    for (const float y : lines)
        for (const float x : lines)
            node.vertices.push_back(MeshVertex(x, y, z, 0, 0, 1, x / tile, y / tile));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const SPIndex a = SPIndex(first + j * (n + 1) + i), b = SPIndex(a + 1), c = SPIndex(a + n + 1),
                          d = SPIndex(c + 1);
            node.indices.insert(node.indices.end(), {a, b, d, a, d, c});
        }
}

// The lines of a grid over a square of the given half size in n equal
// steps, and on beyond it each way through the given distances.
std::vector<float> GroundLines(float half, int n, std::initializer_list<float> beyond = {})
{
    std::vector<float> lines;
    for (auto far = std::rbegin(beyond); far != std::rend(beyond); ++far)
        lines.push_back(-*far);
    for (int i = 0; i <= n; ++i)
        lines.push_back(-half + 2 * half * float(i) / float(n));
    for (const float far : beyond)
        lines.push_back(far);
    return lines;
}

// A flat quad of the four corners with their texture coordinates, turned to
// face along n (the side the renderer draws).
void AddPanel(kvdata::MeshNode& node, const D3DXVECTOR3 (&c)[4], const D3DXVECTOR2 (&uv)[4],
              const D3DXVECTOR3& n)
{
    const SPIndex first = SPIndex(node.vertices.size());
    for (int i = 0; i < 4; ++i)
        node.vertices.push_back(MeshVertex(c[i].x, c[i].y, c[i].z, n.x, n.y, n.z, uv[i].x, uv[i].y));
    const D3DXVECTOR3 ab = c[1] - c[0], ac = c[2] - c[0];
    D3DXVECTOR3 turn;
    D3DXVec3Cross(&turn, &ab, &ac);
    static constexpr int kTurned[2][6] = {{0, 2, 1, 0, 3, 2}, {0, 1, 2, 0, 2, 3}};
    for (int i : kTurned[D3DXVec3Dot(&turn, &n) > 0 ? 1 : 0])
        node.indices.push_back(SPIndex(first + i));
}

// The point on the ground under v.
D3DXVECTOR3 Flat(const D3DXVECTOR3& v)
{
    return D3DXVECTOR3(v.x, v.y, 0);
}

// A wall standing along a closed line: `front` is the foot of its face on one
// side and `back` that of the face on the other, point for point, both ending
// where they began. Each face rises upright from the ground to `height`, its
// top edge set in by kTopInset, and a flat top joins the two. The texture
// repeats once per `tile` units along and up.
void AddWallBand(kvdata::MeshNode& node, const std::vector<D3DXVECTOR3>& front,
                 const std::vector<D3DXVECTOR3>& back, float height, float tile)
{
    const auto inset = [](const D3DXVECTOR3& foot, const D3DXVECTOR3& other) {
        D3DXVECTOR3 in = other - foot;
        D3DXVec3Normalize(&in, &in);
        return foot + in * kTopInset;
    };
    float along = 0;
    for (std::size_t i = 0; i + 1 < front.size(); ++i) {
        const D3DXVECTOR3 step = front[i + 1] - front[i];
        const float length = D3DXVec3Length(&step);
        const float u0 = along / tile, u1 = (along + length) / tile, v = height / tile;
        along += length;
        D3DXVECTOR3 tops[2][2];
        for (int side = 0; side < 2; ++side) {
            const std::vector<D3DXVECTOR3>& foot = side == 0 ? front : back;
            const std::vector<D3DXVECTOR3>& other = side == 0 ? back : front;
            const D3DXVECTOR3 a = foot[i], b = foot[i + 1];
            tops[side][0] = inset(a, other[i]);
            tops[side][1] = inset(b, other[i + 1]);
            // Facing away from the other side, level.
            D3DXVECTOR3 normal(b.y - a.y, a.x - b.x, 0);
            D3DXVec3Normalize(&normal, &normal);
            const D3DXVECTOR3 away = (a - other[i]) + (b - other[i + 1]);
            if (D3DXVec3Dot(&normal, &away) < 0) normal = -normal;
            const D3DXVECTOR3 c[4] = {{a.x, a.y, 0},
                                      {b.x, b.y, 0},
                                      {tops[side][1].x, tops[side][1].y, height},
                                      {tops[side][0].x, tops[side][0].y, height}};
            const D3DXVECTOR2 uv[4] = {{u0, v}, {u1, v}, {u1, 0}, {u0, 0}};
            AddPanel(node, c, uv, normal);
        }
        const D3DXVECTOR3 top[4] = {{tops[0][0].x, tops[0][0].y, height},
                                    {tops[0][1].x, tops[0][1].y, height},
                                    {tops[1][1].x, tops[1][1].y, height},
                                    {tops[1][0].x, tops[1][0].y, height}};
        const D3DXVECTOR2 uv[4] = {{u0, 0}, {u1, 0}, {u1, 0.5f}, {u0, 0.5f}};
        AddPanel(node, top, uv, D3DXVECTOR3(0, 0, 1));
    }
}

// The boxes shots meet in a wall standing along a closed line, as
// AddWallBand lays it: one box for each piece of `front`, its face on that
// piece from the ground to `height`, reaching `thickness` back toward the
// matching piece of `back`. The faces of neighbouring boxes meet along the
// line, so that nothing passes between them from the front.
void AddWallBoxes(kvdata::MeshNode& node, const std::vector<D3DXVECTOR3>& front,
                  const std::vector<D3DXVECTOR3>& back, float thickness, float height)
{
    for (std::size_t i = 0; i + 1 < front.size(); ++i) {
        const D3DXVECTOR3 a = Flat(front[i]), b = Flat(front[i + 1]);
        D3DXVECTOR3 along = b - a;
        const float length = D3DXVec3Length(&along);
        if (!(length > 0)) continue;
        along /= length;
        D3DXVECTOR3 in(-along.y, along.x, 0);
        const D3DXVECTOR3 toBack = (back[i] + back[i + 1] - front[i] - front[i + 1]) * 0.5f;
        if (D3DXVec3Dot(&in, &toBack) < 0) in = -in;
        // The box's length (its own y) turned onto the piece about z; the
        // loader reads a stored turn the other way round.
        const float turn = std::atan2(-along.x, along.y);
        kvdata::Geometry box;
        box.sizes = {thickness, height, length}; // width, height, length
        box.position = (a + b) * 0.5f + in * (thickness / 2);
        box.rotation = D3DXQUATERNION(0, 0, -std::sin(turn / 2), std::cos(turn / 2));
        node.geometries.push_back(box);
    }
}

// The edge of the field inside the wall, round the square with each corner
// cut across, the first point again at the end: the wall's face, or the line
// `out` further out and parallel to it. Each side is split into `pieces`.
std::vector<D3DXVECTOR3> FieldEdge(float out, int pieces)
{
    const float h = kFieldHalf + out, cut = kCornerCut + out * (2 - std::sqrt(2.0f));
    const float cx[4] = {1, -1, -1, 1}, cy[4] = {-1, -1, 1, 1};
    std::vector<D3DXVECTOR3> corners;
    for (int k = 0; k < 4; ++k) {
        // Round the corner (cx, cy): along the side coming in, then the side going out.
        const int next = (k + 1) % 4;
        const D3DXVECTOR3 corner(cx[k] * h, cy[k] * h, 0), from(cx[(k + 3) % 4] * h, cy[(k + 3) % 4] * h, 0),
            to(cx[next] * h, cy[next] * h, 0);
        D3DXVECTOR3 in = from - corner, onward = to - corner;
        D3DXVec3Normalize(&in, &in);
        D3DXVec3Normalize(&onward, &onward);
        corners.push_back(corner + in * cut);
        corners.push_back(corner + onward * cut);
    }
    corners.push_back(corners.front());
    std::vector<D3DXVECTOR3> line;
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        // The cuts are short: one piece each.
        const int n = i % 2 == 0 ? 1 : pieces;
        for (int j = 0; j < n; ++j)
            line.push_back(corners[i] + (corners[i + 1] - corners[i]) * (float(j) / float(n)));
    }
    line.push_back(line.front());
    return line;
}

// The course as the level's source gives it: the middle of the road and the
// unit vector toward the infield, every few units along the path "c_path" in
// the path's order (a closed path ends where it began), and the half size of
// the level's square (its extents).
struct CourseShape {
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> ring;
    float half = 0;
};

bool ReadCourse(const std::filesystem::path& levelSource, CourseShape& course)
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
    const LevelSourcePath* path = nullptr;
    for (const LevelSourcePath& p : source.paths)
        if (p.name == "c_path") path = &p;
    if (!path || path->segments.empty() || !path->closed) {
        std::fprintf(stderr, "kvdemodata: %s has no closed path \"c_path\"\n", levelSource.string().c_str());
        return false;
    }
    course.half = std::min(source.extents[0], source.extents[1]);
    if (!(course.half >= kFieldHalf + kWallThickness + 1)) {
        std::fprintf(stderr, "kvdemodata: %s: the extents do not reach beyond the wall at %g\n",
                     levelSource.string().c_str(), double(kFieldHalf + kWallThickness));
        return false;
    }
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>>& ring = course.ring;
    ring.clear();
    float area = 0; // twice the signed area the path encloses
    for (const SplineSegment& s : path->segments) {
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
    ring.push_back(ring.front());
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        area += ring[i].first.x * ring[i + 1].first.y - ring[i + 1].first.x * ring[i].first.y;
    // The vectors point to the path's left: inward when it runs
    // counter-clockwise.
    if (area < 0)
        for (auto& point : ring)
            point.second = -point.second;
    return true;
}

// The barrier's two feet along the course: close to the road where the
// course turns, further back along the straights.
void BarrierFeet(const CourseShape& course, std::vector<D3DXVECTOR3>& front, std::vector<D3DXVECTOR3>& back)
{
    const auto& ring = course.ring;
    const std::size_t n = ring.size() - 1; // the last point is the first again
    // How far along the course each point lies, and whether the course turns
    // there.
    std::vector<float> along(n + 1, 0.0f);
    std::vector<bool> turns(n, false);
    for (std::size_t i = 1; i <= n; ++i) {
        const D3DXVECTOR3 step = ring[i].first - ring[i - 1].first;
        along[i] = along[i - 1] + D3DXVec3Length(&step);
    }
    const float length = along[n];
    for (std::size_t i = 0; i < n; ++i) {
        const D3DXVECTOR3 &before = ring[(i + n - 1) % n].second, &after = ring[(i + 1) % n].second;
        turns[i] = D3DXVec3Dot(&before, &after) < 0.99995f; // more than about half a degree
    }
    for (std::size_t i = 0; i <= n; ++i) {
        float nearest = length;
        for (std::size_t k = 0; k < n; ++k)
            if (turns[k]) {
                const float d = std::fabs(along[i % n] - along[k]);
                nearest = std::min(nearest, std::min(d, length - d));
            }
        const float t = std::clamp(nearest / kBarrierTurn, 0.0f, 1.0f), smooth = t * t * (3 - 2 * t);
        const float out = kBarrierNear + (kBarrierBack - kBarrierNear) * smooth;
        const auto& [p, in] = ring[i];
        front.push_back(Flat(p + in * out));
        back.push_back(Flat(p + in * (out + kBarrierThickness)));
    }
}

// The ground with the road strip, the wall and the infield's barrier as its
// children, the road slightly above the ground. The ground carries the boxes
// shots meet, its own and the wall's and the barrier's: a shot tests a
// model's parts only once it has met the model's own boxes.
std::string RoadMesh(const CourseShape& course)
{
    // The ground reaches on far beyond the level, so that a view over or
    // past the wall sees ground to the horizon, however far it reaches.
    const float h = course.half, far = h + 2000;
    kvdata::MeshNode ground;
    ground.name = "ground";
    AddGround(ground, GroundLines(h, 8, {h + 200, h + 500, h + 1000, far}), 0, 8);
    kvdata::Geometry under;
    under.sizes = {2 * far, kGroundDepth, 2 * far}; // width, height, length
    under.position = {0, 0, -kGroundDepth};
    ground.geometries = {under};

    kvdata::MeshNode road;
    road.name = "road";
    const auto& ring = course.ring;
    float along = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& [p, in] = ring[i];
        if (i > 0) {
            const D3DXVECTOR3 step = p - ring[i - 1].first;
            along += D3DXVec3Length(&step);
        }
        // u runs from the inner edge to the outer one.
        const D3DXVECTOR3 a = p + in * kRoadHalf, b = p - in * kRoadHalf;
        road.vertices.push_back(MeshVertex(a.x, a.y, 0.05f, 0, 0, 1, 0, along / 20));
        road.vertices.push_back(MeshVertex(b.x, b.y, 0.05f, 0, 0, 1, 1, along / 20));
        if (i == 0) continue;
        // Facing up, whichever way the course runs.
        const SPIndex c0 = SPIndex(2 * i - 2), c1 = SPIndex(c0 + 1), c2 = SPIndex(c0 + 2),
                      c3 = SPIndex(c0 + 3);
        const D3DXVECTOR3 across = b - a, on = p - ring[i - 1].first;
        if (across.x * on.y - across.y * on.x > 0)
            road.indices.insert(road.indices.end(), {c0, c1, c3, c0, c3, c2});
        else
            road.indices.insert(road.indices.end(), {c0, c3, c1, c0, c2, c3});
    }

    kvdata::MeshNode wall;
    wall.name = "wall";
    AddWallBand(wall, FieldEdge(0, 16), FieldEdge(kWallThickness, 16), kWallHeight, 4);
    AddWallBoxes(ground, FieldEdge(0, 1), FieldEdge(kWallThickness, 1), kWallThickness, kWallHeight);
    kvdata::MeshNode barrier;
    barrier.name = "barrier";
    std::vector<D3DXVECTOR3> front, back;
    BarrierFeet(course, front, back);
    AddWallBand(barrier, front, back, kBarrierHeight, 2);
    AddWallBoxes(ground, front, back, kBarrierThickness, kBarrierHeight);
    ground.children = {road, wall, barrier};
    return kvdata::MeshStream(true, {ground});
}

// The collision ground: one node "land", whose vertices the loader keeps,
// with the wall that keeps the cars on it and the infield's barrier.
std::string RoadPhysicsMesh(const CourseShape& course)
{
    kvdata::MeshNode land;
    land.name = "land";
    AddGround(land, GroundLines(course.half, 8), 0, 8);
    AddWallBand(land, FieldEdge(0, 1), FieldEdge(kWallThickness, 1), kWallHeight, 8);
    std::vector<D3DXVECTOR3> front, back;
    BarrierFeet(course, front, back);
    AddWallBand(land, front, back, kBarrierHeight, 8);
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
// unit right of the car's middle and wanders a little as it flies, and a
// box that wide meets a rocket fired from 3 to 12 units straight behind a
// fighter more than 9 times in 10, where one as wide as the body (1.6)
// misses one in three at 10 units. The box reaches as far below the node
// as above it, so a rocket from the launcher in the car's bumper meets it
// too.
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
                         "\n[wall]\neffectfile=lit.fx\ntexturefile1=metal.tga\n"
                         "\n[barrier]\neffectfile=lit.fx\ntexturefile1=metal.tga\n"},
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

// The minimap's mask: the map shows in a rounded square round the car's mark
// at the quad's middle, opaque inside, its edge a texel wide: a bright road
// of the map stops where the square's dark ground does. The level draws the
// quad 258 reference pixels high from 550 on a 768-high layout, so the
// screen's edge crosses it 218 pixels down, 89 below the mark, at every
// screen size; the square reaches 81 from the mark (half its side, 0.315 of
// the quad) and nothing of it, filtered, past 83: the map shows whole within
// the screen, the mark at its middle.
constexpr int kMapMaskSide = 256;
Rgba MapBlur(int x, int y)
{
    constexpr double half = 0.315, corner = 0.1, texel = 1.0 / kMapMaskSide;
    const double px = std::fabs((x + 0.5) / kMapMaskSide - 0.5), py = std::fabs((y + 0.5) / kMapMaskSide - 0.5);
    // Signed distance to the rounded square's edge, negative inside.
    const double qx = px - (half - corner), qy = py - (half - corner);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    const double distance = outside + std::min(std::max(qx, qy), 0.0) - corner;
    const double a = std::clamp(0.5 - distance / texel, 0.0, 1.0);
    return {255, 255, 255, std::uint8_t(std::lround(255 * a))};
}

} // namespace

bool WriteLevelModels(const std::filesystem::path& data, const std::filesystem::path& levelSource)
{
    const std::filesystem::path meshes = data / "Meshes", textures = data / "Textures";
    CourseShape course;
    if (!ReadCourse(levelSource, course)) return false;
    bool ok = kvdata::WriteFile(meshes / "level1" / "road.p3d", RoadMesh(course)) &&
              kvdata::WriteFile(meshes / "level1" / "road_phys.msh", RoadPhysicsMesh(course)) &&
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
           WriteTga(textures / "mapblur2.tga", kMapMaskSide, kMapMaskSide, 32, MapBlur);
}

} // namespace kvdemo
