// Writes the demo game's music and video into the folder given (demo/Data):
// "Music\menu.ogg", a six-second loop of soft chords, "Music\drive.ogg", a
// four-second loop of a pulsing bass line under a fifth, and "Video\intro.ogv",
// three seconds of four coloured quadrants with a bar that grows frame by
// frame and a quiet tone. The same bytes every run.
#include "Platform/Video/MediaEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr double PI = 3.14159265358979323846;

// Four chords of 1.5 s, each swelling in and out, so the loop has no seam.
double Chords(double t)
{
    static const double chords[4][3] = {
        {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66}, {164.81, 207.65, 246.94}};
    const int index = int(t / 1.5) % 4;
    const double local = std::fmod(t, 1.5) / 1.5;
    const double envelope = std::pow(std::sin(PI * local), 2);
    double v = 0;
    for (double f : chords[index]) v += std::sin(2 * PI * f * t);
    return 0.12 * envelope * v;
}

// Eight notes of 0.5 s, each struck and decaying, over a held fifth: the
// loop ends on a decayed note, so it has no seam either.
double Drive(double t)
{
    static const double bass[8] = {110.00, 110.00, 130.81, 110.00, 146.83, 130.81, 110.00, 98.00};
    const int index = int(t / 0.5) % 8;
    const double local = std::fmod(t, 0.5);
    const double strike = std::exp(-6.0 * local) * std::min(1.0, local * 200.0);
    const double pad = 0.04 * (std::sin(2 * PI * 220.00 * t) + std::sin(2 * PI * 330.00 * t));
    return 0.3 * strike * std::sin(2 * PI * bass[index] * t) + pad;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvdemomedia <data folder>\n");
        return 2;
    }
    const std::filesystem::path data = argv[1];
    std::filesystem::create_directories(data / "Music");
    std::filesystem::create_directories(data / "Video");

    plat::video::EncodeSpec music;
    music.codec = plat::video::EncodeSpec::Codec::Theora;
    music.sampleRate = 22050;
    music.channels = 1;
    music.seconds = 6.0;
    music.sound = [](int, double t) { return Chords(t); };
    if (!plat::video::EncodeMedia((data / "Music" / "menu.ogg").string(), music)) {
        std::fprintf(stderr, "kvdemomedia: cannot write menu.ogg\n");
        return 1;
    }

    plat::video::EncodeSpec drive = music;
    drive.seconds = 4.0;
    drive.sound = [](int, double t) { return Drive(t); };
    if (!plat::video::EncodeMedia((data / "Music" / "drive.ogg").string(), drive)) {
        std::fprintf(stderr, "kvdemomedia: cannot write drive.ogg\n");
        return 1;
    }

    plat::video::EncodeSpec video;
    video.codec = plat::video::EncodeSpec::Codec::Theora;
    video.width = 160;
    video.height = 120;
    video.fps = 15;
    video.frames = 45;
    video.paint = [](int frame, std::vector<std::uint8_t>& rgb) {
        static const std::uint8_t quadrants[4][3] = {{200, 40, 40}, {40, 170, 60}, {40, 80, 200}, {220, 200, 40}};
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                const std::uint8_t* c = quadrants[(y >= 60) * 2 + (x >= 80)];
                std::uint8_t* p = &rgb[std::size_t(y * 160 + x) * 3];
                const bool bar = y >= 108 && y < 116 && x >= 8 && x < 8 + frame * 144 / 44;
                for (int i = 0; i < 3; ++i) p[i] = bar ? 255 : c[i];
            }
    };
    video.sampleRate = 22050;
    video.channels = 1;
    video.seconds = 3.0;
    video.sound = [](int, double t) { return 0.2 * std::sin(2 * PI * 330 * t); };
    if (!plat::video::EncodeMedia((data / "Video" / "intro.ogv").string(), video)) {
        std::fprintf(stderr, "kvdemomedia: cannot write intro.ogv\n");
        return 1;
    }
    return 0;
}
