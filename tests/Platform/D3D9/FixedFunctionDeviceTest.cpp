// Fixed-function draws through the device, in the state sequences the
// renderer uses: the steady state after start-up, the loading screen, the
// fade, and lit geometry whose light, view and material change between draws.
#include "Platform/D3D9/DeviceFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace plat;
using kvtest::ColorNear;
using kvtest::DeviceFixture;
using kvtest::kSceneFvf;
using kvtest::kScreenFvf;
using kvtest::SceneVertex;

namespace {

class FixedFunctionDeviceTest : public DeviceFixture {
protected:
    void TearDown() override
    {
        if (m_texture) {
            device->SetTexture(0, nullptr);
            m_texture->Release();
        }
        DeviceFixture::TearDown();
    }

    // A managed A8R8G8B8 texture, top row first.
    CTexture* MakeTexture(UINT w, UINT h, const std::vector<D3DCOLOR>& texels)
    {
        CTexture* tex = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
        if (!tex) return nullptr;
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < h; ++y)
            std::memcpy(static_cast<BYTE*>(lr.pBits) + std::size_t(y) * std::size_t(lr.Pitch), &texels[y * w],
                        w * 4);
        EXPECT_EQ(tex->UnlockRect(0), D3D_OK);
        m_texture = tex;
        return tex;
    }

    void Stage0(DWORD colorOp, DWORD c1, DWORD c2, DWORD alphaOp, DWORD a1, DWORD a2)
    {
        device->SetTextureStageState(0, D3DTSS_COLOROP, colorOp);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, c1);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, c2);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, a1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, a2);
    }

    // The start-up state: modulate texture and diffuse, alpha stage off,
    // lighting from the material.
    void StartupStates()
    {
        Stage0(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetRenderState(D3DRS_LIGHTING, 1);
        device->SetRenderState(D3DRS_SPECULARENABLE, 0);
        device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
        device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
        device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        const D3DMATERIAL9 material{{1, 1, 1, 1}, {1, 1, 1, 1}, {0.3f, 0.3f, 0.3f, 1}, {0, 0, 0, 0}, 10.0f};
        device->SetMaterial(&material);
    }

    // A scene quad with its corners at (±1, ±1, z), facing -z.
    void DrawSceneQuad(float z, D3DCOLOR diffuse = 0xFFFFFFFF)
    {
        const SceneVertex quad[4] = {
            {-1, 1, z, 0, 0, -1, diffuse, 0, 0, 0, 0, 0},
            {1, 1, z, 0, 0, -1, diffuse, 0, 1, 0, 0, 0},
            {-1, -1, z, 0, 0, -1, diffuse, 0, 0, 1, 0, 0},
            {1, -1, z, 0, 0, -1, diffuse, 0, 1, 1, 0, 0},
        };
        device->SetFVF(kSceneFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SceneVertex)), D3D_OK);
    }

    CTexture* m_texture = nullptr;
};

constexpr D3DCOLOR kQuarterAlphaTexel = 0x40804020;

} // namespace

// MODULATE with ALPHAOP DISABLE: the colour is texture × diffuse, the alpha
// stays the diffuse alpha.
TEST_F(FixedFunctionDeviceTest, StartupStateModulatesAndKeepsTheDiffuseAlpha)
{
    StartupStates();
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetTexture(0, MakeTexture(1, 1, {kQuarterAlphaTexel}));
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    DrawRect(0, 0, 8, 8, 0xC0FFFFFF);
    EXPECT_TRUE(ColorNear(Pixel(3, 3), 0xC0804020));
}

// The loading screen: a logo quad with SELECTARG1(TEXTURE) over whatever the
// back buffer holds, blended by its alpha. Without its texture the quad takes
// the diffuse colour (transparent black) and leaves the picture as it was.
TEST_F(FixedFunctionDeviceTest, LoadingScreenLogoWithAndWithoutItsTexture)
{
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    Stage0(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);

    device->SetTexture(0, nullptr);
    DrawRect(0, 0, 8, 8, 0x00000000);
    EXPECT_TRUE(ColorNear(Pixel(2, 2), 0xFF0000FF));

    // A 2×2 opaque logo over 2×2 pixels lands texel for texel, top row first.
    device->SetTexture(0, MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFFFFFFFF}));
    DrawRect(10, 10, 12, 12, 0x00000000);
    EXPECT_TRUE(ColorNear(Pixel(10, 10), 0xFFFF0000));
    EXPECT_TRUE(ColorNear(Pixel(11, 10), 0xFF00FF00));
    EXPECT_TRUE(ColorNear(Pixel(10, 11), 0xFFFFFF00));
    EXPECT_TRUE(ColorNear(Pixel(11, 11), 0xFFFFFFFF));
    EXPECT_TRUE(ColorNear(Pixel(12, 12), 0xFF0000FF));

    // The background quad reads the logo at uv (0, 0) everywhere: with linear
    // filtering and wrapping that is the mean of the four corner texels.
    const kvtest::ScreenVertex background[4] = {
        {-0.5f, -0.5f, 0.5f, 1, 0, 0, 0},
        {7.5f, -0.5f, 0.5f, 1, 0, 0, 0},
        {-0.5f, 7.5f, 0.5f, 1, 0, 0, 0},
        {7.5f, 7.5f, 0.5f, 1, 0, 0, 0},
    };
    device->SetFVF(kScreenFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, background, sizeof(kvtest::ScreenVertex)),
              D3D_OK);
    EXPECT_TRUE(ColorNear(Pixel(3, 3), 0xFFBFBF40));
}

