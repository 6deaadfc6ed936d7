/*
 * Exercises the effect preprocessor and parser by feeding them small source texts and checking
 * what they produce. The preprocessor tests compare expansions after blank runs are squashed,
 * check that output keeps the input's line count, match error messages that carry line numbers,
 * and check that nesting and expansion limits fail with a message. The parser tests check the
 * EffectDescription that ParseEffect fills: parameters with their annotations, sampler states and
 * registers, techniques with passes and states, functions, and the hlsl text that keeps the
 * input's line count. PreprocessEffect and ParseEffect both write their errors into a string and
 * return false on failure.
 */
#include "Platform/Effect/EffectParser.h"
#include "Platform/Effect/EffectPreprocessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace plat;

namespace {

// Collapses runs of blanks so expansions can be compared without caring
// about the spaces the preprocessor leaves.
std::string Squash(const std::string& s)
{
    // Leading blanks are dropped because out is empty; blanks before a newline are dropped because
    // c is '\n'; blanks after a newline are dropped because out ends in '\n'. So "  a \t b \n c"
    // becomes "a b\nc".
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            space = true;
            continue;
        }
        if (space && !out.empty() && out.back() != '\n' && c != '\n') out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Counts newline characters, not visual lines, so text without a final newline counts one fewer.
// Tests use it to check that preprocessing and parsing keep every line where it was.
size_t Lines(const std::string& s)
{
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// Shared by the success and failure tables: for success cases out is the whole expected expansion,
// for failure cases it is a substring that must appear in the error text.
struct PpCase {
    const char* name;
    const char* in;
    const char* out;
};

TEST(EffectPreprocessor, ExpandsAndSelects)
{
    // Each directive line becomes an empty line, which is why expected outputs start with
    // newlines. Worked cases: "nested and rescanned" goes A to B(2) to 2+C to 2+1; in "precedence"
    // 1 | (2 & 0) is 1 and 1 || (0 && 0) is 1; in "ifdef and elif" Q is defined empty, so Q 1 == 1
    // reads 1 == 1; in "comments go" the block comment keeps its newline so the line count holds.
    const PpCase cases[] = {
        {"object macro", "#define N 4\nfloat a[N];\n", "\nfloat a[4];\n"},
        {"function macro", "#define SQ(x) ((x)*(x))\nfloat b = SQ(a+1);\n", "\nfloat b = ((a+1)*(a+1));\n"},
        {"nested and rescanned", "#define A B(2)\n#define B(x) x+C\n#define C 1\nA\n", "\n\n\n2+1\n"},
        {"self reference stops", "#define v v.xyz\nv\n", "\nv.xyz\n"},
        {"name without call stays", "#define F(x) x\nF;\n", "\nF;\n"},
        {"paste and stringize", "#define T(n) sampler s##n; string k = #n;\nT(tex0)\n",
         "\nsampler stex0; string k = \"tex0\";\n"},
        {"if arithmetic", "#if (2 + 3) * 2 == 10 && !0\nyes\n#else\nno\n#endif\n", "\nyes\n\n\n\n"},
        {"precedence", "#if 1 | 2 & 0\nyes\n#endif\n#if 1 || 0 && 0\nyes2\n#endif\n", "\nyes\n\n\nyes2\n\n"},
        {"ifdef and elif", "#define Q\n#ifndef Q\na\n#elif defined(Q) && Q 1 == 1\nb\n#else\nc\n#endif\n",
         "\n\n\n\nb\n\n\n\n"},
        {"unknown names are zero", "#if UNKNOWN\na\n#else\nb\n#endif\n", "\n\n\nb\n\n"},
        {"nested false branch ignores", "#if 0\n#if 1\na\n#else\nb\n#endif\n#bogus\n#endif\nc\n",
         "\n\n\n\n\n\n\n\nc\n"},
        {"comments go", "a /* x\ny */ b // z\n", "a \n b \n"},
        {"continued define", "#define L(a, b) \\\n  a + b\nL(1, 2)\n", "\n\n1 + 2\n"},
        {"undef", "#define X 1\n#undef X\nX\n", "\n\nX\n"},
        {"strings untouched", "#define x 1\n\"x\" x\n", "\n\"x\" 1\n"},
    };
    // EXPECT rather than ASSERT, so every case runs and each failure names its case.
    for (const PpCase& c : cases) {
        std::string out, errors;
        EXPECT_TRUE(PreprocessEffect(c.in, out, errors)) << c.name << ": " << errors;
        EXPECT_EQ(Squash(out), Squash(c.out)) << c.name;
    }
}

TEST(EffectPreprocessor, MultiLineCallKeepsLaterLineNumbers)
{
    const std::string in = "#define ADD(a, b) a + b\nfloat x = ADD(1,\n  2);\nfloat y;\n";
    std::string out, errors;
    ASSERT_TRUE(PreprocessEffect(in, out, errors)) << errors;
    EXPECT_EQ(Lines(out), Lines(in));
    std::istringstream lines(out);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line))
        all.push_back(Squash(line));
    // getline yields four strings for four newline-terminated lines, with no empty fifth entry.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1], "float x = 1 + 2;");
    EXPECT_EQ(all[3], "float y;");
}

