/*
 * Checks how the game's script functions are bound into Lua. Each test installs the game tables,
 * opens a fresh Lua state, registers the functions into it, then reads the state back. The two
 * game tables must hold exactly the names in kFirst and kSecond, and each name must be a global
 * bound to a C function. Some names must resolve to one shared C function, while some similar
 * names must not. Across the engine table and both game tables, a name may appear only once, with
 * three exemptions. TearDown closes the state and puts the default tables back.
 */
#include "GameApi/GameTables.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Walks a table until the entry whose name is null, so the table must end with such an entry or
// the loop reads past it. A set is returned, so a name listed twice in one table counts once here;
// such repeats are caught by the map count in NoNameIsRegisteredTwice.
std::set<std::string> TableNames(const SPScriptFunction* table)
{
    std::set<std::string> names;
    for (; table->name; ++table) names.insert(table->name);
    return names;
}

// The names of the second table; every other game function is in the first.
const std::set<std::string> kSecond = {"ClearGlobalTimer", "AddScore",     "IsInTable",    "SetScoreLine",
                                       "GetScoreLine",     "SetDifficult", "GetDifficulty", "SetCursor",
                                       "GetWindowPosition"};

// Compared for exact equality with the first table. A function added to or removed from that table
// must be added to or removed from this set too; the same holds for kSecond and the second table.
const std::set<std::string> kFirst = {
    "StopScript", "SaveLog", "ClearTimer", "SetBrightness", "DumpAIInfo", "CreateArrow", "DrawArrow",
    "SetLevelTransportCount", "SetLevelTime", "SetCarsCount", "SetPlaceToFinish", "SetKills", "SetAnyKey",
    "IsSingleMode", "GetLevelSize", "InitWarning", "SetNumRounds", "GetRoundsNumber", "GetCurrentRound", "GetTime",
    "GetTimeBest", "UpdateRoundsTime", "SetPlayersPanel", "GetAIPositions", "GetAICount", "LoadMissionInfo", "GetCheckPointInfo",
    "GetCheckPointsCount", "ChangeCheckpointPosition", "SetBonus", "AddEnemy", "GetPositionForEnemy",
    "GetEnemyType", "IsEnemySourceNear", "GetEnemyData", "GetWeaponInfo", "GetMineInfo", "GetSuperWeaponInfo",
    "GetBumperInfo", "GetEquipmentInfo", "GetArmorInfo", "GetEngineInfo", "IsValidGameDataName", "GetWeaponNames",
    "GetMineNames", "GetSuperWeaponNames", "GetBumperNames", "GetEquipmentNames", "GetArmorNames",
    "GetEngineNames", "GetCarInfo", "SetCarInfo", "CommitCarSettings", "AutoSetting", "GetActiveCar", "SetMoney",
    "GetMoney", "InitPlayer", "NewPlayer", "SetPlayerName", "GetPlayerName", "SetProfileName", "GetProfileName",
    "GetPlayer", "SetDifficulty", "GetDifficult", "GetCurrentMission", "SetCurrentMission", "GetCurrentRace",
    "SetCurrentRace", "GetNumRacesPassed", "SetNumRacesPassed", "ClearGameData", "GetRecords",
    "CheckPlayerRecords", "SaveScore", "SetRoundTime", "GetRoundTime", "GetFullTime", "GetCheckpointTime",
    "GetPoints", "SetPoints", "IsWeather", "IsInverted", "GetScore", "GetRealCarInfo", "SaveGame", "LoadGame",
    "DeleteSave", "GetSaves", "AddBonus", "EraseBonus", "GetBonusList", "GetBonusesCount", "ClearBonuses",
    "ClearLevelTimers", "SetUpdateTime", "SetLevelStarted", "IsLevelStarted", "IsLevelFailed", "IsRaceStarted",
    "StopPlayingMusic", "SetReversed", "SetFighterDead", "StopGlobalTimer", "StartGlobalTimer", "PlayVideo",
    "PlayVideoNoSound", "PlayVideo1", "StopVideo", "StopVideo1",
    // Screens, key bindings, the heads-up display, sounds and settings, the view and the sun.
    "CreateInterface", "ActivateInterface", "SilentActivateInterface", "DeactivateInterface", "DeactivateObject",
    "UpdateInterface", "UpdateInterfaceBuffers", "SetWindowVisible", "SetWindowPosition", "SetWindowPositionShop",
    "SetTextPosition", "GetTextPosition", "SetText", "SetTextString", "SetEditBoxText", "EditBoxProcessKey",
    "EditBoxTextLength", "GetEditBoxText", "DrawInterfaceArrow", "IMenuRight", "IMenuLeft", "SetLensFlare",
    "SetActions", "SaveActions", "UpdateActions", "LoadActions", "GetActionNames", "SetAction", "SetAssignKey",
    "GetActionList", "SetGameActions",
    "SetFont", "SetFontString", "DeselectCurrentButton", "SetWindowSize", "GetWindowSize", "GetCursor",
    "EngineState", "UpdateScore", "UpdateTime", "InitGameInterface", "UpdateGameInterface", "GetFov1", "GetFov2",
    "PlaySpecialSound", "PlaySpecialSound3D", "PlaySpecialSoundContinue", "StopSpecialSound",
    "IsSpecialSoundPlaying", "UpdateSoundPosition", "StopSounds", "PlayMusicNoLoop", "GetMusicName",
    "GetSoundVolume", "SetSoundVolume", "GetMusicVolume", "SetMusicVolume", "GetMouse", "SetMouse",
    "GetBrightness", "GetCurrentResolution", "GetDisplaySize", "SetMotionBlur", "SetTemp", "GetTemp", "SetChase",
    "SetDefaultCamera", "CrossPlayerRay", "TransformPoint", "TransformDir", "GetCameraPlayer", "GetLight",
    "SetLight", "SetLightCoeff", "SetRadialBlur", "SetCameraPos", "SetCameraZAngle", "SetCamera", "SetFOV",
    "GetCameraPositions", "GetCameraZAngle", "ChangeGameCamera", "SetCameraPlayer", "TransformIntoScreen",
    "CheckVisible", "GetHelthBarCoord", "CrossInterfaceRay",
    // Objects, geometry and paths, the followed car, vehicles and combat.
    "FindObject", "SetObjectVisible", "IsNull", "Clone", "StartAnimation", "IsRigid", "Jump", "AddPSystem",
    "GetObjectSpeed", "GetObjectVelocity", "GetPhysicsTiming", "GetShakeTiming", "SetPosition", "GetPosition", "GetBBoxInfo", "SetRotation",
    "GetRotationQuat", "SetRotationQuat", "SetTransformAndAngle", "SetPosTransformAndAngle",
    "SetDirTransformAndAngle", "GetTargetXZAngles", "IsInConus", "CheckIntersection", "GetSplineLineCount",
    "GetSplineLinePoint", "GetClosestLineCenter", "Shot", "Explosion", "DirectionalExplosion", "SmartBomb",
    "SetMaxAbilityCount", "GetPlayerMana", "SetPlayerMana", "SetPlayerType", "GetPlayerDirection", "GetPlayerMass",
    "IsPlayerMovingBackwards", "GetPlayerSplineAngle", "SetCarButtons", "Pup", "Pdown", "Pleft", "Pright",
    "GetWheelLength", "SetWheelLength", "SetFlyParameters", "IsPlayerMoveForward", "GetSpring1", "SetSpring1", "GetSpring2", "SetSpring2", "GetNitro",
    "IsNitro", "PlayerApplyImpulse", "GetPlayerPosition", "GetPlayerSpeed", "GetPlayerSlide", "SetWeaponPos", "DamagePlayer",
    "IsDead", "IsDamageMsg", "SetMineShot", "PlayerShot", "KillPlayer", "ApplyImpulse", "StopPlayerCar", "DrawLine",
    "UpdateFlame", "StartLighting", "UpdateTrasser", "SetCarParams", "PlayerNitro", "ActivateAbilities", "SetShot",
    "SetShot2", "SetPrevWeapon", "SetNextWeapon", "SetCurrentWeapon", "GetPlayerDamage", "GetAIDamage",
    "IsPlayerDead", "SetTimeBonus", "LockPlayer", "LockPlayers", "ThrowPlayer", "GetPlayerDirectionAI",
    "GetPlayerSpeedAI", "PlayerNitroAI", "SetAbilitiesCount", "SetAbilitiesCountAI", "ActivateAbilitiesAI",
    "IsLightLeft", "IsDarkLeft", "GetNearestBrennicPlayer", "GetNearestTolvanePlayer", "IsInVessen", "Spawn",
    "SetBrake",
    // The level's lifecycle, mission end and cut-scene state.
    "InitLevel", "StartLevel", "StopLevel", "DeleteLevel", "SetLevelFailed", "ShowCheckPoint", "IsWin",
    "IsCameraStarted", "SetTransformCamera"};

