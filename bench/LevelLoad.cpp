// Loading a level on the off-screen device: 2,000 placed objects over 20
// models, 250 traffic cars in each lane group over four lanes, and ten
// closed paths of 200 segments each (the course, its left edge and the eight
// lanes). The baseline is what no loader can skip: reading the same level
// file and making the same model loads (objects, traffic, level model, road
// physics, minimap markers, player car) in a bare loop. A third benchmark
// times one frame of the chase view on the loaded level. One untimed load
// first fills the model, effect and texture caches that both sides share,
// so both are measured warm; its time is printed as the cold load. Prints
// the ratio.

#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "DataWriter.h"
#include "Level/PLevel.h"
#include "Level/PLevelFile.h"
#include "LevelSource.h"
#include "Platform/System/System.h"
#include "World/PGameObject.h"
#include "World/PRenderObjectLoader.h"

#include "BenchSupport.h"
#include "RendererBench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// 2,000 placed objects spread cyclically over 20 prop models.
constexpr int kObjects = 2000;
constexpr int kModels = 20;
constexpr int kCarsPerGroup = 250;
constexpr int kLanes = 4;
constexpr int kSegments = 200;
// The layer passed to every model load in the baseline.
constexpr std::int32_t kLayer = 20;

// One .rdf is written per name. The baseline loads them cyclically: 500 loads over 20 names is 25
// loads of each.
const char* const kTraffic[20] = {"lada07_", "lada08_", "liaz",    "bmw",  "volk",  "audi",  "kamaz",
                                  "lada10_", "gazel",   "mers",    "zil",  "lada99_", "lancerx", "lancer",
                                  "rover",   "aveo",    "iq",      "opel", "tesla", "twingo"};

// Set in main before the benchmarks run; only the baseline uses it.
CPRenderObjectLoader* g_loader = nullptr;

// Maps 0 to "propa" and 19 to "propt". Past 25 the character would leave the letters.
std::string PropName(int model)
{
    return std::string("prop") + char('a' + model);
}

// A unit box of 8 vertices and 12 triangles under one physics node.
kvdata::MeshNode BoxNode(const std::string& name)
{
    // Each vertex index picks its corner from its bits: bit 0 sets x, bit 1 sets y, and bit 2 sets
    // z to 0 or 2. For example, i = 5 gives (1, -1, 2). The box spans 2 on each axis, matching the
    // physics sizes.
    kvdata::MeshNode node;
    node.name = name;
    for (int i = 0; i < 8; ++i) {
        SPVertex v{};
        v.x = (i & 1) ? 1.0f : -1.0f, v.y = (i & 2) ? 1.0f : -1.0f, v.z = (i & 4) ? 2.0f : 0.0f;
        v.nz = 1;
        v.u0 = (i & 1) ? 1.0f : 0.0f, v.v0 = (i & 2) ? 1.0f : 0.0f;
        node.vertices.push_back(v);
    }
    // 36 indices, two triangles for each of the six faces.
    const SPIndex faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                               2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    node.indices.assign(std::begin(faces), std::end(faces));
    node.physicsSizes = {2, 2, 2};
    node.mass = 1;
    kvdata::Geometry box;
    box.sizes = {2, 2, 2};
    box.massShare = 1;
    node.geometries = {box};
    return node;
}

// The ground under the level: one quad of 3000 x 3000 named "land".
kvdata::MeshNode GroundNode()
{
    // The same bit scheme as the box, flat at z = 0. Index 3 is the corner (1500, 1500).
    kvdata::MeshNode node;
    node.name = "land";
    for (int i = 0; i < 4; ++i) {
        SPVertex v{};
        v.x = (i & 1) ? 1500.0f : -1500.0f, v.y = (i & 2) ? 1500.0f : -1500.0f;
        v.nz = 1;
        node.vertices.push_back(v);
    }
    node.indices = {0, 1, 3, 0, 3, 2};
    return node;
}

