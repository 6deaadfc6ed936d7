// The rigid-body kit over Bullet's discrete dynamics world.
//
// Bullet does the integration and the contact solving. Everything the game
// reads back follows the kit's own rules and is computed here: the ground
// candidates, the line sensors, the collision records and the controller
// calls. One Advance is one stepSimulation with no sub-steps of Bullet's own.

#include "Platform/Physics/PhysicsKit.h"

#include "Platform/Physics/BoxTriangleCollision.h"
#include "Platform/System/Trace.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <string>

namespace plat {

namespace {

// Broadphase group of the particles: they meet everything but each other.
constexpr int PARTICLE_GROUP = 64;
// Smallest half extent a shape is given, so that zero sizes in data still
// make a valid shape.
constexpr float MIN_HALF_EXTENT = 0.001f;
constexpr float DEFAULT_MARGIN = 0.04f;
// A ground contact counts as the face's own when Bullet's normal is this
// close to the triangle's (cosine of about 2.5 degrees).
constexpr float FACE_NORMAL_COS = 0.999f;

// Copies the components one for one; the kit and Bullet use the same axes, so no axis is swapped
// or negated.
btVector3 ToBt(const D3DXVECTOR3& v)
{
    return btVector3(v.x, v.y, v.z);
}
D3DXVECTOR3 ToD3(const btVector3& v)
{
    return D3DXVECTOR3(v.x(), v.y(), v.z());
}

// A vector's length, without overflow on the way.
double Length(const btVector3& v)
{
    // Squares in double. A float component of 1e20 squared would overflow float, but stays finite
    // here, so the clamps below see a real length and not infinity.
    return std::sqrt(double(v.x()) * v.x() + double(v.y()) * v.y() + double(v.z()) * v.z());
}

// A body's velocity and spin held to MAX_BODY_SPEED and MAX_BODY_SPIN, their
// directions kept.
void HoldMotion(btRigidBody& r)
{
    // Null when the motion is within the bound.
    const auto held = [](const btVector3& v, float limit, const char* what, const char* unit) {
        // Returns the scaled vector only when the length is above the limit, so callers touch
        // Bullet's state only when something changed.
        const double size = Length(v);
        // A length exactly at the limit is left alone. The negated test also leaves a NaN length
        // unscaled.
        if (!(size > limit)) return std::optional<btVector3>();
        // The trace text is built only when data tracing is on. The key passed along is made from
        // `what`, so speed and spin messages are told apart.
        if (Tracing(kTraceData)) {
            char text[96];
            std::snprintf(text, sizeof text, "a body's %s of %g held to %g %s", what, size, double(limit),
                          unit);
            TraceLineOnce(kTraceData, std::string("body ") + what, "physics", text);
        }
        // Scales by limit over length, which keeps the direction. With a limit of 100, a velocity
        // (300, 400, 0) of length 500 becomes (60, 80, 0).
        return std::optional<btVector3>(v * btScalar(limit / size));
    };
    // Linear velocity and spin are held separately; one being over its limit does not scale the
    // other.
    if (const auto v = held(r.getLinearVelocity(), MAX_BODY_SPEED, "speed", "units a second"))
        r.setLinearVelocity(*v);
    if (const auto w = held(r.getAngularVelocity(), MAX_BODY_SPIN, "spin", "radians a second"))
        r.setAngularVelocity(*w);
}

// A force over a step adds at most MAX_BODY_SPEED to the body's velocity.
btVector3 HoldForce(const btVector3& force, float mass, float timeStep)
{
    // A force F acting for dt changes velocity by F·dt/m, so F is capped at m·MAX_BODY_SPEED/dt.
    // For mass 2, dt 0.01 and a limit of 100, that cap is 20000.
    const double limit = double(mass) * MAX_BODY_SPEED / timeStep;
    const double size = Length(force);
    return size > limit ? force * btScalar(limit / size) : force;
}

// Rows 1 to 3 of the row-vector matrix are the local axes and row 4 is the translation. The fourth
// column is ignored, and any scale in the rows stays in the basis.
btTransform MatrixToBt(const D3DXMATRIX& m)
{
    // Row-vector matrix: its rows are the axes, Bullet's basis has them as columns.
    btMatrix3x3 basis(m._11, m._21, m._31, m._12, m._22, m._32, m._13, m._23, m._33);
    return btTransform(basis, btVector3(m._41, m._42, m._43));
}

// Inverse of MatrixToBt: each basis column becomes a matrix row, the origin becomes row 4, and the
// fourth column is written as 0, 0, 0, 1.
D3DXMATRIX BtToMatrix(const btTransform& t)
{
    const btMatrix3x3& b = t.getBasis();
    const btVector3& o = t.getOrigin();
    return D3DXMATRIX(b[0][0], b[1][0], b[2][0], 0, b[0][1], b[1][1], b[2][1], 0, b[0][2], b[1][2], b[2][2],
                      0, o.x(), o.y(), o.z(), 1);
}

// Installed as Bullet's friction combiner, replacing Bullet's own combination: a pair slides with
// the smaller friction, so 0.1 against 0.9 gives 0.1.
btScalar MinFriction(const btCollisionObject* a, const btCollisionObject* b)
{
    return std::min(a->getFriction(), b->getFriction());
}
// Restitution combiner, installed the same way: the less bouncy side of a pair decides the bounce.
btScalar MinRestitution(const btCollisionObject* a, const btCollisionObject* b)
{
    return std::min(a->getRestitution(), b->getRestitution());
}

// Half extents of a box given as a world box around a transformed local box.
void TransformBox(const btTransform& t, const btVector3& localMin, const btVector3& localMax,
                  btVector3& outMin, btVector3& outMax)
{
    // Centre and half size of the local box. Only the half size is rotated, by the absolute basis
    // below.
    btVector3 centre = (localMin + localMax) * 0.5f;
    btVector3 half = (localMax - localMin) * 0.5f;
    // Each world extent is the sum of the half sizes projected through the absolute rotation. For
    // example, half (1, 0, 0) turned 45 degrees about z gives a world half of about (0.707, 0.707,
    // 0).
    btMatrix3x3 abs = t.getBasis().absolute();
    btVector3 worldCentre = t(centre);
    btVector3 worldHalf(abs[0].dot(half), abs[1].dot(half), abs[2].dot(half));
    outMin = worldCentre - worldHalf;
    outMax = worldCentre + worldHalf;
}

// Other shapes (the capsules) meet the ground through Bullet's convex test: a
// contact near an inner edge of the ground gets the normal the surface has
// there, not the one of the lone triangle's edge. Only the ground asks for
// this callback (CF_CUSTOM_MATERIAL_CALLBACK); the adjustment leaves a pair
// alone unless one side is a triangle of a mesh with edge information. Box
// contacts carry the face normal already.
bool AdjustGroundEdgeContact(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int part0,
                             int index0, const btCollisionObjectWrapper* wrap1, int part1, int index1)
{
    // A box against a triangle already gets the face normal from BoxTriangleAlgorithm; adjusting
    // that normal here would undo it.
    if (wrap0->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE ||
        wrap1->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE)
        return true;
    // Level meshes are not wound consistently: both sides of a triangle count.
    const int flags = BT_TRIANGLE_CONCAVE_DOUBLE_SIDED | BT_TRIANGLE_CONVEX_DOUBLE_SIDED;
    // Called in both orders because the mesh triangle can be either side of the pair. Each call
    // handles only the case where its first wrapper is the triangle.
    btAdjustInternalEdgeContacts(point, wrap1, wrap0, part1, index1, flags);
    btAdjustInternalEdgeContacts(point, wrap0, wrap1, part0, index0, flags);
    return true;
}

// Bullet combines materials and adjusts new contacts through process-wide
// hooks. They hold the kit's while any world exists and Bullet's own
// otherwise.
int g_worlds = 0;
// Bullet's hooks as they were before the first world, put back by RemoveCombiners when the last
// world goes.
CalculateCombinedCallback g_savedFriction = nullptr;
CalculateCombinedCallback g_savedRestitution = nullptr;
ContactAddedCallback g_savedContactAdded = nullptr;

void InstallCombiners()
{
    // Only the first world (count 0 to 1) saves and installs, so a second kit never saves the
    // kit's own hooks as the ones to restore.
    if (g_worlds++ == 0) {
        g_savedFriction = gCalculateCombinedFrictionCallback;
        g_savedRestitution = gCalculateCombinedRestitutionCallback;
        g_savedContactAdded = gContactAddedCallback;
        gCalculateCombinedFrictionCallback = MinFriction;
        gCalculateCombinedRestitutionCallback = MinRestitution;
        gContactAddedCallback = AdjustGroundEdgeContact;
    }
}

void RemoveCombiners()
{
    // Only the last world's removal restores the hooks. DestroyWorld calls this only when a world
    // exists, which keeps the count balanced with CreateWorld.
    if (--g_worlds == 0) {
        gCalculateCombinedFrictionCallback = g_savedFriction;
        gCalculateCombinedRestitutionCallback = g_savedRestitution;
        gContactAddedCallback = g_savedContactAdded;
    }
}

// Default material: friction 0.5 and no bounce. MaterialOf hands it out for any index never set.
struct Material {
    float friction = 0.5f;
    float restitution = 0;
};

// One child shape of a body as the kit sees it. Only box geometries are hit by line sensors;
// halfExtents and local feed the body's bounds.
struct Geometry {
    bool box = true;
    btTransform local;
    // The capsule entry is its full bounding box in local space, with the cap radius included
    // along the capsule's long axis.
    btVector3 halfExtents; // box; for the capsule (radius, height/2 + radius, radius)
    int material = 0;
};

// position and line are in the body's frame. depth, contact and normal are world-space results,
// all zero when nothing was hit.
struct Sensor {
    btVector3 position{0, 0, 0};
    btVector3 line{0, 0, 0};
    float depth = 0;
    btVector3 contact{0, 0, 0};
    btVector3 normal{0, 0, 0};
};

// A null callback marks a removed controller; its force and torque are then zero, so it adds
// nothing to the step.
struct Controller {
    PhysicsController* callback = nullptr;
    btVector3 force{0, 0, 0};
    btVector3 torque{0, 0, 0};
};

// The kit's record of one body. It owns the Bullet objects, and rigid's user pointer points back
// here for BuildCollisions.
struct Body {
    PhysicsBodyKind kind = PhysicsBodyKind::Rigid;
    // Equals the body's index in m_slots. It is used for handles, for record order and for record
    // keys.
    std::uint32_t slot = 0;
    // The compound only refers to its children; `children` owns them, and Release destroys the
    // compound first.
    std::unique_ptr<btCompoundShape> shape;
    std::vector<std::unique_ptr<btCollisionShape>> children;
    std::unique_ptr<btRigidBody> rigid;
    std::vector<Geometry> geometries;
    std::vector<Sensor> sensors;
    // Indices given out as controller handles. Entries are never erased, only reset, so handles
    // stay put.
    std::vector<Controller> controllers;
    // active is the game's wish; inWorld says whether the body is really in Bullet's world, which
    // also needs a world to exist.
    bool active = true;
    bool inWorld = false;
    bool gravity = true;
    // Values of 0 or less, NaN or infinity all make the body immovable.
    float mass = 1;
    btVector3 inertia{1, 1, 1};
    // Per-step fractions as the game gives them. ApplyDamping converts them for Bullet.
    float linearDamping = 0, angularDamping = 0;
    void* user = nullptr;
    // Set by SetForce and SetTorque and applied again in every Advance until replaced; nothing in
    // the kit resets them.
    btVector3 force{0, 0, 0};
    btVector3 torque{0, 0, 0};
    // Local box over the geometry and sensor lines. boundsDirty forces it to be rebuilt before the
    // next world box is computed.
    btVector3 localMin{0, 0, 0}, localMax{0, 0, 0};
    bool boundsDirty = true;
    btVector3 worldMin{0, 0, 0}, worldMax{0, 0, 0};
    // Points into memory returned by the terrain query. It is read by DetectSensors and cleared
    // before the controllers of the same Advance run.
    std::span<const int> candidates;
    // The last rotation handed to or taken from the game. GetRotation uses it to choose between q
    // and -q.
    btQuaternion lastRotation{0, 0, 0, 1};
    // State at the start of the current step, for the collision records.
    btVector3 stepVelocity{0, 0, 0}, stepAngular{0, 0, 0}, stepPosition{0, 0, 0};

