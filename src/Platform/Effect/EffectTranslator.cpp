/*
 * Turns an effect source into GLSL for each pass of each technique. TranslateEffect parses the
 * effect and checks every vertex and pixel shader assignment. It compiles each distinct profile,
 * entry and argument set once, from HLSL to SPIR-V, wrapping the entry when it takes uniform
 * arguments. StageTranslator then reflects that SPIR-V with SPIRV-Cross, renames and relocates
 * globals, inputs, outputs and samplers, and appends its own main around the generated one.
 * LinkPixelInputs later adapts a pixel stage to a given set of vertex outputs and may add fog.
 * EffectTranslationCache keeps finished translations under a mutex, keyed by a hash of the source
 * and the clip-depth option.
 */
#include "Platform/Effect/EffectTranslator.h"

#include "Platform/Effect/EffectCompiler.h"

#include <spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace plat {

// Upper-cases the semantic and appends '0' when it does not end in a digit, so "texcoord" becomes
// "TEXCOORD0", "Color1" stays "COLOR1" and an empty semantic becomes "0".
std::string NormalizeSemantic(std::string_view semantic)
{
    std::string s;
    for (char c : semantic)
        s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (s.empty() || !std::isdigit(static_cast<unsigned char>(s.back()))) s += '0';
    return s;
}

int EffectAttributeLocation(std::string_view semantic)
{
    const std::string s = NormalizeSemantic(semantic);
    // Fixed attribute slots. Slots 4 to 11 are left for TEXCOORD0 to TEXCOORD7.
    static const std::pair<const char*, int> kFixed[] = {
        {"POSITION0", 0},     {"SV_POSITION0", 0},   {"NORMAL0", 1},   {"COLOR0", 2},     {"COLOR1", 3},
        {"BLENDWEIGHT0", 12}, {"BLENDINDICES0", 13}, {"TANGENT0", 14}, {"BINORMAL0", 15},
    };
    for (const auto& f : kFixed)
        if (s == f.first) return f.second;
    // Only single-digit TEXCOORD indices 0 to 7 match: "texcoord3" normalizes to "TEXCOORD3" and
    // gets slot 4 + 3 = 7, while "TEXCOORD8" and the ten-character "TEXCOORD10" fall through to
    // -1.
    if (s.size() == 9 && s.compare(0, 8, "TEXCOORD") == 0 && s[8] >= '0' && s[8] <= '7')
        return 4 + (s[8] - '0');
    return -1;
}

