// A whole frame through CPRender::Update against the same frame in bare GL.
//
// Engine side, every frame: the batching benchmark's 5,000 render objects
// (24 to 200 vertices each, over 40 textured materials on layers 16 to 18)
// are handed to the main render block, and CPRender::Update submits them,
// fills the dynamic ring (the world vertices and the rebased indices of
// every object written into the ring's pairs), clears, draws the layers with
// the main camera (layer 16) and a second camera (layer 120, empty), runs the
// bloom before the screen layer 195 (bright pass, spread, additive
// composite, grade, noise overlay) and presents: a scaling blit of the back
// buffer into the window and a swap.
//
// Bare-GL side, every frame: the same vertex and index data (prepared once,
// grouped by material) uploaded into its buffers with glBufferData, drawn one
// call per material group with a hand-written copy of the scene effect, the
// same bloom chain with hand-written copies of the bloom effects into
// targets of the same sizes, then the same present: blit into the window
// and swap.
//
// Both end each frame with a wait for the GPU. The two alternate five times;
// the lines after the table compare the fastest runs and the medians of the
// rounds.
#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Core/SmartPtr.h"
#include "Platform/Window/Window.h"
#include "Render/MainCamera.h"
#include "Render/PMaterialManager.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/RenderLevel.h"

#include "BenchSupport.h"
#include "platform/DeviceBenchScene.h"
#include "platform/FrameBenchScene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace plat;