// Owns one Lua state per test, so every test starts from freshly installed game tables and a state
// holding only the registered functions.
class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Order matters here: the tables are installed before the state is created and the
        // functions are registered into it.
        InstallGameTables();
        L = luaL_newstate();
        RegisterScriptFunctions(L);
    }
    void TearDown() override
    {
        // Closes the state first, then restores the default first and second tables so the next
        // test, in this file or another, starts from the defaults.
        lua_close(L);
        SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
    }
    // Returns the C function bound to a global name. It returns nullptr when the global is absent
    // (nil) or holds anything other than a C function. The pushed value is popped, so every call
    // leaves the Lua stack as it found it.
    lua_CFunction Global(const char* name)
    {
        lua_getglobal(L, name);
        lua_CFunction f = lua_iscfunction(L, -1) ? lua_tocfunction(L, -1) : nullptr;
        lua_pop(L, 1);
        return f;
    }
    lua_State* L = nullptr;
};

// Both tables must match their expected sets exactly, and every expected name must then be
// reachable as a C function global. The name is streamed into the failure message so a missing one
// is identified.
TEST_F(Registration, EveryNameIsACFunctionOfItsTable)
{
    EXPECT_EQ(TableNames(GetFirstGameTable()), kFirst);
    EXPECT_EQ(TableNames(GetSecondGameTable()), kSecond);
    for (const std::set<std::string>* names : {&kFirst, &kSecond})
        for (const std::string& name : *names) EXPECT_NE(Global(name.c_str()), nullptr) << name;
}

