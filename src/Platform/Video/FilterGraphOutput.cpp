/*
 * Drives playback of an opened media. The streaming thread runs Pass every 10 ms, or sooner when
 * asked, holding the graph's mutex. Each pass refills the OpenAL voice from the decoded sound,
 * presents the picture whose time has come and posts EC_COMPLETE once both sound and pictures are
 * exhausted. The stream clock is the voice's played sample position while a live voice plays,
 * otherwise counter seconds since Run; once the sound has played out, the counter carries on from
 * the last sound time. Buffers cycle between freeBuffers and the source queue, and queuedFrames
 * lets playedFrames advance as each buffer finishes.
 */
#include "Platform/Video/FilterGraphOutput.h"

#include "Platform/Audio/AudioDevice.h"
#include "Platform/System/System.h"

#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <time.h>

namespace plat::video {

// Process-wide values read by the static test and benchmark hooks; JoinThread decrements the
// thread count once per joined thread.
std::atomic<int> g_liveThreads{0};
// Nanoseconds of thread CPU time, summed by Pass across every graph's thread.
std::atomic<std::int64_t> g_streamingCpuNs{0};
// Read by ClockNow on each query; when set, it replaces CounterSeconds in the stream time of
// graphs without sound or after handover.
double (*g_testClock)() = nullptr;

namespace {

// Each buffer holds rate / 10 frames, e.g. 4800 frames at 48000 Hz, so four queued buffers cover
// about 400 ms.
constexpr int BUFFER_DIVISOR = 10; // 100 ms per buffer
// The longest sleep between passes; a new pass request or quit wakes the thread sooner.
constexpr auto PASS_INTERVAL = std::chrono::milliseconds(10);

// CPU time of the calling thread only, in nanoseconds, so other threads' work is not counted.
std::int64_t ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

// Counts over frequency, e.g. 5,000,000 counts at 1,000,000 per second give 5.0; 0.0 when the
// counter fails or reports a non-positive frequency.
double CounterSeconds()
{
    std::int64_t frequency = 0, count = 0;
    if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&count) || frequency <= 0)
        return 0.0;
    return double(count) / double(frequency);
}

// Three clocks are tried in order: after handover, the counter continues from the last sound time;
// with a live voice, the time is built from the frames played out; without one, it is counter time
// since Run, frozen at streamTime when not running.
double CFilterGraph::Impl::StreamTime()
{
    if (HasAudio() && Alive()) {
        if (handedOver) return handoverTime + (ClockNow() - handoverCounter);
        ALint offset = 0, queued = 0;
        alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
        alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        // Example: streamTime 10, playedFrames 88200, offset 4410 at 44100 Hz gives 10 + 92610 /
        // 44100 = 12.1 s.
        const double time = streamTime + double(playedFrames + offset) / media->audio->rate;
        // Pictures that outlast the sound go on by the counter.
        if (media->audio->Finished() && queued == 0) {
            handedOver = true;
            handoverTime = time;
            handoverCounter = ClockNow();
        }
        return time;
    }
    // A stopped or paused graph without sound reports the stored position unchanged.
    if (state != State_Running) return streamTime;
    return streamTime + (ClockNow() - runCounter);
}

bool CFilterGraph::Impl::AcquireAudio()
{
    if (!audio::AcquireDevice(44100)) return false;
    hasDevice = true;
    // Alive compares this generation through audio::IsAlive, so a voice made on an earlier device
    // counts as dead.
    generation = audio::CurrentGeneration();
    return true;
}

void CFilterGraph::Impl::DropAudio()
{
    // Releases only a device this graph acquired, so a repeated call does not release it twice.
    if (hasDevice) audio::ReleaseDevice();
    hasDevice = false;
    generation = 0;
}

int CFilterGraph::Impl::DeviceRate() const
{
    // Falls back to 44100 when no context is current or the device reports a non-positive
    // frequency.
    ALCint rate = 44100;
    if (ALCcontext* context = alcGetCurrentContext())
        alcGetIntegerv(alcGetContextsDevice(context), ALC_FREQUENCY, 1, &rate);
    return rate > 0 ? rate : 44100;
}

bool CFilterGraph::Impl::MakeVoice()
{
    // Clears any earlier error so that the checks below see only these calls.
    alGetError();
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) return false;
    alGenBuffers(QUEUE_BUFFERS, buffers);
    if (alGetError() != AL_NO_ERROR) {
        // Without buffers, the source is deleted again, leaving nothing allocated on failure.
        alDeleteSources(1, &source);
        return false;
    }
    // Relative, at the origin, with no rolloff and with direct channels, the stereo reaches the
    // output unpositioned.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0);
    alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcef(source, AL_GAIN, 1.0f);
    // All four buffers start free.
    freeBuffers.assign(std::begin(buffers), std::end(buffers));
    // e.g. 48000 Hz gives 4800 frames per buffer; the max keeps at least one frame for a rate
    // under 10.
    bufferFrames = std::max(1, media->audio->rate / BUFFER_DIVISOR);
    // Two 16-bit samples per frame, left and right.
    scratch.assign(std::size_t(bufferFrames) * 2, 0);
    return true;
}

