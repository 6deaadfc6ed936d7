// The functions of the game tables that belong to no family: StopScript,
// SaveLog, ClearTimer (ClearGlobalTimer in the second table) and the names
// that do nothing.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetFrameFunctions();
const SPScriptFunction* GetFrameSecondFunctions();
