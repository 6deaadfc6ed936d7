// The cost of the clouds per frame: 60 clouds of 100 puffs, all in view
// (6,000 quads, under the buffers' capacity), moved, faded, relit, sorted,
// listed, uploaded and drawn through the cloud set and the volume clouds;
// against the same work over flat arrays, written straight, through the same
// device.
#include "BenchDevice.h"
#include "BenchSupport.h"
#include "CloudBench.h"

#include "Render/PRender.h"
#include "VuzeridEvu/VolumeClouds.h"

#include <cstdio>

namespace {

constexpr float kDt = 1.0f / 60.0f;

kvbench::DeviceSetup* g_setup = nullptr;

void BM_CloudSetAndVolumeClouds(benchmark::State& state)
{
    kvbench::SetUpCloudScene(g_setup->device);
    auto set = kvbench::MakeBenchClouds();
    VolumeClouds clouds;
    for (auto _ : state) {
        clouds.ClearSprites();
        set->Update(kDt, clouds);
        clouds.Render(kDt);
    }
    if (clouds.SpriteCount() != std::size_t(kvbench::kClouds * kvbench::kPuffs))
        state.SkipWithError("not every puff in view");
}

void BM_FlatArrays(benchmark::State& state)
{
    kvbench::SetUpCloudScene(g_setup->device);
    auto set = kvbench::MakeBenchClouds();
    kvbench::FlatClouds flat(g_setup->device, *set);
    if (!flat.Ready()) state.SkipWithError("no buffers");
    for (auto _ : state)
        flat.Frame(kDt);
}

BENCHMARK(BM_CloudSetAndVolumeClouds)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_FlatArrays)->Unit(benchmark::kMillisecond)->Repetitions(7);

} // namespace

int main(int argc, char** argv)
{
    kvbench::DeviceSetup setup(640, 480, true);
    if (!setup.ok) {
        std::fprintf(stderr, "no GL device\n");
        return 1;
    }
    g_setup = &setup;
    SharedDevice = setup.device;
    kvbench::RatioReporter reporter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    SharedDevice = nullptr;
    std::printf("cloud set and volume clouds / flat arrays per frame: %.2f\n",
                reporter.Ratio("BM_CloudSetAndVolumeClouds", "BM_FlatArrays"));
    return 0;
}
