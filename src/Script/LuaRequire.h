// Lua 5.0's `require`, which the game's scripts may call: 5.1 keeps it in its
// package library, which the script host does not open.
#pragma once

struct lua_State;

// Defines the global `require` and the empty global table `_LOADED`.
//
// require(name) answers `_LOADED[name]` when that is true (not nil or false).
// Otherwise it tries the file names that the template in the global
// `LUA_PATH` gives ("?;?.lua" when it is not set): the template's entries are
// separated by ";" and every "?" stands for the name. Each is read through
// the engine's file layer, as the scripts are: a data path below the game
// folder, the loose file first, then the pack archives; nothing outside the
// game folder is opened. The first that reads is run with `_REQUIREDNAME` set
// to the name; its result (true when it gives nil) is stored in
// `_LOADED[name]` and returned. Errors, as Lua 5.0 words them:
//   could not load package `name' from path `template'   (no file reads)
//   error loading package `name' (message)              (it does not compile)
//   loop requiring package `name'   (required again while it runs: itself or
//                                    through another package)
// and an error the package raises while it runs, unchanged. A package that
// failed is tried afresh by the next require. Call after the base library is
// open.
void OpenLua50Require(lua_State* L);
