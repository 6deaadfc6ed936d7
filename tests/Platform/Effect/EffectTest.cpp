/*
 * Exercises the effect layer end to end on a test device. Each test builds effects from text or
 * from files in the data directory, sets parameters, runs techniques through Begin, BeginPass,
 * EndPass and End, and then reads back pixels or device state. The EffectTest fixture owns every
 * effect it creates, plus an optional pool and texture, and releases them in TearDown before the
 * device fixture goes; it expects the last reference of each effect and of the pool to drop there.
 * DrawWith drives all passes of a technique around a draw callback. DrawLeftHalf and the device
 * fixture's DrawRect cover known parts of the target, so single pixels can be checked against
 * worked-out colours.
 */
#include "Platform/Effect/Effect.h"

#include "Platform/D3D9/DeviceFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <functional>

using namespace plat;
using kvtest::ColorNear;

namespace {

class EffectTest : public kvtest::DeviceFixture {
protected:
    // Releases effects first and requires each to reach a count of zero, so a test that keeps an
    // extra reference fails here. The pool is released after them and must then reach zero too,
    // which needs any reference taken through GetPool to have been released by the test. The
    // texture's count is not checked.
    void TearDown() override
    {
        for (CEffect* e : effects)
            EXPECT_EQ(e->Release(), 0u);
        if (pool) {
            EXPECT_EQ(pool->Release(), 0u);
        }
        if (texture) texture->Release();
        DeviceFixture::TearDown();
    }

    // Creates an effect from text on the fixture's device, optionally in a pool, and records it
    // for TearDown. A failed creation is an EXPECT failure, not an ASSERT, so the error text is
    // printed and nullptr comes back; callers check the result with ASSERT_NE before using it.
    CEffect* Create(const std::string& text, CEffectPool* withPool = nullptr)
    {
        CEffect* e = nullptr;
        std::string errors;
        EXPECT_EQ(D3DXCreateEffect(device, text.data(), UINT(text.size()), withPool, &e, &errors), D3D_OK)
            << errors;
        // Only successful creations are recorded, so TearDown never releases a null pointer.
        if (e) effects.push_back(e);
        return e;
    }

    // Reads the named file from the effects folder of the test data directory and creates it as
    // Create does; Load("draw.fx") builds DataDir()/effects/draw.fx.
    CEffect* Load(const char* name, CEffectPool* withPool = nullptr)
    {
        return Create(kvtest::ReadWholeFile(kvtest::DataDir() / "effects" / name), withPool);
    }

    // Builds a 2x2 managed ARGB texture filled with one colour. The caller owns the returned
    // reference; tests store it in the texture field so that TearDown releases it, which covers
    // one texture per test.
    CTexture* SolidTexture(D3DCOLOR color)
    {
        CTexture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // Rows are addressed through Pitch rather than through width times four, because a locked
        // row may be longer than its pixels.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = color;
        t->UnlockRect(0);
        return t;
    }

    // The left half of clip space as two triangles of scene vertices, facing
    // the viewer.
    void DrawLeftHalf(D3DCOLOR diffuse = 0xFFFFFFFF)
    {
        // Vertices go in strip order: top-left, top-right, bottom-left, bottom-right. nz = -1
        // faces the directional light whose Direction is +z, as SetUpLitScene sets it.
        kvtest::SceneVertex v[4] = {};
        const float xs[4] = {-1, 0, -1, 0}, ys[4] = {1, 1, -1, -1};
        for (int i = 0; i < 4; ++i) {
            v[i].x = xs[i];
            v[i].y = ys[i];
            v[i].z = 0.5f;
            v[i].nz = -1.0f;
            v[i].diffuse = diffuse;
            // u runs from 0 at x = -1 to 1 at x = 0, and v runs from 0 at the top to 1 at the
            // bottom, so the texture spans the whole half. At the quarter-width, mid-height pixel
            // (clip x -0.5, y 0) the coordinates are (0.5, 0.5).
            v[i].u0 = xs[i] + 1;
            v[i].v0 = ys[i] < 0 ? 1.0f : 0.0f;
        }
        // The vertex format is set at each draw, so an earlier SetFVF by the caller does not carry
        // into this draw.
        device->SetFVF(kvtest::kSceneFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(kvtest::SceneVertex)), D3D_OK);
    }

    // Runs every pass of the technique around the draw.
    void DrawWith(CEffect* e, const char* technique, const std::function<void()>& draw, DWORD flags = 0)
    {
        // These ASSERTs sit in a helper returning void, so a failure leaves only this helper: the
        // remaining passes are skipped and End may not run, while the calling test goes on to its
        // pixel checks. Begin's pass count drives the loop, and a failed Begin prints the effect's
        // validation log.
        ASSERT_EQ(e->SetTechnique(technique), D3D_OK);
        UINT passes = 0;
        ASSERT_EQ(e->Begin(&passes, flags), D3D_OK) << e->ValidationLog();
        for (UINT p = 0; p < passes; ++p) {
            ASSERT_EQ(e->BeginPass(p), D3D_OK);
            draw();
            ASSERT_EQ(e->EndPass(), D3D_OK);
        }
        ASSERT_EQ(e->End(), D3D_OK);
    }

