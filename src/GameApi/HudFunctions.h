// Script functions of the heads-up display: the per-frame refreshers that
// show the weapons, life, charges, bars, time and score on the HUD screen,
// and the element functions the HUD scripts use (sizes, cursors, fonts).
#pragma once

#include "Script/ScriptApi.h"

#include <cstdint>

class CPGameObject;

// What the display reads of the vehicle the camera follows.
struct SPHudVehicleState {
    float damage = 0;              // 100 or more: destroyed
    std::int32_t currentSlot = -1; // -1: no weapon
    float ammunition[3] = {};      // fraction left in each slot, 0 to 1
    float overheat = 0;            // 0 to 1
    std::int32_t shotKind = -1;    // of the mounted weapon, 0 to 9
};

// The player vehicle's side installs a source. Without one no object is a
// vehicle: no weapon is selected, the bars stay empty and the cursor stays.
class IPHudVehicleSource {
public:
    virtual ~IPHudVehicleSource() = default;
    // False when the object is not a player vehicle.
    virtual bool ReadHudState(CPGameObject* object, SPHudVehicleState& state) = 0;

    static IPHudVehicleSource* Instance() { return s_instance; }
    static void SetInstance(IPHudVehicleSource* source) { s_instance = source; }

private:
    static inline IPHudVehicleSource* s_instance = nullptr;
};

// The source over the level's player vehicles (`CPPlayer`): the first
// mount's slot and shot kind, the loadout's ammunition, the overheat and the
// damage. The shell installs it at start; any other object is no vehicle.
IPHudVehicleSource& GetPlayerHudSource();

const SPScriptFunction* GetHudFunctions();
// SetCursor and GetWindowPosition: the second game table's.
const SPScriptFunction* GetHudSecondFunctions();
