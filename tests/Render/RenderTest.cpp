/*
 * Tests that the renderer starts, stops, resets and draws its loading screen on the platform
 * device, with ScopedCapabilityProfile setting what the adapter reports and which calls fail for
 * one case. Each case sets the globals the renderer reads, then calls StartRenderer from the
 * fixture or CPRender::Start. It checks present parameters, device states read back through
 * RenderState and SamplerState, or screenshot pixels. Looping cases then stop the renderer,
 * release it, run DeletePending and destroy the window, so the next round starts fresh. Skyscape,
 * listener and static buffer tests use small recording types and the game-set values on the
 * renderer.
 */
#include "Platform/D3D9/Device.h"
#include "Render/PDeviceListener.h"
#include "Render/PRenderBlock.h"
#include "RendererFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace plat;

namespace {

class RenderTest : public kvtest::RendererFixture {};

// v starts at 0, so the result is 0 if the getter leaves it unwritten.
DWORD RenderState(CDevice* d, D3DRENDERSTATETYPE s)
{
    DWORD v = 0;
    d->GetRenderState(s, &v);
    return v;
}

DWORD SamplerState(CDevice* d, DWORD sampler, D3DSAMPLERSTATETYPE s)
{
    DWORD v = 0;
    d->GetSamplerState(sampler, s, &v);
    return v;
}

// Anti-aliasing, quality and contrast all ask for multisampling here. The windowed start still
// reports none and lists no video modes.
TEST_F(RenderTest, WindowedStartTakesTheConfiguredSizeAndNeverMultisamples)
{
    g_nFsaa = 1;
    g_nQuality = 2;
    g_nContrast = 1;
    ASSERT_TRUE(StartRenderer());
    const D3DPRESENT_PARAMETERS& pp = m_render->GetPresentParameters();
    EXPECT_EQ(pp.Windowed, 1);
    EXPECT_EQ(pp.BackBufferWidth, UINT(kWidth));
    EXPECT_EQ(pp.BackBufferHeight, UINT(kHeight));
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(pp.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_FALSE(m_render->IsMultisampling());
    EXPECT_TRUE(m_render->GetVideoModes().empty());
    EXPECT_EQ(m_render->GetDisplayWidth(), kWidth);
    EXPECT_EQ(GetDisplaySize().width, kWidth);

    // The device is published, the main block has its ring, the shadow
    // material is on layer 16, and the screen camera holds layer 195.
    EXPECT_EQ(SharedDevice, Device());
    EXPECT_EQ(GetRenderDevice(), Device());
    ASSERT_NE(m_render->GetMainRenderBlock(), nullptr);
    EXPECT_EQ(m_render->GetMainRenderBlock()->GetBufferCount(), 4);
    ASSERT_TRUE(m_render->GetShadowMaterial());
    EXPECT_EQ(m_render->GetShadowMaterial()->GetLayerId(), 16);
    ASSERT_EQ(m_render->GetLayers().count(195), 1u);
    EXPECT_TRUE(m_render->GetLayers().at(195).camera);

    // The default states.
    CDevice* d = Device();
    EXPECT_EQ(RenderState(d, D3DRS_LIGHTING), 1u);
    EXPECT_EQ(RenderState(d, D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(RenderState(d, D3DRS_ZFUNC), DWORD(D3DCMP_LESSEQUAL));
    EXPECT_EQ(RenderState(d, D3DRS_FOGVERTEXMODE), DWORD(D3DFOG_LINEAR));
    // The fog end is stored as the bits of a float in a DWORD; bit_cast turns it back into 450.
    EXPECT_EQ(std::bit_cast<float>(RenderState(d, D3DRS_FOGEND)), 450.0f);
    EXPECT_EQ(SamplerState(d, 1, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));
    DWORD fvf = 0;
    d->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0x2D2u);

    // Stop clears both the renderer's device and the published SharedDevice.
    m_render->Stop();
    EXPECT_EQ(m_render->GetDevice(), nullptr);
    EXPECT_EQ(SharedDevice, nullptr);
}

// The window and material manager are set up by hand instead of through StartRenderer, so the bad
// size can be set after the window exists. Width 0 and height -480 both lead to 640 by 480,
// windowed and full screen.
TEST_F(RenderTest, AConfiguredSizeOfZeroOrLessStartsAt640By480)
{
    // The window is made at the fixture's size first; then the file's
    // nonsense size reaches the renderer.
    plat::WindowDesc desc;
    desc.title = "renderer test";
    desc.width = kWidth;
    desc.height = kHeight;
    m_window = plat::CreateAppWindow(desc);
    ASSERT_NE(m_window, nullptr);
    kernel->SetWindow(m_window);
    m_materials = std::make_unique<CPMaterialManager>();
    for (int fullScreen : {0, 1}) {
        SCOPED_TRACE(fullScreen);
        g_nFullScreen = fullScreen;
        g_nScreenWidth = 0;
        g_nScreenHeight = -480;
        m_render = new CPRender();
        ASSERT_TRUE(m_render->Start());
        const D3DPRESENT_PARAMETERS& pp = m_render->GetPresentParameters();
        EXPECT_EQ(pp.BackBufferWidth, 640u);
        EXPECT_EQ(pp.BackBufferHeight, 480u);
        EXPECT_EQ(g_nScreenWidth, 0); // what was read is what gets saved
        m_render->Stop();
        // The renderer is released and freed each round, so the second round starts a new one.
        m_render = nullptr;
        IPMMObject::DeletePending();
    }
}

// Worked cases: quality 7 with 4 adapter levels gives quality 3, while quality 1 fits and stays 1.
// Contrast 0 turns multisampling off. Quality 0 keeps the multisampling flag but asks for no
// samples. 16-bit uses A1R5G5B5, and an adapter without it fails the start with format UNKNOWN.
TEST_F(RenderTest, FullScreenCreationFollowsTheConfigurationAndTheAdapter)
{
    struct Case {
        const char* name;
        int bpp, contrast, fsaa, quality;
        bool noA1R5G5B5;
        DWORD levels;
        bool starts;
        D3DFORMAT format;
        bool multisampling;
        D3DMULTISAMPLE_TYPE type;
        DWORD quality_out;
    };
    const Case cases[] = {
        {"32-bit with anti-aliasing", 32, 1, 1, 7, false, 4, true, D3DFMT_A8R8G8B8, true,
         D3DMULTISAMPLE_NONMASKABLE, 3},
        {"quality within the levels", 32, 1, 1, 1, false, 4, true, D3DFMT_A8R8G8B8, true,
         D3DMULTISAMPLE_NONMASKABLE, 1},
        {"no contrast, no multisampling", 32, 0, 1, 2, false, 4, true, D3DFMT_A8R8G8B8, false,
         D3DMULTISAMPLE_NONE, 0},
        {"quality 0 keeps the flag but not the samples", 32, 1, 1, 0, false, 4, true, D3DFMT_A8R8G8B8, true,
         D3DMULTISAMPLE_NONE, 0},
        {"16-bit", 16, 0, 0, 0, false, 4, true, D3DFMT_A1R5G5B5, false, D3DMULTISAMPLE_NONE, 0},
        {"16-bit without A1R5G5B5 does not start", 16, 0, 0, 0, true, 4, false, D3DFMT_UNKNOWN, false,
         D3DMULTISAMPLE_NONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapabilityProfile profile;
        profile.desktopSize = std::make_pair(1280, 720);
        profile.multisampleLevels = c.levels;
        profile.noA1R5G5B5 = c.noA1R5G5B5;
        ScopedCapabilityProfile scoped(profile);
        g_nFullScreen = 1;
        g_nScreenBPP = c.bpp;
        g_nContrast = c.contrast;
        g_nFsaa = c.fsaa;
        g_nQuality = c.quality;
        EXPECT_EQ(StartRenderer(), c.starts);
        // The present parameters are read even after a failed start, where the expected format is
        // UNKNOWN.
        const D3DPRESENT_PARAMETERS& pp = m_render->GetPresentParameters();
        EXPECT_EQ(pp.Windowed, 0);
        EXPECT_EQ(pp.BackBufferFormat, c.format);
        EXPECT_EQ(pp.Flags, D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
        EXPECT_EQ(m_render->IsMultisampling(), c.multisampling);
        EXPECT_EQ(pp.MultiSampleType, c.type);
        EXPECT_EQ(pp.MultiSampleQuality, c.quality_out);
        // The desktop gives the display size, whatever the mode.
        EXPECT_EQ(m_render->GetDisplayWidth(), 1280);
        EXPECT_EQ(m_render->GetDisplayHeight(), 720);
        // Only a started device is checked for the antialias state and asked to draw.
        if (c.starts) {
            EXPECT_EQ(RenderState(Device(), D3DRS_MULTISAMPLEANTIALIAS), 0u);
            m_render->DrawLoadingScreen(50);
        }
        m_render->Stop();
        m_render = nullptr;
        IPMMObject::DeletePending();
        // The window is destroyed and cleared each case, so the next StartRenderer begins without
        // one.
        DestroyAppWindow(m_window);
        m_window = nullptr;
    }
}

// 1280x1024 at 60 and at 75 Hz makes a single record. 1600x1200 is not offered. Each kept size
// appears once for each of the two formats.
TEST_F(RenderTest, VideoModesListTheStandardSizesOncePerFormat)
{
    CapabilityProfile profile;
    profile.desktopSize = std::make_pair(1280, 1024);
    profile.displayModes = std::vector<D3DDISPLAYMODE>{{1280, 1024, 60, D3DFMT_X8R8G8B8},
                                                       {1280, 1024, 75, D3DFMT_X8R8G8B8},
                                                       {1600, 1200, 60, D3DFMT_X8R8G8B8},
                                                       {1024, 768, 60, D3DFMT_X8R8G8B8}};
    ScopedCapabilityProfile scoped(profile);
    g_nFullScreen = 1;
    ASSERT_TRUE(StartRenderer());
    const auto& modes = m_render->GetVideoModes();
    auto count = [&](UINT w, UINT h, D3DFORMAT f) {
        return std::count(modes.begin(), modes.end(), SPVideoMode{h, w, f});
    };
    for (D3DFORMAT f : {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8}) {
        SCOPED_TRACE(int(f));
        EXPECT_EQ(count(1280, 1024, f), 1); // two refresh rates, one record
        EXPECT_EQ(count(1024, 768, f), 1);
        EXPECT_EQ(count(1600, 1200, f), 0); // not a size the game offers
    }
    for (const SPVideoMode& m : modes)
        EXPECT_NE(m.width, 1600u);
}

// The configured anisotropy is lowered to the device maximum: 16 with 8 gives 8, and 4 stays 4. A
// result of 1, whether configured or forced by a device limit of 1, selects the linear filter.
// Samplers 0 and 1 both get the filter and the level.
TEST_F(RenderTest, AnisotropyIsLoweredToTheDeviceAndPicksTheFilters)
{
    struct Case {
        int configured;
        DWORD deviceMax;
        int expected;
        DWORD filter;
    };
    for (const Case& c : {Case{16, 8, 8, D3DTEXF_ANISOTROPIC}, Case{4, 8, 4, D3DTEXF_ANISOTROPIC},
                          Case{1, 8, 1, D3DTEXF_LINEAR}, Case{8, 1, 1, D3DTEXF_LINEAR}}) {
        SCOPED_TRACE(c.configured);
        CapabilityProfile profile;
        profile.maxAnisotropy = c.deviceMax;
        ScopedCapabilityProfile scoped(profile);
        g_nAniso = c.configured;
        ASSERT_TRUE(StartRenderer());
        EXPECT_EQ(g_nAniso, c.expected);
        EXPECT_EQ(m_render->GetMaxAnisotropy(), int(c.deviceMax));
        for (DWORD s = 0; s < 2; ++s) {
            EXPECT_EQ(SamplerState(Device(), s, D3DSAMP_MINFILTER), c.filter);
            EXPECT_EQ(SamplerState(Device(), s, D3DSAMP_MAXANISOTROPY), DWORD(c.expected));
        }
        m_render->Stop();
        m_render = nullptr;
        IPMMObject::DeletePending();
        DestroyAppWindow(m_window);
        m_window = nullptr;
    }
}

TEST_F(RenderTest, NoDirect3DOrAFailedDeviceStopsTheStart)
{
    // The first round only removes Direct3D, since device creation is left succeeding. The second
    // has Direct3D but fails device creation. Either way nothing is published, and Stop is still
    // called on the renderer that did not start.
    for (const bool noDirect3D : {true, false}) {
        CapabilityProfile profile;
        profile.noDirect3D = noDirect3D;
        profile.createDeviceFailure = noDirect3D ? S_OK : D3DERR_NOTAVAILABLE;
        ScopedCapabilityProfile scoped(profile);
        EXPECT_FALSE(StartRenderer());
        EXPECT_EQ(m_render->GetDevice(), nullptr);
        EXPECT_EQ(SharedDevice, nullptr);
        m_render->Stop();
        m_render = nullptr;
        IPMMObject::DeletePending();
        DestroyAppWindow(m_window);
        m_window = nullptr;
    }
}

// The red logo covers the lower r per cent of the logo: 38 at 0 %, 76 at
// 99 %, all of it at 100 %.
TEST_F(RenderTest, LoadingScreenFillsTheLogoWithRedByProgress)
{
    ASSERT_TRUE(StartRenderer());
    // 160 x 120 windowed: the logo is 80 rows high from row 20.
    const int top = 20, height = 80;
    for (const auto& [percent, share] : {std::pair{0, 38}, std::pair{99, 76}, std::pair{100, 100}}) {
        SCOPED_TRACE(percent);
        m_render->DrawLoadingScreen(percent);
        const auto pixels = Screenshot("loading_" + std::to_string(percent) + ".png");
        // The screen around the logo takes the logo's first texel.
        EXPECT_TRUE(kvtest::ColorNear(At(pixels, 80, 5) | 0xFF000000u, 0xFF101828, 3));
        EXPECT_TRUE(kvtest::ColorNear(At(pixels, 80, 114) | 0xFF000000u, 0xFF101828, 3));
        int redRows = 0;
        for (int y = top; y < top + height; ++y) {
            // Column 2 lies inside the logo. A row counts as red when red is over 60 and over
            // three times green.
            const std::uint32_t p = At(pixels, 2, y);
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF);
            if (r > 60 && r > 3 * g) ++redRows;
        }
        // At 99 % this expects 76 x 80 / 100 = 60 rows, give or take one.
        EXPECT_NEAR(redRows, share * height / 100, 1);
    }
    EXPECT_NE(m_render->GetLogo(false), nullptr);
    EXPECT_NE(m_render->GetLogo(true), nullptr);
}

// Full screen on a wider desktop: the monitor stretches the 4:3 mode, so the
// logo is drawn taller by the ratio of the two aspects.
TEST_F(RenderTest, TheLoadingScreenLogoFollowsTheDesktopAspect)
{
    CapabilityProfile profile;
    profile.desktopSize = std::make_pair(1280, 720);
    ScopedCapabilityProfile scoped(profile);
    g_nFullScreen = 1;
    ASSERT_TRUE(StartRenderer());
    m_render->DrawLoadingScreen(100);
    const auto pixels = Screenshot("loading_wide_desktop.png");
    // h = 160 x (16/9 : 4/3) x 0.5 = 106.7 rows from row 6.7.
    int first = -1, last = -1;
    for (int y = 0; y < kHeight; ++y) {
        const std::uint32_t p = At(pixels, 2, y);
        if (((p >> 16) & 0xFF) > 60 && ((p >> 16) & 0xFF) > 3 * ((p >> 8) & 0xFF)) {
            if (first < 0) first = y;
            last = y;
        }
    }
    // From row 6.7 the logo ends at 6.7 + 106.7 = 113.4, so the first red row is 7 and the last is
    // 113.
    EXPECT_NEAR(first, 7, 1);
    EXPECT_NEAR(last, 113, 1);
}

// The red logo is moved away before the start, so the first draw loads only the other logo and
// still draws. Once the file is back, the next draw loads it.
TEST_F(RenderTest, AMissingLogoIsDrawnUntexturedAndLoadedOnALaterCall)
{
    std::filesystem::rename("Data/Textures/logo_red.tga", "Data/Textures/logo_red.moved");
    ASSERT_TRUE(StartRenderer());
    m_render->DrawLoadingScreen(50);
    EXPECT_NE(m_render->GetLogo(false), nullptr);
    EXPECT_EQ(m_render->GetLogo(true), nullptr);
    std::filesystem::rename("Data/Textures/logo_red.moved", "Data/Textures/logo_red.tga");
    m_render->DrawLoadingScreen(60);
    EXPECT_NE(m_render->GetLogo(true), nullptr);
}

// The first draw runs with a screen height of 0. The second, at the real height, must still show
// the usual background above the logo.
TEST_F(RenderTest, ALoadingScreenWithoutAScreenSizeDrawsWithoutNaN)
{
    ASSERT_TRUE(StartRenderer());
    g_nScreenHeight = 0;
    m_render->DrawLoadingScreen(10); // must neither crash nor divide by zero
    g_nScreenHeight = kHeight;
    m_render->DrawLoadingScreen(10);
    const auto pixels = ReadBackBuffer();
    EXPECT_TRUE(kvtest::ColorNear(At(pixels, 80, 5) | 0xFF000000u, 0xFF101828, 3));
}

// The tests never register it and call nothing else on it, yet expect counts of 1. Creating it is
// therefore enough to receive the renderer's lost and reset calls.
class CountingListener : public IPDeviceListener {
public:
    void OnLostDevice() override { ++lost; }
    void OnResetDevice() override { ++reset; }
    int lost = 0, reset = 0;
};

// Blur is on so that the bloom pass's blur target and mask exist to check after the reset. The
// three states are changed away from the start values so the reset has something to restore.
TEST_F(RenderTest, AResetTellsTheListenersAndRestoresTheStartStates)
{
    g_nBlur = 1;
    ASSERT_TRUE(StartRenderer());
    CountingListener listener;
    CDevice* d = Device();
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);

    m_render->ResetDevice();
    EXPECT_EQ(listener.lost, 1);
    EXPECT_EQ(listener.reset, 1);
    EXPECT_EQ(RenderState(d, D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(RenderState(d, D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(SamplerState(d, 0, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_WRAP));
    // The screen passes have their targets again.
    EXPECT_NE(m_render->GetBloom().GetSmallTarget(0), nullptr);
    EXPECT_NE(m_render->GetBloom().GetBlurTarget(), nullptr);
    EXPECT_NE(m_render->GetBloom().GetBlurMask(), nullptr);
    // A frame after the reset draws.
    m_render->Update();
}

// The reset failure holds only inside the scope. The first reset calls OnLostDevice but not
// OnResetDevice, empties the light queue, drops the bloom targets and must still let Update run.
// The second reset succeeds.
TEST_F(RenderTest, AFailedResetClearsTheFrameStateAndWaits)
{
    ASSERT_TRUE(StartRenderer());
    CountingListener listener;
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    m_render->AddLight(light);
    {
        CapabilityProfile profile;
        profile.resetFailure = D3DERR_DEVICELOST;
        ScopedCapabilityProfile scoped(profile);
        m_render->ResetDevice();
    }
    EXPECT_EQ(listener.lost, 1);
    EXPECT_EQ(listener.reset, 0);
    EXPECT_EQ(m_render->GetLightQueue().GetCount(), 0);
    EXPECT_EQ(m_render->GetBloom().GetSmallTarget(0), nullptr);
    m_render->Update();
    // The next restore brings everything back.
    m_render->ResetDevice();
    EXPECT_EQ(listener.reset, 1);
    EXPECT_NE(m_render->GetBloom().GetSmallTarget(0), nullptr);
}

// The statics are shared between the instances the factory makes and the test, which never sees
// those instances.
class RecordingSky : public IPSkyscape {
public:
    static inline std::string loaded;
    static inline int renders = 0;
    bool Load(const std::string& name) override
    {
        loaded = name;
        return true;
    }
    void Render(float) override { ++renders; }
};

// Without a factory, LoadSkyscape leaves no sky. With one, level 3 loads skyscape3.txt, and the
// sky is drawn only while a render level is set.
TEST_F(RenderTest, TheSkyIsMadeByTheInstalledMakerAndDrawnOnlyWithALevel)
{
    ASSERT_TRUE(StartRenderer());
    // Nothing installed: no sky, and a frame with a level still draws.
    m_render->LoadSkyscape(3);
    EXPECT_EQ(m_render->GetSkyscape(), nullptr);
    kvtest::FakeRenderLevel level;
    SetRenderLevel(&level);
    m_render->Update();

    SetSkyscapeFactory([]() -> std::unique_ptr<IPSkyscape> { return std::make_unique<RecordingSky>(); });
    RecordingSky::renders = 0;
    m_render->LoadSkyscape(3);
    EXPECT_EQ(RecordingSky::loaded, "skyscape3.txt");
    m_render->Update();
    EXPECT_EQ(RecordingSky::renders, 1);
    // The level is cleared before the local goes out of scope. The factory is cleared at the end
    // so later tests start without one.
    SetRenderLevel(nullptr);
    m_render->Update();
    EXPECT_EQ(RecordingSky::renders, 1);
    SetSkyscapeFactory(nullptr);
}

} // namespace

// The static block is a separate block from the main one and exists only while the device does.
// Motion blur is on for any amount other than 0, negatives included, and the amount is kept as
// given. The byte starts at 255. Drawn object counts add up, 3 + 4 = 7.
TEST_F(RenderTest, StaticBlockAndTheValuesTheGameSets)
{
    ASSERT_TRUE(StartRenderer());
    ASSERT_TRUE(m_render->GetStaticBlock()); // made with the device
    EXPECT_NE(m_render->GetStaticBlock().Get(), m_render->GetMainRenderBlock());

    EXPECT_FALSE(m_render->IsMotionBlurOn());
    EXPECT_EQ(m_render->GetMotionBlurByte(), 255);
    const struct {
        float amount;
        bool on;
        float kept;
    } cases[] = {{0.4f, true, 0.4f}, {0.0f, false, 0.0f}, {-2.0f, true, -2.0f}};
    for (const auto& c : cases) {
        m_render->SetMotionBlur(c.amount);
        EXPECT_EQ(m_render->IsMotionBlurOn(), c.on) << c.amount;
        EXPECT_EQ(m_render->GetMotionBlurAmount(), c.kept) << c.amount;
    }
    m_render->SetMotionBlurByte(7);
    EXPECT_EQ(m_render->GetMotionBlurByte(), 7);

    m_render->AddDrawnObjects(3);
    m_render->AddDrawnObjects(4);
    EXPECT_EQ(m_render->GetDrawnObjectCount(), 7);

    const SPVertex v[3] = {};
    const SPIndex i[3] = {0, 1, 2};
    SmartPtr<SPStaticBuffer> held = m_render->GetStaticBufferTable().GetStaticBuffer("tri", v, i, 3, 3);
    EXPECT_EQ(m_render->GetStaticBufferTable().GetCount(), 1u);
    // Releasing empties the table, but the SmartPtr still holding the record keeps it alive and
    // filled.
    m_render->ReleaseStaticBuffers();
    EXPECT_EQ(m_render->GetStaticBufferTable().GetCount(), 0u);
    EXPECT_FALSE(held->IsEmpty()); // a record still held lives on
    held = nullptr;
    m_render->Stop();
    EXPECT_FALSE(m_render->GetStaticBlock());
}
