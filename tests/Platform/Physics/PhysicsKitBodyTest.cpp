// Rigid-body kit: conversions, bodies at rest and in motion, impulses,
// gravity, particles, animated bodies, handles and repeatability.

#include "PhysicsKitTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using kvtest::Identity;
using kvtest::KitScene;
using plat::PhysicsBodyHandle;
using plat::PhysicsBodyKind;

namespace {

constexpr float G = 9.8f;

float Len(const D3DXVECTOR3& v)
{
    return D3DXVec3Length(&v);
}

bool AllFinite(const D3DXVECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

TEST(PhysicsKitConversions, PerStepDampingBecomesPerSecond)
{
    struct Case {
        float perStep, perSecond;
    } cases[] = {
        {0.0025f, 0.31303f}, {0.0225f, 0.96708f}, {0, 0}, {1, 1}, {-0.0025f, 0.31303f}, {2, 1}, {NAN, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(plat::PhysicsDampingPerSecond(c.perStep), c.perSecond, 1e-5f) << c.perStep;
}

TEST(PhysicsKitConversions, BoxInertiaUsesTheLargestExtentOnEveryAxis)
{
    D3DXVECTOR3 i = plat::PhysicsBoxInertia(D3DXVECTOR3(1, 3, 2), 2);
    EXPECT_FLOAT_EQ(i.x, 12);
    EXPECT_FLOAT_EQ(i.y, 12);
    EXPECT_FLOAT_EQ(i.z, 12);
}

TEST(PhysicsKitConversions, GeometryTransformTurnsByTheConjugate)
{
    // A record quaternion of +90 degrees about z places the shape turned by -90.
    D3DXQUATERNION q;
    D3DXVECTOR3 z(0, 0, 1);
    D3DXQuaternionRotationAxis(&q, &z, 1.5707964f);
    q.x *= 3;
    q.y *= 3;
    q.z *= 3;
    q.w *= 3; // not normalised: the transform normalises first
    D3DXMATRIX m = plat::PhysicsGeometryTransform(D3DXVECTOR3(1, 2, 3), q);
    D3DXVECTOR3 x(1, 0, 0), out;
    D3DXVec3TransformNormal(&out, &x, &m);
    EXPECT_NEAR(out.x, 0, 1e-6f);
    EXPECT_NEAR(out.y, -1, 1e-6f);
    EXPECT_EQ(m._41, 1);
    EXPECT_EQ(m._42, 2);
    EXPECT_EQ(m._43, 3);
    // A zero quaternion from a broken file leaves the shape unrotated.
    D3DXMATRIX z0 = plat::PhysicsGeometryTransform(D3DXVECTOR3(), D3DXQUATERNION(0, 0, 0, 0));
    EXPECT_EQ(z0._11, 1);
    EXPECT_EQ(z0._22, 1);
    EXPECT_EQ(z0._33, 1);
}

TEST(PhysicsKitBodies, ShapesComeToRestAtTheirHeightOnFlatGround)
{
    D3DXQUATERNION upright; // turns the capsule's local Y onto z
    D3DXVECTOR3 xAxis(1, 0, 0);
    D3DXQuaternionRotationAxis(&upright, &xAxis, 1.5707964f);
    struct Case {
        const char* name;
        bool box;
        float a, b, c; // box sizes, or capsule diameter and height
        D3DXQUATERNION rotation;
        float restZ;
    } cases[] = {
        {"box 2x2x1", true, 2, 2, 1, D3DXQUATERNION(0, 0, 0, 1), 0.5f},
        {"thin box 4x4x0.02", true, 4, 4, 0.02f, D3DXQUATERNION(0, 0, 0, 1), 0.01f},
        {"capsule lying", false, 1, 2, 0, D3DXQUATERNION(0, 0, 0, 1), 0.5f},
        {"capsule standing", false, 1, 2, 0, upright, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitScene s;
        PhysicsBodyHandle b = s.kit->CreateRigidBody();
        D3DXMATRIX local = plat::PhysicsGeometryTransform(D3DXVECTOR3(), c.rotation);
        if (c.box)
            s.kit->AddBox(b, local, c.a, c.b, c.c, 1);
        else
            s.kit->AddCylinder(b, local, c.a, c.b, 1);
        s.kit->UpdateBoundingInfo(b);
        s.kit->SetInertiaTensor(b, plat::PhysicsBoxInertia(D3DXVECTOR3(2, 2, 2), 1));
        s.kit->SetMass(b, 1);
        s.kit->SetPosition(b, D3DXVECTOR3(0, 0, c.restZ + 0.05f));
        s.Steps(450);
        D3DXVECTOR3 p = s.kit->GetPosition(b);
        EXPECT_NEAR(p.z, c.restZ, 0.02f);
        EXPECT_NEAR(p.x, 0, 0.05f);
        D3DXVECTOR3 v = s.kit->GetVelocity(b);
        EXPECT_LT(D3DXVec3Length(&v), 0.05f);
    }
}

TEST(PhysicsKitBodies, FreeFallFollowsGravityAndTheGravitySwitch)
{
    KitScene s(false);
    PhysicsBodyHandle b = s.Box(D3DXVECTOR3(0, 0, 100), 1, 1, 1, 2);
    s.Steps(150); // one simulated second
    EXPECT_NEAR(s.kit->GetVelocity(b).z, -G, 1e-3f);

    // Off: the body keeps its velocity; changing its mass or switching it out
    // of the simulation and back must not turn the world's gravity back on.
    s.kit->SetGravityEnabled(b, false);
    EXPECT_FALSE(s.kit->IsGravityEnabled(b));
    s.kit->SetMass(b, 5);
    s.kit->SetActive(b, false);
    s.kit->SetActive(b, true);
    s.Steps(150);
    EXPECT_NEAR(s.kit->GetVelocity(b).z, -G, 1e-3f);

    s.kit->SetGravityEnabled(b, true);
    s.Steps(150);
    EXPECT_NEAR(s.kit->GetVelocity(b).z, -2 * G, 2e-3f);
}

TEST(PhysicsKitBodies, PerStepDampingReachesTheKitsTerminalSpeed)
{
    KitScene s(false);
    PhysicsBodyHandle b = s.Box(D3DXVECTOR3(0, 0, 0), 1, 1, 1);
    s.kit->SetLinearDamping(b, 0.0025f);
    s.kit->SetAngularDamping(b, 0.0025f);
    s.Steps(150 * 20);
    EXPECT_NEAR(-s.kit->GetVelocity(b).z, 26.1f, 0.3f);
}

TEST(PhysicsKitBodies, ImpulsesAtWorldPointsAndVelocityAtPoints)
{
    KitScene s(false);
    PhysicsBodyHandle b = s.Box(D3DXVECTOR3(5, 0, 0), 1, 1, 1, 2);
    s.kit->SetGravityEnabled(b, false);
    s.kit->SetInertiaTensor(b, D3DXVECTOR3(4, 4, 4));

    s.kit->ApplyImpulse(b, D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(5, 0, 0));
    D3DXVECTOR3 v = s.kit->GetVelocity(b);
    EXPECT_FLOAT_EQ(v.z, 5);
    EXPECT_FLOAT_EQ(Len(s.kit->GetAngularVelocity(b)), 0);

    // One unit off the centre along x: angular velocity (r x J) / I.
    s.kit->ApplyImpulse(b, D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(6, 0, 0));
    v = s.kit->GetVelocity(b);
    D3DXVECTOR3 w = s.kit->GetAngularVelocity(b);
    EXPECT_FLOAT_EQ(v.z, 10);
    EXPECT_NEAR(w.y, -2.5f, 1e-5f);
    EXPECT_NEAR(w.x, 0, 1e-6f);
    EXPECT_NEAR(w.z, 0, 1e-6f);
    // v + w x r at r = (1, 0, 0): 10 + 2.5 upwards.
    D3DXVECTOR3 at = s.kit->GetVelocityAtPoint(b, D3DXVECTOR3(1, 0, 0));
    EXPECT_NEAR(at.z, 12.5f, 1e-5f);
    at = s.kit->GetVelocityAtPoint(b, D3DXVECTOR3(-1, 0, 0));
    EXPECT_NEAR(at.z, 7.5f, 1e-5f);

    // The impulse acts at once and the body moves with it in the next step.
    s.Steps(1);
    EXPECT_NEAR(s.kit->GetPosition(b).z, 10 * plat::PHYSICS_STEP, 1e-5f);

    // Spawn-style reset and the wall spin: angular momentum (0, 0, 30 m) with
    // the kit's box inertia of edge e gives 45 / e^2 rad/s.
    s.kit->SetVelocity(b, D3DXVECTOR3());
    s.kit->SetInertiaTensor(b, plat::PhysicsBoxInertia(D3DXVECTOR3(1, 3, 2), 2));
    s.kit->SetAngularMomentum(b, D3DXVECTOR3(0, 0, 30 * 2));
    EXPECT_FLOAT_EQ(Len(s.kit->GetVelocity(b)), 0);
    EXPECT_NEAR(s.kit->GetAngularVelocity(b).z, 45.0f / 9.0f, 1e-4f);
}

TEST(PhysicsKitBodies, MassesThatWouldBreakTheSolverMakeTheBodyImmovable)
{
    for (float mass : {0.0f, -1.0f, INFINITY, NAN}) {
        SCOPED_TRACE(mass);
        KitScene s;
        PhysicsBodyHandle b = s.Box(D3DXVECTOR3(0, 0, 3), 1, 1, 1, 1);
        s.kit->SetMass(b, mass);
        s.kit->SetInertiaTensor(b, plat::PhysicsBoxInertia(D3DXVECTOR3(1, 1, 1), mass));
        s.kit->ApplyImpulse(b, D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0.5f, 0, 3));
        s.kit->SetForce(b, D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(0, 0, 3));
        s.Steps(30);
        D3DXVECTOR3 p = s.kit->GetPosition(b);
        ASSERT_TRUE(AllFinite(p));
        EXPECT_FLOAT_EQ(p.z, 3);
        // A positive mass makes it movable again.
        s.kit->SetMass(b, 1);
        s.kit->SetInertiaTensor(b, D3DXVECTOR3(1, 1, 1));
        s.Steps(30);
        EXPECT_LT(s.kit->GetPosition(b).z, 3);
    }
}

TEST(PhysicsKitBodies, ParticlesPassThroughParticlesButNotBodies)
{
    KitScene s;
    PhysicsBodyHandle low = s.Box(D3DXVECTOR3(0, 0, 0.6f), 1, 1, 1, 1, PhysicsBodyKind::Particle);
    PhysicsBodyHandle high = s.Box(D3DXVECTOR3(0, 0, 2.0f), 1, 1, 1, 1, PhysicsBodyKind::Particle);
    PhysicsBodyHandle onBody = s.Box(D3DXVECTOR3(5, 0, 2.0f), 1, 1, 1, 1, PhysicsBodyKind::Particle);
    s.Box(D3DXVECTOR3(5, 0, 0.5f), 1, 1, 1, 100);
    s.Steps(450);
    EXPECT_NEAR(s.kit->GetPosition(low).z, 0.5f, 0.02f);
    EXPECT_NEAR(s.kit->GetPosition(high).z, 0.5f, 0.02f);   // fell through the other particle
    EXPECT_NEAR(s.kit->GetPosition(onBody).z, 1.5f, 0.03f); // rests on the rigid box
}

TEST(PhysicsKitBodies, AnimatedBodiesMoveOnlyWhenPlacedAndHaveNoVelocity)
{
    KitScene s;
    // Sunk halfway into the ground: it must not be pushed out.
    PhysicsBodyHandle a = s.Box(D3DXVECTOR3(0, 0, 0), 4, 4, 1, 1, PhysicsBodyKind::Animated);
    PhysicsBodyHandle other = s.Box(D3DXVECTOR3(0.5f, 0, 0), 4, 4, 1, 1, PhysicsBodyKind::Animated);
    PhysicsBodyHandle rider = s.Box(D3DXVECTOR3(0, 0, 1.5f), 1, 1, 1);
    EXPECT_EQ(s.kit->GetKind(a), PhysicsBodyKind::Animated);
    s.Steps(300);
    EXPECT_EQ(s.kit->GetPosition(a).z, 0);
    EXPECT_EQ(s.kit->GetPosition(other).x, 0.5f);
    EXPECT_NEAR(s.kit->GetPosition(rider).z, 1.0f, 0.02f); // rests on the animated top at 0.5

    // Moved between steps, it still reports zero velocity everywhere.
    for (int i = 1; i <= 5; ++i) {
        s.kit->SetPosition(a, D3DXVECTOR3(0, 0, 0.1f * i));
        s.Steps(1);
        EXPECT_EQ(Len(s.kit->GetVelocity(a)), 0);
        D3DXVECTOR3 at = s.kit->GetVelocityAtPoint(a, D3DXVECTOR3(1, 1, 1));
        EXPECT_EQ(D3DXVec3Length(&at), 0);
    }
    EXPECT_FLOAT_EQ(s.kit->GetPosition(a).z, 0.5f);
    // Impulses and velocities do not move it.
    s.kit->ApplyImpulse(a, D3DXVECTOR3(100, 0, 0), D3DXVECTOR3());
    s.kit->SetVelocity(a, D3DXVECTOR3(100, 0, 0));
    s.Steps(10);
    EXPECT_EQ(s.kit->GetPosition(a).x, 0);
    // No record of the animated body against the ground or the other one.
    for (const plat::PhysicsCollision& c : s.collisions) {
        bool aInvolved = c.bodyA == a || c.bodyB == a;
        bool otherInvolved = c.bodyA == other || c.bodyB == other;
        EXPECT_FALSE(aInvolved && (c.typeB == PhysicsBodyKind::Terrain || otherInvolved));
        EXPECT_FALSE(otherInvolved && c.typeB == PhysicsBodyKind::Terrain);
    }
}

TEST(PhysicsKitBodies, InactiveBodiesLeaveTheSimulation)
{
    KitScene s;
    PhysicsBodyHandle b = s.Box(D3DXVECTOR3(0, 0, 5), 1, 1, 1);
    kvtest::LambdaController controller([](plat::PhysicsKit&, plat::PhysicsControllerHandle) {});
    s.kit->AddController(b, &controller);
    s.kit->SetActive(b, false);
    EXPECT_FALSE(s.kit->IsActive(b));
    s.Steps(30);
    EXPECT_EQ(s.kit->GetPosition(b).z, 5);
    EXPECT_EQ(controller.calls, 0);
    EXPECT_EQ(s.queries, 0);
    // Parked somewhere else while inactive, it stays there.
    s.kit->SetPosition(b, D3DXVECTOR3(0, 0, -1000));
    s.Steps(3);
    EXPECT_EQ(s.kit->GetPosition(b).z, -1000);
    s.kit->SetPosition(b, D3DXVECTOR3(0, 0, 5));
    s.kit->SetActive(b, true);
    s.Steps(30);
    EXPECT_LT(s.kit->GetPosition(b).z, 5);
    EXPECT_EQ(controller.calls, 30);
    EXPECT_EQ(s.queries, 30);
}

TEST(PhysicsKitBodies, RotationReadBackKeepsItsSign)
{
    KitScene s(false);
    PhysicsBodyHandle b = s.Box(D3DXVECTOR3(), 1, 1, 1);
    s.kit->SetGravityEnabled(b, false);
    D3DXQUATERNION q(0.1f, -0.2f, 0.3f, -0.9f); // negative w, not normalised
    s.kit->SetRotation(b, q);
    D3DXQUATERNION n;
    D3DXQuaternionNormalize(&n, &q);
    for (int i = 0; i < 3; ++i) {
        D3DXQUATERNION r = s.kit->GetRotation(b);
        EXPECT_NEAR(r.x, n.x, 1e-5f);
        EXPECT_NEAR(r.y, n.y, 1e-5f);
        EXPECT_NEAR(r.z, n.z, 1e-5f);
        EXPECT_NEAR(r.w, n.w, 1e-5f);
        s.kit->SetRotation(b, r); // the per-frame copy back
        s.Steps(1);
    }
    // The transform's rows are the body axes in world space.
    D3DXMATRIX m = s.kit->GetTransform(b);
    D3DXMATRIX expect;
    D3DXMatrixRotationQuaternion(&expect, &n);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m(r, c), expect(r, c), 1e-5f);
    // A zero or broken quaternion is ignored.
    s.kit->SetRotation(b, D3DXQUATERNION(0, 0, 0, 0));
    s.kit->SetPosition(b, D3DXVECTOR3(NAN, 0, 0));
    EXPECT_NEAR(s.kit->GetRotation(b).w, n.w, 1e-5f);
    EXPECT_TRUE(AllFinite(s.kit->GetPosition(b)));
}

TEST(PhysicsKitHandles, HandlesDieWithTheirBodyAndWithTheWorld)
{
    KitScene s;
    PhysicsBodyHandle first = s.Box(D3DXVECTOR3(0, 0, 3), 1, 1, 1);
    plat::PhysicsSensorHandle sensor = s.kit->AddSensor(first);
    kvtest::LambdaController controller([](plat::PhysicsKit&, plat::PhysicsControllerHandle) {});
    plat::PhysicsControllerHandle c = s.kit->AddController(first, &controller);
    ASSERT_TRUE(s.kit->IsValid(first));

    s.kit->FreeBody(first);
    EXPECT_FALSE(s.kit->IsValid(first));
    PhysicsBodyHandle reused = s.kit->CreateRigidBody();
    EXPECT_EQ(reused.slot, first.slot);
    EXPECT_FALSE(s.kit->IsValid(first)); // same slot, new generation
    EXPECT_FALSE(bool(s.kit->GetControllerBody(c)));

    s.kit->SetUserData(reused, &controller);
    s.kit->DestroyWorld();
    EXPECT_FALSE(s.kit->HasWorld());
    EXPECT_FALSE(s.kit->IsValid(reused));
    // Every call with a stale handle does nothing and reads zeros.
    s.kit->SetPosition(reused, D3DXVECTOR3(1, 2, 3));
    s.kit->ApplyImpulse(reused, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3());
    s.kit->SetActive(reused, false);
    s.kit->FreeBody(reused);
    s.kit->SetLineSensor(sensor, D3DXVECTOR3(), D3DXVECTOR3(0, 0, -1));
    s.kit->SetControllerForce(c, D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(s.kit->GetUserData(reused), nullptr);
    EXPECT_EQ(s.kit->GetPosition(reused).x, 0);
    EXPECT_EQ(s.kit->GetDetectDepth(sensor), 0);
    EXPECT_EQ(s.kit->GetKind(reused), PhysicsBodyKind::None);
    EXPECT_FALSE(bool(s.kit->CreateRigidBody())); // no world, no body
    s.kit->Advance();

    // A new world does not bring the old handles back.
    ASSERT_TRUE(s.kit->CreateWorld());
    PhysicsBodyHandle next = s.kit->CreateRigidBody();
    EXPECT_TRUE(s.kit->IsValid(next));
    EXPECT_FALSE(s.kit->IsValid(reused));
    EXPECT_FALSE(s.kit->IsValid(first));
    EXPECT_FALSE(s.kit->IsValid(PhysicsBodyHandle{}));
}

// Flat ground of many triangles: a box lying across the edges between them
// meets them as one plane. It lands without hopping and is at rest from 2 s
// to 3 s.
TEST(PhysicsKitTerrain, BodiesSettleAcrossInnerEdges)
{
    // 8 x 8 squares of 5 units, two triangles each, from -20 to 20.
    std::vector<D3DXVECTOR3> v;
    std::vector<plat::PhysicsTerrainTriangle> t;
    for (int y = 0; y <= 8; ++y)
        for (int x = 0; x <= 8; ++x)
            v.push_back(D3DXVECTOR3(-20.0f + 5 * x, -20.0f + 5 * y, 0));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int a = y * 9 + x;
            t.push_back({{a, a + 1, a + 10}, 0});
            t.push_back({{a, a + 10, a + 9}, 0});
        }
    D3DXVECTOR3 zAxis(0, 0, 1);
    D3DXQUATERNION flat(0, 0, 0, 1), yawed;
    D3DXQuaternionRotationAxis(&yawed, &zAxis, 0.5f);
    struct Case {
        const char* name;
        D3DXVECTOR3 position;
        D3DXVECTOR3 size;
        float mass;
        D3DXQUATERNION rotation;
    } cases[] = {
        {"square box across a diagonal", D3DXVECTOR3(2.5f, 2.5f, 0.8f), D3DXVECTOR3(2, 2, 1), 10, flat},
        {"flat plate along an edge", D3DXVECTOR3(0, 1.5f, 0.3f), D3DXVECTOR3(3, 3, 0.2f), 2, flat},
        {"long box across a row of edges", D3DXVECTOR3(0.3f, 2.4f, 0.7f), D3DXVECTOR3(9, 1, 1), 20, yawed},
        {"box onto a corner of six triangles", D3DXVECTOR3(0, 0, 1.5f), D3DXVECTOR3(2, 1, 1), 5, yawed},
    };
    // The same ground wound the other way: level meshes come either way.
    std::vector<plat::PhysicsTerrainTriangle> reversed = t;
    for (plat::PhysicsTerrainTriangle& triangle : reversed)
        std::swap(triangle.v[1], triangle.v[2]);
    for (const Case& c : cases)
        for (const auto* ground : {&t, &reversed}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(ground == &t ? "wound up" : "wound down");
            KitScene s(false);
            ASSERT_TRUE(s.SetGround(v, *ground));
            PhysicsBodyHandle b = s.Box(c.position, c.size.x, c.size.y, c.size.z, c.mass);
            s.kit->SetRotation(b, c.rotation);
            // Once on the ground, the box never rises above its resting height.
            const float rest = c.size.z * 0.5f;
            float hop = 0, speed = 0, spin = 0;
            for (int step = 0; step < 450; ++step) {
                s.Steps(1);
                if (!s.collisions.empty()) hop = std::max(hop, s.kit->GetPosition(b).z - rest);
                if (step >= 300) {
                    speed = std::max(speed, Len(s.kit->GetVelocity(b)));
                    spin = std::max(spin, Len(s.kit->GetAngularVelocity(b)));
                }
            }
            EXPECT_FALSE(s.collisions.empty());
            EXPECT_LT(hop, 0.005f);
            EXPECT_LT(speed, 1e-3f);
            EXPECT_LT(spin, 1e-3f);
            EXPECT_NEAR(s.kit->GetPosition(b).z, rest, 0.01f);
        }
}

// An obstacle narrower than the box, which no corner of the box stands over,
// still stops it.
TEST(PhysicsKitTerrain, NarrowPostStopsASlidingBox)
{
    std::vector<D3DXVECTOR3> v;
    std::vector<plat::PhysicsTerrainTriangle> t;
    kvtest::AddSquare(v, t, 50, 0);
    // A post of 0.3 x 0.3, 3 high, standing at y = -5: four sides and a top.
    const int base = static_cast<int>(v.size());
    for (float z : {0.0f, 3.0f}) {
        v.push_back(D3DXVECTOR3(-0.15f, -5.15f, z));
        v.push_back(D3DXVECTOR3(0.15f, -5.15f, z));
        v.push_back(D3DXVECTOR3(0.15f, -4.85f, z));
        v.push_back(D3DXVECTOR3(-0.15f, -4.85f, z));
    }
    for (int side = 0; side < 4; ++side) {
        const int a = base + side, b = base + (side + 1) % 4;
        t.push_back({{a, b, b + 4}, 0});
        t.push_back({{a, b + 4, a + 4}, 0});
    }
    t.push_back({{base + 4, base + 5, base + 6}, 0});
    t.push_back({{base + 4, base + 6, base + 7}, 0});
    KitScene s(false);
    ASSERT_TRUE(s.SetGround(v, t));
    PhysicsBodyHandle b = s.Box(D3DXVECTOR3(0, 0, 0.5f), 2, 1, 1, 5);
    s.Steps(30);
    s.kit->SetVelocity(b, D3DXVECTOR3(0, -6, 0));
    s.Steps(300);
    EXPECT_GT(s.kit->GetPosition(b).y, -4.85f + 0.4f);
    EXPECT_LT(std::fabs(s.kit->GetVelocity(b).y), 1.0f);
}

TEST(PhysicsKitTerrain, MeshGivenBeforeTheWorldAndBrokenMeshes)
{
    auto dropOnto = [](KitScene& s) {
        PhysicsBodyHandle b = s.Box(D3DXVECTOR3(0, 0, 2), 1, 1, 1);
        s.Steps(300);
        return s.kit->GetPosition(b).z;
    };
    {
        // The scene hands the mesh over before CreateWorld.
        KitScene s;
        EXPECT_NEAR(dropOnto(s), 0.5f, 0.02f);
    }
    struct Case {
        const char* name;
        D3DXVECTOR3 badVertex;
        int badIndex;
    } cases[] = {
        {"index out of range", D3DXVECTOR3(0, 0, 0), 4},
        {"negative index", D3DXVECTOR3(0, 0, 0), -1},
        {"vertex not finite", D3DXVECTOR3(NAN, 0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitScene s(false);
        std::vector<D3DXVECTOR3> v;
        std::vector<plat::PhysicsTerrainTriangle> t;
        kvtest::AddSquare(v, t, 50, 0);
        v[3] = v[3] + c.badVertex;
        t[1].v[2] = c.badIndex == 0 ? 3 : c.badIndex;
        EXPECT_FALSE(s.SetGround(v, t));
        EXPECT_TRUE(s.kit->TerrainTriangles().empty());
        s.Steps(1);                // the query's candidate indices now point nowhere
        EXPECT_LT(dropOnto(s), 0); // no ground
    }
    {
        // Replaced under a body that has rested for seconds: it never went to
        // sleep, so it follows the ground down.
        KitScene s;
        PhysicsBodyHandle b = s.Box(D3DXVECTOR3(0, 0, 0.5f), 1, 1, 1);
        s.Steps(900);
        EXPECT_NEAR(s.kit->GetPosition(b).z, 0.5f, 0.02f);
        std::vector<D3DXVECTOR3> v;
        std::vector<plat::PhysicsTerrainTriangle> t;
        kvtest::AddSquare(v, t, 50, -3);
        EXPECT_TRUE(s.SetGround(v, t));
        s.Steps(300);
        EXPECT_NEAR(s.kit->GetPosition(b).z, -2.5f, 0.02f);
    }
    {
        // A body without any geometry falls freely and touches nothing.
        KitScene s;
        PhysicsBodyHandle b = s.kit->CreateRigidBody();
        s.kit->SetPosition(b, D3DXVECTOR3(0, 0, 1));
        s.Steps(150);
        EXPECT_LT(s.kit->GetPosition(b).z, -2);
        EXPECT_TRUE(s.collisions.empty());
    }
}

namespace {

struct Pose {
    float p[3];
    float q[4];
};

std::vector<Pose> RunSmallScene()
{
    KitScene s;
    std::vector<PhysicsBodyHandle> bodies;
    for (int i = 0; i < 6; ++i) {
        PhysicsBodyHandle b =
            s.Box(D3DXVECTOR3(0.3f * i, 0.2f * i, 1 + 1.1f * i), 1, 0.5f + 0.1f * i, 0.7f, 1 + i);
        D3DXQUATERNION q(0.1f * i, 0.05f, 0.2f, 1);
        s.kit->SetRotation(b, q);
        s.kit->SetLinearDamping(b, 0.0025f);
        bodies.push_back(b);
    }
    bodies.push_back(s.Box(D3DXVECTOR3(0.2f, 0, 9), 0.3f, 0.3f, 0.3f, 0.2f, PhysicsBodyKind::Particle));
    PhysicsBodyHandle car = s.Box(D3DXVECTOR3(4, 0, 1.5f), 2, 4, 1, 10);
    plat::PhysicsSensorHandle sensor = s.kit->AddSensor(car);
    s.kit->SetLineSensor(sensor, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, -1.5f));
    s.kit->UpdateBoundingInfo(car);
    kvtest::LambdaController spring([sensor](plat::PhysicsKit& kit, plat::PhysicsControllerHandle c) {
        float d = kit.GetDetectDepth(sensor);
        kit.SetControllerForce(c, D3DXVECTOR3(5, 0, 200 * d));
    });
    s.kit->AddController(car, &spring);
    bodies.push_back(car);
    s.Steps(300);
    std::vector<Pose> out;
    for (PhysicsBodyHandle b : bodies) {
        D3DXVECTOR3 p = s.kit->GetPosition(b);
        D3DXQUATERNION q = s.kit->GetRotation(b);
        out.push_back(Pose{{p.x, p.y, p.z}, {q.x, q.y, q.z, q.w}});
    }
    return out;
}

} // namespace

TEST(PhysicsKitDeterminism, TheSameSceneTwiceGivesTheSameBits)
{
    std::vector<Pose> a = RunSmallScene();
    std::vector<Pose> b = RunSmallScene();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Pose)), 0);
    // And the scene did move.
    EXPECT_LT(a[5].p[2], 1 + 1.1f * 5 - 1);
}
