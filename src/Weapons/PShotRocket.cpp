/*
 * Moves two kinds of rocket. CPShotRocket flies a ballistic curve computed from its flight time;
 * each Update ray-tests the part crossed this frame, and a hit or reaching the ground spawns the
 * impact row. CPShotSRocket flies from m_startPosition along a wobbling m_direction and steers
 * toward a target: enemy-side rockets choose it at launch, player-side rockets from a wedge ahead
 * each frame. CPShotSRocket ends on a hit, past MAX_DISTANCE or where HeldStep holds it. Both read
 * SPRocketParams and drop trails through AdvanceTrail.
 */
#include "Weapons/PShotRocket.h"

#include "Core/PGlobalTimer.h"
#include "Core/Utils.h"
#include "Particles/ParticleDesc.h"
#include "Platform/System/System.h"
#include "World/PPhysicData.h"
#include "Weapons/PWeaponsSystem.h"
#include "Weapons/WeaponsLevel.h"

#include <algorithm>
#include <cmath>

namespace {

// Half of 9.8: height at flight time t is the vertical speed times t minus GRAVITY_HALF times t
// squared.
constexpr float GRAVITY_HALF = 4.9f;
// π/4 radians, 45 degrees: Retarget's two lines lie this far either side of the heading.
constexpr float QUARTER_TURN = 0.78539816f;
constexpr float WOBBLE = 0.1f;
// The wobble's three angles are drawn for a frame of WOBBLE_FRAME seconds.
// A rocket's wander is the sum of its frames' random turns and grows with
// the root of their number, so a frame of another length scales its angles
// by the root of its share: a rocket wanders as far in a second of flight
// at any frame rate. A paused frame does not turn the rocket; a frame
// longer than WOBBLE_FRAME_LONGEST turns it as one of that length.
constexpr float WOBBLE_FRAME = 1.0f / 30.0f;
// At 60 frames a second the share is sqrt(0.5), about 0.71, of the angles; a 0.25 s frame counts
// as 0.1, a share of sqrt(3), about 1.73.
constexpr float WOBBLE_FRAME_LONGEST = 0.1f;
// Squared distance beyond which a wedge object is not chosen.
constexpr float TARGET_RANGE_SQ = 100000.0f;
// Upward impulse given to each rigid body that Retarget looks at.
constexpr float NUDGE = 2.0f;

D3DXVECTOR3 WorldPosition(const CPGameObject& object)
{
    const D3DXMATRIX& world = object.GetWorldMatrix();
    return D3DXVECTOR3(world._41, world._42, world._43);
}

void SpawnImpact(const std::string& name, const D3DXVECTOR3& at, const D3DXVECTOR3& direction, float value)
{
    if (CPWeaponsSystem* weapons = GetWeaponsSystem()) weapons->Spawn(name, at, direction, value, nullptr, nullptr);
}

ParticleDesc TrailParticle(const SPRocketParams& params)
{
    ParticleDesc trail;
    trail.name = params.trailName;
    trail.size = params.trailSize;
    trail.lifetime = params.trailLifetime;
    trail.fade = true;
    return trail;
}

// Walks the trail clock up to the flight time, one particle per interval
// placed by the callback; no trail for an interval of 0 or less. After
// MAX_ROCKET_TRAIL_PER_UPDATE particles (Weapons/Limits.h), or at a clock so
// far on that an interval no longer moves it, the rest of the way is dropped
// (traced once per kind).
template <class Place>
float AdvanceTrail(const std::string& row, const char* kind, const SPRocketParams& params, float flightTime,
                   float lastTrailTime, Place place)
{
    if (!(params.trailInterval > 0.0f)) return lastTrailTime;
    ParticleDesc trail = TrailParticle(params);
    int emitted = 0;
    // Each particle is placed at the start of its interval. Interval 0.1, last 0 and flight 0.35
    // emit at 0, 0.1 and 0.2 and return 0.3, leaving 0.05 for the next update.
    while (flightTime - lastTrailTime >= params.trailInterval) {
        const float next = lastTrailTime + params.trailInterval;
        if (emitted == MAX_ROCKET_TRAIL_PER_UPDATE || next == lastTrailTime) {
            // Skipping whole intervals keeps the clock's phase; if that jump is not finite or
            // leaves the float unchanged, the clock jumps straight to the flight time.
            const float skipped =
                std::floor((flightTime - lastTrailTime) / params.trailInterval) * params.trailInterval;
            lastTrailTime = std::isfinite(skipped) && lastTrailTime + skipped != lastTrailTime
                                ? lastTrailTime + skipped
                                : flightTime;
            TraceWeaponsRow(row, std::string("trail ") + kind,
                            std::string("the rest of a ") + kind + " trail dropped in one update (over " +
                                std::to_string(MAX_ROCKET_TRAIL_PER_UPDATE) +
                                " particles or a clock step that moves nothing)");
            break;
        }
        place(trail, lastTrailTime);
        IPParticleEmitter::Emit(trail);
        ++emitted;
        lastTrailTime = next;
    }
    return lastTrailTime;
}

} // namespace

