/*
 * Converts between DXT1, DXT3 and DXT5 blocks and 32-bit pixels stored as B, G, R, A bytes.
 * Decompression walks the level's blocks in row order, decodes each into a 64-byte scratch block
 * and copies only the part that lies inside the image. Compression gathers each 4x4 block as R, G,
 * B, A with the edges repeated, then hands it to stb_dxt. Two cases are handled here instead: DXT1
 * blocks with transparent pixels get a three-colour encoder of their own, and the DXT3 alpha
 * nibbles are packed here. Nothing is shared between calls.
 */
#include "Platform/D3DX/DxtCodec.h"

#include <stb_dxt.h>

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

// Channels are ints so that palette sums such as 2 * b0 + b1 cannot wrap before they are narrowed
// to bytes.
struct Bgra {
    int b, g, r, a;
};

// Widens a 5:6:5 value by copying each channel's top bits into the freed low bits, so 31 becomes
// 255 (248 | 7), 63 becomes 255 and 0 stays 0; alpha is always opaque.
Bgra Expand565(unsigned v)
{
    const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return {(b << 3) | (b >> 2), (g << 2) | (g >> 4), (r << 3) | (r >> 2), 255};
}

unsigned Read16(const std::uint8_t* p)
{
    return unsigned(p[0]) | (unsigned(p[1]) << 8);
}

// The colour half of every DXT block. DXT3 and DXT5 always use the
// four-colour mode; DXT1 switches to three colours and transparent black
// when the first endpoint is not the larger one.
void DecodeColorBlock(const std::uint8_t* block, bool dxt1, std::uint8_t out[64])
{
    const unsigned c0 = Read16(block), c1 = Read16(block + 2);
    Bgra pal[4];
    pal[0] = Expand565(c0);
    pal[1] = Expand565(c1);
    // The packed 16-bit values pick the mode, so for DXT1 equal endpoints also fall into the
    // three-colour branch.
    if (!dxt1 || c0 > c1) {
        pal[2] = {(2 * pal[0].b + pal[1].b) / 3, (2 * pal[0].g + pal[1].g) / 3, (2 * pal[0].r + pal[1].r) / 3,
                  255};
        pal[3] = {(pal[0].b + 2 * pal[1].b) / 3, (pal[0].g + 2 * pal[1].g) / 3, (pal[0].r + 2 * pal[1].r) / 3,
                  255};
    } else {
        pal[2] = {(pal[0].b + pal[1].b) / 2, (pal[0].g + pal[1].g) / 2, (pal[0].r + pal[1].r) / 2, 255};
        // Index 3 in three-colour mode is transparent black, the only way a DXT1 block carries
        // alpha.
        pal[3] = {0, 0, 0, 0};
    }
    // Sixteen 2-bit palette indices, little-endian, with pixel 0 in the lowest two bits; each loop
    // step shifts the next one down.
    std::uint32_t bits = std::uint32_t(block[4]) | (std::uint32_t(block[5]) << 8) |
                         (std::uint32_t(block[6]) << 16) | (std::uint32_t(block[7]) << 24);
    for (int i = 0; i < 16; ++i, bits >>= 2) {
        const Bgra& c = pal[bits & 3];
        out[i * 4 + 0] = std::uint8_t(c.b);
        out[i * 4 + 1] = std::uint8_t(c.g);
        out[i * 4 + 2] = std::uint8_t(c.r);
        out[i * 4 + 3] = std::uint8_t(c.a);
    }
}

// Writes only byte 3 of each pixel, so it must run after DecodeColorBlock, whose opaque alpha it
// replaces.
void DecodeDxt5Alpha(const std::uint8_t* block, std::uint8_t out[64])
{
    const int a0 = block[0], a1 = block[1];
    int pal[8] = {a0, a1};
    // When a0 is greater than a1 there are six interpolated steps; for a0 = 255 and a1 = 0 the
    // first is 6 * 255 / 7 = 218. Otherwise there are four steps plus the fixed values 0 and 255.
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i)
            pal[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i < 5; ++i)
            pal[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= std::uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i, bits >>= 3)
        out[i * 4 + 3] = std::uint8_t(pal[bits & 7]);
}

