// Bounds on the work particle data can ask for in one frame. Each lies far
// above anything the game's own files do; what passes one is cut short and
// told through KIRVALEST_TRACE=data.
#pragma once

#include <cstdint>

// Emissions of one particle system in one update. A thousand emissions a
// second through a frame of a quarter second is 250; an interval so small
// (or a frame so long, after SetTemp) that more are due drops the rest of the
// time instead of emitting, and damaging, without end.
constexpr std::int32_t MAX_EMISSIONS_PER_UPDATE = 256;
