// The readers of the binary model streams: plain mesh nodes, physics mesh
// nodes and the animated nodes of frame files.
//
// Streams are data from outside: every count is checked against the bytes
// left before anything is sized by it, and the first damage ends the read.
// The node being read when the damage shows is dropped; what was read whole
// before it (its finished siblings, and its ancestors with the children they
// had) is kept.
#include "World/PRenderObjectLoader.h"

#include "Core/PFile.h"
#include "Core/Utils.h"
#include "Render/PAnimatedObject.h"
#include "Render/PAnimation.h"
#include "Render/PAnimationManager.h"
#include "Render/PRenderObject.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr UINT kNameBytes = 260;
constexpr UINT kPlacementBytes = 28;
constexpr UINT kBlockBytes = 52;

using Block = std::array<BYTE, kBlockBytes>;

// A 260-byte name field: the text ends at the first zero byte or with the
// field. Lower-cased. False when the field runs past the end.
bool ReadName(CPFile& file, std::string& name)
{
    char field[kNameBytes];
    file.Read(field, kNameBytes);
    if (file.ReadFailed()) return false;
    name.assign(field, strnlen(field, kNameBytes));
    ToLowerString(name);
    return true;
}

bool ReadBlock(CPFile& file, Block& block)
{
    file.Read(block.data(), kBlockBytes);
    return !file.ReadFailed();
}

float FloatAt(const Block& block, std::size_t offset)
{
    float value;
    std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

std::int32_t IntAt(const Block& block, std::size_t offset)
{
    std::int32_t value;
    std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

// The sizes of a physics block, geometry record or bounding block.
D3DXVECTOR3 SizesOf(const Block& block)
{
    return {FloatAt(block, 4), FloatAt(block, 8), FloatAt(block, 12)};
}

D3DXVECTOR3 PositionOf(const Block& block)
{
    return {FloatAt(block, 16), FloatAt(block, 20), FloatAt(block, 24)};
}

D3DXQUATERNION RotationOf(const Block& block)
{
    return {FloatAt(block, 28), FloatAt(block, 32), FloatAt(block, 36), FloatAt(block, 40)};
}

float MassOf(const Block& block)
{
    return FloatAt(block, 48);
}

// The stored orientations turn the other way round from the engine's.
D3DXQUATERNION Conjugate(const D3DXQUATERNION& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

// A box around the origin, turned by the conjugate of q, then moved.
CPOrientedBox TurnedBox(const D3DXVECTOR3& halfExtents, const D3DXQUATERNION& q, const D3DXVECTOR3& position)
{
    CPOrientedBox box(D3DXVECTOR3(0, 0, 0), halfExtents);
    const D3DXQUATERNION turn = Conjugate(q);
    D3DXMATRIX rotation, translation;
    D3DXMatrixRotationQuaternion(&rotation, &turn);
    D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
    box.localMatrix = rotation * translation;
    return box;
}

// A count read from the stream that sizes records of the given size: false
// for a failed read, a negative count or more records than bytes left.
bool CountFits(CPFile& file, std::int32_t count, std::uint64_t recordSize)
{
    return !file.ReadFailed() && count >= 0 && std::uint64_t(count) * recordSize <= file.GetBytesLeft();
}

// The vertex and index blocks of a mesh node into its render object, each
// vertex with the default colour. A node whose indices reach past its
// vertices keeps no geometry. False on damage. The world list is filled once
// the node's properties are applied (FinishGeometry): static nodes drop it.
bool ReadGeometry(CPFile& file, CPRenderObject& mesh, DWORD colour)
{
    const std::int32_t vertexCount = file.ReadInt();
    if (!CountFits(file, vertexCount, sizeof(SPVertex))) return false;
    std::vector<SPVertex>& vertices = mesh.Vertices();
    vertices.resize(std::size_t(vertexCount));
    file.Read(vertices.data(), UINT(vertices.size() * sizeof(SPVertex)));
    for (SPVertex& v : vertices)
        v.diffuse = colour;

    const std::int32_t indexCount = file.ReadInt();
    if (!CountFits(file, indexCount, sizeof(SPIndex))) return false;
    std::vector<SPIndex>& indices = mesh.Indices();
    indices.resize(std::size_t(indexCount));
    file.Read(indices.data(), UINT(indices.size() * sizeof(SPIndex)));

    const bool inRange =
        std::all_of(indices.begin(), indices.end(), [&](SPIndex i) { return std::size_t(i) < vertices.size(); });
    if (!inRange) {
        vertices.clear();
        indices.clear();
    }
    return true;
}

void FinishGeometry(CPRenderObject& mesh)
{
    if (mesh.GetRenderMode() == RENDERMODE_DYNAMIC) mesh.WorldVertices() = mesh.Vertices();
}

SmartPtr<CPRenderObject> NewMesh(CPGameObject* node)
{
    SmartPtr<CPRenderObject> mesh = new CPRenderObject(node);
    node->SetRenderObject(mesh);
    return mesh;
}

// The named animation of the frame data at the cursor; null when the data
// are damaged (the cursor is then of no use).
SmartPtr<CPAnimation> LoadAnimation(const std::string& name, CPFile& file, float scale)
{
    SmartPtr<CPAnimation> animation;
    bool loaded = false;
    if (CPAnimationManager* manager = CPAnimationManager::GetInstance()) {
        animation = manager->GetOrLoad(name, file, scale, &loaded);
    } else {
        animation = new CPAnimation(name);
        loaded = animation->Load(file, scale);
    }
    return loaded && !file.ReadFailed() ? animation : SmartPtr<CPAnimation>();
}

} // namespace

SmartPtr<CPGameObject> CPRenderObjectLoader::EndStream()
{
    m_bStreamEnded = true;
    return {};
}

PropertySet& CPRenderObjectLoader::FindPropertySet(PropertySets& sets, const std::string& nodeName)
{
    if (auto it = sets.find(nodeName); it != sets.end()) return it->second;

    std::string name = nodeName;
    while (!name.empty() && name.back() >= '0' && name.back() <= '9')
        name.pop_back();
    if (auto it = sets.find(name); it != sets.end()) return it->second;

    while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '_'))
        name.pop_back();
    if (auto it = sets.find(name); it != sets.end()) return it->second;

    return sets[nodeName];
}

