// The vehicles the level drives without physics, one frame each: traffic and
// the chase car on the lanes, trucks and shooting enemies on the course path.
// They follow their spline, tilt and turn with it, shake when rammed, push
// the player back and report to the head-up display and their scripts.
#include "Level/PLevel.h"

#include "Core/PGlobalTimer.h"
#include "Core/Utils.h"
#include "Particles/ParticleDesc.h"
#include "Platform/System/System.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "Script/ScriptApi.h"
#include "Weapons/PWeaponsSystem.h"
#include "World/LevelRayQuery.h"
#include "World/RotationQuat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>

namespace {

constexpr float SHAKE_TURN = CPLevel::SHAKE_TURN;
constexpr float WRECK_TURN = CPLevel::WRECK_TURN;
// The level-7 lead vehicle banks by this many radians a second.
constexpr float BANK_RATE = 0.0349066f;
// The head-up display counts the chase down from this distance.
constexpr float CHASE_RANGE = 220.0f;
constexpr float NO_PLAYER_DISTANCE = 1000.0f;
constexpr char HUD[] = "game_interface";

float FrameTime()
{
    return std::min(g_fDeltaTime, CPLevel::MOST_VEHICLE_FRAME);
}

// A grid cell of 5 units; positions that are not numbers or lie beyond the
// range of the cells count as cell 0 or the last cell.
std::int32_t Cell(float coordinate)
{
    const float cell = std::trunc(coordinate * 0.2f);
    if (!(cell == cell)) return 0;
    return std::int32_t(std::clamp(cell, -2.0e9f, 2.0e9f));
}

// The slot's cell: where its vehicle now stands.
void NoteCell(LevelVehicleSlot& slot, const CPGameObject& vehicle)
{
    slot.cellX = Cell(vehicle.GetPosition().x);
    slot.cellY = Cell(vehicle.GetPosition().y);
}

bool NearCell(std::int32_t a, std::int32_t b)
{
    return std::llabs(std::int64_t(a) - std::int64_t(b)) <= 1;
}

// Turns target - current the short way round: the difference folded into
// [-pi, pi] by whole turns, however far the two have drifted apart.
float Turned(float current, float target)
{
    return float(std::remainder(double(target) - double(current), 2.0 * std::numbers::pi));
}

std::string Format(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(value));
    return text;
}

std::string FormatList(std::initializer_list<float> values)
{
    std::string text;
    for (float value : values) {
        if (!text.empty()) text += ',';
        text += Format(value);
    }
    return text;
}

void PostToOwner(const CPGameObject& object, const char* command, const std::string& params)
{
    CPLuaScript* owner = object.GetOwnerScript();
    CPScriptManager* scripts = CPScriptManager::GetInstance();
    if (owner && scripts) scripts->SendCommandByObject(SmartPtr<CPLuaScript>(owner), command, params);
}

// Plays the named sound from its start at the position.
void PlayAt(const char* name, const D3DXVECTOR3& position)
{
    IPCarSoundCache* sounds = IPCarSoundCache::GetInstance();
    SmartPtr<IPCarSound> sound = sounds ? sounds->GetNamedSound(name) : nullptr;
    if (!sound) return;
    sound->SetPosition(position, D3DXVECTOR3(0, 0, 0));
    if (sound->IsPlaying()) {
        sound->Stop();
        sound->Rewind();
    }
    sound->Play(0, 0);
}

// The point and heading of a spline at a distance: P, the unit direction D,
// the level direction H and the side S (H turned a quarter left).
struct RoadFrame {
    D3DXVECTOR3 point;
    D3DXVECTOR3 direction;
    D3DXVECTOR3 level;
    D3DXVECTOR3 side;
};

RoadFrame FrameAt(const CPSpline& spline, float distance, const D3DXVECTOR3& fallback)
{
    RoadFrame frame;
    frame.point = fallback;
    D3DXVECTOR3 d(0, -1, 0);
    spline.GetPointAtDistance(distance, frame.point, d);
    frame.direction = Normalized(d);
    frame.level = Normalized(D3DXVECTOR3(frame.direction.x, frame.direction.y, 0.0f));
    frame.side = D3DXVECTOR3(-frame.level.y, frame.level.x, 0.0f);
    return frame;
}

// Eases the slot's pitch towards the slope and its yaw towards the heading of
// travel; s is the vehicle's direction factor along the spline (-1 drives
// towards smaller distances).
void Steer(LevelVehicleSlot& slot, const RoadFrame& frame, float s, float rate, float dtc)
{
    float pitch = std::fabs(ClampedAcosFloat(D3DXVec3Dot(&frame.level, &frame.direction)));
    if (frame.direction.z > 0.0f) pitch = -pitch;
    slot.pitch += (pitch - slot.pitch) * dtc * rate;

    float yaw = std::fabs(ClampedAcosFloat(-s * frame.level.y));
    if (s * frame.level.x < 0.0f) yaw = -yaw;
    slot.yaw += Turned(slot.yaw, yaw) * dtc * rate;
}

