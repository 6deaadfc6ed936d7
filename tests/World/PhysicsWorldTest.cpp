#include "PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace physicstest;

namespace {

// A world with a gravity-free body whose controller counts the kit steps.
struct StepScene {
    CPPhysics physics;
    StepCounter counter;
    plat::PhysicsBodyHandle body;

    StepScene()
    {
        physics.CreateWorld();
        plat::PhysicsKit& kit = *physics.GetKit();
        body = kit.CreateRigidBody();
        kit.SetGravityEnabled(body, false);
        kit.AddController(body, &counter);
    }
    // Steps run by one frame of the given delta.
    int Frame(float delta)
    {
        const int before = counter.steps;
        g_fDeltaTime = delta;
        physics.Update();
        return counter.steps - before;
    }
};

} // namespace

TEST(PhysicsWorld, FixedStepsFollowTheFrameDelta)
{
    struct Case {
        const char* what;
        std::vector<float> deltas;
        std::vector<int> steps;
        std::vector<float> remainders;
    };
    const float sixtieth = 1.0f / 60.0f;
    const std::vector<Case> cases = {
        {"long frames are capped at 0.05 s",
         {0.2f, 0.2f, 0.2f},
         {9, 9, 10},
         {0.00249999f, 0.00499998f, 0.00083331f}},
        {"exactly the cap", {0.05f}, {9}, {0.0025f}},
        {"60 Hz frames", {sixtieth, sixtieth, sixtieth}, {3, 3, 3}, {0.000833333f, 0.00166667f, 0.0025f}},
        {"a zero frame changes nothing", {0.0f, 0.0f}, {0, 0}, {0.0f, 0.0f}},
        {"a zero frame keeps the remainder", {0.004f, 0.0f}, {0, 0}, {0.005f, 0.005f}},
        {"a negative frame with nothing stored is dropped", {-0.1f}, {0}, {0.0f}},
        {"a small negative frame is dropped", {0.004f, -0.002f}, {0, 0}, {0.005f, 0.005f}},
        {"a larger negative frame is dropped", {0.004f, -0.01f}, {0, 0}, {0.005f, 0.005f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlobalsGuard globals;
        StepScene scene;
        for (std::size_t i = 0; i < c.deltas.size(); ++i) {
            // What the scripts are told the frame will take, before it does.
            EXPECT_EQ(scene.physics.StepsIn(c.deltas[i]), c.steps[i]) << "frame " << i;
            EXPECT_EQ(scene.Frame(c.deltas[i]), c.steps[i]) << "frame " << i;
            EXPECT_NEAR(scene.physics.GetStepRemainder(), c.remainders[i], 3e-8f) << "frame " << i;
        }
    }
}

TEST(PhysicsWorld, TerrainStoredBeforeTheWorldCarriesBodies)
{
    GlobalsGuard globals;
    CPPhysics physics;
    ASSERT_TRUE(BuildFlatGround(physics));
    EXPECT_EQ(physics.GetGridColumns(), 10);
    EXPECT_FALSE(physics.HasWorld());
    ASSERT_TRUE(physics.CreateWorld(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 100, 100), 500, 500, 500));

    SmartPtr<CPGameObject> box = MakeBoxObject("box", D3DXVECTOR3(3, 4, 5), 2.0f, 10.0f);
    physics.ActivateObject(box.Get());
    box->GetPhysicData()->AddToWorld(true);
    ASSERT_TRUE(box->GetPhysicData()->HasBody());

    RunFrames(physics, 240, 1.0f / 60.0f);
    // The copy-back moved the object onto the ground (half edge 1 above it).
    EXPECT_NEAR(box->GetPosition().z, 1.0f, 0.05f);
    EXPECT_NEAR(box->GetPosition().x, 3.0f, 0.05f);
    // The ground query ran for the body and left its candidates behind.
    EXPECT_GT(box->GetPhysicData()->GetTerrainCandidateCount(), 0);
    // They are the cells under the body's bounds (at rest these do not move).
    D3DXVECTOR3 lo, hi;
    ASSERT_TRUE(physics.GetKit()->GetBounds(box->GetPhysicData()->GetRigidBody(), &lo, &hi));
    const std::span<const int> held = box->GetPhysicData()->GetTerrainCandidates();
    const std::vector<int> candidates(held.begin(), held.end());
    const std::span<const int> fresh = physics.QueryTerrainTriangles(lo, hi, nullptr);
    EXPECT_EQ(candidates, std::vector<int>(fresh.begin(), fresh.end()));
    EXPECT_NEAR(box->GetWorldMatrix()._43, box->GetPosition().z, 1e-5f);
}

TEST(PhysicsWorld, DestroyWorldForgetsBodiesObjectsAndGround)
{
    GlobalsGuard globals;
    CPPhysics physics;
    BuildFlatGround(physics);
    physics.CreateWorld();
    SmartPtr<CPGameObject> box = MakeBoxObject("box", D3DXVECTOR3(0, 0, 5), 2.0f, 10.0f);
    CPPhysicData* data = box->GetPhysicData();
    data->AddToWorld(true);
    physics.ActivateObject(box.Get());
    const plat::PhysicsBodyHandle body = data->GetRigidBody();
    ASSERT_TRUE(physics.GetKit()->IsValid(body));

    physics.DestroyWorld();
    EXPECT_FALSE(physics.HasWorld());
    EXPECT_FALSE(data->HasBody());
    EXPECT_EQ(data->GetWorld(), nullptr);
    EXPECT_FALSE(physics.GetKit()->IsValid(body));
    EXPECT_EQ(physics.GetActiveObjectCount(), 0u);
    EXPECT_EQ(physics.GetGridColumns(), 0);
    EXPECT_EQ(data->GetTerrainCandidateCount(), 0);

    // Moving the object after the world is gone reaches no body.
    box->SetPosition(D3DXVECTOR3(1, 2, 3));
    data->RemoveFromWorld();
    RunFrames(physics, 3, 1.0f / 60.0f);

    // The same data gets a body again in the next world.
    physics.CreateWorld();
    data->AddToWorld(true);
    EXPECT_TRUE(data->HasBody());
    EXPECT_NEAR(physics.GetKit()->GetPosition(data->GetRigidBody()).x, 1.0f, 1e-6f);
}

TEST(PhysicsWorld, DataOutlivingItsWorldCannotReachTheNextOne)
{
    GlobalsGuard globals;
    // A pooled shot keeps its data across levels.
    SmartPtr<CPGameObject> pooled = MakeBoxObject("pooled", D3DXVECTOR3(0, 0, 0), 1.0f, 1.0f);
    {
        CPPhysics first;
        first.CreateWorld();
        pooled->GetPhysicData()->AddToWorld(true);
        ASSERT_TRUE(pooled->GetPhysicData()->HasBody());
    }
    EXPECT_FALSE(pooled->GetPhysicData()->HasBody());

    CPPhysics second;
    second.CreateWorld();
    SmartPtr<CPGameObject> other = MakeBoxObject("other", D3DXVECTOR3(7, 8, 9), 1.0f, 1.0f);
    other->GetPhysicData()->AddToWorld(true);
    const plat::PhysicsBodyHandle body = other->GetPhysicData()->GetRigidBody();

    pooled->SetPosition(D3DXVECTOR3(100, 100, 100));
    pooled->GetPhysicData()->RemoveFromWorld();
    EXPECT_NEAR(second.GetKit()->GetPosition(body).x, 7.0f, 1e-6f);
    EXPECT_TRUE(second.GetKit()->IsActive(body));
    EXPECT_EQ(second.GetRemovalQueueSize(), 0u);
}

TEST(PhysicsWorld, DataReleasedWhileInTheWorldFreesItsBody)
{
    GlobalsGuard globals;
    CPPhysics physics;
    BuildFlatGround(physics);
    physics.CreateWorld();

    SmartPtr<CPGameObject> box = MakeBoxObject("box", D3DXVECTOR3(0, 0, 0.9f), 2.0f, 10.0f);
    box->GetPhysicData()->AddToWorld(true);
    const plat::PhysicsBodyHandle body = box->GetPhysicData()->GetRigidBody();
    box = nullptr;
    IPMMObject::DeletePending();

    EXPECT_FALSE(physics.GetKit()->IsValid(body));
    // Steps and collisions go on without the object.
    RunFrames(physics, 10, 1.0f / 60.0f);
}

TEST(PhysicsWorld, RemovedBodiesAreParkedAndFreedInTheThirdUpdate)
{
    GlobalsGuard globals;
    CPPhysics physics;
    physics.CreateWorld();
    SmartPtr<CPGameObject> box = MakeBoxObject("box", D3DXVECTOR3(0, 0, 5), 1.0f, 1.0f);
    CPPhysicData* data = box->GetPhysicData();
    data->AddToWorld(true);
    const plat::PhysicsBodyHandle body = data->GetRigidBody();
    plat::PhysicsKit& kit = *physics.GetKit();

    data->RemoveFromWorld();
    EXPECT_FALSE(data->HasBody());
    EXPECT_EQ(physics.GetParkDepth(), -1500.0f);
    EXPECT_TRUE(kit.IsValid(body));
    EXPECT_FALSE(kit.IsActive(body));
    const D3DXVECTOR3 parked = kit.GetPosition(body);
    EXPECT_EQ(parked.x, 0.0f);
    EXPECT_EQ(parked.z, -1000.0f);

    // A frame too short for a step still counts; frames with no time do
    // not, even with a remainder stored.
    RunFrames(physics, 1, 0.001f);
    ASSERT_GT(physics.GetStepRemainder(), 0.0f);
    RunFrames(physics, 4, 0.0f);
    EXPECT_TRUE(kit.IsValid(body));
    EXPECT_EQ(kit.GetPosition(body).z, -1000.0f);
    RunFrames(physics, 1, 1.0f / 60.0f);
    EXPECT_TRUE(kit.IsValid(body));
    EXPECT_EQ(physics.GetRemovalQueueSize(), 1u);
    RunFrames(physics, 1, 1.0f / 60.0f);
    EXPECT_FALSE(kit.IsValid(body));
    EXPECT_EQ(physics.GetRemovalQueueSize(), 0u);
}

TEST(PhysicsWorld, ParkDepthWrapsAfterPassingTheFloor)
{
    GlobalsGuard globals;
    CPPhysics physics;
    physics.CreateWorld();
    SmartPtr<CPGameObject> holder = new CPGameObject("holder");
    SmartPtr<CPPhysicData> empty = new CPPhysicData(holder.Get());
    std::vector<float> depths;
    for (int i = 0; i < 200; ++i) {
        depths.push_back(physics.GetParkDepth());
        physics.RemoveBody(empty.Get()); // no body: the depth still moves
    }
    EXPECT_EQ(depths[0], -1000.0f);
    EXPECT_EQ(depths[1], -1500.0f);
    EXPECT_EQ(depths[198], -100000.0f);
    EXPECT_EQ(depths[199], -1000.0f);
    EXPECT_EQ(physics.GetRemovalQueueSize(), 0u);
}

TEST(PhysicsWorld, ActiveSetDecidesWhatIsCopiedBack)
{
    GlobalsGuard globals;
    CPPhysics physics;
    physics.CreateWorld();
    SmartPtr<CPGameObject> falling = MakeBoxObject("falling", D3DXVECTOR3(0, 0, 50), 1.0f, 1.0f);
    SmartPtr<CPGameObject> idle = MakeBoxObject("idle", D3DXVECTOR3(10, 0, 50), 1.0f, 1.0f);
    SmartPtr<CPGameObject> noData = new CPGameObject("plain");
    SmartPtr<CPGameObject> noBody = MakeBoxObject("nobody", D3DXVECTOR3(20, 0, 50), 1.0f, 1.0f);
    falling->GetPhysicData()->AddToWorld(true);
    idle->GetPhysicData()->AddToWorld(true);
    for (CPGameObject* o : {falling.Get(), noData.Get(), noBody.Get()})
        physics.ActivateObject(o);
    physics.ActivateObject(falling.Get()); // once only
    EXPECT_EQ(physics.GetActiveObjectCount(), 3u);
    EXPECT_TRUE(noBody->GetPhysicData()->IsActive());

    // A spin shows that rotations come back too (q and -q are one rotation).
    physics.GetKit()->SetAngularMomentum(falling->GetPhysicData()->GetRigidBody(),
                                         D3DXVECTOR3(0.3f, 0, 0.2f));
    RunFrames(physics, 30, 1.0f / 60.0f);
    EXPECT_LT(falling->GetPosition().z, 49.0f);
    const D3DXQUATERNION body = physics.GetKit()->GetRotation(falling->GetPhysicData()->GetRigidBody());
    const D3DXQUATERNION& copied = falling->GetOrientation();
    const float dot = body.x * copied.x + body.y * copied.y + body.z * copied.z + body.w * copied.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);
    EXPECT_LT(std::fabs(copied.w), 0.999f);
    EXPECT_EQ(idle->GetPosition().z, 50.0f); // simulated, but not in the set
    EXPECT_EQ(noBody->GetPosition().z, 50.0f);

    // Deactivating takes the body out of the simulation; activating again
    // only puts the object back into the set.
    physics.DeactivateObject(falling.Get());
    EXPECT_FALSE(falling->GetPhysicData()->IsActive());
    EXPECT_FALSE(physics.GetKit()->IsActive(falling->GetPhysicData()->GetRigidBody()));
    const float stopped = falling->GetPosition().z;
    physics.ActivateObject(falling.Get());
    RunFrames(physics, 30, 1.0f / 60.0f);
    EXPECT_EQ(falling->GetPosition().z, stopped);
}

