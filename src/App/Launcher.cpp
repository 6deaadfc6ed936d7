/*
 * Runs the launcher. A named event keeps a second copy from going on. The configuration is loaded
 * and the hardware probed into g_Capabilities, then a modal launcher dialog is shown, whose
 * settings button opens a modal settings dialog over it. CPSettingsDialog fills its lists from the
 * capability record and the configuration variables, keeps check-box flags while open, and on OK
 * writes the controls back into those variables and asks the configuration manager to save them. A
 * failed save brings up a message. Dialog texts are written in UTF-8 and converted to Windows-1251
 * before use.
 */
#include "App/Launcher.h"

#include "Core/Log.h"
#include "Core/PDatorManager.h"
#include "Core/PFile.h"
#include "Platform/System/Cp1251.h"
#include "Platform/D3D9/Direct3D.h"
#include "Platform/System/SingleInstance.h"
#include "Platform/Window/Window.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

// Reset and refilled by ShowLauncher before the launcher appears. Each opening of the settings
// dialog copies it.
SPCapabilities g_Capabilities;

namespace {

using plat::CDialog;
using plat::DialogControlKind;
using plat::FALSE;
using plat::TRUE;

// If this named event already exists, RunLauncher treats the launch as a second copy.
const char* const kInstanceEvent = "Zembrostart_started";
const char* const kLauncherPicture = "Data\\launcher.png";

// The frequency and bit-depth lists carry indexes into these arrays as item data, not the values
// themselves.
constexpr std::array<std::int32_t, 3> kSampleRates = {11025, 22050, 44100};
constexpr std::array<std::int32_t, 2> kBitDepths = {8, 16};

// The dialogs' texts are kept as Windows-1251 like every other string of
// the game; the source spells them in UTF-8.
std::string Text(std::string_view utf8)
{
    return plat::Utf8ToCp1251(utf8);
}

template <typename... Args> std::string Format(const std::string& format, Args... args)
{
    // snprintf cuts anything longer than 63 characters. A mode such as "1920 x 1080 x 32" fits
    // easily.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format.c_str(), args...);
    return buffer;
}

plat::DialogControlTemplate Control(DialogControlKind kind, int id, std::string_view utf8, int x, int y,
                                    int cx, int cy)
{
    plat::DialogControlTemplate c;
    c.kind = kind;
    c.id = id;
    c.text = Text(utf8);
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    return c;
}

// A hidden control is still created, so its list can be filled and read like a visible one.
plat::DialogControlTemplate Hidden(plat::DialogControlTemplate c)
{
    c.visible = false;
    c.enabled = false;
    return c;
}

// Selects the item carrying value, or the first item when none does.
void SelectByData(CDialog& dialog, int id, std::intptr_t value)
{
    // Matches on each item's data, not its text.
    const std::intptr_t count = dialog.ComboGetCount(id);
    for (int i = 0; i < count; ++i) {
        if (dialog.ComboGetItemData(id, i) == value) {
            dialog.ComboSetCurSel(id, i);
            return;
        }
    }
    dialog.ComboSetCurSel(id, 0);
}

// The number carried by the selected item; CB_ERR when nothing is selected
// (an empty list).
std::intptr_t SelectedData(const CDialog& dialog, int id)
{
    return dialog.ComboGetItemData(id, static_cast<int>(dialog.ComboGetCurSel(id)));
}

// The index of a value in a fixed list, -1 when it is not there.
template <std::size_t N> int IndexOf(const std::array<std::int32_t, N>& list, std::int32_t value)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (list[i] == value) return static_cast<int>(i);
    }
    return -1;
}

} // namespace

// ---- The hardware probe ----------------------------------------------------

void ProbeCapabilities(plat::InstanceHandle, SPCapabilities& caps)
{
    using namespace plat;
    // The Direct3D object lives only for the probe and is released right after.
    CDirect3D* d3d = Direct3DCreate(D3D_SDK_VERSION);
    if (!d3d) {
        // Nothing to ask: the settings dialog offers what the record holds
        // by default and no video modes.
        LogPrint(GetLogStream(), "Launcher: no Direct3D object, the hardware was not probed\n");
        caps.videoModes.clear();
        return;
    }

    ProbeAdapter(*d3d, caps);
    d3d->Release();
}

