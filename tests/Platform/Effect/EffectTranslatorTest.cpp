/*
 * Tests the translation of effect text into GLSL. TranslateEffect turns each technique's passes
 * into vertex and pixel stages, held as passes[technique][pass], with reflected uniforms,
 * samplers, varyings and outputs, alongside the effect's own description of parameters and states.
 * Most tests search the generated source for expected lines or compare reflection fields. Others
 * check that failures come back as text, that a compiler process killed from outside is replaced,
 * and that EffectTranslationCache keys on text and options. Tests on the EffectTranslatorGl
 * fixture link the stages on a GL 3.3 core context after fitting pixel inputs to vertex outputs
 * with LinkPixelInputs.
 */
#include "Platform/Effect/EffectTranslator.h"
#include "Platform/Effect/EffectGl.h"
#include "Platform/Window/SdlWindow.h"
#include "Platform/Window/Window.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

using namespace plat;

namespace {

std::string LoadEffect(const char* name)
{
    return kvtest::ReadWholeFile(kvtest::DataDir() / "effects" / name);
}

// A failed translation is an EXPECT failure that prints the errors and still returns whatever t
// holds, possibly no passes at all; tests therefore check HasFirstPass or the sizes before
// indexing.
EffectTranslation Translate(const std::string& text, EffectTranslateOptions options = {})
{
    EffectTranslation t;
    std::string errors;
    EXPECT_TRUE(TranslateEffect(text, options, t, errors)) << errors;
    return t;
}

// Whether the translation has the first pass of its first technique, which
// the tests read (a check before the index: a fault fails the test, it does
// not end the program).
bool HasFirstPass(const EffectTranslation& t)
{
    return !t.passes.empty() && !t.passes[0].empty();
}

bool Has(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}

// A linear search by HLSL name. A null result means the stage does not reflect that name, which
// some tests use to show that a global was left out.
const EffectUniform* FindUniform(const EffectStage& stage, const std::string& name)
{
    for (const EffectUniform& u : stage.uniforms)
        if (u.name == name) return &u;
    return nullptr;
}

// Links the pass the way the device will: the pixel inputs fitted to the
// vertex outputs. A missing vertex stage gets a stand-in that writes the
// given varyings.
unsigned int LinkPass(const EffectPassShaders& pass, std::string& log)
{
    std::string vs = pass.vertex.glsl;
    std::vector<EffectVarying> outputs = pass.vertex.outputs;
    if (!pass.vertex.present) {
        vs = "#version 330\nlayout(location = 0) in vec4 a_POSITION0;\nout vec4 v_COLOR0;\nout vec2 "
             "v_TEXCOORD0;\n"
             "void main() { gl_Position = a_POSITION0; v_COLOR0 = vec4(1.0); v_TEXCOORD0 = a_POSITION0.xy; "
             "}\n";
        // The sizes, 4 for COLOR0 and 2 for TEXCOORD0, match the declarations above, so a pixel
        // stage that reads other sizes is fitted the same way as behind a translated vertex stage.
        outputs = {{"COLOR0", 4}, {"TEXCOORD0", 2}};
    }
    // With no pixel stage, an empty source goes to LinkEffectProgram, which then links the vertex
    // stage alone.
    const std::string ps = pass.pixel.present ? LinkPixelInputs(pass.pixel, outputs) : std::string();
    return LinkEffectProgram(vs, ps, log);
}

// A hidden window with a current GL 3.3 core context for the tests that link.
class EffectTranslatorGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        WindowDesc desc;
        desc.width = 64;
        desc.height = 64;
        m_window = CreateAppWindow(desc);
        if (m_window) m_context = SDL_GL_CreateContext(NativeWindow(m_window));
        // GTEST_SKIP in SetUp skips the test body, but TearDown still runs, which is why TearDown
        // checks each handle for null.
        if (!m_context) GTEST_SKIP() << "no GL 3.3 core context";
        SDL_GL_MakeCurrent(NativeWindow(m_window), m_context);
    }
    void TearDown() override
    {
        if (m_context) SDL_GL_DeleteContext(m_context);
        if (m_window) DestroyAppWindow(m_window);
    }

private:
    WindowHandle m_window = nullptr;
    SDL_GLContext m_context = nullptr;
};

