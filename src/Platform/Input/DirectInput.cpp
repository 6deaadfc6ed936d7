/*
 * Implements DirectInput 8 objects over SDL. DirectInput8Create makes a CDirectInput; its
 * CreateDevice builds devices, opening an SDL joystick for a game controller, and its EnumDevices
 * offers the first attached controller. A device needs a matching data format before Acquire
 * succeeds. GetDeviceState then fills a keyboard, mouse or joystick state from the SDL event
 * source or from the joystick. File-scope state is shared by every object: the name of a call a
 * test makes fail, one lose-next-read flag per device kind, and a count of live objects. The
 * input_test functions set that state and push synthetic SDL events tagged with the main window's
 * id.
 */
#include "Platform/Input/DirectInput.h"

#include "Platform/Window/SdlEventSource.h"
#include "Platform/Window/SdlWindow.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace plat {

namespace {

// Name of the one call that fails with DIERR_GENERIC (or null from CreateEvent); empty means no
// call fails.
std::string g_failing;
// One flag per DiDevice kind, indexed by KindIndex. LoseNextRead sets it and the next
// GetDeviceState of that kind clears it.
bool g_loseRead[3] = {false, false, false};
// Raised on each DirectInput8Create, CreateDevice and CreateEvent success, lowered on each Release
// and non-null CloseHandle, so a balanced run ends at 0.
int g_live = 0;

// Exact, case-sensitive match against the failing name; the empty check keeps every call working
// after FailCall("").
bool Fails(const char* call) { return !g_failing.empty() && g_failing == call; }

// The DirectInput key code of each SDL scancode. Both number positions are
// positional, so every layout behaves as it did with DirectInput.
const std::array<std::uint8_t, SDL_NUM_SCANCODES>& KeyCodes()
{
    // Built once on the first call; every scancode not listed keeps code 0, which means no key.
    // BACKSLASH and NONUSHASH both get 43, so one DirectInput key has two scancodes.
    static const std::array<std::uint8_t, SDL_NUM_SCANCODES> table = [] {
        std::array<std::uint8_t, SDL_NUM_SCANCODES> t{};
        const std::pair<SDL_Scancode, int> pairs[] = {
            {SDL_SCANCODE_ESCAPE, 1},
            {SDL_SCANCODE_1, 2}, {SDL_SCANCODE_2, 3}, {SDL_SCANCODE_3, 4}, {SDL_SCANCODE_4, 5},
            {SDL_SCANCODE_5, 6}, {SDL_SCANCODE_6, 7}, {SDL_SCANCODE_7, 8}, {SDL_SCANCODE_8, 9},
            {SDL_SCANCODE_9, 10}, {SDL_SCANCODE_0, 11},
            {SDL_SCANCODE_MINUS, 12}, {SDL_SCANCODE_EQUALS, 13}, {SDL_SCANCODE_BACKSPACE, 14},
            {SDL_SCANCODE_TAB, 15},
            {SDL_SCANCODE_Q, 16}, {SDL_SCANCODE_W, 17}, {SDL_SCANCODE_E, 18}, {SDL_SCANCODE_R, 19},
            {SDL_SCANCODE_T, 20}, {SDL_SCANCODE_Y, 21}, {SDL_SCANCODE_U, 22}, {SDL_SCANCODE_I, 23},
            {SDL_SCANCODE_O, 24}, {SDL_SCANCODE_P, 25},
            {SDL_SCANCODE_LEFTBRACKET, 26}, {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28},
            {SDL_SCANCODE_LCTRL, 29},
            {SDL_SCANCODE_A, 30}, {SDL_SCANCODE_S, 31}, {SDL_SCANCODE_D, 32}, {SDL_SCANCODE_F, 33},
            {SDL_SCANCODE_G, 34}, {SDL_SCANCODE_H, 35}, {SDL_SCANCODE_J, 36}, {SDL_SCANCODE_K, 37},
            {SDL_SCANCODE_L, 38},
            {SDL_SCANCODE_SEMICOLON, 39}, {SDL_SCANCODE_APOSTROPHE, 40}, {SDL_SCANCODE_GRAVE, 41},
            {SDL_SCANCODE_LSHIFT, 42}, {SDL_SCANCODE_BACKSLASH, 43}, {SDL_SCANCODE_NONUSHASH, 43},
            {SDL_SCANCODE_Z, 44}, {SDL_SCANCODE_X, 45}, {SDL_SCANCODE_C, 46}, {SDL_SCANCODE_V, 47},
            {SDL_SCANCODE_B, 48}, {SDL_SCANCODE_N, 49}, {SDL_SCANCODE_M, 50},
            {SDL_SCANCODE_COMMA, 51}, {SDL_SCANCODE_PERIOD, 52}, {SDL_SCANCODE_SLASH, 53},
            {SDL_SCANCODE_RSHIFT, 54}, {SDL_SCANCODE_KP_MULTIPLY, 55}, {SDL_SCANCODE_LALT, 56},
            {SDL_SCANCODE_SPACE, 57}, {SDL_SCANCODE_CAPSLOCK, 58},
            {SDL_SCANCODE_F1, 59}, {SDL_SCANCODE_F2, 60}, {SDL_SCANCODE_F3, 61}, {SDL_SCANCODE_F4, 62},
            {SDL_SCANCODE_F5, 63}, {SDL_SCANCODE_F6, 64}, {SDL_SCANCODE_F7, 65}, {SDL_SCANCODE_F8, 66},
            {SDL_SCANCODE_F9, 67}, {SDL_SCANCODE_F10, 68},
            {SDL_SCANCODE_NUMLOCKCLEAR, 69}, {SDL_SCANCODE_SCROLLLOCK, 70},
            {SDL_SCANCODE_KP_7, 71}, {SDL_SCANCODE_KP_8, 72}, {SDL_SCANCODE_KP_9, 73},
            {SDL_SCANCODE_KP_MINUS, 74}, {SDL_SCANCODE_KP_4, 75}, {SDL_SCANCODE_KP_5, 76},
            {SDL_SCANCODE_KP_6, 77}, {SDL_SCANCODE_KP_PLUS, 78}, {SDL_SCANCODE_KP_1, 79},
            {SDL_SCANCODE_KP_2, 80}, {SDL_SCANCODE_KP_3, 81}, {SDL_SCANCODE_KP_0, 82},
            {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_NONUSBACKSLASH, 86},
            {SDL_SCANCODE_F11, 87}, {SDL_SCANCODE_F12, 88},
            {SDL_SCANCODE_F13, 100}, {SDL_SCANCODE_F14, 101}, {SDL_SCANCODE_F15, 102},
            {SDL_SCANCODE_INTERNATIONAL2, 112}, {SDL_SCANCODE_INTERNATIONAL1, 115},
            {SDL_SCANCODE_INTERNATIONAL4, 121}, {SDL_SCANCODE_INTERNATIONAL5, 123},
            {SDL_SCANCODE_INTERNATIONAL3, 125}, {SDL_SCANCODE_KP_EQUALS, 141},
            {SDL_SCANCODE_KP_ENTER, 156}, {SDL_SCANCODE_RCTRL, 157}, {SDL_SCANCODE_KP_COMMA, 179},
            {SDL_SCANCODE_KP_DIVIDE, 181}, {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_RALT, 184},
            {SDL_SCANCODE_PAUSE, 197}, {SDL_SCANCODE_HOME, 199}, {SDL_SCANCODE_UP, 200},
            {SDL_SCANCODE_PAGEUP, 201}, {SDL_SCANCODE_LEFT, 203}, {SDL_SCANCODE_RIGHT, 205},
            {SDL_SCANCODE_END, 207}, {SDL_SCANCODE_DOWN, 208}, {SDL_SCANCODE_PAGEDOWN, 209},
            {SDL_SCANCODE_INSERT, 210}, {SDL_SCANCODE_DELETE, 211}, {SDL_SCANCODE_LGUI, 219},
            {SDL_SCANCODE_RGUI, 220}, {SDL_SCANCODE_APPLICATION, 221}, {SDL_SCANCODE_POWER, 222},
            {SDL_SCANCODE_SLEEP, 223},
        };
        // Each pair writes its code at the scancode's index.
        for (const auto& [scancode, code] : pairs)
            t[std::size_t(scancode)] = std::uint8_t(code);
        return t;
    }();
    return table;
}

// GetDeviceState fills an array of kKeys entries and indexes it with every scancode below
// SDL_NUM_SCANCODES.
static_assert(SdlEventSource::kKeys >= SDL_NUM_SCANCODES);

bool Foreground(DWORD cooperation) { return (cooperation & DISCL_FOREGROUND) != 0; }

// The enum values 0..2 index g_loseRead's three entries directly.
int KindIndex(DiDevice kind) { return int(kind); }

} // namespace

