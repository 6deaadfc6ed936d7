/*
 * Manages a ring of vertex and index buffer pairs in the default pool. Create makes every pair,
 * and Lock locks the pair at the ring position (or a chosen one) and restarts the write positions
 * at zero. Unlock releases that pair and advances the position, wrapping to zero, so only one pair
 * is locked at a time. On device loss the locked pair is unlocked and every buffer released; on
 * reset the pairs are created again with the stored capacities.
 */
#include "Render/PIVertexBuffer.h"

#include "Platform/D3D9/Device.h"
#include "Render/RenderGlobals.h"

#include <algorithm>

// A negative count becomes zero, and Create and Lock then always return false.
CPIVertexBuffer::CPIVertexBuffer(int bufferCount) : m_nBufferCount(std::max(bufferCount, 0))
{
    m_vertexBuffers.assign(std::size_t(m_nBufferCount), nullptr);
    m_indexBuffers.assign(std::size_t(m_nBufferCount), nullptr);
}

CPIVertexBuffer::~CPIVertexBuffer()
{
    if (m_bLocked) {
        // Only a pair locked with its vertices has a locked vertex buffer to unlock.
        if (m_bVerticesLocked && m_vertexBuffers[std::size_t(m_nRingPosition)])
            m_vertexBuffers[std::size_t(m_nRingPosition)]->Unlock();
        if (m_indexBuffers[std::size_t(m_nRingPosition)])
            m_indexBuffers[std::size_t(m_nRingPosition)]->Unlock();
        m_bLocked = false;
    }
    ReleaseBuffers();
}

plat::CVertexBuffer* CPIVertexBuffer::GetVertexBuffer(int pair) const
{
    return pair >= 0 && pair < m_nBufferCount ? m_vertexBuffers[std::size_t(pair)] : nullptr;
}

plat::CIndexBuffer* CPIVertexBuffer::GetIndexBuffer(int pair) const
{
    return pair >= 0 && pair < m_nBufferCount ? m_indexBuffers[std::size_t(pair)] : nullptr;
}

void CPIVertexBuffer::ReleaseBuffers()
{
    for (auto& vb : m_vertexBuffers) {
        if (vb) vb->Release();
        vb = nullptr;
    }
    for (auto& ib : m_indexBuffers) {
        if (ib) ib->Release();
        ib = nullptr;
    }
}

bool CPIVertexBuffer::Create(bool isStatic, int vertexCapacity, int indexCapacity)
{
    m_nRingPosition = 0;
    if (m_nBufferCount == 0) return false;
    // Creation is refused while pair 0 exists. OnLostDevice releases every pair, so the Create in
    // OnResetDevice proceeds.
    if (m_vertexBuffers[0] || m_indexBuffers[0]) return false;
    // A zero or negative capacity selects the default.
    m_nIndexCapacity = indexCapacity > 0 ? indexCapacity : kDefaultIndexCapacity;
    m_nVertexCapacity = vertexCapacity > 0 ? vertexCapacity : kDefaultVertexCapacity;
    m_nIndexWritePosition = 0;
    m_nVertexWritePosition = 0;
    m_bStatic = isStatic;

    plat::CDevice* device = GetRenderDevice();
    // Computed in 64 bits so that the byte sizes can be checked against the 32-bit UINT the device
    // takes before casting.
    const std::uint64_t vertexBytes = std::uint64_t(m_nVertexCapacity) * sizeof(SPVertex);
    const std::uint64_t indexBytes = std::uint64_t(m_nIndexCapacity) * sizeof(SPIndex);
    if (!device || vertexBytes > 0xFFFFFFFFu || indexBytes > 0xFFFFFFFFu) {
        KV_LOG_DXERROR(plat::D3DERR_INVALIDCALL, "dynamic buffer ring without a device or too large");
        return false;
    }
    // Static rings are created without the dynamic usage flag and locked without DISCARD.
    const DWORD dynamic = m_bStatic ? 0 : plat::D3DUSAGE_DYNAMIC;
    bool ok = true;
    // A pair that fails is left null while the others are still made; the result is false if any
    // pair failed.
    for (int i = 0; i < m_nBufferCount; ++i) {
        HRESULT hr = device->CreateVertexBuffer(
            UINT(vertexBytes), plat::D3DUSAGE_WRITEONLY | plat::D3DUSAGE_DONOTCLIP | dynamic, SPVERTEX_FVF,
            plat::D3DPOOL_DEFAULT, &m_vertexBuffers[std::size_t(i)]);
        if (FAILED(hr)) {
            KV_LOG_DXERROR(hr, "CreateVertexBuffer");
            m_vertexBuffers[std::size_t(i)] = nullptr;
            ok = false;
        }
        hr = device->CreateIndexBuffer(UINT(indexBytes), plat::D3DUSAGE_WRITEONLY | dynamic,
                                       plat::D3DFMT_INDEX16, plat::D3DPOOL_DEFAULT,
                                       &m_indexBuffers[std::size_t(i)]);
        if (FAILED(hr)) {
            KV_LOG_DXERROR(hr, "CreateIndexBuffer");
            m_indexBuffers[std::size_t(i)] = nullptr;
            ok = false;
        }
    }
    return ok;
}

