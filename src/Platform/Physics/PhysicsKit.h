// The rigid-body kit: the simulator the physics world, the physics data and
// the cars talk to. It keeps the kit's rules (one fixed step per advance,
// callbacks rebuilt per step, line sensors, controllers, per-step damping)
// whatever the solver underneath does.
//
// Frames: positions and directions are world space unless a call says
// "body frame"; matrices follow the row-vector convention of D3DXMath.h
// (rows 1-3 are the body axes in world space, row 4 the position).
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace plat {

// The step length the world advances by: 1/150 s of simulated time.
constexpr float PHYSICS_STEP = 1.0f / 150.0f;

// The fastest a body moves, in units a second, and turns, in radians a
// second, whatever set its motion (an impulse, however far from its centre,
// a force of any size over a step, a collision): far above anything a game
// drives or throws (a step turns a body by a quarter turn at most anyway),
// and far below where a step's move or the squares of the solver leave the
// float's range. Held to them, told once through KIRVALEST_TRACE=data.
constexpr float MAX_BODY_SPEED = 10000.0f;
constexpr float MAX_BODY_SPIN = 1000.0f;

// A body as the game holds it. The world hands out a new generation for every
// body it creates, so a handle kept past FreeBody or DestroyWorld no longer
// names anything and every call with it does nothing (readers return zeros).
struct PhysicsBodyHandle {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;

    explicit operator bool() const { return generation != 0; }
    bool operator==(const PhysicsBodyHandle&) const = default;
};

// A sensor, controller or geometry of a body: the body plus its index there.
struct PhysicsSensorHandle {
    PhysicsBodyHandle body;
    int index = -1;
    explicit operator bool() const { return bool(body) && index >= 0; }
};
struct PhysicsControllerHandle {
    PhysicsBodyHandle body;
    int index = -1;
    explicit operator bool() const { return bool(body) && index >= 0; }
};
struct PhysicsGeometryHandle {
    PhysicsBodyHandle body;
    int index = -1;
    explicit operator bool() const { return bool(body) && index >= 0; }
};

enum class PhysicsBodyKind { None, Rigid, Particle, Animated, Terrain };

// One ground triangle: three indices into the vertex array and its material.
struct PhysicsTerrainTriangle {
    int v[3] = {0, 0, 0};
    int material = 0;
};

// One contact reported after a step. A is always a body; B is the ground
// (kind Terrain, no handle, no user data) or another body. A particle against
// a non-particle is always B. The normal points from B to A; the relative
// velocity is A's velocity at the contact minus B's, taken before the step
// resolved any contact.
struct PhysicsCollision {
    PhysicsBodyHandle bodyA, bodyB;
    PhysicsBodyKind typeA = PhysicsBodyKind::None, typeB = PhysicsBodyKind::None;
    void* userDataA = nullptr;
    void* userDataB = nullptr;
    int geometryA = -1, geometryB = -1; // geometry index, or the triangle index for the ground
    int materialA = 0, materialB = 0;
    D3DXVECTOR3 worldContactPointA, worldContactPointB;
    D3DXVECTOR3 relativeVelocity;
    D3DXVECTOR3 collisionNormal;
    float depth = 0; // penetration, positive
};

class PhysicsKit;

// A per-step callback attached to a body. It runs at the end of every step
// the body is active in; the force and torque it stores act during the next
// step and stay until it stores new ones.
class PhysicsController {
public:
    virtual ~PhysicsController() = default;
    virtual void ControllerStep(PhysicsKit& kit, PhysicsControllerHandle controller, float timeStep) = 0;
};

using PhysicsCollisionCallback = std::function<void(const PhysicsCollision&)>;

// Asked once per step for every active rigid body and particle, with the
// world box of the body's bounds (geometry and sensor lines). Returns the
// indices of the ground triangles the body may touch; the sensors test those
// in the returned order. The storage must stay valid until the step ends.
using PhysicsTerrainQuery = std::function<std::span<const int>(
    const D3DXVECTOR3& minBound, const D3DXVECTOR3& maxBound, PhysicsBodyHandle body, void* userData)>;

// The kit damps velocities by a fraction per step; the solver wants a
// fraction per second. 1 - (1 - d)^150, with d clamped to [0, 1].
float PhysicsDampingPerSecond(float perStep);

// The kit's box inertia: the largest extent e for every axis, each diagonal
// element (2/3)·mass·e².
D3DXVECTOR3 PhysicsBoxInertia(const D3DXVECTOR3& size, float mass);

// The local transform of a geometry from its placement record: the rotation
// of the conjugate of the normalised quaternion, then the position.
D3DXMATRIX PhysicsGeometryTransform(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation);

class PhysicsKit {
public:
    virtual ~PhysicsKit() = default;

    // Ground mesh. May be given before the simulator exists; the simulator
    // collides with it from CreateWorld on (or at once when it exists).
    // False, and no ground, when an index is out of range or a vertex is not
    // finite. DestroyWorld forgets the mesh.
    virtual bool SetTerrainMesh(std::vector<D3DXVECTOR3> vertices,
                                std::vector<PhysicsTerrainTriangle> triangles) = 0;
    virtual std::span<const D3DXVECTOR3> TerrainVertices() const = 0;
    virtual std::span<const PhysicsTerrainTriangle> TerrainTriangles() const = 0;

    // Simulator. CreateWorld on an existing world does nothing and returns true.
    virtual bool CreateWorld(const D3DXVECTOR3& gravity = D3DXVECTOR3(0, 0, -9.8f)) = 0;
    // Frees every body; every handle given out so far becomes invalid.
    virtual void DestroyWorld() = 0;
    virtual bool HasWorld() const = 0;
    // Two materials meet with the smaller friction and the smaller restitution.
    virtual void SetMaterial(int index, float friction, float restitution) = 0;
    virtual void SetCollisionCallback(PhysicsCollisionCallback callback) = 0;
    virtual void SetTerrainQueryCallback(PhysicsTerrainQuery query) = 0;
    // One step: ground queries, sensors, integration, collision records, then
    // the controllers. Always exactly one solver step of timeStep.
    virtual void Advance(float timeStep = PHYSICS_STEP) = 0;

    // Bodies. Null handles when there is no simulator. A new body is active,
    // has mass 1, unit inertia, no damping and gravity on.
    virtual PhysicsBodyHandle CreateRigidBody() = 0;
    // Particles never collide with each other.
    virtual PhysicsBodyHandle CreateRigidParticle() = 0;
    // Moved only by SetPosition / SetRotation; zero velocity everywhere; does
    // not meet the ground or other animated bodies.
    virtual PhysicsBodyHandle CreateAnimatedBody() = 0;
    virtual void FreeBody(PhysicsBodyHandle body) = 0;
    virtual bool IsValid(PhysicsBodyHandle body) const = 0;
    virtual PhysicsBodyKind GetKind(PhysicsBodyHandle body) const = 0;

    // Geometry in the body frame. Box sizes are full edge lengths; the
    // cylinder is a capsule along its local Y axis: segment of the given
    // height, radius diameter/2.
    virtual PhysicsGeometryHandle AddBox(PhysicsBodyHandle body, const D3DXMATRIX& local, float sizeX,
                                         float sizeY, float sizeZ, int material) = 0;
    virtual PhysicsGeometryHandle AddCylinder(PhysicsBodyHandle body, const D3DXMATRIX& local, float diameter,
                                              float height, int material) = 0;
    // Recomputes the body's bounds from its geometry and sensor lines.
    virtual void UpdateBoundingInfo(PhysicsBodyHandle body) = 0;
    // The bounds as a world box at the current pose.
    virtual bool GetBounds(PhysicsBodyHandle body, D3DXVECTOR3* minBound, D3DXVECTOR3* maxBound) = 0;

    // Damping as the kit's fraction per step (stored as absolute values).
    virtual void SetLinearDamping(PhysicsBodyHandle body, float perStep) = 0;
    virtual void SetAngularDamping(PhysicsBodyHandle body, float perStep) = 0;
    virtual float GetLinearDamping(PhysicsBodyHandle body) const = 0;
    // A mass of 0 or less (or not finite) makes the body immovable.
    virtual void SetMass(PhysicsBodyHandle body, float mass) = 0;
    virtual float GetMass(PhysicsBodyHandle body) const = 0;
    // Diagonal of the body-frame inertia tensor.
    virtual void SetInertiaTensor(PhysicsBodyHandle body, const D3DXVECTOR3& diagonal) = 0;

    // Pose. Setting it wakes the body; values that are not finite are ignored.
    virtual void SetPosition(PhysicsBodyHandle body, const D3DXVECTOR3& position) = 0;
    virtual void SetRotation(PhysicsBodyHandle body, const D3DXQUATERNION& rotation) = 0;
    virtual D3DXVECTOR3 GetPosition(PhysicsBodyHandle body) const = 0;
    // Keeps the sign of the last rotation given or read.
    virtual D3DXQUATERNION GetRotation(PhysicsBodyHandle body) = 0;
    virtual D3DXMATRIX GetTransform(PhysicsBodyHandle body) const = 0;

    // Velocities. The point is relative to the body position.
    virtual D3DXVECTOR3 GetVelocity(PhysicsBodyHandle body) const = 0;
    virtual D3DXVECTOR3 GetAngularVelocity(PhysicsBodyHandle body) const = 0;
    virtual D3DXVECTOR3 GetVelocityAtPoint(PhysicsBodyHandle body, const D3DXVECTOR3& relative) const = 0;

    // Impulse at a world point; acts at once and wakes the body.
    virtual void ApplyImpulse(PhysicsBodyHandle body, const D3DXVECTOR3& impulse,
                              const D3DXVECTOR3& worldPoint) = 0;
    // Persistent force (at a world point) and torque, acting every step.
    virtual void SetForce(PhysicsBodyHandle body, const D3DXVECTOR3& force,
                          const D3DXVECTOR3& worldPoint) = 0;
    virtual void SetTorque(PhysicsBodyHandle body, const D3DXVECTOR3& torque) = 0;
    virtual void SetVelocity(PhysicsBodyHandle body, const D3DXVECTOR3& velocity) = 0;
    // World-space angular momentum, turned into angular velocity by the
    // body's inertia.
    virtual void SetAngularMomentum(PhysicsBodyHandle body, const D3DXVECTOR3& momentum) = 0;
    virtual void SetGravityEnabled(PhysicsBodyHandle body, bool enabled) = 0;
    virtual bool IsGravityEnabled(PhysicsBodyHandle body) const = 0;

    virtual void SetUserData(PhysicsBodyHandle body, void* userData) = 0;
    virtual void* GetUserData(PhysicsBodyHandle body) const = 0;

    // An inactive body is out of the simulation: no motion, no contacts, no
    // sensors, no controller calls, no ground query.
    virtual void SetActive(PhysicsBodyHandle body, bool active) = 0;
    virtual bool IsActive(PhysicsBodyHandle body) const = 0;

    // Line sensors, position and line in the body frame. Results are found at
    // the start of a step from the pose before it moves, are readable in the
    // controller calls of that step, and are cleared after them. Depth 0 means
    // nothing was found.
    virtual PhysicsSensorHandle AddSensor(PhysicsBodyHandle body) = 0;
    virtual void SetLineSensor(PhysicsSensorHandle sensor, const D3DXVECTOR3& position,
                               const D3DXVECTOR3& line) = 0;
    virtual D3DXVECTOR3 GetLinePos(PhysicsSensorHandle sensor) const = 0;
    virtual D3DXVECTOR3 GetLineVector(PhysicsSensorHandle sensor) const = 0;
    virtual D3DXVECTOR3 GetLineUnitVector(PhysicsSensorHandle sensor) const = 0;
    virtual float GetDetectDepth(PhysicsSensorHandle sensor) const = 0;
    virtual D3DXVECTOR3 GetDetectContactPoint(PhysicsSensorHandle sensor) const = 0;
    virtual D3DXVECTOR3 GetDetectNormal(PhysicsSensorHandle sensor) const = 0;

    // Controllers: called every step (see PhysicsController). The controller
    // object belongs to the caller and must be removed before it dies.
    virtual PhysicsControllerHandle AddController(PhysicsBodyHandle body, PhysicsController* controller) = 0;
    virtual void RemoveController(PhysicsControllerHandle controller) = 0;
    virtual PhysicsBodyHandle GetControllerBody(PhysicsControllerHandle controller) const = 0;
    virtual void SetControllerForce(PhysicsControllerHandle controller, const D3DXVECTOR3& force) = 0;
    virtual void SetControllerTorque(PhysicsControllerHandle controller, const D3DXVECTOR3& torque) = 0;
};

// The kit over the rigid-body library.
std::unique_ptr<PhysicsKit> CreatePhysicsKit();

} // namespace plat
