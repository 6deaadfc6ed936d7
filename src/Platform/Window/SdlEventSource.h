// Feeds the game thread's message queue from SDL's event queue.
//
// Each pass drains everything SDL has waiting, so mouse motion can never
// hold typed characters back. Only what the window procedure handles becomes
// a window message: minimise and restore (WM_SIZE), focus (WM_ACTIVATE),
// closing (WM_CLOSE) and typed characters (WM_CHAR, as Windows-1251 bytes,
// with the control characters a Windows keyboard types). Keyboard and mouse
// state stay with SDL for the input layer; the wheel is summed here.
#pragma once

#include "Platform/Window/MessageQueue.h"

namespace plat {

class SdlEventSource final : public IMessageSource {
public:
    static SdlEventSource& Instance();

    bool Pump(MessageQueue& queue) override;

    // Wheel notches summed since the last call (positive away from the user).
    int TakeWheel();
    // Forgets the summed wheel (when the last window goes).
    void Reset() { m_wheel = 0; }

private:
    int m_wheel = 0;
};

} // namespace plat