TEST(PhysicsWorld, BodiesFollowTheirData)
{
    GlobalsGuard globals;
    CPPhysics physics;
    plat::PhysicsKit& kit = *physics.GetKit();
    SmartPtr<CPGameObject> early = MakeBoxObject("early", D3DXVECTOR3(0, 0, 0), 1.0f, 1.0f);
    physics.AddObject(early.Get(), 1, true); // no world yet
    EXPECT_FALSE(early->GetPhysicData()->HasBody());

    physics.CreateWorld();
    SmartPtr<CPGameObject> plain = new CPGameObject("plain");
    physics.AddObject(plain.Get(), 1, true);

    SmartPtr<CPGameObject> rigid = MakeBoxObject("rigid", D3DXVECTOR3(1, 2, 3), 1.0f, 1.0f);
    rigid->GetPhysicData()->SetParticle(false);
    physics.AddObject(rigid.Get(), 1, false);
    const plat::PhysicsBodyHandle body = rigid->GetPhysicData()->GetRigidBody();
    EXPECT_EQ(kit.GetKind(body), plat::PhysicsBodyKind::Rigid);
    EXPECT_EQ(kit.GetUserData(body), rigid.Get());
    EXPECT_FALSE(rigid->GetPhysicData()->IsActive());
    // A second request keeps the first body.
    physics.AddObject(rigid.Get(), 1, true);
    EXPECT_EQ(rigid->GetPhysicData()->GetRigidBody(), body);

    SmartPtr<CPGameObject> particle = MakeBoxObject("gib", D3DXVECTOR3(0, 0, 0), 1.0f, 1.0f);
    particle->GetPhysicData()->SetParticle(true);
    physics.AddObject(particle.Get(), 1, true);
    EXPECT_EQ(kit.GetKind(particle->GetPhysicData()->GetRigidBody()), plat::PhysicsBodyKind::Particle);

    SmartPtr<CPGameObject> animated = MakeBoxObject("mine", D3DXVECTOR3(4, 5, 6), 1.0f, -1.0f);
    physics.AddObject(animated.Get(), 1, true);
    const plat::PhysicsBodyHandle moved = animated->GetPhysicData()->GetAnimatedBody();
    EXPECT_FALSE(animated->GetPhysicData()->GetRigidBody());
    EXPECT_EQ(kit.GetKind(moved), plat::PhysicsBodyKind::Animated);
    EXPECT_EQ(kit.GetUserData(moved), animated.Get());
    EXPECT_NEAR(kit.GetPosition(moved).z, 6.0f, 1e-6f);
}

