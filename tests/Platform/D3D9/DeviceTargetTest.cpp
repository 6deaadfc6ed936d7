/*
 * Exercises the device's render targets, texture creation and locking, texture sampling and
 * StretchRect by drawing screen-space rectangles and reading pixels back. DeviceTargetTest turns
 * lighting and depth testing off and routes the vertex diffuse through stage 0; Textured switches
 * that stage to sample its texture. Tests that change the render target build a RenderTargetScope
 * before GetSurfaceLevel and GetRenderTarget fill in the surface and back-buffer pointers.
 * DeviceMultisampleTest opens the device with a multisampled back buffer, and skips its tests when
 * the GL limits report fewer than two samples.
 */
#include "Platform/D3D9/Colors.h"
#include "Platform/D3D9/DeviceFixture.h"
#include "TestSupport/RenderTargetScope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace plat;
using kvtest::ColorNear;
using kvtest::DeviceFixture;
using kvtest::kBlack;
using kvtest::kBlue;
using kvtest::kGreen;
using kvtest::kRed;
using kvtest::kScreenFvf;
using kvtest::kWhite;
using kvtest::RenderTargetScope;
using kvtest::ScreenVertex;

namespace {

// Fixture for the single-sampled tests. Each test starts untextured with the z test off, so later
// quads always overwrite earlier ones without any depth clear.
class DeviceTargetTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        // The base SetUp must run first so that device exists before any state is set on it.
        DeviceFixture::SetUp();
        Untextured();
        device->SetRenderState(D3DRS_ZENABLE, 0);
    }
    // Lighting is off so the vertex diffuse reaches stage 0 unchanged. Stage 0 then outputs that
    // diffuse as both colour and alpha.
    void Untextured()
    {
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }
    // Stage 0 outputs the texel's colour and alpha and ignores the diffuse. Lighting is left as
    // Untextured set it.
    void Textured()
    {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    }

    // ASSERT_* cannot be used in a function returning a value, so failure is only recorded and t
    // comes back as it was left, starting from nullptr.
    CTexture* RenderTargetTexture(UINT w, UINT h)
    {
        CTexture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t),
                  D3D_OK);
        return t;
    }
};

} // namespace

TEST_F(DeviceTargetTest, RenderTargetTexturesHoldTheTopRowFirstAndSampleThatWay)
{
    CTexture* target = RenderTargetTexture(16, 16);
    CSurface* surface = nullptr;
    CSurface* backBuffer = nullptr;
    // Constructed while surface and backBuffer are still null; the next two calls fill them in.
    const RenderTargetScope scope(device, target, surface, backBuffer);
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);

    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    DrawRect(0, 0, 8, 4, kRed); // top-left band
    // Read returns pixels row-major with stride 16. px[3 * 16 + 7] is column 7 of row 3, the last
    // pixel of the red band. px[4 * 16] is the first pixel of the row just below it.
    const std::vector<D3DCOLOR> px = Read(surface);
    EXPECT_TRUE(ColorNear(px[0], kRed));
    EXPECT_TRUE(ColorNear(px[3 * 16 + 7], kRed));
    EXPECT_TRUE(ColorNear(px[4 * 16], kBlack));
    EXPECT_TRUE(ColorNear(px[15 * 16], kBlack));

    // Drawn onto the back buffer with uv (0,0) at the top-left, the band lands top-left.
    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
    // The blue clear marks any pixel the 16x16 quad leaves untouched, such as Pixel(20, 1).
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
    Textured();
    device->SetTexture(0, target);
    // The white diffuse is ignored while Textured is set. Pixel (1, 1) lies in the band's rows,
    // and (1, 14) lies below them.
    DrawRect(0, 0, 16, 16, kWhite);
    // Unbound so the target texture does not stay on stage 0 while it is the render target or
    // after the scope ends.
    device->SetTexture(0, nullptr);
    EXPECT_TRUE(ColorNear(Pixel(1, 1), kRed));
    EXPECT_TRUE(ColorNear(Pixel(1, 14), kBlack));
    EXPECT_TRUE(ColorNear(Pixel(20, 1), kBlue));
}

