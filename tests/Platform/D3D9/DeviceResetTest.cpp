/*
 * Checks how a device goes lost and comes back: while a scoped capability profile or a minimised
 * window makes the device report lost, calls report lost, and once the cause ends it reports
 * not-reset until a Reset succeeds. Reset is refused while default-pool objects or surface
 * references are held, and it passes on injected failures, leaving the device not-reset until a
 * later Reset works. A successful Reset returns bindings, transforms, lights and material to their
 * defaults while managed contents survive, and new parameters resize the back buffer and viewport.
 * Light checks, default lights on enable and a 16-bit full-screen start are tested alongside.
 */
#include "Platform/D3D9/Colors.h"
#include "Platform/D3D9/DeviceFixture.h"

#include "Platform/Window/SdlWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

using namespace plat;
using kvtest::ColorNear;
using kvtest::DeviceFixture;
using kvtest::kBlack;
using kvtest::kRed;
using kvtest::kScreenFvf;
using kvtest::ScreenVertex;

// This is the BOOL value passed below for CheckDeviceType's windowed argument and pp.Windowed.
constexpr BOOL FALSE = 0;

namespace {

// Both fixtures only reuse DeviceFixture, and the separate names give the minimise test its own
// suite name.
class DeviceResetTest : public DeviceFixture {};
class DeviceMinimiseTest : public DeviceFixture {};

// This builds a diagonal matrix of s, s, s, 1, so Scaled(1.0f) is the identity the view transform
// is compared with after a reset.
D3DMATRIX Scaled(float s)
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = s;
    m._44 = 1.0f;
    return m;
}

} // namespace

