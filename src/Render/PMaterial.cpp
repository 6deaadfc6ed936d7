/*
 * Builds materials and fills their per-frame draw lists. The first batch added to an unregistered
 * material calls the file-wide registrar that the renderer installs, so the material joins its
 * layer once until the renderer clears its flag.
 */
#include "Render/PMaterial.h"

#include "Render/PMaterialManager.h"

namespace {
MaterialRegistrar g_registrar = nullptr;
}

void SetMaterialRegistrar(MaterialRegistrar registrar)
{
    g_registrar = registrar;
}

CPMaterial::CPMaterial(int layerId, const SmartPtr<CPEffect>& effect, const SmartPtr<CPTextureBlock>& block)
    : m_effect(effect), m_textureBlock(block), m_nLayerId(layerId)
{
}

CPMaterial::~CPMaterial()
{
    // Taking the material out of the manager's list first keeps the manager from holding a pointer
    // to a destroyed material.
    if (CPMaterialManager* manager = CPMaterialManager::GetInstance()) manager->RemoveMaterial(this);
    m_drawList.clear();
    m_textureBlock = nullptr;
    m_effect = nullptr;
}

const char* CPMaterial::GetClassName()
{
    // Rebuilt on every call; the pointer stays valid until the next call or until the material is
    // destroyed.
    m_sClassName = "CPMaterial - " + (m_effect ? m_effect->GetSpecification() : std::string());
    return m_sClassName.c_str();
}

void CPMaterial::AddDrawItem(CPIVBlock* batch)
{
    m_drawList.push_back(batch);
    // Without an installed registrar the batch is still listed, but the material stays
    // unregistered and tries again on its next batch.
    if (!m_bRegistered && g_registrar) {
        g_registrar(this);
        m_bRegistered = true;
    }
}