TEST(EffectTranslator, NamesSemanticsAndAttributeSlots)
{
    // POSITION, NORMAL, COLOR and COLOR1 take slots 0 to 3. TEXCOORDn takes 4 + n, up to TEXCOORD7
    // at 11, and the blend and tangent semantics take 12 to 15. Everything else, including
    // TEXCOORD8 and COLOR2, has no slot and gives -1. Lower case and a missing index both read as
    // index 0.
    const std::pair<const char*, int> cases[] = {
        {"POSITION", 0},     {"position0", 0},     {"NORMAL", 1},    {"COLOR", 2},
        {"COLOR1", 3},       {"TEXCOORD", 4},      {"TEXCOORD1", 5}, {"TEXCOORD7", 11},
        {"BLENDWEIGHT", 12}, {"BLENDINDICES", 13}, {"TANGENT", 14},  {"BINORMAL", 15},
        {"TEXCOORD8", -1},   {"PSIZE", -1},        {"COLOR2", -1},   {"FOG", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EffectAttributeLocation(c.first), c.second) << c.first;
    // NormalizeSemantic upper-cases the name and appends index 0 when none is given.
    EXPECT_EQ(NormalizeSemantic("SV_Target"), "SV_TARGET0");
    EXPECT_EQ(NormalizeSemantic("texcoord3"), "TEXCOORD3");
}

TEST(EffectTranslator, BasicEffectStagesAndReflection)
{
    const EffectTranslation t = Translate(LoadEffect("basic.fx"));
    ASSERT_EQ(t.passes.size(), 1u);
    ASSERT_EQ(t.passes[0].size(), 1u);
    const EffectStage& vs = t.passes[0][0].vertex;
    const EffectStage& ps = t.passes[0][0].pixel;
    ASSERT_TRUE(vs.present && ps.present);
    EXPECT_EQ(vs.profile, "vs_2_0");

    // Attributes at the fixed slots, varyings by semantic, colour at 0.
    EXPECT_TRUE(Has(vs.glsl, "layout(location = 0) in vec4 a_POSITION0;"));
    EXPECT_TRUE(Has(vs.glsl, "layout(location = 1) in vec3 a_NORMAL0;"));
    EXPECT_TRUE(Has(vs.glsl, "layout(location = 2) in vec4 a_COLOR0;"));
    EXPECT_TRUE(Has(vs.glsl, "layout(location = 4) in vec2 a_TEXCOORD0;"));
    EXPECT_TRUE(Has(vs.glsl, "out vec4 v_COLOR0;"));
    EXPECT_TRUE(Has(ps.glsl, "in vec2 v_TEXCOORD0;"));
    EXPECT_TRUE(Has(ps.glsl, "layout(location = 0) out vec4 o_COLOR0;"));
    // The struct member with POSITION is the clip position.
    EXPECT_TRUE(Has(vs.glsl, "gl_Position ="));
    EXPECT_FALSE(Has(vs.glsl, "v_POSITION"));
    // kv_PosFixup scales x and y and adds an offset in proportion to w, applied after the shader
    // has written gl_Position.
    EXPECT_TRUE(
        Has(vs.glsl, "gl_Position.xy = gl_Position.xy * kv_PosFixup.xy + kv_PosFixup.zw * gl_Position.w;"));
    // Maps Direct3D depth from 0..w to GL's -w..w: z = 0 becomes -w, and z = w stays w.
    EXPECT_TRUE(Has(vs.glsl, "gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;"));
    // vs_2_0 colours are saturated.
    EXPECT_TRUE(Has(vs.glsl, "v_COLOR0 = clamp(v_COLOR0, 0.0, 1.0);"));

    struct Want {
        const char* name;
        EffectUniformBase base;
        unsigned vecSize, columns, arraySize, offset;
    };
    // Offsets are in bytes. Each float4x4 takes 64 and each float4 takes 16, so the matrices sit
    // at 0 and 64, the vectors at 128, 144 and 160, and the scalar at 176.
    const Want want[] = {
        {"g_mWorldViewProjection", EffectUniformBase::Float, 4, 4, 0, 0},
        {"g_mWorld", EffectUniformBase::Float, 4, 4, 0, 64},
        {"g_vLight", EffectUniformBase::Float, 4, 1, 0, 128},
        {"g_vLightColor", EffectUniformBase::Float, 4, 1, 0, 144},
        {"g_vReg10", EffectUniformBase::Float, 4, 1, 0, 160},
        {"g_fAmbient", EffectUniformBase::Float, 1, 1, 0, 176},
    };
    for (const Want& w : want) {
        const EffectUniform* u = FindUniform(vs, w.name);
        ASSERT_NE(u, nullptr) << w.name;
        EXPECT_EQ(u->glName, std::string("fx.") + w.name);
        EXPECT_EQ(u->base, w.base) << w.name;
        EXPECT_EQ(u->vecSize, w.vecSize) << w.name;
        EXPECT_EQ(u->columns, w.columns) << w.name;
        EXPECT_EQ(u->arraySize, w.arraySize) << w.name;
        EXPECT_EQ(u->offset, w.offset) << w.name;
    }

    ASSERT_EQ(ps.samplers.size(), 1u);
    const EffectSampler& s = ps.samplers[0];
    EXPECT_EQ(s.name, "s0");
    EXPECT_EQ(s.dim, EffectSamplerDim::Tex2D);
    // parameter indexes t.effect.parameters, where the sampler's texture name and its six state
    // assignments are kept.
    ASSERT_GE(s.parameter, 0);
    const EffectParameter& sp = t.effect.parameters[static_cast<size_t>(s.parameter)];
    EXPECT_EQ(sp.samplerTexture, "tex0");
    EXPECT_EQ(sp.samplerStates.size(), 6u);
}

TEST(EffectTranslator, SharesShadersBetweenPassesAndLeavesFixedFunctionStages)
{
    const EffectTranslation t = Translate(LoadEffect("multipass.fx"));
    ASSERT_EQ(t.passes.size(), 2u);
    ASSERT_EQ(t.passes[0].size(), 2u);
    ASSERT_EQ(t.passes[1].size(), 2u);
    const EffectPassShaders& base = t.passes[0][0];
    const EffectPassShaders& detail = t.passes[0][1];
    // Both passes of technique 0 get equal vertex source while their pixel sources differ.
    EXPECT_EQ(base.vertex.glsl, detail.vertex.glsl);
    EXPECT_NE(base.pixel.glsl, detail.pixel.glsl);
    EXPECT_EQ(detail.pixel.samplers.size(), 2u);
    // The out parameters become the varyings, POSITION the clip position.
    EXPECT_TRUE(Has(base.vertex.glsl, "out vec2 v_TEXCOORD1;"));

    const EffectPassShaders& fixed = t.passes[1][0];
    // Technique 1's first pass has neither stage and its second has only a vertex stage, so
    // nothing is translated where an effect leaves the fixed-function pipeline in place.
    EXPECT_FALSE(fixed.vertex.present);
    EXPECT_FALSE(fixed.pixel.present);
    const EffectPassShaders& mixed = t.passes[1][1];
    EXPECT_TRUE(mixed.vertex.present);
    EXPECT_FALSE(mixed.pixel.present);
    // The fixed-function records stay with the pass for the device.
    EXPECT_EQ(t.effect.techniques[1].passes[0].states.size(), 10u);
}

TEST(EffectTranslator, CompileArgumentsAreFoldedIntoAWrapper)
{
    const EffectTranslation t = Translate(LoadEffect("args.fx"));
    ASSERT_FALSE(t.passes.empty());
    ASSERT_EQ(t.passes[0].size(), 2u);
    const EffectPassShaders& textured = t.passes[0][0];
    const EffectPassShaders& plain = t.passes[0][1];
    EXPECT_NE(textured.pixel.glsl, plain.pixel.glsl);
    EXPECT_NE(textured.vertex.glsl, plain.vertex.glsl);
    // The arguments are no uniforms: the stages declare the same globals.
    for (const EffectPassShaders* p : {&textured, &plain}) {
        EXPECT_EQ(FindUniform(p->pixel, "bTextured"), nullptr);
        EXPECT_EQ(FindUniform(p->pixel, "nMode"), nullptr);
        EXPECT_EQ(FindUniform(p->vertex, "k"), nullptr);
        EXPECT_EQ(p->vertex.uniforms.size(), 2u);
    }
    EXPECT_NE(FindUniform(textured.pixel, "g_fScale"), nullptr);
    EXPECT_TRUE(Has(textured.pixel.glsl, "texture(sDiff"));
    // Only the textured variant samples sDiff; the plain one contains no such call.
    EXPECT_FALSE(Has(plain.pixel.glsl, "texture(sDiff"));
}

TEST(EffectTranslator, ShaderModelThreeOutputsAndSystemValues)
{
    const EffectTranslation t = Translate(LoadEffect("sm3.fx"));
    ASSERT_TRUE(HasFirstPass(t));
    const EffectStage& vs = t.passes[0][0].vertex;
    const EffectStage& ps = t.passes[0][0].pixel;
    // vs_3_0 colours are not saturated.
    EXPECT_FALSE(Has(vs.glsl, "clamp(v_COLOR0"));
    // The second colour output is bound to location 1, next to COLOR0 at 0.
    EXPECT_TRUE(Has(ps.glsl, "layout(location = 1) out vec4 o_COLOR1;"));
    EXPECT_TRUE(Has(ps.glsl, "gl_FragDepth ="));
    EXPECT_TRUE(Has(ps.glsl, "#define v_VFACE0 (gl_FrontFacing ? 1.0 : -1.0)"));
    // VPOS subtracts half a pixel because gl_FragCoord holds pixel centres: column 3 has x = 3.5
    // and reads back as 3.
    EXPECT_TRUE(Has(ps.glsl, "#define v_VPOS0 (gl_FragCoord.xy - vec2(0.5))"));
    ASSERT_EQ(ps.outputs.size(), 2u);
}

TEST(EffectTranslator, ConstantArraysReflectTheirShape)
{
    const EffectTranslation t = Translate(LoadEffect("arrays.fx"));
    ASSERT_TRUE(HasFirstPass(t));
    const EffectStage& vs = t.passes[0][0].vertex;
    // float4x3 is four GLSL columns of three: row r of the HLSL matrix is column r.
    const EffectUniform* bones = FindUniform(vs, "g_mBones");
    ASSERT_NE(bones, nullptr);
    // 26 bones, each four GLSL columns of vec3.
    EXPECT_EQ(bones->arraySize, 26u);
    EXPECT_EQ(bones->columns, 4u);
    EXPECT_EQ(bones->vecSize, 3u);
    const EffectUniform* weights = FindUniform(vs, "g_fWeights");
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(weights->arraySize, 3u);
    EXPECT_EQ(FindUniform(vs, "g_bSkinned")->base, EffectUniformBase::Bool);
    EXPECT_EQ(FindUniform(vs, "g_nNumLights")->base, EffectUniformBase::Int);
    EXPECT_EQ(FindUniform(vs, "kOffsets"), nullptr);
    EXPECT_TRUE(Has(vs.glsl, "layout(location = 12) in vec4 a_BLENDWEIGHT0;"));
    EXPECT_TRUE(Has(vs.glsl, "layout(location = 13) in vec4 a_BLENDINDICES0;"));
}

TEST(EffectTranslator, PixelInputsFitWhatTheVertexStageWrites)
{
    const EffectTranslation t = Translate(LoadEffect("mismatch.fx"));
    ASSERT_TRUE(HasFirstPass(t));
    const EffectPassShaders& p = t.passes[0][0];
    const std::string ps = LinkPixelInputs(p.pixel, p.vertex.outputs);
    // The vertex stage writes COLOR0 as vec4 but the pixel stage reads three components, so the
    // input is declared vec4 and a define takes .xyz. TEXCOORD2 is never written and becomes a
    // zero constant with no input. TEXCOORD3 is written as vec2 but read as vec4, so it is padded
    // with 0 and 1.
    EXPECT_TRUE(Has(ps, "in vec4 v_COLOR0;\n#define v_COLOR0 (v_COLOR0.xyz)"));
    EXPECT_TRUE(Has(ps, "in vec4 v_TEXCOORD1;\n#define v_TEXCOORD1 (v_TEXCOORD1.xy)"));
    EXPECT_TRUE(Has(ps, "#define v_TEXCOORD2 vec2(0.0)"));
    EXPECT_TRUE(Has(ps, "in vec2 v_TEXCOORD3;\n#define v_TEXCOORD3 vec4(v_TEXCOORD3, 0.0, 1.0)"));
    EXPECT_FALSE(Has(ps, "in vec2 v_TEXCOORD2;"));
}

TEST(EffectTranslator, ClipControlDropsTheDepthConversion)
{
    EffectTranslateOptions options;
    options.clipZeroToOne = true;
    const EffectTranslation t = Translate(LoadEffect("basic.fx"), options);
    ASSERT_TRUE(HasFirstPass(t));
    // With clipZeroToOne the depth remap is left out, while the x and y fixup stays.
    EXPECT_FALSE(Has(t.passes[0][0].vertex.glsl, "gl_Position.z ="));
    EXPECT_TRUE(Has(t.passes[0][0].vertex.glsl, "kv_PosFixup"));
}

TEST(EffectTranslator, FailuresComeBackAsText)
{
    const std::string shaderTail = "technique T { pass P { VertexShader = compile vs_2_0 VS(); } }\n";
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        // The technique above the function is blanked line for line, so the line is right.
        {"syntax error",
         "technique A { pass { PixelShader = NULL; } }\n\nfloat4 VS() : POSITION\n{\n  return x;\n}\n" +
             shaderTail,
         "effect(5): error: vs_2_0 VS:"},
        {"missing entry", "float4 PS() : COLOR { return 0; }\n" + shaderTail, "effect"},
        {"asm", "technique T { pass P { PixelShader = asm { ps_1_1 mov r0, v0 }; } }\n",
         "asm shader blocks are not supported"},
        {"wrong profile",
         "float4 VS() : POSITION { return 0; }\ntechnique T { pass { VertexShader = compile ps_2_0 VS(); } "
         "}\n",
         "profile 'ps_2_0' does not fit VertexShader"},
        {"argument count", "float4 VS(uniform float k) : POSITION { return k; }\n" + shaderTail,
         "no function 'VS' takes 0 uniform arguments"},
        {"input without a slot",
         "float4 VS(float4 p : POSITION, float s : PSIZE) : POSITION { return p * s; }\n" + shaderTail,
         "vertex input semantic PSIZE0 has no attribute slot"},
        {"unnamed entry parameter",
         "float4 PS(float2 : TEXCOORD0) : COLOR { return 0; }\n"
         "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n",
         "effect(2): error: a parameter of 'PS' has no name"},
        {"bad pixel output",
         "float4 PS() : TEXCOORD0 { return 0; }\ntechnique T { pass { PixelShader = compile ps_2_0 PS(); } "
         "}\n",
         "is not a colour"},
    };
    for (const Case& c : cases) {
        EffectTranslation t;
        std::string errors;
        EXPECT_FALSE(TranslateEffect(c.text, {}, t, errors)) << c.name;
        EXPECT_TRUE(Has(errors, c.message)) << c.name << ": " << errors;
    }
}