    bool Immovable() const
    {
        // An animated body, or any body without a positive finite mass: mass 0, -1 or NaN all
        // count as immovable.
        return kind == PhysicsBodyKind::Animated || !(mass > 0) || !std::isfinite(mass);
    }
};

// generation is bumped on create and on release and skips 0, so a handle kept from before (say {i,
// 5} after the slot moved to 6) no longer resolves.
struct Slot {
    std::uint32_t generation = 0;
    std::unique_ptr<Body> body;
};

// Every body, sensor and controller is reached through a slot and generation handle; Lookup
// rejects stale ones, so every public call on a freed body does nothing.
class BulletPhysicsKit final : public PhysicsKit {
public:
    // Releases all bodies and the ground, and restores Bullet's hooks if this kit had a world.
    ~BulletPhysicsKit() override { DestroyWorld(); }

    // On a rejected mesh the old ground is still gone, because removal and clearing happen before
    // validation.
    bool SetTerrainMesh(std::vector<D3DXVECTOR3> vertices,
                        std::vector<PhysicsTerrainTriangle> triangles) override
    {
        // Bullet's mesh reads m_vertices and m_triangles in place, so the ground object must go
        // before those vectors are cleared or replaced.
        RemoveTerrainObject();
        m_vertices.clear();
        m_triangles.clear();
        for (const D3DXVECTOR3& v : vertices)
            if (!IsFiniteVector(v)) return false;
        // Signed count, so an int index compares without unsigned conversion: with 4 vertices,
        // indices -1 and 4 both fail.
        const long long count = static_cast<long long>(vertices.size());
        for (const PhysicsTerrainTriangle& t : triangles)
            for (int i : t.v)
                if (i < 0 || i >= count) return false;
        m_vertices = std::move(vertices);
        m_triangles = std::move(triangles);
        // Without a world the data is kept, and CreateWorld builds the ground object later.
        if (m_world) AddTerrainObject();
        return true;
    }
    // These views stay valid only until the next SetTerrainMesh or DestroyWorld clears the
    // vectors.
    std::span<const D3DXVECTOR3> TerrainVertices() const override { return m_vertices; }
    std::span<const PhysicsTerrainTriangle> TerrainTriangles() const override { return m_triangles; }

    bool CreateWorld(const D3DXVECTOR3& gravity) override
    {
        // A second call keeps the existing world, and its gravity argument is ignored.
        if (m_world) return true;
        m_gravity = ToBt(gravity);
        m_config = std::make_unique<btDefaultCollisionConfiguration>();
        m_dispatcher = std::make_unique<btCollisionDispatcher>(m_config.get());
        // Fetched before registering, so `general` is the configuration's default box-triangle
        // algorithm and not the kit's own.
        m_boxTriangle.general =
            m_config->getCollisionAlgorithmCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE);
        // From here on, pairs whose first shape is a box and second a triangle are handed to
        // BoxTriangleCreateFunc.
        m_dispatcher->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE,
                                                  &m_boxTriangle);
        m_broadphase = std::make_unique<btDbvtBroadphase>();
        m_solver = std::make_unique<btSequentialImpulseConstraintSolver>();
        m_world = std::make_unique<btDiscreteDynamicsWorld>(m_dispatcher.get(), m_broadphase.get(),
                                                            m_solver.get(), m_config.get());
        m_world->setGravity(m_gravity);
        // Installs the process-wide hooks for this world; DestroyWorld removes them.
        InstallCombiners();
        // Ground given to SetTerrainMesh before the world existed is added now.
        if (!m_triangles.empty()) AddTerrainObject();
        return true;
    }

    void DestroyWorld() override
    {
        // Bodies are released while the world still exists, because Release removes them from it.
        for (Slot& slot : m_slots) {
            if (slot.body) Release(slot);
        }
        m_free.clear();
        // Every slot becomes free but stays in m_slots, so generations keep rising and old handles
        // stay invalid.
        for (std::uint32_t i = 0; i < m_slots.size(); ++i)
            m_free.push_back(i);
        RemoveTerrainObject();
        // The ground is forgotten too; a later CreateWorld starts with no ground until
        // SetTerrainMesh is called again.
        m_vertices.clear();
        m_triangles.clear();
        if (m_world) RemoveCombiners();
        // Torn down in reverse order of creation: the world first, since it uses the solver,
        // broadphase, dispatcher and configuration.
        m_world.reset();
        m_solver.reset();
        m_broadphase.reset();
        m_dispatcher.reset();
        m_config.reset();
    }

    bool HasWorld() const override { return m_world != nullptr; }

    void SetMaterial(int index, float friction, float restitution) override
    {
        // Indices outside 0 to 255 are ignored. Growing the array gives unset entries the
        // defaults, so SetMaterial(3, …) on an empty table also creates entries 0 to 2.
        if (index < 0 || index > 255) return;
        if (m_materials.size() <= static_cast<std::size_t>(index)) m_materials.resize(index + 1);
        m_materials[index] = {friction, restitution};
        // Bullet keeps friction per object, so every body and the ground take the new values
        // again.
        for (Slot& slot : m_slots)
            if (slot.body) ApplyMaterial(*slot.body);
        if (m_terrainObject) ApplyTerrainMaterial();
    }

    void SetCollisionCallback(PhysicsCollisionCallback callback) override
    {
        m_onCollision = std::move(callback);
    }
    void SetTerrainQueryCallback(PhysicsTerrainQuery query) override { m_query = std::move(query); }

