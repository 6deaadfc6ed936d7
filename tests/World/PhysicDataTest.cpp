/*
 * Checks CPPhysicData alone and inside a kit world. Masses pass through g_nWeightDiv, and a copied
 * game object takes the description but no body. AddToWorld hands the body its pose, mass and
 * inertia, and keeps that body on a second call. The sign of the mass picks a rigid or an animated
 * body, and every call does nothing without a world. Every test holds a GlobalsGuard so the
 * globals it sets are restored afterwards; tests that need bodies build a CPPhysics and call
 * CreateWorld before AddToWorld.
 */
#include "PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace physicstest;

TEST(PhysicData, MassesAreDividedByTheWeightDivisor)
{
    struct Case {
        std::int32_t weightDiv;
        float mass;
        float expected;
    };
    // The setting is 0 unless the configuration names it; 0 or less counts as 1.
    const Case cases[] = {
        {0, 10.0f, 10.0f}, {-3, 10.0f, 10.0f}, {4, 10.0f, 2.5f}, {0, 0.0f, 0.0f}, {2, -6.0f, -3.0f}};
    // A fresh guard and CPPhysicData for each case restore the divisor before the next case; a
    // null owner is enough here because no world is involved.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weightDiv);
        GlobalsGuard globals;
        g_nWeightDiv = c.weightDiv;
        SmartPtr<CPPhysicData> data = new CPPhysicData(nullptr);
        // Worked: divisor 4 turns mass 10 into 2.5 for the total and for each geometry's share,
        // and divisor 2 turns -6 into -3, keeping the sign.
        data->SetMassAndSize(1, 2, 3, c.mass);
        data->AddBox(D3DXVECTOR3(1, 2, 3), D3DXQUATERNION(0, 0, 0, 1), 4, 5, 6, c.mass);
        data->AddCylinder(D3DXVECTOR3(0, 0, 0), D3DXQUATERNION(0, 0, 0, 1), 0.5f, 3, c.mass);
        EXPECT_EQ(data->GetMass(), c.expected);
        EXPECT_TRUE(std::isfinite(data->GetMass()));
        EXPECT_EQ(data->GetExtents(), D3DXVECTOR3(2, 1, 3)); // sizes are not divided
        // Geometries keep the order they were added in, the box first; the ASSERT stops the case
        // before an empty list is indexed.
        ASSERT_EQ(data->GetGeometries().size(), 2u);
        const CPPhysicData::SPGeometry& box = data->GetGeometries()[0];
        const CPPhysicData::SPGeometry& cylinder = data->GetGeometries()[1];
        EXPECT_EQ(box.type, CPPhysicData::GEOMETRY_BOX);
        EXPECT_EQ(box.size, D3DXVECTOR3(4, 5, 6));
        EXPECT_EQ(box.massShare, c.expected);
        EXPECT_EQ(cylinder.type, CPPhysicData::GEOMETRY_CYLINDER);
        EXPECT_EQ(cylinder.size, D3DXVECTOR3(5, 3, 5));
        EXPECT_EQ(cylinder.diameter, 0.5f);
        EXPECT_EQ(cylinder.massShare, c.expected);
    }
}

