/*
 * Implements the effect object and effect pool on top of a translated effect description.
 * D3DXCreateEffect gets a translation from one process-wide cache, then builds one value per
 * parameter (a pool shares values by name), resolves each pass's state assignments and gives its
 * samplers texture units; any failure returns E_FAIL with the log. The setters write into those
 * values and bump a version only when the contents change. Begin validates the technique and saves
 * state unless told not to; BeginPass applies states and samplers and binds a program or hands the
 * shader stage to the device; CommitChanges re-applies what depends on parameters; EndPass and End
 * unwind, with End restoring saved state. Both objects are reference counted and delete themselves
 * at zero.
 */
#include "Platform/Effect/Effect.h"

#include "Platform/Effect/EffectGl.h"
#include "Platform/Effect/EffectImpl.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace plat {
namespace {

// Floats a parameter's value holds: rows * columns * elements, where elements 0 counts as 1, so a
// float3 gives 1 * 3 * 1 = 3 and a float4x4 array of 3 gives 4 * 4 * 3 = 48; objects and structs
// hold none.
size_t FloatCount(const EffectParameter& p)
{
    if (p.paramClass == EffectParamClass::Object || p.paramClass == EffectParamClass::Struct) return 0;
    return static_cast<size_t>(p.rows) * p.columns * std::max(1u, p.elements);
}

} // namespace

// Shared values keyed by parameter name, with the type and float count recorded so that only a
// parameter matching both reuses an entry.
struct CEffectPool::Impl {
    struct Shared {
        EffectParamType type;
        size_t size;
        std::shared_ptr<effect_detail::Value> value;
    };
    std::map<std::string, Shared> shared;
};

CEffectPool::CEffectPool() : m_impl(std::make_unique<Impl>())
{
}
CEffectPool::~CEffectPool() = default;

// Deletes the pool when the count reaches zero; the count is returned after the decrement, so the
// object must not be touched once 0 comes back.
UINT CEffectPool::Release()
{
    const UINT n = --m_refs;
    if (n == 0) delete this;
    return n;
}

HRESULT D3DXCreateEffectPool(CEffectPool** pool)
{
    // The pool handed back is given up with Release; a null out-pointer is refused before anything
    // is allocated.
    if (!pool) return D3DERR_INVALIDCALL;
    *pool = new CEffectPool();
    return D3D_OK;
}

namespace {

// One function-local cache for every D3DXCreateEffect call in the process, built on first use; Get
// is given the source text, the translate options and the log.
EffectTranslationCache& TranslationCache()
{
    static EffectTranslationCache cache;
    return cache;
}

} // namespace

// Tries the handle as a pointer to each parameter's handle first, then as a C string naming one,
// so a plain name works as a handle; null or no match gives -1, and the first match wins.
int CEffect::Impl::ParamIndex(D3DXHANDLE h) const
{
    if (!h) return -1;
    for (size_t i = 0; i < fx->parameters.size(); ++i)
        if (h == Handle(fx->parameters[i])) return static_cast<int>(i);
    for (size_t i = 0; i < fx->parameters.size(); ++i)
        if (fx->parameters[i].name == h) return static_cast<int>(i);
    return -1;
}

// The same two-step lookup as ParamIndex, over the techniques.
int CEffect::Impl::TechniqueIndex(D3DXHANDLE h) const
{
    if (!h) return -1;
    for (size_t i = 0; i < fx->techniques.size(); ++i)
        if (h == Handle(fx->techniques[i])) return static_cast<int>(i);
    for (size_t i = 0; i < fx->techniques.size(); ++i)
        if (fx->techniques[i].name == h) return static_cast<int>(i);
    return -1;
}