    // Order of one step: bounds, ground candidates, sensors, forces, one Bullet step, motion
    // limits, collision records, then controllers, after which the sensors are cleared.
    void Advance(float timeStep) override
    {
        // No world, or a step that is 0, negative, NaN or infinite, leaves everything unchanged.
        if (!m_world || !(timeStep > 0) || !std::isfinite(timeStep)) return;
        // Bounds and ground candidates at the pose before the step.
        for (std::uint32_t i = 0; i < m_slots.size(); ++i) {
            // World boxes are refreshed for every body first, so queries and sensor culling all
            // see the same pose.
            Body* b = m_slots[i].body.get();
            if (!b || !b->inWorld) continue;
            RefreshWorldBounds(*b);
            // Stale candidates are dropped, so a body the query skips has no ground this step.
            b->candidates = {};
        }
        if (m_query) {
            for (std::uint32_t i = 0; i < m_slots.size(); ++i) {
                Body* b = m_slots[i].body.get();
                // Animated bodies get no ground candidates, so their sensors never hit the ground.
                if (!b || !b->inWorld || b->kind == PhysicsBodyKind::Animated) continue;
                PhysicsBodyHandle h{i, m_slots[i].generation};
                // The returned memory must stay valid through this Advance's sensor pass, because
                // only the span is kept.
                std::span<const int> found = m_query(ToD3(b->worldMin), ToD3(b->worldMax), h, b->user);
                // Looked up again through the handle, as the callback may have freed the body. The
                // loop bound is read each pass, so bodies created meanwhile are queried too.
                if (Body* again = Lookup(h)) again->candidates = found;
            }
        }
        // A query callback that destroyed the world ends the step here.
        if (!m_world) return; // a query callback ended the world
        // Sensors, from the same pose.
        for (std::uint32_t i = 0; i < m_slots.size(); ++i) {
            Body* b = m_slots[i].body.get();
            if (b && b->inWorld && !b->sensors.empty()) DetectSensors(*b);
        }
        // The state the collision records measure from, and the forces of
        // this step (Bullet clears them again at the end of the step).
        for (Slot& slot : m_slots) {
            // Velocity, spin and centre are saved before the step, so records can describe the
            // motion at contact time.
            Body* b = slot.body.get();
            if (!b || !b->inWorld) continue;
            btRigidBody& r = *b->rigid;
            b->stepVelocity = r.getLinearVelocity();
            b->stepAngular = r.getAngularVelocity();
            b->stepPosition = r.getCenterOfMassPosition();
            if (b->Immovable()) continue;
            // The body's own force plus each controller's. Removed controllers add zero.
            btVector3 force = b->force, torque = b->torque;
            for (const Controller& c : b->controllers) {
                force += c.force;
                torque += c.torque;
            }
            // Only the force is limited; the torque goes in unlimited.
            r.applyCentralForce(HoldForce(force, b->mass, timeStep));
            r.applyTorque(torque);
        }
        // Integration: exactly one step of the given length.
        m_world->stepSimulation(timeStep, 0);
        // Bullet has just taken exactly one step of timeStep (max sub-steps 0). Animated bodies
        // have their velocity cleared; every other body is held to the speed and spin limits.
        for (Slot& slot : m_slots) {
            Body* b = slot.body.get();
            if (b && b->kind == PhysicsBodyKind::Animated) {
                b->rigid->setLinearVelocity(btVector3(0, 0, 0));
                b->rigid->setAngularVelocity(btVector3(0, 0, 0));
            } else if (b) {
                HoldMotion(*b->rigid);
            }
        }
        // Collision records of this step, in a fixed order. Bullet finds the
        // contacts inside the step, so they are handed out only now, but they
        // describe the pose before the move and the velocities before any
        // contact impulse, as the kit's do; they still come before the
        // controllers of the step.
        BuildCollisions();
        // Records are moved into a local vector before delivery, so the loop is not affected by
        // what a callback calls; handles in later records may already be stale if a callback freed
        // a body.
        if (m_onCollision) {
            std::vector<PhysicsCollision> records;
            records.swap(m_records);
            for (const PhysicsCollision& c : records)
                m_onCollision(c);
        }
        // Candidates are dropped after the records, so the query's memory is not needed during the
        // controllers.
        for (std::uint32_t i = 0; i < m_slots.size(); ++i)
            if (Body* b = m_slots[i].body.get()) b->candidates = {};
        // Controllers, then the sensors are cleared.
        for (std::uint32_t i = 0; i < m_slots.size(); ++i) {
            PhysicsBodyHandle h{i, m_slots[i].generation};
            Body* b = Lookup(h);
            if (!b) continue;
            // Re-checks inWorld each time, so a controller that deactivates its body stops that
            // body's later controllers. The bound is re-read, so controllers added in a callback
            // also run.
            for (std::size_t c = 0; b->inWorld && c < b->controllers.size(); ++c) {
                PhysicsController* callback = b->controllers[c].callback;
                if (callback)
                    callback->ControllerStep(*this, PhysicsControllerHandle{h, static_cast<int>(c)},
                                             timeStep);
                // A controller may free its own body; the handle tells, and the loop then stops.
                b = Lookup(h);
                if (!b) break;
            }
            // Sensor results exist only during this Advance's callbacks; outside Advance they read
            // as zero.
            if (b)
                for (Sensor& s : b->sensors)
                    ClearDetection(s);
        }
    }

    PhysicsBodyHandle CreateRigidBody() override { return Create(PhysicsBodyKind::Rigid); }
    PhysicsBodyHandle CreateRigidParticle() override { return Create(PhysicsBodyKind::Particle); }
    PhysicsBodyHandle CreateAnimatedBody() override { return Create(PhysicsBodyKind::Animated); }

    // Release has already bumped the generation, so `h` is dead before the slot is offered again.
    void FreeBody(PhysicsBodyHandle h) override
    {
        if (!Lookup(h)) return;
        Release(m_slots[h.slot]);
        m_free.push_back(h.slot);
    }

    bool IsValid(PhysicsBodyHandle h) const override { return Lookup(h) != nullptr; }
    // A stale handle reports None instead of a kind.
    PhysicsBodyKind GetKind(PhysicsBodyHandle h) const override
    {
        const Body* b = Lookup(h);
        return b ? b->kind : PhysicsBodyKind::None;
    }

    // Sizes are full edge lengths. For example, (2, 0, -4) gives half extents (1, 0.001, 2), since
    // HalfExtent takes the absolute value and sets a minimum.
    PhysicsGeometryHandle AddBox(PhysicsBodyHandle h, const D3DXMATRIX& local, float sizeX, float sizeY,
                                 float sizeZ, int material) override
    {
        Body* b = Lookup(h);
        if (!b) return {};
        btVector3 half(HalfExtent(sizeX * 0.5f), HalfExtent(sizeY * 0.5f), HalfExtent(sizeZ * 0.5f));
        auto box = std::make_unique<btBoxShape>(half);
        // Bullet keeps the margin inside the box; a box thinner than twice the
        // margin would otherwise turn inside out.
        box->setMargin(std::min(DEFAULT_MARGIN, 0.5f * MinOf(half)));
        // The material index is not checked here; MaterialOf falls back to the default for unknown
        // indices.
        return AddChild(h, *b, std::move(box), local, half, true, material);
    }

    // Built as a capsule: a cylinder of `height` with round caps of the radius. Diameter 1 and
    // height 2 give a half box of (0.5, 1.5, 0.5) around its Y axis.
    PhysicsGeometryHandle AddCylinder(PhysicsBodyHandle h, const D3DXMATRIX& local, float diameter,
                                      float height, int material) override
    {
        Body* b = Lookup(h);
        if (!b) return {};
        float radius = HalfExtent(diameter * 0.5f);
        // A NaN or negative height makes a sphere of the radius.
        float segment = std::isfinite(height) ? std::max(0.0f, height) : 0.0f;
        auto capsule = std::make_unique<btCapsuleShape>(radius, segment);
        btVector3 half(radius, segment * 0.5f + radius, radius);
        return AddChild(h, *b, std::move(capsule), local, half, false, material);
    }

    // Call after changing a geometry's or a sensor's data, so the local box and Bullet's
    // broadphase box catch up.
    void UpdateBoundingInfo(PhysicsBodyHandle h) override
    {
        Body* b = Lookup(h);
        if (!b) return;
        RecalcLocalBounds(*b);
        if (b->inWorld) m_world->updateSingleAabb(b->rigid.get());
    }

    bool GetBounds(PhysicsBodyHandle h, D3DXVECTOR3* minBound, D3DXVECTOR3* maxBound) override
    {
        Body* b = Lookup(h);
        if (!b) return false;
        // Always recomputed from the current pose, so it is correct between steps as well. Either
        // output pointer may be null.
        RefreshWorldBounds(*b);
        if (minBound) *minBound = ToD3(b->worldMin);
        if (maxBound) *maxBound = ToD3(b->worldMax);
        return true;
    }

    void SetLinearDamping(PhysicsBodyHandle h, float perStep) override
    {
        if (Body* b = Lookup(h)) {
            // The sign is dropped; the getter returns the stored absolute value, not Bullet's
            // per-second figure.
            b->linearDamping = std::fabs(perStep);
            ApplyDamping(*b);
        }
    }
    float GetLinearDamping(PhysicsBodyHandle h) const override
    {
        const Body* b = Lookup(h);
        return b ? b->linearDamping : 0.0f;
    }
    void SetAngularDamping(PhysicsBodyHandle h, float perStep) override
    {
        if (Body* b = Lookup(h)) {
            b->angularDamping = std::fabs(perStep);
            ApplyDamping(*b);
        }
    }

