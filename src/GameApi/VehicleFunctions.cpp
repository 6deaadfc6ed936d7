#include "GameApi/VehicleFunctions.h"

#include "Core/Utils.h"
#include "GameApi/GameFunctionSupport.h"
#include "Level/PCamera.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "Level/PSpline.h"
#include "World/PCar.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"

#include "Render/PPerspectiveCamera.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr char kSetMaxAbilityCount[] = "SetMaxAbilityCount";
constexpr char kGetPlayerMana[] = "GetPlayerMana";
constexpr int kLastTuningIndex = CPCar::TUNING_VALUES - 1;

int s_tuningIndex = 0;

int SetPlayerMana(lua_State* L)
{
    CPGameData* data = NeedGameData("SetPlayerMana");
    const std::optional<std::int32_t> mana = ReadCountAmount(L, 1, "SetPlayerMana");
    if (data && mana) data->PlayerMana = *mana;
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
    return player ? PushVector(L, ForwardOf(*player)) : 0;
}

int GetPlayerDirectionAI(lua_State* L)
{
    CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1);
    return vehicle ? PushVector(L, ForwardOf(*vehicle)) : 0;
}

// The speed value the vehicle's car keeps.
int GetPlayerSpeedAI(lua_State* L)
{
    CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1);
    CPCar* car = vehicle ? vehicle->GetCar() : nullptr;
    if (!vehicle) return 0;
    PushNumber(L, car ? car->GetSpeed() : 0.0f);
    return 1;
}

// The vehicle alone switches its nitro off; any further argument cuts its
// throttle instead.
int PlayerNitroAI(lua_State* L)
{
    CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1);
    if (!vehicle) return 0;
    if (lua_gettop(L) >= 2)
        vehicle->CutThrottle();
    else
        vehicle->SetNitro(0.0f);
    return 0;
}

int SetAbilitiesCount(lua_State* L)
{
    if (!NeedLevel("SetAbilitiesCount")) return 0;
    CPPlayer* vehicle = NeedViewVehicle("SetAbilitiesCount");
    const std::optional<std::int32_t> count = ReadCountAmount(L, 1, "SetAbilitiesCount");
    if (vehicle && count) vehicle->abilityCount = *count;
    return 0;
}

int SetAbilitiesCountAI(lua_State* L)
{
    CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1);
    const std::optional<std::int32_t> count = ReadCountAmount(L, 2, "SetAbilitiesCountAI");
    if (vehicle && count) vehicle->abilityCount = *count;
    return 0;
}

int ActivateAbilitiesAI(lua_State* L)
{
    CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1);
    if (!vehicle) return 0;
    PushNumber(L, vehicle->abilityCount);
    return 1;
}

constexpr float kDestroyed = 100.0f;
// The side bit of the third group, which only the wide search takes in.
constexpr std::int32_t kThirdGroup = 4;

// 1 when a living car of the side is among the first five racing cars (or
// fewer, when fewer race).
int SideLeft(lua_State* L, const char* function, std::int32_t side)
{
    CPLevel* level = NeedLevel(function);
    bool left = false;
    if (level) {
        const std::size_t count = std::min<std::size_t>(5, level->racingCars.size());
        for (std::size_t i = 0; i < count && !left; ++i) {
            auto* car = dynamic_cast<CPPlayer*>(level->racingCars[i].Get());
            left = car && (car->playerType & side) && car->damage < kDestroyed;
        }
    }
    PushNumber(L, left ? 1 : 0);
    return 1;
}

int IsLightLeft(lua_State* L)
{
    return SideLeft(L, "IsLightLeft", CPPlayer::TYPE_SIDE_A);
}

int IsDarkLeft(lua_State* L)
{
    return SideLeft(L, "IsDarkLeft", CPPlayer::TYPE_SIDE_B);
}