SmartPtr<CPGameObject> CPRenderObjectLoader::ReadMeshNode(CPFile& file, PropertySets& sets, std::int32_t layer)
{
    m_bStreamEnded = false;
    return ReadMeshNodeAt(file, sets, layer, 0);
}

SmartPtr<CPGameObject> CPRenderObjectLoader::ReadPhysicsMeshNode(CPFile& file, PropertySets& sets,
                                                                 std::int32_t layer)
{
    m_bStreamEnded = false;
    return ReadPhysicsMeshNodeAt(file, sets, layer, 0);
}

SmartPtr<CPGameObject> CPRenderObjectLoader::ReadAnimatedNode(CPFile& file, PropertySets& sets, std::int32_t layer,
                                                              const std::string& animationName, float scale,
                                                              float speed)
{
    m_bStreamEnded = false;
    return ReadAnimatedNodeAt(file, sets, layer, animationName, scale, speed, 0);
}

bool CPRenderObjectLoader::AddAnimationFrames(CPGameObject* node, CPFile& file, PropertySets&, std::int32_t,
                                              const std::string& animationName, float scale, float speed)
{
    m_bStreamEnded = false;
    if (!node) return false;
    const bool whole = AddAnimationFramesAt(node, file, animationName, scale, speed, 0);
    if (!whole) m_bStreamEnded = true;
    return whole;
}

SmartPtr<CPGameObject> CPRenderObjectLoader::FinishMeshNode(CPFile& file, PropertySets& sets, std::int32_t layer,
                                                            int depth, const SmartPtr<CPGameObject>& node,
                                                            CPRenderObject& mesh, bool physics)
{
    const std::int32_t childCount = file.ReadInt();
    if (file.ReadFailed() || childCount < 0) return EndStream();
    for (std::int32_t i = 0; i < childCount && !m_bStreamEnded; ++i)
        node->AddChild(physics ? ReadPhysicsMeshNodeAt(file, sets, layer, depth + 1)
                               : ReadMeshNodeAt(file, sets, layer, depth + 1));

    ApplyNodeProperties(node.Get(), FindPropertySet(sets, node->GetName()), layer);
    FinishGeometry(mesh);
    return node;
}