// Gathers the 4x4 block at (bx, by) as R, G, B, A (the order stb_dxt
// takes), repeating the last column and row past the edges.
void GatherBlockRgba(const std::uint8_t* bgra, UINT width, UINT height, UINT bx, UINT by,
                     std::uint8_t out[64])
{
    // Needs width and height above zero. Past the edge the index is clamped, so in a 6-wide image
    // the block at bx = 1 reads columns 4, 5, 5, 5.
    for (UINT y = 0; y < 4; ++y) {
        const UINT sy = std::min(by * 4 + y, height - 1);
        for (UINT x = 0; x < 4; ++x) {
            const UINT sx = std::min(bx * 4 + x, width - 1);
            const std::uint8_t* p = bgra + (std::size_t(sy) * width + sx) * 4;
            std::uint8_t* q = out + (y * 4 + x) * 4;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
    }
}

// Rounds each 8-bit channel to the nearest 5- or 6-bit step; for example, 128 gives (128 * 31 +
// 127) / 255 = 16.
unsigned Pack565(int r, int g, int b)
{
    return unsigned(((r * 31 + 127) / 255) << 11) | unsigned(((g * 63 + 127) / 255) << 5) |
           unsigned((b * 31 + 127) / 255);
}

// DXT1 with punch-through alpha: stb_dxt only writes four-colour blocks,
// so blocks with transparent pixels get the three-colour mode here, with
// the endpoints at the ends of the opaque pixels' luminance range.
void CompressDxt1Transparent(const std::uint8_t rgba[64], std::uint8_t out[8])
{
    // Only pixels with alpha of 128 or more count; the weights 2, 4, 1 apply to R, G, B.
    int lo = -1, hi = -1, loL = 1 << 30, hiL = -1;
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t* p = rgba + i * 4;
        if (p[3] < 128) continue;
        const int l = p[0] * 2 + p[1] * 4 + p[2];
        if (l < loL) loL = l, lo = i;
        if (l > hiL) hiL = l, hi = i;
    }
    unsigned c0 = 0, c1 = 0;
    // With every pixel transparent, lo stays -1 and both endpoints are 0, so each pixel below gets
    // index 3.
    if (lo >= 0) {
        c0 = Pack565(rgba[lo * 4], rgba[lo * 4 + 1], rgba[lo * 4 + 2]);
        c1 = Pack565(rgba[hi * 4], rgba[hi * 4 + 1], rgba[hi * 4 + 2]);
        // Keeping c0 no greater than c1 is what makes a decoder read the block in three-colour
        // mode, equal endpoints included.
        if (c0 > c1) std::swap(c0, c1);
    }
    const Bgra e0 = Expand565(c0), e1 = Expand565(c1);
    const Bgra pal[3] = {e0, e1, {(e0.b + e1.b) / 2, (e0.g + e1.g) / 2, (e0.r + e1.r) / 2, 255}};
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t* p = rgba + i * 4;
        // Stays at index 3 (transparent black) unless the pixel is opaque enough; then it takes
        // the nearest of the three colours by squared distance.
        std::uint32_t index = 3;
        if (p[3] >= 128) {
            int best = 1 << 30;
            for (std::uint32_t k = 0; k < 3; ++k) {
                const int dr = pal[k].r - p[0], dg = pal[k].g - p[1], db = pal[k].b - p[2];
                const int d = dr * dr + dg * dg + db * db;
                if (d < best) best = d, index = k;
            }
        }
        bits |= index << (2 * i);
    }
    out[0] = std::uint8_t(c0);
    out[1] = std::uint8_t(c0 >> 8);
    out[2] = std::uint8_t(c1);
    out[3] = std::uint8_t(c1 >> 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = std::uint8_t(bits >> (8 * i));
}

} // namespace

