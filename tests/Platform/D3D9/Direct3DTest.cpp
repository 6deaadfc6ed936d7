/*
 * Tests the adapter-level object that Direct3DCreate returns: creating it, checking device types,
 * formats and multisample levels, reading caps, listing display modes and creating devices. A
 * ScopedCapabilityProfile overrides what the adapter reports for as long as it lives. Each case
 * therefore builds its own profile inside the loop body, so overrides never carry over from one
 * case to the next. Cases without a profile check results against the GL limits that QueryGlLimits
 * reports.
 */
#include "Platform/D3D9/DeviceFixture.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// Each test gets its own adapter object, released in TearDown.
class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        d3d = Direct3DCreate(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }
    void TearDown() override { d3d->Release(); }
    CDirect3D* d3d = nullptr;
};

D3DDISPLAYMODE Mode(UINT w, UINT h, UINT hz)
{
    // Profile modes carry D3DFMT_UNKNOWN, yet enumeration reports them in whatever format was
    // asked for.
    return {w, h, hz, D3DFMT_UNKNOWN};
}

} // namespace

TEST(Direct3DCreateTest, NullForAnotherVersionOrWhenTheProfileSaysThereIsNone)
{
    // Any version other than D3D_SDK_VERSION gets null, as does any call made while the profile
    // sets noDirect3D.
    EXPECT_EQ(Direct3DCreate(31), nullptr);
    {
        CapabilityProfile profile;
        profile.noDirect3D = true;
        ScopedCapabilityProfile scoped(profile);
        EXPECT_EQ(Direct3DCreate(D3D_SDK_VERSION), nullptr);
    }
    // The profile's scope has ended, so creation succeeds again.
    CDirect3D* d3d = Direct3DCreate(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    d3d->AddRef();
    // AddRef took the count to 2, so the two releases return 1 and then 0.
    EXPECT_EQ(d3d->Release(), 1u);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(AdapterTest, DeviceTypeAcceptsThe32And16BitFormatsWindowedAndFullScreen)
{
    struct Case {
        D3DFORMAT format;
        bool noA1R5G5B5;
        HRESULT expected;
    };
    // noA1R5G5B5 removes only A1R5G5B5; X8R8G8B8 under the same flag still passes. Depth and
    // compressed formats are never accepted as display formats.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, false, D3D_OK},
        {D3DFMT_X8R8G8B8, false, D3D_OK},
        {D3DFMT_R5G6B5, false, D3D_OK},
        {D3DFMT_A1R5G5B5, false, D3D_OK},
        {D3DFMT_A1R5G5B5, true, D3DERR_NOTAVAILABLE},
        {D3DFMT_X8R8G8B8, true, D3D_OK},
        {D3DFMT_D16, false, D3DERR_NOTAVAILABLE},
        {D3DFMT_DXT5, false, D3DERR_NOTAVAILABLE},
    };
    for (const Case& c : cases) {
        CapabilityProfile profile;
        profile.noA1R5G5B5 = c.noA1R5G5B5;
        ScopedCapabilityProfile scoped(profile);
        for (BOOL windowed : {0, 1})
            EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, c.format, c.format, windowed), c.expected)
                << "format " << c.format << " windowed " << windowed;
    }
    // Adapter index 1 is refused as invalid, while the reference device type is reported as not
    // available.
    EXPECT_EQ(d3d->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 0),
              D3DERR_NOTAVAILABLE);
}