TEST(PhysicData, ClonesTakeTheDescriptionButNoBody)
{
    GlobalsGuard globals;
    CPPhysics physics;
    physics.CreateWorld();
    SmartPtr<CPGameObject> prototype = MakeBoxObject("gib", D3DXVECTOR3(0, 0, 0), 1.0f, 3.0f);
    prototype->GetPhysicData()->SetParticle(true);
    prototype->GetPhysicData()->AddToWorld(true);

    // CopyFrom gives the clone a CPPhysicData of its own, owned by the clone, with the prototype's
    // mass, particle flag and geometry list, even though the prototype is already in the world.
    SmartPtr<CPGameObject> clone = new CPGameObject("clone");
    clone->CopyFrom(prototype);
    CPPhysicData* data = clone->GetPhysicData();
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data, prototype->GetPhysicData());
    EXPECT_EQ(data->GetOwner(), clone.Get());
    EXPECT_EQ(data->GetMass(), 3.0f);
    EXPECT_TRUE(data->IsParticle());
    EXPECT_EQ(data->GetGeometries().size(), 1u);
    // The geometry entry is copied but its handle is empty: no body or shape exists until the
    // clone is added itself.
    EXPECT_FALSE(data->HasBody());
    EXPECT_FALSE(data->GetGeometries()[0].geometry);

    // The copied particle flag is what makes the new body a particle.
    data->AddToWorld(true);
    EXPECT_EQ(physics.GetKit()->GetKind(data->GetRigidBody()), plat::PhysicsBodyKind::Particle);
}

TEST(PhysicData, ApplyToBodyGivesTheBodyDampingInertiaMassAndPose)
{
    GlobalsGuard globals;
    CPPhysics physics;
    physics.CreateWorld();
    plat::PhysicsKit& kit = *physics.GetKit();

    SmartPtr<CPGameObject> object = new CPGameObject("mine");
    SmartPtr<CPPhysicData> data = new CPPhysicData(object.Get());
    object->SetPhysicData(data);
    data->SetMassAndSize(1, 3, 2, 4.0f); // largest extent 3
    data->AddBox(D3DXVECTOR3(0, 0, 0), D3DXQUATERNION(0, 0, 0, 1), 1, 3, 2, 4.0f);
    object->SetPosition(D3DXVECTOR3(1, 2, 30));
    object->SetRotation(D3DXQUATERNION(0, 0, 2, 0)); // not normalised
    data->AddToWorld(true);
    const plat::PhysicsBodyHandle body = data->GetRigidBody();
    ASSERT_TRUE(body);
    EXPECT_TRUE(data->IsActive());

    EXPECT_EQ(kit.GetPosition(body), D3DXVECTOR3(1, 2, 30));
    // The body gets this rotation normalised; its sign is free, hence the check on the size of z.
    const D3DXQUATERNION q = kit.GetRotation(body);
    EXPECT_NEAR(std::fabs(q.z), 1.0f, 1e-6f);
    EXPECT_NEAR(kit.GetMass(body), 4.0f, 1e-6f);
    // Inertia (2/3)·m·e² about every axis: a spin of L gives ω = L / 24.
    kit.SetAngularMomentum(body, D3DXVECTOR3(0, 0, 48));
    // Here m = 4 and the largest extent e = 3, so (2/3)·4·9 = 24 and L = 48 gives ω = 2.
    EXPECT_NEAR(kit.GetAngularVelocity(body).z, 2.0f, 1e-4f);
    // Clearing the spin leaves only the impulse below acting on the body: 8 / 4 = 2 along x.
    kit.SetAngularMomentum(body, D3DXVECTOR3(0, 0, 0));
    // An impulse at the centre changes the velocity by J/m.
    data->ApplyImpulse(D3DXVECTOR3(8, 0, 0), D3DXVECTOR3(1, 2, 30));
    EXPECT_NEAR(kit.GetVelocity(body).x, 2.0f, 1e-5f);

    // A second AddToWorld keeps the body and its state.
    data->AddToWorld(true);
    EXPECT_EQ(data->GetRigidBody(), body);
    EXPECT_NEAR(kit.GetVelocity(body).x, 2.0f, 1e-5f);
}

