// An interface screen per frame against the same quads in bare GL.
//
// Engine side: one screen of 500 elements (400 windows and 100 buttons on one
// atlas) and 40 texts of 24 characters, queued with CPInterface::Draw and
// drawn by CPRender::Update (submission, fill of the dynamic ring, the screen
// layers, present). The still frame changes nothing; the busy frame moves the
// pointer from one button to the next (the hover rebuilds the 500 quads) and
// sets 10 of the texts anew.
//
// Bare-GL side: the same number of quads drawn from one buffer filled once,
// with one texture of the atlas's size and a minimal program, then the same
// present: a blit into the window and a swap.
//
// Both end each frame with a wait for the GPU. The lines after the table give
// the ratios of the medians of the rounds.
#include "BenchSupport.h"
#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Core/SmartPtr.h"
#include "Core/TextLookup.h"
#include "Interface/InterfaceEvents.h"
#include "Interface/PFontManager.h"
#include "Interface/PInterface.h"
#include "platform/DeviceBenchScene.h"
#include "platform/QuadBenchScene.h"
#include "Platform/Window/Window.h"
#include "Render/PMaterialManager.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace plat;

namespace {

constexpr int kWidth = 1024, kHeight = 768, kRounds = 5, kTexts = 40, kChangedTexts = 10;

CPRender* g_render = nullptr;
CPInterface* g_screen = nullptr;
RawGlQuadScene* g_raw = nullptr;
std::vector<double> g_still, g_busy, g_bare;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Layout()
{
    std::string text = "nobody\nui.tga,512,512\n0,off,0,0,1,1,1,1\n";
    for (int i = 0; i < 400; ++i)
        text += "window\nw" + std::to_string(i) + " " + std::to_string(i % 20 * 50) + "," +
                std::to_string(i / 20 * 36) + ",40,30,0,0,256,256\n";
    for (int j = 0; j < 100; ++j) {
        text += "button\n";
        for (int v : {0, 64, 128})
            text += "b" + std::to_string(j) + " " + std::to_string(j % 10 * 100 + 5) + "," +
                    std::to_string(j / 10 * 70 + 5) + ",80,60,256," + std::to_string(v) + ",256,64\n";
    }
    for (int t = 0; t < kTexts; ++t)
        text += "text\nt" + std::to_string(t) + " menu,10," + std::to_string(t * 18) + ",key\n";
    return text;
}

// Every text of the screen: 24 characters.
class BenchTexts : public IPTextLookup {
public:
    std::string GetText(const std::string&) override { return "abcdefghijklmnopqrstuvwx"; }
};

template <class Body> double Timed(benchmark::State& state, Body body)
{
    double total = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body(frames);
        FinishGpuWork();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    return frames ? total / double(frames) : 0;
}

void EngineFrame()
{
    ++g_nFrameNumber;
    g_screen->Draw();
    g_render->Update();
}

void BM_InterfaceStill(benchmark::State& state)
{
    g_still.push_back(Timed(state, [](std::int64_t) { EngineFrame(); }));
}

void BM_InterfaceBusy(benchmark::State& state)
{
    g_busy.push_back(Timed(state, [](std::int64_t frame) {
        // Between the middles of the first two buttons.
        MouseMoveAllInterfaces(frame % 2 ? 145.0f : 45.0f, 35.0f);
        const std::string text = (frame % 2 ? "ABCDEFGHIJKLMNOPQRSTUVWX" : "abcdefghijklmnopqrstuvwx");
        for (int t = 0; t < kChangedTexts; ++t) {
            const InterfaceText* line = g_screen->GetText("t" + std::to_string(t));
            GetFontManager()->BuildTextQuads(line->textObject.Get(), line->x, line->y, line->fontName, text);
        }
        EngineFrame();
    }));
}

void BM_BareGl(benchmark::State& state)
{
    g_bare.push_back(Timed(state, [](std::int64_t) { g_raw->DrawFrame(); }));
}

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kv_bench_interface_" + std::to_string(getpid()));
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path demo = kvbench::DemoDataDir();
    if (!std::filesystem::exists(demo / "Fonts/menu.fnt")) {
        std::fprintf(stderr, "demo data not found (build the demodata target)\n");
        return 1;
    }
    std::filesystem::create_directories(dir);
    std::filesystem::copy(demo, dir / "Data", std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir / "Data/Interface");
    std::ofstream(dir / "Data/Interface/bench1024.int") << Layout();
    std::filesystem::current_path(dir);