TEST_F(DeviceResetTest, ALostDeviceSkipsUntilResetAfterTheCauseIsGone)
{
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    {
        CapabilityProfile profile;
        profile.deviceLost = true;
        ScopedCapabilityProfile scoped(profile);
        // While the profile is in scope, Present and Reset both report the loss rather than
        // acting.
        EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
        EXPECT_EQ(device->Reset(&params), D3DERR_DEVICELOST);
    }
    // The state is asked twice to show that querying does not clear the not-reset state; only
    // Reset does.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // A second reset in a row (full-screen restores send two) is harmless.
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// Only a window manager minimises a window on X: ctest runs this suite on an X
// server with one (tests/desktop/with-window-manager.sh). The window manager
// answers in its own time, so each change is waited for. On any other video
// driver (offscreen, where X11 was not found) the test skips without waiting.
TEST_F(DeviceMinimiseTest, AMinimisedWindowLosesTheDevice)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0)
        GTEST_SKIP() << "the " << (driver ? driver : "(none)")
                     << " video driver does not minimise windows (on X it takes a window manager)";
    SDL_Window* sdl = NativeWindow(window);
    ShowAppWindow(window, SW_SHOWNORMAL);
    // The lambda pumps SDL events every 10 ms for up to 5 seconds, so the window flags catch up
    // with the window manager. It returns whether the minimised flag reached the wanted state.
    const auto minimised = [sdl](bool wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            SDL_PumpEvents();
            if (((SDL_GetWindowFlags(sdl) & SDL_WINDOW_MINIMIZED) != 0) == wanted) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    };
    SDL_MinimizeWindow(sdl);
    // If the minimise is never observed, the test is skipped rather than failed.
    if (!minimised(true))
        GTEST_SKIP() << "the " << SDL_GetCurrentVideoDriver()
                     << " video driver does not minimise windows here (on X it takes a window manager)";
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    SDL_RestoreWindow(sdl);
    // The restore must be observed, unlike the minimise, which is only a reason to skip.
    ASSERT_TRUE(minimised(false)) << "the window was not restored";
    // After the restore the device stays not-reset until the Reset below.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Reset(&params), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceResetTest, ResetRefusesWhileDefaultPoolObjectsOrSurfaceReferencesAreHeld)
{
    struct Held {
        const char* what;
        std::function<void(CDevice*, std::vector<std::function<void()>>&)> take;
    };
    // Each case takes one object that must block Reset, and registers the releases that unblock
    // it.
    const Held cases[] = {
        {"dynamic vertex buffer",
         [](CDevice* d, std::vector<std::function<void()>>& release) {
             CVertexBuffer* vb = nullptr;
             ASSERT_EQ(d->CreateVertexBuffer(480, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x2D2, D3DPOOL_DEFAULT, &vb),
                       D3D_OK);
             release.push_back([vb] { vb->Release(); });
         }},
        {"dynamic index buffer",
         [](CDevice* d, std::vector<std::function<void()>>& release) {
             CIndexBuffer* ib = nullptr;
             ASSERT_EQ(d->CreateIndexBuffer(64, D3DUSAGE_DYNAMIC, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
             release.push_back([ib] { ib->Release(); });
         }},
        {"render-target texture and its surface",
         [](CDevice* d, std::vector<std::function<void()>>& release) {
             CTexture* t = nullptr;
             ASSERT_EQ(d->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t),
                       D3D_OK);
             CSurface* s = nullptr;
             // The texture's surface becomes the render target and the texture is bound, and both
             // the texture and the surface reference are held until the release actions run.
             t->GetSurfaceLevel(0, &s);
             d->SetRenderTarget(0, s);
             d->SetTexture(0, t);
             release.push_back([t] { t->Release(); });
             release.push_back([s] { s->Release(); });
         }},
        {"back buffer reference",
         [](CDevice* d, std::vector<std::function<void()>>& release) {
             CSurface* bb = nullptr;
             // GetRenderTarget hands back a reference to the back buffer, and that reference alone
             // must block Reset.
             ASSERT_EQ(d->GetRenderTarget(0, &bb), D3D_OK);
             release.push_back([bb] { bb->Release(); });
         }},
        {"depth surface reference",
         [](CDevice* d, std::vector<std::function<void()>>& release) {
             CSurface* ds = nullptr;
             ASSERT_EQ(d->GetDepthStencilSurface(&ds), D3D_OK);
             release.push_back([ds] { ds->Release(); });
         }},
    };
    for (const Held& c : cases) {
        std::vector<std::function<void()>> release;
        c.take(device, release);
        // A refused Reset leaves the device not-reset. After the releases the same parameters go
        // through, so every case starts from a usable device.
        EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL) << c.what;
        EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET) << c.what;
        for (auto& r : release)
            r();
        EXPECT_EQ(device->Reset(&params), D3D_OK) << c.what;
        EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK) << c.what;
    }

    // Managed objects do not hold it up.
    CTexture* managed = nullptr;
    // A managed texture is held across this Reset and does not block it.
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed), D3D_OK);
    EXPECT_EQ(device->Reset(&params), D3D_OK);
    managed->Release();
}

TEST_F(DeviceResetTest, AnInjectedFailureIsReportedAndTheNextResetRecovers)
{
    for (HRESULT failure : {D3DERR_DRIVERINTERNALERROR, D3DERR_OUTOFVIDEOMEMORY, D3DERR_NOTAVAILABLE}) {
        {
            CapabilityProfile profile;
            profile.resetFailure = failure;
            ScopedCapabilityProfile scoped(profile);
            // Reset returns the injected code unchanged, and the device stays not-reset until a
            // Reset outside the profile's scope succeeds.
            EXPECT_EQ(device->Reset(&params), failure);
            EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
        }
        EXPECT_EQ(device->Reset(&params), D3D_OK);
        EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    }
    // A null parameter pointer is refused.
    EXPECT_EQ(device->Reset(nullptr), D3DERR_INVALIDCALL);
}

