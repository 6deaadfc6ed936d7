// The fixed-function bridge: a pass with one shader stage gets the device's
// generated fixed-function stage for the other side, one program per key of
// that side's state.
#include "Platform/Effect/EffectImpl.h"

#include "Platform/Effect/EffectGl.h"

#include <algorithm>
#include <cctype>

namespace plat {
namespace {

// The device's fixed-function vertex stage, with its varyings renamed to
// the semantics the translated pixel stages read.
std::string FixedFunctionVertexStage(std::string vs, std::vector<EffectVarying>& outputs)
{
    auto rename = [&](const std::string& from, const std::string& to) {
        size_t pos = 0;
        while ((pos = vs.find(from, pos)) != std::string::npos) {
            const size_t end = pos + from.size();
            if (end < vs.size() && (std::isalnum(static_cast<unsigned char>(vs[end])) || vs[end] == '_')) {
                pos = end;
                continue;
            }
            vs.replace(pos, from.size(), to);
            pos += to.size();
        }
    };
    outputs.clear();
    if (vs.find("v_Diffuse") != std::string::npos) {
        rename("v_Diffuse", "v_COLOR0");
        outputs.push_back({"COLOR0", 4});
    }
    if (vs.find("v_Specular") != std::string::npos) {
        rename("v_Specular", "v_COLOR1");
        outputs.push_back({"COLOR1", 4});
    }
    if (vs.find("out float v_Fog;") != std::string::npos) {
        rename("v_Fog", "v_FOG0");
        outputs.push_back({"FOG0", 1});
    }
    for (int i = 0; i < 8; ++i) {
        const std::string from = "v_TexCoord" + std::to_string(i);
        if (vs.find(from) != std::string::npos) {
            rename(from, "v_TEXCOORD" + std::to_string(i));
            outputs.push_back({"TEXCOORD" + std::to_string(i), 4});
        }
    }
    return vs;
}

// A translated vertex stage in front of the device's fixed-function pixel
// stage: the varyings that stage reads are fed from the shader's outputs
// (a stage's coordinates from the set its TEXCOORDINDEX names), missing
// ones with Direct3D's defaults.
std::string BridgeVertexStage(const EffectStage& vs, const std::string& fragment, const FixedFunctionKey& key)
{
    auto value = [&](const std::string& semantic, const char* fallback) -> std::string {
        const auto o = std::find_if(vs.outputs.begin(), vs.outputs.end(),
                                    [&](const EffectVarying& v) { return v.semantic == semantic; });
        if (o == vs.outputs.end()) return fallback;
        const std::string name = "v_" + semantic;
        switch (o->components) {
        case 1:
            return "vec4(" + name + ", 0.0, 0.0, 1.0)";
        case 2:
            return "vec4(" + name + ", 0.0, 1.0)";
        case 3:
            return "vec4(" + name + ", 1.0)";
        default:
            return name;
        }
    };
    std::string decl = "out vec4 v_Diffuse;\nout vec4 v_Specular;\n";
    std::string assign = "    v_Diffuse = " + value("COLOR0", "vec4(1.0)") +
                         ";\n    v_Specular = " + value("COLOR1", "vec4(0.0)") + ";\n";
    for (unsigned i = 0; i < kTextureStageCount; ++i) {
        const std::string name = "v_TexCoord" + std::to_string(i);
        if (fragment.find("in vec4 " + name + ";") == std::string::npos) continue;
        decl += "out vec4 " + name + ";\n";
        assign +=
            "    " + name + " = " +
            value("TEXCOORD" + std::to_string(key.stages[i].texCoordSet & 7), "vec4(0.0, 0.0, 0.0, 1.0)") +
            ";\n";
    }
    if (fragment.find("in float v_Fog;") != std::string::npos) {
        decl += "out float v_Fog;\n";
        const std::string fog = value("FOG0", "");
        assign += "    v_Fog = " + (fog.empty() ? std::string("1.0") : fog + ".x") + ";\n";
    }
    std::string glsl = vs.glsl;
    const size_t main = glsl.rfind("void main()");
    const size_t close = glsl.rfind('}');
    if (main == std::string::npos || close == std::string::npos || close < main) return std::string();
    glsl.insert(close, assign);
    glsl.insert(main, decl + "\n");
    return glsl;
}

} // namespace

// A shader stage with the device's generated fixed-function stage for the
// other side, by the key of that side.
bool CEffect::Impl::MixedProgram(PassData& p, const FixedFunctionKey& key, Program*& program)
{
    auto it = p.ffPrograms.find(key);
    if (it != p.ffPrograms.end()) {
        program = it->second.get();
        return program != nullptr;
    }
    const EffectPassShaders& sh = *p.shaders;
    std::string vs, ps;
    if (sh.pixel.present) {
        std::vector<EffectVarying> outputs;
        vs = FixedFunctionVertexStage(GenerateFixedFunctionSource(key).vertex, outputs);
        ps = LinkPixelInputs(sh.pixel, outputs);
    } else {
        ps = GenerateFixedFunctionSource(key).fragment;
        vs = BridgeVertexStage(sh.vertex, ps, key);
        if (vs.empty()) validationLog += "the vertex stage cannot feed the fixed-function pixel stage\n";
    }
    auto built = std::make_unique<Program>();
    if (!vs.empty() && BuildProgram(p, *built, vs, ps))
        built->generated = FixedFunctionProgram::Attach(key, built->name);
    else
        built.reset();
    program = built.get();
    p.ffPrograms.emplace(key, std::move(built));
    return program != nullptr;
}

FixedFunctionProgram* CEffect::Impl::ProgramFor(const FixedFunctionKey& key)
{
    Program* program = nullptr;
    if (!stagePass || !MixedProgram(*stagePass, key, program)) return nullptr;
    // A program new to this draw gets the parameters CommitChanges gave the
    // one before.
    Upload(*program);
    activeProgram = program;
    return program->generated.get();
}

} // namespace plat
