/*
 * Exercises CPPhysics::OnCollision, which turns a contact into sparks through the IPSparkEmitter
 * instance. It also plays a slam sound and raises impact flags through the IPPhysicsLevel
 * instance, all within the per-frame spark budget kept in g_nFrameSpawnCount. CollisionScene
 * installs a FakeLevel and a FakeEmitter as those instances and makes its car object the player.
 * Its GlobalsGuard, built first, zeroes the spawn count and clears both instances when the scene
 * ends. Most contacts are built by hand with Ground and Pair and passed straight to the handler;
 * the last test lets a falling box reach it through the kit.
 */
#include "PhysicsTestSupport.h"

#include "Platform/System/System.h"
#include "World/PCar.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace physicstest;

namespace {

// Owns everything one collision test needs; the fakes record what the handler asked of the level
// and the emitter.
struct CollisionScene {
    GlobalsGuard globals;
    CPPhysics physics;
    FakeLevel level;
    FakeEmitter emitter;
    SmartPtr<CPGameObject> car = new CPGameObject("car");
    SmartPtr<CPGameObject> other = new CPGameObject("other");

    CollisionScene()
    {
        IPPhysicsLevel::SetInstance(&level);
        IPSparkEmitter::SetInstance(&emitter);
        level.player = car.Get();
        // The car sits at (0, 0, 1), straight above the contact point the spark test uses, so its
        // sparks point up towards it.
        car->SetPosition(D3DXVECTOR3(0, 0, 1));
    }

    // A body touching the ground at the origin with the given speed.
    static plat::PhysicsCollision Ground(CPGameObject* object, float speed, const D3DXVECTOR3& normal)
    {
        plat::PhysicsCollision c;
        c.typeA = plat::PhysicsBodyKind::Rigid;
        c.typeB = plat::PhysicsBodyKind::Terrain;
        c.userDataA = object;
        // Material 1 marks A as the body material; with 0 instead, the last ground case shows that
        // nothing happens at all.
        c.materialA = 1;
        c.materialB = 0;
        // The relative velocity points down with length speed, the figure the spark count is taken
        // from.
        c.relativeVelocity = D3DXVECTOR3(0, 0, -speed);
        c.collisionNormal = normal;
        return c;
    }
    static plat::PhysicsCollision Pair(CPGameObject* a, CPGameObject* b, float speed)
    {
        plat::PhysicsCollision c;
        c.typeA = c.typeB = plat::PhysicsBodyKind::Rigid;
        c.userDataA = a;
        c.userDataB = b;
        c.materialA = c.materialB = 1;
        c.relativeVelocity = D3DXVECTOR3(speed, 0, 0);
        c.collisionNormal = D3DXVECTOR3(-1, 0, 0);
        return c;
    }
};

// A flat landing: a normal with any horizontal part counts as a slope.
const D3DXVECTOR3 UP(0, 0, 1);

} // namespace

TEST(PhysicsCollision, GroundContactsMakeSparksSoundAndImpacts)
{
    struct Case {
        const char* what;
        bool player;
        bool flying;
        float speed;
        D3DXVECTOR3 normal;
        int materialA;
        std::size_t sparks;
        int slams;
        bool impact;
    };
    // 25 systems x speed x 0.008 x 1.5 sparks.
    const Case cases[] = {
        {"flat landing of the player", true, false, 100.0f, UP, 1, 30, 1, false},
        {"the normal of a slope", true, false, 100.0f, D3DXVECTOR3(0.6f, 0, 0.8f), 1, 30, 1, true},
        {"an almost vertical normal is a slope", true, false, 100.0f, D3DXVECTOR3(1e-7f, 0, 1), 1, 30, 1,
         true},
        {"a flying player", true, true, 100.0f, D3DXVECTOR3(0.6f, 0, 0.8f), 1, 0, 0, true},
        {"another body", false, false, 10.0f, UP, 1, 3, 0, false},
        {"resting contact", true, false, 0.0009f, UP, 1, 0, 1, false},
        {"first body without the body material", true, false, 100.0f, D3DXVECTOR3(0.6f, 0, 0.8f), 0, 0, 0,
         false},
    };
    // Worked: speed 100 wants 25 × 100 × 0.008 × 1.5 = 30 sparks, speed 10 wants 3, and 0.0009
    // wants 0.00027, which is none, yet that case still slams. Slopes flag an impact, a flying
    // player makes neither sparks nor sound, and a body that is not the player sparks silently.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollisionScene scene;
        SmartPtr<CPCar> car = new CPCar(scene.car.Get());
        // Every case gets a CPCar; a first fly parameter of 1 makes the player count as flying.
        car->SetFlyParameters(c.flying ? 1.0f : 0.0f, 0, 0);
        scene.car->SetCar(car);
        CPGameObject* object = c.player ? scene.car.Get() : scene.other.Get();
        plat::PhysicsCollision collision = CollisionScene::Ground(object, c.speed, c.normal);
        collision.materialA = c.materialA;
        scene.physics.OnCollision(collision);
        EXPECT_EQ(scene.emitter.sparks.size(), c.sparks);
        // The spawn count grows by exactly the sparks emitted, starting from the zero the guard
        // set.
        EXPECT_EQ(g_nFrameSpawnCount, std::int32_t(c.sparks));
        EXPECT_EQ(scene.level.slams, c.slams);
        EXPECT_EQ(scene.level.impacts.size(), c.impact ? 1u : 0u);
    }
}

