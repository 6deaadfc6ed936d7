/*
 * Writes a short media file from a picture painter and a sound function. EncodeMedia first creates
 * the output context, then the frame and packet, and only then the encoders, because OpenVideo and
 * OpenAudio read the container's flags and WritePicture and WriteSoundBlock fill the shared frame.
 * After that it opens the file, writes the header, sends pictures and sound blocks in time order,
 * flushes each encoder with a null frame and writes the trailer. The Encoder destructor frees
 * whatever was made, on success and on every early false return.
 */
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

    // Closes the output only when opened shows that avio_open succeeded, then frees the context.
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

    // Moves every ready packet to the muxer. EAGAIN (the encoder needs more input) and EOF (the
    // encoder is fully flushed) both end the loop with success. Timestamps are rescaled because
    // the muxer may choose its own stream time base in avformat_write_header.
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

    // A null input puts the encoder into draining, after which Drain writes what is left and stops
    // at AVERROR_EOF.
    bool Send(AVCodecContext* codec, AVStream* stream, AVFrame* input)
    {
        return avcodec_send_frame(codec, input) >= 0 && Drain(codec, stream);
    }

    // The video encoder and its stream: FFV1 or Theora.
    bool OpenVideo(const EncodeSpec& spec, bool lossless)
    {
        const AVCodec* codec = avcodec_find_encoder(lossless ? AV_CODEC_ID_FFV1 : AV_CODEC_ID_THEORA);
        if (!codec) return false;
        video = avcodec_alloc_context3(codec);
        video->width = spec.width;
        video->height = spec.height;
        // A time base of 1/fps makes a picture's pts equal its index.
        video->time_base = AVRational{1, spec.fps};
        video->framerate = AVRational{spec.fps, 1};
        video->pix_fmt = lossless ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
        // At most fps pictures, one second, between key frames.
        video->gop_size = spec.fps;
        video->thread_count = 1;
        // Bit-exact mode and a single thread give the same bytes for the same input.
        video->flags |= AV_CODEC_FLAG_BITEXACT;
        // A fixed quantizer of 8, given in lambda units.
        if (!lossless) video->global_quality = FF_QP2LAMBDA * 8, video->flags |= AV_CODEC_FLAG_QSCALE;
        // Containers that want global headers get the codec headers as extradata instead of inside
        // the stream.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(video, codec, nullptr) < 0) return false;
        videoStream = avformat_new_stream(format, nullptr);
        if (!videoStream || avcodec_parameters_from_context(videoStream->codecpar, video) < 0) return false;
        // Only a request to the muxer, which Drain's rescale allows for.
        videoStream->time_base = video->time_base;
        return true;
    }

    // The sound encoder and its stream: 16-bit PCM or Vorbis.
    bool OpenAudio(const EncodeSpec& spec, bool lossless)
    {
        const AVCodec* codec = avcodec_find_encoder(lossless ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_VORBIS);
        if (!codec) return false;
        audio = avcodec_alloc_context3(codec);
        audio->sample_rate = spec.sampleRate;
        av_channel_layout_default(&audio->ch_layout, spec.channels);
        // Interleaved 16-bit for PCM and planar float for Vorbis, matching the two branches of
        // WriteSoundBlock.
        audio->sample_fmt = lossless ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        // A time base of 1/sampleRate makes a block's pts its first sample index.
        audio->time_base = AVRational{1, spec.sampleRate};
        audio->thread_count = 1;
        audio->flags |= AV_CODEC_FLAG_BITEXACT;
        if (!lossless) audio->global_quality = FF_QP2LAMBDA * 3, audio->flags |= AV_CODEC_FLAG_QSCALE;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(audio, codec, nullptr) < 0) return false;
        audioStream = avformat_new_stream(format, nullptr);
        if (!audioStream || avcodec_parameters_from_context(audioStream->codecpar, audio) < 0) return false;
        audioStream->time_base = audio->time_base;
        return true;
    }

    // Paints picture (then counts it), converts it to the encoder's pixel
    // format and sends it.
    bool WritePicture(const EncodeSpec& spec, int& picture, std::vector<std::uint8_t>& rgb)
    {
        // Cleared to black on every picture, so paint starts from zeros. For example, 320x240
        // gives 230400 bytes.
        rgb.assign(std::size_t(spec.width) * spec.height * 3, 0);
        if (spec.paint) spec.paint(picture, rgb);
        frame->format = video->pix_fmt;
        frame->width = spec.width;
        frame->height = spec.height;
        // A fresh buffer each time, since the caller unrefs the frame before each write.
        if (av_frame_get_buffer(frame, 0) < 0) return false;
        sws = sws_getCachedContext(sws, spec.width, spec.height, AV_PIX_FMT_RGB24, spec.width, spec.height,
                                   video->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws) return false;
        const std::uint8_t* source[1] = {rgb.data()};
        const int stride[1] = {spec.width * 3};
        sws_scale(sws, source, stride, 0, spec.height, frame->data, frame->linesize);
        // The post-increment counts the picture once it is sent.
        frame->pts = picture++;
        return Send(video, videoStream, frame);
    }

    // Samples one sound block from sample on (padded with silence past
    // totalSamples), sends it and moves sample past it.
    bool WriteSoundBlock(const EncodeSpec& spec, bool lossless, int block, std::int64_t totalSamples,
                         std::int64_t& sample)
    {
        // The last block may be short. For example, one second at 44100 with block 1024 gives 43
        // full blocks (44032 samples) and a last count of 68.
        const int count = int(std::min<std::int64_t>(block, totalSamples - sample));
        frame->format = audio->sample_fmt;
        // When the encoder has a fixed frame size, the whole frame is filled and the tail past
        // count is silent. Otherwise the frame holds exactly count samples.
        frame->nb_samples = audio->frame_size > 0 ? audio->frame_size : count;
        if (av_channel_layout_copy(&frame->ch_layout, &audio->ch_layout) < 0) return false;
        frame->sample_rate = spec.sampleRate;
        if (av_frame_get_buffer(frame, 0) < 0) return false;
        for (int i = 0; i < frame->nb_samples; ++i)
            for (int c = 0; c < spec.channels; ++c) {
                const double t = double(sample + i) / spec.sampleRate;
                const double v = i < count && spec.sound ? std::clamp(spec.sound(c, t), -1.0, 1.0) : 0.0;
                // PCM is interleaved in data[0] at i * channels + c. Float is planar, with channel
                // c in data[c].
                if (lossless)
                    reinterpret_cast<std::int16_t*>(frame->data[0])[i * spec.channels + c] =
                        std::int16_t(std::lround(v * 32767));
                else
                    reinterpret_cast<float*>(frame->data[c])[i] = float(v);
            }
        frame->pts = sample;
        // Advancing by count rather than nb_samples keeps padding from shifting later times.
        sample += count;
        return Send(audio, audioStream, frame);
    }
};

} // namespace