// The rotation by the heading about z, then by the slot's pitch about the
// side axis (none on a spline without a level direction).
D3DXQUATERNION Orientation(const LevelVehicleSlot& slot, const RoadFrame& frame, float heading)
{
    D3DXMATRIX turn, m;
    D3DXMatrixRotationZ(&turn, heading);
    m = turn;
    if (D3DXVec3LengthSq(&frame.side) > 0.0f) {
        D3DXMATRIX tilt;
        D3DXMatrixRotationAxis(&tilt, &frame.side, slot.pitch);
        D3DXMatrixMultiply(&m, &turn, &tilt);
    }
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &m);
    return q;
}

// A vehicle heading this way looks along this axis.
D3DXVECTOR3 HeadingForward(float heading)
{
    return D3DXVECTOR3(std::sin(heading), -std::cos(heading), 0.0f);
}

D3DXVECTOR3 ObjectForward(const CPGameObject& object)
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &object.GetOrientation());
    const D3DXVECTOR3 back(0, -1, 0);
    D3DXVECTOR3 forward;
    D3DXVec3TransformNormal(&forward, &back, &m);
    return forward;
}

// The shake of a rammed vehicle: up to a phase of 1, back to 0, still. A
// dying vehicle's phase runs on; true once it has passed `end`, when the
// slot has been put out of play.
bool Shake(LevelVehicleSlot& slot, float dtc, float end)
{
    slot.wobblePhase += dtc * slot.wobbleRate * CPLevel::SHAKE_RATE;
    if (!slot.dying) {
        if (slot.wobbleRate > 0.0f && slot.wobblePhase > CPLevel::SHAKE_PEAK) {
            slot.wobbleRate = -1.0f;
        } else if (slot.wobbleRate < 0.0f && slot.wobblePhase < 0.0f) {
            slot.wobbleRate = 0.0f;
            slot.wobblePhase = 0.0f;
        }
        return false;
    }
    if (!(slot.wobblePhase > end)) return false;
    slot.wobbleRate = 0.0f;
    slot.wobblePhase = 0.0f;
    slot.active = 0;
    slot.vehicle->SetVisible(false);
    slot.dying = 0;
    return true;
}

// A wreck that has sunk goes out of the game with an explosion.
void Explode(CPGameObject& vehicle)
{
    vehicle.Deactivate();
    if (CPWeaponsSystem* weapons = GetWeaponsSystem())
        weapons->Spawn("rocket_exp2", vehicle.GetPosition(), D3DXVECTOR3(0, 0, 1), -1.0f, nullptr, nullptr);
}

// The hit shake's sideways swing, -1 to 1.
float Shake5(float phase)
{
    return std::sin(CPLevel::SHAKE_SWING * phase);
}

// The horizontal direction from the vehicle to the player, unit length (zero
// for a player straight above or below).
D3DXVECTOR3 TowardsPlayer(const CPGameObject& vehicle, const CPGameObject& player)
{
    const D3DXVECTOR3 d = player.GetPosition() - vehicle.GetPosition();
    return Normalized(D3DXVECTOR3(d.x, d.y, 0.0f));
}

// Whether the player drives into the vehicle: its car's velocity points
// against n by more than a right angle.
bool DrivesInto(const CPGameObject& player, const D3DXVECTOR3& n)
{
    const D3DXVECTOR4 v4 = player.GetCarVelocity();
    D3DXVECTOR3 v(v4.x, v4.y, v4.z);
    if (!(D3DXVec3Length(&v) >= 1e-6f)) v = D3DXVECTOR3(0, 0, 0);
    v = Normalized(v);
    return std::fabs(ClampedAcosFloat(D3DXVec3Dot(&v, &n))) > HALF_PI;
}

void Shove(CPGameObject& player, const D3DXVECTOR3& n, float strength, float playerRadius)
{
    player.ApplyCarImpulse(player.GetPosition() - n * playerRadius * 0.5f, n * strength);
}

// Whether the camera's view holds the object.
bool InView(CPCamera* camera, const CPGameObject& object)
{
    CPPerspectiveCamera* view = camera ? camera->GetRenderCamera() : nullptr;
    if (!view) return false;
    const CPAxisBox& bounds = object.GetVisibleBounds();
    return view->IsBoxVisible(bounds.minimum, bounds.maximum);
}

void Draw(CPGameObject& object)
{
    CPRender* render = GetRender();
    if (CPRenderBlock* block = render ? render->GetMainRenderBlock() : nullptr) block->AddObjectTree(&object);
}

// Whether the player vehicle touches the driven vehicle: its cell next to
// the vehicle's, the two within their reaches, and one of the diagonals of
// the player's box meeting the vehicle.
bool InContact(CPLevel& level, const LevelVehicleSlot& slot, std::int32_t cellX, std::int32_t cellY,
               float playerRadius)
{
    const CPGameObject* player = level.player.Get();
    if (!player || !NearCell(cellX, slot.cellX) || !NearCell(cellY, slot.cellY)) return false;
    const D3DXVECTOR3 d = slot.vehicle->GetPosition() - player->GetPosition();
    const float reach = slot.contactRadius * slot.contactRadius + playerRadius * playerRadius;
    return D3DXVec3LengthSq(&d) <= reach && level.TouchesPlayer(*slot.vehicle, nullptr);
}

