#include "Platform/Effect/Effect.h"

#include "Platform/D3D9/Device.h"
#include "Platform/D3D9/FixedFunction.h"
#include "Platform/Effect/EffectGl.h"
#include "Platform/Effect/EffectTranslator.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

namespace plat {
namespace {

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

// Names as effect files write them; compared without case and underscores.
const StateInfo kStates[] = {
    {"ZEnable", Target::Render, D3DRS_ZENABLE, Domain::ZBuffer},
    {"FillMode", Target::Render, D3DRS_FILLMODE, Domain::Fill},
    {"ShadeMode", Target::Render, D3DRS_SHADEMODE, Domain::Shade},
    {"ZWriteEnable", Target::Render, D3DRS_ZWRITEENABLE, Domain::Bool},
    {"AlphaTestEnable", Target::Render, D3DRS_ALPHATESTENABLE, Domain::Bool},
    {"LastPixel", Target::Render, D3DRS_LASTPIXEL, Domain::Bool},
    {"SrcBlend", Target::Render, D3DRS_SRCBLEND, Domain::Blend},
    {"DestBlend", Target::Render, D3DRS_DESTBLEND, Domain::Blend},
    {"CullMode", Target::Render, D3DRS_CULLMODE, Domain::Cull},
    {"ZFunc", Target::Render, D3DRS_ZFUNC, Domain::Cmp},
    {"AlphaRef", Target::Render, D3DRS_ALPHAREF, Domain::Int},
    {"AlphaFunc", Target::Render, D3DRS_ALPHAFUNC, Domain::Cmp},
    {"DitherEnable", Target::Render, D3DRS_DITHERENABLE, Domain::Bool},
    {"AlphaBlendEnable", Target::Render, D3DRS_ALPHABLENDENABLE, Domain::Bool},
    {"FogEnable", Target::Render, D3DRS_FOGENABLE, Domain::Bool},
    {"SpecularEnable", Target::Render, D3DRS_SPECULARENABLE, Domain::Bool},
    {"FogColor", Target::Render, D3DRS_FOGCOLOR, Domain::Color},
    {"FogTableMode", Target::Render, D3DRS_FOGTABLEMODE, Domain::Fog},
    {"FogStart", Target::Render, D3DRS_FOGSTART, Domain::Float},
    {"FogEnd", Target::Render, D3DRS_FOGEND, Domain::Float},
    {"FogDensity", Target::Render, D3DRS_FOGDENSITY, Domain::Float},
    {"RangeFogEnable", Target::Render, D3DRS_RANGEFOGENABLE, Domain::Bool},
    {"StencilEnable", Target::Render, D3DRS_STENCILENABLE, Domain::Bool},
    {"StencilFail", Target::Render, D3DRS_STENCILFAIL, Domain::StencilOp},
    {"StencilZFail", Target::Render, D3DRS_STENCILZFAIL, Domain::StencilOp},
    {"StencilPass", Target::Render, D3DRS_STENCILPASS, Domain::StencilOp},
    {"StencilFunc", Target::Render, D3DRS_STENCILFUNC, Domain::Cmp},
    {"StencilRef", Target::Render, D3DRS_STENCILREF, Domain::Int},
    {"StencilMask", Target::Render, D3DRS_STENCILMASK, Domain::Int},
    {"StencilWriteMask", Target::Render, D3DRS_STENCILWRITEMASK, Domain::Int},
    {"TextureFactor", Target::Render, D3DRS_TEXTUREFACTOR, Domain::Color},
    {"Wrap0", Target::Render, D3DRS_WRAP0, Domain::Int},
    {"Wrap1", Target::Render, D3DRS_WRAP1, Domain::Int},
    {"Wrap2", Target::Render, D3DRS_WRAP2, Domain::Int},
    {"Wrap3", Target::Render, D3DRS_WRAP3, Domain::Int},
    {"Clipping", Target::Render, D3DRS_CLIPPING, Domain::Bool},
    {"Lighting", Target::Render, D3DRS_LIGHTING, Domain::Bool},
    {"Ambient", Target::Render, D3DRS_AMBIENT, Domain::Color},
    {"FogVertexMode", Target::Render, D3DRS_FOGVERTEXMODE, Domain::Fog},
    {"ColorVertex", Target::Render, D3DRS_COLORVERTEX, Domain::Bool},
    {"LocalViewer", Target::Render, D3DRS_LOCALVIEWER, Domain::Bool},
    {"NormalizeNormals", Target::Render, D3DRS_NORMALIZENORMALS, Domain::Bool},
    {"DiffuseMaterialSource", Target::Render, D3DRS_DIFFUSEMATERIALSOURCE, Domain::Mcs},
    {"SpecularMaterialSource", Target::Render, D3DRS_SPECULARMATERIALSOURCE, Domain::Mcs},
    {"AmbientMaterialSource", Target::Render, D3DRS_AMBIENTMATERIALSOURCE, Domain::Mcs},
    {"EmissiveMaterialSource", Target::Render, D3DRS_EMISSIVEMATERIALSOURCE, Domain::Mcs},
    {"ClipPlaneEnable", Target::Render, D3DRS_CLIPPLANEENABLE, Domain::Int},
    {"PointSize", Target::Render, D3DRS_POINTSIZE, Domain::Float},
    {"PointSize_Min", Target::Render, D3DRS_POINTSIZE_MIN, Domain::Float},
    {"PointSize_Max", Target::Render, D3DRS_POINTSIZE_MAX, Domain::Float},
    {"PointSpriteEnable", Target::Render, D3DRS_POINTSPRITEENABLE, Domain::Bool},
    {"PointScaleEnable", Target::Render, D3DRS_POINTSCALEENABLE, Domain::Bool},
    {"PointScale_A", Target::Render, D3DRS_POINTSCALE_A, Domain::Float},
    {"PointScale_B", Target::Render, D3DRS_POINTSCALE_B, Domain::Float},
    {"PointScale_C", Target::Render, D3DRS_POINTSCALE_C, Domain::Float},
    {"MultiSampleAntialias", Target::Render, D3DRS_MULTISAMPLEANTIALIAS, Domain::Bool},
    {"MultiSampleMask", Target::Render, D3DRS_MULTISAMPLEMASK, Domain::Int},
    {"ColorWriteEnable", Target::Render, D3DRS_COLORWRITEENABLE, Domain::ColorWrite},
    {"BlendOp", Target::Render, D3DRS_BLENDOP, Domain::BlendOp},
    {"ScissorTestEnable", Target::Render, D3DRS_SCISSORTESTENABLE, Domain::Bool},
    {"SlopeScaleDepthBias", Target::Render, D3DRS_SLOPESCALEDEPTHBIAS, Domain::Float},
    {"DepthBias", Target::Render, D3DRS_DEPTHBIAS, Domain::Float},
    {"AntialiasedLineEnable", Target::Render, D3DRS_ANTIALIASEDLINEENABLE, Domain::Bool},
    {"TwoSidedStencilMode", Target::Render, D3DRS_TWOSIDEDSTENCILMODE, Domain::Bool},
    {"CCW_StencilFail", Target::Render, D3DRS_CCW_STENCILFAIL, Domain::StencilOp},
    {"CCW_StencilZFail", Target::Render, D3DRS_CCW_STENCILZFAIL, Domain::StencilOp},
    {"CCW_StencilPass", Target::Render, D3DRS_CCW_STENCILPASS, Domain::StencilOp},
    {"CCW_StencilFunc", Target::Render, D3DRS_CCW_STENCILFUNC, Domain::Cmp},
    {"ColorWriteEnable1", Target::Render, D3DRS_COLORWRITEENABLE1, Domain::ColorWrite},
    {"ColorWriteEnable2", Target::Render, D3DRS_COLORWRITEENABLE2, Domain::ColorWrite},
    {"ColorWriteEnable3", Target::Render, D3DRS_COLORWRITEENABLE3, Domain::ColorWrite},
    {"BlendFactor", Target::Render, D3DRS_BLENDFACTOR, Domain::Color},
    {"SRGBWriteEnable", Target::Render, D3DRS_SRGBWRITEENABLE, Domain::Bool},
    {"SeparateAlphaBlendEnable", Target::Render, D3DRS_SEPARATEALPHABLENDENABLE, Domain::Bool},
    {"SrcBlendAlpha", Target::Render, D3DRS_SRCBLENDALPHA, Domain::Blend},
    {"DestBlendAlpha", Target::Render, D3DRS_DESTBLENDALPHA, Domain::Blend},
    {"BlendOpAlpha", Target::Render, D3DRS_BLENDOPALPHA, Domain::BlendOp},

    {"ColorOp", Target::Stage, D3DTSS_COLOROP, Domain::TexOp},
    {"ColorArg0", Target::Stage, D3DTSS_COLORARG0, Domain::TexArg},
    {"ColorArg1", Target::Stage, D3DTSS_COLORARG1, Domain::TexArg},
    {"ColorArg2", Target::Stage, D3DTSS_COLORARG2, Domain::TexArg},
    {"AlphaOp", Target::Stage, D3DTSS_ALPHAOP, Domain::TexOp},
    {"AlphaArg0", Target::Stage, D3DTSS_ALPHAARG0, Domain::TexArg},
    {"AlphaArg1", Target::Stage, D3DTSS_ALPHAARG1, Domain::TexArg},
    {"AlphaArg2", Target::Stage, D3DTSS_ALPHAARG2, Domain::TexArg},
    {"ResultArg", Target::Stage, D3DTSS_RESULTARG, Domain::TexArg},
    {"BumpEnvMat00", Target::Stage, D3DTSS_BUMPENVMAT00, Domain::Float},
    {"BumpEnvMat01", Target::Stage, D3DTSS_BUMPENVMAT01, Domain::Float},
    {"BumpEnvMat10", Target::Stage, D3DTSS_BUMPENVMAT10, Domain::Float},
    {"BumpEnvMat11", Target::Stage, D3DTSS_BUMPENVMAT11, Domain::Float},
    {"BumpEnvLScale", Target::Stage, D3DTSS_BUMPENVLSCALE, Domain::Float},
    {"BumpEnvLOffset", Target::Stage, D3DTSS_BUMPENVLOFFSET, Domain::Float},
    {"TexCoordIndex", Target::Stage, D3DTSS_TEXCOORDINDEX, Domain::Tci},
    {"TextureTransformFlags", Target::Stage, D3DTSS_TEXTURETRANSFORMFLAGS, Domain::Ttff},
    {"Constant", Target::Stage, D3DTSS_CONSTANT, Domain::Color},

    {"AddressU", Target::Sampler, D3DSAMP_ADDRESSU, Domain::Address},
    {"AddressV", Target::Sampler, D3DSAMP_ADDRESSV, Domain::Address},
    {"AddressW", Target::Sampler, D3DSAMP_ADDRESSW, Domain::Address},
    {"BorderColor", Target::Sampler, D3DSAMP_BORDERCOLOR, Domain::Color},
    {"MagFilter", Target::Sampler, D3DSAMP_MAGFILTER, Domain::Filter},
    {"MinFilter", Target::Sampler, D3DSAMP_MINFILTER, Domain::Filter},
    {"MipFilter", Target::Sampler, D3DSAMP_MIPFILTER, Domain::Filter},
    {"MipMapLodBias", Target::Sampler, D3DSAMP_MIPMAPLODBIAS, Domain::Float},
    {"MaxMipLevel", Target::Sampler, D3DSAMP_MAXMIPLEVEL, Domain::Int},
    {"MaxAnisotropy", Target::Sampler, D3DSAMP_MAXANISOTROPY, Domain::Int},
    {"SRGBTexture", Target::Sampler, D3DSAMP_SRGBTEXTURE, Domain::Bool},

    {"Texture", Target::Texture, 0, Domain::Int},
    {"WorldTransform", Target::Transform, D3DTS_WORLD, Domain::Matrix},
    {"ViewTransform", Target::Transform, D3DTS_VIEW, Domain::Matrix},
    {"ProjectionTransform", Target::Transform, D3DTS_PROJECTION, Domain::Matrix},
    {"TextureTransform", Target::Transform, D3DTS_TEXTURE0, Domain::Matrix},
    {"MaterialDiffuse", Target::Material, 0, Domain::Vector},
    {"MaterialAmbient", Target::Material, 1, Domain::Vector},
    {"MaterialSpecular", Target::Material, 2, Domain::Vector},
    {"MaterialEmissive", Target::Material, 3, Domain::Vector},
    {"MaterialPower", Target::Material, 4, Domain::Float},
    {"VertexShader", Target::Shader, 0, Domain::Int},
    {"PixelShader", Target::Shader, 1, Domain::Int},
};

std::string Key(std::string_view s)
{
    std::string k;
    for (char c : s)
        if (c != '_') k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

const StateInfo* FindState(const std::string& name, bool inSamplerState)
{
    const std::string k = Key(name);
    for (const StateInfo& s : kStates) {
        if (Key(s.name) != k) continue;
        // Inside sampler_state, "Texture" names the sampler's texture.
        if (inSamplerState && s.target != Target::Sampler && s.target != Target::Texture) continue;
        return &s;
    }
    return nullptr;
}

struct NamedValue {
    const char* name;
    DWORD value;
};

std::vector<NamedValue> ValuesOf(Domain d)
{
    switch (d) {
    case Domain::Bool:
        return {{"true", 1}, {"false", 0}};
    case Domain::ZBuffer:
        return {{"true", 1}, {"false", 0}, {"usew", 2}};
    case Domain::Cull:
        return {{"none", 1}, {"cw", 2}, {"ccw", 3}};
    case Domain::Fill:
        return {{"point", 1}, {"wireframe", 2}, {"solid", 3}};
    case Domain::Shade:
        return {{"flat", 1}, {"gouraud", 2}, {"phong", 3}};
    case Domain::Blend:
        return {{"zero", 1},
                {"one", 2},
                {"srccolor", 3},
                {"invsrccolor", 4},
                {"srcalpha", 5},
                {"invsrcalpha", 6},
                {"destalpha", 7},
                {"invdestalpha", 8},
                {"destcolor", 9},
                {"invdestcolor", 10},
                {"srcalphasat", 11},
                {"bothsrcalpha", 12},
                {"bothinvsrcalpha", 13},
                {"blendfactor", 14},
                {"invblendfactor", 15}};
    case Domain::BlendOp:
        return {{"add", 1}, {"subtract", 2}, {"revsubtract", 3}, {"min", 4}, {"max", 5}};
    case Domain::Cmp:
        return {{"never", 1},   {"less", 2},     {"equal", 3},        {"lessequal", 4},
                {"greater", 5}, {"notequal", 6}, {"greaterequal", 7}, {"always", 8}};
    case Domain::StencilOp:
        return {{"keep", 1},    {"zero", 2},   {"replace", 3}, {"incrsat", 4},
                {"decrsat", 5}, {"invert", 6}, {"incr", 7},    {"decr", 8}};
    case Domain::Fog:
        return {{"none", 0}, {"exp", 1}, {"exp2", 2}, {"linear", 3}};
    case Domain::Mcs:
        return {{"material", 0}, {"color1", 1}, {"color2", 2}};
    case Domain::ColorWrite:
        return {{"red", 1}, {"green", 2}, {"blue", 4}, {"alpha", 8}};
    case Domain::TexOp:
        return {{"disable", 1},
                {"selectarg1", 2},
                {"selectarg2", 3},
                {"modulate", 4},
                {"modulate2x", 5},
                {"modulate4x", 6},
                {"add", 7},
                {"addsigned", 8},
                {"addsigned2x", 9},
                {"subtract", 10},
                {"addsmooth", 11},
                {"blenddiffusealpha", 12},
                {"blendtexturealpha", 13},
                {"blendfactoralpha", 14},
                {"blendtexturealphapm", 15},
                {"blendcurrentalpha", 16},
                {"premodulate", 17},
                {"modulatealphaaddcolor", 18},
                {"modulatecoloraddalpha", 19},
                {"modulateinvalphaaddcolor", 20},
                {"modulateinvcoloraddalpha", 21},
                {"bumpenvmap", 22},
                {"bumpenvmapluminance", 23},
                {"dotproduct3", 24},
                {"multiplyadd", 25},
                {"lerp", 26}};
    case Domain::TexArg:
        return {{"diffuse", 0},  {"current", 1},       {"texture", 2},
                {"tfactor", 3},  {"specular", 4},      {"temp", 5},
                {"constant", 6}, {"complement", 0x10}, {"alphareplicate", 0x20}};
    case Domain::Tci:
        return {{"passthru", 0},
                {"cameraspacenormal", 0x10000},
                {"cameraspaceposition", 0x20000},
                {"cameraspacereflectionvector", 0x30000},
                {"spheremap", 0x40000}};
    case Domain::Ttff:
        return {{"disable", 0}, {"count1", 1}, {"count2", 2},
                {"count3", 3},  {"count4", 4}, {"projected", 256}};
    case Domain::Address:
        return {{"wrap", 1}, {"mirror", 2}, {"clamp", 3}, {"border", 4}, {"mirroronce", 5}};
    case Domain::Filter:
        return {{"none", 0},        {"point", 1},         {"linear", 2},
                {"anisotropic", 3}, {"pyramidalquad", 6}, {"gaussianquad", 7}};
    default:
        return {{"true", 1}, {"false", 0}};
    }
}

DWORD FloatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

DWORD ColorFrom(const float* v, size_t n)
{
    auto c = [&](size_t i, float def) {
        const float x = i < n ? v[i] : def;
        return static_cast<DWORD>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f));
    };
    return (c(3, 1.0f) << 24) | (c(0, 0.0f) << 16) | (c(1, 0.0f) << 8) | c(2, 0.0f);
}

// A constant value in the state's domain: names (joined by '|'), numbers,
// or a vector for colours.
bool ConstantValue(Domain d, const EffectStateValue& v, DWORD& out)
{
    if (d == Domain::Color && v.values.size() >= 3) {
        out = ColorFrom(v.values.data(), v.values.size());
        return true;
    }
    if (d == Domain::Float && v.values.size() == 1) {
        out = FloatBits(v.values[0]);
        return true;
    }
    // Names and integers (read from the text: a colour such as 0xFF0000FF
    // does not survive a trip through float).
    const std::vector<NamedValue> names = ValuesOf(d);
    DWORD value = 0;
    size_t pos = 0;
    const std::string& text = v.text;
    bool any = false;
    while (pos <= text.size()) {
        size_t bar = text.find('|', pos);
        if (bar == std::string::npos) bar = text.size();
        std::string part = text.substr(pos, bar - pos);
        part.erase(0, part.find_first_not_of(" \t\r\n"));
        part.erase(part.find_last_not_of(" \t\r\n") + 1);
        pos = bar + 1;
        if (part.empty()) {
            any = false;
            break;
        }
        const std::string k = Key(part);
        bool found = false;
        for (const NamedValue& nv : names)
            if (k == nv.name) {
                value |= nv.value;
                found = true;
                break;
            }
        if (!found) {
            char* end = nullptr;
            const unsigned long long n = std::strtoull(part.c_str(), &end, 0);
            if (!end || *end != '\0') {
                any = false;
                break;
            }
            value |= static_cast<DWORD>(n);
        }
        any = true;
    }
    if (any) {
        out = value;
        return true;
    }
    // Other constants ("128.0", "2 * 64") as folded.
    if (v.values.size() == 1 && v.values[0] >= -2147483648.0f && v.values[0] < 4294967296.0f) {
        out = static_cast<DWORD>(static_cast<std::int64_t>(v.values[0]));
        return true;
    }
    return false;
}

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

size_t FloatCount(const EffectParameter& p)
{
    if (p.paramClass == EffectParamClass::Object || p.paramClass == EffectParamClass::Struct) return 0;
    return static_cast<size_t>(p.rows) * p.columns * std::max(1u, p.elements);
}

} // namespace