    void SetMass(PhysicsBodyHandle h, float mass) override
    {
        Body* b = Lookup(h);
        if (!b || b->kind == PhysicsBodyKind::Animated) return;
        // The broadphase group is chosen at insert time (GroupOf), so a body that turns immovable
        // or movable must re-enter the world.
        bool wasImmovable = b->Immovable();
        b->mass = mass;
        // Animated bodies never reach here; their mass stays 0.
        ApplyMassProps(*b);
        if (wasImmovable != b->Immovable()) ReinsertIfActive(*b);
    }
    float GetMass(PhysicsBodyHandle h) const override
    {
        const Body* b = Lookup(h);
        return b ? b->mass : 0.0f;
    }
    void SetInertiaTensor(PhysicsBodyHandle h, const D3DXVECTOR3& diagonal) override
    {
        Body* b = Lookup(h);
        if (!b || b->kind == PhysicsBodyKind::Animated) return;
        // Bullet turns an inertia of 0 into "no rotation about that axis"; do
        // the same for values that are not finite or not positive.
        auto clean = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; };
        // For example, (2, -1, NaN) becomes (2, 0, 0): the body can then turn only about x.
        b->inertia = btVector3(clean(diagonal.x), clean(diagonal.y), clean(diagonal.z));
        ApplyMassProps(*b);
    }

    void SetPosition(PhysicsBodyHandle h, const D3DXVECTOR3& position) override
    {
        Body* b = Lookup(h);
        if (!b || !IsFiniteVector(position)) return;
        // Keeps the rotation; only the origin changes.
        btTransform t = b->rigid->getWorldTransform();
        t.setOrigin(ToBt(position));
        Place(*b, t);
    }

    void SetRotation(PhysicsBodyHandle h, const D3DXQUATERNION& q) override
    {
        Body* b = Lookup(h);
        if (!b) return;
        btQuaternion bq(q.x, q.y, q.z, q.w);
        float len2 = bq.length2();
        // A zero, NaN or infinite quaternion leaves the pose alone.
        if (!std::isfinite(len2) || !(len2 > 0)) return;
        btTransform t = b->rigid->getWorldTransform();
        // Bullet builds the basis from a quaternion of any length. lastRotation is normalised
        // separately, so (0, 0, 0, -2) is stored as (0, 0, 0, -1), and GetRotation later returns w
        // = -1 instead of +1.
        t.setRotation(bq);
        b->lastRotation = bq / std::sqrt(len2);
        Place(*b, t);
    }

    D3DXVECTOR3 GetPosition(PhysicsBodyHandle h) const override
    {
        const Body* b = Lookup(h);
        return b ? ToD3(b->rigid->getWorldTransform().getOrigin()) : D3DXVECTOR3();
    }

    // Not const: each call updates lastRotation, so that successive results keep a steady sign.
    D3DXQUATERNION GetRotation(PhysicsBodyHandle h) override
    {
        Body* b = Lookup(h);
        if (!b) return D3DXQUATERNION(0, 0, 0, 1);
        btQuaternion q;
        b->rigid->getWorldTransform().getBasis().getRotation(q);
        // The basis gives q or -q; keep the sign the game saw last.
        if (q.dot(b->lastRotation) < 0) q = -q;
        b->lastRotation = q;
        return D3DXQUATERNION(q.x(), q.y(), q.z(), q.w());
    }

    D3DXMATRIX GetTransform(PhysicsBodyHandle h) const override
    {
        const Body* b = Lookup(h);
        // A stale handle gives the identity pose.
        if (!b) return IdentityMatrix();
        return BtToMatrix(b->rigid->getWorldTransform());
    }

    D3DXVECTOR3 GetVelocity(PhysicsBodyHandle h) const override
    {
        const Body* b = Lookup(h);
        // Animated bodies report zero even though Bullet may hold a velocity for them.
        return b && b->kind != PhysicsBodyKind::Animated ? ToD3(b->rigid->getLinearVelocity())
                                                         : D3DXVECTOR3();
    }
    D3DXVECTOR3 GetAngularVelocity(PhysicsBodyHandle h) const override
    {
        const Body* b = Lookup(h);
        return b && b->kind != PhysicsBodyKind::Animated ? ToD3(b->rigid->getAngularVelocity())
                                                         : D3DXVECTOR3();
    }
    D3DXVECTOR3 GetVelocityAtPoint(PhysicsBodyHandle h, const D3DXVECTOR3& relative) const override
    {
        const Body* b = Lookup(h);
        if (!b || b->kind == PhysicsBodyKind::Animated) return D3DXVECTOR3();
        // `relative` is the world-space offset from the centre of mass, which is the body origin
        // because the compound is not shifted.
        return ToD3(b->rigid->getVelocityInLocalPoint(ToBt(relative)));
    }

    void ApplyImpulse(PhysicsBodyHandle h, const D3DXVECTOR3& impulse, const D3DXVECTOR3& worldPoint) override
    {
        Body* b = Lookup(h);
        // Immovable bodies ignore impulses, as do non-finite inputs.
        if (!b || b->Immovable() || !IsFiniteVector(impulse) || !IsFiniteVector(worldPoint)) return;
        btRigidBody& r = *b->rigid;
        r.activate(true);
        // An impulse near the float's range far from the centre overflows
        // its turn: the body keeps the motion it had rather than move at NaN.
        const btVector3 velocity = r.getLinearVelocity(), spin = r.getAngularVelocity();
        // Bullet takes the point as an offset from the centre of mass, not as a world position.
        r.applyImpulse(ToBt(impulse), ToBt(worldPoint) - r.getCenterOfMassPosition());
        // If either result is not finite, both velocities go back to their values from before the
        // impulse.
        if (!IsFiniteVector(ToD3(r.getLinearVelocity())) || !IsFiniteVector(ToD3(r.getAngularVelocity()))) {
            r.setLinearVelocity(velocity);
            r.setAngularVelocity(spin);
        }
        // The result is then held to the speed and spin limits like any other motion.
        HoldMotion(r);
    }

    void SetForce(PhysicsBodyHandle h, const D3DXVECTOR3& force, const D3DXVECTOR3& worldPoint) override
    {
        Body* b = Lookup(h);
        if (!b || !IsFiniteVector(force) || !IsFiniteVector(worldPoint)) return;
        btVector3 f = ToBt(force);
        // Replaces the previous force and also the torque. A later SetTorque overrides that torque
        // again, while the force stays.
        b->force = f;
        // Lever arm cross force. For example, (0, 0, 10) pushed at 1 unit along +x from the centre
        // gives a torque of (0, -10, 0).
        b->torque = (ToBt(worldPoint) - b->rigid->getCenterOfMassPosition()).cross(f);
        b->rigid->activate(true);
    }
    void SetTorque(PhysicsBodyHandle h, const D3DXVECTOR3& torque) override
    {
        Body* b = Lookup(h);
        if (!b || !IsFiniteVector(torque)) return;
        // Replaces only the torque; the force set earlier still applies.
        b->torque = ToBt(torque);
        b->rigid->activate(true);
    }
    void SetVelocity(PhysicsBodyHandle h, const D3DXVECTOR3& velocity) override
    {
        Body* b = Lookup(h);
        if (!b || b->Immovable() || !IsFiniteVector(velocity)) return;
        // Immovable bodies were rejected above; the new velocity is then held to the speed limit.
        b->rigid->setLinearVelocity(ToBt(velocity));
        HoldMotion(*b->rigid);
        b->rigid->activate(true);
    }
    void SetAngularMomentum(PhysicsBodyHandle h, const D3DXVECTOR3& momentum) override
    {
        Body* b = Lookup(h);
        if (!b || b->Immovable() || !IsFiniteVector(momentum)) return;
        btRigidBody& r = *b->rigid;
        // Refreshes the world inverse inertia for the current rotation before using it.
        r.updateInertiaTensor();
        // ω = I⁻¹·L in world space. With an unrotated inertia of (2, 2, 2), a momentum of (0, 0,
        // 4) gives a spin of (0, 0, 2).
        r.setAngularVelocity(r.getInvInertiaTensorWorld() * ToBt(momentum));
        HoldMotion(r);
        r.activate(true);
    }

    void SetGravityEnabled(PhysicsBodyHandle h, bool enabled) override
    {
        Body* b = Lookup(h);
        if (!b) return;
        b->gravity = enabled;
        // Takes effect at once on the Bullet body, whether or not it is in the world.
        ApplyGravity(*b);
    }
    bool IsGravityEnabled(PhysicsBodyHandle h) const override
    {
        const Body* b = Lookup(h);
        return b && b->gravity;
    }

    void SetUserData(PhysicsBodyHandle h, void* userData) override
    {
        if (Body* b = Lookup(h)) b->user = userData;
    }
    void* GetUserData(PhysicsBodyHandle h) const override
    {
        const Body* b = Lookup(h);
        return b ? b->user : nullptr;
    }

    void SetActive(PhysicsBodyHandle h, bool active) override
    {
        Body* b = Lookup(h);
        // Setting the same state again does nothing. Activation without a world only records the
        // wish; Insert needs a world.
        if (!b || b->active == active) return;
        b->active = active;
        if (active)
            Insert(*b);
        else
            Remove(*b);
    }
    bool IsActive(PhysicsBodyHandle h) const override
    {
        const Body* b = Lookup(h);
        return b && b->active;
    }

    PhysicsSensorHandle AddSensor(PhysicsBodyHandle h) override
    {
        Body* b = Lookup(h);
        if (!b) return {};
        // A new sensor has a zero line and detects nothing until SetLineSensor gives it one.
        // Sensor indices count up from 0 and are never reused.
        b->sensors.emplace_back();
        b->boundsDirty = true;
        return {h, static_cast<int>(b->sensors.size() - 1)};
    }
    void SetLineSensor(PhysicsSensorHandle s, const D3DXVECTOR3& position, const D3DXVECTOR3& line) override
    {
        Sensor* sensor = LookupSensor(s);
        if (!sensor || !IsFiniteVector(position) || !IsFiniteVector(line)) return;
        // Position and line are in the body's frame. The line's full length is the reach and also
        // scales the reported depth.
        sensor->position = ToBt(position);
        sensor->line = ToBt(line);
        // The slot is valid here because LookupSensor just resolved the handle.
        m_slots[s.body.slot].body->boundsDirty = true;
    }
    D3DXVECTOR3 GetLinePos(PhysicsSensorHandle s) const override
    {
        const Sensor* sensor = LookupSensor(s);
        return sensor ? ToD3(sensor->position) : D3DXVECTOR3();
    }
    D3DXVECTOR3 GetLineVector(PhysicsSensorHandle s) const override
    {
        const Sensor* sensor = LookupSensor(s);
        return sensor ? ToD3(sensor->line) : D3DXVECTOR3();
    }
    D3DXVECTOR3 GetLineUnitVector(PhysicsSensorHandle s) const override
    {
        const Sensor* sensor = LookupSensor(s);
        // A zero line has no direction and gives the zero vector.
        if (!sensor || sensor->line.length2() == 0) return D3DXVECTOR3();
        return ToD3(sensor->line.normalized());
    }
    float GetDetectDepth(PhysicsSensorHandle s) const override
    {
        const Sensor* sensor = LookupSensor(s);
        // The part of the line past the hit: a line of length 2 hit a quarter of the way along
        // reads 1.5.
        return sensor ? sensor->depth : 0.0f;
    }
    D3DXVECTOR3 GetDetectContactPoint(PhysicsSensorHandle s) const override
    {
        const Sensor* sensor = LookupSensor(s);
        return sensor ? ToD3(sensor->contact) : D3DXVECTOR3();
    }
    D3DXVECTOR3 GetDetectNormal(PhysicsSensorHandle s) const override
    {
        const Sensor* sensor = LookupSensor(s);
        return sensor ? ToD3(sensor->normal) : D3DXVECTOR3();
    }

    PhysicsControllerHandle AddController(PhysicsBodyHandle h, PhysicsController* controller) override
    {
        Body* b = Lookup(h);
        // A null controller is refused, because a null callback marks removed entries.
        if (!b || !controller) return {};
        // Controller handles are the index in the body's list; that index never moves.
        b->controllers.push_back(Controller{controller, {0, 0, 0}, {0, 0, 0}});
        return {h, static_cast<int>(b->controllers.size() - 1)};
    }
    void RemoveController(PhysicsControllerHandle c) override
    {
        // The slot stays so that the indices of the others do not move.
        if (Controller* controller = LookupController(c)) *controller = Controller{};
    }
    PhysicsBodyHandle GetControllerBody(PhysicsControllerHandle c) const override
    {
        // Removed controllers have a null callback, so their handles give an empty body handle.
        return LookupController(c) ? c.body : PhysicsBodyHandle{};
    }
    void SetControllerForce(PhysicsControllerHandle c, const D3DXVECTOR3& force) override
    {
        Controller* controller = LookupController(c);
        // Kept and added to the body's force in every Advance until changed or removed.
        if (controller && IsFiniteVector(force)) controller->force = ToBt(force);
    }
    void SetControllerTorque(PhysicsControllerHandle c, const D3DXVECTOR3& torque) override
    {
        Controller* controller = LookupController(c);
        if (controller && IsFiniteVector(torque)) controller->torque = ToBt(torque);
    }

