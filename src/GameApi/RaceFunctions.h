// Race laps, lap times and the players panel's standings.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetRaceFunctions();