bool EncodeMedia(const std::string& nativePath, const EncodeSpec& spec)
{
    const bool lossless = spec.codec == EncodeSpec::Codec::Lossless;
    const bool hasVideo = spec.width > 0 && spec.height > 0 && spec.frames > 0;
    // Only 1 or 2 channels give sound. A spec with neither stream is refused at the check below.
    const bool hasAudio = spec.sampleRate > 0 && spec.seconds > 0 && spec.channels >= 1 && spec.channels <= 2;
    Encoder e;
    if (avformat_alloc_output_context2(&e.format, nullptr, lossless ? "matroska" : "ogg", nativePath.c_str()) < 0)
        return false;
    // The same input gives the same bytes (no random stream serials).
    e.format->flags |= AVFMT_FLAG_BITEXACT;
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.frame || !e.packet) return false;

    if (hasVideo && !e.OpenVideo(spec, lossless)) return false;
    if (hasAudio && !e.OpenAudio(spec, lossless)) return false;
    if (!hasVideo && !hasAudio) return false;
    // The file is opened only after both streams exist, because the header describes them.
    if (avio_open(&e.format->pb, nativePath.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    e.opened = true;
    if (avformat_write_header(e.format, nullptr) < 0) return false;

    // Sound and pictures are written in time order, a sound block at a time.
    const int block = e.audio && e.audio->frame_size > 0 ? e.audio->frame_size : 1024;
    // Truncated: 1.5 s at 22050 gives 33075 samples.
    const std::int64_t totalSamples = hasAudio ? std::int64_t(spec.seconds * spec.sampleRate) : 0;
    std::int64_t sample = 0;
    int picture = 0;
    std::vector<std::uint8_t> rgb;
    for (;;) {
        // A time of 1e30 marks a finished side. Ties go to the picture. With 25 fps and blocks of
        // 1024 at 44100: picture 0, sound 0, sound 1024 (0.023 s), then sound 2048 (0.046 s) loses
        // to picture 1 at 0.04 s.
        const double soundTime = hasAudio && sample < totalSamples ? double(sample) / spec.sampleRate : 1e30;
        const double pictureTime = hasVideo && picture < spec.frames ? double(picture) / spec.fps : 1e30;
        if (soundTime >= 1e30 && pictureTime >= 1e30) break;
        // Drops the previous buffers and properties so that av_frame_get_buffer can allocate
        // again.
        av_frame_unref(e.frame);
        if (pictureTime <= soundTime) {
            if (!e.WritePicture(spec, picture, rgb)) return false;
        } else {
            if (!e.WriteSoundBlock(spec, lossless, block, totalSamples, sample)) return false;
        }
    }
    if (e.video && !e.Send(e.video, e.videoStream, nullptr)) return false;
    if (e.audio && !e.Send(e.audio, e.audioStream, nullptr)) return false;
    // On any earlier false the file is left partly written.
    return av_write_trailer(e.format) >= 0;
}

} // namespace plat::video
