// Rigid-body kit: line sensors, controllers, collision records and the
// combination of materials.

#include "PhysicsKitTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using kvtest::Identity;
using kvtest::KitScene;
using kvtest::LambdaController;
using plat::PhysicsBodyHandle;
using plat::PhysicsBodyKind;
using plat::PhysicsCollision;

namespace {

// What a sensor reported inside the controller call of the last step.
struct Reading {
    float depth = -1;
    D3DXVECTOR3 contact, normal;
};

// A weightless body floating at pos with one line sensor, read by a controller.
struct SensorRig {
    SensorRig(KitScene& s, const D3DXVECTOR3& pos, const D3DXVECTOR3& sensorPos, const D3DXVECTOR3& line,
              float boxSize = 0.2f)
        : controller([this](plat::PhysicsKit& kit, plat::PhysicsControllerHandle) {
              reading.depth = kit.GetDetectDepth(sensor);
              reading.contact = kit.GetDetectContactPoint(sensor);
              reading.normal = kit.GetDetectNormal(sensor);
          })
    {
        body = s.Box(pos, boxSize, boxSize, boxSize);
        s.kit->SetGravityEnabled(body, false);
        sensor = s.kit->AddSensor(body);
        s.kit->SetLineSensor(sensor, sensorPos, line);
        s.kit->UpdateBoundingInfo(body);
        s.kit->AddController(body, &controller);
    }
    PhysicsBodyHandle body;
    plat::PhysicsSensorHandle sensor;
    Reading reading;
    LambdaController controller;
};

void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, float tol = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

} // namespace

TEST(PhysicsKitSensors, LineAboveTheGroundInTheBodyFrame)
{
    KitScene s;
    // Turned by +90 degrees about z: the body's x axis points along world y.
    SensorRig rig(s, D3DXVECTOR3(3, 4, 2), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, -3));
    D3DXQUATERNION q;
    D3DXVECTOR3 z(0, 0, 1);
    D3DXQuaternionRotationAxis(&q, &z, 1.5707964f);
    s.kit->SetRotation(rig.body, q);
    s.Steps(1);
    EXPECT_NEAR(rig.reading.depth, 1, 1e-5f);
    ExpectVec(rig.reading.contact, 3, 5, 0);
    EXPECT_EQ(rig.reading.normal.x, 0);
    EXPECT_EQ(rig.reading.normal.y, 0);
    EXPECT_EQ(rig.reading.normal.z, 1);
    ExpectVec(s.kit->GetLineUnitVector(rig.sensor), 0, 0, -1);
    ExpectVec(s.kit->GetLinePos(rig.sensor), 1, 0, 0);
    // The ground query box reaches down to the end of the line.
    EXPECT_LE(s.lastQueryMin.z, -1 + 1e-5f);
    EXPECT_EQ(s.lastQueryBody, rig.body);
    // Results live only until the controllers of the step have run.
    EXPECT_EQ(s.kit->GetDetectDepth(rig.sensor), 0);

    // A line that does not reach the ground finds nothing.
    s.kit->SetLineSensor(rig.sensor, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, -1.5f));
    s.Steps(1);
    EXPECT_EQ(rig.reading.depth, 0);
}

TEST(PhysicsKitSensors, DetectionUsesThePoseBeforeTheStep)
{
    KitScene s;
    SensorRig rig(s, D3DXVECTOR3(0.3f, 0.2f, 2), D3DXVECTOR3(), D3DXVECTOR3(0, 0, -3));
    s.kit->SetVelocity(rig.body, D3DXVECTOR3(0, 0, -1.5f)); // 0.01 per step
    s.Steps(1);
    EXPECT_NEAR(rig.reading.depth, 1, 1e-5f);
    EXPECT_NEAR(s.kit->GetPosition(rig.body).z, 1.99f, 1e-5f);
    s.Steps(1);
    EXPECT_NEAR(rig.reading.depth, 1.01f, 1e-5f);
}