TEST(EffectTranslator, TextThatBreaksTheShaderCompilerFailsCleanly)
{
    // The compiler crashes on an intrinsic given an undeclared name; the
    // effect fails with a message and the next one translates as usual.
    const std::string broken =
        "float4 VS(float4 p : POSITION) : POSITION { return D3DCOLORtoUBYTE4(nothing); }\n"
        "technique T { pass { VertexShader = compile vs_2_0 VS(); } }\n";
    EffectTranslation t;
    std::string errors;
    EXPECT_FALSE(TranslateEffect(broken, {}, t, errors));
    EXPECT_TRUE(Has(errors, "vs_2_0 VS: the shader compiler failed on this text")) << errors;
    // basic.fx, translated after the failure, shows that the translator still works once the
    // compiler has crashed.
    const EffectTranslation good = Translate(LoadEffect("basic.fx"));
    ASSERT_TRUE(HasFirstPass(good));
    EXPECT_TRUE(good.passes[0][0].vertex.present);
}

namespace {

// The compiler processes this program started that still run (forks of
// this program, found among every thread's children).
std::vector<pid_t> CompilerProcesses()
{
    namespace fs = std::filesystem;
    // Each thread's children file lists only the processes that this thread started, so every task
    // directory is read. A child whose executable path equals this program's counts as a compiler
    // fork. The error_code overloads keep an unreadable entry from throwing.
    std::vector<pid_t> found;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(task.path() / "children");
        for (pid_t pid = 0; children >> pid;)
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == self) found.push_back(pid);
    }
    return found;
}

} // namespace

