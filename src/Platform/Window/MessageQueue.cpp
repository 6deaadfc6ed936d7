/*
 * Holds the game thread's posted messages in a deque, fills it on demand from an optional message
 * source, and hands messages out in order, with the quit held back until nothing else waits. Each
 * message is dispatched to the procedure registered for its window. Get and Peek share the
 * source-failure flag, so a failure Peek meets is reported by the next Get.
 */
#include "Platform/Window/MessageQueue.h"

#include <algorithm>

namespace plat {

MessageQueue& MessageQueue::Thread()
{
    static MessageQueue queue;
    return queue;
}

// Registering a window again replaces its procedure.
void MessageQueue::RegisterWindow(WindowHandle window, WindowProc proc) { m_procs[window] = proc; }

void MessageQueue::UnregisterWindow(WindowHandle window) { m_procs.erase(window); }

bool MessageQueue::PumpSource()
{
    // Without a source there is nothing to pump, and that counts as success.
    if (m_source && !m_source->Pump(*this)) {
        m_sourceFailed = true;
        return false;
    }
    return true;
}

bool MessageQueue::Peek()
{
    if (!PumpSource())
        return true; // the failure is what Get reports next
    return !m_messages.empty() || m_quitPosted;
}

int MessageQueue::Get(WindowMessage& msg)
{
    if (m_sourceFailed) {
        m_sourceFailed = false;
        return -1;
    }
    // The source is pumped only when nothing is waiting, and a failure here is reported at once.
    if (m_messages.empty() && !m_quitPosted && !PumpSource()) {
        m_sourceFailed = false;
        return -1;
    }
    // The quit message is delivered only once the queue holds nothing else,
    // as a posted quit is on Windows.
    if (!m_messages.empty()) {
        msg = m_messages.front();
        m_messages.pop_front();
        // Remembered for MoreInPass, which then refuses further messages in this pass.
        m_passEnded = msg.endsPass;
        if (m_source) m_source->Taken(msg);
        // A WM_QUIT posted as an ordinary message also gives 0.
        return msg.message == WM_QUIT ? 0 : 1;
    }
    if (m_quitPosted) {
        m_quitPosted = false;
        // The quit made from PostQuit carries its code in wParam and is not passed to Taken.
        msg = WindowMessage{nullptr, WM_QUIT, static_cast<std::uintptr_t>(m_quitCode), 0};
        return 0;
    }
    // When nothing waits even after pumping, the result is an empty WM_NULL message for no window,
    // still reported as 1.
    msg = WindowMessage{};
    return 1;
}

bool MessageQueue::MoreInPass() const
{
    return !m_passEnded && !m_messages.empty() && !m_messages.front().startsPass;
}

void MessageQueue::Translate(const WindowMessage&) {}

std::intptr_t MessageQueue::Dispatch(const WindowMessage& msg)
{
    auto it = m_procs.find(msg.window);
    // Unregistered windows and null procedures give 0.
    if (it == m_procs.end() || !it->second)
        return 0;
    return it->second(msg.window, msg.message, msg.wParam, msg.lParam);
}

std::intptr_t MessageQueue::Send(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam)
{
    return Dispatch(WindowMessage{window, message, wParam, lParam});
}

void MessageQueue::Post(const WindowMessage& msg) { m_messages.push_back(msg); }

void MessageQueue::PostRepeat(const WindowMessage& msg)
{
    if (!m_messages.empty()) {
        WindowMessage& newest = m_messages.back();
        if (newest.window == msg.window && newest.message == msg.message && newest.wParam == msg.wParam) {
            // Example: a newest count of 3 and a repeat of count 1 become one message of count 4.
            // The newest message's other lParam bits are kept, and the count stops at 0xFFFF.
            const std::intptr_t count = std::min<std::intptr_t>(
                (newest.lParam & KEY_REPEAT_COUNT_MASK) + (msg.lParam & KEY_REPEAT_COUNT_MASK),
                KEY_REPEAT_COUNT_MASK);
            newest.lParam = (newest.lParam & ~KEY_REPEAT_COUNT_MASK) | count;
            return;
        }
    }
    m_messages.push_back(msg);
}

void MessageQueue::PostQuit(int exitCode)
{
    // Only one quit waits; a later call replaces the exit code.
    m_quitPosted = true;
    m_quitCode = exitCode;
}

void MessageQueue::Clear()
{
    m_messages.clear();
    m_quitPosted = false;
    m_quitCode = 0;
    m_sourceFailed = false;
    m_passEnded = false;
    // The source is forgotten too, so SetSource must be called again; registered window procedures
    // are kept.
    m_source = nullptr;
}

} // namespace plat
