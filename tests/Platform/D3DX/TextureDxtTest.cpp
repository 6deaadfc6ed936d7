#include "Platform/D3DX/DxtCodec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

using namespace plat;

namespace {

using Block = std::vector<std::uint8_t>;

const char* Name(D3DFORMAT f)
{
    return f == D3DFMT_DXT1 ? "DXT1" : f == D3DFMT_DXT3 ? "DXT3" : "DXT5";
}

std::uint32_t PixelAt(const std::uint8_t* bgra, int i)
{
    const std::uint8_t* p = bgra + i * 4;
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// Colour half of a block: two 5:6:5 endpoints and 2-bit indices, pixel 0
// in the lowest bits.
Block ColorBlock(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices)
{
    return {std::uint8_t(c0),
            std::uint8_t(c0 >> 8),
            std::uint8_t(c1),
            std::uint8_t(c1 >> 8),
            std::uint8_t(indices),
            std::uint8_t(indices >> 8),
            std::uint8_t(indices >> 16),
            std::uint8_t(indices >> 24)};
}

// Indices 0, 1, 2, 3 in the first four pixels, 0 elsewhere.
constexpr std::uint32_t kFirstRow0123 = 0 | 1 << 2 | 2 << 4 | 3 << 6;

} // namespace

TEST(TextureDxt, DecodesKnownBlocks)
{
    // Red 0xF800 and blue 0x001F expand to 255 exactly, so the
    // interpolated colours are the exact thirds and halves.
    struct Case {
        const char* name;
        D3DFORMAT format;
        Block block;
        std::array<std::uint32_t, 4> firstRow; // ARGB of pixels 0..3
    };
    Block dxt3 = {0x10, 0x32, 0, 0, 0, 0, 0, 0}; // alpha nibbles 0, 1, 2, 3
    Block color4 = ColorBlock(0xF800, 0x001F, kFirstRow0123);
    dxt3.insert(dxt3.end(), color4.begin(), color4.end());
    // DXT5 alpha, eight-value mode: 255 and 0 endpoints, indices 0, 1, 2, 7.
    Block dxt5a = {255, 0, 0 | 1 << 3 | 2 << 6, (2 >> 2) | 7 << 1, 0, 0, 0, 0};
    dxt5a.insert(dxt5a.end(), color4.begin(), color4.end());
    // Six-value mode (first endpoint not larger): indices 2 and 5 are the
    // first and last in-between values, 6 and 7 the fixed 0 and 255.
    Block dxt5b = {40, 240, 2 | 5 << 3 | (6 & 3) << 6, (6 >> 2) | 7 << 1, 0, 0, 0, 0};
    dxt5b.insert(dxt5b.end(), color4.begin(), color4.end());

    const Case cases[] = {
        {"dxt1 four colours",
         D3DFMT_DXT1,
         ColorBlock(0xF800, 0x001F, kFirstRow0123),
         {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}},
        {"dxt1 three colours and transparent",
         D3DFMT_DXT1,
         ColorBlock(0x001F, 0xF800, kFirstRow0123),
         {0xFF0000FF, 0xFFFF0000, 0xFF7F007F, 0x00000000}},
        {"dxt3 explicit alpha", D3DFMT_DXT3, dxt3, {0x00FF0000, 0x110000FF, 0x22AA0055, 0x335500AA}},
        {"dxt5 eight alphas", D3DFMT_DXT5, dxt5a, {0xFFFF0000, 0x000000FF, 0xDAAA0055, 0x245500AA}},
        {"dxt5 six alphas", D3DFMT_DXT5, dxt5b, {0x50FF0000, 0xC80000FF, 0x00AA0055, 0xFF5500AA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t out[64];
        DecodeDxtBlock(c.format, c.block.data(), out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(PixelAt(out, i), c.firstRow[i]) << "pixel " << i;
        // The rest carry index 0.
        for (int i = 4; i < 16; ++i)
            EXPECT_EQ(PixelAt(out, i) & 0xFFFFFF, c.firstRow[0] & 0xFFFFFF) << "pixel " << i;
    }
}

TEST(TextureDxt, DecompressClipsPartialBlocksAndChecksSize)
{
    // A 6x5 DXT1 level is 2x2 blocks; block (1,1) is green, the rest red.
    Block data;
    for (int b = 0; b < 4; ++b) {
        Block blk = ColorBlock(b == 3 ? 0x07E0 : 0xF800, 0, 0);
        data.insert(data.end(), blk.begin(), blk.end());
    }
    std::vector<std::uint8_t> bgra;
    ASSERT_TRUE(DecompressDxt(D3DFMT_DXT1, 6, 5, data.data(), data.size(), bgra));
    ASSERT_EQ(bgra.size(), 6u * 5 * 4);
    EXPECT_EQ(PixelAt(bgra.data(), 0), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(bgra.data(), 4 * 6 + 4), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(bgra.data(), 4 * 6 + 3), 0xFFFF0000u);

    EXPECT_FALSE(DecompressDxt(D3DFMT_DXT1, 6, 5, data.data(), data.size() - 1, bgra));
    EXPECT_FALSE(DecompressDxt(D3DFMT_DXT5, 6, 5, data.data(), data.size(), bgra));
    EXPECT_FALSE(DecompressDxt(D3DFMT_A8R8G8B8, 6, 5, data.data(), data.size(), bgra));
}

TEST(TextureDxt, CompressionRoundTripsWithinTolerance)
{
    // A colour ramp along the diagonal (a block's colours lie on a line,
    // as DXT needs) with an alpha ramp, for DXT1 a transparent corner
    // instead: compress, decompress, compare.
    const UINT w = 10, h = 7; // partial blocks on both edges
    struct Case {
        D3DFORMAT format;
        int colorTolerance, alphaTolerance;
    };
    for (const Case& c : {Case{D3DFMT_DXT5, 24, 5}, Case{D3DFMT_DXT3, 24, 9}, Case{D3DFMT_DXT1, 40, 0}}) {
        SCOPED_TRACE(Name(c.format));
        std::vector<std::uint8_t> src(w * h * 4);
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                std::uint8_t* p = &src[(y * w + x) * 4];
                p[0] = std::uint8_t(10 * (x + y));
                p[1] = std::uint8_t(15 * (x + y));
                p[2] = std::uint8_t(200 - 8 * (x + y));
                if (c.format == D3DFMT_DXT1)
                    p[3] = x < 2 && y < 2 ? 0 : 255;
                else
                    p[3] = std::uint8_t(255 - 20 * y);
            }
        std::vector<std::uint8_t> blocks, back;
        ASSERT_TRUE(CompressDxt(c.format, w, h, src.data(), blocks));
        ASSERT_EQ(blocks.size(), LevelBytes(c.format, w, h));
        ASSERT_TRUE(DecompressDxt(c.format, w, h, blocks.data(), blocks.size(), back));
        for (UINT i = 0; i < w * h; ++i) {
            const bool transparent = src[i * 4 + 3] == 0;
            if (c.format == D3DFMT_DXT1) {
                // One bit of alpha: transparent where the source was.
                const int expected = src[i * 4 + 3] < 128 ? 0 : 255;
                ASSERT_EQ(back[i * 4 + 3], expected) << "pixel " << i;
                if (transparent) continue;
            } else {
                ASSERT_LE(std::abs(back[i * 4 + 3] - src[i * 4 + 3]), c.alphaTolerance) << "pixel " << i;
            }
            for (int k = 0; k < 3; ++k)
                ASSERT_LE(std::abs(back[i * 4 + k] - src[i * 4 + k]), c.colorTolerance)
                    << "pixel " << i << " channel " << k;
        }
    }
}

TEST(TextureDxt, SolidColoursSurviveExactly)
{
    // Colours on the 5:6:5 grid come back unchanged in every format.
    std::vector<std::uint8_t> src(4 * 4 * 4);
    for (int i = 0; i < 16; ++i) {
        src[i * 4 + 0] = 0x00;
        src[i * 4 + 1] = 0xFF;
        src[i * 4 + 2] = 0xFF;
        src[i * 4 + 3] = 0xFF;
    }
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
        std::vector<std::uint8_t> blocks, back;
        ASSERT_TRUE(CompressDxt(f, 4, 4, src.data(), blocks));
        ASSERT_TRUE(DecompressDxt(f, 4, 4, blocks.data(), blocks.size(), back));
        EXPECT_EQ(back, src) << Name(f);
    }
}
