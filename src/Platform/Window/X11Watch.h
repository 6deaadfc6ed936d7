// Platform-private: what the X server knows of our windows and SDL does not
// tell. Any X client may destroy a window of ours (a tool closing windows, a
// session going down); SDL reports no event for it, and every later request
// about the window earns an X error, which Xlib's default handler answers by
// ending the process. Here the window layer learns of the destruction, from
// the DestroyNotify event or from an error naming the vanished window, and
// those errors stop being fatal. A lost connection ends the process through
// DisplayLoss.h. It also reads the frame a window manager puts round a
// window. Nothing happens under other video drivers.
#pragma once

#include <SDL2/SDL.h>

namespace plat {

// Under the X11 video driver, has a lost connection to the X server end the
// process through EndOnDisplayLoss (DisplayLoss.h) rather than Xlib's own
// exit. Called once video has started; later calls do nothing.
void WatchX11Connection();

// Starts watching an SDL window when it is an X11 window: selects nothing new
// (SDL already asks for its structure events) but has SDL pass the X events
// on and puts our error handler before the one in place. Returns the window's
// X id, 0 when it is not an X11 window.
unsigned long WatchX11Window(SDL_Window* sdl);

// WatchX11Window's record of one X window, by its id, on the connection
// (an Xlib Display): an id watched again (the server gives a destroyed
// window's id to a new one) starts afresh, neither gone nor let go.
void WatchX11Id(unsigned long xid, void* display);

// Takes a window-manager event of SDL's queue: a DestroyNotify of a watched
// window marks it gone.
void NoteX11Event(const SDL_Event& event);

// Whether the X window with this id has been destroyed by someone else.
bool X11WindowGone(unsigned long xid);

// Asks the X server, in a round trip, whether a watched window is still
// there: one another program destroyed is marked gone at once, before its
// DestroyNotify is read. For what must not meet a destroyed window (drawing
// into it). True for a window not watched, and under other drivers.
bool X11WindowThere(unsigned long xid);

// Tells that the game has let a watched window go (its record freed after it
// was destroyed by someone else): the requests about no window at all made
// from now on are no longer excused for the window's absence. A window that
// is not gone is one the game destroyed itself: its destruction, reported
// after, excuses nothing but errors that name the window itself.
void ReleaseX11Window(unsigned long xid);

// Whether an X error is one the watch lets pass: any error about a watched
// window that is gone or that the game has let go (another program may
// destroy it while the game's last requests about it are in flight); and "no
// such window or drawable" (noSuchWindow) about
// no window at all (resource 0) on a request made between a watched window's
// going and the game letting it go, which SDL builds from the empty answers
// about the window. serial is the failing request's.
bool ExcusedX11Error(bool noSuchWindow, unsigned long resource, unsigned long serial);

// Under a window manager that frames the window: the frame's extents beside
// the client area (left, right, top, bottom), waiting for the manager to
// tell them after the window is mapped, at most a second. False without a
// window manager, under other drivers, or when none are told.
bool X11FrameExtents(SDL_Window* sdl, int extents[4]);

// Asks for the window's frame to have its top-left corner at the point of the
// screen (the window's gravity is north-west).
void MoveX11Frame(SDL_Window* sdl, int x, int y);

// Whether the key is down on the keyboard now, as the X server of the
// window has it: 1 down, 0 up, -1 when it cannot tell (another driver, a key
// the server has no code for). SDL lets every held key go when its
// keyboard focus leaves its windows, and takes the key's next repeat for a
// new press; only the server tells a real release. Return, keypad Enter,
// Escape, Space and F4 are known.
int X11KeyDown(SDL_Window* sdl, SDL_Keycode key);

} // namespace plat