TEST_F(DeviceTargetTest, SetRenderTargetResetsTheViewportToTheTarget)
{
    CTexture* target = RenderTargetTexture(20, 10);
    CSurface* surface = nullptr;
    CSurface* backBuffer = nullptr;
    const RenderTargetScope scope(device, target, surface, backBuffer);
    target->GetSurfaceLevel(0, &surface);
    device->GetRenderTarget(0, &backBuffer);

    struct Step {
        CSurface* target;
        UINT width, height;
    };
    // Alternates texture surface, back buffer, texture surface, so both sizes are checked and each
    // switch goes in both directions.
    const Step steps[] = {{surface, 20, 10}, {backBuffer, kWidth, kHeight}, {surface, 20, 10}};
    for (const Step& s : steps) {
        // An offset viewport with depth range 0.25 to 0.5, so a reset is distinguishable from a
        // viewport that was never touched.
        D3DVIEWPORT9 small = {2, 2, 4, 4, 0.25f, 0.5f};
        ASSERT_EQ(device->SetViewport(&small), D3D_OK);
        ASSERT_EQ(device->SetRenderTarget(0, s.target), D3D_OK);
        D3DVIEWPORT9 vp{};
        device->GetViewport(&vp);
        EXPECT_EQ(vp.X, 0u);
        EXPECT_EQ(vp.Y, 0u);
        EXPECT_EQ(vp.Width, s.width);
        EXPECT_EQ(vp.Height, s.height);
        EXPECT_EQ(vp.MinZ, 0.0f);
        EXPECT_EQ(vp.MaxZ, 1.0f);
    }
    // A full-target quad with the -0.5 corners fills the new target exactly.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    // After the loop the 20x10 surface is bound and the viewport covers it.
    DrawRect(0, 0, 20, 10, kGreen);
    const std::vector<D3DCOLOR> px = Read(surface);
    EXPECT_TRUE(ColorNear(px[0], kGreen));
    // Row 9, column 19 is the bottom-right pixel of the 20x10 target.
    EXPECT_TRUE(ColorNear(px[9 * 20 + 19], kGreen));

    // Width 21 exceeds the 20-pixel target now bound.
    D3DVIEWPORT9 tooBig = {0, 0, 21, 10, 0.0f, 1.0f};
    EXPECT_EQ(device->SetViewport(&tooBig), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    CSurface* depth = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    // A depth-stencil surface cannot serve as a colour target.
    EXPECT_EQ(device->SetRenderTarget(0, depth), D3DERR_INVALIDCALL);
    depth->Release();

}

TEST_F(DeviceTargetTest, ATargetLargerThanTheDepthBufferIsDrawnWhole)
{
    // The bloom's 512x384 target with a smaller back buffer's depth surface
    // still bound: the whole target takes the draw.
    CTexture* target = RenderTargetTexture(128, 96);
    CSurface* surface = nullptr;
    CSurface* backBuffer = nullptr;
    const RenderTargetScope scope(device, target, surface, backBuffer);
    target->GetSurfaceLevel(0, &surface);
    device->GetRenderTarget(0, &backBuffer);
    device->SetRenderTarget(0, surface);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    // Both corners of the 128x96 target are checked. px[95 * 128 + 127] is the last row and
    // column, so the draw was not cut to the depth surface's size.
    DrawRect(0, 0, 128, 96, kGreen);
    const std::vector<D3DCOLOR> px = Read(surface);
    EXPECT_TRUE(ColorNear(px[0], kGreen));
    EXPECT_TRUE(ColorNear(px[95 * 128 + 127], kGreen));
}

TEST_F(DeviceTargetTest, StretchRectCopiesAndScalesWholeSurfaces)
{
    // Back buffer: left half red, right half green, bottom-right quarter blue.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0);
    DrawRect(32, 0, 64, 48, kGreen);
    DrawRect(32, 24, 64, 48, kBlue);
    CSurface* backBuffer = nullptr;
    device->GetRenderTarget(0, &backBuffer);

    struct Case {
        UINT w, h;
    };
    // Three target sizes: the second is half the first and the third is double it, so the
    // whole-surface copy is checked at several scales.
    for (const Case& c : {Case{64, 48}, Case{32, 24}, Case{128, 96}}) {
        CTexture* target = RenderTargetTexture(c.w, c.h);
        CSurface* surface = nullptr;
        target->GetSurfaceLevel(0, &surface);
        ASSERT_EQ(device->StretchRect(backBuffer, nullptr, surface, nullptr, D3DTEXF_LINEAR), D3D_OK);
        const std::vector<D3DCOLOR> px = Read(surface);
        // Each probe sits one pixel in from a corner, so linear filtering at the colour edges
        // cannot blur it. For 32x24, the bottom-right probe is px[22 * 32 + 30].
        EXPECT_TRUE(ColorNear(px[1 * c.w + 1], kRed)) << c.w;
        EXPECT_TRUE(ColorNear(px[1 * c.w + c.w - 2], kGreen)) << c.w;
        EXPECT_TRUE(ColorNear(px[(c.h - 2) * c.w + c.w - 2], kBlue)) << c.w;
        EXPECT_TRUE(ColorNear(px[(c.h - 2) * c.w + 1], kRed)) << c.w;
        // These targets are outside any RenderTargetScope, so each iteration releases its own.
        surface->Release();
        target->Release();
    }

    // Part of the source into part of the target.
    CTexture* target = RenderTargetTexture(8, 8);
    CSurface* surface = nullptr;
    // Reuses backBuffer from GetRenderTarget above; the scope is built before surface is filled.
    const RenderTargetScope scope(device, target, surface, backBuffer);
    target->GetSurfaceLevel(0, &surface);
    device->SetRenderTarget(0, surface);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    // RECTs exclude right and bottom. from covers source pixels x 40-43, y 30-33, inside the blue
    // quarter. They are copied unscaled with point filtering into target pixels x 4-7, y 4-7.
    const RECT from = {40, 30, 44, 34}, to = {4, 4, 8, 8};
    ASSERT_EQ(device->StretchRect(backBuffer, &from, surface, &to, D3DTEXF_NONE), D3D_OK);
    const std::vector<D3DCOLOR> px = Read(surface);
    // px[0] is outside the destination rectangle and keeps the black clear. px[5 * 8 + 5] (x 5, y
    // 5) is inside it.
    EXPECT_TRUE(ColorNear(px[0], kBlack));
    EXPECT_TRUE(ColorNear(px[5 * 8 + 5], kBlue));

    // A source rectangle reaching past the back buffer's edge is rejected.
    const RECT outside = {60, 40, 70, 48};
    EXPECT_EQ(device->StretchRect(backBuffer, &outside, surface, nullptr, D3DTEXF_LINEAR),
              D3DERR_INVALIDCALL);
    // The same surface as both source and destination is rejected, as is a null destination on the
    // next line.
    EXPECT_EQ(device->StretchRect(surface, nullptr, surface, nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->StretchRect(backBuffer, nullptr, nullptr, nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTargetTest, SamplingTheTargetBeingDrawnReadsItsContentsFromBeforeTheDraw)
{
    CTexture* target = RenderTargetTexture(16, 16);
    CSurface* surface = nullptr;
    CSurface* backBuffer = nullptr;
    const RenderTargetScope scope(device, target, surface, backBuffer);
    target->GetSurfaceLevel(0, &surface);
    device->GetRenderTarget(0, &backBuffer);
    device->SetRenderTarget(0, surface);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    // Rows 0-7 red, rows 8-15 black.
    DrawRect(0, 0, 16, 8, kRed);
    // Draw the target into itself shifted down by 8 rows.
    Textured();
    device->SetTexture(0, target);
    // Vertex layout is x, y, z, rhw, colour, u, v. With the half-pixel offset the quad covers rows
    // 8-15, and v runs 0 to 0.5, which is the texture's top half.
    const ScreenVertex quad[4] = {{-0.5f, 7.5f, 0.5f, 1, kWhite, 0, 0},
                                  {15.5f, 7.5f, 0.5f, 1, kWhite, 1, 0},
                                  {-0.5f, 15.5f, 0.5f, 1, kWhite, 0, 0.5f},
                                  {15.5f, 15.5f, 0.5f, 1, kWhite, 1, 0.5f}};
    device->SetFVF(kScreenFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
    device->SetTexture(0, nullptr);
    const std::vector<D3DCOLOR> px = Read(surface);
    EXPECT_TRUE(ColorNear(px[2 * 16 + 2], kRed));
    // Row 12 can only be red if sampling returned the red written before this draw started.
    EXPECT_TRUE(ColorNear(px[12 * 16 + 2], kRed));
}

// Textures filled since they were last drawn reach the draw that first
// samples them, whichever stages they are set on: filling the one on stage 1
// leaves the one on stage 0 in place.
TEST_F(DeviceTargetTest, FreshTexturesOnTwoStagesAreBothSampled)
{
    CTexture* textures[2] = {nullptr, nullptr};
    const D3DCOLOR colors[2] = {kRed, kGreen};
    // Both textures are filled through locks before anything is drawn, so both are fresh when the
    // draw first samples them.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[i]), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(textures[i]->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y) {
            // Rows lie Pitch bytes apart, so each row pointer is derived from the byte base, not
            // from a texel count.
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < 4; ++x)
                row[x] = colors[i];
        }
        ASSERT_EQ(textures[i]->UnlockRect(0), D3D_OK);
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    Textured();
    device->SetTexture(0, textures[0]);
    // Only stage 0 is configured. Stage 1's texture is bound but its op is left as it was, so the
    // pixel shows stage 0's texel.
    device->SetTexture(1, textures[1]);
    DrawRect(0, 0, 4, 4, kWhite);
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    // Red shows that the stage-0 texture was uploaded even though stage 1's was filled after it.
    EXPECT_TRUE(ColorNear(Pixel(1, 1), kRed));
    for (CTexture* texture : textures)
        texture->Release();
}

TEST_F(DeviceTargetTest, TexturesAreFilledThroughLocksAndSampledTopRowFirst)
{
    CTexture* texture = nullptr;
    // Levels 0 requests the full chain 4x4, 2x2, 1x1: three levels, with level 1 two texels wide
    // and level 3 invalid.
    ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 3u);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(1, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(texture->GetLevelDesc(3, &desc), D3DERR_INVALIDCALL);

    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // 4 texels of 4 bytes, with no row padding.
    EXPECT_EQ(locked.Pitch, 16);
    for (int y = 0; y < 4; ++y) {
        auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 4; ++x)
            row[x] = y < 2 ? kRed : kGreen;
    }
    D3DLOCKED_RECT twice{};
    // A level that is already locked cannot be locked again, and the second UnlockRect below fails
    // because nothing is locked.
    EXPECT_EQ(texture->LockRect(0, &twice, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
    // A part of a level: the pointer lands on the rectangle's first texel.
    const RECT corner = {2, 2, 4, 4};
    ASSERT_EQ(texture->LockRect(0, &locked, &corner, 0), D3D_OK);
    *static_cast<D3DCOLOR*>(locked.pBits) = kBlue;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    Textured();
    device->SetTexture(0, texture);
    DrawRect(0, 0, 4, 4, kWhite); // one texel per pixel with point filtering
    device->SetTexture(0, nullptr);
    // With no surface, Read returns the back buffer, so rows are kWidth apart. Rows 0-1 are red,
    // row 3 is green and (2, 2) is blue.
    const std::vector<D3DCOLOR> px = Read();
    EXPECT_TRUE(ColorNear(px[0], kRed));
    EXPECT_TRUE(ColorNear(px[1 * kWidth + 3], kRed));
    EXPECT_TRUE(ColorNear(px[3 * kWidth + 0], kGreen));
    EXPECT_TRUE(ColorNear(px[2 * kWidth + 2], kBlue));

    // SetLOD works on managed textures only and reports the previous value.
    EXPECT_EQ(texture->SetLOD(1), 0u);
    EXPECT_EQ(texture->SetLOD(0), 1u);
    texture->Release();

    CTexture* target = RenderTargetTexture(8, 8);
    // A default-pool render-target texture cannot be locked, and SetLOD on it returns 0.
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(target->SetLOD(2), 0u);
    target->Release();

    CCubeTexture* cube = nullptr;
    // An 8-texel, one-level cube; each face is locked and unlocked by face and level.
    ASSERT_EQ(device->CreateCubeTexture(8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    ASSERT_EQ(cube->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0), D3D_OK);
    cube->Release();

    struct Bad {
        UINT w, h;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
    };
    // Rejected cases: zero width, a depth format, a render target in the managed pool, and a DXT5
    // render target.
    const Bad bad[] = {{0, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
                       {4, 4, 0, D3DFMT_D16, D3DPOOL_MANAGED},
                       {4, 4, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
                       {4, 4, D3DUSAGE_RENDERTARGET, D3DFMT_DXT5, D3DPOOL_DEFAULT}};
    for (const Bad& b : bad) {
        // t starts as a non-null pointer, the address of desc, so the check below shows a failed
        // CreateTexture writes nullptr and does not leave the output alone.
        CTexture* t = reinterpret_cast<CTexture*>(&desc);
        EXPECT_EQ(device->CreateTexture(b.w, b.h, 1, b.usage, b.format, b.pool, &t), D3DERR_INVALIDCALL);
        EXPECT_EQ(t, nullptr);
    }
}

TEST_F(DeviceTargetTest, TextureFormatsReadAsTheirChannels)
{
    struct Case {
        D3DFORMAT format;
        std::uint32_t texel; // as stored, little-endian
        UINT bytes;
        D3DCOLOR expected;
    };
    // Each case stores one texel of the given byte count and expects the sampled colour within a
    // tolerance of 3.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 0x80FF8000, 4, 0x80FF8000},
        {D3DFMT_X8R8G8B8, 0x00FF8000, 4, 0xFFFF8000}, // alpha reads as one
        {D3DFMT_R5G6B5, 0xF800, 2, 0xFFFF0000},
        {D3DFMT_A1R5G5B5, 0x801F, 2, 0xFF0000FF},
        {D3DFMT_A1R5G5B5, 0x03E0, 2, 0x0000FF00},
        {D3DFMT_A4R4G4B4, 0x8F00, 2, 0x88FF0000},
        {D3DFMT_L8, 0x80, 1, 0xFF808080},
        {D3DFMT_A8, 0x80, 1, 0x80000000},
    };
    Textured();
    for (const Case& c : cases) {
        CTexture* t = nullptr;
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, c.format, D3DPOOL_MANAGED, &t), D3D_OK) << c.format;
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Copies the low bytes of texel, which on a little-endian host are the stored texel.
        std::memcpy(locked.pBits, &c.texel, c.bytes);
        t->UnlockRect(0);
        // Cleared to 0 so that a draw that writes nothing fails the check.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->SetTexture(0, t);
        // The 2x2 quad samples the single texel at every pixel.
        DrawRect(0, 0, 2, 2, kWhite);
        device->SetTexture(0, nullptr);
        EXPECT_TRUE(ColorNear(Pixel(0, 0), c.expected, 3)) << "format " << c.format;
        t->Release();
    }
}

namespace {

class DeviceMultisampleTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        // Checked before Open, so no device is opened when skipped. Open is called with custom
        // parameters in place of the base SetUp.
        if (QueryGlLimits().maxSamples < 2) GTEST_SKIP() << "the driver has no multisampling";
        D3DPRESENT_PARAMETERS pp = kvtest::WindowedParams(kWidth, kHeight);
        // Nonmaskable multisampling at quality 0.
        pp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
        pp.MultiSampleQuality = 0;
        Open(pp);
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }
};

} // namespace

TEST_F(DeviceMultisampleTest, StretchRectAndPresentResolveAMultisampledBackBuffer)
{
    // The z buffer is cleared too, because this fixture leaves depth testing as Open set it.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kRed, 1.0f, 0);
    DrawRect(32, 0, 64, 48, kGreen);
    CSurface* bb = nullptr;
    device->GetRenderTarget(0, &bb);
    D3DSURFACE_DESC desc{};
    bb->GetDesc(&desc);
    EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_NONMASKABLE);
    for (UINT w : {64u, 32u}) {
        CTexture* t = nullptr;
        // Heights are w * 3 / 4: 48 for 64, and 24 for 32.
        ASSERT_EQ(device->CreateTexture(w, w * 3 / 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, &t),
                  D3D_OK);
        CSurface* s = nullptr;
        t->GetSurfaceLevel(0, &s);
        ASSERT_EQ(device->StretchRect(bb, nullptr, s, nullptr, D3DTEXF_LINEAR), D3D_OK);
        const std::vector<D3DCOLOR> px = Read(s);
        // px[w + 1] is row 1, column 1. px[w + w - 2] is row 1, column w - 2.
        EXPECT_TRUE(ColorNear(px[w + 1], kRed)) << w;
        EXPECT_TRUE(ColorNear(px[w + w - 2], kGreen)) << w;
        // The multisampled depth buffer stays bound while a single-sampled
        // target is drawn; the draw still works.
        device->SetRenderTarget(0, s);
        // The z test is turned off for the draw into the single-sampled surface.
        device->SetRenderState(D3DRS_ZENABLE, 0);
        DrawRect(0, 0, 4, 4, kBlue);
        EXPECT_TRUE(ColorNear(Pixel(1, 1, s), kBlue));
        // The back buffer is restored before s and t are released.
        device->SetRenderTarget(0, bb);
        s->Release();
        t->Release();
    }
    // The back buffer is still red at row 1, column 1, so the draws into s did not reach it.
    EXPECT_TRUE(ColorNear(Read(bb)[kWidth + 1], kRed));
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    bb->Release();
}

TEST_F(DeviceTargetTest, DxtTexturesDrawTheSameWithOrWithoutDriverCompression)
{
    // One 4x4 DXT1 block: colour 0 red, colour 1 blue; rows 0-2 pick colour 0,
    // row 3 colour 1.
    const BYTE block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x55};
    // The fixture's device is swapped for a second device on each pass, so DrawRect, Read and
    // Textured act on it, then restored.
    CDevice* original = device;
    for (bool noS3tc : {false, true}) {
        CapabilityProfile profile;
        profile.noS3tc = noS3tc;
        // The profile holds while scoped lives, which covers creating the second device and every
        // draw on it.
        ScopedCapabilityProfile scoped(profile);
        D3DPRESENT_PARAMETERS pp = params;
        CDevice* second = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &second), D3D_OK);
        device = second;
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        Textured();
        CTexture* t = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // One row of 4x4 blocks is a single 8-byte DXT1 block.
        EXPECT_EQ(locked.Pitch, 8);
        std::memcpy(locked.pBits, block, sizeof block);
        t->UnlockRect(0);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
        device->SetTexture(0, t);
        DrawRect(0, 0, 4, 4, kWhite);
        device->SetTexture(0, nullptr);
        const std::vector<D3DCOLOR> px = Read();
        // A tolerance of 8 allows for rounding when the block is decoded, with or without driver
        // compression. px[1] is in row 0 and px[3 * kWidth + 1] in row 3.
        EXPECT_TRUE(ColorNear(px[1], kRed, 8)) << "without S3TC: " << noS3tc;
        EXPECT_TRUE(ColorNear(px[3 * kWidth + 1], kBlue, 8)) << "without S3TC: " << noS3tc;
        t->Release();
        device = original;
        // A count of 0 shows the test held the last reference to the second device.
        EXPECT_EQ(second->Release(), 0u);
        // The original device is made current again before the next pass and before teardown.
        device->MakeCurrent();
    }
}

