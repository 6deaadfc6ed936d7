/*
 * Makes the level the single global one and registers it as the render, physics, sky, weapons and
 * car level, then answers those interfaces' queries. Segment tests always consult the spatial
 * tree, but the player vehicle's 20 x 20 square in x and y decides whether the nearby objects are
 * tested too. The destructor releases the level's objects and slots and withdraws each
 * registration only where it still points at this level. The remaining methods are small hooks:
 * camera mode, sun light, money, armour and smart bombs in the game data, the slam sound, and the
 * player's weapons.
 */
#include "Level/PLevel.h"

#include "Core/Utils.h"
#include "Level/PGameData.h"

#include "Core/PDatorManager.h"
#include "Render/MainCamera.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "Script/PObjUpdater.h"
#include "World/LevelRayQuery.h"
#include "World/PCar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Set by the constructor; ClearInstance resets it only while it still points at the level being
// cleared.
CPLevel* g_pLevel = nullptr;

// Half the side of the square around the player vehicle that a segment must
// pass for the vehicles near the player to be tested.
constexpr float NEAR_PLAYER = 10.0f;

// Assigning a default slot also drops the slot's vehicle pointer.
void EmptySlots(LevelVehicleSlot* slots, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        slots[i] = LevelVehicleSlot();
}

// Brings an angle into [0, period) by whole periods. Angles far outside are
// folded first, so the stepping stays short.
float Wrap(float angle, float period)
{
    // Example with period 6.283: -1 gives 5.283, and 7.0 gives 0.717. std::fmod keeps the sign, so
    // a folded negative angle is finished by the second loop.
    if (std::fabs(angle) > 64.0f * period) angle = std::fmod(angle, period);
    while (angle > period)
        angle -= period;
    while (angle < 0.0f)
        angle += period;
    return angle;
}

// A null object counts as no hit.
bool Test(CPGameObject* object, LevelRayQuery& query)
{
    return object && object->IntersectRay(query);
}

} // namespace

CPLevel* GetLevel()
{
    return g_pLevel;
}

CPLevel::CPLevel()
{
    // A later level replaces an earlier one here and in every registration below.
    g_pLevel = this;
    sourcePositions.reserve(100);
    // The cursor starts at the end, meaning no current checkpoint, until RewindMissionCheckpoints
    // is called.
    missionCheckpointCursor = missionCheckpoints.end();
    SetRenderLevel(this);
    IPPhysicsLevel::SetInstance(this);
    IPSkyLevel::SetInstance(this);
    IPWeaponsLevel::SetInstance(this);
    IPCarLevel::SetInstance(this);
}

CPLevel::~CPLevel()
{
    // A level that never stopped (a failed load, or deleted while running)
    // still owns its queue.
    cameraSequence.reset();
    EmptySlots(fighterSlots, FIGHTER_SLOTS);
    boxes.clear();
    minimap = nullptr;
    racingCars.clear();
    viewPlayer = nullptr;
    player = nullptr;
    camera = nullptr;
    extraObjects.clear();
    levelObjects.clear();
    levelTree = nullptr;
    roadPhysics = nullptr;
    levelModel = nullptr;
    physics = nullptr;
    // A level deleted while its updater still runs: the kernel unlinks a
    // killed task at its next visit without calling it again.
    if (levelUpdater) levelUpdater->SetKill(true);
    levelUpdater = nullptr;
    currentCheckpointObject = nullptr;
    currentCheckpointRecord = nullptr;
    missionCheckpoints.clear();
    missionCheckpointCursor = missionCheckpoints.end();
    sourcePositions.clear();
    for (auto& group : laneSplines)
        for (auto& lane : group)
            lane = nullptr;
    rightSpline = nullptr;
    leftSpline = nullptr;
    pathSpline = nullptr;
    splineCursor = nullptr;
    playerModelName.clear();
    lensFlare = nullptr;
    EmptySlots(truckSlots, TRUCK_SLOTS);
    chaseSlot = LevelVehicleSlot();
    for (auto& group : trafficSlots)
        EmptySlots(group, TRAFFIC_SLOTS);
    // Each registration is removed only if it still names this level, so a newer level that
    // registered since stays in place.
    if (IPPhysicsLevel::GetInstance() == this) IPPhysicsLevel::SetInstance(nullptr);
    if (IPSkyLevel::Instance() == this) IPSkyLevel::SetInstance(nullptr);
    if (IPWeaponsLevel::GetInstance() == this) IPWeaponsLevel::SetInstance(nullptr);
    if (IPCarLevel::GetInstance() == this) IPCarLevel::SetInstance(nullptr);
    if (GetRenderLevel() == this) SetRenderLevel(nullptr);
    ClearInstance();
}

