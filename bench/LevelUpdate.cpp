// The level's per-frame step on a generated level against the work it cannot
// avoid.
//
// The level: 2,000 static objects in the spatial tree, 2 x 20 traffic cars on
// four lanes, the chase car, the lead truck, the convoy of four and five
// fighters (50 driven vehicles), "rolling" on so the player takes no fixed
// steps. Engine side: one CPLevel::Update per iteration at 1/60 s, the scene
// block emptied after it; no renderer frame is drawn. Bare side: for each of
// the 50 vehicles a point on its path, the rotation quaternion, the placing
// and its transform, the frustum test and the hand-over to the block, then
// the same tree walk. The table gives the time per frame, the line after it
// the ratio and the time per frame with the 2 x 1000 traffic slots full.
#include "BenchSupport.h"
#include "Core/PDatorManager.h"
#include "Core/PFile.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Core/SmartPtr.h"
#include "Level/PLevel.h"
#include "LevelSource.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"
#include "Render/PMaterial.h"
#include "Render/PMaterialManager.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "RendererBench.h"
#include "Render/PRenderObject.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// 600 frames at 1/60 s is 10 seconds of game time, and both benchmarks and the full-traffic run
// are pinned to this many frames.
constexpr int kFrames = 600;
constexpr int kStatic = 2000;
constexpr float kFrame = 1.0f / 60.0f;

// Filled in main before any Scene exists. Boxed indexes it modulo its size, so it must not be
// empty when a Scene is built.
std::vector<SmartPtr<CPMaterial>> g_materials;

// Makes a single-box object: one part box that is also the bounding box, no shadow, and a render
// object with material index material % size. The transform is updated at the origin.
SmartPtr<CPGameObject> Boxed(const std::string& name, const D3DXVECTOR3& half, int material)
{
    SmartPtr<CPGameObject> object = new CPGameObject(name);
    const CPOrientedBox box(D3DXVECTOR3(0, 0, 0), half);
    object->PartBoxes().push_back(box);
    object->SetBoundingBox(box);
    object->SetShadow(false);
    SmartPtr<CPRenderObject> mesh = new CPRenderObject(object.Get());
    mesh->SetMaterial(g_materials[std::size_t(material) % g_materials.size()]);
    object->SetRenderObject(mesh);
    object->UpdateTransform();
    return object;
}

// Has the signature CPLevel::SetModelMaker takes. The integer is ignored, and the material index
// is the name's length: "uaz" and "gaz" get material 3, "truck" and "buggy" get 5.
SmartPtr<CPGameObject> MakeModel(const std::string& file, std::int32_t)
{
    // Half extents of (1, 2, 0.8) make every vehicle a 2 x 4 x 1.6 box.
    SmartPtr<CPGameObject> vehicle = Boxed(file, D3DXVECTOR3(1, 2, 0.8f), int(file.size()));
    // Adds three empty child objects with these names to each vehicle.
    for (const char* part : {"headlights", "lights2", "lights"})
        vehicle->AddChild(SmartPtr<CPGameObject>(new CPGameObject(part)));
    return vehicle;
}

// A closed rounded course around the origin, offset sideways by `side`.
SmartPtr<CPSpline> Course(float side)
{
    LevelSource source;
    // a and b are half extents: side 0 gives the 1,200 x 800 rectangle of the main path, and side
    // 3 gives 1,206 x 806. Each edge is a cubic with control points at its thirds, so the edges
    // are straight.
    const float a = 600.0f + side, b = 400.0f + side;
    const D3DXVECTOR3 corners[4] = {{-a, -b, 0}, {a, -b, 0}, {a, b, 0}, {-a, b, 0}};
    LevelSourcePath path{"p", true, {}};
    for (int i = 0; i < 4; ++i) {
        const D3DXVECTOR3 s = corners[i], e = corners[(i + 1) % 4];
        SplineSegment seg;
        seg.start = s;
        seg.end = e;
        seg.control1 = s + (e - s) / 3.0f;
        seg.control2 = s + (e - s) * (2.0f / 3.0f);
        path.segments.push_back(seg);
    }
    source.paths.push_back(path);
    std::vector<BYTE> bytes = WriteLevelFile(source);
    CPFile file("course", false);
    file.SetData(std::vector<BYTE>(bytes.begin() + 28, bytes.end()));
    SmartPtr<CPSpline> spline = new CPSpline();
    std::string fault;
    spline->ReadPath(file, fault);
    return spline;
}

