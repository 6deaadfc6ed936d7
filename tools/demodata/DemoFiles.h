// What the demo data generators share: the TGA writer and the pieces the
// model streams are built from.
#pragma once

#include "DataWriter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kvdemo {

// π as the generators round it.
inline constexpr float kPi = 3.14159265f;

struct Rgba {
    std::uint8_t r, g, b, a;
};

// An uncompressed TGA, top row first, 32 or 24 bits. Written beside the
// target and renamed over it, so that a reader never sees half a file.
bool WriteTga(const std::filesystem::path& path, int width, int height, int bits,
              const std::function<Rgba(int, int)>& pixel);

// A vertex of a model stream, white, with one texture coordinate pair.
SPVertex MeshVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v);

// Appends a quad of the four corners (counter-clockwise seen from the
// normal's side) with the whole texture on it. Its triangles keep that
// turn, which is the side the renderer draws.
void AddQuad(std::vector<SPVertex>& vertices, std::vector<SPIndex>& indices, const D3DXVECTOR3 (&c)[4],
             const D3DXVECTOR3& n);

// Appends a flat-shaded triangle of the three corners (counter-clockwise
// seen from the side it faces), the texture's lower edge along a to b.
void AddTriangle(std::vector<SPVertex>& vertices, std::vector<SPIndex>& indices, const D3DXVECTOR3& a,
                 const D3DXVECTOR3& b, const D3DXVECTOR3& c);

// Appends a box from its two corners, every face textured whole.
void AddBox(std::vector<SPVertex>& vertices, std::vector<SPIndex>& indices, const D3DXVECTOR3& lo,
            const D3DXVECTOR3& hi);

// A node holding one such box.
kvdata::MeshNode BoxNode(const std::string& name, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi);

// A node holding a flat rectangle of the half sizes in the xy plane, facing
// up, around the origin.
kvdata::MeshNode FlatQuadNode(const std::string& name, float halfX, float halfY);

// A wheel node of radius r and width w, its origin on the axle (along x),
// placed at the axle point.
kvdata::MeshNode WheelNode(const std::string& name, const D3DXVECTOR3& axle, float r, float w);

// A flat quad of half size h in the xz plane facing ±y, placed at p.
kvdata::MeshNode FacingQuad(const std::string& name, const D3DXVECTOR3& p, float h, bool forward);

// The demo car "gaz_old": its model, description, shadow quad and textures,
// into the data folder (Meshes, Textures, Descriptions).
bool WriteDemoCar(const std::filesystem::path& data);

// The models the demo level "level1" places: road and ground, road physics,
// the level's own model, traffic, opponents, checkpoints, props and the
// minimap markers, with their textures. The road is laid along the path
// "c_path" of the level's source (the level tool's text).
bool WriteLevelModels(const std::filesystem::path& data, const std::filesystem::path& levelSource);

} // namespace kvdemo
