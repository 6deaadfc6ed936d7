#include "GameApi/CombatFunctions.h"

#include "GameApi/GameFunctionSupport.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "Platform/System/System.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PSprite.h"
#include "Script/PScriptManager.h"
#include "Weapons/PShotBolt.h"
#include "Weapons/PWeaponsSystem.h"
#include "World/PCar.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"

namespace {

constexpr float kDegrees = 0.017453292f;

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
// no level at all the shot goes out as from a running one. A refused number
// fires nothing and draws no spread.
int Shot(lua_State* L)
{
    const std::string name = ReadStrictText(L, 1);
    CPGameObject* object = ReadObjectAs<CPGameObject>(L, 2);
    if (!object) return 0;
    const std::optional<D3DXVECTOR3> local = ReadVector(L, 3, "Shot");
    const std::optional<D3DXVECTOR3> direction = ReadVector(L, 6, "Shot");
    const std::optional<float> angle = ReadFloat(L, 9, "Shot");
    if (!local || !direction || !angle) return 0;
    D3DXMATRIX rx;
    D3DXMatrixRotationX(&rx, *angle * kDegrees);
    D3DXMATRIX mq;
    D3DXMatrixRotationQuaternion(&mq, &object->GetOrientation());
    const D3DXMATRIX toWorld = rx * object->GetWorldMatrix();
    const D3DXMATRIX turn = rx * mq;

    D3DXVECTOR3 start, turned, fired;
    D3DXVec3TransformCoord(&start, &*local, &toWorld);
    D3DXVec3TransformCoord(&turned, &*direction, &turn);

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
// nothing for; nor does a refused position.
int Explosion(lua_State* L)
{
    CPWeaponsSystem* weapons = Need(GetWeaponsSystem(), "Explosion", "weapons system");
    const std::optional<D3DXVECTOR3> at = ReadVector(L, 2, "Explosion");
    if (weapons && at) SpawnByName(*weapons, ReadGameText(L, 1), *at, D3DXVECTOR3(0, 0, 0));
    return 0;
}

// The direction goes out as given, not normalised.
int DirectionalExplosion(lua_State* L)
{
    CPWeaponsSystem* weapons = Need(GetWeaponsSystem(), "DirectionalExplosion", "weapons system");
    const std::optional<D3DXVECTOR3> at = ReadVector(L, 2, "DirectionalExplosion");
    const std::optional<D3DXVECTOR3> direction = ReadVector(L, 5, "DirectionalExplosion");
    if (weapons && at && direction) SpawnByName(*weapons, ReadGameText(L, 1), *at, *direction);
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

// The followed vehicle takes the damage as from nothing in particular; its
// owner script hears "damage".
int DamagePlayer(lua_State* L)
{
    CPGameObject* player = NeedViewPlayer("DamagePlayer");
    const std::optional<float> damage = ReadFloat(L, 1, "DamagePlayer");
    if (player && damage) player->ApplyDamage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), *damage, 0, false);
    return 0;
}

// The followed vehicle's dead flag; with no level or vehicle it counts as dead.
int IsDead(lua_State* L)
{
    CPPlayer* vehicle = NeedViewVehicle("IsDead");
    PushFlag(L, !vehicle || vehicle->dead);
    return 1;
}

// Fire while the flag is set, as long as the mount has a weapon slot.
int SetShot(lua_State* L)
{
    if (CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1))
        vehicle->firstMount.trigger = ReadFlag(L, 2) && vehicle->firstMount.slot >= 0;
    return 0;
}

int SetShot2(lua_State* L)
{
    if (CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1))
        vehicle->secondMount.trigger = ReadFlag(L, 2) && vehicle->secondMount.slot >= 0;
    return 0;
}

// Steps the first mount to the next (or previous) loaded slot of the
// committed car, round the three slots; with nothing loaded it holds none.
// A change sounds "change_weapon", staying put "undo_weapon".
void CycleWeapon(lua_State* L, const char* function, int direction)
{
    CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1);
    CPGameData* data = vehicle ? NeedGameData(function) : nullptr;
    if (!data) return;
    const CarInfo& car = data->ActiveCar;
    const std::string* names[3] = {&car.Weapon1, &car.Weapon2, &car.Weapon3};
    const std::int32_t previous = vehicle->firstMount.slot;
    std::int32_t slot = -1;
    if (!car.Weapon1.empty() || !car.Weapon2.empty() || !car.Weapon3.empty()) {
        slot = previous < 0 || previous > 2 ? (direction > 0 ? -1 : 3) : previous;
        do slot = (slot + direction + 3) % 3;
        while (names[slot]->empty());
    }
    vehicle->firstMount.slot = slot;
    PlaySoundFromStart(slot == previous ? "undo_weapon" : "change_weapon");
    vehicle->MountWeapon();
}

int SetPrevWeapon(lua_State* L)
{
    CycleWeapon(L, "SetPrevWeapon", -1);
    return 0;
}

