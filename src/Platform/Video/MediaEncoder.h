// Writes small media files for the data tool and the tests: lossless FFV1
// video in Matroska or Theora in Ogg, each with optional 16-bit PCM or Vorbis
// sound. Not used by the game.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat::video {

struct EncodeSpec {
    enum class Codec { Lossless, Theora };
    Codec codec = Codec::Lossless;
    int width = 0, height = 0; // 0: no video stream
    int fps = 25;
    int frames = 0;
    // Paints frame index into rows of width x 3 bytes (r, g, b), top row first.
    std::function<void(int frame, std::vector<std::uint8_t>& rgb)> paint;
    int sampleRate = 0; // 0: no sound
    int channels = 1;
    double seconds = 0.0;
    // The sample (-1..1) of a channel at a time.
    std::function<double(int channel, double time)> sound;
};

// False (and no file worth reading) when an encoder or the muxer fails.
bool EncodeMedia(const std::string& nativePath, const EncodeSpec& spec);

} // namespace plat::video
