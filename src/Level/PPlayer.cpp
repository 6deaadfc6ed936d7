/*
 * Holds the player vehicle's behaviour around the car the physics world drives. It stores the
 * driver's throttle and steering and sends them to the car on each fixed step, which also runs its
 * timers, weapon flashes, bonuses and the control lock. Draw queues the vehicle and a nearby
 * shadow, and runs the screen fade that Spawn starts. Spawn moves a stuck or tipped car onto the
 * level's path line. ApplyEquipment reads the committed set-up into weapon factors and armour, and
 * rebuilds the shadow.
 */
#include "Level/PPlayer.h"

#include "Core/PGlobalTimer.h"
#include "Core/Utils.h"
#include "Level/LevelCamera.h"
#include "Level/PLevel.h"
#include "Level/PSpline.h"
#include "Render/PMaterialManager.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "World/GroundShadow.h"
#include "World/PCar.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"
#include "World/PRenderObjectLoader.h"

#include <algorithm>
#include <cmath>

namespace {

// A car tipped further than this (70 degrees) is respawned.
constexpr float MAX_TILT = 1.2217305f;
// This is how many seconds the lock timer in FixedUpdate runs before EndLock frees the controls.
constexpr float LOCK_DURATION = 4.0f;
// The value is squared, so the shadow is queued only within 100 units of the camera eye.
constexpr float SHADOW_DISTANCE_SQ = 10000.0f;
// The shadow model and its material are both loaded on this layer.
constexpr std::int32_t SHADOW_LAYER = 120;

// The shadow quad; null without a loader or a usable file.
SmartPtr<CPGameObject> LoadShadowModel()
{
    SmartPtr<CPGameObject> shadow;
    if (CPRenderObjectLoader* loader = CPRenderObjectLoader::GetInstance())
        loader->LoadRenderObject(shadow, "shadow.rdf", SHADOW_LAYER);
    return shadow;
}

// This tests each axis by comparing the centre distance with the sum of the half sizes. Touching
// counts as overlap: centres 3 apart with half sizes 1 and 2 overlap, since 3 <= 3.
bool BoxesOverlap(const CPAxisBox& a, const CPAxisBox& b)
{
    return std::fabs(a.centre.x - b.centre.x) <= a.halfSize.x + b.halfSize.x &&
           std::fabs(a.centre.y - b.centre.y) <= a.halfSize.y + b.halfSize.y &&
           std::fabs(a.centre.z - b.centre.z) <= a.halfSize.z + b.halfSize.z;
}

// The path heading nearest the position, turned round on a reversed path.
// The nearest line becomes the spline's current line.
float PathHeading(CPLevel& level, CPSpline& spline, const D3DXVECTOR3& position)
{
    float radius = 20.0f;
    CPLine* cursor = spline.searchStart;
    float heading = spline.GetNearestLineAngle(position, radius, 0, cursor);
    // For example, a heading of 0.5 becomes about 3.64 on a reversed level.
    if (level.reversed) heading += D3DX_PI;
    return heading;
}

} // namespace

CPPlayer::CPPlayer() : CPGameObject("PLAYER")
{
}

CPPlayer::~CPPlayer()
{
    // The set holds each pointer once, so each burnt object is released once.
    for (CPGameObject* object : m_burnt)
        object->Release();
    m_burnt.clear();
}

bool CPPlayer::IsLevelPlayer() const
{
    const CPLevel* level = GetLevel();
    // Only the level's own player runs the fade and resets the camera heading.
    return level && level->player.Get() == this;
}

// ---------------------------------------------------------------------------
// Driving

void CPPlayer::SetControls(float throttle, float steering)
{
    // While locked, the stored values freeze, and FixedUpdate keeps sending the frozen ones.
    if (m_bControlsLocked) return;
    m_fSteering = steering;
    // A cut throttle stores zero, but steering still gets through.
    m_fThrottle = m_bThrottleCut ? 0.0f : throttle;
}

void CPPlayer::LockControls(bool lock)
{
    m_bControlsLocked = lock;
    CPCar* car = GetCar();
    if (!car) return;
    // Locking zeroes the car's throttle at once while keeping the current steering.
    if (lock) car->SetControls(0.0f, m_fSteering);
    car->SetLocked(lock);
}

void CPPlayer::SetCutThrottle(bool cut)
{
    m_bThrottleCut = cut;
    // While locked, the stored throttle stays as it is.
    if (cut && !m_bControlsLocked) m_fThrottle = 0.0f;
}