namespace {

// Splits "COLOR1" into "COLOR" and 1.
void SplitSemantic(const std::string& normalized, std::string& base, int& index)
{
    // Walks back over the trailing digits: "SV_POSITION0" gives base "SV_POSITION" and index 0.
    // With no digits atoi reads an empty string and the index is 0.
    size_t d = normalized.size();
    while (d > 0 && std::isdigit(static_cast<unsigned char>(normalized[d - 1])))
        --d;
    base = normalized.substr(0, d);
    index = std::atoi(normalized.c_str() + d);
}

// Reads the character after the first underscore as the model: "vs_3_0" gives 3 and "ps_2_a" gives
// 2. With no underscore, or nothing after it, the result is 0.
int ShaderModel(const std::string& profile)
{
    // "vs_2_0", "ps_1_4", "vs_3_0", "ps_2_a"
    const size_t u = profile.find('_');
    if (u == std::string::npos || u + 1 >= profile.size()) return 0;
    return profile[u + 1] - '0';
}

// Owns one SPIRV-Cross context and gathers its error messages into `errors`. The callback holds
// `this`, so copying is deleted to keep that pointer tied to one object.
struct SpvcContext {
    spvc_context ctx = nullptr;
    std::string errors;
    SpvcContext()
    {
        spvc_context_create(&ctx);
        if (ctx)
            spvc_context_set_error_callback(
                ctx, [](void* user, const char* e) { static_cast<SpvcContext*>(user)->errors += e; }, this);
    }
    ~SpvcContext()
    {
        if (ctx) spvc_context_destroy(ctx);
    }
    SpvcContext(const SpvcContext&) = delete;
    SpvcContext& operator=(const SpvcContext&) = delete;
};

// Vector size times columns, so a vec3 gives 3 and a 4x4 matrix gives 16. When the type handle is
// null the result is 4.
unsigned Components(spvc_compiler comp, spvc_type_id typeId)
{
    spvc_type t = spvc_compiler_get_type_handle(comp, typeId);
    return t ? spvc_type_get_vector_size(t) * spvc_type_get_columns(t) : 4;
}

std::string GlslVecType(unsigned n)
{
    // Zero and one components both give "float"; 3 gives "vec3".
    return n <= 1 ? "float" : "vec" + std::to_string(n);
}

// Replaces the whole line holding "in <type> <name>;" by the given text. False when there is none.
bool ReplaceInputDeclaration(std::string& glsl, const std::string& name, const std::string& with)
{
    // The leading space and the trailing ';' keep "v_COLOR0" from matching inside " v_COLOR01;".
    const std::string needle = " " + name + ";";
    size_t pos = 0;
    while ((pos = glsl.find(needle, pos)) != std::string::npos) {
        const size_t lineBegin = glsl.rfind('\n', pos) == std::string::npos ? 0 : glsl.rfind('\n', pos) + 1;
        size_t lineEnd = glsl.find('\n', pos);
        if (lineEnd == std::string::npos) lineEnd = glsl.size();
        const std::string line = glsl.substr(lineBegin, lineEnd - lineBegin);
        // A line counts as a declaration only if it holds "in " and has no '(' or '='. This skips
        // function parameters and assignments that end in the same name.
        if (line.find("in ") != std::string::npos && line.find('(') == std::string::npos &&
            line.find('=') == std::string::npos) {
            glsl.replace(lineBegin, lineEnd - lineBegin, with);
            return true;
        }
        // Continues past this match so a later real declaration can still be found.
        pos += needle.size();
    }
    return false;
}

// Pixel epilogue. Alpha is rounded to 0..255, so 0.5 becomes floor(127.5 + 0.5) = 128, and is
// compared with kv_AlphaRef. Function 0 skips the test, 2 to 7 pick a comparison, and 8 always
// passes. Any other value, such as 1, fails and discards the fragment.
const char* const kAlphaTest = R"(
    if (kv_AlphaFunc != 0)
    {
        float kv_a = floor(clamp(o_COLOR0.a, 0.0, 1.0) * 255.0 + 0.5);
        bool kv_pass = kv_AlphaFunc == 2 ? kv_a < kv_AlphaRef
                     : kv_AlphaFunc == 3 ? kv_a == kv_AlphaRef
                     : kv_AlphaFunc == 4 ? kv_a <= kv_AlphaRef
                     : kv_AlphaFunc == 5 ? kv_a > kv_AlphaRef
                     : kv_AlphaFunc == 6 ? kv_a != kv_AlphaRef
                     : kv_AlphaFunc == 7 ? kv_a >= kv_AlphaRef
                     : kv_AlphaFunc == 8;
        if (!kv_pass)
            discard;
    }
)";

// Runs the reflect, rename and emit steps for one SPIR-V module, writing the results into an
// EffectStage. It appends failures to the shared error string.
class StageTranslator {
public:
    StageTranslator(const EffectDescription& fx, const EffectTranslateOptions& options, std::string& errors)
        : m_fx(fx), m_options(options), m_errors(errors)
    {
    }

    bool Translate(const std::vector<unsigned>& spirv, bool pixel, EffectStage& stage,
                   const std::string& what);

private:
    // What the input and output steps leave for the emit step.
    struct Remap {
        std::vector<std::string> faceInputs, posInputs; // pixel inputs read from built-ins
        std::vector<std::string> colourOutputs;         // vertex colours clamped below shader model 3
        bool writesColor0 = false;                      // the pixel shader's alpha is tested
    };
    static void SetOptions(spvc_compiler comp);
    void Globals(spvc_compiler comp, spvc_resources res, EffectStage& stage) const;
    bool Inputs(spvc_compiler comp, spvc_resources res, bool pixel, EffectStage& stage, Remap& remap,
                const std::string& what);
    bool Outputs(spvc_compiler comp, spvc_resources res, bool pixel, EffectStage& stage, Remap& remap,
                 const std::string& what);
    void Samplers(spvc_compiler comp, spvc_resources res, EffectStage& stage) const;
    bool Emit(const char* source, bool pixel, const Remap& remap, EffectStage& stage,
              const std::string& what);

    // Appends a prefixed error line and returns false, so callers can write `return Fail(...)`.
    bool Fail(const std::string& what, const std::string& text)
    {
        m_errors += "effect: error: " + what + ": " + text + "\n";
        return false;
    }

    // Held by reference: the effect, options and error string must outlive the translator, as they
    // do in TranslateEffect.
    const EffectDescription& m_fx;
    const EffectTranslateOptions& m_options;
    std::string& m_errors;
};

// GLSL 3.30 without separate shader objects or binding extensions; the
// globals' block becomes plain uniforms.
void StageTranslator::SetOptions(spvc_compiler comp)
{
    spvc_compiler_options opts = nullptr;
    spvc_compiler_create_compiler_options(comp, &opts);
    spvc_compiler_options_set_uint(opts, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_SEPARATE_SHADER_OBJECTS, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
    // The globals block is emitted as plain uniforms, which is why Globals gives each member a GL
    // name of the block's uniform name, a dot and the member name.
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS,
                                   SPVC_TRUE);
    // The options above take effect only once installed on the compiler.
    spvc_compiler_install_compiler_options(comp, opts);
}

