// Script functions of the named sounds, the music and the settings the
// options menu shows: volumes, mouse speed, brightness, screen width,
// motion blur and the game tempo.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetSoundFunctions();
