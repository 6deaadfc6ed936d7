/*
 * Measures bare FFmpeg decoding as a baseline. One call opens a native path directly, decodes its
 * best audio stream on one thread, resamples it to 16-bit stereo at the given rate and returns the
 * thread CPU seconds that took. The length of the produced sound is also reported.
 */
#include "Platform/Video/MediaBenchScene.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <time.h>

#include <cstdint>
#include <vector>

namespace plat::video {

namespace {

// CPU time of the calling thread in seconds, so other threads' work is excluded.
double ThreadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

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
    // The stream is searched only when stream info was found; otherwise, -1 skips decoding.
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
                           ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0)
                           : -1;
    if (stream >= 0 && decoder && (codec = avcodec_alloc_context3(decoder)) &&
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
        (codec->thread_count = 1, avcodec_open2(codec, decoder, nullptr) >= 0)) {
        AVChannelLayout out{};
        av_channel_layout_default(&out, 2);
        if (swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, rate, &codec->ch_layout, codec->sample_fmt,
                                codec->sample_rate, 0, nullptr) >= 0 &&
            swr_init(swr) >= 0) {
            std::vector<std::int16_t> buffer;
            // Receives each frame the decoder has ready; swr_get_out_samples sizes the buffer for
            // that frame plus what the resampler holds.
            auto drain = [&] {
                while (avcodec_receive_frame(codec, frame) == 0) {
                    const int capacity = swr_get_out_samples(swr, frame->nb_samples);
                    buffer.resize(std::size_t(capacity) * 2);
                    std::uint8_t* o = reinterpret_cast<std::uint8_t*>(buffer.data());
                    produced += swr_convert(swr, &o, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                                            frame->nb_samples);
                    av_frame_unref(frame);
                }
            };
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0) drain();
                av_packet_unref(packet);
            }
            // A null packet flushes the decoder so its last frames are counted.
            avcodec_send_packet(codec, nullptr);
            drain();
            result = ThreadCpu() - start;
        }
    }
    // Set even on failure; it is 0 when nothing was produced.
    if (audioSeconds) *audioSeconds = double(produced) / rate;
    // The frees run whatever failed; FFmpeg's free functions accept null pointers.
    swr_free(&swr);
    avcodec_free_context(&codec);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return result;
}

} // namespace plat::video
