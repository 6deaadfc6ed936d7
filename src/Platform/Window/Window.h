// The game's window over SDL, with the few Win32 window calls the engine
// makes: create, show, destroy, and the display size.
//
// A window carries an OpenGL 3.3 core context request; the device creates the
// context on it. Windowed, the whole window, a window manager's frame
// included, has the configured size at the screen's origin and the client
// area is what the frame leaves; full screen, it is a borderless window
// covering the desktop. Either way the device stretches its back buffer over
// the client area. The system cursor is hidden over it.
#pragma once

#include "Platform/Window/MessageQueue.h"
#include "Platform/System/Types.h"

#include <cstdint>
#include <string>

namespace plat {

struct WindowDesc {
    std::string title; // Windows-1251 bytes
    int width = 640;
    int height = 480;
    bool fullScreen = false;
    // The window procedure; registered with the game thread's queue.
    WindowProc proc = nullptr;
};

// Starts SDL's video subsystem if it is not running yet. False when there is
// no display to open windows on.
bool InitVideo();

// Creates the window hidden. Registers its procedure with
// MessageQueue::Thread() and makes the SDL event source feed that queue.
// Null on failure (no display, a size that is no size). Whether GL 3.3 core
// is there shows when the device creates its context.
WindowHandle CreateAppWindow(const WindowDesc& desc);

// ShowWindow commands.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
    SW_SHOWDEFAULT = 10,
};

// Shows, hides, minimises or maximises the window as the command says.
void ShowAppWindow(WindowHandle window, int showCmd);

// Destroys the window and unregisters its procedure. No message is sent: the
// game never destroys its window itself; this is for clean-up.
void DestroyAppWindow(WindowHandle window);

// Gives the window its icon: width × height pixels, 0xAARRGGBB, rows from the
// top. Nothing for an unknown window or an empty picture.
void SetAppWindowIcon(WindowHandle window, const std::uint32_t* argb, int width, int height);

bool IsFullScreenWindow(WindowHandle window);
// Whether the window is shown (not hidden); false for an unknown window.
bool IsAppWindowVisible(WindowHandle window);
// Size of the drawable area in pixels; 0×0 for an unknown window.
void GetClientSize(WindowHandle window, int* width, int* height);

// GetSystemMetrics indices used by the game.
enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
};

// The desktop size of the first display (0 when there is no display).
int GetSystemMetrics(int index);

// Mouse wheel notches (positive away from the user) turned since the last
// call, accumulated by the event source.
int TakeMouseWheel();

} // namespace plat