// Writes into a copy and commits only on change. A matrix takes the upper-left rowsIn x colsIn of
// the source (row stride colsIn) and zeroes the rest, so a 4x4 source into a float3x4 fills three
// rows of four. Other data copies min(n, size) leading floats and leaves the rest as they were, so
// SetFloat on a float4 changes only x.
HRESULT CEffect::Impl::SetFloats(D3DXHANDLE h, const float* v, size_t n, bool matrix, size_t rowsIn,
                                 size_t colsIn)
{
    const int i = ParamIndex(h);
    if (i < 0) return D3DERR_INVALIDCALL;
    const EffectParameter& p = fx->parameters[static_cast<size_t>(i)];
    Value& value = *values[static_cast<size_t>(i)];
    // Objects and structs have no float storage, so float setters are refused for them.
    if (value.data.empty()) return D3DERR_INVALIDCALL;
    std::vector<float> next = value.data;
    if (matrix) {
        // The upper-left part of the matrix given.
        for (unsigned r = 0; r < p.rows; ++r)
            for (unsigned c = 0; c < p.columns; ++c)
                next[static_cast<size_t>(r) * p.columns + c] =
                    (r < rowsIn && c < colsIn) ? v[static_cast<size_t>(r) * colsIn + c] : 0.0f;
    } else {
        std::copy_n(v, std::min(n, next.size()), next.begin());
    }
    // Setting the same contents again leaves the version alone, so unchanged values are not
    // counted as changes.
    if (next != value.data) {
        value.data = std::move(next);
        ++value.version;
    }
    return D3D_OK;
}

CEffect::CEffect() : m_impl(std::make_unique<Impl>())
{
}

// Ends an open Begin first so saved state is restored, then makes the device current before
// deleting the pass programs and the generated ones in ffPrograms.
CEffect::~CEffect()
{
    if (m_impl->begun) m_impl->Restore();
    if (m_impl->device) {
        m_impl->device->MakeCurrent();
        for (effect_detail::TechniqueData& t : m_impl->techniques)
            for (effect_detail::PassData& p : t.passes) {
                if (p.program) {
                    // The device's active program is cleared before the name is deleted, so it
                    // never keeps naming a deleted program.
                    if (m_impl->device->ActiveProgram() == p.program->name)
                        m_impl->device->SetActiveProgram(0);
                    DeleteEffectProgram(p.program->name);
                }
                for (auto& fp : p.ffPrograms)
                    if (fp.second) DeleteEffectProgram(fp.second->name);
            }
        // The device's shader stage is dropped only if it still points at this effect.
        if (m_impl->device->ShaderStage() == m_impl.get()) m_impl->device->SetShaderStage(nullptr);
        // The device may still think one of them bound, and GL hands the
        // names out again.
        m_impl->device->ForgetGlState();
        // Gives back the device reference taken in D3DXCreateEffect.
        m_impl->device->Release();
    }
    m_impl->values.clear();
    // This effect's share of its values is dropped before the pool reference goes.
    if (m_impl->pool) m_impl->pool->Release();
}

// Same counting as CEffectPool::Release: delete at zero, return the new count.
UINT CEffect::Release()
{
    const UINT n = --m_refs;
    if (n == 0) delete this;
    return n;
}