TEST_F(DeviceResetTest, ResetReturnsBindingsTransformsAndLightsToTheDefaults)
{
    CTexture* texture = nullptr;
    CVertexBuffer* vb = nullptr;
    CIndexBuffer* ib = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(ScreenVertex), 0, kScreenFvf, D3DPOOL_MANAGED, &vb),
              D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    device->SetTexture(0, texture);
    device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    device->SetIndices(ib);
    device->SetFVF(kScreenFvf);
    const D3DMATRIX m = Scaled(2.0f);
    device->SetTransform(D3DTS_WORLD, &m);
    device->SetTransform(D3DTS_VIEW, &m);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Range = 10.0f;
    ASSERT_EQ(device->SetLight(3, &light), D3D_OK);
    device->LightEnable(3, 1);
    D3DMATERIAL9 material{};
    material.Power = 10.0f;
    device->SetMaterial(&material);

    ASSERT_EQ(device->Reset(&params), D3D_OK);

    // Each output is preset to a non-default value, so a Get that left it untouched would fail the
    // check.
    CBaseTexture* t = texture;
    device->GetTexture(0, &t);
    EXPECT_EQ(t, nullptr);
    CVertexBuffer* stream = vb;
    UINT offset = 0, stride = 0;
    device->GetStreamSource(0, &stream, &offset, &stride);
    EXPECT_EQ(stream, nullptr);
    CIndexBuffer* indices = ib;
    device->GetIndices(&indices);
    EXPECT_EQ(indices, nullptr);
    DWORD fvf = 1;
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0u);
    D3DMATRIX got{};
    device->GetTransform(D3DTS_VIEW, &got);
    const D3DMATRIX identity = Scaled(1.0f);
    EXPECT_EQ(std::memcmp(&got, &identity, sizeof got), 0);
    BOOL enabled = 1;
    // Reset removes light 3, so querying whether it is enabled is refused.
    EXPECT_EQ(device->GetLightEnable(3, &enabled), D3DERR_INVALIDCALL); // the light is gone
    D3DMATERIAL9 gotMaterial{};
    device->GetMaterial(&gotMaterial);
    EXPECT_EQ(gotMaterial.Power, 0.0f);

    // Managed contents survive: the buffers draw what was written before.
    const ScreenVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, kRed, 0, 0},
                                  {7.5f, -0.5f, 0.5f, 1, kRed, 0, 0},
                                  {-0.5f, 7.5f, 0.5f, 1, kRed, 0, 0},
                                  {7.5f, 7.5f, 0.5f, 1, kRed, 0, 0}};
    void* p = nullptr;
    // The quad is written after the first Reset and must survive a second one.
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, quad, sizeof quad);
    vb->Unlock();
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    // The second Reset cleared the render states, stage states, FVF and stream binding, so the
    // draw setup is set again.
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    device->SetFVF(kScreenFvf);
    device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_TRUE(ColorNear(Pixel(3, 3), kRed));
    // A strip of 2 triangles from vertex 1 needs vertices 1 to 4, but the buffer holds only 4
    // vertices.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL); // past the end
    device->SetStreamSource(0, nullptr, 0, 0);

    texture->Release();
    vb->Release();
    ib->Release();
}

