// The ring of dynamic vertex/index buffer pairs that the dynamic geometry of
// every frame is written into. One pair is locked and filled per frame (more
// when a frame overflows a pair); unlocking moves the ring on, so the next
// frame writes into a pair the device is not drawing from.
//
// The pairs live in the default pool: they are released when the device is
// lost and created again, empty, after it was reset.
#pragma once

#include "Core/PMMObject.h"
#include "Platform/System/Types.h"
#include "Render/PDeviceListener.h"
#include "Render/Vertex.h"

#include <cstdint>
#include <vector>

namespace plat {
class CVertexBuffer;
class CIndexBuffer;
} // namespace plat

class CPIVertexBuffer : public IPMMObject, public IPDeviceListener {
public:
    static constexpr int kDefaultVertexCapacity = 0x10000;
    static constexpr int kDefaultIndexCapacity = 0x40000;

    explicit CPIVertexBuffer(int bufferCount);
    ~CPIVertexBuffer() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPIVertexBuffer"; }

    // Creates every pair; a capacity of 0 takes the default. False when the
    // ring already has buffers (nothing changes then) or when any pair could
    // not be created (the others are still made).
    bool Create(bool isStatic, int vertexCapacity, int indexCapacity);

    // Locks the pair at the ring position (bufferIndex -1 keeps it, another
    // value moves the ring there first). Counts of 0 lock the whole buffer.
    // False when already locked, when the pair has no buffers (creation or a
    // reset failed) or when a lock fails; nothing is locked then.
    bool Lock(int vertexCount, int indexCount, bool lockVertices, int bufferIndex);
    // Unlocks the pair and moves the ring to the next one; nothing when not
    // locked.
    void Unlock(bool verticesLocked);

    void OnLostDevice() override;
    void OnResetDevice() override;

    // For the render block while it fills a locked pair.
    bool IsLocked() const { return m_bLocked; }
    bool IsStatic() const { return m_bStatic; }
    int GetRingPosition() const { return m_nRingPosition; }
    int GetBufferCount() const { return m_nBufferCount; }
    int GetVertexCapacity() const { return m_nVertexCapacity; }
    int GetIndexCapacity() const { return m_nIndexCapacity; }
    plat::CVertexBuffer* GetVertexBuffer(int pair) const;
    plat::CIndexBuffer* GetIndexBuffer(int pair) const;
    SPVertex* GetVertexBase() const { return m_pVertexBase; }
    SPIndex* GetIndexBase() const { return m_pIndexBase; }
    SPVertex*& VertexWritePointer() { return m_pVertexWrite; }
    SPIndex*& IndexWritePointer() { return m_pIndexWrite; }
    int& VertexWritePosition() { return m_nVertexWritePosition; }
    int& IndexWritePosition() { return m_nIndexWritePosition; }

private:
    void ReleaseBuffers();

    std::vector<plat::CVertexBuffer*> m_vertexBuffers;
    std::vector<plat::CIndexBuffer*> m_indexBuffers;
    int m_nRingPosition = 0;
    int m_nBufferCount;
    bool m_bStatic = false;
    bool m_bLocked = false;
    bool m_bVerticesLocked = false;
    int m_nIndexCapacity = 0;
    int m_nVertexCapacity = 0;
    SPVertex* m_pVertexWrite = nullptr;
    SPIndex* m_pIndexWrite = nullptr;
    SPVertex* m_pVertexBase = nullptr;
    SPIndex* m_pIndexBase = nullptr;
    int m_nIndexWritePosition = 0;
    int m_nVertexWritePosition = 0;
};
