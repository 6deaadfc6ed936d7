// One frame of animation: 1,000 active objects each swung by an "idle" part
// animation of 8 keys through the task kernel (the track's blend and the
// UpdateTransform of its object and the object's two children), and 1,000
// frame-animated objects of 100 frames whose play advances in their fill, as
// the batching calls it. The baseline is a plain loop doing the same
// arithmetic on arrays: blend 16 floats, multiply local by parent for the
// object and its children, pick the frame by fmod. Prints the ratio after
// the table.

#include "Core/PFile.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "DataWriter.h"
#include "Platform/Window/MessageQueue.h"
#include "Render/PAnimatedObject.h"
#include "Render/PAnimation.h"
#include "World/PGameObject.h"
#include "World/PPartAnimation.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Sizes shared by both benchmarks, so that the engine scene and the bare loop do the same amount
// of work: 1,000 objects with 8 keys, and 100 frames per animation.
constexpr int kObjects = 1000;
constexpr int kKeys = 8;
constexpr int kFrames = 100;
constexpr float kDelta = 0.016f;

// Eight key matrices: key k is a z rotation of 0.1*(k%4) radians with x translation k. For
// example, key 5 turns by 0.1 and moves x by 5. Both benchmarks blend these same values.
std::vector<D3DXMATRIX> Keys()
{
    std::vector<D3DXMATRIX> keys(kKeys);
    for (int k = 0; k < kKeys; ++k) {
        D3DXMatrixRotationZ(&keys[std::size_t(k)], 0.1f * float(k % 4));
        keys[std::size_t(k)]._41 = float(k);
    }
    return keys;
}

// Owns the engine side for the whole of one benchmark run: it is built before the timed loop and
// torn down after it.
struct EngineScene {
    std::unique_ptr<CPTaskManager> kernel = std::make_unique<CPTaskManager>();
    std::vector<SmartPtr<CPGameObject>> objects;
    std::vector<SmartPtr<CPGameObject>> animatedOwners;
    SmartPtr<CPAnimation> animation;

    EngineScene()
    {
        g_bAppActive = true;
        const std::vector<D3DXMATRIX> keys = Keys();
        const std::vector<float> durations(kKeys, 0.25f);
        // Each object has two children placed at (1,0,0) and an "idle" part animation over the
        // shared keys, each key lasting 0.25. Its transform is updated once before it is
        // activated.
        for (int i = 0; i < kObjects; ++i) {
            SmartPtr<CPGameObject> object = new CPGameObject("object");
            for (const char* name : {"left", "right"}) {
                SmartPtr<CPGameObject> child = new CPGameObject(name);
                child->SetPosition(D3DXVECTOR3(1, 0, 0));
                object->AddChild(child);
            }
            SmartPtr<CPPartAnimation> idle = new CPPartAnimation();
            idle->SetKeys(keys, durations);
            idle->SetTarget(object.Get());
            object->AddPartAnimation("idle", idle);
            object->UpdateTransform();
            object->Activate(100);
            objects.push_back(object);
        }

        // One shared animation of 100 frames, read from a stream.
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kv_bench_animation";
        std::filesystem::create_directories(folder);
        // The stream is written and read under the relative name "frames.bin", so the working
        // folder is switched to the temporary one. It is restored, and the folder removed, once
        // the animation has been loaded.
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        SPVertex v{};
        kvdata::WriteFile("frames.bin", kvdata::FrameData(24.0f, std::vector<kvdata::AnimationFrame>(
                                                                    kFrames, {{v, v, v}, {0, 1, 2}})));
        CPFile file("frames.bin", false);
        file.Load();
        animation = new CPAnimation("bench");
        animation->Load(file, 1.0f);
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);

