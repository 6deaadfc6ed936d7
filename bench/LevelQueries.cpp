// The level's queries on a level-sized scene: 20,000 game objects with one
// part box each, spread over 3,000 x 3,000 units with 40 materials, in one
// spatial tree built once. 10,000 segments of length 40 (a shot's reach) and
// 10,000 spheres of radius 10 from fixed seeds go through the tree and,
// as the baseline, through every object one by one. The nearest-line query
// follows a point moving along a path of about 2,000 lines with a kept
// cursor, against a scan of every line for the nearest centre. Each
// iteration is one query. Prints the ratios and the tree's build time.

#include "Core/PFile.h"
#include "Core/PMMObject.h"
#include "Level/PLevelBranch.h"
#include "Level/PSpline.h"
#include "LevelSource.h"
#include "Render/PMaterial.h"
#include "Render/PRenderObject.h"
#include "World/LevelRayQuery.h"
#include "World/PGameObject.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Each object gets exactly one part box, and materials are handed out round robin, so each of the
// 40 materials serves 20,000 / 40 = 500 objects.
constexpr int OBJECTS = 20000;
constexpr int MATERIALS = 40;
// Both the segment list and the sphere list hold this many entries, and the benchmarks cycle
// through them with i % QUERIES, so query 10,000 reuses query 0.
constexpr int QUERIES = 10000;

// Holds what the tree and brute-force benchmarks share. The constructor builds the objects, then
// the tree over them, then the queries, and only the tree part is timed into buildSeconds.
struct Scene {
    std::vector<SmartPtr<CPMaterial>> materials;
    CPLevelBranch::ObjectList objects;
    SmartPtr<CPLevelBranch> tree;
    std::vector<LevelRayQuery> segments;
    std::vector<D3DXVECTOR3> spheres;
    double buildSeconds = 0;

    Scene()
    {
        // A fixed seed makes the scene identical on every run, so timings can be compared across
        // runs.
        std::mt19937 random(24);
        std::uniform_real_distribution<float> place(-1500.0f, 1500.0f), size(0.5f, 4.0f),
            turn(0.0f, 6.2831853f);
        for (int m = 0; m < MATERIALS; ++m)
            materials.push_back(new CPMaterial(20, nullptr, nullptr));
        for (int i = 0; i < OBJECTS; ++i) {
            SmartPtr<CPGameObject> object = new CPGameObject("object");
            // Half extents of 0.5 to 4 give boxes 1 to 8 units on a side, and the same box serves
            // as both the part box and the bounding box.
            const D3DXVECTOR3 half(size(random), size(random), size(random));
            object->PartBoxes().push_back(CPOrientedBox(D3DXVECTOR3(0, 0, 0), half));
            object->SetBoundingBox(CPOrientedBox(D3DXVECTOR3(0, 0, 0), half));
            object->SetShadow(false);
            SmartPtr<CPRenderObject> mesh = new CPRenderObject(object.Get());
            mesh->SetMaterial(materials[std::size_t(i % MATERIALS)]);
            object->SetRenderObject(mesh);
            // Setting z to half.z lifts the origin-centred box so its bottom rests on z = 0; for
            // example, half.z = 2 gives a box from z = 0 to z = 4.
            object->SetPosition(D3DXVECTOR3(place(random), place(random), half.z));
            const D3DXVECTOR3 up(0, 0, 1);
            D3DXQUATERNION q;
            // The rotation is about the z axis only, by a random angle in [0, 2π), so the boxes
            // stay upright.
            D3DXQuaternionRotationAxis(&q, &up, turn(random));
            object->SetRotation(q);
            // This runs after both position and rotation are set, and before the object joins the
            // list the tree is built from.
            object->UpdateTransform();
            objects.push_back(object);
        }

        // The clock covers only making, filling and building the tree; the object creation above
        // is not counted.
        const auto start = std::chrono::steady_clock::now();
        tree = new CPLevelBranch();
        tree->SetObjects(objects);
        tree->Build();
        buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        // A second generator with its own seed keeps the queries the same even if the scene code
        // changes how many numbers it draws.
        std::mt19937 shots(7);
        std::uniform_real_distribution<float> height(0.0f, 6.0f);
        for (int i = 0; i < QUERIES; ++i) {
            LevelRayQuery query;
            // Heights of 0 to 6 put segment starts and sphere centres within the 0 to 8 height
            // range the boxes can reach.
            query.start = D3DXVECTOR3(place(shots), place(shots), height(shots));
            const float a = turn(shots);
            // The direction is a horizontal unit vector, so with a distance of 40 each segment
            // ends 40 units from its start in the xy plane.
            query.direction = D3DXVECTOR3(std::cos(a), std::sin(a), 0);
            query.distance = 40.0f;
            segments.push_back(query);
            // Each sphere is drawn from the same generator right after its segment, so segments
            // and spheres interleave in one fixed sequence.
            spheres.push_back(D3DXVECTOR3(place(shots), place(shots), height(shots)));
        }
    }
};

