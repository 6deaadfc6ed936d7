// Texture atlases of animation frames: columns x rows cells, numbered row by
// row from the top left. The "anim" vertex effect, the plasma charge and the
// explosion cut their textures this way.
#pragma once

#include <cstdint>
#include <vector>

struct SPFrameRect {
    float left = 0;
    float top = 0;
    float right = 1;
    float bottom = 1;
};

// The largest number of cells a grid may have.
constexpr int kMaxFrameGridCells = 65536;

// Whether a grid of columns x rows cells may be built: both at least 1 and
// their product at most kMaxFrameGridCells.
bool IsFrameGridAcceptable(std::int64_t columns, std::int64_t rows);

// The cells of an acceptable grid, row by row: (c / columns, r / rows,
// (c + 1) / columns, (r + 1) / rows). Empty for a grid that is not.
std::vector<SPFrameRect> BuildFrameGrid(int columns, int rows);

// A frame number (any real number, fractions dropped towards minus
// infinity) wrapped into 0 .. count - 1; 0 for a number that is not finite
// or a count below 1.
int WrapFrameIndex(double frame, int count);