// The fade: SELECTARG2(DIFFUSE) for colour and alpha, black with alpha
// 255 - fade, blended over the frame.
TEST_F(FixedFunctionDeviceTest, FadeQuadDarkensByItsAlpha)
{
    StartupStates();
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTexture(0, MakeTexture(1, 1, {kQuarterAlphaTexel})); // the fade ignores whatever is bound
    Stage0(D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0);
    DrawRect(0, 0, float(kWidth), float(kHeight), 0xBF000000); // fade 64
    // rgb: red × 64/255; alpha: 0.749² + 1 × 0.251
    EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xCF400000));
}

// Lit geometry: a point light as the renderer's lights have it (diffuse =
// ambient = colour with alpha 0, linear attenuation), the global ambient,
// the material; each change reaches the next draw.
TEST_F(FixedFunctionDeviceTest, LightsMaterialAndViewChangesReachTheNextDraw)
{
    StartupStates();
    device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    device->SetTexture(0, nullptr);
    D3DMATRIX view{};
    view._11 = view._22 = view._33 = view._44 = 1.0f;
    view._43 = 1.0f; // the quad at world z -0.5 sits at view z 0.5
    device->SetTransform(D3DTS_VIEW, &view);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = light.Specular = light.Ambient = {0.5f, 0.25f, 0.0f, 0.0f};
    light.Position = {0, 0, -2.5f};
    light.Range = 10.0f;
    light.Attenuation1 = 0.5f;
    ASSERT_EQ(device->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(device->LightEnable(0, 1), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);

    // Corners sqrt(6) from the light: N·L = att = 0.8165.
    DrawSceneQuad(-0.5f);
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 2, kHeight / 2), 0xFFDD7F20));

    // The light comes one unit nearer: distance sqrt(3).
    light.Position.z = -1.5f;
    device->SetLight(0, &light);
    DrawSceneQuad(-0.5f);
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 2, kHeight / 2), 0xFFFF9420));

    // The view moves back and the quad with it: in view space the light is
    // where it was at first.
    view._43 = 0.0f;
    device->SetTransform(D3DTS_VIEW, &view);
    DrawSceneQuad(0.5f);
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 2, kHeight / 2), 0xFFDD7F20));

    // Light off: only the global ambient on the material's ambient.
    device->LightEnable(0, 0);
    DrawSceneQuad(0.5f);
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 2, kHeight / 2), 0xFF202020));

    // A new material: no ambient reflectance, a blue glow.
    const D3DMATERIAL9 glow{{1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0.5f, 1}, 0.0f};
    device->SetMaterial(&glow);
    DrawSceneQuad(0.5f);
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 2, kHeight / 2), 0xFF000080));
}

// Per-object world matrices between draws, as the object pass sets them.
TEST_F(FixedFunctionDeviceTest, WorldMatrixPerDraw)
{
    StartupStates();
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetTexture(0, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    D3DMATRIX world{};
    world._11 = world._22 = world._33 = world._44 = 0.5f;
    world._44 = 1.0f;
    world._41 = -0.5f;
    device->SetTransform(D3DTS_WORLD, &world);
    DrawSceneQuad(0.5f, 0xFFFF0000);
    world._41 = 0.5f;
    device->SetTransform(D3DTS_WORLD, &world);
    DrawSceneQuad(0.5f, 0xFF00FF00);
    // Left half, middle rows: red; right half: green; top and bottom rows untouched.
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 4, kHeight / 2), 0xFFFF0000));
    EXPECT_TRUE(ColorNear(Pixel(3 * kWidth / 4, kHeight / 2), 0xFF00FF00));
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 4, 2), 0xFF000000));
}

// An effect pass may turn the alpha test on through the device.
TEST_F(FixedFunctionDeviceTest, AlphaTestThroughRenderStates)
{
    device->SetRenderState(D3DRS_LIGHTING, 0);
    Stage0(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    DrawRect(0, 0, 4, 4, 0x80FF0000); // fails: 0x80 is not above 0x80
    DrawRect(4, 0, 8, 4, 0x81FF0000); // passes
    EXPECT_TRUE(ColorNear(Pixel(1, 1), 0xFF000000));
    EXPECT_TRUE(ColorNear(Pixel(5, 1), 0x81FF0000));
}
