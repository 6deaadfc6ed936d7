// Feeds the game thread's message queue from SDL's event queue.
//
// Each pass drains everything SDL has waiting, so mouse motion can never
// hold typed characters back. Only what the window procedure handles becomes
// a window message: minimise and restore (WM_SIZE), focus (WM_ACTIVATE),
// closing (WM_CLOSE), destruction by another program (WM_DESTROY, X11 only)
// and typed characters (WM_CHAR, as Windows-1251 bytes,
// with the control characters a Windows keyboard types; a held key's
// autorepeat folds into its character still waiting, whose repeat count
// grows, as on Windows). What the input
// devices read is kept here too, from the same events, so that a synthetic
// event reaches the game exactly as a real one does: keys down, summed mouse
// motion and wheel, buttons held and the main window's focus.
#pragma once

#include "Platform/Window/MessageQueue.h"

#include <array>
#include <cstdint>

namespace plat {

class SdlEventSource final : public IMessageSource {
public:
    static SdlEventSource& Instance();

    bool Pump(MessageQueue& queue) override;

    // Wheel notches summed since the last call (positive away from the user).
    int TakeWheel();
    // Relative mouse motion summed since the last call (x right, y down).
    void TakeMotion(int& dx, int& dy);
    // Whether a key is down, by SDL scancode (repeats change nothing).
    bool IsKeyDown(int scancode) const
    {
        return scancode >= 0 && scancode < int(m_keys.size()) && m_keys[std::size_t(scancode)];
    }
    // Buttons held, one bit per SDL button number less one (bit 0 left,
    // 1 middle, 2 right, 3 and 4 the side buttons).
    std::uint32_t Buttons() const { return m_buttons; }
    // Focused from creation: not every video driver reports focus.
    bool MainWindowFocused() const { return m_focused; }
    // Forgets everything summed and held (when the last window goes).
    void Reset();

private:
    int m_wheel = 0;
    int m_motionX = 0;
    int m_motionY = 0;
    std::array<bool, 512> m_keys{};
    std::uint32_t m_buttons = 0;
    bool m_focused = true;
    // The last key press was an autorepeat: the text it types repeats too.
    bool m_textRepeats = false;
};

} // namespace plat
