// The frame's batching: 5,000 render objects of 24 to 200 vertices across 40
// materials handed to the render block, submitted, filled into the dynamic
// buffer ring and drawn one indexed call per range, against a hand-written
// loop that copies the same vertices and indices into the same buffers in
// the same order and issues the same draws. Both end each frame with
// a wait for the GPU. Prints the ratios after the table: whole frames, and the CPU
// part alone (batching and filling, no draws).

#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "Platform/D3D9/Device.h"
#include "Platform/D3D9/Direct3D.h"
#include "Platform/Window/Window.h"
#include "Render/PIVertexBuffer.h"
#include "Render/PMaterial.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/RenderGlobals.h"

#include "BenchDevice.h"
#include "platform/DeviceBenchScene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace plat;

namespace {

// Each object is handed to the render block every frame.
constexpr int kObjects = 5000;
constexpr int kMaterials = 40;
// A frame of this size needs about nine full pairs.
constexpr int kPairs = 12;
// Width and height of the benchmark device.
constexpr int kSize = 128;

// Built once and shared by every benchmark; the fixed seed gives the same vertex counts and
// material picks on each run.
struct Scene {
    std::vector<SmartPtr<CPMaterial>> materials;
    std::vector<SmartPtr<CPRenderObject>> objects; // in hand-over order
    SmartPtr<CPRenderBlock> block;

    Scene()
    {
        std::mt19937 random(12345);
        for (int m = 0; m < kMaterials; ++m)
            materials.push_back(new CPMaterial(16 + m % 3, nullptr, nullptr));
        for (int i = 0; i < kObjects; ++i) {
            SmartPtr<CPRenderObject> object = new CPRenderObject(nullptr);
            // 24 plus a value from 0 to 176 gives 24 to 200 vertices.
            const int nv = 24 + int(random() % 177);
            // Small triangles outside the viewport: the vertex work is done,
            // the raster work is not what is measured.
            for (int v = 0; v < nv; ++v) {
                SPVertex vertex{};
                vertex.x = 3.0f + float(v % 7) * 0.001f;
                vertex.y = float(v % 5) * 0.001f;
                vertex.z = 0.5f;
                vertex.diffuse = 0xFF808080u;
                object->Vertices().push_back(vertex);
            }
            // Both paths copy WorldVertices, so they read the same data.
            object->WorldVertices() = object->Vertices();
            // Fan triangulation gives nv − 2 triangles: nv = 24 gives 22 triangles, or 66 indices.
            for (int t = 1; t + 1 < nv; ++t) {
                for (int k : {0, t, t + 1})
                    object->Indices().push_back(SPIndex(k));
            }
            object->SetMaterial(materials[std::size_t(random() % kMaterials)]);
            objects.push_back(object);
        }
        block = new CPRenderBlock;
    }
};

// Set in main for the benchmarks' lifetime. The four averages are written by the benchmarks and
// printed after they finish.
kvbench::DeviceSetup* g_setup = nullptr;
Scene* g_scene = nullptr;
double g_blockFrame = 0, g_handFrame = 0, g_blockFill = 0, g_handFill = 0;

// One indexed draw: the buffer pair and the span of vertices and indices within it.
struct Range {
    CVertexBuffer* vb;
    CIndexBuffer* ib;
    int firstVertex, firstIndex, vertexCount, indexCount;
};

// Rebinds the stream or index buffer only when a range uses a different one and skips empty
// ranges. The base vertex is 0 because the filled indices already count from the start of the
// vertex buffer.
void Draw(CDevice* device, const std::vector<Range>& ranges)
{
    CVertexBuffer* boundVb = nullptr;
    CIndexBuffer* boundIb = nullptr;
    for (const Range& r : ranges) {
        if (r.indexCount == 0) continue;
        if (r.vb != boundVb) device->SetStreamSource(0, boundVb = r.vb, 0, sizeof(SPVertex));
        if (r.ib != boundIb) device->SetIndices(boundIb = r.ib);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, UINT(r.firstVertex), UINT(r.vertexCount),
                                     UINT(r.firstIndex), UINT(r.indexCount / 3));
    }
}

// Lighting off, no culling, and a vertex format matching SPVertex, set once before the drawing
// loop.
void PrepareDevice(CDevice* device)
{
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(SPVERTEX_FVF);
}

