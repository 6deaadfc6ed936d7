// Bounds on the work model data can ask for. Each lies far above anything
// the game's own files do; what passes one is told through
// KIRVALEST_TRACE=data.
#pragma once

#include <cstdint>

// Keys one part-animation track steps through, one at a time, in one update.
// A track of 60 keys a second through a frame of a second steps 60. When
// more are due (keys so short, or a frame so long), the update takes the
// frame's time at once: a looping track skips its whole loops and lands on
// the key the time gives, telling its target once of the wraps; a track that
// does not loop reaches its end.
constexpr std::int32_t MAX_PART_ANIMATION_STEPS = 64;

// Triangle indices one ground cell keeps, and so the size of the candidate
// buffer one terrain query fills for the physics kit: a full cell is still
// gathered whole.
constexpr std::int32_t MAX_CELL_TRIANGLES = 2000;
