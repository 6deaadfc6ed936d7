#include "App/Launcher.h"
#include "Core/PDatorManager.h"
#include "Core/PMMObject.h"
#include "Platform/System/Cp1251.h"
#include "Platform/D3D9/Direct3D.h"
#include "Platform/System/SingleInstance.h"
#include "Platform/Window/Window.h"

#include "SingleInstanceTaken.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using plat::CDialog;

namespace {

// The variables the dialogs read and write, put back after every test.
struct Saved {
    std::int32_t* variable;
    std::int32_t value;
};

std::vector<Saved> SaveVariables()
{
    std::vector<Saved> saved;
    for (std::int32_t* v : {&g_nScreenWidth, &g_nScreenHeight, &g_nScreenBPP, &g_nBlur, &g_nDxt5, &g_nTexLod,
                            &g_nInvert, &g_nQuality, &g_nAniso, &g_nFrequency, &g_nBitrate, &g_nFsaa})
        saved.push_back({v, *v});
    return saved;
}

std::string Utf8(const std::string& cp1251)
{
    return plat::Cp1251ToUtf8(cp1251);
}

std::vector<std::string> ItemTexts(const CDialog& dialog, int id)
{
    std::vector<std::string> texts;
    if (const CDialog::Control* c = dialog.Item(id)) {
        for (const auto& item : c->items)
            texts.push_back(Utf8(item.text));
    }
    return texts;
}

std::string SelectedText(const CDialog& dialog, int id)
{
    const CDialog::Control* c = dialog.Item(id);
    if (!c || c->selection < 0) return "<none>";
    return Utf8(c->items[static_cast<std::size_t>(c->selection)].text);
}

SPCapabilities Caps(std::int32_t levels, std::int32_t aniso, std::vector<SPLauncherMode> modes)
{
    SPCapabilities caps;
    caps.multisampleLevels = levels;
    caps.maxAnisotropy = aniso;
    caps.videoModes = std::move(modes);
    return caps;
}

const SPLauncherMode k1024{768, 1024, 32};
const SPLauncherMode k1280{1024, 1280, 32};
const SPLauncherMode k1600{1200, 1600, 32};

// The configuration's screen mode.
void PlayAt(const SPLauncherMode& mode)
{
    g_nScreenWidth = mode.width;
    g_nScreenHeight = mode.height;
    g_nScreenBPP = mode.bits;
}

class Launcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = SaveVariables();
        m_config = std::make_unique<CPDatorManager>();
        g_nScreenWidth = 640;
        g_nScreenHeight = 480;
        g_nScreenBPP = 16;
        g_nBlur = 1;
        g_nDxt5 = 0;
        g_nTexLod = 0;
        g_nInvert = 0;
        g_nQuality = 0;
        g_nAniso = 0;
        g_nFrequency = 22050;
        g_nBitrate = 8;
        g_nFsaa = 0;
    }
    void TearDown() override
    {
        plat::SetDialogFrameHook(nullptr);
        m_config.reset();
        IPMMObject::DeletePending();
        for (const Saved& s : m_saved)
            *s.variable = s.value;
    }

    bool ConfigWritten() const { return fs::exists(m_dir.Path() / "config.cfg"); }
    std::string Config() const { return kvtest::ReadWholeFile(m_dir.Path() / "config.cfg"); }

    kvtest::TempDir m_dir;
    kvtest::ScopedChdir m_chdir{m_dir.Path()};
    std::unique_ptr<CPDatorManager> m_config;
    std::vector<Saved> m_saved;
};

// The settings dialog without a window, opened as the launcher opens it.
struct Settings {
    explicit Settings(const SPCapabilities& caps) : logic(caps), dialog(SettingsTemplate(), logic.Bound())
    {
        dialog.Send(plat::WM_INITDIALOG);
    }
    CPSettingsDialog logic;
    CDialog dialog;
};

} // namespace

TEST_F(Launcher, SettingsFillTheirControlsFromConfigurationAndHardware)
{
    g_nBlur = 2;
    g_nDxt5 = 0;
    g_nTexLod = 0; // only above 0 counts as set
    g_nInvert = 3;
    g_nQuality = 2;
    g_nAniso = 9; // no such item: the first one is taken
    g_nScreenWidth = 1280;
    g_nScreenHeight = 1024;
    g_nScreenBPP = 32;
    g_nFrequency = 44100;
    g_nBitrate = 12;
    Settings s(Caps(4, 4, {k1024, k1280}));
    CDialog& d = s.dialog;

    EXPECT_EQ(d.IsDlgButtonChecked(IDC_BLUR), plat::BST_CHECKED);
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_DXT5), plat::BST_UNCHECKED);
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_TEXLOD), plat::BST_UNCHECKED);
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_INVERT), plat::BST_CHECKED);

    EXPECT_EQ(ItemTexts(d, IDC_MULTISAMPLE), (std::vector<std::string>{"x0", "x1", "x2", "x3"}));
    EXPECT_EQ(SelectedText(d, IDC_MULTISAMPLE), "x2");
    EXPECT_EQ(d.ComboGetItemData(IDC_MULTISAMPLE, 3), 3);
    EXPECT_EQ(ItemTexts(d, IDC_ANISO), (std::vector<std::string>{"x1", "x2", "x3", "x4"}));
    EXPECT_EQ(SelectedText(d, IDC_ANISO), "x1");
    EXPECT_FALSE(d.IsWindowVisible(IDC_ANISO));
    EXPECT_FALSE(d.IsWindowEnabled(IDC_ANISO));
    EXPECT_EQ(ItemTexts(d, IDC_VIDEOMODE), (std::vector<std::string>{"1024 x 768 x 32", "1280 x 1024 x 32"}));
    EXPECT_EQ(SelectedText(d, IDC_VIDEOMODE), "1280 x 1024 x 32");
    EXPECT_EQ(ItemTexts(d, IDC_FREQUENCY), (std::vector<std::string>{"11025 Гц", "22050 Гц", "44100 Гц"}));
    EXPECT_EQ(SelectedText(d, IDC_FREQUENCY), "44100 Гц");
    EXPECT_EQ(ItemTexts(d, IDC_BITRATE), (std::vector<std::string>{"8 бит", "16 бит"}));
    EXPECT_EQ(SelectedText(d, IDC_BITRATE), "8 бит");
    EXPECT_EQ(Utf8(d.GetText()), "Настройки");

    // Centred on the desktop.
    int x = 0, y = 0, w = 0, h = 0;
    d.GetWindowRect(&x, &y, &w, &h);
    EXPECT_EQ(w, plat::DialogUnitsToPixelsX(337));
    EXPECT_EQ(h, plat::DialogUnitsToPixelsY(234));
    EXPECT_EQ(x, (plat::GetSystemMetrics(plat::SM_CXSCREEN) - w) / 2);
    EXPECT_EQ(y, (plat::GetSystemMetrics(plat::SM_CYSCREEN) - h) / 2);

    // A size below the dialog's smallest mode selects the first one.
    g_nScreenWidth = 800;
    g_nScreenHeight = 600;
    Settings small(Caps(4, 4, {k1280, k1024}));
    EXPECT_EQ(SelectedText(small.dialog, IDC_VIDEOMODE), "1280 x 1024 x 32");
}

