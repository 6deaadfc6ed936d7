// The profile: its name, the player's car model, the difficulty and the
// player vehicle of the running level.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetProfileFunctions();