struct CEffectPool::Impl {
    struct Shared {
        EffectParamType type;
        size_t size;
        std::shared_ptr<Value> value;
    };
    std::map<std::string, Shared> shared;
};

CEffectPool::CEffectPool() : m_impl(std::make_unique<Impl>())
{
}
CEffectPool::~CEffectPool() = default;

UINT CEffectPool::Release()
{
    const UINT n = --m_refs;
    if (n == 0) delete this;
    return n;
}

HRESULT D3DXCreateEffectPool(CEffectPool** pool)
{
    if (!pool) return D3DERR_INVALIDCALL;
    *pool = new CEffectPool();
    return D3D_OK;
}

namespace {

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

EffectTranslationCache& TranslationCache()
{
    static EffectTranslationCache cache;
    return cache;
}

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

struct CEffect::Impl final : IShaderOverFixedFunction {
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
    void Restore();
};

int CEffect::Impl::ParamIndex(D3DXHANDLE h) const
{
    if (!h) return -1;
    for (size_t i = 0; i < fx->parameters.size(); ++i)
        if (h == Handle(fx->parameters[i])) return static_cast<int>(i);
    for (size_t i = 0; i < fx->parameters.size(); ++i)
        if (fx->parameters[i].name == h) return static_cast<int>(i);
    return -1;
}

int CEffect::Impl::TechniqueIndex(D3DXHANDLE h) const
{
    if (!h) return -1;
    for (size_t i = 0; i < fx->techniques.size(); ++i)
        if (h == Handle(fx->techniques[i])) return static_cast<int>(i);
    for (size_t i = 0; i < fx->techniques.size(); ++i)
        if (fx->techniques[i].name == h) return static_cast<int>(i);
    return -1;
}

bool CEffect::Impl::Resolve(const EffectStateAssignment& a, bool inSamplerState, Assignment& out,
                            std::string& errors)
{
    auto fail = [&](const std::string& text) {
        errors += "effect(" + std::to_string(a.line) + "): error: " + text + "\n";
        return false;
    };
    out.info = FindState(a.state, inSamplerState);
    if (!out.info) return fail("unknown state '" + a.state + "'");
    out.index = a.index < 0 ? 0 : static_cast<DWORD>(a.index);
    const Target t = out.info->target;
    if (t == Target::Shader) return true;
    if ((t == Target::Stage && out.index >= kTextureStageCount) ||
        (t == Target::Sampler && out.index >= kSamplerCount) ||
        (t == Target::Texture && out.index >= kSamplerCount) ||
        (t == Target::Transform && out.info->id == D3DTS_TEXTURE0 && out.index >= 8) ||
        (t == Target::Transform && out.info->id == D3DTS_WORLD && out.index >= 256))
        return fail("index out of range for '" + a.state + "'");
    const EffectStateValue& v = a.value;
    if (t == Target::Texture && v.kind == EffectStateValue::Kind::Null) return true; // no texture
    if (v.kind == EffectStateValue::Kind::ParameterRef || (t == Target::Texture && !inSamplerState)) {
        const int p = fx->ParameterIndex(v.name.empty() ? v.text : v.name);
        if (p < 0) return fail("'" + a.state + "' names no parameter");
        out.constant = false;
        out.parameter = p;
        const EffectParameter& param = fx->parameters[static_cast<size_t>(p)];
        const bool texture = IsTextureType(param.type);
        if ((t == Target::Texture) != texture)
            return fail("'" + a.state + "' takes " + (texture ? "no texture" : "a texture"));
        return true;
    }
    if (t == Target::Texture) // sampler_state Texture: kept by the parser
        return true;
    if (out.info->domain == Domain::Matrix || out.info->domain == Domain::Vector) {
        if (v.values.empty()) return fail("'" + a.state + "' needs a constant or a parameter");
        out.vec = v.values;
        return true;
    }
    if (!ConstantValue(out.info->domain, v, out.value))
        return fail("bad value '" + v.text + "' for '" + a.state + "'");
    return true;
}

void CEffect::Impl::ApplyState(const Assignment& a)
{
    const StateInfo& s = *a.info;
    const Value* pv = a.parameter >= 0 ? values[static_cast<size_t>(a.parameter)].get() : nullptr;
    const EffectParameter* pp =
        a.parameter >= 0 ? &fx->parameters[static_cast<size_t>(a.parameter)] : nullptr;
    auto dwordValue = [&]() -> DWORD {
        if (!pv) return a.value;
        if (s.domain == Domain::Color) return ColorFrom(pv->data.data(), pv->data.size());
        const float f = pv->data.empty() ? 0.0f : pv->data[0];
        if (s.domain == Domain::Float) return FloatBits(f);
        return static_cast<DWORD>(static_cast<std::int64_t>(f));
    };
    switch (s.target) {
    case Target::Render:
        device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.id), dwordValue());
        break;
    case Target::Stage:
        device->SetTextureStageState(a.index, static_cast<D3DTEXTURESTAGESTATETYPE>(s.id), dwordValue());
        break;
    case Target::Sampler:
        device->SetSamplerState(a.index, static_cast<D3DSAMPLERSTATETYPE>(s.id), dwordValue());
        break;
    case Target::Texture:
        device->SetTexture(a.index, pv ? pv->texture : nullptr);
        break;
    case Target::Transform: {
        D3DMATRIX m{};
        const std::vector<float>& src = pv ? pv->data : a.vec;
        const unsigned rows = pp ? pp->rows : 4, cols = pp ? pp->columns : 4;
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned c = 0; c < 4; ++c) {
                const size_t i = static_cast<size_t>(r) * cols + c;
                m.m[r][c] = (r < rows && c < cols && i < src.size()) ? src[i] : (r == c ? 1.0f : 0.0f);
            }
        const DWORD id = s.id == D3DTS_WORLD      ? static_cast<DWORD>(D3DTS_WORLDMATRIX(a.index))
                         : s.id == D3DTS_TEXTURE0 ? s.id + a.index
                                                  : s.id;
        device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(id), &m);
        break;
    }
    case Target::Material: {
        D3DMATERIAL9 mat{};
        device->GetMaterial(&mat);
        const std::vector<float>& src = pv ? pv->data : a.vec;
        auto get = [&](size_t i, float def) { return i < src.size() ? src[i] : def; };
        D3DCOLORVALUE c{get(0, 0), get(1, 0), get(2, 0), get(3, 1)};
        switch (s.id) {
        case 0:
            mat.Diffuse = c;
            break;
        case 1:
            mat.Ambient = c;
            break;
        case 2:
            mat.Specular = c;
            break;
        case 3:
            mat.Emissive = c;
            break;
        default:
            if (pv) {
                mat.Power = get(0, 0);
            } else {
                std::memcpy(&mat.Power, &a.value, sizeof mat.Power);
            }
            break;
        }
        device->SetMaterial(&mat);
        break;
    }
    case Target::Shader:
        break;
    }
}