TEST_F(Launcher, SettingsDisableWhatTheHardwareLacks)
{
    struct Case {
        bool multisampling;
        std::int32_t levels;
        bool pixelShader2;
        bool compressed;
        bool listEnabled;
        std::size_t listItems;
    };
    const Case cases[] = {
        {true, 4, true, true, true, 4},
        {true, 1, true, true, false, 0}, // one level: nothing to choose
        {true, 0, false, true, true, 0}, // no level: the list stays enabled and empty
        {false, 4, true, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "levels " << c.levels << " multisampling " << c.multisampling);
        SPCapabilities caps = Caps(c.levels, 2, {});
        caps.multisampling = c.multisampling;
        caps.pixelShader2 = c.pixelShader2;
        caps.compressedTextures = c.compressed;
        Settings s(caps);
        EXPECT_EQ(s.dialog.IsWindowEnabled(IDC_MULTISAMPLE), c.listEnabled);
        EXPECT_EQ(ItemTexts(s.dialog, IDC_MULTISAMPLE).size(), c.listItems);
        EXPECT_EQ(s.dialog.IsWindowEnabled(IDC_BLUR), c.pixelShader2);
        EXPECT_EQ(s.dialog.IsWindowEnabled(IDC_DXT5), c.compressed);
        EXPECT_TRUE(s.dialog.IsWindowEnabled(IDC_TEXLOD));
        EXPECT_TRUE(s.dialog.IsWindowEnabled(IDC_INVERT));
    }
}