namespace {

// Each parameter's value: its default, or the pool's value of a shared
// parameter (made there by the first effect that has it).
void CreateValues(CEffect::Impl& im, CEffectPool* pool)
{
    const EffectDescription& d = *im.fx;
    for (const EffectParameter& p : d.parameters) {
        const size_t n = FloatCount(p);
        std::shared_ptr<effect_detail::Value> value;
        if (pool && p.shared) {
            auto& shared = pool->Data().shared;
            auto it = shared.find(p.name);
            // Reuse needs both a matching type and a matching float count; otherwise a fresh value
            // is made below.
            if (it != shared.end() && it->second.type == p.type && it->second.size == n)
                value = it->second.value;
        }
        if (!value) {
            value = std::make_shared<effect_detail::Value>();
            value->data.assign(n, 0.0f);
            // Defaults shorter than the value leave zeros, longer ones are cut: a float4 with
            // three defaults gets w = 0.
            std::copy_n(p.defaultValue.begin(), std::min(n, p.defaultValue.size()), value->data.begin());
            // A new shared value replaces any pool entry of that name, including one whose type or
            // size did not match; effects already holding the old one keep it.
            if (pool && p.shared) pool->Data().shared[p.name] = {p.type, n, value};
        }
        im.values.push_back(std::move(value));
    }
}

// A pass's state assignments, resolved once; shader assignments are the
// translation's. False when one does not resolve (its error is in log).
bool ResolvePassStates(CEffect::Impl& im, const EffectPass& source, effect_detail::PassData& pass,
                       std::string& log)
{
    bool ok = true;
    for (const EffectStateAssignment& a : source.states) {
        effect_detail::Assignment r;
        // A failed assignment does not stop the loop, so every bad assignment gets its error into
        // the log.
        if (!im.Resolve(a, false, r, log)) {
            ok = false;
            continue;
        }
        // Shader assignments are dropped here because the translation already carries the shaders.
        if (r.info->target != effect_detail::Target::Shader) pass.states.push_back(std::move(r));
    }
    return ok;
}

// The pass's samplers on texture units: a sampler's own register where it
// names one, the free units in order for the others, each with its
// sampler_state resolved for its unit.
bool AssignSamplerUnits(CEffect::Impl& im, effect_detail::PassData& pass, std::string& log)
{
    const EffectDescription& d = *im.fx;
    bool ok = true;
    std::vector<const EffectSampler*> samplers;
    // Vertex samplers first, then pixel ones, with duplicates by name removed, so a sampler both
    // stages use gets one unit.
    for (const EffectStage* st : {&pass.shaders->vertex, &pass.shaders->pixel})
        for (const EffectSampler& s : st->samplers)
            if (std::none_of(samplers.begin(), samplers.end(),
                             [&](const EffectSampler* x) { return x->name == s.name; }))
                samplers.push_back(&s);
    // Explicit registers are reserved before any free unit is handed out: with A unregistered and
    // B on register 0, B keeps 0 and A gets 1.
    std::vector<bool> used(kSamplerCount, false);
    for (const EffectSampler* s : samplers)
        if (s->hlslRegister >= 0 && s->hlslRegister < int(kSamplerCount))
            used[static_cast<size_t>(s->hlslRegister)] = true;
    for (const EffectSampler* s : samplers) {
        // A register outside 0 to kSamplerCount - 1 counts as none and takes a free unit.
        int unit = s->hlslRegister >= 0 && s->hlslRegister < int(kSamplerCount) ? s->hlslRegister : -1;
        if (unit < 0) {
            for (size_t u = 0; u < used.size(); ++u)
                if (!used[u]) {
                    unit = static_cast<int>(u);
                    used[u] = true;
                    break;
                }
        }
        // With every unit taken the remaining samplers are not placed; the error fails the whole
        // effect.
        if (unit < 0) {
            log += "effect: error: more samplers than units\n";
            ok = false;
            break;
        }
        effect_detail::ProgramSampler ps{s->name, unit, s->parameter, {}};
        if (s->parameter >= 0) {
            for (const EffectStateAssignment& st :
                 d.parameters[static_cast<size_t>(s->parameter)].samplerStates) {
                effect_detail::Assignment a;
                if (!im.Resolve(st, true, a, log)) {
                    ok = false;
                    continue;
                }
                if (a.info->target != effect_detail::Target::Sampler) continue; // the texture, bound above
                // The sampler state is retargeted to the unit chosen here, whatever the source
                // assignment said.
                a.index = static_cast<DWORD>(unit);
                ps.states.push_back(std::move(a));
            }
        }
        pass.samplerUnits.push_back(std::move(ps));
    }
    return ok;
}

} // namespace

