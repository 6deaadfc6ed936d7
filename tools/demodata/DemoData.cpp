// kvdemodata <folder>: writes the demo game's generated textures into the
// folder: the loading screen's logo and its red twin, the screen noise, the
// motion-blur mask and the error texture; the interface atlas, the lens-flare
// atlas and the two bitmap fonts with their descriptions (into the sibling
// folder "Fonts"). The output is the same on every run.

#include "Platform/System/Cp1251.h"
#include "Platform/System/System.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// An uncompressed TGA, top row first, 32 or 24 bits. Written beside the
// target and renamed over it, so that a reader never sees half a file.
bool WriteTga(const std::filesystem::path& path, int width, int height, int bits,
              const std::function<Rgba(int, int)>& pixel)
{
    std::vector<std::uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       std::uint8_t(width), std::uint8_t(width >> 8),
                                       std::uint8_t(height), std::uint8_t(height >> 8),
                                       std::uint8_t(bits), std::uint8_t(bits == 32 ? 0x28 : 0x20)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixel(x, y);
            bytes.insert(bytes.end(), {p.b, p.g, p.r});
            if (bits == 32) bytes.push_back(p.a);
        }
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

// A bar with a chevron: true where the mark is drawn.
bool LogoShape(int x, int y, int w, int h)
{
    const double u = double(x) / w, v = double(y) / h;
    if (v > 0.1 && v < 0.9 && u > 0.05 && u < 0.95) {
        const double band = std::fabs(u - 0.5) * 1.6 + std::fabs(v - 0.5);
        return band < 0.55 || std::fabs(v - 0.5) < 0.08;
    }
    return false;
}

// The interface atlas, 512 x 512: a panel, the three button pictures in solid
// colours with a light rim, a cursor arrow, minus and plus icons and a
// backdrop gradient.
Rgba UiTexel(int x, int y)
{
    auto rim = [](int x0, int y0, int w, int h, int x, int y) {
        return x - x0 < 3 || y - y0 < 3 || x0 + w - 1 - x < 3 || y0 + h - 1 - y < 3;
    };
    if (y < 256 && x < 256) // panel
        return rim(0, 0, 256, 256, x, y) ? Rgba{200, 200, 220, 255} : Rgba{30, 36, 60, 230};
    if (x >= 256 && y < 192) { // button pictures: normal, over, pressed
        const Rgba fills[3] = {{40, 80, 160, 255}, {60, 160, 60, 255}, {160, 40, 40, 255}};
        const int state = y / 64;
        return rim(256, state * 64, 256, 64, x, y) ? Rgba{230, 230, 230, 255} : fills[state];
    }
    if (x >= 256 && x < 288 && y >= 196 && y < 228) { // cursor arrow, clear of the button above
        const int u = x - 256, v = y - 196;
        if (u > v || u + v / 2 >= 24 || v >= 28) return {0, 0, 0, 0};
        const bool edge = u == 0 || u == v || u + v / 2 == 23;
        return edge ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
    }
    if (x >= 288 && x < 352 && y >= 192 && y < 224) { // minus, plus
        const int u = (x - 288) % 32, v = y - 192;
        const bool bar = v >= 14 && v < 18 && u >= 6 && u < 26;
        const bool stem = x >= 320 && u >= 14 && u < 18 && v >= 6 && v < 26;
        return bar || stem ? Rgba{255, 220, 80, 255} : Rgba{0, 0, 0, 0};
    }
    if (y >= 256) // backdrop
        return {std::uint8_t(10 + (y - 256) / 8), std::uint8_t(14 + (y - 256) / 6),
                std::uint8_t(40 + (y - 256) / 3), 255};
    return {0, 0, 0, 0};
}

// The flare atlas, 512 x 512: a soft disc, a ring and a small hard disc, white
// with the shape in the alpha channel.
Rgba FlareTexel(int x, int y)
{
    auto alpha = [](double a) { return std::uint8_t(std::clamp(int(a * 255), 0, 255)); };
    if (x < 128 && y < 128) {
        const double d = std::hypot(x - 63.5, y - 63.5) / 64.0;
        return {255, 255, 255, alpha(1.0 - d)};
    }
    if (x >= 128 && x < 256 && y < 128) {
        const double d = std::hypot(x - 191.5, y - 63.5) / 64.0;
        return {255, 255, 255, alpha(1.0 - std::fabs(d - 0.8) * 8)};
    }
    if (x >= 256 && x < 320 && y < 64) {
        const double d = std::hypot(x - 287.5, y - 31.5) / 32.0;
        return {255, 255, 255, d < 0.9 ? std::uint8_t(255) : std::uint8_t(0)};
    }
    return {255, 255, 255, 0};
}