Scene& TheScene()
{
    // A function-local static: the scene is built on the first call, which comes in a benchmark's
    // setup outside its timed loop, and later calls reuse it.
    static Scene scene;
    return scene;
}

// Gives each iteration its own query: a default-constructed LevelRayQuery with only start,
// direction and distance copied in. The stored segments are never passed to IntersectRay, and
// every other member starts at its default.
LevelRayQuery Fresh(const LevelRayQuery& q)
{
    LevelRayQuery query;
    query.start = q.start;
    query.direction = q.direction;
    query.distance = q.distance;
    return query;
}

void BM_TreeSegments(benchmark::State& state)
{
    Scene& scene = TheScene();
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        LevelRayQuery query = Fresh(scene.segments[i++ % QUERIES]);
        // hits sums the per-query results and goes to DoNotOptimize after the loop, so the calls
        // cannot be dropped.
        hits += scene.tree->IntersectRay(query);
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_TreeSegments);

void BM_BruteSegments(benchmark::State& state)
{
    Scene& scene = TheScene();
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        LevelRayQuery query = Fresh(scene.segments[i++ % QUERIES]);
        // The baseline tests all 20,000 objects against the same query in each iteration.
        for (const auto& object : scene.objects)
            hits += object->IntersectRay(query);
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_BruteSegments);

