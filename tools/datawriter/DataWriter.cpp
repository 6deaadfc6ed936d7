#include "DataWriter.h"

#include <bit>
#include <fstream>
#include <type_traits>

namespace kvdata {

namespace {

// Stored little-endian whatever the machine.
template <class T> void Append(std::string& bytes, T value)
{
    const auto bits = std::bit_cast<std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes += char((bits >> (8 * i)) & 0xFF);
}

} // namespace

ByteWriter& ByteWriter::Int(std::int32_t value)
{
    Append(m_bytes, value);
    return *this;
}

ByteWriter& ByteWriter::Float(float value)
{
    Append(m_bytes, value);
    return *this;
}

ByteWriter& ByteWriter::Index(std::uint16_t value)
{
    Append(m_bytes, value);
    return *this;
}

ByteWriter& ByteWriter::String(const std::string& text)
{
    Int(std::int32_t(text.size()));
    m_bytes += text;
    return *this;
}

ByteWriter& ByteWriter::Vertex(const SPVertex& v)
{
    for (float f : {v.x, v.y, v.z, v.nx, v.ny, v.nz})
        Float(f);
    Append(m_bytes, std::uint32_t(v.diffuse));
    Append(m_bytes, std::uint32_t(v.specular));
    for (float f : {v.u0, v.v0, v.u1, v.v1})
        Float(f);
    return *this;
}

std::string FrameData(float frameTime, const std::vector<AnimationFrame>& frames)
{
    ByteWriter out;
    out.Int(std::int32_t(frames.size())).Float(frameTime);
    for (const AnimationFrame& frame : frames) {
        out.Int(std::int32_t(frame.vertices.size()));
        for (const SPVertex& v : frame.vertices)
            out.Vertex(v);
        out.Int(std::int32_t(frame.indices.size()));
        for (SPIndex i : frame.indices)
            out.Index(i);
    }
    return out.Bytes();
}

std::string PartAnimationFile(const std::vector<PartTrack>& tracks)
{
    ByteWriter out;
    out.Int(std::int32_t(tracks.size()));
    for (const PartTrack& track : tracks) {
        out.String(track.part).Int(std::int32_t(track.keys.size()));
        for (const PartKey& key : track.keys) {
            const D3DXMATRIX& m = key.transform;
            out.Float(key.duration);
            for (float f : {m._11, m._21, m._31, m._41, m._12, m._22, m._32, m._42, m._13, m._23, m._33, m._43})
                out.Float(f);
        }
    }
    return out.Bytes();
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) return false;
    }
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

} // namespace kvdata
