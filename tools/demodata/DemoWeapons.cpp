// Writes the demo game's weapon models and their textures into the mesh and
// texture folders given: a rocket, a scorched crater, the EMP's swelling
// pulse, two mines and a debris piece with physics data, and two plain
// shards. The ".rdf" descriptions beside them are kept in the repository.
// The same bytes every run.
#include "DemoFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kvdemo::AddBox;
using kvdemo::AddTriangle;
using kvdemo::MeshVertex;
using kvdemo::Rgba;

constexpr float PI = 3.14159265f;

// The single part box, given as centre and half extents, is the mesh box itself, centred on the
// origin.
kvdata::MeshNode BoxMesh(const std::string& name, const D3DXVECTOR3& half)
{
    kvdata::MeshNode node;
    node.name = name;
    AddBox(node.vertices, node.indices, -half, half);
    node.partBoxes = {{{0, 0, 0}, half}};
    return node;
}

// A body with one box shape of the node's size and the mass.
kvdata::MeshNode PhysicsBox(const std::string& name, const D3DXVECTOR3& size, float mass)
{
    // For the mine, size (0.6, 0.6, 0.25) gives physics sizes of length 0.6, width 0.6 and height
    // 0.25. The shape's base at z -0.125 puts its top at 0.125, so it fills the same space as the
    // mesh box, and its mass share is the whole mass.
    kvdata::MeshNode node = BoxMesh(name, size * 0.5f);
    node.physicsSizes = {size.y, size.x, size.z}; // length, width, height
    node.mass = mass;
    kvdata::Geometry box;
    box.sizes = {size.x, size.z, size.y}; // width, height, length; stands on its position
    box.position = {0, 0, -0.5f * size.z};
    box.massShare = mass;
    node.geometries = {box};
    return node;
}

// A missile 0.8 long along -Y: a body, a nose and two fins.
std::string RocketMesh()
{
    kvdata::MeshNode rocket;
    rocket.name = "rocket";
    // The body runs from y -0.25 to 0.4 and the thinner nose from y -0.4 to -0.25, so the nose
    // leads towards -Y; the two crossed fins, each 0.3 across, sit at the tail from y 0.25 to 0.4.
    AddBox(rocket.vertices, rocket.indices, {-0.05f, -0.25f, -0.05f}, {0.05f, 0.4f, 0.05f});
    AddBox(rocket.vertices, rocket.indices, {-0.03f, -0.4f, -0.03f}, {0.03f, -0.25f, 0.03f});
    AddBox(rocket.vertices, rocket.indices, {-0.15f, 0.25f, -0.01f}, {0.15f, 0.4f, 0.01f});
    AddBox(rocket.vertices, rocket.indices, {-0.01f, 0.25f, -0.15f}, {0.01f, 0.4f, 0.15f});
    rocket.partBoxes = {{{0, 0, 0}, {0.05f, 0.4f, 0.05f}}};
    return kvdata::MeshStream(false, {rocket});
}

// A flat disc of radius 1.5 just above the ground, facing up.
std::string CraterMesh()
{
    constexpr int SIDES = 16;
    kvdata::MeshNode crater;
    crater.name = "crater";
    // Vertex 0 is the centre and vertices 1 to 16 form the rim; the texture coordinates map the
    // disc onto the unit square, with v running against y.
    crater.vertices.push_back(MeshVertex(0, 0, 0.02f, 0, 0, 1, 0.5f, 0.5f));
    for (int i = 0; i < SIDES; ++i) {
        const float a = 2.0f * PI * float(i) / SIDES;
        crater.vertices.push_back(MeshVertex(1.5f * std::cos(a), 1.5f * std::sin(a), 0.02f, 0, 0, 1,
                                             0.5f + 0.5f * std::cos(a), 0.5f - 0.5f * std::sin(a)));
    }
    // A fan from the centre; the modulo closes the last triangle on rim vertex 1, so i = 15 gives
    // 0, 16, 1.
    for (int i = 0; i < SIDES; ++i)
        crater.indices.insert(crater.indices.end(), {0, SPIndex(1 + i), SPIndex(1 + (i + 1) % SIDES)});
    crater.partBoxes = {{{0, 0, 0.02f}, {1.5f, 1.5f, 0.02f}}};
    return kvdata::MeshStream(false, {crater});
}

// A flat ring lying on the ground that swells from radius 0.5 to 4 over
// eight frames of 0.05 s.
std::string EmpFrames()
{
    constexpr int SIDES = 16;
    std::vector<kvdata::AnimationFrame> frames;
    for (int f = 0; f < 8; ++f) {
        // Frame 0 has an outer radius of 0.5 and frame 7 one of 4; the inner edge stays at 0.6 of
        // the outer, from 0.3 up to 2.4.
        const float outer = 0.5f + 3.5f * float(f) / 7.0f, inner = 0.6f * outer;
        kvdata::AnimationFrame frame;
        for (int i = 0; i < SIDES; ++i) {
            const float a = 2.0f * PI * float(i) / SIDES;
            const float c = std::cos(a), s = std::sin(a);
            // Even vertices lie on the outer edge with v 0, odd ones on the inner edge with v 1.
            frame.vertices.push_back(MeshVertex(outer * c, outer * s, 0.05f, 0, 0, 1, float(i) / SIDES, 0));
            frame.vertices.push_back(MeshVertex(inner * c, inner * s, 0.05f, 0, 0, 1, float(i) / SIDES, 1));
        }
        for (int i = 0; i < SIDES; ++i) {
            // Two triangles per step join the outer and inner vertices at i and at the next angle,
            // wrapping back to 0 and 1 after i = 15.
            const SPIndex o0 = SPIndex(2 * i), i0 = SPIndex(o0 + 1), o1 = SPIndex(2 * ((i + 1) % SIDES)),
                          i1 = SPIndex(o1 + 1);
            frame.indices.insert(frame.indices.end(), {o0, o1, i0, o1, i1, i0});
        }
        frames.push_back(std::move(frame));
    }
    kvdata::AnimatedNode pulse;
    pulse.name = "emp";
    pulse.frameData = kvdata::FrameData(120.0f, frames);
    return kvdata::FrameFile(pulse);
}

