// The packed fixed-function key: Direct3D 9's stage rules applied while
// packing, and states with the same effect sharing one key.
#include "Platform/D3D9/FixedFunction.h"
#include "Platform/D3D9/StateValues.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace plat;

namespace {

using kvtest::FALSE;
using kvtest::TRUE;

// Every comparison in this file starts from this state: SetDefaults(true), then a format with
// position, normal, both vertex colours and two coordinate sets. Because the format has both
// colours, vertex colour sources are available unless a case replaces fvf. Building both sides of
// a case from the same start means only the edits can differ.
DeviceState Defaults()
{
    DeviceState s{};
    s.SetDefaults(true);
    s.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
    return s;
}

// Writes only the op and the two arguments of each channel. ARG0, RESULTARG, TEXCOORDINDEX and the
// transform flags keep the values Defaults left.
void Stage(DeviceState& s, DWORD stage, DWORD colorOp, DWORD c1, DWORD c2, DWORD alphaOp, DWORD a1, DWORD a2)
{
    DWORD* ts = s.stageStates[stage];
    ts[D3DTSS_COLOROP] = colorOp;
    ts[D3DTSS_COLORARG1] = c1;
    ts[D3DTSS_COLORARG2] = c2;
    ts[D3DTSS_ALPHAOP] = alphaOp;
    ts[D3DTSS_ALPHAARG1] = a1;
    ts[D3DTSS_ALPHAARG2] = a2;
}

// Starts from DefaultLight, so position and direction are whatever that gives. Range 100 and
// constant attenuation 1 give the light a reach, and lightEnabled marks it as counted.
void EnableLight(DeviceState& s, DWORD index, D3DLIGHTTYPE type)
{
    s.lights[index] = DefaultLight();
    s.lights[index].Type = type;
    s.lights[index].Range = 100.0f;
    s.lights[index].Attenuation0 = 1.0f;
    s.lightEnabled[index] = true;
}

using Edit = std::function<void(DeviceState&)>;

// The two edits are applied to two separate Defaults states. The test then expects equal keys and
// equal hashes; name labels the failure.
struct SameKeyCase {
    const char* name;
    Edit a;
    Edit b;
};

} // namespace

