/*
 * Implements the filter-graph interface over FFmpeg demuxing and OpenAL playback. Each
 * CFilterGraph owns an Impl that is entered in a global registry, so StopAll and WaitAllIdle can
 * reach each live graph. A graph opens one file, by RenderFile (sound only), by AddSourceFilter
 * then Render, or by RenderStreams; each stores the opened Media and sets rendered, after which
 * Run, Stop, seeking and volume act on it under the Impl's mutex. Run starts a thread only when
 * there is sound or a video renderer to feed; otherwise the caller pulls pictures with
 * PullVideoFrame.
 */
#include "Platform/Video/FilterGraph.h"
#include "Platform/Video/FilterGraphOutput.h"
#include "Platform/Video/MediaDecoding.h"
#include "Platform/Video/MultiMediaStream.h"

#include "Platform/Audio/AudioDevice.h"
#include "Platform/System/FileSystem.h"
#include "Platform/System/System.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <time.h>
#include <vector>

namespace plat::video {

// Unlisted codes give "Unknown", so any result has a printable name.
const char* MediaErrorName(HRESULT hr)
{
    switch (hr) {
    case S_OK: return "S_OK";
    case E_FAIL: return "E_FAIL";
    case E_INVALIDARG: return "E_INVALIDARG";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_NOTIMPL: return "E_NOTIMPL";
    case E_POINTER: return "E_POINTER";
    case E_ABORT: return "E_ABORT";
    case E_UNEXPECTED: return "E_UNEXPECTED";
    case VFW_E_NOT_FOUND: return "VFW_E_NOT_FOUND";
    case VFW_E_CANNOT_RENDER: return "VFW_E_CANNOT_RENDER";
    case VFW_E_TYPE_NOT_ACCEPTED: return "VFW_E_TYPE_NOT_ACCEPTED";
    case VFW_E_UNKNOWN_FILE_TYPE: return "VFW_E_UNKNOWN_FILE_TYPE";
    case VFW_E_NO_AUDIO_HARDWARE: return "VFW_E_NO_AUDIO_HARDWARE";
    case VFW_S_AUDIO_NOT_RENDERED: return "VFW_S_AUDIO_NOT_RENDERED";
    case MS_S_ENDOFSTREAM: return "MS_S_ENDOFSTREAM";
    case MS_E_NOSTREAM: return "MS_E_NOSTREAM";
    case MS_E_NOTINIT: return "MS_E_NOTINIT";
    case MS_E_NOTRUNNING: return "MS_E_NOTRUNNING";
    case DDERR_SURFACEBUSY: return "DDERR_SURFACEBUSY";
    case DDERR_NOTLOCKED: return "DDERR_NOTLOCKED";
    default: return "Unknown";
    }
}

const char* MediaErrorDescription(HRESULT hr)
{
    switch (hr) {
    case S_OK: return "The call succeeded.";
    case E_FAIL: return "An undetermined error occurred.";
    case E_INVALIDARG: return "A parameter is out of range.";
    case E_OUTOFMEMORY: return "Not enough memory.";
    case E_NOTIMPL: return "The graph has no renderer for this call.";
    case E_POINTER: return "A required pointer is missing.";
    case E_ABORT: return "No event is waiting.";
    case E_UNEXPECTED: return "The call is not valid in this state.";
    case VFW_E_NOT_FOUND: return "The file could not be found.";
    case VFW_E_CANNOT_RENDER: return "No combination of filters could render the stream.";
    case VFW_E_TYPE_NOT_ACCEPTED: return "The media type is not accepted.";
    case VFW_E_UNKNOWN_FILE_TYPE: return "The media type of this file is not recognised.";
    case VFW_E_NO_AUDIO_HARDWARE: return "No sound device is available.";
    case VFW_S_AUDIO_NOT_RENDERED: return "The stream was rendered without its sound.";
    case MS_S_ENDOFSTREAM: return "The end of the stream was reached.";
    case MS_E_NOSTREAM: return "The stream does not exist.";
    case MS_E_NOTINIT: return "The stream has not been initialised.";
    case MS_E_NOTRUNNING: return "The stream is not running.";
    case DDERR_SURFACEBUSY: return "The surface is locked.";
    case DDERR_NOTLOCKED: return "The surface is not locked.";
    default: return "Unknown error.";
    }
}

namespace {

// The most decoded pictures a pulled stream holds ahead (its maxFrames), which bounds memory when
// the caller pulls slowly.
constexpr std::size_t PULLED_FRAMES_AHEAD = 64;
// In seconds: the longest PullVideoFrame sleeps for one picture.
constexpr double MAX_PULL_WAIT = 0.1;

} // namespace

HRESULT CSourceFilter::FindPin(const std::string& id, CPin** pin)
{
    // The output is cleared first so a failed lookup leaves null; "Output" is the only pin.
    if (!pin) return E_POINTER;
    *pin = nullptr;
    if (id != "Output") return VFW_E_NOT_FOUND;
    *pin = m_pin;
    return S_OK;
}

namespace {

std::mutex g_registryMutex;
// Added by the constructor and removed by the destructor.
std::vector<CFilterGraph::Impl*> g_graphs;

} // namespace

CFilterGraph::CFilterGraph() : m_impl(std::make_unique<Impl>())
{
    // Render accepts only this pin, compared by address.
    m_impl->sourceFilter.m_pin = &m_impl->pin;
    std::lock_guard lock(g_registryMutex);
    g_graphs.push_back(m_impl.get());
}

CFilterGraph::~CFilterGraph()
{
    {
        std::unique_lock lock(m_impl->mutex);
        // The thread is joined under the lock before the OpenAL objects go, so it never touches a
        // deleted source.
        m_impl->JoinThread(lock);
        if (m_impl->HasAudio() && m_impl->Alive()) {
            alSourceStop(m_impl->source);
            // The source lets go of its buffers before they are deleted.
            alSourcei(m_impl->source, AL_BUFFER, 0);
            alDeleteSources(1, &m_impl->source);
            alDeleteBuffers(QUEUE_BUFFERS, m_impl->buffers);
        }
        m_impl->media.reset();
        m_impl->DropAudio();
    }
    // The registry lock is taken only after the graph's is released; StopAll and WaitAllIdle take
    // the registry first, so the two locks are never taken in opposite orders.
    std::lock_guard lock(g_registryMutex);
    g_graphs.erase(std::remove(g_graphs.begin(), g_graphs.end(), m_impl.get()), g_graphs.end());
}

HRESULT CreateFilterGraph(std::unique_ptr<CFilterGraph>& graph)
{
    // Damaged files are answered by results; FFmpeg's own remarks on them
    // would only clutter the terminal.
    static std::once_flag quiet;
    // The log level is process-wide, so it is set once for all graphs.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    graph.reset(new CFilterGraph());
    return S_OK;
}

HRESULT CFilterGraph::RenderFile(const std::string& dataPath)
{
    Impl& g = *m_impl;
    std::lock_guard lock(g.mutex);
    // A graph opens one file; a second open is refused.
    if (g.media) return E_UNEXPECTED;
    // Without a device nothing is tried, so every file fails alike.
    if (!g.AcquireAudio()) return VFW_E_NO_AUDIO_HARDWARE;
    g.media = std::make_unique<Media>();
    HRESULT hr = g.media->source.Open(dataPath);
    bool noDevice = false;
    // noDevice tells a missing device apart from a stream OpenAudio could not use.
    if (SUCCEEDED(hr) && !g.OpenAudio(&noDevice)) hr = noDevice ? VFW_E_NO_AUDIO_HARDWARE : VFW_E_CANNOT_RENDER;
    if (FAILED(hr)) {
        // Undoing media and audio leaves the graph as before, so another open may be tried.
        g.media.reset();
        g.DropAudio();
        return hr;
    }
    g.DiscardOtherStreams(); // pictures of a music file are not shown
    g.rendered = true;
    return S_OK;
}

HRESULT CFilterGraph::AddFilter(CBaseVideoRenderer* renderer, const std::string&)
{
    if (!renderer) return E_POINTER;
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->renderer) return E_UNEXPECTED;
    m_impl->renderer = renderer;
    return S_OK;
}