D3DXVECTOR3 CPLevel::GetCameraEye()
{
    CPPerspectiveCamera* camera = MainCamera.Get();
    // Without a main camera the eye is the origin.
    return camera ? camera->GetEye() : D3DXVECTOR3(0, 0, 0);
}

bool CPLevel::GetViewPlayerPosition(D3DXVECTOR3* position) const
{
    if (!viewPlayer) return false;
    // Under the D3D row-vector convention the fourth row of the world matrix holds the
    // translation, which is the vehicle's position.
    const D3DXMATRIX& world = viewPlayer->GetWorldMatrix();
    *position = D3DXVECTOR3(world._41, world._42, world._43);
    return true;
}

void CPLevel::SetSunLight(const D3DXVECTOR3& direction, const plat::D3DCOLORVALUE& colour)
{
    sunLight.Direction = {direction.x, direction.y, direction.z};
    sunLight.Diffuse = colour;
    sunLight.Specular = colour;
}

void CPLevel::SubmitSunLight()
{
    if (CPRender* render = GetRender()) render->AddLight(sunLight);
}

void CPLevel::ClearInstance()
{
    if (g_pLevel == this) g_pLevel = nullptr;
}

const char* CPLevel::FormatNumber(float value)
{
    // The text is truncated to 63 characters. The returned pointer is overwritten by the next
    // call.
    std::snprintf(scratchText, sizeof scratchText, "%.3f", double(value));
    return scratchText;
}

void CPLevel::SetCarsCount(std::int32_t count)
{
    // Example: 1500 becomes 1000 and -3 becomes 0.
    carsCount = std::clamp(count, 0, TRAFFIC_SLOTS);
}

void CPLevel::RewindMissionCheckpoints()
{
    missionCheckpointCursor = missionCheckpoints.begin();
}

// ---------------------------------------------------------------------------
// Segment tests

bool CPLevel::Finish(LevelRayQuery& query, bool hit)
{
    // The distance is whatever the tests left in it. The hit plane was zeroed before the tests, so
    // a miss gives a zero normal.
    query.endPoint = query.start + query.direction * query.distance;
    const D3DXVECTOR3 normal(query.hitPlane.a, query.hitPlane.b, query.hitPlane.c);
    D3DXVec3Normalize(&query.hitVector, &normal);
    return hit;
}

bool CPLevel::AddPlayerArmour(float amount)
{
    if (!player) return false;
    // The result is capped at the maximum; a negative amount lowers armour with no floor.
    player->armour = std::min(player->armour + amount, player->armourMaximum);
    return true;
}

bool CPLevel::AddMoney(float amount, float& total)
{
    CPGameData* data = GetGameData();
    if (!data) return false;
    // The total is written only on success.
    data->Money += amount;
    total = data->Money;
    return true;
}

void CPLevel::AddSmartBomb()
{
    constexpr int MAX_SMART_BOMBS = 3;
    if (CPGameData* data = GetGameData())
        if (data->ActiveCar.SuperWeaponCount < MAX_SMART_BOMBS) ++data->ActiveCar.SuperWeaponCount;
}

bool CPLevel::IsNearPlayer(const LevelRayQuery& query) const
{
    if (!player) return false;
    const D3DXVECTOR3& dir = query.direction;
    // h times the direction is half the segment, whatever the direction's length, since the end is
    // start + direction x distance.
    const float h = query.distance / 2.0f;
    const D3DXVECTOR3 middle = query.start + dir * h;
    const D3DXVECTOR3 d = player->GetPosition() - middle;
    // The first two tests compare against the segment's box on x and y, widened by 10. The third
    // tests the distance to the line itself, with the cross product scaled by |dir|. Example:
    // start (0,0), dir (1,0), distance 40 gives a middle of (20,0) and h = 20. A player at (25,8)
    // passes with 5 <= 30, 8 <= 10 and 8 <= 10. A player at (55,3) fails because 35 > 30. The z
    // axis is ignored.
    return std::fabs(d.x) <= h * std::fabs(dir.x) + NEAR_PLAYER &&
           std::fabs(d.y) <= h * std::fabs(dir.y) + NEAR_PLAYER &&
           std::fabs(dir.y * d.x - d.y * dir.x) <= (std::fabs(dir.x) + std::fabs(dir.y)) * NEAR_PLAYER;
}

