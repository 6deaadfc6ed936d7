/*
 * Builds each binary format in a ByteWriter, a growing byte string, and returns the bytes; in this
 * file only WriteFile touches the disk. Fixed-width values go through Append, low byte first. Node
 * and Animated write one node's fields and then recurse into its children depth first. Every list
 * is preceded by its 32-bit count, so a reader must take the fields in exactly this order.
 */
#include "DataWriter.h"

#include <bit>
#include <fstream>
#include <type_traits>

namespace kvdata {

namespace {

// Stored little-endian whatever the machine.
template <class T> void Append(std::string& bytes, T value)
{
    // The integer is 32-bit for 4-byte types (int32, float) and 16-bit otherwise, so 1.0f becomes
    // 0x3F800000 and goes out as 00 00 80 3F. A type of any other size fails to compile, since
    // bit_cast needs equal sizes.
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

ByteWriter& ByteWriter::Int8(char value)
{
    m_bytes += value;
    return *this;
}

ByteWriter& ByteWriter::Raw(const std::string& bytes)
{
    m_bytes += bytes;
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
    // Six floats, two 32-bit colours and four floats make the 48 bytes of a vertex.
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
        // The part name goes out with its 32-bit length, then the key count.
        out.String(track.part).Int(std::int32_t(track.keys.size()));
        for (const PartKey& key : track.keys) {
            const D3DXMATRIX& m = key.transform;
            out.Float(key.duration);
            // This is column 1 from row 1 to row 4, then columns 2 and 3: twelve floats, which
            // with the duration make 52 bytes.
            for (float f : {m._11, m._21, m._31, m._41, m._12, m._22, m._32, m._42, m._13, m._23, m._33, m._43})
                out.Float(f);
        }
    }
    return out.Bytes();
}

namespace {

void Name(ByteWriter& out, const std::string& name)
{
    // At most 259 bytes are kept and the field is padded with zeros to 260, so it always ends in
    // at least one zero byte. For example, "body" is followed by 256 zeros.
    std::string field = name.substr(0, 259);
    field.resize(260, '\0');
    for (char c : field)
        out.Int8(c);
}

void Block(ByteWriter& out, const Geometry& g)
{
    // One int and twelve floats make 52 bytes per geometry.
    out.Int(g.kind).Float(g.sizes.x).Float(g.sizes.y).Float(g.sizes.z);
    out.Float(g.position.x).Float(g.position.y).Float(g.position.z);
    out.Float(g.rotation.x).Float(g.rotation.y).Float(g.rotation.z).Float(g.rotation.w);
    out.Float(g.diameter).Float(g.massShare);
}

// The physics block: sizes at bytes 4 to 15, the mass at 48.
void PhysicsBlock(ByteWriter& out, const D3DXVECTOR3& sizes, float mass)
{
    // The leading zero takes bytes 0 to 3 and the sizes 4 to 15. The eight zero words fill 16 to
    // 47, which puts the mass at 48.
    out.Int(0).Float(sizes.x).Float(sizes.y).Float(sizes.z);
    for (int i = 0; i < 8; ++i)
        out.Int(0);
    out.Float(mass);
}

void Node(ByteWriter& out, bool physics, const MeshNode& node)
{
    // Every node record opens with a zero word before its 260-byte name.
    out.Int(0);
    Name(out, node.name);
    if (physics) {
        out.Float(node.position.x).Float(node.position.y).Float(node.position.z);
        out.Float(node.rotation.x).Float(node.rotation.y).Float(node.rotation.z).Float(node.rotation.w);
        PhysicsBlock(out, node.physicsSizes, node.mass);
    }
    out.Int(std::int32_t(node.vertices.size()));
    for (const SPVertex& v : node.vertices)
        out.Vertex(v);
    out.Int(std::int32_t(node.indices.size()));
    for (SPIndex i : node.indices)
        out.Index(i);
    if (physics) {
        out.Int(std::int32_t(node.geometries.size()));
        for (const Geometry& g : node.geometries)
            Block(out, g);
    } else {
        out.Int(std::int32_t(node.partBoxes.size()));
        for (const PartBox& box : node.partBoxes) {
            // Centre at bytes 0 to 11, half extents at 16 to 27, 96 in all.
            out.Float(box.centre.x).Float(box.centre.y).Float(box.centre.z).Int(0);
            out.Float(box.halfExtents.x).Float(box.halfExtents.y).Float(box.halfExtents.z);
            // These 17 zero words fill the box from byte 28 to byte 96.
            for (int i = 0; i < 17; ++i)
                out.Int(0);
        }
    }
    out.Int(std::int32_t(node.children.size()));
    // Each child is written whole, with its own children, before the next sibling.
    for (const MeshNode& child : node.children)
        Node(out, physics, child);
}

void Animated(ByteWriter& out, const AnimatedNode& node)
{
    Name(out, node.name);
    // The seventh value is the quaternion's w, so the placement reads as the origin with no
    // rotation, in Node's layout.
    for (int i = 0; i < 7; ++i) // placement, not used
        out.Float(i == 6 ? 1.0f : 0.0f);
    PhysicsBlock(out, node.physicsSizes, node.mass);
    Block(out, node.bounds);
    // The frame data is appended with no length prefix; only its own counts tell a reader where it
    // ends.
    out.Raw(node.frameData);
    out.Int(std::int32_t(node.geometries.size()));
    for (const Geometry& g : node.geometries)
        Block(out, g);
    out.Int(std::int32_t(node.children.size()));
    for (const AnimatedNode& child : node.children)
        Animated(out, child);
}

} // namespace

std::string MeshNodeRecord(bool physics, const MeshNode& node)
{
    ByteWriter out;
    Node(out, physics, node);
    return out.Bytes();
}

std::string MeshStream(bool physics, const std::vector<MeshNode>& nodes,
                       const std::vector<PartTransform>* partTransforms)
{
    ByteWriter out;
    out.Int(1).Int(std::int32_t(nodes.size()));
    for (const MeshNode& node : nodes)
        Node(out, physics, node);
    // A null pointer leaves out both the table and its count, while an empty vector still writes a
    // count of 0.
    if (partTransforms) {
        out.Int(std::int32_t(partTransforms->size()));
        for (const PartTransform& entry : *partTransforms) {
            const D3DXMATRIX& m = entry.transform;
            out.String(entry.part);
            for (float f : {m._11, m._21, m._31, m._41, m._12, m._22, m._32, m._42, m._13, m._23, m._33, m._43})
                out.Float(f);
        }
    }
    return out.Bytes();
}

std::string FrameFile(const AnimatedNode& root)
{
    ByteWriter out;
    out.Int(1).Int(1);
    Animated(out, root);
    return out.Bytes();
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::error_code ec;
    // Failure here is ignored; if the folder cannot be made, the open below fails and false is
    // returned.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        // The inner scope closes the stream before the rename, and a failed write returns before
        // the target is touched.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) return false;
    }
    // The rename replaces any existing file at path; a failure is reported through ec.
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

} // namespace kvdata
