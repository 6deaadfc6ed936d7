// The followed car from scripts: its wheel and spring values, nitro, where
// it is and how fast it goes, and pushes.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetPlayerCarFunctions();
