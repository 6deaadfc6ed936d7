/*
 * Tests how the SDL event source turns SDL events into the messages a window procedure handles, by
 * pushing hand-built SDL events and reading what comes out. The fixture opens a windowed main
 * window whose procedure records into g_dispatched, then discards whatever SDL reported about the
 * new window. Most cases run one Pump into a local MessageQueue and compare the resulting
 * messages. The rest go through MessageQueue::Thread(), whose Peek is expected to pick up pushed
 * SDL events, to check what the devices read as messages are taken. SetUp and TearDown clear the
 * thread queue, the record and the windows, because the source is a singleton shared by every
 * case.
 */
#include "Platform/Window/SdlEventSource.h"
#include "Platform/Window/MessageQueue.h"
#include "Platform/Window/SdlWindow.h"
#include "Platform/Window/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using plat::WindowMessage;

// Only the message and wParam, so a case can write its expectations as brace lists and compare
// them with the defaulted operator==.
struct Msg {
    std::uint32_t message;
    std::uintptr_t wParam;
    bool operator==(const Msg&) const = default;
};

// Prints the message in hex, then switches back with std::dec so wParam prints in decimal;
// otherwise the stream would stay in hex.
std::ostream& operator<<(std::ostream& os, const Msg& m)
{
    return os << "{0x" << std::hex << m.message << std::dec << ", " << m.wParam << "}";
}

// Every message RecordingProc received, in call order; SetUp clears it, and the held-key test
// clears it again for each case.
std::vector<WindowMessage> g_dispatched;

// The procedure of every window that Open creates; it only records the call and returns 0.
std::intptr_t RecordingProc(plat::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam)
{
    g_dispatched.push_back({window, message, wParam, lParam});
    return 0;
}

// Addresses the event by the SDL ID of the handle's native window, which is how the source finds
// our window; the value-initialised event leaves every other field zero.
SDL_Event WindowEvent(plat::WindowHandle window, Uint8 kind)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(plat::NativeWindow(window));
    e.window.event = kind;
    return e;
}

// A quit event names no window; the tests expect it to become a close of the main window.
SDL_Event Quit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    return e;
}