bool CEffect::Impl::BuildProgram(PassData& pass, Program& program, const std::string& vs,
                                 const std::string& ps)
{
    std::string log;
    program.name = LinkEffectProgram(vs, ps, log);
    if (!program.name) {
        validationLog += log;
        return false;
    }
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program.name);
    std::vector<const EffectStage*> stages;
    if (pass.shaders->vertex.present) stages.push_back(&pass.shaders->vertex);
    stages.push_back(&pass.shaders->pixel);
    for (const EffectStage* st : stages) {
        for (const EffectUniform& u : st->uniforms) {
            if (std::any_of(program.uniforms.begin(), program.uniforms.end(),
                            [&](const ProgramUniform& x) { return x.shape.name == u.name; }))
                continue;
            ProgramUniform pu;
            pu.shape = u;
            pu.location = glGetUniformLocation(program.name, u.glName.c_str());
            pu.parameter = fx->ParameterIndex(u.name);
            if (pu.location >= 0 && pu.parameter >= 0) program.uniforms.push_back(std::move(pu));
        }
    }
    for (const ProgramSampler& s : pass.samplerUnits) {
        const GLint loc = glGetUniformLocation(program.name, s.name.c_str());
        if (loc >= 0) glUniform1i(loc, s.unit);
    }
    program.posFixup = glGetUniformLocation(program.name, kEffectPosFixupUniform);
    program.alphaFunc = glGetUniformLocation(program.name, kEffectAlphaFuncUniform);
    program.alphaRef = glGetUniformLocation(program.name, kEffectAlphaRefUniform);
    program.fogEnable = glGetUniformLocation(program.name, kEffectFogEnableUniform);
    program.fogColorFx = glGetUniformLocation(program.name, kEffectFogColorUniform);
    glUseProgram(static_cast<GLuint>(previous));
    return true;
}

