// Translation of an effect's shaders to GLSL 330 core.
//
// Every "compile" assignment of a pass is compiled from the effect's HLSL
// (glslang, DX9 compatibility, one entry point per stage) to SPIR-V and
// turned into GLSL (SPIRV-Cross). On the way the stages are given the names
// the device links by:
//
//   vertex inputs   a_<SEMANTIC>, at the fixed attribute location of the
//                   semantic (EffectAttributeLocation), the same locations
//                   the fixed-function programs use;
//   varyings        v_<SEMANTIC> on both sides ("v_TEXCOORD0", "v_COLOR1"),
//                   so a translated stage also links with a generated
//                   fixed-function stage;
//   colour outputs  o_COLOR<n> at location n;
//   uniforms        one struct uniform "fx" holding every global of the
//                   effect; parameter p is the GL uniform "fx.p";
//   samplers        the sampler's own name.
//
// The compiler runs in a child process of its own (it can crash on malformed
// text); a compile that kills or hangs it fails that effect with a message
// (EffectCompiler.cpp: the process and its wire protocol).
//
// The translated stages add what Direct3D 9 does outside the shader:
//  - vertex shaders below 3.0 saturate their COLOR outputs;
//  - every vertex shader ends with the position epilogue
//        gl_Position.xy = gl_Position.xy * kv_PosFixup.xy + kv_PosFixup.zw * gl_Position.w;
//    (the device puts its y flip in .y and its half-pixel shift in .zw), and
//    unless the context clips z to 0..w, with z = 2z - w;
//  - pixel shaders run the alpha test of the uniforms kv_AlphaFunc (a
//    comparison function, 0 = test off) and kv_AlphaRef (0..1) on o_COLOR0;
//  - VPOS and VFACE inputs read gl_FragCoord and gl_FrontFacing;
//  - pixel shaders below 3.0 linked after a vertex stage that writes FOG
//    blend their colour toward kv_FogColor by that factor while kv_FogEnable
//    is set (LinkPixelInputs adds it).
#pragma once

#include "Platform/Effect/EffectParser.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat {

// Uniform names of the epilogues.
inline constexpr const char* kEffectPosFixupUniform = "kv_PosFixup";
inline constexpr const char* kEffectAlphaFuncUniform = "kv_AlphaFunc";
inline constexpr const char* kEffectAlphaRefUniform = "kv_AlphaRef";
inline constexpr const char* kEffectFogEnableUniform = "kv_FogEnable";
inline constexpr const char* kEffectFogColorUniform = "kv_FogColor";
// The struct uniform that holds the effect's globals.
inline constexpr const char* kEffectGlobalsUniform = "fx";

// "COLOR" → "COLOR0", "texcoord1" → "TEXCOORD1", "SV_Target" → "SV_TARGET0".
std::string NormalizeSemantic(std::string_view semantic);

// The attribute location of a vertex input semantic: POSITION0 0, NORMAL0 1,
// COLOR0 2, COLOR1 3, TEXCOORD0..7 4..11, BLENDWEIGHT0 12, BLENDINDICES0 13,
// TANGENT0 14, BINORMAL0 15; -1 for anything else.
int EffectAttributeLocation(std::string_view semantic);

struct EffectTranslateOptions {
    // The context runs with glClipControl(…, GL_ZERO_TO_ONE): clip z stays.
    bool clipZeroToOne = false;

    bool operator==(const EffectTranslateOptions&) const = default;
};

// A stage input or output: its normalised semantic and its component count.
struct EffectVarying {
    std::string semantic;
    unsigned components = 4;
};

enum class EffectUniformBase { Float, Int, Bool };

// One global of the effect as the translated code declares it.
struct EffectUniform {
    std::string name;   // the HLSL name
    std::string glName; // "fx.<name>"
    EffectUniformBase base = EffectUniformBase::Float;
    // The GLSL shape: vecsize rows by columns (columns 1 for scalars and
    // vectors); an HLSL floatRxC arrives as a GLSL matrix of R columns of C
    // components (the compiler swaps the two), so element [r][c] of the
    // HLSL matrix is element [r][c] of the GLSL one, column r.
    unsigned vecSize = 1;
    unsigned columns = 1;
    unsigned arraySize = 0; // 0 for a single value
    bool rowMajor = false;  // RowMajor decoration of the block member
    unsigned offset = 0;    // byte offset in the effect's constant block
};

enum class EffectSamplerDim { Tex1D, Tex2D, Tex3D, Cube };

struct EffectSampler {
    std::string name; // the GLSL uniform (the HLSL sampler's name)
    EffectSamplerDim dim = EffectSamplerDim::Tex2D;
    int parameter = -1;    // index of the sampler parameter, -1 if it is none
    int hlslRegister = -1; // s# from ": register(s#)", -1 without
};

struct EffectStage {
    bool present = false;
    std::string profile; // "vs_2_0"
    std::string entry;
    std::string glsl;
    std::vector<EffectVarying> inputs;  // vertex: attributes; pixel: varyings read
    std::vector<EffectVarying> outputs; // vertex: varyings written; pixel: colour outputs
    std::vector<EffectUniform> uniforms;
    std::vector<EffectSampler> samplers;
};

// The programs of one pass. A stage that is not present is the device's
// fixed-function stage (PixelShader = NULL, or not assigned).
struct EffectPassShaders {
    EffectStage vertex;
    EffectStage pixel;
};

struct EffectTranslation {
    EffectDescription effect;
    // [technique][pass], parallel to effect.techniques.
    std::vector<std::vector<EffectPassShaders>> passes;
};

// Parses an effect and translates every shader its passes compile. A compile
// error anywhere fails the whole effect, with the messages in errors.
bool TranslateEffect(std::string_view source, const EffectTranslateOptions& options, EffectTranslation& out,
                     std::string& errors);

// Fits a pixel stage's varyings to what the vertex stage writes, the way
// Direct3D 9 matches them by semantic: a varying written wider than it is
// read is narrowed, one written narrower is widened with 0 (1 for w), and
// one not written at all reads 0. A pixel stage below 3.0 gets the fog
// blend when the vertex stage writes FOG. Returns the pixel GLSL to link with.
std::string LinkPixelInputs(const EffectStage& pixel, const std::vector<EffectVarying>& vertexOutputs);

// Translated effects kept in memory by the hash of their text and the
// options, so the same effect loaded twice is translated once.
class EffectTranslationCache {
public:
    // The translation, made on the first request. Null on failure, with the
    // messages in errors (failures are not kept).
    std::shared_ptr<const EffectTranslation> Get(std::string_view source,
                                                 const EffectTranslateOptions& options, std::string& errors);

    std::size_t Size() const;
    std::size_t Translations() const { return m_translations; }
    void Clear();

private:
    struct Entry {
        std::string source;
        EffectTranslateOptions options;
        std::shared_ptr<const EffectTranslation> translation;
    };
    mutable std::mutex m_mutex;
    std::unordered_multimap<std::uint64_t, Entry> m_entries;
    std::size_t m_translations = 0;
};

} // namespace plat
