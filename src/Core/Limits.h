// Bounds on the settings and on the frame timer's tempo. A value past one,
// from "config.cfg" or from a script, is held to it (a screen size the game
// cannot show plays at the default) and told once through
// KIRVALEST_TRACE=data. The defaults and everything the demo sets lie inside.
#pragma once

#include <cstdint>

// The sound and music volumes: 0 is the quietest, 1 full volume, the range
// the volume law reads.
constexpr float MIN_VOLUME = 0.0f;
constexpr float MAX_VOLUME = 1.0f;

// The pointer's speed ("mouse"): the mouse moves the pointer by (speed + 1)
// times its own movement, so 0 is the mouse's own pace and 2 three times it,
// the range the options screen offers. Below 0 the pointer slows to a stop
// and then runs backward; far above 2 it jumps from edge to edge.
constexpr float MIN_MOUSE_SPEED = 0.0f;
constexpr float MAX_MOUSE_SPEED = 2.0f;

// The smallest screen the game is drawn for, which is also the size it falls
// back to when the configured one is smaller or larger than the display.
constexpr std::int32_t MIN_SCREEN_WIDTH = 640;
constexpr std::int32_t MIN_SCREEN_HEIGHT = 480;
// The widest or tallest desktop any display shows, several of the largest
// side by side included: a screen width or height past it is no size a
// player can have meant, and the file gets the fallback in its place.
constexpr std::int32_t MAX_SCREEN_SIDE = 32768;

// The largest tempo (time scale) a script can set: a frame of a second then
// lasts 100 s of game time, which every clock steps through within its own
// bound, while the timer's frame delta stays far inside the float's range
// whatever the frame's real length.
constexpr float MAX_TIME_SCALE = 100.0f;