bool CEffect::Impl::Validate(int technique)
{
    TechniqueData& t = techniques[static_cast<size_t>(technique)];
    if (t.validated) {
        validationLog = t.log;
        return t.validated > 0;
    }
    validationLog.clear();
    device->MakeCurrent();
    bool ok = true;
    for (size_t i = 0; i < t.passes.size() && ok; ++i) {
        PassData& pass = t.passes[i];
        const EffectPassShaders& sh = *pass.shaders;
        if (sh.vertex.present && sh.pixel.present) {
            pass.program = std::make_unique<Program>();
            ok = BuildProgram(pass, *pass.program, sh.vertex.glsl,
                              LinkPixelInputs(sh.pixel, sh.vertex.outputs));
            if (!ok) pass.program.reset();
        } else if (sh.vertex.present || sh.pixel.present) {
            // Linked once against a stand-in state (pre-transformed,
            // unlit vertices) so that the result does not depend on what the
            // device happens to hold; the programs for the real states are
            // linked when a pass needs them.
            auto probe = std::make_unique<DeviceState>(device->State());
            probe->fvf = 0x144;
            probe->renderStates[D3DRS_LIGHTING] = 0;
            const FixedFunctionKey key =
                sh.pixel.present ? BuildFixedFunctionVertexKey(*probe) : BuildFixedFunctionKey(*probe);
            Program* program = nullptr;
            ok = MixedProgram(pass, key, program);
        }
        if (!ok) validationLog += "pass " + std::to_string(i) + " cannot be drawn\n";
    }
    t.validated = ok ? 1 : -1;
    t.log = validationLog;
    return ok;
}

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

