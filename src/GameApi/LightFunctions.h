// Script functions of the level's sun and the renderer's light coefficient
// and radial-blur value.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetLightFunctions();