TEST_F(Launcher, PresetsSelectTheirChoicesAndLeaveTheYAxis)
{
    struct Case {
        int preset;
        const char* multisample;
        const char* aniso;
        const char* mode;
        const char* frequency;
        const char* bits;
        bool blur;
        bool texLod;
    };
    const Case cases[] = {
        {IDC_PRESET_FAST, "x0", "x1", "1280 x 1024 x 32", "11025 Гц", "8 бит", false, true},
        {IDC_PRESET_BALANCED, "x0", "x1", "1024 x 768 x 32", "22050 Гц", "8 бит", true, false},
        {IDC_PRESET_QUALITY, "x3", "x8", "1024 x 768 x 32", "44100 Гц", "16 бит", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        Settings s(Caps(4, 8, {k1280, k1024, k1600, k1024}));
        s.dialog.Click(IDC_INVERT); // ticked by the player before the preset
        s.dialog.Click(c.preset);
        EXPECT_EQ(SelectedText(s.dialog, IDC_MULTISAMPLE), c.multisample);
        EXPECT_EQ(SelectedText(s.dialog, IDC_ANISO), c.aniso);
        EXPECT_EQ(SelectedText(s.dialog, IDC_VIDEOMODE), c.mode);
        EXPECT_EQ(s.dialog.ComboGetCurSel(IDC_VIDEOMODE), c.preset == IDC_PRESET_FAST ? 0 : 1);
        EXPECT_EQ(SelectedText(s.dialog, IDC_FREQUENCY), c.frequency);
        EXPECT_EQ(SelectedText(s.dialog, IDC_BITRATE), c.bits);
        EXPECT_EQ(s.dialog.IsDlgButtonChecked(IDC_BLUR) == plat::BST_CHECKED, c.blur);
        EXPECT_EQ(s.logic.Blur(), c.blur);
        EXPECT_EQ(s.dialog.IsDlgButtonChecked(IDC_TEXLOD) == plat::BST_CHECKED, c.texLod);
        EXPECT_EQ(s.logic.TexLod(), c.texLod);
        EXPECT_TRUE(s.logic.Dxt5());
        EXPECT_TRUE(s.logic.Invert());
        EXPECT_EQ(s.dialog.IsDlgButtonChecked(IDC_INVERT), plat::BST_CHECKED);
        EXPECT_FALSE(s.dialog.Ended());
    }

    // Without a 1024 × 768 mode the first one is taken.
    Settings s(Caps(4, 8, {k1600, k1280}));
    s.dialog.Click(IDC_PRESET_BALANCED);
    EXPECT_EQ(SelectedText(s.dialog, IDC_VIDEOMODE), "1600 x 1200 x 32");
}

TEST_F(Launcher, PresetsLeaveDisabledBoxesAlone)
{
    SPCapabilities caps = Caps(4, 2, {k1024});
    caps.pixelShader2 = false;
    caps.compressedTextures = false;
    g_nBlur = 1;
    g_nDxt5 = 0;
    Settings s(caps);
    s.dialog.Click(IDC_PRESET_FAST); // would clear blur and set DXT5
    EXPECT_EQ(s.dialog.IsDlgButtonChecked(IDC_BLUR), plat::BST_CHECKED);
    EXPECT_EQ(s.dialog.IsDlgButtonChecked(IDC_DXT5), plat::BST_UNCHECKED);
    s.dialog.Click(IDC_DXT5); // a disabled box takes no clicks either
    EXPECT_EQ(s.dialog.IsDlgButtonChecked(IDC_DXT5), plat::BST_UNCHECKED);
    s.dialog.Click(plat::IDOK);
    EXPECT_EQ(s.dialog.Result(), plat::IDOK);
    EXPECT_EQ(g_nBlur, 1);
    EXPECT_EQ(g_nDxt5, 0);
    EXPECT_EQ(g_nTexLod, 1);
}

TEST_F(Launcher, OkAppliesAndWritesTheConfiguration)
{
    Settings s(Caps(4, 4, {k1024, k1280}));
    s.dialog.Click(IDC_BLUR); // was set: now clear
    s.dialog.SelectComboItem(IDC_VIDEOMODE, 1);
    s.dialog.SelectComboItem(IDC_MULTISAMPLE, 3);
    s.dialog.SelectComboItem(IDC_BITRATE, 1);
    EXPECT_FALSE(ConfigWritten());
    s.dialog.PressEnter(); // the default button
    ASSERT_TRUE(s.dialog.Ended());
    EXPECT_EQ(s.dialog.Result(), plat::IDOK);

    EXPECT_EQ(g_nScreenWidth, 1280);
    EXPECT_EQ(g_nScreenHeight, 1024);
    EXPECT_EQ(g_nScreenBPP, 32);
    EXPECT_EQ(g_nQuality, 3);
    EXPECT_EQ(g_nAniso, 1);
    EXPECT_EQ(g_nBitrate, 16);
    EXPECT_EQ(g_nFrequency, 22050);
    EXPECT_EQ(g_nBlur, 0);
    EXPECT_EQ(g_nTexLod, -1); // never 0
    EXPECT_EQ(g_nFsaa, 1);
    const std::string file = Config();
    for (const char* line : {"screenWidth = 1280\r\n", "quality = 3\r\n", "bitrate = 16\r\n", "blur = 0\r\n",
                             "texlod = -1\r\n", "fsaa = 1\r\n"})
        EXPECT_NE(file.find(line), std::string::npos) << line;
}

TEST_F(Launcher, OkWithEmptyListsWritesTheirErrorValue)
{
    // No quality levels, no anisotropy, no mode: the size stays, the two
    // numbers become -1. Multisampling stays on, so "fsaa" is still 1.
    g_nTexLod = 1;
    Settings s(Caps(0, 0, {}));
    EXPECT_EQ(s.dialog.ComboGetCurSel(IDC_MULTISAMPLE), plat::CB_ERR);
    s.dialog.Click(IDC_PRESET_QUALITY);
    s.dialog.Click(plat::IDOK);
    EXPECT_EQ(g_nScreenWidth, 640);
    EXPECT_EQ(g_nScreenHeight, 480);
    EXPECT_EQ(g_nScreenBPP, 16);
    EXPECT_EQ(g_nQuality, -1);
    EXPECT_EQ(g_nAniso, -1);
    EXPECT_EQ(g_nFsaa, 1);
    EXPECT_EQ(g_nTexLod, -1); // the preset cleared it
    EXPECT_NE(Config().find("aniso = -1\r\n"), std::string::npos);
}

TEST_F(Launcher, CancelAndCloseChangeNothing)
{
    struct Case {
        std::function<void(CDialog&)> leave;
        std::intptr_t result;
    };
    const Case cases[] = {
        {[](CDialog& d) { d.Click(plat::IDCANCEL); }, plat::IDCANCEL},
        {[](CDialog& d) { d.PressEscape(); }, plat::IDCANCEL},
        {[](CDialog& d) { d.Close(); }, IDC_EXIT},
    };
    for (const Case& c : cases) {
        const auto before = SaveVariables();
        Settings s(Caps(4, 4, {k1024, k1280}));
        s.dialog.Click(IDC_PRESET_QUALITY);
        s.dialog.Click(IDC_INVERT);
        c.leave(s.dialog);
        EXPECT_TRUE(s.dialog.Ended());
        EXPECT_EQ(s.dialog.Result(), c.result);
        for (const Saved& v : before)
            EXPECT_EQ(*v.variable, v.value);
        EXPECT_FALSE(ConfigWritten());
    }
}

TEST_F(Launcher, LauncherDialogAnswersItsButtonsOnly)
{
    struct Case {
        std::function<void(CDialog&)> act;
        bool ends;
        std::intptr_t result;
    };
    const Case cases[] = {
        {[](CDialog& d) { d.Click(IDC_START); }, true, IDC_START},
        {[](CDialog& d) { d.Click(IDC_EXIT); }, true, IDC_EXIT},
        {[](CDialog& d) { d.Close(); }, true, IDC_EXIT},
        {[](CDialog& d) { d.PressEnter(); }, true, IDC_START}, // the focused first button
        {[](CDialog& d) { d.PressEscape(); }, true, IDC_EXIT}, // IDCANCEL, as "Выйти"
    };
    for (const Case& c : cases) {
        CDialog d(LauncherTemplate(), LauncherDialogProc);
        EXPECT_EQ(d.Send(plat::WM_INITDIALOG), plat::TRUE);
        EXPECT_EQ(Utf8(d.GetText()), "Кирвалест");
        c.act(d);
        EXPECT_EQ(d.Ended(), c.ends);
        if (c.ends) {
            EXPECT_EQ(d.Result(), c.result);
        }
    }
}

TEST_F(Launcher, ThePictureIsOptionalData)
{
    // Missing, then not an image: the launcher comes without it.
    EXPECT_TRUE(LauncherTemplate().controls.back().image.empty());
    m_dir.Write("Data/launcher.png", std::string("\x89PNG\r\n\x1a\n broken", 16));
    EXPECT_TRUE(LauncherTemplate().controls.back().image.empty());
    fs::copy_file(kvtest::DataDir() / "../../demo/Data/launcher.png", m_dir.Path() / "Data/launcher.png",
                  fs::copy_options::overwrite_existing);
    EXPECT_FALSE(LauncherTemplate().controls.back().image.empty());
}

// ---- The hardware probe, against the adapter's capability profile -----------

namespace {

// An adapter that answers as a Direct3D 9 one does: a full-screen display
// format has no alpha, and modes are listed for display formats only.
struct FakeAdapter {
    bool anyFormat = true;
    DWORD multisampleLevels = 4; // 0: the check fails
    DWORD pixelShader = plat::D3DPS_VERSION(2, 0);
    DWORD maxAnisotropy = 16;
    bool dxt5 = true;
    std::vector<plat::D3DDISPLAYMODE> modes;
    std::vector<UINT> failing; // indices EnumAdapterModes refuses
    mutable std::vector<plat::D3DFORMAT> asked;

    HRESULT CheckDeviceType(UINT, plat::D3DDEVTYPE, plat::D3DFORMAT display, plat::D3DFORMAT, BOOL) const
    {
        return anyFormat && display == plat::D3DFMT_X8R8G8B8 ? S_OK : E_FAIL;
    }
    HRESULT CheckDeviceMultiSampleType(UINT, plat::D3DDEVTYPE, plat::D3DFORMAT format, BOOL,
                                       plat::D3DMULTISAMPLE_TYPE, DWORD* levels) const
    {
        asked.push_back(format);
        if (multisampleLevels == 0) return E_FAIL;
        *levels = multisampleLevels;
        return S_OK;
    }
    HRESULT CheckDeviceFormat(UINT, plat::D3DDEVTYPE, plat::D3DFORMAT format, DWORD, plat::D3DRESOURCETYPE,
                              plat::D3DFORMAT) const
    {
        asked.push_back(format);
        return dxt5 ? S_OK : E_FAIL;
    }
    HRESULT GetDeviceCaps(UINT, plat::D3DDEVTYPE, plat::D3DCAPS9* caps) const
    {
        *caps = plat::D3DCAPS9{};
        caps->PixelShaderVersion = pixelShader;
        caps->MaxAnisotropy = maxAnisotropy;
        return S_OK;
    }
    UINT GetAdapterModeCount(UINT, plat::D3DFORMAT format) const
    {
        asked.push_back(format);
        return format == plat::D3DFMT_X8R8G8B8 ? static_cast<UINT>(modes.size()) : 0;
    }
    HRESULT EnumAdapterModes(UINT, plat::D3DFORMAT, UINT i, plat::D3DDISPLAYMODE* mode) const
    {
        if (i >= modes.size() || std::find(failing.begin(), failing.end(), i) != failing.end()) return E_FAIL;
        *mode = modes[i];
        return S_OK;
    }
};

plat::D3DDISPLAYMODE Mode(UINT w, UINT h, UINT hz)
{
    return {w, h, hz, plat::D3DFMT_X8R8G8B8};
}

} // namespace

TEST_F(Launcher, ProbeListsLargeModesOnceEachAndTheDeviceLimits)
{
    FakeAdapter adapter;
    adapter.pixelShader = plat::D3DPS_VERSION(1, 4);
    adapter.maxAnisotropy = 8;
    adapter.modes = {Mode(800, 600, 60),   Mode(1024, 768, 60),  Mode(1280, 1024, 60),
                     Mode(1280, 1024, 75), Mode(1280, 1024, 85), Mode(1280, 720, 60),
                     Mode(1000, 800, 60),  Mode(1600, 1200, 60), Mode(1024, 768, 75)};
    adapter.failing = {7};
    g_nDxt5 = 1;
    SPCapabilities caps;
    caps.videoModes = {k1600}; // emptied first
    ProbeAdapter(adapter, caps);

    // The alpha format is refused as a display format: every question is
    // about the other one.
    EXPECT_EQ(adapter.asked, std::vector<plat::D3DFORMAT>(3, plat::D3DFMT_X8R8G8B8));
    EXPECT_TRUE(caps.multisampling);
    EXPECT_EQ(caps.multisampleLevels, 4);
    EXPECT_FALSE(caps.pixelShader2);
    EXPECT_EQ(caps.maxAnisotropy, 8);
    EXPECT_TRUE(caps.compressedTextures);
    EXPECT_EQ(g_nDxt5, 1);
    // 1280 x 1024 once for three refresh rates; only a repeat of the last
    // record is dropped.
    EXPECT_EQ(caps.videoModes, (std::vector<SPLauncherMode>{k1024, k1280, k1024}));

    Settings s(caps);
    EXPECT_EQ(ItemTexts(s.dialog, IDC_VIDEOMODE),
              (std::vector<std::string>{"1024 x 768 x 32", "1280 x 1024 x 32", "1024 x 768 x 32"}));
    s.dialog.Click(IDC_PRESET_QUALITY);
    EXPECT_EQ(SelectedText(s.dialog, IDC_MULTISAMPLE), "x3");
}

TEST_F(Launcher, FastPresetTakesTheSmallestModeTheAdapterLists)
{
    // The display lists its largest mode first; the adapter lists from the
    // smallest up, and the dialog offers 1024 x 768 and up in that order.
    plat::CapabilityProfile profile;
    profile.desktopSize = std::make_pair(1600, 1200);
    profile.displayModes = std::vector<plat::D3DDISPLAYMODE>{Mode(1600, 1200, 60), Mode(1280, 1024, 75),
                                                             Mode(1280, 1024, 60), Mode(1024, 768, 60),
                                                             Mode(800, 600, 60)};
    plat::ScopedCapabilityProfile scoped(profile);
    SPCapabilities caps;
    ProbeCapabilities(nullptr, caps);
    EXPECT_EQ(caps.videoModes, (std::vector<SPLauncherMode>{k1024, k1280, k1600}));

    Settings s(caps);
    s.dialog.SelectComboItem(IDC_VIDEOMODE, 2);
    s.dialog.Click(IDC_PRESET_FAST);
    EXPECT_EQ(SelectedText(s.dialog, IDC_VIDEOMODE), "1024 x 768 x 32");
    s.dialog.Click(plat::IDOK);
    EXPECT_EQ(g_nScreenWidth, 1024);
    EXPECT_EQ(g_nScreenHeight, 768);
}

TEST_F(Launcher, ProbeFailuresLeaveTheirDefaults)
{
    FakeAdapter adapter;
    adapter.anyFormat = false;
    adapter.multisampleLevels = 0;
    adapter.dxt5 = false;
    adapter.modes = {Mode(1024, 768, 60)};
    g_nDxt5 = 1;
    SPCapabilities caps;
    caps.multisampleLevels = 7;
    ProbeAdapter(adapter, caps);
    // No format: the value 0 is asked about.
    EXPECT_EQ(adapter.asked, std::vector<plat::D3DFORMAT>(3, static_cast<plat::D3DFORMAT>(0)));
    EXPECT_TRUE(caps.multisampling); // a failed check never clears it
    EXPECT_EQ(caps.multisampleLevels, 7);
    EXPECT_FALSE(caps.compressedTextures);
    EXPECT_EQ(g_nDxt5, 0); // forced off before the dialog opens
    EXPECT_TRUE(caps.videoModes.empty());
}

TEST_F(Launcher, ProbeAsksTheGraphicsAdapter)
{
    plat::CapabilityProfile profile;
    profile.desktopSize = std::make_pair(1280, 1024);
    profile.multisampleLevels = 3;
    profile.maxAnisotropy = 4;
    profile.pixelShaderVersion = plat::D3DPS_VERSION(3, 0);
    profile.noDxt5 = true;
    {
        plat::ScopedCapabilityProfile scoped(profile);
        g_nDxt5 = 1;
        SPCapabilities caps;
        ProbeCapabilities(nullptr, caps);
        EXPECT_EQ(caps.multisampleLevels, 3);
        EXPECT_EQ(caps.maxAnisotropy, 4);
        EXPECT_TRUE(caps.pixelShader2);
        EXPECT_FALSE(caps.compressedTextures);
        EXPECT_EQ(g_nDxt5, 0);
    }
    // No Direct3D object: nothing but an empty mode list.
    profile.noDirect3D = true;
    plat::ScopedCapabilityProfile scoped(profile);
    SPCapabilities caps;
    caps.videoModes = {k1600};
    ProbeCapabilities(nullptr, caps);
    EXPECT_TRUE(caps.videoModes.empty());
    EXPECT_TRUE(caps.compressedTextures);
    EXPECT_EQ(caps.multisampleLevels, 0);
}

// ---- Driven through the window, as a player would ----------------------------

namespace {

// Runs steps, one at a time, on the dialogs as their frames come. A step
// gives true once it has done its work; each waits a few frames after the one
// before so that the input it caused has been seen.
class Driver {
public:
    using Step = std::function<bool(CDialog&)>;

    Driver()
    {
        plat::SetDialogFrameHook([this](CDialog& d, int frame) { OnFrame(d, frame); });
    }
    ~Driver() { plat::SetDialogFrameHook(nullptr); }

    void Add(int dialogId, Step step) { m_steps.push_back({dialogId, std::move(step)}); }
    bool Done() const { return m_next == m_steps.size(); }
    int Frames(int dialogId) const
    {
        auto it = m_frames.find(dialogId);
        return it == m_frames.end() ? 0 : it->second;
    }

private:
    void OnFrame(CDialog& d, int frame)
    {
        ++m_frames[d.Id()];
        if (++m_calls > 4000) {
            d.EndDialog(-99); // a step that never happens: give up rather than hang
            return;
        }
        if (m_next >= m_steps.size() || m_steps[m_next].first != d.Id()) return;
        if (frame < m_readyAt[d.Id()] || frame < 2) return;
        if (m_steps[m_next].second(d)) {
            ++m_next;
            m_readyAt[d.Id()] = frame + 4;
        }
    }

    std::vector<std::pair<int, Step>> m_steps;
    std::size_t m_next = 0;
    int m_calls = 0;
    std::map<int, int> m_frames;
    std::map<int, int> m_readyAt;
};

Driver::Step ClickOn(int id)
{
    return [id](CDialog& d) { return plat::PushDialogClick(d, id); };
}
Driver::Step Key(plat::DialogKey key)
{
    return [key](CDialog& d) { return plat::PushDialogKey(d, key); };
}
Driver::Step Screenshot(const std::string& name)
{
    return [name](CDialog& d) {
        const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "screenshots";
        fs::create_directories(folder);
        return plat::RequestDialogScreenshot(d, (folder / name).string());
    };
}

plat::CapabilityProfile DrivenProfile()
{
    plat::CapabilityProfile profile;
    profile.desktopSize = std::make_pair(1280, 1024);
    profile.multisampleLevels = 4;
    profile.maxAnisotropy = 4;
    profile.displayModes = std::vector<plat::D3DDISPLAYMODE>{{1280, 1024, 60, plat::D3DFMT_X8R8G8B8},
                                                             {1280, 1024, 75, plat::D3DFMT_X8R8G8B8},
                                                             {1024, 768, 60, plat::D3DFMT_X8R8G8B8},
                                                             {1600, 1200, 60, plat::D3DFMT_X8R8G8B8}};
    return profile;
}

} // namespace

TEST_F(Launcher, PlayerSetsUpWithMouseAndKeyboardThenStarts)
{
    fs::create_directories(m_dir.Path() / "Data");
    fs::copy_file(kvtest::DataDir() / "../../demo/Data/launcher.png", m_dir.Path() / "Data/launcher.png");
    plat::ScopedCapabilityProfile profile(DrivenProfile());

    Driver driver;
    driver.Add(IDD_LAUNCHER, Screenshot("launcher.png"));
    driver.Add(IDD_LAUNCHER, ClickOn(IDC_SETTINGS));
    driver.Add(IDD_SETTINGS, Screenshot("settings.png"));
    driver.Add(IDD_SETTINGS, ClickOn(IDC_PRESET_QUALITY));
    driver.Add(IDD_SETTINGS, ClickOn(IDC_INVERT));
    driver.Add(IDD_SETTINGS, ClickOn(IDC_FREQUENCY)); // drops the list down
    driver.Add(IDD_SETTINGS, [](CDialog& d) { return plat::PushDialogListItemClick(d, IDC_FREQUENCY, 0); });
    driver.Add(IDD_SETTINGS, [](CDialog& d) {
        // Everything so far arrived; Enter then presses OK.
        if (d.ComboGetCurSel(IDC_FREQUENCY) != 0) return false;
        return plat::PushDialogKey(d, plat::DialogKey::Enter);
    });
    driver.Add(IDD_LAUNCHER, ClickOn(IDC_START));

    EXPECT_EQ(ShowLauncher(nullptr), IDC_START);
    EXPECT_TRUE(driver.Done());
    ASSERT_TRUE(ConfigWritten());
    const std::string file = Config();
    for (const char* line :
         {"quality = 3\r\n", "aniso = 4\r\n", "frequency = 11025\r\n", "bitrate = 16\r\n", "invert = 1\r\n",
          "blur = 1\r\n", "dxt5 = 1\r\n", "texlod = -1\r\n", "fsaa = 1\r\n"})
        EXPECT_NE(file.find(line), std::string::npos) << line;

    const fs::path shots = fs::read_symlink("/proc/self/exe").parent_path() / "screenshots";
    for (const char* name : {"launcher.png", "settings.png"}) {
        int w = 0, h = 0;
        const std::string bytes = kvtest::ReadWholeFile(shots / name);
        EXPECT_TRUE(plat::CheckDialogImage(std::vector<unsigned char>(bytes.begin(), bytes.end()), &w, &h))
            << name;
        EXPECT_EQ(bytes.substr(0, 4), "\x89PNG") << name;
        EXPECT_GT(w, 400) << name;
    }
}

// Escape closes what is on top: a dropped list, then the settings as their
// "Отмена" does, then the launcher as its "Выйти" does.
TEST_F(Launcher, EscapeClosesAListThenTheSettingsThenTheLauncher)
{
    plat::ScopedCapabilityProfile profile(DrivenProfile());
    const auto before = SaveVariables();
    Driver driver;
    driver.Add(IDD_LAUNCHER, ClickOn(IDC_SETTINGS));
    driver.Add(IDD_SETTINGS, ClickOn(IDC_PRESET_FAST));
    driver.Add(IDD_SETTINGS, ClickOn(IDC_BITRATE));
    // Escape with the list down closes the list only.
    driver.Add(IDD_SETTINGS, [](CDialog& d) {
        return plat::IsDialogListOpen(d, IDC_BITRATE) && plat::PushDialogKey(d, plat::DialogKey::Escape);
    });
    driver.Add(IDD_SETTINGS, [](CDialog& d) {
        if (plat::IsDialogListOpen(d, IDC_BITRATE) || d.Ended()) return false;
        return plat::PushDialogKey(d, plat::DialogKey::Escape);
    });
    driver.Add(IDD_LAUNCHER, Key(plat::DialogKey::Escape));

    EXPECT_EQ(ShowLauncher(nullptr), IDC_EXIT);
    EXPECT_TRUE(driver.Done());
    EXPECT_FALSE(ConfigWritten());
    for (const Saved& v : before)
        EXPECT_EQ(*v.variable, v.value);
}

namespace {

// A pixel that stands out from its row's ground by more than this is part
// of its text. Small anti-aliased glyphs are half edge: the quarter of the
// text pixels that stand out most are the glyphs' cores.
constexpr double kTextFromGround = 1.2;
constexpr double kGlyphCores = 0.25;

double Contrast(const unsigned char* a, const unsigned char* b)
{
    return kvtest::ContrastRatio(kvtest::RelativeLuminance(a[0], a[1], a[2]),
                                 kvtest::RelativeLuminance(b[0], b[1], b[2]));
}

// The contrast of a row's text against the row in a picture: the row's
// commonest colour is its ground, its text the pixels that differ from it.
// The contrast given is the one that the share of the text pixels (the
// most contrasting first) reaches, so that one stray pixel reads as
// nothing. -1 when the picture cannot be read or the row holds no text.
double RowContrast(const fs::path& file, const int rect[4], double share)
{
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(stbi_load(file.c_str(), &w, &h, &channels, 3),
                                                           stbi_image_free);
    if (!pixels) return -1;
    auto at = [&](int x, int y) { return pixels.get() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3; };
    const int x0 = std::max(rect[0] + 1, 0), x1 = std::min(rect[2] - 1, w);
    const int y0 = std::max(rect[1] + 1, 0), y1 = std::min(rect[3] - 1, h);
    std::map<std::uint32_t, int> counts;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = at(x, y);
            ++counts[std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]];
        }
    if (counts.empty()) return -1;
    const std::uint32_t ground =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    const unsigned char groundRgb[3] = {std::uint8_t(ground >> 16), std::uint8_t(ground >> 8), std::uint8_t(ground)};
    std::vector<double> text;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (const double c = Contrast(at(x, y), groundRgb); c > kTextFromGround) text.push_back(c);
    if (text.empty()) return -1;
    std::sort(text.begin(), text.end(), std::greater<>());
    return text[std::min(text.size() - 1, std::size_t(share * double(text.size())))];
}