void CEffect::Impl::ApplySamplers(const std::vector<ProgramSampler>& samplers)
{
    for (const ProgramSampler& s : samplers) {
        if (s.parameter < 0) continue;
        const EffectParameter& sp = fx->parameters[static_cast<size_t>(s.parameter)];
        const DWORD unit = static_cast<DWORD>(s.unit);
        CBaseTexture* texture = nullptr;
        const int tp = sp.samplerTexture.empty() ? -1 : fx->ParameterIndex(sp.samplerTexture);
        if (tp >= 0) texture = values[static_cast<size_t>(tp)]->texture;
        device->SetTexture(unit, texture);
        for (const Assignment& a : s.states)
            ApplyState(a);
    }
}

namespace {

// The GL upload of each uniform shape, by element type and width (1 to 4),
// and for matrices by columns and rows (2 to 4).
using FloatUpload = void (*)(GLint, GLsizei, const GLfloat*);
using IntUpload = void (*)(GLint, GLsizei, const GLint*);
using UintUpload = void (*)(GLint, GLsizei, const GLuint*);

const FloatUpload kFloatUploads[4] = {
    [](GLint l, GLsizei n, const GLfloat* v) { glUniform1fv(l, n, v); },
    [](GLint l, GLsizei n, const GLfloat* v) { glUniform2fv(l, n, v); },
    [](GLint l, GLsizei n, const GLfloat* v) { glUniform3fv(l, n, v); },
    [](GLint l, GLsizei n, const GLfloat* v) { glUniform4fv(l, n, v); },
};
const IntUpload kIntUploads[4] = {
    [](GLint l, GLsizei n, const GLint* v) { glUniform1iv(l, n, v); },
    [](GLint l, GLsizei n, const GLint* v) { glUniform2iv(l, n, v); },
    [](GLint l, GLsizei n, const GLint* v) { glUniform3iv(l, n, v); },
    [](GLint l, GLsizei n, const GLint* v) { glUniform4iv(l, n, v); },
};
const UintUpload kUintUploads[4] = {
    [](GLint l, GLsizei n, const GLuint* v) { glUniform1uiv(l, n, v); },
    [](GLint l, GLsizei n, const GLuint* v) { glUniform2uiv(l, n, v); },
    [](GLint l, GLsizei n, const GLuint* v) { glUniform3uiv(l, n, v); },
    [](GLint l, GLsizei n, const GLuint* v) { glUniform4uiv(l, n, v); },
};
const FloatUpload kMatrixUploads[3][3] = {
    {[](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix2fv(l, n, GL_FALSE, v); },
     [](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix2x3fv(l, n, GL_FALSE, v); },
     [](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix2x4fv(l, n, GL_FALSE, v); }},
    {[](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix3x2fv(l, n, GL_FALSE, v); },
     [](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix3fv(l, n, GL_FALSE, v); },
     [](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix3x4fv(l, n, GL_FALSE, v); }},
    {[](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix4x2fv(l, n, GL_FALSE, v); },
     [](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix4x3fv(l, n, GL_FALSE, v); },
     [](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix4fv(l, n, GL_FALSE, v); }},
};

// One parameter's value into its uniform: zero-filled or cut to the
// uniform's size, converted to its element type (bools travel as uint).
void UploadUniform(const ProgramUniform& u, const Value& v)
{
    const EffectUniform& s = u.shape;
    const GLsizei count = static_cast<GLsizei>(std::max(1u, s.arraySize));
    const size_t perElement = static_cast<size_t>(s.vecSize) * s.columns;
    std::vector<float> f(perElement * static_cast<size_t>(count), 0.0f);
    std::copy_n(v.data.begin(), std::min(f.size(), v.data.size()), f.begin());
    if (s.columns > 1) {
        // Column r of the GLSL matrix is row r of the parameter: the
        // parameter's row-by-row values are what GL reads column by column.
        if (s.columns <= 4 && s.vecSize >= 2 && s.vecSize <= 4)
            kMatrixUploads[s.columns - 2][s.vecSize - 2](u.location, count, f.data());
        return;
    }
    const size_t width = s.vecSize >= 1 && s.vecSize <= 3 ? s.vecSize - 1 : 3;
    if (s.base == EffectUniformBase::Float) {
        kFloatUploads[width](u.location, count, f.data());
    } else if (s.base == EffectUniformBase::Int) {
        std::vector<GLint> iv(f.size());
        std::transform(f.begin(), f.end(), iv.begin(), [](float x) { return static_cast<GLint>(x); });
        kIntUploads[width](u.location, count, iv.data());
    } else {
        std::vector<GLuint> uv(f.size());
        std::transform(f.begin(), f.end(), uv.begin(), [](float x) { return x != 0.0f ? 1u : 0u; });
        kUintUploads[width](u.location, count, uv.data());
    }
}

// What the device's own programs get from the device state.
void UploadDeviceState(const Program& program, const DeviceState& st)
{
    const D3DVIEWPORT9& vp = st.viewport;
    const float w = float(vp.Width ? vp.Width : 1), h = float(vp.Height ? vp.Height : 1);
    const RenderStateUniforms packed = PackRenderStateUniforms(st);
    const DWORD* rs = st.renderStates;
    if (program.posFixup >= 0) glUniform4f(program.posFixup, 1.0f, -1.0f, 1.0f / w, 1.0f / h);
    if (program.alphaFunc >= 0) {
        const bool on = rs[D3DRS_ALPHATESTENABLE] != 0;
        glUniform1i(program.alphaFunc, on ? GLint(rs[D3DRS_ALPHAFUNC]) : 0);
        glUniform1f(program.alphaRef, packed.alphaRef);
    }
    if (program.fogEnable >= 0) {
        // With a vertex shader the factor is its FOG output; table fog is not emulated here.
        glUniform1i(program.fogEnable, rs[D3DRS_FOGENABLE] && rs[D3DRS_FOGTABLEMODE] == 0 ? 1 : 0);
        glUniform4fv(program.fogColorFx, 1, packed.fogColor);
    }
}

} // namespace

