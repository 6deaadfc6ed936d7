// The player vehicle's contacts with bonuses and special zones.
#include "Level/PPlayer.h"

#include "Core/PGlobalTimer.h"
#include "Core/Utils.h"
#include "Level/PLevel.h"
#include "Particles/ParticleDesc.h"
#include "Platform/System/System.h"
#include "Script/PScriptManager.h"
#include "Weapons/PWeaponsSystem.h"
#include "World/PCar.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Upper bound on impulses in one sphere series; SphereBounce ignores further touches until a
// second passes without a bounce.
constexpr std::int32_t MAX_SPHERE_BOUNCES = 10;

// The contact box of a bonus or zone and the factor its reach is divided by.
struct ContactBox {
    CPAxisBox box;
    // Reach on each axis is the two half sizes summed and divided by this, so by default the boxes
    // must overlap deeply: two half sizes of 3.3 touch only when their centres are within 2 units
    // on every axis.
    float factor = 3.3f;
};

// Replaces only the x and y half sizes and rebuilds minimum and maximum from the centre; z keeps
// its extent.
void NarrowXY(CPAxisBox& box, float halfX, float halfY)
{
    box.halfSize.x = halfX;
    box.halfSize.y = halfY;
    box.minimum = box.centre - box.halfSize;
    box.maximum = box.centre + box.halfSize;
}

// Checks run in order and later ones override: an "empty" object with a "v_bii" child measures by
// that child's bounds with a factor of 0.8, which reaches beyond the summed sizes. Any object with
// a "sphera" child is then narrowed to 3.5 by 3.5. Last, the names "fake", "light" and "halo" set
// their own factor.
ContactBox ContactBoxOf(const CPGameObject& object)
{
    ContactBox contact{object.GetVisibleBounds()};
    const std::string& name = object.GetName();
    if (name == "empty")
        if (SmartPtr<CPGameObject> wall = object.FindByName("v_bii")) {
            contact.box = wall->GetVisibleBounds();
            contact.factor = 0.8f;
        }
    if (object.FindByName("sphera")) NarrowXY(contact.box, 3.5f, 3.5f);
    if (name == "fake") {
        contact.factor = 1.0f;
    } else if (name == "light") {
        contact.factor = 2.0f;
    } else if (name == "halo") {
        // A third of the visible size, with reach undivided: a halo of half size 9 by 9 reaches
        // the vehicle's half size plus 3 on x and y.
        NarrowXY(contact.box, contact.box.halfSize.x * 0.33333334f, contact.box.halfSize.y * 0.33333334f);
        contact.factor = 1.0f;
    }
    return contact;
}

// All three axes must pass. For example, vehicle half x 2, box half x 4 and factor 3.3 give a
// reach of 6 / 3.3 ≈ 1.82, so centres 2 apart on x are not in contact.
bool InContact(const CPAxisBox& vehicle, const ContactBox& object)
{
    const CPAxisBox& box = object.box;
    return std::fabs(box.centre.x - vehicle.centre.x) <= (vehicle.halfSize.x + box.halfSize.x) / object.factor &&
           std::fabs(box.centre.y - vehicle.centre.y) <= (vehicle.halfSize.y + box.halfSize.y) / object.factor &&
           std::fabs(box.centre.z - vehicle.centre.z) <= (vehicle.halfSize.z + box.halfSize.z) / object.factor;
}

void SpawnEffect(const char* name, const D3DXVECTOR3& position)
{
    // Does nothing without a weapons system; the effect points along +z with no owner or speed.
    if (CPWeaponsSystem* weapons = GetWeaponsSystem())
        weapons->Spawn(name, position, D3DXVECTOR3(0, 0, 1), -1.0f, nullptr, nullptr);
}

// Plays the named sound once at the position; false when there is no such
// sound.
bool PlaySound(const char* name, const D3DXVECTOR3& position)
{
    IPCarSoundCache* sounds = IPCarSoundCache::GetInstance();
    SmartPtr<IPCarSound> sound = sounds ? sounds->GetNamedSound(name) : nullptr;
    if (!sound) return false;
    sound->SetPosition(position, D3DXVECTOR3(0, 0, 0));
    // Heard up to 200 units away.
    sound->SetDistances(0.0f, 200.0f);
    // A sound still playing is stopped and rewound so each touch restarts it from the beginning.
    if (sound->IsPlaying()) {
        sound->Stop();
        sound->Rewind();
    }
    sound->Play(0, 0);
    return true;
}

} // namespace

