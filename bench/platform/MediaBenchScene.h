// Benchmark aid for the media layer: a file's sound decoded and resampled to
// 16-bit stereo by bare FFmpeg calls, the baseline the graph's streaming is
// measured against. Not used by the game.
#pragma once

#include <memory>
#include <string>

namespace plat::video {

// Decodes and resamples the best audio stream of the file at nativePath to
// 16-bit stereo at rate. The thread CPU seconds it took, or a negative value
// when the file cannot be decoded; audioSeconds gets the sound's length.
double BareDecodeSeconds(const std::string& nativePath, int rate, double* audioSeconds);

// The bare video loop: the best video stream of a file decoded frame by
// frame, converted to BGRA by swscale and uploaded with glTexSubImage2D into
// a texture of its own on the GL context current on the calling thread. The
// file starts over at its end.
class BareVideoLoop {
public:
    explicit BareVideoLoop(const std::string& nativePath);
    ~BareVideoLoop();
    BareVideoLoop(const BareVideoLoop&) = delete;
    BareVideoLoop& operator=(const BareVideoLoop&) = delete;

    bool IsOpen() const;
    // One frame through decode, conversion and upload; false on a failure.
    bool Frame();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace plat::video
