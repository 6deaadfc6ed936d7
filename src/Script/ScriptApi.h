// What every script function shares: the registration tables, the argument
// readers, the result pushers and the way engine objects travel to scripts.
//
// Engine objects reach scripts as light userdata holding the address of the
// object's IPMMObject part; a light userdata keeps nothing alive. Functions
// read it back with ReadObject and cast down to the kind they expect.
#pragma once

#include "lua.hpp"

#include <cstdint>
#include <string>

class IPMMObject;

// One registered name. A table is an array ended by an entry with a null name.
struct SPScriptFunction {
    const char* name;
    lua_CFunction function;
};

// The engine's own functions, registered first in every script state.
const SPScriptFunction* GetEngineTable();

// The two game tables, registered after the engine table, first then second.
// The game side installs its tables before the scripts are loaded; until then
// the defaults hold the frame functions below. A null table registers nothing.
void SetGameTables(const SPScriptFunction* first, const SPScriptFunction* second);
const SPScriptFunction* GetDefaultFirstGameTable();
const SPScriptFunction* GetDefaultSecondGameTable();

// Functions of areas above the script host that are not in the game tables
// yet: each table is registered after the game tables, once however often it
// is added.
void AddAreaFunctions(const SPScriptFunction* table);

// Stores every entry of the engine table, of both game tables and of the
// areas' tables as a global C function. A later entry of the same name
// replaces the earlier one.
void RegisterScriptFunctions(lua_State* L);

// Argument readers. Index 1 is the first argument.
double ReadNumber(lua_State* L, int index);        // non-numbers read as 0
std::int32_t ReadInteger(lua_State* L, int index); // truncated toward zero
bool ReadFlag(lua_State* L, int index);            // only nil and false are false
const char* ReadText(lua_State* L, int index);     // null when not text or a number
std::string ReadTextOrEmpty(lua_State* L, int index);
std::string ReadStrictText(lua_State* L, int index); // raises the bad-argument error
// null when not a userdata
inline IPMMObject* ReadObject(lua_State* L, int index)
{
    return static_cast<IPMMObject*>(lua_touserdata(L, index));
}

template <class T> T* ReadObjectAs(lua_State* L, int index)
{
    return static_cast<T*>(ReadObject(L, index));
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