// The effect's globals, as the translated code declares them.
void StageTranslator::Globals(spvc_compiler comp, spvc_resources res, EffectStage& stage) const
{
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        // Renames the block instance and its type so the emitted uniform names do not depend on
        // the HLSL compiler's choices.
        spvc_compiler_set_name(comp, list[i].id, kEffectGlobalsUniform);
        spvc_compiler_set_name(comp, list[i].base_type_id, "kv_Globals");
        spvc_type block = spvc_compiler_get_type_handle(comp, list[i].base_type_id);
        const unsigned members = spvc_type_get_num_member_types(block);
        for (unsigned m = 0; m < members; ++m) {
            EffectUniform u;
            const char* name = spvc_compiler_get_member_name(comp, list[i].base_type_id, m);
            u.name = name ? name : "";
            u.glName = std::string(kEffectGlobalsUniform) + "." + u.name;
            spvc_type t = spvc_compiler_get_type_handle(comp, spvc_type_get_member_type(block, m));
            switch (spvc_type_get_basetype(t)) {
            case SPVC_BASETYPE_INT32:
            case SPVC_BASETYPE_INT16:
            case SPVC_BASETYPE_INT64:
                u.base = EffectUniformBase::Int;
                break;
            case SPVC_BASETYPE_UINT32:
            // Unsigned and bool members become Bool only when the effect declares a Bool parameter
            // of that name; otherwise they are Int.
            case SPVC_BASETYPE_BOOLEAN: {
                // Bools travel as uint in the block.
                const EffectParameter* p = m_fx.FindParameter(u.name);
                u.base =
                    p && p->type == EffectParamType::Bool ? EffectUniformBase::Bool : EffectUniformBase::Int;
                break;
            }
            default:
                u.base = EffectUniformBase::Float;
                break;
            }
            u.vecSize = spvc_type_get_vector_size(t);
            u.columns = spvc_type_get_columns(t);
            // The array size is the product of the literal dimensions, with non-literal ones
            // counting as 1, so [3][2] gives 6. Non-array members keep the EffectUniform default.
            if (spvc_type_get_num_array_dimensions(t) > 0) {
                u.arraySize = 1;
                for (unsigned d = 0; d < spvc_type_get_num_array_dimensions(t); ++d)
                    u.arraySize *=
                        spvc_type_array_dimension_is_literal(t, d) ? spvc_type_get_array_dimension(t, d) : 1;
            }
            u.rowMajor =
                spvc_compiler_has_member_decoration(comp, list[i].base_type_id, m, SpvDecorationRowMajor);
            // Stores the member's byte offset inside the block.
            spvc_compiler_type_struct_member_offset(comp, block, m, &u.offset);
            stage.uniforms.push_back(std::move(u));
        }
    }
}

// Vertex inputs get the attribute slot of their semantic; pixel inputs are
// named by theirs, the face and position ones noted for the emit step.
bool StageTranslator::Inputs(spvc_compiler comp, spvc_resources res, bool pixel, EffectStage& stage,
                             Remap& remap, const std::string& what)
{
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        // SPIRV-Cross supplies the original HLSL semantic as a decoration string. An input without
        // one stops the whole stage.
        const char* semText =
            spvc_compiler_get_decoration_string(comp, list[i].id, SpvDecorationHlslSemanticGOOGLE);
        if (!semText || !*semText)
            return Fail(what,
                        std::string("input '") + (list[i].name ? list[i].name : "") + "' has no semantic");
        const std::string sem = NormalizeSemantic(semText);
        const unsigned comps = Components(comp, list[i].type_id);
        if (!pixel) {
            const int loc = EffectAttributeLocation(sem);
            if (loc < 0) return Fail(what, "vertex input semantic " + sem + " has no attribute slot");
            // The location is fixed by the semantic, so a vertex input on TEXCOORD2 becomes
            // a_TEXCOORD2 at location 6 whatever order the shader declares its inputs in.
            spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationLocation, static_cast<unsigned>(loc));
            spvc_compiler_set_name(comp, list[i].id, ("a_" + sem).c_str());
        } else {
            // Pixel inputs lose their location and are named v_<semantic>, the same names Outputs
            // gives vertex outputs. With GLSL 3.30 and no explicit locations, the stages then
            // match by name.
            spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationLocation);
            spvc_compiler_set_name(comp, list[i].id, ("v_" + sem).c_str());
            std::string base;
            int index = 0;
            SplitSemantic(sem, base, index);
            // VFACE and VPOS/SV_POSITION are not real varyings; Emit replaces their declarations
            // with defines built from gl_FrontFacing and gl_FragCoord.
            if (base == "VFACE")
                remap.faceInputs.push_back("v_" + sem);
            else if (base == "VPOS" || base == "SV_POSITION")
                remap.posInputs.push_back("v_" + sem);
        }
        // Every pixel input is recorded, including the face and position ones; LinkPixelInputs
        // skips those by base name.
        stage.inputs.push_back({sem, comps});
    }

    return true;
}