void CEffect::Impl::Upload(Program& program)
{
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program.name);
    for (ProgramUniform& u : program.uniforms) {
        const Value* v = values[static_cast<size_t>(u.parameter)].get();
        if (u.uploaded == v && u.version == v->version) continue;
        u.uploaded = v;
        u.version = v->version;
        UploadUniform(u, *v);
    }
    UploadDeviceState(program, device->State());
    glUseProgram(static_cast<GLuint>(previous));
}

void CEffect::Impl::Save(const TechniqueData& t, DWORD flags)
{
    saved = SavedState();
    auto haveRender = [&](DWORD id) {
        return std::any_of(saved.render.begin(), saved.render.end(),
                           [&](const auto& x) { return x.first == id; });
    };
    auto saveSampler = [&](DWORD unit, DWORD type) {
        for (const auto& x : saved.sampler)
            if (x.first == std::make_pair(unit, type)) return;
        DWORD v = 0;
        device->GetSamplerState(unit, static_cast<D3DSAMPLERSTATETYPE>(type), &v);
        saved.sampler.push_back({{unit, type}, v});
    };
    auto saveTexture = [&](DWORD unit) {
        for (const auto& x : saved.textures)
            if (x.first == unit) return;
        CBaseTexture* tex = nullptr;
        device->GetTexture(unit, &tex);
        saved.textures.push_back({unit, tex});
    };
    for (const PassData& pass : t.passes) {
        for (const Assignment& a : pass.states) {
            const StateInfo& s = *a.info;
            switch (s.target) {
            case Target::Render:
                if (!haveRender(s.id)) {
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
                if (!(flags & D3DXFX_DONOTSAVESAMPLERSTATE)) saveSampler(a.index, s.id);
                break;
            case Target::Texture:
                saveTexture(a.index);
                break;
            case Target::Transform: {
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
        for (const ProgramSampler& s : pass.samplerUnits) {
            saveTexture(static_cast<DWORD>(s.unit));
            if (flags & D3DXFX_DONOTSAVESAMPLERSTATE || s.parameter < 0) continue;
            for (const EffectStateAssignment& st :
                 fx->parameters[static_cast<size_t>(s.parameter)].samplerStates)
                if (const StateInfo* info = FindState(st.state, true);
                    info && info->target == Target::Sampler)
                    saveSampler(static_cast<DWORD>(s.unit), info->id);
        }
    }
    if (!(flags & D3DXFX_DONOTSAVESHADERSTATE)) {
        saved.program = true;
        saved.savedProgram = device->ActiveProgram();
        saved.savedStage = device->ShaderStage();
    }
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
    saved = SavedState();
    saving = false;
}

HRESULT CEffect::Impl::SetFloats(D3DXHANDLE h, const float* v, size_t n, bool matrix, size_t rowsIn,
                                 size_t colsIn)
{
    const int i = ParamIndex(h);
    if (i < 0) return D3DERR_INVALIDCALL;
    const EffectParameter& p = fx->parameters[static_cast<size_t>(i)];
    Value& value = *values[static_cast<size_t>(i)];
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
    if (next != value.data) {
        value.data = std::move(next);
        ++value.version;
    }
    return D3D_OK;
}

CEffect::CEffect() : m_impl(std::make_unique<Impl>())
{
}

CEffect::~CEffect()
{
    if (m_impl->begun) m_impl->Restore();
    if (m_impl->device) {
        m_impl->device->MakeCurrent();
        for (TechniqueData& t : m_impl->techniques)
            for (PassData& p : t.passes) {
                if (p.program) {
                    if (m_impl->device->ActiveProgram() == p.program->name)
                        m_impl->device->SetActiveProgram(0);
                    DeleteEffectProgram(p.program->name);
                }
                for (auto& fp : p.ffPrograms)
                    if (fp.second) DeleteEffectProgram(fp.second->name);
            }
        if (m_impl->device->ShaderStage() == m_impl.get()) m_impl->device->SetShaderStage(nullptr);
        // The device may still think one of them bound, and GL hands the
        // names out again.
        m_impl->device->ForgetGlState();
        m_impl->device->Release();
    }
    m_impl->values.clear();
    if (m_impl->pool) m_impl->pool->Release();
}

UINT CEffect::Release()
{
    const UINT n = --m_refs;
    if (n == 0) delete this;
    return n;
}

HRESULT D3DXCreateEffect(CDevice* device, const void* data, UINT length, CEffectPool* pool, CEffect** effect,
                         std::string* errors)
{
    if (!device || !data || !effect) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    std::string log;
    EffectTranslateOptions options;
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
    im.fx = &translation->effect;
    const EffectDescription& d = *im.fx;

    // Values: defaults, or the pool's value of a shared parameter.
    for (const EffectParameter& p : d.parameters) {
        const size_t n = FloatCount(p);
        std::shared_ptr<Value> value;
        if (pool && p.shared) {
            auto& shared = pool->Data().shared;
            auto it = shared.find(p.name);
            if (it != shared.end() && it->second.type == p.type && it->second.size == n)
                value = it->second.value;
        }
        if (!value) {
            value = std::make_shared<Value>();
            value->data.assign(n, 0.0f);
            std::copy_n(p.defaultValue.begin(), std::min(n, p.defaultValue.size()), value->data.begin());
            if (pool && p.shared) pool->Data().shared[p.name] = {p.type, n, value};
        }
        im.values.push_back(std::move(value));
    }

    // Passes: states resolved once; sampler units assigned per pass.
    bool ok = true;
    im.techniques.resize(d.techniques.size());
    for (size_t t = 0; t < d.techniques.size(); ++t) {
        for (size_t pi = 0; pi < d.techniques[t].passes.size(); ++pi) {
            PassData pass;
            pass.shaders = &translation->passes[t][pi];
            for (const EffectStateAssignment& a : d.techniques[t].passes[pi].states) {
                Assignment r;
                if (!im.Resolve(a, false, r, log)) {
                    ok = false;
                    continue;
                }
                if (r.info->target != Target::Shader) pass.states.push_back(std::move(r));
            }
            std::vector<const EffectSampler*> samplers;
            for (const EffectStage* st : {&pass.shaders->vertex, &pass.shaders->pixel})
                for (const EffectSampler& s : st->samplers)
                    if (std::none_of(samplers.begin(), samplers.end(),
                                     [&](const EffectSampler* x) { return x->name == s.name; }))
                        samplers.push_back(&s);
            std::vector<bool> used(kSamplerCount, false);
            for (const EffectSampler* s : samplers)
                if (s->hlslRegister >= 0 && s->hlslRegister < int(kSamplerCount))
                    used[static_cast<size_t>(s->hlslRegister)] = true;
            for (const EffectSampler* s : samplers) {
                int unit =
                    s->hlslRegister >= 0 && s->hlslRegister < int(kSamplerCount) ? s->hlslRegister : -1;
                if (unit < 0) {
                    for (size_t u = 0; u < used.size(); ++u)
                        if (!used[u]) {
                            unit = static_cast<int>(u);
                            used[u] = true;
                            break;
                        }
                }
                if (unit < 0) {
                    log += "effect: error: more samplers than units\n";
                    ok = false;
                    break;
                }
                ProgramSampler ps{s->name, unit, s->parameter, {}};
                if (s->parameter >= 0) {
                    for (const EffectStateAssignment& st :
                         d.parameters[static_cast<size_t>(s->parameter)].samplerStates) {
                        Assignment a;
                        if (!im.Resolve(st, true, a, log)) {
                            ok = false;
                            continue;
                        }
                        if (a.info->target != Target::Sampler) continue; // the texture, bound above
                        a.index = static_cast<DWORD>(unit);
                        ps.states.push_back(std::move(a));
                    }
                }
                pass.samplerUnits.push_back(std::move(ps));
            }
            im.techniques[t].passes.push_back(std::move(pass));
        }
    }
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
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Creator = "Kirvalest effect translator";
    desc->Parameters = UINT(m_impl->fx->parameters.size());
    desc->Techniques = UINT(m_impl->fx->techniques.size());
    desc->Functions = UINT(m_impl->fx->functions.size());
    return D3D_OK;
}

D3DXHANDLE CEffect::GetParameter(D3DXHANDLE parent, UINT index) const
{
    if (parent || index >= m_impl->fx->parameters.size()) return nullptr;
    return m_impl->Handle(m_impl->fx->parameters[index]);
}

D3DXHANDLE CEffect::GetParameterByName(D3DXHANDLE parent, const char* name) const
{
    if (parent || !name) return nullptr;
    const int i = m_impl->fx->ParameterIndex(name);
    return i < 0 ? nullptr : m_impl->Handle(m_impl->fx->parameters[static_cast<size_t>(i)]);
}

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

HRESULT CEffect::SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix)
{
    const int i = m_impl->ParamIndex(parameter);
    if (i < 0 || !matrix) return D3DERR_INVALIDCALL;
    const EffectParamClass c = m_impl->fx->parameters[static_cast<size_t>(i)].paramClass;
    if (c != EffectParamClass::MatrixRows && c != EffectParamClass::MatrixColumns) return D3DERR_INVALIDCALL;
    return m_impl->SetFloats(parameter, &matrix->m[0][0], 16, true, 4, 4);
}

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

HRESULT CEffect::SetInt(D3DXHANDLE parameter, INT value)
{
    const float f = static_cast<float>(value);
    return m_impl->SetFloats(parameter, &f, 1, false, 0, 0);
}

HRESULT CEffect::SetBool(D3DXHANDLE parameter, BOOL value)
{
    const float f = value ? 1.0f : 0.0f;
    return m_impl->SetFloats(parameter, &f, 1, false, 0, 0);
}

HRESULT CEffect::SetTexture(D3DXHANDLE parameter, CBaseTexture* texture)
{
    const int i = m_impl->ParamIndex(parameter);
    if (i < 0 || !IsTextureType(m_impl->fx->parameters[static_cast<size_t>(i)].type))
        return D3DERR_INVALIDCALL;
    Value& v = *m_impl->values[static_cast<size_t>(i)];
    if (v.texture == texture) return D3D_OK;
    if (texture) texture->AddRef();
    if (v.texture) v.texture->Release();
    v.texture = texture;
    ++v.version;
    return D3D_OK;
}

HRESULT CEffect::GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix) const
{
    const int i = m_impl->ParamIndex(parameter);
    if (i < 0 || !matrix) return D3DERR_INVALIDCALL;
    const EffectParameter& p = m_impl->fx->parameters[static_cast<size_t>(i)];
    const Value& v = *m_impl->values[static_cast<size_t>(i)];
    if (p.paramClass != EffectParamClass::MatrixRows && p.paramClass != EffectParamClass::MatrixColumns)
        return D3DERR_INVALIDCALL;
    *matrix = D3DXMATRIX();
    for (unsigned r = 0; r < p.rows; ++r)
        for (unsigned c = 0; c < p.columns; ++c)
            matrix->m[r][c] = v.data[static_cast<size_t>(r) * p.columns + c];
    return D3D_OK;
}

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

HRESULT CEffect::GetInt(D3DXHANDLE parameter, INT* value) const
{
    float f = 0;
    const HRESULT hr = GetFloat(parameter, &f);
    if (SUCCEEDED(hr)) *value = static_cast<INT>(f);
    return hr;
}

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
    const TechniqueData& t = im.techniques[static_cast<size_t>(im.current)];
    if (!(flags & D3DXFX_DONOTSAVESTATE)) im.Save(t, flags);
    im.begun = true;
    if (passes) *passes = UINT(t.passes.size());
    return D3D_OK;
}

HRESULT CEffect::BeginPass(UINT pass)
{
    Impl& im = *m_impl;
    if (!im.begun || im.activePass >= 0) return D3DERR_INVALIDCALL;
    TechniqueData& t = im.techniques[static_cast<size_t>(im.current)];
    if (pass >= t.passes.size()) return D3DERR_INVALIDCALL;
    PassData& p = t.passes[pass];
    im.device->MakeCurrent();
    for (const Assignment& a : p.states)
        im.ApplyState(a);
    im.ApplySamplers(p.samplerUnits);
    if (p.shaders->vertex.present != p.shaders->pixel.present) {
        // The device picks the program for the generated side at each draw.
        im.stagePass = &p;
        im.activeProgram = nullptr;
        im.device->SetShaderStage(&im);
    } else {
        Program* program = p.program.get();
        if (p.shaders->vertex.present && !program) return E_FAIL;
        if (program) im.Upload(*program);
        im.device->SetActiveProgram(program ? program->name : 0);
        im.activeProgram = program;
    }
    im.activePass = int(pass);
    return D3D_OK;
}

HRESULT CEffect::CommitChanges()
{
    Impl& im = *m_impl;
    if (im.activePass < 0) return D3DERR_INVALIDCALL;
    PassData& p = im.techniques[static_cast<size_t>(im.current)].passes[static_cast<size_t>(im.activePass)];
    im.device->MakeCurrent();
    // Texture and state assignments that read parameters follow their values.
    for (const Assignment& a : p.states)
        if (!a.constant) im.ApplyState(a);
    im.ApplySamplers(p.samplerUnits);
    // A one-shader pass: the program of the last draw; one for another key
    // gets the values when a draw picks it.
    if (im.activeProgram) im.Upload(*im.activeProgram);
    return D3D_OK;
}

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

HRESULT CEffect::GetPool(CEffectPool** pool)
{
    if (!pool) return D3DERR_INVALIDCALL;
    *pool = m_impl->pool;
    if (*pool) (*pool)->AddRef();
    return D3D_OK;
}

const std::string& CEffect::ValidationLog() const
{
    return m_impl->validationLog;
}

} // namespace plat
