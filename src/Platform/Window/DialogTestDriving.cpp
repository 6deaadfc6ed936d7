// Driving the dialogs from tests: synthetic clicks and keys through the
// system's event queue into a dialog's window, the frame hook and screenshots.

#include "Platform/Window/DialogWindow.h"

#include <initializer_list>
#include <utility>

namespace plat {

// ---- Test driving ----------------------------------------------------------

void SetDialogFrameHook(DialogFrameHook hook)
{
    // FrameHook returns a reference, so the new hook replaces the old one for every dialog window.
    dialog_window::FrameHook() = std::move(hook);
}

namespace {

// The pointer moved to the centre of the rectangle, then the left button
// pressed or let go as the list says.
bool PushPointerAt(const dialog_window::DialogWindow* w, const dialog_window::Rect& r,
                   std::initializer_list<Uint32> buttons)
{
    // The centre is truncated to whole pixels: a rectangle from 10 to 15 gives 12.
    const Sint32 x = static_cast<Sint32>((r.x0 + r.x1) * 0.5f);
    const Sint32 y = static_cast<Sint32>((r.y0 + r.y1) * 0.5f);
    // The motion goes first, so the window knows where the pointer is when the button events reach
    // it.
    SDL_Event e{};
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.windowID = w->windowId;
    e.motion.x = x;
    e.motion.y = y;
    // A failed push stops here and gives false; events already pushed stay in the queue.
    if (SDL_PushEvent(&e) < 0) return false;
    for (Uint32 type : buttons) {
        SDL_Event b{};
        b.button.type = type;
        b.button.windowID = w->windowId;
        b.button.button = SDL_BUTTON_LEFT;
        // The state follows the event type, so a list holding only SDL_MOUSEBUTTONUP lets the
        // button go without pressing it.
        b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = x;
        b.button.y = y;
        if (SDL_PushEvent(&b) < 0) return false;
    }
    return true;
}

bool PushClickAt(const dialog_window::DialogWindow* w, const dialog_window::Rect& r)
{
    // Down then up at one spot makes a full left click.
    return PushPointerAt(w, r, {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)});
}

// The item's rectangle in the last frame; null when its list is not open.
const dialog_window::Rect* ListItem(const dialog_window::DialogWindow* w, int controlId, int index)
{
    // The rectangles come from the last frame drawn, so a list opened by an event not yet handled
    // has none yet.
    if (!w || w->openList != controlId) return nullptr;
    auto it = w->itemRects.find({controlId, index});
    return it != w->itemRects.end() ? &it->second : nullptr;
}

} // namespace

bool PushDialogClick(const CDialog& dialog, int controlId)
{
    const dialog_window::DialogWindow* w = dialog_window::WindowOf(dialog);
    if (!w) return false;
    auto it = w->controlRects.find(controlId);
    // False when the dialog is not on the screen or the last frame drew no rectangle for that
    // control.
    return it != w->controlRects.end() && PushClickAt(w, it->second);
}

bool PushDialogListItemClick(const CDialog& dialog, int controlId, int index)
{
    const dialog_window::DialogWindow* w = dialog_window::WindowOf(dialog);
    const dialog_window::Rect* item = ListItem(w, controlId, index);
    return item && PushClickAt(w, *item);
}

bool PushDialogListItemPointer(const CDialog& dialog, int controlId, int index, bool buttonDown)
{
    const dialog_window::DialogWindow* w = dialog_window::WindowOf(dialog);
    const dialog_window::Rect* item = ListItem(w, controlId, index);
    // Pushes only one half of a click, so a test can press on one row and let go on another.
    return item &&
           PushPointerAt(w, *item, {buttonDown ? Uint32(SDL_MOUSEBUTTONDOWN) : Uint32(SDL_MOUSEBUTTONUP)});
}

bool DialogListItemRect(const CDialog& dialog, int controlId, int index, int rect[4])
{
    const dialog_window::Rect* item = ListItem(dialog_window::WindowOf(dialog), controlId, index);
    if (!item) return false;
    // The corners are truncated to int and stored as x0, y0, x1, y1.
    rect[0] = static_cast<int>(item->x0);
    rect[1] = static_cast<int>(item->y0);
    rect[2] = static_cast<int>(item->x1);
    rect[3] = static_cast<int>(item->y1);
    return true;
}