    // Every effect made through Create or Load, released in order by TearDown.
    std::vector<CEffect*> effects;
    // Set only by tests that make a pool; TearDown releases it after the effects.
    CEffectPool* pool = nullptr;
    // The single texture a test builds with SolidTexture.
    CTexture* texture = nullptr;
};

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1;
    return m;
}

TEST_F(EffectTest, DrawsWithTheMatrixConventionOfTheRenderer)
{
    CEffect* e = Load("draw.fx");
    ASSERT_NE(e, nullptr);
    texture = SolidTexture(0xFF204080);
    ASSERT_EQ(e->SetTexture("tex0", texture), D3D_OK);
    const D3DXVECTOR4 color(1.0f, 0.5f, 1.0f, 1.0f);
    ASSERT_EQ(e->SetVector("g_vColor", &color), D3D_OK);
    // Row-vector translation by half the clip space: the left half moves to the middle.
    D3DXMATRIX m = Identity();
    m.m[3][0] = 0.5f;
    ASSERT_EQ(e->SetMatrix("g_mWorldViewProjection", &m), D3D_OK);

    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawWith(e, "Textured", [&] { DrawLeftHalf(); });
    // Shifted by 0.5, the quad covers clip x from -0.5 to 0.5. The pixel at a tenth of the width
    // (clip x -0.8) and the one near the right edge keep the clear colour, while the one just
    // right of centre is covered.
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 10, kHeight / 2), 0xFF000000));
    // The expected colour is the texture 0xFF204080 scaled channel by channel by g_vColor (1, 0.5,
    // 1): red 0x20, green 0x40 x 0.5 = 0x20, blue 0x80.
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 2 + 4, kHeight / 2), 0xFF202080));
    EXPECT_TRUE(ColorNear(Pixel(kWidth - 4, kHeight / 2), 0xFF000000));
}

TEST_F(EffectTest, SmallerMatrixParametersTakeTheUpperLeftPart)
{
    CEffect* e = Load("draw.fx");
    ASSERT_NE(e, nullptr);
    D3DXMATRIX id = Identity();
    e->SetMatrix("g_mWorldViewProjection", &id);
    // mul(1, M) sums the columns of the 4x3 part; the fourth column is not in it.
    D3DXMATRIX part(0.5f, 0.25f, 0, 9, 0, 0, 0, 9, 0, 0, 1, 9, 0, 0, 0, 9);
    ASSERT_EQ(e->SetMatrix("g_mPart", &part), D3D_OK);
    D3DXMATRIX back;
    ASSERT_EQ(e->GetMatrix("g_mPart", &back), D3D_OK);
    // Reading back keeps only the 4x3 part: row 0 keeps 0.25, and the 9 written into column 3
    // comes back as 0.
    EXPECT_EQ(back.m[0][1], 0.25f);
    EXPECT_EQ(back.m[0][3], 0.0f);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawWith(e, "Part", [&] { DrawLeftHalf(); });
    // The column sums of the 4x3 part are (0.5, 0.25, 1), which the target stores as 0x80, 0x40,
    // 0xFF; hence 0xFF8040FF at the covered quarter-width pixel.
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 4, kHeight / 2), 0xFF8040FF));
}

TEST_F(EffectTest, PixelShaderPassesDrawPretransformedQuadsAndCommitChanges)
{
    CEffect* e = Load("draw.fx");
    ASSERT_NE(e, nullptr);
    const D3DXVECTOR4 red(1, 0, 0, 1), blue(0, 0, 1, 1);
    e->SetVector("g_vColor", &red);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // The fixed-function vertex stage follows the vertex format set before the pass.
    device->SetFVF(kvtest::kScreenFvf);
    // Begin and BeginPass are called by hand rather than through DrawWith, because a parameter
    // changes between two draws inside the same pass.
    ASSERT_EQ(e->SetTechnique("ScreenColor"), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(e->Begin(&passes, 0), D3D_OK) << e->ValidationLog();
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    DrawRect(0, 0, kWidth / 2, kHeight, 0xFFFFFFFF);
    // A change inside the pass reaches the next draw only through CommitChanges.
    e->SetVector("g_vColor", &blue);
    ASSERT_EQ(e->CommitChanges(), D3D_OK);
    DrawRect(kWidth / 2, 0, kWidth, kHeight, 0xFFFFFFFF);
    e->EndPass();
    e->End();
    // The left half keeps the red from before the change and the right half shows blue; the pixels
    // on either side of kWidth / 2 check the boundary.
    EXPECT_TRUE(ColorNear(Pixel(0, 0), 0xFFFF0000));
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 2 - 1, kHeight - 1), 0xFFFF0000));
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 2, 0), 0xFF0000FF));
    EXPECT_TRUE(ColorNear(Pixel(kWidth - 1, kHeight - 1), 0xFF0000FF));
}

