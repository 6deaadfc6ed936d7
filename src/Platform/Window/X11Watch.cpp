// Built outside the unity build: Xlib's macros (None, Bool, Status) stay out
// of the other sources.
#include "Platform/Window/X11Watch.h"

#include "Platform/Window/DisplayLoss.h"

#if defined(KV_HAVE_X11)
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

#include <vector>

namespace plat {

#if defined(KV_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)

namespace {

struct Watched {
    unsigned long xid = 0;
    Display* display = nullptr;
    bool gone = false;
    // The game destroyed the window itself: the DestroyNotify that follows
    // is its own doing and excuses nothing.
    bool released = false;
    // The requests, by serial, that may meet the window's absence: from the
    // last one the server had handled when it went to the first one after
    // the game let the window go (0 while the game holds it).
    unsigned long goneFrom = 0, goneTo = 0;
};

// Every window ever watched: a destroyed one stays listed, since SDL still
// sends requests about it until the game lets it go, and after that.
// Only the game thread talks to the X server, so the error handler (called
// from within the Xlib call that met the error) needs no lock.
std::vector<Watched>& WatchedWindows()
{
    static std::vector<Watched> windows;
    return windows;
}

Watched* Find(unsigned long xid)
{
    for (Watched& w : WatchedWindows())
        if (w.xid == xid) return &w;
    return nullptr;
}

XErrorHandler g_previousHandler = nullptr;

void MarkGone(Watched& w, unsigned long serial)
{
    if (w.gone || w.released) return;
    w.gone = true;
    w.goneFrom = serial;
}

// An error that names a watched window: "no such window or drawable" means
// someone else destroyed it, which is no reason to end the game; any error
// about a window known to be gone is a request that came too late. Every
// other error goes on to the handler that was there before.
int OnXError(Display* display, XErrorEvent* error)
{
    const bool noSuchWindow = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (Watched* w = Find(error->resourceid); w && noSuchWindow) MarkGone(*w, error->serial);
    if (ExcusedX11Error(noSuchWindow, error->resourceid, error->serial)) return 0;
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}

// The connection itself is gone. Xlib ends the process if this returns.
int OnXIOError(Display*)
{
    EndOnDisplayLoss();
}

} // namespace

void WatchX11Connection()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "x11") != 0) return;
    static bool installed = false;
    if (installed) return;
    XSetIOErrorHandler(OnXIOError);
    installed = true;
}

void WatchX11Id(unsigned long xid, void* display)
{
    if (xid == 0) return;
    // The server hands a destroyed window's id to a new window in time:
    // what was known of the old one does not hold for it.
    const Watched fresh{xid, static_cast<Display*>(display)};
    if (Watched* w = Find(xid))
        *w = fresh;
    else
        WatchedWindows().push_back(fresh);
}

unsigned long WatchX11Window(SDL_Window* sdl)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    const unsigned long xid = info.info.x11.window;
    WatchX11Id(xid, info.info.x11.display);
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

namespace {

Display* DisplayOf(SDL_Window* sdl, unsigned long* xid)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    *xid = info.info.x11.window;
    return info.info.x11.display;
}

// The window property's 32-bit items, at most count of them.
std::vector<long> Property(Display* display, Window window, const char* name, Atom type, unsigned long count)
{
    std::vector<long> items;
    Atom actualType = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, atom, 0, long(count), False, type, &actualType, &format, &n, &after,
                           &data) == Success &&
        data && actualType == type && format == 32) {
        const long* values = reinterpret_cast<const long*>(data);
        items.assign(values, values + n);
    }
    if (data) XFree(data);
    return items;
}

bool HasWindowManager(Display* display)
{
    const std::vector<long> check = Property(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK",
                                             XA_WINDOW, 1);
    return !check.empty() && check[0] != 0;
}

} // namespace

