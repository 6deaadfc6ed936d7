/*
 * Keeps the single live manager in a static pointer, owns the texture and effect caches, and looks
 * materials up by a linear scan of its creation-ordered list. Materials take themselves out of
 * that list when destroyed. At construction it installs a hook that the task kernel runs once its
 * main loop ends; the hook empties every draw list so no material keeps pointers to batches that
 * are being freed.
 */
#include "Render/PMaterialManager.h"

#include "Core/PTaskManager.h"

#include <algorithm>

CPMaterialManager* CPMaterialManager::s_instance = nullptr;

CPMaterialManager* GetMaterialManager()
{
    return CPMaterialManager::GetInstance();
}

namespace {

// Runs when the task kernel's main loop has ended: no material may keep
// pointers to batches that are about to go.
void ClearDrawListsAfterLoop()
{
    if (CPMaterialManager* manager = CPMaterialManager::GetInstance()) manager->ClearDrawLists();
}

} // namespace

CPMaterialManager::CPMaterialManager()
{
    // A second manager replaces the first as the instance; the destructor clears the pointer only
    // while it still names this one.
    s_instance = this;
    m_pTextureCache = new CPTextureCache();
    m_pEffectCache = new CPEffectCache();
    CPTaskManager::SetAfterLoopHook(&ClearDrawListsAfterLoop);
}

CPMaterialManager::~CPMaterialManager()
{
    // Only the hook installed here is removed, so a hook set later by other code stays in place.
    if (CPTaskManager::GetAfterLoopHook() == &ClearDrawListsAfterLoop)
        CPTaskManager::SetAfterLoopHook(nullptr);
    delete m_pTextureCache;
    m_pTextureCache = nullptr;
    delete m_pEffectCache;
    m_pEffectCache = nullptr;
    m_materials.clear();
    if (s_instance == this) s_instance = nullptr;
}

SmartPtr<CPMaterial> CPMaterialManager::GetMaterial(int layerId, const std::string& effectSpecification,
                                                    const std::vector<std::string>& textures)
{
    SmartPtr<CPEffect> effect = m_pEffectCache->GetEffect(effectSpecification);
    // Example: layer 197 loads regular textures, layer 198 loads them as 2D textures.
    const bool is2D = layerId > 197;
    SmartPtr<CPTextureBlock> block = m_pTextureCache->GetTextureBlock(textures, is2D);

    // A match needs the same layer and the same effect and texture block objects, compared by
    // pointer, so a material is reused only when the caches handed out the same objects.
    for (CPMaterial* material : m_materials)
        if (material->GetLayerId() == layerId && material->GetEffect() == effect.Get() &&
            material->GetTextureBlock() == block.Get())
            return SmartPtr<CPMaterial>(material);

    // The list keeps the raw pointer only; the returned smart pointer is what holds the material.
    SmartPtr<CPMaterial> material = new CPMaterial(layerId, effect, block);
    m_materials.push_back(material.Get());
    return material;
}

void CPMaterialManager::RemoveMaterial(CPMaterial* material)
{
    // Removes the first match only; a material not in the list leaves it unchanged.
    auto it = std::find(m_materials.begin(), m_materials.end(), material);
    if (it != m_materials.end()) m_materials.erase(it);
}

void CPMaterialManager::ClearDrawLists()
{
    for (CPMaterial* material : m_materials)
        material->ClearDrawList();
}
