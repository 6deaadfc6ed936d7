// The shared test world of the weapons tests: target objects with part
// boxes, a stand-in level that ray-tests them, recording sound and particle
// stand-ins, a running script that records its commands, and a weapons
// system stepped with a set frame delta.
#pragma once

#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Core/SmartPtr.h"
#include "Particles/ParticleDesc.h"
#include "Platform/System/System.h"
#include "Platform/Window/MessageQueue.h"
#include "Render/Vertex.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "TestSupport.h"
#include "TestSupport/GlobalsGuard.h"
#include "Weapons/PWeaponsSystem.h"
#include "Weapons/WeaponsLevel.h"
#include "World/LevelRayQuery.h"
#include "World/PCar.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"
#include "World/PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace weaponstest {

// Records what is done to it, in order: "stop", "rewind", "play", "at x,y,z".
class RecordingSound : public IPCarSound {
public:
    RecordingSound(std::string file, bool is3D) : file(std::move(file)), is3D(is3D) {}
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "RecordingSound"; }
    void Play(std::uint32_t, std::uint32_t) override
    {
        calls.push_back("play");
        playing = true;
    }
    void Stop() override
    {
        calls.push_back("stop");
        playing = false;
    }
    bool IsPlaying() override { return playing; }
    void SetPitch(float) override {}
    void Rewind() override { calls.push_back("rewind"); }
    void SetPosition(const D3DXVECTOR3& p, const D3DXVECTOR3&) override
    {
        calls.push_back("at " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + "," +
                        std::to_string(int(p.z)));
    }
    std::int32_t GetFrameStamp() const override { return stamp; }
    void SetFrameStamp(std::int32_t frame) override { stamp = frame; }

    std::string file;
    bool is3D;
    bool playing = false;
    std::int32_t stamp = -1;
    std::vector<std::string> calls;
};

// A new sound per file request, as the real cache; named sounds from a
// table the test fills.
class RecordingSoundCache : public IPCarSoundCache {
public:
    SmartPtr<IPCarSound> GetSound(const std::string& file, bool is3D, bool) override
    {
        SmartPtr<RecordingSound> sound = new RecordingSound(file, is3D);
        made.push_back(sound);
        return sound;
    }
    SmartPtr<IPCarSound> GetNamedSound(const std::string& name) override
    {
        auto it = named.find(name);
        return it == named.end() ? nullptr : SmartPtr<IPCarSound>(it->second);
    }
    void SetFrequencyFactor(float factor) override { frequencyFactor = factor; }
    std::vector<SmartPtr<RecordingSound>> made;
    float frequencyFactor = 1.0f;
    std::map<std::string, SmartPtr<RecordingSound>> named;
};

class RecordingEmitter : public IPParticleEmitter {
public:
    void EmitParticle(const ParticleDesc& request) override { particles.push_back(request); }
    std::vector<ParticleDesc> particles;
};

// A target: a game object at the centre with one part box of the given half
// extents.
inline SmartPtr<CPGameObject> MakeTarget(const char* name, const D3DXVECTOR3& centre,
                                         const D3DXVECTOR3& halfExtents = D3DXVECTOR3(1, 1, 1))
{
    SmartPtr<CPGameObject> object = new CPGameObject(name);
    CPOrientedBox part(D3DXVECTOR3(0, 0, 0), halfExtents);
    D3DXMatrixIdentity(&part.localMatrix);
    object->PartBoxes().push_back(part);
    object->SetPosition(centre);
    object->UpdateTransform();
    return object;
}

// The level over a list of targets. The player's side never tests the
// player's vehicle; the opponents' side does; the cars test only the cars.
class TestLevel : public IPWeaponsLevel {
public:
    bool RayTestEnemies(LevelRayQuery& query) override
    {
        ++tests;
        return Test(query, targets, false);
    }
    bool RayTestPlayer(LevelRayQuery& query) override
    {
        ++tests;
        return Test(query, targets, true);
    }
    bool RayTestCars(LevelRayQuery& query) override
    {
        ++tests;
        return Test(query, cars, true);
    }
    D3DXVECTOR3 GetCameraEye() override { return eye; }
    // A player's shot can meet an opponent only short of x = reachX.
    float PlayerShotReach(const D3DXVECTOR3& from, const D3DXVECTOR3& direction) const override
    {
        if (!(direction.x > 1e-6f)) return std::numeric_limits<float>::infinity();
        return std::max(0.0f, (reachX - from.x) / direction.x);
    }
    CPGameObject* GetPlayerVehicle() override { return player.Get(); }
    bool AddPlayerArmour(float amount) override
    {
        if (!player) return false;
        armour = std::min(armour + amount, armourMaximum);
        return true;
    }
    bool AddMoney(float amount, float& total) override
    {
        total = money += amount;
        return true;
    }
    void AddSmartBomb() override
    {
        if (smartBombs < 3) ++smartBombs;
    }
    const std::vector<SmartPtr<CPGameObject>>& GetBoxes() override { return boxes; }
    // The searched objects whose positions lie on the kept side of both
    // lines, in order.
    void FindObjectsBetweenLines(const D3DXVECTOR3& line1, const D3DXVECTOR3& line2,
                                 std::vector<SmartPtr<CPGameObject>>& out) override
    {
        for (const auto& object : extraObjects) {
            const D3DXMATRIX& world = object->GetWorldMatrix();
            if (line1.x * world._41 + line1.y * world._42 + line1.z > 0.0f &&
                line2.x * world._41 + line2.y * world._42 + line2.z < 0.0f)
                out.push_back(object);
        }
    }
    // The targets whose collision bounds meet the sphere, in order.
    void FindObjectsInSphere(const D3DXVECTOR3& centre, float radius,
                             std::vector<SmartPtr<CPGameObject>>& out) override
    {
        ++sphereQueries;
        for (const auto& object : targets)
            if (object->GetCollisionBounds().IntersectsSphere(centre, radius)) out.push_back(object);
    }

