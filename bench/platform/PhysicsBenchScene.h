// Benchmark aid for the rigid-body kit: a scene description, and the same
// scene stepped with Bullet directly (no kit queries, sensors, controllers or
// collision records) as the baseline the kit is measured against. Not used by
// the game.
#pragma once

#include "Platform/Physics/PhysicsKit.h"

#include <memory>
#include <vector>

namespace plat {

struct PhysicsBenchBody {
    D3DXVECTOR3 position;
    D3DXVECTOR3 size; // full box edges
    float mass = 1;
    float damping = 0.0025f; // per kit step
};

struct PhysicsBenchSceneDesc {
    std::vector<D3DXVECTOR3> vertices;
    std::vector<PhysicsTerrainTriangle> triangles;
    std::vector<PhysicsBenchBody> bodies;
};

// The scene in a plain btDiscreteDynamicsWorld: a triangle-mesh ground and
// one compound of one box per body with the kit's inertia and damping, no
// sleeping, gravity (0, 0, -9.8).
class PhysicsBareBulletScene {
public:
    explicit PhysicsBareBulletScene(const PhysicsBenchSceneDesc& desc);
    ~PhysicsBareBulletScene();
    PhysicsBareBulletScene(const PhysicsBareBulletScene&) = delete;
    PhysicsBareBulletScene& operator=(const PhysicsBareBulletScene&) = delete;

    // stepSimulation(1/150, 0).
    void Step();
    D3DXVECTOR3 Position(int body) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace plat