TEST(EffectPreprocessor, ReportsErrorsWithTheirLine)
{
    const PpCase cases[] = {
        {"include", "\n#include \"common.fxh\"\n", "effect(2): error: #include"},
        {"missing endif", "#if 1\n", "#if without #endif"},
        {"else without if", "a\n#else\n", "effect(2): error: #else without #if"},
        {"else twice", "#if 0\n#else\n#else\n#endif\n", "effect(3): error: #else after #else"},
        {"argument count", "#define F(a, b) a\n\nF(1)\n", "effect(3): error: macro 'F' takes 2 arguments"},
        {"unterminated call", "#define F(a) a\nF(1\n", "unterminated call of macro 'F'"},
        {"error directive", "#error stop here\n", "effect(1): error: #error stop here"},
        {"division by zero", "#if 1 / 0\n#endif\n", "division by zero"},
        {"bad expression", "#if 1 +\n#endif\n", "ends early"},
        {"unknown directive", "#frobnicate\n", "unknown directive '#frobnicate'"},
        {"paste at edge", "#define P ## a\n", "'##' at the edge"},
    };
    for (const PpCase& c : cases) {
        std::string out, errors;
        // A case passes only if preprocessing fails and the error text contains the expected
        // substring.
        EXPECT_FALSE(PreprocessEffect(c.in, out, errors)) << c.name;
        EXPECT_NE(errors.find(c.out), std::string::npos) << c.name << ": " << errors;
    }
}

TEST(EffectPreprocessor, HostileInputFailsInsteadOfExhaustingTheMachine)
{
    // A hundred thousand nested parentheses in an #if must end in a depth error.
    std::string deepIf = "#if " + std::string(100000, '(') + "1" + std::string(100000, ')') + "\n#endif\n";
    std::string doubling;
    // Each M_i expands to two copies of M_(i+1), so fully expanding M0 would give 2^40 tokens; the
    // preprocessor must stop with a size error instead.
    for (int i = 0; i < 40; ++i)
        doubling += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + " M" +
                    std::to_string(i + 1) + "\n";
    doubling += "M0\n";
    const std::pair<std::string, const char*> cases[] = {
        {deepIf, "nested too deeply"},
        {doubling, "macro expansion too large"},
    };
    for (const auto& c : cases) {
        std::string out, errors;
        EXPECT_FALSE(PreprocessEffect(c.first, out, errors));
        EXPECT_NE(errors.find(c.second), std::string::npos) << errors;
    }
    // A deeply nested initialiser is kept as text, not folded.
    EffectDescription d;
    std::string errors;
    ASSERT_TRUE(ParseEffect("float f = " + std::string(100000, '(') + "1" + std::string(100000, ')') + ";\n",
                            d, errors));
    EXPECT_FALSE(d.parameters[0].defaultConstant);
}

TEST(EffectPreprocessor, EndlessMacroChainsEndCleanly)
{
    // Each macro mentions the next; the hide sets stop the cycle.
    std::string out, errors;
    // A expands to B, whose A is already in the hide set and stays as it is; the same happens for
    // B, so the output matches the input.
    ASSERT_TRUE(PreprocessEffect("#define A B\n#define B A\nA B\n", out, errors)) << errors;
    EXPECT_EQ(Squash(out), Squash("\n\nA B\n"));
}

