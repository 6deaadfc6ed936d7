// Script functions of the view: the chase switch, the menu scene's fixed
// camera, ray casts against the level and transforms out of an object's
// frame.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetCameraFunctions();