// A 256 x 160 font atlas of 16 x 16 cells, 16 to a row, and its description:
// codes 32 to 127, then the Windows-1251 letters 192 to 255, white with the
// coverage in the alpha channel.
bool WriteFont(const std::filesystem::path& textures, const std::filesystem::path& fonts, const std::string& name,
               const std::vector<unsigned char>& ttf, float pixelHeight)
{
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) return false;
    const float scale = stbtt_ScaleForPixelHeight(&info, pixelHeight);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const int baseline = int(std::lround(ascent * scale)) + 1;

    constexpr int kCell = 16, kWidth = 256, kHeight = 160;
    std::vector<std::uint8_t> coverage(std::size_t(kWidth * kHeight), 0);
    std::string description = "width\t256\r\nheight\t160\r\nx\t16\r\ny\t16\r\n";
    for (int cell = 0; cell < 160; ++cell) {
        const int code = cell < 96 ? 32 + cell : 192 + (cell - 96);
        const int codepoint = int(plat::Cp1251ToUnicode(static_cast<unsigned char>(code)));
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info, codepoint, &advance, &bearing);
        // The quad of a character is its advance plus the pad of 2 wide,
        // which must stay inside the cell.
        const int width = std::clamp(int(std::lround(advance * scale)), 1, kCell - 2);
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBox(&info, codepoint, scale, scale, &x0, &y0, &x1, &y1);
        const int left = std::max(0, x0), top = std::max(0, baseline + y0);
        const int w = std::min(x1 - x0, kCell - left), h = std::min(y1 - y0, kCell - top);
        const int cellX = (cell % 16) * kCell, cellY = (cell / 16) * kCell;
        if (w > 0 && h > 0)
            stbtt_MakeCodepointBitmap(&info, &coverage[std::size_t((cellY + top) * kWidth + cellX + left)], w, h,
                                      kWidth, scale, scale, codepoint);
        if (code == 32)
            description += "space";
        else
            description += char(code);
        description += "\t" + std::to_string(width) + "\r\n";
    }
    std::ofstream out(fonts / (name + ".fnt"), std::ios::binary | std::ios::trunc);
    out << description;
    if (!out) return false;
    return WriteTga(textures / (name + ".tga"), kWidth, kHeight, 32, [&](int x, int y) -> Rgba {
        return {255, 255, 255, coverage[std::size_t(y * kWidth + x)]};
    });
}

std::vector<unsigned char> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvdemodata <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);

    const Rgba backdrop{16, 24, 40, 255}; // the screen behind the logo takes the first texel
    auto logo = [&](int x, int y) -> Rgba {
        if (LogoShape(x, y, 256, 128)) {
            const int shade = 150 + (y * 80) / 128;
            return {std::uint8_t(shade), std::uint8_t(shade), std::uint8_t(shade < 235 ? shade + 20 : 255), 255};
        }
        return backdrop;
    };
    auto logoRed = [](int x, int y) -> Rgba {
        return LogoShape(x, y, 256, 128) ? Rgba{220, 30, 20, 255} : Rgba{90, 10, 10, 255};
    };
    plat::SRand(1234);
    std::vector<std::uint8_t> noise(64 * 64);
    for (auto& n : noise)
        n = std::uint8_t(plat::Rand() & 0xFF);
    auto grain = [&](int x, int y) -> Rgba {
        const std::uint8_t n = noise[std::size_t(y * 64 + x)];
        return {n, n, n, 10};
    };
    auto mask = [](int x, int y) -> Rgba {
        const double d = std::hypot(x - 63.5, y - 63.5) / 90.0;
        const int a = std::clamp(int(255 * (d - 0.2) / 0.6), 0, 255);
        return {255, 255, 255, std::uint8_t(a)};
    };
    // Magenta and black in 2 x 2 squares: a missing texture shows at once.
    auto checker = [](int x, int y) -> Rgba {
        return ((x / 2 + y / 2) % 2 == 0) ? Rgba{255, 0, 255, 255} : Rgba{0, 0, 0, 255};
    };

    const bool ok = WriteTga(folder / "logo.tga", 256, 128, 32, logo) &&
                    WriteTga(folder / "logo_red.tga", 256, 128, 32, logoRed) &&
                    WriteTga(folder / "noise.tga", 64, 64, 32, grain) &&
                    WriteTga(folder / "blurmask_2.tga", 128, 128, 32, mask) &&
                    WriteTga(folder / "error.tga", 8, 8, 24, checker) &&
                    WriteTga(folder / "ui.tga", 512, 512, 32, UiTexel) &&
                    WriteTga(folder / "flare.tga", 512, 512, 32, FlareTexel);
    const std::filesystem::path fonts = folder.parent_path() / "Fonts";
    std::filesystem::create_directories(fonts, ec);
    const std::vector<unsigned char> ttf = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (ttf.empty()) {
        std::fprintf(stderr, "kvdemodata: DejaVu Sans is not installed (fonts-dejavu-core)\n");
        return 1;
    }
    if (!ok || !WriteFont(folder, fonts, "menu", ttf, 15.0f) || !WriteFont(folder, fonts, "hud", ttf, 13.0f)) {
        std::fprintf(stderr, "kvdemodata: cannot write into %s\n", folder.string().c_str());
        return 1;
    }
    return 0;
}