SmartPtr<CPGameObject> CPRenderObjectLoader::ReadMeshNodeAt(CPFile& file, PropertySets& sets, std::int32_t layer,
                                                            int depth)
{
    if (depth > kMaxNodeDepth) return EndStream();
    file.ReadInt(); // tag
    std::string name;
    if (!ReadName(file, name)) return EndStream();

    SmartPtr<CPGameObject> node = new CPGameObject(name);
    SmartPtr<CPRenderObject> mesh = NewMesh(node.Get());
    if (!ReadGeometry(file, *mesh, GetDefaultVertexColor())) return EndStream();

    // Part boxes: the centre at bytes 0 to 11, the half extents at 16 to 27.
    const std::int32_t boxCount = file.ReadInt();
    if (!CountFits(file, boxCount, 96)) return EndStream();
    for (std::int32_t i = 0; i < boxCount; ++i) {
        float record[24];
        file.Read(record, sizeof record);
        node->PartBoxes().emplace_back(D3DXVECTOR3(record[0], record[1], record[2]),
                                       D3DXVECTOR3(record[4], record[5], record[6]));
    }

    return FinishMeshNode(file, sets, layer, depth, node, *mesh, false);
}

SmartPtr<CPGameObject> CPRenderObjectLoader::ReadPhysicsMeshNodeAt(CPFile& file, PropertySets& sets,
                                                                   std::int32_t layer, int depth)
{
    if (depth > kMaxNodeDepth) return EndStream();
    file.ReadInt(); // tag
    std::string name;
    if (!ReadName(file, name)) return EndStream();
    float placement[7];
    file.Read(placement, sizeof placement);
    Block physics;
    if (!ReadBlock(file, physics)) return EndStream();

    SmartPtr<CPGameObject> node = new CPGameObject(name);
    SmartPtr<CPPhysicData> data = new CPPhysicData(node.Get());
    node->SetPhysicData(data);
    const D3DXVECTOR3 sizes = SizesOf(physics);
    data->SetMassAndSize(sizes.x, sizes.y, sizes.z, MassOf(physics));
    node->SetPosition(D3DXVECTOR3(placement[0], placement[1], placement[2]));
    node->SetRotation(Conjugate(D3DXQUATERNION(placement[3], placement[4], placement[5], placement[6])));

    SmartPtr<CPRenderObject> mesh = NewMesh(node.Get());
    if (!ReadGeometry(file, *mesh, GetDefaultVertexColor())) return EndStream();
    // The node's box holds its vertices; a node without any gets a zero box.
    D3DXVECTOR3 minimum(0, 0, 0), maximum(0, 0, 0);
    if (!mesh->Vertices().empty()) {
        const SPVertex& first = mesh->Vertices().front();
        minimum = maximum = D3DXVECTOR3(first.x, first.y, first.z);
        for (const SPVertex& v : mesh->Vertices()) {
            minimum = {std::min(minimum.x, v.x), std::min(minimum.y, v.y), std::min(minimum.z, v.z)};
            maximum = {std::max(maximum.x, v.x), std::max(maximum.y, v.y), std::max(maximum.z, v.z)};
        }
    }
    node->SetBoundingBox(CPOrientedBox((maximum + minimum) * 0.5f, (maximum - minimum) * 0.5f));

    const std::int32_t geometryCount = file.ReadInt();
    if (!CountFits(file, geometryCount, kBlockBytes)) return EndStream();
    for (std::int32_t i = 0; i < geometryCount; ++i) {
        Block g;
        ReadBlock(file, g);
        const D3DXVECTOR3 s = SizesOf(g);
        const D3DXVECTOR3 p = PositionOf(g);
        const D3DXQUATERNION q = RotationOf(g);
        switch (IntAt(g, 0)) {
        case CPPhysicData::GEOMETRY_BOX: {
            // Stored boxes stand on their position; the engine's are centred.
            const D3DXVECTOR3 centre(p.x, p.y, p.z + s.y / 2);
            data->AddBox(centre, q, s.x, s.y, s.z, MassOf(g));
            node->PartBoxes().push_back(TurnedBox(D3DXVECTOR3(s.x / 2, s.z / 2, s.y / 2), q, centre));
            break;
        }
        case CPPhysicData::GEOMETRY_CYLINDER:
            data->AddCylinder(p, Conjugate(q), FloatAt(g, 44), s.y, MassOf(g));
            break;
        default:
            break;
        }
    }

    return FinishMeshNode(file, sets, layer, depth, node, *mesh, true);
}