int SetNextWeapon(lua_State* L)
{
    CycleWeapon(L, "SetNextWeapon", 1);
    return 0;
}

// The child the shots leave from; a name no child has clears it.
int SetCurrentWeapon(lua_State* L)
{
    if (CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1))
        vehicle->firstMount.model = vehicle->FindByName(ReadGameText(L, 2));
    return 0;
}

int GetPlayerDamage(lua_State* L)
{
    if (!NeedLevel("GetPlayerDamage")) return 0;
    CPPlayer* vehicle = NeedViewVehicle("GetPlayerDamage");
    PushNumber(L, vehicle ? vehicle->damage : 0.0f);
    return 1;
}

// The first racing car built from the model the shop name stands for.
CPPlayer* FindRacingCar(const CPLevel& level, const std::string& model)
{
    for (const SmartPtr<CPGameObject>& car : level.racingCars)
        if (auto* vehicle = dynamic_cast<CPPlayer*>(car.Get()); vehicle && vehicle->modelName == model) return vehicle;
    return nullptr;
}

// Looks only at the racing cars, never at the followed vehicle.
int GetAIDamage(lua_State* L)
{
    CPLevel* level = NeedLevel("GetAIDamage");
    if (!level) return 0;
    CPPlayer* car = FindRacingCar(*level, LevelCarModel(ReadGameText(L, 1)));
    PushNumber(L, car ? car->damage : 0.0f);
    return 1;
}

constexpr float kDestroyed = 100.0f;

// Without a name: the followed vehicle. With one: the first racing car of
// that model, else the followed vehicle when it is of that model.
int IsPlayerDead(lua_State* L)
{
    CPLevel* level = NeedLevel("IsPlayerDead");
    if (!level) return 0;
    auto* view = dynamic_cast<CPPlayer*>(level->viewPlayer);
    const CPPlayer* decides = view;
    if (lua_gettop(L) >= 1) {
        const std::string model = LevelCarModel(ReadGameText(L, 1));
        decides = FindRacingCar(*level, model);
        if (!decides && view && view->modelName == model) decides = view;
    }
    PushFlag(L, decides && decides->damage >= kDestroyed);
    return 1;
}

int SetTimeBonus(lua_State* L)
{
    if (CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1)) vehicle->timeBonusTimer = 4.0f;
    return 0;
}

int LockPlayer(lua_State* L)
{
    if (CPPlayer* vehicle = NeedViewVehicle("LockPlayer")) vehicle->LockControls(ReadFlag(L, 1));
    return 0;
}

// The followed vehicle first, then the racing cars in order.
int LockPlayers(lua_State* L)
{
    const bool lock = ReadFlag(L, 1);
    if (CPPlayer* vehicle = NeedViewVehicle("LockPlayers")) vehicle->LockControls(lock);
    if (CPLevel* level = GetLevel())
        for (const SmartPtr<CPGameObject>& car : level->racingCars)
            if (auto* vehicle = dynamic_cast<CPPlayer*>(car.Get())) vehicle->LockControls(lock);
    return 0;
}

// Lifts a light-side vehicle from behind its centre; the heavy truck from
// farther back with half the force.
int ThrowPlayer(lua_State* L)
{
    CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1);
    if (!vehicle || !(vehicle->playerType & CPPlayer::TYPE_SIDE_A)) return 0;
    CPPhysicData* body = vehicle->GetPhysicData();
    if (!vehicle->GetCar() || !body) return 0;
    const D3DXVECTOR3 d = ForwardOf(*vehicle);
    const D3DXVECTOR3 p = vehicle->GetPosition();
    const float mass = body->GetMass();
    if (vehicle->modelName == "zil_130_")
        vehicle->ApplyCarImpulse(p - 2.0f * d, D3DXVECTOR3(0, 0, 31.25f * mass));
    else
        vehicle->ApplyCarImpulse(p - d, D3DXVECTOR3(0, 0, 62.5f * mass));
    return 0;
}

int IsDamageMsg(lua_State* L)
{
    PushFlag(L, false);
    return 1;
}

int DoNothing(lua_State*)
{
    return 0;
}

// Takes the object out of play: unseen, untouchable, out of the physics world.
int KillPlayer(lua_State* L)
{
    CPGameObject* object = ReadObjectAs<CPGameObject>(L, 1);
    if (!object) return 0;
    object->SetVisible(false);
    object->SetCollision(false);
    if (CPPhysicData* data = object->GetPhysicData()) data->RemoveFromWorld();
    if (CPPhysics* physics = GetPhysics()) physics->DeactivateObject(object);
    return 0;
}

// An impulse on the object's car at the object's position.
int ApplyImpulse(lua_State* L)
{
    CPGameObject* object = ReadObjectAs<CPGameObject>(L, 1);
    const std::optional<D3DXVECTOR3> impulse = ReadVector(L, 2, "ApplyImpulse");
    CPCar* car = object ? object->GetCar() : nullptr;
    if (car && impulse) car->ApplyImpulse(object->GetPosition(), *impulse);
    return 0;
}