// ---- Layouts -----------------------------------------------------------------

plat::DialogTemplate LauncherTemplate()
{
    plat::DialogTemplate t;
    t.id = IDD_LAUNCHER;
    t.cx = 283;
    t.cy = 159;
    t.controls = {
        Control(DialogControlKind::PushButton, IDC_START, "Запустить игру", 7, 138, 71, 14),
        Control(DialogControlKind::PushButton, IDC_SETTINGS, "Настройки", 83, 138, 71, 14),
        Control(DialogControlKind::PushButton, IDC_EXIT, "Выйти", 206, 138, 70, 14),
        Control(DialogControlKind::Picture, IDB_LAUNCHER, "", 7, 7, 273, 159),
    };

    // The picture is a data file like any other: a missing or broken one
    // leaves the launcher without it.
    CPFile file(kLauncherPicture, false);
    // A failed load only logs. The picture control stays in the layout with no image.
    if (FAILED(file.Load())) {
        LogPrint(GetLogStream(), "Launcher: cannot read %s\n", kLauncherPicture);
        file.TraceNotLoaded("nothing: the launcher shows no picture");
    } else {
        std::vector<unsigned char> bytes(file.GetData(), file.GetData() + file.GetSize());
        // Bytes the check rejects are dropped, and the last control, the picture, gets no image.
        if (plat::CheckDialogImage(bytes, nullptr, nullptr))
            t.controls.back().image = std::move(bytes);
        else
            LogPrint(GetLogStream(), "Launcher: %s is not an image\n", kLauncherPicture);
    }
    return t;
}

plat::DialogTemplate SettingsTemplate()
{
    using K = DialogControlKind;
    plat::DialogTemplate t;
    t.id = IDD_SETTINGS;
    t.caption = Text("Настройки");
    t.cx = 337;
    t.cy = 234;
    t.controls = {
        Control(K::GroupBox, -1, "Быстрая настройка", 7, 7, 323, 37),
        Control(K::PushButton, IDC_PRESET_FAST, "Быстро", 16, 19, 98, 17),
        Control(K::PushButton, IDC_PRESET_BALANCED, "Сбалансировано", 120, 19, 100, 17),
        Control(K::PushButton, IDC_PRESET_QUALITY, "Качественно", 225, 19, 98, 17),
        Control(K::GroupBox, -1, "Расширенная настройка", 7, 49, 323, 155),
        Control(K::GroupBox, -1, "Видео", 15, 61, 155, 136),
        Control(K::Label, -1, "Разрешение экрана", 21, 76, 50, 18),
        Control(K::DropDownList, IDC_VIDEOMODE, "", 74, 78, 90, 76),
        Control(K::GroupBox, -1, "Полноэкранные спецэффекты", 21, 109, 143, 42),
        Control(K::AutoCheckBox, IDC_BLUR, "Размытие движения", 27, 120, 86, 10),
        Control(K::Label, -1, "Антиальясинг", 29, 136, 51, 10),
        Control(K::DropDownList, IDC_MULTISAMPLE, "", 87, 133, 71, 76),
        Control(K::GroupBox, -1, "Оптимизация", 21, 154, 144, 36),
        Control(K::AutoCheckBox, IDC_TEXLOD, "Текстуры низкого разрешения", 27, 162, 121, 12),
        Control(K::AutoCheckBox, IDC_DXT5, "Сжатые текстуры (DXT5)", 27, 175, 101, 10),
        Control(K::GroupBox, -1, "Аудио", 173, 61, 150, 44),
        Control(K::Label, -1, "Частота", 178, 75, 29, 8),
        Control(K::DropDownList, IDC_FREQUENCY, "", 222, 72, 94, 66),
        Control(K::Label, -1, "Битрейт", 179, 89, 28, 8),
        Control(K::DropDownList, IDC_BITRATE, "", 222, 87, 94, 55),
        Control(K::GroupBox, -1, "Управление", 173, 109, 150, 31),
        Control(K::AutoCheckBox, IDC_INVERT, "Инвертированная ось Y", 179, 122, 97, 10),
        // The anisotropy choice is kept out of sight; its list is still
        // filled and read.
        Hidden(Control(K::Label, -1, "Анизотропная фильтрация", 22, 91, 50, 18)),
        Hidden(Control(K::DropDownList, IDC_ANISO, "", 73, 92, 90, 76)),
        // The closing buttons come last in the Tab order.
        Control(K::DefPushButton, plat::IDOK, "OK", 222, 213, 50, 14),
        Control(K::PushButton, plat::IDCANCEL, "Отмена", 280, 213, 50, 14),
    };
    return t;
}