TEST(PhysicsKitSensors, TheLastCrossedGroundTriangleWins)
{
    // Two stacked squares: triangles 0-1 at z = 1, triangles 2-3 at z = 0.
    struct Case {
        std::vector<int> order;
        float depth, contactZ;
    } cases[] = {
        {{0, 1, 2, 3}, 1, 0}, // the lower one comes last, though it is farther
        {{2, 3, 0, 1}, 2, 1},
        {{2, 3}, 1, 0},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.order));
        KitScene s(false);
        std::vector<D3DXVECTOR3> v;
        std::vector<plat::PhysicsTerrainTriangle> t;
        kvtest::AddSquare(v, t, 10, 1);
        kvtest::AddSquare(v, t, 10, 0);
        ASSERT_TRUE(s.SetGround(v, t));
        s.candidates = c.order;
        SensorRig rig(s, D3DXVECTOR3(0.3f, 0.2f, 3), D3DXVECTOR3(), D3DXVECTOR3(0, 0, -4));
        s.Steps(1);
        EXPECT_NEAR(rig.reading.depth, c.depth, 1e-5f);
        if (c.depth > 0) {
            EXPECT_NEAR(rig.reading.contact.z, c.contactZ, 1e-5f);
            EXPECT_EQ(rig.reading.normal.z, 1);
        }
    }
}

TEST(PhysicsKitSensors, BoxesOfOtherBodies)
{
    struct Case {
        const char* name;
        bool capsule;
        float startZ, length;
        float depth, contactZ;
    } cases[] = {
        // The box top is at z = 1 and the ground at z = 0.
        {"starting above the box", false, 1.5f, 1, 0.5f, 1},
        {"starting inside: entry behind the start", false, 0.5f, 1, 1.5f, 1},
        {"box nearer than the ground wins", false, 1.5f, 3, 2.5f, 1},
        {"capsules are not seen", true, 1.5f, 3, 1.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitScene s;
        PhysicsBodyHandle obstacle = s.kit->CreateAnimatedBody();
        if (c.capsule)
            s.kit->AddCylinder(obstacle, Identity(), 2, 2, 1);
        else
            s.kit->AddBox(obstacle, Identity(), 2, 2, 2, 1);
        s.kit->UpdateBoundingInfo(obstacle);
        // The rig's own box surrounds its line start: its own geometry is never tested.
        SensorRig rig(s, D3DXVECTOR3(0.3f, 0.2f, 3), D3DXVECTOR3(0, 0, c.startZ - 3),
                      D3DXVECTOR3(0, 0, -c.length), 2 * (3 - c.startZ) + 0.5f);
        s.Steps(1);
        EXPECT_NEAR(rig.reading.depth, c.depth, 1e-5f);
        EXPECT_NEAR(rig.reading.contact.z, c.contactZ, 1e-5f);
        ExpectVec(rig.reading.normal, 0, 0, 1);
    }
}

TEST(PhysicsKitSensors, SideFaceNormalFacesTheLineStart)
{
    KitScene s;
    PhysicsBodyHandle wall = s.kit->CreateAnimatedBody();
    s.kit->AddBox(wall, Identity(), 2, 2, 2, 1);
    s.kit->SetPosition(wall, D3DXVECTOR3(0, 0, 5));
    SensorRig rig(s, D3DXVECTOR3(3, 0.2f, 5), D3DXVECTOR3(), D3DXVECTOR3(-4, 0, 0));
    s.Steps(1);
    EXPECT_NEAR(rig.reading.depth, 2, 1e-5f);
    ExpectVec(rig.reading.contact, 1, 0.2f, 5);
    ExpectVec(rig.reading.normal, 1, 0, 0);
    // An inactive body is not seen.
    s.kit->SetActive(wall, false);
    s.Steps(1);
    EXPECT_EQ(rig.reading.depth, 0);
}

TEST(PhysicsKitControllers, ForcesActInTheNextStepAndPersist)
{
    KitScene s(false);
    PhysicsBodyHandle b = s.Box(D3DXVECTOR3(), 1, 1, 1, 2);
    s.kit->SetGravityEnabled(b, false);
    std::vector<float> seen;
    LambdaController controller([&](plat::PhysicsKit& kit, plat::PhysicsControllerHandle c) {
        seen.push_back(kit.GetVelocity(kit.GetControllerBody(c)).x);
        if (seen.size() == 1) {
            kit.SetControllerForce(c, D3DXVECTOR3(20, 0, 0));
            kit.SetControllerTorque(c, D3DXVECTOR3(0, 0, 1));
        }
    });
    plat::PhysicsControllerHandle c = s.kit->AddController(b, &controller);
    EXPECT_EQ(s.kit->GetControllerBody(c), b);
    s.Steps(3);
    EXPECT_FLOAT_EQ(controller.lastStep, plat::PHYSICS_STEP);
    const float dv = 20.0f / 2 * plat::PHYSICS_STEP;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], 0); // set at the end of step 1
    EXPECT_NEAR(seen[1], dv, 1e-6f);
    EXPECT_NEAR(seen[2], 2 * dv, 1e-6f); // kept without being set again
    EXPECT_GT(s.kit->GetAngularVelocity(b).z, 0);

    s.kit->RemoveController(c);
    s.Steps(2);
    EXPECT_EQ(controller.calls, 3);
    EXPECT_NEAR(s.kit->GetVelocity(b).x, 2 * dv, 1e-6f); // its force went with it
}

