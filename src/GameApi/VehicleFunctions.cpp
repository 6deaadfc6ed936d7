#include "GameApi/VehicleFunctions.h"

#include "Core/Utils.h"
#include "GameApi/GameFunctionSupport.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PSpline.h"
#include "World/PCar.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"

#include <algorithm>

namespace {

constexpr char kSetMaxAbilityCount[] = "SetMaxAbilityCount";
constexpr char kGetPlayerMana[] = "GetPlayerMana";
constexpr int kLastTuningIndex = CPCar::TUNING_VALUES - 1;

int s_tuningIndex = 0;

int SetPlayerMana(lua_State* L)
{
    if (CPGameData* data = NeedGameData("SetPlayerMana")) data->PlayerMana = SaturatingInt(ReadNumber(L, 1));
    return 0;
}

int SetPlayerType(lua_State* L)
{
    if (CPGameData* data = NeedGameData("SetPlayerType")) data->PlayerType = ReadFlag(L, 1) ? 10 : 9;
    return 0;
}

// Forward is -y in the vehicle's frame.
int GetPlayerDirection(lua_State* L)
{
    CPGameObject* player = NeedViewPlayer("GetPlayerDirection");
    if (!player) return 0;
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &player->GetOrientation());
    const D3DXVECTOR3 forward(0, -1, 0);
    D3DXVECTOR3 turned, direction;
    D3DXVec3TransformCoord(&turned, &forward, &m);
    D3DXVec3Normalize(&direction, &turned);
    return PushVector(L, direction);
}

// The mass of the object's physics description: the followed vehicle's
// without an argument, 0 for anything that is no object or has none.
int GetPlayerMass(lua_State* L)
{
    if (!NeedLevel("GetPlayerMass")) return 0;
    CPGameObject* object = lua_gettop(L) >= 1 ? ReadObjectAs<CPGameObject>(L, 1) : GetLevel()->viewPlayer;
    CPPhysicData* data = object ? object->GetPhysicData() : nullptr;
    PushNumber(L, data ? data->GetMass() : 0.0f);
    return 1;
}

int IsPlayerMovingBackwards(lua_State* L)
{
    CPLevel* level = NeedLevel("IsPlayerMovingBackwards");
    PushFlag(L, level && level->IsPlayerMovingBackwards());
    return 1;
}

// The cursor of GetPlayerSplineAngle belongs to one spline: a different
// path spline, or a cursor no longer on its ring, starts again from the
// spline's search start.
struct SplineCursor {
    const CPSpline* spline = nullptr;
    CPLine* line = nullptr;
};
SplineCursor s_cursor;

bool IsOnRing(const CPSpline& spline, const CPLine* line)
{
    if (!line) return false;
    const CPLine* walk = spline.firstLine;
    do {
        if (walk == line) return true;
        walk = walk->next;
    } while (walk != spline.firstLine);
    return false;
}

int GetPlayerSplineAngle(lua_State* L)
{
    CPLevel* level = NeedLevel("GetPlayerSplineAngle");
    if (!level) return 0;
    CPSpline* spline = level->pathSpline.Get();
    if (!Need(spline && spline->IsUsable() ? spline : nullptr, "GetPlayerSplineAngle", "path spline")) return 0;
    CPGameObject* player = Need(level->viewPlayer, "GetPlayerSplineAngle", "player vehicle");
    if (!player) return 0;
    if (ReadFlag(L, 1) || s_cursor.spline != spline || !IsOnRing(*spline, s_cursor.line))
        s_cursor = {spline, spline->searchStart};
    float radius = 20.0f;
    float angle = spline->GetNearestLineAngle(player->GetPosition(), radius, 0, s_cursor.line);
    constexpr float kTurn = 6.2831855f;
    while (angle > kTurn) angle -= kTurn;
    while (angle < 0) angle += kTurn;
    PushNumber(L, level->playerSplineAngle);
    PushNumber(L, angle);
    return 2;
}

int SetCarButtons(lua_State*)
{
    return 0;
}

int Pup(lua_State*)
{
    s_tuningIndex = std::max(s_tuningIndex - 1, 0);
    return 0;
}

int Pdown(lua_State*)
{
    s_tuningIndex = std::min(s_tuningIndex + 1, kLastTuningIndex);
    return 0;
}

// The step of each tuning value, by index.
constexpr float kTuningSteps[CPCar::TUNING_VALUES] = {0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 1.0f,
                                                      1.0f,  10.0f, 1.0f,  1.0f,  1.0f,  1.0f,  0.05f,
                                                      1.0f,  1.0f,  0.1f,  0.05f, 0.05f};

void StepTuningValue(const char* function, float direction)
{
    if (CPCar* car = NeedViewPlayerCar(function))
        car->SetTuningValue(s_tuningIndex, car->GetTuningValue(s_tuningIndex) + direction * kTuningSteps[s_tuningIndex]);
}

int Pleft(lua_State*)
{
    StepTuningValue("Pleft", -1.0f);
    return 0;
}

int Pright(lua_State*)
{
    StepTuningValue("Pright", 1.0f);
    return 0;
}

const SPScriptFunction s_functions[] = {
    {"SetMaxAbilityCount", SetGameDataInteger<&CPGameData::MaxAbilityCount, kSetMaxAbilityCount>},
    {"GetPlayerMana", GetGameDataInteger<&CPGameData::PlayerMana, kGetPlayerMana>},
    {"SetPlayerMana", SetPlayerMana},
    {"SetPlayerType", SetPlayerType},
    {"GetPlayerDirection", GetPlayerDirection},
    {"GetPlayerMass", GetPlayerMass},
    {"IsPlayerMovingBackwards", IsPlayerMovingBackwards},
    {"GetPlayerSplineAngle", GetPlayerSplineAngle},
    {"SetCarButtons", SetCarButtons},
    {"Pup", Pup},
    {"Pdown", Pdown},
    {"Pleft", Pleft},
    {"Pright", Pright},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetVehicleFunctions()
{
    return s_functions;
}
