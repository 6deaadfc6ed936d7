// Platform-private: the SDL side of a window handle, for the device and the
// other platform code that talks to SDL directly.
#pragma once

#include "Platform/System/Types.h"

#include <SDL2/SDL.h>

namespace plat {

// The SDL window behind a handle (null for an unknown or destroyed one).
SDL_Window* NativeWindow(WindowHandle window);

// The handle of the window with this SDL id (null when it is not one of ours).
WindowHandle WindowFromSdlId(Uint32 id);

// Whether another program has destroyed the window: nothing can be drawn
// in it any more (the event source posts WM_DESTROY for it).
bool WindowGone(WindowHandle window);

// A window whose destruction by another program has not been posted yet,
// marked as posted now; null when there is none.
WindowHandle TakeGoneWindow();

// The oldest window still open: the one SDL_QUIT closes.
WindowHandle MainWindow();

// Sets the GL attributes every window and context of ours is made with: a
// 3.3 core context, double-buffered, with neither depth nor stencil nor
// samples on the window's own framebuffer (the device draws into its own).
// A context must be made with the attributes its window was made with, or
// the driver refuses to make it current.
void SetGlAttributes();

} // namespace plat