// A name may hold a slash, as "bench/road_phys" does. create_directories on the parent then makes
// Data/Meshes/bench first.
void WriteModel(const std::filesystem::path& folder, const std::string& name, const std::string& mesh)
{
    const std::filesystem::path file = folder / "Data/Meshes" / (name + ".rdf");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "mesh=" << mesh << "\n[base]\neffectfile=simple.fx\ntexturefile1=crate.tga\n"
                        << "[land]\neffectfile=simple.fx\ntexturefile1=crate.tga\n";
}

// A closed ring of the radius, in straight segments.
LevelSourcePath Ring(const std::string& name, float radius)
{
    // Each segment covers 2π/200 of the circle. Its control points sit at one and two thirds along
    // the chord, so it is straight. Segment 199 ends at angle 2π, back on segment 0's start, which
    // closes the ring.
    LevelSourcePath path{name, true, {}};
    for (int i = 0; i < kSegments; ++i) {
        const float a0 = 6.2831853f * float(i) / kSegments, a1 = 6.2831853f * float(i + 1) / kSegments;
        const D3DXVECTOR3 start(radius * std::cos(a0), radius * std::sin(a0), 0);
        const D3DXVECTOR3 end(radius * std::cos(a1), radius * std::sin(a1), 0);
        SplineSegment s;
        s.start = start;
        s.end = end;
        s.control1 = start + (end - start) / 3.0f;
        s.control2 = start + (end - start) * (2.0f / 3.0f);
        path.segments.push_back(s);
    }
    return path;
}