// Pixel shaders over the fixed-function vertex stage: what the stage feeds
// each input, from Direct3D's formulas.
const char* const kOverFixedVertices =
    "float4 g_vColor = {1, 0, 0, 1};\n"
    "float4 PSDiffuse(float4 d : COLOR0) : COLOR { return d; }\n"
    "float4 PSCoords(float4 t : TEXCOORD1) : COLOR { return float4(t.xy, 0, 1); }\n"
    "float4 PSPosition(float3 p : TEXCOORD0) : COLOR { return float4(p.xy + 1, p.z, 1); }\n"
    "float4 PSConstant() : COLOR { return g_vColor; }\n"
    "technique Lit { pass { CullMode = None; ZEnable = false;\n"
    "    PixelShader = compile ps_2_0 PSDiffuse(); } }\n"
    "technique Coords { pass { CullMode = None; ZEnable = false;\n"
    "    TexCoordIndex[1] = 0; TextureTransformFlags[1] = Count2;\n"
    "    PixelShader = compile ps_2_0 PSCoords(); } }\n"
    "technique Position { pass { CullMode = None; ZEnable = false;\n"
    "    TexCoordIndex[0] = CameraSpacePosition;\n"
    "    PixelShader = compile ps_2_0 PSPosition(); } }\n"
    "technique Fog { pass { CullMode = None; ZEnable = false; FogEnable = true;\n"
    "    FogVertexMode = Linear; FogStart = 0.0; FogEnd = 1.0; FogColor = 0xFF0000FF;\n"
    "    PixelShader = compile ps_2_0 PSConstant(); } }\n";

// Lit scene as the renderer draws it: identity transforms, one white-ish
// directional light shining into the screen, a grey ambient.
void SetUpLitScene(CDevice* device)
{
    // Identity world, view and projection make the clip coordinates of DrawLeftHalf also the
    // view-space position, so the quad's z of 0.5 is the view depth that the Position and Fog
    // cases read.
    const D3DXMATRIX id = Identity();
    device->SetTransform(D3DTS_WORLD, &id);
    device->SetTransform(D3DTS_VIEW, &id);
    device->SetTransform(D3DTS_PROJECTION, &id);
    device->SetRenderState(D3DRS_LIGHTING, 1);
    // An ambient of 0x40 per channel is 0.25, which the material ambient of 1 passes through
    // unchanged.
    device->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    device->SetLight(0, &light);
    device->LightEnable(0, 1);
    D3DMATERIAL9 material{};
    material.Diffuse = {0.0f, 0.0f, 0.0f, 0.0f}; // the vertex colour stands in (COLOR1 source)
    material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&material);
}

TEST_F(EffectTest, PixelShadersReadTheFixedFunctionVertexStage)
{
    CEffect* e = Create(kOverFixedVertices);
    ASSERT_NE(e, nullptr);
    SetUpLitScene(device);
    // Coordinate set 0 through stage 1's transform: (u / 2 + 1/4, v / 2 + 1/8).
    D3DXMATRIX half = Identity();
    // Scale 0.5 goes on the diagonal and the offsets go in row 2, the row a two-component set
    // meets through its implied third component of 1. At (0.5, 0.5) this gives (0.5, 0.375),
    // stored as 0x80 and 0x60: the Coords case.
    half.m[0][0] = half.m[1][1] = 0.5f;
    half.m[2][0] = 0.25f;
    half.m[2][1] = 0.125f;
    device->SetTransform(D3DTS_TEXTURE1, &half);

    // Sampled at pixel (16, 24): view-space position (-0.5, 0, 0.5), texture
    // coordinates (0.5, 0.5), normal facing the light.
    struct Case {
        // tolerance is handed to ColorNear for each case; Fog allows one more than the others.
        const char* technique;
        D3DCOLOR expected;
        int tolerance;
    } const cases[] = {
        // Vertex colour 0.5 x light (1, .5, .25) + ambient 0.25 x material ambient 1.
        {"Lit", 0xFFC08060, 2},
        {"Coords", 0xFF806000, 2},
        // Camera-space position + (1, 1): (0.5, 1, 0.5).
        {"Position", 0xFF80FF80, 2},
        // Linear vertex fog at view depth 0.5 between 0 and 1: half red, half fog blue.
        {"Fog", 0xFF800080, 3},
    };
    // Each case clears and draws the grey quad with its technique. Lit: 0.5 x (1, 0.5, 0.25) +
    // 0.25 = (0.75, 0.5, 0.375), stored as 0xC0, 0x80, 0x60. Position: 0.5, 1, 0.5 become 0x80,
    // 0xFF, 0x80. Fog: (end - depth) / (end - start) = (1 - 0.5) / 1 keeps half the red and adds
    // half the blue, giving 0x80 and 0x80.
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        DrawWith(e, c.technique, [&] { DrawLeftHalf(0xFF808080); });
        EXPECT_TRUE(ColorNear(Pixel(kWidth / 4, kHeight / 2), c.expected, c.tolerance)) << c.technique;
        // The right half is never drawn, so the clear colour there shows that each technique stays
        // within the quad.
        EXPECT_TRUE(ColorNear(Pixel(kWidth * 3 / 4, kHeight / 2), 0xFF000000)) << c.technique;
    }
}

