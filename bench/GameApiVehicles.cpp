// The cost of an opponent script's frame: for 20 racing cars, each frame
// calls GetPlayerDirectionAI, GetPlayerSpeedAI, GetPosition, SetCarParams and
// SetShot, and once GetNearestBrennicPlayer(x, y, z, true); 1000 frames. The
// same Lua loop against bare C functions registered with lua_pushcfunction
// that do the same engine work through the raw Lua API (lua_touserdata with
// a static cast, lua_tonumber, lua_pushnumber). Prints the ratio after the
// table.

#include "Core/PMMObject.h"
#include "GameApi/GameTables.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "Script/ScriptApi.h"
#include "World/PCar.h"

#include "lua.hpp"

#include "BenchSupport.h"
#include "GameApiBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// Number of racing cars the Scene builds. The Lua frame loop hard-codes 20, and the wide scan in
// BareGetNearestBrennicPlayer stops at 20, so changing this alone puts them out of step.
constexpr int kCars = 20;

// Reads the argument as a light userdata with no type check. Scene pushes each car as an
// IPMMObject*, so the pointer is cast back through IPMMObject* before the downcast to CPPlayer. A
// nil or non-userdata argument gives a null pointer.
CPPlayer* Vehicle(lua_State* L, int index)
{
    return static_cast<CPPlayer*>(static_cast<IPMMObject*>(lua_touserdata(L, index)));
}

// Pushes x, y, z as three numbers and returns 3, so a C function can return this call directly as
// its result count.
int PushVector(lua_State* L, const D3DXVECTOR3& v)
{
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
    return 3;
}

// Rotates the local forward axis (0, -1, 0) by the vehicle's orientation quaternion and normalizes
// the result. A missing vehicle returns no values.
int BareGetPlayerDirectionAI(lua_State* L)
{
    CPPlayer* vehicle = Vehicle(L, 1);
    if (!vehicle) return 0;
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &vehicle->GetOrientation());
    const D3DXVECTOR3 forward(0, -1, 0);
    D3DXVECTOR3 turned, direction;
    D3DXVec3TransformCoord(&turned, &forward, &m);
    D3DXVec3Normalize(&direction, &turned);
    return PushVector(L, direction);
}

// Gives 0 when the player has no car, but no value at all when the argument is not a vehicle.
int BareGetPlayerSpeedAI(lua_State* L)
{
    CPPlayer* vehicle = Vehicle(L, 1);
    if (!vehicle) return 0;
    CPCar* car = vehicle->GetCar();
    lua_pushnumber(L, car ? car->GetSpeed() : 0.0f);
    return 1;
}

int BareGetPosition(lua_State* L)
{
    CPPlayer* vehicle = Vehicle(L, 1);
    // Unlike the other readers, a missing vehicle still yields three zeros.
    return PushVector(L, vehicle ? vehicle->GetPosition() : D3DXVECTOR3(0, 0, 0));
}

int BareSetCarParams(lua_State* L)
{
    if (CPPlayer* vehicle = Vehicle(L, 1))
        vehicle->SetControls(static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3)));
    return 0;
}

// The trigger is set only when argument 2 is truthy and the first mount has a slot. Scene gives
// every car slot 0, so the script's speed < 10 decides it.
int BareSetShot(lua_State* L)
{
    if (CPPlayer* vehicle = Vehicle(L, 1))
        vehicle->firstMount.trigger = lua_toboolean(L, 2) && vehicle->firstMount.slot >= 0;
    return 0;
}

// Scans the first 5 cars, or 20 when argument 4 is true, never past racingCars. It returns the
// nearest candidate's position, its pointer and its distance (5 values), or nothing. If only the
// even, side-A cars qualify, the query (55, 0, 0) finds car 6 at (60, 5, 0), about 7.07 away; car
// 4 at (40, 5, 0) is about 15.8 away.
int BareGetNearestBrennicPlayer(lua_State* L)
{
    CPLevel* level = GetLevel();
    if (!level) return 0;
    const D3DXVECTOR3 from(static_cast<float>(lua_tonumber(L, 1)), static_cast<float>(lua_tonumber(L, 2)),
                           static_cast<float>(lua_tonumber(L, 3)));
    const bool wide = lua_toboolean(L, 4);
    const std::size_t count = std::min<std::size_t>(wide ? 20 : 5, level->racingCars.size());
    // Candidates farther than 10000 from the point are never found.
    float best = 10000.0f;
    CPPlayer* found = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        auto* car = static_cast<CPPlayer*>(level->racingCars[i].Get());
        // A car qualifies if it is side A and has less than 100 damage. In a wide search, any car
        // with the TYPE_NO_BONUSES bit also qualifies.
        const bool candidate = ((car->playerType & CPPlayer::TYPE_SIDE_A) && car->damage < 100.0f) ||
                               (wide && (car->playerType & CPPlayer::TYPE_NO_BONUSES));
        if (!candidate) continue;
        const D3DXVECTOR3 offset = car->GetPosition() - from;
        const float distance = D3DXVec3Length(&offset);
        // Because the test is <=, a later car at an equal distance replaces the earlier one.
        if (distance <= best) {
            best = distance;
            found = car;
        }
    }
    if (!found) return 0;
    PushVector(L, found->GetPosition());
    lua_pushlightuserdata(L, static_cast<IPMMObject*>(found));
    lua_pushnumber(L, best);
    return 5;
}

