// The rigid-body kit on a level-sized scene: a ground mesh of 50,000
// triangles, 60 boxes and 4 car-like bodies with 4 line sensors and a spring
// controller each, stepped 600 times through the kit (ground queries from a
// grid of 10-unit cells, sensors, collision records, controllers), against
// the same shapes stepped with Bullet directly. Only the steps are timed.
// Prints the ratio after the table.

#include "Platform/PhysicsKit.h"
#include "Platform/PhysicsBenchScene.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int STEPS = 600;
constexpr int BODIES = 60;
constexpr int CARS = 4;
constexpr int COLUMNS = 125; // quads along x
constexpr int ROWS = 200;    // quads along y: 125 x 200 x 2 = 50,000 triangles
constexpr float SPACING = 4.0f;
constexpr float CELL = 10.0f;
constexpr int CANDIDATES = 2000;

float Height(float x, float y)
{
    return 1.5f * std::sin(x * 0.05f) * std::cos(y * 0.04f);
}

plat::PhysicsBenchSceneDesc MakeScene()
{
    plat::PhysicsBenchSceneDesc desc;
    for (int j = 0; j <= ROWS; ++j)
        for (int i = 0; i <= COLUMNS; ++i) {
            float x = i * SPACING, y = j * SPACING;
            desc.vertices.push_back(D3DXVECTOR3(x, y, Height(x, y)));
        }
    for (int j = 0; j < ROWS; ++j)
        for (int i = 0; i < COLUMNS; ++i) {
            int a = j * (COLUMNS + 1) + i, b = a + 1, c = a + COLUMNS + 2, d = a + COLUMNS + 1;
            desc.triangles.push_back({{a, b, c}, 0});
            desc.triangles.push_back({{a, c, d}, 0});
        }
    const float cx = COLUMNS * SPACING * 0.5f, cy = ROWS * SPACING * 0.5f;
    for (int i = 0; i < BODIES; ++i) {
        float x = cx + (i % 10 - 4.5f) * 5, y = cy + (i / 10 - 2.5f) * 5;
        plat::PhysicsBenchBody b;
        b.position = D3DXVECTOR3(x, y, Height(x, y) + 2 + (i % 5) * 0.5f);
        b.size = D3DXVECTOR3(1 + (i % 3) * 0.5f, 1 + (i % 2) * 0.5f, 0.8f);
        b.mass = 1.0f + i % 4;
        desc.bodies.push_back(b);
    }
    for (int i = 0; i < CARS; ++i) {
        float x = cx + (i - 1.5f) * 12, y = cy + 30;
        plat::PhysicsBenchBody b;
        b.position = D3DXVECTOR3(x, y, Height(x, y) + 1.5f);
        b.size = D3DXVECTOR3(2, 4, 1);
        b.mass = 10;
        desc.bodies.push_back(b);
    }
    return desc;
}

// The ground grid as the physics world keeps it: every triangle listed in the
// cells its box covers; a query gathers whole cells while under the limit.
class Grid {
public:
    explicit Grid(const plat::PhysicsBenchSceneDesc& desc)
    {
        m_columns = static_cast<int>(std::ceil(COLUMNS * SPACING / CELL));
        m_rows = static_cast<int>(std::ceil(ROWS * SPACING / CELL));
        m_cells.resize(static_cast<std::size_t>(m_columns) * m_rows);
        for (std::size_t t = 0; t < desc.triangles.size(); ++t) {
            const auto& tri = desc.triangles[t];
            float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
            for (int v : tri.v) {
                x0 = std::min(x0, desc.vertices[v].x);
                x1 = std::max(x1, desc.vertices[v].x);
                y0 = std::min(y0, desc.vertices[v].y);
                y1 = std::max(y1, desc.vertices[v].y);
            }
            for (int r = Row(y0); r <= Row(y1); ++r)
                for (int c = Column(x0); c <= Column(x1); ++c)
                    m_cells[r * m_columns + c].push_back(static_cast<int>(t));
        }
    }

    std::span<const int> Query(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, std::vector<int>& out) const
    {
        out.clear();
        for (int r = Row(lo.y); r <= Row(hi.y); ++r)
            for (int c = Column(lo.x); c <= Column(hi.x); ++c) {
                const std::vector<int>& cell = m_cells[r * m_columns + c];
                if (out.size() + cell.size() >= CANDIDATES) return out;
                out.insert(out.end(), cell.begin(), cell.end());
            }
        return out;
    }

private:
    int Column(float x) const { return std::clamp(static_cast<int>(x / CELL), 0, m_columns - 1); }
    int Row(float y) const { return std::clamp(static_cast<int>(y / CELL), 0, m_rows - 1); }

