// Benchmark aid for the media layer: a file's sound decoded and resampled to
// 16-bit stereo by bare FFmpeg calls, the baseline the graph's streaming is
// measured against. Not used by the game.
#pragma once

#include <string>

namespace plat::video {

// Decodes and resamples the best audio stream of the file at nativePath to
// 16-bit stereo at rate. The thread CPU seconds it took, or a negative value
// when the file cannot be decoded; audioSeconds gets the sound's length.
double BareDecodeSeconds(const std::string& nativePath, int rate, double* audioSeconds);

} // namespace plat::video