// A bonus or zone is known by its own name or by a child of that name.
struct CPPlayer::BonusKind {
    // Name compares the object's own name; Child looks the key up with FindByName.
    enum class Match { Name, Child };
    Match match;
    const char* key;
    // Only a vehicle that takes bonuses takes it; for any other the next kind
    // is checked.
    bool onlyForBonusTakers;
    // Called on the player with the contact built for the matching object.
    void (CPPlayer::*apply)(const BonusContact&);

    bool Matches(const CPGameObject& object) const
    {
        return match == Match::Name ? object.GetName() == key : bool(object.FindByName(key));
    }
};

// The object in contact, where it is, the box its reach was measured with and
// the game data holding the bonus list.
struct CPPlayer::BonusContact {
    // All four are references into ProcessBonuses' locals and game data, valid only for the
    // duration of the apply call.
    CPGameObject& object;
    const D3DXVECTOR3& at;
    const CPAxisBox& box;
    CPGameData& data;
};

namespace {

void NoticeBonus(const char* bonus)
{
    CPScriptManager::Post("main", "update_bonus_list", bonus);
}

// Removes the first entry holding this object; an object already gone leaves the list unchanged.
void TakeFromList(CPGameData& data, const CPGameObject& object)
{
    auto& list = data.Bonuses;
    auto it = std::find_if(list.begin(), list.end(), [&](const BonusEntry& e) { return e.Object.Get() == &object; });
    if (it != list.end()) list.erase(it);
}

} // namespace

void CPPlayer::ProcessBonuses()
{
    using Match = BonusKind::Match;
    // The first kind that matches the object is the one applied.
    static constexpr BonusKind kinds[] = {
        {Match::Name, "bonus_remont", true, &CPPlayer::TakeRepair},
        {Match::Child, "glow3", true, &CPPlayer::TakeThrottleCut},
        {Match::Child, "glow2", true, &CPPlayer::TakeBrake},
        {Match::Child, "glow6", true, &CPPlayer::TakeAbilityMinus},
        {Match::Child, "glow4", true, &CPPlayer::TakeAbilityPlus},
        {Match::Child, "sphera", false, &CPPlayer::TouchSphere},
        {Match::Child, "portal_a", true, &CPPlayer::EnterPortal},
        {Match::Child, "v_bii", false, &CPPlayer::TouchWall},
        {Match::Name, "light", false, &CPPlayer::TouchLight},
        {Match::Name, "halo", false, &CPPlayer::TouchHalo},
    };

    CPLevel* level = GetLevel();
    CPGameData* data = GetGameData();
    // No contact is handled before the race starts.
    if (!level || !level->raceStarted || !data) return;

    // The "uaz" model measures with its collision bounds; every other model uses its visible
    // bounds.
    const CPAxisBox& own = modelName == "uaz" ? GetCollisionBounds() : GetVisibleBounds();
    const bool mayTake = !(playerType & TYPE_NO_BONUSES);

    // The walk holds its own references: the commands it posts may run
    // scripts that change the list.
    std::vector<SmartPtr<CPGameObject>> walk;
    walk.reserve(data->Bonuses.size());
    for (const BonusEntry& entry : data->Bonuses)
        walk.push_back(entry.Object);

    for (const SmartPtr<CPGameObject>& held : walk) {
        // Null entries in the list are skipped.
        if (!held) continue;
        CPGameObject& object = *held;
        const auto& list = data->Bonuses;
        // An object dropped from the list earlier in this pass, by a take or by a script it
        // triggered, is no longer handled.
        if (std::none_of(list.begin(), list.end(), [&](const BonusEntry& e) { return e.Object.Get() == &object; }))
            continue;
        const ContactBox contact = ContactBoxOf(object);
        if (!InContact(own, contact)) continue;

        for (const BonusKind& kind : kinds) {
            // A kind that needs a bonus taker is passed over for other vehicles, so the next
            // matching kind in the table may apply instead.
            if (!kind.Matches(object) || (kind.onlyForBonusTakers && !mayTake)) continue;
            (this->*kind.apply)(BonusContact{object, object.GetPosition(), contact.box, *data});
            // At most one kind is applied per object per pass.
            break;
        }
    }
}

void CPPlayer::ShowBonusMessage(const char* text) const
{
    // Only human players are shown the message.
    if (playerType & TYPE_HUMAN) CPScriptManager::Post("game_interface", "show_message", text);
}