// Drops each list of the settings dialog that takes input in turn and
// pictures it three times: just dropped (the selected row lit), with the
// pointer on another row, and with that row held; letting it go then picks
// it. Each picture names the rows to read.
class ListPictures {
public:
    struct Row {
        fs::path picture;
        std::string what;
        int rect[4];
    };

    explicit ListPictures(std::string prefix) : m_prefix(std::move(prefix)) {}

    // One step of the driver, run at every frame of the dialog: true once
    // every list is done.
    bool Step(CDialog& d)
    {
        const int frame = ++m_frames;
        if (frame < m_wait) return false;
        if (m_list == std::size(kLists)) return true;
        const int id = kLists[m_list];
        const std::string name = m_prefix + "_list" + std::to_string(id);
        bool acted = true;
        switch (m_phase) {
        case 0: // dropped by a click, unless it takes none
            if (!d.IsWindowVisible(id) || !d.IsWindowEnabled(id)) return Next();
            acted = plat::PushDialogClick(d, id);
            break;
        case 1:
            if (!plat::IsDialogListOpen(d, id)) return false;
            m_selected = static_cast<int>(d.ComboGetCurSel(id));
            m_other = m_selected == 0 && d.ComboGetCount(id) > 1 ? 1 : 0;
            acted = Picture(d, name + "_selected.png", {{m_selected, "the selected row"}});
            break;
        case 2:
            acted = plat::PushDialogListItemPointer(d, id, m_other, false);
            break;
        case 3:
            acted = Picture(d, name + "_hovered.png", {{m_other, "the row under the pointer"}, {m_selected, "the selected row"}});
            break;
        case 4:
            acted = plat::PushDialogListItemPointer(d, id, m_other, true);
            break;
        case 5:
            acted = Picture(d, name + "_held.png", {{m_other, "the row held"}});
            break;
        case 6:
            acted = plat::PushDialogListItemPointer(d, id, m_other, false);
            break;
        default:
            // The row let go was picked and the list closed.
            if (plat::IsDialogListOpen(d, id)) return false;
            EXPECT_EQ(d.ComboGetCurSel(id), m_other) << name;
            ++m_lists;
            return Next();
        }
        if (!acted) return false;
        ++m_phase;
        m_wait = frame + 4;
        return false;
    }