// On any failure *effect stays null and errors, when given, receives the log.
HRESULT D3DXCreateEffect(CDevice* device, const void* data, UINT length, CEffectPool* pool, CEffect** effect,
                         std::string* errors)
{
    if (!device || !data || !effect) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    std::string log;
    EffectTranslateOptions options;
    // Clip control is part of the translate options, so the translation's output depends on the
    // device.
    options.clipZeroToOne = device->UsesClipControl();
    auto translation =
        TranslationCache().Get(std::string_view(static_cast<const char*>(data), length), options, log);
    if (!translation) {
        if (errors) *errors = log;
        return E_FAIL;
    }

    CEffect* fx = new CEffect();
    CEffect::Impl& im = *fx->m_impl;
    im.translation = translation;
    // fx points into the translation, which im.translation keeps alive for the effect's lifetime.
    im.fx = &translation->effect;
    const EffectDescription& d = *im.fx;

    // Values: defaults, or the pool's value of a shared parameter.
    CreateValues(im, pool);

    // Passes: states resolved once; sampler units assigned per pass.
    bool ok = true;
    // Pass data is pushed in source order, so index [t][pi] means the same pass in the
    // description, the translation and techniques.
    im.techniques.resize(d.techniques.size());
    for (size_t t = 0; t < d.techniques.size(); ++t) {
        for (size_t pi = 0; pi < d.techniques[t].passes.size(); ++pi) {
            effect_detail::PassData pass;
            pass.shaders = &translation->passes[t][pi];
            if (!ResolvePassStates(im, d.techniques[t].passes[pi], pass, log)) ok = false;
            if (!AssignSamplerUnits(im, pass, log)) ok = false;
            im.techniques[t].passes.push_back(std::move(pass));
        }
    }
    // The device and pool are not yet referenced here, so deleting fx skips GL cleanup and
    // releases nothing it never took.
    if (!ok) {
        if (errors) *errors = log;
        im.values.clear();
        delete fx;
        return E_FAIL;
    }
    device->AddRef();
    im.device = device;
    if (pool) {
        pool->AddRef();
        im.pool = pool;
    }
    *effect = fx;
    return D3D_OK;
}

HRESULT CEffect::GetDesc(D3DXEFFECT_DESC* desc) const
{
    // The counts come straight from the translated description.
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Creator = "Kirvalest effect translator";
    desc->Parameters = UINT(m_impl->fx->parameters.size());
    desc->Techniques = UINT(m_impl->fx->techniques.size());
    desc->Functions = UINT(m_impl->fx->functions.size());
    return D3D_OK;
}

D3DXHANDLE CEffect::GetParameter(D3DXHANDLE parent, UINT index) const
{
    // Only top-level parameters are reachable: any parent handle gives null.
    if (parent || index >= m_impl->fx->parameters.size()) return nullptr;
    return m_impl->Handle(m_impl->fx->parameters[index]);
}

D3DXHANDLE CEffect::GetParameterByName(D3DXHANDLE parent, const char* name) const
{
    if (parent || !name) return nullptr;
    const int i = m_impl->fx->ParameterIndex(name);
    return i < 0 ? nullptr : m_impl->Handle(m_impl->fx->parameters[static_cast<size_t>(i)]);
}

// Object parameters report 0 rows and columns; Bytes is 4 per float, so a float4x4 gives 64 and a
// texture 0.
HRESULT CEffect::GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* desc) const
{
    const int i = m_impl->ParamIndex(parameter);
    if (i < 0 || !desc) return D3DERR_INVALIDCALL;
    const EffectParameter& p = m_impl->fx->parameters[static_cast<size_t>(i)];
    desc->Name = p.name.c_str();
    desc->Semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
    desc->Class = static_cast<D3DXPARAMETER_CLASS>(p.paramClass);
    desc->Type = static_cast<D3DXPARAMETER_TYPE>(p.type);
    const bool object = p.paramClass == EffectParamClass::Object;
    desc->Rows = object ? 0 : p.rows;
    desc->Columns = object ? 0 : p.columns;
    desc->Elements = p.elements;
    desc->Annotations = UINT(p.annotations.size());
    desc->StructMembers = 0;
    desc->Flags = p.shared ? D3DX_PARAMETER_SHARED : 0;
    desc->Bytes = UINT(FloatCount(p) * 4);
    return D3D_OK;
}