// Whether the player, in the horizontal direction n, is ahead of a vehicle
// with this heading.
bool PlayerAhead(float heading, const D3DXVECTOR3& n)
{
    const D3DXVECTOR3 back = -HeadingForward(heading);
    return std::fabs(ClampedAcosFloat(D3DXVec3Dot(&back, &n))) > HALF_PI;
}

// A truck or fighter the player rams: it sounds, shakes and is thrown back
// along the path when the player is ahead, forward otherwise, within its
// reach. A truck hit from rest also restarts its barrel timer. Gives the
// direction to the player.
D3DXVECTOR3 Rammed(LevelVehicleSlot& slot, const CPGameObject& player, float heading, float dtc, bool truck)
{
    CPGameObject& vehicle = *slot.vehicle;
    PlayAt("hit", vehicle.GetPosition());
    const D3DXVECTOR3 n = TowardsPlayer(vehicle, player);
    const float push = slot.speed * dtc * 10.0f;
    if (PlayerAhead(heading, n)) {
        slot.lateralOffset -= push;
    } else {
        slot.lateralOffset += push;
        if (truck && slot.wobbleRate == 0.0f) slot.dustTimer = 0.05f;
    }
    slot.wobbleRate = 1.0f;
    slot.lateralOffset = std::clamp(slot.lateralOffset, -slot.maxOffset, slot.maxOffset);
    return n;
}

float DistanceReadout(float distance, bool chaseMode)
{
    return chaseMode ? CHASE_RANGE - std::min(distance, CHASE_RANGE) : distance;
}

// Dust from the wheels while the vehicle shakes.
void KickUpDust(LevelVehicleSlot& slot, CPGameObject& vehicle, float dtc)
{
    if (!(slot.wobblePhase > 0.0f)) return;
    slot.dustTimer -= dtc;
    if (!(slot.dustTimer <= 0.0f)) return;
    slot.dustTimer = 0.05f;
    ParticleDesc dust;
    dust.name = "pil_";
    dust.velocity = D3DXVECTOR3(0, 0, 0.1f);
    dust.size = 0.25f + float(plat::Rand()) / 32767.0f * 0.1f;
    dust.growth = 0.2f;
    dust.lifetime = 1.0f;
    dust.fade = true;
    for (const char* name : {"w0", "w1", "w2", "w3"}) {
        if (SmartPtr<CPGameObject> wheel = vehicle.GetChild(name)) {
            const D3DXMATRIX& world = wheel->GetWorldMatrix();
            dust.position = D3DXVECTOR3(world._41, world._42, world._43 - 0.1f);
            IPParticleEmitter::Emit(dust);
        }
    }
}

// A lane vehicle's frame on its lane, where it has got to: it steers along
// the lane (s its direction factor times its speed), shakes and raises dust.
RoadFrame FollowLane(LevelVehicleSlot& slot, const CPSpline& lane, float s, float dtc)
{
    CPGameObject& vehicle = *slot.vehicle;
    const RoadFrame frame = FrameAt(lane, slot.distance + slot.lateralOffset, vehicle.GetPosition());
    Steer(slot, frame, s, 5.0f, dtc);
    Shake(slot, dtc, CPLevel::LANE_WRECK_END);
    KickUpDust(slot, vehicle, dtc);
    return frame;
}

// Puts a lane vehicle at the position, turned to the lane with its shake (a
// small wreck spins), directly or through its script; gives the heading.
float PlaceOnLane(LevelVehicleSlot& slot, const RoadFrame& frame, const D3DXVECTOR3& position, float shake,
                  bool scripted)
{
    CPGameObject& vehicle = *slot.vehicle;
    if (scripted)
        PostToOwner(vehicle, "set_pos", FormatList({position.x, position.y, position.z}));
    else
        vehicle.SetPosition(position);

    const float heading =
        slot.dying && !slot.big ? slot.yaw + WRECK_TURN * slot.wobblePhase : slot.yaw + SHAKE_TURN * shake;
    const D3DXQUATERNION rotation = Orientation(slot, frame, heading);
    if (scripted) {
        PostToOwner(vehicle, "set_quat", FormatList({rotation.x, rotation.y, rotation.z, rotation.w}));
    } else {
        vehicle.SetRotation(rotation);
        vehicle.UpdateTransform();
    }

    NoteCell(slot, vehicle);
    return heading;
}

