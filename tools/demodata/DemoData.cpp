// kvdemodata <folder> [<animation folder>]: writes the demo game's generated
// textures into the folder: the loading screen's logo and its red twin, the
// screen noise, the motion-blur mask and the error texture; and into the
// animation folder, when given, the showcase's idle part animation. The
// output is the same on every run.

#include "DataWriter.h"
#include "Platform/System/System.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The showcase's arm swings about z: 0, 30, 0, -30, 0 degrees, a quarter of
// a second per key, at its place on the body. A looping track goes from the
// key before the last straight back to the first, so the fifth key repeats
// the first and the sixth is never shown in the loop. The steps stay small
// because keys are blended element by element.
std::string ShowcaseIdle()
{
    const float degrees[] = {0, 30, 0, -30, 0, 0};
    kvdata::PartTrack arm{"arm", {}};
    for (float angle : degrees) {
        kvdata::PartKey key{0.25f, {}};
        D3DXMatrixRotationZ(&key.transform, angle * 3.14159265f / 180.0f);
        key.transform._41 = 1.0f;
        key.transform._42 = 0.0f;
        key.transform._43 = 0.5f;
        arm.keys.push_back(key);
    }
    return kvdata::PartAnimationFile({arm});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: kvdemodata <folder> [<animation folder>]\n");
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
                    WriteTga(folder / "error.tga", 8, 8, 24, checker);
    if (!ok) {
        std::fprintf(stderr, "kvdemodata: cannot write into %s\n", folder.string().c_str());
        return 1;
    }
    if (argc == 3 && !kvdata::WriteFile(std::filesystem::path(argv[2]) / "showcase_idle.anm", ShowcaseIdle())) {
        std::fprintf(stderr, "kvdemodata: cannot write into %s\n", argv[2]);
        return 1;
    }
    return 0;
}
