// What the effect's source files share: the state and parameter records a
// created effect holds, and CEffect::Impl itself. Included only by the
// Effect*.cpp files of this folder.
//
//   Effect.cpp             creation, parameters by handle, techniques and passes (the API)
//   EffectStates.cpp       the state tables: names and values, resolving and applying assignments
//   EffectSaveRestore.cpp  the device state saved at Begin and restored at End
//   EffectProgram.cpp      linking a pass's program and uploading its uniforms
//   EffectBridge.cpp       a one-shader pass joined to the device's fixed-function stage
#pragma once

#include "Platform/D3D9/Device.h"
#include "Platform/D3D9/FixedFunction.h"
#include "Platform/Effect/Effect.h"
#include "Platform/Effect/EffectTranslator.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat {
namespace effect_detail {

// --- state names and values -----------------------------------------------------

enum class Target { Render, Stage, Sampler, Texture, Transform, Material, Shader };
enum class Domain {
    Int,
    Bool,
    ZBuffer,
    Float,
    Color,
    Cull,
    Fill,
    Shade,
    Blend,
    BlendOp,
    Cmp,
    StencilOp,
    Fog,
    Mcs,
    ColorWrite,
    TexOp,
    TexArg,
    Tci,
    Ttff,
    Address,
    Filter,
    Vector,
    Matrix,
};

struct StateInfo {
    const char* name;
    Target target;
    DWORD id;
    Domain domain;
};

// The state a name in an effect file assigns; null for an unknown name.
const StateInfo* FindState(const std::string& name, bool inSamplerState);

// --- parameter values ---------------------------------------------------------------

struct Value {
    std::vector<float> data;
    CBaseTexture* texture = nullptr; // holds a reference
    std::uint64_t version = 1;

    ~Value()
    {
        if (texture) texture->Release();
    }
};

// One state assignment, resolved at creation.
struct Assignment {
    const StateInfo* info = nullptr;
    DWORD index = 0; // stage, sampler or transform index
    bool constant = true;
    DWORD value = 0;
    int parameter = -1;     // the parameter whose value is assigned
    std::vector<float> vec; // constant vectors and matrices
};

struct ProgramUniform {
    EffectUniform shape;
    int location = -1;
    int parameter = -1;
    const Value* uploaded = nullptr;
    std::uint64_t version = 0;
};

struct ProgramSampler {
    std::string name;
    int unit = 0;
    int parameter = -1;
    std::vector<Assignment> states; // the sampler_state, resolved for the unit
};

struct Program {
    unsigned int name = 0;
    std::vector<ProgramUniform> uniforms;
    int posFixup = -1, alphaFunc = -1, alphaRef = -1, fogEnable = -1, fogColorFx = -1;
    // The generated fixed-function side of a one-shader pass, which the
    // device feeds at each draw.
    std::unique_ptr<FixedFunctionProgram> generated;
};

struct PassData {
    std::vector<Assignment> states;
    const EffectPassShaders* shaders = nullptr;
    // Both stages: one program. One stage: one per key of the generated side
    // (null for a key whose program failed, so that it is not tried again).
    std::unique_ptr<Program> program;
    std::unordered_map<FixedFunctionKey, std::unique_ptr<Program>, FixedFunctionKeyHash> ffPrograms;
    std::vector<ProgramSampler> samplerUnits;
    bool failed = false;
};

struct TechniqueData {
    std::vector<PassData> passes;
    int validated = 0; // 0 unknown, 1 valid, -1 invalid
    std::string log;   // why it is not valid
};

struct SavedState {
    std::vector<std::pair<DWORD, DWORD>> render;
    std::vector<std::pair<std::pair<DWORD, DWORD>, DWORD>> stage;
    std::vector<std::pair<std::pair<DWORD, DWORD>, DWORD>> sampler;
    std::vector<std::pair<DWORD, CBaseTexture*>> textures; // references held
    std::vector<std::pair<DWORD, D3DMATRIX>> transforms;
    bool material = false;
    D3DMATERIAL9 savedMaterial{};
    bool program = false;
    unsigned savedProgram = 0;
    IShaderOverFixedFunction* savedStage = nullptr;
};

} // namespace effect_detail

struct CEffect::Impl final : IShaderOverFixedFunction {
    // The records above that the effect is made of, by their short names for
    // the member functions.
    using Target = effect_detail::Target;
    using Domain = effect_detail::Domain;
    using StateInfo = effect_detail::StateInfo;
    using Value = effect_detail::Value;
    using Assignment = effect_detail::Assignment;
    using ProgramUniform = effect_detail::ProgramUniform;
    using ProgramSampler = effect_detail::ProgramSampler;
    using Program = effect_detail::Program;
    using PassData = effect_detail::PassData;
    using TechniqueData = effect_detail::TechniqueData;
    using SavedState = effect_detail::SavedState;

    CDevice* device = nullptr;
    CEffectPool* pool = nullptr;
    std::shared_ptr<const EffectTranslation> translation;
    const EffectDescription* fx = nullptr;
    std::vector<std::shared_ptr<Value>> values; // parallel to fx->parameters
    std::vector<TechniqueData> techniques;
    int current = -1;
    bool begun = false;
    int activePass = -1;
    Program* activeProgram = nullptr;
    // The one-shader pass the device draws through this effect.
    PassData* stagePass = nullptr;
    SavedState saved;
    bool saving = false;
    std::string validationLog;

    // A handle is the record's own name string: a handle is also a valid
    // name, and one effect's handle finds the same parameter in another.
    static const char* Handle(const EffectParameter& p) { return p.name.c_str(); }
    static const char* Handle(const EffectTechnique& t) { return t.name.c_str(); }
    int ParamIndex(D3DXHANDLE h) const;
    int TechniqueIndex(D3DXHANDLE h) const;
    bool Resolve(const EffectStateAssignment& a, bool inSamplerState, Assignment& out, std::string& errors);
    bool Validate(int technique);
    bool BuildProgram(PassData& pass, Program& program, const std::string& vs, const std::string& ps);
    void ApplyState(const Assignment& a);
    void ApplySamplers(const std::vector<ProgramSampler>& samplers);
    bool MixedProgram(PassData& pass, const FixedFunctionKey& key, Program*& program);
    bool OverFixedFunctionVertices() const override
    {
        return stagePass && stagePass->shaders->pixel.present;
    }
    FixedFunctionProgram* ProgramFor(const FixedFunctionKey& key) override;
    void Upload(Program& program);
    HRESULT SetFloats(D3DXHANDLE h, const float* v, size_t n, bool matrix, size_t rowsIn, size_t colsIn);
    void Save(const TechniqueData& t, DWORD flags);
    // Steps of Save: one state a pass assigns, then the textures and
    // samplers its shaders use; a unit's texture or sampler state is saved
    // once, the first time it is met.
    void SaveAssignedState(const Assignment& a, DWORD flags);
    void SaveShaderSamplers(const PassData& pass, DWORD flags);
    void SaveSampler(DWORD unit, DWORD type);
    void SaveTexture(DWORD unit);
    void Restore();
};

} // namespace plat