TEST(EffectTranslator, ACompilerProcessKilledFromOutsideIsReplacedAtTheNextText)
{
    // The first translation starts the compiler process that the loop below kills.
    Translate(LoadEffect("basic.fx")); // the process runs
    const std::vector<pid_t> compilers = CompilerProcesses();
    ASSERT_FALSE(compilers.empty());
    for (pid_t pid : compilers) {
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        siginfo_t info{};
        // Ended, left for the compiler to collect: its end of the socket is
        // closed, and the next request meets EPIPE (no SIGPIPE).
        ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT);
    }
    // This translation can only succeed if a new compiler process takes over from the killed one.
    const EffectTranslation t = Translate(LoadEffect("basic.fx") + "\n");
    ASSERT_TRUE(HasFirstPass(t));
    EXPECT_TRUE(t.passes[0][0].vertex.present);
}

TEST(EffectTranslator, CacheTranslatesEachTextOnce)
{
    EffectTranslationCache cache;
    const std::string text = LoadEffect("basic.fx");
    std::string errors;
    auto a = cache.Get(text, {}, errors);
    auto b = cache.Get(text, {}, errors);
    ASSERT_NE(a, nullptr) << errors;
    EXPECT_EQ(a, b);
    // Translations counts the translations actually performed, so the second Get with the same
    // text and options returns the same pointer without translating again.
    EXPECT_EQ(cache.Translations(), 1u);

    EffectTranslateOptions other;
    other.clipZeroToOne = true;
    auto c = cache.Get(text, other, errors);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(a, c);
    auto d = cache.Get(text + "\n", {}, errors);
    EXPECT_NE(a, d);
    // Other options and a text that differs by one newline are separate entries: three
    // translations, three stored.
    EXPECT_EQ(cache.Translations(), 3u);

    // Failures are reported every time and not kept.
    std::string e1, e2;
    EXPECT_EQ(cache.Get("float x", {}, e1), nullptr);
    EXPECT_EQ(cache.Get("float x", {}, e2), nullptr);
    EXPECT_FALSE(e1.empty());
    EXPECT_EQ(e1, e2);
    // Failed texts are never stored, so Size stays at 3 after the two failures, and each failure
    // is translated and reported again.
    EXPECT_EQ(cache.Size(), 3u);
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
}