// One state with the game tables and the bare functions, a level with 20
// racing cars of both sides in a row, and the global table `cars`.
struct Scene {
    Scene()
    {
        // The state is opened first so that the cars table can be built on its stack.
        L = kvbench::OpenGameState({{"BareGetPlayerDirectionAI", BareGetPlayerDirectionAI},
                                    {"BareGetPlayerSpeedAI", BareGetPlayerSpeedAI},
                                    {"BareGetPosition", BareGetPosition},
                                    {"BareSetCarParams", BareSetCarParams},
                                    {"BareSetShot", BareSetShot},
                                    {"BareGetNearestBrennicPlayer", BareGetNearestBrennicPlayer}});
        level = std::make_unique<CPLevel>();
        // The new table stays on top of the stack. Each car pointer is stored at keys 1..20, then
        // lua_setglobal pops the table as `cars`.
        lua_newtable(L);
        for (int i = 0; i < kCars; ++i) {
            // The level's racingCars keeps the reference that holds each car alive. Lua holds only
            // raw pointers, so `cars` is valid only while `level` lives.
            SmartPtr<CPPlayer> car = new CPPlayer();
            // Cars sit 10 units apart along x at y = 5; even indices are side A and odd indices
            // side B.
            car->SetPosition(D3DXVECTOR3(float(i) * 10.0f, 5.0f, 0.0f));
            car->playerType = i % 2 == 0 ? CPPlayer::TYPE_SIDE_A : CPPlayer::TYPE_SIDE_B;
            car->firstMount.slot = 0;
            level->racingCars.push_back(car);
            lua_pushlightuserdata(L, static_cast<IPMMObject*>(car.Get()));
            lua_rawseti(L, -2, i + 1);
        }
        lua_setglobal(L, "cars");
    }
    ~Scene()
    {
        // The state is closed, which also restores the default game tables, before the level and
        // its cars are released.
        kvbench::CloseGameState(L);
        level.reset();
        IPMMObject::DeletePending();
    }
    lua_State* L = nullptr;
    std::unique_ptr<CPLevel> level;
};

// The frame loop with every function name after a "@" given the prefix.
std::string Frames(const std::string& prefix)
{
    // Each pass runs 1000 frames of 20 cars with five calls each, plus one nearest-player query
    // per frame: 101,000 calls in all.
    std::string chunk = "local cars = cars\n"
                        "for frame = 1, 1000 do\n"
                        "  for i = 1, 20 do\n"
                        "    local car = cars[i]\n"
                        "    local dx, dy, dz = @GetPlayerDirectionAI(car)\n"
                        "    local speed = @GetPlayerSpeedAI(car)\n"
                        "    local x, y, z = @GetPosition(car)\n"
                        "    @SetCarParams(car, 1, dx * 0.1)\n"
                        "    @SetShot(car, speed < 10)\n"
                        "  end\n"
                        "  @GetNearestBrennicPlayer(55, 0, 0, true)\n"
                        "end\n";
    // The search resumes at the replacement point. An empty prefix just deletes each '@'; "Bare"
    // turns every call into its bare twin, so both benchmarks run the same loop.
    for (std::size_t at = chunk.find('@'); at != std::string::npos; at = chunk.find('@', at))
        chunk.replace(at, 1, prefix);
    return chunk;
}

void RunFrames(benchmark::State& state, const char* prefix)
{
    // A fresh Scene is built for each run, outside the timed loop; RunChunk compiles the chunk
    // once.
    Scene scene;
    kvbench::RunChunk(state, scene.L, Frames(prefix));
}

void BM_Game(benchmark::State& state)
{
    RunFrames(state, "");
}

void BM_Bare(benchmark::State& state)
{
    RunFrames(state, "Bare");
}

BENCHMARK(BM_Game)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio line is printed only when Ratio gives a nonzero value.
    if (double ratio = reporter.Ratio("BM_Game", "BM_Bare"))
        std::printf("vehicle frame / bare: %.2f\n", ratio);
    benchmark::Shutdown();
    return 0;
}