    int m_columns = 0, m_rows = 0;
    std::vector<std::vector<int>> m_cells;
};

// Springs on four line sensors and a steady push forward (the body's -Y).
class BenchCar : public plat::PhysicsController {
public:
    void ControllerStep(plat::PhysicsKit& kit, plat::PhysicsControllerHandle c, float) override
    {
        plat::PhysicsBodyHandle body = kit.GetControllerBody(c);
        D3DXMATRIX m = kit.GetTransform(body);
        D3DXVECTOR3 force, torque;
        for (const plat::PhysicsSensorHandle& s : sensors) {
            float d = kit.GetDetectDepth(s);
            if (d <= 0 || d > 1.5f) continue;
            D3DXVECTOR3 n = kit.GetDetectNormal(s), local = kit.GetLinePos(s), r;
            D3DXVec3TransformNormal(&r, &local, &m);
            D3DXVECTOR3 v = kit.GetVelocityAtPoint(body, r);
            D3DXVECTOR3 f = n * (150 * d - 150 * D3DXVec3Dot(&v, &n));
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
};

struct KitScene {
    explicit KitScene(const plat::PhysicsBenchSceneDesc& desc) : grid(desc), kit(plat::CreatePhysicsKit())
    {
        kit->SetTerrainMesh(desc.vertices, desc.triangles);
        kit->CreateWorld();
        kit->SetMaterial(0, 0.2f, 0);
        kit->SetMaterial(1, 0.2f, 0);
        kit->SetTerrainQueryCallback(
            [this](const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, plat::PhysicsBodyHandle, void* user) {
                return grid.Query(lo, hi, *static_cast<std::vector<int>*>(user));
            });
        kit->SetCollisionCallback([this](const plat::PhysicsCollision& c) { speed += c.relativeVelocity.z; });
        buffers.resize(desc.bodies.size());
        cars.resize(CARS);
        for (std::size_t i = 0; i < desc.bodies.size(); ++i) {
            const plat::PhysicsBenchBody& b = desc.bodies[i];
            buffers[i].reserve(CANDIDATES);
            plat::PhysicsBodyHandle h = kit->CreateRigidBody();
            D3DXMATRIX local;
            D3DXMatrixIdentity(&local);
            kit->AddBox(h, local, b.size.x, b.size.y, b.size.z, 1);
            kit->SetUserData(h, &buffers[i]);
            if (i >= BODIES) {
                std::size_t car = i - BODIES;
                for (int w = 0; w < 4; ++w) {
                    cars[car].sensors[w] = kit->AddSensor(h);
                    D3DXVECTOR3 pos((w & 1) ? 0.8f : -0.8f, (w & 2) ? 1.5f : -1.5f, 0);
                    kit->SetLineSensor(cars[car].sensors[w], pos, D3DXVECTOR3(0, 0, -1.5f));
                }
                kit->AddController(h, &cars[car]);
            }
            kit->UpdateBoundingInfo(h);
            kit->SetLinearDamping(h, b.damping);
            kit->SetAngularDamping(h, b.damping);
            kit->SetInertiaTensor(h, plat::PhysicsBoxInertia(b.size, b.mass));
            kit->SetMass(h, b.mass);
            kit->SetPosition(h, b.position);
            bodies.push_back(h);
        }
    }
    Grid grid;
    std::unique_ptr<plat::PhysicsKit> kit;
    std::vector<std::vector<int>> buffers;
    std::vector<BenchCar> cars;
    std::vector<plat::PhysicsBodyHandle> bodies;
    float speed = 0;
};

const plat::PhysicsBenchSceneDesc& Scene()
{
    static const plat::PhysicsBenchSceneDesc desc = MakeScene();
    return desc;
}

void BM_Kit(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<KitScene>(Scene());
        state.ResumeTiming();
        for (int i = 0; i < STEPS; ++i)
            scene->kit->Advance();
        state.PauseTiming();
        benchmark::DoNotOptimize(scene->kit->GetPosition(scene->bodies.back()));
        benchmark::DoNotOptimize(scene->speed);
        scene.reset();
        state.ResumeTiming();
    }
}

void BM_BareBullet(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<plat::PhysicsBareBulletScene>(Scene());
        state.ResumeTiming();
        for (int i = 0; i < STEPS; ++i)
            scene->Step();
        state.PauseTiming();
        benchmark::DoNotOptimize(scene->Position(BODIES));
        scene.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Kit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBullet)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (double ratio = reporter.Ratio("BM_Kit", "BM_BareBullet"))
        std::printf("kit / bare Bullet, %d steps: %.2f\n", STEPS, ratio);
    benchmark::Shutdown();
    return 0;
}