D3DXHANDLE CEffect::GetTechnique(UINT index) const
{
    if (index >= m_impl->fx->techniques.size()) return nullptr;
    return m_impl->Handle(m_impl->fx->techniques[index]);
}

D3DXHANDLE CEffect::GetTechniqueByName(const char* name) const
{
    const int i = m_impl->TechniqueIndex(name);
    return i < 0 ? nullptr : m_impl->Handle(m_impl->fx->techniques[static_cast<size_t>(i)]);
}

HRESULT CEffect::GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc) const
{
    const int i = m_impl->TechniqueIndex(technique);
    if (i < 0 || !desc) return D3DERR_INVALIDCALL;
    const EffectTechnique& t = m_impl->fx->techniques[static_cast<size_t>(i)];
    desc->Name = t.name.c_str();
    desc->Passes = UINT(t.passes.size());
    desc->Annotations = UINT(t.annotations.size());
    return D3D_OK;
}

// Only matrix-class parameters are accepted; the 4x4 source is cut to the parameter's rows and
// columns by SetFloats.
HRESULT CEffect::SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix)
{
    const int i = m_impl->ParamIndex(parameter);
    if (i < 0 || !matrix) return D3DERR_INVALIDCALL;
    const EffectParamClass c = m_impl->fx->parameters[static_cast<size_t>(i)].paramClass;
    if (c != EffectParamClass::MatrixRows && c != EffectParamClass::MatrixColumns) return D3DERR_INVALIDCALL;
    return m_impl->SetFloats(parameter, &matrix->m[0][0], 16, true, 4, 4);
}

// Copies up to four floats: a float2 keeps x and y, a float4x4 gets its first four floats and
// keeps the rest.
HRESULT CEffect::SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector)
{
    if (!vector) return D3DERR_INVALIDCALL;
    const float v[4] = {vector->x, vector->y, vector->z, vector->w};
    return m_impl->SetFloats(parameter, v, 4, false, 0, 0);
}

HRESULT CEffect::SetFloat(D3DXHANDLE parameter, float value)
{
    return m_impl->SetFloats(parameter, &value, 1, false, 0, 0);
}

// Stored as a float like every numeric value.
HRESULT CEffect::SetInt(D3DXHANDLE parameter, INT value)
{
    const float f = static_cast<float>(value);
    return m_impl->SetFloats(parameter, &f, 1, false, 0, 0);
}

// Any nonzero BOOL is stored as 1.0.
HRESULT CEffect::SetBool(D3DXHANDLE parameter, BOOL value)
{
    const float f = value ? 1.0f : 0.0f;
    return m_impl->SetFloats(parameter, &f, 1, false, 0, 0);
}

// The new texture is referenced before the old one is released, and setting the same texture again
// does not bump the version; null clears the slot.
HRESULT CEffect::SetTexture(D3DXHANDLE parameter, CBaseTexture* texture)
{
    const int i = m_impl->ParamIndex(parameter);
    if (i < 0 || !IsTextureType(m_impl->fx->parameters[static_cast<size_t>(i)].type))
        return D3DERR_INVALIDCALL;
    effect_detail::Value& v = *m_impl->values[static_cast<size_t>(i)];
    if (v.texture == texture) return D3D_OK;
    if (texture) texture->AddRef();
    if (v.texture) v.texture->Release();
    v.texture = texture;
    ++v.version;
    return D3D_OK;
}

// Cells outside the parameter's rows and columns keep what D3DXMATRIX() gives.
HRESULT CEffect::GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix) const
{
    const int i = m_impl->ParamIndex(parameter);
    if (i < 0 || !matrix) return D3DERR_INVALIDCALL;
    const EffectParameter& p = m_impl->fx->parameters[static_cast<size_t>(i)];
    const effect_detail::Value& v = *m_impl->values[static_cast<size_t>(i)];
    if (p.paramClass != EffectParamClass::MatrixRows && p.paramClass != EffectParamClass::MatrixColumns)
        return D3DERR_INVALIDCALL;
    *matrix = D3DXMATRIX();
    for (unsigned r = 0; r < p.rows; ++r)
        for (unsigned c = 0; c < p.columns; ++c)
            matrix->m[r][c] = v.data[static_cast<size_t>(r) * p.columns + c];
    return D3D_OK;
}

