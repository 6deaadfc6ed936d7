// The level's state flags, fighter deaths, the frame timer, the music and the
// list of bonuses the player holds.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetLevelStateFunctions();