// Vertex outputs become the position, point size or a named varying; pixel
// outputs become the colour targets (or the depth) their semantic names.
bool StageTranslator::Outputs(spvc_compiler comp, spvc_resources res, bool pixel, EffectStage& stage,
                              Remap& remap, const std::string& what)
{
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        const char* semText =
            spvc_compiler_get_decoration_string(comp, list[i].id, SpvDecorationHlslSemanticGOOGLE);
        if (!semText || !*semText)
            return Fail(what,
                        std::string("output '") + (list[i].name ? list[i].name : "") + "' has no semantic");
        const std::string sem = NormalizeSemantic(semText);
        std::string base;
        int index = 0;
        SplitSemantic(sem, base, index);
        const unsigned comps = Components(comp, list[i].type_id);
        if (!pixel) {
            // Only index 0 of POSITION/SV_POSITION becomes gl_Position, and it is not listed as a
            // varying. POSITION1 falls through to an ordinary v_POSITION1 varying.
            if ((base == "POSITION" || base == "SV_POSITION") && index == 0) {
                spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationLocation);
                spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationBuiltIn, SpvBuiltInPosition);
                continue;
            }
            // PSIZE0 becomes gl_PointSize and is likewise left out of stage.outputs.
            if (base == "PSIZE" && index == 0) {
                spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationLocation);
                spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationBuiltIn, SpvBuiltInPointSize);
                continue;
            }
            spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationLocation);
            spvc_compiler_set_name(comp, list[i].id, ("v_" + sem).c_str());
            // COLOR0 and COLOR1 are noted so Emit can clamp them for shader models below 3.
            if (base == "COLOR" && index <= 1) remap.colourOutputs.push_back("v_" + sem);
            stage.outputs.push_back({sem, comps});
        } else {
            // DEPTH0/SV_DEPTH0 becomes gl_FragDepth. Any other pixel output must be COLOR or
            // SV_TARGET with index 0 to 3.
            if ((base == "DEPTH" || base == "SV_DEPTH") && index == 0) {
                spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationLocation);
                spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationBuiltIn, SpvBuiltInFragDepth);
                continue;
            }
            if (base != "COLOR" && base != "SV_TARGET")
                return Fail(what, "pixel output semantic " + sem + " is not a colour");
            if (index > 3) return Fail(what, "pixel output " + sem + " is past the fourth render target");
            // The location follows the semantic, whatever else the file declares.
            spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationLocation,
                                         static_cast<unsigned>(index));
            // COLOR and SV_TARGET are folded together: "SV_TARGET1" gets location 1, name o_COLOR1
            // and is recorded as "COLOR1".
            spvc_compiler_set_name(comp, list[i].id, ("o_COLOR" + std::to_string(index)).c_str());
            // kAlphaTest reads o_COLOR0, so Emit adds the test only when index 0 is written.
            remap.writesColor0 |= index == 0;
            stage.outputs.push_back({"COLOR" + std::to_string(index), comps});
        }
    }
    return true;
}

// The combined samplers with their dimension and parameter.
void StageTranslator::Samplers(spvc_compiler comp, spvc_resources res, EffectStage& stage) const
{
    // Builds the combined image-samplers before the sampled-image list is read.
    spvc_compiler_build_combined_image_samplers(comp);
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        EffectSampler s;
        const char* name = spvc_compiler_get_name(comp, list[i].id);
        // Prefers the compiler's current name and falls back to the reflected name, then to empty.
        s.name = name && *name ? name : (list[i].name ? list[i].name : "");
        spvc_type t = spvc_compiler_get_type_handle(comp, list[i].base_type_id);
        switch (spvc_type_get_image_dimension(t)) {
        case SpvDim1D:
            s.dim = EffectSamplerDim::Tex1D;
            break;
        case SpvDim3D:
            s.dim = EffectSamplerDim::Tex3D;
            break;
        case SpvDimCube:
            s.dim = EffectSamplerDim::Cube;
            break;
        // Any dimension other than 1D, 3D or Cube is treated as 2D.
        default:
            s.dim = EffectSamplerDim::Tex2D;
            break;
        }
        s.parameter = m_fx.ParameterIndex(s.name);
        if (s.parameter >= 0) {
            const EffectParameter& p = m_fx.parameters[static_cast<size_t>(s.parameter)];
            // The HLSL register is copied only when the matching parameter is bound to an 's'
            // register.
            if (p.registerKind == 's') s.hlslRegister = p.registerIndex;
        }
        stage.samplers.push_back(std::move(s));
    }
}

