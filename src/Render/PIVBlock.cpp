#include "Render/PIVBlock.h"

#include "Render/PIVertexBuffer.h"
#include "Render/PStaticBufferTable.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Static and animated objects by the pair they are drawn from, pairs in the
// order first met, objects in the order added.
class DrawGroups {
public:
    void Add(IPRenderable* object)
    {
        SPStaticBuffer* buffer = object->GetDrawBuffer();
        // A record without buffers has nothing to draw.
        if (!buffer || buffer->IsEmpty()) return;
        auto [it, inserted] = m_index.try_emplace(buffer, m_groups.size());
        if (inserted) m_groups.emplace_back();
        m_groups[it->second].push_back(object);
    }
    std::size_t Count() const
    {
        std::size_t n = 0;
        for (const auto& group : m_groups)
            n += group.size();
        return n;
    }
    template <class F> void ForEach(F&& f) const
    {
        for (const auto& group : m_groups)
            for (IPRenderable* object : group)
                f(object);
    }

private:
    std::unordered_map<SPStaticBuffer*, std::size_t> m_index;
    std::vector<std::vector<IPRenderable*>> m_groups;
};

bool HasContent(const SPBatchRange& range)
{
    return range.vertexCount > 0 || range.indexCount > 0;
}

SPBatchRange StartRange(CPIVertexBuffer& ring)
{
    SPBatchRange range;
    range.vertexBuffer = ring.GetVertexBuffer(ring.GetRingPosition());
    range.indexBuffer = ring.GetIndexBuffer(ring.GetRingPosition());
    range.firstVertex = ring.VertexWritePosition();
    range.firstIndex = ring.IndexWritePosition();
    return range;
}

// Moves the ring to its next pair and locks it whole. False when the lock
// failed: the ring is then unlocked and nothing more may be written.
bool MoveOn(CPIVertexBuffer& ring)
{
    ring.Unlock(true);
    return ring.Lock(0, 0, true, -1);
}

// Writes one dynamic object at the ring's write positions and adds it to the
// current range. False when writing has to stop: no further pair may be
// written or the move to it failed.
bool WriteDynamicObject(CPIVertexBuffer& ring, IPRenderable& object, int vertexLimit, int indexLimit,
                        int& maxMoves, std::vector<SPBatchRange>& ranges, SPBatchRange& current)
{
    int& vertexPosition = ring.VertexWritePosition();
    int& indexPosition = ring.IndexWritePosition();
    const std::int32_t ni = object.GetIndexCount();
    const std::int32_t nv = object.GetVertexCount();
    if (nv <= 0 || ni < 0) return true;
    // An object that cannot fit even in an empty pair is never drawn.
    if (ni >= indexLimit || nv >= vertexLimit) return true;
    if (indexPosition + ni >= indexLimit || vertexPosition + nv >= vertexLimit) {
        // Close what this pair holds of the batch and go on in the next
        // pair, unless that pair was already written this frame.
        if (HasContent(current)) ranges.push_back(current);
        current.vertexCount = current.indexCount = 0;
        if (maxMoves <= 0) return false;
        --maxMoves;
        if (!MoveOn(ring)) return false;
        current = StartRange(ring);
    }
    object.FillBuffers(ring.VertexWritePointer(), ring.IndexWritePointer(), SPIndex(vertexPosition), 0);
    ring.VertexWritePointer() += nv;
    ring.IndexWritePointer() += ni;
    vertexPosition += nv;
    indexPosition += ni;
    current.vertexCount += nv;
    current.indexCount += ni;
    return true;
}

} // namespace

CPIVBlock::CPIVBlock() = default;

CPIVBlock::~CPIVBlock() = default;

void CPIVBlock::SetVertexBuffer(CPIVertexBuffer* ring)
{
    m_ring = ring;
}

void CPIVBlock::AddObject(IPRenderable* object)
{
    m_objects.emplace_back(object);
    if (object->GetRenderMode() == RENDERMODE_DYNAMIC) {
        m_nIndexCount += object->GetIndexCount();
        m_nVertexCount += object->GetVertexCount();
    }
}

void CPIVBlock::RemoveObject(IPRenderable* object)
{
    for (auto it = m_objects.end(); it != m_objects.begin();) {
        --it;
        if (it->Get() != object) continue;
        m_objects.erase(it);
        m_nVertexCount = m_nIndexCount = 0;
        for (const SmartPtr<IPRenderable>& left : m_objects) {
            if (left->GetRenderMode() != RENDERMODE_DYNAMIC) continue;
            m_nIndexCount += left->GetIndexCount();
            m_nVertexCount += left->GetVertexCount();
        }
        return;
    }
}

