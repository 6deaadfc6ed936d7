// Loading one model: a physics root with 400 child nodes of 250 vertices
// each, one box geometry each, every node finding its section through the
// node-name fallback and turned into static geometry on a real device. The
// baseline loads the same stream through CPFile, copies each node's vertex
// and index blocks into vectors and asks the static-buffer table for the
// same buffers. Both let the table go after each load, so both upload.
// Prints the ratio after the table.

#include "Core/PDatorManager.h"
#include "Core/PFile.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "DataWriter.h"
#include "Platform/Window/Window.h"
#include "Render/PMaterialManager.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"
#include "World/PGameObject.h"
#include "World/PRenderObjectLoader.h"

#include "BenchSupport.h"
#include "RendererBench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The root plus its 400 children makes 401 nodes, each with 250 vertices.
constexpr int kNodes = 400;
constexpr int kVertices = 250;

CPRender* g_render = nullptr;
CPRenderObjectLoader* g_loader = nullptr;

// Builds one node named part_NNN (7 gives "part_007"), with 250 vertices on a 16-wide grid at
// height number.
kvdata::MeshNode Node(int number)
{
    char name[16];
    std::snprintf(name, sizeof name, "part_%03d", number);
    kvdata::MeshNode node;
    node.name = name;
    for (int i = 0; i < kVertices; ++i) {
        SPVertex v{};
        // Vertex i sits at column i % 16 and row i / 16, so vertex 249 is at (9, 15); texture
        // coordinates are those values divided by 16.
        v.x = float(i % 16), v.y = float(i / 16), v.z = float(number);
        v.nz = 1;
        v.u0 = v.x / 16, v.v0 = v.y / 16;
        node.vertices.push_back(v);
    }
    // Each run of three consecutive vertices forms a triangle, giving 248 triangles and 744
    // indices.
    for (int i = 0; i + 2 < kVertices; ++i)
        node.indices.insert(node.indices.end(), {SPIndex(i), SPIndex(i + 1), SPIndex(i + 2)});
    // Every node carries physics sizes, a mass and one box geometry that takes the whole mass.
    node.physicsSizes = {1, 1, 1};
    node.mass = 1;
    kvdata::Geometry box;
    box.sizes = {1, 2, 3};
    box.massShare = 1;
    node.geometries = {box};
    return node;
}

void WriteData(const std::filesystem::path& folder)
{
    // The root is node 0 renamed "base"; its children are part_001 to part_400, none of which has
    // children.
    kvdata::MeshNode root = Node(0);
    root.name = "base";
    for (int i = 1; i <= kNodes; ++i)
        root.children.push_back(Node(i));
    kvdata::WriteFile(folder / "Data/Meshes/bench.p3d", kvdata::MeshStream(true, {root}));
    // Only [base] and [part] sections exist, so the children, named part_NNN, have no section
    // under their own names.
    std::ofstream(folder / "Data/Meshes/bench.rdf") << "mesh=bench.p3d\n"
                                                       "[base]\neffectfile=simple.fx\ntexturefile1=crate.tga\n"
                                                       "[part]\neffectfile=simple.fx\ntexturefile1=crate.tga\n";
}

// Only the LoadRenderObject call is timed. Dropping the model, releasing the static buffers and
// DeletePending run paused, so the next iteration uploads again.
void BM_LoadRenderObject(benchmark::State& state)
{
    for (auto _ : state) {
        SmartPtr<CPGameObject> model;
        g_loader->LoadRenderObject(model, "bench.rdf", 20);
        benchmark::DoNotOptimize(model.Get());
        state.PauseTiming();
        model = nullptr;
        g_render->ReleaseStaticBuffers();
        IPMMObject::DeletePending();
        state.ResumeTiming();
    }
}

// Reads one physics node record and its children the shortest way.
void ReadNode(CPFile& file, CPStaticBufferTable& table, std::vector<SmartPtr<SPStaticBuffer>>& kept)
{
    // Reads in record order: an int, a 260-byte name, 80 skipped bytes, counted vertex and index
    // blocks, counted 52-byte geometry records, then the child count.
    file.ReadInt();
    char name[260];
    file.Read(name, sizeof name);
    BYTE skipped[28 + 52];
    file.Read(skipped, sizeof skipped);
    // Each block's size comes from the count just read, so vertices and then indices go straight
    // into their vectors.
    std::vector<SPVertex> vertices(std::size_t(file.ReadInt()));
    file.Read(vertices.data(), UINT(vertices.size() * sizeof(SPVertex)));
    std::vector<SPIndex> indices(std::size_t(file.ReadInt()));
    file.Read(indices.data(), UINT(indices.size() * sizeof(SPIndex)));
    const std::int32_t geometries = file.ReadInt();
    for (std::int32_t i = 0; i < geometries; ++i) {
        BYTE record[52];
        file.Read(record, sizeof record);
    }
    // Requests the buffer under "bench.p3d" plus the node name, such as "bench.p3dpart_007"; kept
    // holds the returned buffers until the iteration ends.
    kept.push_back(table.GetStaticBuffer(std::string("bench.p3d") + name, vertices.data(), indices.data(),
                                         int(vertices.size()), int(indices.size())));
    const std::int32_t children = file.ReadInt();
    // Children are read depth first, in stored order; with this data the recursion goes one level
    // deep.
    for (std::int32_t i = 0; i < children; ++i)
        ReadNode(file, table, kept);
}

void BM_Baseline(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<SmartPtr<SPStaticBuffer>> kept;
        CPFile file("Data\\Meshes\\bench.p3d", false);
        file.Load();
        // Two ints come before the root record and are discarded.
        file.ReadInt();
        file.ReadInt();
        ReadNode(file, g_render->GetStaticBufferTable(), kept);
        benchmark::DoNotOptimize(kept.data());
        state.PauseTiming();
        // Drops the held buffers before ReleaseStaticBuffers, as the loader side drops its model
        // first.
        kept.clear();
        g_render->ReleaseStaticBuffers();
        IPMMObject::DeletePending();
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kv_bench_modelload";
    // Removes leftovers from an earlier run before fresh data is written.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "Data/Meshes");
    const std::filesystem::path previous = std::filesystem::current_path();
    // Both benchmarks open their files through relative Data paths, so the temporary folder stays
    // current until main restores the previous one.
    std::filesystem::current_path(folder);
    WriteData(folder);

    int result = 0;
    {
        kvbench::OffscreenRenderer renderer(64);
        // Declared after the renderer, so it is destroyed before it.
        CPRenderObjectLoader loader;
        if (!renderer.ok) {
            std::fprintf(stderr, "no renderer\n");
            result = 1;
        } else {
            g_render = renderer.render.Get();
            g_loader = &loader;
            benchmark::RegisterBenchmark("BM_LoadRenderObject", BM_LoadRenderObject)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_Baseline", BM_Baseline)->Unit(benchmark::kMillisecond);
            kvbench::RatioReporter reporter;
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks(&reporter);
            benchmark::Shutdown();
            // Prints only when Ratio returns a nonzero value.
            if (double ratio = reporter.Ratio("BM_LoadRenderObject", "BM_Baseline"))
                std::printf("loader / baseline: %.2f\n", ratio);
        }
    }
    // The previous folder is restored before the temporary one is removed.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    return result;
}
