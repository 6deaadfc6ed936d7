// The player vehicle's two weapon mounts and the flame's touch.
#include "Level/PPlayer.h"

#include "Core/Utils.h"
#include "Level/PLevel.h"
#include "Particles/ParticleDesc.h"
#include "Platform/System/System.h"
#include "Platform/System/Trace.h"
#include "Script/PScriptManager.h"
#include "Weapons/PWeaponsSystem.h"
#include "Weapons/Limits.h"
#include "World/LevelRayQuery.h"
#include "World/PCar.h"
#include "World/PPhysicData.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr float FLASH_TIME = 0.1f;

float RandomUnit()
{
    return float(plat::Rand()) / 32767.0f;
}

D3DXVECTOR3 Translation(const D3DXMATRIX& m)
{
    return D3DXVECTOR3(m._41, m._42, m._43);
}

// The rotation that turns (0, 1, 0) onto the direction. For a direction
// along the y axis the axis is zero and the matrix is cos(angle) times the
// identity.
D3DXMATRIX TurnFromY(const D3DXVECTOR3& axis, float y)
{
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &axis, float(ClampedAcos(y)));
    return m;
}

// (0, 1, 0) turned by a random yaw and a random roll of at most the cone's
// angle, then by the turn onto the aim.
D3DXVECTOR3 ConeDirection(const D3DXMATRIX& turn, float cone)
{
    const float r1 = RandomUnit();
    const float r2 = RandomUnit();
    D3DXMATRIX spread, combined;
    D3DXMatrixRotationYawPitchRoll(&spread, r2 * TWO_PI, 0.0f, r1 * cone);
    D3DXMatrixMultiply(&combined, &spread, &turn);
    return TransformPoint(D3DXVECTOR3(0, 1, 0), combined);
}

void SpawnShot(const char* name, const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
           const SmartPtr<CPGameObject>& owner, float* speed)
{
    if (CPWeaponsSystem* weapons = GetWeaponsSystem())
        weapons->Spawn(name, position, direction, value, owner, speed);
}

// One line of KIRVALEST_TRACE=data about a weapon record, once per weapon
// and key.
void TraceWeaponRecord(const std::string& weapon, const char* key, const std::string& text)
{
    if (!plat::Tracing(plat::kTraceData)) return;
    const std::string subject = "Data\\w_info.dat, weapon " + weapon;
    plat::TraceLineOnce(plat::kTraceData, subject + "|" + key, subject, text);
}

const std::string* LoadoutName(const CPGameData& data, std::int32_t slot)
{
    switch (slot) {
    case 0:
        return &data.ActiveCar.Weapon1;
    case 1:
        return &data.ActiveCar.Weapon2;
    case 2:
        return &data.ActiveCar.Weapon3;
    default:
        return nullptr;
    }
}

// Hides the mount's shown flash, shows the next of its four and starts the
// flash timer; the flash shown (null when the mount has none there).
const SmartPtr<CPGameObject>& NextFlash(CPPlayer::Mount& mount)
{
    if (const SmartPtr<CPGameObject>& old = mount.flashes[std::size_t(mount.flashIndex) & 3]) old->SetVisible(false);
    mount.flashIndex = (mount.flashIndex + 1) % 4;
    const SmartPtr<CPGameObject>& flash = mount.flashes[std::size_t(mount.flashIndex)];
    if (flash) flash->SetVisible(true);
    mount.flashTime = FLASH_TIME;
    mount.flashShown = true;
    return flash;
}

} // namespace

std::int32_t CPPlayer::ShotTypeOf(const std::string& name)
{
    static const struct {
        const char* name;
        std::int32_t type;
    } TYPES[] = {
        {"gun_right", SHOT_GUN},        {"ssrlauncher", SHOT_ROCKET},  {"plasma", SHOT_PLASMA},
        {"lgun2x", SHOT_LIGHT_GUN},     {"hmgun", SHOT_HEAVY_GUN},     {"shotgun", SHOT_SHOTGUN},
        {"gun_left", SHOT_GUN},         {"mgun2x", SHOT_GUN},          {"gauss", SHOT_GAUSS},
        {"rocket_right", SHOT_ROCKET},  {"rocket_left", SHOT_ROCKET},  {"autoshotgun", SHOT_SHOTGUN},
        {"firethrower", SHOT_FLAME},
    };
    for (const auto& entry : TYPES)
        if (name == entry.name) return entry.type;
    return NO_SHOT;
}

void CPPlayer::MountWeapon()
{
    Mount_(firstMount);
}

void CPPlayer::MountSecondWeapon()
{
    Mount_(secondMount);
}