TEST_F(AdapterTest, MultisampleQualityLevelsFollowTheDriverOrTheProfile)
{
    const GlLimits& gl = QueryGlLimits();
    ASSERT_TRUE(gl.valid);
    DWORD machineLevels = 0;
    // Counts the halvings of maxSamples down to 2; for maxSamples 8 that is 8, 4 and 2, giving 3
    // levels, and for 0 or 1 it gives none.
    for (int s = gl.maxSamples; s > 1; s >>= 1)
        ++machineLevels;

    struct Case {
        std::optional<DWORD> profileLevels;
        D3DMULTISAMPLE_TYPE type;
        HRESULT expected;
        DWORD levels;
    };
    // NONE always reports one level, even when the profile allows zero. Four samples needs quality
    // 1, which asks for 2^(1+1) samples, so a profile with 2 levels allows it and a profile with 1
    // level does not.
    const Case cases[] = {
        {std::nullopt, D3DMULTISAMPLE_NONMASKABLE, machineLevels ? D3D_OK : D3DERR_NOTAVAILABLE,
         machineLevels},
        {3u, D3DMULTISAMPLE_NONMASKABLE, D3D_OK, 3},
        {1u, D3DMULTISAMPLE_NONMASKABLE, D3D_OK, 1},
        {0u, D3DMULTISAMPLE_NONMASKABLE, D3DERR_NOTAVAILABLE, 0},
        {0u, D3DMULTISAMPLE_NONE, D3D_OK, 1},
        {2u, D3DMULTISAMPLE_4_SAMPLES, D3D_OK, 1},
        {1u, D3DMULTISAMPLE_4_SAMPLES, D3DERR_NOTAVAILABLE, 0},
    };
    for (const Case& c : cases) {
        CapabilityProfile profile;
        profile.multisampleLevels = c.profileLevels;
        ScopedCapabilityProfile scoped(profile);
        // Starts at 99 so the check below shows the level count is written on failure too, as 0.
        DWORD levels = 99;
        EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, c.type, &levels),
                  c.expected)
            << "type " << c.type;
        EXPECT_EQ(levels, c.levels) << "type " << c.type;
    }
    // Quality q asks for 2^(q+1) samples, never more than the driver has.
    EXPECT_EQ(SamplesForQuality(0), std::min(2, std::max(gl.maxSamples, 1)));
    // Quality 10 would ask for 2^11 samples, so it is capped at the driver's maximum.
    EXPECT_EQ(SamplesForQuality(10), std::max(gl.maxSamples, 1));
}

TEST_F(AdapterTest, CapsReportAnisotropyAndShaderVersionFromTheDriverOrTheProfile)
{
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // Without a profile, the anisotropy cap comes straight from the GL limits, and the pixel
    // shader version is at least 2.0.
    EXPECT_EQ(caps.MaxAnisotropy, DWORD(QueryGlLimits().maxAnisotropy));
    EXPECT_GE(caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
    EXPECT_EQ(caps.MaxActiveLights, 8u);

    CapabilityProfile profile;
    profile.maxAnisotropy = 4;
    profile.pixelShaderVersion = D3DPS_VERSION(1, 4);
    // The profile replaces both values while it lives, so the second call reports them.
    ScopedCapabilityProfile scoped(profile);
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxAnisotropy, 4u);
    EXPECT_LT(caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
    // A null caps pointer is refused.
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(AdapterTest, TextureFormatChecksIncludingAMissingDxt5)
{
    const auto check = [&](DWORD usage, D3DRESOURCETYPE type, D3DFORMAT f) {
        return d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, type, f);
    };
    // DXT5 is accepted when no profile says otherwise, but the compressed DXT1 is refused as a
    // render target.
    EXPECT_EQ(check(0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3D_OK);
    EXPECT_EQ(check(0, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8), D3D_OK);
    EXPECT_EQ(check(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8), D3D_OK);
    EXPECT_EQ(check(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(check(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16), D3D_OK);
    // A16B16G16R16 textures are refused.
    EXPECT_EQ(check(0, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16), D3DERR_NOTAVAILABLE);

    CapabilityProfile profile;
    profile.noDxt5 = true;
    ScopedCapabilityProfile scoped(profile);
    EXPECT_EQ(check(0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3DERR_NOTAVAILABLE);
    // noDxt5 removes only DXT5; DXT1 is still accepted.
    EXPECT_EQ(check(0, D3DRTYPE_TEXTURE, D3DFMT_DXT1), D3D_OK);
}

TEST_F(AdapterTest, ModesListTheDisplayAndTheStandardSizesThatFitSmallestFirst)
{
    // The display lists its largest mode first, refresh rates falling.
    CapabilityProfile profile;
    profile.displayModes = std::vector<D3DDISPLAYMODE>{Mode(1920, 1080, 75), Mode(1920, 1080, 60),
                                                       Mode(1280, 720, 60), Mode(1024, 768, 60)};
    profile.desktopSize = std::make_pair(1920, 1080);
    ScopedCapabilityProfile scoped(profile);

    // Every format the adapter accepts in full screen lists the same modes,
    // by width, height and refresh rate from the smallest up.
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5}) {
        // The count of 7 is the four display modes plus the standard sizes 640x480, 800x600 and
        // 1280x1024, which carry refresh rate 0. 1024x768 appears once, with the display's 60 Hz.
        ASSERT_EQ(d3d->GetAdapterModeCount(0, f), 7u);
        const UINT expected[7][3] = {{640, 480, 0},    {800, 600, 0},    {1024, 768, 60},  {1280, 720, 60},
                                     {1280, 1024, 0},  {1920, 1080, 60}, {1920, 1080, 75}};
        for (UINT i = 0; i < 7; ++i) {
            D3DDISPLAYMODE m{};
            ASSERT_EQ(d3d->EnumAdapterModes(0, f, i, &m), D3D_OK);
            EXPECT_EQ(m.Width, expected[i][0]);
            EXPECT_EQ(m.Height, expected[i][1]);
            EXPECT_EQ(m.RefreshRate, expected[i][2]);
            EXPECT_EQ(m.Format, f);
        }
        D3DDISPLAYMODE m{};
        // Index 7 is one past the last mode and is refused.
        EXPECT_EQ(d3d->EnumAdapterModes(0, f, 7, &m), D3DERR_INVALIDCALL);
    }
    // Formats the adapter refuses have none.
    for (D3DFORMAT f : {D3DFMT_A4R4G4B4, D3DFMT_DXT5}) {
        EXPECT_EQ(d3d->GetAdapterModeCount(0, f), 0u);
        D3DDISPLAYMODE m{};
        EXPECT_EQ(d3d->EnumAdapterModes(0, f, 0, &m), D3DERR_INVALIDCALL);
    }
}

TEST_F(AdapterTest, StandardSizesLargerThanTheDesktopAreLeftOut)
{
    CapabilityProfile profile;
    profile.displayModes = std::vector<D3DDISPLAYMODE>{Mode(800, 600, 60)};
    profile.desktopSize = std::make_pair(800, 600);
    ScopedCapabilityProfile scoped(profile);
    // With an 800x600 desktop, only 640x480 and the display's own 800x600 remain; every larger
    // standard size is dropped.
    ASSERT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
    D3DDISPLAYMODE m{};
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &m), D3D_OK);
    EXPECT_EQ(m.Width, 640u);
    EXPECT_EQ(m.Height, 480u);
}

TEST_F(AdapterTest, TheMachineModeListIsUsableWithoutAProfile)
{
    const UINT count = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    // Zero-initialised, so the first comparison always holds.
    D3DDISPLAYMODE previous{};
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE m{};
        ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m), D3D_OK);
        EXPECT_GT(m.Width, 0u);
        EXPECT_GT(m.Height, 0u);
        // From the smallest up here too.
        EXPECT_LE(std::make_pair(previous.Width, previous.Height), std::make_pair(m.Width, m.Height)) << i;
        previous = m;
    }
}

