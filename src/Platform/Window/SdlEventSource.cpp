#include "Platform/Window/SdlEventSource.h"

#include "Platform/System/Cp1251.h"
#include "Platform/Window/SdlWindow.h"
#include "Platform/Window/X11Watch.h"

#include <string_view>

namespace plat {

namespace {

// The character a key press types on Windows that SDL does not deliver as
// text: the control characters, with auto-repeat. 0 when the key types none.
unsigned ControlCharOf(const SDL_KeyboardEvent& key)
{
    const Uint16 mod = key.keysym.mod;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    // With Alt held Windows sends system characters instead; Ctrl+Alt is
    // AltGr, whose characters arrive as text.
    if (mod & KMOD_ALT) return 0;
    switch (key.keysym.sym) {
    case SDLK_BACKSPACE:
        return ctrl ? 127 : 8;
    case SDLK_TAB:
        return ctrl ? 0 : 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_ESCAPE:
        return 27;
    default:
        break;
    }
    if (!ctrl) return 0;
    const SDL_Keycode sym = key.keysym.sym;
    if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<unsigned>(sym - SDLK_a + 1);
    // A non-Latin layout gives no Latin key code: the key's position names
    // the letter, as the Windows virtual key does.
    const SDL_Scancode code = key.keysym.scancode;
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z && sym >= 0x80)
        return static_cast<unsigned>(code - SDL_SCANCODE_A + 1);
    return 0;
}

void PostTo(MessageQueue& queue, WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
            std::intptr_t lParam = 0)
{
    queue.Post(WindowMessage{window, message, wParam, lParam});
}

// A typed character; one typed by a held key's autorepeat folds into the
// same character still waiting.
void PostChar(MessageQueue& queue, WindowHandle window, std::uintptr_t ch, bool repeat)
{
    const WindowMessage msg{window, WM_CHAR, ch, KeyMessageParam(repeat)};
    if (repeat)
        queue.PostRepeat(msg);
    else
        queue.Post(msg);
}

// A key that types a character of its own: its change need not be read
// before the characters typed after it, since what it does to typed text is
// that character.
bool TypesCharacter(SDL_Keycode sym)
{
    return sym >= SDLK_SPACE && sym != SDLK_DELETE && (sym & SDLK_SCANCODE_MASK) == 0;
}

// The mouse buttons by SDL number (1 to 5), with the messages of their
// changes; the side buttons name themselves in the high word of wParam.
struct ButtonRow {
    Uint8 sdl;
    std::uint32_t down, up;
    std::uintptr_t wParam;
};
constexpr ButtonRow kButtonRows[] = {
    {SDL_BUTTON_LEFT, WM_LBUTTONDOWN, WM_LBUTTONUP, 0},
    {SDL_BUTTON_MIDDLE, WM_MBUTTONDOWN, WM_MBUTTONUP, 0},
    {SDL_BUTTON_RIGHT, WM_RBUTTONDOWN, WM_RBUTTONUP, 0},
    {SDL_BUTTON_X1, WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON1 << 16},
    {SDL_BUTTON_X2, WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON2 << 16},
};

// The message of a button change, or WM_NULL for a button without one.
WindowMessage ButtonMessage(Uint8 button, bool down)
{
    for (const ButtonRow& row : kButtonRows)
        if (row.sdl == button) return {nullptr, down ? row.down : row.up, row.wParam};
    return {};
}

// The bit of SdlEventSource's button set (SDL's number less one) that a
// button message changes, and whether it went down; 0 for another message.
std::uint32_t ButtonBit(const WindowMessage& msg, bool& down)
{
    down = false;
    for (const ButtonRow& row : kButtonRows) {
        if ((msg.message != row.down && msg.message != row.up) || (msg.wParam >> 16) != (row.wParam >> 16))
            continue;
        down = msg.message == row.down;
        return 1u << (row.sdl - 1);
    }
    return 0;
}

// Key and button changes go to the window of their event, or to the main
// window when it is none of ours: the devices read them all the same.
WindowHandle InputWindow(Uint32 sdlId)
{
    WindowHandle window = WindowFromSdlId(sdlId);
    return window ? window : MainWindow();
}

std::intptr_t SizeParam(SDL_Window* sdl)
{
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(sdl, &width, &height);
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(height & 0xFFFF) << 16) |
                                      static_cast<std::uint32_t>(width & 0xFFFF));
}

} // namespace

