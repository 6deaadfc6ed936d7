// Bounds on the work the level's clocks may ask for in one frame. Each lies
// far above anything the game does; what passes one is cut short and told
// through KIRVALEST_TRACE=data.
#pragma once

#include <cstdint>

// The player vehicle's fixed steps (1/60 s each) in one level update: a
// second of them. The physics world already takes at most 0.05 s of frame
// time a frame; a frame longer than a second (a script's SetTemp with a huge
// tempo) drops the steps past the limit instead of stepping without end.
constexpr std::int32_t MAX_PLAYER_STEPS_PER_UPDATE = 60;