TEST(PhysicsKitControllers, CollisionsOfAStepComeBeforeItsControllers)
{
    KitScene s;
    PhysicsBodyHandle b = s.Box(D3DXVECTOR3(0, 0, 0.49f), 2, 2, 1);
    std::string events;
    s.onCollision = [&](const PhysicsCollision&) { events += 'C'; };
    LambdaController controller([&](plat::PhysicsKit&, plat::PhysicsControllerHandle) { events += 'K'; });
    s.kit->AddController(b, &controller);
    s.Steps(3);
    EXPECT_EQ(events, "CKCKCK");
}

TEST(PhysicsKitCollisions, RestingBoxGivesOneGroundRecordPerStep)
{
    KitScene s;
    int owner = 0;
    PhysicsBodyHandle b = s.Box(D3DXVECTOR3(0, 0, 0.6f), 2, 2, 1);
    s.kit->SetUserData(b, &owner);
    s.Steps(150);
    s.collisions.clear();
    for (int i = 0; i < 10; ++i) {
        s.collisions.clear();
        s.Steps(1);
        ASSERT_EQ(s.collisions.size(), 1u) << "step " << i;
        const PhysicsCollision& c = s.collisions[0];
        EXPECT_EQ(c.bodyA, b);
        EXPECT_EQ(c.typeA, PhysicsBodyKind::Rigid);
        EXPECT_EQ(c.typeB, PhysicsBodyKind::Terrain);
        EXPECT_FALSE(bool(c.bodyB));
        EXPECT_EQ(c.userDataA, &owner);
        EXPECT_EQ(c.userDataB, nullptr);
        EXPECT_EQ(c.materialA, 1);
        EXPECT_EQ(c.materialB, 0);
        EXPECT_GT(c.depth, 0);
        // The flat triangle's own normal: exactly vertical, from the ground to A.
        EXPECT_EQ(c.collisionNormal.x, 0);
        EXPECT_EQ(c.collisionNormal.y, 0);
        EXPECT_EQ(c.collisionNormal.z, 1);
        EXPECT_NEAR(c.worldContactPointA.z, 0, 0.05f);
        EXPECT_LT(D3DXVec3Length(&c.relativeVelocity), 0.2f);
    }
}

