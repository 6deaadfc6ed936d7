/*
 * Resets the device state block to Direct3D 9's creation-time values, and offers two helpers over
 * it: picking the lights that take effect and measuring an FVF vertex. SetDefaults zeroes each
 * state array, then writes the non-zero defaults by index, so any state its tables leave out ends
 * up 0. It finishes by bumping every change counter, so each consumer uploads all groups again.
 * ActiveLights reads lightEnabled in slot order, and FvfVertexSize decodes the format bits alone
 * without touching any state.
 */
#include "Platform/D3D9/DeviceState.h"

#include "Platform/D3DX/D3DXMath.h"

#include <cstring>

namespace plat {

namespace {

// One entry of the render-state default table; the state value doubles as the index into
// renderStates.
struct RenderStateDefault {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

} // namespace

void DeviceState::SetDefaults(bool autoDepthStencil)
{
    // Zeroing first means any render state missing from kDefaults reads as 0.
    std::memset(renderStates, 0, sizeof renderStates);
    // Float-valued render states hold the float's bit pattern in a DWORD, which RenderStateFloat
    // turns back into a float; this is the pattern of 1.0f, shared by the fog, point and
    // tessellation entries.
    const DWORD one = FloatToDword(1.0f);
    // Each entry writes only its own slot, so table order does not matter; if a state were listed
    // twice, the later value would win.
    const RenderStateDefault kDefaults[] = {
        {D3DRS_ZENABLE, autoDepthStencil ? DWORD(D3DZB_TRUE) : DWORD(D3DZB_FALSE)},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ZWRITEENABLE, 1},
        {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_LASTPIXEL, 1},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAREF, 0},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_DITHERENABLE, 0},
        {D3DRS_ALPHABLENDENABLE, 0},
        {D3DRS_FOGENABLE, 0},
        {D3DRS_SPECULARENABLE, 0},
        {D3DRS_FOGCOLOR, 0},
        {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
        {D3DRS_FOGSTART, FloatToDword(0.0f)},
        {D3DRS_FOGEND, one},
        {D3DRS_FOGDENSITY, one},
        {D3DRS_RANGEFOGENABLE, 0},
        {D3DRS_STENCILENABLE, 0},
        {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_STENCILREF, 0},
        {D3DRS_STENCILMASK, 0xFFFFFFFF},
        {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_CLIPPING, 1},
        {D3DRS_LIGHTING, 1},
        {D3DRS_AMBIENT, 0},
        {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
        {D3DRS_COLORVERTEX, 1},
        {D3DRS_LOCALVIEWER, 1},
        {D3DRS_NORMALIZENORMALS, 0},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
        {D3DRS_CLIPPLANEENABLE, 0},
        {D3DRS_POINTSIZE, one},
        {D3DRS_POINTSIZE_MIN, one},
        {D3DRS_POINTSPRITEENABLE, 0},
        {D3DRS_POINTSCALEENABLE, 0},
        {D3DRS_POINTSCALE_A, one},
        {D3DRS_POINTSCALE_B, 0},
        {D3DRS_POINTSCALE_C, 0},
        {D3DRS_MULTISAMPLEANTIALIAS, 1},
        {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
        {D3DRS_PATCHEDGESTYLE, 0},
        {D3DRS_DEBUGMONITORTOKEN, 0},
        {D3DRS_POINTSIZE_MAX, FloatToDword(64.0f)},
        {D3DRS_INDEXEDVERTEXBLENDENABLE, 0},
        {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_TWEENFACTOR, 0},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_POSITIONDEGREE, 3},
        {D3DRS_NORMALDEGREE, 1},
        {D3DRS_SCISSORTESTENABLE, 0},
        {D3DRS_SLOPESCALEDEPTHBIAS, 0},
        {D3DRS_ANTIALIASEDLINEENABLE, 0},
        {D3DRS_MINTESSELLATIONLEVEL, one},
        {D3DRS_MAXTESSELLATIONLEVEL, one},
        {D3DRS_ADAPTIVETESS_Z, one},
        {D3DRS_ENABLEADAPTIVETESSELLATION, 0},
        {D3DRS_TWOSIDEDSTENCILMODE, 0},
        {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP},
        {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_COLORWRITEENABLE1, 0xF},
        {D3DRS_COLORWRITEENABLE2, 0xF},
        {D3DRS_COLORWRITEENABLE3, 0xF},
        {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
        {D3DRS_SRGBWRITEENABLE, 0},
        {D3DRS_DEPTHBIAS, 0},
        {D3DRS_SEPARATEALPHABLENDENABLE, 0},
        {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
        {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
        {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
    };
    for (const RenderStateDefault& d : kDefaults)
        renderStates[d.state] = d.value;

    // Every sampler gets the same defaults: wrap addressing on all three axes, point filtering
    // with no mipmapping, and anisotropy 1.
    std::memset(samplerStates, 0, sizeof samplerStates);
    for (DWORD s = 0; s < kSamplerCount; ++s) {
        DWORD* ss = samplerStates[s];
        ss[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_BORDERCOLOR] = 0;
        ss[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MIPMAPLODBIAS] = 0;
        ss[D3DSAMP_MAXMIPLEVEL] = 0;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
        ss[D3DSAMP_SRGBTEXTURE] = 0;
        ss[D3DSAMP_ELEMENTINDEX] = 0;
        ss[D3DSAMP_DMAPOFFSET] = 0;
    }

    std::memset(stageStates, 0, sizeof stageStates);
    for (DWORD t = 0; t < kTextureStageCount; ++t) {
        DWORD* ts = stageStates[t];
        // Only stage 0 is active: it multiplies the texture colour by the current colour and
        // passes the texture alpha. COLOROP DISABLE on stage 1 ends the cascade, so stages 1 and
        // up do nothing until they are enabled.
        ts[D3DTSS_COLOROP] = t == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = t == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Stage t reads texture coordinate set t by default; for example, stage 2 uses set 2.
        ts[D3DTSS_TEXCOORDINDEX] = t;
        ts[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        ts[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }

    // All transforms start as identity, including each stage's texture transform.
    world = view = projection = IdentityMatrix();
    for (D3DMATRIX& m : textureTransform)
        m = IdentityMatrix();

    // Lights are zeroed and all disabled, so none takes effect until it is enabled; the material
    // is value-initialised to all zero.
    std::memset(lights, 0, sizeof lights);
    for (bool& e : lightEnabled)
        e = false;
    material = D3DMATERIAL9{};

    // An fvf of 0 decodes to size 0 in FvfVertexSize, and every stage starts with nothing bound.
    fvf = 0;
    for (TextureKind& k : textureKind)
        k = TextureKind::None;

    // Bumping the counters instead of resetting them keeps them different from whatever a consumer
    // last uploaded. So every group is sent again, kGroupTarget included, even though the
    // viewport, target size and clipZeroToOne are left as they were.
    for (std::uint64_t& s : serial)
        ++s;
}

// Scans the slots from 0 upward and stops once kMaxActiveLights have been found, so out must hold
// that many. With slots 1, 4 and 9 to 20 enabled, it returns 8: slots 1, 4, 9, 10, 11, 12, 13 and
// 14.
unsigned DeviceState::ActiveLights(unsigned out[kMaxActiveLights]) const
{
    unsigned n = 0;
    for (unsigned i = 0; i < kLightSlotCount && n < kMaxActiveLights; ++i)
        if (lightEnabled[i]) out[n++] = i;
    return n;
}

// Only Type, Diffuse and Direction are set. Every other field stays zero from
// value-initialisation, including specular, ambient, range and attenuation; diffuse alpha is 0 as
// well.
D3DLIGHT9 DefaultLight()
{
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    l.Direction = {0.0f, 0.0f, 1.0f};
    return l;
}

// Adds up the bytes of each component present, in a fixed order: position, normal, point size,
// diffuse, specular, then the texture sets. For XYZ | NORMAL | DIFFUSE | TEX1 with no size bits,
// the result is 12 + 12 + 4 + 8 = 36.
UINT FvfVertexSize(DWORD fvf)
{
    UINT size = 0;
    // XYZ is 3 floats and XYZRHW is 4; any other position type returns 0 at once.
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
        size = 12;
        break;
    case D3DFVF_XYZRHW:
        size = 16;
        break;
    default:
        return 0;
    }
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    // The count field can encode up to 15 sets, but only 8 are decoded, so a larger count yields
    // 0.
    const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > 8) return 0;
    for (DWORD i = 0; i < sets; ++i) {
        // Each set's size code takes two bits, starting at bit 16, so set i sits at bits 16+2i.
        // Code 0 is D3DFVF_TEXTUREFORMAT2, so a set with no size bits counts as two floats; the
        // default branch covers the four-float code.
        switch ((fvf >> (16 + i * 2)) & 3) {
        case D3DFVF_TEXTUREFORMAT1:
            size += 4;
            break;
        case D3DFVF_TEXTUREFORMAT2:
            size += 8;
            break;
        case D3DFVF_TEXTUREFORMAT3:
            size += 12;
            break;
        default:
            size += 16;
            break;
        }
    }
    return size;
}

} // namespace plat