// One frame through the render block; the ranges it would draw.
void BlockFrame(std::vector<Range>* ranges)
{
    CPRenderBlock* block = g_scene->block.Get();
    for (const auto& object : g_scene->objects)
        block->AddRenderObject(object.Get());
    block->Submit(0);
    block->FillBuffers();
    ranges->clear();
    for (const auto& [material, batch] : block->GetFrameBatches()) {
        if (!batch->IsFilled()) continue;
        const SPBatchRange first = batch->GetFirstRange();
        ranges->push_back({first.vertexBuffer, first.indexBuffer, first.firstVertex, first.firstIndex,
                           first.vertexCount, first.indexCount});
        for (const SPBatchRange& r : batch->GetContinuations())
            ranges->push_back(
                {r.vertexBuffer, r.indexBuffer, r.firstVertex, r.firstIndex, r.vertexCount, r.indexCount});
    }
}

// Every object is added again at the start of each frame, so this runs after every BlockFrame to
// start the next one empty.
void BlockEndFrame()
{
    for (const auto& material : g_scene->materials)
        material->ClearDrawList();
    g_scene->block->Clear();
}

// The same copies by hand: objects grouped by material in the order the
// materials were first met, each group continuing in the next pair when the
// current one is full, with the same overflow rules.
struct HandLoop {
    // Per material, the objects in hand-over order and their total vertex and index counts.
    std::vector<std::vector<CPRenderObject*>> groups;
    std::vector<int> groupVertices, groupIndices;

    // A linear search over the materials seen so far. The constructor runs before the timed loop,
    // so grouping is not measured.
    HandLoop()
    {
        std::vector<CPMaterial*> order;
        for (const auto& object : g_scene->objects) {
            CPMaterial* m = object->GetMaterial().Get();
            std::size_t g = 0;
            while (g < order.size() && order[g] != m)
                ++g;
            if (g == order.size()) {
                order.push_back(m);
                groups.emplace_back();
                groupVertices.push_back(0);
                groupIndices.push_back(0);
            }
            groups[g].push_back(object.Get());
            groupVertices[g] += object->GetVertexCount();
            groupIndices[g] += object->GetIndexCount();
        }
    }

    // Locks the first pair, copies group by group, and closes a range each time it has to move to
    // the next pair.
    void Frame(CPIVertexBuffer& ring, std::vector<Range>* ranges)
    {
        ranges->clear();
        ring.Lock(0, 0, true, -1);
        int vpos = 0, ipos = 0;
        SPVertex* vout = ring.GetVertexBase();
        SPIndex* iout = ring.GetIndexBase();
        const int vcap = ring.GetVertexCapacity(), icap = ring.GetIndexCapacity();
        // Unlocks the filled pair, locks the next one and restarts writing at its base.
        auto moveOn = [&] {
            ring.Unlock(true);
            ring.Lock(0, 0, true, -1);
            vpos = ipos = 0;
            vout = ring.GetVertexBase();
            iout = ring.GetIndexBase();
        };
        // Opens an empty range at the current pair and offsets.
        auto start = [&] {
            return Range{ring.GetVertexBuffer(ring.GetRingPosition()),
                         ring.GetIndexBuffer(ring.GetRingPosition()),
                         vpos,
                         ipos,
                         0,
                         0};
        };
        for (std::size_t g = 0; g < groups.size(); ++g) {
            // If the whole group would reach a pair's capacity and the pair already holds data,
            // the group starts in a fresh pair. In an empty pair it starts in place and splits
            // object by object below.
            if ((ipos + groupIndices[g] >= icap || vpos + groupVertices[g] >= vcap) && (vpos || ipos))
                moveOn();
            Range r = start();
            for (CPRenderObject* object : groups[g]) {
                const auto& vertices = object->WorldVertices();
                const auto& indices = object->Indices();
                const int nv = int(vertices.size()), ni = int(indices.size());
                // Before an object that would reach capacity, the range so far is kept if it has
                // vertices, and the object continues in a new range in the next pair.
                if (ipos + ni >= icap || vpos + nv >= vcap) {
                    if (r.vertexCount) ranges->push_back(r);
                    moveOn();
                    r = start();
                }
                std::memcpy(vout, vertices.data(), std::size_t(nv) * sizeof(SPVertex));
                // Indices are local to the object, so the object's first vertex in the pair is
                // added: after 24 vertices, index 0 becomes 24.
                const SPIndex base = SPIndex(vpos);
                for (int i = 0; i < ni; ++i)
                    iout[i] = SPIndex(indices[std::size_t(i)] + base);
                vout += nv;
                iout += ni;
                vpos += nv;
                ipos += ni;
                r.vertexCount += nv;
                r.indexCount += ni;
            }
            ranges->push_back(r);
        }
        // Releases the last pair written.
        ring.Unlock(true);
    }
};

