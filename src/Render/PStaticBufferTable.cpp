/*
 * Keeps one shared record per lower-cased name, each owning a managed write-only vertex and index
 * buffer pair filled once from the caller's arrays. GetStaticBuffer checks the counts, creates
 * both buffers and copies the data in. It enters the record only after all of that succeeds, so a
 * failure at any step releases what was made and hands back an empty record.
 */
#include "Render/PStaticBufferTable.h"

#include "Core/Utils.h"
#include "Platform/D3D9/Device.h"
#include "Render/RenderGlobals.h"

#include <cstring>

SPStaticBuffer::~SPStaticBuffer()
{
    // The record owns both buffers, so they go when its last reference does.
    if (m_pVertexBuffer) m_pVertexBuffer->Release();
    if (m_pIndexBuffer) m_pIndexBuffer->Release();
}

CPStaticBufferTable::CPStaticBufferTable()
{
    // Room for 100 names before the map rehashes.
    m_buffers.reserve(100);
}

CPStaticBufferTable::~CPStaticBufferTable()
{
    m_buffers.clear();
}

namespace {

// Counts from files: everything the upload will read must be there and every
// index must name a vertex of the pair.
bool GeometryIsSound(const SPVertex* vertices, const SPIndex* indices, int vertexCount, int indexCount)
{
    // At least one vertex and one triangle's worth of indices.
    if (vertexCount <= 0 || indexCount < 3 || !vertices || !indices) return false;
    // Buffer sizes go to the device as 32-bit values, so byte counts above that are refused rather
    // than cut short.
    if (std::uint64_t(vertexCount) * sizeof(SPVertex) > 0xFFFFFFFFu ||
        std::uint64_t(indexCount) * sizeof(SPIndex) > 0xFFFFFFFFu)
        return false;
    // Every index is read, so one bad index anywhere refuses the whole pair.
    for (int i = 0; i < indexCount; ++i)
        if (int(indices[i]) >= vertexCount) return false;
    return true;
}

template <class Buffer> bool Fill(Buffer* buffer, const void* data, std::size_t bytes)
{
    void* target = nullptr;
    // Offset and size 0 lock the whole buffer.
    HRESULT hr = buffer->Lock(0, 0, &target, 0);
    if (FAILED(hr)) {
        KV_LOG_DXERROR(hr, "Lock of a static buffer");
        return false;
    }
    std::memcpy(target, data, bytes);
    buffer->Unlock();
    return true;
}

} // namespace

SmartPtr<SPStaticBuffer> CPStaticBufferTable::GetStaticBuffer(const std::string& name,
                                                              const SPVertex* vertices,
                                                              const SPIndex* indices, int vertexCount,
                                                              int indexCount)
{
    std::string key = name;
    // Lower-casing makes names match in any case.
    ToLowerString(key);
    auto it = m_buffers.find(key);
    if (it != m_buffers.end()) return it->second;

    SmartPtr<SPStaticBuffer> record = new SPStaticBuffer();
    plat::CDevice* device = GetRenderDevice();
    // The empty record is returned but not entered, so a later request for the name tries again.
    if (!device || !GeometryIsSound(vertices, indices, vertexCount, indexCount)) return record;

    const std::size_t vertexBytes = std::size_t(vertexCount) * sizeof(SPVertex);
    const std::size_t indexBytes = std::size_t(indexCount) * sizeof(SPIndex);
    plat::CVertexBuffer* vb = nullptr;
    plat::CIndexBuffer* ib = nullptr;
    HRESULT hr = device->CreateVertexBuffer(UINT(vertexBytes), plat::D3DUSAGE_WRITEONLY, SPVERTEX_FVF,
                                            plat::D3DPOOL_MANAGED, &vb);
    if (FAILED(hr)) {
        KV_LOG_DXERROR(hr, "CreateVertexBuffer of a static buffer");
        return record;
    }
    hr = device->CreateIndexBuffer(UINT(indexBytes), plat::D3DUSAGE_WRITEONLY, plat::D3DFMT_INDEX16,
                                   plat::D3DPOOL_MANAGED, &ib);
    if (FAILED(hr)) {
        KV_LOG_DXERROR(hr, "CreateIndexBuffer of a static buffer");
        // The vertex buffer made above is released so this failure leaks nothing.
        vb->Release();
        return record;
    }
    if (!Fill(vb, vertices, vertexBytes) || !Fill(ib, indices, indexBytes)) {
        vb->Release();
        ib->Release();
        return record;
    }
    record->m_pVertexBuffer = vb;
    record->m_pIndexBuffer = ib;
    record->m_nVertexCount = vertexCount;
    // Spare indices are dropped: 8 indices make 2 triangles.
    record->m_nTriangleCount = indexCount / 3;
    m_buffers[key] = record;
    return record;
}

void CPStaticBufferTable::ReleaseStaticBuffers()
{
    m_buffers.clear();
}