namespace {

constexpr int kObjects = 5000;
constexpr int kMaterials = 40;
constexpr int kPairs = 12; // room for the whole frame, as in the batching benchmark
constexpr int kSize = 256;
constexpr int kRounds = 5;

const char* const kSceneEffect = R"(
float4x4 g_mWorldViewProjection;
texture tex0;
sampler2D s0 = sampler_state { Texture = <tex0>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; };
struct VS_OUTPUT { float4 Pos : POSITION; float4 Diffuse : COLOR0; float2 Uv : TEXCOORD0; };
VS_OUTPUT VS(float4 pos : POSITION, float4 diffuse : COLOR0, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.Pos = mul(pos, g_mWorldViewProjection);
    o.Diffuse = diffuse;
    o.Uv = uv;
    return o;
}
float4 PS(VS_OUTPUT i) : COLOR { return tex2D(s0, i.Uv) * i.Diffuse; }
technique T { pass P0 { CullMode = None; VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

std::string Tga(int size, const std::vector<D3DCOLOR>& pixels)
{
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = char(size & 0xFF), out[13] = char(size >> 8);
    out[14] = char(size & 0xFF), out[15] = char(size >> 8);
    out[16] = 32, out[17] = 0x28;
    for (D3DCOLOR p : pixels)
        out += std::string{char(p), char(p >> 8), char(p >> 16), char(p >> 24)};
    return out;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class BenchLevel : public IPRenderLevel {
public:
    CPBaseCamera* GetSkyCamera() override { return nullptr; }
    bool GetBlurVelocity(D3DXVECTOR3*) override { return false; }
};

struct Scene {
    std::vector<std::vector<D3DCOLOR>> textures;
    std::vector<D3DCOLOR> noise;
    std::vector<SmartPtr<CPMaterial>> materials;
    std::vector<SmartPtr<CPRenderObject>> objects;
    // The same data, grouped by material, for the GL side.
    std::vector<SPVertex> vertices;
    std::vector<WORD> indices;
    std::vector<RawGlFrameScene::Group> groups;
    SmartPtr<CPPerspectiveCamera> camera, second;

    void BuildData()
    {
        for (int t = 0; t < kMaterials; ++t) {
            std::vector<D3DCOLOR> pixels(16 * 16);
            for (int i = 0; i < 256; ++i)
                pixels[std::size_t(i)] = 0xFF000000u | D3DCOLOR(t * 0x050301 + i);
            textures.push_back(pixels);
        }
        std::mt19937 random(777);
        for (int i = 0; i < 64 * 64; ++i)
            noise.push_back(0x0A000000u | (random() & 0xFFFFFF));
    }

    void Build(CPMaterialManager& manager)
    {
        for (int m = 0; m < kMaterials; ++m)
            materials.push_back(
                manager.GetMaterial(16 + m % 3, "scene.fx", {"t" + std::to_string(m) + ".tga"}));
        std::mt19937 random(12345);
        std::vector<std::vector<CPRenderObject*>> byMaterial(kMaterials);
        std::vector<int> materialOf;
        for (int i = 0; i < kObjects; ++i) {
            SmartPtr<CPRenderObject> object = new CPRenderObject(nullptr);
            const int nv = 24 + int(random() % 177);
            for (int v = 0; v < nv; ++v) {
                SPVertex vertex{};
                vertex.x = 30.0f + float(v % 7) * 0.001f;
                vertex.y = float(v % 5) * 0.001f;
                vertex.z = 0.5f;
                vertex.diffuse = 0xFF808080u;
                object->Vertices().push_back(vertex);
            }
            object->WorldVertices() = object->Vertices();
            for (int t = 1; t + 1 < nv; ++t)
                for (int k : {0, t, t + 1})
                    object->Indices().push_back(SPIndex(k));
            const int m = int(random() % kMaterials);
            object->SetMaterial(materials[std::size_t(m)]);
            byMaterial[std::size_t(m)].push_back(object.Get());
            objects.push_back(object);
        }
        // Each material's objects in one draw; a draw stays within 16-bit
        // indices by restarting the vertex base.
        for (int m = 0; m < kMaterials; ++m) {
            RawGlFrameScene::Group group{int(indices.size()), 0, int(vertices.size()), m};
            for (CPRenderObject* object : byMaterial[std::size_t(m)]) {
                const std::size_t n = object->Vertices().size();
                if (vertices.size() + n - std::size_t(group.baseVertex) > 65535) {
                    groups.push_back(group);
                    group = {int(indices.size()), 0, int(vertices.size()), m};
                }
                const WORD base = WORD(vertices.size() - std::size_t(group.baseVertex));
                for (SPIndex i : object->Indices())
                    indices.push_back(WORD(base + i));
                vertices.insert(vertices.end(), object->Vertices().begin(), object->Vertices().end());
                group.indexCount += int(object->Indices().size());
            }
            groups.push_back(group);
        }
        camera = new CPPerspectiveCamera();
        camera->SetEye(D3DXVECTOR3(0, -10, 0));
        camera->SetTarget(D3DXVECTOR3(0, 0, 0));
        camera->SetUp(D3DXVECTOR3(0, 0, 1));
        camera->SetFieldOfView(1.0471976f);
        camera->SetPlanes(1.0f, 100.0f);
        camera->UpdateMatrices();
        second = new CPPerspectiveCamera();
        second->SetEye(D3DXVECTOR3(0, -20, 5));
        second->SetTarget(D3DXVECTOR3(0, 0, 0));
        second->SetUp(D3DXVECTOR3(0, 0, 1));
        second->SetFieldOfView(1.0471976f);
        second->SetPlanes(1.0f, 1000.0f);
        second->UpdateMatrices();
    }
};

Scene* g_scene = nullptr;
CPRender* g_render = nullptr;
RawGlFrameScene* g_raw = nullptr;
double g_engineBest = 1e9, g_rawBest = 1e9;
std::vector<double> g_engineRounds, g_rawRounds;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_RenderUpdate(benchmark::State& state)
{
    CPRenderBlock* block = g_render->GetMainRenderBlock();
    double total = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ++g_nFrameNumber;
        for (const auto& object : g_scene->objects)
            block->AddRenderObject(object.Get());
        g_render->Update();
        FinishGpuWork();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    g_engineBest = std::min(g_engineBest, total / double(frames));
    g_engineRounds.push_back(total / double(frames));
}

void BM_RawGlFrame(benchmark::State& state)
{
    const D3DXMATRIX vp = g_scene->camera->GetView() * g_scene->camera->GetProjection();
    double total = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        g_raw->DrawFrame(g_scene->vertices.data(), g_scene->vertices.size() * sizeof(SPVertex),
                         g_scene->indices.data(), g_scene->indices.size(), g_scene->groups, &vp._11);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    g_rawBest = std::min(g_rawBest, total / double(frames));
    g_rawRounds.push_back(total / double(frames));
}

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kv_bench_frame_" + std::to_string(getpid()));
    const std::filesystem::path previous = std::filesystem::current_path();

    Scene scene;
    scene.BuildData();
    WriteFile(dir / "Data/Effects/scene.fx", kSceneEffect);
    for (int t = 0; t < kMaterials; ++t)
        WriteFile(dir / ("Data/Textures/t" + std::to_string(t) + ".tga"),
                  Tga(16, scene.textures[std::size_t(t)]));
    WriteFile(dir / "Data/Textures/noise.tga", Tga(64, scene.noise));
    // The bloom effects are the demo's.
    const std::filesystem::path demo = kvbench::DemoDataDir() / "Effects";
    if (!std::filesystem::exists(demo / "bloom.fx")) {
        std::fprintf(stderr, "demo effects not found\n");
        return 1;
    }
    for (const char* name : {"bloom.fx", "bloom2.fx", "bloom3.fx", "error.fx", "simple.fx"})
        std::filesystem::copy_file(demo / name, dir / "Data/Effects" / name);
    std::filesystem::current_path(dir);

    g_nScreenWidth = kSize;
    g_nScreenHeight = kSize;
    g_nFullScreen = 0;
    g_nBloom = 1;
    g_nBlur = 0;
    g_nAniso = 1;
    int result = 0;
    {
        CPTaskManager kernel;
        WindowDesc desc;
        desc.title = "bench";
        desc.width = kSize;
        desc.height = kSize;
        WindowHandle window = CreateAppWindow(desc);
        kernel.SetWindow(window);
        auto* materials = new CPMaterialManager();
        SmartPtr<CPRender> render = new CPRender();
        if (!window || !render->Start()) {
            std::fprintf(stderr, "no renderer\n");
            result = 1;
        } else {
            g_render = render.Get();
            render->GetMainRenderBlock()->CreateVertexBuffer(false, kPairs, 0, 0);
            scene.Build(*materials);
            g_scene = &scene;
            MainCamera = scene.camera.Get();
            render->SetLayerCamera(16, SmartPtr<CPBaseCamera>(scene.camera.Get()));
            render->SetLayerCamera(120, SmartPtr<CPBaseCamera>(scene.second.Get()));
            BenchLevel level;
            SetRenderLevel(&level);
            {
                RawGlFrameScene raw(kSize, kSize, scene.textures, scene.noise);
                g_raw = &raw;
                for (int round = 0; round < kRounds; ++round) {
                    benchmark::RegisterBenchmark("RenderUpdate", BM_RenderUpdate)
                        ->Unit(benchmark::kMillisecond);
                    benchmark::RegisterBenchmark("RawGlFrame", BM_RawGlFrame)->Unit(benchmark::kMillisecond);
                }
                benchmark::Initialize(&argc, argv);
                benchmark::RunSpecifiedBenchmarks();
                benchmark::Shutdown();
                g_raw = nullptr;
            }
            SetRenderLevel(nullptr);
            MainCamera = nullptr;
            render->GetMainRenderBlock()->ReleaseAll();
        }
        scene.objects.clear();
        scene.materials.clear();
        scene.camera = nullptr;
        scene.second = nullptr;
        render->Stop();
        render = nullptr;
        IPMMObject::DeletePending();
        delete materials;
        IPMMObject::DeletePending();
        if (window) DestroyAppWindow(window);
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    if (g_rawBest < 1e9 && g_engineBest < 1e9) {
        std::printf("CPRender::Update / bare GL per frame (fastest runs): %.3f ms / %.3f ms = %.2f\n",
                    g_engineBest * 1e3, g_rawBest * 1e3, g_engineBest / g_rawBest);
        const double engine = Median(g_engineRounds), raw = Median(g_rawRounds);
        std::printf("CPRender::Update / bare GL per frame (median of rounds): %.3f ms / %.3f ms = %.2f\n",
                    engine * 1e3, raw * 1e3, engine / raw);
    }
    return result;
}
