/*
 * Implements Lua 5.0's require on a 5.1 state. A true value already in the global _LOADED answers
 * at once. Otherwise each ';'-separated entry of LUA_PATH, with '?' replaced by the name, is tried
 * through CPFile until one reads; that chunk is converted by ConvertLua50Source and compiled. The
 * chunk then runs under a protected call while its name is marked in a registry table of running
 * packages, so a nested require of the same name fails as a loop. _REQUIREDNAME is saved and
 * restored around the run, and the result goes into _LOADED.
 */
#include "Script/LuaRequire.h"

#include "Core/PFile.h"
#include "Script/LuaCompat.h"

#include "lua.hpp"

#include <cstring>
#include <string>

namespace {

const char* const LOADED = "_LOADED";
const char* const PATH = "LUA_PATH";
const char* const REQUIRED_NAME = "_REQUIREDNAME";
// Used when LUA_PATH is neither a string nor a number.
const char* const DEFAULT_PATH = "?;?.lua";
constexpr char PATH_SEPARATOR = ';';
constexpr char PATH_MARK = '?';

// The key of the registry's table of the packages being run, by name.
char s_runningKey;

std::string Template(lua_State* L)
{
    lua_getglobal(L, PATH);
    const char* path = lua_tostring(L, -1);
    std::string text = path ? path : DEFAULT_PATH;
    lua_pop(L, 1);
    return text;
}

// Pushes the table of the packages being run.
void PushRunning(lua_State* L)
{
    // The table is created on first use and stored in the registry under the address of
    // s_runningKey.
    lua_pushlightuserdata(L, &s_runningKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, &s_runningKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Storing nil rather than false removes the entry, so finished names do not stay in the table.
void MarkRunning(lua_State* L, int name, bool running)
{
    PushRunning(L);
    lua_pushvalue(L, name);
    if (running)
        lua_pushboolean(L, 1);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

bool IsRunning(lua_State* L, int name)
{
    PushRunning(L);
    lua_pushvalue(L, name);
    lua_rawget(L, -2);
    const bool running = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    return running;
}

// 1 name, 2 the _LOADED table.
int Require(lua_State* L)
{
    // settop(1) drops any extra arguments, so the _LOADED table fetched next lands at index 2.
    luaL_checkstring(L, 1);
    lua_settop(L, 1);
    lua_getglobal(L, LOADED);
    if (!lua_istable(L, 2)) return luaL_error(L, "`%s' is not a table", LOADED);
    lua_pushvalue(L, 1);
    lua_rawget(L, 2);
    // Only a true value counts as loaded. Since failures are never stored, a package that failed
    // is searched for and run again.
    if (lua_toboolean(L, -1)) return 1;
    lua_pop(L, 1);
    const std::string name = lua_tostring(L, 1);
    if (IsRunning(L, 1)) return luaL_error(L, "loop requiring package `%s'", name.c_str());

    const std::string path = Template(L);
    bool found = false;
    // For example, "?;?.lua" with the name "ai" tries "ai" and then "ai.lua". A trailing ';' adds
    // an empty entry, which the test start <= size still visits.
    for (std::size_t start = 0; start <= path.size() && !found;) {
        std::size_t end = path.find(PATH_SEPARATOR, start);
        if (end == std::string::npos) end = path.size();
        std::string file;
        for (std::size_t i = start; i < end; ++i) {
            if (path[i] == PATH_MARK)
                file += name;
            else
                file += path[i];
        }
        start = end + 1;

        CPFile reader(file, false);
        // A file that does not read is skipped. A file that reads but does not compile raises an
        // error at once, and the later entries are not tried.
        if (FAILED(reader.Load())) continue;
        found = true;
        const std::string chunk =
            ConvertLua50Source(reinterpret_cast<const char*>(reader.GetData()), reader.GetSize());
        // The leading '@' makes Lua's messages show the chunk name as a file name.
        const std::string chunkName = "@" + file;
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), chunkName.c_str()) != 0) {
            const char* message = lua_tostring(L, -1);
            return luaL_error(L, "error loading package `%s' (%s)", name.c_str(), message ? message : "?");
        }
    }
    if (!found) return luaL_error(L, "could not load package `%s' from path `%s'", name.c_str(), path.c_str());

    // 3 the package's chunk. It runs protected so that the mark comes off
    // whatever happens; its error then goes on to the caller as it was.
    lua_getglobal(L, REQUIRED_NAME);
    // This moves the saved _REQUIREDNAME below the chunk, so the chunk is on top at 4 for the
    // call.
    lua_insert(L, 3);
    lua_pushvalue(L, 1);
    lua_setglobal(L, REQUIRED_NAME);
    MarkRunning(L, 1, true);
    // lua_pcall is used so that the MarkRunning(false) below always runs. A raised error would
    // otherwise skip it, and every later require of the name would report a loop.
    const int status = lua_pcall(L, 0, 1, 0);
    MarkRunning(L, 1, false);
    // 3 the earlier _REQUIREDNAME, 4 the result or the error.
    lua_pushvalue(L, 3);
    lua_setglobal(L, REQUIRED_NAME);
    // The package's error value is still on top and is raised again unchanged.
    if (status != 0) return lua_error(L);
    // A nil result is stored as true so that the loaded check at the top succeeds on the next
    // call.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushboolean(L, 1);
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -2);
    // The result is stored with rawset, which skips metamethods, and a copy stays on top as the
    // return value.
    lua_rawset(L, 2);
    return 1;
}

} // namespace

void OpenLua50Require(lua_State* L)
{
    lua_pushcfunction(L, Require);
    lua_setglobal(L, "require");
    // A fresh table replaces any earlier _LOADED, so opening twice forgets every package loaded
    // before.
    lua_newtable(L);
    lua_setglobal(L, LOADED);
}