        // All 1,000 animated objects share the one loaded animation under the name "run".
        for (int i = 0; i < kObjects; ++i) {
            SmartPtr<CPGameObject> owner = new CPGameObject("animated");
            SmartPtr<CPAnimatedObject> animated = new CPAnimatedObject();
            animated->SetRenderMode(RENDERMODE_ANIMATED);
            animated->AddAnimation("run", animation);
            owner->SetAnimatedObject(animated);
            animatedOwners.push_back(owner);
        }
    }
    // Every object is deactivated before one last kernel pass. The kernel is released only after
    // the objects, and DeletePending runs last, once no reference is left here.
    ~EngineScene()
    {
        for (auto& object : objects)
            object->Deactivate();
        bool quit = false;
        kernel->RunPass(quit);
        objects.clear();
        animatedOwners.clear();
        animation = nullptr;
        kernel.reset();
        IPMMObject::DeletePending();
    }
};

void BM_Animation(benchmark::State& state)
{
    EngineScene scene;
    bool quit = false;
    // Each iteration is one frame: the global clock moves by kDelta, the kernel runs one pass, and
    // every animated object fills with null buffers.
    for (auto _ : state) {
        g_fDeltaTime = kDelta;
        g_dTotalTime += kDelta;
        scene.kernel->RunPass(quit);
        for (auto& owner : scene.animatedOwners)
            owner->GetAnimatedObject()->FillBuffers(nullptr, nullptr, 0, 0);
    }
    benchmark::DoNotOptimize(scene.objects[0]->GetWorldMatrix());
}

// The bare loop's per-object state: time into the current key, the key index, the blended local
// matrix, and the world matrices of the object and its two children.
struct Pose {
    float key = 0;
    int current = 0;
    float local[16];
    float world[3][16];
};

// Row-major 4x4 product, out = a*b. out must not be a or b, because it is written while they are
// still being read.
void Multiply(float* out, const float* a, const float* b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] +
                             a[r * 4 + 3] * b[12 + c];
}

void BM_BareLoop(benchmark::State& state)
{
    const std::vector<D3DXMATRIX> keys = Keys();
    std::vector<Pose> poses(kObjects);
    std::vector<int> frames(kObjects);
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float childLocal[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    double total = 0;
    for (auto _ : state) {
        total += kDelta;
        for (Pose& p : poses) {
            p.key += kDelta;
            // The key index runs 0..5 and wraps, so current+1 stays inside the 8 keys. For
            // example, key 0.24 plus 0.016 gives 0.256, which becomes 0.006 and the next index.
            while (p.key > 0.25f) {
                p.key -= 0.25f;
                if (++p.current == kKeys - 2) p.current = 0;
            }
            const float f = p.key / 0.25f;
            const float* a = &keys[std::size_t(p.current)]._11;
            const float* b = &keys[std::size_t(p.current + 1)]._11;
            for (int e = 0; e < 16; ++e)
                p.local[e] = a[e] + (b[e] - a[e]) * f;
            // The object has no parent, so its world matrix is its local one. childLocal is the
            // identity with 1 in _41, matching the children's position (1,0,0).
            Multiply(p.world[0], p.local, identity);
            Multiply(p.world[1], childLocal, p.world[0]);
            Multiply(p.world[2], childLocal, p.world[0]);
        }
        // The frame comes from fmod over a length of 1.0. For example, total 0.528 gives 1.056 mod
        // 1 = 0.056, which is frame 5, capped at 99.
        const double length = kFrames * 0.01;
        for (int& frame : frames)
            frame = std::min(int(std::fmod(total * 2.0, length) / 0.01), kFrames - 1);
        benchmark::DoNotOptimize(poses.data());
        benchmark::DoNotOptimize(frames.data());
    }
}

BENCHMARK(BM_Animation);
BENCHMARK(BM_BareLoop);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratio returns 0 when either benchmark was filtered out, and then nothing is printed.
    if (double ratio = reporter.Ratio("BM_Animation", "BM_BareLoop"))
        std::printf("animation / bare loop: %.2f\n", ratio);
    benchmark::Shutdown();
    return 0;
}
