// The per-frame work of the sound side: 64 looping 3D sounds moved and the
// listener turned, through the audio manager and as bare OpenAL calls, alone
// and with the mixing of a 1/60 s frame on the loopback device; and the
// creation of the demo game's named sounds.
#include "BenchSupport.h"
#include "Core/PMMObject.h"
#include "platform/AudioBenchScene.h"
#include "Platform/Audio/AudioDevice.h"
#include "Sound/NAudio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Number of looping sounds each scene keeps, so both scenes place the same count every frame.
constexpr int VOICES = 64;
// Samples mixed per benchmark frame, one sixtieth of a second at the loopback rate; a 48000 Hz
// rate, for example, would give 800.
constexpr int FRAME_SAMPLES = plat::audio::LOOPBACK_RATE / 60;

// Scratch folder that main fills with Data/Sounds/tone.wav before the runs and removes after them.
std::filesystem::path g_workDir;
// Parent of the demo data folder, made the working folder while the demo sounds are created.
std::filesystem::path g_demoDir;

// Where voice i stands in frame n: circling the listener at 5..70 units.
plat::D3DVECTOR Place(int i, int n)
{
    // The angle advances 0.01 rad per frame and is offset 0.1 rad per voice; for voice 10 at frame
    // 0 the angle is 1.0 and the radius 15, giving about (8.1, 1.5, 12.6).
    const float angle = 0.01f * float(n) + 0.1f * float(i);
    const float radius = 5.0f + float(i);
    // Height steps through seven values of 0.5, from 0 to 3, with the voice number.
    return {radius * std::cos(angle), 0.5f * float(i % 7), radius * std::sin(angle)};
}

struct EngineScene {
    EngineScene()
    {
        // The working folder is switched first, so the relative name passed to CreateSound is
        // resolved from the folder holding Data/Sounds/tone.wav.
        std::filesystem::current_path(g_workDir);
        audio = std::make_unique<CNAudio>();
        audio->Init(nullptr);
        // Every voice is started looping before timing, so each timed frame only moves sounds that
        // are already playing.
        for (int i = 0; i < VOICES; ++i) {
            SmartPtr<CNSound> sound = audio->CreateSound("tone.wav", true, true);
            sound->Play(0, plat::audio::DSBPLAY_LOOPING);
            sounds.push_back(sound);
        }
    }
    ~EngineScene()
    {
        // Sounds are released before the manager that made them, then IPMMObject's pending
        // deletions are run.
        sounds.clear();
        audio.reset();
        IPMMObject::DeletePending();
    }
    void Update(int n)
    {
        // Velocity is zero for every voice and for the listener, so only positions and orientation
        // change from frame to frame.
        const D3DXVECTOR3 still(0, 0, 0);
        for (int i = 0; i < VOICES; ++i) {
            const plat::D3DVECTOR p = Place(i, n);
            audio->SetSoundPosition(sounds[std::size_t(i)].Get(), D3DXVECTOR3(p.x, p.y, p.z), still);
        }
        // The listener slides 0.01 units along x per frame while its forward vector turns in the
        // xz plane, with up fixed at (0, -1, 0).
        audio->SetListenerPosition(D3DXVECTOR3(0.01f * float(n), 0, 0), still);
        audio->SetListenerOrientation(D3DXVECTOR3(std::sin(0.01f * float(n)), 0, std::cos(0.01f * float(n))),
                                      D3DXVECTOR3(0, -1, 0));
    }
    std::unique_ptr<CNAudio> audio;
    std::vector<SmartPtr<CNSound>> sounds;
};

struct BareScene {
    // device is declared before scene, so it is acquired at the loopback rate before the bare
    // scene is built.
    BareScene() : device(plat::audio::AcquireDevice(plat::audio::LOOPBACK_RATE)), scene(VOICES) {}
    ~BareScene() { plat::audio::ReleaseDevice(); }
    void Update(int n)
    {
        for (int i = 0; i < VOICES; ++i)
            positions[std::size_t(i)] = Place(i, n);
        scene.Update(positions, {0, 0, 0}, {0.01f * float(n), 0, 0},
                     {std::sin(0.01f * float(n)), 0, std::cos(0.01f * float(n))}, {0, -1, 0});
    }
    bool device;
    plat::audio::AudioBareScene scene;
    // One slot per voice, refilled each frame before the whole array goes to the scene in a single
    // call.
    std::vector<plat::D3DVECTOR> positions = std::vector<plat::D3DVECTOR>(VOICES);
};