int DirectInputKeyCode(int sdlScancode)
{
    // Out-of-range scancodes answer 0, the same as keys with no code.
    if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
    return KeyCodes()[std::size_t(sdlScancode)];
}

// ---------------------------------------------------------------------------

HRESULT DirectInput8Create(InstanceHandle /*instance*/, DWORD version, CDirectInput** out)
{
    // A null out is refused; otherwise *out is cleared before any failure, so a failed call never
    // leaves an old pointer.
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    // Only exactly 0x0800 is accepted.
    if (Fails("DirectInput8Create") || version != DIRECTINPUT_VERSION) return DIERR_GENERIC;
    *out = new CDirectInput();
    ++g_live;
    return DI_OK;
}

CDirectInput::~CDirectInput()
{
    // Quits the joystick subsystem only if EnumDevices started it, balancing its single successful
    // SDL_InitSubSystem.
    if (m_joysticksStarted) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// No reference count: the object is deleted at once and 0 is always returned.
UINT CDirectInput::Release()
{
    --g_live;
    delete this;
    return 0;
}

HRESULT CDirectInput::CreateDevice(const DIDEVICEINSTANCE& device, CDirectInputDevice** out)
{
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (Fails("CreateDevice")) return DIERR_GENERIC;
    auto* created = new CDirectInputDevice(device.kind, device.index);
    if (device.kind == DiDevice::GameController) {
        created->m_controller = SDL_JoystickOpen(device.index);
        // On a failed open the device is deleted before g_live is raised, so the live count stays
        // balanced.
        if (!created->m_controller) {
            delete created;
            return DIERR_GENERIC;
        }
    }
    ++g_live;
    *out = created;
    return DI_OK;
}

HRESULT CDirectInput::EnumDevices(DWORD deviceClass, int (*callback)(const DIDEVICEINSTANCE*, void*),
                                  void* context, DWORD /*flags*/)
{
    // Any other device class, or a null callback, enumerates nothing yet succeeds.
    if (deviceClass != DI8DEVCLASS_GAMECTRL || !callback) return DI_OK;
    // Started lazily; a failed start is retried on the next call.
    if (!m_joysticksStarted) m_joysticksStarted = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (!m_joysticksStarted) return DI_OK;
    // The first attached controller is the one offered.
    if (SDL_NumJoysticks() > 0) {
        const char* name = SDL_JoystickNameForIndex(0);
        const DIDEVICEINSTANCE instance{DiDevice::GameController, 0, name ? name : ""};
        callback(&instance, context);
    }
    return DI_OK;
}

// ---------------------------------------------------------------------------

CDirectInputDevice::CDirectInputDevice(DiDevice kind, int index) : m_kind(kind), m_index(index) {}

CDirectInputDevice::~CDirectInputDevice()
{
    if (m_controller) SDL_JoystickClose(static_cast<SDL_Joystick*>(m_controller));
}

UINT CDirectInputDevice::Release()
{
    // Unacquire first, so an acquired exclusive mouse leaves relative mode before it is deleted.
    Unacquire();
    --g_live;
    delete this;
    return 0;
}

HRESULT CDirectInputDevice::SetDataFormat(DiDataFormat format)
{
    if (Fails("SetDataFormat")) return DIERR_GENERIC;
    // Each kind accepts exactly one layout.
    const bool fits = (m_kind == DiDevice::SysKeyboard && format == DiDataFormat::Keyboard) ||
                      (m_kind == DiDevice::SysMouse && format == DiDataFormat::Mouse) ||
                      (m_kind == DiDevice::GameController && format == DiDataFormat::Joystick2);
    // A mismatch leaves an earlier accepted format in place.
    if (!fits) return DIERR_INVALIDPARAM;
    m_formatSet = true;
    return DI_OK;
}

HRESULT CDirectInputDevice::SetCooperativeLevel(WindowHandle /*window*/, DWORD flags)
{
    if (Fails("SetCooperativeLevel")) return DIERR_GENERIC;
    // Stored unchecked. Acquire, Unacquire and GetDeviceState test these flags as they are at the
    // time of each call.
    m_cooperation = flags;
    return DI_OK;
}

HRESULT CDirectInputDevice::SetProperty(DiProperty property, DWORD how, DWORD /*object*/, std::int32_t value,
                                        std::int32_t maximum)
{
    if (Fails("SetProperty")) return DIERR_GENERIC;
    switch (property) {
    case DiProperty::BufferSize:
        // Only stored, for BufferSize(); buffered data are never produced.
        if (how != DIPH_DEVICE) return DIERR_INVALIDPARAM;
        m_bufferSize = value;
        return DI_OK;
    case DiProperty::AxisMode:
        // Accepted for the whole device but has no effect.
        return how == DIPH_DEVICE ? DI_OK : DIERR_INVALIDPARAM;
    case DiProperty::Range:
        // The object and how are not checked: one min/max pair applies to every axis of the
        // device, e.g. -1000..1000. An empty or reversed range is refused.
        if (maximum <= value) return DIERR_INVALIDPARAM;
        m_rangeMin = value;
        m_rangeMax = maximum;
        return DI_OK;
    }
    return DIERR_INVALIDPARAM;
}

HRESULT CDirectInputDevice::SetEventNotification(EventHandle event)
{
    if (Fails("SetEventNotification")) return DIERR_GENERIC;
    // Only stored; nothing here signals the event.
    m_event = event;
    return DI_OK;
}

HRESULT CDirectInputDevice::EnumObjects(int (*callback)(const DIDEVICEOBJECTINSTANCE*, void*), void* context,
                                        DWORD flags)
{
    if (Fails("EnumObjects")) return DIERR_GENERIC;
    // Without a callback, without axis flags, or without a joystick, the call succeeds and
    // enumerates nothing.
    if (!callback || !(flags & DIDFT_AXIS) || !m_controller) return DI_OK;
    // At most six axes, the six axis fields GetDeviceState fills.
    const int axes = std::min(SDL_JoystickNumAxes(static_cast<SDL_Joystick*>(m_controller)), 6);
    for (int axis = 0; axis < axes; ++axis) {
        // The axis number sits from bit 8 up, e.g. axis 2 gives DIDFT_ABSAXIS | 0x200.
        const DIDEVICEOBJECTINSTANCE object{DIDFT_ABSAXIS | (DWORD(axis) << 8), DWORD(axis), ""};
        if (callback(&object, context) == DIENUM_STOP) break;
    }
    return DI_OK;
}

HRESULT CDirectInputDevice::Acquire()
{
    if (Fails("Acquire")) return DIERR_GENERIC;
    // SetDataFormat must have succeeded first.
    if (!m_formatSet) return DIERR_INVALIDPARAM;
    // A foreground device without focus also loses an earlier acquisition, leaving relative mouse
    // mode through Unacquire.
    if (Foreground(m_cooperation) && !SdlEventSource::Instance().MainWindowFocused()) {
        Unacquire();
        return DIERR_OTHERAPPHASPRIO;
    }
    // Relative mode is entered only on the transition into acquired, so a repeated Acquire changes
    // nothing.
    if (!m_acquired && m_kind == DiDevice::SysMouse && (m_cooperation & DISCL_EXCLUSIVE)) {
        // Raw counts: neither scaled nor made from warps. Where relative
        // mode is refused the motion events still move the mouse.
        SDL_SetHint(SDL_HINT_MOUSE_RELATIVE_SCALING, "0");
        SDL_SetHint(SDL_HINT_MOUSE_RELATIVE_MODE_WARP, "0");
        SDL_SetRelativeMouseMode(SDL_TRUE);
    }
    m_acquired = true;
    return DI_OK;
}

HRESULT CDirectInputDevice::Unacquire()
{
    // Leaves relative mode under the same condition Acquire entered it.
    if (m_acquired && m_kind == DiDevice::SysMouse && (m_cooperation & DISCL_EXCLUSIVE))
        SDL_SetRelativeMouseMode(SDL_FALSE);
    m_acquired = false;
    return DI_OK;
}

HRESULT CDirectInputDevice::Poll()
{
    // Refreshes SDL's joystick state so the reads below see current values; keyboard and mouse do
    // nothing here.
    if (m_controller) SDL_JoystickUpdate();
    return DI_OK;
}

HRESULT CDirectInputDevice::GetDeviceState(DWORD size, void* data)
{
    if (!data) return DIERR_INVALIDPARAM;
    // Checked before focus and acquisition, and fires once: the read fails, the device becomes
    // unacquired, and the caller must Acquire again.
    bool& lose = g_loseRead[KindIndex(m_kind)];
    if (lose) {
        lose = false;
        m_acquired = false;
        return DIERR_INPUTLOST;
    }
    // Losing focus unacquires the device here, and it stays unacquired after focus returns until
    // Acquire is called again.
    if (Foreground(m_cooperation) && !SdlEventSource::Instance().MainWindowFocused()) m_acquired = false;
    if (!m_acquired) return DIERR_NOTACQUIRED;

    SdlEventSource& events = SdlEventSource::Instance();
    switch (m_kind) {
    case DiDevice::SysKeyboard: {
        // The buffer must be exactly 256 bytes, one per key code.
        if (size != 256) return DIERR_INVALIDPARAM;
        BYTE* keys = static_cast<BYTE*>(data);
        // Cleared first, so keys with no code and keys not held read 0.
        std::memset(keys, 0, 256);
        std::array<bool, SdlEventSource::kKeys> down{};
        events.ReadKeys(down);
        // A key code reads 0x80 if any of its scancodes is down.
        for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode)
            if (const int code = KeyCodes()[std::size_t(scancode)]; code && down[std::size_t(scancode)])
                keys[code] = 0x80;
        return DI_OK;
    }
    case DiDevice::SysMouse: {
        if (size != sizeof(DIMOUSESTATE)) return DIERR_INVALIDPARAM;
        DIMOUSESTATE state{};
        int dx = 0, dy = 0;
        // Motion and wheel come from the event source's Take calls; the wheel is scaled by 120 per
        // notch, e.g. 2 notches give lZ 240.
        events.TakeMotion(dx, dy);
        state.lX = dx;
        state.lY = dy;
        state.lZ = events.TakeWheel() * 120;
        const std::uint32_t held = events.ReadButtons();
        // DirectInput counts left, right, middle; SDL left, middle, right.
        const int sdlBit[4] = {0, 2, 1, 3};
        for (int i = 0; i < 4; ++i)
            state.rgbButtons[i] = (held >> sdlBit[i]) & 1 ? 0x80 : 0;
        std::memcpy(data, &state, sizeof state);
        return DI_OK;
    }
    case DiDevice::GameController: {
        if (size != sizeof(DIJOYSTATE2)) return DIERR_INVALIDPARAM;
        DIJOYSTATE2 state{};
        auto* joystick = static_cast<SDL_Joystick*>(m_controller);
        // Without a joystick the state is returned all zero.
        if (joystick) {
            std::int32_t* axes[6] = {&state.lX, &state.lY, &state.lZ, &state.lRx, &state.lRy, &state.lRz};
            const int count = std::min(SDL_JoystickNumAxes(joystick), 6);
            for (int i = 0; i < count; ++i) {
                // Maps SDL's -32768..32767 to t in 0..1 and then onto the range: -32768 gives
                // m_rangeMin, 32767 gives m_rangeMax; with -1000..1000 the product is truncated
                // toward zero.
                const double t = (double(SDL_JoystickGetAxis(joystick, i)) + 32768.0) / 65535.0;
                *axes[i] = m_rangeMin + std::int32_t(t * double(m_rangeMax - m_rangeMin));
            }
            // At most 128 buttons, the size of rgbButtons.
            const int buttons = std::min(SDL_JoystickNumButtons(joystick), 128);
            for (int i = 0; i < buttons; ++i)
                state.rgbButtons[i] = SDL_JoystickGetButton(joystick, i) ? 0x80 : 0;
        }
        std::memcpy(data, &state, sizeof state);
        return DI_OK;
    }
    }
    // Reached only for a kind outside the three handled.
    return DIERR_INVALIDPARAM;
}

