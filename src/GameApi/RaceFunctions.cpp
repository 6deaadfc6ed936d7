#include "GameApi/RaceFunctions.h"

#include "Core/PDatorManager.h"
#include "GameApi/GameFunctionSupport.h"
#include "Level/PCamera.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"

#include <algorithm>
#include <map>
#include <string>

namespace {

constexpr int PANEL_LAPS = 10;

constexpr char kSetNumRounds[] = "SetNumRounds";
constexpr char kGetRoundsNumber[] = "GetRoundsNumber";
constexpr char kGetCurrentRound[] = "GetCurrentRound";

// The current lap's time; a lap number outside the list counts from 0.
int GetTime(lua_State* L)
{
    CPGameData* data = NeedGameData("GetTime");
    if (!data) return PushNeutral(L, "nnn");
    const int round = data->CurrentRound;
    float start = 0.0f;
    if (round >= 1 && round <= static_cast<int>(data->RoundStartTimes.size())) start = data->RoundStartTimes[round - 1];
    return PushTimeSplit(L, data->RaceClock - start);
}

// The race clock less the shortest time since the start of one of the first
// CurrentRound laps.
int GetTimeBest(lua_State* L)
{
    CPGameData* data = NeedGameData("GetTimeBest");
    if (!data) return PushNeutral(L, "nnn");
    float best = 0.0f;
    const int laps = std::min(data->CurrentRound, static_cast<int>(data->RoundStartTimes.size()));
    if (laps > 0) {
        float shortest = 100000.0f;
        for (int i = 0; i < laps; ++i) shortest = std::min(shortest, data->RaceClock - data->RoundStartTimes[i]);
        if (shortest != 100000.0f) best = shortest;
    }
    return PushTimeSplit(L, data->RaceClock - best);
}

// 40 and the start times of laps 1 to 10 as minutes, seconds, hundredths and
// whether the lap has been reached.
int UpdateRoundsTime(lua_State* L)
{
    CPGameData* data = NeedGameData("UpdateRoundsTime");
    if (!data) return PushNeutral(L, "na");
    PushNumber(L, PANEL_LAPS * 4);
    PushNewTable(L);
    int key = 1;
    for (int lap = 1; lap <= PANEL_LAPS; ++lap) {
        float start = lap <= static_cast<int>(data->RoundStartTimes.size()) ? data->RoundStartTimes[lap - 1] : 0.0f;
        SplitTime split = SplitRaceTime(start);
        for (int value : {split.Minutes, split.Seconds, split.Hundredths}) {
            PushNumber(L, value);
            SetArrayElement(L, key++);
        }
        PushFlag(L, data->CurrentRound >= lap);
        SetArrayElement(L, key++);
    }
    return 2;
}

// The racers' keys by score, lowest first; equal scores keep the order in
// which they were entered, the player ("10") last.
int SetPlayersPanel(lua_State* L)
{
    CPLevel* level = NeedLevel("SetPlayersPanel");
    CPGameData* data = NeedGameData("SetPlayersPanel");
    if (!level || !data) return 0;
    std::multimap<int, std::string> standings;
    for (const char* key : {"0", "1", "2", "3", "4"}) {
        const RacerRecord& racer = data->PlayersPanel[key];
        standings.emplace(racer.Factor * racer.Lap, key);
    }
    standings.emplace(data->PanelFactor * data->CurrentRound, "10");
    PushNewTable(L);
    int position = 1;
    for (const auto& [score, key] : standings) {
        PushText(L, key);
        SetArrayElement(L, position++);
    }
    return 1;
}

// Whether the minimap marks a car of this model for a player of these type
// bits: each side marks the other side's three models.
bool MarksCar(std::int32_t playerType, const std::string& model)
{
    if (playerType & CPPlayer::TYPE_SIDE_A)
        if (model == "gaz_3110_main" || model == "uaz" || model == "zil_130_") return true;
    if (playerType & CPPlayer::TYPE_SIDE_B)
        if (model == "audi_tt" || model == "bmw" || model == "volswagen_toureg") return true;
    return false;
}

// The minimap's screen places of the cars in AIPositions, three elements per
// car (x, y, marked), in the order of their model names. A car outside the
// map's corner is moved off screen to the right.
int GetAIPositions(lua_State* L)
{
    CPLevel* level = NeedLevel("GetAIPositions");
    CPGameData* data = NeedGameData("GetAIPositions");
    if (!level) return 0;
    if (!data) return PushNeutral(L, "na");
    const std::map<std::string, AIPosition> cars(data->AIPositions.begin(), data->AIPositions.end());
    CPGameObject* player = cars.empty() ? nullptr : NeedViewPlayer("GetAIPositions");
    CPCamera* camera = cars.empty() ? nullptr : Need(level->GetCamera(), "GetAIPositions", "camera");
    if (!cars.empty() && (!player || !camera)) return PushNeutral(L, "na");
    PushNumber(L, static_cast<double>(cars.size() * 3));
    PushNewTable(L);
    if (cars.empty()) return 2;

    const float extent = std::max(level->levelSizeX, level->levelSizeY);
    const float scale = extent > 0.0f ? 1.0f / extent : 0.0f;
    const CPPlayer* vehicle = dynamic_cast<const CPPlayer*>(player);
    const std::int32_t playerType = vehicle ? vehicle->GetPlayerType() : 0;
    const D3DXVECTOR3 origin = player->GetPosition();
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, camera->heading - 1.5707964f);
    const float width = static_cast<float>(g_nScreenWidth);
    int key = 1;
    for (const auto& [model, place] : cars) {
        const D3DXVECTOR3 offset(place.X - origin.x, origin.y - place.Y, 0.0f);
        D3DXVECTOR3 turned;
        D3DXVec3TransformCoord(&turned, &offset, &turn);
        float x = (width - 109.0f) + turned.x * scale * 100.0f * 5.0f;
        const float y = turned.y * scale * 100.0f * 5.0f + 100.0f;
        if (x < width - 205.0f || y > 200.0f) x = width + 50.0f;
        PushNumber(L, x);
        SetArrayElement(L, key++);
        PushNumber(L, y);
        SetArrayElement(L, key++);
        PushFlag(L, MarksCar(playerType, model));
        SetArrayElement(L, key++);
    }
    return 2;
}

int GetAICount(lua_State* L)
{
    CPGameData* data = NeedGameData("GetAICount");
    PushNumber(L, data ? static_cast<double>(data->AIPositions.size()) : 0.0);
    return 1;
}

const SPScriptFunction s_raceFunctions[] = {
    {"SetNumRounds", SetGameDataInteger<&CPGameData::NumRounds, kSetNumRounds>},
    {"GetRoundsNumber", GetGameDataInteger<&CPGameData::NumRounds, kGetRoundsNumber>},
    {"GetCurrentRound", GetGameDataInteger<&CPGameData::CurrentRound, kGetCurrentRound>},
    {"GetTime", GetTime},
    {"GetTimeBest", GetTimeBest},
    {"UpdateRoundsTime", UpdateRoundsTime},
    {"SetPlayersPanel", SetPlayersPanel},
    {"GetAIPositions", GetAIPositions},
    {"GetAICount", GetAICount},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetRaceFunctions()
{
    return s_raceFunctions;
}