void SPRocketParams::Read(const std::vector<std::string>& parameters)
{
    // Parameter 1 is the model, loaded by Setup; this reads from the side word at 2 to the reach
    // at 10.
    playerSide = IsPlayerSideWord(ShotParameter(parameters, 2));
    speed = ShotNumber(parameters, 3);
    damage = ShotNumber(parameters, 4);
    impactName = ShotParameter(parameters, 5);
    trailName = ShotParameter(parameters, 6);
    trailSize = ShotNumber(parameters, 7);
    trailLifetime = ShotNumber(parameters, 8);
    trailInterval = ShotNumber(parameters, 9);
    reach = ShotNumber(parameters, 10);
}

CPShotRocket::CPShotRocket(const std::string& prototypeName) : CPShot(prototypeName)
{
}

bool CPShotRocket::Setup(const std::vector<std::string>& parameters)
{
    LoadShotModel(*this, ShotParameter(parameters, 1));
    m_params.Read(parameters);
    return CPShot::Setup(parameters);
}

SmartPtr<CPShot> CPShotRocket::Clone()
{
    SmartPtr<CPShotRocket> clone = new CPShotRocket(GetPrototypeName());
    CopySound(*clone);
    clone->CopyFrom(SmartPtr<CPGameObject>(this));
    clone->m_params = m_params;
    return clone;
}

void CPShotRocket::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                          const SmartPtr<CPGameObject>& owner, void*)
{
    m_flightTime = 0;
    m_lastTrailTime = 0;
    // direction.z is read as an elevation angle: 0.5236 (30 degrees) at speed 20 gives 17.32
    // horizontal and 10 vertical.
    m_horizontalSpeed = std::cos(direction.z) * m_params.speed;
    m_verticalSpeed = std::sin(direction.z) * m_params.speed;
    if (value >= 0.0f) m_params.damage = value;
    // Without a horizontal heading the rocket flies along the model's forward.
    D3DXVECTOR3 heading(0, -1, 0);
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    if (length > 0.0f) heading = D3DXVECTOR3(direction.x / length, direction.y / length, 0);
    CPShot::Launch(position, heading, value, owner, nullptr);
}

D3DXVECTOR3 CPShotRocket::PointAt(float t) const
{
    // x and y start at the launch point and follow m_direction's horizontal part; z starts from
    // height 0 whatever the launch height.
    return D3DXVECTOR3(m_startPosition.x + m_direction.x * m_horizontalSpeed * t,
                       m_startPosition.y + m_direction.y * m_horizontalSpeed * t,
                       m_verticalSpeed * t - GRAVITY_HALF * t * t);
}

bool CPShotRocket::Update()
{
    IPWeaponsLevel* level = IPWeaponsLevel::GetInstance();
    if (!level) return false;
    const D3DXVECTOR3 p0 = PointAt(m_flightTime);
    // Flight time runs at twice real time; with vertical speed 10 the curve returns to height 0 at
    // t = 10 / 4.9, about 2.04, or about 1.02 real seconds.
    m_flightTime += 2.0f * g_fDeltaTime;
    const D3DXVECTOR3 p1 = PointAt(m_flightTime);
    D3DXVECTOR3 landed = p1;
    // The end point is clamped to the ground, so neither the ray nor the drawn position goes below
    // height 0.
    landed.z = std::max(landed.z, 0.0f);

    const D3DXVECTOR3 segment = landed - p0;
    D3DXVECTOR3 along;
    D3DXVec3Normalize(&along, &segment);
    LevelRayQuery query;
    // The ray covers this frame's chord plus reach, so the rocket can hit something up to reach
    // beyond its end point.
    if (RayTestSide(*level, m_params.playerSide, p0, along, D3DXVec3Length(&segment) + m_params.reach, query)) {
        SendShotCommand(query, m_params.damage);
        SpawnImpact(m_params.impactName, query.start + along * query.distance, m_direction, GetValue());
        return false;
    }

    SetRotation(LaunchRotation(along));
    m_lastTrailTime = AdvanceTrail(GetPrototypeName(), "rocket", m_params, m_flightTime, m_lastTrailTime,
                                   [this](ParticleDesc& trail, float t) { trail.position = PointAt(t); });
    SetPosition(landed);
    UpdateTransform();
    // Tested on the unclamped point: touching or passing height 0 spawns the impact at the clamped
    // point and ends the rocket.
    if (p1.z <= 0.0f) {
        SpawnImpact(m_params.impactName, landed, m_direction, GetValue());
        return false;
    }
    return true;
}

