// The cost of the game script functions' frame: a Lua loop of 100000 calls
// of GetMoney(), SetFighterDead(obj) (ten fighter slots), GetBonusesCount()
// and GetRecords(1) (a table of seven tables), each against the same loop
// calling a bare C function registered in the same state with
// lua_pushcfunction that does the same engine work through the raw Lua API
// (lua_touserdata with a static cast, lua_tonumber, lua_pushnumber). A last
// pair isolates the object check: a function that only reads its object
// through the checked reader against one that only casts the pointer.
// Prints the ratios after the table.

#include "Core/PMMObject.h"
#include "GameApi/GameTables.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Script/ScriptApi.h"

#include "lua.hpp"

#include "BenchSupport.h"
#include "GameApiBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

int BareGetMoney(lua_State* L)
{
    CPGameData* data = CPGameData::GetInstance();
    lua_pushnumber(L, data ? data->Money : 0.0f);
    return 1;
}

int BareSetFighterDead(lua_State* L)
{
    auto* fighter = static_cast<CPGameObject*>(static_cast<IPMMObject*>(lua_touserdata(L, 1)));
    CPLevel* level = GetLevel();
    if (!level || !fighter) return 0;
    for (int i = 0; i < level->fighterCount; ++i) {
        if (level->fighterSlots[i].vehicle.Get() != fighter) continue;
        level->fighterSlots[i].dying = 1;
        level->fighterSlots[i].wobbleRate = 1.0f;
    }
    return 0;
}

int BareGetBonusesCount(lua_State* L)
{
    CPGameData* data = CPGameData::GetInstance();
    lua_pushnumber(L, data ? static_cast<double>(data->Bonuses.size()) : 0.0);
    return 1;
}

int BareGetRecords(lua_State* L)
{
    CPGameData* data = CPGameData::GetInstance();
    lua_newtable(L);
    if (!data) return 1;
    int position = 1;
    for (const auto& [name, time] : data->GetRecords(static_cast<int>(lua_tonumber(L, 1)))) {
        lua_newtable(L);
        lua_pushlstring(L, name.data(), name.size());
        lua_rawseti(L, -2, 1);
        lua_pushlstring(L, time.data(), time.size());
        lua_rawseti(L, -2, 2);
        lua_rawseti(L, -2, position++);
    }
    return 1;
}

int CheckedReadOnly(lua_State* L)
{
    benchmark::DoNotOptimize(ReadObjectAs<CPGameObject>(L, 1));
    return 0;
}

int CastOnly(lua_State* L)
{
    benchmark::DoNotOptimize(static_cast<CPGameObject*>(static_cast<IPMMObject*>(lua_touserdata(L, 1))));
    return 0;
}

// One state with the game tables, the bare functions, a game database with
// five bonuses and a level with ten fighters; `fighter` is the last one.
struct Scene {
    Scene()
    {
        L = kvbench::OpenGameState({{"BareGetMoney", BareGetMoney},
                                    {"BareSetFighterDead", BareSetFighterDead},
                                    {"BareGetBonusesCount", BareGetBonusesCount},
                                    {"BareGetRecords", BareGetRecords},
                                    {"CheckedReadOnly", CheckedReadOnly},
                                    {"CastOnly", CastOnly}});
        data = std::make_unique<CPGameData>();
        data->Money = 1234.5f;
        for (int i = 0; i < 5; ++i) data->Bonuses.push_back({new CPGameObject("bonus"), i});
        level = std::make_unique<CPLevel>();
        level->fighterCount = CPLevel::FIGHTER_SLOTS;
        for (auto& slot : level->fighterSlots) slot.vehicle = new CPGameObject("fighter");
        lua_pushlightuserdata(L, static_cast<IPMMObject*>(level->fighterSlots[CPLevel::FIGHTER_SLOTS - 1].vehicle.Get()));
        lua_setglobal(L, "fighter");
    }
    ~Scene()
    {
        kvbench::CloseGameState(L);
        level.reset();
        data.reset();
        IPMMObject::DeletePending();
    }
    lua_State* L = nullptr;
    std::unique_ptr<CPGameData> data;
    std::unique_ptr<CPLevel> level;
};

void RunLoop(benchmark::State& state, const char* call)
{
    Scene scene;
    kvbench::RunChunk(state, scene.L,
                      std::string("local fighter = fighter for i = 1, 100000 do ") + call + " end");
}

const char* const kCalls[][2] = {
    {"GetMoney()", "BareGetMoney()"},
    {"SetFighterDead(fighter)", "BareSetFighterDead(fighter)"},
    {"GetBonusesCount()", "BareGetBonusesCount()"},
    {"GetRecords(1)", "BareGetRecords(1)"},
    {"CheckedReadOnly(fighter)", "CastOnly(fighter)"},
};
const char* const kNames[] = {"GetMoney", "SetFighterDead", "GetBonusesCount", "GetRecords", "ObjectCheck"};

void BM_Game(benchmark::State& state)
{
    RunLoop(state, kCalls[state.range(0)][0]);
}

void BM_Bare(benchmark::State& state)
{
    RunLoop(state, kCalls[state.range(0)][1]);
}

BENCHMARK(BM_Game)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int i = 0; i < 5; ++i) {
        std::string arg = "/" + std::to_string(i);
        if (double ratio = reporter.Ratio("BM_Game" + arg, "BM_Bare" + arg))
            std::printf("%s / bare: %.2f\n", kNames[i], ratio);
    }
    benchmark::Shutdown();
    return 0;
}
