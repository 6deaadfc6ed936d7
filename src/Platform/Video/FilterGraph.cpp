#include "Platform/Video/FilterGraph.h"

#include "Platform/Audio/AudioDevice.h"
#include "Platform/System/FileSystem.h"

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
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace plat::video {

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
    default: return "Unknown error.";
    }
}

namespace {

constexpr int QUEUE_BUFFERS = 4;
constexpr int BUFFER_DIVISOR = 10; // 100 ms per buffer
constexpr int IO_BUFFER_SIZE = 32768;
constexpr auto PASS_INTERVAL = std::chrono::milliseconds(10);

std::atomic<int> g_liveThreads{0};

// "." and ".." components and absolute names are not media names.
bool IsLooseMediaPath(const std::string& path)
{
    if (path.empty() || path.size() > MAX_MEDIA_PATH) return false;
    if (path.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return SplitDataPath(path).has_value();
}

// Refuses every further file or address a demuxer asks for.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

} // namespace

// The decoding half: the file, its audio stream, the decoder and the
// resampler, giving 16-bit stereo at the output rate.
struct AudioDecoder {
    ReadOnlyFile file;
    std::int64_t offset = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int rate = 44100;
    bool mono = false;
    bool flushed = false; // the decoder has been told the input ended
    bool ended = false;   // nothing more comes out
    std::vector<std::int16_t> pending; // interleaved stereo
    std::size_t pendingStart = 0;

    ~AudioDecoder()
    {
        swr_free(&swr);
        avcodec_free_context(&codec);
        if (format) avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    static int Read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto* self = static_cast<AudioDecoder*>(opaque);
        const std::int64_t left = self->file.Length() - self->offset;
        if (left <= 0) return AVERROR_EOF;
        const int count = int(std::min<std::int64_t>(left, size));
        if (!self->file.ReadAt(self->offset, buffer, std::size_t(count))) return AVERROR(EIO);
        self->offset += count;
        return count;
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<AudioDecoder*>(opaque);
        const std::int64_t length = self->file.Length();
        std::int64_t target;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return length;
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = self->offset + offset; break;
        case SEEK_END: target = length + offset; break;
        default: return AVERROR(EINVAL);
        }
        if (target < 0) return AVERROR(EINVAL);
        self->offset = target;
        return target;
    }

