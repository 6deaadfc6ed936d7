// The car's projected shadow over a level-sized ground of 50,000 triangles:
// ProjectObjectShadow rebuilding the shadow from the ground candidates of one
// query (1,800, a quarter of them repeated where triangles cross the
// grid's cells). The baseline removes the repeats with a sorted copy and
// writes the same vertices and indices into plain arrays. Prints the ratio.

#include "Core/PMMObject.h"
#include "Core/Utils.h"
#include "Render/PRenderObject.h"
#include "World/GroundShadow.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace {

// 159 x 159 vertices; each quad is split into two triangles, 158 * 158 * 2 = 49,928.
constexpr int QUADS = 158; // 158 x 158 quads: 49,928 triangles
// Quad side length, so the ground spans 316 units, from -158 to 158 on x and y.
constexpr float QUAD = 2.0f;

struct Scene {
    Scene()
    {
        std::vector<D3DXVECTOR3> vertices;
        std::vector<int> indices;
        const float origin = -QUADS * QUAD / 2;
        for (int y = 0; y <= QUADS; ++y)
            for (int x = 0; x <= QUADS; ++x)
                vertices.emplace_back(origin + x * QUAD, origin + y * QUAD, 0.1f * std::sin(x * 0.3f + y * 0.2f));
        for (int y = 0; y < QUADS; ++y)
            for (int x = 0; x < QUADS; ++x) {
                // a is the quad's corner in row y, b is to its right, c one row up and d diagonal.
                // The triangles are (a, b, d) and (a, d, c); at x = y = 0 these are (0, 1, 160)
                // and (0, 160, 159).
                const int a = y * (QUADS + 1) + x, b = a + 1, c = a + QUADS + 1, d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        physics.BuildTerrainGrid(vertices, indices);
        physics.CreateWorld();
        data = new CPPhysicData(nullptr);
        // Queries a 40 x 40 box around the origin, stored in data as the ground candidates that
        // both benchmarks consume.
        physics.QueryTerrainTriangles(D3DXVECTOR3(-20, -20, -1), D3DXVECTOR3(20, 20, 1), data.Get());
        shadow = new CPGameObject("shadow");
        shadow->SetRenderObject(new CPRenderObject(shadow.Get()));
        CPOrientedBox box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1.0f, 2.1f, 0.7f));
        D3DXMatrixIdentity(&box.localMatrix);
        shadow->PartBoxes().push_back(box);
        shadow->UpdateTransform();
        // The car is turned 0.3 radians about z and placed at (1.5, -2, 0.8) through the matrix's
        // translation row.
        D3DXMatrixRotationZ(&car, 0.3f);
        car._41 = 1.5f, car._42 = -2.0f, car._43 = 0.8f;
    }
    ~Scene()
    {
        // The shadow and physic data are released before the physics world they came from is
        // destroyed, then pending objects are deleted.
        shadow = nullptr;
        data = nullptr;
        physics.DestroyWorld();
        IPMMObject::DeletePending();
    }

    CPPhysics physics;
    SmartPtr<CPPhysicData> data;
    SmartPtr<CPGameObject> shadow;
    D3DXMATRIX car;
};

Scene& TheScene()
{
    // Built on first use, which main triggers before any benchmark, so setup is never timed. Both
    // benchmarks share this one scene.
    static Scene scene;
    return scene;
}

void BM_ProjectObjectShadow(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state) {
        ProjectObjectShadow(scene.shadow, scene.car, scene.data.Get());
        benchmark::DoNotOptimize(scene.shadow->GetMesh()->Vertices().data());
    }
    // Reports the vertex count of the last projected shadow, for comparison with the baseline's
    // counter.
    state.counters["vertices"] = double(scene.shadow->GetMesh()->Vertices().size());
}

