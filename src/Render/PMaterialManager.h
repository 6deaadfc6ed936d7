// Hands out exactly one material per (layer, effect, texture block) and keeps
// every live material in a list in creation order (without holding them).
// Owns the texture cache and the effect cache.
#pragma once

#include "Core/SmartPtr.h"
#include "Render/PEffectCache.h"
#include "Render/PMaterial.h"
#include "Render/PTextureCache.h"

#include <list>
#include <string>
#include <vector>

class CPMaterialManager {
public:
    // Creates the texture cache, then the effect cache.
    CPMaterialManager();
    virtual ~CPMaterialManager();

    static CPMaterialManager* GetInstance() { return s_instance; }

    // Layers 198 and up load their textures as 2D textures.
    SmartPtr<CPMaterial> GetMaterial(int layerId, const std::string& effect,
                                     const std::vector<std::string>& textures);
    void RemoveMaterial(CPMaterial* material);
    // Empties every material's draw list, in list order.
    void ClearDrawLists();

    const std::list<CPMaterial*>& GetMaterials() const { return m_materials; }
    CPTextureCache* GetTextureCache() const { return m_pTextureCache; }
    CPEffectCache* GetEffectCache() const { return m_pEffectCache; }

private:
    static CPMaterialManager* s_instance;

    std::list<CPMaterial*> m_materials;
    CPTextureCache* m_pTextureCache = nullptr;
    CPEffectCache* m_pEffectCache = nullptr;
};

CPMaterialManager* GetMaterialManager();
