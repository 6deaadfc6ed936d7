// What a batch of geometry is drawn with: an effect, a block of textures and
// the render layer. During a frame the material collects the batches to draw
// with it (its draw list, which does not own them).
#pragma once

#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "Render/PEffect.h"
#include "Render/PTextureBlock.h"

#include <cstdint>
#include <list>
#include <string>

class CPIVBlock;
class CPMaterial;

// How a material joins its render layer the first time it gets a batch. The
// renderer installs its registration here when it starts.
using MaterialRegistrar = void (*)(CPMaterial* material);
void SetMaterialRegistrar(MaterialRegistrar registrar);

class CPMaterial : public IPMMObject {
public:
    CPMaterial(int layerId, const SmartPtr<CPEffect>& effect, const SmartPtr<CPTextureBlock>& block);
    ~CPMaterial() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override;

    // Appends the batch; a material not yet in its layer registers with the
    // renderer first.
    void AddDrawItem(CPIVBlock* batch);
    void ClearDrawList() { m_drawList.clear(); }
    const std::list<CPIVBlock*>& GetDrawList() const { return m_drawList; }

    CPEffect* GetEffect() const { return m_effect.Get(); }
    CPTextureBlock* GetTextureBlock() const { return m_textureBlock.Get(); }
    int GetLayerId() const { return m_nLayerId; }

    // The renderer clears it when it ages the material's layer entry out.
    bool IsRegistered() const { return m_bRegistered; }
    void SetRegistered(bool registered) { m_bRegistered = registered; }

private:
    SmartPtr<CPEffect> m_effect;
    SmartPtr<CPTextureBlock> m_textureBlock;
    std::list<CPIVBlock*> m_drawList;
    int m_nLayerId;
    bool m_bRegistered = false;
    std::string m_sClassName;
};
