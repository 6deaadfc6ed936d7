#include "GameApi/RaceFunctions.h"

#include "GameApi/GameFunctionSupport.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"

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

int GetAICount(lua_State* L)
{
    CPGameData* data = NeedGameData("GetAICount");
    PushNumber(L, data ? static_cast<double>(data->AIPositions.size()) : 0.0);
    return 1;
}

const SPScriptFunction s_functions[] = {
    {"SetNumRounds", SetGameDataInteger<&CPGameData::NumRounds, kSetNumRounds>},
    {"GetRoundsNumber", GetGameDataInteger<&CPGameData::NumRounds, kGetRoundsNumber>},
    {"GetCurrentRound", GetGameDataInteger<&CPGameData::CurrentRound, kGetCurrentRound>},
    {"GetTime", GetTime},
    {"GetTimeBest", GetTimeBest},
    {"UpdateRoundsTime", UpdateRoundsTime},
    {"SetPlayersPanel", SetPlayersPanel},
    {"GetAICount", GetAICount},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetRaceFunctions()
{
    return s_functions;
}
