// Platform-private: what the X server knows of our windows and SDL does not
// tell. Any X client may destroy a window of ours (a tool closing windows, a
// session going down); SDL reports no event for it, and every later request
// about the window earns an X error, which Xlib's default handler answers by
// ending the process. Here the window layer learns of the destruction, from
// the DestroyNotify event or from an error naming the vanished window, and
// those errors stop being fatal. Nothing happens under other video drivers.
#pragma once

#include <SDL2/SDL.h>

namespace plat {

// Starts watching an SDL window when it is an X11 window: selects nothing new
// (SDL already asks for its structure events) but has SDL pass the X events
// on and puts our error handler before the one in place. Returns the window's
// X id, 0 when it is not an X11 window.
unsigned long WatchX11Window(SDL_Window* sdl);

// Takes a window-manager event of SDL's queue: a DestroyNotify of a watched
// window marks it gone.
void NoteX11Event(const SDL_Event& event);

// Whether the X window with this id has been destroyed by someone else.
bool X11WindowGone(unsigned long xid);

} // namespace plat
