// Firing and damage from scripts: shots and explosions by name, the super
// weapon, and the weapons, damage and abilities of vehicles.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetCombatFunctions();