TEST(PhysicsWorld, GeometryReachesTheKitWithItsSizes)
{
    GlobalsGuard globals;
    CPPhysics physics;
    physics.CreateWorld();
    SmartPtr<CPGameObject> object = new CPGameObject("shapes");
    SmartPtr<CPPhysicData> data = new CPPhysicData(object.Get());
    object->SetPhysicData(data);
    // The second and third box edges trade places on the way to the kit.
    data->AddBox(D3DXVECTOR3(0, 0, 0), D3DXQUATERNION(0, 0, 0, 1), 2, 4, 6, 1);
    // The cylinder is a capsule along its local Y: height 4, radius 0.5.
    data->AddCylinder(D3DXVECTOR3(10, 0, 0), D3DXQUATERNION(0, 0, 0, 1), 1, 4, 1);
    physics.AddObject(object.Get(), 1, true);
    D3DXVECTOR3 lo, hi;
    ASSERT_TRUE(physics.GetKit()->GetBounds(data->GetRigidBody(), &lo, &hi));
    EXPECT_NEAR(lo.x, -1.0f, 1e-4f);
    EXPECT_NEAR(hi.x, 10.5f, 1e-4f);
    EXPECT_NEAR(hi.y, 3.0f, 1e-4f);
    EXPECT_NEAR(lo.y, -3.0f, 1e-4f);
    EXPECT_NEAR(hi.z, 2.0f, 1e-4f);
    EXPECT_EQ(data->GetGeometries()[0].geometry.index, 0);
    EXPECT_EQ(data->GetGeometries()[1].geometry.index, 1);
}