// The same frame and the same output, with the repeats found by sorting.
void BM_SortedBaseline(benchmark::State& state)
{
    Scene& scene = TheScene();
    const auto ground = scene.physics.GetTerrainVertices();
    const auto triangles = scene.physics.GetTerrainTriangles();
    const auto candidates = scene.data->GetTerrainCandidates();
    // The frame of the footprint as the projection builds it for this car.
    const D3DXVECTOR3 corner(-1.1f, -2.2f, -0.7f);
    D3DXVECTOR3 o;
    D3DXVec3TransformCoord(&o, &corner, &scene.car);
    // Footprint frame: x axis 2.2 times and y axis 4.4 times the car's axes, in the xy plane only.
    // The origin is set back one x axis from the corner o, and u0 below subtracts 1 again, so o
    // maps to u = 0.
    D3DXMATRIX frame = IdentityMatrix();
    frame._11 = 2.2f * scene.car._11, frame._12 = 2.2f * scene.car._12;
    frame._21 = 4.4f * scene.car._21, frame._22 = 4.4f * scene.car._22;
    frame._41 = o.x - frame._11, frame._42 = o.y - frame._12;
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &frame);

    std::vector<SPVertex> vertices;
    std::vector<SPIndex> indices;
    // Each key is a candidate's vertex triple, sorted so repeats compare equal, paired with its
    // position in the candidate list.
    std::vector<std::pair<std::array<int, 3>, int>> keys;
    std::vector<char> keep;
    for (auto _ : state) {
        keys.clear();
        for (int i = 0; i < int(candidates.size()); ++i) {
            const int* v = triangles[candidates[i]].v;
            std::array<int, 3> key{v[0], v[1], v[2]};
            std::sort(key.begin(), key.end());
            keys.emplace_back(key, i);
        }
        // Sorting groups repeats, and ties are ordered by position. Marking only the first of each
        // group keeps the earliest copy and leaves the output in candidate order.
        std::sort(keys.begin(), keys.end());
        keep.assign(candidates.size(), 0);
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (i == 0 || keys[i].first != keys[i - 1].first) keep[std::size_t(keys[i].second)] = 1;
        vertices.clear();
        indices.clear();
        SPIndex next = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (!keep[i]) continue;
            const int* v = triangles[candidates[i]].v;
            // For the grid's (a, b, d) triangle this cross product has z near -4, so -n.z is near
            // 1 for flat ground.
            const D3DXVECTOR3 e1 = ground[v[2]] - ground[v[0]], e2 = ground[v[1]] - ground[v[0]];
            D3DXVECTOR3 n;
            D3DXVec3Cross(&n, &e1, &e2);
            D3DXVec3Normalize(&n, &n);
            // Triangles tilted more than 60 degrees from flat get no shadow.
            if (ClampedAcos(-n.z) > 1.0471976) continue;
            for (int k = 0; k < 3; ++k) {
                const D3DXVECTOR3& p = ground[v[k]];
                const D3DXVECTOR3 flat(p.x, p.y, 0);
                D3DXVECTOR3 uv;
                D3DXVec3TransformCoord(&uv, &flat, &inverse);
                SPVertex out{};
                // Lifted 0.01 above the ground, with an upward normal and white colour.
                out.x = p.x, out.y = p.y, out.z = p.z + 0.01f;
                out.nz = 1;
                out.diffuse = 0xFFFFFFFF;
                out.u0 = uv.x - 1, out.v0 = uv.y;
                vertices.push_back(out);
                // Vertices are never shared: each kept triangle adds three vertices and three
                // consecutive indices.
                indices.push_back(next++);
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["vertices"] = double(vertices.size());
}

BENCHMARK(BM_ProjectObjectShadow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortedBaseline)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The first TheScene call builds the scene before the benchmarks start. The repeat count uses
    // the same sorted-triple key as the baseline.
    const auto candidates = TheScene().data->GetTerrainCandidates();
    std::set<std::array<int, 3>> unique;
    for (const int c : candidates) {
        const int* v = TheScene().physics.GetTerrainTriangles()[c].v;
        std::array<int, 3> key{v[0], v[1], v[2]};
        std::sort(key.begin(), key.end());
        unique.insert(key);
    }
    std::printf("candidates %zu, repeated %zu\n", candidates.size(), candidates.size() - unique.size());
    benchmark::Initialize(&argc, argv);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (double ratio = reporter.Ratio("BM_ProjectObjectShadow", "BM_SortedBaseline"))
        std::printf("projected shadow / sorted baseline: %.2f\n", ratio);
    benchmark::Shutdown();
    return 0;
}