struct Scene {
    CPLevel* level = nullptr;
    std::vector<std::pair<LevelVehicleSlot*, CPSpline*>> driven;

    explicit Scene(std::int32_t cars)
    {
        // Seeds the engine's random source so traffic placement repeats from run to run.
        plat::SRand(5);
        // Set before anything is spawned, so every model the level asks for is built by MakeModel;
        // the destructor clears it again.
        CPLevel::SetModelMaker(MakeModel);
        level = new CPLevel();
        CPLevel& l = *level;
        l.levelIndex = 10;
        l.rollingMode = 1;
        l.pathSpline = Course(0.0f);
        for (int g = 0; g < 2; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                // Group 0 lanes lie 3, 6, 9 and 12 units outside the main path and group 1 lanes
                // the same distances inside; for example, group 1 lane 0 runs along y = -397 on
                // the bottom side. The two groups carry opposite directions.
                l.laneSplines[g][lane] = Course((g ? -3.0f : 3.0f) * float(lane + 1));
                l.laneDirection[g][lane] = g ? -1.0f : 1.0f;
            }
        l.splineCursor = l.pathSpline->firstLine;
        l.camera = new CPCamera();
        l.player = new CPPlayer();
        l.player->CopyFrom(MakeModel("gaz", 0));
        // The player, chase car, trucks and fighters all start along the course's bottom side near
        // y = -400, at x from -200 to 320.
        l.player->SetPosition(D3DXVECTOR3(-200, -400, 1));
        l.player->UpdateTransform();
        l.viewPlayer = l.player.Get();
        l.minimap = new CPMiniMap();
        // Both the car count and the lane count are set before PlaceTraffic fills groups 0 and 1.
        l.SetCarsCount(cars);
        l.laneCount = 4;
        l.PlaceTraffic(0);
        l.PlaceTraffic(1);
        const D3DXQUATERNION identity(0, 0, 0, 1);
        l.SpawnChaseCar("uaz", D3DXVECTOR3(-150, -397, 0), identity);
        l.SpawnTruck("truck", D3DXVECTOR3(0, -400, 0), identity);
        l.SpawnLongTruck(D3DXVECTOR3(100, -400, 0), identity);
        for (int i = 0; i < 5; ++i) {
            // fighterCount rises after each spawn, and the driven list later takes fighterSlots[0
            // .. fighterCount).
            l.SpawnFighter("buggy", D3DXVECTOR3(200.0f + 30.0f * float(i), -400, 0), identity, i, 1.5f, 3.0f);
            ++l.fighterCount;
        }
        l.cameraSequence = std::make_unique<CPCameraSequence>();

        // A separately seeded generator places the static objects, independent of the engine's
        // random source.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> place(-1500.0f, 1500.0f), size(0.5f, 4.0f);
        CPLevelBranch::ObjectList objects;
        for (int i = 0; i < kStatic; ++i) {
            SmartPtr<CPGameObject> object =
                Boxed("static", D3DXVECTOR3(size(random), size(random), size(random)), i);
            object->SetPosition(D3DXVECTOR3(place(random), place(random), 1.0f));
            object->UpdateTransform();
            object->SetTreeDrawn(true);
            objects.push_back(object);
        }
        l.levelTree = new CPLevelBranch();
        l.levelTree->SetObjects(objects);
        l.levelTree->Build();

        // Pairs each slot with the spline BM_Bare moves it along: traffic and chase slots use
        // their group's lane, trucks and fighters the main path. The pointers point into the
        // level, so the list is only usable while level lives.
        for (auto& group : l.trafficSlots)
            for (auto& slot : group)
                if (slot.vehicle) driven.push_back({&slot, l.laneSplines[slot.group][slot.lane].Get()});
        driven.push_back({&l.chaseSlot, l.laneSplines[l.chaseSlot.group][l.chaseSlot.lane].Get()});
        for (auto& slot : l.truckSlots)
            if (slot.vehicle) driven.push_back({&slot, l.pathSpline.Get()});
        for (int i = 0; i < l.fighterCount; ++i)
            driven.push_back({&l.fighterSlots[i], l.pathSpline.Get()});
        // One frame so the camera has a view.
        g_fDeltaTime = kFrame;
        l.Update();
        EndFrame();
    }
    // Deletes the level first, then clears the model maker and runs DeletePending, so objects
    // released by the teardown are handled before main builds the next Scene.
    ~Scene()
    {
        delete level;
        CPLevel::SetModelMaker(nullptr);
        IPMMObject::DeletePending();
    }
    // Empties the main render block after a frame, so objects handed to it don't pile up across
    // iterations, since no frame is drawn.
    static void EndFrame()
    {
        if (CPRenderBlock* block = GetRender()->GetMainRenderBlock()) block->Clear();
    }
};

