// kvdemosounds <folder>: writes the demo game's generated sounds into the
// folder: the engine loop, brake, nitro, impacts, shots, the explosion, the
// menu click and the bonus chime. The output is the same on every run.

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

constexpr int RATE = 22050;
constexpr double TWO_PI = 6.283185307179586;

void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// A PCM WAV of seconds x RATE frames; sample(channel, t) gives -1..1.
// Written beside the target and renamed over it.
bool WriteWav(const std::filesystem::path& path, int channels, int bits, double seconds,
              const std::function<double(int, double)>& sample)
{
    const int frames = int(seconds * RATE);
    const int align = channels * bits / 8;
    const std::uint32_t dataBytes = std::uint32_t(frames * align);
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    Put(out, 36 + dataBytes, 4);
    for (char c : std::string("WAVEfmt "))
        out.push_back(std::uint8_t(c));
    Put(out, 16, 4);
    Put(out, 1, 2);
    Put(out, std::uint32_t(channels), 2);
    Put(out, RATE, 4);
    Put(out, std::uint32_t(RATE * align), 4);
    Put(out, std::uint32_t(align), 2);
    Put(out, std::uint32_t(bits), 2);
    for (char c : std::string("data"))
        out.push_back(std::uint8_t(c));
    Put(out, dataBytes, 4);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const double v = std::clamp(sample(c, double(f) / RATE), -1.0, 1.0);
            if (bits == 8) out.push_back(std::uint8_t(std::lround(128 + 127 * v)));
            else Put(out, std::uint32_t(std::uint16_t(std::int16_t(std::lround(32767 * v)))), 2);
        }
    if (dataBytes % 2) { // the pad byte of an odd chunk
        out.push_back(0);
        const std::uint32_t riffBytes = 36 + dataBytes + 1;
        for (int i = 0; i < 4; ++i)
            out[4 + std::size_t(i)] = std::uint8_t(riffBytes >> (8 * i));
    }
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        if (!file) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

// Noise from the engine's generator, one value per call, -1..1.
double Noise()
{
    return plat::Rand() / 16383.5 - 1.0;
}

// A one-pole low-pass over noise: rumble when a is small, hiss when near 1.
struct Filtered {
    double a, state = 0;
    double operator()() { return state += a * (Noise() - state); }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvdemosounds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    plat::SRand(4321);

    // Whole cycles of 55 Hz and its harmonics, throbbing at 11 Hz: the
    // second ends where it began, so the loop has no seam.
    auto engine = [](int, double t) {
        const double throb = 0.75 + 0.25 * std::sin(TWO_PI * 11 * t);
        return throb * (0.35 * std::sin(TWO_PI * 55 * t) + 0.2 * std::sin(TWO_PI * 110 * t + 0.5) +
                        0.1 * std::sin(TWO_PI * 165 * t + 1.0));
    };
    Filtered hiss{0.6};
    auto brake = [&](int, double t) {
        const double squeal = 0.3 * std::sin(TWO_PI * (1800 + 200 * std::sin(TWO_PI * 7 * t)) * t);
        return (squeal + 0.2 * hiss()) * std::min(1.0, (0.6 - t) * 8);
    };
    Filtered roar{0.3};
    auto nitro = [&](int, double t) { return 0.6 * roar() * std::min({1.0, t * 20, (1.0 - t) * 5}); };
    Filtered thump{0.05};
    auto slam = [&](int, double t) {
        return std::exp(-t * 12) * (0.7 * std::sin(TWO_PI * 70 * t) + 2.0 * thump());
    };
    auto bulletHit = [&](int, double t) {
        return std::exp(-t * 40) * (0.5 * hiss() + 0.4 * std::sin(TWO_PI * 2400 * t * (1 - t)));
    };
    Filtered crack{0.4};
    auto hit = [&](int, double t) { return std::exp(-t * 25) * (0.8 * crack() + 0.3 * std::sin(TWO_PI * 300 * t)); };
    auto click = [](int, double t) { return t < 0.02 ? 0.6 * std::sin(TWO_PI * 1500 * t) * (1 - t / 0.02) : 0.0; };
    // A rising chime, the upper voice on the right.
    auto bonus = [](int channel, double t) {
        const double note = t < 0.15 ? 660 : t < 0.3 ? 880 : 1320;
        const double tail = std::exp(-std::fmod(t, 0.15) * 6);
        return 0.35 * tail * std::sin(TWO_PI * note * (channel ? 1.5 : 1.0) * t);
    };
    Filtered boom{0.02};
    auto explode = [&](int, double t) { return std::exp(-t * 2.5) * std::min(1.0, t * 200) * 3.0 * boom(); };
    // Shots: a short crack for each gun (lower and longer for the heavier
    // ones), a falling whine for the beam, a buzzing arc and a swelling
    // chord for the super weapon.
    Filtered report{0.5};
    auto gun = [&](int, double t) { return std::exp(-t * 30) * (0.9 * report() + 0.3 * std::sin(TWO_PI * 180 * t)); };
    Filtered heavy{0.25};
    auto hmgun = [&](int, double t) { return std::exp(-t * 18) * (1.2 * heavy() + 0.4 * std::sin(TWO_PI * 90 * t)); };
    Filtered blast{0.15};
    auto shotgun = [&](int, double t) { return std::exp(-t * 10) * 1.5 * blast(); };
    auto gauss = [](int, double t) { return std::exp(-t * 4) * 0.5 * std::sin(TWO_PI * (2200 - 1500 * t) * t); };
    auto marvosh = [&](int, double t) {
        return 0.4 * std::min(1.0, (0.6 - t) * 10) * (std::sin(TWO_PI * 120 * t) > 0 ? 1.0 : -1.0) * (0.6 + 0.4 * hiss());
    };
    // The plasma weapon: a rising hum while it charges, a soft thump as the
    // bolt leaves.
    auto plasmaCharge = [](int, double t) {
        return 0.4 * std::min(1.0, t * 4) * std::sin(TWO_PI * (200 + 500 * t) * t);
    };
    auto plasma = [&](int, double t) {
        return std::exp(-t * 9) * (0.6 * std::sin(TWO_PI * (500 - 300 * t) * t) + 0.3 * boom());
    };
    auto super = [](int, double t) {
        const double swell = std::min(1.0, t * 2) * std::min(1.0, (1.5 - t) * 4);
        return 0.25 * swell * (std::sin(TWO_PI * 220 * t) + std::sin(TWO_PI * 277 * t) + std::sin(TWO_PI * 330 * t));
    };