void CPIVBlock::Clear()
{
    m_objects.clear();
    m_continuations.clear();
    m_bFilled = false;
    m_nVertexCount = 0;
    m_nIndexCount = 0;
}

SPBatchRange CPIVBlock::GetFirstRange() const
{
    SPBatchRange range;
    range.vertexBuffer = m_pVertexBuffer;
    range.indexBuffer = m_pIndexBuffer;
    range.firstVertex = m_nFirstVertex;
    range.firstIndex = m_nFirstIndex;
    range.vertexCount = m_nVertexCount;
    range.indexCount = m_nIndexCount;
    return range;
}

bool CPIVBlock::FillObjectsOnly()
{
    m_continuations.clear();
    if (m_nVertexCount == 0 && m_objects.empty()) return false;
    DrawGroups groups;
    for (const auto& object : m_objects) {
        const std::int32_t mode = object->GetRenderMode();
        if (mode == RENDERMODE_STATIC || mode == RENDERMODE_ANIMATED) groups.Add(object.Get());
    }
    m_pVertexBuffer = nullptr;
    m_pIndexBuffer = nullptr;
    m_nFirstVertex = m_nFirstIndex = 0;
    m_nVertexCount = m_nIndexCount = 0;
    m_drawList.clear();
    groups.ForEach([this](IPRenderable* object) { m_drawList.emplace_back(object); });
    m_bFilled = true;
    return true;
}

bool CPIVBlock::Fill(CPIVertexBuffer& ring, int& maxMoves)
{
    m_continuations.clear();
    if (m_nVertexCount == 0 && m_objects.empty()) return false;
    if (!ring.IsLocked()) return false;
    m_ring = &ring;

    // Indices are 16 bits: no pair may reach 65536 vertices.
    const int vertexLimit = std::min(ring.GetVertexCapacity(), 0x10000);
    const int indexLimit = ring.GetIndexCapacity();
    int& vertexPosition = ring.VertexWritePosition();
    int& indexPosition = ring.IndexWritePosition();

    // The whole batch in one pair when it fits in a fresh one.
    if ((indexPosition + m_nIndexCount >= indexLimit || vertexPosition + m_nVertexCount >= vertexLimit) &&
        (vertexPosition > 0 || indexPosition > 0) && maxMoves > 0) {
        --maxMoves;
        if (!MoveOn(ring)) return false;
    }

    std::vector<SPBatchRange> ranges;
    SPBatchRange current = StartRange(ring);
    bool writing = true;
    DrawGroups groups;

    for (const auto& held : m_objects) {
        IPRenderable* object = held.Get();
        const std::int32_t mode = object->GetRenderMode();
        if (mode == RENDERMODE_STATIC) {
            groups.Add(object);
            continue;
        }
        if (mode == RENDERMODE_ANIMATED) {
            // Advances the animation and its events; writes nothing.
            object->FillBuffers(writing ? ring.VertexWritePointer() : nullptr,
                                writing ? ring.IndexWritePointer() : nullptr, SPIndex(vertexPosition), 0);
            groups.Add(object);
            continue;
        }
        if (mode != RENDERMODE_DYNAMIC || !writing) continue;
        writing = WriteDynamicObject(ring, *object, vertexLimit, indexLimit, maxMoves, ranges, current);
    }
    if (ranges.empty() || HasContent(current)) ranges.push_back(current);

    TakeRanges(ranges);
    m_drawList.clear();
    m_drawList.reserve(groups.Count());
    groups.ForEach([this](IPRenderable* object) { m_drawList.emplace_back(object); });
    m_bFilled = true;
    return true;
}

void CPIVBlock::TakeRanges(const std::vector<SPBatchRange>& ranges)
{
    const SPBatchRange& first = ranges.front();
    m_pVertexBuffer = first.vertexBuffer;
    m_pIndexBuffer = first.indexBuffer;
    m_nFirstVertex = first.firstVertex;
    m_nFirstIndex = first.firstIndex;
    m_nVertexCount = first.vertexCount;
    m_nIndexCount = first.indexCount;
    m_continuations.assign(ranges.begin() + 1, ranges.end());
}
