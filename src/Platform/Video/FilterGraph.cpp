#include "Platform/Video/FilterGraph.h"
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

constexpr int QUEUE_BUFFERS = 4;
constexpr int BUFFER_DIVISOR = 10; // 100 ms per buffer
constexpr int IO_BUFFER_SIZE = 32768;
constexpr auto PASS_INTERVAL = std::chrono::milliseconds(10);
constexpr std::size_t PULLED_FRAMES_AHEAD = 64;
constexpr double MAX_PULL_WAIT = 0.1;

std::atomic<int> g_liveThreads{0};
std::atomic<std::int64_t> g_streamingCpuNs{0};

std::int64_t ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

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

// The opened file: our reader under the demuxer.
struct MediaSource {
    ReadOnlyFile file;
    std::int64_t offset = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;

    ~MediaSource()
    {
        if (format) avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        av_packet_free(&packet);
    }

    static int Read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto* self = static_cast<MediaSource*>(opaque);
        const std::int64_t left = self->file.Length() - self->offset;
        if (left <= 0) return AVERROR_EOF;
        const int count = int(std::min<std::int64_t>(left, size));
        if (!self->file.ReadAt(self->offset, buffer, std::size_t(count))) return AVERROR(EIO);
        self->offset += count;
        return count;
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<MediaSource*>(opaque);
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

    HRESULT Open(const std::string& dataPath)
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
        if (!format || !packet) return E_OUTOFMEMORY;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->io_open = &RefuseOpen;
        if (avformat_open_input(&format, "", nullptr, nullptr) < 0) {
            format = nullptr; // freed by the failed open
            return VFW_E_UNKNOWN_FILE_TYPE;
        }
        if (avformat_find_stream_info(format, nullptr) < 0) return VFW_E_UNKNOWN_FILE_TYPE;
        return S_OK;
    }

    // The decoder of the best stream of a kind, opened; null when none.
    AVCodecContext* OpenDecoder(AVMediaType kind, int* stream)
    {
        const AVCodec* decoder = nullptr;
        *stream = av_find_best_stream(format, kind, -1, -1, &decoder, 0);
        if (*stream < 0 || !decoder) return nullptr;
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        if (!codec) return nullptr;
        codec->thread_count = 1;
        if (avcodec_parameters_to_context(codec, format->streams[*stream]->codecpar) < 0 ||
            avcodec_open2(codec, decoder, nullptr) < 0) {
            avcodec_free_context(&codec);
            return nullptr;
        }
        return codec;
    }
};

// Sound: decoded, resampled to 16-bit stereo at the output rate and kept
// until the voice takes it.
struct AudioPart {
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    int stream = -1;
    int rate = 44100;
    bool mono = false;
    bool ended = false;
    std::vector<std::int16_t> pending; // interleaved stereo
    std::size_t pendingStart = 0;

    ~AudioPart()
    {
        swr_free(&swr);
        avcodec_free_context(&codec);
    }

    bool Open(AVCodecContext* opened, int index, int outputRate)
    {
        codec = opened;
        stream = index;
        rate = outputRate;
        if (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0) return false;
        mono = codec->ch_layout.nb_channels == 1;
        return MakeResampler();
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

    int Available() const { return int((pending.size() - pendingStart) / 2); }

    int Take(std::int16_t* out, int frames)
    {
        const int count = std::min(frames, Available());
        std::memcpy(out, pending.data() + pendingStart, std::size_t(count) * 2 * sizeof(std::int16_t));
        pendingStart += std::size_t(count) * 2;
        if (pendingStart > pending.size() / 2) {
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(pendingStart));
            pendingStart = 0;
        }
        return count;
    }

    bool Finished() const { return ended && Available() == 0; }

    void Reset()
    {
        avcodec_flush_buffers(codec);
        MakeResampler();
        pending.clear();
        pendingStart = 0;
        ended = false;
    }
};

// Pictures: decoded frames with their times, converted to the negotiated
// RGB24 size when their time comes.
struct VideoPart {
    struct Frame {
        AVFrame* picture;
        double time;
    };
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    int stream = -1;
    int width = 0, height = 0; // negotiated
    double frameDuration = 1.0 / 25;
    double lastTime = -1.0;
    double duration = -1.0;
    bool ended = false;
    std::deque<Frame> frames;
    std::size_t maxFrames = SIZE_MAX;
    CBaseVideoRenderer* renderer = nullptr; // null: pictures are pulled

