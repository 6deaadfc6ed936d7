#include "XSession.h"

#include <X11/Xlib.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace kvx {

bool Picture::WritePng(const std::string& path) const
{
    return width > 0 && stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

XSession::~XSession()
{
    Disconnect();
}

void XSession::Disconnect()
{
    if (m_display) XCloseDisplay(m_display);
    m_display = nullptr;
}

namespace {

// Windows come and go while the session looks at them (the launcher closes as
// the game starts): a request about one that has gone fails, and the caller
// sees the failure, instead of Xlib's default handler ending the program.
int KeepGoing(Display* display, XErrorEvent* error)
{
    if (error->error_code != BadWindow && error->error_code != BadDrawable && error->error_code != BadMatch) {
        char text[256] = {};
        XGetErrorText(display, error->error_code, text, sizeof text);
        std::fprintf(stderr, "X error: %s (request %d)\n", text, int(error->request_code));
    }
    return 0;
}

} // namespace

bool XSession::Open(const char* name)
{
    XSetErrorHandler(KeepGoing);
    m_display = XOpenDisplay(name);
    return m_display != nullptr;
}

bool XSession::HasXTest() const
{
    int event = 0, error = 0, major = 0, minor = 0;
    return m_display && XTestQueryExtension(m_display, &event, &error, &major, &minor);
}

namespace {

// The window a window property names, 0 when it has none.
Window WindowProperty(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                           &data) == Success &&
        type == XA_WINDOW && format == 32 && items == 1)
        named = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return named;
}

} // namespace

bool XSession::HasWindowManager() const
{
    if (!m_display) return false;
    // The manager sets the property on the root and on a window of its own
    // once it has set itself up; a stale one, left by a manager that has gone,
    // names a window that no longer says the same.
    const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
    const Window own = WindowProperty(m_display, DefaultRootWindow(m_display), check);
    return own != 0 && WindowProperty(m_display, own, check) == own;
}

void XSession::StopKeyRepeat()
{
    if (!m_display) return;
    XAutoRepeatOff(m_display);
    XSync(m_display, False);
}

void XSession::StartKeyRepeat(int delay, int interval)
{
    if (!m_display) return;
    XAutoRepeatOn(m_display);
    XkbSetAutoRepeatRate(m_display, XkbUseCoreKbd, unsigned(delay), unsigned(interval));
    XSync(m_display, False);
}

namespace {

std::string Title(Display* display, Window window)
{
    std::string title;
    XTextProperty property;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    if (XGetTextProperty(display, window, &property, netName) && property.value) {
        if (property.encoding == utf8) title.assign(reinterpret_cast<char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return title;
}

} // namespace

std::vector<WindowInfo> XSession::Windows(const std::string& title) const
{
    std::vector<WindowInfo> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XSync(m_display, False);
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (Title(m_display, children[i]) != title) continue;
        found.push_back({children[i], attributes.x, attributes.y, attributes.width, attributes.height});
    }
    if (children) XFree(children);
    return found;
}

void XSession::Focus(XWindow window)
{
    XRaiseWindow(m_display, window);
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    XSync(m_display, False);
}

XWindow XSession::FocusedWindow() const
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    return focus;
}

namespace {

// A keycode that types the keysym: the keyboard's own, or else a keycode
// the keyboard leaves without symbols, given the keysym on every level (a
// letter of another layout, "Cyrillic_io", types as itself with or without
// Shift). 0 when there is none free.
KeyCode KeycodeFor(Display* display, KeySym symbol)
{
    if (KeyCode code = XKeysymToKeycode(display, symbol)) return code;
    int first = 0, last = 0, perCode = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* map = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &perCode);
    if (!map) return 0;
    // The server's map, not the one this connection read at its start: a
    // keycode given the keysym before is used again.
    KeyCode given = 0, spare = 0;
    for (int code = last; code >= first && !given; --code) {
        const KeySym* symbols = map + (code - first) * perCode;
        bool empty = true;
        for (int i = 0; i < perCode; ++i) empty = empty && symbols[i] == NoSymbol;
        if (perCode > 0 && symbols[0] == symbol) given = KeyCode(code);
        if (empty && !spare) spare = KeyCode(code);
    }
    XFree(map);
    if (given) return given;
    if (!spare) return 0;
    std::vector<KeySym> symbols(std::size_t(perCode), symbol);
    XChangeKeyboardMapping(display, spare, perCode, symbols.data(), 1);
    XSync(display, False);
    return spare;
}

} // namespace

bool XSession::Key(const std::string& keysym, bool down)
{
    const KeySym symbol = XStringToKeysym(keysym.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : KeycodeFor(m_display, symbol);
    if (!code) return false;
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    XSync(m_display, False);
    return true;
}

bool XSession::Tap(const std::string& keysym)
{
    const KeySym symbol = XStringToKeysym(keysym.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : KeycodeFor(m_display, symbol);
    if (!code) return false;
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    XSync(m_display, False);
    return true;
}

void XSession::Move(int x, int y)
{
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
    XSync(m_display, False);
}

void XSession::MoveBy(int dx, int dy)
{
    XTestFakeRelativeMotionEvent(m_display, dx, dy, CurrentTime);
    XSync(m_display, False);
}

void XSession::Click()
{
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XSync(m_display, False);
}

void XSession::Click(const WindowInfo& window, int x, int y)
{
    Move(window.x + x, window.y + y);
    Click();
}

bool XSession::Capture(XWindow window, Picture& picture) const
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes)) return false;
    XImage* image = XGetImage(m_display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.rgb.resize(std::size_t(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            std::uint8_t* p = &picture.rgb[(std::size_t(y) * picture.width + x) * 3];
            p[0] = std::uint8_t((pixel & image->red_mask) >> __builtin_ctzl(image->red_mask));
            p[1] = std::uint8_t((pixel & image->green_mask) >> __builtin_ctzl(image->green_mask));
            p[2] = std::uint8_t((pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
        }
    XDestroyImage(image);
    return true;
}

bool XSession::Place(XWindow window, WindowInfo& place) const
{
    XWindowAttributes attributes;
    Window child = 0;
    int x = 0, y = 0;
    if (!m_display || !XGetWindowAttributes(m_display, window, &attributes) ||
        !XTranslateCoordinates(m_display, window, attributes.root, 0, 0, &x, &y, &child))
        return false;
    place = {window, x, y, attributes.width, attributes.height};
    return true;
}

bool XSession::Close(XWindow window)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(m_display, window, False, NoEventMask, &event);
    XSync(m_display, False);
    return sent != 0;
}

bool XSession::Destroy(XWindow window)
{
    XDestroyWindow(m_display, window);
    XSync(m_display, False);
    return true;
}

bool XSession::KillClient(XWindow window)
{
    XKillClient(m_display, window);
    XSync(m_display, False);
    return true;
}

} // namespace kvx