float CPLevel::PlayerShotReach(const D3DXVECTOR3& from, const D3DXVECTOR3& direction) const
{
    if (!player) return std::numeric_limits<float>::infinity();
    const D3DXVECTOR3& p = player->GetPosition();
    // Where the line leaves the square, axis by axis; an axis the line does
    // not cross bounds nothing while the line runs inside its band, and
    // keeps the shot out when it runs outside.
    float exit = std::numeric_limits<float>::infinity();
    const float offsets[2] = {from.x - p.x, from.y - p.y};
    const float steps[2] = {direction.x, direction.y};
    for (int axis = 0; axis < 2; ++axis) {
        const float offset = offsets[axis], step = steps[axis];
        // A non-finite offset gives no reach.
        if (!std::isfinite(offset)) return 0.0f;
        // A step below 1e-6 is treated as parallel to the axis.
        if (std::fabs(step) < 1e-6f) {
            if (std::fabs(offset) > NEAR_PLAYER) return 0.0f;
            continue;
        }
        // The distance to the square's far side on this axis. Example: an offset of -5 with step 1
        // gives (10 + 5) / 1 = 15. An offset of 15 with step 1 gives -5, so the result is 0.
        exit = std::min(exit, ((step > 0.0f ? NEAR_PLAYER : -NEAR_PLAYER) - offset) / step);
    }
    return exit > 0.0f ? exit : 0.0f;
}

bool CPLevel::RayTestEnemies(LevelRayQuery& query)
{
    // Reset so that a miss yields a zero hit vector in Finish.
    query.hitPlane = D3DXPLANE(0, 0, 0, 0);
    bool hit = false;
    // The tree is tested only while g_nQuadLevels is 0.
    if (g_nQuadLevels == 0 && levelTree) hit = levelTree->IntersectRay(query);
    if (IsNearPlayer(query)) {
        // The |= runs every Test, without stopping at the first hit.
        for (const auto& object : levelObjects)
            hit |= Test(object.Get(), query);
        // fighterCount is clamped to 0..10 so that it cannot index past the slots.
        const std::int32_t fighters = std::clamp(fighterCount, 0, FIGHTER_SLOTS);
        for (std::int32_t i = 0; i < fighters; ++i)
            hit |= Test(fighterSlots[i].vehicle.Get(), query);
        for (const LevelVehicleSlot& truck : truckSlots)
            if (truck.vehicle && truck.vehicle->IsVisible()) hit |= Test(truck.vehicle.Get(), query);
    }
    return Finish(query, hit);
}

bool CPLevel::RayTestPlayer(LevelRayQuery& query)
{
    query.hitPlane = D3DXPLANE(0, 0, 0, 0);
    bool hit = false;
    if (g_nQuadLevels == 0 && levelTree) hit = levelTree->IntersectRay(query);
    if (IsNearPlayer(query)) {
        hit |= Test(player.Get(), query);
        for (const auto& object : levelObjects)
            hit |= Test(object.Get(), query);
        for (const auto& box : boxes)
            if (box && box->IsVisible()) hit |= Test(box.Get(), query);
    }
    return Finish(query, hit);
}

bool CPLevel::RayTestCars(LevelRayQuery& query)
{
    query.hitPlane = D3DXPLANE(0, 0, 0, 0);
    for (const auto& car : racingCars)
        if (Test(car.Get(), query)) return Finish(query, true);
    return Finish(query, Test(viewPlayer, query));
}

// ---------------------------------------------------------------------------
// Sphere, wedge and box queries

void CPLevel::FindObjectsInSphere(const D3DXVECTOR3& centre, float radius,
                                  std::vector<SmartPtr<CPGameObject>>& out)
{
    // An object found here may be added again from levelObjects below.
    if (g_nQuadLevels == 0 && levelTree) levelTree->CollectInSphere(centre, radius, out);
    // Without a player, the level objects are not examined either.
    if (!player) return;
    if (player->GetCollisionBounds().IntersectsSphere(centre, radius)) out.push_back(player);
    const D3DXVECTOR3& p = player->GetPosition();
    // Level objects are tested only when the player lies within radius + 10 of the centre on both
    // x and y.
    if (std::fabs(p.x - centre.x) < radius + NEAR_PLAYER &&
        std::fabs(p.y - centre.y) < radius + NEAR_PLAYER) {
        for (const auto& object : levelObjects)
            if (object && object->GetCollisionBounds().IntersectsSphere(centre, radius))
                out.push_back(object);
    }
}

void CPLevel::FindObjectsBetweenLines(const D3DXVECTOR3& line1, const D3DXVECTOR3& line2,
                                      std::vector<SmartPtr<CPGameObject>>& out)
{
    for (const auto& object : extraObjects) {
        if (!object) continue;
        const D3DXVECTOR3& p = object->GetPosition();
        // Example: line1 (1,0,-5) means x > 5 and line2 (1,0,-8) means x < 8, so an object at x =
        // 6 is taken. Only x and y of the position count.
        if (line1.x * p.x + line1.y * p.y + line1.z > 0.0f && line2.x * p.x + line2.y * p.y + line2.z < 0.0f)
            out.push_back(object);
    }
}