template <class Scene>
void Frames(benchmark::State& state, bool mix)
{
    // The scene is built once, outside the timed loop; only Update and the optional mixing are
    // timed.
    Scene scene;
    // Room for two floats per sample frame written by RenderSamples.
    std::vector<float> samples(std::size_t(FRAME_SAMPLES) * 2);
    int n = 0;
    for (auto _ : state) {
        // The frame counter is pre-incremented, so the first timed frame is 1.
        scene.Update(++n);
        if (mix) plat::audio::RenderSamples(samples.data(), FRAME_SAMPLES);
    }
    benchmark::DoNotOptimize(samples.data());
}

void BM_UpdateEngine(benchmark::State& state) { Frames<EngineScene>(state, false); }
void BM_UpdateBare(benchmark::State& state) { Frames<BareScene>(state, false); }
void BM_FrameEngine(benchmark::State& state) { Frames<EngineScene>(state, true); }
void BM_FrameBare(benchmark::State& state) { Frames<BareScene>(state, true); }

void BM_CreateDemoSounds(benchmark::State& state)
{
    // Each iteration times a fresh manager's construction and Init, the lookup of "explode" and
    // the teardown, all from the demo folder.
    std::filesystem::current_path(g_demoDir);
    for (auto _ : state) {
        CNAudio audio;
        audio.Init(nullptr);
        benchmark::DoNotOptimize(audio.GetSound("explode").Get());
        // The sound table is emptied before Shutdown, and pending deletions run after it, so each
        // iteration ends with its sounds released.
        audio.GetSoundTable().clear();
        audio.Shutdown();
        IPMMObject::DeletePending();
    }
}

BENCHMARK(BM_UpdateEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateBare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameBare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateDemoSounds)->Unit(benchmark::kMillisecond);

void WriteTone(const std::filesystem::path& path)
{
    std::string bytes = "RIFF";
    // Appends the n low bytes of v, least significant first, as the little-endian WAV fields need.
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes += char(v >> (8 * i));
    };
    // One second of 16-bit mono at 22050 Hz is 44100 data bytes; the RIFF size is those plus the
    // 36 header bytes that follow it.
    const std::uint32_t data = 22050 * 2;
    put(36 + data, 4);
    bytes += "WAVEfmt ";
    // Format chunk: 16 bytes long, PCM (1), one channel, 22050 Hz, byte rate 44100 = 22050 x 2,
    // block align 2, 16 bits.
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(22050, 4);
    put(44100, 4);
    put(2, 2);
    put(16, 2);
    bytes += "data";
    put(data, 4);
    // 441 Hz at 22050 Hz is 50 samples a cycle and exactly 441 cycles, so the looped tone joins
    // without a jump; the int16 to uint16 cast keeps the two's-complement bits of negative
    // samples.
    for (int i = 0; i < 22050; ++i)
        put(std::uint32_t(std::uint16_t(std::int16_t(16000 * std::sin(6.283185307179586 * 441.0 * i / 22050)))), 2);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    // Loopback is selected before any manager or device is created, so every scene below works on
    // the loopback device.
    plat::audio::SelectDeviceKind(plat::audio::DeviceKind::Loopback);
    // The demo game's sounds.
    g_demoDir = kvbench::DemoDataDir().parent_path();
    g_workDir = std::filesystem::temp_directory_path() / "kv_bench_sound";
    // create_directories also makes g_workDir itself.
    std::filesystem::create_directories(g_workDir / "Data/Sounds");
    WriteTone(g_workDir / "Data/Sounds/tone.wav");

    benchmark::Initialize(&argc, argv);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each ratio is printed only when Ratio gives a nonzero value.
    if (double ratio = reporter.Ratio("BM_UpdateEngine", "BM_UpdateBare"))
        std::printf("update calls, engine / bare OpenAL: %.2f\n", ratio);
    if (double ratio = reporter.Ratio("BM_FrameEngine", "BM_FrameBare"))
        std::printf("frame with mixing, engine / bare OpenAL: %.2f\n", ratio);
    benchmark::Shutdown();
    // The scratch folder goes only after the benchmarks and Shutdown are done with it.
    std::filesystem::remove_all(g_workDir);
    return 0;
}
