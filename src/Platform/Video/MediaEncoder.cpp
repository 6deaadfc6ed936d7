#include "Platform/Video/MediaEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace plat::video {

namespace {

struct Encoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    bool opened = false;

    ~Encoder()
    {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            if (opened) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    bool Drain(AVCodecContext* codec, AVStream* stream)
    {
        for (;;) {
            const int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
    }

    bool Send(AVCodecContext* codec, AVStream* stream, AVFrame* input)
    {
        return avcodec_send_frame(codec, input) >= 0 && Drain(codec, stream);
    }
};

} // namespace

bool EncodeMedia(const std::string& nativePath, const EncodeSpec& spec)
{
    const bool lossless = spec.codec == EncodeSpec::Codec::Lossless;
    const bool hasVideo = spec.width > 0 && spec.height > 0 && spec.frames > 0;
    const bool hasAudio = spec.sampleRate > 0 && spec.seconds > 0 && spec.channels >= 1 && spec.channels <= 2;
    Encoder e;
    if (avformat_alloc_output_context2(&e.format, nullptr, lossless ? "matroska" : "ogg", nativePath.c_str()) < 0)
        return false;
    // The same input gives the same bytes (no random stream serials).
    e.format->flags |= AVFMT_FLAG_BITEXACT;
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.frame || !e.packet) return false;

    if (hasVideo) {
        const AVCodec* codec = avcodec_find_encoder(lossless ? AV_CODEC_ID_FFV1 : AV_CODEC_ID_THEORA);
        if (!codec) return false;
        e.video = avcodec_alloc_context3(codec);
        e.video->width = spec.width;
        e.video->height = spec.height;
        e.video->time_base = AVRational{1, spec.fps};
        e.video->framerate = AVRational{spec.fps, 1};
        e.video->pix_fmt = lossless ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
        e.video->gop_size = spec.fps;
        e.video->thread_count = 1;
        e.video->flags |= AV_CODEC_FLAG_BITEXACT;
        if (!lossless) e.video->global_quality = FF_QP2LAMBDA * 8, e.video->flags |= AV_CODEC_FLAG_QSCALE;
        if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(e.video, codec, nullptr) < 0) return false;
        e.videoStream = avformat_new_stream(e.format, nullptr);
        if (!e.videoStream || avcodec_parameters_from_context(e.videoStream->codecpar, e.video) < 0) return false;
        e.videoStream->time_base = e.video->time_base;
    }
    if (hasAudio) {
        const AVCodec* codec = avcodec_find_encoder(lossless ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_VORBIS);
        if (!codec) return false;
        e.audio = avcodec_alloc_context3(codec);
        e.audio->sample_rate = spec.sampleRate;
        av_channel_layout_default(&e.audio->ch_layout, spec.channels);
        e.audio->sample_fmt = lossless ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        e.audio->time_base = AVRational{1, spec.sampleRate};
        e.audio->thread_count = 1;
        e.audio->flags |= AV_CODEC_FLAG_BITEXACT;
        if (!lossless) e.audio->global_quality = FF_QP2LAMBDA * 3, e.audio->flags |= AV_CODEC_FLAG_QSCALE;
        if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(e.audio, codec, nullptr) < 0) return false;
        e.audioStream = avformat_new_stream(e.format, nullptr);
        if (!e.audioStream || avcodec_parameters_from_context(e.audioStream->codecpar, e.audio) < 0) return false;
        e.audioStream->time_base = e.audio->time_base;
    }
    if (!hasVideo && !hasAudio) return false;
    if (avio_open(&e.format->pb, nativePath.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    e.opened = true;
    if (avformat_write_header(e.format, nullptr) < 0) return false;

    // Sound and pictures are written in time order, a sound block at a time.
    const int block = e.audio && e.audio->frame_size > 0 ? e.audio->frame_size : 1024;
    const std::int64_t totalSamples = hasAudio ? std::int64_t(spec.seconds * spec.sampleRate) : 0;
    std::int64_t sample = 0;
    int picture = 0;
    std::vector<std::uint8_t> rgb;
    for (;;) {
        const double soundTime = hasAudio && sample < totalSamples ? double(sample) / spec.sampleRate : 1e30;
        const double pictureTime = hasVideo && picture < spec.frames ? double(picture) / spec.fps : 1e30;
        if (soundTime >= 1e30 && pictureTime >= 1e30) break;
        av_frame_unref(e.frame);
        if (pictureTime <= soundTime) {
            rgb.assign(std::size_t(spec.width) * spec.height * 3, 0);
            if (spec.paint) spec.paint(picture, rgb);
            e.frame->format = e.video->pix_fmt;
            e.frame->width = spec.width;
            e.frame->height = spec.height;
            if (av_frame_get_buffer(e.frame, 0) < 0) return false;
            e.sws = sws_getCachedContext(e.sws, spec.width, spec.height, AV_PIX_FMT_RGB24, spec.width, spec.height,
                                         e.video->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!e.sws) return false;
            const std::uint8_t* source[1] = {rgb.data()};
            const int stride[1] = {spec.width * 3};
            sws_scale(e.sws, source, stride, 0, spec.height, e.frame->data, e.frame->linesize);
            e.frame->pts = picture++;
            if (!e.Send(e.video, e.videoStream, e.frame)) return false;
        } else {
            const int count = int(std::min<std::int64_t>(block, totalSamples - sample));
            e.frame->format = e.audio->sample_fmt;
            e.frame->nb_samples = e.audio->frame_size > 0 ? e.audio->frame_size : count;
            if (av_channel_layout_copy(&e.frame->ch_layout, &e.audio->ch_layout) < 0) return false;
            e.frame->sample_rate = spec.sampleRate;
            if (av_frame_get_buffer(e.frame, 0) < 0) return false;
            for (int i = 0; i < e.frame->nb_samples; ++i)
                for (int c = 0; c < spec.channels; ++c) {
                    const double t = double(sample + i) / spec.sampleRate;
                    const double v = i < count && spec.sound ? std::clamp(spec.sound(c, t), -1.0, 1.0) : 0.0;
                    if (lossless)
                        reinterpret_cast<std::int16_t*>(e.frame->data[0])[i * spec.channels + c] =
                            std::int16_t(std::lround(v * 32767));
                    else
                        reinterpret_cast<float*>(e.frame->data[c])[i] = float(v);
                }
            e.frame->pts = sample;
            sample += count;
            if (!e.Send(e.audio, e.audioStream, e.frame)) return false;
        }
    }
    if (e.video && !e.Send(e.video, e.videoStream, nullptr)) return false;
    if (e.audio && !e.Send(e.audio, e.audioStream, nullptr)) return false;
    return av_write_trailer(e.format) >= 0;
}

} // namespace plat::video