// A lane vehicle the player rams: it sounds and is thrown back by `push`
// when the player is ahead, forward and shaking otherwise, within its reach.
// Gives the direction to the player and whether the player was ahead.
D3DXVECTOR3 ThrowLaneVehicle(LevelVehicleSlot& slot, const CPGameObject& player, float heading, float push,
                             bool& playerAhead)
{
    CPGameObject& vehicle = *slot.vehicle;
    PlayAt("hit", vehicle.GetPosition());
    const D3DXVECTOR3 n = TowardsPlayer(vehicle, player);
    playerAhead = PlayerAhead(heading, n);
    if (playerAhead) {
        slot.lateralOffset -= push;
    } else {
        slot.lateralOffset += push;
        if (slot.wobbleRate == 0.0f) slot.dustTimer = 0.05f;
        slot.wobbleRate = 1.0f;
    }
    slot.lateralOffset = std::clamp(slot.lateralOffset, -slot.maxOffset, slot.maxOffset);
    return n;
}

// The wheels turned by the distance driven, then the vehicle drawn.
void TurnWheelsAndDraw(const LevelVehicleSlot& slot, CPGameObject& vehicle)
{
    for (const char* name : {"w0", "w1", "w2", "w3"}) {
        if (SmartPtr<CPGameObject> wheel = vehicle.GetChild(name)) {
            wheel->SetRotation(MakeRotationQuat(slot.distance, 0.0f));
            wheel->UpdateTransform();
        }
    }
    Draw(vehicle);
}

// The truck's sway drifts between -4 and 4 units at one unit a second.
void DriftSway(LevelVehicleSlot& slot, float dtc)
{
    float& sway = slot.truckState[0];
    sway += dtc * slot.offsetWeight;
    if (sway >= 4.0f)
        slot.offsetWeight = -1.0f;
    else if (sway <= -4.0f)
        slot.offsetWeight = 1.0f;
}

// Puts the truck on the path at its sway, raised by the flying height (the
// level-7 lead vehicle through its script, banking as it goes); a wreck sinks
// to the path while it spins. Gives the heading.
float PlaceTruck(LevelVehicleSlot& slot, const RoadFrame& frame, float flyHeight, bool handedOver)
{
    CPGameObject& vehicle = *slot.vehicle;
    const float sway = slot.truckState[0];
    const float shake = Shake5(slot.wobblePhase);
    if (!slot.dying) {
        const D3DXVECTOR3 position =
            frame.point + frame.side * (sway + 0.1f * shake) + D3DXVECTOR3(0, 0, 0.1f + flyHeight);
        if (handedOver)
            PostToOwner(vehicle, "set_pos", FormatList({position.x, position.y, position.z}));
        else
            vehicle.SetPosition(position);
        float bank = 0.0f;
        if (handedOver) {
            const float t = slot.dustTimer;
            bank = t <= 15.0f ? -BANK_RATE * t : -BANK_RATE * (30.0f - t);
        }
        return slot.yaw + SHAKE_TURN * shake + bank;
    }
    vehicle.SetPosition(frame.point + frame.side * sway +
                        D3DXVECTOR3(0, 0,
                                    0.1f + (CPLevel::WRECK_END - slot.wobblePhase) * flyHeight *
                                               (1.0f / CPLevel::WRECK_END)));
    return slot.yaw + WRECK_TURN * slot.wobblePhase;
}

// The level-7 lead vehicle's barrel, asked of its script while the player is
// within 30 units; the barrel timer restarts.
void AskForBarrel(LevelVehicleSlot& slot, const CPGameObject& player, const RoadFrame& frame, float flyHeight)
{
    CPGameObject& vehicle = *slot.vehicle;
    const D3DXVECTOR3& p = vehicle.GetPosition();
    const D3DXVECTOR3 d = p - player.GetPosition();
    if (D3DXVec3Length(&d) < 30.0f) {
        slot.dustTimer = 0.0f;
        PostToOwner(vehicle, "add_barrel",
                    FormatList({p.x, p.y, p.z, p.z - flyHeight, frame.level.x, frame.level.y}));
    }
}

// Turns the truck to the heading, through its script on level 7.
void TurnTruck(LevelVehicleSlot& slot, const RoadFrame& frame, float heading, bool handedOver)
{
    CPGameObject& vehicle = *slot.vehicle;
    const D3DXQUATERNION rotation = Orientation(slot, frame, heading);
    if (handedOver) {
        PostToOwner(vehicle, "set_quat", FormatList({rotation.x, rotation.y, rotation.z, rotation.w}));
        if (slot.dying) vehicle.UpdateTransform();
    } else {
        vehicle.SetRotation(rotation);
        vehicle.UpdateTransform();
    }
}

// Whether a point lies ahead of a fighter at `from` looking along forward:
// within a right angle of it and nearer than 60 units (its distance given).
bool IsAhead(const D3DXVECTOR3& forward, const D3DXVECTOR3& from, const D3DXVECTOR3& at, float& distance)
{
    const D3DXVECTOR3 e = at - from;
    distance = D3DXVec3Length(&e);
    const D3DXVECTOR3 towards = Normalized(e);
    return std::fabs(ClampedAcosFloat(D3DXVec3Dot(&forward, &towards))) < HALF_PI && distance < 60.0f;
}