TEST(PhysicData, MassZeroOrWithoutDivisorNeverPoisonsTheSolver)
{
    GlobalsGuard globals;
    // A divisor of 0 counts as 1, so the masses stay 0 and 5.
    g_nWeightDiv = 0;
    CPPhysics physics;
    BuildFlatGround(physics);
    physics.CreateWorld();

    // The zero-mass box sits at height 3 and the heavy one above it, offset 0.2 in x so that they
    // still overlap.
    SmartPtr<CPGameObject> still = MakeBoxObject("still", D3DXVECTOR3(0, 0, 3), 1.0f, 0.0f);
    SmartPtr<CPGameObject> heavy = MakeBoxObject("heavy", D3DXVECTOR3(0.2f, 0, 6), 1.0f, 5.0f);
    for (CPGameObject* o : {still.Get(), heavy.Get()}) {
        o->GetPhysicData()->AddToWorld(true);
        physics.ActivateObject(o);
    }
    // Mass 0 still makes a rigid body, not an animated one.
    EXPECT_TRUE(still->GetPhysicData()->GetRigidBody());
    EXPECT_FALSE(still->GetPhysicData()->GetAnimatedBody());

    // Worked: the still box's top is at 3.5, so the heavy box of half-edge 0.5 rests with its
    // centre at 4.
    RunFrames(physics, 120, 1.0f / 60.0f);
    for (CPGameObject* o : {still.Get(), heavy.Get()}) {
        const D3DXVECTOR3& p = o->GetPosition();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << o->GetName();
    }
    // Exact equality: the zero-mass body has not moved at all under gravity or under the box
    // landing on it.
    EXPECT_EQ(still->GetPosition().z, 3.0f);
    // The heavy box came to rest on the one that cannot move.
    EXPECT_NEAR(heavy->GetPosition().z, 4.0f, 0.1f);
}

TEST(PhysicData, AnimatedBodiesMoveButDoNotTurn)
{
    GlobalsGuard globals;
    CPPhysics physics;
    physics.CreateWorld();
    plat::PhysicsKit& kit = *physics.GetKit();
    // A negative mass makes AddToWorld create an animated body instead of a rigid one.
    SmartPtr<CPGameObject> mine = MakeBoxObject("mine", D3DXVECTOR3(1, 1, 1), 1.0f, -2.0f);
    mine->GetPhysicData()->AddToWorld(true);
    const plat::PhysicsBodyHandle body = mine->GetPhysicData()->GetAnimatedBody();
    ASSERT_TRUE(body);

    // Setting the object's pose moves the animated body at once, without a frame; the position
    // follows, but the turn about z is not passed on, so w stays at ±1.
    mine->SetPosition(D3DXVECTOR3(5, 6, 7));
    D3DXQUATERNION turn;
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXQuaternionRotationAxis(&turn, &z, 1.0f);
    mine->SetRotation(turn);
    EXPECT_EQ(kit.GetPosition(body), D3DXVECTOR3(5, 6, 7));
    EXPECT_NEAR(std::fabs(kit.GetRotation(body).w), 1.0f, 1e-6f);

    // RemoveFromWorld clears the object's body at once and parks the old body at z = -1000; the
    // handle stays readable until frames have run, and after three frames it is no longer valid.
    mine->GetPhysicData()->RemoveFromWorld();
    EXPECT_FALSE(mine->GetPhysicData()->HasBody());
    EXPECT_EQ(kit.GetPosition(body).z, -1000.0f);
    RunFrames(physics, 3, 1.0f / 60.0f);
    EXPECT_FALSE(kit.IsValid(body));
}

TEST(PhysicData, WithoutAWorldNothingHappens)
{
    GlobalsGuard globals;
    SmartPtr<CPGameObject> object = MakeBoxObject("lonely", D3DXVECTOR3(0, 0, 0), 1.0f, 1.0f);
    CPPhysicData* data = object->GetPhysicData();
    data->AddToWorld(true); // no physics world at all
    EXPECT_FALSE(data->HasBody());
    // Each call below returns without making a body or touching a world, and setting the position
    // afterwards is equally quiet.
    data->ApplyToBody();
    data->ApplyImpulse(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 0));
    data->RemoveFromWorld();
    object->SetPosition(D3DXVECTOR3(1, 1, 1));
    EXPECT_EQ(data->GetWorld(), nullptr);
}