// The generated text with the face and position inputs defined, its main
// renamed and our own main around it: position fix-up and clip depth for
// vertex shaders, the alpha test for pixel shaders.
bool StageTranslator::Emit(const char* source, bool pixel, const Remap& remap, EffectStage& stage,
                           const std::string& what)
{
    // Copies the generated text at once. The string SPIRV-Cross returned belongs to the context,
    // which Translate destroys on return.
    std::string glsl = source;

    // VFACE reads as +1.0 for front faces and -1.0 for back faces.
    for (const std::string& face : remap.faceInputs)
        ReplaceInputDeclaration(glsl, face, "#define " + face + " (gl_FrontFacing ? 1.0 : -1.0)");
    for (const std::string& pos : remap.posInputs) {
        const auto it = std::find_if(stage.inputs.begin(), stage.inputs.end(),
                                     [&](const EffectVarying& v) { return "v_" + v.semantic == pos; });
        // The position define is sized to the declared input, 2 when it is not found. Half a pixel
        // is subtracted from gl_FragCoord, so a float3 VPOS becomes vec3(gl_FragCoord.xy -
        // vec2(0.5), 0.0).
        const unsigned n = it == stage.inputs.end() ? 2 : it->components;
        std::string value = "(gl_FragCoord.xy - vec2(0.5))";
        if (n == 1)
            value = "(gl_FragCoord.x - 0.5)";
        else if (n == 3)
            value = "vec3(gl_FragCoord.xy - vec2(0.5), 0.0)";
        else if (n == 4)
            value = "vec4(gl_FragCoord.xy - vec2(0.5), 0.0, 0.0)";
        ReplaceInputDeclaration(glsl, pos, "#define " + pos + " " + value);
    }

    // Our main runs the shader's and then the epilogue.
    const size_t mainPos = glsl.find("void main()");
    if (mainPos == std::string::npos) return Fail(what, "translated code has no main");
    // 11 is the length of "void main()". Only the first occurrence is renamed, leaving the
    // appended main as the one entry point.
    glsl.replace(mainPos, 11, "void kv_main()");
    std::string epilogue;
    if (!pixel) {
        epilogue +=
            "\nuniform vec4 " + std::string(kEffectPosFixupUniform) + ";\n\nvoid main()\n{\n    kv_main();\n";
        // Below shader model 3, the vertex colours are clamped to 0..1 after the shader's own code
        // runs.
        if (ShaderModel(stage.profile) < 3)
            for (const std::string& o : remap.colourOutputs)
                epilogue += "    " + o + " = clamp(" + o + ", 0.0, 1.0);\n";
        // Computes xy * fixup.xy + fixup.zw * w. A fixup of (1, 1, 0, 0) leaves the position
        // unchanged.
        epilogue +=
            "    gl_Position.xy = gl_Position.xy * kv_PosFixup.xy + kv_PosFixup.zw * gl_Position.w;\n";
        // Maps depth from the 0..w range to -w..w for a -1..1 clip volume: z = 0 gives -w and z =
        // w gives w.
        if (!m_options.clipZeroToOne)
            epilogue += "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n";
        epilogue += "}\n";
    } else {
        // The alpha uniforms are declared only when kAlphaTest will reference them.
        if (remap.writesColor0)
            epilogue += "\nuniform int " + std::string(kEffectAlphaFuncUniform) + ";\nuniform float " +
                        kEffectAlphaRefUniform + ";\n";
        epilogue += "\nvoid main()\n{\n    kv_main();\n";
        if (remap.writesColor0) epilogue += kAlphaTest;
        epilogue += "}\n";
    }
    glsl += epilogue;
    stage.glsl = std::move(glsl);
    return true;
}

