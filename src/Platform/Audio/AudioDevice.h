// The process's one audio output: an OpenAL device and its context, shared by
// the sound effects, the music and the soundtracks of videos. The first user
// opens it and the last one closes it. Every object made on it remembers the
// device's generation and makes no OpenAL call once that device is gone, so a
// sound that outlives the audio manager is silent, not dangerous.
//
// Only src/Platform includes the OpenAL headers; the other platform files
// that talk to OpenAL include them themselves.
#pragma once

#include <cstdint>

namespace plat::audio {

// Which device the next open makes. Playback is the default output;
// Loopback mixes stereo float samples at 44,100 Hz that RenderSamples hands
// over (tests check them); Unavailable makes every open fail, as on a machine
// without sound.
enum class DeviceKind { Playback, Loopback, Unavailable };
void SelectDeviceKind(DeviceKind kind);

// The mixing rate of the loopback device.
constexpr int LOOPBACK_RATE = 44100;

// Adds a user; the first one opens the device mixing at the given rate. False
// (and no user added) when no device can be opened.
bool AcquireDevice(int frequency);
// Drops a user; the last one closes the device.
void ReleaseDevice();

// Closes the open device whatever its users, as the process ends without
// them: every object made on it goes silent. Nothing when none is open.
void CloseDeviceNow();

// The generation of the open device, 0 when none is open. Each open makes a
// new one.
std::uint64_t CurrentGeneration();
// True while the device of that generation is open.
inline bool IsAlive(std::uint64_t generation)
{
    return generation != 0 && generation == CurrentGeneration();
}

// Mixes at a new rate (nothing on the loopback device). False when the device
// refuses or none is open.
bool SetMixingRate(int frequency);

// Mixes frames stereo frames of the loopback device into interleaved
// left/right floats. False when the open device is not a loopback device.
bool RenderSamples(float* out, int frames);

// Hundredths of a decibel to a linear gain: clamped to -10000..0, -10000
// giving silence.
float GainFromHundredthsDb(std::int32_t hundredths);

} // namespace plat::audio