TEST_F(DeviceTargetTest, ATextureWrittenOnAnotherThreadIsUploadedWhenDrawn)
{
    CTexture* video = nullptr;
    // Dynamic usage in the default pool keeps the texture lockable.
    ASSERT_EQ(device->CreateTexture(2, 2, 1, D3DUSAGE_DYNAMIC, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &video),
              D3D_OK);
    // ASSERT_* inside the lambda only returns from the lambda; failures are still recorded.
    std::thread writer([video] {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(video->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Writes texels 0 and 1 of both rows, each row found through Pitch. The X byte is zero,
        // which X8R8G8B8 ignores.
        for (int i = 0; i < 2; ++i)
            reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + i * locked.Pitch)[0] =
                reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + i * locked.Pitch)[1] =
                    0x0000FF00;
        ASSERT_EQ(video->UnlockRect(0), D3D_OK);
    });
    // Joined before drawing, so every write and the unlock finish first.
    writer.join();
    Textured();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    device->SetTexture(0, video);
    DrawRect(0, 0, 2, 2, kWhite);
    device->SetTexture(0, nullptr);
    EXPECT_TRUE(ColorNear(Pixel(1, 1), kGreen));
    video->Release();
}

TEST_F(DeviceTargetTest, AStageReadingAMissingTexturePassesTheDiffuseThrough)
{
    // The loading screen's logo quad: SELECTARG1(TEXTURE) for colour and
    // alpha, blending on, diffuse 0. Without its texture it leaves the
    // background untouched; with an opaque texture it covers it.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Textured();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
    // No texture on stage 0 with diffuse 0: the quad's alpha is 0, so source-alpha blending leaves
    // the blue.
    DrawRect(0, 0, 8, 8, 0x00000000);
    EXPECT_TRUE(ColorNear(Pixel(4, 4), kBlue));

    CTexture* logo = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &logo), D3D_OK);
    D3DLOCKED_RECT locked{};
    logo->LockRect(0, &locked, nullptr, 0);
    *static_cast<D3DCOLOR*>(locked.pBits) = kRed;
    logo->UnlockRect(0);
    device->SetTexture(0, logo);
    // The red texel is opaque, so the blend replaces the blue.
    DrawRect(0, 0, 8, 8, 0x00000000);
    device->SetTexture(0, nullptr);
    EXPECT_TRUE(ColorNear(Pixel(4, 4), kRed));
    logo->Release();
}