bool StageTranslator::Translate(const std::vector<unsigned>& spirv, bool pixel, EffectStage& stage,
                                const std::string& what)
{
    // Each call gets a fresh context; the compiler takes ownership of the parsed IR, and both die
    // with `c`.
    SpvcContext c;
    if (!c.ctx) return Fail(what, "no SPIR-V context");
    spvc_parsed_ir ir = nullptr;
    spvc_compiler comp = nullptr;
    if (spvc_context_parse_spirv(c.ctx, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(c.ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) !=
            SPVC_SUCCESS)
        return Fail(what, "SPIR-V not readable: " + c.errors);
    SetOptions(comp);

    spvc_resources res = nullptr;
    if (spvc_compiler_create_shader_resources(comp, &res) != SPVC_SUCCESS)
        return Fail(what, "no resources: " + c.errors);
    // The order matters. Inputs and Outputs change names and built-in decorations, the active
    // built-ins are refreshed after Outputs has added Position, PointSize or FragDepth, and
    // compile runs last so every change is reflected in the text.
    Globals(comp, res, stage);
    Remap remap;
    if (!Inputs(comp, res, pixel, stage, remap, what) || !Outputs(comp, res, pixel, stage, remap, what))
        return false;
    spvc_compiler_update_active_builtins(comp);
    Samplers(comp, res, stage);

    const char* source = nullptr;
    if (spvc_compiler_compile(comp, &source) != SPVC_SUCCESS || !source)
        return Fail(what, "GLSL generation failed: " + c.errors);
    return Emit(source, pixel, remap, stage, what);
}

// A wrapper entry that binds the compile arguments to the uniform parameters
// of the entry function; the compiler folds the constants in.
bool MakeWrapper(const EffectDescription& fx, const EffectStateValue& v, int serial, std::string& text,
                 std::string& entry, std::string& errors, int line)
{
    // Picks the first overload of the entry whose count of uniform parameters equals the number of
    // compile arguments; other overloads are skipped.
    const EffectFunction* f = nullptr;
    for (const EffectFunction& cand : fx.functions) {
        if (cand.name != v.entry) continue;
        const auto uniforms = std::count_if(cand.params.begin(), cand.params.end(),
                                            [](const EffectFunction::Param& p) { return p.isUniform; });
        if (static_cast<size_t>(uniforms) == v.args.size()) {
            f = &cand;
            break;
        }
    }
    if (!f) {
        errors += "effect(" + std::to_string(line) + "): error: no function '" + v.entry + "' takes " +
                  std::to_string(v.args.size()) + " uniform arguments\n";
        return false;
    }
    // The serial keeps wrapper names distinct when the same entry is compiled with different
    // arguments.
    entry = "kv_entry" + std::to_string(serial) + "_" + v.entry;
    std::string params, call;
    size_t arg = 0;
    // Non-uniform parameters are redeclared and forwarded, and uniform ones are replaced in order
    // by the arguments. float4 f(float2 uv : TEXCOORD0, uniform bool b) with argument "true" gives
    // kv_entry0_f(float2 uv : TEXCOORD0) calling f(uv, (true)).
    for (const EffectFunction::Param& p : f->params) {
        if (!call.empty()) call += ", ";
        if (p.isUniform) {
            // Each argument is parenthesized so an expression argument binds as one value.
            call += "(" + v.args[arg++] + ")";
            continue;
        }
        if (!params.empty()) params += ", ";
        params += p.text;
        call += p.name;
    }
    // The wrapper repeats the entry's return type and semantic, and drops "return " for void
    // entries.
    text = "\n" + f->returnType + " " + entry + "(" + params + ")" +
           (f->returnSemantic.empty() ? "" : " : " + f->returnSemantic) + "\n{\n    " +
           (f->returnType == "void" ? "" : "return ") + v.entry + "(" + call + ");\n}\n";
    return true;
}

// 64-bit FNV-1a: each byte is xored into the hash, which is then multiplied by the prime. Passing
// a previous hash as `h` chains two strings.
std::uint64_t Fnv1a(std::string_view s, std::uint64_t h = 1469598103934665603ull)
{
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The profile a shader is compiled for, in lower case ("vs_2_0").
std::string LowerCaseProfile(const std::string& profile)
{
    std::string p;
    for (char ch : profile)
        p += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return p;
}

// Whether a pass's shader can be compiled: its profile fits the state and is
// of shader model 1 to 3, and its entry names every parameter.
bool CheckShader(const EffectDescription& fx, const EffectStateAssignment& a, bool pixel,
                 const std::string& profile, std::string& errors)
{
    const EffectStateValue& v = a.value;
    // The profile must start with "ps_" for a pixel shader and "vs_" for a vertex shader, and its
    // model must be 1 to 3, so "ps_2_0" passes a pixel state and "vs_4_0" fails.
    const bool profilePixel = profile.rfind("ps_", 0) == 0;
    const bool profileVertex = profile.rfind("vs_", 0) == 0;
    if ((pixel && !profilePixel) || (!pixel && !profileVertex) || ShaderModel(profile) < 1 ||
        ShaderModel(profile) > 3) {
        errors += "effect(" + std::to_string(a.line) + "): error: profile '" + v.profile + "' does not fit " +
                  a.state + "\n";
        return false;
    }
    // The compiler is not safe against entry parameters without a name.
    bool unnamed = false;
    // Every overload with the entry's name is checked, not only the one MakeWrapper would pick.
    for (const EffectFunction& f : fx.functions)
        if (f.name == v.entry)
            for (const EffectFunction::Param& p : f.params)
                unnamed |= p.name.empty();
    if (unnamed) {
        errors +=
            "effect(" + std::to_string(a.line) + "): error: a parameter of '" + v.entry + "' has no name\n";
        return false;
    }
    return true;
}

// What makes two shaders of the effect the same: profile, entry and arguments.
std::string ShaderKey(const std::string& profile, const EffectStateValue& v)
{
    // Joins profile, entry and arguments with '|', e.g. "ps_2_0|main|true". The same entry with
    // other arguments therefore gets its own stage.
    std::string key = profile + "|" + v.entry;
    for (const std::string& arg : v.args)
        key += "|" + arg;
    return key;
}

// Compiles one distinct shader of the effect and translates it into a stage;
// an entry that takes uniform parameters is called through a wrapper.
bool CompileShader(const EffectDescription& fx, const EffectStateAssignment& a, bool pixel,
                   const std::string& profile, int& serial, StageTranslator& translator, EffectStage& stage,
                   std::string& errors)
{
    const EffectStateValue& v = a.value;
    // The stage's profile and entry are set before compiling, so Emit and ShaderModel can read
    // stage.profile.
    stage.present = true;
    stage.profile = profile;
    stage.entry = v.entry;
    std::string hlsl = fx.hlsl;
    std::string entry = v.entry;
    const bool takesUniforms =
        std::any_of(fx.functions.begin(), fx.functions.end(), [&](const EffectFunction& f) {
            return f.name == v.entry &&
                   std::any_of(f.params.begin(), f.params.end(),
                               [](const EffectFunction::Param& p) { return p.isUniform; });
        });
    // A wrapper is used when arguments are given or some overload of the entry has uniform
    // parameters. With no arguments, MakeWrapper then needs an overload without uniform
    // parameters.
    if (!v.args.empty() || takesUniforms) {
        std::string wrapper;
        // The serial advances only when a wrapper is made.
        if (!MakeWrapper(fx, v, serial++, wrapper, entry, errors, a.line)) return false;
        hlsl += wrapper;
    }
    const std::string what = v.profile + " " + v.entry;
    std::vector<unsigned> spirv;
    return CompileToSpirv(hlsl, pixel, entry, what, spirv, errors) &&
           translator.Translate(spirv, pixel, stage, what);
}

} // namespace

bool TranslateEffect(std::string_view source, const EffectTranslateOptions& options, EffectTranslation& out,
                     std::string& errors)
{
    // Resets the output, so a failed call leaves no stale passes.
    out = EffectTranslation();
    if (!ParseEffect(source, out.effect, errors)) return false;
    const EffectDescription& fx = out.effect;

    // One translation per distinct shader of the effect, shared by the passes.
    std::map<std::string, EffectStage> done;
    int serial = 0;
    bool ok = true;
    StageTranslator translator(fx, options, errors);
    // out.passes gets one list per technique, filled in pass order.
    out.passes.resize(fx.techniques.size());
    for (size_t t = 0; t < fx.techniques.size(); ++t) {
        for (const EffectPass& pass : fx.techniques[t].passes) {
            EffectPassShaders shaders;
            // 0 is the vertex stage and 1 the pixel stage.
            for (int pixel = 0; pixel < 2; ++pixel) {
                const EffectStateAssignment* a = pass.Shader(pixel != 0);
                if (!a) continue;
                const std::string profile = LowerCaseProfile(a->value.profile);
                // On failure the loop continues, so every bad shader in the effect is reported in
                // one run. The pass is still added with that stage left at its default.
                if (!CheckShader(fx, *a, pixel != 0, profile, errors)) {
                    ok = false;
                    continue;
                }
                const std::string key = ShaderKey(profile, a->value);
                auto it = done.find(key);
                if (it == done.end()) {
                    EffectStage stage;
                    if (!CompileShader(fx, *a, pixel != 0, profile, serial, translator, stage, errors)) {
                        ok = false;
                        continue;
                    }
                    it = done.emplace(key, std::move(stage)).first;
                }
                (pixel ? shaders.pixel : shaders.vertex) = it->second;
            }
            out.passes[t].push_back(std::move(shaders));
        }
    }
    return ok;
}

std::string LinkPixelInputs(const EffectStage& pixel, const std::vector<EffectVarying>& vertexOutputs)
{
    std::string glsl = pixel.glsl;
    for (const EffectVarying& in : pixel.inputs) {
        std::string base;
        int index = 0;
        SplitSemantic(in.semantic, base, index);
        // The face and position inputs are defines, not varyings, and need no link.
        if (base == "VFACE" || base == "VPOS" || base == "SV_POSITION") continue;
        const std::string name = "v_" + in.semantic;
        const auto out = std::find_if(vertexOutputs.begin(), vertexOutputs.end(),
                                      [&](const EffectVarying& v) { return v.semantic == in.semantic; });
        // Inputs whose vertex output has the same semantic and width are left as declared, as are
        // widths outside 1 to 4.
        if (out != vertexOutputs.end() && out->components == in.components) continue;
        if (in.components < 1 || in.components > 4) continue;
        std::string with;
        // Nothing written: a float3 v_TEXCOORD1 becomes "#define v_TEXCOORD1 vec3(0.0)".
        if (out == vertexOutputs.end()) {
            // Nothing written: reads as zero.
            with = "#define " + name + " " + GlslVecType(in.components) + "(0.0)";
        } else if (out->components > in.components) {
            static const char* const kSwizzle[] = {"", "x", "xy", "xyz"};
            with = "in " + GlslVecType(out->components) + " " + name + ";\n#define " + name + " (" + name +
                   "." + kSwizzle[in.components] + ")";
        } else {
            // Narrower output: pads with 0.0, and with 1.0 for the fourth component. A vec2 output
            // read as vec4 becomes vec4(v_X, 0.0, 1.0).
            std::string ctor = GlslVecType(in.components) + "(" + name;
            for (unsigned c = out->components; c < in.components; ++c)
                ctor += c == 3 ? ", 1.0" : ", 0.0";
            ctor += ")";
            with = "in " + GlslVecType(out->components) + " " + name + ";\n#define " + name + " " + ctor;
        }
        ReplaceInputDeclaration(glsl, name, with);
    }

    // Fog after the pixel shader, from the vertex stage's factor.
    const auto fog = std::find_if(vertexOutputs.begin(), vertexOutputs.end(),
                                  [](const EffectVarying& v) { return v.semantic == "FOG0"; });
    const bool readsFog = std::any_of(pixel.inputs.begin(), pixel.inputs.end(),
                                      [](const EffectVarying& v) { return v.semantic == "FOG0"; });
    const bool writesColor0 = std::any_of(pixel.outputs.begin(), pixel.outputs.end(),
                                          [](const EffectVarying& v) { return v.semantic == "COLOR0"; });
    // rfind finds the main appended by Emit, and the kv_main call is searched only after it.
    const size_t main = glsl.rfind("void main()");
    const size_t call = glsl.find("kv_main();\n", main == std::string::npos ? glsl.size() : main);
    // Fog is added only when the vertex stage writes FOG0, the pixel shader neither reads FOG0
    // itself nor lacks COLOR0, its model is below 3, and the call to kv_main is found.
    if (fog != vertexOutputs.end() && !readsFog && writesColor0 && ShaderModel(pixel.profile) < 3 &&
        call != std::string::npos) {
        const std::string factor = fog->components > 1 ? "v_FOG0.x" : "v_FOG0";
        // 11 is the length of "kv_main();\n", so the fog code lands right after the call. A factor
        // of 1 keeps the shader's colour and 0 gives the fog colour.
        glsl.insert(call + 11,
                    "    if (kv_FogEnable != 0)\n        o_COLOR0.rgb = mix(kv_FogColor.rgb, o_COLOR0.rgb, "
                    "clamp(" +
                        factor + ", 0.0, 1.0));\n");
        // Inserted after the fog code because `main` lies before `call`; inserting here first
        // would shift the text `call` points at.
        glsl.insert(main, "in " + GlslVecType(fog->components) +
                              " v_FOG0;\nuniform int kv_FogEnable;\n"
                              "uniform vec4 kv_FogColor;\n\n");
    }
    return glsl;
}

std::shared_ptr<const EffectTranslation> EffectTranslationCache::Get(std::string_view source,
                                                                     const EffectTranslateOptions& options,
                                                                     std::string& errors)
{
    // Hashes the source, then chains a tag for the clip option, so the same source under each
    // option gets a different key.
    std::uint64_t key = Fnv1a(source);
    key = Fnv1a(options.clipZeroToOne ? "z01" : "z11", key);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto range = m_entries.equal_range(key);
        // Hash collisions are resolved by comparing the full source and options.
        for (auto it = range.first; it != range.second; ++it)
            if (it->second.options == options && it->second.source == source) return it->second.translation;
    }
    // The translation runs without the lock held, so other lookups are not blocked. Two callers
    // missing on the same source each translate it and each add an entry.
    auto translation = std::make_shared<EffectTranslation>();
    // Failed translations are not cached, so a later call with the same source reports its errors
    // again.
    if (!TranslateEffect(source, options, *translation, errors)) return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_translations;
    m_entries.emplace(key, Entry{std::string(source), options, translation});
    return translation;
}

std::size_t EffectTranslationCache::Size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

void EffectTranslationCache::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Clears the cache. Translations already returned stay alive through the callers' shared
    // pointers.
    m_entries.clear();
}

} // namespace plat