    std::vector<SmartPtr<CPGameObject>> targets;
    std::vector<SmartPtr<CPGameObject>> cars;
    SmartPtr<CPGameObject> player;
    std::vector<SmartPtr<CPGameObject>> boxes;
    std::vector<SmartPtr<CPGameObject>> extraObjects;
    float armour = 0;
    float armourMaximum = 100;
    float money = 0;
    int smartBombs = 0;
    D3DXVECTOR3 eye{0, 0, 100};
    float reachX = std::numeric_limits<float>::infinity();
    int tests = 0;
    int sphereQueries = 0;

private:
    bool Test(LevelRayQuery& query, const std::vector<SmartPtr<CPGameObject>>& objects, bool withPlayer)
    {
        bool hit = false;
        for (const auto& object : objects)
            if (object->IntersectRay(query)) hit = true;
        if (withPlayer && player && player->IntersectRay(query)) hit = true;
        query.endPoint = query.start + query.direction * query.distance;
        if (hit) query.hitVector = D3DXVECTOR3(query.hitPlane.a, query.hitPlane.b, query.hitPlane.c);
        return hit;
    }
};

// A running script "watcher" of the category "main" in a kernel of its own;
// it records the commands it gets.
struct RunningWatcher {
    RunningWatcher()
    {
        g_bAppActive = true;
        plat::MessageQueue::Thread().Clear();
        if (scripts.LoadList() && (watcher = scripts.GetScript("watcher")) && !kernel.AddTask(watcher))
            watcher = nullptr;
    }
    void Pass()
    {
        bool quit = false;
        kernel.RunPass(quit);
    }
    kvtest::ScopedChdir in{kvtest::DataDir() / "weapons"};
    CPTaskManager kernel;
    CPScriptManager scripts;
    SmartPtr<CPLuaScript> watcher;
};

const D3DXVECTOR3 ORIGIN(0, 0, 0);
const D3DXVECTOR3 EAST(1, 0, 0);

inline D3DXVECTOR3 Position(const SPVertex& v)
{
    return D3DXVECTOR3(v.x, v.y, v.z);
}

inline void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// A physics world without ground; bodies float where they are put, so an
// impulse shows at once as a velocity change of J / m.
struct RigidWorld {
    RigidWorld() { physics.CreateWorld(); }
    ~RigidWorld()
    {
        for (const auto& body : bodies)
            physics.DeactivateObject(body.Get());
    }
    SmartPtr<CPGameObject> Body(const char* name, const D3DXVECTOR3& at)
    {
        SmartPtr<CPGameObject> object = physicstest::MakeBoxObject(name, at, 2.0f, 10.0f);
        CPOrientedBox part(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
        D3DXMatrixIdentity(&part.localMatrix);
        object->PartBoxes().push_back(part);
        object->SetDirty();
        object->UpdateTransform();
        physics.ActivateObject(object.Get());
        object->GetPhysicData()->AddToWorld(true);
        bodies.push_back(object);
        return object;
    }
    D3DXVECTOR3 Velocity(CPGameObject& object)
    {
        return physics.GetKit()->GetVelocity(object.GetPhysicData()->GetRigidBody());
    }
    float Mass(CPGameObject& object)
    {
        return physics.GetKit()->GetMass(object.GetPhysicData()->GetRigidBody());
    }

    physicstest::GlobalsGuard globals;
    CPPhysics physics;
    std::vector<SmartPtr<CPGameObject>> bodies;
};

// Globals saved and restored; stand-ins installed; the generator seeded.
class WeaponsWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SRand(7);
        IPCarSoundCache::SetInstance(&sounds);
        IPParticleEmitter::SetInstance(&emitter);
        IPWeaponsLevel::SetInstance(&level);
    }
    void TearDown() override
    {
        weapons.reset();
        sounds.made.clear();
        sounds.named.clear();
        emitter.particles.clear();
        level.targets.clear();
        level.cars.clear();
        level.player = nullptr;
        level.boxes.clear();
        level.extraObjects.clear();
        IPWeaponsLevel::SetInstance(nullptr);
        IPParticleEmitter::SetInstance(nullptr);
        IPCarSoundCache::SetInstance(nullptr);
        IPMMObject::DeletePending();
    }

    // A weapons system over the rows (a fresh data folder each time).
    void StartWith(const std::string& rows)
    {
        folder = std::make_unique<kvtest::TempDir>();
        folder->Write("Data/weapons.dat", rows);
        kvtest::ScopedChdir in(folder->Path());
        weapons = std::make_unique<CPWeaponsSystem>();
        ASSERT_TRUE(weapons->Start());
    }

    void Step(float delta)
    {
        g_fDeltaTime = delta;
        ++g_nFrameNumber;
        weapons->Update();
    }

    template <class T> T* Active(std::size_t index) const
    {
        const auto& active = weapons->GetActive();
        return index < active.size() ? dynamic_cast<T*>(active[index].Get()) : nullptr;
    }

    RecordingSoundCache sounds;
    RecordingEmitter emitter;
    TestLevel level;
    std::unique_ptr<kvtest::TempDir> folder;
    std::unique_ptr<CPWeaponsSystem> weapons;

private:
    kvtest::GlobalsGuard m_globals;
};

} // namespace weaponstest
