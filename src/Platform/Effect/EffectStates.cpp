// The state tables of the effect system: the states an effect file may
// assign with their value names, and resolving an assignment at creation
// and applying it to the device at BeginPass.
#include "Platform/Effect/EffectImpl.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace plat {
namespace effect_detail {
namespace {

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

// Builds the comparison key by lower-casing and dropping underscores: "PointSize_Min" becomes
// "pointsizemin" and "CCW_StencilFail" becomes "ccwstencilfail". The value names in ValuesOf are
// already stored in this form, so a key can be compared with them directly.
std::string Key(std::string_view s)
{
    std::string k;
    for (char c : s)
        if (c != '_') k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

} // namespace

// Linear scan of kStates that rebuilds each entry's key per call; the first entry whose key
// matches wins. The result points into the static table, so it stays valid and callers store it in
// Assignment::info. An unknown name gives nullptr.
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

namespace {

// One accepted value name, already in key form, and the DWORD it contributes.
struct NamedValue {
    const char* name;
    DWORD value;
};

// Returns the value names a state's domain accepts. ConstantValue ORs them together, so flag-like
// entries can be combined with '|'. Domains with no list of their own (Int, Float, Color and the
// rest) fall to the default, so "true" on an Int state such as AlphaRef yields 1.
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
        // One bit per channel, so "Red | Green | Blue" resolves to 7.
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
        // complement and alphareplicate are modifier bits ORed onto an argument: "Texture |
        // Complement" resolves to 2 | 0x10 = 0x12.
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
        // projected is a bit ORed onto a count: "Count3 | Projected" resolves to 3 | 256 = 259.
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

// Float-valued states travel through the DWORD setters as raw bits. memcpy copies the bits without
// a value conversion, so 1.0f becomes 0x3F800000, not 1.
DWORD FloatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

// Packs up to four floats (r, g, b, a) into an ARGB DWORD, 8 bits per channel. Each channel is
// clamped to [0, 1], scaled by 255 and rounded. Missing channels default to 0 for colour and 1 for
// alpha, so {1, 0.5, 0} gives alpha 255, red 255, green lround(127.5) = 128 and blue 0, that is
// 0xFFFF8000.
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
    // Only a value with at least three components is read as a colour vector; a single number
    // falls through to the text parse below.
    if (d == Domain::Color && v.values.size() >= 3) {
        out = ColorFrom(v.values.data(), v.values.size());
        return true;
    }
    // A single-number Float state keeps its float bits, so FogStart = 0.5 is stored as 0x3F000000
    // rather than truncated to 0.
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
    // Splits the text on '|'. The <= lets the last part, or the whole text when there is no bar,
    // be processed; after it pos moves past the end.
    while (pos <= text.size()) {
        size_t bar = text.find('|', pos);
        if (bar == std::string::npos) bar = text.size();
        std::string part = text.substr(pos, bar - pos);
        // Trims surrounding whitespace. An all-blank part becomes empty, and the second erase then
        // sees npos + 1 = 0 and erases nothing further.
        part.erase(0, part.find_first_not_of(" \t\r\n"));
        part.erase(part.find_last_not_of(" \t\r\n") + 1);
        pos = bar + 1;
        // An empty part, from empty text, "a||b" or a trailing '|', fails the whole name parse and
        // leaves only the numeric fallback below.
        if (part.empty()) {
            any = false;
            break;
        }
        // Names are tried before numbers and compared in key form, so "InvSrcAlpha" and
        // "inv_src_alpha" both match.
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
            // Base 0 accepts decimal, 0x-prefixed hex and 0-prefixed octal. The check on end
            // requires the whole part to be consumed, so "1.5" or an unknown word ends the parse.
            const unsigned long long n = std::strtoull(part.c_str(), &end, 0);
            if (!end || *end != '\0') {
                any = false;
                break;
            }
            value |= static_cast<DWORD>(n);
        }
        // Set only after a part succeeds; any failure resets it before breaking, so a mix such as
        // "Red | bogus" is rejected as a whole.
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
    // A false result makes Resolve report "bad value".
    return false;
}

} // namespace
} // namespace effect_detail