    const std::vector<Row>& Rows() const { return m_rows; }
    int Lists() const { return m_lists; }

private:
    static constexpr int kLists[] = {IDC_VIDEOMODE, IDC_MULTISAMPLE, IDC_ANISO, IDC_FREQUENCY, IDC_BITRATE};

    bool Next()
    {
        ++m_list;
        m_phase = 0;
        return false;
    }

    bool Picture(CDialog& d, const std::string& file, std::initializer_list<std::pair<int, const char*>> rows)
    {
        const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "screenshots";
        fs::create_directories(folder);
        std::vector<Row> taken;
        for (const auto& [index, what] : rows) {
            Row row{folder / file, file + ": " + what, {}};
            if (!plat::DialogListItemRect(d, kLists[m_list], index, row.rect)) return false;
            taken.push_back(row);
        }
        if (!plat::RequestDialogScreenshot(d, (folder / file).string())) return false;
        m_rows.insert(m_rows.end(), taken.begin(), taken.end());
        return true;
    }

    std::string m_prefix;
    std::size_t m_list = 0;
    int m_phase = 0, m_frames = 0, m_wait = 0, m_selected = 0, m_other = 0, m_lists = 0;
    std::vector<Row> m_rows;
};

} // namespace

// The settings dialog's drop-down lists read as they are used: the lit row's
// text (the selected row's, the one under the pointer, the one held) stands
// out from its row by at least 4.5 : 1 in its glyphs' cores, with either
// large mode selected.
TEST_F(Launcher, DroppedListsReadOnEveryLitRow)
{
    plat::ScopedCapabilityProfile profile(DrivenProfile());
    for (const SPLauncherMode& mode : {k1024, k1280}) {
        PlayAt(mode);
        const std::string prefix = "settings_" + std::to_string(mode.width);
        SCOPED_TRACE(prefix);
        ListPictures lists(prefix);
        Driver driver;
        driver.Add(IDD_LAUNCHER, ClickOn(IDC_SETTINGS));
        driver.Add(IDD_SETTINGS, [&](CDialog& d) {
            // The configuration's mode is the one selected.
            EXPECT_EQ(SelectedText(d, IDC_VIDEOMODE),
                      std::to_string(mode.width) + " x " + std::to_string(mode.height) + " x 32");
            return true;
        });
        driver.Add(IDD_SETTINGS, [&](CDialog& d) { return lists.Step(d); });
        driver.Add(IDD_SETTINGS, Key(plat::DialogKey::Escape));
        driver.Add(IDD_LAUNCHER, [](CDialog& d) { return plat::PushDialogClose(d); });
        EXPECT_EQ(ShowLauncher(nullptr), IDC_EXIT);
        ASSERT_TRUE(driver.Done());

        // The mode list, the sampling, the frequency and the bits at least.
        EXPECT_GE(lists.Lists(), 4);
        for (const ListPictures::Row& row : lists.Rows()) {
            const double contrast = RowContrast(row.picture, row.rect, kGlyphCores);
            EXPECT_GE(contrast, 4.5) << row.what;
        }
    }
}