// Whether the object meets the 40-unit ray from start along forward; the
// distance to the hit given.
bool RayAhead(CPGameObject& object, const D3DXVECTOR3& start, const D3DXVECTOR3& forward, float& distance)
{
    LevelRayQuery query;
    query.start = start;
    query.direction = forward;
    query.distance = 40.0f;
    const bool hit = object.IntersectRay(query);
    distance = query.distance;
    return hit;
}

// Puts the fighter on the path at its side offset and height; a wreck sinks
// while it spins. Gives the heading.
float PlaceFighter(LevelVehicleSlot& slot, const RoadFrame& frame)
{
    CPGameObject& vehicle = *slot.vehicle;
    const float shake = Shake5(slot.wobblePhase);
    if (!slot.dying) {
        vehicle.SetPosition(frame.point + frame.side * slot.fighterValue +
                            D3DXVECTOR3(0, 0, slot.fighterHeight));
        return slot.yaw + SHAKE_TURN * shake;
    }
    vehicle.SetPosition(frame.point + frame.side * slot.fighterValue +
                        D3DXVECTOR3(0, 0,
                                    (CPLevel::WRECK_END - slot.wobblePhase) * slot.fighterHeight *
                                        (1.0f / CPLevel::WRECK_END)));
    return slot.yaw + WRECK_TURN * slot.wobblePhase;
}

} // namespace