// The decoder is opened before the voice. A missing or undecodable stream returns false with
// noDevice left false. A voice that cannot be made drops the audio part and sets noDevice.
bool CFilterGraph::Impl::OpenAudio(bool* noDevice)
{
    *noDevice = false;
    int index = -1;
    AVCodecContext* codec = media->source.OpenDecoder(AVMEDIA_TYPE_AUDIO, &index);
    if (!codec) return false;
    auto part = std::make_unique<AudioPart>();
    if (!part->Open(codec, index, DeviceRate())) return false;
    media->audio = std::move(part);
    if (!MakeVoice()) {
        media->audio.reset();
        *noDevice = true;
        return false;
    }
    return true;
}

// Streams that neither part decodes are marked AVDISCARD_ALL, so the demuxer can skip their
// packets.
void CFilterGraph::Impl::DiscardOtherStreams()
{
    AVFormatContext* format = media->source.format;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const bool used = (media->audio && int(i) == media->audio->stream) ||
                          (media->video && int(i) == media->video->stream);
        if (!used) format->streams[i]->discard = AVDISCARD_ALL;
    }
}

std::unique_ptr<VideoPart> CFilterGraph::Impl::OpenVideo()
{
    int index = -1;
    AVCodecContext* codec = media->source.OpenDecoder(AVMEDIA_TYPE_VIDEO, &index);
    if (!codec) return nullptr;
    auto part = std::make_unique<VideoPart>();
    part->codec = codec;
    part->stream = index;
    // A decoder without a picture size yields no part; the part's destructor frees the codec.
    if (codec->width <= 0 || codec->height <= 0) return nullptr;
    part->width = codec->width;
    part->height = codec->height;
    const AVStream* stream = media->source.format->streams[index];
    // avg_frame_rate when known, else r_frame_rate. Rates of 0.5 fps or below leave frameDuration
    // at its default; 25/1 gives 0.04 s.
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0 && av_q2d(rate) > 0.5) part->frameDuration = 1.0 / av_q2d(rate);
    // The stream's own duration is preferred, then the container's, converted from AV_TIME_BASE
    // units.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        part->duration = double(stream->duration) * av_q2d(stream->time_base);
    else if (media->source.format->duration > 0)
        part->duration = double(media->source.format->duration) / AV_TIME_BASE;
    return part;
}

HRESULT CFilterGraph::Impl::ConnectVideo()
{
    std::unique_ptr<VideoPart> part = OpenVideo();
    if (!part) return VFW_E_CANNOT_RENDER;
    part->renderer = renderer;
    const AVCodecContext* codec = part->codec;

    // type points at info, so the changes made to info before the second CheckMediaType are seen
    // by the renderer.
    VIDEOINFOHEADER info;
    info.rcSource = info.rcTarget = {0, 0, LONG(part->width), LONG(part->height)};
    info.AvgTimePerFrame = std::int64_t(part->frameDuration * 1e7);
    info.bmiHeader.biWidth = part->width;
    info.bmiHeader.biHeight = part->height;
    AM_MEDIA_TYPE type;
    type.majortype = MediaMajorType::Video;
    type.formattype = MediaFormatType::VideoInfo;
    type.cbFormat = sizeof info;
    type.pbFormat = reinterpret_cast<const BYTE*>(&info);

    type.subtype = SubtypeOf(codec->pix_fmt);
    info.bmiHeader.biBitCount = 12;
    HRESULT hr = renderer->CheckMediaType(&type);
    // An accepted decoder format still falls back to RGB24 unless it is RGB24, because Convert
    // only produces bottom-up BGR24.
    if (hr != S_OK || type.subtype != MediaSubtype::RGB24) {
        type.subtype = MediaSubtype::RGB24;
        info.bmiHeader.biBitCount = 24;
        // Rows are padded to four bytes: width 321 gives 963 bytes, rounded to 964, times the
        // height.
        info.bmiHeader.biSizeImage = DWORD(((part->width * 3 + 3) & ~3) * part->height);
        hr = renderer->CheckMediaType(&type);
        if (hr != S_OK) return VFW_E_CANNOT_RENDER;
    }
    hr = renderer->SetMediaType(&type);
    if (FAILED(hr)) return hr;
    // Only a connected part is kept; on any failure above, the unique_ptr frees the part and its
    // decoder.
    media->video = std::move(part);
    return S_OK;
}

void CFilterGraph::Impl::Pass()
{
    const std::int64_t start = ThreadCpuNs();
    PassOnce();
    g_streamingCpuNs += ThreadCpuNs() - start;
}