void CPPlayer::SetBrake(bool on)
{
    if (m_bControlsLocked) return;
    // When slowed, the brake only shows or hides the two rear flare children, and the car's brake
    // is not touched. A missing flare is skipped.
    if (slowed) {
        for (const char* name : {"lflarerear", "rflarerear"})
            if (SmartPtr<CPGameObject> flare = GetChild(name)) flare->SetVisible(on);
        return;
    }
    if (CPCar* car = GetCar()) car->SetBrake(on);
}

void CPPlayer::SetNitro(float value)
{
    CPCar* car = GetCar();
    if (!car) return;
    if (m_bControlsLocked) value = 0.0f;
    // Nitro works only in flight: the car's nitro power is its fly value.
    if (car->GetNitroReserve() <= 0.0f || car->GetFlyValue() <= 0.0f) value = 0.0f;
    car->SetNitroInput(value);
}

void CPPlayer::SetSoundVolume(float volume)
{
    CPCar* car = GetCar();
    if (!car || !car->HasSound()) return;
    for (IPCarSound* sound : {car->GetEngineSound(), car->GetBrakeSound(), car->GetNitroSound()})
        if (sound) sound->SetVolume(volume);
}

// ---------------------------------------------------------------------------
// Fixed step

void CPPlayer::StepFlash(Mount& mount, float step)
{
    // Slot -1 means no weapon. The &3 keeps the index within the four flashes.
    if (!mount.flashShown || mount.slot == -1) return;
    mount.flashTime -= step;
    // For example, a flashTime of 0.04 at 1/60 s steps gives about 0.023, then 0.007, then -0.010,
    // so the flash hides on the third step.
    if (mount.flashTime > 0.0f) return;
    if (const SmartPtr<CPGameObject>& flash = mount.flashes[std::size_t(mount.flashIndex) & 3]) flash->SetVisible(false);
    mount.flashShown = false;
}

void CPPlayer::EndLock()
{
    m_bControlsLocked = false;
    CPCar* car = GetCar();
    if (car) car->SetLocked(false);
    SetCutThrottle(false);
    m_fLockTimer = 0.0f;
    m_bLockTimerRunning = false;
    // Whatever braked the car (a slow bonus, a script) lets go here.
    if (car) {
        car->SetBrake(true);
        car->SetBrake(false);
    }
}

void CPPlayer::FixedUpdate(float step)
{
    // The cooldown may go below zero, and Spawn only checks whether it is above zero. The time
    // bonus is floored at zero, while the cadence timers have no floor.
    if (m_fRespawnCooldown > 0.0f) m_fRespawnCooldown -= step;
    if (timeBonusTimer > 0.0f) timeBonusTimer = std::max(timeBonusTimer - step, 0.0f);
    firstMount.cadenceTimer -= step;
    secondMount.cadenceTimer -= step;

    // Controls go through the physics world when there is one, and straight to the car otherwise.
    if (CPPhysics* physics = GetPhysics())
        physics->SetCarControls(this, m_fThrottle, m_fSteering);
    else if (CPCar* car = GetCar())
        car->SetControls(m_fThrottle, m_fSteering);

    StepFlash(firstMount, step);
    StepFlash(secondMount, step);

    ProcessBonuses();

    if (m_bLockTimerRunning) {
        m_fLockTimer += step;
        // The check is strictly greater than, so at 1/60 s the lock ends on about the 241st step
        // after it starts.
        if (m_fLockTimer > LOCK_DURATION) EndLock();
    }

    m_fImpactTimer += step;
    // The impact timer runs on every step but is reset only when the rule is set.
    if (impactSoundRule && m_fImpactTimer > 0.5f) {
        // Cuts off the impact sound the physics world plays, at most every
        // half second.
        IPCarSoundCache* sounds = IPCarSoundCache::GetInstance();
        if (SmartPtr<IPCarSound> slam = sounds ? sounds->GetNamedSound("slam") : nullptr) {
            slam->Stop();
            slam->Rewind();
        }
        m_fImpactTimer = 0.0f;
    }
}

// ---------------------------------------------------------------------------
// Drawing

