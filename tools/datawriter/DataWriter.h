// Writes the engine's binary data formats byte for byte: frame data blocks
// of frame-animated meshes and part-animation files.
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

// Writes beside the target and renames over it, so that a reader never sees
// half a file. Creates the folders.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace kvdata
