/*
 * Script functions over level state held in the game data and the level: started, failed and won
 * flags, checkpoints, race and reversal switches, fighter deaths, the frame timer, music and the
 * bonus list. Setters look up their level or game data with NeedLevel or NeedGameData and do
 * nothing when it is absent. Most readers then answer false or 0, while IsLevelFailed answers true
 * without a level. StopGlobalTimer and StartGlobalTimer form a pair: the second restarts the timer
 * where the task kernel still lists it, or adds it again.
 */
#include "GameApi/LevelStateFunctions.h"

#include "Core/PGlobalTimer.h"
#include "Core/PTaskManager.h"
#include "GameApi/GameFunctionSupport.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Sound/PMusic.h"

#include <algorithm>

namespace {

int SetLevelStarted(lua_State* L)
{
    if (CPGameData* data = NeedGameData("SetLevelStarted")) data->LevelStarted = ReadFlag(L, 1);
    return 0;
}

int IsLevelStarted(lua_State* L)
{
    CPGameData* data = NeedGameData("IsLevelStarted");
    PushFlag(L, data && data->LevelStarted);
    return 1;
}

// Without a level the mission counts as failed.
int IsLevelFailed(lua_State* L)
{
    CPLevel* level = GetLevel();
    PushFlag(L, !level || level->levelFailed);
    return 1;
}

// Won or failed once; later calls change nothing.
int SetLevelFailed(lua_State* L)
{
    if (CPLevel* level = NeedLevel("SetLevelFailed")) level->FinishMission(ReadFlag(L, 1));
    return 0;
}

int ShowCheckPoint(lua_State*)
{
    if (CPLevel* level = NeedLevel("ShowCheckPoint")) level->NextCheckpoint();
    return 0;
}

// A won mission counts while its closing shots can still play: not after the
// level's stop, which drops the shot queue.
int IsWin(lua_State* L)
{
    CPLevel* level = GetLevel();
    PushFlag(L, level && level->cameraSequence && level->levelWon);
    return 1;
}

int IsCameraStarted(lua_State* L)
{
    CPLevel* level = GetLevel();
    PushFlag(L, level && level->IsCameraSequencePlaying());
    return 1;
}

int IsRaceStarted(lua_State* L)
{
    CPLevel* level = NeedLevel("IsRaceStarted");
    if (!level) return 0;
    // raceStarted is an integer, so any nonzero value reads as true; SetUpdateTime writes only 0
    // or 1.
    PushFlag(L, level->raceStarted != 0);
    return 1;
}

int SetUpdateTime(lua_State* L)
{
    if (CPLevel* level = NeedLevel("SetUpdateTime")) level->raceStarted = ReadFlag(L, 1) ? 1 : 0;
    return 0;
}

int SetReversed(lua_State* L)
{
    if (CPLevel* level = NeedLevel("SetReversed")) level->reversed = ReadFlag(L, 1) ? 1 : 0;
    return 0;
}

// Marks the fighter that drives the object as dying; in mission 8 the first
// one down starts the kill sequence.
int SetFighterDead(lua_State* L)
{
    CPLevel* level = NeedLevel("SetFighterDead");
    CPGameObject* fighter = ReadObjectAs<CPGameObject>(L, 1);
    if (!level || !fighter) return 0;
    // fighterCount is clamped to 0 to FIGHTER_SLOTS before the loop indexes fighterSlots with it.
    const int count = std::clamp(level->fighterCount, 0, CPLevel::FIGHTER_SLOTS);
    for (int i = 0; i < count; ++i) {
        LevelVehicleSlot& slot = level->fighterSlots[i];
        // Every slot holding this object is marked, not just the first; in level 8 each match
        // calls StartFighterKillSequence.
        if (slot.vehicle.Get() != fighter) continue;
        slot.dying = 1;
        slot.wobbleRate = 1.0f;
        if (level->levelIndex == 8) level->StartFighterKillSequence();
    }
    return 0;
}

// Does nothing and returns no results.
int ClearLevelTimers(lua_State*)
{
    return 0;
}

// Everything that moves by the frame delta stands still until the timer is
// added again.
int StopGlobalTimer(lua_State*)
{
    if (CPGlobalTimer* timer = Need(CPGlobalTimer::GetInstance(), "StopGlobalTimer", "frame timer")) timer->Stop();
    // The delta is zeroed even when no timer instance exists.
    g_fDeltaTime = 0.0f;
    return 0;
}

// A timer stopped in this pass is still listed in the kernel: it is started
// again in its place rather than listed twice.
int StartGlobalTimer(lua_State*)
{
    CPGlobalTimer* timer = Need(CPGlobalTimer::GetInstance(), "StartGlobalTimer", "frame timer");
    CPTaskManager* kernel = Need(CPTaskManager::GetInstance(), "StartGlobalTimer", "task kernel");
    if (!timer || !kernel) return 0;
    const auto& active = kernel->ActiveTasks();
    // Compares each active task's raw pointer with the timer instance.
    bool listed = std::any_of(active.begin(), active.end(), [&](const auto& task) { return task.Get() == timer; });
    if (listed)
        timer->Start();
    else
        kernel->AddTask(SmartPtr<IPTask>(timer));
    return 0;
}

int StopPlayingMusic(lua_State*)
{
    if (CPMusic* music = Need(CPMusic::GetInstance(), "StopPlayingMusic", "music")) music->Stop();
    return 0;
}

int AddBonus(lua_State* L)
{
    CPGameData* data = NeedGameData("AddBonus");
    if (!data) return 0;
    // A repeated object adds another entry; when argument 1 is no object, the entry holds a null
    // object.
    data->Bonuses.push_back({SmartPtr<CPGameObject>(ReadObjectAs<CPGameObject>(L, 1)), ReadInteger(L, 2)});
    return 0;
}

int EraseBonus(lua_State* L)
{
    CPGameData* data = NeedGameData("EraseBonus");
    if (!data) return 0;
    CPGameObject* bonus = ReadObjectAs<CPGameObject>(L, 1);
    // Removes every entry for this object, duplicates included; when argument 1 is no object,
    // entries with a null object are removed.
    std::erase_if(data->Bonuses, [&](const BonusEntry& entry) { return entry.Object.Get() == bonus; });
    return 0;
}

int GetBonusesCount(lua_State* L)
{
    CPGameData* data = NeedGameData("GetBonusesCount");
    PushNumber(L, data ? static_cast<double>(data->Bonuses.size()) : 0.0);
    return 1;
}

// {{object, value}, ...} in list order.
int GetBonusList(lua_State* L)
{
    CPGameData* data = NeedGameData("GetBonusList");
    PushNewTable(L);
    if (!data) return 1;
    // Room for the list table, one entry table and one value pushed into it at a time.
    EnsureStack(L, 3);
    int position = 1;
    for (const BonusEntry& entry : data->Bonuses) {
        PushNewTable(L);
        PushObject(L, entry.Object.Get());
        SetArrayElement(L, 1);
        PushNumber(L, entry.Value);
        SetArrayElement(L, 2);
        // Stores the finished {object, value} pair at the next 1-based list index, leaving the
        // list table on top as the result.
        SetArrayElement(L, position++);
    }
    return 1;
}

int ClearBonuses(lua_State*)
{
    if (CPGameData* data = NeedGameData("ClearBonuses")) data->Bonuses.clear();
    return 0;
}

const SPScriptFunction s_levelStateFunctions[] = {
    {"AddBonus", AddBonus},
    {"EraseBonus", EraseBonus},
    {"GetBonusList", GetBonusList},
    {"GetBonusesCount", GetBonusesCount},
    {"ClearBonuses", ClearBonuses},
    {"ClearLevelTimers", ClearLevelTimers},
    {"SetUpdateTime", SetUpdateTime},
    {"SetLevelStarted", SetLevelStarted},
    {"IsLevelStarted", IsLevelStarted},
    {"SetLevelFailed", SetLevelFailed},
    {"IsLevelFailed", IsLevelFailed},
    {"IsWin", IsWin},
    {"IsCameraStarted", IsCameraStarted},
    {"ShowCheckPoint", ShowCheckPoint},
    {"IsRaceStarted", IsRaceStarted},
    {"StopPlayingMusic", StopPlayingMusic},
    {"SetReversed", SetReversed},
    {"SetFighterDead", SetFighterDead},
    {"StopGlobalTimer", StopGlobalTimer},
    {"StartGlobalTimer", StartGlobalTimer},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetLevelStateFunctions()
{
    return s_levelStateFunctions;
}