TEST_F(EffectTest, TheFixedFunctionVertexStageFollowsTheStateAtEachDraw)
{
    CEffect* e = Create(kOverFixedVertices);
    ASSERT_NE(e, nullptr);
    SetUpLitScene(device);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // The pass begins over pre-transformed vertices; the scene's vertex
    // format comes after it.
    device->SetFVF(kvtest::kScreenFvf);
    ASSERT_EQ(e->SetTechnique("Lit"), D3D_OK);
    ASSERT_EQ(e->Begin(nullptr, 0), D3D_OK) << e->ValidationLog();
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    // Reads the GL program bound at that moment, so the test can tell whether two draws used the
    // same linked program.
    auto current = [] {
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        return program;
    };
    DrawLeftHalf(0xFF808080);
    const GLint lit = current();
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 4, kHeight / 2), 0xFFC08060));
    // Pre-transformed vertices are not lit: the colour is the vertex's.
    DrawRect(kWidth / 2, 0, kWidth, kHeight, 0xFF20A040);
    // A draw with pretransformed vertices inside the same pass needs a program other than the lit
    // one.
    EXPECT_NE(current(), lit);
    EXPECT_TRUE(ColorNear(Pixel(kWidth * 3 / 4, kHeight / 2), 0xFF20A040));
    // Back to the first state: the same program again.
    DrawLeftHalf(0xFF808080);
    // Returning to the lit state reuses the program built for it, as the equal program names show.
    EXPECT_EQ(current(), lit);
    // A light switched off inside the pass reaches the next draw: ambient only.
    device->LightEnable(0, 0);
    DrawLeftHalf(0xFF808080);
    ASSERT_EQ(e->EndPass(), D3D_OK);
    ASSERT_EQ(e->End(), D3D_OK);
    // With the light off only the ambient 0.25 remains, stored as 0x40 in each channel. It is
    // checked after End, because the last draw covers the left half again.
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 4, kHeight / 2), 0xFF404040));
}

TEST_F(EffectTest, FixedFunctionPassesAndAlphaTestUseThePassStates)
{
    CEffect* e = Load("draw.fx");
    ASSERT_NE(e, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Fixed draws over the whole target; its green is the background for the alpha checks below.
    DrawWith(e, "Fixed", [&] { DrawRect(0, 0, kWidth, kHeight, 0xFFFFFFFF); });
    EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFF00FF00));

    // Alpha 64 fails "greater than 128"; alpha 255 passes.
    const D3DXVECTOR4 faint(1, 1, 1, 0.25f), solid(0, 0, 1, 1);
    e->SetVector("g_vColor", &faint);
    DrawWith(e, "AlphaTested", [&] { DrawRect(0, 0, kWidth / 2, kHeight, 0xFFFFFFFF); });
    e->SetVector("g_vColor", &solid);
    DrawWith(e, "AlphaTested", [&] { DrawRect(kWidth / 2, 0, kWidth, kHeight, 0xFFFFFFFF); });
    // Pixel (5, 5) lies in the left half, so green there means the faint draw wrote nothing over
    // the Fixed result.
    EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFF00FF00));
    EXPECT_TRUE(ColorNear(Pixel(kWidth - 5, 5), 0xFF0000FF));
}

