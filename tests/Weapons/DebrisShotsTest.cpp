// Debris thrown on the real physics, with particle trails or dropped
// particles, and the ground explosion with its debris pieces and trails.
#include "Core/Utils.h"
#include "DataWriter.h"
#include "Weapons/PShotGExplosion.h"
#include "Weapons/PShotGib.h"
#include "Weapons/PShotGib1.h"
#include "WeaponsTestSupport.h"
#include "World/PRenderObjectLoader.h"

#include <cmath>

namespace {

using namespace weaponstest;

class Debris : public WeaponsWorld {
protected:
    void SetUp() override
    {
        WeaponsWorld::SetUp();
        StartWith("smoke gib -;0.05;puff;0.1\n"
                  "spark gib1 -;7;iskra;0.2;0.5;0.1;3;0.1\n"
                  "trail gib1 -;7;iskra;0.2;0.5;0.1;3;9\n"
                  "still gib1 -;7;iskra;0.2;0.5;0.1;0;9\n");
    }
    // Gives a row's prototype the model with physics data it would load: a
    // box of edge 1 and mass 10 with a part box. Clones copy it.
    void GiveBody(const std::string& row)
    {
        const auto* pool = weapons->GetPool(row);
        ASSERT_TRUE(pool && !pool->empty());
        SmartPtr<CPGameObject> model = physicstest::MakeBoxObject("piece", D3DXVECTOR3(0, 0, 0), 1.0f, 10.0f);
        CPOrientedBox part(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.5f, 0.5f, 0.5f));
        D3DXMatrixIdentity(&part.localMatrix);
        model->PartBoxes().push_back(part);
        model->SetDirty();
        model->UpdateTransform();
        (*pool)[0]->CopyFrom(model);
    }
    CPRenderObjectLoader loader; // makes the trailing piece's particle-system child
};

TEST_F(Debris, ThrownTumblingAndGoneAfterItsLifetime)
{
    for (const char* row : {"smoke", "spark"}) {
        SCOPED_TRACE(row);
        RigidWorld world;
        ASSERT_TRUE(physicstest::BuildFlatGround(world.physics));
        GiveBody(row);
        weapons->ClearActive();
        weapons->Spawn(row, D3DXVECTOR3(0, 0, 2), D3DXVECTOR3(30, 0, 0), 5, nullptr, nullptr);
        CPShot* piece = weapons->GetActive().at(0).Get();
        ASSERT_TRUE(piece->GetPhysicData() && piece->GetPhysicData()->GetRigidBody());
        EXPECT_TRUE(piece->GetPhysicData()->IsParticle()); // clones are rigid particles
        EXPECT_TRUE(world.physics.IsObjectActive(piece));
        EXPECT_TRUE(piece->IsActive());
        const SmartPtr<CPGameObject> trail = piece->GetChild("psystem");
        EXPECT_EQ(bool(trail), std::string(row) == "smoke");
        if (trail) {
            EXPECT_TRUE(trail->IsActive());
        }
        EXPECT_NEAR(world.Velocity(*piece).x, 3.0f, 1e-3f); // impulse 30 on mass 10
        const D3DXQUATERNION launched = piece->GetOrientation();

        for (int frame = 0; frame < 3; ++frame) {
            physicstest::RunFrames(world.physics, 1, 0.04f);
            Step(0.04f);
        }
        EXPECT_GT(piece->GetPosition().x, 0.2f); // flown by the world
        const D3DXQUATERNION now = piece->GetOrientation();
        EXPECT_GT(std::fabs(now.x - launched.x) + std::fabs(now.y - launched.y) + std::fabs(now.z - launched.z),
                  1e-4f); // the off-centre impulse set it turning
        EXPECT_EQ(weapons->GetActive().size(), 1u);
        Step(0.04f); // age 0.12 is past the lifetime of 0.1
        EXPECT_TRUE(weapons->GetActive().empty());
        EXPECT_FALSE(world.physics.IsObjectActive(piece));
        EXPECT_FALSE(piece->GetPhysicData()->GetRigidBody());
        EXPECT_FALSE(piece->IsActive());
        if (trail) {
            EXPECT_FALSE(trail->IsActive());
        }
    }
}

