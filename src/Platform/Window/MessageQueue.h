// The game thread's window-message queue.
//
// The window layer turns the system's events into window messages and posts
// them here; the main loop looks for waiting messages, takes them in order,
// translates each and dispatches it to the window procedure of its window.
//
// Key and mouse-button changes and the focus wait here in order with the
// typed characters: the input devices see a change only once its message is
// taken (IMessageSource::Taken). The main loop takes in one pass every
// message that was waiting, up to a change that the devices must report
// before anything that came after it (a key that types no character, a
// mouse button: WindowMessage::endsPass) and up to a loss of focus, which
// begins a pass of its own once the devices have read what came before it
// (WindowMessage::startsPass). So a character typed before Enter reaches the
// scripts before Enter acts, and one typed after it comes after.
#pragma once

#include "Platform/System/Types.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>

namespace plat {

// Message numbers, with the values the window procedure expects.
enum : std::uint32_t {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ACTIVATEAPP = 0x001C,
    // A key went down or up: wParam is its SDL scancode. Posted on a change
    // only, never for a held key's autorepeat.
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    // A mouse button went down or up; the side buttons carry XBUTTON1 or
    // XBUTTON2 in the high word of wParam.
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_XBUTTONDOWN = 0x020B,
    WM_XBUTTONUP = 0x020C,
};

enum : std::uintptr_t {
    XBUTTON1 = 1,
    XBUTTON2 = 2,
};

// WM_SIZE kinds (wParam).
enum : std::uintptr_t {
    SIZE_RESTORED = 0,
    SIZE_MINIMIZED = 1,
    SIZE_MAXIMIZED = 2,
    SIZE_MAXSHOW = 3,
    SIZE_MAXHIDE = 4,
};

// WM_ACTIVATE states (low word of wParam).
enum : std::uintptr_t {
    WA_INACTIVE = 0,
    WA_ACTIVE = 1,
    WA_CLICKACTIVE = 2,
};

// The lParam of a key's character message, in the Windows layout: the repeat
// count in bits 0-15, bit 30 set when the key was already down.
constexpr std::intptr_t KEY_REPEAT_COUNT_MASK = 0xFFFF;
constexpr std::intptr_t KEY_PREVIOUS_STATE = std::intptr_t{1} << 30;
inline std::intptr_t KeyMessageParam(bool repeat)
{
    return 1 | (repeat ? KEY_PREVIOUS_STATE : 0);
}

struct WindowMessage {
    WindowHandle window = nullptr;
    std::uint32_t message = WM_NULL;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    // The devices read the change this message brings before any message
    // after it is taken: the pass that takes it takes no more.
    bool endsPass = false;
    // The devices read what came before this message before it is taken:
    // only a pass's first message.
    bool startsPass = false;
};

using WindowProc = std::intptr_t (*)(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);

// Something that feeds the queue from the system's event source (the SDL
// window). Pump drains what the system has waiting into the queue and gives
// false when the event source reports an error. Taken is told of each
// message as the queue hands it out, for what the input devices read.
class IMessageSource {
public:
    virtual ~IMessageSource() = default;
    virtual bool Pump(class MessageQueue& queue) = 0;
    virtual void Taken(const WindowMessage&) {}
};

class MessageQueue {
public:
    // The queue of the game thread.
    static MessageQueue& Thread();

    void SetSource(IMessageSource* source) { m_source = source; }
    void RegisterWindow(WindowHandle window, WindowProc proc);
    void UnregisterWindow(WindowHandle window);

    // Looks for a waiting message without removing it.
    bool Peek();
    // Takes one message: 1 for an ordinary message, 0 for the quit message,
    // -1 when the event source failed (msg is then left untouched).
    int Get(WindowMessage& msg);
    // Whether the main loop takes the next waiting message in the pass that
    // took the last one (see endsPass and startsPass); false when nothing
    // is waiting. The quit message always waits for a pass of its own.
    bool MoreInPass() const;
    // Translation hook: the window layer already delivers typed characters as
    // WM_CHAR, so by default nothing is added here.
    void Translate(const WindowMessage& msg);
    // Calls the window procedure of the message's window, if it has one.
    std::intptr_t Dispatch(const WindowMessage& msg);
    // Sends straight to the window procedure, bypassing the queue.
    std::intptr_t Send(WindowHandle window, std::uint32_t message, std::uintptr_t wParam = 0,
                       std::intptr_t lParam = 0);

    void Post(const WindowMessage& msg);
    // A message that a held key's autorepeat makes (a character typed
    // again). While the same message for the same window with the same wParam
    // is the newest one waiting, the repeat is folded into it, as Windows
    // folds a key's autorepeat into the message still in its queue: that
    // message's repeat count grows by this one's (up to 0xFFFF). Otherwise it
    // waits as a message of its own. So a held key never builds a backlog
    // however slowly the messages are taken.
    void PostRepeat(const WindowMessage& msg);
    void PostQuit(int exitCode);

    // Drops every waiting message and forgets the source (tests, shutdown).
    void Clear();
    std::size_t Waiting() const { return m_messages.size(); }

private:
    bool PumpSource();

    IMessageSource* m_source = nullptr;
    bool m_sourceFailed = false;
    // The last message taken ends its pass.
    bool m_passEnded = false;
    std::deque<WindowMessage> m_messages;
    bool m_quitPosted = false;
    int m_quitCode = 0;
    std::map<WindowHandle, WindowProc> m_procs;
};

} // namespace plat