void CPPlayer::TakeRepair(const BonusContact& contact)
{
    SpawnEffect("sparks4_remont", contact.at);
    // Damage drops by 20 but never below 0: 15 becomes 0 and 50 becomes 30. Without the "chik"
    // sound no repair happens, though the effect, message, notice and removal still do.
    if (PlaySound("chik", contact.at)) damage = std::max(0.0f, damage - 20.0f);
    ShowBonusMessage("remont!");
    NoticeBonus("repair");
    TakeFromList(contact.data, contact.object);
}

void CPPlayer::TakeThrottleCut(const BonusContact& contact)
{
    SpawnEffect("sparks4", contact.at);
    if (PlaySound("bonus_fast", contact.at)) {
        m_bThrottleCut = true;
        // Throttle goes to zero with the steering kept; the lock timer then runs for 2 seconds.
        SetControls(0.0f, m_fSteering);
        m_bLockTimerRunning = true;
        m_fLockTimer = 2.0f;
    }
    ShowBonusMessage("uskorenie!");
    NoticeBonus("axel");
    TakeFromList(contact.data, contact.object);
}

void CPPlayer::TakeBrake(const BonusContact& contact)
{
    SpawnEffect("sparks4red", contact.at);
    const bool sound = PlaySound("bonus_slow", contact.at);
    if (sound) {
        SmartPtr<CPGameObject> left = GetChild("lflarerear");
        SmartPtr<CPGameObject> right = GetChild("rflarerear");
        // Read before SetBrake; a missing left flare counts as not shown, and in that case both
        // flares are hidden after braking.
        const bool shown = left && left->IsVisible();
        if (CPCar* car = GetCar()) car->SetBrake(true);
        // The car brakes without showing the rear flares.
        if (!shown) {
            if (left) left->SetVisible(false);
            if (right) right->SetVisible(false);
        }
    }
    ShowBonusMessage("zamedlenie!");
    // Set only when the slow sound exists, like the brake itself.
    if (sound) slowed = true;
    NoticeBonus("brake");
    TakeFromList(contact.data, contact.object);
}

void CPPlayer::TakeAbilityMinus(const BonusContact& contact)
{
    SpawnEffect("sparks4red", contact.at);
    PlaySound("bonus_minus", contact.at);
    // Never goes below zero; the interface is redrawn only when the count changed.
    if (abilityCount > 0) {
        --abilityCount;
        CPScriptManager::Post("game_interface", "redraw_abilities", "");
    }
    ShowBonusMessage("sposobnost-1!");
    NoticeBonus("minus");
    TakeFromList(contact.data, contact.object);
}

void CPPlayer::TakeAbilityPlus(const BonusContact& contact)
{
    SpawnEffect("sparks4", contact.at);
    PlaySound("bonus_plus", contact.at);
    // Capped at the game data's MaxAbilityCount.
    if (abilityCount < contact.data.MaxAbilityCount) {
        ++abilityCount;
        CPScriptManager::Post("game_interface", "redraw_abilities", "");
    }
    ShowBonusMessage("sposobnost+1!");
    NoticeBonus("plus");
    TakeFromList(contact.data, contact.object);
}

void CPPlayer::TouchSphere(const BonusContact& contact)
{
    // Only players of side B or those that take no bonuses are pushed.
    if (playerType & (TYPE_SIDE_B | TYPE_NO_BONUSES)) SphereBounce(contact.object);
}

void CPPlayer::EnterPortal(const BonusContact& contact)
{
    SpawnEffect("sparks4_vessen", contact.at);
    PlaySound("enter_telvor", contact.at);
    realm = true;
    ShowBonusMessage("uron_x2!");
    // Removed from the list before the player may be hidden and before the notice is posted.
    TakeFromList(contact.data, contact.object);
    if (!IsLevelPlayer() && !(playerType & TYPE_HUMAN)) SetVisible(false);
    NoticeBonus("vessen");
}

void CPPlayer::TouchWall(const BonusContact&)
{
    // Only side A players or those that take no bonuses are spun.
    if (playerType & (TYPE_SIDE_A | TYPE_NO_BONUSES)) WallSpin();
}

void CPPlayer::TouchLight(const BonusContact&)
{
    if (playerType & (TYPE_SIDE_B | TYPE_NO_BONUSES)) {
        m_bControlsLocked = true;
        if (CPCar* car = GetCar()) {
            // Controls are zeroed both before and after locking the car.
            car->SetControls(0.0f, m_fSteering);
            car->SetLocked(true);
            car->SetControls(0.0f, m_fSteering);
        }
        m_bLockTimerRunning = true;
        // The lock timer starts at zero here, unlike the throttle cut's 2 seconds.
        m_fLockTimer = 0.0f;
    }
}