TEST(PhysicsKitCollisions, RelativeVelocityIsTakenBeforeTheImpact)
{
    KitScene s;
    PhysicsBodyHandle b = s.Box(D3DXVECTOR3(0, 0, 2.5f), 2, 2, 1); // falls 2 units
    float before = 0;
    for (int i = 0; i < 300 && s.collisions.empty(); ++i) {
        before = s.kit->GetVelocity(b).z;
        s.Steps(1);
    }
    ASSERT_EQ(s.collisions.size(), 1u);
    const PhysicsCollision& c = s.collisions[0];
    EXPECT_LT(before, -5);
    EXPECT_NEAR(c.relativeVelocity.z, before, 1e-4f);
    EXPECT_GT(s.kit->GetVelocity(b).z, before * 0.5f); // the solver has stopped most of it
}

TEST(PhysicsKitCollisions, BodyPairsOneRecordFromBToAAndPairsBeforeGround)
{
    KitScene s;
    PhysicsBodyHandle lower = s.Box(D3DXVECTOR3(0, 0, 0.5f), 2, 2, 1, 1);
    PhysicsBodyHandle upper = s.Box(D3DXVECTOR3(0, 0, 1.5f), 1, 1, 1, 1);
    s.Steps(150);
    s.collisions.clear();
    s.Steps(1);
    ASSERT_EQ(s.collisions.size(), 2u);
    const PhysicsCollision& pair = s.collisions[0];
    EXPECT_EQ(pair.bodyA, lower);
    EXPECT_EQ(pair.bodyB, upper);
    EXPECT_EQ(pair.typeB, PhysicsBodyKind::Rigid);
    EXPECT_EQ(pair.materialB, 1);
    EXPECT_NEAR(pair.collisionNormal.z, -1, 1e-3f); // from the upper box down to the lower
    EXPECT_EQ(s.collisions[1].bodyA, lower);
    EXPECT_EQ(s.collisions[1].typeB, PhysicsBodyKind::Terrain);

    // A particle is always second, whichever was made first.
    KitScene p;
    PhysicsBodyHandle particle = p.Box(D3DXVECTOR3(0, 0, 1.5f), 1, 1, 1, 1, PhysicsBodyKind::Particle);
    PhysicsBodyHandle rigid = p.Box(D3DXVECTOR3(0, 0, 0.5f), 2, 2, 1, 1);
    ASSERT_LT(particle.slot, rigid.slot);
    p.Steps(150);
    p.collisions.clear();
    p.Steps(1);
    ASSERT_EQ(p.collisions.size(), 2u);
    EXPECT_EQ(p.collisions[0].bodyA, rigid);
    EXPECT_EQ(p.collisions[0].bodyB, particle);
    EXPECT_EQ(p.collisions[0].typeB, PhysicsBodyKind::Particle);
    EXPECT_NEAR(p.collisions[0].collisionNormal.z, -1, 1e-3f);
}

TEST(PhysicsKitCollisions, OnlyPenetrationIsReportedAndSlopesAreNotVertical)
{
    {
        // Within Bullet's contact distance but not touching.
        KitScene s;
        PhysicsBodyHandle b = s.Box(D3DXVECTOR3(0, 0, 0.51f), 2, 2, 1);
        s.kit->SetGravityEnabled(b, false);
        s.Steps(5);
        EXPECT_TRUE(s.collisions.empty());
    }
    {
        // A slope of about 11 degrees.
        KitScene s(false);
        std::vector<D3DXVECTOR3> v = {D3DXVECTOR3(-20, -20, -4), D3DXVECTOR3(20, -20, 4),
                                      D3DXVECTOR3(20, 20, 4), D3DXVECTOR3(-20, 20, -4)};
        std::vector<plat::PhysicsTerrainTriangle> t = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
        ASSERT_TRUE(s.SetGround(v, t));
        s.Box(D3DXVECTOR3(0, 0, 1.0f), 2, 2, 1);
        s.Steps(100);
        ASSERT_FALSE(s.collisions.empty());
        const PhysicsCollision& c = s.collisions.back();
        EXPECT_NE(c.collisionNormal.x, 0);
        EXPECT_NEAR(c.collisionNormal.x, -0.196f, 0.01f);
        EXPECT_NEAR(c.collisionNormal.z, 0.981f, 0.01f);
    }
}

