#include "GameApi/ObjectFunctions.h"

#include "Core/PGlobalTimer.h"
#include "Core/Utils.h"
#include "GameApi/GameFunctionSupport.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "Level/PSpline.h"
#include "Script/PLuaScript.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"
#include "World/PRenderObjectLoader.h"

#include <cmath>

namespace {

constexpr float kDegrees = 0.017453292f; // radians per degree
constexpr float kToDegrees = 57.29578f;  // degrees per radian

CPGameObject* ReadGameObject(lua_State* L, int index)
{
    return ReadObjectAs<CPGameObject>(L, index);
}

D3DXMATRIX RotationOf(const CPGameObject& object)
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &object.GetOrientation());
    return m;
}

// The kit and the rigid body of an object that takes part in the physics
// world; both null otherwise.
struct RigidBody {
    plat::PhysicsKit* kit = nullptr;
    plat::PhysicsBodyHandle body;
    explicit operator bool() const { return kit != nullptr; }
};

RigidBody RigidBodyOf(const CPGameObject* object)
{
    if (!object) return {};
    CPPhysicData* data = object->GetPhysicData();
    if (!data || !data->GetRigidBody() || !data->GetWorld()) return {};
    plat::PhysicsKit* kit = data->GetWorld()->GetKit();
    if (!kit || !kit->IsValid(data->GetRigidBody())) return {};
    return {kit, data->GetRigidBody()};
}

// The level's usable path spline; null (and reported) without one.
CPSpline* NeedPathSpline(const char* function)
{
    CPLevel* level = NeedLevel(function);
    if (!level) return nullptr;
    CPSpline* spline = level->pathSpline.Get();
    return Need(spline && spline->IsUsable() ? spline : nullptr, function, "path spline");
}

// --- Objects ---------------------------------------------------------------

int FindObject(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    PushObject(L, object ? object->FindByName(ReadGameText(L, 2)).Get() : nullptr);
    return 1;
}

int SetObjectVisible(lua_State* L)
{
    if (CPGameObject* object = ReadGameObject(L, 1)) object->SetVisible(ReadFlag(L, 2));
    return 0;
}

int IsNull(lua_State* L)
{
    PushFlag(L, ReadGameObject(L, 1) == nullptr);
    return 1;
}

// The copy is always a plain game object, whatever the source's class; the
// script owns its one reference and gives it back with Release.
int Clone(lua_State* L)
{
    CPGameObject* source = ReadGameObject(L, 1);
    if (!source) return PushNeutral(L, "o");
    CPGameObject* copy = new CPGameObject(source->GetName());
    copy->AddRef();
    copy->CopyFrom(SmartPtr<CPGameObject>(source));
    PushObject(L, copy);
    return 1;
}

// A refused speed starts nothing.
int StartAnimation(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    if (!object) return 0;
    const std::optional<float> speed = ReadFloat(L, 5, "StartAnimation");
    if (!speed) return 0;
    AnimationStartParams params;
    params.name = ReadGameText(L, 2);
    params.mode = ReadInteger(L, 3);
    params.receiver = ReadObjectAs<CPLuaScript>(L, 4);
    params.speed = *speed;
    params.startFrame = ReadInteger(L, 6);
    params.timeOffset = 0.0f;
    object->SetAnimation(params, true);
    return 0;
}

// Puts the vehicle back onto the level's path at once.
int Spawn(lua_State* L)
{
    if (CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1)) vehicle->Spawn(true);
    return 0;
}

int SetBrake(lua_State* L)
{
    if (CPPlayer* vehicle = ReadObjectAs<CPPlayer>(L, 1)) vehicle->SetBrake(ReadFlag(L, 2));
    return 0;
}

int IsRigid(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    PushFlag(L, object && object->GetPhysicData() && object->GetPhysicData()->GetRigidBody());
    return 1;
}

int Jump(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    const std::optional<D3DXVECTOR3> impulse = ReadVector(L, 2, "Jump");
    if (object && impulse && object->GetPhysicData() && object->GetPhysicData()->GetRigidBody())
        object->GetPhysicData()->ApplyImpulse(*impulse, object->GetPosition());
    return 0;
}