// Names grouped here are aliases: each must yield the same C function pointer as the group's first
// name, so ClearTimer in the first table and ClearGlobalTimer in the second compare equal. The
// Difficult and Difficulty spellings are split between the two tables and must stay bound to
// different functions.
TEST_F(Registration, SharedNamesAreOneFunction)
{
    const std::vector<std::vector<const char*>> shared = {
        {"ClearTimer", "ClearGlobalTimer"},
        {"GetCurrentMission", "GetCurrentRace"},
        {"SetCurrentMission", "SetCurrentRace"},
        {"SetBrightness", "DumpAIInfo", "CreateArrow", "DrawArrow"},
    };
    for (const auto& group : shared)
        for (const char* name : group) EXPECT_EQ(Global(name), Global(group.front())) << name;
    EXPECT_NE(Global("SetDifficult"), Global("SetDifficulty"));
    EXPECT_NE(Global("GetDifficult"), Global("GetDifficulty"));
}

// Within and across the engine table and the two game tables, a name stands
// once, but for the few that several tables share on purpose.
TEST_F(Registration, NoNameIsRegisteredTwice)
{
    // Only these names may be counted more than once. Every other name, whether repeated inside
    // one table or across the engine and game tables, must reach a count of exactly one.
    const std::set<std::string> sharedOnPurpose = {"DeactivateObject", "SetCursor", "GetWindowPosition"};
    std::map<std::string, int> seen;
    // Each table is walked to its null-name terminator, as in TableNames, but into a map so
    // repeats are counted instead of merged.
    for (const SPScriptFunction* table : {GetEngineTable(), GetFirstGameTable(), GetSecondGameTable()})
        for (; table->name; ++table) ++seen[table->name];
    for (const auto& [name, count] : seen) {
        if (!sharedOnPurpose.count(name)) {
            EXPECT_EQ(count, 1) << name;
        }
    }
}

} // namespace
