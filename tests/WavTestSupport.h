// Builds WAV files byte by byte for the sound tests, including broken ones,
// and measures what the loopback device mixes.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace wavtest {

inline void Put16(std::string& s, unsigned v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

inline void Put32(std::string& s, std::uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A chunk: id, stated size (the body's size unless given), body and, for an
// odd body, the pad byte.
inline std::string Chunk(const std::string& id, const std::string& body, std::int64_t statedSize = -1)
{
    std::string s = id;
    Put32(s, statedSize < 0 ? std::uint32_t(body.size()) : std::uint32_t(statedSize));
    s += body;
    if (body.size() % 2) s += '\0';
    return s;
}

// The 16 bytes of a format: tag, channels, rate, bits.
inline std::string Format(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits)
{
    std::string s;
    Put16(s, tag);
    Put16(s, channels);
    Put32(s, rate);
    Put32(s, rate * channels * bits / 8);
    Put16(s, channels * bits / 8);
    Put16(s, bits);
    return s;
}

inline std::string Riff(const std::string& chunks, std::int64_t statedSize = -1)
{
    return Chunk("RIFF", "WAVE" + chunks, statedSize);
}

inline std::string Wav(unsigned channels, std::uint32_t rate, unsigned bits, const std::string& samples)
{
    return Riff(Chunk("fmt ", Format(1, channels, rate, bits)) + Chunk("data", samples));
}

// Mono 16-bit samples of a sine of the given frequency and peak (0..1).
inline std::string Tone16(double frequency, std::uint32_t rate, int frames, double peak)
{
    std::string s;
    for (int i = 0; i < frames; ++i)
        Put16(s, unsigned(std::int16_t(std::lround(32767.0 * peak * std::sin(2 * M_PI * frequency * i / rate)))) &
                     0xFFFF);
    return s;
}

// Interleaved stereo floats.
struct Mix {
    std::vector<float> samples;
    int Frames() const { return int(samples.size() / 2); }
    float At(int frame, int channel) const { return samples[std::size_t(frame) * 2 + std::size_t(channel)]; }
    double Rms(int channel, int from = 0, int to = -1) const
    {
        if (to < 0) to = Frames();
        double sum = 0;
        for (int f = from; f < to; ++f)
            sum += double(At(f, channel)) * At(f, channel);
        return to > from ? std::sqrt(sum / (to - from)) : 0.0;
    }
    // Frequency from the rising zero crossings of a channel.
    double Frequency(int channel, int rate) const
    {
        int first = -1, last = -1, count = 0;
        for (int f = 1; f < Frames(); ++f)
            if (At(f - 1, channel) < 0 && At(f, channel) >= 0) {
                if (first < 0) first = f;
                else ++count;
                last = f;
            }
        return count > 0 ? double(count) * rate / (last - first) : 0.0;
    }
};

} // namespace wavtest