    ~VideoPart()
    {
        Clear();
        sws_freeContext(sws);
        avcodec_free_context(&codec);
    }

    void Clear()
    {
        for (Frame& f : frames) av_frame_free(&f.picture);
        frames.clear();
    }

    void Reset()
    {
        Clear();
        avcodec_flush_buffers(codec);
        lastTime = -1.0;
        ended = false;
    }

    void Keep(AVFrame* decoded, AVRational timeBase)
    {
        double time = -1.0;
        if (decoded->best_effort_timestamp != AV_NOPTS_VALUE)
            time = double(decoded->best_effort_timestamp) * av_q2d(timeBase);
        // Missing or backward times follow the previous frame.
        if (!(time > lastTime) || !std::isfinite(time)) time = lastTime < 0 ? 0.0 : lastTime + frameDuration;
        if (duration > 0) time = std::min(time, duration + frameDuration);
        lastTime = time;
        AVFrame* copy = av_frame_alloc();
        if (!copy) return;
        av_frame_move_ref(copy, decoded);
        frames.push_back({copy, time});
        // Pictures nobody takes do not pile up without bound.
        if (frames.size() > maxFrames) {
            av_frame_free(&frames.front().picture);
            frames.pop_front();
        }
    }

    // The picture scaled to the negotiated size in a packed format, its top
    // line at firstRow and each next line stride bytes on.
    bool ScaleInto(const AVFrame* picture, AVPixelFormat format, std::uint8_t* firstRow, int stride)
    {
        if (picture->width <= 0 || picture->height <= 0) return false;
        sws = sws_getCachedContext(sws, picture->width, picture->height, AVPixelFormat(picture->format), width,
                                   height, format, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws) return false;
        std::uint8_t* planes[4] = {firstRow, nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        return sws_scale(sws, picture->data, picture->linesize, 0, picture->height, planes, strides) > 0;
    }

    // The frame as a bottom-up RGB24 sample of the negotiated size, rows
    // padded to 4 bytes.
    CMediaSample* Convert(const AVFrame* picture)
    {
        const int pitch = (width * 3 + 3) & ~3;
        auto* sample = new CMediaSample(std::size_t(pitch) * height);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        if (!ScaleInto(picture, AV_PIX_FMT_BGR24, data + std::size_t(pitch) * (height - 1), -pitch)) {
            sample->Release();
            return nullptr;
        }
        sample->SetActualDataLength(std::size_t(pitch) * height);
        return sample;
    }
};

MediaSubtype SubtypeOf(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_BGR24: return MediaSubtype::RGB24;
    case AV_PIX_FMT_BGR0:
    case AV_PIX_FMT_BGRA: return MediaSubtype::RGB32;
    case AV_PIX_FMT_RGB565LE: return MediaSubtype::RGB565;
    case AV_PIX_FMT_YUV420P: return MediaSubtype::I420;
    case AV_PIX_FMT_YUYV422: return MediaSubtype::YUY2;
    default: return MediaSubtype::Other;
    }
}

// The demuxer and the decoders of the chosen streams.
struct Media {
    MediaSource source;
    std::unique_ptr<AudioPart> audio;
    std::unique_ptr<VideoPart> video;
    AVFrame* frame = nullptr;
    bool flushed = false; // the input has ended

    Media() : frame(av_frame_alloc()) {}
    ~Media() { av_frame_free(&frame); }

