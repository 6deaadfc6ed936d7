// Script functions of the key bindings: switching action input, rebinding
// keys, and reading and writing "Actions.cfg".
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetKeyBindingFunctions();
