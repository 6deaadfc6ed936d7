/*
 * Sorts what game code hands over into one batch per material and carries those batches through a
 * frame. Batch finds or creates the material's CPIVBlock, tied to the ring current at creation,
 * and records it once per frame in m_frameBatches. The Add methods walk game-object trees into
 * Batch and pass lights to the light queue, if one is set. Submit hands the frame's batches to
 * their materials, FillBuffers writes them into the ring, and Clear empties them for the next
 * frame while keeping them for reuse; ReleaseAll drops them altogether.
 */
#include "Render/PRenderBlock.h"

#include "Render/PIVertexBuffer.h"
#include "Render/PLight.h"
#include "Render/PLightQueue.h"
#include "Render/PMaterial.h"
#include "Render/PRenderOwner.h"
#include "Render/PRenderable.h"

CPRenderBlock::CPRenderBlock() = default;

CPRenderBlock::~CPRenderBlock() = default;

bool CPRenderBlock::CreateVertexBuffer(bool isStatic, int bufferCount, int vertexCapacity, int indexCapacity)
{
    // The count is stored even when Create fails, so GetBufferCount reports the requested count
    // while there is no ring.
    m_nBufferCount = bufferCount;
    SmartPtr<CPIVertexBuffer> ring = new CPIVertexBuffer(bufferCount);
    if (!ring->Create(isStatic, vertexCapacity, indexCapacity)) {
        m_ring = nullptr;
        return false;
    }
    m_ring = ring;
    return true;
}

void CPRenderBlock::Batch(IPRenderable* object, CPMaterial* material)
{
    if (!object || !material) return;
    CPIVBlock* batch = m_pLastBatch;
    // The cache skips the map lookup while consecutive objects share a material; a new material
    // moves the cache to its batch.
    if (material != m_pLastMaterial || !batch) {
        BatchEntry& entry = m_batches[material];
        if (!entry.batch) {
            entry.batch = new CPIVBlock;
            entry.batch->SetVertexBuffer(m_ring.Get());
            entry.material = material;
        }
        batch = entry.batch.Get();
        m_pLastMaterial = material;
        m_pLastBatch = batch;
    }
    // The in-frame flag puts each batch into m_frameBatches once per frame, however many objects
    // it gets; Clear resets the flag.
    if (!batch->IsInFrame()) {
        batch->SetInFrame(true);
        m_frameBatches.emplace_back(material, batch);
    }
    batch->AddObject(object);
    // Set only while AddScreenTree runs; the item holds a reference to the object so
    // WithdrawScreens can take it back out of this batch.
    if (m_pScreenOwner) m_screenItems.push_back({m_pScreenOwner, batch, SmartPtr<IPRenderable>(object)});
}

void CPRenderBlock::AddGameObject(IPRenderOwner* object)
{
    if (!object || !object->IsVisible()) return;
    switch (object->GetRenderKind()) {
    case RENDERKIND_LIGHT:
        if (CPLight* light = object->GetLight()) {
            if (m_pLightQueue) m_pLightQueue->Add(*light->GetLight());
        }
        break;
    case RENDERKIND_MESH:
    case RENDERKIND_ANIMATED:
    case RENDERKIND_SPRITE:
        if (IPRenderable* renderable = object->GetRenderable())
            Batch(renderable, renderable->GetMaterial().Get());
        break;
    default:
        break;
    }
}

void CPRenderBlock::AddObjectTree(IPRenderOwner* object)
{
    if (!object) return;
    AddGameObject(object);
    // Visibility is tested again so that a hidden object hides its whole subtree, children
    // included.
    if (!object->IsVisible()) return;
    const int children = object->GetChildCount();
    for (int i = 0; i < children; ++i)
        AddObjectTree(object->GetChild(i));
}

