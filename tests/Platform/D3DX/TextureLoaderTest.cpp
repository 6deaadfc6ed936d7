/*
 * Tests the texture loader on in-memory files. TGA and DDS files are built byte by byte by the Tga
 * and Dds helpers, while PNG and JPG come from fixture files; each is read through
 * GetImageInfoFromMemory and LoadTextureFromMemory. Loaded pixels are checked by converting a
 * level to BGRA8 with ConvertLevelToBgra8 and packing one pixel as ARGB, so one check serves every
 * stored format, compressed ones included. The groups cover per-format decoding, rounding sizes up
 * to powers of two, mip chain lengths and generation, DXT compression on request, cube maps, and
 * the failure of malformed or truncated files without touching the output.
 */
#include "Platform/D3DX/TextureLoader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

using namespace plat;

namespace {

// Each int is narrowed to one char, keeping its low byte, so test bytes such as 0xFF can be
// written as plain numbers.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(char(v));
    return s;
}

// Writes v as two bytes, low byte first, matching the little-endian header fields of TGA and DDS;
// bits above 16 are dropped.
void Put16(std::string& s, unsigned v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}

// Writes a little-endian 32-bit value as two Put16 calls, low half first.
void Put32(std::string& s, unsigned v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Defaults describe a 2x2, uncompressed, 24-bit true-colour image with no colour map and no
// identification field. Tests override single fields with designated initialisers.
struct TgaDesc {
    int type = 2;
    int bits = 24;
    int width = 2;
    int height = 2;
    int descriptor = 0x20; // top-left origin
    std::string map = {};  // colour map bytes
    // Bits per colour map entry. Zero means there is no map, and Tga then writes a map type of 0.
    int mapBits = 0;
    int mapFirst = 0;
    int mapLength = -1; // from the map bytes unless set
    std::string id = {};
};

// Writes the 18-byte header, then the identification field, the map bytes and the pixels, in that
// order. Unless mapLength is set, the map length is the map byte count divided by the entry size
// rounded up to bytes: 6 map bytes at 24 bits give (24+7)/8 = 3 bytes per entry, so 2 entries.
std::string Tga(const TgaDesc& d, const std::string& pixels)
{
    std::string s;
    s.push_back(char(d.id.size()));
    s.push_back(char(d.mapBits ? 1 : 0));
    s.push_back(char(d.type));
    Put16(s, unsigned(d.mapFirst));
    Put16(s, unsigned(d.mapLength >= 0 ? d.mapLength
                      : d.mapBits      ? int(d.map.size()) / ((d.mapBits + 7) / 8)
                                       : 0));
    s.push_back(char(d.mapBits));
    Put16(s, 0);
    Put16(s, 0);
    Put16(s, unsigned(d.width));
    Put16(s, unsigned(d.height));
    s.push_back(char(d.bits));
    s.push_back(char(d.descriptor));
    return s + d.id + d.map + pixels;
}

// The pixel at (x, y) of a level as 0xAARRGGBB, whatever the format.
std::uint32_t Argb(const TextureImage& t, UINT x, UINT y, UINT level = 0, UINT face = 0)
{
    std::vector<std::uint8_t> bgra;
    const TextureLevel& l = t.Faces.at(face).at(level);
    // A failed conversion or an out-of-range coordinate records a test failure and returns 0
    // instead of reading outside the buffer.
    if (!ConvertLevelToBgra8(t.Format, l, bgra) || x >= l.Width || y >= l.Height) {
        ADD_FAILURE() << "no pixel " << x << "," << y << " in level " << level;
        return 0;
    }
    // Rows are Width pixels apart, four bytes each in B, G, R, A order; the size_t cast keeps y *
    // Width from wrapping in UINT.
    const std::uint8_t* p = &bgra[(std::size_t(y) * l.Width + x) * 4];
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// Loads as a plain 2D texture. By default it asks for one level, and D3DFMT_UNKNOWN leaves the
// format choice to the loader.
HRESULT Load(const std::string& file, TextureImage& out, UINT mips = 1, D3DFORMAT format = D3DFMT_UNKNOWN,
             std::string* error = nullptr)
{
    TextureLoadOptions options;
    options.MipLevels = mips;
    options.Format = format;
    return LoadTextureFromMemory(file.data(), file.size(), TextureKind::Tex2D, options, out, error);
}

// Reads a fixture from the textures folder under the test data directory.
std::string Fixture(const char* name)
{
    return kvtest::ReadWholeFile(kvtest::DataDir() / "textures" / name);
}

} // namespace

// ---------------------------------------------------------------------------
// TGA, BMP, PNG, JPG

TEST(TextureLoader, TgaPixelFormats)
{
    // 2x2 images, top-left origin. `first` and `last` are the top-left and
    // bottom-right pixels as ARGB.
    struct Case {
        // info is the format GetImageInfoFromMemory reports for the file, and loaded is the format
        // the texture ends up in. For example, 24-bit sources report R8G8B8 but load as X8R8G8B8.
        const char* name;
        TgaDesc desc;
        std::string pixels;
        D3DFORMAT info, loaded;
        std::uint32_t first, last;
    };
    // Worked cases: 24-bit pixels are stored B, G, R, so bytes 1, 2, 3 read as 0xFF030201. The
    // 16-bit bytes 0x1F, 0x80 form the word 0x801F, whose top bit is alpha and whose low five bits
    // are full blue, giving 0xFF0000FF. With the map starting at 5, indices 5 and 6 pick its first
    // and second entries. Run byte 0x82 repeats one pixel 3 times, and 0x00 starts a raw packet of
    // 1 pixel, filling all four.
    const Case cases[] = {
        {"24-bit",
         {},
         Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         D3DFMT_R8G8B8,
         D3DFMT_X8R8G8B8,
         0xFF030201,
         0xFF0C0B0A},
        {"32-bit",
         {.bits = 32, .descriptor = 0x28},
         Bytes({1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 9, 10, 11, 12}),
         D3DFMT_A8R8G8B8,
         D3DFMT_A8R8G8B8,
         0x04030201,
         0x0C0B0A09},
        {"16-bit with alpha bit",
         {.bits = 16, .descriptor = 0x21},
         Bytes({0x1F, 0x80, 0, 0, 0, 0, 0xE0, 0x03}),
         D3DFMT_A1R5G5B5,
         D3DFMT_A1R5G5B5,
         0xFF0000FF,
         0x0000FF00},
        {"16-bit without alpha bits",
         {.bits = 16},
         Bytes({0x00, 0x7C, 0, 0, 0, 0, 0xE0, 0x03}),
         D3DFMT_X1R5G5B5,
         D3DFMT_X1R5G5B5,
         0xFFFF0000,
         0xFF00FF00},
        {"15-bit",
         {.bits = 15},
         Bytes({0x00, 0x7C, 0, 0, 0, 0, 0x1F, 0x00}),
         D3DFMT_X1R5G5B5,
         D3DFMT_X1R5G5B5,
         0xFFFF0000,
         0xFF0000FF},
        {"8-bit grey",
         {.type = 3, .bits = 8},
         Bytes({10, 20, 30, 40}),
         D3DFMT_L8,
         D3DFMT_L8,
         0xFF0A0A0A,
         0xFF282828},
        {"grey with alpha",
         {.type = 3, .bits = 16, .descriptor = 0x28},
         Bytes({10, 1, 20, 2, 30, 3, 40, 4}),
         D3DFMT_A8L8,
         D3DFMT_A8L8,
         0x010A0A0A,
         0x04282828},
        {"colour-mapped, 24-bit map starting at 5",
         {.type = 1, .bits = 8, .map = Bytes({1, 2, 3, 4, 5, 6}), .mapBits = 24, .mapFirst = 5},
         Bytes({5, 6, 6, 5}),
         D3DFMT_R8G8B8,
         D3DFMT_X8R8G8B8,
         0xFF030201,
         0xFF030201},
        {"run-length 24-bit, one run and one raw packet",
         {.type = 10},
         Bytes({0x82, 1, 2, 3, 0x00, 7, 8, 9}),
         D3DFMT_R8G8B8,
         D3DFMT_X8R8G8B8,
         0xFF030201,
         0xFF090807},
        {"run-length colour-mapped",
         {.type = 9, .bits = 8, .map = Bytes({1, 2, 3, 4, 5, 6, 7, 8}), .mapBits = 32},
         Bytes({0x83, 1}),
         D3DFMT_A8R8G8B8,
         D3DFMT_A8R8G8B8,
         0x08070605,
         0x08070605},
        {"colour map before true-colour pixels skipped",
         {.map = Bytes({9, 9, 9, 9}), .mapBits = 8, .mapLength = 4},
         Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         D3DFMT_R8G8B8,
         D3DFMT_X8R8G8B8,
         0xFF030201,
         0xFF0C0B0A},
        {"identification field skipped",
         {.id = "hello"},
         Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         D3DFMT_R8G8B8,
         D3DFMT_X8R8G8B8,
         0xFF030201,
         0xFF0C0B0A},
    };
    // Each case is checked twice: by the header-only query, and by a full load whose single level
    // must hold exactly LevelBytes for the loaded format at 2x2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Tga(c.desc, c.pixels);
        D3DXIMAGE_INFO info;
        ASSERT_EQ(GetImageInfoFromMemory(file.data(), file.size(), info), D3D_OK);
        EXPECT_EQ(info.Format, c.info);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
        EXPECT_EQ(info.Width, 2u);
        TextureImage t;
        std::string error;
        ASSERT_EQ(Load(file, t, 1, D3DFMT_UNKNOWN, &error), D3D_OK) << error;
        EXPECT_EQ(t.Format, c.loaded);
        ASSERT_EQ(t.LevelCount(), 1u);
        EXPECT_EQ(t.Faces[0][0].Data.size(), LevelBytes(c.loaded, 2, 2));
        EXPECT_EQ(Argb(t, 0, 0), c.first);
        EXPECT_EQ(Argb(t, 1, 1), c.last);
    }
}

