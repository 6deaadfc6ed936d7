/*
 * Steps a rigid-body scene in a plain Bullet world as a baseline. Impl owns the world and every
 * shape and body. The constructor copies the terrain data into Impl so the ground mesh can point
 * into it, builds a static triangle-mesh ground if there are triangles, and adds one
 * box-in-compound body per description entry. Step advances one fixed step, and Position reads a
 * body's origin.
 */
#include "platform/PhysicsBenchScene.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>

namespace plat {

// Members are built in declaration order and destroyed in reverse. The world depends on the
// dispatcher, broadphase, solver and config declared before it, and bodies and shapes are
// destroyed before the world.
struct PhysicsBareBulletScene::Impl {
    std::vector<D3DXVECTOR3> vertices;
    std::vector<PhysicsTerrainTriangle> triangles;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::unique_ptr<btTriangleIndexVertexArray> mesh;
    std::unique_ptr<btBvhTriangleMeshShape> groundShape;
    std::unique_ptr<btCollisionObject> ground;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

PhysicsBareBulletScene::PhysicsBareBulletScene(const PhysicsBenchSceneDesc& desc)
    : m(std::make_unique<Impl>())
{
    // The copies in Impl give the mesh long-lived storage; these vectors must not be resized
    // afterwards, because the mesh holds pointers into them.
    m->vertices = desc.vertices;
    m->triangles = desc.triangles;
    m->world.setGravity(btVector3(0, 0, -9.8f));
    if (!m->triangles.empty()) {
        btIndexedMesh part;
        part.m_numTriangles = static_cast<int>(m->triangles.size());
        // Indices are read from each triangle's v member, stepping by the struct size. PHY_INTEGER
        // makes them 32-bit ints.
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m->triangles.data()->v);
        part.m_triangleIndexStride = sizeof(PhysicsTerrainTriangle);
        part.m_numVertices = static_cast<int>(m->vertices.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(&m->vertices.data()->x);
        part.m_vertexStride = sizeof(D3DXVECTOR3);
        m->mesh = std::make_unique<btTriangleIndexVertexArray>();
        m->mesh->addIndexedMesh(part, PHY_INTEGER);
        // The two true flags ask for a quantized AABB compression and a BVH built now.
        m->groundShape = std::make_unique<btBvhTriangleMeshShape>(m->mesh.get(), true, true);
        m->ground = std::make_unique<btCollisionObject>();
        m->ground->setCollisionShape(m->groundShape.get());
        m->ground->setFriction(0.2f);
        // The ground is in the static group and collides with every group except other static
        // objects.
        m->world.addCollisionObject(m->ground.get(), btBroadphaseProxy::StaticFilter,
                                    btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    }
    for (const PhysicsBenchBody& b : desc.bodies) {
        // btBoxShape takes half extents, so a size of (2, 4, 6) becomes (1, 2, 3).
        btVector3 half(b.size.x * 0.5f, b.size.y * 0.5f, b.size.z * 0.5f);
        auto box = std::make_unique<btBoxShape>(half);
        auto compound = std::make_unique<btCompoundShape>(true, 0);
        compound->addChildShape(btTransform::getIdentity(), box.get());
        D3DXVECTOR3 inertia = PhysicsBoxInertia(b.size, b.mass);
        // With no motion state, the body's world transform is set and read directly.
        btRigidBody::btRigidBodyConstructionInfo info(b.mass, nullptr, compound.get(),
                                                      btVector3(inertia.x, inertia.y, inertia.z));
        auto body = std::make_unique<btRigidBody>(info);
        body->setWorldTransform(
            btTransform(btQuaternion(0, 0, 0, 1), btVector3(b.position.x, b.position.y, b.position.z)));
        // The damping is given per kit step and converted to the per-second value Bullet expects.
        body->setDamping(PhysicsDampingPerSecond(b.damping), PhysicsDampingPerSecond(b.damping));
        // Bodies never fall asleep, so every step simulates all of them.
        body->setActivationState(DISABLE_DEACTIVATION);
        body->setFriction(0.2f);
        m->world.addRigidBody(body.get());
        m->shapes.push_back(std::move(box));
        m->shapes.push_back(std::move(compound));
        m->bodies.push_back(std::move(body));
    }
}

PhysicsBareBulletScene::~PhysicsBareBulletScene()
{
    // Bodies and ground leave the world here, before Impl's members, world included, are
    // destroyed.
    for (auto& body : m->bodies)
        m->world.removeRigidBody(body.get());
    if (m->ground) m->world.removeCollisionObject(m->ground.get());
}

void PhysicsBareBulletScene::Step()
{
    // With maxSubSteps 0, Bullet takes the given time as one step directly, without its fixed-step
    // accumulator or interpolation.
    m->world.stepSimulation(PHYSICS_STEP, 0);
}

D3DXVECTOR3 PhysicsBareBulletScene::Position(int body) const
{
    // An index outside the body list returns a default-constructed vector.
    if (body < 0 || static_cast<std::size_t>(body) >= m->bodies.size()) return D3DXVECTOR3();
    const btVector3& p = m->bodies[body]->getWorldTransform().getOrigin();
    return D3DXVECTOR3(p.x(), p.y(), p.z());
}

} // namespace plat
