// The mission's checkpoint and enemy-source data: what to spawn, where, and
// whether a destroyed enemy drops a bonus.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetMissionFunctions();
