// What the desktop tests do with the X server the game runs on: find its
// windows by title, give one the keyboard focus, press keys and the pointer
// through the XTest extension (the events reach the program as a person's
// do), read a window's picture and ask a window to close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace kvx {

// An X window id (the XID of Xlib); the header keeps Xlib's macros out of
// the programs that include it.
using XWindow = unsigned long;

// A window's picture, 8-bit RGB, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* At(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
    bool WritePng(const std::string& path) const;
};

struct WindowInfo {
    XWindow id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

class XSession {
public:
    XSession() = default;
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Opens the display named by DISPLAY (or the name given).
    bool Open(const char* name = nullptr);
    bool HasXTest() const;
    // True once a window manager has taken the screen and says so (the
    // root window's _NET_SUPPORTING_WM_CHECK names a live window of its own).
    bool HasWindowManager() const;
    // Turns the server's key repeat off: a key held while a slow program
    // draws its frames stays one press.
    void StopKeyRepeat();
    // Turns it on: a key held repeats after the delay, once every interval
    // (milliseconds).
    void StartKeyRepeat(int delay, int interval);
    // Closes the connection, before the server goes: Xlib ends a program
    // whose server vanishes under an open connection.
    void Disconnect();
    
    // The mapped top-level windows whose title (UTF-8) is the text given,
    // in stacking order.
    std::vector<WindowInfo> Windows(const std::string& title) const;

    void Focus(XWindow window);
    // The window with the keyboard focus; 0 for none, 1 for the one under
    // the pointer.
    XWindow FocusedWindow() const;
    // A key by its keysym name ("Return", "Down", "F", "Shift_L").
    bool Key(const std::string& keysym, bool down);
    // A key pressed and let go at once: both sent together, so that the
    // server takes them one right after the other.
    bool Tap(const std::string& keysym);
    // Moves the pointer to a point of the screen.
    void Move(int x, int y);
    // Moves the pointer by so many pixels (a program that takes the mouse's
    // own motion sees that much).
    void MoveBy(int dx, int dy);
    // Clicks button 1 where the pointer stands: the press and the release
    // sent together, as a touchpad's tap comes.
    void Click();
    // Moves the pointer to a point of the window and clicks button 1.
    void Click(const WindowInfo& window, int x, int y);
    bool Capture(XWindow window, Picture& picture) const;
    // Where a window is on the screen and its size, as the server has them
    // (a framed window's position is its client area's); false when there
    // is no such window.
    bool Place(XWindow window, WindowInfo& place) const;
    // A WM_DELETE_WINDOW message, as a window manager's close button sends.
    bool Close(XWindow window);
    // Destroys another program's window from this connection, as any X
    // client may (xdotool's windowclose, a killed window manager's frame).
    bool Destroy(XWindow window);
    // Has the server close the connection of the program that made the
    // window, as xkill does to a program that seems hung.
    bool KillClient(XWindow window);

private:
    _XDisplay* m_display = nullptr;
};

} // namespace kvx