int GetObjectSpeed(lua_State* L)
{
    float speed = 0.0f;
    if (RigidBody rigid = RigidBodyOf(ReadGameObject(L, 1))) {
        const D3DXVECTOR3 velocity = rigid.kit->GetVelocity(rigid.body);
        const float squared = D3DXVec3LengthSq(&velocity);
        if (squared >= 0.000001f) speed = std::sqrt(squared);
    }
    PushNumber(L, speed);
    return 1;
}

// The velocity of the object's rigid body as the physics has it, at once
// after any impulse; (0, 0, 0) when the argument is not an object or the
// object has no rigid body.
int GetObjectVelocity(lua_State* L)
{
    const RigidBody rigid = RigidBodyOf(ReadGameObject(L, 1));
    return PushVector(L, rigid ? rigid.kit->GetVelocity(rigid.body) : D3DXVECTOR3(0, 0, 0));
}

// The clocks a body moves by, for a script that keeps bodies apart: the
// length of a physics step, how much faster than the frame's the physics'
// time runs, the most of a frame's time it counts, the most of it the
// level's driven vehicles move by, and how many steps the physics takes in
// the frame now running (0 without a physics world).
int GetPhysicsTiming(lua_State* L)
{
    const CPPhysics* physics = CPPhysics::GetInstance();
    EnsureStack(L, 5);
    PushNumber(L, plat::PHYSICS_STEP);
    PushNumber(L, CPPhysics::TIME_SCALE);
    PushNumber(L, CPPhysics::MOST_FRAME);
    PushNumber(L, CPLevel::MOST_VEHICLE_FRAME);
    PushNumber(L, physics ? physics->StepsIn(g_fDeltaTime) : 0);
    return 5;
}

// How the level shakes a vehicle it drives when the player rams it, for a
// script that foresees where the level will put one: the heading's swing at
// the shake's peak (radians), the swing's radians for each unit of the
// shake's phase, how fast the phase runs (units a second of the level's
// time), the phase's peak, a wreck's turn for each unit of phase (radians)
// and the phase at which a wreck on the course path goes off.
int GetShakeTiming(lua_State* L)
{
    EnsureStack(L, 6);
    PushNumber(L, CPLevel::SHAKE_TURN);
    PushNumber(L, CPLevel::SHAKE_SWING);
    PushNumber(L, CPLevel::SHAKE_RATE);
    PushNumber(L, CPLevel::SHAKE_PEAK);
    PushNumber(L, CPLevel::WRECK_TURN);
    PushNumber(L, CPLevel::WRECK_END);
    return 6;
}

// A particle system from its text ("name, x, y, z, interval, emitter, ...")
// becomes a child of the object.
int AddPSystem(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    if (!object) return 0;
    CPRenderObjectLoader* loader = Need(CPRenderObjectLoader::GetInstance(), "AddPSystem", "model loader");
    if (!loader) return 0;
    SmartPtr<CPGameObject> system;
    loader->CreateParticleObjectFromText(system, ReadGameText(L, 2));
    if (system) object->AddChild(system);
    return 0;
}

// --- Placement -------------------------------------------------------------

int SetPosition(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    const std::optional<D3DXVECTOR3> position = ReadVector(L, 2, "SetPosition");
    if (object && position) {
        object->SetPosition(*position);
        object->UpdateTransform();
    }
    return 0;
}

int GetPosition(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    return PushVector(L, object ? object->GetPosition() : D3DXVECTOR3(0, 0, 0));
}

// The object box: centre, minimum corner, maximum corner.
int GetBBoxInfo(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    if (!object) return PushNeutral(L, "nnnnnnnnn");
    EnsureStack(L, 9);
    const CPAxisBox& box = object->GetVisibleBounds();
    PushVector(L, box.centre);
    PushVector(L, box.minimum);
    PushVector(L, box.maximum);
    return 9;
}