// The settings' OK when the file cannot take them (a size limit): a message
// over the settings says so and closes as a desktop message does, standard
// error says so too, the file keeps its bytes, and the choice plays for the
// run: the start's read of the file does not take it back.
TEST_F(Launcher, AnOkTheFileCannotTakeIsToldAndTheChoicePlays)
{
    plat::ScopedCapabilityProfile profile(DrivenProfile());
    const std::string before = "// mine\r\nbitrate = 8\r\n";
    m_dir.Write("config.cfg", before);
    std::string shown;
    Driver driver;
    driver.Add(IDD_LAUNCHER, ClickOn(IDC_SETTINGS));
    driver.Add(IDD_SETTINGS, ClickOn(IDC_PRESET_QUALITY)); // 16 bits
    driver.Add(IDD_SETTINGS, ClickOn(plat::IDOK));
    driver.Add(IDD_NOT_KEPT, [&shown](CDialog& d) {
        if (const CDialog::Control* text = d.Item(IDC_MESSAGE_TEXT)) shown = Utf8(text->tpl.text);
        return plat::PushDialogKey(d, plat::DialogKey::Escape);
    });
    driver.Add(IDD_LAUNCHER, ClickOn(IDC_START));
    testing::internal::CaptureStderr();
    std::intptr_t result = 0;
    {
        // Room for the message on standard error (captured in a file), not
        // for the settings.
        kvtest::FileSizeLimit limit(300);
        result = ShowLauncher(nullptr);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, IDC_START);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(shown, "Настройки не удалось сохранить в config.cfg. Они действуют до выхода из игры.");
    EXPECT_EQ(told, "kirvalest: config.cfg could not be written: the settings chosen play for this run and are "
                    "not kept\n");
    EXPECT_EQ(Config(), before);
    EXPECT_EQ(g_nBitrate, 16);
    m_config->Load("config.cfg"); // as the start reads it
    EXPECT_EQ(g_nBitrate, 16);
}

TEST_F(Launcher, EnterStartsTheGame)
{
    plat::ScopedCapabilityProfile profile(DrivenProfile());
    Driver driver;
    driver.Add(IDD_LAUNCHER, Key(plat::DialogKey::Enter));
    EXPECT_EQ(ShowLauncher(nullptr), IDC_START);
    EXPECT_TRUE(driver.Done());
}

namespace {

// How many of the pixels along a row of a control (by default three pixels
// in from its top, where a button's focus mark runs) are dark, or of the
// colour given.
int DarkDotsAlongTop(const fs::path& file, const plat::DialogControlTemplate& c, int down = 3,
                     const unsigned char* colour = nullptr)
{
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(stbi_load(file.c_str(), &w, &h, &channels, 3),
                                                           stbi_image_free);
    if (!pixels) return -1;
    const int x0 = plat::DialogUnitsToPixelsX(c.x), x1 = x0 + plat::DialogUnitsToPixelsX(c.cx);
    const int y = plat::DialogUnitsToPixelsY(c.y) + down;
    int dark = 0;
    for (int x = x0 + 3; x < x1 - 3 && x < w && y < h; ++x) {
        const unsigned char* p = pixels.get() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
        if (colour)
            dark += std::abs(p[0] - colour[0]) < 8 && std::abs(p[1] - colour[1]) < 8 &&
                    std::abs(p[2] - colour[2]) < 8;
        else
            dark += p[0] < 60 && p[1] < 60 && p[2] < 60;
    }
    return dark;
}

} // namespace

