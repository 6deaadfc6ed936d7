// Shared by the weapons benchmarks: the stand-in level's boxes, and a main
// that starts an offscreen software renderer and a weapons system over the
// given rows in a scratch data folder, runs the engine and flat-array
// benchmarks in alternating rounds and prints the median ratio.
#pragma once

#include "BenchSupport.h"
#include "RendererBench.h"

#include "Core/SmartPtr.h"
#include "Render/MainCamera.h"
#include "Render/PMaterialManager.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Weapons/PWeaponsSystem.h"
#include "Weapons/WeaponsLevel.h"
#include "World/LevelRayQuery.h"
#include "World/POrientedBox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace weaponsbench {

// Eight boxes on a ring of radius 60 about the origin.
inline std::vector<CPOrientedBox> MakeBoxes()
{
    // Each box starts at the origin and is placed only by its world matrix, at height 1.
    std::vector<CPOrientedBox> boxes;
    for (int i = 0; i < 8; ++i) {
        CPOrientedBox box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 2, 2));
        // 0.785398 is a quarter of pi, so the eight boxes stand 45 degrees apart; box 2, for
        // example, is at (0, 60, 1).
        const float angle = float(i) * 0.785398f;
        D3DXMatrixTranslation(&box.worldMatrix, 60 * std::cos(angle), 60 * std::sin(angle), 1);
        // Update runs after worldMatrix is set and before the copy is pushed.
        box.Update();
        boxes.push_back(box);
    }
    return boxes;
}

// Every box is tested even after a hit, and all share distance and plane by reference, so each
// test sees what earlier boxes left there; the result is true when any box reported a hit.
inline bool TestBoxes(const std::vector<CPOrientedBox>& boxes, const D3DXVECTOR3& start,
                      const D3DXVECTOR3& direction, float& distance, D3DXPLANE& plane)
{
    bool hit = false;
    for (const CPOrientedBox& box : boxes)
        if (box.IntersectSegment(start, direction, distance, plane)) hit = true;
    return hit;
}

// The stand-in level: its rays meet the boxes, the camera is at the eye
// given, and no object is near anything.
class BoxLevel : public IPWeaponsLevel {
public:
    explicit BoxLevel(const D3DXVECTOR3& eye) : m_eye(eye) {}
    // Enemies, player and cars all answer from the same eight boxes.
    bool RayTestEnemies(LevelRayQuery& q) override { return Test(q); }
    bool RayTestPlayer(LevelRayQuery& q) override { return Test(q); }
    bool RayTestCars(LevelRayQuery& q) override { return Test(q); }
    D3DXVECTOR3 GetCameraEye() override { return m_eye; }
    // Never returns an object, whatever the sphere.
    void FindObjectsInSphere(const D3DXVECTOR3&, float, std::vector<SmartPtr<CPGameObject>>&) override {}
    std::vector<CPOrientedBox> boxes = MakeBoxes();

private:
    // endPoint is start plus direction times distance whether or not anything was hit, and
    // hitVector takes the plane's a, b and c as its normal.
    bool Test(LevelRayQuery& q)
    {
        const bool hit = TestBoxes(boxes, q.start, q.direction, q.distance, q.hitPlane);
        q.endPoint = q.start + q.direction * q.distance;
        q.hitVector = D3DXVECTOR3(q.hitPlane.a, q.hitPlane.b, q.hitPlane.c);
        return hit;
    }
    D3DXVECTOR3 m_eye;
};

// The renderer the benchmarks submit to while main runs them.
inline CPRender* g_render = nullptr;

// What one benchmark program hands to Main; engine and flat are registered under the two names
// RoundReporter sorts by.
struct Setup {
    std::string folderName;                          // under the temporary folder
    std::vector<const char*> effects;                // copied from the demo
    std::vector<const char*> textures;               // copied from the demo when there
    std::string rows;                                // "Data\weapons.dat"
    D3DXVECTOR3 eye;                                 // the main camera's
    benchmark::internal::Function* engine = nullptr; // named "WeaponsSystem"
    benchmark::internal::Function* flat = nullptr;   // named "FlatArray"
    const char* label = "";                          // the printed ratio's words
    // How many times each pair is registered, and so how many timed runs each median is taken
    // over.
    int rounds = 5;
};