SdlEventSource& SdlEventSource::Instance()
{
    static SdlEventSource source;
    return source;
}

int SdlEventSource::TakeWheel()
{
    const int wheel = m_wheel;
    m_wheel = 0;
    return wheel;
}

void SdlEventSource::TakeMotion(int& dx, int& dy)
{
    dx = m_motionX;
    dy = m_motionY;
    m_motionX = m_motionY = 0;
}

void SdlEventSource::ReadKeys(std::array<bool, kKeys>& down)
{
    for (std::size_t key = 0; key < m_keys.size(); ++key) {
        // Pressed again after a read that gave it down: up now, so that the
        // reader sees the release, and the new press at the next read.
        const bool again = m_keysPressed[key] && m_keysRead[key];
        down[key] = !again && (m_keys[key] || m_keysPressed[key]);
        m_keysPressed[key] = again;
        m_keysRead[key] = down[key];
    }
}

std::uint32_t SdlEventSource::ReadButtons()
{
    const std::uint32_t again = m_buttonsPressed & m_buttonsRead;
    const std::uint32_t down = (m_buttons | m_buttonsPressed) & ~again;
    m_buttonsPressed = again;
    m_buttonsRead = down;
    return down;
}

void SdlEventSource::PostKey(MessageQueue& queue, const SDL_KeyboardEvent& key, bool down)
{
    const std::size_t code = key.keysym.scancode;
    if (code >= m_keys.size() || m_keysPosted[code] == down) return;
    m_keysPosted[code] = down;
    WindowMessage msg{InputWindow(key.windowID), std::uint32_t(down ? WM_KEYDOWN : WM_KEYUP), code};
    msg.endsPass = !TypesCharacter(key.keysym.sym);
    queue.Post(msg);
}

void SdlEventSource::PostButton(MessageQueue& queue, const SDL_MouseButtonEvent& button, bool down)
{
    WindowMessage msg = ButtonMessage(button.button, down);
    if (msg.message == WM_NULL) return;
    const std::uint32_t bit = 1u << (button.button - 1);
    if (((m_buttonsPosted & bit) != 0) == down) return;
    m_buttonsPosted = down ? (m_buttonsPosted | bit) : (m_buttonsPosted & ~bit);
    msg.window = InputWindow(button.windowID);
    msg.endsPass = true;
    queue.Post(msg);
}

void SdlEventSource::Taken(const WindowMessage& msg)
{
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        if (msg.wParam < m_keys.size()) {
            const bool down = msg.message == WM_KEYDOWN;
            if (down && !m_keys[msg.wParam]) m_keysPressed[msg.wParam] = true;
            m_keys[msg.wParam] = down;
        }
        return;
    case WM_ACTIVATE:
        if (msg.window != MainWindow()) return;
        m_focused = (msg.wParam & 0xFFFF) != WA_INACTIVE;
        // What was pressed before belongs to the time with the focus; the
        // pass before this one has read it.
        if (!m_focused) {
            m_keysPressed.fill(false);
            m_buttonsPressed = 0;
        }
        return;
    default:
        break;
    }
    bool down = false;
    if (const std::uint32_t bit = ButtonBit(msg, down)) {
        if (down) {
            m_buttonsPressed |= bit & ~m_buttons;
            m_buttons |= bit;
        } else {
            m_buttons &= ~bit;
        }
    }
}

void SdlEventSource::Reset()
{
    m_wheel = m_motionX = m_motionY = 0;
    m_keysPosted.fill(false);
    m_buttonsPosted = 0;
    m_keys.fill(false);
    m_keysPressed.fill(false);
    m_keysRead.fill(false);
    m_buttons = m_buttonsPressed = m_buttonsRead = 0;
    m_focused = true;
    m_textRepeats = false;
}