    HRESULT Open(const std::string& dataPath, int outputRate)
    {
        if (!IsLooseMediaPath(dataPath)) return VFW_E_NOT_FOUND;
        const auto native = ResolvePath(dataPath);
        std::error_code error;
        if (!native || !std::filesystem::is_regular_file(*native, error)) return VFW_E_NOT_FOUND;
        if (!file.Open(*native)) return VFW_E_NOT_FOUND;

        auto* ioBuffer = static_cast<std::uint8_t*>(av_malloc(IO_BUFFER_SIZE));
        if (!ioBuffer) return E_OUTOFMEMORY;
        io = avio_alloc_context(ioBuffer, IO_BUFFER_SIZE, 0, this, &Read, nullptr, &Seek);
        if (!io) {
            av_free(ioBuffer);
            return E_OUTOFMEMORY;
        }
        format = avformat_alloc_context();
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!format || !packet || !frame) return E_OUTOFMEMORY;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->io_open = &RefuseOpen;
        if (avformat_open_input(&format, "", nullptr, nullptr) < 0) {
            format = nullptr; // freed by the failed open
            return VFW_E_UNKNOWN_FILE_TYPE;
        }
        if (avformat_find_stream_info(format, nullptr) < 0) return VFW_E_UNKNOWN_FILE_TYPE;

        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder) return VFW_E_CANNOT_RENDER;
        codec = avcodec_alloc_context3(decoder);
        if (!codec) return E_OUTOFMEMORY;
        if (avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0) return VFW_E_CANNOT_RENDER;
        codec->thread_count = 1;
        if (avcodec_open2(codec, decoder, nullptr) < 0) return VFW_E_CANNOT_RENDER;
        if (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0) return VFW_E_CANNOT_RENDER;
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (int(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;

        rate = outputRate;
        mono = codec->ch_layout.nb_channels == 1;
        return MakeResampler() ? S_OK : VFW_E_CANNOT_RENDER;
    }

    bool MakeResampler()
    {
        swr_free(&swr);
        AVChannelLayout in{};
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, codec->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&in, &codec->ch_layout) < 0)
            return false;
        // Mono is converted as mono and then doubled, so that both sides
        // carry it at full level.
        AVChannelLayout out{};
        av_channel_layout_default(&out, mono ? 1 : 2);
        const int result = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, rate, &in, codec->sample_fmt,
                                               codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        return result >= 0 && swr_init(swr) >= 0;
    }

    void Append(const std::uint8_t** input, int samples)
    {
        const int capacity = swr_get_out_samples(swr, samples);
        if (capacity <= 0) return;
        std::vector<std::int16_t> converted(std::size_t(capacity) * (mono ? 1 : 2));
        std::uint8_t* out = reinterpret_cast<std::uint8_t*>(converted.data());
        const int got = swr_convert(swr, &out, capacity, input, samples);
        if (got <= 0) return;
        if (mono) {
            for (int i = 0; i < got; ++i) {
                pending.push_back(converted[std::size_t(i)]);
                pending.push_back(converted[std::size_t(i)]);
            }
        } else {
            pending.insert(pending.end(), converted.begin(), converted.begin() + std::ptrdiff_t(got) * 2);
        }
    }

    // One step of decoding; false once nothing more comes out.
    bool Step()
    {
        if (ended) return false;
        const int received = avcodec_receive_frame(codec, frame);
        if (received == 0) {
            if (frame->nb_samples > 0)
                Append(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame);
            return true;
        }
        if (received == AVERROR(EAGAIN) && !flushed) {
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                // The end, or a file cut short: what was decoded is played.
                flushed = true;
                avcodec_send_packet(codec, nullptr);
                return true;
            }
            if (packet->stream_index == stream) avcodec_send_packet(codec, packet); // a bad packet is skipped
            av_packet_unref(packet);
            return true;
        }
        Append(nullptr, 0); // what the resampler still holds
        ended = true;
        return false;
    }

    // Up to frames stereo frames into out; fewer only at the end.
    int Produce(std::int16_t* out, int frames)
    {
        while (int((pending.size() - pendingStart) / 2) < frames && Step()) {
        }
        const int available = int((pending.size() - pendingStart) / 2);
        const int count = std::min(frames, available);
        std::memcpy(out, pending.data() + pendingStart, std::size_t(count) * 2 * sizeof(std::int16_t));
        pendingStart += std::size_t(count) * 2;
        if (pendingStart > pending.size() / 2) {
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(pendingStart));
            pendingStart = 0;
        }
        return count;
    }

    bool Finished() const { return ended && pendingStart == pending.size(); }

    void SeekTo(double seconds)
    {
        const std::int64_t target = std::int64_t(std::max(0.0, seconds) * AV_TIME_BASE);
        if (avformat_seek_file(format, -1, INT64_MIN, target, target, 0) < 0) {
            // Streams without an index: back to the first byte and read on.
            avio_seek(format->pb, 0, SEEK_SET);
            avformat_flush(format);
        }
        avcodec_flush_buffers(codec);
        MakeResampler();
        pending.clear();
        pendingStart = 0;
        flushed = false;
        ended = false;
    }
};

struct CFilterGraph::Impl {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::unique_ptr<AudioDecoder> decoder;
    bool rendered = false;
    bool hasDevice = false;
    std::uint64_t generation = 0;
    ALuint source = 0;
    ALuint buffers[QUEUE_BUFFERS] = {};
    std::vector<ALuint> freeBuffers;
    std::vector<std::int16_t> scratch;
    int bufferFrames = 4410;
    long volume = 0;
    FILTER_STATE state = State_Stopped;
    bool completePosted = false;
    std::deque<long> events;
    std::thread thread;
    bool quit = false;
    std::uint64_t passRequested = 0;
    std::uint64_t passDone = 0;