// Pairs of states that must draw the same and therefore share a program.
TEST(FixedFunctionKey, EquivalentStatesShareAKey)
{
    const SameKeyCase cases[] = {
        {"a stage reading a missing texture passes the current value",
         [](DeviceState& s) {
             // The case name says stage 0 has no texture, and this case sets no textureKind. So
             // TEXTURE in either argument leaves the stage passing CURRENT on both channels, the
             // same as the right-hand side.
             Stage(s, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
         },
         [](DeviceState& s) {
             Stage(s, 0, D3DTOP_SELECTARG1, D3DTA_CURRENT, 0, D3DTOP_SELECTARG1, D3DTA_CURRENT, 0);
         }},
        {"a missing texture read only through the op's texture alpha",
         [](DeviceState& s) {
             // Neither argument is TEXTURE, but BLENDTEXTUREALPHA blends by the texture's alpha,
             // so the missing texture still collapses the colour side to CURRENT. The alpha op
             // reads only DIFFUSE, so it stays on both sides.
             Stage(s, 0, D3DTOP_BLENDTEXTUREALPHA, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_SELECTARG1,
                   D3DTA_DIFFUSE, 0);
         },
         [](DeviceState& s) {
             Stage(s, 0, D3DTOP_SELECTARG1, D3DTA_CURRENT, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
         }},
        {"ALPHAOP DISABLE under an enabled COLOROP passes the alpha on",
         [](DeviceState& s) {
             s.textureKind[0] = TextureKind::Tex2D;
             // Both sides bind a 2D texture, so the MODULATE colour op really samples. DISABLE on
             // the alpha channel alone must pack the same as an explicit SELECTARG1 CURRENT.
             Stage(s, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE,
                   D3DTA_DIFFUSE);
         },
         [](DeviceState& s) {
             s.textureKind[0] = TextureKind::Tex2D;
             Stage(s, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_CURRENT, 0);
         }},
        {"stages after the first disabled one do not count",
         [](DeviceState& s) {
             // Stage 1 is disabled on both sides. Stage 2's ops, arguments and its bound 2D
             // texture come after it and must leave no trace in the key.
             Stage(s, 1, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, 0, 0);
         },
         [](DeviceState& s) {
             Stage(s, 1, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, 0, 0);
             Stage(s, 2, D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TFACTOR,
                   D3DTA_CURRENT);
             s.textureKind[2] = TextureKind::Tex2D;
         }},
        {"arguments the op does not read do not count",
         [](DeviceState& s) {
             // SELECTARG2 reads only ARG2 on each channel. ARG1 differs (TEXTURE against SPECULAR,
             // TFACTOR against TEMP), and one side would otherwise pull in texture sampling.
             Stage(s, 0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TFACTOR,
                   D3DTA_DIFFUSE);
         },
         [](DeviceState& s) {
             Stage(s, 0, D3DTOP_SELECTARG2, D3DTA_SPECULAR, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEMP,
                   D3DTA_DIFFUSE);
         }},
        {"lights, sources and specular settings do not count while lighting is off",
         [](DeviceState& s) { s.renderStates[D3DRS_LIGHTING] = FALSE; },
         [](DeviceState& s) {
             // With lighting off, an enabled point light, a material diffuse source and normal
             // normalisation are all dropped from the key.
             s.renderStates[D3DRS_LIGHTING] = FALSE;
             EnableLight(s, 0, D3DLIGHT_POINT);
             s.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_MATERIAL;
             s.renderStates[D3DRS_NORMALIZENORMALS] = TRUE;
         }},
        {"pre-transformed vertices are never lit",
         [](DeviceState& s) { s.fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1; },
         [](DeviceState& s) {
             // Position as XYZRHW means no lighting at all, even with light 3 enabled and LIGHTING
             // left at its default.
             s.fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
             EnableLight(s, 3, D3DLIGHT_DIRECTIONAL);
         }},
        {"a vertex colour source falls back to the material when the vertex has no such colour",
         [](DeviceState& s) {
             // Both sides drop the colours from the format. COLOR1 and COLOR2 then have nothing to
             // read and must pack as MATERIAL.
             s.fvf = D3DFVF_XYZ | D3DFVF_NORMAL;
             s.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
             s.renderStates[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_COLOR2;
         },
         [](DeviceState& s) {
             s.fvf = D3DFVF_XYZ | D3DFVF_NORMAL;
             s.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_MATERIAL;
             s.renderStates[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
         }},
        {"COLORVERTEX off means material colours",
         [](DeviceState& s) { s.renderStates[D3DRS_COLORVERTEX] = FALSE; },
         [](DeviceState& s) {
             // The left side turns COLORVERTEX off. The right side keeps it on but points diffuse
             // and specular at the material; ambient and emissive sources stay at their defaults
             // on both sides.
             s.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_MATERIAL;
             s.renderStates[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_MATERIAL;
         }},
        {"only the lowest eight enabled lights take effect",
         [](DeviceState& s) {
             // Lights 0, 2, … 14 make eight enabled lights on both sides.
             for (DWORD i = 0; i < 8; ++i)
                 EnableLight(s, i * 2, D3DLIGHT_POINT);
         },
         [](DeviceState& s) {
             for (DWORD i = 0; i < 8; ++i)
                 EnableLight(s, i * 2, D3DLIGHT_POINT);
             // Light 20 is the ninth enabled light, so it must not show in the key even though it
             // is a spot light.
             EnableLight(s, 20, D3DLIGHT_SPOT);
         }},
        {"an alpha test that always passes is no test",
         [](DeviceState& s) { s.renderStates[D3DRS_ALPHATESTENABLE] = TRUE; },
         [](DeviceState& s) { s.renderStates[D3DRS_ALPHATESTENABLE] = FALSE; }},
        {"fog settings do not count while fog is off",
         [](DeviceState& s) { s.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_EXP2; },
         [](DeviceState& s) { s.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR; }},
        {"table fog wins over vertex fog",
         [](DeviceState& s) {
             // FOGTABLEMODE EXP is set on both sides, and only the left also sets a vertex mode.
             // The equal key shows the vertex mode is ignored once a table mode is on. In the
             // neighbouring cases, the alpha-test pair relies on the alpha function from Defaults
             // passing every fragment, and the fog-mode pair relies on FOGENABLE being off after
             // Defaults.
             s.renderStates[D3DRS_FOGENABLE] = TRUE;
             s.renderStates[D3DRS_FOGTABLEMODE] = D3DFOG_EXP;
             s.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR;
         },
         [](DeviceState& s) {
             s.renderStates[D3DRS_FOGENABLE] = TRUE;
             s.renderStates[D3DRS_FOGTABLEMODE] = D3DFOG_EXP;
         }},
        {"texture coordinate settings of a stage that samples nothing do not count",
         [](DeviceState& s) { s.stageStates[0][D3DTSS_TEXCOORDINDEX] = 1; },
         [](DeviceState& s) { s.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2; }},
        {"uniform-only values (colours, matrices, fog distances) never change the key", [](DeviceState&) {},
         [](DeviceState& s) {
             // Texture factor, ambient, fog start, a world translation and the specular power only
             // feed uniforms. The left edit does nothing, so any key change here would come from
             // these values.
             s.renderStates[D3DRS_TEXTUREFACTOR] = 0x12345678;
             s.renderStates[D3DRS_AMBIENT] = 0xFF102030;
             s.renderStates[D3DRS_FOGSTART] = FloatToDword(5.0f);
             s.world._41 = 3.0f;
             s.material.Power = 40.0f;
         }},
    };
    // Fresh Defaults for each case, so no edit leaks into the next one.
    for (const SameKeyCase& c : cases) {
        DeviceState a = Defaults();
        DeviceState b = Defaults();
        c.a(a);
        c.b(b);
        const FixedFunctionKey ka = BuildFixedFunctionKey(a);
        const FixedFunctionKey kb = BuildFixedFunctionKey(b);
        EXPECT_TRUE(ka == kb) << c.name;
        // Equal keys must also hash equal, or a hashed lookup in the program cache would miss a
        // program it already holds.
        EXPECT_EQ(FixedFunctionKeyHash{}(ka), FixedFunctionKeyHash{}(kb)) << c.name;
    }
}

// States that draw differently must not collide.
TEST(FixedFunctionKey, DifferentStatesGetDifferentKeys)
{
    // Each edit is applied alone to a copy of the same base. Each must move the key away from the
    // base key.
    const std::pair<const char*, Edit> cases[] = {
        {"texture missing", [](DeviceState& s) { s.textureKind[0] = TextureKind::None; }},
        {"cube texture bound", [](DeviceState& s) { s.textureKind[0] = TextureKind::Cube; }},
        {"colour op", [](DeviceState& s) { s.stageStates[0][D3DTSS_COLOROP] = D3DTOP_ADD; }},
        {"complement modifier",
         [](DeviceState& s) { s.stageStates[0][D3DTSS_COLORARG2] = D3DTA_CURRENT | D3DTA_COMPLEMENT; }},
        {"result into temp", [](DeviceState& s) { s.stageStates[0][D3DTSS_RESULTARG] = D3DTA_TEMP; }},
        {"lighting off", [](DeviceState& s) { s.renderStates[D3DRS_LIGHTING] = FALSE; }},
        {"a point light", [](DeviceState& s) { EnableLight(s, 5, D3DLIGHT_POINT); }},
        {"specular on", [](DeviceState& s) { s.renderStates[D3DRS_SPECULARENABLE] = TRUE; }},
        {"diffuse from the material",
         [](DeviceState& s) { s.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_MATERIAL; }},
        {"fog on",
         [](DeviceState& s) {
             s.renderStates[D3DRS_FOGENABLE] = TRUE;
             s.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR;
         }},
        {"alpha test",
         [](DeviceState& s) {
             s.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
             s.renderStates[D3DRS_ALPHAFUNC] = D3DCMP_GREATER;
         }},
        {"pre-transformed", [](DeviceState& s) { s.fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1; }},
        {"no clip control", [](DeviceState& s) { s.clipZeroToOne = !s.clipZeroToOne; }},
    };
    DeviceState base = Defaults();
    // With a 2D texture on stage 0 the stage really samples, so edits to the texture, op and
    // arguments are all visible in the key.
    base.textureKind[0] = TextureKind::Tex2D;
    const FixedFunctionKey kBase = BuildFixedFunctionKey(base);
    for (const auto& [name, edit] : cases) {
        // A copy per case, so edits never pile up.
        DeviceState s = base;
        edit(s);
        EXPECT_FALSE(BuildFixedFunctionKey(s) == kBase) << name;
    }
}

TEST(FixedFunctionKey, TextureStageDetailsArePackedOnlyForSamplingStages)
{
    // TEXCOORDINDEX carries the generation mode above bit 16 and the set index below it. So
    // CAMERASPACEREFLECTIONVECTOR | 1 packs as set 1, generation 3. COUNT3 | PROJECTED packs as a
    // count of 3 with the projected flag.
    DeviceState s = Defaults();
    s.textureKind[0] = TextureKind::Tex2D;
    s.stageStates[0][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | 1;
    s.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT3 | D3DTTFF_PROJECTED;
    FixedFunctionKey k = BuildFixedFunctionKey(s);
    EXPECT_EQ(k.stages[0].texture, std::uint8_t(TextureKind::Tex2D));
    EXPECT_EQ(k.stages[0].texCoordSet, 1);
    EXPECT_EQ(k.stages[0].texCoordGen, 3);
    EXPECT_EQ(k.stages[0].transformCount, 3);
    EXPECT_EQ(k.stages[0].projected, 1);

    // A set index past the eight sets is kept out of range rather than wrapped.
    s.stageStates[0][D3DTSS_TEXCOORDINDEX] = 0x1234;
    // 0x1234 as the set index must stay at or past kTextureStageCount. If it were masked into
    // range it would name a real set.
    k = BuildFixedFunctionKey(s);
    EXPECT_GE(k.stages[0].texCoordSet, kTextureStageCount);
}

// Values outside the enums come from effect files as data; they must pack to
// something sound and never index past a table.
TEST(FixedFunctionKey, OutOfRangeValuesPackSafely)
{
    // Each value here is outside its enum or mask. fvf 0xFFFFFFFF claims every coordinate bit,
    // FOGTABLEMODE 77 and ALPHAFUNC 1000 name no mode, arg 0xFF has an unknown selector, and
    // ALPHAOP 500 names no op.
    DeviceState s = Defaults();
    s.fvf = 0xFFFFFFFF;
    s.renderStates[D3DRS_FOGENABLE] = TRUE;
    s.renderStates[D3DRS_FOGTABLEMODE] = 77;
    s.renderStates[D3DRS_FOGVERTEXMODE] = 99;
    s.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
    s.renderStates[D3DRS_ALPHAFUNC] = 1000;
    s.stageStates[0][D3DTSS_COLORARG1] = 0xFF;
    s.stageStates[0][D3DTSS_ALPHAOP] = 500;
    s.stageStates[1][D3DTSS_COLOROP] = 0; // not an op: ends the cascade
    const FixedFunctionKey k = BuildFixedFunctionKey(s);
    EXPECT_LE(k.texCoordCount, kTextureStageCount);
    // An unknown table mode packs as 0 and an unknown compare function as 0. The arg's selector is
    // held at CONSTANT or below, and the unknown alpha op becomes SELECTARG1.
    EXPECT_EQ(k.fogTableMode, 0);
    EXPECT_EQ(k.alphaFunc, 0);
    EXPECT_LE(k.stages[0].colorArg[1] & D3DTA_SELECTMASK, D3DTA_CONSTANT);
    EXPECT_EQ(k.stages[0].alphaOp, D3DTOP_SELECTARG1);
    EXPECT_EQ(k.stages[1].colorOp, 0);
    // Generating source from such a key must still give both a vertex and a fragment program.
    const FixedFunctionSource src = GenerateFixedFunctionSource(k);
    EXPECT_FALSE(src.vertex.empty());
    EXPECT_FALSE(src.fragment.empty());
}
