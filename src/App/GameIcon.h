// The game's icon, drawn by the program itself: a wheel on a red disc.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kGameIconSize = 32;

// kGameIconSize × kGameIconSize pixels, 0xAARRGGBB, rows from the top.
const std::vector<std::uint32_t>& GameIcon();
