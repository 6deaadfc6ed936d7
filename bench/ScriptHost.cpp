// The cost of the script host per pass: 50 scripts, each resumed once and
// reading one command from its mailbox, against a bare loop of lua_resume on
// 50 threads running the same Lua code, all in one run. Prints the ratios
// after the table.
//
// Both sides run the chunk SCRIPT below in a coroutine of a state of their
// own, resumed once per pass with no arguments. Per pass and script:
// - host: posts the command "time" with the parameter text "1.25", by name
//   (argument 0), as most engine code does, or straight to the script object
//   (argument 1), which leaves out the name look-up; then CPLuaScript::Update.
//   In the chunk, SetNextCommand takes the command off the mailbox and gives
//   true, GetCurrentCommand pushes "time", GetCurrentParams pushes "1.25",
//   Update pushes 7 and yields. Update checks the yielded value.
// - bare: lua_resume only. The same globals are called with the same
//   arguments; stand-ins give true, push "time", push "1.25", and push 7 and
//   yield. No mailbox, no argument read, nothing checked after the resume.
// So the Lua work (global look-ups, calls, strings pushed and interned) is the
// same on both sides; the difference is the host: the post, the mailbox, the
// argument reads and the resume bookkeeping.

#include "Core/PMMObject.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"

#include "lua.hpp"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int SCRIPTS = 50;

const char* const SCRIPT = "while true do\n"
                           "  if SetNextCommand(globalObject) then\n"
                           "    local name = GetCurrentCommand(globalObject)\n"
                           "    local value = GetCurrentParams(globalObject)\n"
                           "  end\n"
                           "  Update()\n"
                           "end\n";

void BM_ScriptHost(benchmark::State& state)
{
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kv_bench_script_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "data" / "scripts");
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    {
        std::ofstream list(dir / "data" / "scripts" / "list.dat", std::ios::binary);
        for (int i = 0; i < SCRIPTS; ++i) {
            list << "s" << i << " t_system\r\n";
            std::ofstream(dir / "data" / "scripts" / ("s" + std::to_string(i) + ".lua"), std::ios::binary)
                << SCRIPT;
        }
    }
    {
        CPScriptManager manager;
        if (!manager.LoadList()) {
            state.SkipWithError("script list did not load");
        } else {
            std::vector<std::string> names;
            std::vector<SmartPtr<CPLuaScript>> scripts;
            for (int i = 0; i < SCRIPTS; ++i) {
                names.push_back("s" + std::to_string(i));
                scripts.push_back(manager.GetScript(names.back()));
                scripts.back()->Start();
            }
            bool byName = state.range(0) == 0;
            for (auto _ : state) {
                for (int i = 0; i < SCRIPTS; ++i) {
                    if (byName)
                        manager.SendCommandByName(names[i], "time", "1.25");
                    else
                        manager.SendCommandByObject(scripts[i], "time", "1.25");
                    scripts[i]->Update();
                }
            }
            for (auto& script : scripts)
                script->Stop();
        }
    }
    IPMMObject::DeletePending();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}

int Bare_Update(lua_State* L)
{
    lua_pushnumber(L, 7);
    return lua_yield(L, 1);
}
int Bare_SetNextCommand(lua_State* L)
{
    lua_pushboolean(L, 1);
    return 1;
}
int Bare_Command(lua_State* L)
{
    lua_pushliteral(L, "time");
    return 1;
}
int Bare_Params(lua_State* L)
{
    lua_pushliteral(L, "1.25");
    return 1;
}

void BM_BareResume(benchmark::State& state)
{
    std::vector<lua_State*> states;
    std::vector<lua_State*> threads;
    for (int i = 0; i < SCRIPTS; ++i) {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        lua_register(L, "Update", Bare_Update);
        lua_register(L, "SetNextCommand", Bare_SetNextCommand);
        lua_register(L, "GetCurrentCommand", Bare_Command);
        lua_register(L, "GetCurrentParams", Bare_Params);
        lua_State* thread = lua_newthread(L);
        luaL_loadbuffer(thread, SCRIPT, std::char_traits<char>::length(SCRIPT), "bare");
        states.push_back(L);
        threads.push_back(thread);
    }
    for (auto _ : state) {
        for (lua_State* thread : threads)
            benchmark::DoNotOptimize(lua_resume(thread, 0));
    }
    for (lua_State* L : states)
        lua_close(L);
}

BENCHMARK(BM_ScriptHost)->Arg(0)->Arg(1);
BENCHMARK(BM_BareResume);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* host : {"BM_ScriptHost/0", "BM_ScriptHost/1"})
        if (double ratio = reporter.Ratio(host, "BM_BareResume"))
            std::printf("%s / bare resume: %.2f\n", host, ratio);
    benchmark::Shutdown();
    return 0;
}
