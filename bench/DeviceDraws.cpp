// The cost of the graphics device per frame: 2,000 small indexed draws, each
// with a texture change and every fourth with a blending change, through the
// device (fixed-function program, state filtering, bound-object tracking)
// against the same draws issued as bare GL calls with one hand-written
// program. Both run on the same context and end each frame with glFinish.
// The two alternate five times, so that load from elsewhere on the machine
// hits both alike; the ratio printed after the table compares the fastest
// run of each.

#include "Platform/D3D9/Device.h"
#include "Platform/D3D9/Direct3D.h"
#include "Platform/Window/Window.h"

#include "BenchDevice.h"
#include "platform/DeviceBenchScene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace plat;

namespace {

constexpr int kDraws = 2000;
constexpr int kTextures = 8;
constexpr int kWidth = 256, kHeight = 256;

struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR diffuse, specular;
    float u0, v0, u1, v1;
};
static_assert(sizeof(Vertex) == 48);

// Quad i sits on a 50x40 grid of small squares in clip space.
void BuildGeometry(std::vector<Vertex>* vertices, std::vector<WORD>* indices)
{
    for (int i = 0; i < kDraws; ++i) {
        const float x = -1.0f + float(i % 50) * 0.04f, y = -1.0f + float(i / 50) * 0.05f;
        const float w = 0.03f, h = 0.04f;
        const D3DCOLOR c = 0xC0000000u | (0x404040u * (1 + i % 3));
        const Vertex q[4] = {{x, y, 0.5f, 0, 0, 1, c, 0, 0, 1, 0, 0},
                             {x, y + h, 0.5f, 0, 0, 1, c, 0, 0, 0, 0, 0},
                             {x + w, y, 0.5f, 0, 0, 1, c, 0, 1, 1, 0, 0},
                             {x + w, y + h, 0.5f, 0, 0, 1, c, 0, 1, 0, 0, 0}};
        const WORD base = WORD((i * 4) % 65536);
        for (const Vertex& v : q)
            vertices->push_back(v);
        for (WORD k : {0, 1, 2, 2, 1, 3})
            indices->push_back(WORD(base + k));
    }
}

void TexturePixels(int t, std::vector<D3DCOLOR>* pixels)
{
    pixels->assign(16 * 16, 0);
    for (int i = 0; i < 256; ++i)
        (*pixels)[i] = 0xFF000000u | (DWORD(t * 30) << 16) | (DWORD(i) << 8) | DWORD(255 - i);
}

kvbench::DeviceSetup* g_setup = nullptr;
double g_deviceFrame = 0.0, g_rawFrame = 0.0;

void BM_DeviceDraws(benchmark::State& state)
{
    CDevice* device = g_setup->device;
    device->ForgetGlState(); // the bare-GL run before this one changed the context
    std::vector<Vertex> vertices;
    std::vector<WORD> indices;
    BuildGeometry(&vertices, &indices);
    CVertexBuffer* vb = nullptr;
    CIndexBuffer* ib = nullptr;
    device->CreateVertexBuffer(UINT(vertices.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, 0x2D2,
                               D3DPOOL_MANAGED, &vb);
    device->CreateIndexBuffer(UINT(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                              &ib);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, vertices.data(), vertices.size() * sizeof(Vertex));
    vb->Unlock();
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, indices.data(), indices.size() * 2);
    ib->Unlock();
    CTexture* textures[kTextures];
    std::vector<D3DCOLOR> pixels;
    for (int t = 0; t < kTextures; ++t) {
        device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t]);
        D3DLOCKED_RECT locked{};
        textures[t]->LockRect(0, &locked, nullptr, 0);
        TexturePixels(t, &pixels);
        std::memcpy(locked.pBits, pixels.data(), pixels.size() * 4);
        textures[t]->UnlockRect(0);
    }
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetFVF(0x2D2);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    device->SetIndices(ib);

    double total = 0.0;
    std::int64_t frames = 0, failures = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        for (int i = 0; i < kDraws; ++i) {
            device->SetTexture(0, textures[i % kTextures]);
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, (i / 4) & 1);
            if (FAILED(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, UINT(i * 4), 4, UINT(i * 6), 2)))
                ++failures;
        }
        FinishGpuWork();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    const double frame = total / double(frames);
    if (g_deviceFrame == 0.0 || frame < g_deviceFrame) g_deviceFrame = frame;
    if (failures) state.SkipWithError("draws failed");
    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    for (CTexture* t : textures)
        t->Release();
    vb->Release();
    ib->Release();
}

void BM_RawGlDraws(benchmark::State& state)
{
    std::vector<Vertex> vertices;
    std::vector<WORD> indices;
    BuildGeometry(&vertices, &indices);
    std::vector<std::vector<D3DCOLOR>> textures(kTextures);
    for (int t = 0; t < kTextures; ++t)
        TexturePixels(t, &textures[t]);
    // Everything of its own: the device's bindings are left as they are and
    // the device is told to forget the GL state before its next run.
    RawGlDrawScene scene(vertices.data(), vertices.size() * sizeof(Vertex), indices.data(), indices.size(),
                         textures, kWidth, kHeight);

    double total = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        scene.DrawFrame(kDraws);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    const double frame = total / double(frames);
    if (g_rawFrame == 0.0 || frame < g_rawFrame) g_rawFrame = frame;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    kvbench::DeviceSetup setup(kWidth, kHeight, true);
    if (!setup.ok) {
        std::fprintf(stderr, "no GL device\n");
        return 1;
    }
    g_setup = &setup;
    for (int round = 0; round < 5; ++round) {
        benchmark::RegisterBenchmark("BM_DeviceDraws", BM_DeviceDraws)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_RawGlDraws", BM_RawGlDraws)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_rawFrame > 0.0)
        std::printf("device / raw GL per frame (fastest runs): %.3f ms / %.3f ms = %.2f\n",
                    g_deviceFrame * 1e3, g_rawFrame * 1e3, g_deviceFrame / g_rawFrame);
    return 0;
}
