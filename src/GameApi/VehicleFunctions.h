// Vehicles from scripts: direction, mass and path angle of the followed car,
// the abilities and mana of the game database, and the live tuning of the
// followed car's parameters.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetVehicleFunctions();