// DXT3 and DXT5 blocks hold 8 alpha bytes followed by an 8-byte colour block; any other format
// yields 16 zero pixels.
void DecodeDxtBlock(D3DFORMAT format, const std::uint8_t* block, std::uint8_t bgra[64])
{
    switch (format) {
    case D3DFMT_DXT1:
        DecodeColorBlock(block, true, bgra);
        break;
    case D3DFMT_DXT3:
        DecodeColorBlock(block + 8, false, bgra);
        for (int i = 0; i < 16; ++i) {
            // Two 4-bit alphas per byte, low nibble first; multiplying by 17 maps 15 to 255.
            const int nibble = (block[i / 2] >> ((i & 1) * 4)) & 15;
            bgra[i * 4 + 3] = std::uint8_t(nibble * 17);
        }
        break;
    case D3DFMT_DXT5:
        DecodeColorBlock(block + 8, false, bgra);
        DecodeDxt5Alpha(block, bgra);
        break;
    default:
        std::memset(bgra, 0, 64);
        break;
    }
}

bool DecompressDxt(D3DFORMAT format, UINT width, UINT height, const std::uint8_t* data, std::size_t size,
                   std::vector<std::uint8_t>& bgra)
{
    if (!IsDxtFormat(format) || width == 0 || height == 0 || size < LevelBytes(format, width, height))
        return false;
    const UINT blockBytes = DxtBlockBytes(format);
    const UINT bw = (width + 3) / 4, bh = (height + 3) / 4;
    bgra.assign(std::size_t(width) * height * 4, 0);
    std::uint8_t px[64];
    for (UINT by = 0; by < bh; ++by) {
        for (UINT bx = 0; bx < bw; ++bx) {
            DecodeDxtBlock(format, data + (std::size_t(by) * bw + bx) * blockBytes, px);
            // Only rows and columns inside the image are copied; in a 6-wide level the block at bx
            // = 1 gives n = 2 pixels per row.
            for (UINT y = 0; y < 4 && by * 4 + y < height; ++y) {
                const UINT n = std::min<UINT>(4, width - bx * 4);
                std::memcpy(&bgra[((std::size_t(by) * 4 + y) * width + bx * 4) * 4], px + y * 16, n * 4);
            }
        }
    }
    return true;
}

bool CompressDxt(D3DFORMAT format, UINT width, UINT height, const std::uint8_t* bgra,
                 std::vector<std::uint8_t>& blocks)
{
    // bgra must hold width * height * 4 bytes; only the format and sizes are checked.
    if (!IsDxtFormat(format) || width == 0 || height == 0) return false;
    const UINT blockBytes = DxtBlockBytes(format);
    const UINT bw = (width + 3) / 4, bh = (height + 3) / 4;
    blocks.assign(std::size_t(bw) * bh * blockBytes, 0);
    std::uint8_t rgba[64];
    for (UINT by = 0; by < bh; ++by) {
        for (UINT bx = 0; bx < bw; ++bx) {
            GatherBlockRgba(bgra, width, height, bx, by, rgba);
            std::uint8_t* out = &blocks[(std::size_t(by) * bw + bx) * blockBytes];
            switch (format) {
            case D3DFMT_DXT1: {
                bool transparent = false;
                for (int i = 0; i < 16; ++i)
                    transparent |= rgba[i * 4 + 3] < 128;
                if (transparent)
                    CompressDxt1Transparent(rgba, out);
                else
                    stb_compress_dxt_block(out, rgba, 0, STB_DXT_HIGHQUAL);
                break;
            }
            case D3DFMT_DXT3:
                for (int i = 0; i < 16; i += 2) {
                    // Alpha is rounded to 4 bits with the even pixel in the low nibble, matching
                    // DecodeDxtBlock.
                    const int a0 = (rgba[i * 4 + 3] * 15 + 127) / 255;
                    const int a1 = (rgba[i * 4 + 7] * 15 + 127) / 255;
                    out[i / 2] = std::uint8_t(a0 | (a1 << 4));
                }
                // The colour half is then encoded from opaque pixels with stb_dxt's alpha flag
                // off, and stored after the 8 alpha bytes.
                for (int i = 0; i < 16; ++i)
                    rgba[i * 4 + 3] = 255;
                stb_compress_dxt_block(out + 8, rgba, 0, STB_DXT_HIGHQUAL);
                break;
            default:
                // Only DXT5 reaches here; with the alpha flag set, stb_dxt writes the whole
                // 16-byte block, alpha first.
                stb_compress_dxt_block(out, rgba, 1, STB_DXT_HIGHQUAL);
                break;
            }
        }
    }
    return true;
}

} // namespace plat
