// Bounds on the work the level's clocks may ask for in one frame. Each lies
// far above anything the game does; what passes one is cut short and told
// through KIRVALEST_TRACE=data.
#pragma once

#include <cstdint>

// The player vehicle's fixed steps (1/60 s each) in one level update: ten
// seconds of them. The frame timer passes on whatever time a frame took, so
// a long hitch (a level loading, a machine under load) or a sped-up game
// still steps every fixed step it asks for; only a frame of more than ten
// seconds of game time (a script's SetTemp with a huge tempo) drops the steps
// past the limit instead of stepping without end.
constexpr std::int32_t MAX_PLAYER_STEPS_PER_UPDATE = 600;