plat::DialogTemplate MessageTemplate(int id, const std::string& caption, const std::string& text)
{
    using K = DialogControlKind;
    // The dialogs' font sets about 36 characters on a line of the text's
    // width; three lines at least.
    constexpr std::size_t kLineChars = 36;
    constexpr int kLineHeight = 10;
    // Rounds up to whole lines. A 110-byte text gives (110+35)/36 = 4 lines, so cy is 80, the
    // label 40 high and OK at y 58. Anything up to 108 bytes gets 3 lines. In Windows-1251 one
    // byte is one character.
    const int lines = std::max(3, static_cast<int>((text.size() + kLineChars - 1) / kLineChars));
    plat::DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.cx = 220;
    t.cy = 40 + lines * kLineHeight;
    plat::DialogControlTemplate label = Control(K::Label, IDC_MESSAGE_TEXT, "", 10, 10, 200, lines * kLineHeight);
    label.text = text;
    t.controls = {
        label,
        Control(K::DefPushButton, plat::IDOK, "OK", 85, 18 + lines * kLineHeight, 50, 14),
    };
    return t;
}

plat::DialogTemplate NotKeptTemplate()
{
    return MessageTemplate(IDD_NOT_KEPT, Text("Настройки"),
                           Text("Настройки не удалось сохранить в config.cfg. Они действуют до выхода из игры."));
}

std::intptr_t ShowMessage(CDialog* owner, const plat::DialogTemplate& message)
{
    // OK, Cancel and the close box all end the box with IDOK, so once shown it always gives IDOK.
    return plat::DialogBoxParam(message, owner, [](CDialog& box, std::uint32_t code, std::uintptr_t wParam,
                                                   std::intptr_t) -> std::intptr_t {
        switch (code) {
        case plat::WM_INITDIALOG:
            CenterDialog(box);
            return TRUE;
        case plat::WM_COMMAND:
            if (plat::LoWord(wParam) == plat::IDOK || plat::LoWord(wParam) == plat::IDCANCEL)
                box.EndDialog(plat::IDOK);
            return TRUE;
        case plat::WM_CLOSE:
            box.EndDialog(plat::IDOK);
            return TRUE;
        default:
            return FALSE;
        }
    });
}

void CenterDialog(CDialog& dialog)
{
    int width = 0, height = 0;
    dialog.GetWindowRect(nullptr, nullptr, &width, &height);
    const int screenWidth = plat::GetSystemMetrics(plat::SM_CXSCREEN);
    const int screenHeight = plat::GetSystemMetrics(plat::SM_CYSCREEN);
    // On a 1920-wide screen, a 500-wide dialog gets x = (1920 − 500) / 2 = 710.
    dialog.MoveWindow((screenWidth - width) / 2, (screenHeight - height) / 2);
}

// ---- The launcher dialog -------------------------------------------------------

std::intptr_t LauncherDialogProc(CDialog& dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t)
{
    switch (message) {
    case plat::WM_INITDIALOG:
        // The launcher template has no caption, so the title is set here when the dialog opens.
        dialog.SetText(Text("Кирвалест"));
        CenterDialog(dialog);
        return TRUE;
    case plat::WM_COMMAND:
        switch (plat::LoWord(wParam)) {
        case IDC_START:
            dialog.EndDialog(IDC_START);
            break;
        case IDC_SETTINGS: {
            // A fresh settings object for each opening: it copies the capability record, and its
            // flags start from the configuration in Init. It stays alive for as long as the modal
            // DialogBoxParam call runs, which its bound procedure needs.
            CPSettingsDialog settings(g_Capabilities);
            plat::DialogBoxParam(SettingsTemplate(), &dialog, settings.Bound());
            break;
        }
        case IDC_EXIT:
        case plat::IDCANCEL: // Escape leaves as "Выйти" does
            dialog.EndDialog(IDC_EXIT);
            break;
        default:
            break;
        }
        return TRUE;
    case plat::WM_CLOSE:
        dialog.EndDialog(IDC_EXIT);
        return TRUE;
    default:
        return FALSE;
    }
}