TEST(PhysicsCollision, SparksShareTheFrameBudget)
{
    CollisionScene scene;
    g_nFrameSpawnCount = 25; // wheel dust came first
    // 30 are wanted but the budget is 40, so 15 come out and the count reaches 40; the second
    // contact then finds the budget spent.
    scene.physics.OnCollision(CollisionScene::Ground(scene.car.Get(), 100.0f, UP));
    EXPECT_EQ(scene.emitter.sparks.size(), 15u);
    EXPECT_EQ(g_nFrameSpawnCount, 40);
    scene.physics.OnCollision(CollisionScene::Ground(scene.car.Get(), 100.0f, UP));
    EXPECT_EQ(scene.emitter.sparks.size(), 15u);

    // A contact asking for more than the whole budget gets the budget.
    g_nFrameSpawnCount = 0;
    // Speed 1000 wants 300; only 40 are emitted, 55 in all with the first 15.
    scene.physics.OnCollision(CollisionScene::Ground(scene.car.Get(), 1000.0f, UP));
    EXPECT_EQ(scene.emitter.sparks.size(), 55u);
    EXPECT_EQ(g_nFrameSpawnCount, 40);
}

TEST(PhysicsCollision, GroundSparksFlyAgainstTheCarsMotion)
{
    CollisionScene scene;
    // A fixed seed makes the random sizes and lifetimes repeatable; speed 50 gives 15 sparks.
    plat::SRand(7);
    plat::PhysicsCollision collision = CollisionScene::Ground(scene.car.Get(), 50.0f, UP);
    collision.worldContactPointA = D3DXVECTOR3(0, 0, -1);

    // Without a car the sparks stand still.
    scene.physics.OnCollision(collision);
    ASSERT_EQ(scene.emitter.sparks.size(), 15u);
    EXPECT_EQ(scene.emitter.sparks.back().velocity, D3DXVECTOR3(0, 0, 0));

    // A car stores its body's velocity in its step.
    scene.physics.CreateWorld();
    plat::PhysicsKit& kit = *scene.physics.GetKit();
    const plat::PhysicsBodyHandle body = kit.CreateRigidBody();
    kit.SetGravityEnabled(body, false);
    kit.SetVelocity(body, D3DXVECTOR3(3, -4, 0));
    SmartPtr<CPCar> car = new CPCar(scene.car.Get());
    scene.car->SetCar(car);
    // The car is the body's controller, and one Advance lets it record the body's velocity of (3,
    // -4, 0).
    kit.AddController(body, car.Get());
    kit.Advance();
    const D3DXVECTOR3 v = car->GetVelocity();
    ASSERT_NEAR(v.x, 3.0f, 1e-3f);
    ASSERT_NEAR(v.y, -4.0f, 1e-3f);

    // Clearing the list and the budget lets the second contact's 15 sparks be counted alone and at
    // full number.
    scene.emitter.sparks.clear();
    g_nFrameSpawnCount = 0;
    scene.physics.OnCollision(collision);
    ASSERT_EQ(scene.emitter.sparks.size(), 15u);
    // Worked: up = 0.45 × 4 = 1.8 and length = √(9 + 16 + 3.24) ≈ 5.31, so each spark flies at
    // about (-5.65, 7.53, 3.39), length 10, backwards and upwards from the car's motion.
    const float up = 0.45f * std::max(std::fabs(v.x), std::fabs(v.y));
    const float length = std::sqrt(v.x * v.x + v.y * v.y + up * up);
    for (const SPSpark& spark : scene.emitter.sparks) {
        EXPECT_NEAR(spark.velocity.x, -v.x / length * 10.0f, 1e-5f);
        EXPECT_NEAR(spark.velocity.y, -v.y / length * 10.0f, 1e-5f);
        EXPECT_NEAR(spark.velocity.z, up / length * 10.0f, 1e-5f);
        // The contact point (0, 0, -1) lies straight below the car's (0, 0, 1).
        EXPECT_EQ(spark.position, collision.worldContactPointA);
        EXPECT_NEAR(spark.direction.z, 1.0f, 1e-6f); // towards the car's centre
        EXPECT_GE(spark.size, 0.005f);
        EXPECT_LE(spark.size, 0.015f);
        EXPECT_GE(spark.lifetime, 0.5f);
        EXPECT_LE(spark.lifetime, 6.0f);
        EXPECT_EQ(spark.acceleration, D3DXVECTOR3(0, 0, -9.8f));
    }
}