// Pass assignments written the way effect files write them, and the device
// value each must arrive as.
TEST_F(EffectTest, StateAssignmentsReachTheDeviceWithTheirValues)
{
    // kind picks the getter used below; index is the stage or sampler number and is unused for
    // render states.
    struct Case {
        const char* assignment;
        enum { Render, Stage, Sampler } kind;
        DWORD index, state, value;
    };
    // Float states arrive as the bits of the float, so FogStart = 2.5 is expected as 0x40200000. A
    // FogColor written as float4(1, 0, 0, 1) arrives packed as ARGB 0xFFFF0000. Flag states
    // combined with | arrive as the OR of their values.
    const Case cases[] = {
        {"ZEnable = UseW", Case::Render, 0, D3DRS_ZENABLE, D3DZB_USEW},
        {"FillMode = Wireframe", Case::Render, 0, D3DRS_FILLMODE, D3DFILL_WIREFRAME},
        {"ShadeMode = FLAT", Case::Render, 0, D3DRS_SHADEMODE, D3DSHADE_FLAT},
        {"SrcBlend = SrcAlpha", Case::Render, 0, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {"CullMode = CW", Case::Render, 0, D3DRS_CULLMODE, D3DCULL_CW},
        {"ZFunc = LessEqual", Case::Render, 0, D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {"AlphaRef = 0x80", Case::Render, 0, D3DRS_ALPHAREF, 0x80},
        {"AlphaTestEnable = TRUE", Case::Render, 0, D3DRS_ALPHATESTENABLE, 1},
        {"BlendOp = RevSubtract", Case::Render, 0, D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT},
        {"StencilPass = IncrSat", Case::Render, 0, D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT},
        {"FogVertexMode = Linear", Case::Render, 0, D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR},
        {"FogStart = 2.5", Case::Render, 0, D3DRS_FOGSTART, 0x40200000},
        {"FogColor = float4(1, 0, 0, 1)", Case::Render, 0, D3DRS_FOGCOLOR, 0xFFFF0000},
        {"TextureFactor = 0xFF102030", Case::Render, 0, D3DRS_TEXTUREFACTOR, 0xFF102030},
        {"DiffuseMaterialSource = Color1", Case::Render, 0, D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {"ColorWriteEnable = Red | Blue", Case::Render, 0, D3DRS_COLORWRITEENABLE,
         D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE},
        {"ColorOp[1] = Modulate2x", Case::Stage, 1, D3DTSS_COLOROP, D3DTOP_MODULATE2X},
        {"ColorOp[2] = BlendTextureAlpha", Case::Stage, 2, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA},
        {"ColorArg1[1] = Texture | Complement", Case::Stage, 1, D3DTSS_COLORARG1,
         D3DTA_TEXTURE | D3DTA_COMPLEMENT},
        {"AlphaArg2[0] = TFactor", Case::Stage, 0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR},
        {"TextureTransformFlags[0] = Count2", Case::Stage, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2},
        {"TexCoordIndex[1] = 0", Case::Stage, 1, D3DTSS_TEXCOORDINDEX, 0},
        {"MinFilter[2] = Anisotropic", Case::Sampler, 2, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC},
        {"AddressU[1] = Mirror", Case::Sampler, 1, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR},
        {"MaxAnisotropy[0] = 8", Case::Sampler, 0, D3DSAMP_MAXANISOTROPY, 8},
    };
    // All assignments go into the single pass of the single technique T, each indented and ended
    // with a semicolon, so one BeginPass applies them all.
    std::string pass;
    for (const Case& c : cases)
        pass += std::string("        ") + c.assignment + ";\n";
    CEffect* e = Create("technique T\n{\n    pass P0\n    {\n" + pass + "    }\n}\n");
    ASSERT_NE(e, nullptr);
    UINT passes = 0;
    // No SetTechnique comes before Begin, so the test depends on T, the only technique, being
    // current after creation.
    ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    for (const Case& c : cases) {
        // v starts from a value no case expects, so a getter that leaves v untouched fails the
        // check instead of passing by chance.
        DWORD v = 0xDEADBEEF;
        if (c.kind == Case::Render)
            device->GetRenderState(D3DRENDERSTATETYPE(c.state), &v);
        else if (c.kind == Case::Stage)
            device->GetTextureStageState(c.index, D3DTEXTURESTAGESTATETYPE(c.state), &v);
        else
            device->GetSamplerState(c.index, D3DSAMPLERSTATETYPE(c.state), &v);
        EXPECT_EQ(v, c.value) << c.assignment;
    }
    e->EndPass();
    e->End();
}

TEST_F(EffectTest, EndRestoresWhatTheTechniqueAssigned)
{
    CEffect* e = Load("draw.fx");
    ASSERT_NE(e, nullptr);
    texture = SolidTexture(0xFFFFFFFF);
    e->SetTexture("tex0", texture);
    // These states are set before the technique runs, so that End can be checked for putting each
    // of them back.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);

    DWORD v = 0;
    device->SetFVF(kvtest::kScreenFvf);
    // Inside the pass the technique's blend value and the shader stage are in force.
    DrawWith(e, "ScreenColor", [&] {
        device->GetRenderState(D3DRS_SRCBLEND, &v);
        EXPECT_EQ(v, DWORD(D3DBLEND_ONE));
        EXPECT_NE(device->ShaderStage(), nullptr);
    });
    device->GetRenderState(D3DRS_SRCBLEND, &v);
    EXPECT_EQ(v, DWORD(D3DBLEND_SRCALPHA));
    device->GetRenderState(D3DRS_DESTBLEND, &v);
    EXPECT_EQ(v, DWORD(D3DBLEND_INVSRCALPHA));
    // The test never set alpha blending, and after End it reads 0, its value before the pass.
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, 0u);
    // After End no GL program stays bound and the device's shader stage is cleared.
    EXPECT_EQ(device->ActiveProgram(), 0u);
    EXPECT_EQ(device->ShaderStage(), nullptr);

    // The sampler of a shader pass: its unit's texture and states come back too.
    DrawWith(e, "Textured", [&] {
        CBaseTexture* bound = nullptr;
        device->GetTexture(0, &bound);
        EXPECT_EQ(bound, texture);
        if (bound) bound->Release();
        device->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
        EXPECT_EQ(v, DWORD(D3DTEXF_POINT));
    });
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
    EXPECT_EQ(v, DWORD(D3DTEXF_LINEAR));
    device->GetSamplerState(0, D3DSAMP_ADDRESSU, &v);
    EXPECT_EQ(v, DWORD(D3DTADDRESS_WRAP));
    CBaseTexture* bound = nullptr;
    device->GetTexture(0, &bound);
    // Nothing was bound to unit 0 before the pass, and End returns the unit to nothing.
    EXPECT_EQ(bound, nullptr);

    DrawWith(e, "Fixed", [] {});
    device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    // Fixed assigns stage 0's colour operation; End puts back the MODULATE that the test set
    // before the pass.
    EXPECT_EQ(v, DWORD(D3DTOP_MODULATE));

    // Without saving, the pass's states stay.
    DrawWith(
        e, "Fixed", [] {}, D3DXFX_DONOTSAVESTATE);
    device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    // SELECTARG1 is the value Fixed assigns, left in place because nothing was saved to restore.
    EXPECT_EQ(v, DWORD(D3DTOP_SELECTARG1));
}

TEST_F(EffectTest, EffectsSurviveADeviceReset)
{
    CEffect* e = Load("draw.fx");
    ASSERT_NE(e, nullptr);
    const D3DXVECTOR4 red(1, 0, 0, 1);
    e->SetVector("g_vColor", &red);
    device->SetFVF(kvtest::kScreenFvf);
    DrawWith(e, "ScreenColor", [&] { DrawRect(0, 0, kWidth, kHeight, 0xFFFFFFFF); });
    // The effect is told before the reset and after it; these returns are EXPECTs, so the test
    // still goes on to draw.
    EXPECT_EQ(e->OnLostDevice(), D3D_OK);
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    EXPECT_EQ(e->OnResetDevice(), D3D_OK);
    // The reset cleared the target and returned the states to their defaults.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetFVF(kvtest::kScreenFvf);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    DrawWith(e, "ScreenColor", [&] { DrawRect(0, 0, kWidth, kHeight, 0xFFFFFFFF); });
    // Red after the reset shows that g_vColor, set before the reset, kept its value through it.
    EXPECT_TRUE(ColorNear(Pixel(3, 3), 0xFFFF0000));
}

TEST_F(EffectTest, PoolSharesSharedParameters)
{
    ASSERT_EQ(D3DXCreateEffectPool(&pool), D3D_OK);
    // a and b share the pool, while alone has none and keeps every parameter to itself.
    CEffect* a = Load("draw.fx", pool);
    CEffect* b = Load("draw.fx", pool);
    CEffect* alone = Load("draw.fx");
    ASSERT_TRUE(a && b && alone);
    const D3DXVECTOR4 green(0, 1, 0, 1);
    ASSERT_EQ(a->SetVector("g_vColor", &green), D3D_OK);
    D3DXVECTOR4 got;
    ASSERT_EQ(b->GetVector("g_vColor", &got), D3D_OK);
    // b reads the green set through a, because g_vColor is a shared parameter; a later test reads
    // its D3DX_PARAMETER_SHARED flag.
    EXPECT_EQ(got.y, 1.0f);
    EXPECT_EQ(got.x, 0.0f);
    ASSERT_EQ(alone->GetVector("g_vColor", &got), D3D_OK);
    EXPECT_EQ(got.x, 1.0f); // its own default
    // Not shared: each effect keeps its own matrix.
    D3DXMATRIX m = Identity();
    m.m[0][0] = 3;
    a->SetMatrix("g_mWorldViewProjection", &m);
    D3DXMATRIX mb;
    b->GetMatrix("g_mWorldViewProjection", &mb);
    // b's matrix still reads 0 at [0][0], so the 3 written through a never reached it.
    EXPECT_EQ(mb.m[0][0], 0.0f);

    // b draws with the value set through a.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetFVF(kvtest::kScreenFvf);
    DrawWith(b, "ScreenColor", [&] { DrawRect(0, 0, kWidth, kHeight, 0xFFFFFFFF); });
    EXPECT_TRUE(ColorNear(Pixel(3, 3), 0xFF00FF00));
    CEffectPool* got2 = nullptr;
    // GetPool hands back a counted reference to the same pool; it is released at once so that
    // TearDown can see the pool's count reach zero.
    ASSERT_EQ(a->GetPool(&got2), D3D_OK);
    EXPECT_EQ(got2, pool);
    got2->Release();
}

TEST_F(EffectTest, ParametersByNameIndexAndHandle)
{
    CEffect* e = Load("draw.fx");
    ASSERT_NE(e, nullptr);
    D3DXEFFECT_DESC desc{};
    ASSERT_EQ(e->GetDesc(&desc), D3D_OK);
    // Six parameters means indices 0 to 5, so GetParameter with index 6 returns null, as checked
    // further down.
    EXPECT_EQ(desc.Parameters, 6u);
    EXPECT_EQ(desc.Techniques, 8u);

    // The texture parameters in index order, as the bloom pass collects them.
    std::vector<std::string> textures;
    // Walks the parameters by index until GetParameter returns null. The type range from TEXTURE
    // to TEXTURECUBE takes every texture type and skips samplers and numeric parameters.
    for (UINT i = 0;; ++i) {
        D3DXHANDLE h = e->GetParameter(nullptr, i);
        if (!h) break;
        D3DXPARAMETER_DESC pd{};
        ASSERT_EQ(e->GetParameterDesc(h, &pd), D3D_OK);
        if (pd.Type >= D3DXPT_TEXTURE && pd.Type <= D3DXPT_TEXTURECUBE) textures.push_back(pd.Name);
    }
    EXPECT_EQ(textures, std::vector<std::string>{"tex0"});

    D3DXHANDLE h = e->GetParameterByName(nullptr, "g_vColor");
    ASSERT_NE(h, nullptr);
    D3DXPARAMETER_DESC pd{};
    ASSERT_EQ(e->GetParameterDesc(h, &pd), D3D_OK);
    EXPECT_EQ(pd.Class, D3DXPC_VECTOR);
    EXPECT_EQ(pd.Columns, 4u);
    EXPECT_EQ(pd.Flags, D3DX_PARAMETER_SHARED);
    const D3DXVECTOR4 v(0.1f, 0.2f, 0.3f, 0.4f);
    ASSERT_EQ(e->SetVector(h, &v), D3D_OK);
    // The handle of one effect names the same parameter in another.
    CEffect* other = Create(kvtest::ReadWholeFile(kvtest::DataDir() / "effects" / "args.fx"));
    ASSERT_NE(other, nullptr);
    const D3DXHANDLE wvp = other->GetParameterByName(nullptr, "g_mWorldViewProjection");
    const D3DXMATRIX twos = [] {
        D3DXMATRIX m;
        m.m[1][2] = 2;
        return m;
    }();
    // A handle taken from args.fx, used on draw.fx, reaches the parameter of the same name; the
    // GetMatrix by name below confirms it.
    ASSERT_EQ(e->SetMatrix(wvp, &twos), D3D_OK);
    D3DXMATRIX got;
    e->GetMatrix("g_mWorldViewProjection", &got);
    EXPECT_EQ(got.m[1][2], 2.0f);
    const D3DXHANDLE scale = other->GetParameterByName(nullptr, "g_fScale");
    // The same use with a name that draw.fx lacks is refused.
    EXPECT_EQ(e->SetFloat(scale, 1.0f), D3DERR_INVALIDCALL); // draw.fx has none
    D3DXVECTOR4 back;
    ASSERT_EQ(e->GetVector("g_vColor", &back), D3D_OK);
    EXPECT_EQ(back.z, 0.3f);
    ASSERT_EQ(e->GetParameterDesc("g_mPart", &pd), D3D_OK);
    EXPECT_EQ(pd.Class, D3DXPC_MATRIX_COLUMNS);
    EXPECT_EQ(pd.Rows, 4u);
    EXPECT_EQ(pd.Columns, 3u);
    const char* name = nullptr;
    ASSERT_EQ(e->GetString("Name", &name), D3D_OK);
    EXPECT_STREQ(name, "draw");

    // Misses and mismatches fail without effect.
    EXPECT_EQ(e->GetParameterByName(nullptr, "tex1"), nullptr);
    EXPECT_EQ(e->GetParameter(nullptr, 6), nullptr);
    D3DXMATRIX m = Identity();
    EXPECT_EQ(e->SetMatrix("missing", &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetMatrix("g_vColor", &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetTexture("g_vColor", nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetFloat("tex0", 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetTechnique("NoSuchTechnique"), D3DERR_INVALIDCALL);
    // BeginPass and End without a preceding Begin are refused.
    EXPECT_EQ(e->BeginPass(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->End(), D3DERR_INVALIDCALL);
}

TEST_F(EffectTest, VertexShaderPassesFeedTheFixedFunctionPixelStage)
{
    CEffect* e = Load("draw.fx");
    ASSERT_NE(e, nullptr);
    texture = SolidTexture(0xFF80FF40);
    e->SetTexture("tex0", texture);
    D3DXMATRIX id = Identity();
    e->SetMatrix("g_mWorldViewProjection", &id);
    // Doubled by the shader and saturated, as vs_1_1 colours are: (1, 0.5, 1).
    const D3DXVECTOR4 color(0.75f, 0.25f, 1.0f, 1.0f);
    e->SetVector("g_vColor", &color);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetFVF(kvtest::kSceneFvf);
    DrawWith(e, "VertexOnly", [&] { DrawLeftHalf(); });
    // The texture 0xFF80FF40 times the saturated colour (1, 0.5, 1) gives 0x80, 0x80, 0x40, which
    // is the expected 0xFF808040.
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 4, kHeight / 2), 0xFF808040));
    EXPECT_TRUE(ColorNear(Pixel(kWidth * 3 / 4, kHeight / 2), 0xFF000000));
    // The fixed-function side reads the device's texture factor.
    DrawWith(e, "VertexFactor", [&] { DrawLeftHalf(); });
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 4, kHeight / 2), 0xFF20A040));
}

TEST_F(EffectTest, PixelShadersBelowThreeGetFogFromTheVertexStage)
{
    CEffect* e = Load("draw.fx");
    ASSERT_NE(e, nullptr);
    D3DXMATRIX id = Identity();
    e->SetMatrix("g_mWorldViewProjection", &id);
    const D3DXVECTOR4 red(1, 0, 0, 1);
    e->SetVector("g_vColor", &red);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetFVF(kvtest::kSceneFvf);
    // Fog factor 0.25 from the vertex shader: a quarter red, three quarters fog blue.
    DrawWith(e, "Fogged", [&] { DrawLeftHalf(); });
    // A quarter of red and three quarters of blue give red 0x40 and blue 0xBF, with a tolerance of
    // 3 for rounding.
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 4, kHeight / 2), 0xFF4000BF, 3));
    DWORD fog = 1;
    device->GetRenderState(D3DRS_FOGENABLE, &fog);
    // After End the device reads fog as disabled, whatever the pass did during its draws.
    EXPECT_EQ(fog, 0u);
    // Without fog the same program draws the shader's colour.
    DrawWith(e, "Textured", [] {}); // leaves nothing behind
    e->SetTechnique("Fogged");
    UINT passes = 0;
    ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    // Fog is switched off inside the pass and committed, so the next draw shows the shader's red
    // without fog.
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    ASSERT_EQ(e->CommitChanges(), D3D_OK);
    DrawLeftHalf();
    e->EndPass();
    e->End();
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 4, kHeight / 2), 0xFFFF0000));
}