    // Rockets: a hissing whoosh; the EMP: a deep buzz falling away.
    Filtered rush{0.2};
    auto rocket = [&](int, double t) { return std::min({1.0, t * 30, (0.7 - t) * 4}) * 0.8 * rush(); };
    auto emp = [](int, double t) {
        return std::exp(-t * 3) * 0.5 * (std::sin(TWO_PI * (90 - 40 * t) * t) > 0 ? 1.0 : -1.0);
    };
    const bool ok = WriteWav(folder / "main.wav", 1, 16, 1.0, engine) &&
                    WriteWav(folder / "car_brake.wav", 1, 16, 0.6, brake) &&
                    WriteWav(folder / "nitro.wav", 1, 16, 1.0, nitro) &&
                    WriteWav(folder / "slam.wav", 1, 16, 0.5, slam) &&
                    WriteWav(folder / "bullet_hit.wav", 1, 16, 0.2, bulletHit) &&
                    WriteWav(folder / "hit.wav", 1, 16, 0.3, hit) &&
                    WriteWav(folder / "click.wav", 1, 16, 0.05, click) &&
                    WriteWav(folder / "bonus.wav", 2, 16, 0.45, bonus) &&
                    WriteWav(folder / "explode.wav", 1, 8, 1.5, explode) &&
                    WriteWav(folder / "gun.wav", 1, 16, 0.15, gun) && WriteWav(folder / "hmgun.wav", 1, 16, 0.25, hmgun) &&
                    WriteWav(folder / "shotgun.wav", 1, 16, 0.4, shotgun) &&
                    WriteWav(folder / "gauss.wav", 1, 16, 0.8, gauss) &&
                    WriteWav(folder / "marvosh.wav", 1, 16, 0.6, marvosh) &&
                    WriteWav(folder / "super.wav", 2, 16, 1.5, super) &&
                    WriteWav(folder / "plasma_charge.wav", 1, 16, 1.0, plasmaCharge) &&
                    WriteWav(folder / "plasma.wav", 1, 16, 0.5, plasma) &&
                    WriteWav(folder / "rocket.wav", 1, 16, 0.7, rocket) && WriteWav(folder / "emp.wav", 1, 16, 0.8, emp);
    if (!ok) {
        std::fprintf(stderr, "kvdemosounds: cannot write into %s\n", folder.string().c_str());
        return 1;
    }
    return 0;
}