TEST(PhysicsCollision, BodyPairsSparkAtMostEveryFewFrames)
{
    CollisionScene scene;
    scene.physics.CreateWorld();
    // 25 x 1 x 0.08 x 1.5 = 3 sparks per contact.
    const plat::PhysicsCollision contact = CollisionScene::Pair(scene.other.Get(), scene.car.Get(), 1.0f);
    // Each pair contact flags both bodies and, with the player in it, plays a slam.
    scene.physics.OnCollision(contact);
    EXPECT_EQ(scene.emitter.sparks.size(), 0u); // no time has passed yet
    EXPECT_EQ(scene.level.impacts.size(), 2u);
    EXPECT_EQ(scene.level.slams, 1);

    // One frame of 0.02 s is not enough for a new burst; after the second frame the pair sparks,
    // and a repeat in the same frame does not.
    RunFrames(scene.physics, 1, 0.02f);
    scene.physics.OnCollision(contact);
    EXPECT_EQ(scene.emitter.sparks.size(), 0u);
    RunFrames(scene.physics, 1, 0.02f);
    scene.physics.OnCollision(contact);
    EXPECT_EQ(scene.emitter.sparks.size(), 3u);
    scene.physics.OnCollision(contact);
    EXPECT_EQ(scene.emitter.sparks.size(), 3u);

    // Two bodies that are neither the player: impacts, no sound.
    SmartPtr<CPGameObject> third = new CPGameObject("third");
    // Worked: the four contacts with the player gave four slams, and all five contacts flagged two
    // bodies each, making ten impacts.
    scene.physics.OnCollision(CollisionScene::Pair(scene.other.Get(), third.Get(), 1.0f));
    EXPECT_EQ(scene.level.slams, 4);
    EXPECT_EQ(scene.level.impacts.size(), 10u);
}

TEST(PhysicsCollision, NothingHappensWithoutLevelOrParticles)
{
    GlobalsGuard globals;
    CPPhysics physics;
    SmartPtr<CPGameObject> object = new CPGameObject("alone");
    // There is no scene, so no level or emitter is installed; contacts with null bodies are passed
    // as well, and the spawn count stays 0.
    physics.OnCollision(CollisionScene::Ground(object.Get(), 100.0f, UP));
    physics.OnCollision(CollisionScene::Ground(nullptr, 100.0f, UP));
    physics.OnCollision(CollisionScene::Pair(object.Get(), nullptr, 100.0f));
    EXPECT_EQ(g_nFrameSpawnCount, 0);
}

TEST(PhysicsCollision, ALandingReachesTheHandlerThroughTheKit)
{
    CollisionScene scene;
    BuildFlatGround(scene.physics);
    scene.physics.CreateWorld();

    // The centre starts at 5 with half-edge 1, so the bottom falls 4 units; (20, -20) lies below
    // the ground's diagonal y = x, inside its first triangle.
    SmartPtr<CPGameObject> player = MakeBoxObject("player", D3DXVECTOR3(20, -20, 5), 2.0f, 10.0f);
    scene.level.player = player.Get();
    player->GetPhysicData()->AddToWorld(true);
    scene.physics.ActivateObject(player.Get());
    RunFrames(scene.physics, 120, 1.0f / 60.0f);

    // The fall of 4 units ends at about 8.9 units/s of simulated time: a
    // couple of sparks and the sound. Landing flat inside one triangle, away
    // from the seam between the two, is no impact.
    EXPECT_GE(scene.level.slams, 1);
    EXPECT_GE(scene.emitter.sparks.size(), 1u);
    EXPECT_TRUE(scene.level.impacts.empty());
}
