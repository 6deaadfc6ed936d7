/*
 * Checks the device's observable behaviour through the shared device fixture by drawing, clearing
 * and presenting, then reading pixels back. Read() yields the back buffer row by row, indexed y *
 * kWidth + x. DrawRect takes left, top, right and bottom edges and covers pixels from left up to
 * but not including right, as the quad test checks. Several tests change GL state or tear the
 * device down themselves, and they call ForgetGlState or null the fixture's pointers to match.
 */
#include "Platform/D3D9/Colors.h"
#include "Platform/D3D9/DeviceFixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include <epoxy/gl.h>

using namespace plat;
using kvtest::ColorNear;
using kvtest::DeviceFixture;
using kvtest::kBlack;
using kvtest::kBlue;
using kvtest::kGreen;
using kvtest::kRed;
using kvtest::kScreenFvf;
using kvtest::ScreenVertex;

namespace {

class DeviceTest : public DeviceFixture {
protected:
    // Fixed-function state for flat coloured pre-transformed quads.
    void FlatColour()
    {
        // With lighting off, the vertex's diffuse colour reaches the stage untouched instead of
        // being replaced by a lit colour.
        device->SetRenderState(D3DRS_LIGHTING, 0);
        // Stage 0 selects diffuse for both colour and alpha, so the bound texture, if any, has no
        // effect on the drawn pixel.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }
};

} // namespace

TEST_F(DeviceTest, StartsWithTheDirect3DDefaultStates)
{
    struct RS {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    // Each entry pairs a state with the value the device must report both after creation and after
    // Reset.
    const RS renderStates[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_ZWRITEENABLE, 1},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_ALPHABLENDENABLE, 0},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_LIGHTING, 1},
        {D3DRS_SPECULARENABLE, 0},
        {D3DRS_FOGENABLE, 0},
        {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
        {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
        {D3DRS_FOGEND, FloatToDword(1.0f)},
        {D3DRS_FOGDENSITY, FloatToDword(1.0f)},
        {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_COLORVERTEX, 1},
        {D3DRS_NORMALIZENORMALS, 0},
        {D3DRS_LOCALVIEWER, 1},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_MULTISAMPLEANTIALIAS, 1},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_DITHERENABLE, 0},
        {D3DRS_CLIPPING, 1},
    };
    struct SS {
        DWORD sampler;
        D3DSAMPLERSTATETYPE state;
        DWORD value;
    };
    const SS samplerStates[] = {
        {0, D3DSAMP_MIPFILTER, D3DTEXF_NONE},    {0, D3DSAMP_MINFILTER, D3DTEXF_POINT},
        {1, D3DSAMP_MAGFILTER, D3DTEXF_POINT},   {2, D3DSAMP_MAGFILTER, D3DTEXF_POINT},
        {1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP}, {7, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
        {0, D3DSAMP_MAXANISOTROPY, 1},
    };
    struct TS {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE state;
        DWORD value;
    };
    const TS stageStates[] = {
        {0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
        {1, D3DTSS_COLOROP, D3DTOP_DISABLE},  {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
        {3, D3DTSS_COLOROP, D3DTOP_DISABLE},  {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {0, D3DTSS_COLORARG2, D3DTA_CURRENT}, {2, D3DTSS_TEXCOORDINDEX, 2},
        {5, D3DTSS_TEXCOORDINDEX, 5},         {0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
    };
    // Runs every table plus the viewport size check, and tags each failure with the phase name so
    // the two calls can be told apart.
    const auto checkAll = [&](const char* when) {
        for (const RS& c : renderStates) {
            // A sentinel value, so a getter that returns D3D_OK without writing shows up as a
            // mismatch rather than passing by chance.
            DWORD v = 0xDEAD;
            ASSERT_EQ(device->GetRenderState(c.state, &v), D3D_OK);
            EXPECT_EQ(v, c.value) << when << ": render state " << c.state;
        }
        for (const SS& c : samplerStates) {
            DWORD v = 0xDEAD;
            ASSERT_EQ(device->GetSamplerState(c.sampler, c.state, &v), D3D_OK);
            EXPECT_EQ(v, c.value) << when << ": sampler " << c.sampler << " state " << c.state;
        }
        for (const TS& c : stageStates) {
            DWORD v = 0xDEAD;
            ASSERT_EQ(device->GetTextureStageState(c.stage, c.state, &v), D3D_OK);
            EXPECT_EQ(v, c.value) << when << ": stage " << c.stage << " state " << c.state;
        }
        D3DVIEWPORT9 vp{};
        device->GetViewport(&vp);
        EXPECT_EQ(vp.Width, kWidth) << when;
        EXPECT_EQ(vp.Height, kHeight) << when;
    };
    checkAll("after creation");

    // Reset brings every one of them back, whatever was set before.
    for (const RS& c : renderStates)
        device->SetRenderState(c.state, c.value + 1);
    for (const SS& c : samplerStates)
        device->SetSamplerState(c.sampler, c.state, c.value + 1);
    for (const TS& c : stageStates)
        device->SetTextureStageState(c.stage, c.state, c.value + 1);
    // This 8 by 8 viewport at (1, 1) differs from the full kWidth by kHeight one that checkAll
    // expects, so Reset must restore the viewport too.
    D3DVIEWPORT9 small = {1, 1, 8, 8, 0.0f, 1.0f};
    device->SetViewport(&small);
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    checkAll("after Reset");

    // State number 5000 is rejected rather than stored.
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATETYPE(5000), 1), D3DERR_INVALIDCALL);
    // Sampler index kSamplerCount is refused, so valid indices lie below it.
    EXPECT_EQ(device->SetSamplerState(kSamplerCount, D3DSAMP_MAGFILTER, 1), D3DERR_INVALIDCALL);
    // Stage 8 is refused, while the tables above use stages up to 5.
    EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, ClearFillsTheViewportWhateverTheWriteMasks)
{
    struct Case {
        DWORD flags;
        D3DCOLOR color;
        D3DCOLOR expected;
    };
    // Cases run in order and share the target: after the third case the pixel holds 0x80402010,
    // and the fourth case clears only depth, so that colour must survive.
    const Case cases[] = {
        {D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0xFF000000},
        {D3DCLEAR_TARGET, 0x00000000, 0x00000000}, // alpha 0 stays 0
        {D3DCLEAR_TARGET, 0x80402010, 0x80402010},
        {D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 0x80402010}, // depth only: colour kept
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device->Clear(0, nullptr, c.flags, c.color, 1.0f, 0), D3D_OK);
        EXPECT_TRUE(ColorNear(Pixel(10, 10), c.expected, 1));
    }

    // Colour writes off and a viewport: the clear still writes every channel,
    // but only inside the viewport.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    // The viewport spans x 4 to 13 and y 6 to 17, so the six probes below test its inner corners
    // and the pixel just past each edge.
    D3DVIEWPORT9 vp = {4, 6, 10, 12, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
    const std::vector<D3DCOLOR> px = Read();
    EXPECT_TRUE(ColorNear(px[6 * kWidth + 4], kGreen));
    EXPECT_TRUE(ColorNear(px[17 * kWidth + 13], kGreen));
    // Pixels outside the viewport keep 0x80402010 from the earlier cases.
    EXPECT_TRUE(ColorNear(px[5 * kWidth + 4], 0x80402010));
    EXPECT_TRUE(ColorNear(px[6 * kWidth + 3], 0x80402010));
    EXPECT_TRUE(ColorNear(px[18 * kWidth + 13], 0x80402010));
    EXPECT_TRUE(ColorNear(px[17 * kWidth + 14], 0x80402010));

    // Rectangles are cut by the viewport.
    const RECT rects[] = {{0, 0, 6, 8}, {12, 16, 40, 40}};
    ASSERT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET, kBlue, 1.0f, 0), D3D_OK);
    const std::vector<D3DCOLOR> px2 = Read();
    EXPECT_TRUE(ColorNear(px2[6 * kWidth + 5], kBlue));
    // (6, 6) lies just right of the first cut rectangle, so it keeps the green from the previous
    // clear.
    EXPECT_TRUE(ColorNear(px2[6 * kWidth + 6], kGreen));
    EXPECT_TRUE(ColorNear(px2[17 * kWidth + 13], kBlue));
    // (20, 20) is inside the second rectangle but outside the viewport, so it keeps the old
    // colour.
    EXPECT_TRUE(ColorNear(px2[20 * kWidth + 20], 0x80402010));

    // A rectangle count of one with no rectangle array is refused.
    EXPECT_EQ(device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0),
              D3DERR_INVALIDCALL); // D16 has no stencil
}