bool X11FrameExtents(SDL_Window* sdl, int extents[4])
{
    unsigned long xid = 0;
    Display* display = DisplayOf(sdl, &xid);
    if (!display || !HasWindowManager(display)) return false;
    const Uint64 end = SDL_GetTicks64() + 1000;
    for (;;) {
        const std::vector<long> told = Property(display, xid, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
        if (told.size() == 4) {
            for (int i = 0; i < 4; ++i)
                extents[i] = int(told[std::size_t(i)]);
            return true;
        }
        if (SDL_GetTicks64() >= end) return false;
        SDL_Delay(10);
    }
}

void MoveX11Frame(SDL_Window* sdl, int x, int y)
{
    unsigned long xid = 0;
    if (Display* display = DisplayOf(sdl, &xid)) {
        XMoveWindow(display, xid, x, y);
        XFlush(display);
    }
}

int X11KeyDown(SDL_Window* sdl, SDL_Keycode key)
{
    KeySym symbol = NoSymbol;
    switch (key) {
    case SDLK_RETURN:
        symbol = XK_Return;
        break;
    case SDLK_KP_ENTER:
        symbol = XK_KP_Enter;
        break;
    case SDLK_ESCAPE:
        symbol = XK_Escape;
        break;
    case SDLK_SPACE:
        symbol = XK_space;
        break;
    case SDLK_F4:
        symbol = XK_F4;
        break;
    default:
        return -1;
    }
    unsigned long xid = 0;
    Display* display = DisplayOf(sdl, &xid);
    const KeyCode code = display ? XKeysymToKeycode(display, symbol) : 0;
    if (code == 0) return -1;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    return (keys[code / 8] >> (code % 8)) & 1;
}

void NoteX11Event(const SDL_Event& event)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != DestroyNotify) return;
    if (Watched* w = Find(x.xdestroywindow.window)) MarkGone(*w, x.xany.serial);
}

void ReleaseX11Window(unsigned long xid)
{
    Watched* w = xid ? Find(xid) : nullptr;
    if (!w) return;
    if (!w->gone)
        w->released = true;
    else if (w->goneTo == 0)
        w->goneTo = w->display ? NextRequest(w->display) : ~0UL;
}

bool ExcusedX11Error(bool noSuchWindow, unsigned long resource, unsigned long serial)
{
    // A window the game let go may still be met by a request on its way when
    // another program destroys it at the same moment.
    if (const Watched* w = resource ? Find(resource) : nullptr; w && (w->gone || w->released)) return true;
    // A request about no window at all (None) soon after one of ours went:
    // SDL builds requests from the answers to earlier ones about the window,
    // which a window that is gone leaves empty. Only the requests made
    // between its going and the game letting it go are excused; any later
    // one is a fault of its own.
    if (!noSuchWindow || resource != 0) return false;
    for (const Watched& w : WatchedWindows())
        if (w.gone && serial >= w.goneFrom && (w.goneTo == 0 || serial < w.goneTo)) return true;
    return false;
}

bool X11WindowGone(unsigned long xid)
{
    const Watched* w = xid ? Find(xid) : nullptr;
    return w && w->gone;
}

bool X11WindowThere(unsigned long xid)
{
    Watched* w = xid ? Find(xid) : nullptr;
    if (!w || !w->display || w->released) return true;
    if (w->gone) return false;
    // An error about the window marks it gone (OnXError).
    XWindowAttributes attributes;
    const bool answered = XGetWindowAttributes(w->display, xid, &attributes) != 0;
    return answered && !w->gone;
}

#else

void WatchX11Connection() {}
bool X11FrameExtents(SDL_Window*, int*) { return false; }
void MoveX11Frame(SDL_Window*, int, int) {}
int X11KeyDown(SDL_Window*, SDL_Keycode) { return -1; }
unsigned long WatchX11Window(SDL_Window*) { return 0; }
void WatchX11Id(unsigned long, void*) {}
void NoteX11Event(const SDL_Event&) {}
void ReleaseX11Window(unsigned long) {}
bool ExcusedX11Error(bool, unsigned long, unsigned long) { return false; }
bool X11WindowGone(unsigned long) { return false; }
bool X11WindowThere(unsigned long) { return true; }

#endif

} // namespace plat
