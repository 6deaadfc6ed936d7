// The volume law of sound effects, music and video soundtracks: a volume v
// from 0 to 1 becomes int(-7000 x (1 - v)^4) hundredths of a decibel,
// truncated toward zero. Full volume is 0; silence is -7000, which is faint,
// not mute. Volumes outside 0..1 (and anything that is not a number) count as
// the nearer end, so the law never climbs above full or below -7000.
#pragma once

#include <cstdint>

std::int32_t VolumeToHundredthsDb(float volume);