// A shard: a flat, uneven four-sided pyramid.
std::string ShardMesh(const std::string& name, float lean)
{
    kvdata::MeshNode shard;
    shard.name = name;
    // The base lies in z = 0, and the apex stands 0.15 above it, moved along x by lean, which is
    // the only difference between the two shards.
    const D3DXVECTOR3 a(-0.2f, -0.15f, 0), b(0.25f, -0.1f, 0), c(0.05f, 0.2f, 0), top(lean, 0.02f, 0.15f);
    AddTriangle(shard.vertices, shard.indices, a, b, top);
    AddTriangle(shard.vertices, shard.indices, b, c, top);
    AddTriangle(shard.vertices, shard.indices, c, a, top);
    // Listing the base as a, c, b, against the sides' order, makes every face, the base included,
    // point outward by the right-hand rule.
    AddTriangle(shard.vertices, shard.indices, a, c, b);
    // A centre of (0, 0, 0.075) with half extents (0.25, 0.2, 0.075) encloses x from -0.2 to 0.25,
    // y from -0.15 to 0.2 and z from 0 to 0.15.
    shard.partBoxes = {{{0, 0, 0.075f}, {0.25f, 0.2f, 0.075f}}};
    return kvdata::MeshStream(false, {shard});
}

// The unsigned products wrap modulo 2^32; the top 24 bits over 2^24 give a value in [0, 1), the
// same for the same cell on every run.
double Hash(int x, int y)
{
    const std::uint32_t h = (std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u) * 1274126177u;
    return double(h >> 8) / double(1u << 24);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kvdemoweapons <mesh folder> <texture folder>\n");
        return 2;
    }
    const std::filesystem::path meshes = argv[1], textures = argv[2];

    auto rocket = [](int, int y) -> Rgba {
        return y > 40 && y < 48 ? Rgba{200, 40, 30, 255} : Rgba{185, 190, 195, 255};
    };
    auto crater = [](int x, int y) -> Rgba {
        // d is the pixel centre's distance from the middle in units of 32 pixels, so the floor is
        // darkest at the middle, about 20, and lightens outward.
        const double d = std::hypot(x + 0.5 - 32, y + 0.5 - 32) / 32;
        const auto shade = std::uint8_t(std::clamp(20 + 70 * d + 20 * Hash(x, y), 0.0, 255.0));
        return {shade, std::uint8_t(shade * 0.85), std::uint8_t(shade * 0.7), 255};
    };
    auto emp = [](int, int y) -> Rgba {
        // Alpha peaks on the middle rows and nears zero at rows 0 and 63, so the ring, whose v
        // spans its width, fades at both edges.
        const double edge = 1.0 - std::fabs(y + 0.5 - 32) / 32;
        return {90, 170, 255, std::uint8_t(std::lround(255 * edge))};
    };
    auto mine = [](int x, int y) -> Rgba {
        return ((x + y) / 8) % 2 == 0 ? Rgba{230, 190, 20, 255} : Rgba{30, 30, 30, 255};
    };
    auto debris = [](int x, int y) -> Rgba {
        // Division by 4 gives blocks of 4 by 4 pixels that share one shade.
        const auto shade = std::uint8_t(90 + 60 * Hash(x / 4, y / 4));
        return {shade, shade, std::uint8_t(shade * 0.9), 255};
    };
    const kvdata::MeshNode mine1 = PhysicsBox("mine", {0.6f, 0.6f, 0.25f}, 20);
    // The && chain stops at the first failed write and leaves the earlier files in place;
    // MeshStream gets true only for the two .p3d files built by PhysicsBox.
    const bool ok = kvdemo::WriteTga(textures / "rocket.tga", 64, 64, 32, rocket) &&
                    kvdemo::WriteTga(textures / "crater.tga", 64, 64, 32, crater) &&
                    kvdemo::WriteTga(textures / "emp.tga", 64, 64, 32, emp) &&
                    kvdemo::WriteTga(textures / "mine.tga", 64, 64, 32, mine) &&
                    kvdemo::WriteTga(textures / "debris.tga", 64, 64, 32, debris) &&
                    kvdata::WriteFile(meshes / "rocket.msh", RocketMesh()) &&
                    kvdata::WriteFile(meshes / "crater.msh", CraterMesh()) &&
                    kvdata::WriteFile(meshes / "emp_exp.frm", EmpFrames()) &&
                    kvdata::WriteFile(meshes / "mine.p3d", kvdata::MeshStream(true, {mine1})) &&
                    kvdata::WriteFile(meshes / "debris.p3d",
                                      kvdata::MeshStream(true, {PhysicsBox("debris", {0.4f, 0.4f, 0.4f}, 10)})) &&
                    kvdata::WriteFile(meshes / "debris_a.msh", ShardMesh("debris_a", 0.05f)) &&
                    kvdata::WriteFile(meshes / "debris_b.msh", ShardMesh("debris_b", -0.1f));
    if (!ok) {
        std::fprintf(stderr, "kvdemoweapons: cannot write the weapon models\n");
        return 1;
    }
    return 0;
}