TEST_F(EffectTest, FirstValidTechniqueSkipsThoseThatCannotBuild)
{
    // An integer varying read as float: GL refuses to link the pair.
    const std::string text = "float4x4 g_m;\n"
                             "float4 VS(float4 p : POSITION, out int2 oI : TEXCOORD0) : POSITION { oI = "
                             "int2(p.xy); return mul(p, g_m); }\n"
                             "float4 PSInt(float2 t : TEXCOORD0) : COLOR { return t.xyxy; }\n"
                             "float4 PS() : COLOR { return 1; }\n"
                             "technique Broken { pass { VertexShader = compile vs_2_0 VS(); PixelShader = "
                             "compile ps_2_0 PSInt(); } }\n"
                             "technique PixelOnly { pass { PixelShader = compile ps_2_0 PS(); } }\n"
                             "technique Fixed { pass { Lighting = false; } }\n";
    CEffect* e = Create(text);
    ASSERT_NE(e, nullptr);
    D3DXHANDLE h = nullptr;
    // Searching from null skips Broken, whose stages fail to link, and returns PixelOnly.
    ASSERT_EQ(e->FindNextValidTechnique(nullptr, &h), D3D_OK);
    EXPECT_EQ(h, e->GetTechniqueByName("PixelOnly"));
    EXPECT_NE(e->ValidateTechnique("Broken"), D3D_OK);
    EXPECT_FALSE(e->ValidationLog().empty());
    // Passing the handle just found continues the search after it.
    EXPECT_EQ(e->FindNextValidTechnique(h, &h), D3D_OK);
    EXPECT_EQ(h, e->GetTechniqueByName("Fixed"));
    // Past the last valid technique the search gives S_FALSE and a null handle.
    EXPECT_EQ(e->FindNextValidTechnique(h, &h), S_FALSE);
    EXPECT_EQ(h, nullptr);
    // Selecting a technique does not validate it; Broken fails only when Begin builds it.
    ASSERT_EQ(e->SetTechnique("Broken"), D3D_OK);
    EXPECT_NE(e->Begin(nullptr, 0), D3D_OK);
}

