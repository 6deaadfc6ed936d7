// Writes the demo game's weapon models and their textures into the mesh and
// texture folders given: a rocket, a scorched crater, the EMP's swelling
// pulse, two mines and a debris piece with physics data, and two plain
// shards. The ".rdf" descriptions beside them are kept in the repository.
// The same bytes every run.
#include "DataWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr float PI = 3.14159265f;

struct Rgba {
    std::uint8_t r, g, b, a;
};

// An uncompressed 32-bit TGA, top row first.
std::string Tga(int size, const std::function<Rgba(int, int)>& pixel)
{
    std::string bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(size), char(size >> 8), char(size), char(size >> 8),
                         32, 0x28};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Rgba p = pixel(x, y);
            bytes += {char(p.b), char(p.g), char(p.r), char(p.a)};
        }
    return bytes;
}

SPVertex Vertex(const D3DXVECTOR3& p, const D3DXVECTOR3& n, float u, float v)
{
    SPVertex out{};
    out.x = p.x, out.y = p.y, out.z = p.z;
    out.nx = n.x, out.ny = n.y, out.nz = n.z;
    out.diffuse = 0xFFFFFFFF;
    out.u0 = u, out.v0 = v;
    return out;
}

// A flat-shaded triangle, facing the side its corners turn
// counter-clockwise to.
void Triangle(std::vector<SPVertex>& vertices, std::vector<SPIndex>& indices, const D3DXVECTOR3& a,
              const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    const D3DXVECTOR3 ab = b - a, ac = c - a;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &ab, &ac);
    D3DXVec3Normalize(&n, &n);
    const SPIndex first = SPIndex(vertices.size());
    vertices.push_back(Vertex(a, n, 0, 1));
    vertices.push_back(Vertex(b, n, 1, 1));
    vertices.push_back(Vertex(c, n, 0.5f, 0));
    // The engine's front faces turn clockwise on screen.
    indices.insert(indices.end(), {first, SPIndex(first + 2), SPIndex(first + 1)});
}

