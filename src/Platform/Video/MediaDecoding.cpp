/*
 * Opens a loose data file for FFmpeg through a custom reader and decodes it into the parts the
 * graph consumes. MediaSource checks the path, opens the file and feeds the demuxer through Read
 * and Seek, refusing every other file the demuxer tries to open; OpenDecoder gives one
 * single-threaded decoder per chosen stream. Media::Step reads one packet and routes it either to
 * the AudioPart, which resamples into pending 16-bit stereo read back by Take, or to the
 * VideoPart, which keeps timed pictures. At the end, Step flushes both decoders once; SeekTo
 * repositions and resets both parts so Step can run again.
 */
#include "Platform/Video/MediaDecoding.h"

#include "Platform/System/FileSystem.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace plat::video {

namespace {

// Size of the buffer handed to avio, which asks Read for at most this many bytes at a time.
constexpr int IO_BUFFER_SIZE = 32768;

// "." and ".." components and absolute names are not media names.
bool IsLooseMediaPath(const std::string& path)
{
    // Refuses an empty name and one longer than MAX_MEDIA_PATH, e.g. 260 characters.
    if (path.empty() || path.size() > MAX_MEDIA_PATH) return false;
    if (path.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    // Walks each component between slashes or backslashes, refusing one that is exactly "..":
    // "Music\..\x" fails at its second component. Every other check is left to SplitDataPath.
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
    // Every nested open fails with EPERM, so playlists and references get no further data.
    return AVERROR(EPERM);
}

} // namespace

MediaSource::~MediaSource()
{
    // With AVFMT_FLAG_CUSTOM_IO, closing the input leaves io alone. The io's current buffer and
    // the context are freed here instead.
    if (format) avformat_close_input(&format);
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    av_packet_free(&packet);
}

int MediaSource::Read(void* opaque, std::uint8_t* buffer, int size)
{
    auto* self = static_cast<MediaSource*>(opaque);
    // Serves at most size bytes from offset and never past the end: with 100 bytes left and size
    // 32768, it returns 100, then AVERROR_EOF.
    const std::int64_t left = self->file.Length() - self->offset;
    if (left <= 0) return AVERROR_EOF;
    const int count = int(std::min<std::int64_t>(left, size));
    // A failed read is reported as EIO, not as the end of the stream.
    if (!self->file.ReadAt(self->offset, buffer, std::size_t(count))) return AVERROR(EIO);
    self->offset += count;
    return count;
}

std::int64_t MediaSource::Seek(void* opaque, std::int64_t offset, int whence)
{
    auto* self = static_cast<MediaSource*>(opaque);
    const std::int64_t length = self->file.Length();
    std::int64_t target;
    // AVSEEK_FORCE is masked off, since any position in a file can be reached.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        // AVSEEK_SIZE asks only for the length; the offset is unchanged.
        return length;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = self->offset + offset;
        break;
    case SEEK_END:
        target = length + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // Positions past the end are accepted; the next Read then returns AVERROR_EOF.
    if (target < 0) return AVERROR(EINVAL);
    self->offset = target;
    return target;
}

HRESULT MediaSource::Open(const std::string& dataPath)
{
    if (!IsLooseMediaPath(dataPath)) return VFW_E_NOT_FOUND;
    const auto native = ResolvePath(dataPath);
    std::error_code error;
    // An unresolvable or non-regular file is VFW_E_NOT_FOUND, like a refused name.
    if (!native || !std::filesystem::is_regular_file(*native, error)) return VFW_E_NOT_FOUND;
    if (!file.Open(*native)) return VFW_E_NOT_FOUND;

    auto* ioBuffer = static_cast<std::uint8_t*>(av_malloc(IO_BUFFER_SIZE));
    if (!ioBuffer) return E_OUTOFMEMORY;
    // Read-only (write flag 0), with this source as the opaque pointer passed back to Read and
    // Seek.
    io = avio_alloc_context(ioBuffer, IO_BUFFER_SIZE, 0, this, &Read, nullptr, &Seek);
    if (!io) {
        av_free(ioBuffer);
        return E_OUTOFMEMORY;
    }
    format = avformat_alloc_context();
    packet = av_packet_alloc();
    if (!format || !packet) return E_OUTOFMEMORY;
    format->pb = io;
    // Custom I/O makes the io context the caller's to free, which the destructor does.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = &RefuseOpen;
    // The empty name is never opened; the demuxer probes the content through io.
    if (avformat_open_input(&format, "", nullptr, nullptr) < 0) {
        // A failed avformat_open_input also frees a context allocated by the caller, so it must
        // not be closed again.
        format = nullptr; // freed by the failed open
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) return VFW_E_UNKNOWN_FILE_TYPE;
    return S_OK;
}

AVCodecContext* MediaSource::OpenDecoder(AVMediaType kind, int* stream)
{
    const AVCodec* decoder = nullptr;
    *stream = av_find_best_stream(format, kind, -1, -1, &decoder, 0);
    // The stream stays negative when the file has none of this kind.
    if (*stream < 0 || !decoder) return nullptr;
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    if (!codec) return nullptr;
    // One thread per codec, so decoding happens only on the thread that calls Step.
    codec->thread_count = 1;
    if (avcodec_parameters_to_context(codec, format->streams[*stream]->codecpar) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0) {
        avcodec_free_context(&codec);
        return nullptr;
    }
    return codec;
}

AudioPart::~AudioPart()
{
    swr_free(&swr);
    avcodec_free_context(&codec);
}

bool AudioPart::Open(AVCodecContext* opened, int index, int outputRate)
{
    codec = opened;
    stream = index;
    rate = outputRate;
    // A stream without a sample rate or channels cannot be resampled; codec is already stored, so
    // the destructor frees it.
    if (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0) return false;
    mono = codec->ch_layout.nb_channels == 1;
    return MakeResampler();
}

bool AudioPart::MakeResampler()
{
    // Reset calls this again, so an earlier resampler is freed first, and the samples it held go
    // with it.
    swr_free(&swr);
    AVChannelLayout in{};
    // An unspecified channel order gets the default layout for its channel count, so swr can map
    // it.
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

void AudioPart::Append(const std::uint8_t** input, int samples)
{
    // The capacity covers the input plus what the resampler holds, so Append(nullptr, 0) from Step
    // takes the remainder.
    const int capacity = swr_get_out_samples(swr, samples);
    if (capacity <= 0) return;
    std::vector<std::int16_t> converted(std::size_t(capacity) * (mono ? 1 : 2));
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(converted.data());
    const int got = swr_convert(swr, &out, capacity, input, samples);
    if (got <= 0) return;
    // Each mono sample is written twice, left and right: 3 converted samples give 6 pending
    // values.
    if (mono) {
        for (int i = 0; i < got; ++i) {
            pending.push_back(converted[std::size_t(i)]);
            pending.push_back(converted[std::size_t(i)]);
        }
    } else {
        // Stereo: got frames are 2 * got interleaved values.
        pending.insert(pending.end(), converted.begin(), converted.begin() + std::ptrdiff_t(got) * 2);
    }
}

int AudioPart::Take(std::int16_t* out, int frames)
{
    const int count = std::min(frames, Available());
    std::memcpy(out, pending.data() + pendingStart, std::size_t(count) * 2 * sizeof(std::int16_t));
    // Consumed samples are erased only once they pass half of pending, so the front is rarely
    // moved: with 20000 values, an erase follows when start passes 10000.
    pendingStart += std::size_t(count) * 2;
    if (pendingStart > pending.size() / 2) {
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(pendingStart));
        pendingStart = 0;
    }
    return count;
}

void AudioPart::Reset()
{
    // The decoder flush, the rebuilt resampler and the emptied pending buffer leave no sound from
    // before the reset.
    avcodec_flush_buffers(codec);
    MakeResampler();
    pending.clear();
    pendingStart = 0;
    ended = false;
}

VideoPart::~VideoPart()
{
    Clear();
    sws_freeContext(sws);
    avcodec_free_context(&codec);
}

void VideoPart::Clear()
{
    for (Frame& f : frames)
        av_frame_free(&f.picture);
    frames.clear();
}

void VideoPart::Reset()
{
    Clear();
    avcodec_flush_buffers(codec);
    // With lastTime at -1, a next frame without a usable time gets 0.
    lastTime = -1.0;
    ended = false;
}

void VideoPart::Keep(AVFrame* decoded, AVRational timeBase)
{
    double time = -1.0;
    if (decoded->best_effort_timestamp != AV_NOPTS_VALUE)
        time = double(decoded->best_effort_timestamp) * av_q2d(timeBase);
    // Missing or backward times follow the previous frame.
    if (!(time > lastTime) || !std::isfinite(time)) time = lastTime < 0 ? 0.0 : lastTime + frameDuration;
    // Capped one frame past the duration: 10 s allows at most 10.04.
    if (duration > 0) time = std::min(time, duration + frameDuration);
    lastTime = time;
    AVFrame* copy = av_frame_alloc();
    if (!copy) return;
    // The picture is moved out; the caller then unrefs the emptied frame.
    av_frame_move_ref(copy, decoded);
    frames.push_back({copy, time});
    // Pictures nobody takes do not pile up without bound.
    if (frames.size() > maxFrames) {
        // The oldest picture is freed first, so a lagging consumer loses the earliest ones.
        av_frame_free(&frames.front().picture);
        frames.pop_front();
    }
}

bool VideoPart::ScaleInto(const AVFrame* picture, AVPixelFormat format, std::uint8_t* firstRow, int stride)
{
    if (picture->width <= 0 || picture->height <= 0) return false;
    // The cached context is reused while the source size, source format and target stay the same;
    // a change rebuilds it.
    sws = sws_getCachedContext(sws, picture->width, picture->height, AVPixelFormat(picture->format), width,
                               height, format, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return false;
    // One plane only: the target formats used are packed.
    std::uint8_t* planes[4] = {firstRow, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    return sws_scale(sws, picture->data, picture->linesize, 0, picture->height, planes, strides) > 0;
}

CMediaSample* VideoPart::Convert(const AVFrame* picture)
{
    // BGR24 rows padded to four bytes, the same size ConnectVideo announced for RGB24.
    const int pitch = (width * 3 + 3) & ~3;
    auto* sample = new CMediaSample(std::size_t(pitch) * height);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Starting at the last row with a negative stride writes the picture bottom-up.
    if (!ScaleInto(picture, AV_PIX_FMT_BGR24, data + std::size_t(pitch) * (height - 1), -pitch)) {
        sample->Release();
        return nullptr;
    }
    sample->SetActualDataLength(std::size_t(pitch) * height);
    return sample;
}

MediaSubtype SubtypeOf(AVPixelFormat format)
{
    // Pixel formats not listed here map to Other.
    switch (format) {
    case AV_PIX_FMT_BGR24:
        return MediaSubtype::RGB24;
    case AV_PIX_FMT_BGR0:
    case AV_PIX_FMT_BGRA:
        return MediaSubtype::RGB32;
    case AV_PIX_FMT_RGB565LE:
        return MediaSubtype::RGB565;
    case AV_PIX_FMT_YUV420P:
        return MediaSubtype::I420;
    case AV_PIX_FMT_YUYV422:
        return MediaSubtype::YUY2;
    default:
        return MediaSubtype::Other;
    }
}

void Media::Drain(AVCodecContext* codec, bool isAudio)
{
    // Takes every ready frame: audio is appended and unreffed; video is moved into the part by
    // Keep, timed by its stream's time base.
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

bool Media::Step()
{
    // After the flush, calls return false until SeekTo clears flushed.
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
    // Packets of every other stream are dropped without decoding.
    if (audio && packet->stream_index == audio->stream) {
        if (avcodec_send_packet(audio->codec, packet) >= 0)
            Drain(audio->codec, true); // a bad packet is skipped
    } else if (video && packet->stream_index == video->stream) {
        if (avcodec_send_packet(video->codec, packet) >= 0) Drain(video->codec, false);
    }
    av_packet_unref(packet);
    return true;
}

void Media::SeekTo(double seconds)
{
    // Seconds in AV_TIME_BASE units, with negatives clamped to 0: 2.5 s becomes 2500000.
    const std::int64_t target = std::int64_t(std::max(0.0, seconds) * AV_TIME_BASE);
    // With a maximum of target, the position chosen is at or before target.
    if (avformat_seek_file(source.format, -1, INT64_MIN, target, target, 0) < 0) {
        // Streams without an index: back to the first byte and read on.
        avio_seek(source.format->pb, 0, SEEK_SET);
        avformat_flush(source.format);
    }
    // The parts are reset after repositioning, so no sample or picture from before the seek
    // survives.
    if (audio) audio->Reset();
    if (video) video->Reset();
    flushed = false;
}

} // namespace plat::video
