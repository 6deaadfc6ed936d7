// Keyboard, mouse and game controllers with the behaviour of DirectInput 8,
// which is what the input task was written against, over SDL's event queue.
//
// Only immediate data exist: devices answer GetDeviceState with the state
// the event source drained in the last pass, where a press since the last
// read is down once even when it is up again (SdlEventSource.h); buffered
// data are never produced. While the main window has no focus, foreground
// devices behave as DirectInput's do when another program has the
// foreground: Acquire refuses and reads answer DIERR_NOTACQUIRED.
#pragma once

#include "Platform/System/Types.h"
#include "Platform/Window/Window.h"

#include <cstdint>
#include <string>

namespace plat {

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DIERR_GENERIC = static_cast<HRESULT>(0x80004005u);

constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

// Cooperative levels.
constexpr DWORD DISCL_EXCLUSIVE = 0x1;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
constexpr DWORD DISCL_FOREGROUND = 0x4;
constexpr DWORD DISCL_BACKGROUND = 0x8;

// Enumeration.
constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
constexpr DWORD DIEDFL_ATTACHEDONLY = 0x1;
constexpr int DIENUM_STOP = 0;
constexpr int DIENUM_CONTINUE = 1;
constexpr DWORD DIDFT_RELAXIS = 0x1;
constexpr DWORD DIDFT_ABSAXIS = 0x2;
constexpr DWORD DIDFT_AXIS = 0x3;

// Properties.
enum class DiProperty { BufferSize, AxisMode, Range };
constexpr DWORD DIPH_DEVICE = 0;
constexpr DWORD DIPH_BYID = 2;
constexpr DWORD DIPROPAXISMODE_REL = 1;

// The device a CreateDevice call asks for.
enum class DiDevice { SysKeyboard, SysMouse, GameController };
// The state layouts of SetDataFormat.
enum class DiDataFormat { Keyboard, Mouse, Joystick2 };

struct DIMOUSESTATE {
    std::int32_t lX, lY, lZ;
    BYTE rgbButtons[4];
};
static_assert(sizeof(DIMOUSESTATE) == 16);

struct DIJOYSTATE2 {
    std::int32_t lX, lY, lZ, lRx, lRy, lRz;
    std::int32_t rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[128];
    std::int32_t lVX, lVY, lVZ, lVRx, lVRy, lVRz;
    std::int32_t rglVSlider[2];
    std::int32_t lAX, lAY, lAZ, lARx, lARy, lARz;
    std::int32_t rglASlider[2];
    std::int32_t lFX, lFY, lFZ, lFRx, lFRy, lFRz;
    std::int32_t rglFSlider[2];
};
static_assert(sizeof(DIJOYSTATE2) == 272);

struct DIDEVICEINSTANCE {
    DiDevice kind;
    int index; // which enumerated controller
    std::string name;
};

struct DIDEVICEOBJECTINSTANCE {
    DWORD dwType; // DIDFT_RELAXIS or DIDFT_ABSAXIS, with the object's number
    DWORD dwObjectId;
    std::string name;
};

using EventHandle = void*;

class CDirectInputDevice {
public:
    CDirectInputDevice(const CDirectInputDevice&) = delete;
    CDirectInputDevice& operator=(const CDirectInputDevice&) = delete;

    HRESULT SetDataFormat(DiDataFormat format);
    HRESULT SetCooperativeLevel(WindowHandle window, DWORD flags);
    // Buffer size and axis mode apply to the whole device (DIPH_DEVICE);
    // a range applies to one axis (DIPH_BYID) as minimum and maximum.
    HRESULT SetProperty(DiProperty property, DWORD how, DWORD object, std::int32_t value, std::int32_t maximum = 0);
    HRESULT SetEventNotification(EventHandle event);
    HRESULT EnumObjects(int (*callback)(const DIDEVICEOBJECTINSTANCE* object, void* context), void* context,
                        DWORD flags);
    HRESULT Acquire();
    HRESULT Unacquire();
    HRESULT Poll();
    HRESULT GetDeviceState(DWORD size, void* data);
    UINT Release();

    DiDevice Kind() const { return m_kind; }
    bool IsAcquired() const { return m_acquired; }
    std::int32_t BufferSize() const { return m_bufferSize; }

private:
    friend class CDirectInput;
    CDirectInputDevice(DiDevice kind, int index);
    ~CDirectInputDevice();

    DiDevice m_kind;
    int m_index;
    void* m_controller = nullptr; // SDL_Joystick*
    bool m_formatSet = false;
    DWORD m_cooperation = 0;
    bool m_acquired = false;
    std::int32_t m_bufferSize = 0;
    std::int32_t m_rangeMin = -32768;
    std::int32_t m_rangeMax = 32767;
    EventHandle m_event = nullptr;
};

class CDirectInput {
public:
    CDirectInput(const CDirectInput&) = delete;
    CDirectInput& operator=(const CDirectInput&) = delete;

    HRESULT CreateDevice(const DIDEVICEINSTANCE& device, CDirectInputDevice** out);
    HRESULT EnumDevices(DWORD deviceClass, int (*callback)(const DIDEVICEINSTANCE* device, void* context),
                        void* context, DWORD flags);
    UINT Release();

private:
    friend HRESULT DirectInput8Create(InstanceHandle, DWORD, CDirectInput**);
    CDirectInput() = default;
    ~CDirectInput();
    bool m_joysticksStarted = false;
};

// The system keyboard and mouse as CreateDevice takes them.
inline const DIDEVICEINSTANCE GUID_SysKeyboard{DiDevice::SysKeyboard, 0, "Keyboard"};
inline const DIDEVICEINSTANCE GUID_SysMouse{DiDevice::SysMouse, 0, "Mouse"};

HRESULT DirectInput8Create(InstanceHandle instance, DWORD version, CDirectInput** out);

// An auto-reset event; nothing ever waits on it. Null only when a test makes
// it fail.
EventHandle CreateEvent(bool manualReset, bool initialState);
void CloseHandle(EventHandle event);

// The DirectInput key code of an SDL scancode, 0 for a key it has none for.
int DirectInputKeyCode(int sdlScancode);

namespace input_test {
// Makes every later call of that name fail ("DirectInput8Create",
// "CreateDevice", "SetDataFormat", "SetCooperativeLevel", "SetProperty",
// "SetEventNotification", "Acquire", "CreateEvent", "EnumObjects"); an empty
// name clears it.
void FailCall(const std::string& name);
// The next GetDeviceState of that kind of device answers DIERR_INPUTLOST.
void LoseNextRead(DiDevice kind);
// Live devices and DirectInput objects, for leak checks.
int LiveObjects();
// Synthetic events onto SDL's queue, as a player's devices put them there:
// the key with this DirectInput code (its first scancode), relative mouse
// motion, a mouse button by DirectInput number (0 left, 1 right, 2 middle),
// wheel notches, the main window gaining or losing the focus, text typed
// (UTF-8, as a key press types it after its key's event).
bool PushKey(int directInputCode, bool down);
bool PushMouseMotion(int dx, int dy);
bool PushMouseButton(int button, bool down);
bool PushWheel(int notches);
bool PushFocus(bool focused);
bool PushText(const std::string& utf8);
} // namespace input_test

} // namespace plat
