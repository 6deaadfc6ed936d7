// The cost of loading effects: ten effects of different sizes translated
// from HLSL to GLSL the first time (every text new) and again through the
// translation cache, and created on the device with their first valid
// technique found (which links the GL programs) both ways. Prints the
// milliseconds per effect after the table.

#include "Platform/D3D9/Device.h"
#include "Platform/D3D9/Direct3D.h"
#include "Platform/Effect/Effect.h"
#include "Platform/Effect/EffectTranslator.h"
#include "Platform/Window/Window.h"

#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace plat;

namespace {

std::vector<std::string> g_effects;

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A generated effect with n passes, each with its own pixel shader.
std::string ManyPasses(int n)
{
    std::string fx = "float4x4 g_mWorldViewProjection;\nfloat4 g_vColor[8];\ntexture tex0;\n"
                     "sampler2D s0 = sampler_state { Texture = <tex0>; MinFilter = Linear; };\n"
                     "void VS(float4 p : POSITION, float2 uv : TEXCOORD0, out float4 oP : POSITION,"
                     " out float2 oUv : TEXCOORD0) { oP = mul(p, g_mWorldViewProjection); oUv = uv; }\n";
    for (int i = 0; i < n; ++i)
        fx += "float4 PS" + std::to_string(i) +
              "(float2 uv : TEXCOORD0) : COLOR { float4 c = tex2D(s0, uv);" + " for (int k = 0; k < " +
              std::to_string(i % 4 + 1) + "; ++k) c = c * g_vColor[k] + g_vColor[" + std::to_string(i % 8) +
              "]; return c; }\n";
    fx += "technique Many {\n";
    for (int i = 0; i < n; ++i)
        fx += " pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS" +
              std::to_string(i) + "(); }\n";
    return fx + "}\n";
}

// The test effects, from the folder the build names (KV_TEST_EFFECTS_DIR):
// a missing file would make the benchmark time the translation of nothing.
bool LoadEffects()
{
    const std::filesystem::path dir = KV_TEST_EFFECTS_DIR;
    for (const char* name :
         {"basic.fx", "multipass.fx", "args.fx", "sm3.fx", "arrays.fx", "mismatch.fx", "draw.fx"}) {
        if (!std::filesystem::is_regular_file(dir / name)) {
            std::fprintf(stderr, "test effect %s not found\n", (dir / name).c_str());
            return false;
        }
        g_effects.push_back(ReadFile(dir / name));
    }
    for (int n : {2, 4, 8})
        g_effects.push_back(ManyPasses(n));
    return true;
}

int g_serial = 0;
// Milliseconds per effect of each benchmark, printed after the table.
double g_msTranslateCold = 0, g_msTranslateCached = 0, g_msCreateCold = 0, g_msCreateCached = 0;

double MsPerEffect(const benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return state.iterations() ? ms / double(state.iterations()) / double(g_effects.size()) : 0.0;
}

// Every iteration a text never seen before: a comment line at the end.
std::string Fresh(const std::string& text)
{
    return text + "\n// " + std::to_string(++g_serial) + "\n";
}

void BM_TranslateCold(benchmark::State& state)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const std::string& fx : g_effects) {
            EffectTranslation t;
            std::string errors;
            if (!TranslateEffect(Fresh(fx), {}, t, errors)) {
                state.SkipWithError(errors.c_str());
                return;
            }
        }
    }
    g_msTranslateCold = MsPerEffect(state, start);
}

void BM_TranslateCached(benchmark::State& state)
{
    EffectTranslationCache cache;
    std::string errors;
    for (const std::string& fx : g_effects)
        cache.Get(fx, {}, errors);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (const std::string& fx : g_effects)
            benchmark::DoNotOptimize(cache.Get(fx, {}, errors));
    g_msTranslateCached = MsPerEffect(state, start);
}

kvbench::DeviceSetup* g_setup = nullptr;

// Creation as the effect cache does it: compile, then the first valid
// technique (its passes linked).
void CreateAll(benchmark::State& state, bool fresh)
{
    CDevice* device = g_setup ? g_setup->device : nullptr;
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const std::string& fx : g_effects) {
            const std::string text = fresh ? Fresh(fx) : fx;
            CEffect* e = nullptr;
            std::string errors;
            if (FAILED(D3DXCreateEffect(device, text.data(), UINT(text.size()), nullptr, &e, &errors))) {
                state.SkipWithError(errors.c_str());
                return;
            }
            D3DXHANDLE h = nullptr;
            e->FindNextValidTechnique(nullptr, &h);
            e->SetTechnique(h);
            e->Release();
        }
    }
    (fresh ? g_msCreateCold : g_msCreateCached) = MsPerEffect(state, start);
}

void BM_CreateCold(benchmark::State& state)
{
    CreateAll(state, true);
}
void BM_CreateCached(benchmark::State& state)
{
    CreateAll(state, false);
}

} // namespace

BENCHMARK(BM_TranslateCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateCached)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!LoadEffects()) return 1;
    // The first compile in a process builds the compiler's tables; measured apart.
    {
        EffectTranslation t;
        std::string errors;
        const auto start = std::chrono::steady_clock::now();
        TranslateEffect(g_effects[0], {}, t, errors);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("first translation in the process: %.2f ms\n", ms);
    }
    kvbench::DeviceSetup setup(256, 256, true);
    g_setup = &setup;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_setup = nullptr;
    std::printf("per effect (%zu effects): translation %.3f ms new, %.4f ms cached (%.0fx); "
                "creation with linking %.3f ms new, %.3f ms cached\n",
                g_effects.size(), g_msTranslateCold, g_msTranslateCached,
                g_msTranslateCached > 0 ? g_msTranslateCold / g_msTranslateCached : 0.0, g_msCreateCold,
                g_msCreateCached);
    return 0;
}
