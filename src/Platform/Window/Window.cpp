#include "Platform/Window/Window.h"

#include "Platform/System/Cp1251.h"
#include "Platform/Window/SdlEventSource.h"
#include "Platform/Window/SdlWindow.h"
#include "Platform/Window/X11Watch.h"

#include <algorithm>
#include <cstring>
#include <vector>

struct plat::WindowTag {
    SDL_Window* sdl = nullptr;
    Uint32 id = 0;
    bool fullScreen = false;
    unsigned long xid = 0; // the X window behind it, 0 under other drivers
    bool goneTold = false; // its destruction by another program posted
    // A window's configured size is its outer size, frame included: once a
    // window manager has framed it, the client area gives way to the frame.
    int outerWidth = 0;
    int outerHeight = 0;
    bool frameFitted = false;
};

namespace plat {

namespace {

// Open windows, oldest first.
std::vector<WindowTag*>& OpenWindows()
{
    static std::vector<WindowTag*> windows;
    return windows;
}

bool IsOurs(WindowHandle window)
{
    auto& all = OpenWindows();
    return window && std::find(all.begin(), all.end(), window) != all.end();
}

} // namespace

bool InitVideo()
{
    // Started once and kept for the life of the process, with the GL driver
    // loaded: a driver unloaded and loaded again with every window would be
    // slow, and what it keeps could no longer be told apart from our own.
    static bool ready = false;
    if (ready) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Without a display SDL falls back on a driver whose windows nobody
    // sees: a game started so would wait for a player who cannot see it.
    // Such a driver serves only when it was asked for by name.
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const char* chosen = SDL_GetCurrentVideoDriver();
    if ((!asked || !*asked) && chosen &&
        (std::strcmp(chosen, "offscreen") == 0 || std::strcmp(chosen, "dummy") == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_SetError("no display to show it on (is DISPLAY set to a running X server?)");
        return false;
    }
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    WatchX11Connection();
    ready = true;
    return true;
}

void SetGlAttributes()
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
}

WindowHandle CreateAppWindow(const WindowDesc& desc)
{
    if (desc.width <= 0 || desc.height <= 0) return nullptr;
    if (!InitVideo()) return nullptr;

    SetGlAttributes();

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    SDL_Rect place{0, 0, desc.width, desc.height};
    if (!desc.fullScreen) {
        // An overlapped window: the player may resize or maximise it, and
        // the device scales its back buffer into whatever the client area is.
        flags |= SDL_WINDOW_RESIZABLE;
    } else {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Alt+Tab away from a full-screen game minimises it, as an exclusive
        // full-screen display did.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
        // Made with the desktop's own place and size. Under X11 the
        // full-screen state is a request to the window manager; with none
        // running nobody acts on it and the window would stay at the
        // configured size, while SDL (and with it the device's drawable)
        // takes it for the desktop's. A window manager resizes it all the
        // same.
        SDL_Rect desktop{};
        if (SDL_GetDisplayBounds(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) place = desktop;
    }

    const std::string title = Cp1251ToUtf8(desc.title);
    SDL_Window* sdl = SDL_CreateWindow(title.c_str(), place.x, place.y, place.w, place.h, flags);
    if (!sdl) return nullptr;
    SDL_ShowCursor(SDL_DISABLE);

    auto* window = new WindowTag;
    window->sdl = sdl;
    window->id = SDL_GetWindowID(sdl);
    window->fullScreen = desc.fullScreen;
    window->outerWidth = desc.width;
    window->outerHeight = desc.height;
    window->xid = WatchX11Window(sdl);
    OpenWindows().push_back(window);

    MessageQueue& queue = MessageQueue::Thread();
    queue.RegisterWindow(window, desc.proc);
    queue.SetSource(&SdlEventSource::Instance());
    return window;
}

void SetAppWindowIcon(WindowHandle window, const std::uint32_t* argb, int width, int height)
{
    if (!IsOurs(window) || !argb || width <= 0 || height <= 0) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(argb), width, height, 32,
                                                           width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return;
    SDL_SetWindowIcon(window->sdl, icon);
    SDL_FreeSurface(icon);
}

namespace {

// The first time a window is shown in its own size: a window manager that
// frames it tells the frame's extents, the client area shrinks by them and
// the frame goes to the window's place, so that the whole window has the
// configured size at (0, 0) and stays on a screen of that size. The device
// keeps its back buffer and scales it over the smaller client area.
void FitFrame(WindowTag* window)
{
    if (window->fullScreen || window->frameFitted) return;
    window->frameFitted = true;
    int extents[4] = {}; // left, right, top, bottom
    if (!X11FrameExtents(window->sdl, extents)) return;
    const int width = window->outerWidth - extents[0] - extents[1];
    const int height = window->outerHeight - extents[2] - extents[3];
    if (width <= 0 || height <= 0) return;
    if (extents[0] || extents[1] || extents[2] || extents[3]) SDL_SetWindowSize(window->sdl, width, height);
    MoveX11Frame(window->sdl, 0, 0);
}

} // namespace

void ShowAppWindow(WindowHandle window, int showCmd)
{
    if (!IsOurs(window)) return;
    // The activation and size messages the system sends on the way arrive
    // through the event source and are taken by the main loop, one a pass,
    // rather than inside this call as on Windows; the game's handlers do not
    // depend on the difference.
    SDL_Window* sdl = window->sdl;
    switch (showCmd) {
    case SW_HIDE:
        SDL_HideWindow(sdl);
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        SDL_ShowWindow(sdl);
        SDL_MinimizeWindow(sdl);
        break;
    case SW_SHOWMAXIMIZED:
        SDL_ShowWindow(sdl);
        SDL_MaximizeWindow(sdl);
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
        SDL_ShowWindow(sdl);
        FitFrame(window);
        break;
    case SW_RESTORE:
        SDL_ShowWindow(sdl);
        SDL_RestoreWindow(sdl);
        FitFrame(window);
        SDL_RaiseWindow(sdl);
        break;
    default:
        SDL_ShowWindow(sdl);
        FitFrame(window);
        SDL_RaiseWindow(sdl);
        break;
    }
}

void DestroyAppWindow(WindowHandle window)
{
    auto& all = OpenWindows();
    auto it = std::find(all.begin(), all.end(), window);
    if (it == all.end()) return;
    all.erase(it);

    MessageQueue& queue = MessageQueue::Thread();
    queue.UnregisterWindow(window);
    SDL_DestroyWindow(window->sdl);
    ReleaseX11Window(window->xid);
    delete window;
    if (all.empty()) {
        SDL_ShowCursor(SDL_ENABLE);
        SdlEventSource::Instance().Reset();
        queue.SetSource(nullptr);
    }
}

bool IsFullScreenWindow(WindowHandle window)
{
    return IsOurs(window) && window->fullScreen;
}

bool IsAppWindowVisible(WindowHandle window)
{
    return IsOurs(window) && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) != 0;
}

void GetClientSize(WindowHandle window, int* width, int* height)
{
    int w = 0;
    int h = 0;
    if (IsOurs(window)) SDL_GL_GetDrawableSize(window->sdl, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

int GetSystemMetrics(int index)
{
    if (index != SM_CXSCREEN && index != SM_CYSCREEN) return 0;
    if (!InitVideo()) return 0;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
    return index == SM_CXSCREEN ? mode.w : mode.h;
}

int TakeMouseWheel()
{
    return SdlEventSource::Instance().TakeWheel();
}

SDL_Window* NativeWindow(WindowHandle window)
{
    return IsOurs(window) ? window->sdl : nullptr;
}

WindowHandle WindowFromSdlId(Uint32 id)
{
    for (WindowTag* window : OpenWindows()) {
        if (window->id == id) return window;
    }
    return nullptr;
}

bool WindowGone(WindowHandle window)
{
    return IsOurs(window) && X11WindowGone(window->xid);
}

WindowHandle TakeGoneWindow()
{
    for (WindowTag* window : OpenWindows()) {
        if (!window->goneTold && X11WindowGone(window->xid)) {
            window->goneTold = true;
            return window;
        }
    }
    return nullptr;
}

WindowHandle MainWindow()
{
    auto& all = OpenWindows();
    return all.empty() ? nullptr : all.front();
}

} // namespace plat