// Missing components read as 0: a float2 holding (1, 2) comes back as (1, 2, 0, 0).
HRESULT CEffect::GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector) const
{
    const int i = m_impl->ParamIndex(parameter);
    if (i < 0 || !vector || m_impl->values[static_cast<size_t>(i)]->data.empty()) return D3DERR_INVALIDCALL;
    const std::vector<float>& d = m_impl->values[static_cast<size_t>(i)]->data;
    auto at = [&](size_t k) { return k < d.size() ? d[k] : 0.0f; };
    *vector = D3DXVECTOR4(at(0), at(1), at(2), at(3));
    return D3D_OK;
}

HRESULT CEffect::GetFloat(D3DXHANDLE parameter, float* value) const
{
    const int i = m_impl->ParamIndex(parameter);
    if (i < 0 || !value || m_impl->values[static_cast<size_t>(i)]->data.empty()) return D3DERR_INVALIDCALL;
    *value = m_impl->values[static_cast<size_t>(i)]->data[0];
    return D3D_OK;
}

// The cast truncates toward zero: 2.7 gives 2 and -2.7 gives -2.
HRESULT CEffect::GetInt(D3DXHANDLE parameter, INT* value) const
{
    float f = 0;
    const HRESULT hr = GetFloat(parameter, &f);
    if (SUCCEEDED(hr)) *value = static_cast<INT>(f);
    return hr;
}

// The pointer is into the description's string, valid while the effect holds its translation.
HRESULT CEffect::GetString(D3DXHANDLE parameter, const char** value) const
{
    const int i = m_impl->ParamIndex(parameter);
    if (i < 0 || !value || m_impl->fx->parameters[static_cast<size_t>(i)].type != EffectParamType::String)
        return D3DERR_INVALIDCALL;
    *value = m_impl->fx->parameters[static_cast<size_t>(i)].stringValue.c_str();
    return D3D_OK;
}

HRESULT CEffect::ValidateTechnique(D3DXHANDLE technique)
{
    const int i = m_impl->TechniqueIndex(technique);
    if (i < 0) return D3DERR_INVALIDCALL;
    return m_impl->Validate(i) ? D3D_OK : E_FAIL;
}

// Starts at the first technique when after is null, else just past it; S_FALSE with *next null
// means none later validates.
HRESULT CEffect::FindNextValidTechnique(D3DXHANDLE after, D3DXHANDLE* next)
{
    if (!next) return D3DERR_INVALIDCALL;
    *next = nullptr;
    int start = 0;
    if (after) {
        const int i = m_impl->TechniqueIndex(after);
        if (i < 0) return D3DERR_INVALIDCALL;
        start = i + 1;
    }
    for (int t = start; t < int(m_impl->techniques.size()); ++t)
        if (m_impl->Validate(t)) {
            *next = m_impl->Handle(m_impl->fx->techniques[static_cast<size_t>(t)]);
            return D3D_OK;
        }
    return S_FALSE;
}

// Changing technique between Begin and End is refused.
HRESULT CEffect::SetTechnique(D3DXHANDLE technique)
{
    const int i = m_impl->TechniqueIndex(technique);
    if (i < 0 || m_impl->begun) return D3DERR_INVALIDCALL;
    m_impl->current = i;
    return D3D_OK;
}

D3DXHANDLE CEffect::GetCurrentTechnique() const
{
    if (m_impl->current < 0) return nullptr;
    return m_impl->Handle(m_impl->fx->techniques[static_cast<size_t>(m_impl->current)]);
}

