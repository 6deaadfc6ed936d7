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

// The camera looks along +z from the origin; the sun, colours and wind are
// those of a fair day.
void SetUpShared()
{
    D3DXMatrixIdentity(&CameraOrientation);
    D3DXMatrixIdentity(&CameraOrientationInverse);
    SkySharedState& shared = GetSkySharedState();
    shared.sunPosition = {1000, 500, 800};
    shared.cloudBaseColor = {200, 200, 210};
    shared.cloudSunlitColor = {60, 55, 40};
    shared.cloudDrift = {3, 1, 0};
    shared.cloudTimeScale = 1;
    plat::CDevice* device = g_setup->device;
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixPerspectiveFovLH(&projection, 1.6f, 4.0f / 3.0f, 1.0f, 5000.0f);
    device->SetTransform(plat::D3DTS_WORLD, &identity);
    device->SetTransform(plat::D3DTS_VIEW, &identity);
    device->SetTransform(plat::D3DTS_PROJECTION, &projection);
    device->SetRenderState(plat::D3DRS_LIGHTING, 0);
    device->SetRenderState(plat::D3DRS_CULLMODE, plat::D3DCULL_NONE);
    device->SetRenderState(plat::D3DRS_ZWRITEENABLE, 0);
}

void BM_CloudSetAndVolumeClouds(benchmark::State& state)
{
    SetUpShared();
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
    SetUpShared();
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
