// Small scenes for the rigid-body kit tests: a world with a flat ground, a
// terrain query that hands out every triangle, and a recorder of collisions.
#pragma once

#include "Platform/Physics/PhysicsKit.h"

#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace kvtest {

// Returns a fresh D3DX identity matrix; the scenes pass it where a shape is added, so each shape
// sits with no offset or turn in its body's frame.
inline D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// A square of two triangles at height z, wound so that its normal is +z.
inline void AddSquare(std::vector<D3DXVECTOR3>& v, std::vector<plat::PhysicsTerrainTriangle>& t, float half,
                      float z)
{
    // The new triangles' indices start at the current vertex count, so squares can be stacked into
    // one mesh: a second square on four vertices gets base 4 and triangles {4,5,6} and {4,6,7}.
    int base = static_cast<int>(v.size());
    v.push_back(D3DXVECTOR3(-half, -half, z));
    v.push_back(D3DXVECTOR3(half, -half, z));
    v.push_back(D3DXVECTOR3(half, half, z));
    v.push_back(D3DXVECTOR3(-half, half, z));
    t.push_back({{base, base + 1, base + 2}, 0});
    t.push_back({{base, base + 2, base + 3}, 0});
}

// Owns one kit with a world and records, in public fields, what the kit hands to the terrain query
// and collision callbacks, so tests can inspect and steer both.
class KitScene {
public:
    // By default the ground is a 100-by-100 square at z = 0 (half size 50), handed to the kit
    // before CreateWorld; passing false leaves the ground to the test's own SetGround call.
    explicit KitScene(bool flatGround = true) : kit(plat::CreatePhysicsKit())
    {
        if (flatGround) {
            std::vector<D3DXVECTOR3> v;
            std::vector<plat::PhysicsTerrainTriangle> t;
            AddSquare(v, t, 50, 0);
            SetGround(std::move(v), std::move(t));
        }
        kit->CreateWorld();
        kit->SetMaterial(0, 0.2f, 0);
        kit->SetMaterial(1, 0.2f, 0);
        // Each query counts itself, keeps its box, body and user pointer, and answers with the
        // candidates vector, so a test picks which triangles are tested, and in what order, by
        // rewriting candidates.
        kit->SetTerrainQueryCallback([this](const D3DXVECTOR3& lo, const D3DXVECTOR3& hi,
                                            plat::PhysicsBodyHandle body,
                                            void* user) -> std::span<const int> {
            ++queries;
            lastQueryMin = lo;
            lastQueryMax = hi;
            lastQueryBody = body;
            lastQueryUser = user;
            return candidates;
        });
        // The record is stored before onCollision runs, so the hook already finds it in
        // collisions.
        kit->SetCollisionCallback([this](const plat::PhysicsCollision& c) {
            collisions.push_back(c);
            if (onCollision) onCollision(c);
        });
    }

    // Replaces the ground; the query then hands out all of its triangles in order.
    bool SetGround(std::vector<D3DXVECTOR3> v, std::vector<plat::PhysicsTerrainTriangle> t)
    {
        // Candidates become 0 to n-1 in order, for example {0,1,2,3} for two squares; they are set
        // even when SetTerrainMesh then returns false.
        candidates.resize(t.size());
        std::iota(candidates.begin(), candidates.end(), 0);
        return kit->SetTerrainMesh(std::move(v), std::move(t));
    }

    plat::PhysicsBodyHandle Box(const D3DXVECTOR3& pos, float sx, float sy, float sz, float mass = 1,
                                plat::PhysicsBodyKind kind = plat::PhysicsBodyKind::Rigid)
    {
        // Particle and Animated choose their own create call; any other kind makes an ordinary
        // rigid body.
        plat::PhysicsBodyHandle b = kind == plat::PhysicsBodyKind::Particle   ? kit->CreateRigidParticle()
                                    : kind == plat::PhysicsBodyKind::Animated ? kit->CreateAnimatedBody()
                                                                              : kit->CreateRigidBody();
        kit->AddBox(b, Identity(), sx, sy, sz, 1);
        kit->UpdateBoundingInfo(b);
        // Animated bodies get no inertia tensor or mass; the others get a solid box's inertia for
        // their size and mass.
        if (kind != plat::PhysicsBodyKind::Animated) {
            kit->SetInertiaTensor(b, plat::PhysicsBoxInertia(D3DXVECTOR3(sx, sy, sz), mass));
            kit->SetMass(b, mass);
        }
        // The position is set after the shape, bounding info and mass.
        kit->SetPosition(b, pos);
        return b;
    }

    // Each Advance is one step of the kit; n of zero or less steps nothing.
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
            kit->Advance();
    }

    std::unique_ptr<plat::PhysicsKit> kit;
    std::vector<int> candidates;
    std::vector<plat::PhysicsCollision> collisions;
    std::function<void(const plat::PhysicsCollision&)> onCollision;
    int queries = 0;
    D3DXVECTOR3 lastQueryMin, lastQueryMax;
    plat::PhysicsBodyHandle lastQueryBody;
    void* lastQueryUser = nullptr;
};

// A controller that runs a function every step.
class LambdaController : public plat::PhysicsController {
public:
    explicit LambdaController(std::function<void(plat::PhysicsKit&, plat::PhysicsControllerHandle)> f)
        : m_f(std::move(f))
    {
    }
    // The time step and call count are stored before the function runs, so they are current inside
    // it too.
    void ControllerStep(plat::PhysicsKit& kit, plat::PhysicsControllerHandle c, float timeStep) override
    {
        lastStep = timeStep;
        ++calls;
        m_f(kit, c);
    }
    int calls = 0;
    float lastStep = 0;

private:
    std::function<void(plat::PhysicsKit&, plat::PhysicsControllerHandle)> m_f;
};

} // namespace kvtest
