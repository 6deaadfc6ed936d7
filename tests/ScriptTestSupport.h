// For tests that run real scripts: what a script wrote into its global table
// "log", in order.
#pragma once

#include "Core/SmartPtr.h"
#include "Script/PLuaScript.h"

#include "lua.hpp"

#include <string>
#include <vector>

namespace kvtest {

inline std::vector<std::string> ScriptLog(const SmartPtr<CPLuaScript>& script)
{
    std::vector<std::string> out;
    lua_State* L = script->GetState();
    lua_getglobal(L, "log");
    for (int i = 1; lua_istable(L, -1); ++i) {
        lua_rawgeti(L, -1, i);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        out.push_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
}

// What the script has logged, after which its log starts afresh.
inline std::vector<std::string> TakeScriptLog(const SmartPtr<CPLuaScript>& script)
{
    std::vector<std::string> log = ScriptLog(script);
    luaL_dostring(script->GetState(), "log = {}");
    return log;
}

} // namespace kvtest