void CPPlayer::Draw(IPLevelCamera* camera, CPRenderBlock& block)
{
    CPPerspectiveCamera* view = camera ? camera->GetRenderCamera() : nullptr;
    const CPAxisBox& bounds = GetVisibleBounds();
    // With no camera nothing is queued, but the fade below still runs for the level player.
    if (view && view->IsBoxVisible(bounds.minimum, bounds.maximum)) {
        block.AddObjectTree(this);
        const D3DXVECTOR3 offset = view->GetEye() - GetPosition();
        // The shadow is projected onto the ground only when it has a mesh and lies within 100
        // units of the eye.
        if (m_shadow && m_shadow->GetMesh() && D3DXVec3LengthSq(&offset) < SHADOW_DISTANCE_SQ) {
            ProjectObjectShadow(m_shadow, GetWorldMatrix(), GetPhysicData());
            block.AddObjectTree(m_shadow.Get());
        }
    }

    if (!IsLevelPlayer()) return;
    bool fading = false;
    float level = 0.0f;
    // The fade runs on frame time, not on the fixed step. Fade-out goes from 1 to 0 over 0.1 s, so
    // at t = 0.05 the level is 0.5. It then hands over to fade-in with a reset timer, and fade-in
    // rises as t * 2.5 to 1 at 0.4 s. Fade-in is checked first, so it starts on the next Draw
    // after the switch.
    if (m_bFadeIn) {
        m_fFadeTimer += g_fDeltaTime;
        level = m_fFadeTimer * 2.5f;
        if (m_fFadeTimer >= 0.4f) {
            m_bFadeIn = m_bFadeOut = false;
            level = 1.0f;
        }
        fading = true;
    }
    if (m_bFadeOut) {
        m_fFadeTimer += g_fDeltaTime;
        level = (0.1f - m_fFadeTimer) * 10.0f;
        if (m_fFadeTimer >= 0.1f) {
            m_bFadeOut = false;
            m_bFadeIn = true;
            level = 0.0f;
            m_fFadeTimer = 0.0f;
        }
        fading = true;
    }
    if (CPRender* render = GetRender(); fading && render) render->SetFade(level);
}

// ---------------------------------------------------------------------------
// Respawn

void CPPlayer::Spawn(bool force)
{
    const D3DXVECTOR4 v = GetCarVelocity();
    // Falling means vertical speed dominates and points down faster than 5. For example, v = (2,
    // 2, -6) gives 8 * 1.5 = 12 < 36 and -6 < -5, so the car counts as falling.
    const bool falling = (v.x * v.x + v.y * v.y) * 1.5f < v.z * v.z && v.z < -5.0f;

    D3DXMATRIX rotation;
    const D3DXQUATERNION& q = GetOrientation();
    D3DXMatrixRotationQuaternion(&rotation, &q);
    const D3DXVECTOR3 down(0, 0, -1);
    D3DXVECTOR3 u;
    D3DXVec3TransformCoord(&u, &down, &rotation);
    D3DXVec3Normalize(&u, &u);
    // This is the angle between the car's down axis and world down. An upright car has u.z = -1,
    // so acos(1) = 0, and an upside-down car gives pi.
    const float tilt = std::fabs(u.z) < 0.0001f ? 0.0f : float(ClampedAcos(-u.z));

    if (m_bControlsLocked || m_fRespawnCooldown > 0.0f) return;
    CPPhysicData* data = GetPhysicData();
    const bool offGround = !data || data->GetTerrainCandidateCount() == 0;
    // A respawn needs at least one of these: no terrain contact or no physic data, force, falling,
    // or a tilt beyond MAX_TILT.
    if (!offGround && !force && !falling && std::fabs(tilt) <= MAX_TILT) return;

    // This is set before the path checks, so even a respawn that fails blocks another attempt for
    // one second of fixed steps.
    m_fRespawnCooldown = 1.0f;
    const bool levelPlayer = IsLevelPlayer();
    if (levelPlayer) {
        m_fFadeTimer = 0.0f;
        m_bFadeOut = true;
        m_bFadeIn = false;
    }

    // Without a path to put it on, or a body to stop, the car stays where it
    // is; the cooldown and the fade still run.
    CPLevel* level = GetLevel();
    CPSpline* spline = level ? level->GetSpline().Get() : nullptr;
    if (!spline || !spline->firstLine || !data || !data->GetRigidBody() || !data->GetWorld()) return;
    // This call only moves the spline's searchStart to the line nearest the car, and its heading
    // is discarded.
    PathHeading(*level, *spline, GetPosition());
    const CPLine* line = spline->searchStart;
    if (!line) return;

    plat::PhysicsKit& kit = *data->GetWorld()->GetKit();
    const plat::PhysicsBodyHandle body = data->GetRigidBody();
    const D3DXVECTOR3 zero(0, 0, 0);
    // Clearing force, torque, velocity and angular momentum stops the old motion from carrying
    // over after the move.
    kit.SetForce(body, zero, GetPosition());
    kit.SetTorque(body, zero);
    kit.SetVelocity(body, zero);
    kit.SetAngularMomentum(body, zero);

    const CPAxisBox& own = GetVisibleBounds();
    // Another car blocks a candidate if its bounds overlap this car's current bounds, or if it
    // lies within 5 units of the candidate.
    auto blocks = [&](const CPGameObject* other, const D3DXVECTOR3& candidate) {
        if (!other || other == this) return false;
        const CPAxisBox& box = other->GetVisibleBounds();
        return BoxesOverlap(box, own) || box.IntersectsSphere(candidate, 5.0f);
    };
    const D3DXVECTOR3 candidates[3] = {line->start, line->centre, line->end};
    // If every candidate is blocked, the line's end point is used.
    const D3DXVECTOR3* chosen = &candidates[2];
    for (const D3DXVECTOR3& candidate : candidates) {
        bool blocked = false;
        for (const SmartPtr<CPGameObject>& car : level->racingCars)
            blocked = blocked || blocks(car.Get(), candidate);
        // Only a player that is not the level player also checks the level player.
        if (!levelPlayer) blocked = blocked || blocks(level->player.Get(), candidate);
        if (!blocked) {
            chosen = &candidate;
            break;
        }
    }

    // The car is placed 2 units above the chosen path point.
    SetPosition(*chosen + D3DXVECTOR3(0, 0, 2.0f));
    // The heading is taken again at the new position, and the car is turned a quarter turn from it
    // about the up axis.
    const float heading = PathHeading(*level, *spline, GetPosition());
    const D3DXVECTOR3 up(0, 0, 1);
    D3DXQUATERNION turn;
    D3DXQuaternionRotationAxis(&turn, &up, heading + HALF_PI);
    if (levelPlayer)
        if (IPLevelCamera* camera = IPLevelCamera::GetInstance()) camera->ResetFollowHeading(heading);
    SetRotation(turn);
    UpdateTransform();
}

