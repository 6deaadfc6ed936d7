/*
 * Installs the game tables, registers script functions into a fresh Lua state, checks three names
 * are C functions, then restores the default tables.
 */
#include "GameApi/GameTables.h"

#include <gtest/gtest.h>

TEST(GameTables, InstallHandsBothTablesToTheHost)
{
    InstallGameTables();
    lua_State* L = luaL_newstate();
    RegisterScriptFunctions(L);
    for (const char* name : {"StopScript", "ClearGlobalTimer", "PlayVideo"}) {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
    lua_close(L);
    // Puts the default tables back so the tests that follow start from them.
    SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
}