// The argument is taken by value so sorting leaves the caller's list alone; an empty list gives 0,
// and an even count gives the upper middle, e.g. index 2 of four.
inline double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Only per-iteration runs that ran are collected, so aggregates and runs with no iterations are
// left out; any name other than "WeaponsSystem" counts as flat, and times are in each run's unit,
// milliseconds here.
class RoundReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                (run.run_name.function_name == "WeaponsSystem" ? engine : flat)
                    .push_back(run.GetAdjustedRealTime());
        // Every run still goes to the console as usual.
        ConsoleReporter::ReportRuns(runs);
    }
    std::vector<double> engine, flat;
};

inline int Main(int argc, char** argv, const Setup& setup)
{
    // The last argument 0 keeps any SDL_VIDEODRIVER already set.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    namespace fs = std::filesystem;
    const fs::path demo = kvbench::DemoDataDir();
    // The process id in the name keeps two runs at once from sharing a folder.
    const fs::path dir = fs::temp_directory_path() / (setup.folderName + "_" + std::to_string(getpid()));
    fs::create_directories(dir / "Data/Effects");
    fs::create_directories(dir / "Data/Textures");
    // copy_file throws when an effect is missing from the demo folder, while missing textures are
    // skipped.
    for (const char* name : setup.effects)
        fs::copy_file(demo / "Effects" / name, dir / "Data/Effects" / name);
    for (const char* name : setup.textures)
        if (fs::exists(demo / "Textures" / name))
            fs::copy_file(demo / "Textures" / name, dir / "Data/Textures" / name);
    // The rows are written as given; they are read from this folder once it becomes the working
    // one.
    std::ofstream(dir / "Data/weapons.dat") << setup.rows;
    // Kept so the working folder can be restored before the scratch folder is removed.
    const fs::path previous = fs::current_path();
    fs::current_path(dir);

    g_nBloom = 0;
    g_nBlur = 0;
    g_nAniso = 1;
    int result = 0;
    {
        kvbench::OffscreenRenderer renderer(128);
        auto weapons = std::make_unique<CPWeaponsSystem>();
        // Either failure sets result to 1 and runs no benchmark.
        if (!renderer.ok || !weapons->Start()) {
            std::fprintf(stderr, "no renderer or weapons\n");
            result = 1;
        } else {
            CPRender* render = renderer.render.Get();
            g_render = render;
            SmartPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera();
            camera->SetEye(setup.eye);
            camera->SetTarget(D3DXVECTOR3(0, 0, 0));
            camera->SetUp(D3DXVECTOR3(0, 0, 1));
            camera->SetFieldOfView(1.0f);
            camera->SetPlanes(1, 500);
            camera->UpdateMatrices();
            MainCamera = camera.Get();
            // Registering both in each round makes them alternate, engine, flat, engine, flat, so
            // changes in machine state over the run fall on both.
            for (int round = 0; round < setup.rounds; ++round) {
                benchmark::RegisterBenchmark("WeaponsSystem", setup.engine)->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark("FlatArray", setup.flat)->Unit(benchmark::kMillisecond);
            }
            // Initialize runs after registration so the command-line filters apply to these
            // benchmarks.
            benchmark::Initialize(&argc, argv);
            RoundReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            benchmark::Shutdown();
            const double engine = Median(reporter.engine), flat = Median(reporter.flat);
            // Printed only when both medians are positive; e.g. 4.2 ms and 2.1 ms print a ratio of
            // 2.00.
            if (engine > 0 && flat > 0)
                std::printf("%s per frame (median of rounds): %.3f ms / %.3f ms = %.2f\n", setup.label,
                            engine, flat, engine / flat);
            // The camera global is cleared and the main block's contents released while the
            // renderer still exists, and g_render is cleared before it goes.
            MainCamera = nullptr;
            render->GetMainRenderBlock()->ReleaseAll();
            g_render = nullptr;
        }
    }
    fs::current_path(previous);
    fs::remove_all(dir);
    return result;
}

} // namespace weaponsbench