// Fixed angles in radians, x first; the old orientation does not count.
int SetRotation(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    const std::optional<D3DXVECTOR3> angles = ReadVector(L, 2, "SetRotation");
    if (!object || !angles) return 0;
    D3DXMATRIX x, y, z;
    D3DXMatrixRotationX(&x, angles->x);
    D3DXMatrixRotationY(&y, angles->y);
    D3DXMatrixRotationZ(&z, angles->z);
    const D3DXMATRIX m = x * y * z;
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &m);
    object->SetRotation(q);
    object->UpdateTransform();
    return 0;
}

int GetRotationQuat(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    if (!object) return 0;
    const D3DXQUATERNION& q = object->GetOrientation();
    EnsureStack(L, 4);
    PushNumber(L, q.x);
    PushNumber(L, q.y);
    PushNumber(L, q.z);
    PushNumber(L, q.w);
    return 4;
}

// Taken as given: a script that hands an unnormalised quaternion gets it,
// unless its turn overflows the float's range.
int SetRotationQuat(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    const std::optional<D3DXVECTOR3> axis = ReadVector(L, 2, "SetRotationQuat");
    const std::optional<float> w = ReadFloat(L, 5, "SetRotationQuat");
    if (!object || !axis || !w) return 0;
    const D3DXQUATERNION q(axis->x, axis->y, axis->z, *w);
    D3DXMATRIX turn;
    D3DXMatrixRotationQuaternion(&turn, &q);
    // A number held to the float's range can still overflow what is made of
    // it (a square, a sum); a setter whose result comes out so changes nothing.
    for (int row = 0; row < 3; ++row)
        if (!IsFiniteVector(D3DXVECTOR3(turn(row, 0), turn(row, 1), turn(row, 2)))) return 0;
    object->SetRotation(q);
    object->UpdateTransform();
    return 0;
}

// Turns A about a pivot given in B's frame: the pivot stays where it is in
// the world while A takes B's orientation turned by ax about x, then az
// about z (degrees).
int SetTransformAndAngle(lua_State* L)
{
    CPGameObject* a = ReadGameObject(L, 1);
    CPGameObject* b = ReadGameObject(L, 2);
    const std::optional<D3DXVECTOR3> pivot = ReadVector(L, 3, "SetTransformAndAngle");
    const std::optional<float> ax = ReadFloat(L, 6, "SetTransformAndAngle");
    const std::optional<float> az = ReadFloat(L, 7, "SetTransformAndAngle");
    if (!a || !b || !pivot || !ax || !az) return 0;
    D3DXMATRIX rx, rz;
    D3DXMatrixRotationX(&rx, *ax * kDegrees);
    D3DXMatrixRotationZ(&rz, *az * kDegrees);
    const D3DXMATRIX mq = RotationOf(*b);
    const D3DXMATRIX r = rx * rz * mq;
    const D3DXVECTOR3 position = b->GetPosition() + TransformPoint(*pivot, mq) - TransformPoint(*pivot, r);
    if (!IsFiniteVector(position)) return 0;
    a->SetPosition(position);
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &r);
    a->SetRotation(q);
    a->UpdateTransform();
    return 0;
}

// The world point of the local point Q after the object is turned by ax
// (degrees) about its x axis around the local pivot P. The object stays.
int SetPosTransformAndAngle(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    const std::optional<D3DXVECTOR3> q = ReadVector(L, 2, "SetPosTransformAndAngle");
    const std::optional<D3DXVECTOR3> p = ReadVector(L, 5, "SetPosTransformAndAngle");
    const std::optional<float> ax = ReadFloat(L, 8, "SetPosTransformAndAngle");
    if (!object || !q || !p || !ax) return 0;
    D3DXMATRIX rx;
    D3DXMatrixRotationX(&rx, *ax * kDegrees);
    const D3DXMATRIX mq = RotationOf(*object);
    return PushVector(L, object->GetPosition() + TransformPoint(*p, mq) + TransformPoint(*q - *p, rx * mq));
}