bool CPLevel::TouchesPlayer(CPGameObject& object, D3DXVECTOR3* hitPoint)
{
    if (!player) return false;
    const D3DXVECTOR3& from = player->GetPosition();
    for (const D3DXVECTOR3& corner : player->GetBoundingBox().corners) {
        const D3DXVECTOR3 d = corner - from;
        const float length = D3DXVec3Length(&d);
        if (!(length > 0.0f)) continue;
        LevelRayQuery query;
        query.start = from;
        query.direction = d / length;
        query.distance = length;
        if (!object.IntersectRay(query)) continue;
        if (hitPoint) *hitPoint = query.start + query.direction * query.distance;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Traffic and the chase car

CPLevel::PlayerReach CPLevel::GetPlayerReach() const
{
    PlayerReach reach;
    if (!player) return reach;
    const D3DXVECTOR3& p = player->GetPosition();
    reach.cellX = Cell(p.x);
    reach.cellY = Cell(p.y);
    const D3DXVECTOR3& half = player->GetBoundingBox().halfExtents;
    reach.radius = std::max(half.x, half.y);
    return reach;
}

void CPLevel::DriveLaneVehicle(LevelVehicleSlot& slot, std::int32_t group, std::int32_t cellX,
                               std::int32_t cellY, float contactRadius, bool traffic)
{
    if (!slot.vehicle || group < 0 || group > 1 || slot.lane < 0 || slot.lane > 3) return;
    if (!IsDrivable(laneSplines[group][slot.lane])) return;
    if (traffic)
        DriveTrafficCar(slot, group, cellX, cellY, contactRadius);
    else
        DriveChaseCar(slot, group, cellX, cellY, contactRadius);
}

void CPLevel::DriveTrafficCar(LevelVehicleSlot& slot, std::int32_t group, std::int32_t cellX,
                              std::int32_t cellY, float contactRadius)
{
    CPGameObject& vehicle = *slot.vehicle;
    const float dtc = FrameTime();
    const bool visible = InView(camera.Get(), vehicle);

    // Along the lane: the outer lanes are slower.
    const float dir = laneDirection[group][slot.lane];
    const float k = 10.0f - 1.5f * float(slot.lane);
    slot.distance += dir * slot.speed * k * dtc;

    const float f = slot.speed;
    const RoadFrame frame = FollowLane(slot, *laneSplines[group][slot.lane], dir * f, dtc);

    const float shake = Shake5(slot.wobblePhase);
    D3DXVECTOR3 position = frame.point;
    if (!slot.dying) position += frame.side * shake * 0.1f;
    const float heading = PlaceOnLane(slot, frame, position, shake, false);

    // A rammed car is a wreck: thrown back when the player is ahead, its speed
    // turned round.
    const bool contact = slot.active && InContact(*this, slot, cellX, cellY, contactRadius);
    if (slot.active && !contact) chaseTuning[1] = 2.0f;
    if (contact) {
        bool playerAhead = false;
        const D3DXVECTOR3 n = ThrowLaneVehicle(slot, *player, heading, dir * f * dtc * 10.0f, playerAhead);
        slot.dying = 1;
        if (playerAhead) {
            slot.wobbleRate = 1.0f;
            slot.speed = -f;
        }
        if (levelTime > 0.0f) vehicle.SetLife(vehicle.GetLife() - 5.0f);
        PushPlayerOff(vehicle, n, contactRadius);
    }

    if (visible) TurnWheelsAndDraw(slot, vehicle);
}

void CPLevel::DriveChaseCar(LevelVehicleSlot& slot, std::int32_t group, std::int32_t cellX,
                            std::int32_t cellY, float contactRadius)
{
    CPGameObject& vehicle = *slot.vehicle;
    const float dtc = FrameTime();
    const bool visible = InView(camera.Get(), vehicle);

    // Along the lane: the outer lanes are slower.
    const float dir = laneDirection[group][slot.lane];
    const float k = 10.0f - 1.5f * float(slot.lane);
    slot.laneChangeTimer += dtc;
    const float speedFactor = slot.blockedAhead ? 1.0f : aiSpeedFactor;
    if (slot.laneChangeTimer >= 2.0f) ChangeChaseLane(slot, group);
    slot.distance += dir * slot.speed * k * dtc * (slot.offsetWeight == 1.0f ? 1.0f : speedFactor);
    PostChaseReadouts(vehicle);

    const float f = slot.speed;
    const RoadFrame frame = FollowLane(slot, *laneSplines[group][slot.lane], dir * f, dtc);

    // Level 6 hands the car's place and turn to its script; levels 2, 4 and 6
    // ease the car towards its place.
    const bool scripted = levelIndex == 6;
    const float shake = Shake5(slot.wobblePhase);
    D3DXVECTOR3 position = frame.point;
    if (!slot.dying) {
        position += frame.side * shake * 0.1f;
        position += slot.laneChangeOffset * slot.offsetWeight * (2.0f - slot.laneChangeTimer) * 0.5f;
        if (levelIndex == 2 || levelIndex == 4 || levelIndex == 6)
            position = vehicle.GetPosition() + (position - vehicle.GetPosition()) * dtc * 5.0f;
    }
    const float heading = PlaceOnLane(slot, frame, position, shake, scripted);

    // A rammed chase car loses life and becomes a wreck at none.
    const bool contact = slot.active && InContact(*this, slot, cellX, cellY, contactRadius);
    if (slot.active && !contact) chaseTuning[1] = 2.0f;
    if (contact) {
        bool playerAhead = false;
        const D3DXVECTOR3 n = ThrowLaneVehicle(slot, *player, heading, dir * f * dtc * 10.0f, playerAhead);
        if (levelTime > 0.0f) {
            vehicle.SetLife(vehicle.GetLife() - 5.0f);
            if (vehicle.GetLife() <= 0.0f) {
                slot.wobbleRate = 1.0f;
                slot.dying = 1;
            }
        }
        PushPlayerOff(vehicle, n, contactRadius);
    }

    if (visible) TurnWheelsAndDraw(slot, vehicle);
}

// Every two seconds the chase car tries another lane: left whenever that side
// is free, right only to overtake; never past lane 0 or the highest lane the
// level allows. It moves when the new lane passes within 5 units.
void CPLevel::ChangeChaseLane(LevelVehicleSlot& slot, std::int32_t group)
{
    CPGameObject& vehicle = *slot.vehicle;
    slot.laneChangeTimer = 0.0f;
    slot.offsetWeight = 0.0f;
    std::int32_t target = -1;
    if (!slot.blockedLeft)
        target = slot.lane - 1;
    else if (slot.blockedAhead && !slot.blockedRight && slot.lane < std::min(enemyTarget, 3))
        target = slot.lane + 1;
    if (target >= 0 && IsDrivable(laneSplines[group][target])) {
        const CPSpline& spline = *laneSplines[group][target];
        float distance = 0.0f;
        spline.FindDistanceNear(vehicle.GetPosition(), distance, 4.0f);
        D3DXVECTOR3 point = vehicle.GetPosition(), direction(0, -1, 0);
        spline.GetPointAtDistance(distance, point, direction);
        const D3DXVECTOR3 offset = vehicle.GetPosition() - point;
        if (D3DXVec3LengthSq(&offset) <= 25.0f) {
            slot.lane = target;
            slot.distance = distance;
            slot.laneChangeOffset = offset;
            slot.offsetWeight = 1.0f;
        }
    }
}

// The head-up display's distance to the chase car and its life.
void CPLevel::PostChaseReadouts(const CPGameObject& vehicle)
{
    if (player) {
        const D3DXVECTOR3 d = vehicle.GetPosition() - player->GetPosition();
        CPScriptManager::Post(HUD, "dist", Format(DistanceReadout(D3DXVec3Length(&d), chaseMode != 0)));
    }
    CPScriptManager::Post(HUD, "enemy_life", Format(vehicle.GetLife() * 0.01f));
}

// The player pushed off a rammed lane vehicle when driving into it while the
// chase allows it; the pause before the next ram restarts.
void CPLevel::PushPlayerOff(const CPGameObject& vehicle, const D3DXVECTOR3& n, float contactRadius)
{
    if (DrivesInto(*player, n) && chaseTuning[1] > 1.0f) {
        Shove(*player, n, 6.0f, contactRadius);
        PostToOwner(*player, "brake", "");
    }
    levelTime = 0.0f;
    PlayAt("vizg", vehicle.GetPosition());
}

void CPLevel::UpdateTraffic()
{
    const PlayerReach reach = GetPlayerReach();
    LevelVehicleSlot& chase = chaseSlot;
    CPGameObject* chaser = chase.vehicle.Get();

    // The chase car's frame: its forward, sides and the four diagonals.
    D3DXVECTOR3 forward, left, right, frontLeft, rearLeft, frontRight, rearRight;
    if (chaser) {
        chase.blockedLeft = chase.blockedAhead = chase.blockedRight = 0;
        if (chase.lane <= 0) chase.blockedLeft = 1;
        if (chase.lane >= std::min(enemyTarget, 3)) chase.blockedRight = 1;
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &chaser->GetOrientation());
        auto turn = [&m](float x, float y) {
            const D3DXVECTOR3 v(x, y, 0.0f);
            D3DXVECTOR3 out;
            D3DXVec3TransformNormal(&out, &v, &m);
            return out;
        };
        forward = turn(0, -1);
        left = turn(-1, 0);
        right = turn(1, 0);
        frontLeft = turn(-1, -1.5f);
        rearLeft = turn(-1, 1.5f);
        frontRight = turn(1, -1.5f);
        rearRight = turn(1, 1.5f);
    }

    for (std::int32_t group = 0; group < 2; ++group) {
        for (std::int32_t i = 0; i < carsCount; ++i) {
            LevelVehicleSlot& slot = trafficSlots[group][i];
            if (!slot.vehicle) continue;
            DriveLaneVehicle(slot, group, reach.cellX, reach.cellY, reach.radius, true);
            if (!chaser) continue;

            CPGameObject& car = *slot.vehicle;
            const D3DXVECTOR3 origin = chaser->GetPosition() + D3DXVECTOR3(0, 0, 0.5f);
            const float length = 2.0f * chase.contactRadius;
            auto hits = [&](const D3DXVECTOR3& from, const D3DXVECTOR3& direction) {
                LevelRayQuery query;
                query.start = from;
                query.direction = direction;
                query.distance = length;
                return car.IntersectRay(query);
            };
            // The lanes are compared by index, whatever their group.
            if (!chase.blockedAhead && slot.lane == chase.lane) {
                chase.blockedAhead = hits(origin, forward) || hits(origin + left * 0.5f, forward) ||
                                     hits(origin + right * 0.5f, forward);
            }
            if (!chase.blockedLeft && slot.lane == chase.lane - 1) {
                chase.blockedLeft = hits(origin, left) || hits(origin + forward, left) ||
                                    hits(origin - forward, left) || hits(origin, frontLeft) ||
                                    hits(origin, rearLeft);
            }
            if (!chase.blockedRight && slot.lane == chase.lane + 1) {
                chase.blockedRight = hits(origin, right) || hits(origin + forward, right) ||
                                     hits(origin - forward, right) || hits(origin, frontRight) ||
                                     hits(origin, rearRight);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Trucks and shooting enemies on the course path

void CPLevel::UpdateTruck(LevelVehicleSlot& slot, std::int32_t cellX, std::int32_t cellY, float contactRadius,
                          bool quiet)
{
    if (!slot.vehicle || !IsDrivable(pathSpline)) return;
    CPGameObject& vehicle = *slot.vehicle;
    const float dtc = FrameTime();

    if (!quiet) PostTruckReadouts(vehicle);
    DriftSway(slot, dtc);

    slot.distance += aiSpeedFactor * slot.speed * dtc * 10.0f;
    const RoadFrame frame = FrameAt(*pathSpline, slot.distance + slot.lateralOffset, vehicle.GetPosition());
    Steer(slot, frame, slot.speed, 5.0f, dtc);
    if (Shake(slot, dtc, CPLevel::WRECK_END)) Explode(vehicle);

    const bool handedOver = levelIndex == 7;
    const float heading = PlaceTruck(slot, frame, flyHeight, handedOver);

    // The level-7 lead vehicle asks its script for a barrel while the player
    // keeps close.
    slot.dustTimer += dtc;
    if (handedOver && slot.dustTimer > 20.0f && player) AskForBarrel(slot, *player, frame, flyHeight);

    TurnTruck(slot, frame, heading, handedOver);
    NoteCell(slot, vehicle);
    if (!slot.active) return;
    HitTruck(slot, cellX, cellY, contactRadius, heading, dtc);
}

// The head-up display's distance to the truck while it lives and its life,
// which its script is told too.
void CPLevel::PostTruckReadouts(const CPGameObject& vehicle)
{
    if (vehicle.GetLife() > 0.0f && player) {
        const D3DXVECTOR3 d = vehicle.GetPosition() - player->GetPosition();
        CPScriptManager::Post(HUD, "dist", Format(DistanceReadout(D3DXVec3Length(&d), chaseMode != 0)));
    }
    const float life = vehicle.GetLife() * 0.01f;
    const std::string text = Format(life > 0.0f ? life : 0.0f);
    CPScriptManager::Post(HUD, "enemy_life", text);
    PostToOwner(vehicle, "life", text);
}

// The player rams the truck: it is thrown, loses life and pushes the player
// back once the pause is over; a truck without life becomes a wreck (not on
// level 11). Drawn when in view.
void CPLevel::HitTruck(LevelVehicleSlot& slot, std::int32_t cellX, std::int32_t cellY, float contactRadius,
                       float heading, float dtc)
{
    CPGameObject& vehicle = *slot.vehicle;
    if (InContact(*this, slot, cellX, cellY, contactRadius)) {
        const D3DXVECTOR3 n = Rammed(slot, *player, heading, dtc, true);
        if (levelTime > 0.0f) {
            vehicle.SetLife(vehicle.GetLife() - 10.0f);
            if (DrivesInto(*player, n)) Shove(*player, n, 3.0f, contactRadius);
            levelTime = 0.0f;
        }
    }

    if (vehicle.GetLife() <= 0.0f && levelIndex != 11) {
        slot.dying = 1;
        slot.wobbleRate = 1.0f;
    }
    if (InView(camera.Get(), vehicle)) Draw(vehicle);
}

void CPLevel::UpdateFighter(LevelVehicleSlot& slot, std::int32_t cellX, std::int32_t cellY,
                            float contactRadius)
{
    if (!slot.vehicle || !IsDrivable(pathSpline)) return;
    CPGameObject& vehicle = *slot.vehicle;
    const float dtc = FrameTime();

    slot.distance += aiSpeedFactor * dtc * slot.speed * 10.0f;
    const RoadFrame frame = FrameAt(*pathSpline, slot.distance + slot.lateralOffset, vehicle.GetPosition());
    Steer(slot, frame, slot.speed, 2.0f, dtc);
    if (Shake(slot, dtc, CPLevel::WRECK_END)) Explode(vehicle);

    // What lies ahead along the heading of the last frame.
    const D3DXVECTOR3 forward = ObjectForward(vehicle);
    if (!boxes.empty()) PostBoxTarget(vehicle, forward);
    PostLineOfFire(vehicle, forward);

    const float heading = PlaceFighter(slot, frame);
    vehicle.SetRotation(Orientation(slot, frame, heading));
    vehicle.UpdateTransform();
    NoteCell(slot, vehicle);
    if (!slot.active) return;
    HitFighter(slot, cellX, cellY, contactRadius, heading, dtc);
}

// The first standing box ahead within reach is the one to shoot at.
void CPLevel::PostBoxTarget(const CPGameObject& vehicle, const D3DXVECTOR3& forward)
{
    CPGameObject* target = nullptr;
    for (const auto& box : boxes) {
        float distance = 0.0f;
        if (box && box->IsVisible() &&
            IsAhead(forward, vehicle.GetPosition(), box->GetPosition(), distance)) {
            target = box.Get();
            break;
        }
    }
    PostToOwner(vehicle, "box", target ? PointerToText(target) : std::string("0"));
}

// The line of fire is blocked by a fighter nearer than the player.
void CPLevel::PostLineOfFire(const CPGameObject& vehicle, const D3DXVECTOR3& forward)
{
    const D3DXVECTOR3& from = vehicle.GetPosition();
    float playerDistance = NO_PLAYER_DISTANCE;
    if (viewPlayer) {
        float distance = 0.0f;
        if (RayAhead(*viewPlayer, from, forward, distance)) playerDistance = distance;
    }
    bool blocked = false;
    float nearest = NO_PLAYER_DISTANCE;
    const std::int32_t fighters = std::clamp(fighterCount, 0, FIGHTER_SLOTS);
    for (std::int32_t k = 0; k < fighters; ++k) {
        CPGameObject* other = fighterSlots[k].vehicle.Get();
        float distance = 0.0f;
        if (!other || other == &vehicle || !IsAhead(forward, from, other->GetPosition(), distance)) continue;
        float hitDistance = 0.0f;
        if (RayAhead(*other, from + D3DXVECTOR3(0, 0, 0.6f), forward, hitDistance) &&
            hitDistance < playerDistance)
            blocked = true;
        nearest = std::min(nearest, distance);
    }
    PostToOwner(vehicle, "can_shoot", blocked && nearest < playerDistance ? "0" : "1");
}

// The player rams the fighter: it is thrown and damaged, and pushes the
// player back once the pause is over. Drawn when in view.
void CPLevel::HitFighter(LevelVehicleSlot& slot, std::int32_t cellX, std::int32_t cellY, float contactRadius,
                         float heading, float dtc)
{
    CPGameObject& vehicle = *slot.vehicle;
    if (InContact(*this, slot, cellX, cellY, contactRadius)) {
        const D3DXVECTOR3 n = Rammed(slot, *player, heading, dtc, false);
        PostToOwner(vehicle, "damage", "15");
        if (levelTime > 0.0f) {
            if (DrivesInto(*player, n)) Shove(*player, n, 3.0f, contactRadius);
            levelTime = 0.0f;
        }
    }
    if (InView(camera.Get(), vehicle)) Draw(vehicle);
}
