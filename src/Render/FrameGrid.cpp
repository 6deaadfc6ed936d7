/*
 * Checks grid sizes, cuts an acceptable grid into rectangles in 0..1 texture space, and wraps any
 * real frame number into a valid cell index.
 */
#include "Render/FrameGrid.h"

#include <cmath>

bool IsFrameGridAcceptable(std::int64_t columns, std::int64_t rows)
{
    // Each side is bounded before the product is taken, so the 64-bit product is at most 65536 ×
    // 65536 and never overflows.
    return columns >= 1 && rows >= 1 && columns <= kMaxFrameGridCells && rows <= kMaxFrameGridCells &&
           columns * rows <= kMaxFrameGridCells;
}

std::vector<SPFrameRect> BuildFrameGrid(int columns, int rows)
{
    std::vector<SPFrameRect> cells;
    if (!IsFrameGridAcceptable(columns, rows)) return cells;
    cells.reserve(std::size_t(columns) * std::size_t(rows));
    const float width = float(columns), height = float(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            cells.push_back(
                {float(c) / width, float(r) / height, float(c + 1) / width, float(r + 1) / height});
    return cells;
}

int WrapFrameIndex(double frame, int count)
{
    if (count < 1) return 0;
    const double f = std::floor(frame);
    if (!std::isfinite(f)) return 0;
    const double n = double(count);
    // Floor-style modulo keeps negative frames in range: frame -1 with count 4 gives f = -1,
    // floor(-0.25) = -1, index = -1 + 4 = 3. The range check turns any result outside 0 .. count -
    // 1 into 0.
    const double index = f - n * std::floor(f / n);
    return index >= 0 && index < n ? int(index) : 0;
}