void BM_TreeSpheres(benchmark::State& state)
{
    Scene& scene = TheScene();
    std::size_t i = 0;
    // Declared outside the loop because clear() empties the list but keeps its capacity, so once
    // the list has grown, no allocation is timed.
    CPLevelBranch::ObjectList found;
    for (auto _ : state) {
        found.clear();
        scene.tree->CollectInSphere(scene.spheres[i++ % QUERIES], 10.0f, found);
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(BM_TreeSpheres);

void BM_BruteSpheres(benchmark::State& state)
{
    Scene& scene = TheScene();
    std::size_t i = 0;
    CPLevelBranch::ObjectList found;
    for (auto _ : state) {
        found.clear();
        const D3DXVECTOR3& centre = scene.spheres[i++ % QUERIES];
        for (const auto& object : scene.objects)
            if (object->GetCollisionBounds().IntersectsSphere(centre, 10.0f)) found.push_back(object);
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(BM_BruteSpheres);

// A closed polygon of 222 straight sides of 105 units: about 2,000 lines.
SmartPtr<CPSpline> LongPath()
{
    constexpr int SIDES = 222;
    // Circumradius of a regular polygon with sides of 105: R = 105 / (2 sin(π/222)), about 3,710
    // units, for a perimeter of 222 x 105 = 23,310.
    const float radius = 105.0f / (2.0f * std::sin(3.1415927f / SIDES));
    // The path is flagged closed, and its last side ends at angle 2π, which is the first side's
    // start.
    LevelSourcePath path{"c_path", true, {}};
    for (int i = 0; i < SIDES; ++i) {
        const float a0 = 6.2831853f * float(i) / SIDES, a1 = 6.2831853f * float(i + 1) / SIDES;
        const D3DXVECTOR3 p0(radius * std::cos(a0), radius * std::sin(a0), 0);
        const D3DXVECTOR3 p1(radius * std::cos(a1), radius * std::sin(a1), 0);
        SplineSegment s;
        s.start = p0;
        s.end = p1;
        // Control points at one and two thirds of the chord make each cubic a straight line from
        // p0 to p1.
        s.control1 = p0 + (p1 - p0) / 3.0f;
        s.control2 = p0 + (p1 - p0) * (2.0f / 3.0f);
        path.segments.push_back(s);
    }
    LevelSource source;
    source.paths.push_back(path);
    // The path is written with the level writer and read back through ReadPath, so the spline's
    // lines are built by ReadPath itself; ReadPath gets the bytes after the first 28.
    std::vector<BYTE> bytes = WriteLevelFile(source);
    CPFile file("path", false);
    file.SetData(std::vector<BYTE>(bytes.begin() + 28, bytes.end()));
    SmartPtr<CPSpline> spline = new CPSpline();
    std::string fault;
    spline->ReadPath(file, fault);
    return spline;
}

// Points 3 units apart along the path, 2 units beside it.
std::vector<D3DXVECTOR3> Walk(const CPSpline& spline)
{
    std::vector<D3DXVECTOR3> points;
    // With a total length near 23,310, this yields about 7,770 points; the benchmarks wrap their
    // index around them.
    for (float d = 0; d < spline.totalLength; d += 3.0f) {
        D3DXVECTOR3 point, direction;
        spline.GetPointAtDistance(d, point, direction);
        points.push_back(point + D3DXVECTOR3(2, 1, 0));
    }
    return points;
}

void BM_CursorNearestLine(benchmark::State& state)
{
    SmartPtr<CPSpline> spline = LongPath();
    const std::vector<D3DXVECTOR3> walk = Walk(*spline);
    // The cursor is declared outside the loop and passed to every call, so whatever line a call
    // leaves in it is where the next query, 3 units further on, begins.
    CPLine* cursor = spline->firstLine;
    std::size_t i = 0;
    for (auto _ : state) {
        // Reset in each iteration, so every query starts with the same 40-unit radius whatever the
        // previous call did with it.
        float radius = 40.0f;
        benchmark::DoNotOptimize(spline->GetNearestLineAngle(walk[i++ % walk.size()], radius, 0, cursor));
    }
    // Reports the ring size, so the table shows how many lines the scan baseline walks per query.
    state.counters["lines"] = double(spline->GetRing().size());
}
BENCHMARK(BM_CursorNearestLine);

void BM_ScanNearestLine(benchmark::State& state)
{
    SmartPtr<CPSpline> spline = LongPath();
    // Fetched once, outside the timed loop.
    const std::vector<const CPLine*> ring = spline->GetRing();
    const std::vector<D3DXVECTOR3> walk = Walk(*spline);
    std::size_t i = 0;
    for (auto _ : state) {
        const D3DXVECTOR3& p = walk[i++ % walk.size()];
        const CPLine* best = nullptr;
        float bestDistance = 1e30f;
        for (const CPLine* line : ring) {
            const float dx = p.x - line->centre.x, dy = p.y - line->centre.y;
            // Compares squared xy distances to each line's centre, skipping the square root. The
            // 1e30 start lets the first line always win, and the strict < keeps the earliest of
            // equally near lines.
            if (dx * dx + dy * dy < bestDistance) bestDistance = dx * dx + dy * dy, best = line;
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_ScanNearestLine);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Collects the finished runs so Ratio can compare two named benchmarks after all have run.
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("tree / brute force, segments: %.4f\n",
                reporter.Ratio("BM_TreeSegments", "BM_BruteSegments"));
    std::printf("tree / brute force, spheres:  %.4f\n", reporter.Ratio("BM_TreeSpheres", "BM_BruteSpheres"));
    std::printf("cursor / scan, nearest line:  %.4f\n",
                reporter.Ratio("BM_CursorNearestLine", "BM_ScanNearestLine"));
    // Returns the already built scene here, unless every scene benchmark was filtered out, in
    // which case this call builds it.
    std::printf("tree build, 20,000 objects:   %.3f s\n", TheScene().buildSeconds);
    benchmark::Shutdown();
    return 0;
}
