/*
 * Benchmarks FFmpeg decoding on the calling thread. BareDecodeSeconds runs a whole audio stream
 * through decoder and resampler, timing it in thread CPU seconds. BareVideoLoop keeps a demuxer,
 * decoder, scaler and GL texture in State. Its constructor opens them, and each Frame call decodes
 * one picture, converts it to BGRA into a CPU buffer and uploads it. Decoding wraps to the start
 * of the file at its end.
 */
#include "platform/MediaBenchScene.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <epoxy/gl.h>

#include <time.h>

#include <cstdint>
#include <vector>

namespace plat::video {

namespace {

// Thread CPU time leaves out time the thread spends waiting, which would otherwise add to the
// result.
double ThreadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

// result stays -1 unless every step opens and the whole file is read. On early failure produced
// stays 0, so audioSeconds is set to 0.
double BareDecodeSeconds(const std::string& nativePath, int rate, double* audioSeconds)
{
    const double start = ThreadCpu();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, nativePath.c_str(), nullptr, nullptr) < 0) return -1.0;
    const AVCodec* decoder = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t produced = 0;
    double result = -1.0;
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
                           ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0)
                           : -1;
    // The comma expression sets thread_count to 1 before avcodec_open2, so decoding happens on
    // this thread and is counted by ThreadCpu. The short-circuit chain stops at the first failure.
    if (stream >= 0 && decoder && (codec = avcodec_alloc_context3(decoder)) &&
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
        (codec->thread_count = 1, avcodec_open2(codec, decoder, nullptr) >= 0)) {
        AVChannelLayout out{};
        av_channel_layout_default(&out, 2);
        // The output is interleaved 16-bit stereo at the requested rate, whatever the input
        // layout, format or rate.
        if (swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, rate, &codec->ch_layout, codec->sample_fmt,
                                codec->sample_rate, 0, nullptr) >= 0 &&
            swr_init(swr) >= 0) {
            std::vector<std::int16_t> buffer;
            auto drain = [&] {
                while (avcodec_receive_frame(codec, frame) == 0) {
                    // Gives an upper bound on output samples per channel for this frame plus
                    // anything swr still buffers; the buffer is twice that, one int16 for each of
                    // two channels.
                    const int capacity = swr_get_out_samples(swr, frame->nb_samples);
                    buffer.resize(std::size_t(capacity) * 2);
                    std::uint8_t* o = reinterpret_cast<std::uint8_t*>(buffer.data());
                    // swr_convert returns samples per channel (negative on error), so produced
                    // counts stereo sample frames.
                    produced += swr_convert(swr, &o, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                                            frame->nb_samples);
                    av_frame_unref(frame);
                }
            };
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0) drain();
                av_packet_unref(packet);
            }
            // A null packet puts the decoder into draining mode, so the following drain() collects
            // the frames it still holds.
            avcodec_send_packet(codec, nullptr);
            drain();
            result = ThreadCpu() - start;
        }
    }
    // For example, produced 44100 at rate 44100 gives 1.0 second.
    if (audioSeconds) *audioSeconds = double(produced) / rate;
    // The free functions accept null, so this cleanup serves every failure path above.
    swr_free(&swr);
    avcodec_free_context(&codec);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return result;
}

struct BareVideoLoop::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    // Packet and frame come from the member initialisers, so they exist even when opening fails
    // and the destructor frees them either way.
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = -1;
    GLuint texture = 0;
    std::vector<std::uint8_t> pixels;

    ~State()
    {
        if (texture) glDeleteTextures(1, &texture);
        sws_freeContext(sws);
        avcodec_free_context(&codec);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avformat_close_input(&format);
    }

    // The next decoded picture in frame, starting over at the end.
    bool Decode()
    {
        // Each time reading ends, the loop seeks back to the start and flushes the decoder. Two
        // such restarts without a decoded picture return false, so a file with no decodable video
        // cannot loop forever.
        for (int restarts = 0; restarts < 2;) {
            if (avcodec_receive_frame(codec, frame) == 0) return true;
            if (av_read_frame(format, packet) < 0) {
                // Stream -1 with a range up to 0 asks for the earliest position in the file.
                avformat_seek_file(format, -1, INT64_MIN, 0, 0, 0);
                avcodec_flush_buffers(codec);
                ++restarts;
                continue;
            }
            // Packets of other streams are dropped; an error from avcodec_send_packet is ignored,
            // and the loop moves on to the next packet.
            if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
        return false;
    }
};

// Any failure returns early, leaving codec null or texture 0, and IsOpen reports that.
BareVideoLoop::BareVideoLoop(const std::string& nativePath) : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    if (avformat_open_input(&s.format, nativePath.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(s.format, nullptr) < 0)
        return;
    const AVCodec* decoder = nullptr;
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s.stream < 0 || !decoder || !(s.codec = avcodec_alloc_context3(decoder))) return;
    s.codec->thread_count = 1;
    if (avcodec_parameters_to_context(s.codec, s.format->streams[s.stream]->codecpar) < 0 ||
        avcodec_open2(s.codec, decoder, nullptr) < 0) {
        // Freeing the codec here sets it to null, which IsOpen reads as failure.
        avcodec_free_context(&s.codec);
        return;
    }
    // Four bytes per pixel; for example, 640 x 360 needs 921600 bytes.
    s.pixels.resize(std::size_t(s.codec->width) * std::size_t(s.codec->height) * 4);
    glGenTextures(1, &s.texture);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    // Storage is allocated with no data; Frame fills the whole image with glTexSubImage2D.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, s.codec->width, s.codec->height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
}

BareVideoLoop::~BareVideoLoop() = default;

bool BareVideoLoop::IsOpen() const
{
    return m_state->codec && m_state->texture;
}

bool BareVideoLoop::Frame()
{
    State& s = *m_state;
    if (!IsOpen() || !s.Decode()) return false;
    const int width = s.codec->width, height = s.codec->height;
    // The cached context is reused while its parameters stay the same. It scales from the decoded
    // frame's own size to the codec size that pixels and the texture were sized for.
    s.sws = sws_getCachedContext(s.sws, s.frame->width, s.frame->height, AVPixelFormat(s.frame->format), width,
                                 height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.sws) return false;
    std::uint8_t* planes[4] = {s.pixels.data(), nullptr, nullptr, nullptr};
    // Tightly packed BGRA rows of width * 4 bytes match both pixels and the upload.
    int strides[4] = {width * 4, 0, 0, 0};
    sws_scale(s.sws, s.frame->data, s.frame->linesize, 0, s.frame->height, planes, strides);
    // Releasing the frame here lets the next Decode receive into it.
    av_frame_unref(s.frame);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, s.pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

} // namespace plat::video
