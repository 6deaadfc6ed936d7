// Writes the engine's binary data formats byte for byte: frame data blocks
// of frame-animated meshes, part-animation files, mesh streams and animation
// frame files.
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "Render/Vertex.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvdata {

// Little-endian values appended to a byte string.
class ByteWriter {
public:
    ByteWriter& Int(std::int32_t value);
    ByteWriter& Float(float value);
    ByteWriter& Index(std::uint16_t value);
    ByteWriter& Int8(char value);
    ByteWriter& Raw(const std::string& bytes);
    // A 32-bit length, then the bytes.
    ByteWriter& String(const std::string& text);
    ByteWriter& Vertex(const SPVertex& vertex);

    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

struct AnimationFrame {
    std::vector<SPVertex> vertices;
    std::vector<SPIndex> indices;
};

// The frame count, the frame time in units of 1/2400 s, then per frame the
// vertex count, the 48-byte vertices, the index count and the indices.
std::string FrameData(float frameTime, const std::vector<AnimationFrame>& frames);

struct PartKey {
    float duration; // seconds to the next key
    D3DXMATRIX transform; // column 4 is not stored
};

struct PartTrack {
    std::string part;
    std::vector<PartKey> keys;
};

// The track count, then per track the part name, the key count and the keys
// of 52 bytes: the duration, then the first three columns of the transform,
// each from row 1 to row 4.
std::string PartAnimationFile(const std::vector<PartTrack>& tracks);

// A geometry record of a physics node (kind 0 box, 1 cylinder), also the
// layout of an animated node's bounding block.
struct Geometry {
    std::int32_t kind = 0;
    D3DXVECTOR3 sizes{0, 0, 0}; // a cylinder's height is the second
    D3DXVECTOR3 position{0, 0, 0};
    D3DXQUATERNION rotation{0, 0, 0, 1};
    float diameter = 0; // cylinders only
    float massShare = 0;
};

struct PartBox {
    D3DXVECTOR3 centre;
    D3DXVECTOR3 halfExtents;
};

// A node of a plain mesh stream (part boxes) or of a physics mesh stream
// (placement, physics block and geometries).
struct MeshNode {
    std::string name; // at most 259 bytes are kept
    std::vector<SPVertex> vertices;
    std::vector<SPIndex> indices;
    std::vector<PartBox> partBoxes;
    D3DXVECTOR3 position{0, 0, 0};
    D3DXQUATERNION rotation{0, 0, 0, 1};
    D3DXVECTOR3 physicsSizes{0, 0, 0};
    float mass = 0;
    std::vector<Geometry> geometries;
    std::vector<MeshNode> children;
};

struct PartTransform {
    std::string part;
    D3DXMATRIX transform; // column 4 is not stored
};

// A 32-bit header, the node count, the nodes, then the part-transform table
// when one is given.
std::string MeshStream(bool physics, const std::vector<MeshNode>& nodes,
                       const std::vector<PartTransform>* partTransforms = nullptr);
// One node record alone.
std::string MeshNodeRecord(bool physics, const MeshNode& node);

// A node of an animation frame file; frameData is a FrameData block.
struct AnimatedNode {
    std::string name;
    D3DXVECTOR3 physicsSizes{0, 0, 0};
    float mass = 0;
    Geometry bounds;
    std::string frameData;
    std::vector<Geometry> geometries;
    std::vector<AnimatedNode> children;
};

// A header, a node count of 1 and the root node.
std::string FrameFile(const AnimatedNode& root);

// Writes beside the target and renames over it, so that a reader never sees
// half a file. Creates the folders.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace kvdata