// --- effect layer ---------------------------------------------------------------

EffectDescription Parse(const std::string& text)
{
    // Uses EXPECT because the helper returns a value; on failure it returns whatever d holds, and
    // callers' ASSERTs on sizes stop the test before indexing.
    EffectDescription d;
    std::string errors;
    EXPECT_TRUE(ParseEffect(text, d, errors)) << errors;
    return d;
}

TEST(EffectParser, ParameterDeclarations)
{
    // One declaration per line covers semantics, row_major, arrays, shared, annotations,
    // registers, static const, matrix and vector templates, folded arithmetic, a reference to
    // another parameter and a two-name declaration.
    const std::string fx = "float4x4 g_mWorld : WORLD;\n"
                           "row_major float4x3 g_mBones[26];\n"
                           "shared float4 g_vLight = {0.5, -1, 0, 1};\n"
                           "float g_fScale < string UIName = \"Scale\"; float UIMax = 2.0; > = 1.5f;\n"
                           "int g_nCount : register(c10) = 3;\n"
                           "bool g_bOn = true;\n"
                           "static const float kHidden = 2;\n"
                           "matrix<float, 3, 3> g_m3 = float3x3(1, 0, 0, 0, 1, 0, 0, 0, 1);\n"
                           "vector<float, 2> g_v2;\n"
                           "half3 g_vHalf = 0.25 * 2;\n"
                           "float g_fSum = 1.0 / 4 + (2 - 1);\n"
                           "float g_fLater = g_fScale * 2;\n"
                           "float a1, a2 = 7;\n";
    const EffectDescription d = Parse(fx);

    // def lists the folded default values; an empty def means no constant default.
    struct Want {
        const char* name;
        EffectParamClass cls;
        EffectParamType type;
        unsigned rows, columns, elements;
        const char* semantic;
        bool shared;
        std::vector<float> def;
    };
    // Worked values: without row_major a matrix is MatrixColumns; half3 counts as Float; 0.25 * 2
    // gives one value, 0.5, not three; 1.0 / 4 + (2 - 1) is 0.25 + 1 = 1.25; g_fLater refers to
    // g_fScale, so it has no default; only a2 gets 7; true becomes 1; kHidden, being static const,
    // is not listed.
    const Want want[] = {
        {"g_mWorld", EffectParamClass::MatrixColumns, EffectParamType::Float, 4, 4, 0, "WORLD", false, {}},
        {"g_mBones", EffectParamClass::MatrixRows, EffectParamType::Float, 4, 3, 26, "", false, {}},
        {"g_vLight", EffectParamClass::Vector, EffectParamType::Float, 1, 4, 0, "", true, {0.5f, -1, 0, 1}},
        {"g_fScale", EffectParamClass::Scalar, EffectParamType::Float, 1, 1, 0, "", false, {1.5f}},
        {"g_nCount", EffectParamClass::Scalar, EffectParamType::Int, 1, 1, 0, "", false, {3}},
        {"g_bOn", EffectParamClass::Scalar, EffectParamType::Bool, 1, 1, 0, "", false, {1}},
        {"g_m3",
         EffectParamClass::MatrixColumns,
         EffectParamType::Float,
         3,
         3,
         0,
         "",
         false,
         {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"g_v2", EffectParamClass::Vector, EffectParamType::Float, 1, 2, 0, "", false, {}},
        {"g_vHalf", EffectParamClass::Vector, EffectParamType::Float, 1, 3, 0, "", false, {0.5f}},
        {"g_fSum", EffectParamClass::Scalar, EffectParamType::Float, 1, 1, 0, "", false, {1.25f}},
        {"g_fLater", EffectParamClass::Scalar, EffectParamType::Float, 1, 1, 0, "", false, {}},
        {"a1", EffectParamClass::Scalar, EffectParamType::Float, 1, 1, 0, "", false, {}},
        {"a2", EffectParamClass::Scalar, EffectParamType::Float, 1, 1, 0, "", false, {7}},
    };
    // ASSERT, so the loop below never indexes past the parsed parameters.
    ASSERT_EQ(d.parameters.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const EffectParameter& p = d.parameters[i];
        const Want& w = want[i];
        // Puts the parameter name into every failure message from this loop.
        SCOPED_TRACE(w.name);
        EXPECT_EQ(p.name, w.name);
        EXPECT_EQ(p.paramClass, w.cls);
        EXPECT_EQ(p.type, w.type);
        EXPECT_EQ(p.rows, w.rows);
        EXPECT_EQ(p.columns, w.columns);
        EXPECT_EQ(p.elements, w.elements);
        EXPECT_EQ(p.semantic, w.semantic);
        EXPECT_EQ(p.shared, w.shared);
        EXPECT_EQ(p.defaultValue, w.def);
    }
    // Index 4 is g_nCount; register(c10) is split into the letter 'c' and the number 10.
    EXPECT_EQ(d.parameters[4].registerKind, 'c');
    EXPECT_EQ(d.parameters[4].registerIndex, 10);
    // Index 10 is g_fLater; the initialiser is stored as text because it refers to another
    // parameter.
    EXPECT_TRUE(d.parameters[10].hasInitializer);
    EXPECT_FALSE(d.parameters[10].defaultConstant);
    EXPECT_EQ(d.parameters[10].initializer, "g_fScale * 2");
    // static const declarations are not parameters, so the lookup finds nothing.
    EXPECT_EQ(d.FindParameter("kHidden"), nullptr);
    // g_bOn is the sixth declaration, so its index is 5.
    EXPECT_EQ(d.ParameterIndex("g_bOn"), 5);

    // Index 3 is g_fScale; string annotations keep their text in stringValue and numeric ones keep
    // floats in values.
    const EffectParameter& scale = d.parameters[3];
    ASSERT_EQ(scale.annotations.size(), 2u);
    EXPECT_EQ(scale.annotations[0].type, "string");
    EXPECT_EQ(scale.annotations[0].name, "UIName");
    EXPECT_EQ(scale.annotations[0].stringValue, "Scale");
    EXPECT_EQ(scale.annotations[1].name, "UIMax");
    EXPECT_EQ(scale.annotations[1].values, std::vector<float>{2.0f});

    // The compiler gets the declarations without the annotations, line for line.
    EXPECT_EQ(Lines(d.hlsl), Lines(fx));
    // Annotations are cut from the compiler text while the declaration itself stays.
    EXPECT_EQ(d.hlsl.find("UIName"), std::string::npos);
    EXPECT_NE(d.hlsl.find("float g_fScale"), std::string::npos);
}

TEST(EffectParser, TexturesSamplersAndStrings)
{
    const std::string fx = "texture tex0 < string name = \"rock.tga\"; >;\n"
                           "textureCUBE texEnv;\n"
                           "string Description = \"two layers\";\n"
                           "sampler2D s0 : register(s1) = sampler_state\n"
                           "{\n"
                           "    Texture = <tex0>;\n"
                           "    MinFilter = Linear; MagFilter = Linear; MipFilter = Point;\n"
                           "    AddressU = Wrap; AddressV = Clamp;\n"
                           "    MaxAnisotropy = 4;\n"
                           "};\n"
                           "samplerCUBE sEnv = sampler_state { Texture = (texEnv); };\n"
                           "sampler sPlain;\n"
                           "float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv); }\n";
    const EffectDescription d = Parse(fx);
    // Six parameters: tex0, texEnv, Description, s0, sEnv and sPlain; PS is a function, not a
    // parameter.
    ASSERT_EQ(d.parameters.size(), 6u);

    const EffectParameter& tex0 = d.parameters[0];
    EXPECT_EQ(tex0.type, EffectParamType::Texture);
    EXPECT_EQ(tex0.paramClass, EffectParamClass::Object);
    ASSERT_EQ(tex0.annotations.size(), 1u);
    EXPECT_EQ(tex0.annotations[0].stringValue, "rock.tga");
    EXPECT_EQ(d.parameters[1].type, EffectParamType::TextureCube);
    EXPECT_TRUE(IsTextureType(d.parameters[1].type));

    EXPECT_EQ(d.parameters[2].type, EffectParamType::String);
    EXPECT_EQ(d.parameters[2].stringValue, "two layers");

    const EffectParameter& s0 = d.parameters[3];
    EXPECT_EQ(s0.type, EffectParamType::Sampler2D);
    EXPECT_EQ(s0.samplerTexture, "tex0");
    EXPECT_EQ(s0.registerKind, 's');
    EXPECT_EQ(s0.registerIndex, 1);
    // Seven states in source order: Texture, MinFilter, MagFilter, MipFilter, AddressU, AddressV,
    // MaxAnisotropy. Names such as Linear stay as text; MaxAnisotropy = 4 becomes a number.
    ASSERT_EQ(s0.samplerStates.size(), 7u);
    EXPECT_EQ(s0.samplerStates[1].state, "MinFilter");
    EXPECT_EQ(s0.samplerStates[1].value.text, "Linear");
    EXPECT_EQ(s0.samplerStates[4].value.text, "Wrap");
    EXPECT_EQ(s0.samplerStates[6].value.values, std::vector<float>{4});
    EXPECT_EQ(d.parameters[4].type, EffectParamType::SamplerCube);
    // A texture named in parentheses is accepted just like one in angle brackets.
    EXPECT_EQ(d.parameters[4].samplerTexture, "texEnv");
    EXPECT_TRUE(IsSamplerType(d.parameters[5].type));
    EXPECT_TRUE(d.parameters[5].samplerStates.empty());

    // What the compiler sees: no texture, string or sampler_state left, the
    // samplers declared plainly, the same line count.
    EXPECT_EQ(Lines(d.hlsl), Lines(fx));
    // textureCUBE is removed too; tex2D in the function body does not contain "texture", so the
    // check is unaffected.
    EXPECT_EQ(d.hlsl.find("texture"), std::string::npos);
    EXPECT_EQ(d.hlsl.find("sampler_state"), std::string::npos);
    EXPECT_EQ(d.hlsl.find("Description"), std::string::npos);
    // The sampler keeps its register but loses its sampler_state initialiser.
    EXPECT_NE(d.hlsl.find("sampler2D s0 : register(s1);"), std::string::npos);
    EXPECT_NE(d.hlsl.find("samplerCUBE sEnv;"), std::string::npos);
    ASSERT_EQ(d.functions.size(), 1u);
    EXPECT_EQ(d.functions[0].returnSemantic, "COLOR");
}

TEST(EffectParser, TechniquesPassesAndStates)
{
    const std::string fx =
        "float4x4 g_mWorld;\n"
        "float4 g_vDiffuse;\n"
        "texture tex0;\n"
        "float4 VS(float4 p : POSITION, uniform bool bSkin, uniform int n) : POSITION { return p; }\n"
        "float4 PS() : COLOR { return 1; }\n"
        "technique Lit < string Mode = \"hq\"; >\n"
        "{\n"
        "    pass P0\n"
        "    {\n"
        "        ZEnable = true; CullMode = CCW; AlphaRef = 0x80;\n"
        "        VertexShader = compile vs_1_1 VS(true, 2 * 3);\n"
        "        PixelShader = compile ps_2_0 PS();\n"
        "    }\n"
        "    pass { VertexShader = NULL; PixelShader = null; Texture[0] = <tex0>;\n"
        "           ColorOp[1] = Modulate; MaterialDiffuse = (g_vDiffuse);\n"
        "           WorldTransform[0] = g_mWorld; TextureFactor = 0xFF102030;\n"
        "           FogColor = float4(1, 0.5, 0, 1); }\n"
        "}\n"
        "technique Fallback { pass Only { Lighting = false; } }\n";
    const EffectDescription d = Parse(fx);
    ASSERT_EQ(d.techniques.size(), 2u);
    const EffectTechnique& lit = d.techniques[0];
    EXPECT_EQ(lit.name, "Lit");
    ASSERT_EQ(lit.annotations.size(), 1u);
    EXPECT_EQ(lit.annotations[0].stringValue, "hq");
    ASSERT_EQ(lit.passes.size(), 2u);

    const EffectPass& p0 = lit.passes[0];
    EXPECT_EQ(p0.name, "P0");
    // Five states: ZEnable, CullMode, AlphaRef, VertexShader, PixelShader. true gives 1, 0x80
    // gives 128, and CCW stays as text.
    ASSERT_EQ(p0.states.size(), 5u);
    EXPECT_EQ(p0.states[0].state, "ZEnable");
    EXPECT_EQ(p0.states[0].value.kind, EffectStateValue::Kind::Literal);
    EXPECT_EQ(p0.states[0].value.values, std::vector<float>{1});
    EXPECT_EQ(p0.states[1].value.text, "CCW");
    EXPECT_EQ(p0.states[2].value.values, std::vector<float>{128});
    // Shader(false) gives the vertex shader assignment, and Shader(true) gives the pixel shader
    // one.
    const EffectStateAssignment* vs = p0.Shader(false);
    ASSERT_NE(vs, nullptr);
    EXPECT_EQ(vs->value.profile, "vs_1_1");
    EXPECT_EQ(vs->value.entry, "VS");
    // Arguments are kept as text; 2 * 3 is not folded.
    EXPECT_EQ(vs->value.args, (std::vector<std::string>{"true", "2 * 3"}));
    EXPECT_EQ(vs->line, 11);
    const EffectStateAssignment* ps = p0.Shader(true);
    ASSERT_NE(ps, nullptr);
    EXPECT_TRUE(ps->value.args.empty());

    const EffectPass& p1 = lit.passes[1];
    EXPECT_TRUE(p1.name.empty());
    // VertexShader = NULL gives a Null value, and Shader does not report it.
    EXPECT_EQ(p1.Shader(false), nullptr);
    // Both NULL and null parse as Null. Texture[0] and ColorOp[1] carry their bracket index.
    ASSERT_EQ(p1.states.size(), 8u);
    EXPECT_EQ(p1.states[0].value.kind, EffectStateValue::Kind::Null);
    EXPECT_EQ(p1.states[1].value.kind, EffectStateValue::Kind::Null);
    EXPECT_EQ(p1.states[2].state, "Texture");
    EXPECT_EQ(p1.states[2].index, 0);
    EXPECT_EQ(p1.states[2].value.kind, EffectStateValue::Kind::ParameterRef);
    EXPECT_EQ(p1.states[2].value.name, "tex0");
    EXPECT_EQ(p1.states[3].index, 1);
    // Both the parenthesised (g_vDiffuse) and the bare g_mWorld become parameter references.
    EXPECT_EQ(p1.states[4].value.name, "g_vDiffuse");
    EXPECT_EQ(p1.states[5].value.kind, EffectStateValue::Kind::ParameterRef);
    EXPECT_EQ(p1.states[5].value.name, "g_mWorld");
    // The expected value goes through the same cast, because a float cannot hold every 32-bit
    // integer exactly.
    EXPECT_EQ(p1.states[6].value.values, std::vector<float>{static_cast<float>(0xFF102030u)});
    // A float4 constructor is an Expression whose components are still folded to numbers.
    EXPECT_EQ(p1.states[7].value.kind, EffectStateValue::Kind::Expression);
    EXPECT_EQ(p1.states[7].value.values, (std::vector<float>{1, 0.5f, 0, 1}));

    // VS and PS in source order. Each parameter keeps its full text, and the uniform keyword is
    // reported as a flag rather than as part of the text.
    ASSERT_EQ(d.functions.size(), 2u);
    const EffectFunction& f = d.functions[0];
    EXPECT_EQ(f.name, "VS");
    EXPECT_EQ(f.returnType, "float4");
    ASSERT_EQ(f.params.size(), 3u);
    EXPECT_FALSE(f.params[0].isUniform);
    EXPECT_EQ(f.params[0].text, "float4 p : POSITION");
    EXPECT_EQ(f.params[0].name, "p");
    EXPECT_TRUE(f.params[1].isUniform);
    EXPECT_EQ(f.params[1].name, "bSkin");
    EXPECT_EQ(f.params[2].text, "int n");

    // The techniques are gone from the compiler's text, line for line.
    EXPECT_EQ(Lines(d.hlsl), Lines(fx));
    EXPECT_EQ(d.hlsl.find("technique"), std::string::npos);
    EXPECT_EQ(d.hlsl.find("ZEnable"), std::string::npos);
}

TEST(EffectParser, MacrosBuildEffectSyntax)
{
    // Each DECLARE_TEX call yields a texture and a sampler, so two calls give tex0, s0, tex1 and
    // s1. The technique inside #if 0 is dropped, and PROFILE expands inside the compile statement.
    const std::string fx = "#define DECLARE_TEX(n) texture tex##n; \\\n"
                           "  sampler2D s##n = sampler_state { Texture = <tex##n>; };\n"
                           "#define PROFILE ps_2_0\n"
                           "DECLARE_TEX(0)\n"
                           "DECLARE_TEX(1)\n"
                           "float4 PS() : COLOR { return 0; }\n"
                           "#if 0\n"
                           "technique Never { pass { } }\n"
                           "#endif\n"
                           "technique T { pass { PixelShader = compile PROFILE PS(); } }\n";
    const EffectDescription d = Parse(fx);
    ASSERT_EQ(d.parameters.size(), 4u);
    EXPECT_EQ(d.parameters[2].name, "tex1");
    EXPECT_EQ(d.parameters[3].samplerTexture, "tex1");
    ASSERT_EQ(d.techniques.size(), 1u);
    EXPECT_EQ(d.techniques[0].passes[0].Shader(true)->value.profile, "ps_2_0");
    // The continued #define spans two lines, and both must still count in the compiler text.
    EXPECT_EQ(Lines(d.hlsl), Lines(fx));
}

TEST(EffectParser, RejectsBrokenEffectsWithLineNumbers)
{
    const PpCase cases[] = {
        {"asm block", "technique T\n{\n pass { PixelShader = asm { ps_1_1 mov r0, v0 }; }\n}\n",
         "effect(3): error: asm shader blocks are not supported"},
        {"missing semicolon", "float a\nfloat b;\n", "effect(2): error: expected ';' after the declaration"},
        {"unterminated technique", "technique T { pass P { ZEnable = true; }\n",
         "effect(1): error: '{' is never closed"},
        {"state without value", "technique T { pass { ZEnable = ; } }\n", "missing state value"},
        {"pass keyword", "technique T { ZEnable = true; }\n", "expected 'pass'"},
        {"unknown type", "\nwidget w;\n", "effect(2): error: unknown type 'widget'"},
        {"sampler_state on a float", "float f = sampler_state { };\n",
         "sampler_state initialises only samplers"},
        {"negative array", "float a[-1];\n", "array size must be a positive constant"},
        {"string from a number", "string s = 4;\n", "takes a string literal"},
        {"unterminated annotation", "float f < string a = \"x\";\n", "unterminated annotation list"},
        {"unbalanced body", "float4 F() { return 0;\n", "effect(1): error: '{' is never closed"},
        {"include", "#include \"x.fxh\"\n", "#include is not supported"},
        {"bad compile", "technique T { pass { VertexShader = compile vs_2_0; } }\n", "expected the entry"},
        // Brackets must pair up before the shader compiler sees the text.
        {"bracket closed by another", "void F(float4 a[2 : POSITION) {}\n",
         "effect(1): error: '[' closed by ')'"},
        {"bracket never closed", "float4 F() {\n  return (1;\n}\n",
         "effect(2): error: '(' closed by '}' on line 3"},
        {"stray closing bracket", "float a;\n}\n", "effect(2): error: '}' without its opening bracket"},
    };
    for (const PpCase& c : cases) {
        EffectDescription d;
        std::string errors;
        // Each case must fail, and the error text must contain the expected substring with its
        // line number.
        EXPECT_FALSE(ParseEffect(c.in, d, errors)) << c.name;
        EXPECT_NE(errors.find(c.out), std::string::npos) << c.name << ": " << errors;
    }
}

TEST(EffectParser, TruncatedInputNeverReadsPastTheEnd)
{
    // Every prefix of a full effect either parses or fails with a message.
    const std::string fx =
        "float4x4 g_m : WORLD < string s = \"a\"; >;\n"
        "texture t;\n"
        "sampler2D s = sampler_state { Texture = <t>; MinFilter = Linear; };\n"
        "float4 PS(float2 uv : TEXCOORD0, uniform float k) : COLOR { return tex2D(s, uv) * k; }\n"
        "technique X < int a = 1; > { pass P { PixelShader = compile ps_2_0 PS(0.5); } }\n";
    // Runs every prefix length from the empty text up to the whole text; a prefix may parse or
    // fail, but any failure must come with a message.
    for (size_t n = 0; n <= fx.size(); ++n) {
        EffectDescription d;
        std::string errors;
        if (!ParseEffect(fx.substr(0, n), d, errors)) {
            EXPECT_FALSE(errors.empty()) << n;
        }
    }
}

} // namespace