// Times each whole frame with its own clock, GPU wait included, and keeps the mean for the ratio
// printed by main.
void BM_RenderBlockFrame(benchmark::State& state)
{
    CDevice* device = g_setup->device;
    PrepareDevice(device);
    std::vector<Range> ranges;
    double total = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        BlockFrame(&ranges);
        Draw(device, ranges);
        plat::FinishGpuWork();
        BlockEndFrame();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    // Number of draws in the last frame.
    state.counters["ranges"] = double(ranges.size());
    g_blockFrame = total / double(frames);
}

void BM_HandLoopFrame(benchmark::State& state)
{
    CDevice* device = g_setup->device;
    PrepareDevice(device);
    HandLoop loop;
    std::vector<Range> ranges;
    double total = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Writes into the render block's own buffer ring, so both paths fill the same buffers.
        loop.Frame(*g_scene->block->GetVertexBuffer(), &ranges);
        Draw(device, ranges);
        plat::FinishGpuWork();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    state.counters["ranges"] = double(ranges.size());
    g_handFrame = total / double(frames);
}

// Batching and filling only, with no draws and no GPU wait.
void BM_RenderBlockFillOnly(benchmark::State& state)
{
    std::vector<Range> ranges;
    double total = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        BlockFrame(&ranges);
        BlockEndFrame();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    g_blockFill = total / double(frames);
}

// The hand copy alone, into the same ring.
void BM_HandLoopFillOnly(benchmark::State& state)
{
    HandLoop loop;
    std::vector<Range> ranges;
    double total = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        loop.Frame(*g_scene->block->GetVertexBuffer(), &ranges);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    g_handFill = total / double(frames);
}

} // namespace

BENCHMARK(BM_RenderBlockFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandLoopFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderBlockFillOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandLoopFillOnly)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The last argument 0 keeps any value already set; otherwise SDL renders offscreen with no
    // visible window.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    int result = 0;
    {
        kvbench::DeviceSetup setup(kSize, kSize, false);
        if (!setup.ok) {
            std::fprintf(stderr, "no GL device\n");
            return 1;
        }
        g_setup = &setup;
        SetRenderDevice(setup.device);
        {
            Scene scene;
            g_scene = &scene;
            // The ring of kPairs pairs must exist before any frame. If creating it fails, the
            // benchmarks are skipped and the exit code is 1, but teardown still runs.
            if (!scene.block->CreateVertexBuffer(false, kPairs, 0, 0)) {
                std::fprintf(stderr, "no buffer ring\n");
                result = 1;
            } else {
                benchmark::Initialize(&argc, argv);
                benchmark::RunSpecifiedBenchmarks();
                benchmark::Shutdown();
            }
            // Releases the block's buffers while the device is still set. The scene is then
            // destroyed, pending objects are deleted, and the device is cleared before setup goes
            // out of scope.
            scene.block->ReleaseAll();
        }
        g_scene = nullptr;
        IPMMObject::DeletePending();
        SetRenderDevice(nullptr);
    }
    // Each ratio is printed only when its hand-loop benchmark ran and stored a positive mean,
    // which also avoids dividing by zero.
    if (g_handFrame > 0)
        std::printf("render block / hand loop per frame: %.3f ms / %.3f ms = %.2f\n", g_blockFrame * 1e3,
                    g_handFrame * 1e3, g_blockFrame / g_handFrame);
    if (g_handFill > 0)
        std::printf("render block / hand loop, fill only: %.3f ms / %.3f ms = %.2f\n", g_blockFill * 1e3,
                    g_handFill * 1e3, g_blockFill / g_handFill);
    return result;
}
