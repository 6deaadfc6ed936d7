#include "GameApi/PlayerCarFunctions.h"

#include "GameApi/GameFunctionSupport.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "World/PCar.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"

#include <cmath>

namespace {

// Indices of the car's tuning values that scripts also reach by name.
constexpr int kWheelLength = 2;
constexpr int kSpring1 = 6;
constexpr int kSpring2 = 7;

constexpr char kGetWheelLength[] = "GetWheelLength";
constexpr char kSetWheelLength[] = "SetWheelLength";
constexpr char kGetSpring1[] = "GetSpring1";
constexpr char kSetSpring1[] = "SetSpring1";
constexpr char kGetSpring2[] = "GetSpring2";
constexpr char kSetSpring2[] = "SetSpring2";

template <int Index, const char* Name> int GetCarValue(lua_State* L)
{
    CPCar* car = NeedViewPlayerCar(Name);
    PushNumber(L, car ? car->GetTuningValue(Index) : 0.0f);
    return 1;
}

// A changed value stays on the car until the next level builds it again.
template <int Index, const char* Name> int SetCarValue(lua_State* L)
{
    CPCar* car = NeedViewPlayerCar(Name);
    const std::optional<float> value = ReadFloat(L, 1, Name);
    if (car && value) car->SetTuningValue(Index, *value);
    return 0;
}

// A refused throttle or steering leaves both as they were.
int SetCarParams(lua_State* L)
{
    CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1);
    const std::optional<float> throttle = ReadFloat(L, 2, "SetCarParams");
    const std::optional<float> steering = ReadFloat(L, 3, "SetCarParams");
    if (vehicle && throttle && steering) vehicle->SetControls(*throttle, *steering);
    return 0;
}

int PlayerNitro(lua_State* L)
{
    CPPlayer* vehicle = NeedViewVehicle("PlayerNitro");
    const std::optional<float> value = ReadFloat(L, 1, "PlayerNitro");
    if (vehicle && value) vehicle->SetNitro(*value);
    return 0;
}

// The followed vehicle's abilities count and the most it may hold.
int ActivateAbilities(lua_State* L)
{
    CPPlayer* vehicle = NeedViewVehicle("ActivateAbilities");
    if (!vehicle) return 0;
    CPGameData* data = NeedGameData("ActivateAbilities");
    PushNumber(L, vehicle->abilityCount);
    PushNumber(L, data ? data->MaxAbilityCount : 0);
    return 2;
}

int GetNitro(lua_State* L)
{
    CPCar* car = NeedViewPlayerCar("GetNitro");
    PushNumber(L, car ? car->GetNitroReserve() : 0.0f);
    return 1;
}

int IsNitro(lua_State* L)
{
    CPCar* car = NeedViewPlayerCar("IsNitro");
    PushFlag(L, car && car->GetNitroReserve() > 0 && car->GetNitroInput() > 0);
    return 1;
}

// With four or more arguments the first three are the world point the
// impulse acts at; otherwise it acts at the vehicle's position.
int PlayerApplyImpulse(lua_State* L)
{
    CPGameObject* player = NeedViewPlayer("PlayerApplyImpulse");
    CPCar* car = player ? NeedViewPlayerCar("PlayerApplyImpulse") : nullptr;
    if (!car) return 0;
    if (lua_gettop(L) >= 4) {
        const std::optional<D3DXVECTOR3> point = ReadVector(L, 1, "PlayerApplyImpulse");
        const std::optional<D3DXVECTOR3> impulse = ReadVector(L, 4, "PlayerApplyImpulse");
        if (point && impulse) car->ApplyImpulse(*point, *impulse);
    } else if (const std::optional<D3DXVECTOR3> impulse = ReadVector(L, 1, "PlayerApplyImpulse")) {
        car->ApplyImpulse(player->GetPosition(), *impulse);
    }
    return 0;
}

int GetPlayerPosition(lua_State* L)
{
    CPLevel* level = NeedLevel("GetPlayerPosition");
    CPGameObject* player = level ? level->viewPlayer : nullptr;
    return PushVector(L, player ? player->GetPosition() : D3DXVECTOR3(0, 0, 0));
}

int GetPlayerSpeed(lua_State* L)
{
    CPLevel* level = NeedLevel("GetPlayerSpeed");
    PushNumber(L, level ? level->playerSpeed : 0.0f);
    return 1;
}

// Points the player's weapons at (x, y, z), following the target object when
// the fourth argument is one.
int SetWeaponPos(lua_State* L)
{
    CPLevel* level = NeedLevel("SetWeaponPos");
    const std::optional<D3DXVECTOR3> target = ReadVector(L, 1, "SetWeaponPos");
    if (level && target) level->AimPlayerWeapon(*target, ReadObjectAs<CPGameObject>(L, 4));
    return 0;
}

// -1, 0 or +1 (a value that is not a number counts as 0).
float SignOf(double x)
{
    return x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f;
}

// Switches the followed car into flight (no gravity, more damping, the
// second chase camera) when its fly value becomes positive, and back when it
// stops being so; the fly value and the two signs are stored either way.
int SetFlyParameters(lua_State* L)
{
    CPCar* car = NeedViewPlayerCar("SetFlyParameters");
    if (!car) return 0;
    CPLevel& level = *GetLevel();
    // A refused fly value (not finite) keeps the one the car has, and with it
    // the flight or its absence; the two signs are stored still.
    const float fly = ReadFloat(L, 1, "SetFlyParameters").value_or(car->GetFlyValue());
    const bool flying = car->IsFlying();
    CPPhysicData* body = car->GetOwner() ? car->GetOwner()->GetPhysicData() : nullptr;
    if (!flying && fly > 0) {
        if (body) {
            body->SetLinearDamping(0.0225f);
            body->SetGravity(false);
        }
        level.SetCameraMode(level.levelIndex == 9 || level.levelIndex == 12 ? 0 : 1);
    } else if (flying && !(fly > 0)) {
        if (body) {
            body->SetGravity(true);
            body->SetLinearDamping(0.0025f);
        }
        level.SetCameraMode(0);
    }
    car->SetFlyParameters(fly, SignOf(ReadNumber(L, 2)), SignOf(ReadNumber(L, 3)));
    return 0;
}

int GetPlayerSlide(lua_State* L)
{
    PushNumber(L, 1);
    return 1;
}

const SPScriptFunction s_playerCarFunctions[] = {
    {"GetWheelLength", GetCarValue<kWheelLength, kGetWheelLength>},
    {"SetWheelLength", SetCarValue<kWheelLength, kSetWheelLength>},
    {"GetSpring1", GetCarValue<kSpring1, kGetSpring1>},
    {"SetSpring1", SetCarValue<kSpring1, kSetSpring1>},
    {"GetSpring2", GetCarValue<kSpring2, kGetSpring2>},
    {"SetSpring2", SetCarValue<kSpring2, kSetSpring2>},
    {"SetCarParams", SetCarParams},
    {"SetFlyParameters", SetFlyParameters},
    {"PlayerNitro", PlayerNitro},
    {"ActivateAbilities", ActivateAbilities},
    {"GetNitro", GetNitro},
    {"IsNitro", IsNitro},
    {"PlayerApplyImpulse", PlayerApplyImpulse},
    {"GetPlayerPosition", GetPlayerPosition},
    {"GetPlayerSpeed", GetPlayerSpeed},
    {"GetPlayerSlide", GetPlayerSlide},
    {"SetWeaponPos", SetWeaponPos},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetPlayerCarFunctions()
{
    return s_playerCarFunctions;
}
