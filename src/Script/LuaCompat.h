// The game's scripts were written for Lua 5.0; the host runs them on Lua 5.1.
// These cover the differences the scripts can meet.
#pragma once

#include <cstddef>
#include <string>

struct lua_State;

// Replaces table.getn, table.setn, table.insert, table.remove and unpack with
// their Lua 5.0 forms: a numeric field "n" gives the size of a table and setn
// writes it, otherwise a size set with setn is kept aside, otherwise the
// elements are counted. Call after the table library is open.
void OpenLua50Compat(lua_State* L);

// Lua 5.0 let [[ ... ]] long strings and --[[ ... ]] comments nest; 5.1
// refuses a nested [[. Each long bracket whose body holds a nested [[ is
// rewritten with the level-n brackets [=[ ... ]=] of 5.1, the level chosen
// so that the body cannot close it early. Text without nesting comes back
// unchanged, as does everything after an unfinished long bracket.
std::string ConvertNestedLongStrings(const char* text, std::size_t size);
