// The heads-up display's per-frame work from a script against the same work
// written in C++.
//
// Engine side: a Lua function calls UpdateGameInterface, UpdateTime,
// UpdateScore and UpdateInterface on the bundled HUD, with a level whose
// player carries both demo weapons. Bare side: the same window look-ups and
// visibility changes, three text builds (life, time, score) and one quad
// rebuild, then the same queueing of the screen, in C++ with no Lua. Each
// frame ends by emptying the render block, so nothing is drawn. The table
// gives the time per frame, the line after it the ratio.
#include "BenchSupport.h"
#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Core/SmartPtr.h"
#include "GameApi/HudFunctions.h"
#include "GameApi/ScreenFunctions.h"
#include "Interface/PFontManager.h"
#include "Interface/PInterface.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "Platform/Window/Window.h"
#include "Render/PMaterialManager.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "RendererBench.h"
#include "Script/ScriptApi.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Both benchmarks run a fixed 10,000 frames per repetition, so the two sides of the ratio time the
// same number of frames.
constexpr int kFrames = 10000;

// Set in main before any benchmark runs and cleared only after benchmark::Shutdown. The benchmark
// bodies use them without null checks.
CPInterface* g_hud = nullptr;
lua_State* g_lua = nullptr;

class Vehicle : public IPHudVehicleSource {
public:
    bool ReadHudState(CPGameObject*, SPHudVehicleState& state) override
    {
        state.currentSlot = 0;
        state.ammunition[0] = 0.6f;
        state.overheat = 0.25f;
        state.shotKind = 1;
        return true;
    }
};

// Empties the main render block after each frame, so the queued quads are dropped rather than
// drawn and only the CPU-side work is timed. If there is no block, nothing happens.
void EndFrame()
{
    if (CPRenderBlock* block = GetRender()->GetMainRenderBlock()) block->Clear();
}

// Each iteration pushes the global Lua function frame and the running frame counter as its one
// argument. lua_pcall pops both, so the Lua stack stays level across all 10,000 calls.
void BM_HudLua(benchmark::State& state)
{
    int frame = 0;
    for (auto _ : state) {
        lua_getglobal(g_lua, "frame");
        lua_pushnumber(g_lua, frame++);
        lua_pcall(g_lua, 1, 0, 0);
        EndFrame();
    }
}

// Names missing from the loaded layout are skipped silently.
void Show(const char* name, bool visible)
{
    if (CPWindow* window = g_hud->GetElement(name)) window->SetVisible(visible);
}

// GetText's result is used without a check, so every name passed here must exist in the layout.
// The string is stored first, then its quads are rebuilt at the text's own position and font.
void Text(const char* name, const std::string& value)
{
    InterfaceText* text = g_hud->GetText(name);
    text->text = value;
    GetFontManager()->BuildTextQuads(text->textObject.Get(), text->x, text->y, text->fontName, value);
}

// Mirrors the script's frame in plain C++. The name arrays are function statics, so they are built
// once and not on every timed frame.
void BM_HudBare(benchmark::State& state)
{
    // These windows are all hidden first. Some of them are shown again further down, so the hide
    // loop must stay ahead of the show steps.
    static const char* const hidden[] = {
        "lgun", "lgun2x", "gauss", "shotgun", "mgun", "mgun2x", "hmgun", "rlauncher", "ssrlauncher", "plasma",
        "firethrower", "autoshotgun", "lgun_off", "lgun2x_off", "gauss_off", "shotgun_off", "mgun_off",
        "mgun2x_off", "hmgun_off", "rlauncher_off", "ssrlauncher_off", "plasma_off", "firethrower_off",
        "autoshotgun_off", "contact", "emcontact", "timer", "nocontact", "emnocontact", "cassette", "no_mina",
        "mines", "slot1", "slot2", "slot3", "nosuper1", "nosuper2", "nosuper3", "super1", "super2", "super3"};
    static const std::string bullets[17] = {"bullet1",  "bullet2",  "bullet3",  "bullet4",  "bullet5",  "bullet6",
                                            "bullet7",  "bullet8",  "bullet9",  "bullet10", "bullet11", "bullet12",
                                            "bullet13", "bullet14", "bullet15", "bullet16", "bullet17"};
    static const std::string heat[12] = {"overheat1", "overheat2", "overheat3", "overheat4",
                                         "overheat5", "overheat6", "overheat7", "overheat8",
                                         "overheat9", "overheat10", "overheat11", "overheat12"};
    int frame = 0;
    for (auto _ : state) {
        for (const char* name : hidden)
            Show(name, false);
        // Re-shows four names that the loop above just hid.
        for (const char* name : {"nosuper1", "nosuper2", "nosuper3", "no_mina"})
            Show(name, true);
        char buffer[32];
        // Formatting 100 with %03d gives "100". The formatting is repeated each frame, so its cost
        // is timed the same way as on the script side.
        std::snprintf(buffer, sizeof buffer, "%03d", 100);
        Text("life", buffer);
        // slot[4] is the digit in "slotN". slot1 gets the mgun2x icon and slot2 gets
        // ssrlauncher_off, matching the two weapons set in main. slot3 only shows its own window.
        // Both look-ups are used without a null check, so these names must exist.
        for (const char* slot : {"slot1", "slot2", "slot3"}) {
            CPWindow* place = g_hud->GetElement(slot);
            CPWindow* icon = g_hud->GetElement(slot[4] == '1' ? "mgun2x" : "ssrlauncher_off");
            if (slot[4] == '3') {
                place->SetVisible(true);
                continue;
            }
            icon->SetPosition(place->GetX(), place->GetY());
            icon->SetVisible(true);
        }
        // Shows the first 10 of the 17 bullet windows and hides the other 7.
        for (int i = 0; i < 17; ++i)
            Show(bullets[i].c_str(), i < 10);
        // Shows the first 3 of the 12 overheat windows.
        for (int i = 0; i < 12; ++i)
            Show(heat[i].c_str(), i < 3);
        g_hud->SelectCursor("bullet");
        // 1 minute and 15 seconds is 75 whole seconds: the level's 75.9-second limit with the
        // fraction dropped, giving "01:15".
        std::snprintf(buffer, sizeof buffer, "%02d:%02d", 1, 15);
        Text("time", buffer);
        // The score changes every frame, as it does on the Lua side. Frame 42, for example, gives
        // "00042".
        std::snprintf(buffer, sizeof buffer, "%05d", frame++);
        Text("score", buffer);
        // Rebuilds the quads, then queues the screen. EndFrame then discards that queue.
        g_hud->UpdateBuffers();
        g_hud->Draw();
        EndFrame();
    }
}