TEST(PhysicsWorld, SameSceneTwiceGivesTheSamePoses)
{
    auto run = []() {
        GlobalsGuard globals;
        CPPhysics physics;
        BuildFlatGround(physics);
        physics.CreateWorld();
        std::vector<SmartPtr<CPGameObject>> boxes;
        for (int i = 0; i < 4; ++i) {
            SmartPtr<CPGameObject> box =
                MakeBoxObject("box", D3DXVECTOR3(0.3f * float(i), 0.2f * float(i), 2.0f + 1.5f * float(i)),
                              1.0f, 2.0f + float(i));
            D3DXQUATERNION tilt;
            const D3DXVECTOR3 axis(1, 1, 0);
            D3DXQuaternionRotationAxis(&tilt, &axis, 0.3f * float(i));
            box->SetRotation(tilt);
            box->GetPhysicData()->AddToWorld(true);
            physics.ActivateObject(box.Get());
            boxes.push_back(box);
        }
        boxes[0]->GetPhysicData()->ApplyImpulse(D3DXVECTOR3(3, 0, 0), D3DXVECTOR3(0, 0.2f, 2.0f));
        RunFrames(physics, 90, 1.0f / 60.0f);
        std::vector<float> poses;
        for (const SmartPtr<CPGameObject>& box : boxes) {
            const D3DXVECTOR3& p = box->GetPosition();
            const D3DXQUATERNION& q = box->GetOrientation();
            poses.insert(poses.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
        }
        return poses;
    };
    const std::vector<float> first = run();
    const std::vector<float> second = run();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
    // The boxes did move and touch each other or the ground.
    EXPECT_LT(first[2], 1.0f);
}

TEST(PhysicsWorld, StopDestroysTheWorldAndEndsTheTask)
{
    GlobalsGuard globals;
    CPPhysics physics;
    EXPECT_EQ(GetPhysics(), &physics);
    EXPECT_EQ(physics.GetPriority(), 5000);
    physics.CreateWorld();
    physics.Start();
    physics.Stop();
    EXPECT_FALSE(physics.HasWorld());
    EXPECT_TRUE(physics.IsKilled());
    EXPECT_FALSE(physics.IsRunning());
    physics.Stop(); // the kernel's second call
}

TEST(PhysicsWorld, TheActiveSetKeepsItsObjectsAlive)
{
    GlobalsGuard globals;
    CPPhysics physics;
    physics.CreateWorld();
    SmartPtr<CPGameObject> held = MakeBoxObject("shot", D3DXVECTOR3(0, 0, 50), 1.0f, 1.0f);
    held->GetPhysicData()->AddToWorld(true);
    physics.ActivateObject(held.Get());
    CPGameObject* object = held.Get();
    held = nullptr; // the pool lets go while the object still flies
    IPMMObject::DeletePending();

    RunFrames(physics, 10, 1.0f / 60.0f);
    EXPECT_LT(object->GetPosition().z, 50.0f);
    EXPECT_EQ(object->GetRefCount(), 1);
    physics.DeactivateObject(object);
    EXPECT_EQ(physics.GetActiveObjectCount(), 0u);
}

namespace {

class DepthRecorder : public plat::PhysicsController {
public:
    void ControllerStep(plat::PhysicsKit& kit, plat::PhysicsControllerHandle, float) override
    {
        depth = kit.GetDetectDepth(sensor);
    }
    plat::PhysicsSensorHandle sensor;
    float depth = -1;
};

} // namespace

TEST(PhysicsWorld, BodiesWithoutDataKeepTheirOwnCandidatesThroughTheStep)
{
    GlobalsGuard globals;
    // Two patches of ground 100 units apart, each in its own cells.
    const std::vector<D3DXVECTOR3> vertices{{0, 0, 0},   {10, 0, 0},  {0, 10, 0},
                                            {100, 0, 0}, {110, 0, 0}, {100, 10, 0}};
    const std::vector<int> indices{0, 1, 2, 3, 4, 5};
    CPPhysics physics;
    physics.BuildTerrainGrid(vertices, indices);
    physics.CreateWorld();
    plat::PhysicsKit& kit = *physics.GetKit();

    DepthRecorder recorders[2];
    const float xs[2] = {2, 102};
    for (int i = 0; i < 2; ++i) {
        const plat::PhysicsBodyHandle body = kit.CreateRigidBody();
        kit.SetGravityEnabled(body, false);
        recorders[i].sensor = kit.AddSensor(body);
        kit.SetLineSensor(recorders[i].sensor, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, -2));
        kit.UpdateBoundingInfo(body);
        kit.SetPosition(body, D3DXVECTOR3(xs[i], 2, 1));
        kit.AddController(body, &recorders[i]);
    }
    kit.Advance();
    EXPECT_NEAR(recorders[0].depth, 1.0f, 1e-5f);
    EXPECT_NEAR(recorders[1].depth, 1.0f, 1e-5f);
}