SmartPtr<CPGameObject> CPRenderObjectLoader::ReadAnimatedNodeAt(CPFile& file, PropertySets& sets,
                                                                std::int32_t layer, const std::string& animationName,
                                                                float scale, float speed, int depth)
{
    if (depth > kMaxNodeDepth) return EndStream();
    std::string name;
    if (!ReadName(file, name)) return EndStream();
    BYTE placement[kPlacementBytes];
    file.Read(placement, kPlacementBytes); // not used
    Block physics, bounds;
    ReadBlock(file, physics);
    if (!ReadBlock(file, bounds)) return EndStream();

    SmartPtr<CPGameObject> node = new CPGameObject(name);
    if (MassOf(physics) > 0) {
        SmartPtr<CPPhysicData> data = new CPPhysicData(node.Get());
        node->SetPhysicData(data);
        const D3DXVECTOR3 sizes = SizesOf(physics) * scale;
        data->SetMassAndSize(sizes.x, sizes.y, sizes.z, MassOf(physics));
    }
    SmartPtr<CPAnimatedObject> animated = new CPAnimatedObject();
    animated->SetScale(scale);
    animated->SetSpeed(speed);
    node->SetAnimatedObject(animated);

    SmartPtr<CPAnimation> animation = LoadAnimation(name + "&" + m_sCurrentAnimationFile, file, scale);
    if (!animation) return EndStream();
    animated->AddAnimation(animationName, animation);

    // A bounding block with a mass share gives the box (its full sizes are
    // taken as half extents); otherwise the frames' box does.
    if (MassOf(bounds) > 0) {
        const D3DXVECTOR3 s = SizesOf(bounds) * scale;
        const D3DXVECTOR3 p = PositionOf(bounds);
        node->SetBoundingBox(TurnedBox(D3DXVECTOR3(s.x, s.z, s.y), RotationOf(bounds),
                                       D3DXVECTOR3(p.x * scale, p.y * scale, s.y / 2 + p.z * scale)));
    } else {
        node->SetBoundingBox(CPOrientedBox(animation->GetBoxCentre(), animation->GetBoxHalfExtents()));
    }

    const std::int32_t geometryCount = file.ReadInt();
    if (!CountFits(file, geometryCount, kBlockBytes)) return EndStream();
    for (std::int32_t i = 0; i < geometryCount; ++i) {
        Block g;
        ReadBlock(file, g);
        if (IntAt(g, 0) != CPPhysicData::GEOMETRY_BOX) continue;
        const D3DXVECTOR3 s = SizesOf(g) * scale;
        const D3DXVECTOR3 p = PositionOf(g);
        node->PartBoxes().push_back(TurnedBox(D3DXVECTOR3(s.x / 2, s.z / 2, s.y / 2), RotationOf(g),
                                              D3DXVECTOR3(p.x * scale, p.y * scale, s.y / 2 + p.z * scale)));
    }

    const std::int32_t childCount = file.ReadInt();
    if (file.ReadFailed() || childCount < 0) return EndStream();
    for (std::int32_t i = 0; i < childCount && !m_bStreamEnded; ++i)
        node->AddChild(ReadAnimatedNodeAt(file, sets, layer, animationName, scale, speed, depth + 1));

    ApplyNodeProperties(node.Get(), FindPropertySet(sets, name), layer);
    return node;
}

bool CPRenderObjectLoader::AddAnimationFramesAt(CPGameObject* node, CPFile& file, const std::string& animationName,
                                                float scale, float speed, int depth)
{
    if (depth > kMaxNodeDepth) return false;
    BYTE skipped[kPlacementBytes + 2 * kBlockBytes];
    file.Read(skipped, sizeof skipped);
    if (file.ReadFailed()) return false;

    CPAnimatedObject* animated = node->GetAnimatedObject();
    if (animated) {
        animated->SetScale(scale);
        animated->SetSpeed(speed);
    }
    SmartPtr<CPAnimation> animation = LoadAnimation(node->GetName() + "&" + m_sCurrentAnimationFile, file, scale);
    if (!animation) return false;
    if (animated) animated->AddAnimation(animationName, animation);

    const std::int32_t geometryCount = file.ReadInt();
    if (!CountFits(file, geometryCount, kBlockBytes)) return false;
    for (std::int32_t i = 0; i < geometryCount; ++i) {
        Block g;
        ReadBlock(file, g);
    }

    const std::int32_t childCount = file.ReadInt();
    if (file.ReadFailed() || childCount < 0) return false;
    for (std::int32_t i = 0; i < childCount; ++i) {
        std::string name;
        if (!ReadName(file, name)) return false;
        // A child the first file did not have: its data cannot be skipped.
        SmartPtr<CPGameObject> child = node->GetChild(name);
        if (!child) return false;
        if (!AddAnimationFramesAt(child.Get(), file, animationName, scale, speed, depth + 1)) return false;
    }
    return true;
}