TEST_F(DeviceResetTest, ResetWithNewParametersRebuildsTheBackBuffer)
{
    D3DPRESENT_PARAMETERS next = params;
    next.BackBufferWidth = 32;
    next.BackBufferHeight = 20;
    ASSERT_EQ(device->Reset(&next), D3D_OK);
    CSurface* bb = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, &bb), D3D_OK);
    D3DSURFACE_DESC desc{};
    bb->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 20u);
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 32u);
    EXPECT_EQ(vp.Height, 20u);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0);
    // Element 19 * 32 + 31 = 639 is the bottom-right pixel, so the clear must cover the whole
    // resized back buffer. Read leaves bb's reference alone because bb is passed in.
    EXPECT_TRUE(ColorNear(Read(bb)[19 * 32 + 31], kRed));
    bb->Release();
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceResetTest, LightsAreCheckedAndAnUnsetLightEnablesAsTheDefaultOne)
{
    struct Case {
        D3DLIGHTTYPE type;
        float range;
        HRESULT expected;
    };
    // A directional light with range 0 is accepted. Type 0 and a negative point-light range are
    // refused.
    const Case cases[] = {{D3DLIGHT_POINT, 10.0f, D3D_OK},
                          {D3DLIGHT_DIRECTIONAL, 0.0f, D3D_OK},
                          {D3DLIGHTTYPE(0), 10.0f, D3DERR_INVALIDCALL},
                          {D3DLIGHT_POINT, -1.0f, D3DERR_INVALIDCALL}};
    for (const Case& c : cases) {
        D3DLIGHT9 l{};
        l.Type = c.type;
        l.Range = c.range;
        EXPECT_EQ(device->SetLight(1, &l), c.expected) << c.type << " " << c.range;
    }
    const D3DLIGHT9 fine = DefaultLight();
    // kLightSlotCount is one past the last valid slot, so it is refused.
    EXPECT_EQ(device->SetLight(kLightSlotCount, &fine), D3DERR_INVALIDCALL);

    // Enabling a slot that was never set gives it the default directional light, with white
    // diffuse and a direction of +z.
    ASSERT_EQ(device->LightEnable(7, 1), D3D_OK);
    D3DLIGHT9 l{};
    ASSERT_EQ(device->GetLight(7, &l), D3D_OK);
    EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(l.Diffuse.r, 1.0f);
    EXPECT_EQ(l.Direction.z, 1.0f);

    // Only the eight lowest-numbered enabled lights count.
    for (DWORD i = 0; i < 12; ++i)
        device->LightEnable(i * 2, 1);
    // At this point lights 0, 2, ..., 22 and 7 are enabled, while light 1 was set but never
    // enabled. The lowest eight are 0, 2, 4, 6, 7, 8, 10 and 12, which the spot checks match.
    unsigned active[kMaxActiveLights];
    ASSERT_EQ(device->State().ActiveLights(active), kMaxActiveLights);
    EXPECT_EQ(active[0], 0u);
    EXPECT_EQ(active[3], 6u);
    EXPECT_EQ(active[4], 7u);
    EXPECT_EQ(active[7], 12u);
}

TEST(DeviceFullScreenTest, ASixteenBitFullScreenDeviceStartsAndPresents)
{
    WindowDesc desc;
    desc.title = "full screen";
    desc.width = 64;
    desc.height = 48;
    desc.fullScreen = true;
    WindowHandle window = CreateAppWindow(desc);
    // Some video drivers give no full-screen window, and then the test is skipped.
    if (!window) GTEST_SKIP() << "no full-screen window on this video driver";
    CDirect3D* d3d = Direct3DCreate(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // The 16-bit format is checked for both the display and the back buffer in full-screen mode
    // before the device is made with it.
    ASSERT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5, FALSE), D3D_OK);
    D3DPRESENT_PARAMETERS pp = kvtest::WindowedParams(64, 48);
    pp.Windowed = FALSE;
    pp.BackBufferFormat = D3DFMT_A1R5G5B5;
    pp.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    pp.hDeviceWindow = window;
    CDevice* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              D3D_OK);
    CSurface* bb = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, &bb), D3D_OK);
    D3DSURFACE_DESC bbDesc{};
    bb->GetDesc(&bbDesc);
    EXPECT_EQ(bbDesc.Width, 64u);
    EXPECT_EQ(bbDesc.Height, 48u);
    bb->Release();
    ShowAppWindow(window, SW_SHOWNORMAL);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    const HRESULT presented = device->Present(nullptr, nullptr, nullptr, nullptr);
    // Unfocused full screen counts as lost; focused, the frame goes out.
    EXPECT_TRUE(presented == D3D_OK || presented == D3DERR_DEVICELOST);
    // Without a fixture, the device must still end with no references left, and the rest is
    // released in reverse order of creation.
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
    DestroyAppWindow(window);
}