// Turns one parsed assignment into a device-ready Assignment at creation. It finds the state,
// checks the index for that target and then either binds a parameter (constant = false) or stores
// a constant. Constants go into vec for Matrix and Vector domains and into value otherwise. Each
// failure appends one "effect(line): error: ..." line to errors and returns false.
bool CEffect::Impl::Resolve(const EffectStateAssignment& a, bool inSamplerState, Assignment& out,
                            std::string& errors)
{
    auto fail = [&](const std::string& text) {
        errors += "effect(" + std::to_string(a.line) + "): error: " + text + "\n";
        return false;
    };
    out.info = effect_detail::FindState(a.state, inSamplerState);
    if (!out.info) return fail("unknown state '" + a.state + "'");
    // A negative index, meaning none was written, is taken as 0, so a bare ColorOp targets stage
    // 0.
    out.index = a.index < 0 ? 0 : static_cast<DWORD>(a.index);
    const Target t = out.info->target;
    // Shader assignments pass with no range or value check; ApplyState and SaveAssignedState do
    // nothing for them.
    if (t == Target::Shader) return true;
    // Texture transforms allow indices 0 to 7 and world matrices 0 to 255. Stage, sampler and
    // texture indices are bounded by the device counts.
    if ((t == Target::Stage && out.index >= kTextureStageCount) ||
        (t == Target::Sampler && out.index >= kSamplerCount) ||
        (t == Target::Texture && out.index >= kSamplerCount) ||
        (t == Target::Transform && out.info->id == D3DTS_TEXTURE0 && out.index >= 8) ||
        (t == Target::Transform && out.info->id == D3DTS_WORLD && out.index >= 256))
        return fail("index out of range for '" + a.state + "'");
    const EffectStateValue& v = a.value;
    // Texture = NULL leaves the assignment without a parameter, so ApplyState binds nullptr for
    // it.
    if (t == Target::Texture && v.kind == EffectStateValue::Kind::Null) return true; // no texture
    // Outside sampler_state, a Texture value is always read as a parameter name, even when not
    // written as a reference. The lookup uses the text when no name was parsed.
    if (v.kind == EffectStateValue::Kind::ParameterRef || (t == Target::Texture && !inSamplerState)) {
        const int p = fx->ParameterIndex(v.name.empty() ? v.text : v.name);
        if (p < 0) return fail("'" + a.state + "' names no parameter");
        out.constant = false;
        out.parameter = p;
        const EffectParameter& param = fx->parameters[static_cast<size_t>(p)];
        const bool texture = IsTextureType(param.type);
        // Texture targets need a texture parameter, and every other target must not have one:
        // "'Texture' takes a texture" or "'ZEnable' takes no texture".
        if ((t == Target::Texture) != texture)
            return fail("'" + a.state + "' takes " + (texture ? "no texture" : "a texture"));
        return true;
    }
    if (t == Target::Texture) // sampler_state Texture: kept by the parser
        return true;
    // Matrix and Vector constants keep their raw floats; ApplyState decides their layout.
    if (out.info->domain == Domain::Matrix || out.info->domain == Domain::Vector) {
        if (v.values.empty()) return fail("'" + a.state + "' needs a constant or a parameter");
        out.vec = v.values;
        return true;
    }
    if (!effect_detail::ConstantValue(out.info->domain, v, out.value))
        return fail("bad value '" + v.text + "' for '" + a.state + "'");
    return true;
}

// Applies one resolved assignment at BeginPass. A bound parameter's current Value is read at each
// call, so parameter changes made between passes take effect; otherwise the resolved constant is
// used.
void CEffect::Impl::ApplyState(const Assignment& a)
{
    const StateInfo& s = *a.info;
    const Value* pv = a.parameter >= 0 ? values[static_cast<size_t>(a.parameter)].get() : nullptr;
    const EffectParameter* pp =
        a.parameter >= 0 ? &fx->parameters[static_cast<size_t>(a.parameter)] : nullptr;
    // Converts a parameter's floats to the DWORD the setter takes. Colour domains pack the vector,
    // Float domains keep the bits, and all others truncate toward zero, so 2.9 becomes 2.
    // Constants were already converted by ConstantValue.
    auto dwordValue = [&]() -> DWORD {
        if (!pv) return a.value;
        if (s.domain == Domain::Color) return effect_detail::ColorFrom(pv->data.data(), pv->data.size());
        // A parameter with no data counts as 0.
        const float f = pv->data.empty() ? 0.0f : pv->data[0];
        if (s.domain == Domain::Float) return effect_detail::FloatBits(f);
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
        // Constants are read as 4x4 row-major; a parameter uses its own rows and columns as the
        // stride. Cells outside the source come from the identity. For a float3x3 parameter,
        // m[r][c] = src[r*3+c] for r, c < 3, m[3][3] = 1 and the rest of row and column 3 are 0.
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
        // Read-modify-write: each Material assignment changes one field and keeps the others as
        // the device holds them.
        device->GetMaterial(&mat);
        const std::vector<float>& src = pv ? pv->data : a.vec;
        auto get = [&](size_t i, float def) { return i < src.size() ? src[i] : def; };
        // A three-component colour gets alpha 1.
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
                // MaterialPower is id 4. A parameter supplies its first float; a constant was
                // stored as float bits by ConstantValue, so the memcpy reads those bits back as a
                // float.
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

// For each sampler the pass's shaders use, binds the texture named by the sampler parameter's
// samplerTexture, then applies that sampler's resolved states. A missing or unknown texture name
// binds nullptr. Each state assignment goes to the unit held in its own index.
void CEffect::Impl::ApplySamplers(const std::vector<ProgramSampler>& samplers)
{
    for (const ProgramSampler& s : samplers) {
        // Samplers that name no parameter are left as the device has them.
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

} // namespace plat
