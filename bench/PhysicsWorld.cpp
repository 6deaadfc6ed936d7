// The physics world on a level-sized scene: a ground mesh of 50,000
// triangles in the world's own grid, 60 boxes and 4 car-like bodies (4 line
// sensors and a spring controller each) as game objects in the active set,
// driven by the world's task update at 60 frames a second until 600 kit steps
// have run (ground queries into each body's buffer, collision handling,
// copy-back every frame). The baseline is the same shapes stepped 600 times
// with Bullet directly. Only the stepping is timed. Prints the ratio.

#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Platform/Physics/PhysicsKit.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"

#include "BenchSupport.h"
#include "platform/PhysicsBenchScene.h"
#include "PhysicsBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kvbench;


// Springs on four line sensors and a steady push forward (the body's -Y).
class BenchCar : public plat::PhysicsController {
public:
    void ControllerStep(plat::PhysicsKit& kit, plat::PhysicsControllerHandle c, float) override
    {
        ++steps;
        const plat::PhysicsBodyHandle body = kit.GetControllerBody(c);
        const D3DXMATRIX m = kit.GetTransform(body);
        D3DXVECTOR3 force, torque;
        for (const plat::PhysicsSensorHandle& s : sensors) {
            const float d = kit.GetDetectDepth(s);
            if (d <= 0 || d > 1.5f) continue;
            D3DXVECTOR3 n = kit.GetDetectNormal(s), local = kit.GetLinePos(s), r;
            D3DXVec3TransformNormal(&r, &local, &m);
            const D3DXVECTOR3 v = kit.GetVelocityAtPoint(body, r);
            const D3DXVECTOR3 f = n * (150 * d - 150 * D3DXVec3Dot(&v, &n));
            D3DXVECTOR3 t;
            D3DXVec3Cross(&t, &r, &f);
            force += f;
            torque += t;
        }
        force += D3DXVECTOR3(-m._21, -m._22, 0) * 20;
        kit.SetControllerForce(c, force);
        kit.SetControllerTorque(c, torque);
    }
    plat::PhysicsSensorHandle sensors[4];
    int steps = 0;
};

struct WorldScene {
    explicit WorldScene(const plat::PhysicsBenchSceneDesc& desc)
    {
        std::vector<int> indices;
        for (const plat::PhysicsTerrainTriangle& t : desc.triangles)
            indices.insert(indices.end(), {t.v[0], t.v[1], t.v[2]});
        physics.BuildTerrainGrid(desc.vertices, indices);
        physics.CreateWorld();
        plat::PhysicsKit& kit = *physics.GetKit();
        cars.resize(CARS);
        for (std::size_t i = 0; i < desc.bodies.size(); ++i) {
            const plat::PhysicsBenchBody& b = desc.bodies[i];
            SmartPtr<CPGameObject> object = new CPGameObject("body");
            SmartPtr<CPPhysicData> data = new CPPhysicData(object.Get());
            data->SetMassAndSize(b.size.y, b.size.x, b.size.z, b.mass);
            // The kit gets the box as (x, z, y): hand it over pre-swapped.
            data->AddBox(D3DXVECTOR3(0, 0, 0), D3DXQUATERNION(0, 0, 0, 1), b.size.x, b.size.z, b.size.y,
                         b.mass);
            object->SetPhysicData(data);
            object->SetPosition(b.position);
            physics.ActivateObject(object.Get());
            physics.AddObject(object.Get(), 1, true);
            const plat::PhysicsBodyHandle h = data->GetRigidBody();
            if (i >= BODIES) {
                BenchCar& car = cars[i - BODIES];
                for (int w = 0; w < 4; ++w) {
                    car.sensors[w] = kit.AddSensor(h);
                    const D3DXVECTOR3 pos((w & 1) ? 0.8f : -0.8f, (w & 2) ? 1.5f : -1.5f, 0);
                    kit.SetLineSensor(car.sensors[w], pos, D3DXVECTOR3(0, 0, -1.5f));
                }
                kit.AddController(h, &car);
            }
            data->ApplyToBody();
            objects.push_back(object);
        }
    }
    ~WorldScene()
    {
        physics.DestroyWorld();
        objects.clear();
        IPMMObject::DeletePending();
    }

    std::vector<BenchCar> cars;
    CPPhysics physics;
    std::vector<SmartPtr<CPGameObject>> objects;
};

void BM_World(benchmark::State& state)
{
    int steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<WorldScene>(Scene());
        state.ResumeTiming();
        while (scene->cars[0].steps < STEPS) {
            g_fDeltaTime = 1.0f / 60.0f;
            ++g_nFrameNumber;
            g_nFrameSpawnCount = 0;
            scene->physics.Update();
        }
        state.PauseTiming();
        steps = scene->cars[0].steps;
        benchmark::DoNotOptimize(scene->objects.back()->GetPosition());
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["steps"] = steps;
}

BENCHMARK(BM_World)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBullet)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (double ratio = reporter.Ratio("BM_World", "BM_BareBullet"))
        std::printf("world / bare Bullet, %d steps: %.2f\n", STEPS, ratio);
    benchmark::Shutdown();
    return 0;
}
