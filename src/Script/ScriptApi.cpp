/*
 * Builds the global C functions of each script state and supplies the readers and pushers that
 * those functions share. RegisterScriptFunctions registers the engine table, then the added tables
 * in the order added, then the two game tables; each entry is set with lua_settable, so a later
 * entry of the same name overwrites an earlier one. Numbers from scripts pass IsFiniteNumber and
 * then BoundNumber, and each of these traces once per function name. Engine objects travel as
 * light userdata or as decimal address text.
 */
#include "Script/ScriptApi.h"

#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Platform/System/Trace.h"
#include "Script/Limits.h"
#include "Script/PLuaScript.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Most names here map to Script_DoNothing, so scripts that call them still run and get no result.
const SPScriptFunction s_firstGameTable[] = {
    {"StopScript", Script_StopScript}, {"SaveLog", Script_SaveLog},
    {"ClearTimer", Script_ClearTimer}, {"SetBrightness", Script_DoNothing},
    {"DumpAIInfo", Script_DoNothing},  {"CreateArrow", Script_DoNothing},
    {"DrawArrow", Script_DoNothing},   {nullptr, nullptr},
};

const SPScriptFunction s_secondGameTable[] = {
    {"ClearGlobalTimer", Script_ClearTimer},
    {nullptr, nullptr},
};

// SetGameTables replaces these defaults; a null entry is skipped by RegisterTable.
const SPScriptFunction* s_gameTables[2] = {s_firstGameTable, s_secondGameTable};

// A function-local static is built on first use, so AddEngineTable works even when it is called
// from another file's static initialisation.
std::vector<const SPScriptFunction*>& AddedEngineTables()
{
    static std::vector<const SPScriptFunction*> tables;
    return tables;
}

void RegisterTable(lua_State* L, const SPScriptFunction* table)
{
    if (!table) return;
    // Stops at the null-name entry; a table without one is read past its end.
    for (; table->name; ++table) {
        lua_pushstring(L, table->name);
        lua_pushcclosure(L, table->function, 0);
        lua_settable(L, LUA_GLOBALSINDEX);
    }
}

} // namespace