namespace {

// A box sliding at 5 units/s for half a second; its speed at the end.
// A world that ends meanwhile (another level's kit) must change nothing.
float SlideSpeed(float groundFriction, float bodyFriction, plat::PhysicsKit* endsMeanwhile = nullptr)
{
    KitScene s;
    s.kit->SetMaterial(0, groundFriction, 0);
    s.kit->SetMaterial(1, bodyFriction, 0);
    PhysicsBodyHandle b = s.Box(D3DXVECTOR3(0, 0, 0.5f), 2, 2, 1);
    if (endsMeanwhile) endsMeanwhile->DestroyWorld();
    s.Steps(30);
    s.kit->SetVelocity(b, D3DXVECTOR3(5, 0, 0));
    s.Steps(75);
    return s.kit->GetVelocity(b).x;
}

// A capsule dropped 1 unit onto the ground: rebound speed over impact speed.
float Rebound(float groundRestitution, float bodyRestitution)
{
    KitScene s;
    s.kit->SetMaterial(0, 0.2f, groundRestitution);
    s.kit->SetMaterial(1, 0.2f, bodyRestitution);
    PhysicsBodyHandle b = s.kit->CreateRigidBody();
    s.kit->AddCylinder(b, Identity(), 1, 0.001f, 1);
    s.kit->SetPosition(b, D3DXVECTOR3(0, 0, 1.5f));
    float impact = 0, rebound = 0;
    for (int i = 0; i < 400; ++i) {
        if (s.collisions.empty()) impact = std::min(impact, s.kit->GetVelocity(b).z);
        s.Steps(1);
        if (!s.collisions.empty()) {
            rebound = std::max(rebound, s.kit->GetVelocity(b).z);
            if (s.kit->GetVelocity(b).z < 0) break;
        }
    }
    return rebound / -impact;
}

} // namespace

// Two materials meet with the smaller value: each pair must behave exactly as
// the smaller value against a material of 1, which multiplying would not give.
TEST(PhysicsKitMaterials, FrictionCombinesByMinimum)
{
    struct Case {
        float ground, body, smaller;
    } cases[] = {{0.2f, 0.2f, 0.2f}, {0.5f, 0.2f, 0.2f}, {0.2f, 0.8f, 0.2f}, {0.6f, 0.6f, 0.6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ground << " against " << c.body);
        float speed = SlideSpeed(c.ground, c.body);
        EXPECT_EQ(speed, SlideSpeed(c.smaller, 1));
        // Roughly v = 5 - mu g t (Bullet's box contact brakes somewhat harder).
        float deceleration = (5 - speed) / 0.5f;
        EXPECT_GT(deceleration, 0.9f * c.smaller * 9.8f);
        EXPECT_LT(deceleration, 1.35f * c.smaller * 9.8f);
    }
    std::unique_ptr<plat::PhysicsKit> other = plat::CreatePhysicsKit();
    other->CreateWorld();
    EXPECT_EQ(SlideSpeed(0.2f, 0.2f, other.get()), SlideSpeed(0.2f, 1));
}

TEST(PhysicsKitMaterials, RestitutionCombinesByMinimum)
{
    struct Case {
        float ground, body, smaller;
    } cases[] = {{0.9f, 0.9f, 0.9f}, {0.5f, 0.9f, 0.5f}, {0.9f, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ground << " against " << c.body);
        float ratio = Rebound(c.ground, c.body);
        EXPECT_EQ(ratio, Rebound(c.smaller, 1));
        EXPECT_NEAR(ratio, c.smaller, 0.2f);
    }
}