bool SdlEventSource::Pump(MessageQueue& queue)
{
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return true;

    // The last window's close button is followed by SDL_QUIT in the same
    // drain; the window procedure sees one WM_CLOSE for the pair.
    bool closePosted = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_WINDOWEVENT: {
            WindowHandle window = WindowFromSdlId(event.window.windowID);
            if (!window) break;
            switch (event.window.event) {
            case SDL_WINDOWEVENT_MINIMIZED:
                PostTo(queue, window, WM_SIZE, SIZE_MINIMIZED);
                break;
            case SDL_WINDOWEVENT_MAXIMIZED:
                PostTo(queue, window, WM_SIZE, SIZE_MAXIMIZED, SizeParam(NativeWindow(window)));
                break;
            case SDL_WINDOWEVENT_RESTORED:
                PostTo(queue, window, WM_SIZE, SIZE_RESTORED, SizeParam(NativeWindow(window)));
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED: {
                // Any resize is a WM_SIZE on Windows, and each one resets the
                // device; SDL also reports it after a maximise, which is
                // harmless.
                SDL_Window* sdl = NativeWindow(window);
                const Uint32 flags = SDL_GetWindowFlags(sdl);
                if (flags & SDL_WINDOW_MINIMIZED) break;
                PostTo(queue, window, WM_SIZE,
                       (flags & SDL_WINDOW_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED, SizeParam(sdl));
                break;
            }
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                PostTo(queue, window, WM_ACTIVATE, WA_ACTIVE);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST: {
                // The devices read what came before it while they could.
                WindowMessage msg{window, WM_ACTIVATE, WA_INACTIVE};
                msg.startsPass = window == MainWindow();
                queue.Post(msg);
                break;
            }
            case SDL_WINDOWEVENT_CLOSE:
                PostTo(queue, window, WM_CLOSE, 0);
                if (window == MainWindow()) closePosted = true;
                break;
            default:
                break;
            }
            break;
        }
        case SDL_QUIT:
            if (!closePosted) {
                if (WindowHandle main = MainWindow()) {
                    PostTo(queue, main, WM_CLOSE, 0);
                    closePosted = true;
                }
            }
            break;
        case SDL_TEXTINPUT: {
            WindowHandle window = WindowFromSdlId(event.text.windowID);
            if (!window) break;
            const std::string_view text(event.text.text);
            std::size_t pos = 0;
            while (pos < text.size()) {
                const int byte = UnicodeToCp1251(DecodeUtf8(text, pos));
                PostChar(queue, window, byte < 0 ? '?' : static_cast<std::uintptr_t>(byte), m_textRepeats);
            }
            m_textRepeats = false;
            break;
        }
        case SDL_KEYUP:
            PostKey(queue, event.key, false);
            m_textRepeats = false;
            break;
        case SDL_MOUSEMOTION:
            m_motionX += event.motion.xrel;
            m_motionY += event.motion.yrel;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            PostButton(queue, event.button, event.type == SDL_MOUSEBUTTONDOWN);
            break;
        case SDL_KEYDOWN: {
            PostKey(queue, event.key, true);
            // The text SDL sends after a key press is what that press typed.
            m_textRepeats = event.key.repeat != 0;
            WindowHandle window = WindowFromSdlId(event.key.windowID);
            if (!window) break;
            if (unsigned ch = ControlCharOf(event.key)) PostChar(queue, window, ch, m_textRepeats);
            break;
        }
        case SDL_SYSWMEVENT:
            NoteX11Event(event);
            break;
        case SDL_MOUSEWHEEL: {
            int notches = event.wheel.y;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            m_wheel += notches;
            break;
        }
        default:
            break;
        }
    }
    // A window destroyed by another program (its DestroyNotify above, or an
    // X error that named it) is destroyed for the game too, once.
    while (WindowHandle gone = TakeGoneWindow())
        PostTo(queue, gone, WM_DESTROY, 0);
    return true;
}

} // namespace plat