void CPLevel::CollectCollisionBoxes(std::vector<CPOrientedBox>& out)
{
    // Nothing is collected while g_nQuadLevels is nonzero or when there is no tree.
    if (g_nQuadLevels != 0 || !levelTree) return;
    for (const auto* list : {&levelTree->GetLodObjects(), &levelTree->GetPlainObjects()})
        for (const auto& object : *list)
            if (object->IsCollidable())
                out.insert(out.end(), object->PartBoxes().begin(), object->PartBoxes().end());
}

bool CPLevel::IsPlayerMovingBackwards() const
{
    // Non-finite angles never count as backwards.
    if (!std::isfinite(nearestLineAngle) || !std::isfinite(playerSplineAngle)) return false;
    // Reversed courses run against the line, so its angle is turned by pi.
    const float c = Wrap(nearestLineAngle + (reversed ? D3DX_PI : 0.0f), TWO_PI);
    const float d = Wrap(playerSplineAngle - c, 6.283f);
    // Backwards means about pi/2 to 3pi/2 off the course. Example: a line angle of 0 and a player
    // angle of 3.0 give d = 3.0, which is true; 0.5 gives false.
    return d > 1.57f && d < 4.713f;
}

// ---------------------------------------------------------------------------
// What the renderer reads

bool CPLevel::GetBlurVelocity(D3DXVECTOR3* velocity)
{
    // While the player exists but has no car, the velocity is zero and the result is still true.
    if (levelStopped || levelIndex == 12 || IsCameraSequencePlaying() || !player) return false;
    CPCar* car = player->GetCar();
    *velocity = car ? car->GetVelocity() : D3DXVECTOR3(0, 0, 0);
    return true;
}

// ---------------------------------------------------------------------------
// Camera mode and the player's weapons

void CPLevel::SetCameraMode(std::int32_t mode)
{
    // Stored even when out of range. The range check below is also what keeps volumeFactors[mode]
    // in bounds.
    cameraMode = mode;
    if (mode < 0 || mode > 2) return;
    viewPlayer = player.Get();
    // The in-car mode copies camera1's values into the current ones, so the camera jumps. Modes 0
    // and 1 set only the targets the camera eases towards.
    if (mode == 2) {
        cameraHeight = camera1Height;
        cameraDistance = camera1Distance;
        cameraAngleDiv = camera1AngleDiv;
        cameraDistanceDiv = camera1DistanceDiv;
        cameraAngle = camera1Angle;
    } else {
        const bool second = mode == 1;
        cameraTargetHeight = second ? camera2Height : camera1Height;
        cameraTargetDistance = second ? camera2Distance : camera1Distance;
        cameraAngleDiv = second ? camera2AngleDiv : camera1AngleDiv;
        cameraDistanceDiv = second ? camera2DistanceDiv : camera1DistanceDiv;
        cameraTargetAngle = second ? camera2Angle : camera1Angle;
    }
    if (camera) camera->manualView = mode == 2;
    static const float volumeFactors[3] = {0.3f, 0.35f, 0.4f};
    if (player) player->SetSoundVolume(g_fSoundVolume * volumeFactors[mode]);
}

void CPLevel::SetImpactFlag(CPGameObject* object)
{
    // dynamic_cast yields null for objects that are not players, which are left untouched.
    if (auto* vehicle = dynamic_cast<CPPlayer*>(object)) vehicle->impactSoundRule = true;
}

void CPLevel::PlaySlam()
{
    IPCarSoundCache* sounds = IPCarSoundCache::GetInstance();
    SmartPtr<IPCarSound> slam = sounds ? sounds->GetNamedSound("slam") : nullptr;
    if (!slam || slam->IsPlaying()) return;
    // Stopping and rewinding before playing restarts the sound from its beginning.
    slam->Stop();
    slam->Rewind();
    slam->Play(0, 0);
}

void CPLevel::AimPlayerWeapon(const D3DXVECTOR3& point, CPGameObject* target)
{
    // A null target becomes an empty pointer.
    if (player) player->UpdateFire(point, SmartPtr<CPGameObject>(target));
}

void CPLevel::AimPlayerWeapon2(const D3DXVECTOR3& point, CPGameObject* target)
{
    if (player) player->UpdateSecondFire(point, SmartPtr<CPGameObject>(target));
}
