// The engine script functions on game objects: placing, showing, animating,
// activating and drawing them, and the screen fade.
#pragma once

#include "Script/ScriptApi.h"

// Adds the table to the engine functions of every script state loaded after.
void RegisterObjectEngineFunctions();

// DeactivateObject(object): the game tables register it under other names too.
int Script_DeactivateObject(lua_State* L);
