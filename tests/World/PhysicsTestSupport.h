// Small scenes and stand-ins for the level side, shared by the physics tests.
#pragma once

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"

#include "TestSupport/GlobalsGuard.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace physicstest {

// The frame globals saved (kvtest::GlobalsGuard) with the frame's spawn
// count zero; at the end the world's level and spark emitter are cleared and
// the objects released meanwhile deleted.
class GlobalsGuard : public kvtest::GlobalsGuard {
public:
    GlobalsGuard() { g_nFrameSpawnCount = 0; }
    ~GlobalsGuard()
    {
        IPPhysicsLevel::SetInstance(nullptr);
        IPSparkEmitter::SetInstance(nullptr);
        IPMMObject::DeletePending();
    }
};

class FakeLevel : public IPPhysicsLevel {
public:
    CPGameObject* GetPlayerVehicle() override { return player; }
    void SetImpactFlag(CPGameObject* object) override { impacts.push_back(object); }
    void PlaySlam() override { ++slams; }

    CPGameObject* player = nullptr;
    std::vector<CPGameObject*> impacts;
    int slams = 0;
};

class FakeEmitter : public IPSparkEmitter {
public:
    void EmitSpark(const SPSpark& spark) override { sparks.push_back(spark); }
    std::vector<SPSpark> sparks;
};

// A flat square of ground at z = 0 from (-half, -half) to (half, half),
// two triangles.
inline void FlatGround(std::vector<D3DXVECTOR3>& vertices, std::vector<int>& indices, float half = 50.0f)
{
    vertices = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    indices = {0, 1, 2, 0, 2, 3};
}

// That ground as the world's terrain; false when the world refuses it.
inline bool BuildFlatGround(CPPhysics& physics, float half = 50.0f)
{
    std::vector<D3DXVECTOR3> vertices;
    std::vector<int> indices;
    FlatGround(vertices, indices, half);
    return physics.BuildTerrainGrid(vertices, indices);
}

// A game object with a box of the given edge and mass as its physics data.
inline SmartPtr<CPGameObject> MakeBoxObject(const char* name, const D3DXVECTOR3& position, float edge,
                                            float mass)
{
    SmartPtr<CPGameObject> object = new CPGameObject(name);
    SmartPtr<CPPhysicData> data = new CPPhysicData(object.Get());
    data->SetMassAndSize(edge, edge, edge, mass);
    data->AddBox(D3DXVECTOR3(0, 0, 0), D3DXQUATERNION(0, 0, 0, 1), edge, edge, edge, mass);
    object->SetPhysicData(data);
    object->SetPosition(position);
    object->UpdateTransform();
    return object;
}

// Runs frames of the given delta through the world's task update.
inline void RunFrames(CPPhysics& physics, int frames, float delta)
{
    for (int i = 0; i < frames; ++i) {
        g_fDeltaTime = delta;
        ++g_nFrameNumber;
        g_nFrameSpawnCount = 0;
        physics.Update();
    }
}

// Counts the steps a body's controller sees.
class StepCounter : public plat::PhysicsController {
public:
    void ControllerStep(plat::PhysicsKit&, plat::PhysicsControllerHandle, float) override { ++steps; }
    int steps = 0;
};

} // namespace physicstest
