/*
 * Builds the game icon once, in code: a grey hub and spokes, a dark tyre and a red rim, on a
 * transparent background.
 */
#include "App/GameIcon.h"

#include <cmath>

const std::vector<std::uint32_t>& GameIcon()
{
    // Built on the first call only. Later calls return the same vector.
    static const std::vector<std::uint32_t> pixels = [] {
        std::vector<std::uint32_t> out(kGameIconSize * kGameIconSize, 0);
        const float centre = (kGameIconSize - 1) * 0.5f;
        for (int y = 0; y < kGameIconSize; ++y) {
            for (int x = 0; x < kGameIconSize; ++x) {
                const float dx = float(x) - centre, dy = float(y) - centre;
                const float r = std::sqrt(dx * dx + dy * dy);
                std::uint32_t colour = 0;
                // The centre is 15.5. Pixel (15,15) has r ≈ 0.71 and is hub. Spokes are the
                // columns and rows within 1.2 of the centre, which are 15 and 16. Anything with r
                // of 15.5 or more stays 0, which is transparent.
                if (r < 4.0f)
                    colour = 0xFFB8BCC8; // hub
                else if (r < 9.0f)
                    colour = (std::fabs(dx) < 1.2f || std::fabs(dy) < 1.2f) ? 0xFFB8BCC8 : 0xFF202028; // spokes
                else if (r < 13.0f)
                    colour = 0xFF18181C; // tyre
                else if (r < 15.5f)
                    colour = 0xFFD02018; // the red disc's rim
                out[std::size_t(y * kGameIconSize + x)] = colour;
            }
        }
        return out;
    }();
    return pixels;
}
