// The CPU time the music's streaming costs per second of a 44,100 Hz stereo
// Vorbis track: the filter graph's decoding, resampling and queueing (thread
// CPU time of its passes) against bare FFmpeg decoding and resampling.
#include "Platform/Audio/AudioDevice.h"
#include "Platform/Video/FilterGraph.h"
#include "platform/MediaBenchScene.h"
#include "Platform/Video/MediaEncoder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Length of the generated track; the graph benchmark counts this much audio for each play.
constexpr double SECONDS = 10.0;
std::filesystem::path g_dir;

void MakeTrack()
{
    // Makes the track once per process; later calls find g_dir set and return.
    if (!g_dir.empty()) return;
    g_dir = std::filesystem::temp_directory_path() / "kv_bench_music";
    std::filesystem::create_directories(g_dir / "Data/Music");
    plat::video::EncodeSpec spec;
    spec.codec = plat::video::EncodeSpec::Codec::Theora; // Ogg Vorbis
    spec.sampleRate = 44100;
    spec.channels = 2;
    spec.seconds = SECONDS;
    spec.sound = [](int channel, double t) {
        // Channel 0 carries 220 Hz and channel 1 carries 330 Hz, each at 0.3, both plus a 1,375 Hz
        // tone at 0.1, so the peaks stay within 0.4.
        return 0.3 * std::sin(2 * M_PI * (220 + 110 * channel) * t) + 0.1 * std::sin(2 * M_PI * 1375 * t);
    };
    plat::video::EncodeMedia((g_dir / "Data/Music/track.ogg").string(), spec);
}

void BM_GraphStreaming(benchmark::State& state)
{
    MakeTrack();
    // RenderFile is given a relative path, so the track's folder becomes the current one.
    std::filesystem::current_path(g_dir);
    plat::audio::SelectDeviceKind(plat::audio::DeviceKind::Loopback);
    plat::audio::AcquireDevice(plat::audio::LOOPBACK_RATE);
    // One tenth of a second of stereo samples at the loopback rate.
    std::vector<float> mix(std::size_t(plat::audio::LOOPBACK_RATE / 10) * 2);
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        std::unique_ptr<plat::video::CFilterGraph> graph;
        plat::video::CreateFilterGraph(graph);
        graph->RenderFile("Data\\Music\\track.ogg");
        const double before = plat::video::CFilterGraph::StreamingCpuSeconds();
        graph->Run();
        long code;
        std::intptr_t p1, p2;
        // Each turn pulls a tenth of a second from the device and waits for the graph to go idle,
        // until GetEvent returns S_OK.
        while (graph->GetEvent(&code, &p1, &p2, 0) != S_OK) {
            plat::audio::RenderSamples(mix.data(), plat::audio::LOOPBACK_RATE / 10);
            plat::video::CFilterGraph::WaitAllIdle();
        }
        // Only the CPU time the graph's passes spend between Run and the event is counted.
        cpu += plat::video::CFilterGraph::StreamingCpuSeconds() - before;
        audio += SECONDS;
    }
    plat::audio::ReleaseDevice();
    state.counters["cpu_ms_per_audio_s"] = 1000.0 * cpu / audio;
}
BENCHMARK(BM_GraphStreaming)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareDecode(benchmark::State& state)
{
    MakeTrack();
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        double seconds = 0;
        // The decoder reports how many seconds it decoded, and that amount is what audio adds.
        cpu += plat::video::BareDecodeSeconds((g_dir / "Data/Music/track.ogg").string(), 44100, &seconds);
        audio += seconds;
    }
    state.counters["cpu_ms_per_audio_s"] = 1000.0 * cpu / audio;
}
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
