/*
 * Builds the two script function tables that the script host receives. Each table joins its
 * families' null-terminated arrays, in the listed order, into one vector that ends with a null
 * entry. Each vector is built on its first request and kept for the rest of the run, so the
 * pointers handed out stay valid. InstallGameTables builds both tables if needed and passes them
 * to the host.
 */
#include "GameApi/GameTables.h"

#include "GameApi/CameraFunctions.h"
#include "GameApi/CombatFunctions.h"
#include "GameApi/FrameFunctions.h"
#include "GameApi/HudFunctions.h"
#include "GameApi/KeyBindingFunctions.h"
#include "GameApi/LevelFunctions.h"
#include "GameApi/LevelStateFunctions.h"
#include "GameApi/LightFunctions.h"
#include "GameApi/MissionFunctions.h"
#include "GameApi/ObjectFunctions.h"
#include "GameApi/PlayerCarFunctions.h"
#include "GameApi/ProfileFunctions.h"
#include "GameApi/RaceFunctions.h"
#include "GameApi/RecordFunctions.h"
#include "GameApi/SaveFunctions.h"
#include "GameApi/ScreenFunctions.h"
#include "GameApi/ShopFunctions.h"
#include "GameApi/SoundFunctions.h"
#include "GameApi/VehicleFunctions.h"
#include "Render/VideoFunctions.h"

#include <vector>

namespace {

using FamilyTable = const SPScriptFunction* (*)();

// The families of the first table, in registration order.
const FamilyTable s_firstFamilies[] = {
    GetFrameFunctions,
    GetLevelFunctions,
    GetRaceFunctions,
    GetMissionFunctions,
    GetShopFunctions,
    GetProfileFunctions,
    GetRecordFunctions,
    GetSaveFunctions,
    GetLevelStateFunctions,
    GetVideoFunctions,
    GetScreenFunctions,
    GetKeyBindingFunctions,
    GetHudFunctions,
    GetSoundFunctions,
    GetCameraFunctions,
    GetLightFunctions,
    GetObjectFunctions,
    GetCombatFunctions,
    GetVehicleFunctions,
    GetPlayerCarFunctions,
};

// The families with names of the second table.
const FamilyTable s_secondFamilies[] = {
    GetFrameSecondFunctions,
    GetRecordSecondFunctions,
    GetHudSecondFunctions,
};

// Each family ends at its first entry with a null name, and a family that returns null adds
// nothing. Duplicate names are all kept, in order.
template <std::size_t N> std::vector<SPScriptFunction> Join(const FamilyTable (&families)[N])
{
    std::vector<SPScriptFunction> joined;
    for (FamilyTable family : families)
        for (const SPScriptFunction* entry = family(); entry && entry->name; ++entry)
            joined.push_back(*entry);
    // Callers get only a pointer with no length, so this terminator marks the end.
    joined.push_back({nullptr, nullptr});
    return joined;
}

} // namespace

const SPScriptFunction* GetFirstGameTable()
{
    // A function-local static, initialised once even when first called from several threads. The
    // vector is never modified afterwards, so data() does not move.
    static const std::vector<SPScriptFunction> table = Join(s_firstFamilies);
    return table.data();
}

const SPScriptFunction* GetSecondGameTable()
{
    static const std::vector<SPScriptFunction> table = Join(s_secondFamilies);
    return table.data();
}

void InstallGameTables()
{
    SetGameTables(GetFirstGameTable(), GetSecondGameTable());
}