// Loaded once in main with luaL_dostring. It relies on the global hud that main sets before
// loading it.
const char* const kFrameScript = R"(
function frame(score)
    UpdateGameInterface(hud)
    UpdateTime(hud)
    UpdateScore(hud, score)
    UpdateInterface(hud)
end
)";

} // namespace

int main(int argc, char** argv)
{
    // Because the overwrite flag is 0, a video driver already set in the environment is kept.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The process id in the folder name keeps concurrent runs from sharing one copy of the data.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kv_bench_hud_" + std::to_string(getpid()));
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path demo = kvbench::DemoDataDir();
    // This check happens before anything is created, so the early return leaves nothing to clean
    // up.
    if (!std::filesystem::exists(demo / "Fonts/hud.fnt")) {
        std::fprintf(stderr, "demo data not found (build the demodata target)\n");
        return 1;
    }
    std::filesystem::create_directories(dir);
    // The engine is then run from inside the copied data folder, so its relative Data paths
    // resolve there. The original directory is restored and the copy removed at the end.
    std::filesystem::copy(demo, dir / "Data", std::filesystem::copy_options::recursive);
    std::filesystem::current_path(dir);
    g_nBloom = 0;
    g_nBlur = 0;
    int result = 0;
    {
        kvbench::OffscreenRenderer renderer(1024, 768);
        if (!renderer.ok) {
            std::fprintf(stderr, "no renderer\n");
            result = 1;
        } else {
            auto* fonts = new CPFontManager();
            fonts->LoadFonts();
            auto* data = new CPGameData();
            // These weapon names match the icons that the bare side shows in slots 1 and 2.
            data->ActiveCar.Weapon1 = "mgun2x";
            data->ActiveCar.Weapon2 = "ssrlauncher";
            auto* level = new CPLevel();
            level->player = new CPPlayer();
            level->player->SetName("player");
            level->viewPlayer = level->player.Get();
            level->levelTimeLimit = 75.9f;
            // The vehicle lives on the stack. Its instance is cleared before this block ends, so
            // no dangling pointer stays registered.
            Vehicle vehicle;
            IPHudVehicleSource::SetInstance(&vehicle);
            SmartPtr<CPInterface> hud = new CPInterface();
            hud->Load("game_interface", 0);
            g_hud = hud.Get();

            // Joins the screen and HUD function tables, each read up to its entry with a null
            // name, into one table. A null entry is appended to end it the same way. The vector is
            // not changed after first.data() is handed to SetGameTables.
            std::vector<SPScriptFunction> first;
            for (const SPScriptFunction* table : {GetScreenFunctions(), GetHudFunctions()})
                for (; table->name; ++table)
                    first.push_back(*table);
            first.push_back({nullptr, nullptr});
            SetGameTables(first.data(), GetHudSecondFunctions());
            g_lua = luaL_newstate();
            luaL_openlibs(g_lua);
            RegisterScriptFunctions(g_lua);
            // Light userdata gives Lua the pointer without ownership. The SmartPtr keeps the HUD
            // alive until after lua_close.
            lua_pushlightuserdata(g_lua, hud.Get());
            lua_setglobal(g_lua, "hud");
            luaL_dostring(g_lua, kFrameScript);

            // Fixed iterations and three repetitions for both sides. Ratio then compares HudLua
            // over HudBare, where a value above 1 means the script costs more per frame.
            benchmark::RegisterBenchmark("HudLua", BM_HudLua)->Iterations(kFrames)->Repetitions(3);
            benchmark::RegisterBenchmark("HudBare", BM_HudBare)->Iterations(kFrames)->Repetitions(3);
            benchmark::Initialize(&argc, argv);
            kvbench::RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            // The table's time per iteration is the time per frame.
            std::printf("HUD frame, Lua over bare: %.2f (goal <= 1.3)\n", reporter.Ratio("HudLua", "HudBare"));
            // Teardown runs in reverse order of dependence. Lua goes first because it holds the
            // HUD pointer, then the vehicle instance and the HUD, then the level, data and fonts.
            benchmark::Shutdown();

            lua_close(g_lua);
            IPHudVehicleSource::SetInstance(nullptr);
            g_hud = nullptr;
            hud = nullptr;
            delete level;
            delete data;
            delete fonts;
        }
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    return result;
}
