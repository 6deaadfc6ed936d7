// Named geometry that never changes, uploaded once into a managed vertex and
// index buffer pair of its own. The renderer keeps one table; the model
// loader and the vertex-animation loader ask it for pairs by name.
//
// Records are shared by reference: the table holds one, and so does every
// render object and animation frame drawn from a record. Releasing the table
// (at every level stop) only drops the table's references, so objects that
// outlive a level keep drawing from valid buffers, while the next request of
// a name uploads it afresh.
#pragma once

#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "Render/Vertex.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace plat {
class CVertexBuffer;
class CIndexBuffer;
} // namespace plat

class SPStaticBuffer : public IPMMObject {
public:
    SPStaticBuffer() = default;
    ~SPStaticBuffer() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "SPStaticBuffer"; }

    // A record without buffers (the geometry was refused or the device failed)
    // has counts of 0 and is never drawn.
    bool IsEmpty() const { return !m_pVertexBuffer || !m_pIndexBuffer || m_nTriangleCount <= 0; }

    plat::CVertexBuffer* GetVertexBuffer() const { return m_pVertexBuffer; }
    plat::CIndexBuffer* GetIndexBuffer() const { return m_pIndexBuffer; }
    int GetVertexCount() const { return m_nVertexCount; }
    int GetTriangleCount() const { return m_nTriangleCount; }

private:
    friend class CPStaticBufferTable;
    plat::CVertexBuffer* m_pVertexBuffer = nullptr;
    plat::CIndexBuffer* m_pIndexBuffer = nullptr;
    int m_nVertexCount = 0;
    int m_nTriangleCount = 0;
};

class CPStaticBufferTable {
public:
    CPStaticBufferTable();
    virtual ~CPStaticBufferTable();

    // The record of a name in any case. A name already in the table gives its
    // record and the data passed are ignored. Never null: geometry that is
    // refused (negative counts, sizes that overflow, an index past the last
    // vertex, or nothing to draw) or that the device cannot take gives an
    // empty record, which is not entered, so a later request tries again.
    SmartPtr<SPStaticBuffer> GetStaticBuffer(const std::string& name, const SPVertex* vertices,
                                             const SPIndex* indices, int vertexCount, int indexCount);
    // Empties the table; records still held elsewhere live on.
    void ReleaseStaticBuffers();

    std::size_t GetCount() const { return m_buffers.size(); }

private:
    std::unordered_map<std::string, SmartPtr<SPStaticBuffer>> m_buffers;
};