// ---- The settings dialog -------------------------------------------------------

namespace {

// The settings chosen play for this run though the file could not take them:
// told on standard error and in a message over the settings dialog.
void TellNotKept(CDialog& owner)
{
    std::fprintf(stderr,
                 "kirvalest: %s could not be written: the settings chosen play for this run and are not "
                 "kept\n",
                 kConfigFile);
    ShowMessage(&owner, NotKeptTemplate());
}

} // namespace

plat::DialogProc CPSettingsDialog::Bound()
{
    // The procedure captures this, so the object must outlive the dialog it is given to.
    return [this](CDialog& dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
        return Proc(dialog, message, wParam, lParam);
    };
}

std::intptr_t CPSettingsDialog::Proc(CDialog& dialog, std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t)
{
    switch (message) {
    case plat::WM_INITDIALOG:
        Init(dialog);
        return FALSE;
    case plat::WM_COMMAND: {
        const int id = plat::LoWord(wParam);
        // Read for every command but used only by the four check boxes. For push buttons it is
        // ignored.
        const bool ticked = dialog.IsDlgButtonChecked(id) == plat::BST_CHECKED;
        switch (id) {
        case IDC_BLUR:
            m_blur = ticked;
            break;
        case IDC_DXT5:
            m_dxt5 = ticked;
            break;
        case IDC_TEXLOD:
            m_texLod = ticked;
            break;
        case IDC_INVERT:
            m_invert = ticked;
            break;
        case IDC_PRESET_FAST:
        case IDC_PRESET_BALANCED:
        case IDC_PRESET_QUALITY:
            ApplyPreset(dialog, id);
            break;
        case plat::IDOK:
            Apply(dialog);
            // Apply runs first. The dialog ends only after any not-kept message, so that message
            // appears over the settings dialog while it is still open. Without a configuration
            // manager, nothing is saved and nothing is told.
            if (CPDatorManager* config = CPDatorManager::GetInstance(); config && FAILED(config->Save(kConfigFile)))
                TellNotKept(dialog);
            dialog.EndDialog(plat::IDOK);
            break;
        case plat::IDCANCEL:
            dialog.EndDialog(plat::IDCANCEL);
            break;
        default:
            break;
        }
        return TRUE;
    }
    case plat::WM_CLOSE:
        dialog.EndDialog(IDC_EXIT);
        return FALSE;
    default:
        return FALSE;
    }
}

