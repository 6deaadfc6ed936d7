// Script functions that make interface screens and change their elements by
// name: windows, texts, edit boxes, the menu focus and the level's lens flare.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetScreenFunctions();