    bool Alive() const { return hasDevice && audio::IsAlive(generation); }

    // Refills every free buffer, replays after an underrun and posts the end.
    // Called with the mutex held.
    void Pass()
    {
        if (!Alive()) return;
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(source, 1, &buffer);
            freeBuffers.push_back(buffer);
        }
        while (!freeBuffers.empty()) {
            const int frames = decoder->Produce(scratch.data(), bufferFrames);
            if (frames <= 0) break;
            const ALuint buffer = freeBuffers.back();
            freeBuffers.pop_back();
            alBufferData(buffer, AL_FORMAT_STEREO16, scratch.data(), ALsizei(frames * 2 * sizeof(std::int16_t)),
                         decoder->rate);
            alSourceQueueBuffers(source, 1, &buffer);
        }
        ALint queued = 0, sourceState = 0;
        alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
        if (queued > 0 && sourceState != AL_PLAYING) alSourcePlay(source);
        if (queued == 0 && decoder->Finished()) PostComplete();
    }

    void PostComplete()
    {
        if (completePosted) return;
        completePosted = true;
        events.push_back(EC_COMPLETE);
    }

    void ThreadMain()
    {
        std::unique_lock lock(mutex);
        while (!quit) {
            const std::uint64_t request = passRequested;
            Pass();
            passDone = request;
            idle.notify_all();
            wake.wait_for(lock, PASS_INTERVAL, [&] { return quit || passRequested != request; });
        }
    }

    // Called with the mutex held; the lock is given up while joining.
    void JoinThread(std::unique_lock<std::mutex>& lock)
    {
        if (!thread.joinable()) return;
        quit = true;
        wake.notify_all();
        lock.unlock();
        thread.join();
        lock.lock();
        quit = false;
        idle.notify_all();
        --g_liveThreads;
    }

    // Drops what the voice holds: it is stopped and every buffer is free.
    void ClearQueue()
    {
        if (!Alive()) return;
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        freeBuffers.assign(std::begin(buffers), std::end(buffers));
    }
};

namespace {

std::mutex g_registryMutex;
std::vector<CFilterGraph::Impl*> g_graphs;

} // namespace

CFilterGraph::CFilterGraph() : m_impl(std::make_unique<Impl>())
{
    std::lock_guard lock(g_registryMutex);
    g_graphs.push_back(m_impl.get());
}

CFilterGraph::~CFilterGraph()
{
    {
        std::unique_lock lock(m_impl->mutex);
        m_impl->JoinThread(lock);
        if (m_impl->Alive()) {
            alSourceStop(m_impl->source);
            alSourcei(m_impl->source, AL_BUFFER, 0);
            alDeleteSources(1, &m_impl->source);
            alDeleteBuffers(QUEUE_BUFFERS, m_impl->buffers);
        }
        m_impl->decoder.reset();
    }
    if (m_impl->hasDevice) audio::ReleaseDevice();
    std::lock_guard lock(g_registryMutex);
    g_graphs.erase(std::remove(g_graphs.begin(), g_graphs.end(), m_impl.get()), g_graphs.end());
}

HRESULT CreateFilterGraph(std::unique_ptr<CFilterGraph>& graph)
{
    // Damaged files are answered by results; FFmpeg's own remarks on them
    // would only clutter the terminal.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    graph.reset(new CFilterGraph());
    return S_OK;
}

