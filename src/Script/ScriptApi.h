// What every script function shares: the registration tables, the argument
// readers, the result pushers and the way engine objects travel to scripts.
//
// Engine objects reach scripts as light userdata holding the address of the
// object's IPMMObject part; a light userdata keeps nothing alive. Functions
// read it back with ReadObject or ReadObjectAs, which check it.
#pragma once

#include "Core/PMMObject.h"

#include "lua.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>

// One registered name. A table is an array ended by an entry with a null name.
struct SPScriptFunction {
    const char* name;
    lua_CFunction function;
};

// The engine's own functions, registered first in every script state.
const SPScriptFunction* GetEngineTable();

// Tables of engine functions that areas above the script host add (the
// interface's button functions, the video functions, the application's
// object functions). They
// are registered after the engine table, in the order added, before the game
// tables; add them before the scripts are loaded. Adding a table twice
// registers it once.
void AddEngineTable(const SPScriptFunction* table);

// The two game tables, registered after the engine table, first then second.
// The game side installs its tables before the scripts are loaded; until then
// the defaults hold the frame functions below. A null table registers nothing.
void SetGameTables(const SPScriptFunction* first, const SPScriptFunction* second);
const SPScriptFunction* GetDefaultFirstGameTable();
const SPScriptFunction* GetDefaultSecondGameTable();

// Stores every entry of the engine table, of the areas' tables and of both
// game tables as a global C function. A later entry of the same name
// replaces the earlier one.
void RegisterScriptFunctions(lua_State* L);

// Argument readers. Index 1 is the first argument.
double ReadNumber(lua_State* L, int index);        // non-numbers read as 0
std::int32_t ReadInteger(lua_State* L, int index); // truncated toward zero
bool ReadFlag(lua_State* L, int index);            // only nil and false are false
const char* ReadText(lua_State* L, int index);     // null when not text or a number
std::string ReadTextOrEmpty(lua_State* L, int index);
std::string ReadStrictText(lua_State* L, int index); // raises the bad-argument error
double ReadStrictNumber(lua_State* L, int index);    // a number or numeric text, else the bad-argument error
// Numbers the engine keeps as a float (an amount, a position, an angle, a
// setting) and counts. A number that is not finite (NaN, an infinity) is
// refused: the reader gives nothing, and the function keeps what it had (a
// setter changes nothing, a query takes its "nothing found" answer). A finite
// one is held to the range of the type that keeps it (Script/Limits.h); a
// count is first truncated toward zero. Anything that is no number reads as
// 0, as ReadNumber gives it. The first refusal of each function is told
// through the "script" trace, the first bound through "data"; `function`
// names it.
std::optional<float> ScriptFloat(double value, const char* function);
std::optional<std::int32_t> CountAmount(double value, const char* function);
inline std::optional<float> ReadFloat(lua_State* L, int index, const char* function)
{
    return ScriptFloat(ReadNumber(L, index), function);
}
// As ReadFloat, for a number with a range of its own (a volume, the tempo):
// a finite one is held to low..high instead of the float's range.
std::optional<float> ScriptFloatIn(double value, float low, float high, const char* function);
inline std::optional<float> ReadFloatIn(lua_State* L, int index, float low, float high, const char* function)
{
    return ScriptFloatIn(ReadNumber(L, index), low, high, function);
}
inline std::optional<std::int32_t> ReadCountAmount(lua_State* L, int index, const char* function)
{
    return CountAmount(ReadNumber(L, index), function);
}
// Objects from scripts. A script can hand over any address (a released
// object, a number turned into a pointer, an object of another kind), so an
// argument names an object only when an engine object stands at its address
// and, for ReadObjectAs, is of the kind asked for; otherwise the reader gives
// null and the function takes its "no object" path. Never dereference a
// script's pointer read any other way.
inline IPMMObject* ReadObject(lua_State* L, int index)
{
    void* address = lua_touserdata(L, index);
    return IPMMObject::Exists(address) ? static_cast<IPMMObject*>(address) : nullptr;
}

template <class T> T* ReadObjectAs(lua_State* L, int index)
{
    IPMMObject* object = ReadObject(L, index);
    if constexpr (std::is_same_v<T, IPMMObject>) {
        return object;
    } else {
        if (!object) return nullptr;
        // Whether the object is a T, and where its T part lies, depend only on
        // its dynamic kind. The answer for the kind met last is kept: a
        // function is mostly called with objects of one kind, and the cast
        // costs several times the probe.
        static const std::type_info* lastKind = nullptr;
        static bool lastIsT = false;
        static std::ptrdiff_t lastOffset = 0;
        const std::type_info* kind = &typeid(*object);
        if (kind != lastKind) {
            T* cast = dynamic_cast<T*>(object);
            lastIsT = cast != nullptr;
            lastOffset = cast ? reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(object) : 0;
            lastKind = kind;
        }
        return lastIsT ? reinterpret_cast<T*>(reinterpret_cast<char*>(object) + lastOffset) : nullptr;
    }
}

// Result pushers.
void PushNumber(lua_State* L, double value);
void PushText(lua_State* L, const char* text); // nil for an absent text
inline void PushText(lua_State* L, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
}
inline void PushFlag(lua_State* L, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
}
void PushObject(lua_State* L, IPMMObject* object); // null allowed
void PushNewTable(lua_State* L);
// Pops the value on top of the stack into element `position` of the table
// just below it.
void SetArrayElement(lua_State* L, int position);

// An object as text and back: the signed decimal value of its full address,
// so that addresses above 4 GB survive. Engine code that names an object in a
// command parameter uses the same text.
std::string PointerToText(const IPMMObject* object);
// The leading decimal integer of the text taken as an address; null when the
// text has none.
IPMMObject* TextToPointer(const char* text);

// The frame functions that the game tables hold.
int Script_StopScript(lua_State* L);
int Script_SaveLog(lua_State* L);
int Script_ClearTimer(lua_State* L);
int Script_DoNothing(lua_State* L);
