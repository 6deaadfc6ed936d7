// What the screen, HUD, sound and camera tests share: a Lua state that runs
// case tables. A case script calls check(name, got, want) or
// near(name, got, want); every mismatch becomes a test failure naming the case.
#pragma once

#include "GameApi/GameTables.h"
#include "Script/ScriptApi.h"

#include "lua.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace guitest {

inline const char* const kPrelude = R"(
failures = {}
function check(name, got, want)
    if got ~= want then
        table.insert(failures, name .. ": got " .. tostring(got) .. ", want " .. tostring(want))
    end
end
function near(name, got, want)
    if type(got) ~= "number" or math.abs(got - want) > 1e-4 then
        table.insert(failures, name .. ": got " .. tostring(got) .. ", want " .. tostring(want))
    end
end
-- How many results a call gave.
function count(...) return select('#', ...) end
)";

class LuaCases {
public:
    LuaCases()
    {
        InstallGameTables();
        L = luaL_newstate();
        luaL_openlibs(L);
        RegisterScriptFunctions(L);
        EXPECT_EQ(luaL_dostring(L, kPrelude), 0);
    }
    ~LuaCases()
    {
        lua_close(L);
        SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
    }
    LuaCases(const LuaCases&) = delete;
    LuaCases& operator=(const LuaCases&) = delete;

    void SetObject(const char* name, void* object)
    {
        lua_pushlightuserdata(L, object);
        lua_setglobal(L, name);
    }

    // Runs the cases; a Lua error or a failed check fails the test.
    void Run(const std::string& code)
    {
        if (luaL_dostring(L, code.c_str()) != 0) {
            ADD_FAILURE() << "Lua error: " << lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        lua_getglobal(L, "failures");
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        luaL_dostring(L, "failures = {}");
    }

    // The object a global holds.
    template <class T> T* Object(const char* name)
    {
        lua_getglobal(L, name);
        void* address = lua_touserdata(L, -1);
        lua_pop(L, 1);
        return static_cast<T*>(static_cast<IPMMObject*>(address));
    }

    // The error message of code that must fail, "" when it ran.
    std::string Error(const std::string& code)
    {
        if (luaL_dostring(L, code.c_str()) == 0) return "";
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        return message;
    }

    lua_State* L = nullptr;
};

} // namespace guitest