    g_nScreenWidth = kWidth;
    g_nScreenHeight = kHeight;
    g_nFullScreen = 0;
    g_nBloom = 0;
    g_nBlur = 0;
    g_nAniso = 1;
    int result = 0;
    {
        CPTaskManager kernel;
        WindowDesc desc;
        desc.title = "bench";
        desc.width = kWidth;
        desc.height = kHeight;
        WindowHandle window = CreateAppWindow(desc);
        kernel.SetWindow(window);
        auto* materials = new CPMaterialManager();
        SmartPtr<CPRender> render = new CPRender();
        if (!window || !render->Start()) {
            std::fprintf(stderr, "no renderer\n");
            result = 1;
        } else {
            g_render = render.Get();
            BenchTexts texts;
            IPTextLookup::SetInstance(&texts);
            auto* fonts = new CPFontManager();
            fonts->LoadFonts();
            SmartPtr<CPInterface> screen = new CPInterface();
            screen->Load("bench", 0);
            screen->SilentActivate(450);
            g_screen = screen.Get();

            // The bare side's quads: as many as the engine draws, from one
            // buffer, on one texture of the atlas's size.
            std::vector<SPVertex> vertices = screen->GetScreenRenderObject()->Vertices();
            for (const auto& child : screen->GetChildren())
                if (CPRenderObject* mesh = child->GetMesh())
                    vertices.insert(vertices.end(), mesh->Vertices().begin(), mesh->Vertices().end());
            std::vector<WORD> indices;
            for (std::size_t q = 0; q < vertices.size() / 4; ++q)
                for (int i : {0, 1, 2, 0, 2, 3})
                    indices.push_back(WORD(4 * q + std::size_t(i)));
            std::vector<D3DCOLOR> texture(512 * 512);
            for (std::size_t i = 0; i < texture.size(); ++i)
                texture[i] = 0xFF000000u | D3DCOLOR(i * 2654435761u >> 8);
            {
                RawGlQuadScene raw(vertices.data(), vertices.size() * sizeof(SPVertex), indices.data(),
                                   indices.size(), texture, 512, 512, kWidth, kHeight);
                g_raw = &raw;
                for (int round = 0; round < kRounds; ++round) {
                    benchmark::RegisterBenchmark("InterfaceStill", BM_InterfaceStill)
                        ->Unit(benchmark::kMillisecond);
                    benchmark::RegisterBenchmark("InterfaceBusy", BM_InterfaceBusy)
                        ->Unit(benchmark::kMillisecond);
                    benchmark::RegisterBenchmark("BareGl", BM_BareGl)->Unit(benchmark::kMillisecond);
                }
                benchmark::Initialize(&argc, argv);
                benchmark::RunSpecifiedBenchmarks();
                benchmark::Shutdown();
                g_raw = nullptr;
            }
            std::printf("quads per frame: %zu\n", vertices.size() / 4);
            screen->Deactivate();
            g_screen = nullptr;
            screen = nullptr;
            IPMMObject::DeletePending();
            delete fonts;
            IPTextLookup::SetInstance(nullptr);
        }
        render->Stop();
        render = nullptr;
        IPMMObject::DeletePending();
        delete materials;
        IPMMObject::DeletePending();
        if (window) DestroyAppWindow(window);
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    const double bare = Median(g_bare);
    if (bare > 0) {
        std::printf("still frame / bare GL (medians of rounds): %.3f ms / %.3f ms = %.2f\n",
                    Median(g_still) * 1e3, bare * 1e3, Median(g_still) / bare);
        std::printf("hover and 10 texts / bare GL (medians of rounds): %.3f ms / %.3f ms = %.2f\n",
                    Median(g_busy) * 1e3, bare * 1e3, Median(g_busy) / bare);
    }
    return result;
}