TEST_F(AdapterTest, CreateDeviceFailsAsTheProfileSaysOrOnBadParameters)
{
    WindowDesc desc;
    desc.width = 32;
    desc.height = 32;
    WindowHandle window = CreateAppWindow(desc);
    ASSERT_NE(window, nullptr);

    struct Case {
        const char* what;
        HRESULT injected;
        void (*edit)(D3DPRESENT_PARAMETERS&);
        HRESULT expected;
    };
    // Cases that inject S_OK expect failure from the edited parameters alone, while the injected
    // errors come back unchanged from CreateDevice.
    const Case cases[] = {
        {"injected", D3DERR_NOTAVAILABLE, [](D3DPRESENT_PARAMETERS&) {}, D3DERR_NOTAVAILABLE},
        {"injected out of memory", D3DERR_OUTOFVIDEOMEMORY, [](D3DPRESENT_PARAMETERS&) {},
         D3DERR_OUTOFVIDEOMEMORY},
        {"no format in full screen", S_OK,
         [](D3DPRESENT_PARAMETERS& p) {
             p.Windowed = 0;
             p.BackBufferFormat = D3DFMT_UNKNOWN;
         },
         D3DERR_INVALIDCALL},
        {"depth format", S_OK, [](D3DPRESENT_PARAMETERS& p) { p.AutoDepthStencilFormat = D3DFMT_A8R8G8B8; },
         D3DERR_INVALIDCALL},
        {"quality beyond the levels", S_OK,
         [](D3DPRESENT_PARAMETERS& p) {
             p.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
             p.MultiSampleQuality = 40;
         },
         D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        CapabilityProfile profile;
        profile.createDeviceFailure = c.injected;
        ScopedCapabilityProfile scoped(profile);
        D3DPRESENT_PARAMETERS pp = kvtest::WindowedParams(32, 32);
        pp.hDeviceWindow = window;
        c.edit(pp);
        // The pointer starts as a non-null value so the later null check proves CreateDevice
        // writes nullptr when it fails.
        CDevice* device = reinterpret_cast<CDevice*>(&pp);
        EXPECT_EQ(
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
            c.expected)
            << c.what;
        EXPECT_EQ(device, nullptr) << c.what;
    }
    CDevice* device = nullptr;
    D3DPRESENT_PARAMETERS pp = kvtest::WindowedParams(32, 32);
    // A null focus window is refused.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3DERR_INVALIDCALL);
    DestroyAppWindow(window);
}