TEST_F(EffectTest, BrokenEffectsFailWithText)
{
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"asm", "technique T { pass { PixelShader = asm { ps_1_1 mov r0, v0 }; } }\n", "asm shader blocks"},
        {"syntax",
         "float4 PS() : COLOR { return 1 +; }\ntechnique T { pass { PixelShader = compile ps_2_0 PS(); } }\n",
         "effect(1): error"},
        {"unknown state", "technique T { pass { Frobnicate = 1; } }\n", "unknown state 'Frobnicate'"},
        {"bad state value", "technique T { pass { CullMode = Sideways; } }\n", "bad value 'Sideways'"},
        {"texture from a float", "float f;\ntechnique T { pass { Texture[0] = <f>; } }\n", "takes a texture"},
        {"stage out of range", "technique T { pass { ColorOp[9] = Disable; } }\n", "index out of range"},
    };
    // Each case must return E_FAIL, leave the out pointer null and put its message into errors.
    // Creation goes directly through D3DXCreateEffect rather than Create, since no effect comes
    // back to release.
    for (const Case& c : cases) {
        CEffect* e = nullptr;
        std::string errors;
        EXPECT_EQ(D3DXCreateEffect(device, c.text.data(), UINT(c.text.size()), nullptr, &e, &errors), E_FAIL)
            << c.name;
        EXPECT_EQ(e, nullptr);
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << ": " << errors;
    }
}

} // namespace
