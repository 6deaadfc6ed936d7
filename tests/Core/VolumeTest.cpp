// The volume law shared by sounds, music and video.
#include "Core/Volume.h"

#include <gtest/gtest.h>

#include <limits>

TEST(VolumeLaw, HundredthsOfADecibelTruncatedAndKeptInsideTheLaw)
{
    struct Case {
        float volume;
        std::int32_t hundredths;
    };
    // Volumes outside [0, 1] are clamped first: 3 reads as full volume, 0, while -1 and NaN read
    // as silence, -7000.
    const Case cases[] = {
        {1.0f, 0},       {0.5f, -437},  {0.25f, -2214}, {0.0f, -7000},
        {0.9f, 0},       {0.75f, -27},  {3.0f, 0},      {-1.0f, -7000},
        {std::numeric_limits<float>::quiet_NaN(), -7000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VolumeToHundredthsDb(c.volume), c.hundredths) << c.volume;
}