// strncpy copies at most one byte less than the buffer, and the event starts zeroed, so the text
// stays NUL-terminated even when it is cut short.
SDL_Event Text(plat::WindowHandle window, const char* utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(plat::NativeWindow(window));
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

// The defaults build a first press with no modifiers; the state follows the type, and a nonzero
// repeat marks an auto-repeat.
SDL_Event Key(plat::WindowHandle window, SDL_Keycode sym, SDL_Scancode code, Uint16 mod = KMOD_NONE,
              Uint8 repeat = 0, Uint32 type = SDL_KEYDOWN)
{
    SDL_Event e{};
    e.type = type;
    e.key.windowID = SDL_GetWindowID(plat::NativeWindow(window));
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    return e;
}

class SdlEventSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Messages left in the thread queue by an earlier case would otherwise come out in this
        // one.
        plat::MessageQueue::Thread().Clear();
        g_dispatched.clear();
        // The main window is opened first and windowed; the full-screen test relies on a quit
        // going to the first window opened.
        m_window = Open(false);
        ASSERT_NE(m_window, nullptr) << SDL_GetError();
        Drain();
    }
    void TearDown() override
    {
        // Windows added by a case are destroyed before the main one.
        for (plat::WindowHandle w : m_extra)
            plat::DestroyAppWindow(w);
        plat::DestroyAppWindow(m_window);
        plat::MessageQueue::Thread().Clear();
    }

    plat::WindowHandle Open(bool fullScreen)
    {
        plat::WindowDesc desc;
        desc.title = "test";
        desc.width = 160;
        desc.height = 120;
        desc.fullScreen = fullScreen;
        desc.proc = RecordingProc;
        return plat::CreateAppWindow(desc);
    }

    // Whatever the system itself reported about new windows is not part of
    // a case.
    void Drain()
    {
        // The scratch queue is thrown away with whatever it received, and TakeWheel empties the
        // wheel total so a later TakeMouseWheel counts only the case's own wheel events.
        plat::MessageQueue scratch;
        plat::SdlEventSource::Instance().Pump(scratch);
        plat::SdlEventSource::Instance().TakeWheel();
    }

    // Pushes the events, runs one pass of the source and gives what it queued.
    std::vector<WindowMessage> Translate(std::vector<SDL_Event> events)
    {
        // SDL_PushEvent returns 1 when the event was queued; a failure is reported, but the pass
        // still runs.
        for (SDL_Event& e : events)
            EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        plat::MessageQueue queue;
        // A single Pump is expected to return true and to handle every event pushed above.
        EXPECT_TRUE(plat::SdlEventSource::Instance().Pump(queue));
        std::vector<WindowMessage> out;
        // Messages come out in queue order, which is the order the cases compare against.
        while (queue.Waiting() > 0) {
            WindowMessage m;
            queue.Get(m);
            out.push_back(m);
        }
        return out;
    }

    // What the window procedure acts on: the key and button changes, which
    // only the devices read, left out.
    std::vector<Msg> Messages(std::vector<SDL_Event> events, plat::WindowHandle expectedWindow = nullptr)
    {
        std::vector<Msg> out;
        for (const WindowMessage& m : Translate(std::move(events))) {
            // With no window given, every message must be addressed to the main window.
            EXPECT_EQ(m.window, expectedWindow ? expectedWindow : m_window);
            if (!InputChange(m.message)) out.push_back({m.message, m.wParam});
        }
        return out;
    }

    // The button test is a range, so it depends on all the button messages having numbers between
    // WM_LBUTTONDOWN and WM_XBUTTONUP.
    static bool InputChange(std::uint32_t message)
    {
        return message == plat::WM_KEYDOWN || message == plat::WM_KEYUP ||
               (message >= plat::WM_LBUTTONDOWN && message <= plat::WM_XBUTTONUP);
    }

    plat::WindowHandle m_window = nullptr;
    std::vector<plat::WindowHandle> m_extra;
};

} // namespace

TEST_F(SdlEventSourceTest, WindowEventsBecomeTheMessagesTheWindowProcedureHandles)
{
    using namespace plat;
    int w = 0, h = 0;
    SDL_GetWindowSize(NativeWindow(m_window), &w, &h);
    // Packed as lParam is for WM_SIZE: height in the high 16 bits, width in the low ones; for a
    // 160 by 120 window that is (120 << 16) | 160 = 7864480.
    const std::intptr_t size = (h << 16) | w;

    // These three are checked on whole messages because the restored size travels in lParam, which
    // Msg leaves out.
    std::vector<WindowMessage> got = Translate({WindowEvent(m_window, SDL_WINDOWEVENT_MINIMIZED),
                                                WindowEvent(m_window, SDL_WINDOWEVENT_RESTORED),
                                                WindowEvent(m_window, SDL_WINDOWEVENT_MAXIMIZED)});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, WM_SIZE);
    EXPECT_EQ(got[0].wParam, SIZE_MINIMIZED);
    EXPECT_EQ(got[1].message, WM_SIZE);
    EXPECT_EQ(got[1].wParam, SIZE_RESTORED);
    EXPECT_EQ(got[1].lParam, size);
    EXPECT_EQ(got[2].wParam, SIZE_MAXIMIZED);

    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::vector<Msg> expected;
    };
    const Case cases[] = {
        {"resize", {WindowEvent(m_window, SDL_WINDOWEVENT_SIZE_CHANGED)}, {{WM_SIZE, SIZE_RESTORED}}},
        {"focus gained", {WindowEvent(m_window, SDL_WINDOWEVENT_FOCUS_GAINED)}, {{WM_ACTIVATE, WA_ACTIVE}}},
        {"focus lost", {WindowEvent(m_window, SDL_WINDOWEVENT_FOCUS_LOST)}, {{WM_ACTIVATE, WA_INACTIVE}}},
        {"close button", {WindowEvent(m_window, SDL_WINDOWEVENT_CLOSE)}, {{WM_CLOSE, 0}}},
        {"quit request", {Quit()}, {{WM_CLOSE, 0}}},
        // SDL follows the last window's close with a quit: one close for both.
        {"close then quit", {WindowEvent(m_window, SDL_WINDOWEVENT_CLOSE), Quit()}, {{WM_CLOSE, 0}}},
        {"events of no message",
         {WindowEvent(m_window, SDL_WINDOWEVENT_MOVED), WindowEvent(m_window, SDL_WINDOWEVENT_EXPOSED),
          WindowEvent(m_window, SDL_WINDOWEVENT_ENTER)},
         {}},
    };
    for (const Case& c : cases) {
        // The events are copied because the cases are const.
        std::vector<SDL_Event> events = c.events;
        EXPECT_EQ(Messages(events), c.expected) << c.name;
    }
}