void CPSettingsDialog::Init(CDialog& dialog)
{
    m_blur = g_nBlur != 0;
    m_dxt5 = g_nDxt5 != 0;
    // The texture LOD flag is stored as 1 or -1 (see Apply), so both 0 and -1 read as off.
    m_texLod = g_nTexLod > 0;
    m_invert = g_nInvert > 0;

    // The list is filled only with more than one level. The box is disabled when there is no
    // multisampling or exactly one level.
    const bool multisampleList = m_caps.multisampling && m_caps.multisampleLevels > 1;
    if (!m_caps.multisampling || m_caps.multisampleLevels == 1) dialog.EnableWindow(IDC_MULTISAMPLE, false);
    if (!m_caps.pixelShader2) dialog.EnableWindow(IDC_BLUR, false);
    if (!m_caps.compressedTextures) dialog.EnableWindow(IDC_DXT5, false);

    dialog.CheckDlgButton(IDC_BLUR, m_blur ? plat::BST_CHECKED : plat::BST_UNCHECKED);
    dialog.CheckDlgButton(IDC_DXT5, m_dxt5 ? plat::BST_CHECKED : plat::BST_UNCHECKED);
    dialog.CheckDlgButton(IDC_TEXLOD, m_texLod ? plat::BST_CHECKED : plat::BST_UNCHECKED);
    dialog.CheckDlgButton(IDC_INVERT, m_invert ? plat::BST_CHECKED : plat::BST_UNCHECKED);

    const std::string times = "x%d";
    if (multisampleList) {
        // With 4 levels the items read "x0" to "x3" and carry data 0 to 3, and g_nQuality picks
        // among them by data.
        for (std::int32_t i = 0; i < m_caps.multisampleLevels; ++i) {
            const auto index = dialog.ComboAddString(IDC_MULTISAMPLE, Format(times, i));
            dialog.ComboSetItemData(IDC_MULTISAMPLE, static_cast<int>(index), i);
        }
        SelectByData(dialog, IDC_MULTISAMPLE, g_nQuality);
    }

    if (m_caps.maxAnisotropy > 0) {
        // Items "x1" to "xN" at indexes 0 to N−1 carry data 1 to N. ApplyPreset selects by index
        // and relies on this offset.
        for (std::int32_t i = 1; i <= m_caps.maxAnisotropy; ++i) {
            const auto index = dialog.ComboAddString(IDC_ANISO, Format(times, i));
            dialog.ComboSetItemData(IDC_ANISO, static_cast<int>(index), i);
        }
        SelectByData(dialog, IDC_ANISO, g_nAniso);
    }

    const auto& modes = m_caps.videoModes;
    int current = -1;
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const SPLauncherMode& m = modes[i];
        const auto index = dialog.ComboAddString(
            IDC_VIDEOMODE, Format(std::string("%d x %d x %d"), m.width, m.height, m.bits));
        dialog.ComboSetItemData(IDC_VIDEOMODE, static_cast<int>(index), static_cast<std::intptr_t>(i));
        // Only the first matching mode is taken. The probe records every mode with 32 bits, so
        // g_nScreenBPP must be 32 to match.
        if (current < 0 && m.width == g_nScreenWidth && m.height == g_nScreenHeight && m.bits == g_nScreenBPP)
            current = static_cast<int>(i);
    }
    // With no match, current stays -1. The items carry 0 to n−1, so the first mode is selected.
    SelectByData(dialog, IDC_VIDEOMODE, current);

    const std::string hertz = Text("%d Гц");
    for (std::size_t i = 0; i < kSampleRates.size(); ++i) {
        const auto index = dialog.ComboAddString(IDC_FREQUENCY, Format(hertz, kSampleRates[i]));
        dialog.ComboSetItemData(IDC_FREQUENCY, static_cast<int>(index), static_cast<std::intptr_t>(i));
    }
    // A rate of 22050 gives index 1 and selects "22050 Гц". A rate outside the list gives -1,
    // which falls back to the first item, 11025.
    SelectByData(dialog, IDC_FREQUENCY, IndexOf(kSampleRates, g_nFrequency));

    const std::string bits = Text("%d бит");
    for (std::size_t i = 0; i < kBitDepths.size(); ++i) {
        const auto index = dialog.ComboAddString(IDC_BITRATE, Format(bits, kBitDepths[i]));
        dialog.ComboSetItemData(IDC_BITRATE, static_cast<int>(index), static_cast<std::intptr_t>(i));
    }
    SelectByData(dialog, IDC_BITRATE, IndexOf(kBitDepths, g_nBitrate));

    CenterDialog(dialog);
}

void CPSettingsDialog::ApplyPreset(CDialog& dialog, int preset)
{
    // Balanced is the case where neither flag is set.
    const bool fast = preset == IDC_PRESET_FAST;
    const bool quality = preset == IDC_PRESET_QUALITY;

    // A box the hardware rules out keeps what it has.
    auto setIfEnabled = [&](int id, bool on, bool& flag) {
        if (!dialog.IsWindowEnabled(id)) return;
        dialog.CheckDlgButton(id, on ? plat::BST_CHECKED : plat::BST_UNCHECKED);
        flag = on;
    };
    setIfEnabled(IDC_BLUR, !fast, m_blur);
    setIfEnabled(IDC_DXT5, true, m_dxt5);
    // Init never disables this box, so it is set without the enabled check.
    dialog.CheckDlgButton(IDC_TEXLOD, fast ? plat::BST_CHECKED : plat::BST_UNCHECKED);
    m_texLod = fast;

    if (m_caps.multisampling && m_caps.multisampleLevels > 1)
        dialog.ComboSetCurSel(IDC_MULTISAMPLE, quality ? m_caps.multisampleLevels - 1 : 0);
    // Index maxAnisotropy−1 holds the item with data maxAnisotropy, the highest level.
    dialog.ComboSetCurSel(IDC_ANISO, quality ? m_caps.maxAnisotropy - 1 : 0);

    int mode = 0;
    if (!fast) {
        // The fields are height, width, bits, so this is 1024 wide by 768 high in 32 bits. For
        // fast, or when that mode is absent, the item with data 0, the first listed mode, is
        // chosen.
        const SPLauncherMode standard{768, 1024, 32};
        for (std::size_t i = 0; i < m_caps.videoModes.size(); ++i) {
            if (m_caps.videoModes[i] == standard) {
                mode = static_cast<int>(i);
                break;
            }
        }
    }
    SelectByData(dialog, IDC_VIDEOMODE, mode);

    // Fast gives 11025, balanced 22050 and quality 44100. Only quality gets 16 bits; the others
    // get 8.
    SelectByData(dialog, IDC_FREQUENCY, IndexOf(kSampleRates, fast ? 11025 : quality ? 44100 : 22050));
    SelectByData(dialog, IDC_BITRATE, IndexOf(kBitDepths, quality ? 16 : 8));
}

