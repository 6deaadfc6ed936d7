// Built outside the unity build: Xlib's macros (None, Bool, Status) stay out
// of the other sources.
#include "Platform/Window/X11Watch.h"

#if defined(KV_HAVE_X11)
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#endif

#include <vector>

namespace plat {

#if defined(KV_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)

namespace {

struct Watched {
    unsigned long xid = 0;
    bool gone = false;
};

// Every window ever watched: a destroyed one stays listed, since SDL still
// sends requests about it until the game lets it go, and after that.
// Only the game thread talks to the X server, so the error handler (called
// from within the Xlib call that met the error) needs no lock.
std::vector<Watched>& Windows()
{
    static std::vector<Watched> windows;
    return windows;
}

Watched* Find(unsigned long xid)
{
    for (Watched& w : Windows())
        if (w.xid == xid) return &w;
    return nullptr;
}

XErrorHandler g_previousHandler = nullptr;

// An error that names a watched window: "no such window or drawable" means
// someone else destroyed it, which is no reason to end the game; any error
// about a window known to be gone is a request that came too late. Every
// other error goes on to the handler that was there before.
int OnXError(Display* display, XErrorEvent* error)
{
    if (Watched* w = Find(error->resourceid)) {
        if (error->error_code == BadWindow || error->error_code == BadDrawable) w->gone = true;
        if (w->gone) return 0;
    }
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}

} // namespace

unsigned long WatchX11Window(SDL_Window* sdl)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    const unsigned long xid = info.info.x11.window;
    if (!Find(xid)) Windows().push_back({xid, false});
    // Installed once, over SDL's own handler, for the life of the process:
    // a window can be destroyed under us until the very end.
    static bool installed = false;
    if (!installed) {
        g_previousHandler = XSetErrorHandler(OnXError);
        installed = true;
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return xid;
}

void NoteX11Event(const SDL_Event& event)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != DestroyNotify) return;
    if (Watched* w = Find(x.xdestroywindow.window)) w->gone = true;
}

bool X11WindowGone(unsigned long xid)
{
    const Watched* w = xid ? Find(xid) : nullptr;
    return w && w->gone;
}

#else

unsigned long WatchX11Window(SDL_Window*) { return 0; }
void NoteX11Event(const SDL_Event&) {}
bool X11WindowGone(unsigned long) { return false; }

#endif

} // namespace plat