HRESULT CFilterGraph::AddSourceFilter(const std::string& dataPath, const std::string&, CSourceFilter** source)
{
    if (!source) return E_POINTER;
    *source = nullptr;
    Impl& g = *m_impl;
    std::lock_guard lock(g.mutex);
    if (g.media) return E_UNEXPECTED;
    g.media = std::make_unique<Media>();
    const HRESULT hr = g.media->source.Open(dataPath);
    if (FAILED(hr)) {
        g.media.reset();
        return hr;
    }
    *source = &g.sourceFilter;
    return S_OK;
}

HRESULT CFilterGraph::Render(CPin* pin)
{
    Impl& g = *m_impl;
    std::lock_guard lock(g.mutex);
    if (!pin || pin != &g.pin) return E_POINTER;
    if (!g.media || g.rendered) return E_UNEXPECTED;
    HRESULT video = VFW_E_CANNOT_RENDER;
    // Without a renderer the video result stays VFW_E_CANNOT_RENDER.
    if (g.renderer) video = g.ConnectVideo();

    bool soundLost = false;
    const bool hasSound = av_find_best_stream(g.media->source.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    if (hasSound) {
        if (g.AcquireAudio()) {
            bool noDevice = false;
            if (!g.OpenAudio(&noDevice)) {
                g.DropAudio();
                // Only a missing device is reported; a sound stream that fails otherwise is
                // dropped without the partial-success code.
                soundLost = noDevice;
            }
        } else {
            soundLost = true;
        }
    }
    if (!g.media->video && !g.media->audio) {
        g.DropAudio();
        // ConnectVideo's own failure is passed on when it is more specific: an E_OUTOFMEMORY from
        // it is returned as is.
        return FAILED(video) && video != VFW_E_CANNOT_RENDER ? video : VFW_E_CANNOT_RENDER;
    }
    g.DiscardOtherStreams();
    g.rendered = true;
    // VFW_S_AUDIO_NOT_RENDERED is positive, so SUCCEEDED holds and the pictures still play.
    return soundLost ? VFW_S_AUDIO_NOT_RENDERED : S_OK;
}

HRESULT CFilterGraph::RenderStreams(const std::string& dataPath, bool video, bool sound)
{
    Impl& g = *m_impl;
    std::lock_guard lock(g.mutex);
    if (g.media) return E_UNEXPECTED;
    g.media = std::make_unique<Media>();
    HRESULT hr = g.media->source.Open(dataPath);
    if (SUCCEEDED(hr) && video) {
        g.media->video = g.OpenVideo();
        if (g.media->video)
            g.media->video->maxFrames = PULLED_FRAMES_AHEAD;
        else
            hr = VFW_E_CANNOT_RENDER;
    }
    if (FAILED(hr)) {
        g.media.reset();
        return hr;
    }
    const bool hasSound = av_find_best_stream(g.media->source.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    bool soundLost = false;
    // Sound not asked for is left unopened and not reported.
    if (sound && hasSound) {
        bool noDevice = false;
        if (!g.AcquireAudio() || !g.OpenAudio(&noDevice)) {
            g.DropAudio();
            soundLost = true;
        }
    }
    g.DiscardOtherStreams();
    g.rendered = true;
    return soundLost ? VFW_S_AUDIO_NOT_RENDERED : S_OK;
}

HRESULT CFilterGraph::GetVideoFormat(int* width, int* height, double* frameSeconds) const
{
    if (!width || !height || !frameSeconds) return E_POINTER;
    std::lock_guard lock(m_impl->mutex);
    const Media* media = m_impl->media.get();
    // rendered is set only once media holds an open file, so media is not null here.
    if (!m_impl->rendered || !media->video) return E_UNEXPECTED;
    *width = media->video->width;
    *height = media->video->height;
    *frameSeconds = media->video->frameDuration;
    return S_OK;
}

HRESULT CFilterGraph::PullVideoFrame(BYTE* bits, int pitch, D3DFORMAT format)
{
    if (!bits) return E_POINTER;
    if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_R5G6B5) return E_INVALIDARG;
    const int bytes = format == D3DFMT_X8R8G8B8 ? 4 : 2;
    Impl& g = *m_impl;
    std::unique_lock lock(g.mutex);
    // A stream with a renderer gives its pictures there, not to the caller.
    if (!g.rendered || !g.media->video || g.media->video->renderer) return E_UNEXPECTED;
    VideoPart& part = *g.media->video;
    // The pitch must hold a row: 640 pixels of X8R8G8B8 need at least 2560 bytes.
    if (pitch < part.width * bytes) return E_INVALIDARG;
    // Decoding steps until a picture is queued or Step reports no more.
    while (part.frames.empty() && g.media->Step()) {
    }
    if (part.frames.empty()) return S_FALSE;

    // The picture waits for its time, though never long: the caller's frame
    // loop runs at the video's rate.
    if (g.state == State_Running) {
        // Example: a picture due in 0.5 s at 0.04 s a frame waits 0.04 s; one already late waits
        // none.
        const double wait = std::min({part.frames.front().time - g.StreamTime(), part.frameDuration, MAX_PULL_WAIT});
        if (wait > 0) {
            // The mutex is free during the sleep so other calls go on; a seek meanwhile may empty
            // the queue, hence the check after.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            lock.lock();
            if (!g.media || !g.media->video || part.frames.empty()) return S_FALSE;
        }
    }
    // The frame is copied out and popped; its picture is freed here after scaling.
    VideoPart::Frame frame = part.frames.front();
    part.frames.pop_front();
    bool scaled;
    if (format == D3DFMT_X8R8G8B8) {
        scaled = part.ScaleInto(frame.picture, AV_PIX_FMT_BGR0, bits, pitch);
    } else {
        // 16 bits keep the top bits of each channel, as a blit to a 16-bit
        // surface did; the scaler's own 16-bit output would round and dither.
        const int rowBytes = part.width * 4;
        // The scratch buffer lives in Impl and is reused between pulls.
        g.pullScratch.resize(std::size_t(rowBytes) * std::size_t(part.height));
        scaled = part.ScaleInto(frame.picture, AV_PIX_FMT_BGR0, g.pullScratch.data(), rowBytes);
        for (int y = 0; scaled && y < part.height; ++y) {
            const std::uint8_t* in = g.pullScratch.data() + std::size_t(y) * std::size_t(rowBytes);
            BYTE* out = bits + std::size_t(y) * std::size_t(pitch);
            for (int x = 0; x < part.width; ++x, in += 4, out += 2) {
                // Example: B 0xFF, G 0x80, R 0x40 give 0x441F; memcpy stores it in host byte order
                // at any alignment.
                const std::uint16_t pixel = std::uint16_t((in[2] >> 3) << 11 | (in[1] >> 2) << 5 | in[0] >> 3);
                std::memcpy(out, &pixel, sizeof pixel);
            }
        }
    }
    av_frame_free(&frame.picture);
    return scaled ? S_OK : E_FAIL;
}

HRESULT CFilterGraph::Run()
{
    Impl& g = *m_impl;
    std::lock_guard lock(g.mutex);
    // Run before a file is rendered succeeds without effect, as does Run while running.
    if (!g.rendered) return S_OK;
    if (g.state == State_Running) return S_OK;
    g.state = State_Running;
    g.runCounter = g.ClockNow();
    g.handoverCounter = g.runCounter;
    g.Pass();
    // Pulled pictures without sound leave the thread nothing to do.
    if (!g.HasAudio() && !(g.media->video && g.media->video->renderer)) return S_OK;
    // The thread holds the Impl by reference; the destructor joins it before the Impl goes.
    g.thread = std::thread([&g] { g.ThreadMain(); });
    // Counted so LiveThreadCount can report it.
    ++g_liveThreads;
    return S_OK;
}

HRESULT CFilterGraph::Stop()
{
    Impl& g = *m_impl;
    std::unique_lock lock(g.mutex);
    g.JoinThread(lock);
    // Without sound, the running time since Run is banked into streamTime.
    if (g.state == State_Running && !g.HasAudio()) g.streamTime += g.ClockNow() - g.runCounter;
    if (g.state == State_Running && g.handedOver) g.handoverTime += g.ClockNow() - g.handoverCounter;
    // Paused, not stopped, so the source keeps its place for the next Run; StopAll stops it
    // instead.
    if (g.HasAudio() && g.Alive()) alSourcePause(g.source);
    g.state = State_Stopped;
    // Events not yet read are dropped.
    g.events.clear();
    return S_OK;
}

void CFilterGraph::StopAll()
{
    std::lock_guard registry(g_registryMutex);
    for (Impl* g : g_graphs) {
        std::unique_lock lock(g->mutex);
        g->JoinThread(lock);
        if (g->HasAudio() && g->Alive()) alSourceStop(g->source);
        g->state = State_Stopped;
        g->events.clear();
    }
}

HRESULT CFilterGraph::GetState(long, FILTER_STATE* state)
{
    if (!state) return E_POINTER;
    std::lock_guard lock(m_impl->mutex);
    *state = m_impl->state;
    return S_OK;
}

HRESULT CFilterGraph::put_CurrentPosition(double seconds)
{
    Impl& g = *m_impl;
    std::lock_guard lock(g.mutex);
    if (!g.rendered) return E_UNEXPECTED;
    g.ClearQueue();
    g.media->SeekTo(seconds);
    // A negative position counts as 0: -2 s sets streamTime to 0.
    g.streamTime = std::max(0.0, seconds);
    g.handedOver = false;
    g.runCounter = g.ClockNow();
    // Cleared so the end of the stream can post completion again.
    g.completePosted = false;
    g.events.clear();
    if (g.state == State_Running) g.Pass();
    // Wakes the thread so it sees the new position.
    g.wake.notify_all();
    return S_OK;
}

HRESULT CFilterGraph::GetEvent(long* code, std::intptr_t* param1, std::intptr_t* param2, long)
{
    if (!code || !param1 || !param2) return E_POINTER;
    std::lock_guard lock(m_impl->mutex);
    // E_ABORT when the queue is empty; both parameters are always 0.
    if (m_impl->events.empty()) return E_ABORT;
    *code = m_impl->events.front();
    *param1 = 0;
    *param2 = 0;
    m_impl->events.pop_front();
    return S_OK;
}

HRESULT CFilterGraph::FreeEventParams(long, std::intptr_t, std::intptr_t)
{
    return S_OK;
}

bool CFilterGraph::HasAudioRenderer() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->rendered && m_impl->HasAudio();
}