// Brakes the followed car hard: an impulse of -4 times its velocity.
int StopPlayerCar(lua_State*)
{
    if (CPCar* car = NeedViewPlayerCar("StopPlayerCar"))
        car->ApplyImpulse(GetLevel()->viewPlayer->GetPosition(), -4.0f * car->GetVelocity());
    return 0;
}

int DrawLine(lua_State* L)
{
    CPRender* render = Need(GetRender(), "DrawLine", "renderer");
    const std::optional<D3DXVECTOR3> from = ReadVector(L, 1, "DrawLine");
    const std::optional<D3DXVECTOR3> to = ReadVector(L, 4, "DrawLine");
    if (render && from && to) render->AddLine(0xFFFF0000, *from, *to);
    return 0;
}

// The flicker of the flame sprites among the object's children: a random
// level for a positive strength, a fixed one at 0, the strength itself
// below.
int UpdateFlame(lua_State* L)
{
    CPGameObject* object = ReadObjectAs<CPGameObject>(L, 1);
    const std::optional<float> read = ReadFloat(L, 2, "UpdateFlame");
    if (!object || !read) return 0;
    const float strength = *read;
    float b = strength;
    if (strength > 0)
        b = static_cast<float>(plat::Rand()) * 0.000030518509f * 45.5f + 0.455f;
    else if (strength == 0)
        b = 72.8f;
    const float intensity = -(b * strength) - 0.09f;
    for (const SmartPtr<CPGameObject>& child : object->GetChildren())
        if (CPSprite* sprite = child->GetSprite()) sprite->SetSecondBrightness(intensity);
    return 0;
}

// The bolt holds one reference for the script until UpdateTrasser reports
// it finished or the level stops. A refused number launches none (nil).
int StartLighting(lua_State* L)
{
    const std::optional<D3DXVECTOR3> from = ReadVector(L, 2, "StartLighting");
    const std::optional<D3DXVECTOR3> direction = ReadVector(L, 5, "StartLighting");
    if (!from || !direction) return PushNeutral(L, "o");
    SmartPtr<CPShotBolt> bolt = new CPShotBolt(ReadGameText(L, 1));
    bolt->Setup({"enemy", "10", "1.5", "1.5", "razlom.dds", "light_nofog.fx", "103", "sparks", "marvosh.wav,3d"});
    bolt->Launch(*from, *direction, 10.0f, nullptr, nullptr);
    CPShotBolt::HoldForScript(bolt.Get());
    PushObject(L, bolt.Get());
    return 1;
}

// One step of a bolt: 1 while it flies (drawn this frame), 0 with the object
// it touched, -1 once it has run its length; then the script's reference
// goes and the bolt reads as no bolt, which also gives -1.
int UpdateTrasser(lua_State* L)
{
    CPShotBolt* bolt = ReadObjectAs<CPShotBolt>(L, 1);
    if (!bolt) {
        PushNumber(L, -1);
        return 1;
    }
    SmartPtr<CPGameObject> hit;
    const int code = bolt->Step(hit);
    if (code == CPShotBolt::RUNNING) {
        CPRender* render = GetRender();
        if (CPRenderBlock* block = render ? render->GetMainRenderBlock() : nullptr) block->AddObjectTree(bolt);
    }
    PushNumber(L, code);
    if (hit) PushObject(L, hit.Get());
    if (code == CPShotBolt::REACHED_LENGTH) CPShotBolt::ReleaseScriptHold(bolt);
    return hit ? 2 : 1;
}

const SPScriptFunction s_combatFunctions[] = {
    {"Shot", Shot},
    {"Explosion", Explosion},
    {"DirectionalExplosion", DirectionalExplosion},
    {"SmartBomb", SmartBomb},
    {"DamagePlayer", DamagePlayer},
    {"IsDead", IsDead},
    {"IsDamageMsg", IsDamageMsg},
    {"SetShot", SetShot},
    {"SetShot2", SetShot2},
    {"SetPrevWeapon", SetPrevWeapon},
    {"SetNextWeapon", SetNextWeapon},
    {"SetCurrentWeapon", SetCurrentWeapon},
    {"GetPlayerDamage", GetPlayerDamage},
    {"GetAIDamage", GetAIDamage},
    {"IsPlayerDead", IsPlayerDead},
    {"SetTimeBonus", SetTimeBonus},
    {"LockPlayer", LockPlayer},
    {"LockPlayers", LockPlayers},
    {"ThrowPlayer", ThrowPlayer},
    {"SetMineShot", DoNothing},
    {"PlayerShot", DoNothing},
    {"KillPlayer", KillPlayer},
    {"ApplyImpulse", ApplyImpulse},
    {"StopPlayerCar", StopPlayerCar},
    {"DrawLine", DrawLine},
    {"UpdateFlame", UpdateFlame},
    {"StartLighting", StartLighting},
    {"UpdateTrasser", UpdateTrasser},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetCombatFunctions()
{
    return s_combatFunctions;
}
