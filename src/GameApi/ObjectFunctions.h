// Game objects from scripts: finding, showing, cloning, animating, pushing
// and placing them, the rotations and aiming geometry of scripted opponents
// and effects, and walks along the level's path.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetObjectFunctions();