TEST_F(SdlEventSourceTest, FocusIsReportedInBothModesAndFullScreenCoversTheDesktop)
{
    using namespace plat;
    // Kept in m_extra so TearDown destroys it; Drain drops the events SDL reports about it.
    plat::WindowHandle full = Open(true);
    ASSERT_NE(full, nullptr) << SDL_GetError();
    m_extra.push_back(full);
    Drain();

    EXPECT_TRUE(IsFullScreenWindow(full));
    EXPECT_FALSE(IsFullScreenWindow(m_window));
    SDL_Window* sdl = NativeWindow(full);
    // Full screen is expected to mean the desktop-sized kind, tested by masking the window flags.
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP));
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS), "1");
    SDL_DisplayMode desktop{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    // GetSystemMetrics is expected to report the desktop mode's size, and the full-screen window
    // to have exactly that size.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), desktop.w);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), desktop.h);
    EXPECT_GT(desktop.w, 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, desktop.w);
    EXPECT_EQ(h, desktop.h);

    // The window procedure decides by the mode what a focus change means;
    // both windows get the message, each its own.
    for (plat::WindowHandle window : {m_window, full}) {
        // Passing the window makes Messages check that each message is addressed to that window,
        // not to the main one.
        EXPECT_EQ(Messages({WindowEvent(window, SDL_WINDOWEVENT_FOCUS_LOST),
                            WindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED)},
                           window),
                  (std::vector<Msg>{{WM_ACTIVATE, WA_INACTIVE}, {WM_ACTIVATE, WA_ACTIVE}}));
    }
    // A quit request closes the main window, the first one opened.
    EXPECT_EQ(Messages({Quit()}, m_window), (std::vector<Msg>{{WM_CLOSE, 0}}));
}

TEST_F(SdlEventSourceTest, TypedTextArrivesAsWindows1251Bytes)
{
    using namespace plat;
    struct Case {
        const char* name;
        const char* utf8;
        std::vector<std::uintptr_t> bytes;
    };
    // Each code point gives one byte, and one that has no byte in the code page gives '?'; the
    // four-byte emoji in the last case still gives a single '?'.
    const Case cases[] = {
        {"latin", "A", {65}},
        {"cyrillic", "Жё", {0xC6, 0xB8}},
        {"punctuation of the code page", "№€", {0xB9, 0x88}},
        {"no byte for it", "é中", {'?', '?'}},
        {"mixed in one event", "aЯ😀z", {'a', 0xDF, '?', 'z'}},
    };
    for (const Case& c : cases) {
        std::vector<Msg> expected;
        for (std::uintptr_t b : c.bytes)
            expected.push_back({WM_CHAR, b});
        EXPECT_EQ(Messages({Text(m_window, c.utf8)}), expected) << c.name;
    }
}