void WriteData(const std::filesystem::path& folder)
{
    kvdata::WriteFile(folder / "Data/Meshes/prop.p3d", kvdata::MeshStream(true, {BoxNode("base")}));
    kvdata::WriteFile(folder / "Data/Meshes/ground.p3d", kvdata::MeshStream(false, {GroundNode()}));
    for (int m = 0; m < kModels; ++m)
        WriteModel(folder, PropName(m), "prop.p3d");
    for (const char* car : kTraffic)
        WriteModel(folder, car, "prop.p3d");
    for (const char* name : {"gaz_old", "minimap_obj", "bench"})
        WriteModel(folder, name, "prop.p3d");
    // The road physics model uses the ground mesh; every other model uses the box.
    WriteModel(folder, "bench/road_phys", "ground.p3d");

    LevelSource source;
    // A fixed seed places and turns the objects the same way on every run.
    std::mt19937 random(31);
    std::uniform_real_distribution<float> place(-1400.0f, 1400.0f), turn(0.0f, 6.2831853f);
    // (600, 0, 0) lies on the 600-radius course ring.
    source.objects.push_back({"player", D3DXVECTOR3(600, 0, 0), 0.0f, {1, 1, 1}});
    for (int i = 0; i < kObjects; ++i)
        source.objects.push_back({PropName(i % kModels) + std::to_string(i), D3DXVECTOR3(place(random), place(random), 0),
                                  turn(random), {1, 1, 1}});
    source.paths.push_back(Ring("c_path", 600));
    source.paths.push_back(Ring("left", 640));
    const char* lanes[8] = {"l_a", "l_b", "l_c", "l_d", "r_a", "r_b", "r_c", "r_d"};
    // Lane radii step by 4 from 560 (l_a) to 588 (r_d). All lie between the course's neighbourhood
    // and the 640 left edge.
    for (int i = 0; i < 8; ++i)
        source.paths.push_back(Ring(lanes[i], 560.0f + 4.0f * float(i)));
    const std::vector<BYTE> bytes = WriteLevelFile(source);
    std::filesystem::create_directories(folder / "Data/Levels");
    std::ofstream(folder / "Data/Levels/bench.lvl", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Only InitLevel is timed. Destroying the level and flushing pending deletions happen with the
// timer paused, so neither cost lands in the measurement.
void BM_InitLevel(benchmark::State& state)
{
    for (auto _ : state) {
        auto level = std::make_unique<CPLevel>();
        if (!level->InitLevel("bench", false, false, kCarsPerGroup, false, kLanes, 0.0f)) {
            state.SkipWithError(level->GetLoadFault().c_str());
            break;
        }
        benchmark::DoNotOptimize(level.get());
        state.PauseTiming();
        level.reset();
        IPMMObject::DeletePending();
        state.ResumeTiming();
    }
}

// The same file read and the same model loads, nothing else.
void BM_Baseline(benchmark::State& state)
{
    // Models are kept in a vector so they all stay alive through the loads, as a loaded level
    // keeps them. They are released untimed.
    for (auto _ : state) {
        std::vector<SmartPtr<CPGameObject>> kept;
        auto load = [&](const std::string& file) {
            SmartPtr<CPGameObject> model;
            g_loader->LoadRenderObject(model, file, kLayer);
            kept.push_back(model);
        };
        CPLevelFile file;
        if (!file.Load("bench")) {
            state.SkipWithError(file.GetFault().c_str());
            break;
        }
        // Only records of kind Model cause a load, as the level would load them.
        for (const LevelObjectRecord& record : file.objects)
            if (record.kind == LevelObjectKind::Model) load(record.modelFile);
        for (int i = 0; i < 2 * kCarsPerGroup; ++i)
            load(std::string(kTraffic[i % 20]) + ".rdf");
        for (const char* name : {"bench.rdf", "bench\\road_phys.rdf", "minimap_obj.rdf", "gaz_old.rdf"})
            load(name);
        benchmark::DoNotOptimize(kept.data());
        state.PauseTiming();
        kept.clear();
        IPMMObject::DeletePending();
        state.ResumeTiming();
    }
}

// The level is loaded once before the loop, so only camera updates are timed. A fixed delta of
// 1/60 gives every Update the same time step.
void BM_ChaseCameraFrame(benchmark::State& state)
{
    auto level = std::make_unique<CPLevel>();
    if (!level->InitLevel("bench", false, false, kCarsPerGroup, false, kLanes, 0.0f) || !level->camera) {
        state.SkipWithError("the level did not load");
        return;
    }
    level->SetCameraMode(0);
    g_fDeltaTime = 1.0f / 60.0f;
    for (auto _ : state) {
        level->camera->Update();
        benchmark::DoNotOptimize(level->camera->distance);
    }
    level.reset();
    IPMMObject::DeletePending();
}

} // namespace

int main(int argc, char** argv)
{
    // The folder has a fixed name and is removed first, so files from an earlier run cannot
    // remain.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kv_bench_levelload";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    WriteData(folder);

    // The fixed clock value is passed by pointer and is unset at the end, while clock is still in
    // scope.
    const std::uint32_t clock = 1000;
    plat::SetFixedTimeGetTime(&clock);
    int result = 0;
    {
        kvbench::OffscreenRenderer renderer(64);
        // Declared after the renderer, so the loader is destroyed before it.
        CPRenderObjectLoader loader;
        if (!renderer.ok) {
            std::fprintf(stderr, "no renderer\n");
            result = 1;
        } else {
            g_loader = &loader;
            // The cold time covers the first load and the flush of its pending deletions. The
            // caches it fills make the later benchmarks run warm.
            const auto start = std::chrono::steady_clock::now();
            {
                CPLevel warmUp;
                if (!warmUp.InitLevel("bench", false, false, kCarsPerGroup, false, kLanes, 0.0f))
                    std::fprintf(stderr, "the level did not load: %s\n", warmUp.GetLoadFault().c_str());
            }
            IPMMObject::DeletePending();
            std::printf("cold first load: %.0f ms\n",
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            benchmark::RegisterBenchmark("BM_InitLevel", BM_InitLevel)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_Baseline", BM_Baseline)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_ChaseCameraFrame", BM_ChaseCameraFrame)->Unit(benchmark::kMicrosecond);
            kvbench::RatioReporter reporter;
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks(&reporter);
            benchmark::Shutdown();
            // A ratio of zero prints nothing.
            if (double ratio = reporter.Ratio("BM_InitLevel", "BM_Baseline"))
                std::printf("InitLevel / baseline: %.2f\n", ratio);
        }
    }
    plat::SetFixedTimeGetTime(nullptr);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    return result;
}
