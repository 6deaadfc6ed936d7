/*
 * Shares one OpenAL device and context among all users of the process, guarded by one mutex.
 * AcquireDevice opens it for the first user and ReleaseDevice closes it after the last, while
 * CloseDeviceNow closes it whatever the count. At each open, the selected DeviceKind chooses
 * between a real output device and a loopback device whose mix the caller pulls with
 * RenderSamples. Each open gets a fresh nonzero generation and each close sets it to 0, so a
 * caller can compare CurrentGeneration with the number it saw to tell that the device was closed
 * or replaced.
 */
#include "Platform/Audio/AudioDevice.h"

// The extension functions are exported by OpenAL Soft itself.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace plat::audio {

namespace {

struct DeviceState {
    std::mutex mutex;
    DeviceKind kind = DeviceKind::Playback;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    int users = 0;
    // lastGeneration only grows, so a reopened device never repeats an earlier number. generation
    // is atomic because CurrentGeneration reads it without the mutex.
    std::uint64_t lastGeneration = 0;
    std::atomic<std::uint64_t> generation{0};
};

DeviceState& State()
{
    static DeviceState state;
    return state;
}

// One voice per sound: the default of 256 sources in all is too few.
constexpr ALCint MONO_SOURCES = 1024;
constexpr ALCint STEREO_SOURCES = 256;

bool Open(DeviceState& s, int frequency)
{
    // Unavailable never opens, so every acquire fails while it is selected.
    if (s.kind == DeviceKind::Unavailable) return false;
    s.loopback = s.kind == DeviceKind::Loopback;
    if (s.loopback) {
        s.device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (!s.device) return false;
        // Loopback mixes stereo 32-bit float at LOOPBACK_RATE, so RenderSamples fills two floats
        // per frame.
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                                     ALC_FORMAT_TYPE_SOFT,     ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY,            LOOPBACK_RATE,
                                     ALC_MONO_SOURCES,         MONO_SOURCES,
                                     ALC_STEREO_SOURCES,       STEREO_SOURCES,
                                     ALC_HRTF_SOFT,            ALC_FALSE,
                                     0};
        s.context = alcCreateContext(s.device, attributes);
    } else {
        s.device = alcOpenDevice(nullptr);
        if (!s.device) return false;
        // The requested rate is raised to at least 8000 Hz; HRTF is off for both kinds.
        const ALCint attributes[] = {ALC_FREQUENCY,      std::max(frequency, 8000),
                                     ALC_MONO_SOURCES,   MONO_SOURCES,
                                     ALC_STEREO_SOURCES, STEREO_SOURCES,
                                     ALC_HRTF_SOFT,      ALC_FALSE,
                                     0};
        s.context = alcCreateContext(s.device, attributes);
    }
    // On failure nothing stays open and the generation is unchanged. users stays 0, so the next
    // acquire tries again.
    if (!s.context || !alcMakeContextCurrent(s.context)) {
        if (s.context) alcDestroyContext(s.context);
        alcCloseDevice(s.device);
        s.context = nullptr;
        s.device = nullptr;
        return false;
    }
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    s.generation = ++s.lastGeneration;
    return true;
}

void Close(DeviceState& s)
{
    // Zeroed first, so lock-free readers see the device as gone before it is destroyed.
    s.generation = 0;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(s.context);
    alcCloseDevice(s.device);
    s.context = nullptr;
    s.device = nullptr;
}

} // namespace

void SelectDeviceKind(DeviceKind kind)
{
    DeviceState& s = State();
    std::lock_guard lock(s.mutex);
    // Takes effect at the next open; an open device keeps its kind.
    s.kind = kind;
}

bool AcquireDevice(int frequency)
{
    DeviceState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.users == 0 && !Open(s, frequency)) return false;
    ++s.users;
    return true;
}

void ReleaseDevice()
{
    DeviceState& s = State();
    std::lock_guard lock(s.mutex);
    // An unmatched release, including one after CloseDeviceNow, does nothing.
    if (s.users == 0) return;
    if (--s.users == 0) Close(s);
}

void CloseDeviceNow()
{
    DeviceState& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.device) return;
    // Dropping the count makes the users' later releases do nothing, and the next acquire opens
    // afresh.
    s.users = 0;
    Close(s);
}

std::uint64_t CurrentGeneration()
{
    return State().generation.load(std::memory_order_acquire);
}

bool SetMixingRate(int frequency)
{
    DeviceState& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.device) return false;
    // A loopback device keeps its fixed rate and reports success.
    if (s.loopback) return true;
    const ALCint attributes[] = {ALC_FREQUENCY,      std::max(frequency, 8000),
                                 ALC_MONO_SOURCES,   MONO_SOURCES,
                                 ALC_STEREO_SOURCES, STEREO_SOURCES,
                                 ALC_HRTF_SOFT,      ALC_FALSE,
                                 0};
    return alcResetDeviceSOFT(s.device, attributes) == ALC_TRUE;
}

bool RenderSamples(float* out, int frames)
{
    DeviceState& s = State();
    std::lock_guard lock(s.mutex);
    // Only a loopback device can be pulled, and out must hold frames × 2 floats.
    if (!s.device || !s.loopback || frames <= 0) return false;
    alcRenderSamplesSOFT(s.device, out, frames);
    return true;
}

float GainFromHundredthsDb(std::int32_t hundredths)
{
    // Hundredths of a decibel: -600 is -6 dB, a gain of 10^(-600/2000) ≈ 0.50. Values above 0
    // clamp to a gain of 1, and -10000 (-100 dB) or below gives exact silence.
    hundredths = std::clamp<std::int32_t>(hundredths, -10000, 0);
    if (hundredths == -10000) return 0.0f;
    return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

} // namespace plat::audio