int SetDirTransformAndAngle(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    const std::optional<D3DXVECTOR3> direction = ReadVector(L, 2, "SetDirTransformAndAngle");
    const std::optional<float> ax = ReadFloat(L, 5, "SetDirTransformAndAngle");
    if (!object || !direction || !ax) return 0;
    D3DXMATRIX rx;
    D3DXMatrixRotationX(&rx, *ax * kDegrees);
    return PushVector(L, TransformPoint(*direction, rx * RotationOf(*object)));
}

// Pitch and yaw, in degrees, from a local point of the object at the player.
int GetTargetXZAngles(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    if (!object) return 0;
    CPGameObject* player = NeedViewPlayer("GetTargetXZAngles");
    if (!player) return 0;
    const std::optional<D3DXVECTOR3> local = ReadVector(L, 2, "GetTargetXZAngles");
    if (!local) return 0;
    const D3DXMATRIX m = RotationOf(*object);
    const D3DXVECTOR3 forward = TransformPoint(D3DXVECTOR3(0, 1, 0), m);
    const D3DXVECTOR3 source = TransformPoint(*local, m) + object->GetPosition();
    const D3DXVECTOR3 toTarget = player->GetPosition() - source;

    const D3DXVECTOR3 ht = Normalized(D3DXVECTOR3(toTarget.x, toTarget.y, 0));
    const D3DXVECTOR3 hf = Normalized(D3DXVECTOR3(forward.x, forward.y, 0));
    float yaw = static_cast<float>(std::fabs(ClampedAcos(D3DXVec3Dot(&ht, &hf))));
    if (hf.y * ht.x - ht.y * hf.x > 0) yaw = -yaw;

    D3DXMATRIX unturn;
    D3DXMatrixRotationZ(&unturn, -yaw);
    const D3DXVECTOR3 level = TransformPoint(Normalized(toTarget), unturn);
    const float pitch = static_cast<float>(std::fabs(ClampedAcos(D3DXVec3Dot(&level, &forward))));
    PushNumber(L, pitch * kToDegrees);
    PushNumber(L, yaw * kToDegrees);
    return 2;
}

// Whether T lies within `range` of F and inside the cone of the given half
// angle (degrees) around F's turned direction (x, y, z).
int IsInConus(lua_State* L)
{
    CPGameObject* from = ReadGameObject(L, 6);
    CPGameObject* to = ReadGameObject(L, 7);
    CPLevel* level = NeedLevel("IsInConus");
    CPGameData* data = NeedGameData("IsInConus");
    const std::optional<D3DXVECTOR3> direction = ReadVector(L, 1, "IsInConus");
    const std::optional<float> range = ReadFloat(L, 4, "IsInConus");
    const std::optional<float> halfAngle = ReadFloat(L, 5, "IsInConus");
    bool inside = false;
    if (from && to && level && data && data->LevelStarted && direction && range && halfAngle) {
        const D3DXVECTOR3 d = to->GetPosition() - from->GetPosition();
        if (D3DXVec3Length(&d) <= *range) {
            const D3DXVECTOR3 a = TransformPoint(Normalized(*direction), RotationOf(*from));
            const D3DXVECTOR3 b = Normalized(d);
            const double angle = std::fabs(ClampedAcos(D3DXVec3Dot(&a, &b)));
            inside = angle <= *halfAngle * kDegrees;
        }
    }
    PushFlag(L, inside);
    return 1;
}

int CheckIntersection(lua_State* L)
{
    CPGameObject* player = NeedViewPlayer("CheckIntersection");
    const std::optional<D3DXVECTOR3> point = ReadVector(L, 1, "CheckIntersection");
    bool hit = false;
    if (player && point) {
        const D3DXVECTOR3 offset = *point - player->GetPosition();
        hit = player->GetVisibleBounds().ContainsPoint(*point) || D3DXVec3Length(&offset) < 3.0f;
    }
    PushFlag(L, hit);
    return 1;
}

// --- Path ------------------------------------------------------------------

int GetSplineLineCount(lua_State* L)
{
    PushNumber(L, 1);
    return 1;
}

