/*
 * Script functions over the game data's progress and records: mission and race counters, points,
 * kills, the lap time, best-time tables and their saving, and reads of global settings and timers.
 * Integer fields go through the shared GetGameDataInteger and SetGameDataInteger templates, each
 * given its script name as a constant. Two lists are exposed, one for the progress and record
 * calls and one for the score-line and difficulty calls, several of which only push fixed or
 * echoed values.
 */
#include "GameApi/RecordFunctions.h"

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "GameApi/GameFunctionSupport.h"
#include "GameApi/ShopFunctions.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"

namespace {

// Named arrays rather than literals, because a string literal cannot be a template argument.
constexpr char kGetCurrentMission[] = "GetCurrentMission";
constexpr char kSetCurrentMission[] = "SetCurrentMission";
constexpr char kGetNumRacesPassed[] = "GetNumRacesPassed";
constexpr char kSetNumRacesPassed[] = "SetNumRacesPassed";
constexpr char kGetPoints[] = "GetPoints";
constexpr char kSetPoints[] = "SetPoints";
constexpr char kGetScore[] = "GetScore";

// Named constants because the same two functions are registered twice, under the mission names and
// the race names.
constexpr lua_CFunction GetCurrentMission = GetGameDataInteger<&CPGameData::CurrentMission, kGetCurrentMission>;
constexpr lua_CFunction SetCurrentMission = SetGameDataInteger<&CPGameData::CurrentMission, kSetCurrentMission>;

int SetRoundTime(lua_State* L)
{
    CPGameData* data = NeedGameData("SetRoundTime");
    const std::optional<float> time = ReadFloat(L, 1, "SetRoundTime");
    if (!data || !time) return 0;
    // Setting the lap time also sets the race clock to it, and the lap-time reads in the race
    // functions count from that clock.
    data->RoundTime = *time;
    data->RaceClock = data->RoundTime;
    return 0;
}

int GetRoundTime(lua_State* L)
{
    CPGameData* data = NeedGameData("GetRoundTime");
    PushNumber(L, data ? data->RoundTime : 0.0f);
    return 1;
}

int ClearGameData(lua_State*)
{
    if (CPGameData* data = NeedGameData("ClearGameData")) data->Clear();
    return 0;
}

int GetRealCarInfo(lua_State* L)
{
    CPGameData* data = NeedGameData("GetRealCarInfo");
    // Without game data PushNeutral answers in place of the active car's info, so the script still
    // receives values.
    if (!data) return PushNeutral(L, "tttttttttnt");
    return PushCarInfo(L, data->ActiveCar);
}

// A table of the seven records, each {name, "mm:ss:hh"}; empty for a table
// number outside 1 to 6.
int GetRecords(lua_State* L)
{
    CPGameData* data = NeedGameData("GetRecords");
    PushNewTable(L);
    if (!data) return 1;
    // Room for the inner table and its text while both sit above the outer table.
    EnsureStack(L, 3);
    int position = 1;
    // Argument 1 picks the table of records; each entry becomes a two-element table placed at the
    // next position of the outer one.
    for (const auto& [name, time] : data->GetRecords(ReadInteger(L, 1))) {
        PushNewTable(L);
        PushText(L, name);
        SetArrayElement(L, 1);
        PushText(L, time);
        SetArrayElement(L, 2);
        // The inner table, now on top, becomes the next element of the outer table.
        SetArrayElement(L, position++);
    }
    return 1;
}

int CheckPlayerRecords(lua_State* L)
{
    CPGameData* data = NeedGameData("CheckPlayerRecords");
    // False without game data; otherwise whatever the game data's check for that table answers.
    PushFlag(L, data && data->CheckPlayerRecords(ReadInteger(L, 1)));
    return 1;
}

// True when the best times were written.
int SaveScore(lua_State* L)
{
    CPGameData* data = NeedGameData("SaveScore");
    PushFlag(L, data && data->SaveScores());
    return 1;
}

// The score-line names keep nothing.
int AddScore(lua_State* L)
{
    // Echoes argument 1 back as a number.
    PushNumber(L, ReadNumber(L, 1));
    return 1;
}

int IsInTable(lua_State* L)
{
    // Answers false for any argument.
    PushFlag(L, false);
    return 1;
}

int SetScoreLine(lua_State*)
{
    return 0;
}

int GetScoreLine(lua_State* L)
{
    return PushNeutral(L, "tn");
}

int GetCheckpointTime(lua_State* L)
{
    CPLevel* level = NeedLevel("GetCheckpointTime");
    // No level means no values at all, unlike most reads here, which push a neutral answer.
    if (!level) return 0;
    // The checkpoint time goes out split, as the lap-time reads in the race functions do.
    return PushTimeSplit(L, level->checkpointTime);
}

int GetFullTime(lua_State* L)
{
    // The global running total, pushed unsplit as a single number.
    PushNumber(L, g_dTotalTime);
    return 1;
}

int SetDifficult(lua_State* L)
{
    CPGameData* data = NeedGameData("SetDifficult");
    if (!data) return 0;
    // The flag is stored first, then LoadDifficulty is called on every set, even when the flag did
    // not change.
    data->Difficult = ReadFlag(L, 1);
    data->LoadDifficulty();
    return 0;
}

int GetDifficulty(lua_State* L)
{
    // Reads the global that SetDifficulty in the profile functions writes, not the Difficult that
    // SetDifficult sets.
    PushFlag(L, g_nCamSpeed != 0);
    return 1;
}

int IsInverted(lua_State* L)
{
    // Pushed as the raw integer, not a flag, unlike IsWeather.
    PushNumber(L, g_nInvert);
    return 1;
}

int IsWeather(lua_State* L)
{
    PushFlag(L, g_nWeather != 0);
    return 1;
}


// GetCurrentRace and SetCurrentRace reuse the mission functions, so both names share
// CurrentMission, and GetScore reads Kills.
const SPScriptFunction s_first[] = {
    {"GetCurrentMission", GetCurrentMission},
    {"SetCurrentMission", SetCurrentMission},
    {"GetCurrentRace", GetCurrentMission},
    {"SetCurrentRace", SetCurrentMission},
    {"GetNumRacesPassed", GetGameDataInteger<&CPGameData::NumRacesPassed, kGetNumRacesPassed>},
    {"SetNumRacesPassed", SetGameDataInteger<&CPGameData::NumRacesPassed, kSetNumRacesPassed>},
    {"ClearGameData", ClearGameData},
    {"GetRecords", GetRecords},
    {"CheckPlayerRecords", CheckPlayerRecords},
    {"SaveScore", SaveScore},
    {"SetRoundTime", SetRoundTime},
    {"GetRoundTime", GetRoundTime},
    {"GetFullTime", GetFullTime},
    {"GetCheckpointTime", GetCheckpointTime},
    {"GetPoints", GetGameDataInteger<&CPGameData::Points, kGetPoints>},
    {"SetPoints", SetGameDataInteger<&CPGameData::Points, kSetPoints>},
    {"IsWeather", IsWeather},
    {"IsInverted", IsInverted},
    {"GetScore", GetGameDataInteger<&CPGameData::Kills, kGetScore>},
    {"GetRealCarInfo", GetRealCarInfo},
    {nullptr, nullptr},
};

// Handed out by GetRecordSecondFunctions, apart from the first list.
const SPScriptFunction s_second[] = {
    {"AddScore", AddScore},           {"IsInTable", IsInTable},         {"SetScoreLine", SetScoreLine},
    {"GetScoreLine", GetScoreLine},   {"SetDifficult", SetDifficult},   {"GetDifficulty", GetDifficulty},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetRecordFunctions()
{
    return s_first;
}

const SPScriptFunction* GetRecordSecondFunctions()
{
    return s_second;
}
