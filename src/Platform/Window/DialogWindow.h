// What the dialog host's files share about a dialog on the screen: its
// window, the rectangles its last frame drew, and the stack of open dialogs
// (DialogHost.cpp draws and runs them; DialogTestDriving.cpp feeds them
// synthetic input). Included only by those files.
#pragma once

#include "Platform/Window/DialogHost.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace plat::dialog_window {

struct Rect {
    float x0, y0, x1, y1;
};

struct DialogWindow {
    CDialog* dialog = nullptr;
    SDL_Window* sdl = nullptr;
    Uint32 windowId = 0;
    unsigned long xid = 0; // the X window behind it, 0 under other drivers
    bool goneTold = false; // its destruction by another program seen
    SDL_GLContext gl = nullptr;
    ImGuiContext* imgui = nullptr;
    bool rendererReady = false;
    std::map<std::size_t, GLuint> textures; // by control index
    std::map<int, Rect> controlRects;
    std::map<std::pair<int, int>, Rect> itemRects; // items of the open list
    int openList = -1;                             // the list dropped down in the last frame
    int closeList = -1;                            // the list a key closed, to close in the next frame
    // The list Alt+Down or F4 asked to drop down, opened in the next frame.
    int openRequest = -1;
    // The row of the open list the keyboard lights (where it opened: the
    // selected one), and whether a key moved it since the last frame.
    int listHot = -1;
    bool hotMoved = false;
    // The row of the open list under the pointer in the last frame, -1 for
    // none.
    int pointedRow = -1;
    // The push button or box a held Space arms: shown pushed, pressed when
    // Space is let go with the focus still on it; -1 for none.
    int spaceArmed = -1;
    // The keys that act once a press held down when the dialog took the
    // keyboard (at its opening, or back from a dialog it opened): a press
    // that began before does nothing here, whatever SDL makes of it.
    std::vector<SDL_Keycode> heldBefore;
    // The keys that act once a press its events showed going down and not
    // yet up, with those held in the dialog it took the keyboard from.
    std::vector<SDL_Keycode> keysDown;
    std::string screenshot;
    int frames = 0;
    // The times its modal loop has waited for an event (or a timeout).
    int wakes = 0;
    // The frames still owed: something changed (input, an exposure, an
    // action, the dialog's opening) and the toolkit settles over a few
    // frames. A window that owes none draws nothing.
    int owed = 0;
    // What the last frame drew, as a digest, and how many frames in a row
    // have drawn something new: the window draws on until two frames agree.
    std::uint64_t drawn = 0;
    int changedInRow = 0;
    std::string title; // as last given to the window
    Uint64 lastTicks = 0;
    // What the player did during a frame, carried out once the frame is over
    // (a procedure may open another dialog, which runs frames of its own).
    std::vector<std::function<void()>> actions;
};

// The dialogs on the screen, the one with the input last.
std::vector<DialogWindow*>& Stack();
DialogFrameHook& FrameHook();
// The window showing a dialog; null when it is not on the screen.
DialogWindow* WindowOf(const CDialog& dialog);
// The dialog takes the keyboard, with the keys seen down in the dialog that
// had it: no Space it held arms anything, and the keys held down now press
// nothing in it until they are let go.
void TakeKeyboard(DialogWindow* w, const std::vector<SDL_Keycode>& keysDown);
// Whether the window is losing the keyboard: SDL has queued the loss for it
// (right behind the releases it makes up for the keys still held).
bool LosesKeyboard(const DialogWindow* w);
// The keys held when it took the keyboard that are let go now act again.
void ForgetKeysLetGo(DialogWindow* w);
// Something the window shows may have changed: it draws the frames that
// show it and settle.
void Stir(DialogWindow* w);

} // namespace plat::dialog_window
