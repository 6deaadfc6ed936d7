// One batch: everything drawn with one material in a frame. Dynamic objects
// are written one after another into a pair of the dynamic buffer ring and
// drawn with one indexed call; static and animated objects are listed,
// grouped by the buffer pair they are drawn from.
#pragma once

#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "Render/PDeviceListener.h"
#include "Render/PRenderable.h"

#include <cstdint>
#include <vector>

class CPIVertexBuffer;
namespace plat {
class CVertexBuffer;
class CIndexBuffer;
} // namespace plat

// A stretch of one batch's dynamic geometry inside one buffer pair. Indices
// are absolute within the pair: draw with base vertex 0, minimum index
// firstVertex, vertexCount vertices, from firstIndex, indexCount / 3
// triangles.
struct SPBatchRange {
    plat::CVertexBuffer* vertexBuffer = nullptr;
    plat::CIndexBuffer* indexBuffer = nullptr;
    std::int32_t firstVertex = 0;
    std::int32_t firstIndex = 0;
    std::int32_t vertexCount = 0;
    std::int32_t indexCount = 0;
};

class CPIVBlock : public IPMMObject, public IPDeviceListener {
public:
    CPIVBlock();
    ~CPIVBlock() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPIVBlock"; }

    void OnLostDevice() override { m_bFilled = false; }
    void OnResetDevice() override {}

    // Lists the object; a dynamic one adds its counts to the batch's.
    void AddObject(IPRenderable* object);
    // Takes the object's last listing back out before the fill; the counts
    // are those of the objects left.
    void RemoveObject(IPRenderable* object);

    // Writes the batch into the locked ring, at its write positions. A batch
    // that does not fit in what is left of the pair starts in the next one;
    // one larger than a whole pair goes on in further pairs (continuations),
    // but never into more than maxMoves further pairs, so a pair already
    // written this frame is not written again; what does not fit then is
    // left out. maxMoves is decreased by every move. False (and unfilled)
    // when the batch has nothing to draw or the ring could not be locked.
    bool Fill(CPIVertexBuffer& ring, int& maxMoves);
    // Without a ring only the static and animated objects can be drawn: the
    // batch is filled with its draw list and no dynamic range.
    bool FillObjectsOnly();

    // Drops the objects, the counts and the filled flag; the draw list stays
    // until the next fill rebuilds it.
    void Clear();

    bool IsFilled() const { return m_bFilled; }
    std::int32_t GetFirstVertex() const { return m_nFirstVertex; }
    std::int32_t GetFirstIndex() const { return m_nFirstIndex; }
    std::int32_t GetVertexCount() const { return m_nVertexCount; }
    std::int32_t GetIndexCount() const { return m_nIndexCount; }
    plat::CVertexBuffer* GetD3DVertexBuffer() const { return m_pVertexBuffer; }
    plat::CIndexBuffer* GetD3DIndexBuffer() const { return m_pIndexBuffer; }
    // The dynamic part in the pair the batch started in.
    SPBatchRange GetFirstRange() const;
    // The dynamic parts that went on in further pairs, drawn after the first.
    const std::vector<SPBatchRange>& GetContinuations() const { return m_continuations; }
    // Static and animated objects, grouped by buffer pair.
    const std::vector<SmartPtr<IPRenderable>>& GetObjectDrawList() const { return m_drawList; }
    const std::vector<SmartPtr<IPRenderable>>& GetObjects() const { return m_objects; }

    void SetVertexBuffer(CPIVertexBuffer* ring);
    CPIVertexBuffer* GetVertexBuffer() const { return m_ring.Get(); }

    // Set while the batch is in the render block's list for this frame.
    bool IsInFrame() const { return m_bInFrame; }
    void SetInFrame(bool inFrame) { m_bInFrame = inFrame; }

private:
    // The step of Fill that takes the written ranges: the first as the
    // batch's own, the others as its continuations.
    void TakeRanges(const std::vector<SPBatchRange>& ranges);

    std::int32_t m_nFirstVertex = 0;
    std::int32_t m_nFirstIndex = 0;
    std::int32_t m_nIndexCount = 0;
    std::int32_t m_nVertexCount = 0;
    bool m_bFilled = false;
    std::vector<SmartPtr<IPRenderable>> m_drawList;
    SmartPtr<CPIVertexBuffer> m_ring;
    std::vector<SmartPtr<IPRenderable>> m_objects;
    plat::CVertexBuffer* m_pVertexBuffer = nullptr;
    plat::CIndexBuffer* m_pIndexBuffer = nullptr;
    std::vector<SPBatchRange> m_continuations;
    bool m_bInFrame = false;
};
