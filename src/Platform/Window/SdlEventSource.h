// Feeds the game thread's message queue from SDL's event queue.
//
// Each pass drains everything SDL has waiting, so mouse motion can never
// hold typed characters back. What the window procedure handles becomes a
// window message: minimise and restore (WM_SIZE), focus (WM_ACTIVATE),
// closing (WM_CLOSE), destruction by another program (WM_DESTROY, X11 only)
// and typed characters (WM_CHAR, as Windows-1251 bytes, with the control
// characters a Windows keyboard types; a held key's autorepeat folds into
// its character still waiting, whose repeat count grows, as on Windows).
//
// What the input devices read is kept here too, from the same events, so
// that a synthetic event reaches the game exactly as a real one does: keys
// down, summed mouse motion and wheel, buttons held and the main window's
// focus. A key or button change and a focus change is a message of its own
// (WM_KEYDOWN, WM_KEYUP, the button messages, WM_ACTIVATE) and reaches the
// devices when the queue hands that message out, in order with the
// characters (MessageQueue.h): a key that types no character (Enter,
// Backspace, Escape, the arrows, Shift) and a mouse button end their pass,
// and the loss of the focus begins one. The devices are read once a frame,
// and a press shorter than a frame still counts: a key or button that went
// down since the last read reads as down in that read, however soon it came
// up again, and one that read down then and has been let go and pressed
// again since reads up first and down at the next read. When the focus
// goes, the presses not yet read are dropped (the pass before it has read
// them); keys and buttons stay as their events leave them.
#pragma once

#include "Platform/Window/MessageQueue.h"

#include <array>
#include <cstdint>

struct SDL_KeyboardEvent;
struct SDL_MouseButtonEvent;

namespace plat {

class SdlEventSource final : public IMessageSource {
public:
    static SdlEventSource& Instance();

    bool Pump(MessageQueue& queue) override;
    // A message handed out: a key, button or focus change reaches the
    // devices.
    void Taken(const WindowMessage& msg) override;

    // Wheel notches summed since the last call (positive away from the user).
    int TakeWheel();
    // Relative mouse motion summed since the last call (x right, y down).
    void TakeMotion(int& dx, int& dy);
    static constexpr int kKeys = 512;
    // One read of the keyboard, by SDL scancode (repeats change nothing),
    // with the presses since the last read.
    void ReadKeys(std::array<bool, kKeys>& down);
    // One read of the buttons, with the presses since the last read: one bit
    // per SDL button number less one (bit 0 left, 1 middle, 2 right, 3 and 4
    // the side buttons).
    std::uint32_t ReadButtons();
    // Focused from creation: not every video driver reports focus.
    bool MainWindowFocused() const { return m_focused; }
    // Forgets everything summed and held (when the last window goes).
    void Reset();

private:
    void PostKey(MessageQueue& queue, const SDL_KeyboardEvent& key, bool down);
    void PostButton(MessageQueue& queue, const SDL_MouseButtonEvent& button, bool down);

    int m_wheel = 0;
    int m_motionX = 0;
    int m_motionY = 0;
    // As the messages posted leave them, and as those taken do.
    std::array<bool, kKeys> m_keysPosted{};
    std::uint32_t m_buttonsPosted = 0;
    std::array<bool, kKeys> m_keys{};
    // Gone down since the last read of the keyboard, and what that read
    // gave; the same of the buttons.
    std::array<bool, kKeys> m_keysPressed{};
    std::array<bool, kKeys> m_keysRead{};
    std::uint32_t m_buttons = 0;
    std::uint32_t m_buttonsPressed = 0;
    std::uint32_t m_buttonsRead = 0;
    bool m_focused = true;
    // The last key press was an autorepeat: the text it types repeats too.
    bool m_textRepeats = false;
};

} // namespace plat