// ---------------------------------------------------------------------------

EventHandle CreateEvent(bool /*manualReset*/, bool /*initialState*/)
{
    // The handle is a heap-allocated int counted in the live total; nothing signals or waits on
    // it.
    if (Fails("CreateEvent")) return nullptr;
    ++g_live;
    return new int(0);
}

void CloseHandle(EventHandle event)
{
    // Null is ignored and not counted.
    if (!event) return;
    --g_live;
    delete static_cast<int*>(event);
}

namespace input_test {

// An empty name stops every failure, since Fails tests for empty first.
void FailCall(const std::string& name) { g_failing = name; }
void LoseNextRead(DiDevice kind) { g_loseRead[KindIndex(kind)] = true; }
int LiveObjects() { return g_live; }

namespace {

// 0 when there is no main window or no native window; the events then carry window id 0.
Uint32 MainWindowId()
{
    SDL_Window* window = MainWindow() ? NativeWindow(MainWindow()) : nullptr;
    return window ? SDL_GetWindowID(window) : 0;
}

// SDL_PushEvent answers 1 when the event was queued, 0 when a filter dropped it, negative on
// error.
bool Push(SDL_Event& event) { return SDL_PushEvent(&event) == 1; }

} // namespace

// The lowest scancode carrying the code is pushed; code 0 is refused because every unmapped
// scancode holds 0.
bool PushKey(int directInputCode, bool down)
{
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        if (KeyCodes()[std::size_t(scancode)] != directInputCode || directInputCode == 0) continue;
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = MainWindowId();
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = SDL_Scancode(scancode);
        // The key symbol follows the current layout, while GetDeviceState reads only the scancode.
        event.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
        return Push(event);
    }
    return false;
}

bool PushMouseMotion(int dx, int dy)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = MainWindowId();
    // Only the relative fields are set; the absolute x and y stay 0.
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    return Push(event);
}

bool PushMouseButton(int button, bool down)
{
    // Indexed in DirectInput order; 3 maps to X1.
    static const Uint8 sdlButton[4] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1};
    if (button < 0 || button > 3) return false;
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = MainWindowId();
    event.button.button = sdlButton[button];
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    return Push(event);
}

bool PushWheel(int notches)
{
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = MainWindowId();
    // Positive notches go in y; GetDeviceState reports each as 120.
    event.wheel.y = notches;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return Push(event);
}

bool PushFocus(bool focused)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = MainWindowId();
    event.window.event = focused ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    return Push(event);
}

bool PushText(const std::string& utf8)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = MainWindowId();
    // Must leave a byte for the terminating zero that the zeroed event supplies, so the text is at
    // most one byte shorter than the buffer.
    if (utf8.size() >= sizeof event.text.text) return false;
    std::memcpy(event.text.text, utf8.data(), utf8.size());
    return Push(event);
}

} // namespace input_test

} // namespace plat
