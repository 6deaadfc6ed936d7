// Level values that scripts set and read around a level's life: time limit,
// traffic, kills, the any-key flag, the level size and the loading screen.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetLevelFunctions();
