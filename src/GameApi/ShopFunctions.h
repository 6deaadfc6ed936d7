// The shop: item records and offered items, the car set-up being edited, the
// preset set-ups, the money and the player's display car model.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetShopFunctions();

struct CarInfo;

// A set-up's eleven fields in record order: nine names, the super weapon
// count, the mine.
int PushCarInfo(lua_State* L, const CarInfo& car);
