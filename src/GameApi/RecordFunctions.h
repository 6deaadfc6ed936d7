// Progress, points, best-time tables, the lap time setting, the checkpoint
// and running times, and the difficulty and display settings.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetRecordFunctions();
const SPScriptFunction* GetRecordSecondFunctions();
