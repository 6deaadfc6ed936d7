/*
 * Keeps a mesh as a local vertex list, a world-space copy of it and an index list, and writes them
 * into the shared batch buffers. For dynamic objects, FillBuffers first refreshes the world copy
 * when the owner reports a move and then clears that flag. It then runs any vertex effects from
 * the world copy into the output, or copies the world copy as it is. Last, it writes the indices
 * shifted by the object's first vertex in the batch. Assign takes over another object's state.
 */
#include "Render/PRenderObject.h"

#include "Render/PMaterial.h"
#include "Render/PRenderOwner.h"

#include <cstring>

void TransformPosition(SPVertex& out, const SPVertex& in, const D3DXMATRIX& m)
{
    // Components are read into locals first, so out may be the same vertex as in, as
    // TransformVertices passes it.
    const float x = in.x, y = in.y, z = in.z;
    out.x = x * m._11 + y * m._21 + z * m._31 + m._41;
    out.y = x * m._12 + y * m._22 + z * m._32 + m._42;
    out.z = x * m._13 + y * m._23 + z * m._33 + m._43;
}

void TransformNormal(SPVertex& out, const SPVertex& in, const D3DXMATRIX& m)
{
    const float x = in.nx, y = in.ny, z = in.nz;
    // Only the 3x3 part is applied and the result is not renormalised, so a scaling matrix leaves
    // normals scaled.
    out.nx = x * m._11 + y * m._21 + z * m._31;
    out.ny = x * m._12 + y * m._22 + z * m._32;
    out.nz = x * m._13 + y * m._23 + z * m._33;
}

CPRenderObject::CPRenderObject(IPRenderOwner* owner) : m_pOwner(owner)
{
    // Until SetWorldMatrix is called, the static draw uses the identity.
    D3DXMatrixIdentity(&m_mWorld);
}

CPRenderObject::~CPRenderObject() = default;

SmartPtr<CPMaterial> CPRenderObject::GetMaterial()
{
    return m_material;
}

void CPRenderObject::SetMaterial(const SmartPtr<CPMaterial>& material)
{
    m_material = material;
}

void CPRenderObject::TransformVertices(const D3DXMATRIX& matrix)
{
    for (SPVertex& vertex : m_vertices) {
        TransformPosition(vertex, vertex, matrix);
        TransformNormal(vertex, vertex, matrix);
    }
}

void CPRenderObject::UpdateWorldVertices()
{
    // Static and animated objects draw from their own buffers, so their world list is left as it
    // is.
    if (m_nRenderMode != RENDERMODE_DYNAMIC || !m_pOwner) return;
    const D3DXMATRIX& world = m_pOwner->GetWorldMatrix();
    // Only position, normal and diffuse are written below; other fields of the world list keep
    // what they already held.
    m_worldVertices.resize(m_vertices.size());
    for (std::size_t i = 0; i < m_vertices.size(); ++i) {
        TransformPosition(m_worldVertices[i], m_vertices[i], world);
        TransformNormal(m_worldVertices[i], m_vertices[i], world);
        m_worldVertices[i].diffuse = m_vertices[i].diffuse;
    }
}

namespace {

// The object's indices moved to where its vertices sit in the batch. This
// runs over every index of the frame, so it goes eight indices to an add.
typedef SPIndex IndexLanes __attribute__((vector_size(16)));

void RebaseIndices(SPIndex* out, const SPIndex* in, std::size_t count, SPIndex base)
{
    // With 16-bit indices kLanes is 8, so each pass shifts 16 indices. For count 20 and base 100,
    // indices 0 to 15 go by vector and 16 to 19 go through the scalar tail.
    constexpr std::size_t kLanes = sizeof(IndexLanes) / sizeof(SPIndex);
    const IndexLanes add = IndexLanes{} + base;
    std::size_t i = 0;
    for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
        IndexLanes a, b;
        // memcpy loads and stores without any alignment demand on in or out.
        std::memcpy(&a, in + i, sizeof a);
        std::memcpy(&b, in + i + kLanes, sizeof b);
        a += add;
        b += add;
        std::memcpy(out + i, &a, sizeof a);
        std::memcpy(out + i + kLanes, &b, sizeof b);
    }
    for (; i < count; ++i)
        out[i] = SPIndex(in[i] + base);
}

} // namespace

void CPRenderObject::FillBuffers(SPVertex* vertices, SPIndex* indices, SPIndex baseVertex, std::int32_t)
{
    if (m_nRenderMode != RENDERMODE_DYNAMIC) return;
    // The batch made room for GetVertexCount vertices; a world list of
    // another length (a loader that wrote only one of the lists) must not
    // write past that room or leave part of it unwritten.
    if (m_worldVertices.size() != m_vertices.size()) m_worldVertices.resize(m_vertices.size(), SPVertex{});
    const std::size_t n = m_worldVertices.size();
    if (n == 0) return;
    // Clearing the flag means later frames skip the recomputation until the owner's matrix changes
    // again.
    if (m_pOwner && m_pOwner->IsMoved()) {
        UpdateWorldVertices();
        m_pOwner->ClearMoved();
    }

    // The first non-null effect reads the world list; each later one reworks the output in place.
    // With effects {null, A, B}, A goes from world to output and B from output to output.
    if (m_bHasVertexEffects && !m_effects.empty()) {
        bool first = true;
        for (const auto& effect : m_effects) {
            if (!effect) continue;
            if (first)
                effect->Apply(vertices, m_worldVertices.data(), int(n));
            else
                effect->Apply(vertices, vertices, int(n));
            first = false;
        }
        // If every effect was null, the vertices still need a plain copy.
        if (first) std::memcpy(vertices, m_worldVertices.data(), n * sizeof(SPVertex));
    } else {
        std::memcpy(vertices, m_worldVertices.data(), n * sizeof(SPVertex));
    }

    const std::size_t ni = m_indices.size();
    const SPIndex* source = m_indices.data();
    // A zero base needs no shift, so the indices are copied as they are.
    if (baseVertex == 0) {
        std::memcpy(indices, source, ni * sizeof(SPIndex));
    } else {
        RebaseIndices(indices, source, ni, baseVertex);
    }
}

void CPRenderObject::CopyIndices(SPIndex* destination, std::int32_t, SPIndex* firstOut, SPIndex* lastOut)
{
    // With either list empty, nothing is written, not even firstOut or lastOut.
    if (m_worldVertices.empty() || m_indices.empty()) return;
    std::memcpy(destination, m_indices.data(), m_indices.size() * sizeof(SPIndex));
    if (firstOut) *firstOut = m_indices.front();
    if (lastOut) *lastOut = m_indices.back();
}

void CPRenderObject::Assign(SmartPtr<CPRenderObject> source)
{
    if (!source) return;
    m_pOwner = source->m_pOwner;
    // For self-assignment the lists stay untouched; the remaining steps still run.
    if (source.Get() != this) {
        m_vertices = source->m_vertices;
        m_worldVertices = source->m_worldVertices;
        m_indices = source->m_indices;
    }
    m_material = source->m_material;
    SetRenderMode(source->m_nRenderMode);
    // A dynamic object keeps its own static buffer name and buffer.
    if (GetRenderMode() != RENDERMODE_DYNAMIC && source.Get() != this) {
        m_sStaticBufferName = source->m_sStaticBufferName;
        m_staticBuffer = source->m_staticBuffer;
    }
    m_bHasVertexEffects = source->m_bHasVertexEffects;
    m_effects = CloneVertexEffects(source->m_effects);
}