// The six faces of the box between the corners, two triangles each.
void Box(std::vector<SPVertex>& vertices, std::vector<SPIndex>& indices, const D3DXVECTOR3& lo,
         const D3DXVECTOR3& hi)
{
    auto corner = [&](int i) { return D3DXVECTOR3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
    // Each face's corners counter-clockwise seen from outside.
    const int faces[6][4] = {{0, 1, 5, 4}, {3, 2, 6, 7}, {1, 3, 7, 5}, {2, 0, 4, 6}, {4, 5, 7, 6}, {2, 3, 1, 0}};
    for (const auto& f : faces) {
        Triangle(vertices, indices, corner(f[0]), corner(f[1]), corner(f[2]));
        Triangle(vertices, indices, corner(f[0]), corner(f[2]), corner(f[3]));
    }
}

kvdata::MeshNode BoxMesh(const std::string& name, const D3DXVECTOR3& half)
{
    kvdata::MeshNode node;
    node.name = name;
    Box(node.vertices, node.indices, -half, half);
    node.partBoxes = {{{0, 0, 0}, half}};
    return node;
}

// A body with one box shape of the node's size and the mass.
kvdata::MeshNode PhysicsBox(const std::string& name, const D3DXVECTOR3& size, float mass)
{
    kvdata::MeshNode node = BoxMesh(name, size * 0.5f);
    node.physicsSizes = size;
    node.mass = mass;
    kvdata::Geometry box;
    box.sizes = size;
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
    Box(rocket.vertices, rocket.indices, {-0.05f, -0.25f, -0.05f}, {0.05f, 0.4f, 0.05f});
    Box(rocket.vertices, rocket.indices, {-0.03f, -0.4f, -0.03f}, {0.03f, -0.25f, 0.03f});
    Box(rocket.vertices, rocket.indices, {-0.15f, 0.25f, -0.01f}, {0.15f, 0.4f, 0.01f});
    Box(rocket.vertices, rocket.indices, {-0.01f, 0.25f, -0.15f}, {0.01f, 0.4f, 0.15f});
    rocket.partBoxes = {{{0, 0, 0}, {0.05f, 0.4f, 0.05f}}};
    return kvdata::MeshStream(false, {rocket});
}

// A flat disc of radius 1.5 just above the ground, facing up.
std::string CraterMesh()
{
    constexpr int SIDES = 16;
    kvdata::MeshNode crater;
    crater.name = "crater";
    const D3DXVECTOR3 up(0, 0, 1);
    crater.vertices.push_back(Vertex({0, 0, 0.02f}, up, 0.5f, 0.5f));
    for (int i = 0; i < SIDES; ++i) {
        const float a = 2.0f * PI * float(i) / SIDES;
        crater.vertices.push_back(Vertex({1.5f * std::cos(a), 1.5f * std::sin(a), 0.02f}, up,
                                         0.5f + 0.5f * std::cos(a), 0.5f - 0.5f * std::sin(a)));
    }
    for (int i = 0; i < SIDES; ++i)
        crater.indices.insert(crater.indices.end(), {0, SPIndex(1 + (i + 1) % SIDES), SPIndex(1 + i)});
    crater.partBoxes = {{{0, 0, 0.02f}, {1.5f, 1.5f, 0.02f}}};
    return kvdata::MeshStream(false, {crater});
}

// A flat ring lying on the ground that swells from radius 0.5 to 4 over
// eight frames of 0.05 s.
std::string EmpFrames()
{
    constexpr int SIDES = 16;
    std::vector<kvdata::AnimationFrame> frames;
    const D3DXVECTOR3 up(0, 0, 1);
    for (int f = 0; f < 8; ++f) {
        const float outer = 0.5f + 3.5f * float(f) / 7.0f, inner = 0.6f * outer;
        kvdata::AnimationFrame frame;
        for (int i = 0; i < SIDES; ++i) {
            const float a = 2.0f * PI * float(i) / SIDES;
            const float c = std::cos(a), s = std::sin(a);
            frame.vertices.push_back(Vertex({outer * c, outer * s, 0.05f}, up, float(i) / SIDES, 0));
            frame.vertices.push_back(Vertex({inner * c, inner * s, 0.05f}, up, float(i) / SIDES, 1));
        }
        for (int i = 0; i < SIDES; ++i) {
            const SPIndex o0 = SPIndex(2 * i), i0 = SPIndex(o0 + 1), o1 = SPIndex(2 * ((i + 1) % SIDES)),
                          i1 = SPIndex(o1 + 1);
            frame.indices.insert(frame.indices.end(), {o0, i0, o1, o1, i0, i1});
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
    const D3DXVECTOR3 a(-0.2f, -0.15f, 0), b(0.25f, -0.1f, 0), c(0.05f, 0.2f, 0), top(lean, 0.02f, 0.15f);
    Triangle(shard.vertices, shard.indices, a, b, top);
    Triangle(shard.vertices, shard.indices, b, c, top);
    Triangle(shard.vertices, shard.indices, c, a, top);
    Triangle(shard.vertices, shard.indices, a, c, b);
    shard.partBoxes = {{{0, 0, 0.075f}, {0.25f, 0.2f, 0.075f}}};
    return kvdata::MeshStream(false, {shard});
}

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
        const double d = std::hypot(x + 0.5 - 32, y + 0.5 - 32) / 32;
        const auto shade = std::uint8_t(std::clamp(20 + 70 * d + 20 * Hash(x, y), 0.0, 255.0));
        return {shade, std::uint8_t(shade * 0.85), std::uint8_t(shade * 0.7), 255};
    };
    auto emp = [](int, int y) -> Rgba {
        const double edge = 1.0 - std::fabs(y + 0.5 - 32) / 32;
        return {90, 170, 255, std::uint8_t(std::lround(255 * edge))};
    };
    auto mine = [](int x, int y) -> Rgba {
        return ((x + y) / 8) % 2 == 0 ? Rgba{230, 190, 20, 255} : Rgba{30, 30, 30, 255};
    };
    auto debris = [](int x, int y) -> Rgba {
        const auto shade = std::uint8_t(90 + 60 * Hash(x / 4, y / 4));
        return {shade, shade, std::uint8_t(shade * 0.9), 255};
    };
    const kvdata::MeshNode mine1 = PhysicsBox("mine", {0.6f, 0.6f, 0.25f}, 20);
    const bool ok = kvdata::WriteFile(textures / "rocket.tga", Tga(64, rocket)) &&
                    kvdata::WriteFile(textures / "crater.tga", Tga(64, crater)) &&
                    kvdata::WriteFile(textures / "emp.tga", Tga(64, emp)) &&
                    kvdata::WriteFile(textures / "mine.tga", Tga(64, mine)) &&
                    kvdata::WriteFile(textures / "debris.tga", Tga(64, debris)) &&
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
