// Engine tables added by the areas above the script host: registered after
// the host's own entries and before the game tables.
#include "Script/ScriptApi.h"

#include "lua.hpp"

#include <gtest/gtest.h>

namespace {

int Answer(lua_State* L, double value)
{
    PushNumber(L, value);
    return 1;
}
int Added(lua_State* L)
{
    return Answer(L, 1);
}
int Game(lua_State* L)
{
    return Answer(L, 2);
}

// The table stays added for the rest of the program: its names are its own.
const SPScriptFunction s_added[] = {{"TestAddedOnly", Added}, {"TestBoth", Added}, {nullptr, nullptr}};
const SPScriptFunction s_game[] = {{"TestBoth", Game}, {nullptr, nullptr}};

double Call(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    lua_pushnumber(L, 7.5);
    lua_call(L, 1, 1);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

TEST(EngineTables, AddedEntriesComeBeforeTheGameTables)
{
    AddEngineTable(s_added);
    AddEngineTable(s_added); // once only
    AddEngineTable(nullptr);
    SetGameTables(s_game, nullptr);
    lua_State* L = luaL_newstate();
    RegisterScriptFunctions(L);
    EXPECT_EQ(Call(L, "TestAddedOnly"), 1.0);
    EXPECT_EQ(Call(L, "TestBoth"), 2.0); // the game table comes later
    EXPECT_EQ(Call(L, "ToInt"), 7.0);    // the engine's own entries stay
    lua_close(L);
    SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
}

} // namespace
