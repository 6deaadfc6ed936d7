// The demo player car "gaz_old": a low-poly jeep whose physics root "body"
// is a box of 1.8 x 4.0 x 1.2 and mass 1000, four wheels centred on their
// axles, a roof gun and a rocket launcher in the bumper, each with four
// muzzle flashes, stop lights and rear flares; its description with the
// handling and the three camera settings; the soft shadow quad laid under
// it.
#include "DemoFiles.h"

#include <algorithm>
#include <cmath>

namespace kvdemo {

// Eight-sided: the tread and both hubs.
kvdata::MeshNode WheelNode(const std::string& name, const D3DXVECTOR3& axle, float r, float w)
{
    kvdata::MeshNode node;
    node.name = name;
    node.position = axle;
    constexpr int kSides = 8;
    for (int i = 0; i < kSides; ++i) {
        const float a0 = 2 * kPi * float(i) / kSides, a1 = 2 * kPi * float(i + 1) / kSides;
        const float y0 = r * std::cos(a0), z0 = r * std::sin(a0), y1 = r * std::cos(a1),
                    z1 = r * std::sin(a1);
        const float am = 0.5f * (a0 + a1);
        const D3DXVECTOR3 tread[4] = {{-w / 2, y0, z0}, {-w / 2, y1, z1}, {w / 2, y1, z1}, {w / 2, y0, z0}};
        AddQuad(node.vertices, node.indices, tread, {0, std::cos(am), std::sin(am)});
    }
    for (float side : {-1.0f, 1.0f}) {
        const SPIndex centre = SPIndex(node.vertices.size());
        node.vertices.push_back(MeshVertex(side * w / 2, 0, 0, side, 0, 0, 0.5f, 0.5f));
        for (int i = 0; i < kSides; ++i) {
            const float a = 2 * kPi * float(i) / kSides;
            node.vertices.push_back(MeshVertex(side * w / 2, r * std::cos(a), r * std::sin(a), side, 0, 0,
                                               0.5f + 0.5f * std::cos(a), 0.5f - 0.5f * std::sin(a)));
        }
        for (int i = 0; i < kSides; ++i) {
            const SPIndex a = SPIndex(centre + 1 + i), b = SPIndex(centre + 1 + (i + 1) % kSides);
            if (side > 0)
                node.indices.insert(node.indices.end(), {centre, a, b});
            else
                node.indices.insert(node.indices.end(), {centre, b, a});
        }
    }
    return node;
}

kvdata::MeshNode FacingQuad(const std::string& name, const D3DXVECTOR3& p, float h, bool forward)
{
    kvdata::MeshNode node;
    node.name = name;
    node.position = p;
    const D3DXVECTOR3 c[4] = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}};
    if (forward) {
        AddQuad(node.vertices, node.indices, c, {0, -1, 0});
    } else {
        const D3DXVECTOR3 back[4] = {c[1], c[0], c[3], c[2]};
        AddQuad(node.vertices, node.indices, back, {0, 1, 0});
    }
    return node;
}

namespace {

// The car, forward along -y, its box centred on the origin.
std::string CarMesh()
{
    kvdata::MeshNode body;
    body.name = "body";
    AddBox(body.vertices, body.indices, {-0.9f, -2.0f, -0.45f}, {0.9f, 2.0f, 0.1f}); // hull
    AddBox(body.vertices, body.indices, {-0.8f, -0.6f, 0.1f}, {0.8f, 1.5f, 0.6f});   // cabin
    body.physicsSizes = {4.0f, 1.8f, 1.2f};                                          // length, width, height
    body.mass = 1000.0f;
    kvdata::Geometry box;
    box.sizes = {1.8f, 1.2f, 4.0f}; // width, height, length; stands on its position
    box.position = {0, 0, -0.6f};
    box.massShare = 1000.0f;
    body.geometries = {box};

    for (int w = 0; w < 4; ++w) {
        const D3DXVECTOR3 axle(w % 2 ? 0.85f : -0.85f, w < 2 ? -1.35f : 1.35f, -0.7f);
        body.children.push_back(WheelNode("w" + std::to_string(w), axle, 0.45f, 0.3f));
    }

    kvdata::MeshNode gun = BoxNode("mgun2x", {-0.06f, -0.5f, -0.06f}, {0.06f, 0.1f, 0.06f});
    gun.position = {0, -0.3f, 0.75f};
    const float spread[4] = {-0.05f, 0.05f, -0.05f, 0.05f};
    const char* suffixes[4] = {"", "_01", "_02", "_03"};
    for (int i = 0; i < 4; ++i)
        gun.children.push_back(
            FacingQuad(std::string("flare_mgun2x") + suffixes[i], {spread[i], -0.6f, 0}, 0.2f, true));
    body.children.push_back(gun);

    // The rocket launcher the shop sells, a tube through the right of the
    // front bumper: the weapon mounts find it by its name and fire from its
    // four flashes, just ahead of it. Its rockets leave at about a fighter's
    // middle height, so that one flown level ends below the car's roof
    // even when it wanders a little. Hidden until the loadout mounts it.
    kvdata::MeshNode launcher = BoxNode("ssrlauncher", {-0.12f, -0.7f, -0.12f}, {0.12f, 0.4f, 0.12f});
    launcher.position = {0.5f, -1.6f, -0.1f};
    for (int i = 0; i < 4; ++i)
        launcher.children.push_back(
            FacingQuad(std::string("flare_ssrlauncher") + suffixes[i], {0, -0.8f, spread[i]}, 0.25f, true));
    body.children.push_back(launcher);

    // Lights and flares at the back (+y).
    body.children.push_back(FacingQuad("stoplights", {-0.7f, 2.01f, -0.1f}, 0.1f, false));
    body.children.push_back(FacingQuad("stoplights2", {0.7f, 2.01f, -0.1f}, 0.1f, false));
    body.children.push_back(FacingQuad("lflarerear", {-0.7f, 2.05f, -0.1f}, 0.3f, false));
    body.children.push_back(FacingQuad("rflarerear", {0.7f, 2.05f, -0.1f}, 0.3f, false));
    return kvdata::MeshStream(true, {body});
}

// The shadow's quad, with the box the footprint is read from; the empty
// part-transform table leaves it to the first transform update.
std::string ShadowMesh()
{
    kvdata::MeshNode quad = FlatQuadNode("shadow", 1.0f, 2.1f);
    quad.partBoxes = {{{0, 0, 0}, {1.0f, 2.1f, 0.7f}}};
    const std::vector<kvdata::PartTransform> none;
    return kvdata::MeshStream(false, {quad}, &none);
}

const char* const kCarDescription = R"(mesh=gaz_old.p3d
description=gaz_old.xml

[body]
effectfile=lit.fx
texturefile1=car.tga
script=jeep

[w]
effectfile=lit.fx
texturefile1=wheel.tga

[mgun2x]
effectfile=lit.fx
texturefile1=wheel.tga

[flare_mgun2x]
effectfile=glow.fx
texturefile1=flash.tga
shadow=0

[ssrlauncher]
effectfile=lit.fx
texturefile1=wheel.tga
visible=0

[flare_ssrlauncher]
effectfile=glow.fx
texturefile1=flash.tga
shadow=0
visible=0

[stoplights]
effectfile=glow.fx
texturefile1=blob_red.tga
shadow=0

[lflarerear]
effectfile=glow.fx
texturefile1=blob_red.tga
shadow=0

[rflarerear]
effectfile=glow.fx
texturefile1=blob_red.tga
shadow=0
)";