HRESULT CFilterGraph::put_Volume(long volume)
{
    Impl& g = *m_impl;
    std::lock_guard lock(g.mutex);
    if (!g.rendered || !g.HasAudio()) return E_NOTIMPL;
    // Hundredths of a decibel: -10000 is -100 dB, 0 is full volume.
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    g.volume = volume;
    // The level is stored even when Alive is false.
    if (g.Alive()) alSourcef(g.source, AL_GAIN, audio::GainFromHundredthsDb(std::int32_t(volume)));
    return S_OK;
}

HRESULT CFilterGraph::get_Volume(long* volume) const
{
    if (!volume) return E_POINTER;
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->rendered || !m_impl->HasAudio()) return E_NOTIMPL;
    *volume = m_impl->volume;
    return S_OK;
}

int CFilterGraph::LiveThreadCount()
{
    return g_liveThreads.load();
}

double CFilterGraph::StreamingCpuSeconds()
{
    // The counter holds nanoseconds; this turns them into seconds.
    return double(g_streamingCpuNs.load()) / 1e9;
}

void CFilterGraph::SetTestClock(double (*clock)())
{
    g_testClock = clock;
}

void CFilterGraph::WaitAllIdle()
{
    std::lock_guard registry(g_registryMutex);
    for (Impl* g : g_graphs) {
        std::unique_lock lock(g->mutex);
        if (!g->thread.joinable()) continue;
        // Each request takes the next number; the wait ends once the thread reports that pass done
        // or has ended, and graphs without a thread are skipped.
        const std::uint64_t target = ++g->passRequested;
        g->wake.notify_all();
        g->idle.wait(lock, [&] { return g->passDone >= target || !g->thread.joinable(); });
    }
}

} // namespace plat::video