bool CPIVertexBuffer::Lock(int vertexCount, int indexCount, bool lockVertices, int bufferIndex)
{
    if (m_bLocked) return false;
    if (bufferIndex != -1) {
        if (bufferIndex < 0 || bufferIndex >= m_nBufferCount) return false;
        m_nRingPosition = bufferIndex;
    }
    if (m_nBufferCount == 0) return false;
    plat::CVertexBuffer* vb = m_vertexBuffers[std::size_t(m_nRingPosition)];
    plat::CIndexBuffer* ib = m_indexBuffers[std::size_t(m_nRingPosition)];
    // A pair that failed to be created (or to come back after a reset) has
    // nothing to lock; the frame then writes nothing.
    if (!ib || (lockVertices && !vb)) return false;

    // With DISCARD, a dynamic buffer's lock returns fresh memory rather than waiting on contents
    // still in use.
    const DWORD flags = plat::D3DLOCK_NOSYSLOCK | (m_bStatic ? 0 : plat::D3DLOCK_DISCARD);
    m_nIndexWritePosition = 0;
    m_nVertexWritePosition = 0;
    // A size of zero locks the whole buffer in Direct3D 9, which is how Lock(0, 0, true, -1) takes
    // a full pair. A request larger than the capacity fails before anything is locked.
    const std::uint64_t vertexBytes = std::uint64_t(std::max(vertexCount, 0)) * sizeof(SPVertex);
    const std::uint64_t indexBytes = std::uint64_t(std::max(indexCount, 0)) * sizeof(SPIndex);
    if (vertexBytes > std::uint64_t(m_nVertexCapacity) * sizeof(SPVertex) ||
        indexBytes > std::uint64_t(m_nIndexCapacity) * sizeof(SPIndex))
        return false;

    bool result = true;
    if (lockVertices) {
        void* data = nullptr;
        HRESULT hr = vb->Lock(0, UINT(vertexBytes), &data, flags);
        if (FAILED(hr)) {
            KV_LOG_DXERROR(hr, "Lock of the dynamic vertex buffer");
            m_pVertexWrite = nullptr;
            result = false;
        } else {
            m_pVertexWrite = static_cast<SPVertex*>(data);
        }
    }
    if (result) {
        void* data = nullptr;
        // The offset is always zero here because the write position was just reset.
        HRESULT hr = ib->Lock(UINT(m_nIndexWritePosition) * sizeof(SPIndex), UINT(indexBytes), &data, flags);
        if (FAILED(hr)) {
            KV_LOG_DXERROR(hr, "Lock of the dynamic index buffer");
            // The vertex buffer is undone as well, so nothing stays locked while m_bLocked reports
            // false.
            if (lockVertices) vb->Unlock();
            m_pVertexWrite = nullptr;
            m_pIndexWrite = nullptr;
            result = false;
        } else {
            m_pIndexWrite = static_cast<SPIndex*>(data);
        }
    }
    // The base pointers keep the start of the locked region, while the write pointers advance as
    // callers write.
    m_pVertexBase = result ? m_pVertexWrite : nullptr;
    m_pIndexBase = result ? m_pIndexWrite : nullptr;
    m_bVerticesLocked = result && lockVertices;
    m_bLocked = result;
    return result;
}

void CPIVertexBuffer::Unlock(bool verticesLocked)
{
    if (!m_bLocked) return;
    if (verticesLocked && m_vertexBuffers[std::size_t(m_nRingPosition)])
        m_vertexBuffers[std::size_t(m_nRingPosition)]->Unlock();
    if (m_indexBuffers[std::size_t(m_nRingPosition)]) m_indexBuffers[std::size_t(m_nRingPosition)]->Unlock();
    // With three pairs the position goes 0, 1, 2, 0.
    m_nRingPosition = m_nRingPosition + 1 >= m_nBufferCount ? 0 : m_nRingPosition + 1;
    m_bLocked = false;
    m_bVerticesLocked = false;
}

void CPIVertexBuffer::OnLostDevice()
{
    // Default-pool buffers have to be unlocked and released before the device can be reset.
    if (m_bLocked) {
        const std::size_t pair = std::size_t(m_nRingPosition);
        if (m_vertexBuffers[pair] && m_bVerticesLocked) m_vertexBuffers[pair]->Unlock();
        if (m_indexBuffers[pair]) m_indexBuffers[pair]->Unlock();
        m_bLocked = false;
        m_bVerticesLocked = false;
    }
    m_pVertexWrite = m_pVertexBase = nullptr;
    m_pIndexWrite = m_pIndexBase = nullptr;
    ReleaseBuffers();
}

void CPIVertexBuffer::OnResetDevice()
{
    // Create restarts the ring at pair 0 and its result is dropped; any pair that fails stays
    // null, and Lock then refuses it.
    Create(m_bStatic, m_nVertexCapacity, m_nIndexCapacity);
}
