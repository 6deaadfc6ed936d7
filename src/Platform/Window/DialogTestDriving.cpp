// Driving the dialogs from tests: synthetic clicks and keys through the
// system's event queue into a dialog's window, the frame hook and screenshots.

#include "Platform/Window/DialogWindow.h"

namespace plat {

// ---- Test driving ----------------------------------------------------------

void SetDialogFrameHook(DialogFrameHook hook)
{
    dialog_window::FrameHook() = std::move(hook);
}

namespace {

bool PushClickAt(const dialog_window::DialogWindow* w, const dialog_window::Rect& r)
{
    const Sint32 x = static_cast<Sint32>((r.x0 + r.x1) * 0.5f);
    const Sint32 y = static_cast<Sint32>((r.y0 + r.y1) * 0.5f);
    SDL_Event e{};
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.windowID = w->windowId;
    e.motion.x = x;
    e.motion.y = y;
    if (SDL_PushEvent(&e) < 0) return false;
    for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
        SDL_Event b{};
        b.button.type = type;
        b.button.windowID = w->windowId;
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = x;
        b.button.y = y;
        if (SDL_PushEvent(&b) < 0) return false;
    }
    return true;
}

} // namespace

bool PushDialogClick(const CDialog& dialog, int controlId)
{
    const dialog_window::DialogWindow* w = dialog_window::WindowOf(dialog);
    if (!w) return false;
    auto it = w->controlRects.find(controlId);
    return it != w->controlRects.end() && PushClickAt(w, it->second);
}

bool PushDialogListItemClick(const CDialog& dialog, int controlId, int index)
{
    const dialog_window::DialogWindow* w = dialog_window::WindowOf(dialog);
    if (!w || w->openList != controlId) return false;
    auto it = w->itemRects.find({controlId, index});
    return it != w->itemRects.end() && PushClickAt(w, it->second);
}

bool IsDialogListOpen(const CDialog& dialog, int controlId)
{
    const dialog_window::DialogWindow* w = dialog_window::WindowOf(dialog);
    return w && w->openList == controlId;
}

bool PushDialogKey(const CDialog& dialog, DialogKey key)
{
    const dialog_window::DialogWindow* w = dialog_window::WindowOf(dialog);
    if (!w) return false;
    const SDL_Keycode sym = key == DialogKey::Enter ? SDLK_RETURN : SDLK_ESCAPE;
    for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
        SDL_Event e{};
        e.key.type = type;
        e.key.windowID = w->windowId;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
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
    return SDL_PushEvent(&e) >= 0;
}

bool RequestDialogScreenshot(const CDialog& dialog, const std::string& path)
{
    dialog_window::DialogWindow* w = dialog_window::WindowOf(dialog);
    if (!w || path.empty()) return false;
    w->screenshot = path;
    return true;
}

} // namespace plat
