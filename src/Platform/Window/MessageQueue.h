// The game thread's window-message queue.
//
// The window layer turns the system's events into window messages and posts
// them here; the main loop looks for a waiting message, takes one per pass,
// translates it and dispatches it to the window procedure of its window.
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
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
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
};

using WindowProc = std::intptr_t (*)(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);

// Something that feeds the queue from the system's event source (the SDL
// window). Pump drains what the system has waiting into the queue and gives
// false when the event source reports an error.
class IMessageSource {
public:
    virtual ~IMessageSource() = default;
    virtual bool Pump(class MessageQueue& queue) = 0;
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
    std::deque<WindowMessage> m_messages;
    bool m_quitPosted = false;
    int m_quitCode = 0;
    std::map<WindowHandle, WindowProc> m_procs;
};

} // namespace plat