CPShotSRocket::CPShotSRocket(const std::string& prototypeName) : CPShot(prototypeName)
{
}

bool CPShotSRocket::Setup(const std::vector<std::string>& parameters)
{
    LoadShotModel(*this, ShotParameter(parameters, 1));
    m_params.Read(parameters);
    return CPShot::Setup(parameters);
}

SmartPtr<CPShot> CPShotSRocket::Clone()
{
    SmartPtr<CPShotSRocket> clone = new CPShotSRocket(GetPrototypeName());
    CopySound(*clone);
    clone->CopyFrom(SmartPtr<CPGameObject>(this));
    clone->m_params = m_params;
    return clone;
}

void CPShotSRocket::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                           const SmartPtr<CPGameObject>& owner, void*)
{
    m_distance = 0;
    m_flightTime = 0;
    m_lastTrailTime = 0;
    if (value >= 0.0f) m_params.damage = value;
    m_target = nullptr;
    IPWeaponsLevel* level = IPWeaponsLevel::GetInstance();
    // Only an enemy-side rocket picks a target here. It ends as the nearest to the launch position
    // of the player's vehicle and the non-null level boxes; with no vehicle, the first box seeds
    // the comparison.
    if (!m_params.playerSide && level) {
        m_target = level->GetPlayerVehicle();
        for (const auto& box : level->GetBoxes()) {
            if (!box) continue;
            const D3DXVECTOR3 toBox = WorldPosition(*box) - position;
            if (!m_target) {
                m_target = box;
                continue;
            }
            const D3DXVECTOR3 toTarget = WorldPosition(*m_target) - position;
            if (D3DXVec3Length(&toBox) < D3DXVec3Length(&toTarget)) m_target = box;
        }
    }
    CPShot::Launch(position, direction, value, owner, nullptr);
    SetPosition(position);
    UpdateTransform();
}

void CPShotSRocket::Retarget(IPWeaponsLevel& level)
{
    const D3DXVECTOR3& p = m_startPosition;
    const D3DXVECTOR3& d = m_direction;
    const float c = std::cos(QUARTER_TURN);
    const float s = std::sin(QUARTER_TURN);
    // left and right are the heading turned by plus and minus QUARTER_TURN in the xy plane.
    const D3DXVECTOR3 left(d.x * c - d.y * s, d.x * s + d.y * c, 0);
    const D3DXVECTOR3 right(d.x * c + d.y * s, -d.x * s + d.y * c, 0);
    // Each line is stored as (a, b, c) with a x + b y + c = 0, through the rocket's position along
    // one of those directions.
    const D3DXVECTOR3 line1(left.y, -left.x, left.x * p.y - left.y * p.x);
    const D3DXVECTOR3 line2(right.y, -right.x, right.x * p.y - right.y * p.x);
    std::vector<SmartPtr<CPGameObject>> seen;
    level.FindObjectsBetweenLines(line1, line2, seen);

    SmartPtr<CPGameObject> nearest;
    float nearestSq = TARGET_RANGE_SQ;
    for (const auto& object : seen) {
        if (!object) continue;
        // Seeing the current target returns at once and keeps it; objects listed before it have
        // already been nudged.
        if (object == m_target) return;
        const D3DXVECTOR3 at = WorldPosition(*object);
        CPPhysicData* physics = object->GetPhysicData();
        if (physics && physics->GetRigidBody()) physics->ApplyImpulse(D3DXVECTOR3(0, 0, NUDGE), at);
        const D3DXVECTOR3 offset = at - p;
        const float distanceSq = D3DXVec3LengthSq(&offset);
        // Only objects nearer than sqrt(TARGET_RANGE_SQ), about 316 units, can become the target;
        // if none qualifies, the rocket has no target.
        if (distanceSq < nearestSq) {
            nearestSq = distanceSq;
            nearest = object;
        }
    }
    m_target = nearest;
}