TEST_F(DeviceTest, PretransformedQuadsCoverExactlyTheirPixels)
{
    FlatColour();
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    DrawRect(2, 3, 5, 7, kRed);
    const std::vector<D3DCOLOR> px = Read();
    // The probe area of 8 by 10 pixels extends one pixel past the quad on each side, so any spill
    // outside the exclusive right and bottom edges is caught.
    for (unsigned y = 0; y < 10; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 3 && y < 7;
            EXPECT_TRUE(ColorNear(px[y * kWidth + x], inside ? kRed : kBlack)) << x << "," << y;
        }
    }
}

TEST_F(DeviceTest, ObjectsHeldPastTheDeviceAreInertShells)
{
    CVertexBuffer* vb = nullptr;
    CTexture* texture = nullptr;
    CSurface* backBuffer = nullptr;
    // The texture is bound to stage 0 below, so the device is released while it still uses one of
    // these objects.
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0x2D2, D3DPOOL_MANAGED, &vb), D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    ASSERT_EQ(device->GetBackBuffer(0, 0, &backBuffer), D3D_OK);
    device->SetTexture(0, texture);
    // Releasing the device returns 0 even while the buffer, texture and back buffer are still
    // held.
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;

    void* p = nullptr;
    // Objects that outlive their device refuse to lock, yet the back buffer still answers GetDesc
    // with its original width.
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(backBuffer->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, kWidth);
    // Each object's own final Release still brings its count to 0.
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(backBuffer->Release(), 0u);
}