TEST_F(Debris, WithoutABodyOrAWorldAPieceStaysAndEndsOnTime)
{
    weapons->Spawn("spark", D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(30, 0, 0), 5, nullptr, nullptr); // no body
    GiveBody("smoke");
    weapons->Spawn("smoke", D3DXVECTOR3(4, 5, 6), D3DXVECTOR3(30, 0, 0), 5, nullptr, nullptr); // no world
    for (int frame = 0; frame < 3; ++frame)
        Step(0.04f);
    ASSERT_EQ(weapons->GetActive().size(), 2u);
    ExpectNear(weapons->GetActive()[0]->GetPosition(), D3DXVECTOR3(1, 2, 3));
    ExpectNear(weapons->GetActive()[1]->GetPosition(), D3DXVECTOR3(4, 5, 6));
    Step(0.04f);
    EXPECT_TRUE(weapons->GetActive().empty());
}

TEST_F(Debris, DroppedParticlesStartAboveTheGroundAndComeEveryInterval)
{
    GiveBody("trail");
    weapons->Spawn("trail", D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 0, 0), -1, nullptr, nullptr);
    CPShotGib1* piece = Active<CPShotGib1>(0);
    ASSERT_NE(piece, nullptr);
    EXPECT_FLOAT_EQ(piece->GetPosition().z, 0.51f); // half of its 1.0 height, and a little more
    EXPECT_EQ(std::string(piece->GetTypeName()), "gib");

    // Interval 0.1 at 0.04 s frames: the timer reaches it every third frame.
    std::vector<std::size_t> counts;
    for (int frame = 0; frame < 6; ++frame) {
        Step(0.04f);
        counts.push_back(emitter.particles.size());
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{0, 0, 1, 1, 1, 2}));
    for (const ParticleDesc& p : emitter.particles) {
        EXPECT_EQ(p.name, "iskra");
        ExpectNear(p.position, D3DXVECTOR3(2, 0, 0.51f));
        EXPECT_TRUE(p.velocity.x == 0 || p.velocity.x == 1 || p.velocity.x == 2) << p.velocity.x;
        EXPECT_GE(p.velocity.z, 0.0f);
        EXPECT_LE(p.velocity.z, TWO_PI);
        EXPECT_GE(p.size, 0.2f);
        EXPECT_LE(p.size, 0.24f + 1e-6f);
        EXPECT_GE(p.lifetime, 0.5f);
        EXPECT_LE(p.lifetime, 0.6f + 1e-6f);
        EXPECT_TRUE(p.fade);
    }

    // Below the ground it drops nothing, but the timer still restarts.
    emitter.particles.clear();
    piece->SetPosition(D3DXVECTOR3(2, 0, -0.5f));
    for (int frame = 0; frame < 3; ++frame)
        Step(0.04f);
    EXPECT_TRUE(emitter.particles.empty());
    piece->SetPosition(D3DXVECTOR3(2, 0, 0.5f));
    Step(0.04f);
    Step(0.04f);
    EXPECT_TRUE(emitter.particles.empty());
    Step(0.04f);
    EXPECT_EQ(emitter.particles.size(), 1u);
}

TEST_F(Debris, ADriftOfZeroGivesNoSidewaysSpeed)
{
    weapons->Spawn("still", D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(0, 0, 0), -1, nullptr, nullptr);
    for (int frame = 0; frame < 9; ++frame)
        Step(0.04f);
    ASSERT_EQ(emitter.particles.size(), 3u);
    for (const ParticleDesc& p : emitter.particles)
        EXPECT_EQ(p.velocity.x, 0.0f);
}