void CFilterGraph::Impl::PassOnce()
{
    if (!media) return;
    if (HasAudio() && Alive()) FeedVoice();
    if (media->video && media->video->renderer) Present();
    // With neither part, there is nothing to end.
    if (!media->audio && !media->video) return;
    // Sound is done once decoding has finished and the live voice has nothing queued; with a dead
    // device, the decoder's end alone counts.
    bool soundDone = !HasAudio() || media->audio->Finished();
    if (HasAudio() && Alive()) {
        ALint queued = 0;
        alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        soundDone = soundDone && queued == 0;
    }
    const bool pictureDone = !media->video || (media->video->ended && media->video->frames.empty());
    // completePosted keeps this to one event until it is cleared.
    if (soundDone && pictureDone) PostComplete();
}

void CFilterGraph::Impl::FeedVoice()
{
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    // Each processed buffer returns to freeBuffers, and its frame count moves from queuedFrames to
    // playedFrames, which StreamTime adds.
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        freeBuffers.push_back(buffer);
        if (!queuedFrames.empty()) {
            playedFrames += queuedFrames.front();
            queuedFrames.erase(queuedFrames.begin());
        }
    }
    AudioPart& part = *media->audio;
    while (!freeBuffers.empty()) {
        // Decodes packets until a full buffer's worth is pending or the file is exhausted; a short
        // last buffer is queued as it is.
        while (part.Available() < bufferFrames && media->Step()) {
        }
        const int frames = part.Take(scratch.data(), bufferFrames);
        // Nothing left to take: the remaining buffers stay free.
        if (frames <= 0) break;
        const ALuint buffer = freeBuffers.back();
        freeBuffers.pop_back();
        alBufferData(buffer, AL_FORMAT_STEREO16, scratch.data(), ALsizei(frames * 2 * sizeof(std::int16_t)),
                     part.rate);
        alSourceQueueBuffers(source, 1, &buffer);
        queuedFrames.push_back(frames);
    }
    ALint queued = 0, sourceState = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
    // Starts the voice on a first fill or after an underrun, but only while running, so a queue
    // filled while stopped stays silent.
    if (queued > 0 && sourceState != AL_PLAYING && state == State_Running) alSourcePlay(source);
}

void CFilterGraph::Impl::Present()
{
    VideoPart& part = *media->video;
    // Two frames ahead are decoded so that a late one can be told.
    while (part.frames.size() < 2 && media->Step()) {
    }
    // A stopped or paused graph keeps two frames decoded but shows nothing.
    if (state != State_Running) return;
    const double now = StreamTime();
    while (!part.frames.empty() && part.frames.front().time <= now) {
        // With one due frame and more to come, decoding goes on to learn whether the next frame is
        // also due.
        if (part.frames.size() < 2 && !part.ended) {
            media->Step();
            continue;
        }
        // A frame is dropped unrendered when its successor is already due: at now 1.00 with frames
        // at 0.92 and 0.96, the first is skipped.
        const bool late = part.frames.size() > 1 && part.frames[1].time <= now;
        VideoPart::Frame frame = part.frames.front();
        part.frames.pop_front();
        if (!late) {
            if (CMediaSample* sample = part.Convert(frame.picture)) {
                part.renderer->DoRenderSample(sample);
                // The renderer has had the sample; the reference that Convert created is released
                // here.
                sample->Release();
            }
        }
        av_frame_free(&frame.picture);
    }
}

void CFilterGraph::Impl::PostComplete()
{
    if (completePosted) return;
    completePosted = true;
    events.push_back(EC_COMPLETE);
}

void CFilterGraph::Impl::ThreadMain()
{
    // The mutex is held except while waiting, so a pass never overlaps another holder of the same
    // mutex.
    std::unique_lock lock(mutex);
    while (!quit) {
        const std::uint64_t request = passRequested;
        Pass();
        // passDone records the request counter seen before the pass, so a waiter on idle knows
        // that a pass begun after its request has finished.
        passDone = request;
        idle.notify_all();
        // Sleeps up to 10 ms, waking early on quit or on a new request.
        wake.wait_for(lock, PASS_INTERVAL, [&] { return quit || passRequested != request; });
    }
}

void CFilterGraph::Impl::JoinThread(std::unique_lock<std::mutex>& lock)
{
    // No thread: nothing to join, and the counter is untouched.
    if (!thread.joinable()) return;
    quit = true;
    wake.notify_all();
    // The lock is dropped while joining because the thread must reacquire the mutex to leave its
    // wait and see quit.
    lock.unlock();
    thread.join();
    lock.lock();
    // Reset so that the next thread started on this graph does not exit at once.
    quit = false;
    idle.notify_all();
    --g_liveThreads;
}

void CFilterGraph::Impl::ClearQueue()
{
    queuedFrames.clear();
    playedFrames = 0;
    // The frame bookkeeping is reset even without a live voice.
    if (!HasAudio() || !Alive()) return;
    alSourceStop(source);
    // Detaching the buffer from a stopped source unqueues every buffer, so all of them can be
    // marked free.
    alSourcei(source, AL_BUFFER, 0);
    freeBuffers.assign(std::begin(buffers), std::end(buffers));
}

} // namespace plat::video