void CPPlayer::TouchHalo(const BonusContact& contact)
{
    // The halo pushes a given player at most once every 0.2 seconds, timed from m_dHaloTime, which
    // HaloPush sets.
    if ((playerType & (TYPE_SIDE_A | TYPE_NO_BONUSES)) && g_dTotalTime - m_dHaloTime >= 0.2)
        HaloPush(contact.object, contact.box.centre);
}

void CPPlayer::SphereBounce(CPGameObject& zone)
{
    // A second without a bounce starts a new series.
    if (g_dTotalTime - m_dSphereBounceTime >= 1.0) m_nSphereBounces = 0;
    if (m_nSphereBounces >= MAX_SPHERE_BOUNCES) return;
    const CPPhysicData* data = GetPhysicData();
    const float mass = data ? data->GetMass() : 0.0f;
    const CPCar* car = GetCar();
    // Grows with speed and mass, capped at 300: speed 20 and mass 50 give 20 × 2.4 × 50 × 0.1 =
    // 240, while speed 30 gives 360, which is held to 300.
    const float strength = std::min((car ? car->GetSpeed() : 0.0f) * 2.4f * mass * 0.1f, 300.0f);
    const D3DXVECTOR3& position = GetPosition();
    if (m_nSphereBounces == 0) {
        // The series keeps its first direction; its height is the car's own.
        const D3DXVECTOR3& centre = zone.GetPosition();
        m_vSphereDirection = D3DXVECTOR3(position.x - centre.x, position.y - centre.y, position.z);
    }
    // The stored direction is not normalised, so the push grows with the car's distance from the
    // sphere centre. The vertical part is always 2 × mass and ignores the direction's z.
    ApplyCarImpulse(position, D3DXVECTOR3(strength * m_vSphereDirection.x, strength * m_vSphereDirection.y,
                                          2.0f * mass));
    ++m_nSphereBounces;
    m_dSphereBounceTime = g_dTotalTime;
}

void CPPlayer::WallSpin()
{
    CPPhysicData* data = GetPhysicData();
    const float mass = data ? data->GetMass() : 0.0f;
    // An upward impulse of 1.5 × mass. Angular momentum about z is then set to 30 × mass, but only
    // when the rigid body and world exist.
    ApplyCarImpulse(GetPosition(), D3DXVECTOR3(0, 0, 1.5f * mass));
    if (data && data->GetRigidBody() && data->GetWorld())
        data->GetWorld()->GetKit()->SetAngularMomentum(data->GetRigidBody(), D3DXVECTOR3(0, 0, 30.0f * mass));
}

void CPPlayer::HaloPush(CPGameObject& halo, const D3DXVECTOR3& haloCentre)
{
    const D3DXVECTOR3& position = GetPosition();
    const D3DXVECTOR3 towards = halo.GetPosition() - position;
    D3DXVECTOR3 d;
    // d is the unit vector from the car towards the halo.
    D3DXVec3Normalize(&d, &towards);

    ParticleDesc wall;
    wall.name = "wall";
    // The wall particle starts one unit from the car towards the halo.
    wall.position = position + d;
    const D3DXVECTOR3 back(0, -1, 0);
    D3DXMATRIX turn;
    // The unsigned angle between d and -y plus a quarter turn about z. For d = (0, -1, 0) the
    // angle is 0, and (0, -1, 0) turns to (1, 0, 0).
    D3DXMatrixRotationZ(&turn, float(ClampedAcos(D3DXVec3Dot(&d, &back))) + HALF_PI);
    D3DXVec3TransformCoord(&wall.velocity, &back, &turn);
    wall.size = 4.0f;
    // For Rand values from 0 to 32767, growth runs from 0.4 to 2.2.
    wall.growth = 0.4f + float(plat::Rand()) / 32767.0f * 1.8f;
    wall.lifetime = 0.5f;
    IPParticleEmitter::Emit(wall);

    // Points away from the halo's contact box centre at 100 times the offset, capped at length
    // 400: an offset of 3 gives 300, while an offset of 5 gives 500, which is scaled to 400.
    D3DXVECTOR3 impulse = (position - haloCentre) * 100.0f;
    const float length = D3DXVec3Length(&impulse);
    if (length > 400.0f) impulse = impulse * (400.0f / length);
    ApplyCarImpulse(position, impulse);
    // Starts the cooldown that TouchHalo checks.
    m_dHaloTime = g_dTotalTime;
}