TEST_F(SdlEventSourceTest, KeyPressesTypeTheControlCharacters)
{
    using namespace plat;
    struct Case {
        const char* name;
        SDL_Keycode sym;
        SDL_Scancode code;
        Uint16 mod;
        std::vector<std::uintptr_t> chars;
    };
    // Ctrl with a letter types the letter's position in the alphabet (a is 1, z is 26), chosen by
    // scancode, so it also works when the layout reports a Cyrillic keycode. Ctrl with a digit,
    // Alt with a key and Ctrl with right Alt type nothing, and a plain letter types nothing from
    // its key because its text event carries it.
    const Case cases[] = {
        {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, {8}},
        {"ctrl+backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_LCTRL, {127}},
        {"tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_NONE, {9}},
        {"shift+tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LSHIFT, {9}},
        {"ctrl+tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_RCTRL, {}},
        {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, {13}},
        {"keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NUM, {13}},
        {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, {27}},
        {"ctrl+a", SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL, {1}},
        {"ctrl+shift+z", SDLK_z, SDL_SCANCODE_Z, KMOD_RCTRL | KMOD_LSHIFT, {26}},
        {"ctrl+letter on a Cyrillic layout", 0x0444 /* ф */, SDL_SCANCODE_A, KMOD_LCTRL, {1}},
        {"plain letter (its text comes separately)", SDLK_a, SDL_SCANCODE_A, KMOD_NONE, {}},
        {"ctrl+digit", SDLK_1, SDL_SCANCODE_1, KMOD_LCTRL, {}},
        {"alt+backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_LALT, {}},
        {"altgr letter", SDLK_e, SDL_SCANCODE_E, KMOD_LCTRL | KMOD_RALT, {}},
        {"arrow", SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE, {}},
    };
    for (const Case& c : cases) {
        std::vector<Msg> expected;
        for (std::uintptr_t ch : c.chars)
            expected.push_back({WM_CHAR, ch});
        EXPECT_EQ(Messages({Key(m_window, c.sym, c.code, c.mod)}), expected) << c.name;
    }

    // Holding a key types its character again with every auto-repeat; while
    // the character waits, the repeats fold into its repeat count. The
    // release types nothing; a new press is a message of its own.
    std::vector<WindowMessage> held =
        Translate({Key(m_window, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE),
                   Key(m_window, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, 1),
                   Key(m_window, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, 1),
                   Key(m_window, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, 0, SDL_KEYUP),
                   Key(m_window, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)});
    // The key change messages are removed so that only the characters are counted.
    std::erase_if(held, [](const WindowMessage& m) { return InputChange(m.message); });
    ASSERT_EQ(held.size(), 2u);
    for (const WindowMessage& m : held) {
        EXPECT_EQ(m.message, WM_CHAR);
        EXPECT_EQ(m.wParam, 8u);
    }
    EXPECT_EQ(held[0].lParam, 3);
    EXPECT_EQ(held[1].lParam, 1);
}

TEST_F(SdlEventSourceTest, OnePassDrainsTheWholeQueueAndKeepsOnlyWindowMessages)
{
    using namespace plat;
    std::vector<SDL_Event> events;
    // Far more events than a single pass might be expected to take, so the check below shows that
    // one Pump empties SDL's queue.
    for (int i = 0; i < 2000; ++i) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(NativeWindow(m_window));
        e.motion.xrel = 1;
        events.push_back(e);
    }
    // A flipped wheel counts against the normal direction: 1 + 2 - 1 gives the total of 2 expected
    // below.
    const auto wheel = [&](int y, Uint32 direction) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = SDL_GetWindowID(NativeWindow(m_window));
        e.wheel.y = y;
        e.wheel.direction = direction;
        return e;
    };
    events.push_back(wheel(1, SDL_MOUSEWHEEL_NORMAL));
    events.push_back(Key(m_window, SDLK_q, SDL_SCANCODE_Q));
    events.push_back(Text(m_window, "q"));
    events.push_back(wheel(2, SDL_MOUSEWHEEL_NORMAL));
    events.push_back(wheel(1, SDL_MOUSEWHEEL_FLIPPED));
    // Events of a window that is not ours are dropped.
    SDL_Event foreign = Text(m_window, "x");
    // An ID given to no window opened here.
    foreign.text.windowID = 0xFFFF;
    events.push_back(foreign);

    // Motion and wheel events produce no message, the Q press only produces a key change, which
    // Messages filters out, so the text event's character is all that remains.
    EXPECT_EQ(Messages(events), (std::vector<Msg>{{WM_CHAR, 'q'}}));
    // Pumping and then peeking with no buffer returns the number of events still waiting, which
    // must be zero.
    SDL_PumpEvents();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
    // TakeMouseWheel returns the total and resets it, so a second call gives 0.
    EXPECT_EQ(TakeMouseWheel(), 2);
    EXPECT_EQ(TakeMouseWheel(), 0);
}

TEST_F(SdlEventSourceTest, TheMainLoopTakesMessagesFromTheWindowsQueue)
{
    using namespace plat;
    MessageQueue& queue = MessageQueue::Thread();
    // Peek on an empty queue with no SDL events waiting returns false.
    EXPECT_FALSE(queue.Peek());

    SDL_Event e = Text(m_window, "Ы");
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    e = WindowEvent(m_window, SDL_WINDOWEVENT_CLOSE);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    // Peek is expected to bring both pushed SDL events into the thread queue.
    ASSERT_TRUE(queue.Peek());
    EXPECT_EQ(queue.Waiting(), 2u);

    WindowMessage msg;
    ASSERT_EQ(queue.Get(msg), 1);
    // Translate runs before Dispatch as in the main loop; "Ы" is expected to arrive as the byte
    // 0xDB.
    queue.Translate(msg);
    queue.Dispatch(msg);
    ASSERT_EQ(queue.Get(msg), 1);
    queue.Dispatch(msg);
    ASSERT_EQ(g_dispatched.size(), 2u);
    EXPECT_EQ(g_dispatched[0].window, m_window);
    EXPECT_EQ(g_dispatched[0].message, WM_CHAR);
    EXPECT_EQ(g_dispatched[0].wParam, 0xDBu);
    EXPECT_EQ(g_dispatched[1].message, WM_CLOSE);

    // Once the window is gone its procedure is no longer reachable.
    plat::WindowHandle window = m_window;
    // m_window is cleared so that TearDown does not destroy the window a second time.
    plat::DestroyAppWindow(window);
    m_window = nullptr;
    // Send to a destroyed window returns 0 and must not reach RecordingProc.
    EXPECT_EQ(queue.Send(window, WM_CLOSE), 0);
    EXPECT_EQ(g_dispatched.size(), 2u);
}

// Key and button changes wait in the queue in order with the characters
// they type, once per change (a held key's repeats change nothing); a key
// that types no character and a button end the main loop's pass, a loss of
// the main window's focus begins one. The devices see a change, and the
// focus, only once its message is taken.
TEST_F(SdlEventSourceTest, KeyButtonAndFocusChangesReachTheDevicesInOrderWithTheCharacters)
{
    using namespace plat;
    // A left press and release, plus a press of the second side button built from the same event.
    SDL_Event left{};
    left.type = SDL_MOUSEBUTTONDOWN;
    left.button.windowID = SDL_GetWindowID(NativeWindow(m_window));
    left.button.button = SDL_BUTTON_LEFT;
    SDL_Event leftUp = left;
    leftUp.type = SDL_MOUSEBUTTONUP;
    SDL_Event side = left;
    side.button.button = SDL_BUTTON_X2;
    // The second left press changes nothing, so the expected list has only one WM_LBUTTONDOWN for
    // the two.
    const std::vector<WindowMessage> got = Translate({
        Key(m_window, SDLK_a, SDL_SCANCODE_A), Text(m_window, "a"),
        Key(m_window, SDLK_a, SDL_SCANCODE_A, KMOD_NONE, 1), Text(m_window, "a"),
        Key(m_window, SDLK_a, SDL_SCANCODE_A, KMOD_NONE, 0, SDL_KEYUP),
        Key(m_window, SDLK_RETURN, SDL_SCANCODE_RETURN),
        Key(m_window, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, 0, SDL_KEYUP),
        Key(m_window, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT), left, left, leftUp, side,
        WindowEvent(m_window, SDL_WINDOWEVENT_FOCUS_LOST),
    });
    struct Expected {
        std::uint32_t message;
        std::uintptr_t wParam;
        bool endsPass, startsPass;
    };
    // The XBUTTON2 index sits in the high word of wParam. The Return press and release end the
    // pass, while the A press and release do not.
    const Expected expected[] = {
        {WM_KEYDOWN, SDL_SCANCODE_A, false, false},
        {WM_CHAR, 'a', false, false}, // typed twice: the repeat folds in
        {WM_KEYUP, SDL_SCANCODE_A, false, false},
        {WM_KEYDOWN, SDL_SCANCODE_RETURN, true, false},
        {WM_CHAR, 13, false, false},
        {WM_KEYUP, SDL_SCANCODE_RETURN, true, false},
        {WM_KEYDOWN, SDL_SCANCODE_LSHIFT, true, false},
        {WM_LBUTTONDOWN, 0, true, false},
        {WM_LBUTTONUP, 0, true, false},
        {WM_XBUTTONDOWN, XBUTTON2 << 16, true, false},
        {WM_ACTIVATE, WA_INACTIVE, false, true},
    };
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].message, expected[i].message) << i;
        EXPECT_EQ(got[i].wParam, expected[i].wParam) << i;
        EXPECT_EQ(got[i].endsPass, expected[i].endsPass) << i;
        EXPECT_EQ(got[i].startsPass, expected[i].startsPass) << i;
        EXPECT_EQ(got[i].window, m_window) << i;
    }
    // The text of the press and of its repeat fold into one WM_CHAR with a repeat count of 2.
    EXPECT_EQ(got[1].lParam & KEY_REPEAT_COUNT_MASK, 2);

    // Through the game thread's queue: what the devices read follows the
    // messages taken.
    SdlEventSource& source = SdlEventSource::Instance();
    // Reset is called before any device state is read, so no earlier case leaves keys, buttons or
    // focus set.
    source.Reset();
    MessageQueue& queue = MessageQueue::Thread();
    // Indexed by scancode.
    std::array<bool, SdlEventSource::kKeys> keys{};
    for (SDL_Event e : {Key(m_window, SDLK_q, SDL_SCANCODE_Q), left, WindowEvent(m_window, SDL_WINDOWEVENT_FOCUS_LOST)})
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    ASSERT_TRUE(queue.Peek());
    // The Q press is already in the queue after Peek, but the keys read must not show it until its
    // message is taken.
    source.ReadKeys(keys);
    EXPECT_FALSE(keys[SDL_SCANCODE_Q]) << "a key's change read before its message is taken";
    EXPECT_EQ(source.ReadButtons(), 0u);
    WindowMessage msg;
    ASSERT_EQ(queue.Get(msg), 1);
    source.ReadKeys(keys);
    EXPECT_TRUE(keys[SDL_SCANCODE_Q]);
    // After the button is taken MoreInPass turns false, since a button ends the pass; the focus
    // change must begin a new one.
    EXPECT_TRUE(queue.MoreInPass()) << "Q types a character: the button comes in the same pass";
    ASSERT_EQ(queue.Get(msg), 1);
    EXPECT_FALSE(queue.MoreInPass());
    EXPECT_EQ(source.ReadButtons(), 1u);
    // The main window still counts as focused until the WM_ACTIVATE itself is taken.
    EXPECT_TRUE(source.MainWindowFocused());
    ASSERT_EQ(queue.Get(msg), 1);
    EXPECT_EQ(msg.message, WM_ACTIVATE);
    EXPECT_FALSE(source.MainWindowFocused());
}

// A key held for seconds while the game runs at a slow frame rate: its
// autorepeat never leaves more than one character waiting, the repeat counts
// add up to every keystroke, and a close after the release is handled within
// a few passes.
TEST_F(SdlEventSourceTest, AHeldKeyLeavesNoBacklogBehindIt)
{
    using namespace plat;
    struct Case {
        const char* name;
        SDL_Keycode sym;
        SDL_Scancode code;
        const char* text; // what each keystroke types as text, or null
        std::uintptr_t ch;
    };
    const Case cases[] = {
        {"letter", SDLK_w, SDL_SCANCODE_W, "w", 'w'},
        {"Cyrillic letter", SDLK_w, SDL_SCANCODE_W, "ц", 0xF6},
        {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, nullptr, 27},
        {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, nullptr, 8},
    };
    // Three seconds at 30 repeats a second, two frames a second.
    constexpr int kFrames = 6;
    constexpr int kRepeatsPerFrame = 15;
    MessageQueue& queue = MessageQueue::Thread();
    for (const Case& c : cases) {
        g_dispatched.clear();
        // One pass of the main loop's message step; what was waiting.
        auto pass = [&] {
            if (!queue.Peek()) return std::size_t{0};
            const std::size_t waiting = queue.Waiting();
            WindowMessage msg;
            do {
                if (queue.Get(msg) != 1) break;
                queue.Translate(msg);
                queue.Dispatch(msg);
            } while (queue.MoreInPass());
            return waiting;
        };
        auto push = [](SDL_Event e) { EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); };
        for (int frame = 0; frame < kFrames; ++frame) {
            for (int i = 0; i < kRepeatsPerFrame; ++i) {
                // Only the first keystroke of the whole hold is a press; every later one is an
                // auto-repeat.
                const bool repeat = frame > 0 || i > 0;
                push(Key(m_window, c.sym, c.code, KMOD_NONE, repeat ? 1 : 0));
                if (c.text) push(Text(m_window, c.text));
            }
            // The first frame holds the key's press too.
            EXPECT_EQ(pass(), frame == 0 ? 2u : 1u) << c.name << " frame " << frame;
        }
        push(Key(m_window, c.sym, c.code, KMOD_NONE, 0, SDL_KEYUP));
        push(WindowEvent(m_window, SDL_WINDOWEVENT_CLOSE));
        // Capped at 200 passes so that the test ends even if the close never arrives; at most 2
        // are expected.
        int passes = 0;
        auto closed = [&] {
            return std::any_of(g_dispatched.begin(), g_dispatched.end(),
                               [](const WindowMessage& m) { return m.message == WM_CLOSE; });
        };
        while (!closed() && passes < 200) {
            pass();
            ++passes;
        }
        EXPECT_TRUE(closed()) << c.name;
        EXPECT_LE(passes, 2) << c.name;
        int typed = 0, characters = 0;
        for (const WindowMessage& m : g_dispatched) {
            if (m.message != WM_CHAR) continue;
            EXPECT_EQ(m.wParam, c.ch) << c.name;
            // Each character counts for as many keystrokes as the repeat count in its lParam.
            typed += int(m.lParam & KEY_REPEAT_COUNT_MASK);
            ++characters;
        }
        EXPECT_EQ(typed, kFrames * kRepeatsPerFrame) << c.name;
        EXPECT_LE(characters, kFrames) << c.name;
    }
}
