// The game's scripts were written for Lua 5.0; the host runs them on Lua 5.1.
// These cover the differences the scripts can meet.
#pragma once

#include <cstddef>
#include <string>

struct lua_State;

// Replaces table.getn, table.setn, table.insert, table.remove and unpack with
// their Lua 5.0 forms: a numeric field "n" gives the size of a table and setn
// writes it, otherwise a size set with setn is kept aside, otherwise the
// elements are counted. table.concat, table.sort and table.foreachi take
// their length by the same rule. collectgarbage takes 5.0's limit in kilobytes. Also defines the global
// __forin that converted sources call (below). Call after the table library is open.
void OpenLua50Compat(lua_State* L);

// Prepares the text of a Lua 5.0 chunk for the 5.1 loader; the line numbers
// stay as they were.
// - Lua 5.0 let [[ ... ]] long strings and --[[ ... ]] comments nest; 5.1
//   refuses a nested [[. Each long bracket whose body holds a nested [[ is
//   rewritten with the level-n brackets [=[ ... ]=] of 5.1, the level chosen
//   so that the body cannot close it early.
// - Lua 5.0 still ran "for k, v in t do" over a table t with next. The
//   expression list of every generic for is passed through the global
//   __forin, which turns a table into next, t and hands anything else back
//   unchanged. A list holding a function body is left alone.
// Text that needs neither comes back unchanged, as does a precompiled chunk
// and everything after an unfinished long bracket.
std::string ConvertLua50Source(const char* text, std::size_t size);
