// The launcher: one copy of the game at a time, the hardware probe, the
// launcher dialog (start, settings, exit) and the settings dialog.
#pragma once

#include "Core/PDatorManager.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Platform/Window/DialogHost.h"
#include "Platform/System/Types.h"

#include <cstdint>
#include <string>
#include <vector>

// The settings file the launcher writes and the game reads, in the game folder.
inline constexpr const char* kConfigFile = "config.cfg";

struct SPLauncherMode {
    std::int32_t height;
    std::int32_t width;
    std::int32_t bits;

    bool operator==(const SPLauncherMode&) const = default;
};

// What the graphics hardware can do, as the settings dialog offers it.
struct SPCapabilities {
    // Once set, never cleared again: "fsaa" is saved from it.
    bool multisampling = true;
    std::int32_t multisampleLevels = 0;
    bool pixelShader2 = true;
    bool compressedTextures = true;
    std::int32_t maxAnisotropy = 1;
    std::vector<SPLauncherMode> videoModes; // full-screen modes of 1024 × 768 and up
};

// The record the probe fills and the settings dialog reads.
extern SPCapabilities g_Capabilities;

// Fills the record from the graphics adapter. A device without DXT5 textures
// also sets "dxt5" to 0. Without a Direct3D object only the mode list is
// emptied.
void ProbeCapabilities(plat::InstanceHandle instance, SPCapabilities& caps);

// The probe's questions, put to any object that answers them as the adapter
// does (CDirect3D, or a stand-in).
template <typename Adapter> void ProbeAdapter(const Adapter& d3d, SPCapabilities& caps)
{
    using namespace plat;
    D3DFORMAT format = static_cast<D3DFORMAT>(0);
    for (D3DFORMAT candidate : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
        if (SUCCEEDED(d3d.CheckDeviceType(0, D3DDEVTYPE_HAL, candidate, candidate, 0))) {
            format = candidate;
            break;
        }
    }

    DWORD levels = 0;
    if (SUCCEEDED(d3d.CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, format, 0, D3DMULTISAMPLE_NONMASKABLE,
                                                 &levels))) {
        caps.multisampling = true;
        caps.multisampleLevels = static_cast<std::int32_t>(levels);
    }

    D3DCAPS9 deviceCaps{};
    if (SUCCEEDED(d3d.GetDeviceCaps(0, D3DDEVTYPE_HAL, &deviceCaps))) {
        caps.pixelShader2 = deviceCaps.PixelShaderVersion >= D3DPS_VERSION(2, 0);
        caps.maxAnisotropy = static_cast<std::int32_t>(deviceCaps.MaxAnisotropy);
    }

    if (SUCCEEDED(d3d.CheckDeviceFormat(0, D3DDEVTYPE_HAL, format, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5))) {
        caps.compressedTextures = true;
    } else {
        caps.compressedTextures = false;
        g_nDxt5 = 0;
    }

    caps.videoModes.clear();
    const UINT count = d3d.GetAdapterModeCount(0, format);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode{};
        if (FAILED(d3d.EnumAdapterModes(0, format, i, &mode))) continue;
        if (mode.Width < 1024 || mode.Height < 768) continue;
        // The game draws in 32 bits whatever the display lists.
        const SPLauncherMode record{static_cast<std::int32_t>(mode.Height),
                                 static_cast<std::int32_t>(mode.Width), 32};
        // The same size at another refresh rate.
        if (!caps.videoModes.empty() && caps.videoModes.back() == record) continue;
        caps.videoModes.push_back(record);
    }
}

// How the launcher ended.
enum class LauncherOutcome {
    Start,      // the player chose to start the game
    Closed,     // the player closed it ("Выйти", its close box, its window destroyed)
    SecondCopy, // another copy of the game runs: nothing was shown
    NotOpened,  // its dialog could not be opened (no display, no OpenGL): the game cannot start
};

// Ends quietly when another copy of the game runs; otherwise reads
// "config.cfg", probes the hardware and shows the launcher.
LauncherOutcome RunLauncher(plat::InstanceHandle instance, plat::InstanceHandle previous,
                            const char* commandLine, int showCommand);

// RunLauncher past the single-instance check: reads "config.cfg", probes the
// hardware into g_Capabilities and runs the launcher dialog. Gives the code
// the dialog ended with (-1 when it could not be shown).
std::intptr_t ShowLauncher(plat::InstanceHandle instance);

// Control ids of the two dialogs.
enum : int {
    IDD_LAUNCHER = 103,
    IDD_SETTINGS = 105,
    IDD_NOT_KEPT = 106,
    IDB_LAUNCHER = 120,
    IDD_REFUSED = 107,
    IDC_MESSAGE_TEXT = 1100,

    IDC_START = 1000,
    IDC_SETTINGS = 1001,
    IDC_EXIT = 1002,

    IDC_VIDEOMODE = 1004,
    IDC_FREQUENCY = 1005,
    IDC_BITRATE = 1006,
    IDC_DXT5 = 1008,
    IDC_BLUR = 1009,
    IDC_ANISO = 1010,
    IDC_INVERT = 1018,
    IDC_TEXLOD = 1021,
    IDC_PRESET_FAST = 1029,
    IDC_PRESET_BALANCED = 1032,
    IDC_PRESET_QUALITY = 1033,
    IDC_MULTISAMPLE = 1034,
};

// The dialog layouts. The launcher's picture is read from the data folder.
plat::DialogTemplate LauncherTemplate();
plat::DialogTemplate SettingsTemplate();
// A message: its text (Windows-1251, in a box as tall as it needs) and an OK
// button.
plat::DialogTemplate MessageTemplate(int id, const std::string& caption, const std::string& text);
// The message that the settings chosen could not be written to the file.
plat::DialogTemplate NotKeptTemplate();
// Shows a message over its owner (or on its own for none), centred on the
// desktop, until the player closes it: OK, Enter, Escape or its close box.
// -1 when it could not be shown.
std::intptr_t ShowMessage(plat::CDialog* owner, const plat::DialogTemplate& message);

// The launcher dialog's procedure. Its settings button opens the settings
// dialog over it.
std::intptr_t LauncherDialogProc(plat::CDialog& dialog, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam);

// The settings dialog: its working flags live as long as one opening of it.
class CPSettingsDialog {
public:
    explicit CPSettingsDialog(const SPCapabilities& caps) : m_caps(caps) {}

    std::intptr_t Proc(plat::CDialog& dialog, std::uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam);

    // The procedure bound to this object, for DialogBoxParam.
    plat::DialogProc Bound();

    bool Blur() const { return m_blur; }
    bool Dxt5() const { return m_dxt5; }
    bool TexLod() const { return m_texLod; }
    bool Invert() const { return m_invert; }

private:
    void Init(plat::CDialog& dialog);
    void ApplyPreset(plat::CDialog& dialog, int preset);
    // Copies the controls and flags into the configuration variables.
    void Apply(plat::CDialog& dialog);

    const SPCapabilities m_caps;
    bool m_blur = false;
    bool m_dxt5 = false;
    bool m_texLod = false;
    bool m_invert = false;
};

// Centres a dialog on the desktop.
void CenterDialog(plat::CDialog& dialog);