bool IsDialogListOpen(const CDialog& dialog, int controlId)
{
    const dialog_window::DialogWindow* w = dialog_window::WindowOf(dialog);
    // Reflects the last frame, not events still waiting in the queue.
    return w && w->openList == controlId;
}

bool PushDialogKey(const CDialog& dialog, DialogKey key, DialogKeyStroke stroke)
{
    const dialog_window::DialogWindow* w = dialog_window::WindowOf(dialog);
    if (!w) return false;
    const auto [sym, mod] = [key]() -> std::pair<SDL_Keycode, Uint16> {
        switch (key) {
        case DialogKey::Enter:
            return {SDLK_RETURN, KMOD_NONE};
        case DialogKey::Escape:
            return {SDLK_ESCAPE, KMOD_NONE};
        case DialogKey::Tab:
            return {SDLK_TAB, KMOD_NONE};
        case DialogKey::ShiftTab:
            return {SDLK_TAB, KMOD_LSHIFT};
        case DialogKey::Up:
            return {SDLK_UP, KMOD_NONE};
        case DialogKey::Down:
            return {SDLK_DOWN, KMOD_NONE};
        case DialogKey::Left:
            return {SDLK_LEFT, KMOD_NONE};
        case DialogKey::Right:
            return {SDLK_RIGHT, KMOD_NONE};
        case DialogKey::Space:
            return {SDLK_SPACE, KMOD_NONE};
        case DialogKey::AltDown:
            return {SDLK_DOWN, KMOD_LALT};
        case DialogKey::AltUp:
            return {SDLK_UP, KMOD_LALT};
        case DialogKey::F4:
            return {SDLK_F4, KMOD_NONE};
        }
        // Reached only for a value outside the enum, and SDLK_UNKNOWN is then pushed.
        return {SDLK_UNKNOWN, KMOD_NONE};
    }();
    // The focus-leaving stroke is a plain release followed by a focus-lost event.
    const bool focusLeaves = stroke == DialogKeyStroke::UpAsFocusLeaves;
    if (focusLeaves) stroke = DialogKeyStroke::Up;
    // Tap pushes the press then the release, Up only the release, and Down or Repeat only the
    // press.
    const bool down = stroke != DialogKeyStroke::Up, up = stroke == DialogKeyStroke::Tap || !down;
    for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
        if (!(type == SDL_KEYDOWN ? down : up)) continue;
        SDL_Event e{};
        e.key.type = type;
        e.key.windowID = w->windowId;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        // Only a press made by the Repeat stroke is marked as autorepeat.
        e.key.repeat = stroke == DialogKeyStroke::Repeat ? 1 : 0;
        e.key.keysym.sym = sym;
        // The scancode is derived from the keycode under the current keyboard layout.
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        // Shift and Alt are given as their left-hand modifiers.
        e.key.keysym.mod = mod;
        if (SDL_PushEvent(&e) < 0) return false;
    }
    if (focusLeaves) {
        // As SDL tells it: the release it makes up, then the loss.
        SDL_Event e{};
        e.window.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        e.window.windowID = w->windowId;
        // The loss is pushed after the release, so the window sees both in that order.
        if (SDL_PushEvent(&e) < 0) return false;
    }
    return true;
}

bool PushDialogClose(const CDialog& dialog)
{
    const dialog_window::DialogWindow* w = dialog_window::WindowOf(dialog);
    if (!w) return false;
    SDL_Event e{};
    e.window.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = w->windowId;
    // This is the event SDL reports when the window manager asks a window to close, so the window
    // handles it as such a request.
    return SDL_PushEvent(&e) >= 0;
}

int DialogFramesDrawn(const CDialog& dialog)
{
    const dialog_window::DialogWindow* w = dialog_window::WindowOf(dialog);
    // -1 tells a dialog that is not on the screen apart from one that has drawn nothing.
    return w ? w->frames : -1;
}

int DialogWakes(const CDialog& dialog)
{
    const dialog_window::DialogWindow* w = dialog_window::WindowOf(dialog);
    return w ? w->wakes : -1;
}

bool RequestDialogScreenshot(const CDialog& dialog, const std::string& path)
{
    dialog_window::DialogWindow* w = dialog_window::WindowOf(dialog);
    if (!w || path.empty()) return false;
    // Only records the path on the window, replacing any path recorded before; nothing is written
    // here.
    w->screenshot = path;
    return true;
}

} // namespace plat
