// Decoding of a played media file: our file reader under the FFmpeg demuxer,
// the sound decoded and resampled for the voice, the pictures decoded with
// their times and scaled when they are shown. Used by the filter graph
// (FilterGraph.cpp), which plays them.
#pragma once

#include "Platform/Video/FilterGraph.h"
#include "Platform/Video/MultiMediaStream.h"

#include "Platform/System/FileSystem.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace plat::video {

// The opened file: our reader under the demuxer.
struct MediaSource {
    ReadOnlyFile file;
    std::int64_t offset = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;

    ~MediaSource();

    static int Read(void* opaque, std::uint8_t* buffer, int size);

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

    HRESULT Open(const std::string& dataPath);

    // The decoder of the best stream of a kind, opened; null when none.
    AVCodecContext* OpenDecoder(AVMediaType kind, int* stream);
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

    ~AudioPart();

    bool Open(AVCodecContext* opened, int index, int outputRate);

    bool MakeResampler();

    void Append(const std::uint8_t** input, int samples);

    int Available() const { return int((pending.size() - pendingStart) / 2); }

    int Take(std::int16_t* out, int frames);

    bool Finished() const { return ended && Available() == 0; }

    void Reset();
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

    ~VideoPart();

    void Clear();

    void Reset();

    void Keep(AVFrame* decoded, AVRational timeBase);

    // The picture scaled to the negotiated size in a packed format, its top
    // line at firstRow and each next line stride bytes on.
    bool ScaleInto(const AVFrame* picture, AVPixelFormat format, std::uint8_t* firstRow, int stride);

    // The frame as a bottom-up RGB24 sample of the negotiated size, rows
    // padded to 4 bytes.
    CMediaSample* Convert(const AVFrame* picture);
};

// The media subtype a decoder's pixel format is offered as.
MediaSubtype SubtypeOf(AVPixelFormat format);

// The demuxer and the decoders of the chosen streams.
struct Media {
    MediaSource source;
    std::unique_ptr<AudioPart> audio;
    std::unique_ptr<VideoPart> video;
    AVFrame* frame = nullptr;
    bool flushed = false; // the input has ended

    Media() : frame(av_frame_alloc()) {}
    ~Media() { av_frame_free(&frame); }

    void Drain(AVCodecContext* codec, bool isAudio);

    // One packet through its decoder; false once the input has ended and the
    // decoders are drained.
    bool Step();

    void SeekTo(double seconds);

    bool Finished() const
    {
        return (!audio || audio->Finished()) && (!video || (video->ended && video->frames.empty()));
    }
};

} // namespace plat::video
