#include "GameApi/MissionFunctions.h"

#include "Core/Utils.h"
#include "GameApi/GameFunctionSupport.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Platform/System/System.h"
#include "Weapons/PWeaponsSystem.h"

#include <algorithm>
#include <vector>

namespace {

// Enemy sources count as near between these distances from the player.
constexpr float SOURCE_NEAR_MIN = 25.0f;
constexpr float SOURCE_NEAR_MAX = 40.0f;
// The spread of a free spawn place: enemies come about 30 from the player,
// as from the sources.
constexpr float FREE_SPREAD = 60.0f;
constexpr float MARKED_SPREAD = 2.0f;

const CheckpointInfo* Checkpoint(const CPGameData& data, int index)
{
    if (index < 0 || index >= static_cast<int>(data.Checkpoints.size())) return nullptr;
    return &data.Checkpoints[static_cast<std::size_t>(index)];
}

// A random number below `divisor`, which is at least 1.
int RandBelow(int divisor)
{
    return plat::Rand() % std::max(divisor, 1);
}

// The group's sources with the flag that lie in the near band around the
// player; none without a player.
std::vector<const EnemySource*> NearSources(const CPGameData& data, const CPLevel* level, const std::string& group,
                                            bool flag)
{
    std::vector<const EnemySource*> near;
    if (!level || !level->player) return near;
    auto sources = data.EnemySources.find(group);
    if (sources == data.EnemySources.end()) return near;
    const D3DXVECTOR3& player = level->player->GetPosition();
    for (const EnemySource& source : sources->second) {
        if (source.Flag != flag) continue;
        D3DXVECTOR3 offset = source.Position - player;
        float distance = D3DXVec3Length(&offset);
        if (distance > SOURCE_NEAR_MIN && distance < SOURCE_NEAR_MAX) near.push_back(&source);
    }
    return near;
}

int LoadMissionInfo(lua_State* L)
{
    if (CPGameData* data = NeedGameData("LoadMissionInfo")) data->LoadMissionInfo(ReadGameText(L, 1));
    return 0;
}

int GetCheckPointsCount(lua_State* L)
{
    CPGameData* data = NeedGameData("GetCheckPointsCount");
    PushNumber(L, data ? static_cast<double>(data->Checkpoints.size()) : 0.0);
    return 1;
}

int GetCheckPointInfo(lua_State* L)
{
    CPGameData* data = NeedGameData("GetCheckPointInfo");
    const CheckpointInfo* checkpoint = data ? Checkpoint(*data, ReadInteger(L, 1)) : nullptr;
    if (!checkpoint) return PushNeutral(L, "nnnn");
    PushNumber(L, checkpoint->ParamB);
    PushNumber(L, checkpoint->ParamC);
    PushNumber(L, checkpoint->ParamD);
    PushNumber(L, checkpoint->ParamA);
    return 4;
}

int ChangeCheckpointPosition(lua_State* L)
{
    CPLevel* level = NeedLevel("ChangeCheckpointPosition");
    const std::optional<float> x = ReadFloat(L, 1, "ChangeCheckpointPosition");
    const std::optional<float> y = ReadFloat(L, 2, "ChangeCheckpointPosition");
    if (!level || !level->currentCheckpointObject || !x || !y) return 0;
    level->currentCheckpointObject->SetPosition(D3DXVECTOR3(*x, *y, 0.0f));
    level->currentCheckpointObject->UpdateTransform();
    return 0;
}

// GetEnemyType(group, flag): a kind from a near source of the group, with the
// source's place, or else from the checkpoint entry group - 1 with no place.
int GetEnemyType(lua_State* L)
{
    CPGameData* data = NeedGameData("GetEnemyType");
    if (!data) return PushNeutral(L, "tfnn");
    const double group = ReadNumber(L, 1);
    const bool flag = ReadFlag(L, 2);
    // The group name is the number as Lua writes it ("3").
    lua_pushnumber(L, group);
    std::string groupName = lua_tostring(L, -1);
    lua_pop(L, 1);

    std::vector<const EnemySource*> near = NearSources(*data, GetLevel(), groupName, flag);
    if (!near.empty()) {
        const EnemySource* source = near[static_cast<std::size_t>(RandBelow(static_cast<int>(near.size())))];
        PushText(L, DrawWeighted(source->EnemyTypes));
        PushFlag(L, true);
        PushNumber(L, source->Position.x);
        PushNumber(L, source->Position.y);
        return 4;
    }
    const CheckpointInfo* checkpoint = Checkpoint(*data, SaturatingInt(group - 1.0));
    PushText(L, checkpoint ? DrawWeighted(checkpoint->EnemyTypes) : std::string());
    PushFlag(L, false);
    PushNumber(L, 0);
    PushNumber(L, 0);
    return 4;
}

int IsEnemySourceNear(lua_State* L)
{
    CPGameData* data = NeedGameData("IsEnemySourceNear");
    CPLevel* level = NeedLevel("IsEnemySourceNear");
    bool near = data && level && !NearSources(*data, level, ReadGameText(L, 2), ReadFlag(L, 1)).empty();
    PushFlag(L, near);
    return 1;
}

// GetPositionForEnemy(kind, value, marker, x, y): beside the given point when
// a marker is given, else ahead of a moving player or on the edge of a square
// around the player; at most two tries to stay inside the level's margin.
// A refused point, when the place is to be beside it, finds none: false and
// (0, 0).
int GetPositionForEnemy(lua_State* L)
{
    const bool marked = lua_isstring(L, 3) != 0;
    const std::optional<float> readX = ReadFloat(L, 4, "GetPositionForEnemy");
    const std::optional<float> readY = ReadFloat(L, 5, "GetPositionForEnemy");
    if (marked && (!readX || !readY)) return PushNeutral(L, "fnn");
    const float x = readX.value_or(0.0f), y = readY.value_or(0.0f);
    CPLevel* level = NeedLevel("GetPositionForEnemy");
    if (!level || !level->player) {
        PushFlag(L, false);
        PushNumber(L, x);
        PushNumber(L, y);
        return 3;
    }
    const float halfX = level->levelSizeX * 0.5f - 20.0f;
    const float halfY = level->levelSizeY * 0.5f - 20.0f;
    const float spread = marked ? MARKED_SPREAD : FREE_SPREAD;
    const D3DXVECTOR3 player = level->player->GetPosition();

    bool passed = false;
    float cx = 0.0f, cy = 0.0f;
    for (int attempt = 0; attempt < 2 && !passed; ++attempt) {
        if (marked) {
            cx = x + 2.0f;
            cy = y + 2.0f;
        } else if (level->playerSpeed > 2.0f && plat::Rand() % 5 > 0) {
            float g = static_cast<float>(RandBelow(static_cast<int>(spread * 0.25f)));
            D3DXVECTOR3 ahead(g - spread * 0.125f, spread * -0.5f, 0.0f);
            D3DXMATRIX rotation;
            D3DXMatrixRotationQuaternion(&rotation, &level->player->GetOrientation());
            D3DXVec3TransformCoord(&ahead, &ahead, &rotation);
            D3DXVec3Normalize(&ahead, &ahead);
            ahead *= spread * 0.5f;
            cx = player.x + ahead.x;
            cy = player.y + ahead.y;
        } else {
            const int side = static_cast<int>(spread);
            float ox, oy;
            if (plat::Rand() & 1) {
                ox = static_cast<float>(RandBelow(side)) - spread * 0.5f;
                oy = (plat::Rand() & 1) ? -spread * 0.5f : spread * 0.5f;
            } else {
                oy = static_cast<float>(RandBelow(side)) - spread * 0.5f;
                ox = (plat::Rand() & 1) ? -spread * 0.5f : spread * 0.5f;
            }
            cx = player.x + ox;
            cy = player.y + oy;
        }
        passed = -halfX <= cx && cx <= halfX && -halfY <= cy && cy <= halfY;
    }
    PushFlag(L, passed);
    PushNumber(L, cx);
    PushNumber(L, cy);
    return 3;
}

// SetBonus(x, y, checkpoint): the checkpoint's bonus chance decides whether a
// bonus of its list appears at the point.
int SetBonus(lua_State* L)
{
    CPGameData* data = NeedGameData("SetBonus");
    const CheckpointInfo* checkpoint = data ? Checkpoint(*data, ReadInteger(L, 3)) : nullptr;
    const std::optional<float> x = ReadFloat(L, 1, "SetBonus");
    const std::optional<float> y = ReadFloat(L, 2, "SetBonus");
    if (!checkpoint || !x || !y) return 0;
    plat::SRand(plat::TimeGetTime());
    const int chance = SaturatingInt(data->Coefficients[1] * static_cast<float>(checkpoint->BonusChance));
    if (plat::Rand() % 100 > chance) return 0;
    const std::string bonus = DrawWeighted(checkpoint->BonusTypes);
    if (bonus.empty()) return 0;
    CPWeaponsSystem* weapons = Need(GetWeaponsSystem(), "SetBonus", "weapons system");
    if (!weapons) return 0;
    const D3DXVECTOR3 point(*x, *y, 0.0f);
    weapons->Spawn(bonus, point, point, -1.0f, nullptr, nullptr);
    return 0;
}

int AddEnemy(lua_State*)
{
    return 0;
}

// No enemy data is ever stored: every name gets the empty record.
int GetEnemyData(lua_State* L)
{
    ReadStrictText(L, 1);
    return PushNeutral(L, "ntntt");
}

const SPScriptFunction s_missionFunctions[] = {
    {"LoadMissionInfo", LoadMissionInfo},
    {"GetCheckPointInfo", GetCheckPointInfo},
    {"GetCheckPointsCount", GetCheckPointsCount},
    {"ChangeCheckpointPosition", ChangeCheckpointPosition},
    {"SetBonus", SetBonus},
    {"AddEnemy", AddEnemy},
    {"GetPositionForEnemy", GetPositionForEnemy},
    {"GetEnemyType", GetEnemyType},
    {"IsEnemySourceNear", IsEnemySourceNear},
    {"GetEnemyData", GetEnemyData},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetMissionFunctions()
{
    return s_missionFunctions;
}