// A loader over a data folder with two plain debris models.
class GroundExplosion : public WeaponsWorld {
protected:
    void SetUp() override
    {
        WeaponsWorld::SetUp();
        folder = std::make_unique<kvtest::TempDir>();
        folder->Write("Data/weapons.dat",
                      "ground g_explosion shard_a,missing,shard_b;boom.tga;-;-;0;0;0;4;4;16;4;2;0.5;0.3;1,1,1;"
                      "smoke;0;fire;0;cloud;none\n"
                      "bare g_explosion ;boom.tga;-;-;0;0;0;2;2;4;4;2;0.5;0.3;1,1,1;smoke;0;fire;0;cloud;none\n");
        kvdata::MeshNode shard;
        shard.name = "shard";
        shard.partBoxes = {{{0, 0, 0}, {0.1f, 0.1f, 0.1f}}};
        const std::string stream = kvdata::MeshStream(false, {shard});
        for (const char* name : {"shard_a", "shard_b"}) {
            folder->Write(std::string("Data/Meshes/") + name + ".rdf", std::string("mesh=") + name + ".msh\n");
            folder->Write(std::string("Data/Meshes/") + name + ".msh", stream);
        }
        kvtest::ScopedChdir in(folder->Path());
        weapons = std::make_unique<CPWeaponsSystem>();
        ASSERT_TRUE(weapons->Start());
    }
    // The launch's cloud particle is not a trail.
    void Launch(const char* row)
    {
        weapons->Spawn(row, D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
        emitter.particles.clear();
    }
    CPRenderObjectLoader loader;
};

TEST_F(GroundExplosion, PiecesFlyOutAndLeaveTrailsEveryThirdFrame)
{
    const auto* pool = weapons->GetPool("ground");
    ASSERT_TRUE(pool && !pool->empty());
    auto* prototype = dynamic_cast<CPShotGExplosion*>(pool->back().Get());
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->GetPieceCount(), 2u); // the missing model is skipped
    // The pieces come first, then the two sprites and the glow; the pieces
    // take no parent link.
    ASSERT_EQ(prototype->GetChildren().size(), 5u);
    EXPECT_EQ(prototype->GetChildren()[0]->GetParent(), nullptr);
    EXPECT_EQ(prototype->GetChildren()[2]->GetName(), "explosion");
    EXPECT_EQ(prototype->GetSprites().size(), 2u);

    Launch("ground");
    CPShotGExplosion* blast = Active<CPShotGExplosion>(0);
    ASSERT_NE(blast, nullptr);
    // In the launched copy every child is a piece with a trail.
    ASSERT_EQ(blast->GetPieceCount(), 5u);
    EXPECT_EQ(blast->GetSprites().size(), 2u);
    EXPECT_EQ(blast->GetGlowObject(), blast->GetChildren()[4].Get());
    for (const D3DXVECTOR3& v : blast->GetVelocities()) {
        const float speed = D3DXVec3Length(&v);
        EXPECT_GE(speed, 2.5f - 1e-4f);
        EXPECT_LE(speed, 5.5f + 1e-4f);
    }

    // At 0.02 s frames more than 0.04 s gather every third frame.
    std::vector<std::size_t> counts;
    for (int frame = 0; frame < 6; ++frame) {
        Step(0.02f);
        counts.push_back(emitter.particles.size());
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{0, 0, 5, 5, 5, 10}));
    for (std::size_t i = 0; i < 5; ++i) {
        const ParticleDesc& p = emitter.particles[i];
        EXPECT_EQ(p.name, "gib1");
        EXPECT_FLOAT_EQ(p.size, 0.15f);
        EXPECT_FLOAT_EQ(p.lifetime, 0.3f);
        EXPECT_TRUE(p.fade);
        // Three frames of flight out from the centre.
        const D3DXVECTOR3 d = p.position - D3DXVECTOR3(10, 0, 0);
        EXPECT_NEAR(D3DXVec3Length(&d), D3DXVec3Length(&blast->GetVelocities()[i]) * 0.06f, 1e-3f);
    }

    // The explosion's 16 frames at 16 per second: it ends after one second.
    for (int frame = 6; frame < 48; ++frame)
        Step(0.02f);
    EXPECT_EQ(weapons->GetActive().size(), 1u);
    for (int frame = 48; frame < 53; ++frame)
        Step(0.02f);
    EXPECT_TRUE(weapons->GetActive().empty());
}

TEST_F(GroundExplosion, WithoutDebrisTheSpritesAndGlowTrail)
{
    Launch("bare");
    CPShotGExplosion* blast = Active<CPShotGExplosion>(0);
    ASSERT_NE(blast, nullptr);
    EXPECT_EQ(dynamic_cast<CPShotGExplosion*>(weapons->GetPool("bare")->back().Get())->GetPieceCount(), 0u);
    EXPECT_EQ(blast->GetPieceCount(), 3u);
    for (int frame = 0; frame < 3; ++frame)
        Step(0.02f);
    EXPECT_EQ(emitter.particles.size(), 3u);
}

} // namespace