    void Drain(AVCodecContext* codec, bool isAudio)
    {
        while (avcodec_receive_frame(codec, frame) == 0) {
            if (isAudio) {
                if (frame->nb_samples > 0)
                    audio->Append(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
                av_frame_unref(frame);
            } else {
                video->Keep(frame, source.format->streams[video->stream]->time_base);
                av_frame_unref(frame);
            }
        }
    }

    // One packet through its decoder; false once the input has ended and the
    // decoders are drained.
    bool Step()
    {
        if (flushed) return false;
        AVPacket* packet = source.packet;
        if (av_read_frame(source.format, packet) < 0) {
            // The end, or a file cut short: what was decoded is played.
            flushed = true;
            if (audio) {
                avcodec_send_packet(audio->codec, nullptr);
                Drain(audio->codec, true);
                audio->Append(nullptr, 0); // what the resampler still holds
                audio->ended = true;
            }
            if (video) {
                avcodec_send_packet(video->codec, nullptr);
                Drain(video->codec, false);
                video->ended = true;
            }
            return false;
        }
        if (audio && packet->stream_index == audio->stream) {
            if (avcodec_send_packet(audio->codec, packet) >= 0) Drain(audio->codec, true); // a bad packet is skipped
        } else if (video && packet->stream_index == video->stream) {
            if (avcodec_send_packet(video->codec, packet) >= 0) Drain(video->codec, false);
        }
        av_packet_unref(packet);
        return true;
    }

    void SeekTo(double seconds)
    {
        const std::int64_t target = std::int64_t(std::max(0.0, seconds) * AV_TIME_BASE);
        if (avformat_seek_file(source.format, -1, INT64_MIN, target, target, 0) < 0) {
            // Streams without an index: back to the first byte and read on.
            avio_seek(source.format->pb, 0, SEEK_SET);
            avformat_flush(source.format);
        }
        if (audio) audio->Reset();
        if (video) video->Reset();
        flushed = false;
    }

    bool Finished() const { return (!audio || audio->Finished()) && (!video || (video->ended && video->frames.empty())); }
};

class CPin {};

HRESULT CSourceFilter::FindPin(const std::string& id, CPin** pin)
{
    if (!pin) return E_POINTER;
    *pin = nullptr;
    if (id != "Output") return VFW_E_NOT_FOUND;
    *pin = m_pin;
    return S_OK;
}

namespace {

double (*g_testClock)() = nullptr;

double CounterSeconds()
{
    std::int64_t frequency = 0, count = 0;
    if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&count) || frequency <= 0) return 0.0;
    return double(count) / double(frequency);
}

} // namespace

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
    double StreamTime()
    {
        if (HasAudio() && Alive()) {
            if (handedOver) return handoverTime + (ClockNow() - handoverCounter);
            ALint offset = 0, queued = 0;
            alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
            alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
            const double time = streamTime + double(playedFrames + offset) / media->audio->rate;
            // Pictures that outlast the sound go on by the counter.
            if (media->audio->Finished() && queued == 0) {
                handedOver = true;
                handoverTime = time;
                handoverCounter = ClockNow();
            }
            return time;
        }
        if (state != State_Running) return streamTime;
        return streamTime + (ClockNow() - runCounter);
    }

    bool AcquireAudio()
    {
        if (!audio::AcquireDevice(44100)) return false;
        hasDevice = true;
        generation = audio::CurrentGeneration();
        return true;
    }

    void DropAudio()
    {
        if (hasDevice) audio::ReleaseDevice();
        hasDevice = false;
        generation = 0;
    }

    int DeviceRate() const
    {
        ALCint rate = 44100;
        if (ALCcontext* context = alcGetCurrentContext())
            alcGetIntegerv(alcGetContextsDevice(context), ALC_FREQUENCY, 1, &rate);
        return rate > 0 ? rate : 44100;
    }

    bool MakeVoice()
    {
        alGetError();
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR) return false;
        alGenBuffers(QUEUE_BUFFERS, buffers);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &source);
            return false;
        }
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0, 0, 0);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0);
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSourcef(source, AL_GAIN, 1.0f);
        freeBuffers.assign(std::begin(buffers), std::end(buffers));
        bufferFrames = std::max(1, media->audio->rate / BUFFER_DIVISOR);
        scratch.assign(std::size_t(bufferFrames) * 2, 0);
        return true;
    }

    // Opens the best audio stream on the device; false when the file has
    // one and it cannot be decoded.
    bool OpenAudio(bool* noDevice)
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

    void DiscardOtherStreams()
    {
        AVFormatContext* format = media->source.format;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const bool used = (media->audio && int(i) == media->audio->stream) ||
                              (media->video && int(i) == media->video->stream);
            if (!used) format->streams[i]->discard = AVDISCARD_ALL;
        }
    }

    // The best video stream's decoder with the picture size, frame rate and
    // duration; null when the file has none that decodes.
    std::unique_ptr<VideoPart> OpenVideo()
    {
        int index = -1;
        AVCodecContext* codec = media->source.OpenDecoder(AVMEDIA_TYPE_VIDEO, &index);
        if (!codec) return nullptr;
        auto part = std::make_unique<VideoPart>();
        part->codec = codec;
        part->stream = index;
        if (codec->width <= 0 || codec->height <= 0) return nullptr;
        part->width = codec->width;
        part->height = codec->height;
        const AVStream* stream = media->source.format->streams[index];
        const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0 && av_q2d(rate) > 0.5) part->frameDuration = 1.0 / av_q2d(rate);
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            part->duration = double(stream->duration) * av_q2d(stream->time_base);
        else if (media->source.format->duration > 0)
            part->duration = double(media->source.format->duration) / AV_TIME_BASE;
        return part;
    }

    // Offers the decoder's own format, then RGB24.
    HRESULT ConnectVideo()
    {
        std::unique_ptr<VideoPart> part = OpenVideo();
        if (!part) return VFW_E_CANNOT_RENDER;
        part->renderer = renderer;
        const AVCodecContext* codec = part->codec;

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
        if (hr != S_OK || type.subtype != MediaSubtype::RGB24) {
            type.subtype = MediaSubtype::RGB24;
            info.bmiHeader.biBitCount = 24;
            info.bmiHeader.biSizeImage = DWORD(((part->width * 3 + 3) & ~3) * part->height);
            hr = renderer->CheckMediaType(&type);
            if (hr != S_OK) return VFW_E_CANNOT_RENDER;
        }
        hr = renderer->SetMediaType(&type);
        if (FAILED(hr)) return hr;
        media->video = std::move(part);
        return S_OK;
    }

    // Refills the sound queue, replays after an underrun, presents the
    // picture that is due and posts the end. Called with the mutex held.
    void Pass()
    {
        const std::int64_t start = ThreadCpuNs();
        PassOnce();
        g_streamingCpuNs += ThreadCpuNs() - start;
    }

    void PassOnce()
    {
        if (!media) return;
        if (HasAudio() && Alive()) FeedVoice();
        if (media->video && media->video->renderer) Present();
        if (!media->audio && !media->video) return;
        bool soundDone = !HasAudio() || media->audio->Finished();
        if (HasAudio() && Alive()) {
            ALint queued = 0;
            alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
            soundDone = soundDone && queued == 0;
        }
        const bool pictureDone = !media->video || (media->video->ended && media->video->frames.empty());
        if (soundDone && pictureDone) PostComplete();
    }

    void FeedVoice()
    {
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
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
            while (part.Available() < bufferFrames && media->Step()) {
            }
            const int frames = part.Take(scratch.data(), bufferFrames);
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
        if (queued > 0 && sourceState != AL_PLAYING && state == State_Running) alSourcePlay(source);
    }

    void Present()
    {
        VideoPart& part = *media->video;
        // Two frames ahead are decoded so that a late one can be told.
        while (part.frames.size() < 2 && media->Step()) {
        }
        if (state != State_Running) return;
        const double now = StreamTime();
        while (!part.frames.empty() && part.frames.front().time <= now) {
            if (part.frames.size() < 2 && !part.ended) {
                media->Step();
                continue;
            }
            const bool late = part.frames.size() > 1 && part.frames[1].time <= now;
            VideoPart::Frame frame = part.frames.front();
            part.frames.pop_front();
            if (!late) {
                if (CMediaSample* sample = part.Convert(frame.picture)) {
                    part.renderer->DoRenderSample(sample);
                    sample->Release();
                }
            }
            av_frame_free(&frame.picture);
        }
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
        queuedFrames.clear();
        playedFrames = 0;
        if (!HasAudio() || !Alive()) return;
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
    m_impl->sourceFilter.m_pin = &m_impl->pin;
    std::lock_guard lock(g_registryMutex);
    g_graphs.push_back(m_impl.get());
}

