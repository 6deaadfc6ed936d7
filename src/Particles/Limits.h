// Bounds on the work particle data can ask for in one frame. Each lies far
// above anything the game's own files do; what passes one is told through
// KIRVALEST_TRACE=data.
#pragma once

#include <cstdint>

// Emissions of one particle system in one update. A thousand emissions a
// second through a frame of a quarter second is 250. When more are due (an
// interval so small, or a frame so long), the ticks past the bound emit
// nothing but still deal their damage, in one sum, and the accumulator keeps
// what is left of the last interval; a system whose lifetime ends among them
// stops in that frame.
constexpr std::int32_t MAX_EMISSIONS_PER_UPDATE = 256;

// Ticks past MAX_EMISSIONS_PER_UPDATE whose damage one update accounts: a
// thousand ticks a second for over a quarter of an hour. Only a frame of an
// enormous tempo, or an interval too small to count, is due more; it deals
// this many ticks' damage and the rest of its time is dropped, but a lifetime
// that ends within that time still stops the system in that frame.
constexpr std::int32_t MAX_DAMAGE_TICKS_PER_UPDATE = 1000000;