TEST_F(EffectTranslatorGl, EveryPassLinksOnGl)
{
    for (const char* name : {"basic.fx", "multipass.fx", "args.fx", "sm3.fx", "arrays.fx", "mismatch.fx"}) {
        const EffectTranslation t = Translate(LoadEffect(name));
        for (size_t ti = 0; ti < t.passes.size(); ++ti) {
            for (size_t pi = 0; pi < t.passes[ti].size(); ++pi) {
                const EffectPassShaders& pass = t.passes[ti][pi];
                // A pass with neither stage is fully fixed-function and has nothing to link.
                if (!pass.vertex.present && !pass.pixel.present) continue;
                std::string log;
                const unsigned int program = LinkPass(pass, log);
                EXPECT_NE(program, 0u) << name << " technique " << ti << " pass " << pi << ":\n" << log;
                if (!program) continue;
                // The reflected names are the GL names.
                const EffectStage& stage = pass.vertex.present ? pass.vertex : pass.pixel;
                for (const EffectUniform& u : stage.uniforms) {
                    if (u.name == "g_mWorldViewProjection") {
                        EXPECT_GE(EffectUniformLocation(program, u.glName), 0) << name;
                    }
                }
                if (pass.vertex.present) {
                    // Every linked vertex stage must expose the fixup uniform that the device
                    // fills in.
                    EXPECT_GE(EffectUniformLocation(program, kEffectPosFixupUniform), 0) << name;
                }
                // Each sampler must be findable under its GLSL name, the same name the reflection
                // reports.
                for (const EffectSampler& s : pass.pixel.samplers)
                    EXPECT_GE(EffectUniformLocation(program, s.name), 0) << name << " " << s.name;
                DeleteEffectProgram(program);
            }
        }
    }
}