// The nearest vehicle of a side within 10000 of the point: the racing cars
// first (of equal distances the later wins), then the followed vehicle when
// it is strictly nearer. Position, vehicle and distance; nothing when none.
int NearestOfSide(lua_State* L, const char* function, std::int32_t side, bool wide, bool livingOnly)
{
    CPLevel* level = NeedLevel(function);
    if (!level) return 0;
    const std::optional<D3DXVECTOR3> point = ReadVector(L, 1, function);
    if (!point) return 0;
    const D3DXVECTOR3 from = *point;
    const std::size_t count = std::min<std::size_t>(wide ? 20 : 5, level->racingCars.size());
    float best = 10000.0f;
    CPPlayer* found = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        auto* car = dynamic_cast<CPPlayer*>(level->racingCars[i].Get());
        if (!car) continue;
        const bool candidate = ((car->playerType & side) && (!livingOnly || car->damage < kDestroyed)) ||
                               (wide && (car->playerType & kThirdGroup));
        if (!candidate) continue;
        const D3DXVECTOR3 offset = car->GetPosition() - from;
        const float distance = D3DXVec3Length(&offset);
        if (distance <= best) {
            best = distance;
            found = car;
        }
    }
    if (auto* view = dynamic_cast<CPPlayer*>(level->viewPlayer); view && (view->playerType & side)) {
        const D3DXVECTOR3 offset = view->GetPosition() - from;
        const float distance = D3DXVec3Length(&offset);
        if (distance < best) {
            best = distance;
            found = view;
        }
    }
    if (!found) return 0;
    EnsureStack(L, 5);
    PushVector(L, found->GetPosition());
    PushObject(L, found);
    PushNumber(L, best);
    return 5;
}

int GetNearestBrennicPlayer(lua_State* L)
{
    return NearestOfSide(L, "GetNearestBrennicPlayer", CPPlayer::TYPE_SIDE_A, ReadFlag(L, 4), true);
}

// The dark side's cars count whatever their damage.
int GetNearestTolvanePlayer(lua_State* L)
{
    return NearestOfSide(L, "GetNearestTolvanePlayer", CPPlayer::TYPE_SIDE_B, false, false);
}

int IsInVessen(lua_State* L)
{
    CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1);
    PushFlag(L, vehicle && vehicle->realm);
    return 1;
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

// Whether the followed car moves at most a right angle away from where the
// camera looks; a car at rest counts as moving forward.
int IsPlayerMoveForward(lua_State* L)
{
    CPLevel* level = NeedLevel("IsPlayerMoveForward");
    if (!level) return 0;
    CPGameObject* player = NeedViewPlayer("IsPlayerMoveForward");
    CPCamera* camera = Need(level->GetCamera(), "IsPlayerMoveForward", "camera");
    if (!player || !camera) return PushNeutral(L, "f");
    const D3DXVECTOR4 velocity = player->GetCarVelocity();
    const D3DXVECTOR3 moving(velocity.x, velocity.y, velocity.z);
    const D3DXVECTOR3 looking = camera->followTarget - camera->GetRenderCamera()->GetEye();
    D3DXVECTOR3 v, d;
    D3DXVec3Normalize(&v, &moving);
    D3DXVec3Normalize(&d, &looking);
    const float angle = std::acos(std::clamp(D3DXVec3Dot(&v, &d), -1.0f, 1.0f));
    PushFlag(L, angle + HALF_PI <= D3DX_PI);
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
    while (angle > TWO_PI) angle -= TWO_PI;
    while (angle < 0) angle += TWO_PI;
    PushNumber(L, level->playerSplineAngle);
    PushNumber(L, angle);
    return 2;
}

// The followed car's four buttons: either of the first two hands the
// steering to its controls instead of the road assist; the last two pitch
// it forward and back while it flies. A scripted camera shot clears them.
int SetCarButtons(lua_State* L)
{
    if (CPCar* car = NeedViewPlayerCar("SetCarButtons"))
        car->SetCarButtons(ReadFlag(L, 1), ReadFlag(L, 2), ReadFlag(L, 3), ReadFlag(L, 4));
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

const SPScriptFunction s_vehicleFunctions[] = {
    {"SetMaxAbilityCount", SetGameDataInteger<&CPGameData::MaxAbilityCount, kSetMaxAbilityCount>},
    {"GetPlayerMana", GetGameDataInteger<&CPGameData::PlayerMana, kGetPlayerMana>},
    {"SetPlayerMana", SetPlayerMana},
    {"SetPlayerType", SetPlayerType},
    {"IsPlayerMoveForward", IsPlayerMoveForward},
    {"GetPlayerDirection", GetPlayerDirection},
    {"GetPlayerDirectionAI", GetPlayerDirectionAI},
    {"GetPlayerSpeedAI", GetPlayerSpeedAI},
    {"PlayerNitroAI", PlayerNitroAI},
    {"SetAbilitiesCount", SetAbilitiesCount},
    {"SetAbilitiesCountAI", SetAbilitiesCountAI},
    {"ActivateAbilitiesAI", ActivateAbilitiesAI},
    {"IsLightLeft", IsLightLeft},
    {"IsDarkLeft", IsDarkLeft},
    {"GetNearestBrennicPlayer", GetNearestBrennicPlayer},
    {"GetNearestTolvanePlayer", GetNearestTolvanePlayer},
    {"IsInVessen", IsInVessen},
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
    return s_vehicleFunctions;
}