void CPPlayer::Mount_(Mount& mount)
{
    if (mount.model) mount.model->SetVisible(false);
    const CPGameData* data = GetGameData();
    const std::string* name = data ? LoadoutName(*data, mount.slot) : nullptr;
    if (mount.slot == -1 || !name) {
        mount.model = nullptr;
    } else {
        mount.weaponName = *name;
        mount.model = FindByName(mount.weaponName);
        if (mount.model) mount.model->SetVisible(true);
        // A weapon without a record fires with zeroes.
        auto it = data->Weapons.find(mount.weaponName);
        mount.weapon = it != data->Weapons.end() ? it->second : WeaponInfo{};
        const std::string flare = "flare_" + mount.weaponName;
        const char* suffixes[4] = {"", "_01", "_02", "_03"};
        for (int i = 0; i < 4; ++i) {
            mount.flashes[i] = FindByName(flare + suffixes[i]);
            if (mount.flashes[i]) mount.flashes[i]->SetVisible(false);
        }
        mount.flashIndex = 3;
        mount.flashShown = false;
    }
    mount.shotType = ShotTypeOf(mount.weaponName);
    Fire(mount, targetPoint, nullptr, &mount == &firstMount ? 3.0f : 1.0f);
}

void CPPlayer::UpdateFire(const D3DXVECTOR3& target, const SmartPtr<CPGameObject>& targetObject)
{
    Fire(firstMount, target, targetObject, 3.0f);
}

void CPPlayer::UpdateSecondFire(const D3DXVECTOR3& target, const SmartPtr<CPGameObject>& targetObject)
{
    Fire(secondMount, target, targetObject, 1.0f);
}

void CPPlayer::Fire(Mount& mount, const D3DXVECTOR3& target, const SmartPtr<CPGameObject>& targetObject,
                    float jitter)
{
    targetPoint = target;
    if (!mount.model) return;
    const D3DXVECTOR3 aim = AimDirection(mount, target, targetObject, jitter);

    if (!mount.trigger || mount.cadenceTimer >= 0.0f) return;
    // A weapon without a rate of fire (0, or a record that makes the pause
    // between pulls endless or meaningless) never fires: its cadence timer
    // stays where it is.
    const float interval = 1.0f / (cadenceFactor * mount.weapon.FireRate);
    const bool hasRate = std::isfinite(interval) && interval > 0.0f;
    if (!hasRate && mount.shotType != NO_SHOT)
        TraceWeaponRecord(mount.weaponName, "rate", "no rate of fire (" + std::to_string(mount.weapon.FireRate) +
                                                         " a second); the weapon does not fire");
    const bool fires = mount.shotType != NO_SHOT && hasRate;
    const bool hasSlot = mount.slot >= 0 && mount.slot < 3;
    if (fires) {
        const float ammo = AmmunitionAfterVolley(mount, hasSlot);
        const SmartPtr<CPGameObject>& flash = NextFlash(mount);
        const D3DXVECTOR3 p = Translation(flash ? flash->GetWorldMatrix() : mount.model->GetWorldMatrix());
        SpawnVolley(mount, p, aim, flash);
        mount.cadenceTimer = interval;
        if (hasSlot) ammunition[std::size_t(mount.slot)] = ammo;
    }
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByName("gamemenu", "update_game_interface", "");
}

// Towards the target's body when the target has one, otherwise along the
// player's forward direction turned by a random jitter.
D3DXVECTOR3 CPPlayer::AimDirection(const Mount& mount, const D3DXVECTOR3& target,
                                   const SmartPtr<CPGameObject>& targetObject, float jitter) const
{
    const CPPhysicData* targetData = targetObject ? targetObject->GetPhysicData() : nullptr;
    const bool aimed = targetData && targetData->GetRigidBody();

    const D3DXVECTOR3 muzzle = TransformPoint(mount.model->GetPosition(), GetWorldMatrix());
    D3DXVECTOR3 aim;
    if (aimed) {
        aim = D3DXVECTOR3(target.x - muzzle.x, target.y - muzzle.y,
                          targetObject->GetCollisionBounds().centre.z - muzzle.z);
    } else {
        // The level keeps the player's forward direction; without a level it
        // is the car's own -Y axis.
        const CPLevel* level = GetLevel();
        const D3DXMATRIX& world = GetWorldMatrix();
        const D3DXVECTOR3 forward = level ? level->GetPlayerForward() : D3DXVECTOR3(-world._21, -world._22, -world._23);
        float angles[3];
        for (float& angle : angles)
            angle = jitter * (0.01f - RandomUnit() * 0.02f);
        D3DXMATRIX turn;
        D3DXMatrixRotationYawPitchRoll(&turn, angles[0], angles[1], angles[2]);
        aim = TransformPoint(forward, turn);
    }
    return aim;
}

