// Effects by specification, the shared parameter pool, and the effect through
// which the frame sets the shared parameters once per frame. An effect that
// cannot be built is replaced by "error.fx" under the name asked for.
//
// The cache does not own its effects (they live as long as materials hold
// them), except the shared-parameter effect, which it keeps for the run.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/Effect/Effect.h"
#include "Render/PEffect.h"

#include <string>
#include <unordered_map>

class CPEffectCache {
public:
    // The shared parameters the frame sets, in this order.
    enum SharedParameter { ViewInverse, Light, LightColor, Ambient, CameraPosition, SharedParameterCount };

    CPEffectCache();
    virtual ~CPEffectCache();

    static CPEffectCache* GetInstance() { return s_instance; }

    // Never null.
    SmartPtr<CPEffect> GetEffect(const std::string& specification);
    void RemoveEffect(CPEffect* effect);

    plat::CEffectPool* GetEffectPool() const { return m_pPool; }

    // The first effect compiled into the pool, once one was; the handles of
    // its shared parameters (null for one it lacks).
    CPEffect* GetSharedParameterEffect() const { return m_sharedEffect.Get(); }
    plat::D3DXHANDLE GetSharedHandle(SharedParameter which) const { return m_sharedHandles[which]; }
    // Called by an effect compiled into the pool; only the first one counts.
    void OfferSharedParameterEffect(CPEffect* effect);

    std::size_t GetEffectCount() const { return m_effects.size(); }

private:
    static CPEffectCache* s_instance;

    std::unordered_map<std::string, CPEffect*> m_effects;
    plat::CEffectPool* m_pPool = nullptr;
    SmartPtr<CPEffect> m_sharedEffect;
    plat::D3DXHANDLE m_sharedHandles[SharedParameterCount] = {};
};
