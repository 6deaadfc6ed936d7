// The device state an effect saves at Begin (every state its passes assign,
// the textures and samplers their shaders use, the bound program) and puts
// back at End.
#include "Platform/Effect/EffectImpl.h"

#include <algorithm>

namespace plat {

// A sampler state and a texture are saved once, at their first assignment.
void CEffect::Impl::SaveSampler(DWORD unit, DWORD type)
{
    // Keys are (unit, type) pairs, so a state that several passes assign is read only once. The
    // value kept is the one from before Begin, because Save runs before any pass sets anything.
    for (const auto& x : saved.sampler)
        if (x.first == std::make_pair(unit, type)) return;
    DWORD v = 0;
    device->GetSamplerState(unit, static_cast<D3DSAMPLERSTATETYPE>(type), &v);
    saved.sampler.push_back({{unit, type}, v});
}

void CEffect::Impl::SaveTexture(DWORD unit)
{
    for (const auto& x : saved.textures)
        if (x.first == unit) return;
    CBaseTexture* tex = nullptr;
    // The texture pointer stays in saved.textures until Restore, which sets it back and then calls
    // Release on it. A null result is stored and later restored as null.
    device->GetTexture(unit, &tex);
    saved.textures.push_back({unit, tex});
}

// Reads the device's current value for the slot an assignment targets and records it once per key.
// Shader assignments record nothing here, because Save records the bound program as a whole.
void CEffect::Impl::SaveAssignedState(const Assignment& a, DWORD flags)
{
    const StateInfo& s = *a.info;
    switch (s.target) {
    case Target::Render:
        if (!std::any_of(saved.render.begin(), saved.render.end(),
                         [&](const auto& x) { return x.first == s.id; })) {
            DWORD v = 0;
            device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s.id), &v);
            saved.render.push_back({s.id, v});
        }
        break;
    case Target::Stage: {
        bool have = false;
        for (const auto& x : saved.stage)
            have |= x.first == std::make_pair(a.index, s.id);
        if (!have) {
            DWORD v = 0;
            device->GetTextureStageState(a.index, static_cast<D3DTEXTURESTAGESTATETYPE>(s.id), &v);
            saved.stage.push_back({{a.index, s.id}, v});
        }
        break;
    }
    case Target::Sampler:
        // With D3DXFX_DONOTSAVESAMPLERSTATE, sampler states are not recorded, but the Texture
        // target below still saves its unit's texture.
        if (!(flags & D3DXFX_DONOTSAVESAMPLERSTATE)) SaveSampler(a.index, s.id);
        break;
    case Target::Texture:
        SaveTexture(a.index);
        break;
    case Target::Transform: {
        // Maps an indexed transform to its device slot, as ApplyState does, so Restore writes back
        // the slot that was applied. WorldTransform[2] becomes D3DTS_WORLDMATRIX(2) and
        // TextureTransform[3] becomes D3DTS_TEXTURE0 + 3.
        const DWORD id = s.id == D3DTS_WORLD      ? static_cast<DWORD>(D3DTS_WORLDMATRIX(a.index))
                         : s.id == D3DTS_TEXTURE0 ? s.id + a.index
                                                  : s.id;
        bool have = false;
        for (const auto& x : saved.transforms)
            have |= x.first == id;
        if (!have) {
            D3DMATRIX m{};
            device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(id), &m);
            saved.transforms.push_back({id, m});
        }
        break;
    }
    case Target::Material:
        // The material is saved whole, once, because each Material assignment rewrites the full
        // material through SetMaterial.
        if (!saved.material) {
            saved.material = true;
            device->GetMaterial(&saved.savedMaterial);
        }
        break;
    case Target::Shader:
        break;
    }
}

// The samplers the pass's shaders use.
void CEffect::Impl::SaveShaderSamplers(const PassData& pass, DWORD flags)
{
    // The texture of each unit the shaders sample is saved even under
    // D3DXFX_DONOTSAVESAMPLERSTATE. States are saved only when the sampler names a parameter, and
    // only for entries in its sampler_state that resolve to sampler states.
    for (const ProgramSampler& s : pass.samplerUnits) {
        SaveTexture(static_cast<DWORD>(s.unit));
        if (flags & D3DXFX_DONOTSAVESAMPLERSTATE || s.parameter < 0) continue;
        for (const EffectStateAssignment& st : fx->parameters[static_cast<size_t>(s.parameter)].samplerStates)
            if (const StateInfo* info = effect_detail::FindState(st.state, true);
                info && info->target == Target::Sampler)
                SaveSampler(static_cast<DWORD>(s.unit), info->id);
    }
}

void CEffect::Impl::Save(const TechniqueData& t, DWORD flags)
{
    // Starts from an empty record and scans every pass before any is applied. State touched by any
    // pass is therefore captured at its pre-effect value.
    saved = SavedState();
    for (const PassData& pass : t.passes) {
        for (const Assignment& a : pass.states)
            SaveAssignedState(a, flags);
        SaveShaderSamplers(pass, flags);
    }
    if (!(flags & D3DXFX_DONOTSAVESHADERSTATE)) {
        saved.program = true;
        // Both the program and the shader stage are recorded; Restore puts back the stage when one
        // was saved, else the program.
        saved.savedProgram = device->ActiveProgram();
        saved.savedStage = device->ShaderStage();
    }
    // Marks the record as live; Restore returns at once unless this is set.
    saving = true;
}

void CEffect::Impl::Restore()
{
    if (!saving) return;
    for (const auto& x : saved.render)
        device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(x.first), x.second);
    for (const auto& x : saved.stage)
        device->SetTextureStageState(x.first.first, static_cast<D3DTEXTURESTAGESTATETYPE>(x.first.second),
                                     x.second);
    for (const auto& x : saved.sampler)
        device->SetSamplerState(x.first.first, static_cast<D3DSAMPLERSTATETYPE>(x.first.second), x.second);
    for (const auto& x : saved.textures) {
        // Each saved texture's reference is released after it is bound again.
        device->SetTexture(x.first, x.second);
        if (x.second) x.second->Release();
    }
    for (const auto& x : saved.transforms)
        device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(x.first), &x.second);
    if (saved.material) device->SetMaterial(&saved.savedMaterial);
    if (saved.program) {
        if (saved.savedStage)
            device->SetShaderStage(saved.savedStage);
        else
            device->SetActiveProgram(saved.savedProgram);
    }
    // Clearing the record and the flag makes a second Restore a no-op.
    saved = SavedState();
    saving = false;
}

} // namespace plat
