/*
 * Script functions for the profile held in the game data: loading and creating the player's
 * profile, reading and writing the player and profile names, fetching the level's followed
 * vehicle, and the difficulty values. Most calls first ask NeedGameData or NeedLevel and still
 * push a neutral answer when that is absent, so a script always gets its expected number of
 * results.
 */
#include "GameApi/ProfileFunctions.h"

#include "Core/PDatorManager.h"
#include "GameApi/GameFunctionSupport.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "World/PGameObject.h"

namespace {

int InitPlayer(lua_State*)
{
    if (CPGameData* data = NeedGameData("InitPlayer")) data->LoadPlayer();
    return 0;
}

// A new profile is always written to the first slot's file; true when it
// was written.
int NewPlayer(lua_State* L)
{
    CPGameData* data = NeedGameData("NewPlayer");
    // The name is stored even when the write below fails; without game data nothing is stored and
    // false is pushed.
    if (data) data->PlayerName = ReadGameText(L, 1);
    PushFlag(L, data && data->WriteSaveFile("save0.sav"));
    return 1;
}

int SetPlayerName(lua_State* L)
{
    // Assigns the field directly, while SetProfileName goes through the game data's setter.
    if (CPGameData* data = NeedGameData("SetPlayerName")) data->PlayerName = ReadGameText(L, 1);
    return 0;
}

// Without an argument the profile's car model; with one, the model name of
// that vehicle (not its object's name), or empty text for anything but a
// vehicle.
int GetPlayerName(lua_State* L)
{
    // Any first argument, even an explicit nil, selects the vehicle form, so a non-vehicle gives
    // empty text rather than the profile's model.
    if (lua_gettop(L) >= 1) {
        const CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1);
        PushText(L, vehicle ? vehicle->modelName : std::string());
        return 1;
    }
    CPGameData* data = NeedGameData("GetPlayerName");
    PushText(L, data ? data->PlayerName : std::string());
    return 1;
}

int SetProfileName(lua_State* L)
{
    if (CPGameData* data = NeedGameData("SetProfileName")) data->SetProfileName(ReadGameText(L, 1));
    return 0;
}

int GetProfileName(lua_State* L)
{
    CPGameData* data = NeedGameData("GetProfileName");
    PushText(L, data ? data->ProfileName : std::string());
    return 1;
}

int GetPlayer(lua_State* L)
{
    CPLevel* level = NeedLevel("GetPlayer");
    // With no level the null object is pushed, so the script still receives one value.
    PushObject(L, level ? level->viewPlayer : nullptr);
    return 1;
}

int SetDifficulty(lua_State* L)
{
    // Writes the global that GetDifficulty in the record functions reads back as a flag, not the
    // game data's Difficult that GetDifficult reports.
    g_nCamSpeed = ReadInteger(L, 1);
    return 0;
}

int GetDifficult(lua_State* L)
{
    CPGameData* data = NeedGameData("GetDifficult");
    // Any true Difficult reads as 1, and missing game data reads as 0.
    PushNumber(L, data && data->Difficult ? 1 : 0);
    return 1;
}

const SPScriptFunction s_profileFunctions[] = {
    {"InitPlayer", InitPlayer},
    {"NewPlayer", NewPlayer},
    {"SetPlayerName", SetPlayerName},
    {"GetPlayerName", GetPlayerName},
    {"SetProfileName", SetProfileName},
    {"GetProfileName", GetProfileName},
    {"GetPlayer", GetPlayer},
    {"SetDifficulty", SetDifficulty},
    {"GetDifficult", GetDifficult},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetProfileFunctions()
{
    return s_profileFunctions;
}
