// Shared by the game-function benchmarks: a script state with the game
// tables and a set of bare C functions beside them, and a loop that runs one
// loaded chunk per benchmark iteration.
#pragma once

#include "GameApi/GameTables.h"
#include "Script/ScriptApi.h"

#include "lua.hpp"

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace kvbench {

// A new state with the standard libraries, the engine's and the game's
// functions, and the bare functions under their names. Close it with
// CloseGameState.
inline lua_State* OpenGameState(std::initializer_list<std::pair<const char*, lua_CFunction>> bare)
{
    InstallGameTables();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    RegisterScriptFunctions(L);
    for (const auto& [name, function] : bare) {
        lua_pushcfunction(L, function);
        lua_setglobal(L, name);
    }
    return L;
}

inline void CloseGameState(lua_State* L)
{
    lua_close(L);
    SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
}

// Loads the chunk once and runs it once per iteration; a load or run error
// ends the benchmark with that error.
inline void RunChunk(benchmark::State& state, lua_State* L, const std::string& chunk)
{
    if (luaL_loadstring(L, chunk.c_str()) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(L, -1);
        if (lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            return;
        }
    }
}

} // namespace kvbench