// A keyboard player sees which button has the focus: Tab and Shift+Tab (or
// the arrows) move a dotted mark over the launcher's buttons, round at either
// end, and Enter (or Space) presses the button that shows it.
TEST_F(Launcher, TabMovesTheShownFocusAndEnterPressesIt)
{
    plat::ScopedCapabilityProfile profile(DrivenProfile());
    const plat::DialogTemplate layout = LauncherTemplate();
    const auto button = [&](int id) {
        for (const plat::DialogControlTemplate& c : layout.controls)
            if (c.id == id) return c;
        ADD_FAILURE() << "no control " << id;
        return plat::DialogControlTemplate{};
    };
    using K = plat::DialogKey;
    const struct {
        std::vector<K> keys;
        int focused;
        K press = K::Enter;
    } cases[] = {
        {{}, IDC_START},
        {{K::Tab}, IDC_SETTINGS},
        {{K::Tab, K::Tab}, IDC_EXIT},
        {{K::Tab, K::Tab, K::Tab}, IDC_START},
        {{K::ShiftTab}, IDC_EXIT},
        {{K::ShiftTab, K::ShiftTab}, IDC_SETTINGS},
        // The arrows move the focus too, and Space presses it.
        {{K::Right}, IDC_SETTINGS, K::Space},
        {{K::Down, K::Down}, IDC_EXIT, K::Space},
        {{K::Left, K::Up}, IDC_SETTINGS},
    };
    const fs::path shot =
        fs::read_symlink("/proc/self/exe").parent_path() / "screenshots" / "launcher_focus.png";
    fs::create_directories(shot.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focused);
        fs::remove(shot);
        Driver driver;
        for (K key : c.keys)
            driver.Add(IDD_LAUNCHER, Key(key));
        driver.Add(IDD_LAUNCHER, [&](CDialog& d) {
            EXPECT_EQ(d.GetFocus(), c.focused);
            return plat::RequestDialogScreenshot(d, shot.string());
        });
        driver.Add(IDD_LAUNCHER, Key(c.press));
        // "Настройки" opens its dialog, which Escape closes; the launcher's
        // close then ends it.
        if (c.focused == IDC_SETTINGS) {
            driver.Add(IDD_SETTINGS, Key(K::Escape));
            driver.Add(IDD_LAUNCHER, [](CDialog& d) { return plat::PushDialogClose(d); });
        }
        const std::intptr_t result = ShowLauncher(nullptr);
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(result, c.focused == IDC_SETTINGS ? IDC_EXIT : c.focused);
        if (c.focused == IDC_SETTINGS) {
            EXPECT_GT(driver.Frames(IDD_SETTINGS), 0) << "Enter did not open the settings";
        }
        for (int id : {IDC_START, IDC_SETTINGS, IDC_EXIT}) {
            const int dots = DarkDotsAlongTop(shot, button(id));
            if (id == c.focused) {
                EXPECT_GT(dots, 20) << "no focus mark on " << id;
            } else {
                EXPECT_LT(dots, 3) << "a focus mark on " << id;
            }
        }
    }
}

// Tab passes over the settings as they are laid out, group by group (the
// quick presets, the video choices, the audio ones, the controls) and ends
// on the closing buttons; Shift+Tab goes the other way.
TEST_F(Launcher, SettingsTabFollowsTheLayoutWithTheClosingButtonsLast)
{
    Settings s(Caps(4, 4, {k1024, k1280}));
    const std::vector<int> order = {IDC_PRESET_FAST, IDC_PRESET_BALANCED, IDC_PRESET_QUALITY, IDC_VIDEOMODE,
                                    IDC_BLUR,        IDC_MULTISAMPLE,     IDC_TEXLOD,         IDC_DXT5,
                                    IDC_FREQUENCY,   IDC_BITRATE,         IDC_INVERT,         plat::IDOK,
                                    plat::IDCANCEL};
    for (const bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "Shift+Tab" : "Tab");
        std::vector<int> seen = {s.dialog.GetFocus()};
        for (std::size_t i = 1; i < order.size(); ++i) {
            s.dialog.MoveFocus(backward);
            seen.push_back(s.dialog.GetFocus());
        }
        s.dialog.MoveFocus(backward);
        EXPECT_EQ(s.dialog.GetFocus(), order.front());
        if (backward) std::reverse(seen.begin() + 1, seen.end());
        EXPECT_EQ(seen, order);
    }
}

namespace {

// Whether a control of the settings shows the focus in a picture of them: a
// dotted frame just inside a button, around a box's text (its top on the
// box's top row), a list's choice lit in the highlight colour.
bool FocusShownOn(const fs::path& shot, int id)
{
    static const unsigned char kLit[3] = {10, 36, 106};
    for (const plat::DialogControlTemplate& c : SettingsTemplate().controls) {
        if (c.id != id) continue;
        switch (c.kind) {
        case plat::DialogControlKind::AutoCheckBox:
            return DarkDotsAlongTop(shot, c, 0) > 20;
        case plat::DialogControlKind::DropDownList:
            return DarkDotsAlongTop(shot, c, 9, kLit) > 40;
        default:
            return DarkDotsAlongTop(shot, c) > 20;
        }
    }
    return false;
}

} // namespace