void CPShotSRocket::Steer()
{
    D3DXVECTOR3 to = WorldPosition(*m_target) - m_startPosition;
    if (D3DXVec3LengthSq(&to) == 0.0f) return;
    D3DXVec3Normalize(&to, &to);
    const float limit = TURN_RATE * g_fDeltaTime;
    // The turn toward the target is limited to TURN_RATE per second, so a wide bearing is reached
    // over several frames.
    const float angle = std::clamp(float(ClampedAcos(D3DXVec3Dot(&to, &m_direction))), -limit, limit);
    if (angle == 0.0f) return;
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &m_direction, &to);
    // Straight behind there is no turning plane: turn sideways.
    if (D3DXVec3Length(&axis) < 1e-6f) axis = D3DXVECTOR3(-m_direction.y, m_direction.x, 0);
    if (D3DXVec3Length(&axis) < 1e-6f) axis = D3DXVECTOR3(1, 0, 0);
    D3DXMATRIX turn;
    D3DXMatrixRotationAxis(&turn, &axis, angle);
    D3DXVec3TransformNormal(&m_direction, &m_direction, &turn);
}

void CPShotSRocket::EmitTrail(const D3DXVECTOR3& from, const D3DXVECTOR3& move)
{
    const float span = m_flightTime - m_lastTrailTime;
    m_lastTrailTime = AdvanceTrail(GetPrototypeName(), "homing rocket", m_params, m_flightTime, m_lastTrailTime,
                                   [&](ParticleDesc& trail, float t) {
        // Each particle is placed along this frame's move by its time. Span 0.05 from last 0 with
        // interval 0.02 emits at t 0 and 0.02, at fractions 0 and 0.4 of the move.
        trail.position = from + move * (1.0f - (m_flightTime - t) / span);
        trail.roll = ShotRandom() * TWO_PI;
    });
}

bool CPShotSRocket::Finish()
{
    m_target = nullptr;
    // The impact is spawned where the rocket stands, without a damage command.
    SpawnImpact(m_params.impactName, m_startPosition, m_direction, GetValue());
    return false;
}

bool CPShotSRocket::Update()
{
    IPWeaponsLevel* level = IPWeaponsLevel::GetInstance();
    if (!level) {
        m_target = nullptr;
        return false;
    }
    const float frame = g_fDeltaTime > 0.0f ? std::min(g_fDeltaTime, WOBBLE_FRAME_LONGEST) : 0.0f;
    const float share = std::sqrt(frame / WOBBLE_FRAME);
    const float yaw = (ShotRandom() * WOBBLE - WOBBLE / 2) * share;
    const float pitch = (ShotRandom() * WOBBLE - WOBBLE / 2) * share;
    const float roll = (ShotRandom() * WOBBLE - WOBBLE / 2) * share;
    D3DXMATRIX wobble;
    D3DXMatrixRotationYawPitchRoll(&wobble, yaw, pitch, roll);
    // The wobble is applied before retargeting and steering in the same frame.
    D3DXVec3TransformNormal(&m_direction, &m_direction, &wobble);

    // A player's rocket looks for a target every frame; an enemy rocket keeps the one chosen at
    // launch.
    if (m_params.playerSide) Retarget(*level);
    if (m_target) Steer();
    SetRotation(LaunchRotation(m_direction));

    m_flightTime += 2.0f * g_fDeltaTime;
    // A player's rocket is spent where it leaves the place where it can
    // still hit an opponent: its move ends there, and so does the ray. It
    // ends there without its impact row, so that a burst always marks a hit;
    // its trail fades on its own.
    const float move = g_fDeltaTime * m_params.speed;
    bool held = false;
    const float length =
        HeldStep(*level, m_params.playerSide, m_startPosition, m_direction, move + m_params.reach, held);
    // The rocket ends only when HeldStep holds the step and the held length is no longer than this
    // frame's move.
    const bool ends = held && length <= move;
    LevelRayQuery query;
    if (!RayTestSide(*level, m_params.playerSide, m_startPosition, m_direction, length, query)) {
        const D3DXVECTOR3 old = GetPosition();
        // When the rocket ends it moves by the held length, otherwise by the full move; the trail
        // spans exactly that step.
        m_startPosition += m_direction * (ends ? length : move);
        EmitTrail(old, m_startPosition - old);
        SetPosition(m_startPosition);
        m_distance += length;
        if (m_distance > MAX_DISTANCE) return Finish();
        if (ends) {
            m_target = nullptr;
            return false;
        }
        UpdateTransform();
        return true;
    }

    m_startPosition += m_direction * query.distance;
    SetPosition(m_startPosition);
    m_distance += query.distance;
    // Past MAX_DISTANCE, Finish spawns the impact but no damage command is sent.
    if (m_distance > MAX_DISTANCE) return Finish();
    SendShotCommand(query, m_params.damage);
    SpawnImpact(m_params.impactName, query.start + m_direction * query.distance, m_direction, GetValue());
    m_target = nullptr;
    return false;
}
