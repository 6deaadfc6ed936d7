// kvdemodata <folder> [<animation folder> [<mesh folder> <level1 source>]]: writes the demo game's generated
// textures into the folder: the loading screen's logo and its red twin, the
// screen noise, the motion-blur mask, the error texture, the cloud atlas, the
// sky's textures (dome, sun, two moons, the night backdrop), the particle
// textures, the shots' streaks and arc, the interface atlas, the lens-flare
// atlas and the two bitmap fonts with their descriptions (into the sibling
// folder "Fonts"); into the animation folder, when given, the showcase's
// idle part animation; and into the mesh folder, when given, the streams of
// the stand-in model, the showcase and the spinning coin with their
// textures, and beside it the demo car and the models of the first level,
// whose road follows the course of the level's source.
// The output is the same on every run.

#include "DataWriter.h"
#include "DemoFiles.h"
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
#include <memory>
#include <string>
#include <vector>

namespace {

using kvdemo::AddQuad;
using kvdemo::BoxNode;
using kvdemo::MeshVertex;
using kvdemo::Rgba;
using kvdemo::kPi;
using kvdemo::WriteTga;

// An uncompressed 32-bit DDS (A8R8G8B8, one level), top row first; written
// the same way as the TGA.
bool WriteDds(const std::filesystem::path& path, int width, int height, const std::function<Rgba(int, int)>& pixel)
{
    std::vector<std::uint8_t> bytes = {'D', 'D', 'S', ' '};
    auto put = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(value >> (8 * i)));
    };
    put(124);                       // header size
    put(0x1 | 0x2 | 0x4 | 0x1000 | 0x8); // caps, height, width, pixel format, pitch
    put(std::uint32_t(height));
    put(std::uint32_t(width));
    put(std::uint32_t(width * 4)); // pitch
    put(0);                        // depth
    put(0);                        // mip levels
    for (int i = 0; i < 11; ++i)
        put(0);
    put(32);          // pixel format size
    put(0x41);        // RGB with alpha
    put(0);           // no four-character code
    put(32);          // bits
    put(0x00FF0000);  // red
    put(0x0000FF00);  // green
    put(0x000000FF);  // blue
    put(0xFF000000u); // alpha
    put(0x1000);      // a plain texture
    for (int i = 0; i < 4; ++i)
        put(0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixel(x, y);
            bytes.insert(bytes.end(), {p.b, p.g, p.r, p.a});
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

// A streak for the tracers and beams: brightest along the middle row and at
// the head end (u = 1), its alpha falling to the long edges.
std::function<Rgba(int, int)> Streak(int width, int height, Rgba core)
{
    return [=](int x, int y) -> Rgba {
        const double across = std::fabs((y + 0.5) / height * 2.0 - 1.0);
        const double along = (x + 0.5) / width;
        const double a = std::clamp((1.0 - across) * (0.3 + 0.7 * along), 0.0, 1.0);
        const double white = std::clamp(1.0 - across * 2.0, 0.0, 1.0);
        auto mix = [&](std::uint8_t c) { return std::uint8_t(std::lround(c + (255 - c) * white)); };
        return {mix(core.r), mix(core.g), mix(core.b), std::uint8_t(std::lround(255 * a))};
    };
}

// An atlas of frames cut columns x rows, each a round glow whose radius and
// brightness the frame's place in the sequence sets: frame(i, n) gives the
// radius (share of the cell) and the alpha scale of frame i of n.
template <class Frame>
std::function<Rgba(int, int)> GlowAtlas(int size, int columns, int rows, Rgba colour, Frame frame)
{
    return [=](int x, int y) -> Rgba {
        const int cw = size / columns, ch = size / rows;
        const int index = (y / ch) * columns + x / cw;
        const auto [radius, scale] = frame(index, columns * rows);
        const double d = std::hypot((x % cw + 0.5) / cw - 0.5, (y % ch + 0.5) / ch - 0.5) / radius;
        const double a = std::clamp(1.0 - d, 0.0, 1.0) * scale;
        const double white = std::clamp(1.0 - d * 2.0, 0.0, 1.0);
        auto mix = [&](std::uint8_t c) { return std::uint8_t(std::lround(c + (255 - c) * white)); };
        return {mix(colour.r), mix(colour.g), mix(colour.b), std::uint8_t(std::lround(255 * std::sqrt(a)))};
    };
}

// A blast's flash, the glow its explosion lays between itself and the
// viewer for the first 0.4 s: so large and so near the camera that it
// covers much of the picture, it is added to the scene (SrcAlpha, One). It
// stays red-orange with no blue and little green, strongest over the blast
// and falling off steeply, so that it warms what lies behind it, a pale sky
// too, and never turns it white.
Rgba BlastGlow(int x, int y)
{
    const double d = std::hypot(x + 0.5 - 32, y + 0.5 - 32) / 32;
    const double a = 0.35 * std::pow(std::clamp(1.0 - d, 0.0, 1.0), 3.0);
    return {255, 70, 0, std::uint8_t(std::lround(255 * a))};
}

// The hot heart of a blast, 256 x 256: 16 frames (4 x 4) that the
// explosion's stacked sprites show in turn over its first second, added to
// the scene (the colour times the alpha). It swells and cools: a yellow-
// orange core over the blast's own flames, fading to nothing by the last
// frame so that the sprites end unseen. Three sprites add up: the colour
// times the alpha stays without blue and low in green, so that even where
// they overlap a pale sky they make a hot yellow, never white.
Rgba BlastHeart(int x, int y)
{
    constexpr int kCell = 64, kFrames = 16;
    const int frame = (y / kCell) * 4 + x / kCell;
    const double t = double(frame) / (kFrames - 1);
    const double radius = 0.24 + 0.2 * t;                                              // share of the cell
    const double strength = frame == kFrames - 1 ? 0.0 : 0.4 * std::pow(1.0 - t, 1.3); // 0 at the last frame
    const double d = std::hypot((x % kCell + 0.5) / kCell - 0.5, (y % kCell + 0.5) / kCell - 0.5) / radius;
    const double a = strength * std::pow(std::clamp(1.0 - d, 0.0, 1.0), 1.2);
    const double heat = std::clamp(1.0 - d, 0.0, 1.0) * (1.0 - t);
    return {255, std::uint8_t(std::lround(70 + 90 * heat)), 0, std::uint8_t(std::lround(255 * a))};
}

// Smooth value noise on a lattice of the given period in each of three
// axes, seeded once: from 0 to 1, the same for the same point on every run.
class ValueNoise {
public:
    ValueNoise(unsigned seed, int period) : m_period(period), m_values(std::size_t(period * period * period))
    {
        plat::SRand(seed);
        for (float& v : m_values)
            v = float(plat::Rand()) / 32767.0f;
    }
    double At(double x, double y, double z) const
    {
        const int ix = int(std::floor(x)), iy = int(std::floor(y)), iz = int(std::floor(z));
        auto smooth = [](double f) { return f * f * (3 - 2 * f); };
        const double fx = smooth(x - ix), fy = smooth(y - iy), fz = smooth(z - iz);
        auto v = [&](int i, int j, int k) {
            auto wrap = [&](int n) { return ((n % m_period) + m_period) % m_period; };
            return double(m_values[std::size_t((wrap(k) * m_period + wrap(j)) * m_period + wrap(i))]);
        };
        auto lerp = [](double a, double b, double f) { return a + (b - a) * f; };
        auto plane = [&](int k) {
            return lerp(lerp(v(ix, iy, k), v(ix + 1, iy, k), fx),
                        lerp(v(ix, iy + 1, k), v(ix + 1, iy + 1, k), fx), fy);
        };
        return lerp(plane(iz), plane(iz + 1), fz);
    }

private:
    int m_period;
    std::vector<float> m_values;
};

// A blast's fire and smoke, 512 x 256: eight frames (4 x 2 cells of 128)
// that each of its flames shows in turn over its life. Each frame is a
// soft billowing puff, densest and brightest in the middle, its lumps and
// ragged rim shifting and swelling a little from one frame to the next. It
// is blended over the scene by its alpha, so it hides what is behind it
// rather than adding to it, and the particle row's keys tint it from fire
// to grey smoke and fade it. The first frames are hot, near white where
// dense and dark red where thin; from frame to frame the colour evens out
// into a neutral grey.
std::function<Rgba(int, int)> BlastFlameAtlas()
{
    auto noise = std::make_shared<ValueNoise>(77, 32);
    return [noise](int x, int y) -> Rgba {
        constexpr int kCell = 128;
        const int frame = (y / kCell) * 4 + x / kCell;
        const double u = (x % kCell + 0.5) / kCell * 2 - 1, v = (y % kCell + 0.5) / kCell * 2 - 1;
        const double z = frame * 0.35, radius = 0.78 + 0.02 * frame;
        auto fbm = [&](double pu, double pv, double scale, double offset) {
            double sum = 0, amplitude = 0.5;
            for (int octave = 0; octave < 3; ++octave) {
                sum += amplitude * noise->At(pu * scale + offset + 7 * octave,
                                             pv * scale + offset + 3 * octave, z + offset + 5 * octave);
                amplitude *= 0.5, scale *= 2.0;
            }
            return sum / 0.875;
        };
        const double d = std::hypot(u, v) / radius;
        const double density = 1.0 - d * d + 0.8 * (fbm(u, v, 3.5, 0) - 0.5);
        if (density <= 0.0) return {200, 200, 200, 0};
        const double edge = std::clamp(density / 0.5, 0.0, 1.0);
        const double a = edge * edge * (3 - 2 * edge);
        const double glow = std::clamp(density * 1.2 + 0.8 * (fbm(u, v, 6.0, 40) - 0.5), 0.0, 1.0);
        const double shade = 0.5 + 0.5 * glow;
        const double hot = std::max(0.0, 1.0 - frame / 3.0); // 1 in the first frame, 0 from the fourth
        auto channel = [&](double neutral, double thin, double dense) {
            const double heated = thin + (dense - thin) * glow;
            return std::uint8_t(
                std::lround(std::clamp((neutral + (heated - neutral) * hot) * shade, 0.0, 255.0)));
        };
        return {channel(245, 230, 255), channel(245, 80, 250), channel(245, 30, 215),
                std::uint8_t(std::lround(255 * a))};
    };
}

// The plasma bolt: a glow stretched along v (the flight), whitest inside.
Rgba PlasmaBolt(int x, int y)
{
    const double dx = (x + 0.5) / 64.0 * 2.0 - 1.0, dy = (y + 0.5) / 32.0 * 2.0 - 1.0;
    const double d = std::hypot(dx, dy);
    const double a = std::clamp(1.0 - d, 0.0, 1.0);
    const double white = std::clamp(1.0 - d * 2.5, 0.0, 1.0);
    auto mix = [&](int c) { return std::uint8_t(std::lround(c + (255 - c) * white)); };
    return {mix(90), mix(150), mix(255), std::uint8_t(std::lround(255 * a))};
}

// The electric arc: a jagged bright line wandering across the middle.
Rgba Arc(int x, int y)
{
    static const int path[8] = {8, 5, 9, 11, 6, 4, 8, 10};
    const double t = x / 63.0 * 7.0;
    const int i = std::min(int(t), 6);
    const double centre = path[i] + (path[i + 1] - path[i]) * (t - i);
    const double a = std::clamp(1.0 - std::fabs(y + 0.5 - centre) / 2.5, 0.0, 1.0);
    return {200, 220, 255, std::uint8_t(std::lround(255 * a))};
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

// The cloud atlas: 4 x 4 cells of 64 x 64, each a soft white puff whose
// alpha falls off from its middle and is broken up by seeded value noise, a
// different lump in every cell.
std::function<Rgba(int, int)> CloudAtlas()
{
    plat::SRand(2024);
    auto lattice = std::make_shared<std::vector<float>>(9 * 9 * 16);
    for (float& v : *lattice)
        v = float(plat::Rand()) / 32767.0f;
    return [lattice](int x, int y) -> Rgba {
        const int cell = (y / 64) * 4 + x / 64;
        const float cx = float(x % 64) + 0.5f - 32.0f, cy = float(y % 64) + 0.5f - 32.0f;
        // Value noise on an 8-texel grid of the cell, smoothly interpolated.
        const float gx = float(x % 64) / 8.0f, gy = float(y % 64) / 8.0f;
        const int ix = int(gx), iy = int(gy);
        const float fx = gx - float(ix), fy = gy - float(iy);
        auto at = [&](int i, int j) { return (*lattice)[std::size_t((cell * 9 + j) * 9 + i)]; };
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
        const float bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
        const float noise = top + (bottom - top) * sy;
        const float fall = std::clamp(1.0f - std::hypot(cx, cy) / 31.0f, 0.0f, 1.0f);
        const float soft = fall * fall * (3 - 2 * fall);
        const int a = std::clamp(int(255.0f * soft * (0.45f + 0.55f * noise)), 0, 255);
        const std::uint8_t shade = std::uint8_t(225 + int(30 * noise));
        return {shade, shade, shade, std::uint8_t(a)};
    };
}

// The dome's texture: near white with faint streaks; the sky's colours come
// from the dome's vertices.
Rgba SkyStreaks(int x, int y)
{
    const int streak = int(12.0 * (0.5 + 0.5 * std::sin(x * 0.2 + std::sin(y * 0.1) * 2.0)));
    const std::uint8_t v = std::uint8_t(243 + streak);
    return {v, v, v, 255};
}

// The sun: a white core in a yellow glow that fades out to the edge.
Rgba SunGlow(int x, int y)
{
    const double d = std::hypot(x - 63.5, y - 63.5) / 64.0;
    const double core = std::clamp((0.25 - d) / 0.08, 0.0, 1.0);
    const double glow = std::clamp(1.0 - d, 0.0, 1.0);
    const int a = std::clamp(int(255 * std::max(core, glow * glow * glow)), 0, 255);
    return {255, std::uint8_t(220 + int(35 * core)), std::uint8_t(150 + int(105 * core)), std::uint8_t(a)};
}

// The moon, lit from the right; phase moves the shadow's edge across it.
Rgba Moon(int x, int y, double phase)
{
    const double dx = (x - 31.5) / 28.0, dy = (y - 31.5) / 28.0;
    const double r = std::hypot(dx, dy);
    if (r > 1.0) return {0, 0, 0, 0};
    const double edge = std::sqrt(std::max(0.0, 1.0 - dy * dy)) * (1.0 - 2.0 * phase);
    const bool lit = dx > -edge;
    const int shade = lit ? 225 - int(30 * r) : 35;
    return {std::uint8_t(shade), std::uint8_t(shade), std::uint8_t(std::min(255, shade + 15)), 255};
}

// The night backdrop of level 12: a dark town seen from above, warm windows
// scattered over it.
std::function<Rgba(int, int)> NightLights()
{
    plat::SRand(99);
    auto lit = std::make_shared<std::vector<std::uint8_t>>(256 * 256, 0);
    for (int i = 0; i < 900; ++i)
        (*lit)[std::size_t(plat::Rand() % (256 * 256))] = std::uint8_t(120 + plat::Rand() % 136);
    return [lit](int x, int y) -> Rgba {
        const std::uint8_t v = (*lit)[std::size_t(y * 256 + x)];
        if (v) return {v, std::uint8_t(v * 3 / 4), std::uint8_t(v / 3), 255};
        return {8, 9, 16, 255};
    };
}

// The flame atlas, 256 x 128: eight tongues of fire, 4 x 2 cells of 64, each
// a little taller or swayed from the one before so that the frames flicker.
// Hot yellow at the root, red at the tip; the alpha falls to 0 well inside
// the cell. The flames of burning objects add (SrcAlpha, One) and crowd on
// one spot: the colour times the alpha stays low in green and lower in blue,
// so that several together make orange fire, never white.
Rgba FlameTexel(int x, int y)
{
    constexpr int kCell = 64;
    const int frame = (y / kCell) * 4 + x / kCell;
    // Tip height (share of the cell from the top) and sideways sway.
    static const double tips[8] = {0.14, 0.10, 0.18, 0.08, 0.12, 0.16, 0.09, 0.13};
    static const double sways[8] = {0.00, 0.10, -0.08, 0.05, -0.12, 0.07, -0.04, 0.12};
    const double u = ((x % kCell) + 0.5) / kCell * 2.0 - 1.0; // -1 left, 1 right
    // A particle's quad shows the image's last rows at its top: the tip is
    // drawn in the cell's lower rows, the root in its upper ones.
    const double v = 1.0 - ((y % kCell) + 0.5) / kCell; // 0 past the tip, 1 below the root
    const double base = 0.80, tip = tips[frame];
    double width = 0.0, along = 0.0; // half width, and 0 at the root to 1 at the tip
    if (v >= base) {
        // The rounded root below the base line.
        const double r = (v - base) / 0.14;
        width = r < 1.0 ? 0.52 * std::sqrt(1.0 - r * r) : 0.0;
    } else if (v > tip) {
        along = (base - v) / (base - tip);
        width = 0.52 * std::pow(1.0 - along, 0.7);
    }
    if (width <= 0.0) return {255, 90, 20, 0};
    const double centre = sways[frame] * along * along;
    const double d = std::fabs(u - centre) / width;
    if (d >= 1.0) return {255, 90, 20, 0};
    const double body = (1.0 - d * d) * (1.0 - 0.6 * along);
    const double heat = std::clamp((1.0 - d) * (1.0 - along) * 1.6, 0.0, 1.0);
    auto channel = [&](double cool, double hot) { return std::uint8_t(std::lround(cool + (hot - cool) * heat)); };
    return {channel(220, 255), channel(60, 150), channel(15, 50), std::uint8_t(std::lround(255 * 0.42 * body))};
}

// A soft round blot: full colour, alpha falling from the middle to the rim.
std::function<Rgba(int, int)> Blob(int size, Rgba colour, double hardness)
{
    return [=](int x, int y) -> Rgba {
        const double half = size / 2.0;
        const double d = std::hypot(x + 0.5 - half, y + 0.5 - half) / half;
        const double a = std::clamp((1.0 - d) * hardness, 0.0, 1.0);
        return {colour.r, colour.g, colour.b, std::uint8_t(std::lround(255 * a))};
    };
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
        key.transform._41 = 0.12f;
        key.transform._42 = 0.0f;
        key.transform._43 = 0.06f;
        arm.keys.push_back(key);
    }
    return kvdata::PartAnimationFile({arm});
}

// The heads-up display's cells of the interface atlas: weapon icons selected
// and not, the empty slot, charges, mines, the armour cross, the empty
// equipment slot, one ammunition and one overheat cell, and an opaque black
// square for the cut-scene bars.
// The empty-armour cross in its 16 x 16 cell: a white cross, its arms six
// texels wide, ringed by a black line one texel wide so that it reads on a
// bright sky too; clear elsewhere (black, so that a filtered edge darkens
// into the line).
Rgba CrossTexel(int u, int v)
{
    const auto body = [](int u, int v) {
        const bool across = v >= 5 && v <= 10 && u >= 1 && u <= 14;
        const bool down = u >= 5 && u <= 10 && v >= 1 && v <= 14;
        return across || down;
    };
    if (body(u, v)) return {240, 240, 240, 255};
    for (int dv = -1; dv <= 1; ++dv)
        for (int du = -1; du <= 1; ++du)
            if (body(u + du, v + dv)) return {0, 0, 0, 255};
    return {0, 0, 0, 0};
}

Rgba HudTexel(int x, int y)
{
    struct Cell {
        int x, y, w, h;
        Rgba colour;
    };
    static const Cell cells[] = {
        {352, 192, 32, 16, {60, 200, 60, 255}},  // mgun2x
        {384, 192, 32, 16, {30, 90, 30, 255}},   // mgun2x_off
        {416, 192, 32, 16, {230, 140, 30, 255}}, // ssrlauncher
        {448, 192, 32, 16, {110, 70, 20, 255}},  // ssrlauncher_off
        {480, 192, 32, 16, {90, 90, 90, 255}},   // empty slot
        {352, 208, 16, 16, {240, 220, 40, 255}}, // super charge
        {368, 208, 16, 16, {60, 60, 60, 255}},   // no charge, and the hidden indicators
        {384, 208, 16, 16, {200, 40, 40, 255}},  // mines
        {400, 208, 16, 16, {90, 20, 20, 255}},   // no mines
        {432, 208, 16, 16, {30, 30, 110, 255}},  // no equipment
        {352, 224, 8, 16, {255, 240, 0, 255}},   // ammunition cell
        {360, 224, 8, 16, {255, 90, 0, 255}},    // overheat cell
        {368, 224, 16, 16, {0, 0, 0, 255}},      // black bar
    };
    for (const Cell& c : cells)
        if (x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h) return c.colour;
    if (x >= 416 && x < 432 && y >= 208 && y < 224) return CrossTexel(x - 416, y - 208);
    return {0, 0, 0, 0};
}

// ---------------------------------------------------------------------------
// Models. Each fits in a sphere of radius 0.4 around its origin.

// The stand-in for a model that cannot be found: a cube with one part box.
std::string WrongMesh()
{
    kvdata::MeshNode cube = BoxNode("wrong", {-0.25f, -0.25f, -0.25f}, {0.25f, 0.25f, 0.25f});
    cube.partBoxes = {{{0, 0, 0}, {0.25f, 0.25f, 0.25f}}};
    return kvdata::MeshStream(false, {cube});
}

// The showcase: a crate "base" (a static physics box) with a swinging arm,
// a banner standing on it and two wheels in front.
std::string ShowcaseMesh()
{
    kvdata::MeshNode base = BoxNode("base", {-0.12f, -0.12f, -0.12f}, {0.12f, 0.12f, 0.12f});
    base.physicsSizes = {0.24f, 0.24f, 0.24f};
    base.mass = -1;
    kvdata::Geometry box;
    box.sizes = {0.24f, 0.24f, 0.24f};
    box.position = {0, 0, -0.12f};
    base.geometries = {box};

    kvdata::MeshNode arm = BoxNode("arm", {0, -0.025f, -0.025f}, {0.2f, 0.025f, 0.025f});
    arm.position = {0.12f, 0, 0.06f};
    kvdata::MeshNode banner;
    banner.name = "banner";
    const D3DXVECTOR3 front[4] = {{-0.1f, 0, 0.13f}, {0.1f, 0, 0.13f}, {0.1f, 0, 0.33f}, {-0.1f, 0, 0.33f}};
    const D3DXVECTOR3 back[4] = {front[1], front[0], front[3], front[2]};
    AddQuad(banner.vertices, banner.indices, front, {0, -1, 0});
    AddQuad(banner.vertices, banner.indices, back, {0, 1, 0});
    kvdata::MeshNode w1 = BoxNode("w1", {-0.04f, -0.04f, -0.04f}, {0.04f, 0.04f, 0.04f});
    w1.position = {-0.09f, -0.15f, -0.1f};
    kvdata::MeshNode w2 = w1;
    w2.name = "w2";
    w2.position.x = 0.09f;
    base.children = {arm, banner, w1, w2};
    return kvdata::MeshStream(true, {base});
}

// A coin of radius 0.6 (0.3 at the model's scale) standing in the xz plane,
// half a turn about z over its eight frames of 0.1 s: the disc is the same
// after half a turn.
std::string CoinFrames()
{
    constexpr int kSides = 12;
    std::vector<kvdata::AnimationFrame> frames;
    for (int f = 0; f < 8; ++f) {
        const float turn = float(f) * kPi / 8.0f;
        const float c = std::cos(turn), s = std::sin(turn);
        kvdata::AnimationFrame frame;
        frame.vertices.push_back(MeshVertex(0, 0, 0, s, -c, 0, 0.5f, 0.5f));
        for (int i = 0; i < kSides; ++i) {
            const float a = 2.0f * kPi * float(i) / kSides;
            const float x = 0.6f * std::cos(a), z = 0.6f * std::sin(a);
            frame.vertices.push_back(
                MeshVertex(x * c, x * s, z, s, -c, 0, 0.5f + 0.5f * std::cos(a), 0.5f - 0.5f * std::sin(a)));
        }
        // Both faces.
        for (int i = 0; i < kSides; ++i) {
            const SPIndex a = SPIndex(1 + i), b = SPIndex(1 + (i + 1) % kSides);
            frame.indices.insert(frame.indices.end(), {0, a, b, 0, b, a});
        }
        frames.push_back(std::move(frame));
    }
    kvdata::AnimatedNode coin;
    coin.name = "coin";
    coin.frameData = kvdata::FrameData(240.0f, frames);
    return kvdata::FrameFile(coin);
}

bool WriteModels(const std::filesystem::path& meshes, const std::filesystem::path& textures)
{
    auto crate = [](int x, int y) -> Rgba {
        const bool rim = x < 6 || y < 6 || x > 57 || y > 57 || std::abs(x - y) < 4;
        return rim ? Rgba{110, 70, 30, 255} : Rgba{190, 130, 60, 255};
    };
    auto banner = [](int x, int) -> Rgba { return (x / 16) % 2 == 0 ? Rgba{220, 30, 40, 255} : Rgba{240, 240, 240, 255}; };
    auto coin = [](int x, int y) -> Rgba {
        const double d = std::hypot(x + 0.5 - 32, y + 0.5 - 32) / 32;
        return d > 0.85 ? Rgba{170, 120, 20, 255} : Rgba{250, 205, 50, 255};
    };
    return WriteTga(textures / "crate.tga", 64, 64, 32, crate) &&
           WriteTga(textures / "banner.tga", 64, 64, 32, banner) &&
           WriteTga(textures / "coin.tga", 64, 64, 32, coin) &&
           WriteTga(textures / "glow.tga", 64, 64, 32, Blob(64, {120, 230, 255, 0}, 1.2)) &&
           kvdata::WriteFile(meshes / "wrong.msh", WrongMesh()) &&
           kvdata::WriteFile(meshes / "showcase.p3d", ShowcaseMesh()) &&
           kvdata::WriteFile(meshes / "coin_spin.frm", CoinFrames());
}

// The fills of the button pictures: normal, pointer over, pressed.
constexpr Rgba kButtonFills[3] = {{40, 80, 160, 255}, {60, 160, 60, 255}, {160, 40, 40, 255}};

// A 32 x 32 icon button: a minus or a plus sign on a square of the state's
// button colour (normal, pointer over, pressed: 0, 1, 2) inside the buttons'
// light rim, so that it looks like the buttons beside it in every state. Its
// outermost texels are clear; the clear texels carry the colour next to
// them, so that a filtered edge fades out instead of darkening.
Rgba IconTexel(int u, int v, bool plus, int state)
{
    constexpr Rgba sign{255, 220, 80, 255}, rimColour{230, 230, 230, 255};
    const bool bar = v >= 14 && v < 18 && u >= 6 && u < 26;
    const bool stem = plus && u >= 14 && u < 18 && v >= 6 && v < 26;
    if (bar || stem) return sign;
    if (u == 0 || v == 0 || u == 31 || v == 31) return {rimColour.r, rimColour.g, rimColour.b, 0};
    const bool rim = u < 3 || v < 3 || u > 28 || v > 28;
    return rim ? rimColour : kButtonFills[state];
}

// The pointer's arrow in its 32 x 32 cell: a white body whose tip is the
// texel (1, 1), ringed by a black line one texel wide, clear elsewhere. The
// tip is the pointer's point (the layouts place the middle of that texel on
// it): white on a dark ground and with the black line just outside on a
// light one, the tip the player sees is the point that clicks.
Rgba CursorTexel(int u, int v)
{
    const auto body = [](int u, int v) {
        const int a = u - 1, b = v - 1;
        return a >= 0 && b >= 0 && a <= b && a + b / 2 < 22 && b < 26;
    };
    if (body(u, v)) return {255, 255, 255, 255};
    for (int dv = -1; dv <= 1; ++dv)
        for (int du = -1; du <= 1; ++du)
            if (body(u + du, v + dv)) return {0, 0, 0, 255};
    return {0, 0, 0, 0};
}

// The interface atlas, 512 x 512: a panel, the three button pictures in solid
// colours with a light rim, a cursor arrow, a row of minus and plus icon
// buttons (normal, pointer over, pressed) and a backdrop gradient. A clear texel lies
// between any two pictures and around the icons' row (the panel's last row
// and column, each button picture's last row; the icons are clear at their
// edges, and the cursor's cell has clear texels all round it), so that a
// picture placed half a pixel off, or filtered at its edge, never shows an
// edge of its neighbour. The heads-up
// display's cells keep the places its layout gives them. The square from
// 288,192 to 351,255 stays clear: the letterbox's button over the whole
// screen, which takes the left mouse button's click, shows it.
Rgba UiTexel(int x, int y)
{
    constexpr Rgba clear{0, 0, 0, 0};
    auto rim = [](int x0, int y0, int w, int h, int x, int y) {
        return x - x0 < 3 || y - y0 < 3 || x0 + w - 1 - x < 3 || y0 + h - 1 - y < 3;
    };
    if (y < 256 && x < 256) { // panel
        if (x == 255 || y == 255) return clear;
        return rim(0, 0, 255, 255, x, y) ? Rgba{200, 200, 220, 255} : Rgba{30, 36, 60, 230};
    }
    if (x >= 256 && y < 192) { // button pictures: normal, over, pressed
        const int state = y / 64;
        if (y % 64 == 63) return clear;
        return rim(256, state * 64, 256, 63, x, y) ? Rgba{230, 230, 230, 255} : kButtonFills[state];
    }
    if (x >= 256 && x < 288 && y >= 196 && y < 228) return CursorTexel(x - 256, y - 196);
    if (y >= 256 && y < 289 && x < 193) { // minus and plus icons, normal, pointer over, pressed
        if (y == 288 || x == 192) return clear;
        return IconTexel(x % 32, y - 256, x / 32 % 2 == 1, x / 64);
    }
    if (x >= 352 && y >= 192 && y < 256) return HudTexel(x, y);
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

// The code a font cell holds: codes 32 to 127, then the Windows-1251
// letters 192 to 255. Three cells of the first rows are of no use as they
// stand, "^" (a text's line break, never drawn), "~" (the text table's
// separator, so in no text; no key is named so and no name takes it) and
// DEL: they hold the Windows-1251 letters 168 and 184, Ё and ё, and the
// dash 150 instead.
int FontCellCode(int cell)
{
    if (cell == '^' - 32) return 168;
    if (cell == '~' - 32) return 150;
    if (cell == 127 - 32) return 184;
    return cell < 96 ? 32 + cell : 192 + (cell - 96);
}

// The character a cell's code is drawn as: its Windows-1251 character, but
// the dash 150 as the minus sign it stands for in the texts (the "−" of the
// buttons), which Windows-1251 lacks.
int FontCellCodepoint(int code)
{
    if (code == 150) return 0x2212;
    return int(plat::Cp1251ToUnicode(static_cast<unsigned char>(code)));
}

// A font atlas of square cells (16 texels unless given), 16 to a row and 10
// rows, and its description, white with the coverage in the alpha channel.
// A glyph keeps to the first rows and columns of its cell: the last row and
// column stay clear, so that a character's quad, placed half a pixel off,
// never takes an edge of the glyph beside or above it.
bool WriteFont(const std::filesystem::path& textures, const std::filesystem::path& fonts,
               const std::string& name, const std::vector<unsigned char>& ttf, float pixelHeight,
               int cellSize = 16)
{
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) return false;
    const float scale = stbtt_ScaleForPixelHeight(&info, pixelHeight);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);

    const int kCell = cellSize, kInk = kCell - 1, kWidth = 16 * kCell, kHeight = 10 * kCell;
    // A row below the ascent, unless the lowest descender would then reach
    // the cell's clear row.
    int lowest = 0;
    for (int cell = 0; cell < 160; ++cell) {
        const int codepoint = FontCellCodepoint(FontCellCode(cell));
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBox(&info, codepoint, scale, scale, &x0, &y0, &x1, &y1);
        if (x1 > x0 && y1 > y0) lowest = std::max(lowest, y1);
    }
    const int baseline = std::min(int(std::lround(ascent * scale)) + 1, kInk - lowest);
    std::vector<std::uint8_t> coverage(std::size_t(kWidth * kHeight), 0);
    std::string description = "width\t" + std::to_string(kWidth) + "\r\nheight\t" + std::to_string(kHeight) +
                              "\r\nx\t" + std::to_string(kCell) + "\r\ny\t" + std::to_string(kCell) + "\r\n";
    for (int cell = 0; cell < 160; ++cell) {
        const int code = FontCellCode(cell);
        const int codepoint = FontCellCodepoint(code);
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info, codepoint, &advance, &bearing);
        // The quad of a character is its advance plus the pad of 2 wide,
        // which must stay inside the cell.
        const int width = std::clamp(int(std::lround(advance * scale)), 1, kCell - 2);
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBox(&info, codepoint, scale, scale, &x0, &y0, &x1, &y1);
        const int left = std::max(0, x0), top = std::max(0, baseline + y0);
        const int w = std::min(x1 - x0, kInk - left), h = std::min(y1 - y0, kInk - top);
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
    if (argc < 2 || argc > 5 || argc == 4) {
        std::fprintf(stderr,
                     "usage: kvdemodata <folder> [<animation folder> [<mesh folder> <level1 source>]]\n");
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
    // Laid over the whole picture with its alpha: at 3 of 255 it moves no
    // pixel by more than three steps, a grain felt rather than seen.
    auto grain = [&](int x, int y) -> Rgba {
        const std::uint8_t n = noise[std::size_t(y * 64 + x)];
        return {n, n, n, 3};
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

    // Particles. The frame-test atlas: eight frames (4 x 2), each with its
    // own brightness, 32 apart, so that a picture tells the frame shown.
    auto ring = [](int x, int y) -> Rgba {
        const double d = std::hypot(x + 0.5 - 32, y + 0.5 - 32) / 32;
        const double a = std::clamp(1.0 - std::fabs(d - 0.75) * 8.0, 0.0, 1.0);
        return {200, 230, 255, std::uint8_t(std::lround(255 * a))};
    };
    auto smoke = [](int x, int y) -> Rgba {
        const int cx = x % 64, cy = y % 64, puff = (y / 64) * 2 + x / 64;
        const double d = std::hypot(cx + 0.5 - 32, cy + 0.5 - 32) / (24.0 + 2 * puff);
        const double a = std::clamp(1.0 - d, 0.0, 1.0);
        const std::uint8_t grey = std::uint8_t(200 + 10 * puff);
        return {grey, grey, grey, std::uint8_t(std::lround(255 * a))};
    };
    auto fire = [](int x, int y) -> Rgba {
        const int frame = (y / 64) * 4 + x / 64;
        const std::uint8_t v = std::uint8_t(31 + 32 * frame);
        return {v, v, v, 255};
    };
    const bool particles =
        WriteTga(folder / "blob_yellow.tga", 64, 64, 32, Blob(64, {255, 220, 60, 0}, 1.5)) &&
        WriteTga(folder / "blob_red.tga", 64, 64, 32, Blob(64, {230, 30, 20, 0}, 1.5)) &&
        WriteTga(folder / "blob_green.tga", 64, 64, 32, Blob(64, {40, 220, 40, 0}, 1.5)) &&
        WriteTga(folder / "blob_blue.tga", 64, 64, 32, Blob(64, {50, 90, 255, 0}, 1.5)) &&
        WriteTga(folder / "blob_dark.tga", 64, 64, 32, Blob(64, {20, 18, 15, 0}, 1.5)) &&
        WriteTga(folder / "flash.tga", 64, 64, 32, Blob(64, {255, 255, 230, 0}, 3.0)) &&
        WriteTga(folder / "dust.tga", 64, 64, 32, Blob(64, {200, 185, 150, 0}, 1.0)) &&
        WriteTga(folder / "scorch.tga", 64, 64, 32, Blob(64, {10, 8, 6, 0}, 2.0)) &&
        WriteTga(folder / "ring.tga", 64, 64, 32, ring) &&
        WriteTga(folder / "smoke.tga", 128, 128, 32, smoke) &&
        WriteTga(folder / "fire.tga", 256, 128, 32, fire) &&
        WriteTga(folder / "flame.tga", 256, 128, 32, FlameTexel) &&
        WriteTga(folder / "blast_flame.tga", 512, 256, 32, BlastFlameAtlas());
    const bool shots = WriteTga(folder / "tracer.tga", 64, 8, 32, Streak(64, 8, {255, 210, 90, 0})) &&
                       WriteTga(folder / "tracer_red.tga", 64, 8, 32, Streak(64, 8, {255, 60, 40, 0})) &&
                       WriteTga(folder / "gauss.tga", 128, 16, 32, Streak(128, 16, {120, 170, 255, 0})) &&
                       WriteDds(folder / "razlom.dds", 64, 16, Arc) &&
                       WriteTga(folder / "explosion.tga", 256, 256, 32, BlastHeart) &&
                       // A blob that pulses over 4 frames.
                       WriteTga(folder / "plasma.tga", 128, 128, 32,
                                GlowAtlas(128, 2, 2, {80, 140, 255, 0},
                                          [](int i, int) { return std::pair(0.35 + 0.05 * (i % 2 ? 1 : -1) * (i / 2 + 1), 1.0); })) &&
                       WriteTga(folder / "plasma_bolt.tga", 64, 32, 32, PlasmaBolt) &&
                       WriteTga(folder / "glow_shot.tga", 64, 64, 32, BlastGlow);

    const bool ok = particles && shots && WriteTga(folder / "logo.tga", 256, 128, 32, logo) &&
                    WriteTga(folder / "logo_red.tga", 256, 128, 32, logoRed) &&
                    WriteTga(folder / "noise.tga", 64, 64, 32, grain) &&
                    WriteTga(folder / "blurmask_2.tga", 128, 128, 32, mask) &&
                    WriteTga(folder / "error.tga", 8, 8, 24, checker) &&
                    WriteTga(folder / "cloud.tga", 256, 256, 32, CloudAtlas()) &&
                    WriteTga(folder / "sky.tga", 64, 64, 32, SkyStreaks) &&
                    WriteTga(folder / "sun.tga", 128, 128, 32, SunGlow) &&
                    WriteTga(folder / "moon.tga", 64, 64, 32, [](int x, int y) { return Moon(x, y, 0.0); }) &&
                    WriteTga(folder / "moon2.tga", 64, 64, 32, [](int x, int y) { return Moon(x, y, 0.55); }) &&
                    WriteTga(folder / "night_moscow.tga", 256, 256, 32, NightLights()) &&
                    WriteTga(folder / "ui.tga", 512, 512, 32, UiTexel) &&
                    WriteTga(folder / "flare.tga", 512, 512, 32, FlareTexel);
    const std::filesystem::path fonts = folder.parent_path() / "Fonts";
    std::filesystem::create_directories(fonts, ec);
    const std::vector<unsigned char> ttf = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (ttf.empty()) {
        std::fprintf(stderr, "kvdemodata: DejaVu Sans is not installed (fonts-dejavu-core)\n");
        return 1;
    }
    // "hudlabel": the HUD's labels and values, large enough to read when the
    // layout is drawn at 640 x 480.
    if (!ok || !WriteFont(folder, fonts, "menu", ttf, 15.0f) ||
        !WriteFont(folder, fonts, "hud", ttf, 13.0f) ||
        !WriteFont(folder, fonts, "hudlabel", ttf, 20.0f, 24)) {
        std::fprintf(stderr, "kvdemodata: cannot write into %s\n", folder.string().c_str());
        return 1;
    }
    if (argc >= 3 && !kvdata::WriteFile(std::filesystem::path(argv[2]) / "showcase_idle.anm", ShowcaseIdle())) {
        std::fprintf(stderr, "kvdemodata: cannot write into %s\n", argv[2]);
        return 1;
    }
    if (argc == 5 && !WriteModels(argv[3], folder)) {
        std::fprintf(stderr, "kvdemodata: cannot write into %s\n", argv[3]);
        return 1;
    }
    // The demo car and the first level's models, beside the meshes.
    if (argc < 5) return 0;
    const std::filesystem::path data = std::filesystem::path(argv[3]).parent_path();
    if (!kvdemo::WriteDemoCar(data) || !kvdemo::WriteLevelModels(data, argv[4])) {
        std::fprintf(stderr, "kvdemodata: cannot write into %s\n", data.string().c_str());
        return 1;
    }
    return 0;
}