// Points at the Scene alive in main's first block while the registered benchmarks run, and is null
// otherwise.
Scene* g_scene = nullptr;

void BM_LevelUpdate(benchmark::State& state)
{
    // Set before the loop so each Update advances by 1/60 s.
    g_fDeltaTime = kFrame;
    for (auto _ : state) {
        g_scene->level->Update();
        Scene::EndFrame();
    }
}

void BM_Bare(benchmark::State& state)
{
    CPLevel& l = *g_scene->level;
    CPPerspectiveCamera& view = *l.camera->GetRenderCamera();
    CPRenderBlock* block = GetRender()->GetMainRenderBlock();
    const D3DXVECTOR3 up(0, 0, 1);
    for (auto _ : state) {
        for (auto& [slot, spline] : g_scene->driven) {
            // Advances each slot by 10 units per second, which is 10 / 60 ≈ 0.167 units per frame.
            slot->distance += 10.0f * kFrame;
            D3DXVECTOR3 point, direction;
            // Slots with no spline, or whose distance the spline cannot place, are skipped for
            // this frame.
            if (!spline || !spline->GetPointAtDistance(slot->distance, point, direction)) continue;
            D3DXQUATERNION rotation;
            // The heading is the yaw of the path direction in the xy plane; for example, direction
            // (0, 1, 0) gives a 90° turn about z.
            D3DXQuaternionRotationAxis(&rotation, &up, std::atan2(direction.y, direction.x));
            CPGameObject& vehicle = *slot->vehicle;
            vehicle.SetPosition(point);
            vehicle.SetRotation(rotation);
            vehicle.UpdateTransform();
            const CPAxisBox& bounds = vehicle.GetVisibleBounds();
            // Only vehicles whose visible bounds pass the camera's box test reach the block.
            if (view.IsBoxVisible(bounds.minimum, bounds.maximum)) block->AddObjectTree(&vehicle);
        }
        // Walks the static objects' tree with the level's own render camera.
        l.levelTree->DrawVisible(view);
        Scene::EndFrame();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // These render options are set before the offscreen renderer is created.
    g_nBloom = 0;
    g_nBlur = 0;
    g_nDistance = 500;
    g_nLensFlare = 0;
    int result = 0;
    {
        kvbench::OffscreenRenderer renderer(1024, 768);
        if (!renderer.ok) {
            std::fprintf(stderr, "no renderer\n");
            result = 1;
        } else {
            // Materials are made only once the renderer is up, and cleared before it is destroyed;
            // Boxed needs them before any Scene is built.
            for (int m = 0; m < 40; ++m)
                g_materials.push_back(new CPMaterial(20, nullptr, nullptr));
            {
                // The benchmark scene lives in its own block, so it is destroyed and g_scene
                // cleared before the full-traffic scene is built.
                Scene scene(20);
                g_scene = &scene;
                // Registered before Initialize so its filter applies; each benchmark runs 600
                // iterations, three times.
                benchmark::RegisterBenchmark("LevelUpdate", BM_LevelUpdate)->Iterations(kFrames)->Repetitions(3);
                benchmark::RegisterBenchmark("Bare", BM_Bare)->Iterations(kFrames)->Repetitions(3);
                benchmark::Initialize(&argc, argv);
                kvbench::RatioReporter reporter;
                benchmark::RunSpecifiedBenchmarks(&reporter);
                std::printf("Level update over bare: %.2f (goal <= 1.5)\n", reporter.Ratio("LevelUpdate", "Bare"));
                g_scene = nullptr;
            }
            {
                // TRAFFIC_SLOTS cars per group fills every traffic slot. This run is timed by hand
                // over the same 600 frames, outside the benchmark library.
                Scene full(CPLevel::TRAFFIC_SLOTS);
                g_fDeltaTime = kFrame;
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kFrames; ++i) {
                    full.level->Update();
                    Scene::EndFrame();
                }
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                // The per-frame time is seconds x 1000 / 600; for example, 3.0 s gives 5.000 ms.
                std::printf("Level update with 2 x %d traffic cars: %.3f ms per frame\n", CPLevel::TRAFFIC_SLOTS,
                            seconds * 1000.0 / kFrames);
            }
            benchmark::Shutdown();
            g_materials.clear();
        }
    }
    return result;
}