void AddEngineTable(const SPScriptFunction* table)
{
    auto& tables = AddedEngineTables();
    // Duplicates are found by address, so two distinct arrays holding the same names are both
    // registered.
    if (table && std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
}

void SetGameTables(const SPScriptFunction* first, const SPScriptFunction* second)
{
    s_gameTables[0] = first;
    s_gameTables[1] = second;
}

const SPScriptFunction* GetDefaultFirstGameTable()
{
    return s_firstGameTable;
}
const SPScriptFunction* GetDefaultSecondGameTable()
{
    return s_secondGameTable;
}

void RegisterScriptFunctions(lua_State* L)
{
    // The order sets which entry wins: a game-table "SaveLog" would replace an engine one of that
    // name.
    RegisterTable(L, GetEngineTable());
    for (const SPScriptFunction* table : AddedEngineTables())
        RegisterTable(L, table);
    RegisterTable(L, s_gameTables[0]);
    RegisterTable(L, s_gameTables[1]);
}

double ReadNumber(lua_State* L, int index)
{
    return lua_tonumber(L, index);
}

// Out of range (and NaN) gives the x86 "integer indefinite" value, as the
// conversion the scripts were written against did.
std::int32_t ReadInteger(lua_State* L, int index)
{
    double value = std::trunc(lua_tonumber(L, index));
    // The negated test also catches NaN, since every comparison with NaN is false; 3e9 gives
    // INT32_MIN, and -2.7 truncates to -2.
    if (!(value >= -2147483648.0 && value <= 2147483647.0)) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

namespace {

// Refusals under "script", bounds under "data": once per function each.
bool IsFiniteNumber(double value, const char* function)
{
    if (std::isfinite(value)) return true;
    // Checking the trace first avoids building the strings when the trace is off; the key "number
    // " + function makes the line appear once per function.
    if (plat::Tracing(plat::kTraceScript))
        plat::TraceLineOnce(plat::kTraceScript, std::string("number ") + function, function,
                            std::string("refused a number that is not finite (") +
                                (std::isnan(value) ? "NaN" : value > 0 ? "+inf" : "-inf") + ")");
    return false;
}

double BoundNumber(double value, double low, double high, const char* function)
{
    if (value >= low && value <= high) return value;
    // For example, 5 with the range 0..1 gives 1, and -3 gives 0.
    const double bound = value < low ? low : high;
    if (plat::Tracing(plat::kTraceData)) {
        char text[128];
        std::snprintf(text, sizeof text, "%g held to %.10g, the bound of what it keeps", value, bound);
        plat::TraceLineOnce(plat::kTraceData, std::string("number ") + function, function, text);
    }
    return bound;
}

} // namespace

std::optional<float> ScriptFloatIn(double value, float low, float high, const char* function)
{
    // The finite check must come first: BoundNumber would send NaN to high, because both of its
    // comparisons fail, and would hold an infinity to a bound instead of refusing it.
    if (!IsFiniteNumber(value, function)) return std::nullopt;
    return static_cast<float>(BoundNumber(value, low, high, function));
}

std::optional<float> ScriptFloat(double value, const char* function)
{
    return ScriptFloatIn(value, -MAX_SCRIPT_FLOAT, MAX_SCRIPT_FLOAT, function);
}

std::optional<std::int32_t> CountAmount(double value, const char* function)
{
    if (!IsFiniteNumber(value, function)) return std::nullopt;
    // Truncation comes before bounding, so 2.9 counts as 2 and -2.9 as -2.
    return static_cast<std::int32_t>(BoundNumber(std::trunc(value), MIN_SCRIPT_COUNT, MAX_SCRIPT_COUNT, function));
}

bool ReadFlag(lua_State* L, int index)
{
    return lua_toboolean(L, index) != 0;
}

const char* ReadText(lua_State* L, int index)
{
    // lua_isstring also accepts numbers, and lua_tostring then converts that stack slot to text in
    // place.
    if (!lua_isstring(L, index)) return nullptr;
    return lua_tostring(L, index);
}

std::string ReadTextOrEmpty(lua_State* L, int index)
{
    if (!lua_isstring(L, index)) return std::string();
    std::size_t length = 0;
    // The length is used, so text with embedded zero bytes is kept whole.
    const char* text = lua_tolstring(L, index, &length);
    return std::string(text, length);
}

std::string ReadStrictText(lua_State* L, int index)
{
    std::size_t length = 0;
    // On a bad argument luaL_checklstring raises a Lua error and does not return.
    const char* text = luaL_checklstring(L, index, &length);
    return std::string(text, length);
}

double ReadStrictNumber(lua_State* L, int index)
{
    return luaL_checknumber(L, index);
}

void PushNumber(lua_State* L, double value)
{
    lua_pushnumber(L, value);
}

void PushText(lua_State* L, const char* text)
{
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
}

void PushObject(lua_State* L, IPMMObject* object)
{
    lua_pushlightuserdata(L, object);
}

void PushNewTable(lua_State* L)
{
    lua_newtable(L);
}

void SetArrayElement(lua_State* L, int position)
{
    // A raw set: the table's metamethods are bypassed, and the value is popped.
    lua_rawseti(L, -2, position);
}

std::string PointerToText(const IPMMObject* object)
{
    char buffer[32];
    // 32 bytes hold any 64-bit signed decimal value (at most 20 characters with the sign).
    std::snprintf(buffer, sizeof(buffer), "%" PRIdPTR, reinterpret_cast<std::intptr_t>(object));
    return buffer;
}

IPMMObject* TextToPointer(const char* text)
{
    if (!text) return nullptr;
    // strtoll sets errno only on error, so it is cleared first; an out-of-range value gives null,
    // and text without digits reads as 0, which is also null.
    errno = 0;
    long long value = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE) return nullptr;
    return reinterpret_cast<IPMMObject*>(static_cast<std::intptr_t>(value));
}

int Script_StopScript(lua_State* L)
{
    // Only a script object that is checked to exist is marked to be killed; any other argument is
    // ignored.
    if (CPLuaScript* script = ReadObjectAs<CPLuaScript>(L, 1)) script->SetKill(true);
    return 0;
}

int Script_SaveLog(lua_State* L)
{
    ReadText(L, 1);
    return 0;
}

int Script_ClearTimer(lua_State*)
{
    // Sets the global frame delta to zero.
    g_fDeltaTime = 0.0f;
    return 0;
}

int Script_DoNothing(lua_State*)
{
    return 0;
}