HRESULT CFilterGraph::RenderFile(const std::string& dataPath)
{
    Impl& g = *m_impl;
    std::lock_guard lock(g.mutex);
    if (g.rendered) return E_UNEXPECTED;

    // The device's rate is the output rate; it is opened first so that a
    // machine without sound fails the same way for every file.
    if (!audio::AcquireDevice(44100)) return VFW_E_NO_AUDIO_HARDWARE;
    g.hasDevice = true;
    g.generation = audio::CurrentGeneration();
    ALCint rate = 44100;
    if (ALCcontext* context = alcGetCurrentContext())
        alcGetIntegerv(alcGetContextsDevice(context), ALC_FREQUENCY, 1, &rate);
    if (rate <= 0) rate = 44100;

    auto decoder = std::make_unique<AudioDecoder>();
    const HRESULT hr = decoder->Open(dataPath, rate);
    if (FAILED(hr)) {
        audio::ReleaseDevice();
        g.hasDevice = false;
        g.generation = 0;
        return hr;
    }

    alGetError();
    alGenSources(1, &g.source);
    if (alGetError() != AL_NO_ERROR) {
        audio::ReleaseDevice();
        g.hasDevice = false;
        g.generation = 0;
        return VFW_E_NO_AUDIO_HARDWARE;
    }
    alGenBuffers(QUEUE_BUFFERS, g.buffers);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &g.source);
        audio::ReleaseDevice();
        g.hasDevice = false;
        g.generation = 0;
        return VFW_E_NO_AUDIO_HARDWARE;
    }
    alSourcei(g.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(g.source, AL_POSITION, 0, 0, 0);
    alSourcef(g.source, AL_ROLLOFF_FACTOR, 0);
    alSourcei(g.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcef(g.source, AL_GAIN, 1.0f);
    g.freeBuffers.assign(std::begin(g.buffers), std::end(g.buffers));
    g.bufferFrames = std::max(1, rate / BUFFER_DIVISOR);
    g.scratch.assign(std::size_t(g.bufferFrames) * 2, 0);
    g.decoder = std::move(decoder);
    g.rendered = true;
    return S_OK;
}

HRESULT CFilterGraph::Run()
{
    Impl& g = *m_impl;
    std::lock_guard lock(g.mutex);
    if (!g.rendered) return S_OK;
    if (g.state == State_Running) return S_OK;
    g.state = State_Running;
    g.Pass();
    g.thread = std::thread([&g] { g.ThreadMain(); });
    ++g_liveThreads;
    return S_OK;
}

HRESULT CFilterGraph::Stop()
{
    Impl& g = *m_impl;
    std::unique_lock lock(g.mutex);
    g.JoinThread(lock);
    if (g.Alive()) alSourcePause(g.source);
    g.state = State_Stopped;
    g.events.clear();
    return S_OK;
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
    g.decoder->SeekTo(seconds);
    g.completePosted = false;
    g.events.clear();
    if (g.state == State_Running) g.Pass();
    g.wake.notify_all();
    return S_OK;
}

HRESULT CFilterGraph::GetEvent(long* code, std::intptr_t* param1, std::intptr_t* param2, long)
{
    if (!code || !param1 || !param2) return E_POINTER;
    std::lock_guard lock(m_impl->mutex);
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
    return m_impl->rendered;
}

HRESULT CFilterGraph::put_Volume(long volume)
{
    Impl& g = *m_impl;
    std::lock_guard lock(g.mutex);
    if (!g.rendered) return E_NOTIMPL;
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    g.volume = volume;
    if (g.Alive()) alSourcef(g.source, AL_GAIN, audio::GainFromHundredthsDb(std::int32_t(volume)));
    return S_OK;
}

HRESULT CFilterGraph::get_Volume(long* volume) const
{
    if (!volume) return E_POINTER;
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->rendered) return E_NOTIMPL;
    *volume = m_impl->volume;
    return S_OK;
}

int CFilterGraph::LiveThreadCount()
{
    return g_liveThreads.load();
}

void CFilterGraph::WaitAllIdle()
{
    std::lock_guard registry(g_registryMutex);
    for (Impl* g : g_graphs) {
        std::unique_lock lock(g->mutex);
        if (!g->thread.joinable()) continue;
        const std::uint64_t target = ++g->passRequested;
        g->wake.notify_all();
        g->idle.wait(lock, [&] { return g->passDone >= target || !g->thread.joinable(); });
    }
}

} // namespace plat::video