// The mount's slot's ammunition once the volley is paid for (0 without a
// slot).
float CPPlayer::AmmunitionAfterVolley(const Mount& mount, bool hasSlot) const
{
    float ammo = 0.0f;
    const float cost = float(mount.weapon.ShotsPerVolley) / (float(mount.weapon.Rounds) * ammunitionFactor);
    if (hasSlot) ammo = ammunition[std::size_t(mount.slot)] - cost;
    // A weapon without ammunition capacity (0 rounds, or a factor that
    // leaves none) holds none: 0, never an endless or undefined amount.
    if (!std::isfinite(ammo)) {
        TraceWeaponRecord(mount.weaponName, "rounds",
                          "no ammunition capacity (" + std::to_string(mount.weapon.Rounds) +
                              " rounds); the weapon holds none");
        ammo = 0.0f;
    }
    return ammo;
}

// The shots (or flame) of one pull of the trigger from the position.
void CPPlayer::SpawnVolley(Mount& mount, const D3DXVECTOR3& p, const D3DXVECTOR3& aim,
                           const SmartPtr<CPGameObject>& flash)
{
    D3DXVECTOR3 dir;
    D3DXVec3Normalize(&dir, &aim);
    // Valid only during the spawn calls.
    float speed = GetCar() ? GetCar()->GetSpeed() : 0.0f;
    const float value = mount.weapon.LaunchValue;
    switch (mount.shotType) {
    case SHOT_GUN:
    case SHOT_LIGHT_GUN:
        SpawnShot("trasser11", p, dir, value, mount.model, &speed);
        break;
    case SHOT_HEAVY_GUN: {
        const D3DXMATRIX turn = TurnFromY(D3DXVECTOR3(dir.z, 0, -dir.x), dir.y);
        SpawnShot("trasser12", p, ConeDirection(turn, 0.1f), value, mount.model, &speed);
        break;
    }
    case SHOT_ROCKET:
        SpawnShot("srocket1", p, dir, value, mount.model, &speed);
        break;
    case SHOT_PLASMA:
        // The plasma charge follows its owner node.
        SpawnShot("plazma", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), value, flash ? flash : mount.model,
                  &speed);
        break;
    case SHOT_SHOTGUN: {
        dir.z = -0.2f;
        const D3DXMATRIX turn = TurnFromY(D3DXVECTOR3(dir.z, 0, -dir.x), dir.y);
        int pellets = mount.weapon.ShotsPerVolley;
        if (pellets > MAX_VOLLEY_SHOTS) {
            TraceWeaponRecord(mount.weaponName, "volley",
                              "shots per pull " + std::to_string(pellets) + " held to " +
                                  std::to_string(MAX_VOLLEY_SHOTS));
            pellets = MAX_VOLLEY_SHOTS;
        }
        for (int i = 0; i < pellets; ++i)
            SpawnShot("trasser13", p, ConeDirection(turn, 0.4f), value, mount.model, &speed);
        break;
    }
    case SHOT_GAUSS:
        SpawnShot("gauss1", p, dir, value, mount.model, &speed);
        break;
    case SHOT_FLAME: {
        ParticleDesc flame;
        flame.name = "firethrower";
        flame.position = p;
        float angles[3];
        for (float& angle : angles)
            angle = RandomUnit() * 0.2f - 0.1f;
        D3DXMATRIX turn;
        D3DXMatrixRotationYawPitchRoll(&turn, angles[0], angles[1], angles[2]);
        flame.velocity = TransformPoint(dir, turn) * 14.0f;
        flame.lifetime = 0.8f + RandomUnit() * 0.3f;
        flame.callback = &CPPlayer::OnFireParticle;
        flame.callbackObject = this;
        IPParticleEmitter::Emit(flame);
        break;
    }
    default:
        break;
    }
}

void CPPlayer::Burn(CPGameObject* object)
{
    if (m_burnt.insert(object).second) object->AddRef();
}

void CPPlayer::OnFireParticle(IPMMObject* owner, SPParticle& particle)
{
    CPPlayer* player = dynamic_cast<CPPlayer*>(owner);
    CPLevel* level = GetLevel();
    if (!player || !level) return;

    std::vector<SmartPtr<CPGameObject>> touched;
    level->FindObjectsInSphere(particle.position, particle.size, touched);

    LevelRayQuery query;
    query.ignore = player;
    query.start = particle.previousPosition;
    const D3DXVECTOR3 path = particle.position - particle.previousPosition;
    query.distance = D3DXVec3Length(&path);
    D3DXVec3Normalize(&query.direction, &path);
    if (level->RayTestPlayer(query)) {
        CPGameObject* hit = query.hitRoot ? query.hitRoot.Get() : query.hitObject.Get();
        if (hit && !player->m_burnt.count(hit)) {
            player->Burn(hit);
            particle.age = 1000.0f;
        }
    }
    bool added = false;
    for (const SmartPtr<CPGameObject>& object : touched) {
        if (object.Get() == player || player->m_burnt.count(object.Get())) continue;
        player->Burn(object.Get());
        added = true;
    }
    if (added) particle.age = 1000.0f;
}
