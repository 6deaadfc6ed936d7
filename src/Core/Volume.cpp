/*
 * Maps a 0..1 volume to hundredths of a decibel by a fourth-power law.
 */
#include "Core/Volume.h"

std::int32_t VolumeToHundredthsDb(float volume)
{
    double v = volume;
    if (!(v > 0.0)) v = 0.0;
    if (v > 1.0) v = 1.0;
    const double rest = 1.0 - v;
    return static_cast<std::int32_t>(-7000.0 * rest * rest * rest * rest);
}