TEST_F(EffectTranslatorGl, MismatchedVaryingsNeedTheFit)
{
    const EffectTranslation t = Translate(LoadEffect("mismatch.fx"));
    ASSERT_TRUE(HasFirstPass(t));
    const EffectPassShaders& p = t.passes[0][0];
    std::string log;
    // As translated, GL refuses the pair; fitted, it links.
    const unsigned int raw = LinkEffectProgram(p.vertex.glsl, p.pixel.glsl, log);
    EXPECT_EQ(raw, 0u);
    // raw is 0 here. The log is cleared so that a failure of the fitted link shows only that
    // link's log.
    DeleteEffectProgram(raw);
    log.clear();
    const unsigned int fitted =
        LinkEffectProgram(p.vertex.glsl, LinkPixelInputs(p.pixel, p.vertex.outputs), log);
    EXPECT_NE(fitted, 0u) << log;
    DeleteEffectProgram(fitted);
}

TEST_F(EffectTranslatorGl, BrokenGlslReportsTheCompilerLog)
{
    std::string log;
    // The pixel source is empty; the failing vertex compile returns 0 and its log names the vertex
    // stage.
    EXPECT_EQ(LinkEffectProgram("#version 330\nvoid main() { undefined_thing; }\n", "", log), 0u);
    EXPECT_TRUE(Has(log, "vertex stage"));
}

} // namespace