// Begin saves state unless D3DXFX_DONOTSAVESTATE is set; End restores when im.saving is set and
// otherwise only unbinds the program.
HRESULT CEffect::Begin(UINT* passes, DWORD flags)
{
    Impl& im = *m_impl;
    if (im.begun) return D3DERR_INVALIDCALL;
    // Without a technique set, the first one is used.
    if (im.current < 0) {
        if (im.techniques.empty()) return D3DERR_INVALIDCALL;
        im.current = 0;
    }
    if (!im.Validate(im.current)) return E_FAIL;
    const effect_detail::TechniqueData& t = im.techniques[static_cast<size_t>(im.current)];
    if (!(flags & D3DXFX_DONOTSAVESTATE)) im.Save(t, flags);
    im.begun = true;
    if (passes) *passes = UINT(t.passes.size());
    return D3D_OK;
}

HRESULT CEffect::BeginPass(UINT pass)
{
    Impl& im = *m_impl;
    // One pass at a time: BeginPass after BeginPass without EndPass is refused.
    if (!im.begun || im.activePass >= 0) return D3DERR_INVALIDCALL;
    effect_detail::TechniqueData& t = im.techniques[static_cast<size_t>(im.current)];
    if (pass >= t.passes.size()) return D3DERR_INVALIDCALL;
    effect_detail::PassData& p = t.passes[pass];
    im.device->MakeCurrent();
    // Every state is applied here, constant ones included; CommitChanges re-applies only the
    // others.
    for (const effect_detail::Assignment& a : p.states)
        im.ApplyState(a);
    im.ApplySamplers(p.samplerUnits);
    if (p.shaders->vertex.present != p.shaders->pixel.present) {
        // The device picks the program for the generated side at each draw.
        im.stagePass = &p;
        im.activeProgram = nullptr;
        im.device->SetShaderStage(&im);
    } else {
        effect_detail::Program* program = p.program.get();
        // A pass with a vertex shader but no linked program fails; one with neither shader binds
        // program 0.
        if (p.shaders->vertex.present && !program) return E_FAIL;
        if (program) im.Upload(*program);
        im.device->SetActiveProgram(program ? program->name : 0);
        im.activeProgram = program;
    }
    im.activePass = int(pass);
    return D3D_OK;
}

// Only valid inside a pass; picks up values set since BeginPass.
HRESULT CEffect::CommitChanges()
{
    Impl& im = *m_impl;
    if (im.activePass < 0) return D3DERR_INVALIDCALL;
    effect_detail::PassData& p =
        im.techniques[static_cast<size_t>(im.current)].passes[static_cast<size_t>(im.activePass)];
    im.device->MakeCurrent();
    // Texture and state assignments that read parameters follow their values.
    for (const effect_detail::Assignment& a : p.states)
        if (!a.constant) im.ApplyState(a);
    im.ApplySamplers(p.samplerUnits);
    // A one-shader pass: the program of the last draw; one for another key
    // gets the values when a draw picks it.
    if (im.activeProgram) im.Upload(*im.activeProgram);
    return D3D_OK;
}

// State stays as the pass left it; only End restores saved state.
HRESULT CEffect::EndPass()
{
    if (m_impl->activePass < 0) return D3DERR_INVALIDCALL;
    m_impl->activePass = -1;
    m_impl->activeProgram = nullptr;
    return D3D_OK;
}

HRESULT CEffect::End()
{
    Impl& im = *m_impl;
    if (!im.begun) return D3DERR_INVALIDCALL;
    // A pass still open is closed here too.
    im.activePass = -1;
    im.activeProgram = nullptr;
    im.device->MakeCurrent();
    if (im.saving)
        im.Restore();
    else
        im.device->SetActiveProgram(0);
    im.begun = false;
    return D3D_OK;
}

// The reference is added for the caller, who releases it; an effect made without a pool gives
// null.
HRESULT CEffect::GetPool(CEffectPool** pool)
{
    if (!pool) return D3DERR_INVALIDCALL;
    *pool = m_impl->pool;
    if (*pool) (*pool)->AddRef();
    return D3D_OK;
}

// Filled by Validate, which runs from ValidateTechnique, FindNextValidTechnique and Begin.
const std::string& CEffect::ValidationLog() const
{
    return m_impl->validationLog;
}

} // namespace plat
