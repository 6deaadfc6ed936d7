// The rigid-body kit on a level-sized scene: a ground mesh of 50,000
// triangles, 60 boxes and 4 car-like bodies with 4 line sensors and a spring
// controller each, stepped 600 times through the kit (ground queries from a
// grid of 10-unit cells, sensors, collision records, controllers), against
// the same shapes stepped with Bullet directly. Only the steps are timed.
// Prints the ratio after the table.

#include "Platform/Physics/PhysicsKit.h"

#include "BenchSupport.h"
#include "platform/PhysicsBenchScene.h"
#include "PhysicsBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace kvbench;

// Side of a ground-grid cell in world units. The ground spans 125 × 4 = 500 by 200 × 4 = 800, so
// the grid has 50 columns by 80 rows.
constexpr float CELL = 10.0f;
// Limit on the triangle indices a query gathers. It is also the capacity reserved for each body's
// buffer, so a query never makes that buffer reallocate.
constexpr int CANDIDATES = 2000;

// The ground grid as the physics world keeps it: every triangle listed in the
// cells its box covers; a query gathers whole cells while under the limit.
class Grid {
public:
    // Lists each triangle in every cell its xy bounding box touches, so one triangle can sit in
    // several cells. For example, a triangle spanning x 8 to 12 lands in columns 0 and 1, and a
    // query covering both cells returns its index twice.
    explicit Grid(const plat::PhysicsBenchSceneDesc& desc)
    {
        // ceil(500 / 10) = 50 columns and ceil(800 / 10) = 80 rows; the ceil keeps a partly
        // covered last cell.
        m_columns = static_cast<int>(std::ceil(COLUMNS * SPACING / CELL));
        m_rows = static_cast<int>(std::ceil(ROWS * SPACING / CELL));
        m_cells.resize(static_cast<std::size_t>(m_columns) * m_rows);
        for (std::size_t t = 0; t < desc.triangles.size(); ++t) {
            const auto& tri = desc.triangles[t];
            // The extreme starting values let the first vertex set all four bounds.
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

    // Walks the cells row by row, appending whole cells to the caller's buffer. The returned span
    // points into that buffer, so it is only good until the next query on the same buffer.
    std::span<const int> Query(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, std::vector<int>& out) const
    {
        out.clear();
        for (int r = Row(lo.y); r <= Row(hi.y); ++r)
            for (int c = Column(lo.x); c <= Column(hi.x); ++c) {
                const std::vector<int>& cell = m_cells[r * m_columns + c];
                // Because the test is >=, the result stays at or under 1999 indices. The first
                // cell that would reach the limit ends the query, and every later cell is skipped
                // even if it is small enough to fit.
                if (out.size() + cell.size() >= CANDIDATES) return out;
                out.insert(out.end(), cell.begin(), cell.end());
            }
        return out;
    }

private:
    // Truncation and clamping put points off the ground into the edge cells: x = -3 maps to column
    // 0 and x = 900 to column 49.
    int Column(float x) const { return std::clamp(static_cast<int>(x / CELL), 0, m_columns - 1); }
    int Row(float y) const { return std::clamp(static_cast<int>(y / CELL), 0, m_rows - 1); }

    int m_columns = 0, m_rows = 0;
    std::vector<std::vector<int>> m_cells;
};

// Springs on four line sensors and a steady push forward (the body's -Y).
class BenchCar : public plat::PhysicsController {
public:
    // Applies a spring-damper force along each sensor's detected normal. With depth 0.5 and a
    // velocity of -0.2 along the normal, the force is 150 × 0.5 − 150 × (−0.2) = 105. The sensor's
    // line position is rotated, not translated, into world orientation, so it serves as the lever
    // arm r for the torque r × f.
    void ControllerStep(plat::PhysicsKit& kit, plat::PhysicsControllerHandle c, float) override
    {
        plat::PhysicsBodyHandle body = kit.GetControllerBody(c);
        D3DXMATRIX m = kit.GetTransform(body);
        D3DXVECTOR3 force, torque;
        for (const plat::PhysicsSensorHandle& s : sensors) {
            float d = kit.GetDetectDepth(s);
            // A depth of zero or less counts as no contact; depths beyond the 1.5 line length set
            // at sensor creation are ignored.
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
        // Pushes along the negated second row of the transform, with its z dropped so the push
        // stays horizontal.
        force += D3DXVECTOR3(-m._21, -m._22, 0) * 20;
        kit.SetControllerForce(c, force);
        kit.SetControllerTorque(c, torque);
    }
    // Filled by KitScene when the car's body is created.
    plat::PhysicsSensorHandle sensors[4];
};

struct KitScene {
    // Members are built in declaration order, so grid exists before the query callback, which
    // captures this, can run.
    explicit KitScene(const plat::PhysicsBenchSceneDesc& desc) : grid(desc), kit(plat::CreatePhysicsKit())
    {
        kit->SetTerrainMesh(desc.vertices, desc.triangles);
        kit->CreateWorld();
        // The ground triangles use material 0 (set in MakeScene) and the boxes use material 1 (the
        // last AddBox argument).
        kit->SetMaterial(0, 0.2f, 0);
        kit->SetMaterial(1, 0.2f, 0);
        // The user pointer is the body's own buffer set below, so each body's query fills and
        // returns its own vector.
        kit->SetTerrainQueryCallback(
            [this](const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, plat::PhysicsBodyHandle, void* user) {
                return grid.Query(lo, hi, *static_cast<std::vector<int>*>(user));
            });
        // Sums a value from every collision record so the callback's work is kept; the total is
        // consumed after timing.
        kit->SetCollisionCallback([this](const plat::PhysicsCollision& c) { speed += c.relativeVelocity.z; });
        // Both vectors are sized before any address is handed out (&buffers[i] and &cars[car]);
        // resizing them later would leave the kit with dangling pointers.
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
            // MakeScene appends the 4 cars after the 60 boxes, so indices 60 to 63 are cars.
            if (i >= BODIES) {
                std::size_t car = i - BODIES;
                for (int w = 0; w < 4; ++w) {
                    cars[car].sensors[w] = kit->AddSensor(h);
                    // Bit 0 picks x = ±0.8 and bit 1 picks y = ±1.5, giving four corners: w = 0 →
                    // (−0.8, −1.5) and w = 3 → (0.8, 1.5). Each line points 1.5 straight down.
                    D3DXVECTOR3 pos((w & 1) ? 0.8f : -0.8f, (w & 2) ? 1.5f : -1.5f, 0);
                    kit->SetLineSensor(cars[car].sensors[w], pos, D3DXVECTOR3(0, 0, -1.5f));
                }
                kit->AddController(h, &cars[car]);
            }
            // Called after the box and sensors are added and before the mass properties and
            // position are set.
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

// Building and destroying the scene run with timing paused, so only the 600 Advance calls are
// measured.
void BM_Kit(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<KitScene>(Scene());
        state.ResumeTiming();
        for (int i = 0; i < STEPS; ++i)
            scene->kit->Advance();
        state.PauseTiming();
        // Reads the last body, a car, and the collision sum so the stepping results are used.
        benchmark::DoNotOptimize(scene->kit->GetPosition(scene->bodies.back()));
        benchmark::DoNotOptimize(scene->speed);
        scene.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Kit)->Unit(benchmark::kMillisecond);
// The shared baseline is registered in this binary too, so both results land in one run for the
// ratio.
BENCHMARK(BM_BareBullet)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // If the ratio is zero, the line is not printed.
    if (double ratio = reporter.Ratio("BM_Kit", "BM_BareBullet"))
        std::printf("kit / bare Bullet, %d steps: %.2f\n", STEPS, ratio);
    benchmark::Shutdown();
    return 0;
}
