// Save games: saving, loading, emptying a slot and listing the slots.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetSaveFunctions();
