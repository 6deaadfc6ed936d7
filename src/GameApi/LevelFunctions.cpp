#include "GameApi/LevelFunctions.h"

#include "GameApi/GameFunctionSupport.h"
#include "Level/LevelLifecycle.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Render/PRender.h"

#include <algorithm>

namespace {

constexpr char kSetLevelTransportCount[] = "SetLevelTransportCount";
constexpr char kSetKills[] = "SetKills";

// The level name, single mode, reversed, cars per lane group, night, lanes
// and the mission time.
int InitLevel(lua_State* L)
{
    ::InitLevel(ReadGameText(L, 1), ReadFlag(L, 2), ReadFlag(L, 3), ReadInteger(L, 4), ReadFlag(L, 5),
                ReadInteger(L, 6), static_cast<float>(ReadNumber(L, 7)));
    return 0;
}

int StartLevel(lua_State*)
{
    if (NeedLevel("StartLevel")) ::StartLevel();
    return 0;
}

int StopLevel(lua_State*)
{
    if (NeedLevel("StopLevel")) ::StopLevel();
    return 0;
}

int DeleteLevel(lua_State*)
{
    ::DeleteLevel();
    return 0;
}

int SetLevelTime(lua_State* L)
{
    CPLevel* level = NeedLevel("SetLevelTime");
    CPGameData* data = NeedGameData("SetLevelTime");
    if (level && data) level->levelTimeLimit = static_cast<float>(ReadNumber(L, 1)) * data->Coefficients[3];
    return 0;
}

int SetCarsCount(lua_State* L)
{
    if (CPLevel* level = NeedLevel("SetCarsCount")) level->SetCarsCount(ReadInteger(L, 1));
    return 0;
}

int SetPlaceToFinish(lua_State* L)
{
    if (CPLevel* level = NeedLevel("SetPlaceToFinish")) level->placeToFinish = ReadInteger(L, 1);
    return 0;
}

int SetAnyKey(lua_State*)
{
    if (CPLevel* level = NeedLevel("SetAnyKey")) level->anyKey = 1;
    return 0;
}

int IsSingleMode(lua_State* L)
{
    CPLevel* level = NeedLevel("IsSingleMode");
    PushFlag(L, level && level->singleMode);
    return 1;
}

int GetLevelSize(lua_State* L)
{
    CPLevel* level = NeedLevel("GetLevelSize");
    if (!level) return PushNeutral(L, "nn");
    PushNumber(L, level->levelSizeX);
    PushNumber(L, level->levelSizeY);
    return 2;
}

// The bar shows a percentage; anything outside 0 to 100 is held at the ends.
int InitWarning(lua_State* L)
{
    if (CPRender* render = Need(GetRender(), "InitWarning", "renderer"))
        render->DrawLoadingScreen(std::clamp(ReadInteger(L, 1), 0, 100));
    return 0;
}

const SPScriptFunction s_levelFunctions[] = {
    {"InitLevel", InitLevel},
    {"StartLevel", StartLevel},
    {"StopLevel", StopLevel},
    {"DeleteLevel", DeleteLevel},
    {"SetLevelTransportCount", SetGameDataInteger<&CPGameData::LevelTransportCount, kSetLevelTransportCount>},
    {"SetLevelTime", SetLevelTime},
    {"SetCarsCount", SetCarsCount},
    {"SetPlaceToFinish", SetPlaceToFinish},
    {"SetKills", SetGameDataInteger<&CPGameData::Kills, kSetKills>},
    {"SetAnyKey", SetAnyKey},
    {"IsSingleMode", IsSingleMode},
    {"GetLevelSize", GetLevelSize},
    {"InitWarning", InitWarning},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetLevelFunctions()
{
    return s_levelFunctions;
}