const char* const kShadowDescription = R"(mesh=shadow.msh

[shadow]
effectfile=shadow.fx
texturefile1=gaz_old_shadow.tga
shadow=0
)";

// The handling is that of a light test car scaled to the mass of 1000: the
// springs, grip and drive are forces.
const char* const kCarXml = R"(<physics>
  <geometry>
    <wheels count="4" x="0" y="0" length="1.4" radius="0.45" front_min_radius="0.05" back_min_radius="0.1" width="0.3"/>
  </geometry>
  <params>
    <wheels spring1="14500" spring2="15500" damping="14000"/>
    <speed max_front_speed="40" max_rear_speed="12"/>
    <friction front="11000" back="23000" slide="0.8"/>
    <acceleration front="3000" back="2000" brake="6000"/>
    <inertion yaw="0.2" pitch="0.05"/>
  </params>
</physics>
<camera distance="7" height="2" angle="12" angle_div="4" distance_div="10" fov="60"/>
<camera2 distance="11" height="3.5" angle="18" angle_div="4" distance_div="10" fov="60"/>
<camera3 distance="0.3" height="1.3"/>
<render>
  <shadow name="gaz_old_shadow.tga"/>
</render>
)";

// Olive paint with darker panel lines and a lighter window band.
Rgba CarTexel(int x, int y)
{
    if (x % 16 == 0 || y % 16 == 0) return {60, 70, 40, 255};
    if (y < 10) return {150, 170, 180, 255};
    return {100, 115, 60, 255};
}

// Black rubber, a grey rim in the middle.
Rgba WheelTexel(int x, int y)
{
    const double d = std::hypot(x + 0.5 - 16, y + 0.5 - 16) / 16;
    return d < 0.45 ? Rgba{150, 150, 150, 255} : Rgba{25, 25, 25, 255};
}

// A dark rounded rectangle, its alpha fading out towards the edges.
Rgba ShadowTexel(int x, int y)
{
    const double u = std::fabs((x + 0.5) / 32 - 1), v = std::fabs((y + 0.5) / 64 - 1);
    const double edge = std::max(u, v);
    const double a = std::clamp((1.0 - edge) / 0.35, 0.0, 1.0);
    return {0, 0, 0, std::uint8_t(std::lround(200 * a))};
}

} // namespace

bool WriteDemoCar(const std::filesystem::path& data)
{
    const std::filesystem::path meshes = data / "Meshes", textures = data / "Textures";
    return kvdata::WriteFile(meshes / "gaz_old.p3d", CarMesh()) &&
           kvdata::WriteFile(meshes / "shadow.msh", ShadowMesh()) &&
           kvdata::WriteFile(meshes / "gaz_old.rdf", kCarDescription) &&
           kvdata::WriteFile(meshes / "shadow.rdf", kShadowDescription) &&
           kvdata::WriteFile(data / "Descriptions" / "gaz_old.xml", kCarXml) &&
           WriteTga(textures / "car.tga", 64, 64, 32, CarTexel) &&
           WriteTga(textures / "wheel.tga", 32, 32, 32, WheelTexel) &&
           WriteTga(textures / "gaz_old_shadow.tga", 64, 128, 32, ShadowTexel);
}

} // namespace kvdemo
