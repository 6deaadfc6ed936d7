#include "GameApi/CombatFunctions.h"

#include "GameApi/GameFunctionSupport.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Platform/System/System.h"
#include "Script/PScriptManager.h"
#include "Weapons/PWeaponsSystem.h"
#include "World/PGameObject.h"

namespace {

constexpr float kDegrees = 0.017453292f;

D3DXVECTOR3 ReadVector(lua_State* L, int first)
{
    return D3DXVECTOR3(static_cast<float>(ReadNumber(L, first)), static_cast<float>(ReadNumber(L, first + 1)),
                       static_cast<float>(ReadNumber(L, first + 2)));
}

// Every script spawn goes out with the value -1, no owner and no extra.
void SpawnByName(CPWeaponsSystem& weapons, const std::string& name, const D3DXVECTOR3& position,
                 const D3DXVECTOR3& direction)
{
    weapons.Spawn(name, position, direction, -1.0f, nullptr, nullptr);
}

// One of the three spread angles, within 0.03 radians either way.
float SpreadAngle()
{
    return (0.01f - static_cast<float>(plat::Rand()) * 3.0518509e-05f * 0.02f) * 3.0f;
}

// Fires the named shot from a local point of the object turned by `angle`
// (degrees) about the object's x axis, with a little random spread. While
// the level is paused the spread is still drawn but nothing is fired; with
// no level at all the shot goes out as from a running one.
int Shot(lua_State* L)
{
    const std::string name = ReadStrictText(L, 1);
    CPGameObject* object = ReadObjectAs<CPGameObject>(L, 2);
    if (!object) return 0;
    D3DXMATRIX rx;
    D3DXMatrixRotationX(&rx, static_cast<float>(ReadNumber(L, 9)) * kDegrees);
    D3DXMATRIX mq;
    D3DXMatrixRotationQuaternion(&mq, &object->GetOrientation());
    const D3DXMATRIX toWorld = rx * object->GetWorldMatrix();
    const D3DXMATRIX turn = rx * mq;

    const D3DXVECTOR3 local = ReadVector(L, 3);
    const D3DXVECTOR3 direction = ReadVector(L, 6);
    D3DXVECTOR3 start, turned, fired;
    D3DXVec3TransformCoord(&start, &local, &toWorld);
    D3DXVec3TransformCoord(&turned, &direction, &turn);

    const float roll = SpreadAngle();
    const float pitch = SpreadAngle();
    const float yaw = SpreadAngle();
    D3DXMATRIX spread;
    D3DXMatrixRotationYawPitchRoll(&spread, yaw, pitch, roll);
    D3DXVec3TransformCoord(&fired, &turned, &spread);

    CPLevel* level = GetLevel();
    if (level && level->levelPaused) return 0;
    if (CPWeaponsSystem* weapons = Need(GetWeaponsSystem(), "Shot", "weapons system"))
        SpawnByName(*weapons, name, start, fired);
    return 0;
}

// A name that is not text reads as empty, which the weapons system spawns
// nothing for.
int Explosion(lua_State* L)
{
    if (CPWeaponsSystem* weapons = Need(GetWeaponsSystem(), "Explosion", "weapons system"))
        SpawnByName(*weapons, ReadGameText(L, 1), ReadVector(L, 2), D3DXVECTOR3(0, 0, 0));
    return 0;
}

// The direction goes out as given, not normalised.
int DirectionalExplosion(lua_State* L)
{
    if (CPWeaponsSystem* weapons = Need(GetWeaponsSystem(), "DirectionalExplosion", "weapons system"))
        SpawnByName(*weapons, ReadGameText(L, 1), ReadVector(L, 2), ReadVector(L, 5));
    return 0;
}

// Uses one super weapon charge: "super" goes off at the player vehicle (the
// origin without one), the count drops and the game menu is told to redraw.
int SmartBomb(lua_State*)
{
    CPGameData* data = NeedGameData("SmartBomb");
    CPWeaponsSystem* weapons = Need(GetWeaponsSystem(), "SmartBomb", "weapons system");
    if (!data || !weapons || data->ActiveCar.SuperWeaponCount <= 0) return 0;
    CPLevel* level = GetLevel();
    const D3DXVECTOR3 at = level && level->viewPlayer ? level->viewPlayer->GetPosition() : D3DXVECTOR3(0, 0, 0);
    SpawnByName(*weapons, "super", at, at);
    --data->ActiveCar.SuperWeaponCount;
    if (CPScriptManager* scripts = Need(CPScriptManager::GetInstance(), "SmartBomb", "script manager"))
        scripts->SendCommandByName("gamemenu", "update_game_interface", "");
    return 0;
}

const SPScriptFunction s_functions[] = {
    {"Shot", Shot},
    {"Explosion", Explosion},
    {"DirectionalExplosion", DirectionalExplosion},
    {"SmartBomb", SmartBomb},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetCombatFunctions()
{
    return s_functions;
}