void CPSettingsDialog::Apply(CDialog& dialog)
{
    const std::intptr_t mode = SelectedData(dialog, IDC_VIDEOMODE);
    // This check turns away CB_ERR and any data past the mode list. In that case the screen
    // variables keep their values.
    if (mode >= 0 && static_cast<std::size_t>(mode) < m_caps.videoModes.size()) {
        const SPLauncherMode& m = m_caps.videoModes[static_cast<std::size_t>(mode)];
        g_nScreenWidth = m.width;
        g_nScreenHeight = m.height;
        g_nScreenBPP = m.bits;
    }

    const std::intptr_t rate = SelectedData(dialog, IDC_FREQUENCY);
    if (rate >= 0 && static_cast<std::size_t>(rate) < kSampleRates.size()) g_nFrequency = kSampleRates[rate];
    const std::intptr_t depth = SelectedData(dialog, IDC_BITRATE);
    if (depth >= 0 && static_cast<std::size_t>(depth) < kBitDepths.size()) g_nBitrate = kBitDepths[depth];

    // An empty list gives its error value, -1, which the renderer ignores.
    g_nQuality = static_cast<std::int32_t>(SelectedData(dialog, IDC_MULTISAMPLE));
    g_nAniso = static_cast<std::int32_t>(SelectedData(dialog, IDC_ANISO));

    g_nDxt5 = m_dxt5 ? 1 : 0;
    g_nBlur = m_blur ? 1 : 0;
    g_nInvert = m_invert ? 1 : 0;
    // Off is written as -1, not 0.
    g_nTexLod = m_texLod ? 1 : -1;
    // Follows the capability record, not any control.
    g_nFsaa = m_caps.multisampling ? 1 : 0;
}

// ---- The launcher --------------------------------------------------------------

std::intptr_t ShowLauncher(plat::InstanceHandle instance)
{
    // Loading comes before the probe, so the probe's reset of "dxt5" on hardware without DXT5
    // textures wins over the file.
    if (CPDatorManager* config = CPDatorManager::GetInstance()) config->Load(kConfigFile);
    // Starting from defaults keeps nothing from an earlier probe.
    g_Capabilities = SPCapabilities{};
    ProbeCapabilities(instance, g_Capabilities);
    // The launcher has no owner window.
    const std::intptr_t result = plat::DialogBoxParam(LauncherTemplate(), nullptr, LauncherDialogProc);
    if (result == -1) LogPrint(GetLogStream(), "Launcher: the launcher dialog could not be shown\n");
    return result;
}

LauncherOutcome RunLauncher(plat::InstanceHandle instance, plat::InstanceHandle, const char*, int)
{
    switch (plat::CreateNamedEvent(kInstanceEvent)) {
    case plat::NamedEventResult::AlreadyExists:
        return LauncherOutcome::SecondCopy;
    case plat::NamedEventResult::Failed:
        // Whether another copy runs cannot be told; the player is not kept
        // from playing for that.
        LogPrint(GetLogStream(), "Launcher: cannot create the event %s\n", kInstanceEvent);
        break;
    case plat::NamedEventResult::Created:
        break;
    }
    // Any code other than IDC_START or -1, IDC_EXIT included, counts as closed.
    switch (ShowLauncher(instance)) {
    case IDC_START:
        return LauncherOutcome::Start;
    case -1:
        return LauncherOutcome::NotOpened;
    default:
        return LauncherOutcome::Closed;
    }
}
