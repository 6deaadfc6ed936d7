// Where game code hands over what is to be drawn in a frame. Objects are
// sorted into one batch per material; the frame submits the batches to their
// materials, fills the dynamic geometry into the buffer ring, draws, and
// clears the block after Present. Lights go to the frame's light queue.
#pragma once

#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "Render/PDeviceListener.h"
#include "Render/PIVBlock.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class CPIVertexBuffer;
class CPLuaScript;
class CPLightQueue;
class CPMaterial;
class IPRenderOwner;
class IPRenderable;

class CPRenderBlock : public IPMMObject, public IPDeviceListener {
public:
    CPRenderBlock();
    ~CPRenderBlock() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPRenderBlock"; }

    void OnLostDevice() override { m_bNeedsFill = true; }
    void OnResetDevice() override {}

    // Replaces the ring by a new one of bufferCount pairs (capacities of 0
    // take the defaults). On failure the block is left without a ring and
    // fills no dynamic geometry.
    bool CreateVertexBuffer(bool isStatic, int bufferCount, int vertexCapacity, int indexCapacity);
    CPIVertexBuffer* GetVertexBuffer() const { return m_ring.Get(); }
    // Where lights of handed-over objects go; none drops them.
    void SetLightQueue(CPLightQueue* queue) { m_pLightQueue = queue; }

    // A visible object's light, or its mesh, animated mesh or sprite under
    // its own material. Children are not looked at.
    void AddGameObject(IPRenderOwner* object);
    // The object and, while visible, its children.
    void AddObjectTree(IPRenderOwner* object);
    // A visible shadow-casting mesh, animated mesh or sprite under the given
    // material (the shadow pass); other objects are ignored.
    void AddGameObjectWithMaterial(IPRenderOwner* object, CPMaterial* material);
    void AddObjectTreeWithMaterial(IPRenderOwner* object, CPMaterial* material);
    // A render object without a game object, under its own material.
    void AddRenderObject(IPRenderable* object);
    // A screen's tree, drawn for its owner script: as AddObjectTree, and
    // the block remembers what went into its batches for the frame. The
    // owner is only compared, never followed.
    void AddScreenTree(IPRenderOwner* screen, const CPLuaScript* owner);
    // Takes what the script's screens handed over in this frame back out of
    // the batches: a screen hidden after it was drawn is not seen.
    void WithdrawScreens(const CPLuaScript* owner);

    // Hands this frame's batches to their materials.
    void Submit(std::int32_t frameNumber);
    // Writes the batches into the ring (once per frame, or again after the
    // device was lost).
    void FillBuffers();
    // After Present, or when the device is lost.
    void Clear();
    // At level stop: forgets every batch and the materials' draw lists.
    void ReleaseAll();

    bool NeedsFill() const { return m_bNeedsFill; }
    std::int32_t GetFrameStamp() const { return m_nFrameStamp; }
    int GetBufferCount() const { return m_nBufferCount; }
    // This frame's batches with their materials, in submission order.
    const std::vector<std::pair<CPMaterial*, SmartPtr<CPIVBlock>>>& GetFrameBatches() const
    {
        return m_frameBatches;
    }
    std::size_t GetBatchCount() const { return m_batches.size(); }

private:
    struct BatchEntry {
        SmartPtr<CPMaterial> material; // the key's reference
        SmartPtr<CPIVBlock> batch;
    };

    void Batch(IPRenderable* object, CPMaterial* material);

    SmartPtr<CPIVertexBuffer> m_ring;
    std::vector<std::pair<CPMaterial*, SmartPtr<CPIVBlock>>> m_frameBatches;
    // Keyed by the whole material pointer.
    std::unordered_map<CPMaterial*, BatchEntry> m_batches;
    bool m_bNeedsFill = true;
    int m_nBufferCount = 0;
    std::int32_t m_nFrameStamp = 0;
    CPLightQueue* m_pLightQueue = nullptr;
    // This frame's screen draws: each object a script's screen put into a
    // batch.
    struct ScreenItem {
        const CPLuaScript* owner;
        CPIVBlock* batch;
        SmartPtr<IPRenderable> object;
    };
    std::vector<ScreenItem> m_screenItems;
    const CPLuaScript* m_pScreenOwner = nullptr; // while a screen's tree goes in
    // The last material looked up: consecutive objects mostly share one.
    CPMaterial* m_pLastMaterial = nullptr;
    CPIVBlock* m_pLastBatch = nullptr;
};