TEST(TextureLoader, TgaOriginBitsPlaceTheFirstStoredPixel)
{
    // The first pixel in the file (red) lands in the corner the descriptor
    // names; the others are black.
    const std::string pixels = Bytes({0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        int descriptor;
        UINT x, y;
    };
    // Descriptor bit 0x20 puts the first stored row at the top and bit 0x10 puts the first stored
    // pixel on the right. So 0x00 lands it bottom-left at (0,1) and 0x30 top-right at (1,0).
    for (const Case& c : {Case{0x00, 0, 1}, Case{0x20, 0, 0}, Case{0x10, 1, 1}, Case{0x30, 1, 0}}) {
        SCOPED_TRACE(c.descriptor);
        TextureImage t;
        ASSERT_EQ(Load(Tga({.descriptor = c.descriptor}, pixels), t), D3D_OK);
        for (UINT y = 0; y < 2; ++y)
            for (UINT x = 0; x < 2; ++x)
                EXPECT_EQ(Argb(t, x, y), x == c.x && y == c.y ? 0xFFFF0000u : 0xFF000000u) << x << "," << y;
    }
}

TEST(TextureLoader, TgaRunsCrossRowsAndOverlongRunsStopAtTheImageEnd)
{
    // 4x2 grey: a run of 6 crosses into the second row, then a run of 128
    // where only 2 pixels are left.
    TextureImage t;
    // 0x85 has the run bit set and a count of 5 + 1, so 6 pixels of 50 fill row 0 and two pixels
    // of row 1. 0xFF asks for 127 + 1 = 128 pixels of 90 while only 2 remain, and the load must
    // still succeed.
    ASSERT_EQ(Load(Tga({.type = 11, .bits = 8, .width = 4}, Bytes({0x85, 50, 0xFF, 90})), t), D3D_OK);
    for (UINT i = 0; i < 8; ++i)
        EXPECT_EQ(Argb(t, i % 4, i / 4) & 0xFF, i < 6 ? 50u : 90u) << i;
}

TEST(TextureLoader, BmpPngAndJpgThroughTheImageLibrary)
{
    // A 2x2 24-bit BMP, rows bottom-up and padded to 4 bytes.
    std::string bmp = "BM";
    // File size: the 54-byte header plus two padded 8-byte rows.
    Put32(bmp, 54 + 16);
    Put32(bmp, 0);
    // Pixel data starts straight after the 14-byte file header and the 40-byte info header.
    Put32(bmp, 54);
    Put32(bmp, 40);
    Put32(bmp, 2);
    // A positive height, so the rows are stored bottom-up.
    Put32(bmp, 2);
    Put16(bmp, 1);
    Put16(bmp, 24);
    for (int i = 0; i < 6; ++i)
        Put32(bmp, 0);
    // The bottom row comes first: blue, then green, then two padding bytes. The top row is red,
    // then B = 10, G = 20, R = 30, which reads as 0xFF1E140A at (1,0).
    bmp += Bytes({255, 0, 0, 0, 255, 0, 0, 0}) + Bytes({0, 0, 255, 10, 20, 30, 0, 0});
    {
        SCOPED_TRACE("bmp");
        D3DXIMAGE_INFO info;
        ASSERT_EQ(GetImageInfoFromMemory(bmp.data(), bmp.size(), info), D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
        EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
        TextureImage t;
        ASSERT_EQ(Load(bmp, t), D3D_OK);
        EXPECT_EQ(t.Format, D3DFMT_X8R8G8B8);
        EXPECT_EQ(Argb(t, 0, 0), 0xFFFF0000u);
        EXPECT_EQ(Argb(t, 1, 0), 0xFF1E140Au);
        EXPECT_EQ(Argb(t, 0, 1), 0xFF0000FFu);
        EXPECT_EQ(Argb(t, 1, 1), 0xFF00FF00u);
    }
    {
        // rgba_3x2.png: red, green at alpha 128, blue at alpha 0 / white,
        // (10,20,30,40), (200,100,50). Three wide, so it is widened to four.
        SCOPED_TRACE("png");
        const std::string png = Fixture("rgba_3x2.png");
        D3DXIMAGE_INFO info;
        ASSERT_EQ(GetImageInfoFromMemory(png.data(), png.size(), info), D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
        EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(info.Width, 3u);
        EXPECT_EQ(info.Height, 2u);
        TextureImage t;
        ASSERT_EQ(Load(png, t), D3D_OK);
        EXPECT_EQ(t.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(t.Width(), 4u);
        EXPECT_EQ(Argb(t, 0, 0), 0xFFFF0000u);
        // Width 3 becomes 4, so x = 3 is resampled: its centre 3.5 * 3/4 - 0.5 = 2.125 clamps to
        // source column 2 and repeats that pixel.
        EXPECT_EQ(Argb(t, 3, 0), 0x000000FFu);
        EXPECT_EQ(Argb(t, 0, 1), 0xFFFFFFFFu);
        EXPECT_EQ(Argb(t, 3, 1), 0xFFC86432u);
    }
    {
        // quads_16x16.jpg: 8x8 quadrants (200,40,40), (40,200,40) /
        // (40,40,200), (220,220,220); lossy, so compared with a margin.
        SCOPED_TRACE("jpg");
        const std::string jpg = Fixture("quads_16x16.jpg");
        D3DXIMAGE_INFO info;
        ASSERT_EQ(GetImageInfoFromMemory(jpg.data(), jpg.size(), info), D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
        TextureImage t;
        ASSERT_EQ(Load(jpg, t), D3D_OK);
        EXPECT_EQ(t.Format, D3DFMT_X8R8G8B8);
        const std::uint32_t expected[4] = {0xC82828, 0x28C828, 0x2828C8, 0xDCDCDC};
        for (int q = 0; q < 4; ++q) {
            // Samples the centre of each 8x8 quadrant, away from the edges where lossy coding
            // blurs colours. The low bit of q picks the right half and the high bit the bottom
            // half.
            const std::uint32_t got = Argb(t, (q & 1) * 8 + 4, (q >> 1) * 8 + 4);
            EXPECT_EQ(got >> 24, 0xFFu);
            // B, G and R are compared separately, each within 6 levels.
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(int((got >> shift) & 0xFF), int((expected[q] >> shift) & 0xFF), 6)
                    << "quadrant " << q << " shift " << shift;
        }
    }
}

// ---------------------------------------------------------------------------
// Sizes, mip chains, format conversion

TEST(TextureLoader, NonPowerOfTwoSizesRoundUpAndResample)
{
    // 3x1 grey 0, 90, 180 becomes 4x1; the pixel centres map back to 0,
    // 0.625, 1.375 and 2 (clamped) in the source.
    TextureImage t;
    ASSERT_EQ(Load(Tga({.type = 3, .bits = 8, .width = 3, .height = 1}, Bytes({0, 90, 180})), t), D3D_OK);
    ASSERT_EQ(t.Width(), 4u);
    ASSERT_EQ(t.Height(), 1u);
    // Trace for x = 1: the centre 1.5 scaled by 3/4 is 1.125, minus 0.5 gives 0.625, so 0 + 0.625
    // * 90 = 56.25 rounds to 56. For x = 2, 90 + 0.375 * 90 = 123.75 rounds to 124.
    const UINT expected[4] = {0, 56, 124, 180};
    for (UINT x = 0; x < 4; ++x)
        EXPECT_EQ(Argb(t, x, 0) & 0xFF, expected[x]) << x;

    // Reported sizes and chain lengths.
    struct Case {
        int w, h;
        UINT rw, rh, levels;
    };
    // rw and rh are the sizes rounded up to powers of two, and levels is the full chain asked for
    // with D3DX_DEFAULT. For example, 17x2 becomes 32x2, whose widths 32, 16, 8, 4, 2, 1 make 6
    // levels while the height stops at 1.
    for (const Case& c :
         {Case{5, 3, 8, 4, 4}, Case{1, 1, 1, 1, 1}, Case{17, 2, 32, 2, 6}, Case{64, 64, 64, 64, 7}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        TextureImage r;
        ASSERT_EQ(
            Load(Tga({.type = 3, .bits = 8, .width = c.w, .height = c.h}, std::string(c.w * c.h, '\x40')), r,
                 D3DX_DEFAULT),
            D3D_OK);
        EXPECT_EQ(r.Width(), c.rw);
        EXPECT_EQ(r.Height(), c.rh);
        ASSERT_EQ(r.LevelCount(), c.levels);
        for (UINT i = 0; i < c.levels; ++i) {
            // Each level halves the one above, never going below 1.
            EXPECT_EQ(r.Faces[0][i].Width, std::max<UINT>(1, c.rw >> i));
            EXPECT_EQ(r.Faces[0][i].Height, std::max<UINT>(1, c.rh >> i));
            EXPECT_EQ(Argb(r, 0, 0, i), 0xFF404040u) << "level " << i; // flat stays flat
        }
    }
}

TEST(TextureLoader, GeneratedMipsAverageTheLevelAbove)
{
    // 4x4 A8R8G8B8 where each 2x2 quarter holds four different values.
    std::string px;
    auto pixel = [](int b, int g, int r, int a) { return Bytes({b, g, r, a}); };
    const int base[4] = {0, 40, 100, 200};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // q is the 2x2 quarter and k the pixel within it, so b, g and a vary with k inside a
            // quarter while r is constant there.
            const int q = (y / 2) * 2 + x / 2, k = (y % 2) * 2 + x % 2;
            px += pixel(base[q] + k, base[q] + 10 * k, 255 - base[q], k * 80);
        }
    TextureImage t;
    // Descriptor 0x28 declares 8 alpha bits at a top-left origin, and D3DX_DEFAULT asks for the
    // whole 4x4, 2x2, 1x1 chain.
    ASSERT_EQ(Load(Tga({.bits = 32, .width = 4, .height = 4, .descriptor = 0x28}, px), t, D3DX_DEFAULT),
              D3D_OK);
    ASSERT_EQ(t.LevelCount(), 3u);
    for (int q = 0; q < 4; ++q) {
        // Mean of k = 0..3: b + 1.5 -> rounds to b + 2; g + 15; a 120.
        const std::uint32_t expected = 120u << 24 | std::uint32_t(255 - base[q]) << 16 |
                                       std::uint32_t(base[q] + 15) << 8 | std::uint32_t(base[q] + 2);
        // Level 1 is 2x2 with one averaged pixel per quarter, at x = q % 2, y = q / 2.
        EXPECT_EQ(Argb(t, q % 2, q / 2, 1), expected) << "quarter " << q;
    }
    // Level 2 averages level 1: b (2+42+102+202)/4 = 87, g 100, r 170, a 120.
    EXPECT_EQ(Argb(t, 0, 0, 2), 0x78AA6457u);

    // Requested level counts: "nomip" is one level, a count beyond the chain
    // is cut to it.
    struct Case {
        UINT requested, expected;
    };
    // 0 and D3DX_DEFAULT both mean the full chain, which is 3 levels for 4x4; 9 is cut to those 3.
    for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{0, 3}, Case{D3DX_DEFAULT, 3}, Case{9, 3}}) {
        TextureImage r;
        ASSERT_EQ(Load(Tga({.bits = 32, .width = 4, .height = 4}, px), r, c.requested), D3D_OK);
        EXPECT_EQ(r.LevelCount(), c.expected) << c.requested;
    }
}

TEST(TextureLoader, RequestedDxt5CompressesWithOpaqueAlphaForAlphaLessSources)
{
    // 8x8 24-bit: a ramp. Asked for as DXT5 (the material textures' option).
    std::string px;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            px += Bytes({x * 30, y * 30, 128});
    TextureImage t;
    // The 24-bit source has no alpha, yet the DXT5 result must read fully opaque at every level.
    ASSERT_EQ(Load(Tga({.width = 8, .height = 8}, px), t, D3DX_DEFAULT, D3DFMT_DXT5), D3D_OK);
    EXPECT_EQ(t.Format, D3DFMT_DXT5);
    // 8x8 gives levels 8, 4, 2 and 1 wide: four in all.
    ASSERT_EQ(t.LevelCount(), 4u);
    for (UINT i = 0; i < t.LevelCount(); ++i) {
        const TextureLevel& l = t.Faces[0][i];
        EXPECT_EQ(l.Data.size(), LevelBytes(D3DFMT_DXT5, l.Width, l.Height)) << i;
        // Pitch is one row of 4x4 blocks at 16 bytes each. Levels narrower than 4 still take one
        // block, so the 2x2 and 1x1 levels have pitch 16.
        EXPECT_EQ(l.Pitch, 16u * std::max<UINT>(1, l.Width / 4));
        for (UINT y = 0; y < l.Height; ++y)
            for (UINT x = 0; x < l.Width; ++x)
                ASSERT_EQ(Argb(t, x, y, i) >> 24, 0xFFu) << i << ": " << x << "," << y;
    }
    // Source pixel (7,7) has B = G = 7 * 30 = 210 and R = 128; the margin of 12 allows for lossy
    // compression.
    const std::uint32_t corner = Argb(t, 7, 7);
    EXPECT_NEAR(int(corner & 0xFF), 210, 12);
    EXPECT_NEAR(int((corner >> 8) & 0xFF), 210, 12);
    EXPECT_NEAR(int((corner >> 16) & 0xFF), 128, 12);

    // And the other way: alpha kept when the source has it.
    TextureImage a;
    // Four black pixels at alpha 77 make up the 2x2 source. The test expects alpha 77 back exactly
    // after DXT5.
    ASSERT_EQ(Load(Tga({.bits = 32, .descriptor = 0x28}, Repeat(Bytes({0, 0, 0, 77}), 4)), a, 1, D3DFMT_DXT5),
              D3D_OK);
    EXPECT_EQ(Argb(a, 1, 1) >> 24, 77u);
}

// ---------------------------------------------------------------------------
// DDS

namespace {

// Pixel-format flag bits that Dds writes into the header.
constexpr unsigned kRgb = 0x40, kAlphaPixels = 0x1, kFourCC = 0x4, kLuminance = 0x20000, kAlphaOnly = 0x2;

// Defaults describe a 4x4, 32-bit A8R8G8B8 file with no mip count. headerSize and pfSize are
// written exactly as given, so tests can make them wrong.
struct DdsDesc {
    unsigned width = 4, height = 4;
    unsigned mips = 0; // 0: no mip count in the header
    unsigned pfFlags = kRgb | kAlphaPixels;
    unsigned fourCC = 0;
    unsigned bits = 32;
    unsigned r = 0xFF0000, g = 0xFF00, b = 0xFF, a = 0xFF000000;
    unsigned caps2 = 0;
    unsigned headerSize = 124, pfSize = 32;
};

// Writes the magic, the header words and the pixel-format block in file order, then appends the
// data. The flag words gain extra bits only when mips or caps2 is nonzero. The header is always
// 128 bytes including the magic, whatever headerSize claims.
std::string Dds(const DdsDesc& d, const std::string& data)
{
    std::string s = "DDS ";
    Put32(s, d.headerSize);
    Put32(s, 0x1007 | (d.mips ? 0x20000 : 0));
    Put32(s, d.height);
    Put32(s, d.width);
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, d.mips);
    // Eleven words that are always zero.
    for (int i = 0; i < 11; ++i)
        Put32(s, 0);
    Put32(s, d.pfSize);
    Put32(s, d.pfFlags);
    Put32(s, d.fourCC);
    Put32(s, d.bits);
    Put32(s, d.r);
    Put32(s, d.g);
    Put32(s, d.b);
    Put32(s, d.a);
    Put32(s, 0x1000 | (d.mips ? 0x400008 : 0) | (d.caps2 ? 0x8 : 0));
    Put32(s, d.caps2);
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, 0);
    return s + data;
}

// Builds a 4x4 compressed-format description. Only the FourCC flag is set and the bit count and
// masks are zeroed, so the code alone names the format.
DdsDesc Fourcc(const char* code)
{
    DdsDesc d;
    d.pfFlags = kFourCC;
    d.fourCC = D3DFourCC(code[0], code[1], code[2], code[3]);
    d.bits = d.r = d.g = d.b = d.a = 0;
    return d;
}

// One DXT1 block of a single 5:6:5 colour.
std::string SolidDxt1(unsigned c565)
{
    // A DXT1 block with c565 as its first endpoint, zero as its second, and all 16 indices zero,
    // so every pixel takes the first endpoint's colour.
    return Bytes({int(c565 & 0xFF), int(c565 >> 8), 0, 0, 0, 0, 0, 0});
}

constexpr unsigned kCubeAllFaces = 0x200 | 0xFC00;

} // namespace

TEST(TextureLoader, DdsPixelFormats)
{
    // 1x1 files; `pixel` is the one pixel as stored, `argb` what it reads as.
    struct Case {
        const char* name;
        DdsDesc desc;
        std::string pixel;
        D3DFORMAT info, loaded;
        std::uint32_t argb;
    };
    // Builds a 1x1 uncompressed description. The alpha flag is set only when an alpha mask is
    // given, so a zero mask describes an X format.
    const auto rgb = [](unsigned bits, unsigned r, unsigned g, unsigned b, unsigned a) {
        DdsDesc d;
        d.width = d.height = 1;
        d.pfFlags = a ? kRgb | kAlphaPixels : kRgb;
        d.bits = bits, d.r = r, d.g = g, d.b = b, d.a = a;
        return d;
    };
    // The luminance cases reuse the red mask for the grey value and the alpha mask for alpha, then
    // replace the flags.
    DdsDesc l8 = rgb(8, 0xFF, 0, 0, 0);
    l8.pfFlags = kLuminance;
    DdsDesc a8l8 = rgb(16, 0xFF, 0, 0, 0xFF00);
    a8l8.pfFlags = kLuminance | kAlphaPixels;
    DdsDesc a8 = rgb(8, 0, 0, 0, 0xFF);
    a8.pfFlags = kAlphaOnly;
    auto one = [](DdsDesc d) {
        d.width = d.height = 1;
        return d;
    };
    // DXT3 here has every alpha nibble at 15 over solid green. DXT5 has both alpha endpoints at
    // 0x80 and zero indices over solid blue, so its pixel reads 0x800000FF.
    std::string dxt3 = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + SolidDxt1(0x07E0);
    std::string dxt5 = Bytes({0x80, 0x80, 0, 0, 0, 0, 0, 0}) + SolidDxt1(0x001F);
    // Worked cases: A8B8G8R8 swaps the red and blue masks, so stored bytes 1, 2, 3, 4 give R = 1,
    // G = 2, B = 3, A = 4, converted to A8R8G8B8 as 0x04010203. The X4R4G4B4 word 0x0321 expands
    // each nibble n to n * 17 and loads as A4R4G4B4 with alpha 0xFF.
    const Case cases[] = {
        {"A8R8G8B8", rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), Bytes({1, 2, 3, 4}), D3DFMT_A8R8G8B8,
         D3DFMT_A8R8G8B8, 0x04030201},
        {"X8R8G8B8 with junk in X", rgb(32, 0xFF0000, 0xFF00, 0xFF, 0), Bytes({1, 2, 3, 0}), D3DFMT_X8R8G8B8,
         D3DFMT_X8R8G8B8, 0xFF030201},
        {"A8B8G8R8", rgb(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), Bytes({1, 2, 3, 4}), D3DFMT_A8B8G8R8,
         D3DFMT_A8R8G8B8, 0x04010203},
        {"X8B8G8R8", rgb(32, 0xFF, 0xFF00, 0xFF0000, 0), Bytes({1, 2, 3, 9}), D3DFMT_X8B8G8R8,
         D3DFMT_X8R8G8B8, 0xFF010203},
        {"R8G8B8", rgb(24, 0xFF0000, 0xFF00, 0xFF, 0), Bytes({1, 2, 3}), D3DFMT_R8G8B8, D3DFMT_X8R8G8B8,
         0xFF030201},
        {"R5G6B5", rgb(16, 0xF800, 0x7E0, 0x1F, 0), Bytes({0xE0, 0x07}), D3DFMT_R5G6B5, D3DFMT_R5G6B5,
         0xFF00FF00},
        {"A1R5G5B5", rgb(16, 0x7C00, 0x3E0, 0x1F, 0x8000), Bytes({0x00, 0x7C}), D3DFMT_A1R5G5B5,
         D3DFMT_A1R5G5B5, 0x00FF0000},
        {"X1R5G5B5", rgb(16, 0x7C00, 0x3E0, 0x1F, 0), Bytes({0x00, 0x7C}), D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5,
         0xFFFF0000},
        {"A4R4G4B4", rgb(16, 0xF00, 0xF0, 0xF, 0xF000), Bytes({0x21, 0x43}), D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4,
         0x44332211},
        {"X4R4G4B4", rgb(16, 0xF00, 0xF0, 0xF, 0), Bytes({0x21, 0x03}), D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4,
         0xFF332211},
        {"L8", l8, Bytes({77}), D3DFMT_L8, D3DFMT_L8, 0xFF4D4D4D},
        {"A8L8", a8l8, Bytes({77, 9}), D3DFMT_A8L8, D3DFMT_A8L8, 0x094D4D4D},
        {"A8", a8, Bytes({99}), D3DFMT_A8, D3DFMT_A8, 0x63000000},
        {"DXT1", one(Fourcc("DXT1")), SolidDxt1(0xF800), D3DFMT_DXT1, D3DFMT_DXT1, 0xFFFF0000},
        {"DXT3", one(Fourcc("DXT3")), dxt3, D3DFMT_DXT3, D3DFMT_DXT3, 0xFF00FF00},
        {"DXT5", one(Fourcc("DXT5")), dxt5, D3DFMT_DXT5, D3DFMT_DXT5, 0x800000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Dds(c.desc, c.pixel);
        D3DXIMAGE_INFO info;
        std::string error;
        ASSERT_EQ(GetImageInfoFromMemory(file.data(), file.size(), info, &error), D3D_OK) << error;
        EXPECT_EQ(info.Format, c.info);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
        TextureImage t;
        // D3DX_DEFAULT on a 1x1 file gives one level, which is already the whole chain.
        ASSERT_EQ(Load(file, t, D3DX_DEFAULT, D3DFMT_UNKNOWN, &error), D3D_OK) << error;
        EXPECT_EQ(t.Format, c.loaded);
        ASSERT_EQ(t.LevelCount(), 1u);
        EXPECT_EQ(Argb(t, 0, 0), c.argb);
    }
}

TEST(TextureLoader, DdsStoredMipsAreUsedAndTheRestGenerated)
{
    // 4x4 L8 with a stored chain whose levels are NOT averages of each
    // other (10, 100, 200), so a regenerated level would show.
    DdsDesc d = {.mips = 3, .pfFlags = kLuminance, .bits = 8, .r = 0xFF, .g = 0, .b = 0, .a = 0};
    // Levels are laid out largest first: 16 bytes for 4x4, 4 for 2x2 and 1 for 1x1.
    const std::string full =
        std::string(16, char(10)) + std::string(4, char(100)) + std::string(1, char(200));
    D3DXIMAGE_INFO info;
    const std::string file = Dds(d, full);
    ASSERT_EQ(GetImageInfoFromMemory(file.data(), file.size(), info), D3D_OK);
    EXPECT_EQ(info.MipLevels, 3u);
    TextureImage t;
    ASSERT_EQ(Load(file, t, D3DX_DEFAULT), D3D_OK);
    ASSERT_EQ(t.LevelCount(), 3u);
    EXPECT_EQ(Argb(t, 0, 0, 0) & 0xFF, 10u);
    EXPECT_EQ(Argb(t, 1, 1, 1) & 0xFF, 100u);
    EXPECT_EQ(Argb(t, 0, 0, 2) & 0xFF, 200u);

    // Two stored levels of three: the last is filtered from the second.
    d.mips = 2;
    TextureImage p;
    // Only the first two levels' 20 bytes are given. The third level is generated from the flat
    // 100 level and so reads 100.
    ASSERT_EQ(Load(Dds(d, full.substr(0, 20)), p, D3DX_DEFAULT), D3D_OK);
    ASSERT_EQ(p.LevelCount(), 3u);
    EXPECT_EQ(Argb(p, 0, 0, 2) & 0xFF, 100u);

    // A DXT1 file with only its top level: the chain is built by decoding,
    // filtering and compressing again.
    DdsDesc x = Fourcc("DXT1");
    // At 8x4 the top level is two blocks across, and the chain 8x4, 4x2, 2x1, 1x1 is four levels.
    // The test expects the flat blue back exactly at the 1x1 level after recompression.
    x.width = 8;
    TextureImage c;
    ASSERT_EQ(Load(Dds(x, Repeat(SolidDxt1(0x001F), 2)), c, D3DX_DEFAULT), D3D_OK);
    EXPECT_EQ(c.Format, D3DFMT_DXT1);
    ASSERT_EQ(c.LevelCount(), 4u);
    EXPECT_EQ(Argb(c, 0, 0, 3), 0xFF0000FFu);

    // "nomip" on a file with stored mips keeps only the top.
    TextureImage n;
    d.mips = 3;
    // Asking for one level drops the stored lower levels.
    ASSERT_EQ(Load(Dds(d, full), n, 1), D3D_OK);
    EXPECT_EQ(n.LevelCount(), 1u);
}

TEST(TextureLoader, DdsCubeMaps)
{
    // Six 4x4 DXT1 faces with three stored levels each; face f, level i is
    // the solid colour 0x0800 * (f + 1) + i.
    std::string data;
    // Data is in face-major order: all three levels of face 0, then face 1, and so on. The 2x2 and
    // 1x1 levels each still fill one 8-byte block.
    for (unsigned f = 0; f < 6; ++f)
        for (unsigned i = 0; i < 3; ++i)
            data += SolidDxt1(0x0800 * (f + 1) + i);
    DdsDesc d = Fourcc("DXT1");
    d.mips = 3;
    d.caps2 = kCubeAllFaces;
    const std::string file = Dds(d, data);

    D3DXIMAGE_INFO info;
    ASSERT_EQ(GetImageInfoFromMemory(file.data(), file.size(), info), D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    EXPECT_EQ(info.MipLevels, 3u);

    TextureImage cube;
    std::string error;
    // Loaded with default options. The data is compared byte for byte with the stored blocks, so
    // the stored levels must come through unchanged.
    ASSERT_EQ(LoadTextureFromMemory(file.data(), file.size(), TextureKind::Cube, {}, cube, &error), D3D_OK) << error;
    EXPECT_TRUE(cube.Cube);
    ASSERT_EQ(cube.Faces.size(), 6u);
    for (unsigned f = 0; f < 6; ++f) {
        ASSERT_EQ(cube.Faces[f].size(), 3u);
        for (unsigned i = 0; i < 3; ++i) {
            const std::string block = SolidDxt1(0x0800 * (f + 1) + i);
            EXPECT_EQ(cube.Faces[f][i].Data, std::vector<std::uint8_t>(block.begin(), block.end()))
                << "face " << f << " level " << i;
        }
    }

    // Read as a plain texture it gives the first face.
    TextureImage flat;
    ASSERT_EQ(Load(file, flat, D3DX_DEFAULT), D3D_OK);
    EXPECT_FALSE(flat.Cube);
    ASSERT_EQ(flat.Faces.size(), 1u);
    EXPECT_EQ(flat.Faces[0][0].Data, cube.Faces[0][0].Data);

    // Cube textures come only from cube files.
    const std::string plain = Tga({}, std::string(12, '\0'));
    TextureImage none;
    EXPECT_EQ(LoadTextureFromMemory(plain.data(), plain.size(), TextureKind::Cube, {}, none, &error), D3DXERR_INVALIDDATA);
    EXPECT_FALSE(error.empty());
}

// ---------------------------------------------------------------------------
// Malformed files

TEST(TextureLoader, MalformedFilesFailCleanly)
{
    // 2x2 at 24 bits is exactly 12 bytes.
    const std::string tga24 = Tga({}, std::string(12, '\x11'));
    // The default 4x4, 32-bit level is exactly 64 bytes.
    const std::string dds = Dds({}, std::string(64, '\x22'));
    DdsDesc cube5 = Fourcc("DXT1");
    cube5.caps2 = 0x200 | 0x7C00; // -Z missing
    DdsDesc notSquare = Fourcc("DXT1");
    // An 8x4 cube has 6 faces of 2 DXT1 blocks each, the 96 bytes passed below, so only the shape
    // is wrong.
    notSquare.width = 8;
    notSquare.caps2 = kCubeAllFaces;
    DdsDesc cube = Fourcc("DXT1");
    cube.caps2 = kCubeAllFaces;
    DdsDesc volume = Fourcc("DXT1");
    volume.caps2 = 0x200000;

    // Applies change to a default description, then appends dataBytes zero bytes.
    auto dds_with = [](auto change, std::size_t dataBytes) {
        DdsDesc d;
        change(d);
        return Dds(d, std::string(dataBytes, '\0'));
    };
    std::string pngCut = Fixture("rgba_3x2.png");
    pngCut.resize(40);
    std::string pngHuge = Fixture("rgba_3x2.png");
    pngHuge[16] = 0x7F; // width 0x7F000003

    struct Case {
        const char* name;
        std::string file;
    };
    // Worked sizes: a 4x4 DXT1 cube needs 6 * 8 = 48 bytes, so 40 falls short of the last face. A
    // 4x4 chain has only three levels, so a mip count of 4 is beyond it. 8193x1 grey fails even
    // with all 8193 bytes present. In the colour-map cases, "abc" is one 24-bit entry, so index 1
    // is outside it, and with mapFirst 3, index 2 lies below the map.
    const Case cases[] = {
        {"empty", ""},
        {"three bytes", "abc"},
        {"text", "this is not an image at all, just some text"},
        {"DDS magic only", "DDS "},
        {"DDS header cut short", dds.substr(0, 100)},
        {"DDS header size wrong", dds_with([](DdsDesc& d) { d.headerSize = 120; }, 64)},
        {"DDS pixel format size wrong", dds_with([](DdsDesc& d) { d.pfSize = 0; }, 64)},
        {"DDS width 0", dds_with([](DdsDesc& d) { d.width = 0; }, 64)},
        {"DDS height beyond any texture", dds_with([](DdsDesc& d) { d.height = 1u << 20; }, 64)},
        {"DDS size near 2^32", dds_with([](DdsDesc& d) { d.width = d.height = 0xFFFFFFFFu; }, 64)},
        {"DDS data one byte short", dds.substr(0, dds.size() - 1)},
        {"DDS mip count beyond the chain", dds_with([](DdsDesc& d) { d.mips = 4; }, 4096)},
        {"DDS mip count huge", dds_with([](DdsDesc& d) { d.mips = 0xFFFFFFFFu; }, 4096)},
        {"DDS mips promised, not stored", dds_with([](DdsDesc& d) { d.mips = 3; }, 64)},
        {"DDS unknown FourCC", Dds(Fourcc("ATI2"), std::string(64, '\0'))},
        {"DDS DXT2 (premultiplied)", Dds(Fourcc("DXT2"), std::string(64, '\0'))},
        {"DDS unknown masks", dds_with([](DdsDesc& d) { d.r = 0x3FF00000; }, 64)},
        {"DDS no format flags", dds_with([](DdsDesc& d) { d.pfFlags = 0; }, 64)},
        {"DDS volume", Dds(volume, std::string(64, '\0'))},
        {"DDS cube with five faces", Dds(cube5, std::string(48, '\0'))},
        {"DDS cube not square", Dds(notSquare, std::string(96, '\0'))},
        {"DDS cube missing its last face", Dds(cube, std::string(40, '\0'))},
        {"TGA header only", tga24.substr(0, 18)},
        {"TGA pixels one byte short", tga24.substr(0, tga24.size() - 1)},
        {"TGA width 0", Tga({.width = 0}, "")},
        {"TGA huge, few bytes", Tga({.width = 8192, .height = 8192}, std::string(30, '\0'))},
        {"TGA run-length huge, few bytes", Tga({.type = 10, .width = 8192, .height = 8192}, std::string(30, '\xFF'))},
        {"TGA beyond the largest texture", Tga({.type = 3, .bits = 8, .width = 8193, .height = 1}, std::string(8193, '\0'))},
        {"TGA image type 0 (no image)", Tga({.type = 0}, std::string(12, '\0'))},
        {"TGA image type 5", Tga({.type = 5}, std::string(12, '\0'))},
        {"TGA 7 bits per pixel", Tga({.bits = 7}, std::string(12, '\0'))},
        {"TGA grey at 24 bits", Tga({.type = 3}, std::string(12, '\0'))},
        {"TGA colour map type 2", [] {
             std::string f = Tga({}, std::string(12, '\0'));
             // Byte 1 is the colour map type.
             f[1] = 2;
             return f;
         }()},
        {"TGA colour-mapped without a map", Tga({.type = 1, .bits = 8}, std::string(4, '\0'))},
        {"TGA colour map entry of 8 bits", Tga({.type = 1, .bits = 8, .map = "ab", .mapBits = 8}, std::string(4, '\0'))},
        {"TGA colour map longer than the file", Tga({.type = 1, .bits = 8, .mapBits = 24, .mapLength = 200}, std::string(4, '\0'))},
        {"TGA colour index outside the map", Tga({.type = 1, .bits = 8, .map = "abc", .mapBits = 24}, Bytes({0, 0, 1, 0}))},
        {"TGA colour index below the map's first", Tga({.type = 1, .bits = 8, .map = "abc", .mapBits = 24, .mapFirst = 3}, Bytes({3, 3, 2, 3}))},
        {"TGA run-length stream ends early", Tga({.type = 10}, Bytes({0x81, 1, 2, 3}))},
        {"TGA raw packet cut short", Tga({.type = 10}, Bytes({0x03, 1, 2, 3, 4, 5}))},
        {"TGA identification longer than the file", [] {
             std::string f = Tga({}, std::string(12, '\0'));
             // Byte 0 is the identification length, here claiming 200 bytes the file does not
             // hold.
             f[0] = char(200);
             return f;
         }()},
        {"BMP magic only", "BM"},
        {"PNG cut short", pngCut},
        {"PNG claiming a huge width", pngHuge},
        {"JPG header only", Fixture("quads_16x16.jpg").substr(0, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureImage t;
        t.Format = D3DFMT_L8; // a failed load leaves the output alone
        std::string error;
        EXPECT_TRUE(FAILED(Load(c.file, t, D3DX_DEFAULT, D3DFMT_UNKNOWN, &error)));
        // Every failure must also report a message.
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(t.Faces.empty());
        EXPECT_EQ(t.Format, D3DFMT_L8);
        TextureImage cubeOut;
        // Each file must also fail when asked for as a cube, with no error string requested.
        EXPECT_TRUE(FAILED(LoadTextureFromMemory(c.file.data(), c.file.size(), TextureKind::Cube, {}, cubeOut)));
    }
}

TEST(TextureLoader, EveryTruncationOfAValidFileFails)
{
    // Cutting a file anywhere short of its end must fail (and, under the
    // sanitizers, never read past the cut).
    DdsDesc mips = {.mips = 3};
    DdsDesc cube = Fourcc("DXT5");
    cube.caps2 = kCubeAllFaces;
    cube.mips = 3;
    std::string rle;
    for (int i = 0; i < 6; ++i)
        rle += Bytes({0x81, i, i, i, 0x01, 9, 9, 9, 8, 8, 8});
    // Data sizes match exactly: 4 * (16 + 4 + 1) bytes for three 32-bit levels, 6 * 3 * 16 for the
    // DXT5 cube, and 4 * 6 * 3 = 72 for the plain TGA.
    const std::string files[] = {
        Dds(mips, std::string(4 * (16 + 4 + 1), '\x33')),
        Dds(cube, std::string(6 * 3 * 16, '\x44')),
        Tga({.width = 4, .height = 6, .descriptor = 0}, std::string(72, '\x55')),
        Tga({.type = 10, .width = 4, .height = 6}, rle),
        Tga({.type = 1, .bits = 8, .map = "abcdef", .mapBits = 24}, Bytes({0, 1, 1, 0})),
    };
    for (const std::string& file : files) {
        TextureImage t;
        // The whole file must load, so any failure below comes from the cut alone.
        ASSERT_EQ(Load(file, t, D3DX_DEFAULT), D3D_OK);
        for (std::size_t n = 0; n < file.size(); ++n) {
            // A copy of exactly n bytes, so any over-read is caught.
            const std::string cut = file.substr(0, n);
            // The vector holds exactly n bytes, so any read past the cut leaves the allocation.
            std::vector<char> exact(cut.begin(), cut.end());
            TextureImage r;
            ASSERT_TRUE(FAILED(LoadTextureFromMemory(exact.data(), exact.size(), TextureKind::Tex2D, {}, r))) << "cut at " << n;
        }
    }
    // The image library decides for itself what a cut PNG or JPG still
    // yields; it must only never crash or over-read.
    for (const char* name : {"rgba_3x2.png", "quads_16x16.jpg"}) {
        const std::string file = Fixture(name);
        for (std::size_t n = 0; n < file.size(); ++n) {
            std::vector<char> exact(file.begin(), file.begin() + std::ptrdiff_t(n));
            TextureImage r;
            // The result is ignored; only crashes and over-reads matter here.
            LoadTextureFromMemory(exact.data(), exact.size(), TextureKind::Tex2D, {}, r);
        }
    }
}
