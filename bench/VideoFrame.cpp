// One video frame as the game shows it: a 640 x 480 Theora clip through the
// filter graph, the texture renderer and a draw that uploads "video" (the
// clock stepped a frame at a time, so every frame is due), against the bare
// loop of decode, conversion to BGRA and glTexSubImage2D on the same kind of
// context. The multimedia-streaming player's frame is measured beside them.
#include "BenchDevice.h"

#include "Core/PDatorManager.h"
#include "Core/PMMObject.h"
#include "Platform/Video/FilterGraph.h"
#include "platform/MediaBenchScene.h"
#include "Platform/Video/MediaEncoder.h"
#include "Render/PAVIPlayer.h"
#include "Render/PTextureCache.h"
#include "Render/PVideoPlayer.h"
#include "Render/RenderGlobals.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int WIDTH = 640, HEIGHT = 480, FPS = 30, FRAMES = 60;
std::filesystem::path g_dir;
double g_now = 0.0;

void MakeClip()
{
    if (!g_dir.empty()) return;
    g_dir = std::filesystem::temp_directory_path() / "kv_bench_video";
    std::filesystem::create_directories(g_dir / "Data/Video");
    plat::video::EncodeSpec spec;
    spec.codec = plat::video::EncodeSpec::Codec::Theora;
    spec.width = WIDTH;
    spec.height = HEIGHT;
    spec.fps = FPS;
    spec.frames = FRAMES;
    spec.paint = [](int frame, std::vector<std::uint8_t>& rgb) {
        std::uint32_t noise = 12345u + std::uint32_t(frame) * 7919u;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                noise = noise * 1103515245u + 12345u;
                const int grain = int(noise >> 27) - 16;
                std::uint8_t* p = &rgb[std::size_t(y * WIDTH + x) * 3];
                p[0] = std::uint8_t(std::clamp((x + frame * 6) % 256 + grain, 0, 255));
                p[1] = std::uint8_t(std::clamp((y * 2 + frame * 3) % 256 + grain, 0, 255));
                p[2] = std::uint8_t(std::clamp(int(128 + 100 * std::sin((x + y + frame * 8) * 0.02)) + grain, 0, 255));
            }
    };
    plat::video::EncodeMedia((g_dir / "Data/Video/detail.ogv").string(), spec);
}

// CPU seconds of this thread and of every streaming thread so far: the work
// a frame costs whatever the machine's load does to the hand-over.
double WorkSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9 + plat::video::CFilterGraph::StreamingCpuSeconds();
}

void ReportWork(benchmark::State& state, double start)
{
    state.counters["work_ms_per_frame"] = 1000.0 * (WorkSeconds() - start) / double(state.iterations());
}

struct ScreenVertex {
    float x, y, z, rhw;
    float u, v;
};

// A draw of the texture over the target, which uploads what the frame wrote.
void Draw(plat::CDevice* device, plat::CTexture* texture)
{
    const ScreenVertex quad[4] = {
        {0, 0, 0.5f, 1, 0, 0}, {WIDTH, 0, 0.5f, 1, 1, 0}, {0, HEIGHT, 0.5f, 1, 0, 1}, {WIDTH, HEIGHT, 0.5f, 1, 1, 1}};
    device->BeginScene();
    device->SetTexture(0, texture);
    device->SetFVF(plat::D3DFVF_XYZRHW | plat::D3DFVF_TEX1);
    device->DrawPrimitiveUP(plat::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    device->SetTexture(0, nullptr);
    device->EndScene();
}

// The device, the texture cache and the clip's folder as the game has them.
struct Scene {
    kvbench::DeviceSetup setup{WIDTH, HEIGHT, false};
    std::unique_ptr<CPTextureCache> cache;

    Scene()
    {
        MakeClip();
        std::filesystem::current_path(g_dir);
        SetRenderDevice(setup.device);
        cache = std::make_unique<CPTextureCache>();
        g_now = 0.0;
        plat::video::CFilterGraph::SetTestClock([] { return g_now; });
    }
    ~Scene()
    {
        cache.reset();
        IPMMObject::DeletePending();
        plat::video::CFilterGraph::SetTestClock(nullptr);
        SetRenderDevice(nullptr);
    }
};

void BM_VideoPlayerFrame(benchmark::State& state)
{
    Scene scene;
    if (!scene.setup.ok) {
        state.SkipWithError("no device");
        return;
    }
    g_nCritical = 0;
    SmartPtr<CPVideoPlayer> player = new CPVideoPlayer();
    if (FAILED(player->Open("detail.ogv"))) {
        state.SkipWithError("the clip does not open");
        return;
    }
    player->Start();
    const double start = WorkSeconds();
    for (auto _ : state) {
        g_now += 1.0 / FPS;
        plat::video::CFilterGraph::WaitAllIdle();
        player->Update();
        if (!player->IsPlaying()) player->Start(); // from the top once the end was taken
        Draw(scene.setup.device, player->GetTexture());
    }
    ReportWork(state, start);
    player->Stop();
}
BENCHMARK(BM_VideoPlayerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(240);

void BM_AVIPlayerFrame(benchmark::State& state)
{
    Scene scene;
    if (!scene.setup.ok) {
        state.SkipWithError("no device");
        return;
    }
    g_nScreenBPP = 32;
    SmartPtr<CPAVIPlayer> player = new CPAVIPlayer();
    player->SetLoop(true);
    if (FAILED(player->Open("detail.ogv", true)) || !player->GetTexture()) {
        state.SkipWithError("the clip does not open");
        return;
    }
    player->Start();
    const double start = WorkSeconds();
    for (auto _ : state) {
        g_now += 1.0 / FPS;
        player->Update();
        Draw(scene.setup.device, player->GetTexture());
    }
    ReportWork(state, start);
    player->Stop();
    player = nullptr;
}
BENCHMARK(BM_AVIPlayerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(240);

void BM_BareFrame(benchmark::State& state)
{
    MakeClip();
    kvbench::DeviceSetup setup(WIDTH, HEIGHT, false);
    if (!setup.ok) {
        state.SkipWithError("no device");
        return;
    }
    plat::video::BareVideoLoop loop((g_dir / "Data/Video/detail.ogv").string());
    if (!loop.IsOpen()) {
        state.SkipWithError("the clip does not open");
        return;
    }
    const double start = WorkSeconds();
    for (auto _ : state) {
        if (!loop.Frame()) state.SkipWithError("decode failed");
    }
    ReportWork(state, start);
}
BENCHMARK(BM_BareFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(240);

} // namespace

BENCHMARK_MAIN();
