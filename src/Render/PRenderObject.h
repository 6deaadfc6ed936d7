// The mesh render object of every loaded model node, shot, spline and
// interface element: a vertex list in the owner's local space, its copy in
// world space that the fill writes out, a triangle list and a material.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Render/PRenderable.h"
#include "Render/PStaticBufferTable.h"
#include "Render/PVertexEffect.h"

#include <string>
#include <vector>

class IPRenderOwner;

class CPRenderObject : public IPRenderable {
public:
    explicit CPRenderObject(IPRenderOwner* owner);
    ~CPRenderObject() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPRenderObject"; }

    std::int32_t GetRenderMode() override { return m_nRenderMode; }
    void SetRenderMode(std::int32_t mode) override { m_nRenderMode = mode; }
    std::int32_t GetVertexCount() override { return std::int32_t(m_vertices.size()); }
    std::int32_t GetIndexCount() override { return std::int32_t(m_indices.size()); }
    void FillBuffers(SPVertex* vertices, SPIndex* indices, SPIndex baseVertex,
                     std::int32_t reserved) override;
    void CopyIndices(SPIndex* destination, std::int32_t reserved, SPIndex* firstOut,
                     SPIndex* lastOut) override;
    SmartPtr<CPMaterial> GetMaterial() override;
    SPStaticBuffer* GetDrawBuffer() override { return m_nRenderMode != 0 ? m_staticBuffer.Get() : nullptr; }
    const D3DXMATRIX& GetDrawWorldMatrix() override { return m_mWorld; }

    // Takes over the source's geometry, material, render mode and clones of
    // its vertex effects.
    virtual void Assign(SmartPtr<CPRenderObject> source);

    void SetMaterial(const SmartPtr<CPMaterial>& material);
    // Bakes the matrix into the vertex list: positions with translation,
    // normals by the 3x3 part only.
    void TransformVertices(const D3DXMATRIX& matrix);

    IPRenderOwner* GetOwner() const { return m_pOwner; }
    void SetOwner(IPRenderOwner* owner) { m_pOwner = owner; }

    // The loaders write these directly. The world list is kept as long as
    // the vertex list: the fill never writes more vertices than it counts.
    std::vector<SPVertex>& Vertices() { return m_vertices; }
    std::vector<SPVertex>& WorldVertices() { return m_worldVertices; }
    std::vector<SPIndex>& Indices() { return m_indices; }
    VertexEffectList& VertexEffects() { return m_effects; }
    bool HasVertexEffects() const { return m_bHasVertexEffects; }
    void SetHasVertexEffects(bool enabled) { m_bHasVertexEffects = enabled; }

    const D3DXMATRIX& GetWorldMatrix() const { return m_mWorld; }
    void SetWorldMatrix(const D3DXMATRIX& matrix) { m_mWorld = matrix; }

    const std::string& GetStaticBufferName() const { return m_sStaticBufferName; }
    SPStaticBuffer* GetStaticBuffer() const { return m_staticBuffer.Get(); }
    void SetStaticBuffer(const std::string& name, const SmartPtr<SPStaticBuffer>& buffer)
    {
        m_sStaticBufferName = name;
        m_staticBuffer = buffer;
    }

protected:
    // Rewrites positions, normals and diffuse colours of the world list from
    // the vertex list and the owner's world matrix.
    void UpdateWorldVertices();

    IPRenderOwner* m_pOwner;
    bool m_bHasVertexEffects = false;
    VertexEffectList m_effects;
    std::vector<SPVertex> m_vertices;
    std::vector<SPIndex> m_indices;
    std::vector<SPVertex> m_worldVertices;
    SmartPtr<CPMaterial> m_material;
    std::int32_t m_nRenderMode = RENDERMODE_DYNAMIC;
    D3DXMATRIX m_mWorld;
    std::string m_sStaticBufferName;
    SmartPtr<SPStaticBuffer> m_staticBuffer;
};

// Row-vector transforms without division by w, as the fill and the level
// placement use them.
void TransformPosition(SPVertex& out, const SPVertex& in, const D3DXMATRIX& m);
void TransformNormal(SPVertex& out, const SPVertex& in, const D3DXMATRIX& m);