// Every control of the settings by keyboard alone, through its window: the
// first control has the focus and shows it; a list steps with the arrows
// while closed and, dropped by Alt+Down, Alt+Up or F4, lights its rows with
// them until Enter, Space or the drop key chooses or Escape leaves it as it
// was (the dialog stays); Space toggles a box and presses a button; Enter
// presses the focused button, or OK from a box or a list.
TEST_F(Launcher, SettingsTakeTheKeysOfADesktopDialog)
{
    plat::ScopedCapabilityProfile profile(DrivenProfile());
    PlayAt(k1024);
    using K = plat::DialogKey;
    // The video modes: 1024 x 768 (selected), 1280 x 1024, 1600 x 1200.
    const std::string m1024 = "1024 x 768 x 32", m1280 = "1280 x 1024 x 32", m1600 = "1600 x 1200 x 32";
    const auto toModes = [](std::vector<K> then) {
        then.insert(then.begin(), {K::Tab, K::Tab, K::Tab});
        return then;
    };
    const auto toBlur = [](std::vector<K> then) {
        then.insert(then.begin(), {K::Tab, K::Tab, K::Tab, K::Tab});
        return then;
    };
    enum Ends { Open, Ok, Cancel };
    const struct {
        const char* what;
        std::vector<K> keys;
        int focused;
        std::string mode;
        bool dropped;
        bool blur;
        Ends ends = Open;
        bool burst = false; // the keys sent at once, as fast typing comes
    } cases[] = {
        {"nothing", {}, IDC_PRESET_FAST, m1024, false, true},
        {"Down", toModes({K::Down}), IDC_VIDEOMODE, m1280, false, true},
        {"Right Right", toModes({K::Right, K::Right}), IDC_VIDEOMODE, m1600, false, true},
        {"Down Down Down Up", toModes({K::Down, K::Down, K::Down, K::Up}), IDC_VIDEOMODE, m1280, false, true},
        {"Left at the top", toModes({K::Left}), IDC_VIDEOMODE, m1024, false, true},
        {"Alt+Down", toModes({K::AltDown}), IDC_VIDEOMODE, m1024, true, true},
        {"Alt+Down Down Enter", toModes({K::AltDown, K::Down, K::Enter}), IDC_VIDEOMODE, m1280, false, true},
        {"F4 Down Down Up Space", toModes({K::F4, K::Down, K::Down, K::Up, K::Space}), IDC_VIDEOMODE, m1280,
         false, true},
        {"Alt+Down Down Down Alt+Up", toModes({K::AltDown, K::Down, K::Down, K::AltUp}), IDC_VIDEOMODE, m1600,
         false, true},
        {"Alt+Down Down Escape", toModes({K::AltDown, K::Down, K::Escape}), IDC_VIDEOMODE, m1024, false,
         true},
        {"Tab in a dropped list", toModes({K::F4, K::Tab}), IDC_VIDEOMODE, m1024, true, true},
        {"Space on a box", toBlur({K::Space}), IDC_BLUR, m1024, false, false},
        {"Down from a box", toBlur({K::Down}), IDC_MULTISAMPLE, m1024, false, true},
        {"Space on a preset", {K::Space}, IDC_PRESET_FAST, m1024, false, false},
        {"Enter on a preset", {K::Right, K::Right, K::Enter}, IDC_PRESET_QUALITY, m1024, false, true},
        {"Left from the first", {K::Left}, plat::IDCANCEL, m1024, false, true},
        {"Enter on a box", toBlur({K::Space, K::Enter}), IDC_BLUR, m1024, false, false, Ok},
        {"Enter on a list", toModes({K::Down, K::Enter}), IDC_VIDEOMODE, m1280, false, true, Ok},
        {"Space on Отмена", {K::ShiftTab, K::Space}, plat::IDCANCEL, m1024, false, true, Cancel},
        {"Escape", {K::Tab, K::Escape}, IDC_PRESET_BALANCED, m1024, false, true, Cancel},
        {"a burst", toModes({K::F4, K::Down, K::Enter, K::Tab, K::Space}), IDC_BLUR, m1280, false, false,
         Open, true},
    };
    const fs::path shot =
        fs::read_symlink("/proc/self/exe").parent_path() / "screenshots" / "settings_keys.png";
    fs::create_directories(shot.parent_path());
    // Each case starts from the same settings, whatever OK applied before.
    const std::vector<Saved> start = SaveVariables();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Saved& v : start)
            *v.variable = v.value;
        fs::remove(m_dir.Path() / "config.cfg");
        fs::remove(shot);
        Driver driver;
        driver.Add(IDD_LAUNCHER, ClickOn(IDC_SETTINGS));
        if (c.burst) {
            driver.Add(IDD_SETTINGS, [&](CDialog& d) {
                for (K key : c.keys)
                    if (!plat::PushDialogKey(d, key)) return false;
                return true;
            });
            // A frame a key: the steps after wait for them all.
            for (std::size_t i = 0; i < c.keys.size(); ++i)
                driver.Add(IDD_SETTINGS, [](CDialog&) { return true; });
        } else {
            for (K key : c.keys)
                driver.Add(IDD_SETTINGS, Key(key));
        }
        if (c.ends == Open) {
            driver.Add(IDD_SETTINGS, [&](CDialog& d) {
                EXPECT_EQ(d.GetFocus(), c.focused);
                EXPECT_EQ(SelectedText(d, IDC_VIDEOMODE), c.mode);
                EXPECT_EQ(plat::IsDialogListOpen(d, IDC_VIDEOMODE), c.dropped);
                EXPECT_EQ(d.IsDlgButtonChecked(IDC_BLUR), c.blur ? plat::BST_CHECKED : plat::BST_UNCHECKED);
                return plat::RequestDialogScreenshot(d, shot.string());
            });
            // A dropped list takes the first Escape, the dialog the next.
            if (c.dropped) driver.Add(IDD_SETTINGS, Key(K::Escape));
            driver.Add(IDD_SETTINGS, Key(K::Escape));
        }
        driver.Add(IDD_LAUNCHER, Key(K::Escape));
        EXPECT_EQ(ShowLauncher(nullptr), IDC_EXIT);
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(ConfigWritten(), c.ends == Ok);
        if (c.ends == Ok) {
            const std::string file = Config();
            EXPECT_NE(file.find(c.blur ? "blur = 1\r\n" : "blur = 0\r\n"), std::string::npos) << file;
            const std::string width = "screenWidth = " + c.mode.substr(0, 4) + "\r\n";
            EXPECT_NE(file.find(width), std::string::npos) << file;
        }
        if (c.ends == Open && !c.dropped) {
            EXPECT_TRUE(FocusShownOn(shot, c.focused)) << "the focus on " << c.focused << " does not show";
        }
    }
}

// In a dropped list one row is lit, the one Enter chooses: the pointer
// moving onto a row lights it, and the arrows go on from there.
TEST_F(Launcher, ThePointerAndTheArrowsLightOneRowOfADroppedList)
{
    plat::ScopedCapabilityProfile profile(DrivenProfile());
    PlayAt(k1024);
    using K = plat::DialogKey;
    Driver driver;
    driver.Add(IDD_LAUNCHER, ClickOn(IDC_SETTINGS));
    for (K key : {K::Tab, K::Tab, K::Tab, K::AltDown})
        driver.Add(IDD_SETTINGS, Key(key));
    // Onto 1600 x 1200, the last row; Up then lights 1280 x 1024.
    driver.Add(IDD_SETTINGS,
               [](CDialog& d) { return plat::PushDialogListItemPointer(d, IDC_VIDEOMODE, 2, false); });
    driver.Add(IDD_SETTINGS, Key(K::Up));
    driver.Add(IDD_SETTINGS, Key(K::Enter));
    driver.Add(IDD_SETTINGS, [](CDialog& d) {
        EXPECT_FALSE(plat::IsDialogListOpen(d, IDC_VIDEOMODE));
        EXPECT_EQ(SelectedText(d, IDC_VIDEOMODE), "1280 x 1024 x 32");
        return plat::PushDialogKey(d, K::Escape);
    });
    driver.Add(IDD_LAUNCHER, Key(K::Escape));
    EXPECT_EQ(ShowLauncher(nullptr), IDC_EXIT);
    EXPECT_TRUE(driver.Done());
}

TEST_F(Launcher, SecondCopyEndsQuietly)
{
    // This test ends holding the event, as a game does.
    if (kvtest::SingleInstanceTaken())
        GTEST_SKIP() << "the game's single-instance event is held by this process already (a GameRun test "
                        "ran before): run the Launcher suite alone";
    kvtest::SingleInstanceTaken() = true;
    // The event lives in a folder of this test's own, so a game running on
    // the machine or another test program does not get in the way.
    kvtest::TempDir runtime;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    plat::ScopedCapabilityProfile profile(DrivenProfile());
    Driver driver;
    driver.Add(IDD_LAUNCHER, ClickOn(IDC_START));

    // Another process holds the event.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const bool created = plat::CreateNamedEvent("Zembrostart_started") == plat::NamedEventResult::Created;
        const char byte = created ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        char wait;
        (void)!::read(release[0], &wait, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    EXPECT_EQ(RunLauncher(nullptr, nullptr, "", plat::SW_SHOWNORMAL), LauncherOutcome::SecondCopy);
    EXPECT_EQ(driver.Frames(IDD_LAUNCHER), 0);
    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);

    // That copy is gone: this one runs. A later start within it is again the
    // second copy.
    EXPECT_EQ(RunLauncher(nullptr, nullptr, "", plat::SW_SHOWNORMAL), LauncherOutcome::Start);
    EXPECT_GT(driver.Frames(IDD_LAUNCHER), 0);
    const int frames = driver.Frames(IDD_LAUNCHER);
    EXPECT_EQ(RunLauncher(nullptr, nullptr, "", plat::SW_SHOWNORMAL), LauncherOutcome::SecondCopy);
    EXPECT_EQ(driver.Frames(IDD_LAUNCHER), frames);
    EXPECT_FALSE(ConfigWritten());

    if (old)
        ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}