CFilterGraph::~CFilterGraph()
{
    {
        std::unique_lock lock(m_impl->mutex);
        m_impl->JoinThread(lock);
        if (m_impl->HasAudio() && m_impl->Alive()) {
            alSourceStop(m_impl->source);
            alSourcei(m_impl->source, AL_BUFFER, 0);
            alDeleteSources(1, &m_impl->source);
            alDeleteBuffers(QUEUE_BUFFERS, m_impl->buffers);
        }
        m_impl->media.reset();
        m_impl->DropAudio();
    }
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
    if (g.media) return E_UNEXPECTED;
    // Without a device nothing is tried, so every file fails alike.
    if (!g.AcquireAudio()) return VFW_E_NO_AUDIO_HARDWARE;
    g.media = std::make_unique<Media>();
    HRESULT hr = g.media->source.Open(dataPath);
    bool noDevice = false;
    if (SUCCEEDED(hr) && !g.OpenAudio(&noDevice)) hr = noDevice ? VFW_E_NO_AUDIO_HARDWARE : VFW_E_CANNOT_RENDER;
    if (FAILED(hr)) {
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
    if (g.renderer) video = g.ConnectVideo();

    bool soundLost = false;
    const bool hasSound = av_find_best_stream(g.media->source.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    if (hasSound) {
        if (g.AcquireAudio()) {
            bool noDevice = false;
            if (!g.OpenAudio(&noDevice)) {
                g.DropAudio();
                soundLost = noDevice;
            }
        } else {
            soundLost = true;
        }
    }
    if (!g.media->video && !g.media->audio) {
        g.DropAudio();
        return FAILED(video) && video != VFW_E_CANNOT_RENDER ? video : VFW_E_CANNOT_RENDER;
    }
    g.DiscardOtherStreams();
    g.rendered = true;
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
    if (!g.rendered || !g.media->video || g.media->video->renderer) return E_UNEXPECTED;
    VideoPart& part = *g.media->video;
    if (pitch < part.width * bytes) return E_INVALIDARG;
    while (part.frames.empty() && g.media->Step()) {
    }
    if (part.frames.empty()) return S_FALSE;

    // The picture waits for its time, though never long: the caller's frame
    // loop runs at the video's rate.
    if (g.state == State_Running) {
        const double wait = std::min({part.frames.front().time - g.StreamTime(), part.frameDuration, MAX_PULL_WAIT});
        if (wait > 0) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            lock.lock();
            if (!g.media || !g.media->video || part.frames.empty()) return S_FALSE;
        }
    }
    VideoPart::Frame frame = part.frames.front();
    part.frames.pop_front();
    bool scaled;
    if (format == D3DFMT_X8R8G8B8) {
        scaled = part.ScaleInto(frame.picture, AV_PIX_FMT_BGR0, bits, pitch);
    } else {
        // 16 bits keep the top bits of each channel, as a blit to a 16-bit
        // surface did; the scaler's own 16-bit output would round and dither.
        const int rowBytes = part.width * 4;
        g.pullScratch.resize(std::size_t(rowBytes) * std::size_t(part.height));
        scaled = part.ScaleInto(frame.picture, AV_PIX_FMT_BGR0, g.pullScratch.data(), rowBytes);
        for (int y = 0; scaled && y < part.height; ++y) {
            const std::uint8_t* in = g.pullScratch.data() + std::size_t(y) * std::size_t(rowBytes);
            BYTE* out = bits + std::size_t(y) * std::size_t(pitch);
            for (int x = 0; x < part.width; ++x, in += 4, out += 2) {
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
    if (!g.rendered) return S_OK;
    if (g.state == State_Running) return S_OK;
    g.state = State_Running;
    g.runCounter = g.ClockNow();
    g.handoverCounter = g.runCounter;
    g.Pass();
    // Pulled pictures without sound leave the thread nothing to do.
    if (!g.HasAudio() && !(g.media->video && g.media->video->renderer)) return S_OK;
    g.thread = std::thread([&g] { g.ThreadMain(); });
    ++g_liveThreads;
    return S_OK;
}

HRESULT CFilterGraph::Stop()
{
    Impl& g = *m_impl;
    std::unique_lock lock(g.mutex);
    g.JoinThread(lock);
    if (g.state == State_Running && !g.HasAudio()) g.streamTime += g.ClockNow() - g.runCounter;
    if (g.state == State_Running && g.handedOver) g.handoverTime += g.ClockNow() - g.handoverCounter;
    if (g.HasAudio() && g.Alive()) alSourcePause(g.source);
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
    g.media->SeekTo(seconds);
    g.streamTime = std::max(0.0, seconds);
    g.handedOver = false;
    g.runCounter = g.ClockNow();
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
    return m_impl->rendered && m_impl->HasAudio();
}

HRESULT CFilterGraph::put_Volume(long volume)
{
    Impl& g = *m_impl;
    std::lock_guard lock(g.mutex);
    if (!g.rendered || !g.HasAudio()) return E_NOTIMPL;
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    g.volume = volume;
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
        const std::uint64_t target = ++g->passRequested;
        g->wake.notify_all();
        g->idle.wait(lock, [&] { return g->passDone >= target || !g->thread.joinable(); });
    }
}

} // namespace plat::video
