/*
 * Backs the game's Win32-style window calls with SDL OpenGL windows kept in a process-wide list,
 * oldest first. CreateAppWindow opens a hidden window, adds it to the list and registers its
 * procedure with the calling thread's message queue, which then reads from the SDL event source.
 * Every call that takes a handle checks it against the list before using it, so null or destroyed
 * handles are ignored. Each window holds one reference on SDL's video subsystem, dropped when it
 * is destroyed; the first window still open counts as the main window.
 */
#include "Platform/Window.h"

#include "Platform/Cp1251.h"
#include "Platform/SdlEventSource.h"
#include "Platform/SdlWindow.h"

#include <algorithm>
#include <vector>

// The handle behind WindowHandle; id lets SDL events find their window, and shown records whether
// the first-show messages have been sent.
struct plat::WindowTag {
    SDL_Window* sdl = nullptr;
    Uint32 id = 0;
    bool fullScreen = false;
    bool shown = false;
};

namespace plat {

namespace {

// Open windows, oldest first.
std::vector<WindowTag*>& Windows()
{
    static std::vector<WindowTag*> windows;
    return windows;
}

// A handle is dereferenced only after it is found in the list, so a destroyed or foreign pointer
// gives false.
bool IsOurs(WindowHandle window)
{
    auto& all = Windows();
    return window && std::find(all.begin(), all.end(), window) != all.end();
}

// Packs the low 16 bits of each size as a WM_SIZE lParam: 800 by 600 gives (0x258 << 16) | 0x320 =
// 0x02580320.
std::intptr_t MakeSizeParam(int width, int height)
{
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(height & 0xFFFF) << 16) |
                                      static_cast<std::uint32_t>(width & 0xFFFF));
}

} // namespace

// Returns true without taking a further reference when video is already up.
bool InitVideo()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

WindowHandle CreateAppWindow(const WindowDesc& desc)
{
    if (desc.width <= 0 || desc.height <= 0)
        return nullptr;
    // Each window holds its own reference on the video subsystem, so SDL
    // stays up while any window is open.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;

    // The device renders into its own framebuffer, so the window's default
    // one needs neither depth nor stencil nor samples.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (desc.fullScreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Alt+Tab away from a full-screen game minimises it, as an exclusive
        // full-screen display did.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
    }

    const std::string title = Cp1251ToUtf8(desc.title);
    SDL_Window* sdl = SDL_CreateWindow(title.c_str(), 0, 0, desc.width, desc.height, flags);
    if (!sdl) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // The cursor stays hidden while any window is open; DestroyAppWindow shows it again after the
    // last one closes.
    SDL_ShowCursor(SDL_DISABLE);

    auto* window = new WindowTag;
    window->sdl = sdl;
    window->id = SDL_GetWindowID(sdl);
    window->fullScreen = desc.fullScreen;
    Windows().push_back(window);

    MessageQueue& queue = MessageQueue::Thread();
    queue.RegisterWindow(window, desc.proc);
    queue.SetSource(&SdlEventSource::Instance());
    return window;
}

void ShowAppWindow(WindowHandle window, int showCmd)
{
    if (!IsOurs(window))
        return;
    SDL_Window* sdl = window->sdl;
    if (showCmd == SW_HIDE) {
        SDL_HideWindow(sdl);
        return;
    }
    const bool firstShow = !window->shown;
    window->shown = true;
    SDL_ShowWindow(sdl);

    std::uintptr_t sizeType = SIZE_RESTORED;
    bool activate = true;
    switch (showCmd) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        SDL_MinimizeWindow(sdl);
        sizeType = SIZE_MINIMIZED;
        // Of the minimising commands, only SW_SHOWMINIMIZED activates.
        activate = showCmd == SW_SHOWMINIMIZED;
        break;
    case SW_SHOWMAXIMIZED:
        SDL_MaximizeWindow(sdl);
        sizeType = SIZE_MAXIMIZED;
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
        activate = false;
        break;
    default:
        SDL_RaiseWindow(sdl);
        break;
    }
    // Later shows only change the window's state; the messages below go out once per window.
    if (!firstShow)
        return;

    // Windows delivers these to the window procedure inside ShowWindow; the
    // game's handlers are written to cope with nothing else existing yet.
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(sdl, &width, &height);
    MessageQueue& queue = MessageQueue::Thread();
    if (activate)
        queue.Send(window, WM_ACTIVATE, WA_ACTIVE, 0);
    // A minimised window reports a size of 0.
    queue.Send(window, WM_SIZE, sizeType, sizeType == SIZE_MINIMIZED ? 0 : MakeSizeParam(width, height));
}

void DestroyAppWindow(WindowHandle window)
{
    auto& all = Windows();
    auto it = std::find(all.begin(), all.end(), window);
    // An unknown or already destroyed handle returns without touching SDL or the queue.
    if (it == all.end())
        return;
    all.erase(it);

    MessageQueue& queue = MessageQueue::Thread();
    queue.UnregisterWindow(window);
    SDL_DestroyWindow(window->sdl);
    delete window;
    // With the last window gone, the cursor, the event source and the queue's source are put back
    // as before any window existed.
    if (all.empty()) {
        SDL_ShowCursor(SDL_ENABLE);
        SdlEventSource::Instance().Reset();
        queue.SetSource(nullptr);
    }
    // Drops the video reference this window took in CreateAppWindow.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool IsFullScreenWindow(WindowHandle window) { return IsOurs(window) && window->fullScreen; }

void GetClientSize(WindowHandle window, int* width, int* height)
{
    int w = 0;
    int h = 0;
    // Drawable size in pixels, which can differ from the window size on high-DPI displays; an
    // unknown handle gives 0 by 0.
    if (IsOurs(window))
        SDL_GL_GetDrawableSize(window->sdl, &w, &h);
    if (width)
        *width = w;
    if (height)
        *height = h;
}

int GetSystemMetrics(int index)
{
    // Only the screen's width and height are answered, from display 0's desktop mode; any other
    // index, or a failure, gives 0.
    if (index != SM_CXSCREEN && index != SM_CYSCREEN)
        return 0;
    if (!InitVideo())
        return 0;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return 0;
    return index == SM_CXSCREEN ? mode.w : mode.h;
}

int TakeMouseWheel() { return SdlEventSource::Instance().TakeWheel(); }

SDL_Window* NativeWindow(WindowHandle window) { return IsOurs(window) ? window->sdl : nullptr; }

WindowHandle WindowFromSdlId(Uint32 id)
{
    // Linear search; an id with no open window gives null.
    for (WindowTag* window : Windows()) {
        if (window->id == id)
            return window;
    }
    return nullptr;
}

WindowHandle MainWindow()
{
    auto& all = Windows();
    return all.empty() ? nullptr : all.front();
}

} // namespace plat