void CPRenderBlock::AddGameObjectWithMaterial(IPRenderOwner* object, CPMaterial* material)
{
    if (!object || !object->IsVisible() || !object->HasShadow()) return;
    switch (object->GetRenderKind()) {
    case RENDERKIND_MESH:
    case RENDERKIND_ANIMATED:
    case RENDERKIND_SPRITE:
        // No null check here: a null renderable is dropped by Batch.
        Batch(object->GetRenderable(), material);
        break;
    default:
        break;
    }
}

void CPRenderBlock::AddObjectTreeWithMaterial(IPRenderOwner* object, CPMaterial* material)
{
    if (!object) return;
    AddGameObjectWithMaterial(object, material);
    if (!object->IsVisible()) return;
    const int children = object->GetChildCount();
    for (int i = 0; i < children; ++i)
        AddObjectTreeWithMaterial(object->GetChild(i), material);
}

void CPRenderBlock::AddRenderObject(IPRenderable* object)
{
    if (object) Batch(object, object->GetMaterial().Get());
}

void CPRenderBlock::AddScreenTree(IPRenderOwner* screen, const CPLuaScript* owner)
{
    // Cleared after the walk so that later Add calls are not recorded as this script's screen
    // draws.
    m_pScreenOwner = owner;
    AddObjectTree(screen);
    m_pScreenOwner = nullptr;
}

void CPRenderBlock::WithdrawScreens(const CPLuaScript* owner)
{
    if (!owner) return;
    // Each of the owner's items leaves its batch, but the batch stays in m_frameBatches and is
    // still submitted, now without those objects.
    std::erase_if(m_screenItems, [&](const ScreenItem& item) {
        if (item.owner != owner) return false;
        item.batch->RemoveObject(item.object.Get());
        return true;
    });
}

void CPRenderBlock::Submit(std::int32_t frameNumber)
{
    m_nFrameStamp = frameNumber;
    for (auto& [material, batch] : m_frameBatches)
        material->AddDrawItem(batch.Get());
}

void CPRenderBlock::FillBuffers()
{
    // Blocks a second fill in one frame; Clear and OnLostDevice set the flag again.
    if (!m_bNeedsFill) return;
    if (!m_ring) {
        // No ring to write into: only what has buffers of its own is drawn.
        for (auto& entry : m_frameBatches) {
            if (!entry.second->IsFilled()) entry.second->FillObjectsOnly();
        }
        m_bNeedsFill = false;
        return;
    }
    // A failed lock writes nothing: the batches stay unfilled and are not
    // drawn this frame.
    if (!m_ring->Lock(0, 0, true, -1)) return;
    // A frame may go on into further pairs, but never round the ring into a
    // pair it has already written.
    int maxMoves = m_ring->GetBufferCount() - 1;
    for (auto& entry : m_frameBatches) {
        if (!entry.second->IsFilled()) entry.second->Fill(*m_ring, maxMoves);
    }
    m_ring->Unlock(true);
    m_bNeedsFill = false;
}

void CPRenderBlock::Clear()
{
    // Batches stay in m_batches under their materials for reuse next frame; only their contents
    // and in-frame flags are reset.
    for (auto& [material, entry] : m_batches) {
        entry.batch->Clear();
        entry.batch->SetInFrame(false);
    }
    m_frameBatches.clear();
    m_screenItems.clear();
    m_bNeedsFill = true;
    if (m_ring) {
        // Rewinding both write positions makes the next fill start at the beginning of the ring.
        m_ring->VertexWritePosition() = 0;
        m_ring->IndexWritePosition() = 0;
    }
}

void CPRenderBlock::ReleaseAll()
{
    Clear();
    for (auto& [material, entry] : m_batches) {
        // Clear has already emptied the batches; this also empties each material's draw list so no
        // material keeps a batch that is about to be released.
        entry.material->ClearDrawList();
        entry.batch->Clear();
    }
    m_batches.clear();
    // The cache would otherwise point at a batch that has just been released from the map.
    m_pLastMaterial = nullptr;
    m_pLastBatch = nullptr;
}