private:
    static float HalfExtent(float v)
    {
        // Makes every size valid: the absolute value, at least 0.001, and 0.001 for NaN or
        // infinity.
        return std::isfinite(v) ? std::max(std::fabs(v), MIN_HALF_EXTENT) : MIN_HALF_EXTENT;
    }
    static float MinOf(const btVector3& v) { return std::min(v.x(), std::min(v.y(), v.z())); }

    Body* Lookup(PhysicsBodyHandle h)
    {
        // Generation 0 is never given to a slot, so a value-initialised handle always fails.
        if (h.generation == 0 || h.slot >= m_slots.size()) return nullptr;
        Slot& slot = m_slots[h.slot];
        return slot.generation == h.generation ? slot.body.get() : nullptr;
    }
    // Lookup changes nothing, so the const overload casts and reuses it.
    const Body* Lookup(PhysicsBodyHandle h) const { return const_cast<BulletPhysicsKit*>(this)->Lookup(h); }

    Sensor* LookupSensor(PhysicsSensorHandle s) const
    {
        const Body* b = Lookup(s.body);
        if (!b || s.index < 0 || static_cast<std::size_t>(s.index) >= b->sensors.size()) return nullptr;
        // Returns a mutable sensor from a const lookup; callers that write to it are non-const
        // members.
        return const_cast<Sensor*>(&b->sensors[s.index]);
    }
    Controller* LookupController(PhysicsControllerHandle c) const
    {
        const Body* b = Lookup(c.body);
        if (!b || c.index < 0 || static_cast<std::size_t>(c.index) >= b->controllers.size() ||
            !b->controllers[c.index].callback)
            return nullptr;
        return const_cast<Controller*>(&b->controllers[c.index]);
    }

    PhysicsBodyHandle Create(PhysicsBodyKind kind)
    {
        // Without a world no body can be made, and an empty handle is returned.
        if (!m_world) return {};
        std::uint32_t index;
        if (!m_free.empty()) {
            // Reuse the lowest free slot, so that the order of bodies (and with
            // it every per-step walk) depends only on the calls made.
            auto lowest = std::min_element(m_free.begin(), m_free.end());
            // The free list is unordered; the lowest entry is searched for each time.
            index = *lowest;
            m_free.erase(lowest);
        } else {
            index = static_cast<std::uint32_t>(m_slots.size());
            m_slots.emplace_back();
        }
        Slot& slot = m_slots[index];
        // Skips 0 on wrap-around, since Lookup treats 0 as invalid.
        if (++slot.generation == 0) slot.generation = 1;
        auto body = std::make_unique<Body>();
        body->kind = kind;
        body->slot = index;
        // An empty compound with a dynamic tree over its children; AddBox and AddCylinder fill it.
        body->shape = std::make_unique<btCompoundShape>(true, 0);
        bool animated = kind == PhysicsBodyKind::Animated;
        if (animated) body->mass = 0;
        // Matches the Body defaults: mass 1 and inertia (1, 1, 1), or 0 and zero inertia for
        // animated bodies.
        btRigidBody::btRigidBodyConstructionInfo info(animated ? 0.0f : 1.0f, nullptr, body->shape.get(),
                                                      animated ? btVector3(0, 0, 0) : btVector3(1, 1, 1));
        // Material 1 is the body default. ApplyMaterial uses the same index while the body has no
        // geometry.
        info.m_friction = MaterialOf(1).friction;
        info.m_restitution = MaterialOf(1).restitution;
        body->rigid = std::make_unique<btRigidBody>(info);
        if (animated)
            body->rigid->setCollisionFlags(body->rigid->getCollisionFlags() |
                                           btCollisionObject::CF_KINEMATIC_OBJECT);
        // The kit wakes bodies on every change and the game writes every pose
        // back each frame: never let Bullet put a body to sleep.
        body->rigid->setActivationState(DISABLE_DEACTIVATION);
        // BuildCollisions turns Bullet's objects back into Body through this pointer; the ground
        // object keeps a null one.
        body->rigid->setUserPointer(body.get());
        // The user index holds the material index, as ApplyMaterial keeps it.
        body->rigid->setUserIndex(1);
        slot.body = std::move(body);
        // Enters the world at once, since `active` starts true.
        Insert(*slot.body);
        return {index, slot.generation};
    }

    void Release(Slot& slot)
    {
        Body& b = *slot.body;
        // Removed from the world before it is destroyed, so the world does not keep a dangling
        // pointer.
        if (b.inWorld) m_world->removeRigidBody(b.rigid.get());
        // Destroyed in order of reference: body, then compound, then the children the compound
        // points to.
        b.rigid.reset();
        b.shape.reset();
        b.children.clear();
        slot.body.reset();
        // Invalidates every handle to this slot from now on.
        if (++slot.generation == 0) slot.generation = 1;
    }

    void GroupOf(const Body& b, int& group, int& mask) const
    {
        if (b.Immovable()) {
            // Immovable bodies skip the static group, so they never meet the ground or each other.
            group = btBroadphaseProxy::StaticFilter;
            mask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
        } else if (b.kind == PhysicsBodyKind::Particle) {
            group = PARTICLE_GROUP;
            // Particles meet all groups but their own.
            mask = btBroadphaseProxy::AllFilter ^ PARTICLE_GROUP;
        } else {
            group = btBroadphaseProxy::DefaultFilter;
            mask = btBroadphaseProxy::AllFilter;
        }
    }

    void Insert(Body& b)
    {
        if (b.inWorld || !b.active || !m_world) return;
        int group, mask;
        GroupOf(b, group, mask);
        // Bullet sets the body's gravity and may change its activation state here; both are set
        // again below.
        m_world->addRigidBody(b.rigid.get(), group, mask);
        // Re-forced after the add so that this body is never deactivated.
        b.rigid->forceActivationState(DISABLE_DEACTIVATION);
        b.inWorld = true;
        // Applies gravity again after the add, so a body with gravity off stays without it.
        ApplyGravity(b);
    }
    void Remove(Body& b)
    {
        if (!b.inWorld) return;
        m_world->removeRigidBody(b.rigid.get());
        b.inWorld = false;
    }
    void ReinsertIfActive(Body& b)
    {
        if (!b.inWorld) return;
        // Re-adding picks up the group from GroupOf for the body's new mass.
        Remove(b);
        Insert(b);
    }

    void ApplyGravity(Body& b)
    {
        btRigidBody& r = *b.rigid;
        if (b.gravity) {
            // The flag decides whether the world's gravity reaches this body; without it, the
            // world's setGravity would overwrite the zero below.
            r.setFlags(r.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
            r.setGravity(m_gravity);
        } else {
            r.setFlags(r.getFlags() | BT_DISABLE_WORLD_GRAVITY);
            r.setGravity(btVector3(0, 0, 0));
        }
    }

    void ApplyMassProps(Body& b)
    {
        btRigidBody& r = *b.rigid;
        if (b.Immovable()) {
            // Zero mass makes Bullet treat the body as static. Velocities are cleared so it does
            // not drift.
            r.setMassProps(0, btVector3(0, 0, 0));
            r.setLinearVelocity(btVector3(0, 0, 0));
            r.setAngularVelocity(btVector3(0, 0, 0));
        } else {
            r.setMassProps(b.mass, b.inertia);
            // Bullet's setMassProps marks a zero-mass body static but does not clear that mark for
            // a positive mass, so it is cleared here.
            r.setCollisionFlags(r.getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT);
        }
        r.updateInertiaTensor();
        // Bullet stores gravity as a force scaled by mass, so it must be set again after a mass
        // change.
        ApplyGravity(b);
    }

    void ApplyDamping(Body& b)
    {
        b.rigid->setDamping(PhysicsDampingPerSecond(b.linearDamping),
                            PhysicsDampingPerSecond(b.angularDamping));
    }

    const Material& MaterialOf(int index) const
    {
        // Shared default for any unset or out-of-range index, including negative ones.
        static const Material fallback;
        if (index < 0 || static_cast<std::size_t>(index) >= m_materials.size()) return fallback;
        return m_materials[index];
    }

    // Bullet has one friction per object; the body takes its first geometry's
    // material (the game gives all of a body's geometries the same one).
    void ApplyMaterial(Body& b)
    {
        // Index 1 for a body without geometry, the same default Create uses.
        int index = b.geometries.empty() ? 1 : b.geometries.front().material;
        const Material& m = MaterialOf(index);
        b.rigid->setFriction(m.friction);
        b.rigid->setRestitution(m.restitution);
        // The user index carries the material index, as Create's does.
        b.rigid->setUserIndex(index);
    }

    PhysicsGeometryHandle AddChild(PhysicsBodyHandle h, Body& b, std::unique_ptr<btCollisionShape> shape,
                                   const D3DXMATRIX& local, const btVector3& half, bool box, int material)
    {
        btTransform t = MatrixToBt(local);
        // Any non-finite basis entry resets the whole basis to identity.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (!std::isfinite(t.getBasis()[r][c])) t.setBasis(btMatrix3x3::getIdentity());
        const btVector3& o = t.getOrigin();
        // A non-finite origin puts the child at the body origin.
        if (!std::isfinite(o.x()) || !std::isfinite(o.y()) || !std::isfinite(o.z()))
            t.setOrigin(btVector3(0, 0, 0));
        // The centre of mass stays at the body origin, where the game's
        // pose is: no principal-axis shift of the compound.
        b.shape->addChildShape(t, shape.get());
        // Moving the owning pointer leaves the shape where it is, so the compound's pointer stays
        // valid.
        b.children.push_back(std::move(shape));
        b.geometries.push_back(Geometry{box, t, half, material});
        b.boundsDirty = true;
        // Only the first geometry sets the body's material; later ones keep it.
        if (b.geometries.size() == 1) ApplyMaterial(b);
        // The broadphase box follows at once when the body is in the world.
        if (b.inWorld) m_world->updateSingleAabb(b.rigid.get());
        // Geometry handles are indices in order of addition, starting at 0.
        return {h, static_cast<int>(b.geometries.size() - 1)};
    }

    // The local box over the geometry and the sensor lines: the ground query
    // box of a car reaches below its wheels.
    void RecalcLocalBounds(Body& b)
    {
        // A body with neither geometry nor sensors gets an empty box at its origin.
        bool any = false;
        btVector3 lo(0, 0, 0), hi(0, 0, 0);
        auto grow = [&](const btVector3& a, const btVector3& z) {
            if (!any) {
                lo = a;
                hi = z;
                any = true;
            } else {
                lo.setMin(a);
                hi.setMax(z);
            }
        };
        for (const Geometry& g : b.geometries) {
            btVector3 gmin, gmax;
            TransformBox(g.local, -g.halfExtents, g.halfExtents, gmin, gmax);
            grow(gmin, gmax);
        }
        for (const Sensor& s : b.sensors) {
            // A line sensor adds the box between its start and end, so a downward line stretches
            // the bounds below the body.
            btVector3 a = s.position, z = s.position + s.line;
            btVector3 smin = a, smax = a;
            smin.setMin(z);
            smax.setMax(z);
            grow(smin, smax);
        }
        b.localMin = lo;
        b.localMax = hi;
        b.boundsDirty = false;
    }

    void RefreshWorldBounds(Body& b)
    {
        // The local box is rebuilt only when geometry or sensors changed.
        if (b.boundsDirty) RecalcLocalBounds(b);
        TransformBox(b.rigid->getWorldTransform(), b.localMin, b.localMax, b.worldMin, b.worldMax);
    }

    static void ClearDetection(Sensor& s)
    {
        s.depth = 0;
        s.contact.setZero();
        s.normal.setZero();
    }

    void DetectSensors(Body& b)
    {
        // Sensors use the pose before this step; other bodies' boxes are from this Advance's first
        // refresh.
        const btTransform& t = b.rigid->getWorldTransform();
        for (Sensor& s : b.sensors) {
            ClearDetection(s);
            float length = s.line.length();
            // Zero or NaN length means no test; the sensor stays cleared.
            if (!(length > 0)) continue;
            btVector3 start = t(s.position);
            btVector3 line = t.getBasis() * s.line;
            // Boxes of the other bodies near this one; the deepest hit wins.
            for (const Slot& slot : m_slots) {
                const Body* o = slot.body.get();
                if (!o || o == &b || !o->inWorld) continue;
                // Cheap cull with axis-aligned boxes; the sensing body's box already covers its
                // lines.
                if (o->worldMax.x() < b.worldMin.x() || o->worldMin.x() > b.worldMax.x() ||
                    o->worldMax.y() < b.worldMin.y() || o->worldMin.y() > b.worldMax.y() ||
                    o->worldMax.z() < b.worldMin.z() || o->worldMin.z() > b.worldMax.z())
                    continue;
                const btTransform& ot = o->rigid->getWorldTransform();
                // Capsules are not tested, so only box geometry of other bodies can stop a line.
                for (const Geometry& g : o->geometries)
                    if (g.box) LineBox(ot * g.local, g.halfExtents, start, line, length, s);
            }
            // The ground: of the candidate triangles the line crosses, the last
            // one in the list counts, whatever its distance.
            bool ground = false;
            float groundDepth = 0;
            btVector3 groundPoint, groundNormal;
            // Only triangles the query returned are tested; indices outside the mesh are skipped.
            for (int index : b.candidates) {
                if (index < 0 || static_cast<std::size_t>(index) >= m_triangles.size()) continue;
                const PhysicsTerrainTriangle& tri = m_triangles[index];
                btVector3 p0 = ToBt(m_vertices[tri.v[0]]), p1 = ToBt(m_vertices[tri.v[1]]),
                          p2 = ToBt(m_vertices[tri.v[2]]);
                btVector3 n = (p1 - p0).cross(p2 - p0);
                // The normal is left unnormalised because u is a ratio and its length cancels. A
                // zero denominator means the line is parallel to the plane.
                float denom = n.dot(line);
                if (denom == 0) continue;
                // Fraction of the line at the plane. From z = 1 along (0, 0, -2) to the plane z =
                // 0: denom -2, numerator -1, u = 0.5, depth 1.
                float u = n.dot(p0 - start) / denom;
                if (!(u >= 0 && u <= 1)) continue;
                btVector3 x = start + line * u;
                // Inside test against the same normal on each edge, so winding does not matter;
                // points on an edge count as inside.
                if (n.dot((p1 - p0).cross(x - p0)) < 0 || n.dot((p2 - p1).cross(x - p1)) < 0 ||
                    n.dot((p0 - p2).cross(x - p2)) < 0)
                    continue;
                ground = true;
                groundDepth = (1 - u) * length;
                groundPoint = x;
                groundNormal = n.normalized();
                // Turned to face back along the line, towards the sensor's start.
                if (groundNormal.dot(line) > 0) groundNormal = -groundNormal;
            }
            // The ground hit replaces a body hit only when it is deeper.
            if (ground && groundDepth > s.depth) {
                s.depth = groundDepth;
                s.contact = groundPoint;
                s.normal = groundNormal;
            }
        }
    }

    // Slab test in the box frame. A line that starts inside the box enters it
    // behind its start, so its depth is longer than the line.
    static void LineBox(const btTransform& box, const btVector3& half, const btVector3& start,
                        const btVector3& line, float length, Sensor& s)
    {
        btTransform inv = box.inverse();
        btVector3 a = inv(start);
        // Rotation only, since a direction has no position. The transpose is the inverse of the
        // rotation.
        btVector3 d = box.getBasis().transpose() * line;
        float enter = -std::numeric_limits<float>::infinity();
        float leave = std::numeric_limits<float>::infinity();
        int axis = -1;
        for (int i = 0; i < 3; ++i) {
            if (d[i] == 0) {
                // A line parallel to a slab and outside it can never enter the box.
                if (a[i] < -half[i] || a[i] > half[i]) return;
                continue;
            }
            float t1 = (-half[i] - a[i]) / d[i];
            float t2 = (half[i] - a[i]) / d[i];
            if (t1 > t2) std::swap(t1, t2);
            // The latest entry among the slabs is where the line enters the box; that axis gives
            // the normal.
            if (t1 > enter) {
                enter = t1;
                axis = i;
            }
            leave = std::min(leave, t2);
        }
        // Misses when the slabs do not overlap, when the box is wholly behind the start (leave <
        // 0), or when it begins past the end (enter > 1).
        if (axis < 0 || enter > leave || leave < 0 || enter > 1) return;
        // A line of length 2 entering at 0.25 gives 1.5; a start inside with enter -0.5 gives 3.
        float depth = (1 - enter) * length;
        if (!(depth > s.depth)) return;
        btVector3 n(0, 0, 0);
        // The face opposing the line's direction on that axis, rotated back to world space.
        n[axis] = d[axis] > 0 ? -1.0f : 1.0f;
        s.depth = depth;
        s.contact = start + line * enter;
        s.normal = box.getBasis() * n;
    }

    // One record per body pair and per body against the ground, at the
    // deepest penetrating point of every manifold between them.
    void BuildCollisions()
    {
        // Keys and records are kept parallel while building; the keys are only searched during
        // this pass.
        m_records.clear();
        m_recordKeys.clear();
        int manifolds = m_dispatcher->getNumManifolds();
        for (int m = 0; m < manifolds; ++m) {
            btPersistentManifold* manifold = m_dispatcher->getManifoldByIndexInternal(m);
            const btCollisionObject* o0 = manifold->getBody0();
            const btCollisionObject* o1 = manifold->getBody1();
            bool terrain0 = o0 == m_terrainObject.get(), terrain1 = o1 == m_terrainObject.get();
            Body* b0 = terrain0 ? nullptr : static_cast<Body*>(o0->getUserPointer());
            Body* b1 = terrain1 ? nullptr : static_cast<Body*>(o1->getUserPointer());
            // Skips objects that are neither a kit body nor the ground, and ground against ground.
            if ((!b0 && !terrain0) || (!b1 && !terrain1) || (terrain0 && terrain1)) continue;
            // Order: the ground second; a particle second against anything
            // else; otherwise the earlier body first.
            bool swap;
            // For example, a particle in slot 2 against a rigid body in slot 5: the rigid body
            // becomes A, even with the higher slot.
            if (terrain0)
                swap = true;
            else if (terrain1)
                swap = false;
            else if ((b0->kind == PhysicsBodyKind::Particle) != (b1->kind == PhysicsBodyKind::Particle))
                swap = b0->kind == PhysicsBodyKind::Particle;
            else
                swap = b1->slot < b0->slot;
            Body* a = swap ? b1 : b0;
            Body* b = swap ? b0 : b1;
            for (int p = 0; p < manifold->getNumContacts(); ++p) {
                const btManifoldPoint& pt = manifold->getContactPoint(p);
                float distance = pt.getDistance();
                // Only penetrating points count; touching or separated points give no record.
                if (!(distance < 0)) continue;
                // Body pairs sort before every ground record, as the kit reports them.
                std::uint64_t key = b ? (std::uint64_t(a->slot) << 32) | b->slot
                                      : (std::uint64_t(1) << 63) | (std::uint64_t(a->slot) << 32);
                // Linear search over the records made so far; each key is unique.
                auto it = std::find(m_recordKeys.begin(), m_recordKeys.end(), key);
                std::size_t at = it - m_recordKeys.begin();
                if (it == m_recordKeys.end()) {
                    m_recordKeys.push_back(key);
                    m_records.emplace_back();
                } else if (-distance <= m_records[at].depth) {
                    // Keeps the deeper point; on equal depth the first one found stays.
                    continue;
                }
                PhysicsCollision& c = m_records[at];
                // A deeper point overwrites the whole record, normal and velocity included.
                FillRecord(c, *a, b, pt, swap, -distance);
            }
        }
        // Fixed order: pairs by their bodies, then the ground records.
        std::vector<std::size_t> order(m_records.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Indices are sorted instead of records, so keys and records can be paired without moving
        // either. Unique keys make the order fixed.
        std::sort(order.begin(), order.end(),
                  [&](std::size_t x, std::size_t y) { return m_recordKeys[x] < m_recordKeys[y]; });
        std::vector<PhysicsCollision> sorted;
        sorted.reserve(order.size());
        for (std::size_t i : order)
            sorted.push_back(m_records[i]);
        m_records.swap(sorted);
    }

    // Gives the slot's current generation, valid while the body exists.
    PhysicsBodyHandle HandleOf(const Body& b) const { return {b.slot, m_slots[b.slot].generation}; }

    // Velocity of a body point at the start of the step: v + ω × (p − x). With ω (0, 0, 1) and an
    // offset of (1, 0, 0), that adds (0, 1, 0).
    static btVector3 StepVelocityAt(const Body& b, const btVector3& point)
    {
        if (b.kind == PhysicsBodyKind::Animated) return btVector3(0, 0, 0);
        return b.stepVelocity + b.stepAngular.cross(point - b.stepPosition);
    }

    // Bullet's index here is the compound child index. Outside the geometry list, the first
    // geometry's material is used, or 1 for a body without geometry.
    int MaterialOfGeometry(const Body& b, int index) const
    {
        if (index >= 0 && static_cast<std::size_t>(index) < b.geometries.size())
            return b.geometries[index].material;
        return b.geometries.empty() ? 1 : b.geometries.front().material;
    }

    void FillRecord(PhysicsCollision& c, const Body& a, const Body* b, const btManifoldPoint& pt, bool swap,
                    float depth)
    {
        // Points, indices and the normal are swapped together, so everything named A belongs to
        // body `a`.
        btVector3 pointA = swap ? pt.getPositionWorldOnB() : pt.getPositionWorldOnA();
        btVector3 pointB = swap ? pt.getPositionWorldOnA() : pt.getPositionWorldOnB();
        int indexA = swap ? pt.m_index1 : pt.m_index0;
        int indexB = swap ? pt.m_index0 : pt.m_index1;
        // Bullet's normal points from its second object to its first.
        btVector3 normal = swap ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB;
        c.bodyA = HandleOf(a);
        c.typeA = a.kind;
        c.userDataA = a.user;
        c.geometryA = indexA;
        c.materialA = MaterialOfGeometry(a, indexA);
        c.worldContactPointA = ToD3(pointA);
        c.worldContactPointB = ToD3(pointB);
        c.depth = depth;
        // Relative velocity is A's minus B's at their contact points. The ground counts as still.
        btVector3 relative = StepVelocityAt(a, pointA);
        if (b) {
            c.bodyB = HandleOf(*b);
            c.typeB = b->kind;
            c.userDataB = b->user;
            c.geometryB = indexB;
            c.materialB = MaterialOfGeometry(*b, indexB);
            relative -= StepVelocityAt(*b, pointB);
        } else {
            c.bodyB = {};
            c.typeB = PhysicsBodyKind::Terrain;
            c.userDataB = nullptr;
            // For the ground, Bullet's index is the triangle index. An unknown index gives
            // material 0 and the normal unchanged.
            c.geometryB = indexB;
            c.materialB = 0;
            if (indexB >= 0 && static_cast<std::size_t>(indexB) < m_triangles.size()) {
                const PhysicsTerrainTriangle& tri = m_triangles[indexB];
                c.materialB = tri.material;
                // A face contact on a level triangle reports the face's own
                // normal, which is then exactly vertical.
                D3DXVECTOR3 e1 = m_vertices[tri.v[1]] - m_vertices[tri.v[0]];
                D3DXVECTOR3 e2 = m_vertices[tri.v[2]] - m_vertices[tri.v[0]];
                D3DXVECTOR3 face;
                D3DXVec3Cross(&face, &e1, &e2);
                // Snaps only when the triangle's face is exactly along z and Bullet's normal is
                // within the cosine: (0.01, 0, 0.99995) becomes (0, 0, 1).
                if (face.x == 0 && face.y == 0 && face.z != 0 && std::fabs(normal.z()) >= FACE_NORMAL_COS)
                    normal = btVector3(0, 0, normal.z() > 0 ? 1.0f : -1.0f);
            }
        }
        c.relativeVelocity = ToD3(relative);
        // Normalised unless zero, so callers get a unit normal or none.
        c.collisionNormal = ToD3(normal.length2() > 0 ? normal.normalized() : normal);
    }

    void Place(Body& b, const btTransform& t)
    {
        // Velocities of movable bodies are kept; only the pose changes.
        btRigidBody& r = *b.rigid;
        r.setWorldTransform(t);
        // Also the interpolation pose: an animated body's velocity is derived
        // from the two and must stay zero.
        r.setInterpolationWorldTransform(t);
        if (b.kind == PhysicsBodyKind::Animated) {
            r.setLinearVelocity(btVector3(0, 0, 0));
            r.setAngularVelocity(btVector3(0, 0, 0));
        }
        // The world inverse inertia follows the new rotation, which SetAngularMomentum and the
        // solver use.
        r.updateInertiaTensor();
        r.activate(true);
        // Without this the broadphase would keep the old box until Bullet's next step.
        if (b.inWorld) m_world->updateSingleAabb(&r);
    }

    void AddTerrainObject()
    {
        // An empty mesh gives no ground object.
        if (m_triangles.empty() || m_vertices.empty()) return;
        btIndexedMesh mesh;
        mesh.m_numTriangles = static_cast<int>(m_triangles.size());
        // Bullet reads three ints per triangle straight from m_triangles, skipping the rest of
        // each record by the stride; nothing is copied.
        mesh.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m_triangles.data()->v);
        mesh.m_triangleIndexStride = sizeof(PhysicsTerrainTriangle);
        mesh.m_numVertices = static_cast<int>(m_vertices.size());
        // Vertices are read in place as three floats each; m_vertices must not change while this
        // object exists.
        mesh.m_vertexBase = reinterpret_cast<const unsigned char*>(&m_vertices.data()->x);
        mesh.m_vertexStride = sizeof(D3DXVECTOR3);
        mesh.m_indexType = PHY_INTEGER;
        mesh.m_vertexType = PHY_FLOAT;
        m_meshData = std::make_unique<btTriangleIndexVertexArray>();
        m_meshData->addIndexedMesh(mesh, PHY_INTEGER);
        // Quantised bounds and a tree built now over the mesh.
        m_terrainShape = std::make_unique<btBvhTriangleMeshShape>(m_meshData.get(), true, true);
        m_edgeInfo = std::make_unique<btTriangleInfoMap>();
        // Fills the map and attaches it to the shape. Contact adjustment and HasFeatureEdge read
        // it.
        btGenerateInternalEdgeInfo(m_terrainShape.get(), m_edgeInfo.get());
        m_terrainObject = std::make_unique<btCollisionObject>();
        m_terrainObject->setCollisionShape(m_terrainShape.get());
        // Without this flag Bullet would not call gContactAddedCallback for pairs with the ground.
        m_terrainObject->setCollisionFlags(m_terrainObject->getCollisionFlags() |
                                           btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        m_terrainObject->setUserPointer(nullptr);
        ApplyTerrainMaterial();
        // In the static group: the ground meets movable bodies and particles, never immovable
        // ones.
        m_world->addCollisionObject(m_terrainObject.get(), btBroadphaseProxy::StaticFilter,
                                    btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    }

    void ApplyTerrainMaterial()
    {
        // One friction for the whole ground, from the first triangle's material; records still
        // give each triangle's own material.
        int index = m_triangles.empty() ? 0 : m_triangles.front().material;
        m_terrainObject->setFriction(MaterialOf(index).friction);
        m_terrainObject->setRestitution(MaterialOf(index).restitution);
        m_terrainObject->setUserIndex(index);
    }

    void RemoveTerrainObject()
    {
        // Removed from the world first, then destroyed in order of reference: object, shape, edge
        // info, mesh view.
        if (m_terrainObject && m_world) m_world->removeCollisionObject(m_terrainObject.get());
        m_terrainObject.reset();
        m_terrainShape.reset();
        m_edgeInfo.reset();
        m_meshData.reset();
    }

    // Destroyed in reverse order, so the configuration outlives the dispatcher and the world built
    // on it.
    std::unique_ptr<btDefaultCollisionConfiguration> m_config;
    BoxTriangleCreateFunc m_boxTriangle; // outlives the dispatcher
    std::unique_ptr<btCollisionDispatcher> m_dispatcher;
    std::unique_ptr<btDbvtBroadphase> m_broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> m_solver;
    std::unique_ptr<btDiscreteDynamicsWorld> m_world;
    // Used until CreateWorld replaces it.
    btVector3 m_gravity{0, 0, -9.8f};

    // Bullet's mesh reads this data in place while m_terrainObject exists.
    std::vector<D3DXVECTOR3> m_vertices;
    std::vector<PhysicsTerrainTriangle> m_triangles;
    std::unique_ptr<btTriangleIndexVertexArray> m_meshData;
    std::unique_ptr<btBvhTriangleMeshShape> m_terrainShape;
    std::unique_ptr<btTriangleInfoMap> m_edgeInfo; // the shape points at it
    std::unique_ptr<btCollisionObject> m_terrainObject;

    std::vector<Material> m_materials;
    // Never shrinks; freed slots keep their generation for reuse.
    std::vector<Slot> m_slots;
    // Indices of empty slots in no order; Create takes the lowest.
    std::vector<std::uint32_t> m_free;
    PhysicsCollisionCallback m_onCollision;
    PhysicsTerrainQuery m_query;
    // The last step's records, left here when no collision callback is set, until the next
    // Advance.
    std::vector<PhysicsCollision> m_records;
    std::vector<std::uint64_t> m_recordKeys;
};

} // namespace

float PhysicsDampingPerSecond(float perStep)
{
    // Clamped to 0 to 1; a non-finite value means no damping.
    double d = std::isfinite(perStep) ? std::clamp(static_cast<double>(std::fabs(perStep)), 0.0, 1.0) : 0.0;
    // Bullet scales velocity by (1 − damping) to the power of the step length in seconds, so a
    // 1/150 s step loses exactly d. For d = 0.01, 0.99^150 ≈ 0.221 gives about 0.779.
    return static_cast<float>(1.0 - std::pow(1.0 - d, 150.0));
}

D3DXVECTOR3 PhysicsBoxInertia(const D3DXVECTOR3& size, float mass)
{
    // The largest size component sets all three axes: size (2, 1, 1) and mass 3 give 2/3·3·4 = 8,
    // so (8, 8, 8).
    float e = std::max(size.x, std::max(size.y, size.z));
    float k = 2.0f / 3.0f * mass * e * e;
    return D3DXVECTOR3(k, k, k);
}

D3DXMATRIX PhysicsGeometryTransform(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation)
{
    D3DXQUATERNION q = rotation;
    float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Placement records come from model files: a zero or broken quaternion
    // places the shape unrotated instead of poisoning the solver.
    if (!std::isfinite(len2) || !(len2 > 0)) q = D3DXQUATERNION(0, 0, 0, 1);
    // Normalised and then conjugated, so the matrix rotates by the inverse of the given rotation.
    D3DXQuaternionNormalize(&q, &q);
    D3DXQuaternionConjugate(&q, &q);
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    // Row 4 holds the translation, as MatrixToBt reads it.
    m._41 = position.x;
    m._42 = position.y;
    m._43 = position.z;
    return m;
}

std::unique_ptr<PhysicsKit> CreatePhysicsKit()
{
    // Each kit is independent apart from Bullet's process-wide hooks, which InstallCombiners
    // shares and counts.
    return std::make_unique<BulletPhysicsKit>();
}

} // namespace plat