std::size_t RingLength(const CPSpline& spline)
{
    std::size_t count = 0;
    const CPLine* line = spline.firstLine;
    do {
        ++count;
        line = line->next;
    } while (line != spline.firstLine);
    return count;
}

// From the first line, n lines back along the ring. Steps beyond one round
// end on the same line as the remainder does, without walking the rounds.
int GetSplineLinePoint(lua_State* L)
{
    CPSpline* spline = NeedPathSpline("GetSplineLinePoint");
    if (!spline) return 0;
    const std::int32_t steps = ReadInteger(L, 1);
    const CPLine* line = spline->firstLine;
    if (steps > 0) {
        const std::size_t count = static_cast<std::size_t>(steps) % RingLength(*spline);
        for (std::size_t i = 0; i < count; ++i) line = line->prev;
    }
    return PushVector(L, line->centre);
}

// The line whose centre lies within 20 of (x, y) met first walking back from
// the line before the first, shifted by k lines; its centre, 0.5 and its
// heading turned by a quarter.
int GetClosestLineCenter(lua_State* L)
{
    CPSpline* spline = NeedPathSpline("GetClosestLineCenter");
    if (!spline) return 0;
    const std::optional<float> x = ReadFloat(L, 1, "GetClosestLineCenter");
    const std::optional<float> y = ReadFloat(L, 2, "GetClosestLineCenter");
    if (!x || !y) return 0;
    CPLine* found = nullptr;
    for (CPLine* line = spline->firstLine->prev; line != spline->firstLine; line = line->prev) {
        const float dx = line->centre.x - *x;
        const float dy = line->centre.y - *y;
        if (dx * dx + dy * dy < 400.0f) {
            found = line;
            break;
        }
    }
    if (!found) return 0;
    const std::int32_t shift = ReadInteger(L, 4);
    const std::size_t count = static_cast<std::size_t>(shift < 0 ? -static_cast<std::int64_t>(shift) : shift) %
                              RingLength(*spline);
    for (std::size_t i = 0; i < count; ++i) found = shift < 0 ? found->prev : found->next;
    float radius = 20.0f;
    CPLine* cursor = found;
    const float angle = spline->GetNearestLineAngle(found->centre, radius, 0, cursor);
    EnsureStack(L, 4);
    PushNumber(L, found->centre.x);
    PushNumber(L, found->centre.y);
    PushNumber(L, 0.5);
    PushNumber(L, angle - 1.5707964f);
    return 4;
}

const SPScriptFunction s_objectFunctions[] = {
    {"FindObject", FindObject},
    {"SetObjectVisible", SetObjectVisible},
    {"IsNull", IsNull},
    {"Clone", Clone},
    {"StartAnimation", StartAnimation},
    {"IsRigid", IsRigid},
    {"Spawn", Spawn},
    {"SetBrake", SetBrake},
    {"Jump", Jump},
    {"AddPSystem", AddPSystem},
    {"GetObjectSpeed", GetObjectSpeed},
    {"GetObjectVelocity", GetObjectVelocity},
    {"GetPhysicsTiming", GetPhysicsTiming},
    {"GetShakeTiming", GetShakeTiming},
    {"SetPosition", SetPosition},
    {"GetPosition", GetPosition},
    {"GetBBoxInfo", GetBBoxInfo},
    {"SetRotation", SetRotation},
    {"GetRotationQuat", GetRotationQuat},
    {"SetRotationQuat", SetRotationQuat},
    {"SetTransformAndAngle", SetTransformAndAngle},
    {"SetPosTransformAndAngle", SetPosTransformAndAngle},
    {"SetDirTransformAndAngle", SetDirTransformAndAngle},
    {"GetTargetXZAngles", GetTargetXZAngles},
    {"IsInConus", IsInConus},
    {"CheckIntersection", CheckIntersection},
    {"GetSplineLineCount", GetSplineLineCount},
    {"GetSplineLinePoint", GetSplineLinePoint},
    {"GetClosestLineCenter", GetClosestLineCenter},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetObjectFunctions()
{
    return s_objectFunctions;
}