// ---------------------------------------------------------------------------
// Equipment

bool CPPlayer::ApplyEquipment()
{
    CPGameData* data = GetGameData();
    if (data) {
        // Only the names "bullets" and "firerate" change a factor, and names missing from the
        // table are skipped. If both slots hold the same name, the second one's value wins.
        for (const std::string* name : {&data->ActiveCar.Equipment1, &data->ActiveCar.Equipment2}) {
            auto it = data->Equipment.find(*name);
            if (it == data->Equipment.end()) continue;
            if (*name == "bullets")
                ammunitionFactor = it->second.Value;
            else if (*name == "firerate")
                cadenceFactor = it->second.Value;
        }
    }
    // The armour resets to 100 on each call and is replaced only by a set-up armour that the table
    // knows.
    armour = armourMaximum = 100.0f;
    if (data && !data->ActiveCar.Armor.empty()) {
        auto it = data->Armors.find(data->ActiveCar.Armor);
        if (it != data->Armors.end()) armour = armourMaximum = it->second.Value;
    }
    // The shadow model is reloaded on each call.
    SetupShadowObject(LoadShadowModel());
    return true;
}

void CPPlayer::SetupShadowObject(const SmartPtr<CPGameObject>& shadow)
{
    // A model without a mesh at its root (a failed or wrong file) casts no
    // shadow.
    m_shadow = shadow && shadow->GetMesh() ? shadow : nullptr;
    if (!m_shadow) return;
    // The footprint is read from the collision bounds, which only a
    // transform update fills. The object stays at the origin, so its
    // geometry is in world coordinates.
    m_shadow->UpdateTransform();
    CPRenderObject* mesh = m_shadow->GetMesh();
    CPMaterialManager* materials = CPMaterialManager::GetInstance();
    const CPCar* car = GetCar();
    if (materials) {
        std::vector<std::string> textures;
        // The shadow material gets the car's shadow texture name, or an empty name when there is
        // no car.
        textures.push_back(car ? car->GetShadowName() : std::string());
        mesh->SetMaterial(materials->GetMaterial(SHADOW_LAYER, "shadow.fx", textures));
    }
    m_shadow->SetPhysicData(nullptr);
    m_shadow->SetVisible(true);
    m_shadow->SetTreeDrawn(true);
    // The mesh's own render mode is set to 0 as well as the object's settings above.
    mesh->SetRenderMode(0);
}