TEST_F(DeviceTest, ForgettingTheGlStateRecoversFromChangesBehindTheDevicesBack)
{
    FlatColour();
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    DrawRect(0, 0, 8, 8, kRed);
    // Someone else's GL work.
    glUseProgram(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_BLEND);
    device->ForgetGlState();
    DrawRect(0, 0, 8, 8, kGreen);
    EXPECT_TRUE(ColorNear(Pixel(4, 4), kGreen));
}

TEST_F(DeviceTest, PretransformedVerticesStayInTargetPixelsUnderASmallerViewport)
{
    FlatColour();
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    // The viewport covers x 8 to 23 and y 8 to 23.
    D3DVIEWPORT9 vp = {8, 8, 16, 16, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    // Pre-transformed coordinates address target pixels directly and are not shifted by the
    // viewport's origin; only the parts of the quad past y 23 are cut off.
    DrawRect(10, 12, 14, 30, kRed);
    const std::vector<D3DCOLOR> px = Read();
    EXPECT_TRUE(ColorNear(px[12 * kWidth + 10], kRed));
    EXPECT_TRUE(ColorNear(px[23 * kWidth + 13], kRed));
    EXPECT_TRUE(ColorNear(px[11 * kWidth + 10], kBlack));
    EXPECT_TRUE(ColorNear(px[12 * kWidth + 14], kBlack));
    EXPECT_TRUE(ColorNear(px[24 * kWidth + 12], kBlack)); // cut at the viewport's edge
}

TEST_F(DeviceTest, ADeviceOutlivingItsWindowStillGoesAwayCleanly)
{
    CTexture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    device->SetTexture(0, texture);
    texture->Release();
    DestroyAppWindow(window);
    window = nullptr;
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
}

TEST_F(DeviceTest, PresentScalesTheBackBufferOverTheWindowTheRightWayUp)
{
    // A window half the back buffer's size: the picture is scaled down, and
    // the back buffer's top row ends up at the top of the window.
    DestroyAppWindow(window);
    // The fixture's device belongs to the destroyed window, so it is released and rebuilt on a
    // window half the back buffer's size in each direction.
    device->Release();
    device = nullptr;
    WindowDesc desc;
    desc.title = "present";
    desc.width = int(kWidth / 2);
    desc.height = int(kHeight / 2);
    window = CreateAppWindow(desc);
    ASSERT_NE(window, nullptr);
    // The back buffer keeps the full kWidth by kHeight size, so Present has to scale it down by
    // two.
    D3DPRESENT_PARAMETERS pp = kvtest::WindowedParams(kWidth, kHeight);
    pp.hDeviceWindow = window;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &device), D3D_OK);
    FlatColour();
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
    // The red rectangle fills the back buffer's top-left quarter, which should map to the window's
    // top-left quarter after scaling.
    DrawRect(0, 0, kWidth / 2, kHeight / 2, kRed); // top-left quarter
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // The window's pixels, GL rows bottom first. The offscreen driver draws
    // into a single buffer, so what was presented is still there to read.
    const int w = int(kWidth / 2), h = int(kHeight / 2);
    std::vector<D3DCOLOR> shown(std::size_t(w) * h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // With GL_BGRA and GL_UNSIGNED_INT_8_8_8_8_REV, each pixel packs into one 32-bit word in
    // A8R8G8B8 order, so it compares directly with D3DCOLOR values.
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, shown.data());
    // The read framebuffer binding was changed here outside the device, so its cached GL state is
    // dropped.
    device->ForgetGlState();
    // GL rows start at the bottom, so a row counted from the top maps to row h - 1 - yFromTop;
    // with h = 16, yFromTop 2 reads stored row 13.
    const auto at = [&](int x, int yFromTop) { return shown[std::size_t(h - 1 - yFromTop) * w + x]; };
    // A tolerance of 8 allows for filtering at the scaled edges; probes stay two pixels in from
    // the borders.
    EXPECT_TRUE(ColorNear(at(2, 2), kRed, 8));
    EXPECT_TRUE(ColorNear(at(w - 3, 2), kBlue, 8));
    EXPECT_TRUE(ColorNear(at(2, h - 3), kBlue, 8));
}

TEST_F(DeviceTest, PresentTakesRectanglesOnlyFromACopyingSwapChain)
{
    const RECT part = {0, 0, 8, 8};
    // Under the fixture's swap effect, a source or destination rectangle is refused.
    EXPECT_EQ(device->Present(&part, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(nullptr, &part, nullptr, nullptr), D3DERR_INVALIDCALL);
    D3DPRESENT_PARAMETERS copy = params;
    copy.SwapEffect = D3DSWAPEFFECT_COPY;
    ASSERT_EQ(device->Reset(&copy), D3D_OK);
    EXPECT_EQ(device->Present(&part, &part, nullptr, nullptr), D3D_OK);
    // This rectangle is one row taller than the back buffer, so it is refused even with the
    // copying swap chain.
    const RECT outside = {0, 0, 8, int(kHeight) + 1};
    EXPECT_EQ(device->Present(&outside, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    // An override window is accepted with no rectangles.
    EXPECT_EQ(device->Present(nullptr, nullptr, window, nullptr), D3D_OK);
}
