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
// and the mission time. A count or a time that is not finite reads as 0 (an
// untimed mission; the level holds its counts to what it has).
int InitLevel(lua_State* L)
{
    ::InitLevel(ReadGameText(L, 1), ReadFlag(L, 2), ReadFlag(L, 3), ReadCountAmount(L, 4, "InitLevel").value_or(0),
                ReadFlag(L, 5), ReadCountAmount(L, 6, "InitLevel").value_or(0),
                ReadFloat(L, 7, "InitLevel").value_or(0.0f));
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
    if (!level || !data) return 0;
    // The product of two floats is exact in a double: rounded once, it is
    // the float product, held to the float's range.
    const std::optional<float> time = ReadFloat(L, 1, "SetLevelTime");
    const std::optional<float> limit =
        time ? ScriptFloat(static_cast<double>(*time) * data->Coefficients[3], "SetLevelTime") : std::nullopt;
    if (limit) level->levelTimeLimit = *limit;
    return 0;
}

int SetCarsCount(lua_State* L)
{
    CPLevel* level = NeedLevel("SetCarsCount");
    const std::optional<std::int32_t> count = ReadCountAmount(L, 1, "SetCarsCount");
    if (level && count) level->SetCarsCount(*count);
    return 0;
}

int SetPlaceToFinish(lua_State* L)
{
    CPLevel* level = NeedLevel("SetPlaceToFinish");
    const std::optional<std::int32_t> place = ReadCountAmount(L, 1, "SetPlaceToFinish");
    if (level && place) level->placeToFinish = *place;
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
