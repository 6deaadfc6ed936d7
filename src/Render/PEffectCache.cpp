/*
 * Keeps the one live cache reachable through a static pointer and owns the effect pool. It builds
 * effects on demand by specification and records the first pooled effect, with its
 * shared-parameter handles, for the frame to set values through.
 */
#include "Render/PEffectCache.h"

#include "Render/RenderGlobals.h"

#include "Platform/System/Trace.h"

CPEffectCache* CPEffectCache::s_instance = nullptr;

CPEffectCache::CPEffectCache()
{
    // A later cache replaces the instance; the destructor clears the pointer only while it still
    // points here.
    s_instance = this;
    m_effects.reserve(100);
    HRESULT hr = plat::D3DXCreateEffectPool(&m_pPool);
    if (FAILED(hr)) {
        KV_LOG_DXERROR(hr, "D3DXCreateEffectPool");
        m_pPool = nullptr;
    }
}

CPEffectCache::~CPEffectCache()
{
    // Dropping the shared effect can destroy it, and its destructor calls RemoveEffect on this
    // still-registered cache. For that reason the map is cleared only afterwards.
    m_sharedEffect = nullptr;
    for (auto& h : m_sharedHandles)
        h = nullptr;
    m_effects.clear();
    if (m_pPool) m_pPool->Release();
    m_pPool = nullptr;
    if (s_instance == this) s_instance = nullptr;
}

SmartPtr<CPEffect> CPEffectCache::GetEffect(const std::string& specification)
{
    auto it = m_effects.find(specification);
    if (it != m_effects.end()) return SmartPtr<CPEffect>(it->second);

    SmartPtr<CPEffect> effect = new CPEffect();
    if (!effect->Load(specification)) {
        if (plat::Tracing(plat::kTraceEffects))
            plat::TraceLine(plat::kTraceEffects, specification,
                            "cannot be used; drawn with \"error.fx\" instead");
        // Load's result is ignored, so the returned effect may have no compiled effect. It is
        // stored under the requested name, so that name is not retried while the effect lives.
        effect = new CPEffect();
        effect->Load("error.fx");
    }
    m_effects[specification] = effect.Get();
    return effect;
}

void CPEffectCache::RemoveEffect(CPEffect* effect)
{
    // Found by value because the effect does not record its key; only the first match is erased.
    for (auto it = m_effects.begin(); it != m_effects.end(); ++it) {
        if (it->second == effect) {
            m_effects.erase(it);
            return;
        }
    }
}

void CPEffectCache::OfferSharedParameterEffect(CPEffect* effect)
{
    // Only the first offer that has a compiled effect counts.
    if (m_sharedEffect || !effect || !effect->GetEffect()) return;
    m_sharedEffect = effect;
    static const char* const kNames[SharedParameterCount] = {"g_mViewInv", "g_vLight", "g_vLightColor",
                                                             "g_vAmbient", "g_vCameraPos"};
    // Names follow the enum order; a name the effect lacks leaves a null handle.
    for (int i = 0; i < SharedParameterCount; ++i)
        m_sharedHandles[i] = effect->GetEffect()->GetParameterByName(nullptr, kNames[i]);
}
