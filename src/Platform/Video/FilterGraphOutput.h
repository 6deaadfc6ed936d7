// The playing side of the filter graph: the voice on the shared audio device
// that the decoded sound is queued to, the stream clock, the presenting of
// the picture that is due and the streaming thread that drives them
// (FilterGraphOutput.cpp). CFilterGraph's calls (FilterGraph.cpp) work on it.
#pragma once

#include "Platform/Audio/AudioDevice.h"
#include "Platform/Video/FilterGraph.h"
#include "Platform/Video/MediaDecoding.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plat::video {

constexpr int QUEUE_BUFFERS = 4;

// The streaming threads alive and the processor time they have used.
extern std::atomic<int> g_liveThreads;
extern std::atomic<std::int64_t> g_streamingCpuNs;
// A test's clock in place of the performance counter; null: the counter.
extern double (*g_testClock)();
double CounterSeconds();

class CPin {};

struct CFilterGraph::Impl {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::unique_ptr<Media> media;
    CBaseVideoRenderer* renderer = nullptr;
    CSourceFilter sourceFilter;
    CPin pin;
    bool rendered = false;
    // The audio renderer: a voice on the shared device.
    bool hasDevice = false;
    std::uint64_t generation = 0;
    ALuint source = 0;
    ALuint buffers[QUEUE_BUFFERS] = {};
    std::vector<ALuint> freeBuffers;
    std::vector<ALsizei> queuedFrames; // frames of each queued buffer, oldest first
    std::int64_t playedFrames = 0;     // frames of the buffers played out since the last position
    std::vector<std::int16_t> scratch;
    int bufferFrames = 4410;
    long volume = 0;
    // The clock without sound: counter seconds at Run, and the stream time then.
    double runCounter = 0.0;
    double streamTime = 0.0;
    // Once the sound has played out, the counter carries its clock on.
    bool handedOver = false;
    double handoverTime = 0.0;
    double handoverCounter = 0.0;
    FILTER_STATE state = State_Stopped;
    bool completePosted = false;
    std::deque<long> events;
    std::thread thread;
    bool quit = false;
    std::uint64_t passRequested = 0;
    std::uint64_t passDone = 0;
    std::vector<std::uint8_t> pullScratch;

    bool HasAudio() const { return media && media->audio != nullptr; }
    bool Alive() const { return hasDevice && audio::IsAlive(generation); }

    double ClockNow() const { return g_testClock ? g_testClock() : CounterSeconds(); }

    // The stream time: the sound's played position when there is sound,
    // else the clock since Run.
    double StreamTime();

    bool AcquireAudio();

    void DropAudio();

    int DeviceRate() const;

    bool MakeVoice();

    // Opens the best audio stream on the device; false when the file has
    // one and it cannot be decoded.
    bool OpenAudio(bool* noDevice);

    void DiscardOtherStreams();

    // The best video stream's decoder with the picture size, frame rate and
    // duration; null when the file has none that decodes.
    std::unique_ptr<VideoPart> OpenVideo();

    // Offers the decoder's own format, then RGB24.
    HRESULT ConnectVideo();

    // Refills the sound queue, replays after an underrun, presents the
    // picture that is due and posts the end. Called with the mutex held.
    void Pass();

    void PassOnce();

    void FeedVoice();

    void Present();

    void PostComplete();

    void ThreadMain();

    // Called with the mutex held; the lock is given up while joining.
    void JoinThread(std::unique_lock<std::mutex>& lock);

    // Drops what the voice holds: it is stopped and every buffer is free.
    void ClearQueue();
};

} // namespace plat::video
