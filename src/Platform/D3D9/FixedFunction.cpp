/*
 * Translates Direct3D 9 fixed-function device state into GLSL 330 programs and feeds those
 * programs their uniforms. BuildFixedFunctionKey packs the state that shapes the generated code
 * into a zeroed, byte-comparable FixedFunctionKey: vertex format, lighting, fog, alpha test and
 * the chain of texture stages. GenerateFixedFunctionSource turns a key into vertex and fragment
 * text, and FixedFunctionCache compiles and links one program per distinct key. Before a draw,
 * UploadFixedFunctionUniforms pushes the values that do not change the code, such as matrices,
 * lights, material, fog and constants. It skips each state group whose serial matches what the
 * program last saw from the same DeviceState, and the light arrays it fills are sized from the
 * program's key.
 */
#include "Platform/D3D9/FixedFunction.h"

#include "Platform/System/Trace.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace plat {

namespace {

// ---------------------------------------------------------------------------
// Key building

enum ArgUse : unsigned { kUseArg0 = 1, kUseArg1 = 2, kUseArg2 = 4 };

// The range test relies on the D3DTOP values running without gaps from DISABLE to LERP. A value
// outside it counts as unknown, which ends the chain when it is a colour op and passes current on
// when it is an alpha op.
bool IsKnownOp(DWORD op)
{
    return op >= D3DTOP_DISABLE && op <= D3DTOP_LERP;
}

// Ops we have no emulation for; the stage passes the current value on.
bool IsUnemulatedOp(DWORD op)
{
    return op == D3DTOP_PREMODULATE || op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE;
}

// A state value the emulation leaves out, told once per value while tracing.
void TraceUnemulated(const char* what, DWORD value, const char* instead)
{
    // The list of what was told is a function-local static that nothing clears, so each pair is
    // traced at most once per process, and nothing is recorded while tracing is off. `what` is
    // compared by pointer, not by text.
    if (!Tracing(kTraceDevice)) return;
    static std::vector<std::pair<const char*, DWORD>> told;
    for (const auto& t : told)
        if (t.first == what && t.second == value) return;
    told.emplace_back(what, value);
    TraceLine(kTraceDevice, "",
              std::string(what) + " " + std::to_string(value) + " is not emulated: " + instead);
}

// Ops that only make sense on colour: on the alpha channel they select ARG1.
bool IsColorOnlyOp(DWORD op)
{
    // Relies on the four MODULATE..._ADD... ops being adjacent values; ReplaceUnemulatedOps turns
    // any of them on the alpha channel into SELECTARG1.
    return op >= D3DTOP_MODULATEALPHA_ADDCOLOR && op <= D3DTOP_MODULATEINVCOLOR_ADDALPHA;
}

// Bit i of the result means ARGi is read. The default branch covers every two-argument op and any
// unknown value. For example, MODULATE gives 6 (ARG1 | ARG2) and LERP gives 7.
unsigned ArgsOf(DWORD op)
{
    switch (op) {
    case D3DTOP_DISABLE:
        return 0;
    case D3DTOP_SELECTARG1:
        return kUseArg1;
    case D3DTOP_SELECTARG2:
        return kUseArg2;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP:
        return kUseArg0 | kUseArg1 | kUseArg2;
    default:
        return kUseArg1 | kUseArg2;
    }
}

// These two ops read tex.a inside OpExpr whatever their arguments select, so a stage using them
// must sample its texture even when no argument names TEXTURE.
bool OpReadsTextureAlpha(DWORD op)
{
    return op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM;
}

// Keeps the selector and the two modifiers; an unknown selector reads CURRENT.
std::uint8_t NormaliseArg(DWORD arg)
{
    // Clamping the selector keeps it within 0..6, which ArgExpr relies on when it indexes
    // kArgBase. For example, TEXTURE | COMPLEMENT keeps both bits, while a selector above CONSTANT
    // becomes CURRENT and keeps its modifiers.
    DWORD sel = arg & D3DTA_SELECTMASK;
    if (sel > D3DTA_CONSTANT) sel = D3DTA_CURRENT;
    return static_cast<std::uint8_t>(sel | (arg & (D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)));
}

// One channel of a stage, colour or alpha: its op and its three normalised argument bytes.
struct Channel {
    DWORD op;
    std::uint8_t arg[3];
};

// Zeroes the arguments the op does not read.
void TrimArgs(Channel& c)
{
    // Zeroing the unread arguments lets keys that differ only in leftover argument state compare
    // equal, so they share one cached program.
    const unsigned use = ArgsOf(c.op);
    for (unsigned i = 0; i < 3; ++i)
        if (!(use & (1u << i))) c.arg[i] = 0;
}

// Only arguments the op actually reads count, so a TEXTURE selector left in an unused ARG0 does
// not make the stage sample.
bool ReadsTexture(const Channel& c)
{
    if (OpReadsTextureAlpha(c.op)) return true;
    const unsigned use = ArgsOf(c.op);
    for (unsigned i = 0; i < 3; ++i)
        if ((use & (1u << i)) && (c.arg[i] & D3DTA_SELECTMASK) == D3DTA_TEXTURE) return true;
    return false;
}

// Turns the channel into SELECTARG1 of CURRENT with the other arguments zeroed, so the stage
// leaves that channel's value as it was.
void PassCurrent(Channel& c)
{
    c.op = D3DTOP_SELECTARG1;
    c.arg[0] = 0;
    c.arg[1] = D3DTA_CURRENT;
    c.arg[2] = 0;
}

// A vertex colour is used only when COLORVERTEX is on and the format carries that colour;
// otherwise the material value is used. For example, COLOR2 with no specular in the FVF resolves
// to MATERIAL, so the shader never names a missing attribute.
std::uint8_t ResolveSource(DWORD source, bool colorVertex, bool hasDiffuse, bool hasSpecular)
{
    if (colorVertex) {
        if (source == D3DMCS_COLOR1 && hasDiffuse) return D3DMCS_COLOR1;
        if (source == D3DMCS_COLOR2 && hasSpecular) return D3DMCS_COLOR2;
    }
    return D3DMCS_MATERIAL;
}

// Modes above LINEAR collapse to NONE, which PackFog and the generators treat as off.
std::uint8_t FogModeOf(DWORD mode)
{
    return mode <= D3DFOG_LINEAR ? static_cast<std::uint8_t>(mode) : std::uint8_t(D3DFOG_NONE);
}

// Where a stage's coordinates come from and how they are transformed.
void PackCoordinates(FixedFunctionKey::Stage& st, const DWORD* ts, bool pretransformed)
{
    // The low word of TEXCOORDINDEX is the coordinate set and the high word is the generation
    // mode.
    const DWORD tci = ts[D3DTSS_TEXCOORDINDEX];
    const DWORD set = tci & 0xFFFF;
    // A set index past the last stage is stored as kTextureStageCount. texCoordCount is capped at
    // that value, so VertexTexCoords then falls back to (0, 0, 0, 1).
    st.texCoordSet = static_cast<std::uint8_t>(set < kTextureStageCount ? set : kTextureStageCount);
    // After the shift, modes 1 to 3 are the camera-space normal, position and reflection vector.
    // They are kept only for transformed vertices, because pretransformed ones have no camera
    // space.
    const DWORD gen = tci >> 16;
    // Generated coordinates need camera space; sphere maps are not emulated.
    if (!pretransformed && gen >= 1 && gen <= 3) st.texCoordGen = static_cast<std::uint8_t>(gen);
    if (gen > 3)
        TraceUnemulated("texture coordinate generation", tci & 0xFFFF0000, "the stored coordinates are used");
    const DWORD ttff = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
    // The low byte holds the component count. Outside COUNT1..COUNT4 (DISABLE is 0),
    // transformCount stays zero, so no texture matrix is declared or uploaded, and projected stays
    // off as well.
    const DWORD count = ttff & 0xFF;
    if (count >= D3DTTFF_COUNT1 && count <= D3DTTFF_COUNT4) {
        st.transformCount = static_cast<std::uint8_t>(count);
        st.projected = (ttff & D3DTTFF_PROJECTED) != 0;
    }
}

// The viewer model also shapes the reflection vector of generated coordinates.
void PackViewerForReflection(FixedFunctionKey& k, const DWORD* rs)
{
    // Must run after the stages are packed, since it reads their texCoordGen. For a sampling stage
    // that generates a reflection vector, it replaces the localViewer that PackLighting derived
    // from specular with LOCALVIEWER alone.
    for (const auto& st : k.stages)
        if (st.texture && st.texCoordGen == (D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16))
            k.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
}

// Which vertex components the format carries and the size of each
// coordinate set.
void PackVertexFormat(FixedFunctionKey& k, DWORD fvf)
{
    // XYZRHW positions are already screen pixels, so the vertex gets no transform, no lighting and
    // no use of its normal.
    k.pretransformed = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    k.hasNormal = !k.pretransformed && (fvf & D3DFVF_NORMAL) != 0;
    k.hasDiffuse = (fvf & D3DFVF_DIFFUSE) != 0;
    k.hasSpecular = (fvf & D3DFVF_SPECULAR) != 0;
    DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (texCount > kTextureStageCount) texCount = kTextureStageCount;
    k.texCoordCount = static_cast<std::uint8_t>(texCount);
    // Each set's size is a two-bit field at bit 16 + 2i, following the D3DFVF_TEXCOORDSIZE
    // encoding: 0 means 2 floats, 1 means 3, 2 means 4 and 3 means 1. For example, a field of 1
    // for set 1 makes texCoordSize[1] equal 3.
    static const std::uint8_t kSizes[4] = {2, 3, 4, 1};
    for (DWORD i = 0; i < texCount; ++i)
        k.texCoordSize[i] = kSizes[(fvf >> (16 + 2 * i)) & 3];
}

// Specular, and when lit: the viewer model, the material sources and the
// types of the active lights.
void PackLighting(FixedFunctionKey& k, const DeviceState& state)
{
    // Specular is recorded even when the vertex is unlit, because the fragment side adds
    // v_Specular whenever it is on.
    const DWORD* rs = state.renderStates;
    k.specular = rs[D3DRS_SPECULARENABLE] != 0;
    k.lighting = !k.pretransformed && rs[D3DRS_LIGHTING] != 0;
    if (k.lighting) {
        k.localViewer = k.specular && rs[D3DRS_LOCALVIEWER] != 0;
        k.normalizeNormals = k.hasNormal && rs[D3DRS_NORMALIZENORMALS] != 0;
        const bool cv = rs[D3DRS_COLORVERTEX] != 0;
        k.diffuseSource = ResolveSource(rs[D3DRS_DIFFUSEMATERIALSOURCE], cv, k.hasDiffuse, k.hasSpecular);
        k.ambientSource = ResolveSource(rs[D3DRS_AMBIENTMATERIALSOURCE], cv, k.hasDiffuse, k.hasSpecular);
        k.emissiveSource = ResolveSource(rs[D3DRS_EMISSIVEMATERIALSOURCE], cv, k.hasDiffuse, k.hasSpecular);
        if (k.specular)
            k.specularSource =
                ResolveSource(rs[D3DRS_SPECULARMATERIALSOURCE], cv, k.hasDiffuse, k.hasSpecular);
        // Only point, spot and directional lights are packed, compacted in order, so LightCount
        // stops at the first zero entry. UploadLights applies the same filter, which keeps uniform
        // slot j matched to lightType[j].
        unsigned active[kMaxActiveLights];
        const unsigned n = state.ActiveLights(active);
        unsigned used = 0;
        for (unsigned i = 0; i < n; ++i) {
            const DWORD type = state.lights[active[i]].Type;
            if (type >= D3DLIGHT_POINT && type <= D3DLIGHT_DIRECTIONAL)
                k.lightType[used++] = static_cast<std::uint8_t>(type);
        }
    }
}

// Table fog, else vertex fog, else fog from the specular alpha.
void PackFog(FixedFunctionKey& k, const DWORD* rs)
{
    // Table fog takes precedence. Vertex fog applies only when the table mode is NONE and the
    // vertices are transformed; when neither applies, enabled fog takes its factor from the
    // specular alpha. With FOGENABLE off, all three fields stay zero.
    if (rs[D3DRS_FOGENABLE]) {
        k.fogTableMode = FogModeOf(rs[D3DRS_FOGTABLEMODE]);
        if (!k.fogTableMode) {
            k.fogVertexMode = k.pretransformed ? 0 : FogModeOf(rs[D3DRS_FOGVERTEXMODE]);
            if (k.fogVertexMode)
                k.rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
            else
                k.fogFromSpecular = 1;
        }
    }
}

void PackAlphaTest(FixedFunctionKey& k, const DWORD* rs)
{
    // ALWAYS, and any value outside NEVER..LESSEQUAL-to-NOTEQUAL-to-GREATEREQUAL, leaves alphaFunc
    // at zero, so no test is generated; ALWAYS would pass every pixel anyway.
    if (rs[D3DRS_ALPHATESTENABLE]) {
        const DWORD f = rs[D3DRS_ALPHAFUNC];
        if (f >= D3DCMP_NEVER && f < D3DCMP_ALWAYS) k.alphaFunc = static_cast<std::uint8_t>(f);
    }
}

// A stage's colour and alpha channels as set; false where the colour op ends
// the chain.
bool ReadStageChannels(const DWORD* ts, Channel& color, Channel& alpha)
{
    // The colour op is read first. DISABLE or an unknown value ends the chain before alpha is
    // read, so this stage and every later one stay zero in the key.
    color = Channel{ts[D3DTSS_COLOROP],
                    {NormaliseArg(ts[D3DTSS_COLORARG0]), NormaliseArg(ts[D3DTSS_COLORARG1]),
                     NormaliseArg(ts[D3DTSS_COLORARG2])}};
    if (!IsKnownOp(color.op) || color.op == D3DTOP_DISABLE) return false;
    alpha = Channel{ts[D3DTSS_ALPHAOP],
                    {NormaliseArg(ts[D3DTSS_ALPHAARG0]), NormaliseArg(ts[D3DTSS_ALPHAARG1]),
                     NormaliseArg(ts[D3DTSS_ALPHAARG2])}};
    return true;
}

// Ops without emulation pass the current value on, as does a disabled or
// unknown alpha op; colour-only ops select ARG1 on alpha.
void ReplaceUnemulatedOps(Channel& color, Channel& alpha)
{
    // The colour op is handled first. A disabled alpha op on a live colour stage keeps the
    // previous alpha and does not end the chain.
    if (IsUnemulatedOp(color.op)) {
        TraceUnemulated("texture stage colour op", color.op, "the stage passes the current colour on");
        PassCurrent(color);
    }
    if (IsUnemulatedOp(alpha.op))
        TraceUnemulated("texture stage alpha op", alpha.op, "the stage passes the current alpha on");
    if (!IsKnownOp(alpha.op) || alpha.op == D3DTOP_DISABLE || IsUnemulatedOp(alpha.op))
        PassCurrent(alpha);
    else if (IsColorOnlyOp(alpha.op))
        alpha.op = D3DTOP_SELECTARG1;
}

// The stage's ops and arguments, and its texture and coordinates when it
// reads a bound texture.
void StoreStage(FixedFunctionKey::Stage& st, const Channel& color, const Channel& alpha, const DWORD* ts,
                TextureKind kind, bool pretransformed)
{
    // Both ops fit a byte, because by this point they are known ops no larger than LERP.
    st.colorOp = static_cast<std::uint8_t>(color.op);
    st.alphaOp = static_cast<std::uint8_t>(alpha.op);
    for (unsigned a = 0; a < 3; ++a) {
        st.colorArg[a] = color.arg[a];
        st.alphaArg[a] = alpha.arg[a];
    }
    // Only a TEMP result selector sends the stage's output to temp; every other selector writes
    // current.
    st.resultTemp = (ts[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
    // The texture kind and the coordinate state are recorded only when a bound texture is actually
    // read, so unused coordinate settings do not split keys.
    if (kind != TextureKind::None && (ReadsTexture(color) || ReadsTexture(alpha))) {
        st.texture = static_cast<std::uint8_t>(kind);
        PackCoordinates(st, ts, pretransformed);
    }
}

// Texture stage i; false when its colour op ends the chain there.
bool PackStage(FixedFunctionKey& k, const DeviceState& state, DWORD i)
{
    const DWORD* ts = state.stageStates[i];
    Channel color{}, alpha{};
    if (!ReadStageChannels(ts, color, alpha)) return false;
    ReplaceUnemulatedOps(color, alpha);

    const TextureKind kind = state.textureKind[i];
    // When nothing is bound, a channel that would read the texture passes current on instead, so
    // the generated code never refers to an unbound sampler.
    if (kind == TextureKind::None) {
        if (ReadsTexture(color)) PassCurrent(color);
        if (ReadsTexture(alpha)) PassCurrent(alpha);
    }
    // DOTPRODUCT3 also writes its result to alpha (see FragmentStage), so the alpha channel is
    // zeroed to keep its settings out of the key. Op 0 reads no arguments, so ReadsTexture(alpha)
    // is then false.
    if (color.op == D3DTOP_DOTPRODUCT3) alpha = Channel{0, {0, 0, 0}};
    TrimArgs(color);
    TrimArgs(alpha);

    StoreStage(k.stages[i], color, alpha, ts, kind, k.pretransformed != 0);
    return true;
}

// ---------------------------------------------------------------------------
// Small maths on row-vector matrices

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    // Matrices use row vectors, so Multiply(a, b) applies a first and then b; Multiply(world,
    // view) maps object space to eye space.
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// Normals go through the inverse transpose of the upper 3×3; a singular
// matrix keeps its own 3×3. Result row-major, ready for a column-major upload
// read as n * M.
void NormalMatrix(const D3DMATRIX& m, float out[9])
{
    const float a = m._11, b = m._12, c = m._13;
    const float d = m._21, e = m._22, f = m._23;
    const float g = m._31, h = m._32, i = m._33;
    // c00, c01 and c02 are the cofactors of the first row, so the determinant is their expansion
    // along a, b and c.
    const float c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
    const float det = a * c00 + b * c01 + c * c02;
    // A zero, NaN or infinite determinant falls back to the plain 3×3, so normals are still
    // transformed rather than being scaled by an inverse that does not exist.
    if (det == 0.0f || !std::isfinite(det)) {
        const float copy[9] = {a, b, c, d, e, f, g, h, i};
        std::memcpy(out, copy, sizeof copy);
        return;
    }
    const float k = 1.0f / det;
    // Inverse transpose = cofactor matrix / det.
    out[0] = c00 * k;
    out[1] = c01 * k;
    out[2] = c02 * k;
    // Each entry is the cofactor of the matching element. For example, out[3] is the cofactor of
    // d, -(b*i - c*h). Dividing the cofactor matrix by det gives the inverse transpose directly.
    out[3] = (c * h - b * i) * k;
    out[4] = (a * i - c * g) * k;
    out[5] = (b * g - a * h) * k;
    out[6] = (b * f - c * e) * k;
    out[7] = (c * d - a * f) * k;
    out[8] = (a * e - b * d) * k;
}

// ---------------------------------------------------------------------------
// Generator

const char* kArgBase[] = {"v_Diffuse", "current", "tex", "u_TextureFactor", "v_Specular", "temp", "constant"};

// Selectors index kArgBase in D3DTA order: DIFFUSE 0, CURRENT 1, TEXTURE 2, TFACTOR 3, SPECULAR 4,
// TEMP 5. CONSTANT 6 names the per-stage array slot instead. ALPHAREPLICATE is applied before
// COMPLEMENT, so TEXTURE with both gives "(vec4(1.0) - vec4(tex.a))".
std::string ArgExpr(std::uint8_t arg, unsigned stage)
{
    const unsigned sel = arg & D3DTA_SELECTMASK;
    std::string base =
        sel == D3DTA_CONSTANT ? "u_StageConstant[" + std::to_string(stage) + "]" : kArgBase[sel];
    if (arg & D3DTA_ALPHAREPLICATE) base = "vec4(" + base + ".a)";
    if (arg & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
    return base;
}

// The op on swizzle sw ("rgb" or "a") of the argument variables p0..p2.
std::string OpExpr(DWORD op, const std::string& p, const std::string& sw)
{
    // p is "c" or "a", matching the c0..c2 and a0..a2 variables that FragmentStage declares. For
    // example, MODULATE2X on "rgb" gives "c1.rgb * c2.rgb * 2.0". The result is clamped by the
    // stage, not here.
    const std::string a0 = p + "0." + sw, a1 = p + "1." + sw, a2 = p + "2." + sw;
    switch (op) {
    case D3DTOP_SELECTARG1:
        return a1;
    case D3DTOP_SELECTARG2:
        return a2;
    case D3DTOP_MODULATE:
        return a1 + " * " + a2;
    case D3DTOP_MODULATE2X:
        return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X:
        return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD:
        return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED:
        return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X:
        return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT:
        return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH:
        return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA:
        // mix(a2, a1, f) equals a1*f + a2*(1 - f), so the blend ops weight ARG1 by the chosen
        // alpha.
        return "mix(" + a2 + ", " + a1 + ", v_Diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA:
        return "mix(" + a2 + ", " + a1 + ", tex.a)";
    case D3DTOP_BLENDFACTORALPHA:
        return "mix(" + a2 + ", " + a1 + ", u_TextureFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM:
        return a1 + " + " + a2 + " * (1.0 - tex.a)";
    case D3DTOP_BLENDCURRENTALPHA:
        return "mix(" + a2 + ", " + a1 + ", current.a)";
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
        // These four ops use p1.a as a scalar; they only ever reach the colour channel, because
        // they become SELECTARG1 on alpha.
        return a1 + " + " + p + "1.a * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA:
        return a1 + " * " + a2 + " + " + p + "1.a";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
        return "(1.0 - " + p + "1.a) * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
        return "(1.0 - " + a1 + ") * " + a2 + " + " + p + "1.a";
    case D3DTOP_DOTPRODUCT3: {
        // Shifting both arguments by 0.5 and scaling by 4 equals the dot product of the expanded
        // vectors 2x - 1. For example, two copies of (1, 0.5, 0.5) give 4 * 0.25 = 1.
        const std::string d = "4.0 * dot(" + p + "1.rgb - 0.5, " + p + "2.rgb - 0.5)";
        return sw == "a" ? d : "vec3(" + d + ")";
    }
    case D3DTOP_MULTIPLYADD:
        return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP:
        return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    // Any op not listed selects ARG1.
    default:
        return a1;
    }
}

// Indexed by the set's float count, 1 to 4. Each pattern pads the stored components up to a vec4.
const char* kTexCoordExpand[] = {"", "vec4(%s.x, 1.0, 0.0, 0.0)", "vec4(%s.xy, 1.0, 0.0)",
                                 "vec4(%s.xyz, 1.0)", "%s"};

std::string Expand(unsigned size, const std::string& name)
{
    // A size outside 1..4 uses the two-float pattern. For example, size 3 with "a_TexCoord1" gives
    // "vec4(a_TexCoord1.xyz, 1.0)".
    std::string pattern = kTexCoordExpand[size < 1 || size > 4 ? 2 : size];
    const std::size_t at = pattern.find("%s");
    return pattern.replace(at, 2, name);
}

bool StageSamples(const FixedFunctionKey::Stage& s)
{
    return s.texture != 0;
}

// Pretransformed vertices have no eye space. Lighting needs N, and otherwise only a sampling stage
// that generates normal or reflection coordinates needs it.
bool NeedsEyeNormal(const FixedFunctionKey& k)
{
    if (k.pretransformed) return false;
    if (k.lighting) return true;
    for (const auto& s : k.stages)
        if (StageSamples(s) && (s.texCoordGen == (D3DTSS_TCI_CAMERASPACENORMAL >> 16) ||
                                s.texCoordGen == (D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16)))
            return true;
    return false;
}

// Counts the leading nonzero light types; PackLighting fills them without gaps.
unsigned LightCount(const FixedFunctionKey& k)
{
    unsigned n = 0;
    while (n < kMaxActiveLights && k.lightType[n] != 0)
        ++n;
    return n;
}

// The attribute names returned here are declared only when the format has them, which
// ResolveSource guarantees before a source gets here.
const char* SourceExpr(std::uint8_t source, const char* material)
{
    if (source == D3DMCS_COLOR1) return "a_Diffuse";
    if (source == D3DMCS_COLOR2) return "a_Specular";
    return material;
}

// u_FogParams holds (start, end, density, 1 / (end - start)). Linear fog is (end - depth) / (end -
// start); with start 10, end 110 and depth 60 that gives 0.5. EXP2 squares the scaled depth by
// multiplying it by itself.
std::string FogFactorExpr(std::uint8_t mode, const std::string& depth)
{
    switch (mode) {
    case D3DFOG_EXP:
        return "exp(-(" + depth + ") * u_FogParams.z)";
    case D3DFOG_EXP2:
        return "exp(-((" + depth + ") * u_FogParams.z) * ((" + depth + ") * u_FogParams.z))";
    default:
        return "(u_FogParams.y - (" + depth + ")) * u_FogParams.w";
    }
}

// The vertex stage's inputs, uniforms and outputs for the key.
std::string VertexDeclarations(const FixedFunctionKey& k, unsigned lights, bool eyeNormal)
{
    // Attribute locations are fixed, whatever the key: 0 position, 1 normal, 2 diffuse, 3
    // specular, and kAttribTexCoord0 + set for each coordinate set.
    std::string s;
    s += "layout(location = 0) in vec4 a_Position;\n";
    if (k.hasNormal && eyeNormal) s += "layout(location = 1) in vec3 a_Normal;\n";
    if (k.hasDiffuse) s += "layout(location = 2) in vec4 a_Diffuse;\n";
    if (k.hasSpecular) s += "layout(location = 3) in vec4 a_Specular;\n";
    // A set is declared only when a sampling stage reads stored coordinates and the format
    // actually has that set. That happens when the stage has no generation, or when the vertices
    // are pretransformed, where generation is ignored.
    bool setUsed[kTextureStageCount] = {};
    for (const auto& st : k.stages)
        if (StageSamples(st) && (st.texCoordGen == 0 || k.pretransformed) && st.texCoordSet < k.texCoordCount)
            setUsed[st.texCoordSet] = true;
    for (unsigned i = 0; i < kTextureStageCount; ++i)
        if (setUsed[i])
            s += "layout(location = " + std::to_string(kAttribTexCoord0 + i) + ") in vec4 a_TexCoord" +
                 std::to_string(i) + ";\n";

    // u_Viewport is always declared, because both the pretransformed mapping and the pixel-centre
    // shift in GenerateVertex use it.
    s += "uniform vec4 u_Viewport;\n";
    if (!k.pretransformed) s += "uniform mat4 u_WorldView;\nuniform mat4 u_Projection;\n";
    if (eyeNormal) s += "uniform mat3 u_NormalMatrix;\n";
    if (k.lighting) {
        s += "uniform vec4 u_Ambient;\nuniform vec4 u_MatDiffuse;\nuniform vec4 u_MatAmbient;\n"
             "uniform vec4 u_MatSpecular;\nuniform vec4 u_MatEmissive;\nuniform float u_MatPower;\n";
        // The arrays have one slot per key light, and Locate derives lightCount from the same key,
        // so uploads match the declared size.
        if (lights) {
            const std::string n = "[" + std::to_string(lights) + "]";
            s += "uniform vec4 u_LightDiffuse" + n + ";\nuniform vec4 u_LightSpecular" + n +
                 ";\nuniform vec4 u_LightAmbient" + n + ";\nuniform vec4 u_LightPosition" + n +
                 ";\nuniform vec4 u_LightDirection" + n + ";\nuniform vec4 u_LightAttenuation" + n +
                 ";\nuniform vec4 u_LightSpot" + n + ";\n";
        }
    }
    // Only vertex fog reads u_FogParams here; table fog declares it on the fragment side.
    if (k.fogVertexMode) s += "uniform vec4 u_FogParams;\n";
    for (unsigned i = 0; i < kTextureStageCount; ++i)
        if (StageSamples(k.stages[i]) && k.stages[i].transformCount)
            s += "uniform mat4 u_TexMatrix" + std::to_string(i) + ";\n";

    // v_Diffuse and v_Specular are always written, because the fragment side always declares them
    // and starts its chain from v_Diffuse.
    s += "out vec4 v_Diffuse;\nout vec4 v_Specular;\n";
    for (unsigned i = 0; i < kTextureStageCount; ++i)
        if (StageSamples(k.stages[i])) s += "out vec4 v_TexCoord" + std::to_string(i) + ";\n";
    if (k.fogVertexMode || k.fogFromSpecular) s += "out float v_Fog;\n";
    return s;
}

// The clip position, and the eye-space normal N where something needs it.
std::string VertexPosition(const FixedFunctionKey& k, bool eyeNormal)
{
    std::string s;
    s += "    vec4 clip;\n";
    if (k.pretransformed) {
        // Screen pixels of the render target; the viewport transform is undone
        // so that x, y land on the pixels they name.
        s += "    float w = a_Position.w != 0.0 ? 1.0 / a_Position.w : 1.0;\n"
             "    vec2 ndc = vec2((a_Position.x - u_Viewport.x) / u_Viewport.z * 2.0 - 1.0,\n"
             "                    1.0 - (a_Position.y - u_Viewport.y) / u_Viewport.w * 2.0);\n"
             "    clip = vec4(ndc * w, a_Position.z * w, w);\n";
    } else {
        // P is the eye-space position; lights, vertex fog and generated coordinates reuse it.
        s += "    vec3 P = (u_WorldView * vec4(a_Position.xyz, 1.0)).xyz;\n"
             "    clip = u_Projection * vec4(P, 1.0);\n";
    }
    if (eyeNormal) {
        // Example of the pretransformed mapping: with viewport X 0 and width 640, x = 320 gives
        // ndc x 0; y = Y gives ndc y 1. Multiplying by w = 1/rhw makes the perspective divide
        // return exactly these values.
        if (k.hasNormal) {
            s += "    vec3 N = u_NormalMatrix * a_Normal;\n";
            if (k.normalizeNormals) s += "    if (dot(N, N) > 0.0) N = normalize(N);\n";
        } else {
            // Without a normal, N is zero, so NdotL is never positive and only ambient and
            // emissive light reach the vertex.
            s += "    vec3 N = vec3(0.0);\n";
        }
    }
    return s;
}

// One light's ambient, diffuse and (with specular on) specular share,
// added to the sums.
std::string VertexLight(const FixedFunctionKey& k, unsigned i)
{
    // L points from the vertex toward the light, and att scales the light's ambient as well as its
    // diffuse and specular.
    std::string s;
    const std::string n = "[" + std::to_string(i) + "]";
    s += "    {\n";
    if (k.lightType[i] == D3DLIGHT_DIRECTIONAL) {
        // A directional light has no position, range or attenuation; L is its negated direction.
        s += "        vec3 L = -u_LightDirection" + n + ".xyz;\n        float att = 1.0;\n";
    } else {
        // Beyond the range the light does nothing. The attenuation is
        // capped so that a zero denominator cannot turn into inf * 0.
        s += "        vec3 toLight = u_LightPosition" + n +
             ".xyz - P;\n"
             "        float dist = length(toLight);\n"
             "        vec3 L = dist > 0.0 ? toLight / dist : vec3(0.0);\n"
             "        vec4 at = u_LightAttenuation" +
             n +
             ";\n"
             "        float att = dist <= u_LightPosition" +
             n +
             ".w\n"
             "            ? 1.0 / max(at.x + at.y * dist + at.z * dist * dist, 1e-20) : 0.0;\n";
        // sp holds (cos(Theta/2), cos(Phi/2), Falloff) from PackLight. Inside the inner cone spot
        // is 1 and outside the outer cone it is 0. Halfway between, it is pow(0.5, Falloff).
        if (k.lightType[i] == D3DLIGHT_SPOT) {
            s += "        vec4 sp = u_LightSpot" + n +
                 ";\n"
                 "        float rho = dot(-L, u_LightDirection" +
                 n +
                 ".xyz);\n"
                 "        float spot = rho > sp.x ? 1.0 : (rho <= sp.y ? 0.0\n"
                 "            : pow((rho - sp.y) / (sp.x - sp.y), sp.z));\n"
                 "        att *= spot;\n";
        }
    }
    // Ambient is added whichever way the surface faces; diffuse and specular only when N faces L.
    s += "        float NdotL = dot(N, L);\n"
         "        ambient += u_LightAmbient" +
         n +
         ".rgb * att;\n"
         "        if (NdotL > 0.0) {\n"
         "            diffuse += u_LightDiffuse" +
         n + ".rgb * (NdotL * att);\n";
    if (k.specular) {
        // toEye exists only when specular is on and there are lights, which is the only case in
        // which this branch is emitted. A power of 0 gives 1 without calling pow.
        s += "            vec3 H = toEye + L;\n"
             "            H = dot(H, H) > 0.0 ? normalize(H) : H;\n"
             "            float NdotH = max(dot(N, H), 0.0);\n"
             "            float s = u_MatPower > 0.0 ? pow(NdotH, u_MatPower) : 1.0;\n"
             "            specular += u_LightSpecular" +
             n + ".rgb * (s * att);\n";
    }
    s += "        }\n    }\n";
    return s;
}

// The diffuse and specular colours: lit by the material and the lights, or
// the vertex's own.
std::string VertexColours(const FixedFunctionKey& k, unsigned lights)
{
    std::string s;
    // A format without diffuse acts as opaque white, and one without specular acts as zero.
    const std::string vertexDiffuse = k.hasDiffuse ? "a_Diffuse" : "vec4(1.0)";
    const std::string vertexSpecular = k.hasSpecular ? "a_Specular" : "vec4(0.0)";
    if (k.lighting) {
        s += "    vec4 Cd = " + std::string(SourceExpr(k.diffuseSource, "u_MatDiffuse")) + ";\n";
        s += "    vec4 Ca = " + std::string(SourceExpr(k.ambientSource, "u_MatAmbient")) + ";\n";
        s += "    vec4 Ce = " + std::string(SourceExpr(k.emissiveSource, "u_MatEmissive")) + ";\n";
        if (k.specular)
            s += "    vec4 Cs = " + std::string(SourceExpr(k.specularSource, "u_MatSpecular")) + ";\n";
        s += "    vec3 diffuse = vec3(0.0);\n    vec3 ambient = vec3(0.0);\n    vec3 specular = vec3(0.0);\n";
        if (k.specular && lights) {
            // With a local viewer, toEye points from the vertex to the eye at the origin.
            // Otherwise it is a fixed direction, so highlights do not depend on vertex position.
            s += k.localViewer ? "    vec3 toEye = dot(P, P) > 0.0 ? -normalize(P) : vec3(0.0);\n"
                               : "    vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
        }
        for (unsigned i = 0; i < lights; ++i) {
            s += VertexLight(k, i);
        }
        // Emissive plus material ambient times the global and per-light ambient, plus diffuse
        // times the light sum, clamped. Alpha comes from the diffuse source alone.
        s += "    v_Diffuse = vec4(clamp(Ce.rgb + Ca.rgb * (u_Ambient.rgb + ambient) + Cd.rgb * diffuse, "
             "0.0, 1.0),\n"
             "                     clamp(Cd.a, 0.0, 1.0));\n";
        // The specular alpha is the vertex's own, so the output alpha does not depend on lighting.
        if (k.specular)
            s += "    v_Specular = vec4(clamp(Cs.rgb * specular, 0.0, 1.0), " + vertexSpecular + ".a);\n";
        else
            s += "    v_Specular = vec4(0.0, 0.0, 0.0, " + vertexSpecular + ".a);\n";
    } else {
        s += "    v_Diffuse = " + vertexDiffuse + ";\n    v_Specular = " + vertexSpecular + ";\n";
    }
    return s;
}

// Each sampling stage's texture coordinates: generated or the vertex's set,
// through the stage's texture matrix.
std::string VertexTexCoords(const FixedFunctionKey& k)
{
    std::string s;
    for (unsigned i = 0; i < kTextureStageCount; ++i) {
        const auto& st = k.stages[i];
        if (!StageSamples(st)) continue;
        const std::string out = "v_TexCoord" + std::to_string(i);
        std::string tc;
        // Pretransformed vertices ignore generation here as well, matching PackCoordinates, which
        // never stores it for them.
        const unsigned gen = k.pretransformed ? 0 : st.texCoordGen;
        if (gen == (D3DTSS_TCI_CAMERASPACENORMAL >> 16)) {
            tc = "vec4(N, 1.0)";
        } else if (gen == (D3DTSS_TCI_CAMERASPACEPOSITION >> 16)) {
            tc = "vec4(P, 1.0)";
        } else if (gen == (D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16)) {
            // The names carry the stage index so that several reflecting stages do not declare the
            // same variable twice.
            s += "    vec3 I" + std::to_string(i) +
                 (k.localViewer ? " = dot(P, P) > 0.0 ? normalize(P) : vec3(0.0, 0.0, 1.0);\n"
                                : " = vec3(0.0, 0.0, 1.0);\n");
            s += "    vec3 Nr" + std::to_string(i) + " = dot(N, N) > 0.0 ? normalize(N) : N;\n";
            tc = "vec4(reflect(I" + std::to_string(i) + ", Nr" + std::to_string(i) + "), 1.0)";
        } else if (st.texCoordSet < k.texCoordCount) {
            tc = Expand(k.texCoordSize[st.texCoordSet], "a_TexCoord" + std::to_string(st.texCoordSet));
        } else {
            tc = "vec4(0.0, 0.0, 0.0, 1.0)";
        }
        // The row-major Direct3D matrix is uploaded untransposed, so GLSL reads its transpose, and
        // M * tc here equals the row-vector product tc * M.
        if (st.transformCount) tc = "u_TexMatrix" + std::to_string(i) + " * " + tc;
        s += "    " + out + " = " + tc + ";\n";
    }
    return s;
}

// The vertex fog factor: from the depth by the fog mode, or the specular alpha.
std::string VertexFog(const FixedFunctionKey& k)
{
    std::string s;
    if (k.fogVertexMode) {
        // Range fog uses the distance to the eye; otherwise the eye-space z is the depth.
        const std::string depth = k.rangeFog ? "length(P)" : "P.z";
        s += "    v_Fog = " + FogFactorExpr(k.fogVertexMode, depth) + ";\n";
    } else if (k.fogFromSpecular) {
        // Without a specular attribute, the factor is 1, which leaves the colour unfogged.
        s += std::string("    v_Fog = ") + (k.hasSpecular ? "a_Specular.a" : "1.0") + ";\n";
    }
    return s;
}

std::string GenerateVertex(const FixedFunctionKey& k)
{
    std::string s = "#version 330 core\n";
    // Unlit keys get no light code even if lightType entries are set.
    const unsigned lights = k.lighting ? LightCount(k) : 0;
    const bool eyeNormal = NeedsEyeNormal(k);

    s += VertexDeclarations(k, lights, eyeNormal);
    s += "void main()\n{\n";
    s += VertexPosition(k, eyeNormal);
    s += VertexColours(k, lights);
    s += VertexTexCoords(k);
    s += VertexFog(k);

    // Direct3D pixel centres sit on integer coordinates, GL's half a pixel
    // further; every target is stored upside down, so y is mirrored too.
    s += "    clip.x += clip.w / u_Viewport.z;\n"
         "    clip.y = -clip.y + clip.w / u_Viewport.w;\n";
    // When the driver keeps GL's -1..1 depth range, z is remapped: z = 0 becomes -w and z = w
    // stays w.
    if (!k.clipZeroToOne) s += "    clip.z = 2.0 * clip.z - clip.w;\n";
    s += "    gl_Position = clip;\n}\n";
    return s;
}

// The fragment inputs and uniforms the stages, the fog and the alpha test
// use, and the output.
std::string FragmentDeclarations(const FixedFunctionKey& k)
{
    // The loop stops at the first stage with colour op 0, as GenerateFragment does, so uniforms of
    // dead stages are not declared.
    std::string s;
    s += "in vec4 v_Diffuse;\nin vec4 v_Specular;\n";
    bool usesTFactor = false, usesConstant = false;
    for (unsigned i = 0; i < kTextureStageCount; ++i) {
        const auto& st = k.stages[i];
        if (st.colorOp == 0) break;
        if (StageSamples(st)) {
            s += "in vec4 v_TexCoord" + std::to_string(i) + ";\n";
            s += std::string("uniform ") +
                 (st.texture == std::uint8_t(TextureKind::Cube) ? "samplerCube" : "sampler2D") +
                 " u_Texture" + std::to_string(i) + ";\n";
        }
        for (unsigned a = 0; a < 3; ++a) {
            for (std::uint8_t arg : {st.colorArg[a], st.alphaArg[a]}) {
                usesTFactor |= (arg & D3DTA_SELECTMASK) == D3DTA_TFACTOR;
                usesConstant |= (arg & D3DTA_SELECTMASK) == D3DTA_CONSTANT;
            }
        }
        // BLENDFACTORALPHA reads u_TextureFactor.a inside OpExpr, not through an argument, so it
        // is checked separately.
        usesTFactor |= st.colorOp == D3DTOP_BLENDFACTORALPHA || st.alphaOp == D3DTOP_BLENDFACTORALPHA;
    }
    if (usesTFactor) s += "uniform vec4 u_TextureFactor;\n";
    // The constant array is declared whole, because ArgExpr indexes it by stage number.
    if (usesConstant) s += "uniform vec4 u_StageConstant[8];\n";
    if (k.fogVertexMode || k.fogFromSpecular) s += "in float v_Fog;\n";
    if (k.fogVertexMode || k.fogFromSpecular || k.fogTableMode) s += "uniform vec4 u_FogColor;\n";
    // u_FogTableW is set by UploadTransforms from the projection matrix.
    if (k.fogTableMode) s += "uniform vec4 u_FogParams;\nuniform float u_FogTableW;\n";
    if (k.alphaFunc) s += "uniform float u_AlphaRef;\n";
    s += "layout(location = 0) out vec4 o_Color;\n";
    return s;
}

// One texture stage: its sample, its arguments, and its colour and alpha
// operations written into current or temp.
std::string FragmentStage(const FixedFunctionKey::Stage& st, unsigned i)
{
    std::string s;
    const std::string n = std::to_string(i);
    s += "    {\n";
    if (StageSamples(st)) {
        const std::string tc = "v_TexCoord" + n;
        std::string coord;
        // A cube texture takes the vector as a direction. A projected 2D lookup divides by the
        // last component the transform produced: count 3 divides by .z, and count 4 by .w.
        if (st.texture == std::uint8_t(TextureKind::Cube)) {
            coord = tc + ".xyz";
        } else if (st.projected && st.transformCount >= 2) {
            static const char* kLast[] = {"", "x", "y", "z", "w"};
            coord = tc + ".xy / " + tc + "." + kLast[st.transformCount];
        } else {
            coord = tc + ".xy";
        }
        s += "        vec4 tex = texture(u_Texture" + n + ", " + coord + ");\n";
    }
    for (unsigned a = 0; a < 3; ++a)
        if (ArgsOf(st.colorOp) & (1u << a))
            s += "        vec4 c" + std::to_string(a) + " = " + ArgExpr(st.colorArg[a], i) + ";\n";
    // For DOTPRODUCT3, PackStage zeroed the alpha channel, so no alpha arguments are built and
    // alpha takes rgb.r.
    const bool dot3 = st.colorOp == D3DTOP_DOTPRODUCT3;
    if (!dot3)
        for (unsigned a = 0; a < 3; ++a)
            if (ArgsOf(st.alphaOp) & (1u << a))
                s += "        vec4 a" + std::to_string(a) + " = " + ArgExpr(st.alphaArg[a], i) + ";\n";
    s += "        vec3 rgb = " + OpExpr(st.colorOp, "c", "rgb") + ";\n";
    // DOTPRODUCT3 on colour writes the dot product into alpha as well.
    s += std::string("        float alpha = ") + (dot3 ? "rgb.r" : OpExpr(st.alphaOp, "a", "a")) + ";\n";
    // Clamping after each stage keeps every intermediate value within 0..1.
    s += std::string("        ") + (st.resultTemp ? "temp" : "current") +
         " = clamp(vec4(rgb, alpha), 0.0, 1.0);\n    }\n";
    return s;
}

std::string GenerateFragment(const FixedFunctionKey& k)
{
    std::string s = "#version 330 core\n";
    s += FragmentDeclarations(k);

    // The chain starts from the vertex diffuse, and temp starts at zero.
    s += "void main()\n{\n    vec4 current = v_Diffuse;\n    vec4 temp = vec4(0.0);\n";
    for (unsigned i = 0; i < kTextureStageCount; ++i) {
        if (k.stages[i].colorOp == 0) break;
        s += FragmentStage(k.stages[i], i);
    }
    // Specular is added after every stage, and before the alpha test and fog.
    if (k.specular) s += "    current.rgb = min(current.rgb + v_Specular.rgb, 1.0);\n";
    if (k.alphaFunc) {
        // Indexed by D3DCMP value. NEVER emits a discard of its own, and ALWAYS is never stored in
        // the key.
        static const char* kCompare[] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        const char* cmp = kCompare[k.alphaFunc];
        // The test works on the 8-bit alpha against the 8-bit reference.
        s += "    float alpha8 = floor(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5);\n";
        // u_AlphaRef is 0..255, so for example an alpha of 0.5 becomes floor(128.0) = 128 before
        // the comparison.
        if (k.alphaFunc == D3DCMP_NEVER)
            s += "    discard;\n";
        else
            s += std::string("    if (!(alpha8 ") + cmp + " u_AlphaRef)) discard;\n";
    }
    if (k.fogTableMode) {
        // With a perspective projection (u_FogTableW 1), depth is eye w recovered from
        // gl_FragCoord.w; otherwise it is the window z.
        s += "    float fogDepth = u_FogTableW > 0.5 ? 1.0 / gl_FragCoord.w : gl_FragCoord.z;\n";
        s += "    float fog = clamp(" + FogFactorExpr(k.fogTableMode, "fogDepth") + ", 0.0, 1.0);\n";
        // A factor of 1 keeps the surface colour, and 0 gives the fog colour.
        s += "    current.rgb = mix(u_FogColor.rgb, current.rgb, fog);\n";
    } else if (k.fogVertexMode || k.fogFromSpecular) {
        s += "    current.rgb = mix(u_FogColor.rgb, current.rgb, clamp(v_Fog, 0.0, 1.0));\n";
    }
    s += "    o_Color = current;\n}\n";
    return s;
}

// ---------------------------------------------------------------------------
// GL helpers

bool Compile(GLuint shader, const std::string& text, std::string& error)
{
    // error is written only on failure. The shader object is left for the caller to delete.
    const char* src = text.c_str();
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return true;
    GLint len = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
    std::vector<char> log(static_cast<std::size_t>(len > 0 ? len : 1), '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    error = std::string("fixed-function shader did not compile: ") + log.data();
    return false;
}

} // namespace

// ---------------------------------------------------------------------------

bool FixedFunctionKey::operator==(const FixedFunctionKey& other) const
{
    // A byte comparison is sound only because every key is zeroed before it is filled and, as the
    // static_assert in BuildFixedFunctionKey checks, the type has no padding bits that could
    // differ.
    return std::memcmp(this, &other, sizeof *this) == 0;
}

std::size_t FixedFunctionKeyHash::operator()(const FixedFunctionKey& key) const
{
    // Hashes exactly the bytes that operator== compares, xor-ing each byte in and then
    // multiplying, so equal keys hash equally.
    const auto* p = reinterpret_cast<const unsigned char*>(&key);
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < sizeof key; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

FixedFunctionKey BuildFixedFunctionKey(const DeviceState& state)
{
    static_assert(std::has_unique_object_representations_v<FixedFunctionKey>);
    FixedFunctionKey k;
    // Fields the packers skip stay zero; the generators read zero as off, and the byte comparison
    // relies on it.
    std::memset(&k, 0, sizeof k);
    const DWORD* rs = state.renderStates;

    // The vertex format goes first, because lighting, fog and the stages read pretransformed,
    // hasNormal and the colour flags. The reflection viewer goes last, because it reads the packed
    // stages.
    PackVertexFormat(k, state.fvf);
    k.clipZeroToOne = state.clipZeroToOne ? 1 : 0;
    PackLighting(k, state);
    PackFog(k, rs);
    PackAlphaTest(k, rs);
    for (DWORD i = 0; i < kTextureStageCount; ++i)
        if (!PackStage(k, state, i)) break;
    PackViewerForReflection(k, rs);
    return k;
}

FixedFunctionKey BuildFixedFunctionVertexKey(const DeviceState& state)
{
    // A key for a program whose pixel side comes from elsewhere: only vertex outputs matter.
    FixedFunctionKey k = BuildFixedFunctionKey(state);
    // The pixel side belongs to the shader; table fog and the alpha test are
    // the caller's.
    k.alphaFunc = 0;
    k.fogTableMode = 0;
    // Reset to what PackLighting would set, because PackViewerForReflection below re-derives it
    // from the rewritten stages.
    k.localViewer = k.lighting && k.specular && state.renderStates[D3DRS_LOCALVIEWER] != 0;
    for (DWORD i = 0; i < kTextureStageCount; ++i) {
        FixedFunctionKey::Stage& st = k.stages[i];
        // Zeroing drops ops and arguments, and Tex2D makes every stage output coordinates. States
        // that differ only in blending therefore share one vertex key.
        std::memset(&st, 0, sizeof st);
        st.texture = static_cast<std::uint8_t>(TextureKind::Tex2D);
        PackCoordinates(st, state.stageStates[i], k.pretransformed != 0);
    }
    PackViewerForReflection(k, state.renderStates);
    return k;
}

FixedFunctionSource GenerateFixedFunctionSource(const FixedFunctionKey& key)
{
    return FixedFunctionSource{GenerateVertex(key), GenerateFragment(key)};
}

// ---------------------------------------------------------------------------
// Programs

struct FixedFunctionProgram::Impl {
    // A location of -1 means the program lacks that uniform. GL ignores glUniform calls at -1, so
    // uploads need no check of their own.
    GLint viewport = -1;
    GLint worldView = -1, projection = -1, normalMatrix = -1;
    GLint ambient = -1, matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, matPower = -1;
    GLint lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightPosition = -1, lightDirection = -1,
          lightAttenuation = -1, lightSpot = -1;
    GLint fogParams = -1, fogColor = -1, fogTableW = -1;
    GLint textureFactor = -1, stageConstant = -1, alphaRef = -1;
    GLint texMatrix[kTextureStageCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Number of light slots to upload; 0 makes UploadFixedFunctionUniforms skip the lights
    // entirely.
    unsigned lightCount = 0;

    // What was uploaded last, by whom.
    const DeviceState* source = nullptr;
    // The source state's group serials at the last upload, compared in
    // UploadFixedFunctionUniforms.
    std::uint64_t serial[kGroupCount] = {};
    // The view matrix the lights were last transformed by; a change means the light positions must
    // be uploaded again.
    D3DMATRIX lightsView{};
    D3DMATRIX lastWorld{}, lastView{}, lastProjection{};
    D3DMATRIX lastTexture[kTextureStageCount] = {};
    RenderStateUniforms renderValues{};
    float constants[kTextureStageCount][4] = {};
};

// owned decides whether the destructor deletes the GL program: Get creates owned programs, and
// Attach borrows one.
FixedFunctionProgram::FixedFunctionProgram(const FixedFunctionKey& key, unsigned int program, bool owned)
    : m_key(key), m_program(program), m_owned(owned), m_impl(std::make_unique<Impl>())
{
}

FixedFunctionProgram::~FixedFunctionProgram()
{
    if (m_program && m_owned) glDeleteProgram(m_program);
}

// Wraps an already linked program that the caller keeps, with the key that describes its uniforms.
std::unique_ptr<FixedFunctionProgram> FixedFunctionProgram::Attach(const FixedFunctionKey& key,
                                                                   unsigned int program)
{
    std::unique_ptr<FixedFunctionProgram> p(new FixedFunctionProgram(key, program, false));
    p->Locate();
    return p;
}

void FixedFunctionProgram::Locate()
{
    Impl& im = *m_impl;
    const GLuint prog = m_program;
    auto loc = [prog](const char* name) { return glGetUniformLocation(prog, name); };
    im.viewport = loc("u_Viewport");
    im.worldView = loc("u_WorldView");
    im.projection = loc("u_Projection");
    im.normalMatrix = loc("u_NormalMatrix");
    im.ambient = loc("u_Ambient");
    im.matDiffuse = loc("u_MatDiffuse");
    im.matAmbient = loc("u_MatAmbient");
    im.matSpecular = loc("u_MatSpecular");
    im.matEmissive = loc("u_MatEmissive");
    im.matPower = loc("u_MatPower");
    im.lightDiffuse = loc("u_LightDiffuse");
    im.lightSpecular = loc("u_LightSpecular");
    im.lightAmbient = loc("u_LightAmbient");
    im.lightPosition = loc("u_LightPosition");
    im.lightDirection = loc("u_LightDirection");
    im.lightAttenuation = loc("u_LightAttenuation");
    im.lightSpot = loc("u_LightSpot");
    im.fogParams = loc("u_FogParams");
    im.fogColor = loc("u_FogColor");
    im.fogTableW = loc("u_FogTableW");
    im.textureFactor = loc("u_TextureFactor");
    im.stageConstant = loc("u_StageConstant");
    im.alphaRef = loc("u_AlphaRef");
    // The light arrays are sized by the key; a shader half has none of them.
    im.lightCount = m_key.lighting && im.lightDiffuse >= 0 ? LightCount(m_key) : 0;
    // glUniform1i writes to the program in use, so the program is bound while each u_TextureN is
    // pointed at unit N, and the previous binding is restored afterwards.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(prog);
    for (unsigned i = 0; i < kTextureStageCount; ++i) {
        im.texMatrix[i] = loc(("u_TexMatrix" + std::to_string(i)).c_str());
        const GLint sampler = loc(("u_Texture" + std::to_string(i)).c_str());
        if (sampler >= 0) glUniform1i(sampler, static_cast<GLint>(i));
    }
    glUseProgram(static_cast<GLuint>(previous));
}

FixedFunctionCache::FixedFunctionCache() = default;

FixedFunctionCache::~FixedFunctionCache() = default;

void FixedFunctionCache::Clear()
{
    // The last-hit pointers refer into the map, so they are cleared along with it.
    m_programs.clear();
    m_lastKey = nullptr;
    m_lastProgram = nullptr;
}

FixedFunctionProgram* FixedFunctionCache::Get(const FixedFunctionKey& key)
{
    // The fast path repeats the byte comparison against the last key found.
    if (m_lastKey && *m_lastKey == key) return m_lastProgram;
    auto it = m_programs.find(key);
    if (it == m_programs.end()) {
        // m_builds counts build attempts, including ones that fail.
        ++m_builds;
        const FixedFunctionSource src = GenerateFixedFunctionSource(key);
        std::unique_ptr<FixedFunctionProgram> built;
        const GLuint vs = glCreateShader(GL_VERTEX_SHADER);
        const GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
        // The fragment shader is not compiled when the vertex shader fails; m_lastError holds the
        // first failure.
        if (Compile(vs, src.vertex, m_lastError) && Compile(fs, src.fragment, m_lastError)) {
            const GLuint prog = glCreateProgram();
            glAttachShader(prog, vs);
            glAttachShader(prog, fs);
            glLinkProgram(prog);
            // The shaders are detached and deleted after linking; the program keeps what it
            // linked.
            glDetachShader(prog, vs);
            glDetachShader(prog, fs);
            GLint ok = GL_FALSE;
            glGetProgramiv(prog, GL_LINK_STATUS, &ok);
            if (ok == GL_TRUE) {
                built.reset(new FixedFunctionProgram(key, prog, true));
                built->Locate();
            } else {
                GLint len = 0;
                glGetProgramiv(prog, GL_INFO_LOG_LENGTH, &len);
                std::vector<char> log(static_cast<std::size_t>(len > 0 ? len : 1), '\0');
                glGetProgramInfoLog(prog, static_cast<GLsizei>(log.size()), nullptr, log.data());
                m_lastError = std::string("fixed-function program did not link: ") + log.data();
                glDeleteProgram(prog);
            }
        }
        glDeleteShader(vs);
        glDeleteShader(fs);
        // A failure stores a null program under the key, so later Get calls for that key return
        // null without building again.
        it = m_programs.emplace(key, std::move(built)).first;
    }
    m_lastKey = &it->first;
    m_lastProgram = it->second.get();
    return m_lastProgram;
}

// Colours go through ColorToFloats, and the fog values are floats stored as DWORD bits. For
// example, start 10 and end 110 give fogParams (10, 110, density, 0.01).
RenderStateUniforms PackRenderStateUniforms(const DeviceState& state)
{
    const DWORD* rs = state.renderStates;
    RenderStateUniforms u;
    ColorToFloats(rs[D3DRS_AMBIENT], u.ambient);
    ColorToFloats(rs[D3DRS_FOGCOLOR], u.fogColor);
    ColorToFloats(rs[D3DRS_TEXTUREFACTOR], u.textureFactor);
    const float start = DwordToFloat(rs[D3DRS_FOGSTART]);
    const float end = DwordToFloat(rs[D3DRS_FOGEND]);
    u.fogParams[0] = start;
    u.fogParams[1] = end;
    u.fogParams[2] = DwordToFloat(rs[D3DRS_FOGDENSITY]);
    // Equal start and end make a hard edge at that distance rather than a
    // division by zero.
    u.fogParams[3] = end != start ? 1.0f / (end - start) : 1e30f;
    // Only the low byte of ALPHAREF counts, kept as 0..255 to match alpha8 in the fragment test.
    u.alphaRef = float(rs[D3DRS_ALPHAREF] & 0xFF);
    return u;
}

namespace {

// A byte comparison: values that are equal as floats but differ in bits, such as 0.0 and -0.0,
// count as different and only cause an extra upload.
bool SameMatrix(const D3DMATRIX& a, const D3DMATRIX& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The light parameters as the program's uniform arrays take them.
struct LightUniforms {
    float diffuse[kMaxActiveLights][4], specular[kMaxActiveLights][4], ambient[kMaxActiveLights][4];
    float position[kMaxActiveLights][4], direction[kMaxActiveLights][4];
    float attenuation[kMaxActiveLights][4], spot[kMaxActiveLights][4];
};

void UploadViewport(FixedFunctionProgram::Impl& im, const D3DVIEWPORT9& vp)
{
    // A zero width or height becomes 1, so the shader's divisions by u_Viewport.z and .w have a
    // nonzero divisor.
    glUniform4f(im.viewport, float(vp.X), float(vp.Y), float(vp.Width ? vp.Width : 1),
                float(vp.Height ? vp.Height : 1));
}

// World-view and normal matrices, projection, texture matrices, each when it
// differs from the last upload. True when the view differs from the one the
// lights were last placed with.
bool UploadTransforms(FixedFunctionProgram::Impl& im, const FixedFunctionKey& k, const DeviceState& state,
                      bool fresh)
{
    // Pretransformed programs declare no world-view or normal matrix.
    if (!k.pretransformed) {
        if (fresh || !SameMatrix(im.lastWorld, state.world) || !SameMatrix(im.lastView, state.view)) {
            im.lastWorld = state.world;
            im.lastView = state.view;
            const D3DMATRIX wv = Multiply(state.world, state.view);
            // Passed without transposing, the row-major Direct3D matrix is read as its transpose,
            // so u_WorldView * v in GLSL equals the row-vector product v * (world * view).
            glUniformMatrix4fv(im.worldView, 1, GL_FALSE, &wv.m[0][0]);
            if (im.normalMatrix >= 0) {
                float n[9];
                NormalMatrix(wv, n);
                glUniformMatrix3fv(im.normalMatrix, 1, GL_FALSE, n);
            }
        }
    }
    if (fresh || !SameMatrix(im.lastProjection, state.projection)) {
        im.lastProjection = state.projection;
        if (!k.pretransformed) glUniformMatrix4fv(im.projection, 1, GL_FALSE, &state.projection.m[0][0]);
        // A nonzero _34 marks a perspective projection, which makes table fog use eye w rather
        // than window z.
        if (im.fogTableW >= 0) glUniform1f(im.fogTableW, state.projection._34 != 0.0f ? 1.0f : 0.0f);
    }
    for (unsigned i = 0; i < kTextureStageCount; ++i)
        if (im.texMatrix[i] >= 0 && (fresh || !SameMatrix(im.lastTexture[i], state.textureTransform[i]))) {
            im.lastTexture[i] = state.textureTransform[i];
            glUniformMatrix4fv(im.texMatrix[i], 1, GL_FALSE, &state.textureTransform[i].m[0][0]);
        }
    // Compared with the view used for the last light upload, not with the last transform upload.
    return !SameMatrix(im.lightsView, state.view);
}

// Light l into slot j: its colours, and its position and unit direction in
// view space v.
void PackLight(const D3DLIGHT9& l, const D3DMATRIX& v, unsigned j, LightUniforms& u)
{
    // Positions get the view's translation row and directions do not; the direction is then
    // normalised unless it is zero.
    const D3DCOLORVALUE* colors[3] = {&l.Diffuse, &l.Specular, &l.Ambient};
    float(*dst[3])[4] = {u.diffuse, u.specular, u.ambient};
    for (int c = 0; c < 3; ++c) {
        dst[c][j][0] = colors[c]->r;
        dst[c][j][1] = colors[c]->g;
        dst[c][j][2] = colors[c]->b;
        dst[c][j][3] = colors[c]->a;
    }
    const D3DVECTOR& p = l.Position;
    u.position[j][0] = p.x * v._11 + p.y * v._21 + p.z * v._31 + v._41;
    u.position[j][1] = p.x * v._12 + p.y * v._22 + p.z * v._32 + v._42;
    u.position[j][2] = p.x * v._13 + p.y * v._23 + p.z * v._33 + v._43;
    // The range rides in w, where VertexLight reads it as u_LightPosition.w.
    u.position[j][3] = l.Range;
    const D3DVECTOR& d = l.Direction;
    float dx = d.x * v._11 + d.y * v._21 + d.z * v._31;
    float dy = d.x * v._12 + d.y * v._22 + d.z * v._32;
    float dz = d.x * v._13 + d.y * v._23 + d.z * v._33;
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (len > 0.0f) {
        dx /= len;
        dy /= len;
        dz /= len;
    }
    u.direction[j][0] = dx;
    u.direction[j][1] = dy;
    u.direction[j][2] = dz;
    u.attenuation[j][0] = l.Attenuation0;
    u.attenuation[j][1] = l.Attenuation1;
    u.attenuation[j][2] = l.Attenuation2;
    // Theta and Phi are full cone angles, so their halves are taken. For example, a Theta of 1.0
    // radian stores cos(0.5).
    u.spot[j][0] = std::cos(l.Theta * 0.5f);
    u.spot[j][1] = std::cos(l.Phi * 0.5f);
    u.spot[j][2] = l.Falloff;
}

// Lights live in world space; the program wants them in view space.
void UploadLights(FixedFunctionProgram::Impl& im, const DeviceState& state)
{
    im.lightsView = state.view;
    unsigned active[kMaxActiveLights];
    const unsigned n = state.ActiveLights(active);
    LightUniforms u{};
    const D3DMATRIX& v = state.view;
    unsigned used = 0;
    // Same type filter as PackLighting, stopping at lightCount, so slot j matches lightType[j].
    // Unused slots stay zero from u{}.
    for (unsigned i = 0; i < n && used < im.lightCount; ++i) {
        const D3DLIGHT9& l = state.lights[active[i]];
        if (l.Type < D3DLIGHT_POINT || l.Type > D3DLIGHT_DIRECTIONAL) continue;
        PackLight(l, v, used++, u);
    }
    const GLsizei count = static_cast<GLsizei>(im.lightCount);
    glUniform4fv(im.lightDiffuse, count, &u.diffuse[0][0]);
    glUniform4fv(im.lightSpecular, count, &u.specular[0][0]);
    glUniform4fv(im.lightAmbient, count, &u.ambient[0][0]);
    glUniform4fv(im.lightPosition, count, &u.position[0][0]);
    glUniform4fv(im.lightDirection, count, &u.direction[0][0]);
    glUniform4fv(im.lightAttenuation, count, &u.attenuation[0][0]);
    glUniform4fv(im.lightSpot, count, &u.spot[0][0]);
}

void UploadMaterial(FixedFunctionProgram::Impl& im, const D3DMATERIAL9& m)
{
    glUniform4fv(im.matDiffuse, 1, &m.Diffuse.r);
    glUniform4fv(im.matAmbient, 1, &m.Ambient.r);
    glUniform4fv(im.matSpecular, 1, &m.Specular.r);
    glUniform4fv(im.matEmissive, 1, &m.Emissive.r);
    glUniform1f(im.matPower, m.Power);
}

// Ambient, fog, texture factor and alpha reference, each when its value
// differs from the last upload.
void UploadRenderStates(FixedFunctionProgram::Impl& im, const DeviceState& state, bool fresh)
{
    // Compared with the values kept from the last upload, so only those that changed are sent.
    const RenderStateUniforms values = PackRenderStateUniforms(state);
    const RenderStateUniforms& last = im.renderValues;
    auto differs = [&](const float* now, const float* before, int n) {
        return fresh || std::memcmp(now, before, n * sizeof(float)) != 0;
    };
    if (differs(values.ambient, last.ambient, 4)) glUniform4fv(im.ambient, 1, values.ambient);
    if (differs(values.fogColor, last.fogColor, 4)) glUniform4fv(im.fogColor, 1, values.fogColor);
    if (differs(values.textureFactor, last.textureFactor, 4))
        glUniform4fv(im.textureFactor, 1, values.textureFactor);
    if (differs(values.fogParams, last.fogParams, 4)) glUniform4fv(im.fogParams, 1, values.fogParams);
    if (differs(&values.alphaRef, &last.alphaRef, 1)) glUniform1f(im.alphaRef, values.alphaRef);
    im.renderValues = values;
}

void UploadStageConstants(FixedFunctionProgram::Impl& im, const DeviceState& state, bool fresh)
{
    float constants[kTextureStageCount][4];
    for (unsigned i = 0; i < kTextureStageCount; ++i)
        ColorToFloats(state.stageStates[i][D3DTSS_CONSTANT], constants[i]);
    // All stage constants are sent in one call when any of them differs.
    if (fresh || std::memcmp(constants, im.constants, sizeof constants) != 0) {
        glUniform4fv(im.stageConstant, kTextureStageCount, &constants[0][0]);
        std::memcpy(im.constants, constants, sizeof constants);
    }
}

} // namespace

void UploadFixedFunctionUniforms(FixedFunctionProgram& program, const DeviceState& state)
{
    FixedFunctionProgram::Impl& im = *program.m_impl;
    const FixedFunctionKey& k = program.m_key;
    // A different DeviceState from the last upload makes every group count as changed.
    const bool fresh = im.source != &state;
    auto moved = [&](StateGroup g) { return fresh || im.serial[g] != state.serial[g]; };

    if (moved(kGroupTarget)) UploadViewport(im, state.viewport);
    bool viewChanged = false;
    if (moved(kGroupTransforms)) viewChanged = UploadTransforms(im, k, state, fresh);
    // Light positions are in view space, so a new view forces a light upload even when the lights
    // themselves did not change.
    if (im.lightCount && (fresh || viewChanged || moved(kGroupLights))) UploadLights(im, state);
    if (k.lighting && moved(kGroupMaterial)) UploadMaterial(im, state.material);
    if (moved(kGroupRenderStates)) UploadRenderStates(im, state, fresh);
    if (im.stageConstant >= 0 && moved(kGroupStageStates)) UploadStageConstants(im, state, fresh);

    im.source = &state;
    // The serials are recorded only after every upload, so the next call compares against what was
    // actually sent.
    std::memcpy(im.serial, state.serial, sizeof im.serial);
}

} // namespace plat