TEST_F(DeviceTargetTest, TexelCentresSitHalfATexelInFromTheCorner)
{
    // The loading screen's background samples uv (0,0) with linear filtering:
    // with wrapping that is the mean of the four corner texels, with clamping
    // the top-left texel alone.
    CTexture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    D3DLOCKED_RECT locked{};
    t->LockRect(0, &locked, nullptr, 0);
    // Row 0 is red then green; row 1 is blue then white.
    const D3DCOLOR texels[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}};
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, texels[y], 8);
    t->UnlockRect(0);
    Textured();
    device->SetTexture(0, t);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Every vertex has u and v of 0, so each pixel of the 8x8 quad samples uv (0, 0).
    const ScreenVertex quad[4] = {{-0.5f, -0.5f, 1, 1, 0, 0, 0},
                                  {7.5f, -0.5f, 1, 1, 0, 0, 0},
                                  {-0.5f, 7.5f, 1, 1, 0, 0, 0},
                                  {7.5f, 7.5f, 1, 1, 0, 0, 0}};
    device->SetFVF(kScreenFvf);
    struct Case {
        DWORD address;
        D3DCOLOR expected;
    };
    // Both address modes are drawn in turn, each compared within a tolerance of 3.
    for (const Case& c : {Case{D3DTADDRESS_WRAP, 0xFF7F7F7F}, Case{D3DTADDRESS_CLAMP, 0xFFFF0000}}) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
        EXPECT_TRUE(ColorNear(Pixel(3, 3), c.expected, 3)) << "address " << c.address;
    }
    device->SetTexture(0, nullptr);
    t->Release();
}
