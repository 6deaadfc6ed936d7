#include "Input/NInput.h"

#include "Core/PDatorManager.h"
#include "Core/PFile.h"
#include "Core/PFileWriter.h"
#include "Core/PTaskManager.h"
#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Core/Utils.h"
#include "Input/KeyNames.h"
#include "Interface/InterfaceEvents.h"
#include "Interface/PInterface.h"
#include "Platform/System/FileSystem.h"
#include "Platform/System/KeptFile.h"
#include "Platform/System/Trace.h"
#include "Render/RenderGlobals.h"
#include "Script/PScriptManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_set>
#include <utility>

CNInput* CNInput::s_instance = nullptr;

namespace {

constexpr const char* kSourceName = "Input\\NInput";
constexpr const char* kActionsFile = "Actions.cfg";
// An unplugged controller keeps answering "input lost"; it is given this many
// tries a frame before it counts as absent for the frame.
constexpr int kControllerRetries = 5;

plat::CDirectInput* g_directInput = nullptr;
plat::CDirectInputDevice* g_controller = nullptr;

bool Down(BYTE key) { return (key & 0x80) != 0; }

// A read refused because another window has the focus: what the device held
// may have been let go meanwhile, unseen.
bool Unseen(HRESULT hr) { return hr == plat::DIERR_NOTACQUIRED || hr == plat::DIERR_OTHERAPPHASPRIO; }

// A field of "Actions.cfg" as the reader gives it back: quoted when it holds
// the separator or a quote (inner quotes doubled), as it stands otherwise.
std::string Field(const std::string& text)
{
    if (text.find_first_of(";\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// The cursor answers activated screens through the interface's hook.
class PointerSource : public IPPointerSource {
public:
    void GetMousePosition(float& x, float& y) override
    {
        const CNInput* input = CNInput::GetInstance();
        x = input ? input->CursorX() : 0.0f;
        y = input ? input->CursorY() : 0.0f;
    }
};
PointerSource g_pointerSource;

bool Failed(HRESULT hr, int line)
{
    if (SUCCEEDED(hr)) return false;
    LogDXError(kSourceName, line, hr, "input device");
    return true;
}

int EnumGameControllerCallback(const plat::DIDEVICEINSTANCE* device, void* /*context*/)
{
    if (!g_directInput) return plat::DIENUM_STOP;
    return SUCCEEDED(g_directInput->CreateDevice(*device, &g_controller)) ? plat::DIENUM_STOP
                                                                           : plat::DIENUM_CONTINUE;
}

int EnumControllerAxisCallback(const plat::DIDEVICEOBJECTINSTANCE* object, void* /*context*/)
{
    if (!(object->dwType & plat::DIDFT_AXIS) || !g_controller) return plat::DIENUM_CONTINUE;
    if (FAILED(g_controller->SetProperty(plat::DiProperty::Range, plat::DIPH_BYID, object->dwObjectId, -1000, 1000)))
        return plat::DIENUM_STOP;
    return plat::DIENUM_CONTINUE;
}

} // namespace

CNInput::CNInput()
{
    s_instance = this;
    IPPointerSource::SetInstance(&g_pointerSource);
    m_actionMap.reserve(100);
}

bool CNInput::HasController() const { return g_controller != nullptr; }

void CNInput::ReleaseDevices()
{
    if (!g_directInput) return;
    for (plat::CDirectInputDevice** device : {&m_keyboard, &m_mouse, &g_controller}) {
        if (*device) {
            (*device)->Unacquire();
            (*device)->Release();
            *device = nullptr;
        }
    }
    g_directInput->Release();
    g_directInput = nullptr;
    plat::CloseHandle(m_mouseEvent);
    m_mouseEvent = nullptr;
}

bool CNInput::Start()
{
    if (FAILED(LoadActions(kActionsFile))) return false;
    if (!OpenDevices()) {
        m_devicesFault = true;
        return false;
    }
    return IPTask::Start();
}

std::string CNInput::StartFault() const
{
    if (!m_actionsRead && !m_actionsFault.empty())
        return std::string(kActionsFile) + ", the key bindings, " + m_actionsFault;
    return m_devicesFault ? "the keyboard and mouse could not be opened" : "";
}

bool CNInput::OpenDevices()
{
    CPTaskManager* kernel = CPTaskManager::GetInstance();
    const plat::WindowHandle window = kernel ? kernel->GetWindow() : nullptr;
    const plat::InstanceHandle instance = kernel ? kernel->GetInstanceHandle() : nullptr;
    ReleaseDevices();

    if (Failed(plat::DirectInput8Create(instance, plat::DIRECTINPUT_VERSION, &g_directInput), __LINE__))
        return false;

    if (Failed(g_directInput->CreateDevice(plat::GUID_SysKeyboard, &m_keyboard), __LINE__) ||
        Failed(m_keyboard->SetDataFormat(plat::DiDataFormat::Keyboard), __LINE__) ||
        Failed(m_keyboard->SetCooperativeLevel(window, plat::DISCL_NONEXCLUSIVE | plat::DISCL_FOREGROUND), __LINE__))
        return false;
    // Acquiring fails while another window has the focus; the frame tries
    // again.
    m_keyboard->Acquire();

    if (Failed(g_directInput->CreateDevice(plat::GUID_SysMouse, &m_mouse), __LINE__) ||
        Failed(m_mouse->SetDataFormat(plat::DiDataFormat::Mouse), __LINE__) ||
        Failed(m_mouse->SetCooperativeLevel(window, plat::DISCL_EXCLUSIVE | plat::DISCL_FOREGROUND), __LINE__))
        return false;
    m_mouseEvent = plat::CreateEvent(false, false);
    if (!m_mouseEvent) return false;
    if (Failed(m_mouse->SetEventNotification(m_mouseEvent), __LINE__) ||
        Failed(m_mouse->SetProperty(plat::DiProperty::BufferSize, plat::DIPH_DEVICE, 0, 2), __LINE__) ||
        Failed(m_mouse->SetProperty(plat::DiProperty::AxisMode, plat::DIPH_DEVICE, 0, plat::DIPROPAXISMODE_REL),
               __LINE__))
        return false;
    m_mouse->Acquire();

    if (SUCCEEDED(g_directInput->EnumDevices(plat::DI8DEVCLASS_GAMECTRL, EnumGameControllerCallback, nullptr,
                                             plat::DIEDFL_ATTACHEDONLY)) &&
        g_controller) {
        if (Failed(g_controller->SetDataFormat(plat::DiDataFormat::Joystick2), __LINE__) ||
            Failed(g_controller->SetCooperativeLevel(window, plat::DISCL_EXCLUSIVE | plat::DISCL_FOREGROUND),
                   __LINE__) ||
            Failed(g_controller->EnumObjects(EnumControllerAxisCallback, nullptr, plat::DIDFT_AXIS), __LINE__))
            return false;
    }
    return true;
}

void CNInput::GetMousePosition(int& x, int& y) const
{
    x = int(m_cursorX);
    y = int(m_cursorY);
}

void CNInput::Post(const char* category, const char* command, const std::string& params)
{
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByCategory(category, command, params);
}

void CNInput::AcquireDevices(bool active)
{
    if (!active) {
        for (plat::CDirectInputDevice* device : {m_mouse, m_keyboard, g_controller})
            if (device) device->Unacquire();
        return;
    }
    if (m_mouse) m_mouse->Acquire();
    if (m_keyboard) m_keyboard->Acquire();
    if (g_controller) {
        g_controller->Poll();
        int tries = 1;
        while (g_controller->Acquire() == plat::DIERR_INPUTLOST && tries < kControllerRetries)
            ++tries;
    }
}

void CNInput::Update()
{
    const bool active = g_bAppActive;
    AcquireDevices(active);
    ReadMouse(active);
    ReadKeyboard();
}

void CNInput::ReadMouse(bool active)
{
    plat::DIMOUSESTATE state{};
    HRESULT hr = m_mouse ? m_mouse->GetDeviceState(sizeof state, &state) : plat::DIERR_NOTACQUIRED;
    if (hr == plat::DIERR_INPUTLOST) AcquireDevices(active);
    // A failed read is a frame without movement. A lost read changes no
    // button; without the focus every button is let go.
    if (FAILED(hr)) {
        state = plat::DIMOUSESTATE{};
        for (int i = 0; i < 3; ++i)
            state.rgbButtons[i] = m_held[i] && !Unseen(hr) ? 0x80 : 0;
    }

    m_lastRaw[0] = state.lX, m_lastRaw[1] = state.lY, m_lastRaw[2] = state.lZ;
    const float dx = (g_fMouse + 1.0f) * float(state.lX);
    const float dy = (g_fMouse + 1.0f) * float(state.lY);

    if (state.lZ > 0) Post("action_listener", "key_action", "prev_weapon,0");
    else if (state.lZ < 0) Post("action_listener", "key_action", "next_weapon,0");

    const SPScreenSize screen = GetEffectiveScreenSize();
    const float oldX = m_cursorX, oldY = m_cursorY;
    m_cursorX += dx;
    m_cursorX = dx > 0 ? std::min(m_cursorX, float(screen.width - 1)) : std::max(m_cursorX, 0.0f);
    m_cursorY += dy;
    m_cursorY = dy > 0 ? std::min(m_cursorY, float(screen.height - 1)) : std::max(m_cursorY, 0.0f);

    for (int button = 0; button < 3; ++button)
        SetButton(button, Down(state.rgbButtons[button]));

    if (m_cursorX != oldX || m_cursorY != oldY) MouseMoveAllInterfaces(m_cursorX, m_cursorY);
}

void CNInput::SetButton(int button, bool down)
{
    static const char* const kPressed[3] = {nullptr, "mouse1,0", "mouse2,0"};
    static const char* const kReleased[3] = {nullptr, "mouse1,1", "mouse2,1"};
    if (down && !m_held[button]) {
        MouseDownAllInterfaces(button, m_cursorX, m_cursorY);
        if (kPressed[button]) Post("action_listener", "key_action", kPressed[button]);
        m_held[button] = 1;
    } else if (!down && m_held[button]) {
        MouseUpAllInterfaces(button, m_cursorX, m_cursorY);
        if (kReleased[button]) Post("action_listener", "key_action", kReleased[button]);
        m_held[button] = 0;
    }
}

void CNInput::LetGo()
{
    m_previousKeys = m_keys;
    m_keys.fill(0);
    PostKeyChanges();
    for (int button = 0; button < 3; ++button)
        SetButton(button, false);
}

void CNInput::ReadKeyboard()
{
    m_previousKeys = m_keys;
    if (!m_keyboard) return;
    const HRESULT hr = m_keyboard->GetDeviceState(256, m_keys.data());
    if (FAILED(hr)) {
        // Nothing read: after a lost read the keys stay as they were, so
        // nothing changes; without the focus every key is let go.
        m_keys = m_previousKeys;
        if (Unseen(hr)) m_keys.fill(0);
        if (hr == plat::DIERR_INPUTLOST) m_keyboard->Acquire();
    }
    PostKeyChanges();
}

void CNInput::PostKeyChanges()
{
    bool released = false;
    for (int code = 0; code < 256; ++code) {
        const bool was = Down(m_previousKeys[std::size_t(code)]);
        const bool is = Down(m_keys[std::size_t(code)]);
        if (was == is) continue;
        const ActionRecord& slot = m_keySlots[std::size_t(code)];
        if (was) {
            if (m_keyAssign) {
                m_keyAssign = 0;
                Post("interface", "key_assign", KeyName(code) + ",false");
            }
            if (m_actionsEnabled && slot.bound) Post("action_listener", "key_action", slot.labelText + ",0");
            released = true;
            switch (code) {
            case 1: Post("action_listener", "standart_action", "escape,0"); break;
            case 14: Post("action_listener", "standart_action", "backspace,0"); break;
            case 28:
            case 156:
                Post("action_listener", "standart_action", "enter,0");
                ReleaseHighlightedAllInterfaces();
                break;
            case 203:
            case 75: Post("action_listener", "standart_action", "left,0"); break;
            case 205:
            case 77: Post("action_listener", "standart_action", "right,0"); break;
            default: break;
            }
        } else {
            if (m_actionsEnabled && slot.bound) Post("action_listener", "key_action", slot.labelText + ",1");
            switch (code) {
            case 1: Post("action_listener", "standart_action", "escape,1"); break;
            case 14: Post("action_listener", "standart_action", "backspace,1"); break;
            case 28:
            case 156:
                Post("action_listener", "standart_action", "enter,1");
                PressHighlightedAllInterfaces();
                break;
            case 203:
            case 75:
                Post("action_listener", "standart_action", "left,1");
                PostMenuLeftAllInterfaces();
                break;
            case 205:
            case 77:
                Post("action_listener", "standart_action", "right,1");
                PostMenuRightAllInterfaces();
                break;
            // Up leads to "menu_down" and Down to "menu_up".
            case 200:
            case 72: PostMenuDownAllInterfaces(); break;
            case 208:
            case 80: PostMenuUpAllInterfaces(); break;
            default: break;
            }
        }
    }
    if (released) Post("interface", "any_key", "");
}

// ---------------------------------------------------------------------------
// Bindings

namespace {

// The fields of one line of a bindings file when it is a binding: an action
// name and at least the label after it, no control byte anywhere. A field
// the line leaves out reads as empty, and fields past the fourth are not
// read, so a hand-written "fire;Fire;Space" binds Space as a keyboard key.
bool ReadBinding(const std::string& line, std::string (&fields)[4])
{
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
    const std::vector<std::string> split = SplitFields(line, ";", true);
    if (split.size() < 2 || split[0].empty()) return false;
    for (std::size_t i = 0; i < 4; ++i)
        fields[i] = i < split.size() ? split[i] : std::string();
    return true;
}

// The lines of a bindings file, cut as the text reader cuts a file: a line
// holding "//" is a comment, and a "/*" opens a comment that runs to and
// including the next line that holds "*/" (one on a "//" line does not close
// it). A "/*" that never closes comments out its own line only: what
// follows it is read. Every other line is read on its own, as the text
// reader reads a file of one line, so a line that is no binding leaves out
// only itself; so does a second line for an action already bound, and a
// keyboard binding that names no key the game knows reads as the action
// unbound. A line ends at CR LF, LF, CR or a zero byte, and a leading
// byte-order mark is skipped; every line is kept with its end (file), so
// that the file is written back with all that it holds.
struct SPActionLine {
    std::string fields[4];
    std::size_t line = 0; // its index among the file's lines
    int number = 0;       // its number as an editor shows it
};
struct SPActionLines {
    CPKeptText file;
    std::vector<SPActionLine> bindings;
    std::vector<std::pair<int, std::string>> notBindings; // line number, the line
    std::vector<std::pair<int, std::string>> repeated; // line number, action
    std::vector<std::pair<int, std::string>> unknown;  // line number, an action the game does not have
    std::vector<std::pair<int, std::string>> noKey;    // line number, the key as written
    bool bound = false;                                // some binding names a key or a button the slots hold
};

// Whether a keyboard binding's key field names a key, or says it has none.
bool NamesAKey(const std::string& key)
{
    return KeyCodeOf(key) != 0 || key == KeyName(0);
}

SPActionLines ReadActionLines(const std::string& bytes)
{
    SPActionLines result;
    result.file = CPKeptText(bytes, true);
    // An editor ends a line at CR LF, LF or CR alone, never at a zero byte:
    // a line is told by the number it has there.
    std::vector<std::string> text;
    std::vector<int> numbers;
    int number = 1;
    for (const SPKeptLine& line : result.file.Lines()) {
        text.push_back(line.text);
        numbers.push_back(number);
        if (!line.end.empty() && line.end[0] != '\0') ++number;
    }
    const auto holds = [](const std::string& line, const char* what) {
        return line.find(what) != std::string::npos;
    };
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int number = numbers[i];
        const std::string& raw = text[i];
        if (holds(raw, "//")) continue;
        if (holds(raw, "/*") && !holds(raw, "*/")) {
            std::size_t close = i + 1;
            while (close < text.size() && (holds(text[close], "//") || !holds(text[close], "*/")))
                ++close;
            if (close < text.size()) i = close;
            continue;
        }
        CPTextReader reader(raw.data(), std::int32_t(raw.size()));
        std::string line;
        const bool read = reader.ReadLine(line);
        if (read && !reader.IsPlainLine()) line.clear();
        if (!read && reader.IsPlainLine()) continue; // blank, or a comment
        SPActionLine binding;
        binding.line = i;
        binding.number = number;
        if (line.empty() || !ReadBinding(line, binding.fields)) {
            result.notBindings.emplace_back(number, raw);
            continue;
        }
        if (!seen.insert(binding.fields[0]).second) {
            result.repeated.emplace_back(number, binding.fields[0]);
            continue;
        }
        if (binding.fields[3] == "true") {
            const int button = TextToInt(binding.fields[2]);
            result.bound = result.bound || (button >= 0 && button < CNInput::kControllerButtons);
        } else {
            result.bound = result.bound || KeyCodeOf(binding.fields[2]) != 0;
            if (!NamesAKey(binding.fields[2])) result.noKey.emplace_back(number, binding.fields[2]);
        }
        result.bindings.push_back(std::move(binding));
    }
    return result;
}

// Tells the lines that were not taken, whatever the trace says, in one
// message, in the order of the file, each line once with all that keeps it
// from being used: no binding, a second line of an action, a binding of an
// action the game does not have, of a key the game does not know (the first
// few lines, and how many more); and that the file keeps them as they
// stand. A line told before (the same number and the same words in the same
// file, as a rebind reads the file again) is not told again; told keeps
// them.
void TellUntakenLines(const std::string& fileName, const SPActionLines& all, bool loose,
                      std::unordered_set<std::string>& told)
{
    // By line number: what the line binds, if it is one, and what is wrong
    // with it. A line that zero bytes cut into pieces is one line here.
    struct Faults {
        bool noBinding = false;
        std::string text, again, unknown, noKey; // text: the line that is no binding
    };
    std::map<int, Faults> byLine;
    for (const auto& line : all.notBindings) {
        byLine[line.first].noBinding = true;
        byLine[line.first].text += line.second;
    }
    for (const auto& line : all.repeated) byLine[line.first].again = line.second;
    for (const auto& line : all.unknown) byLine[line.first].unknown = line.second;
    for (const auto& line : all.noKey) byLine[line.first].noKey = line.second;

    constexpr std::size_t kNamed = 10;
    std::string text;
    std::size_t named = 0, more = 0;
    for (const auto& [number, faults] : byLine) {
        std::string words = "line " + std::to_string(number);
        if (faults.noBinding) {
            words += " is no binding (action;label;key;kind): not read";
        } else if (!faults.again.empty()) {
            words += " binds " + faults.again + " again: not read";
        } else {
            if (!faults.unknown.empty()) words += " binds \"" + faults.unknown + "\", no action of the game";
            if (!faults.unknown.empty() && !faults.noKey.empty()) words += ", and";
            if (!faults.noKey.empty()) words += " names \"" + faults.noKey + "\", no key the game knows";
            if (faults.unknown.empty()) words += ": its action is unbound";
        }
        if (!told.insert(fileName + '\n' + words + '\n' + faults.text).second) continue;
        if (named == kNamed) {
            ++more;
            continue;
        }
        text += (text.empty() ? "" : "; ") + words;
        ++named;
    }
    if (text.empty()) return;
    if (more > 0) text += "; and " + std::to_string(more) + " more lines the game does not use";
    if (loose) text += "; the file keeps the lines as they stand";
    std::fprintf(stderr, "kirvalest: %s: %s\n", fileName.c_str(), text.c_str());
}

} // namespace

HRESULT CNInput::LoadActions(const std::string& fileName)
{
    // The player's own file first: one that is there but does not open is
    // never taken for missing, so no copy from an archive stands in for it
    // and nothing is written over it.
    std::string bytes, why;
    bool loose = false;
    switch (plat::ReadKeptFile(fileName, bytes, why)) {
    case plat::KeptRead::Read:
        loose = true;
        break;
    case plat::KeptRead::Unreadable:
        m_actionsFault = "could not be read (" + why + ")";
        plat::TraceMissingFile(fileName, why, "nothing: no key bindings are read");
        return E_FAIL;
    case plat::KeptRead::Missing: {
        CPFile file(fileName, false);
        const HRESULT hr = file.Load();
        if (FAILED(hr)) {
            m_actionsFault = file.WasFound() ? "could not be read" : "was not found";
            file.TraceNotLoaded("nothing: no key bindings are read");
            return hr;
        }
        bytes.assign(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
        break;
    }
    }

    SPActionLines lines = ReadActionLines(bytes);
    if (!lines.bound) {
        // As good as no file: the bindings held stay, and the file is left
        // as it is.
        m_actionsFault = "holds no binding of a key (action;label;key;kind)";
        return E_FAIL;
    }
    m_boundLines.clear();
    for (const SPActionLine& line : lines.bindings) {
        m_boundLines.emplace_back(line.number, line.fields[0]);
        if (m_gameActionsKnown && !m_gameActions.count(line.fields[0]))
            lines.unknown.emplace_back(line.number, line.fields[0]);
    }
    m_boundFile = fileName;
    m_boundLoose = loose;
    // Until the game names its actions, every line it does not use waits,
    // so that all of them are told in one message in the order of the file,
    // a line whose action is not the game's and whose key is not known
    // once, with both.
    m_boundNoKey = lines.noKey;
    m_boundNotBindings = lines.notBindings;
    m_boundRepeated = lines.repeated;
    if (m_gameActionsKnown) TellUntakenLines(fileName, lines, loose, m_toldLines);

    m_keySlots.fill(ActionRecord{});
    m_actionMap.clear();
    m_actionOrder.clear();
    // Only the player's own file is written back line by line; bindings
    // from an archive are written whole.
    m_file = loose ? std::move(lines.file) : CPKeptText();
    m_lineBindings.assign(m_file.Lines().size(), LineBinding{});
    for (const SPActionLine& line : lines.bindings) {
        const std::string& action = line.fields[0];
        if (line.fields[3] == "true") {
            const int button = TextToInt(line.fields[2]);
            // Buttons past the slots bind nothing but keep their line.
            if (button >= 0 && button < kControllerButtons)
                m_controllerSlots[std::size_t(button)] = {std::uint8_t(button), "", action, 1, 1};
            m_actionMap[action] = {std::uint8_t(button), line.fields[2], line.fields[1], 1, 1};
        } else if (!NamesAKey(line.fields[2])) {
            // Shown unbound; the line stays in the file as it is.
            m_actionMap[action] = {0, KeyName(0), line.fields[1], 1, 0};
        } else {
            const int code = KeyCodeOf(line.fields[2]);
            if (code != 0) m_keySlots[std::size_t(code)] = {std::uint8_t(code), line.fields[2], action, 1, 0};
            m_actionMap[action] = {std::uint8_t(code), line.fields[2], line.fields[1], 1, 0};
        }
        m_actionOrder.push_back(action);
        if (loose) m_lineBindings[line.line] = {action, m_actionMap[action]};
    }
    m_actionsRead = true;
    m_actionsFault.clear();
    return S_OK;
}

void CNInput::SetGameActions(const std::vector<std::string>& actions)
{
    m_gameActions = std::unordered_set<std::string>(actions.begin(), actions.end());
    m_gameActionsKnown = true;
    if (m_boundFile.empty()) return;
    TellBoundLines();
}

void CNInput::TellBoundLines()
{
    SPActionLines lines;
    if (m_gameActionsKnown)
        for (const auto& [number, action] : m_boundLines)
            if (!m_gameActions.count(action)) lines.unknown.emplace_back(number, action);
    lines.notBindings = m_boundNotBindings;
    lines.repeated = m_boundRepeated;
    lines.noKey = m_boundNoKey;
    TellUntakenLines(m_boundFile, lines, m_boundLoose, m_toldLines);
}

CNInput::~CNInput()
{
    // A game that never named its actions: the lines it does not use are
    // told as it ends.
    if (!m_gameActionsKnown && !m_boundFile.empty()) TellBoundLines();
    ReleaseDevices();
    if (IPPointerSource::Instance() == &g_pointerSource) IPPointerSource::SetInstance(nullptr);
    if (s_instance == this) s_instance = nullptr;
}

void CNInput::SetAction(const std::string& action, const std::string& keyName)
{
    // The first record, in the action order, that holds the key gives it up.
    for (const std::string& name : m_actionOrder) {
        auto found = m_actionMap.find(name);
        if (found != m_actionMap.end() && found->second.keyText == keyName) {
            found->second = {0, "undefined key", found->second.labelText, 1, 0};
            break;
        }
    }
    auto target = m_actionMap.find(action);
    if (target == m_actionMap.end()) return;
    const int code = KeyCodeOf(keyName);
    if (code == 0 && keyName != KeyName(0)) {
        // Not a key name: the record stays as it was.
        return;
    }
    target->second.keyText = keyName;
    target->second.code = std::uint8_t(code);
}

namespace {

bool SameRecord(const ActionRecord& a, const ActionRecord& b)
{
    return a.code == b.code && a.keyText == b.keyText && a.labelText == b.labelText &&
           a.controller == b.controller;
}

} // namespace

std::string CNInput::ActionsText() const
{
    // The file's own lines first, each as it stands unless it is the binding
    // of an action that changed; then the bindings the file lacks.
    CPKeptText file = m_file;
    std::unordered_set<std::string> written;
    for (std::size_t i = 0; i < m_lineBindings.size(); ++i) {
        const LineBinding& line = m_lineBindings[i];
        const auto found = line.action.empty() ? m_actionMap.end() : m_actionMap.find(line.action);
        if (found == m_actionMap.end()) continue;
        if (!SameRecord(found->second, line.read)) file.Replace(i, BindingText(line.action, found->second));
        written.insert(line.action);
    }
    for (const std::string& name : m_actionOrder) {
        auto found = m_actionMap.find(name);
        if (found == m_actionMap.end() || written.count(name)) continue;
        file.Append(BindingText(name, found->second));
    }
    return file.Bytes();
}

std::string CNInput::BindingText(const std::string& name, const ActionRecord& record)
{
    std::string key = record.keyText;
    if (record.controller) {
        // A button the slots cannot hold is written as it was read.
        const int button = TextToInt(record.keyText);
        if (button >= 0 && button < kControllerButtons) key = std::to_string(int(record.code));
    }
    return Field(name) + ";" + Field(record.labelText) + ";" + Field(key) + ";" +
           (record.controller ? "true" : "false");
}

HRESULT CNInput::SaveActions()
{
    CPFileWriter writer(kActionsFile, false);
    const std::string text = ActionsText();
    writer.Write(text.data(), int(text.size()));
    return writer.Save();
}

HRESULT CNInput::UpdateActions()
{
    // Not kept: the bindings of this run hold, and the file is not read
    // back over them.
    if (FAILED(SaveActions())) {
        HoldBindings();
        return E_FAIL;
    }
    return LoadActions(kActionsFile);
}

void CNInput::HoldBindings()
{
    // The keys as the action map holds them, in the action order, as a
    // read of the file would set them.
    m_keySlots.fill(ActionRecord{});
    for (const std::string& action : m_actionOrder) {
        const auto found = m_actionMap.find(action);
        if (found == m_actionMap.end() || found->second.controller || found->second.code == 0) continue;
        const ActionRecord& record = found->second;
        m_keySlots[record.code] = {record.code, record.keyText, action, 1, 0};
    }
}
