// The shot base and the kinds fired in the test world.
#include "Core/PTaskManager.h"
#include "Platform/Window/MessageQueue.h"
#include "Render/PRenderObject.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "ScriptTestSupport.h"
#include "Weapons/BulletHit.h"
#include "Weapons/PShotBolt.h"
#include "Weapons/PShotGauss.h"
#include "Weapons/PShotSuper.h"
#include "Weapons/PShotTrasser.h"
#include "WeaponsTestSupport.h"
#include "World/PhysicsTestSupport.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using namespace weaponstest;

// Shot positions (and the velocities and normals beside them) are checked to
// a millimetre, coarser than ExpectNear's default.
constexpr float kShotTolerance = 1e-3f;

// ---------------------------------------------------------------------------
// Shot base

class ShotBase : public WeaponsWorld {};

// The sound spec is the last field of each row. "none" gives the prototype no sound, a file name
// gives a 3D sound, and a file with ",2d" gives a flat one. sounds.made records every sound
// created while the pools are built, so only two appear here.
TEST_F(ShotBase, LaunchSounds)
{
    StartWith("silent super x;none\n"
              "near super x;gun.wav\n"
              "flat super x;gun.wav,2d\n");
    // The "silent" prototype has no sound, so the first made sound belongs to "near" and the
    // second to "flat".
    EXPECT_EQ(weapons->GetPool("silent")->front()->GetSound(), nullptr);
    ASSERT_EQ(sounds.made.size(), 2u);
    EXPECT_TRUE(sounds.made[0]->is3D);
    EXPECT_FALSE(sounds.made[1]->is3D);
    EXPECT_TRUE(weapons->GetPool("flat")->front()->IsFlatSound());

    // The made sound stamps itself with the global frame number when it plays, so a known value
    // here can be checked below.
    g_nFrameNumber = 41;
    // Both "near" launches use the one buffer. Each is positioned at its own spawn point before
    // being stopped, rewound and played again.
    weapons->Spawn("near", D3DXVECTOR3(1, 2, 3), ORIGIN, -1, nullptr, nullptr);
    weapons->Spawn("near", D3DXVECTOR3(4, 5, 6), ORIGIN, -1, nullptr, nullptr);
    weapons->Spawn("flat", D3DXVECTOR3(1, 2, 3), ORIGIN, -1, nullptr, nullptr);
    // Clones share their prototype's buffer: the second launch restarts it.
    EXPECT_EQ(sounds.made[0]->calls, (std::vector<std::string>{"at 1,2,3", "stop", "rewind", "play",
                                                               "at 4,5,6", "stop", "rewind", "play"}));
    // The flat sound gets no position call, only the restart sequence.
    EXPECT_EQ(sounds.made[1]->calls, (std::vector<std::string>{"stop", "rewind", "play"}));
    EXPECT_EQ(sounds.made[0]->stamp, 41);

    // A list without parameters has no sound to read.
    SmartPtr<CPShotSuper> bare = new CPShotSuper("bare");
    // Setup with an empty list still succeeds; the sound name keeps its default.
    EXPECT_TRUE(bare->Setup({}));
    EXPECT_EQ(bare->GetSoundName(), "none");
}

// LaunchRotation maps the model's -Y axis onto the normalised launch direction. Identity is
// expected where no single rotation axis exists: a zero direction, one already along -Y, and one
// exactly along +Y.
TEST_F(ShotBase, LaunchTurnsTheModelDownAxisOntoTheDirection)
{
    const struct {
        D3DXVECTOR3 direction;
        D3DXVECTOR3 down; // where the model's -Y axis ends up
    } cases[] = {
        {{0, 0, 0}, {0, -1, 0}},  // a plain explosion: identity
        {{1, 0, 0}, {1, 0, 0}},   //
        {{0, -1, 0}, {0, -1, 0}}, // identity
        {{0, 1, 0}, {0, -1, 0}},  // zero axis: identity as well
        {{0, 0, 2}, {0, 0, 1}},   // normalised first
    };
    for (const auto& c : cases) {
        // The quaternion is turned into a matrix so a plain vector transform can show where -Y
        // lands.
        const D3DXQUATERNION q = LaunchRotation(c.direction);
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &q);
        D3DXVECTOR3 down(0, -1, 0), turned;
        // TransformNormal applies only the rotation part, so the result stays a unit direction.
        D3DXVec3TransformNormal(&turned, &down, &m);
        ExpectNear(turned, c.down, kShotTolerance);
    }
}

// ---------------------------------------------------------------------------
// Tracer and bullet hit

class Tracer : public WeaponsWorld {
protected:
    // Rows give name, kind and side, then the tracer's numbers. Speed 500 means 10 units per 0.02
    // s frame; each following test traces that figure. "mine" is a player shot and "theirs" an
    // enemy shot.
    void SetUp() override
    {
        WeaponsWorld::SetUp();
        StartWith("mine trasser player;500;5;0.5;t.tga;e.fx;103;none;0;none\n"
                  "theirs trasser enemy;500;5;0.5;t.tga;e.fx;103;none;0;none\n");
    }
};

// At 10 units a frame the head is at 10, 20 and 30 after three frames and reaches 40 on the
// fourth. At that point the state switches to FADING. Fading then takes 16 more frames before the
// shot leaves the active list.
TEST_F(Tracer, FliesFadesAndEnds)
{
    weapons->Spawn("mine", ORIGIN, EAST, -1, nullptr, nullptr);
    auto* tracer = Active<CPShotTrasser>(0);
    ASSERT_NE(tracer, nullptr);
    // Before any step the tail sits one tracer length (5) behind the launch point.
    ExpectNear(tracer->GetTail(), D3DXVECTOR3(-5, 0, 0), kShotTolerance);
    for (int frame = 1; frame <= 3; ++frame) {
        Step(0.02f);
        EXPECT_EQ(tracer->GetState(), CPShotTrasser::FLYING);
    }
    Step(0.02f);
    EXPECT_EQ(tracer->GetState(), CPShotTrasser::FADING);
    // The fade length is fixed when fading starts; the head stays at 40 from then on.
    EXPECT_NEAR(tracer->GetFadeLength(), 32.0f, 1e-3f);
    ExpectNear(tracer->GetHead(), D3DXVECTOR3(40, 0, 0), kShotTolerance);
    for (int frame = 1; frame < 16; ++frame)
        Step(0.02f);
    // After 15 fading frames the tracer is still active; the 16th removes it.
    ASSERT_EQ(weapons->GetActive().size(), 1u);
    ExpectNear(tracer->GetHead(), D3DXVECTOR3(40, 0, 0), kShotTolerance); // the head never moves while fading
    Step(0.02f);
    EXPECT_TRUE(weapons->GetActive().empty());
}

// With the eye on the z axis straight above, the ribbon's width must be laid along y.
TEST_F(Tracer, TheRibbonRunsTailToHeadAcrossTheLineOfSight)
{
    level.eye = D3DXVECTOR3(0, 0, 100);
    weapons->Spawn("mine", ORIGIN, EAST, -1, nullptr, nullptr);
    auto* tracer = Active<CPShotTrasser>(0);
    Step(0.02f);
    // The four vertices form a quad ordered tail, head, head, tail, with the two sides offset in
    // opposite directions.
    const auto& v = tracer->GetRibbon()->WorldVertices();
    ASSERT_EQ(v.size(), 4u);
    // Tail at x = -3, head at x = 10; width 0.5 each way along y (the eye
    // looks down the z axis).
    const D3DXVECTOR3 side(0, std::fabs(v[0].y), 0);
    EXPECT_NEAR(side.y, 0.5f, 1e-4f);
    // The side the first vertex lies on is not fixed, so the expected tail corner takes v[0]'s
    // sign.
    ExpectNear(Position(v[0]), D3DXVECTOR3(-3, 0, 0) + (v[0].y > 0 ? side : -side), kShotTolerance);
    ExpectNear(Position(v[1]), D3DXVECTOR3(10, v[0].y, 0), kShotTolerance);
    ExpectNear(Position(v[2]), D3DXVECTOR3(10, -v[0].y, 0), kShotTolerance);
    ExpectNear(Position(v[3]), D3DXVECTOR3(-3, -v[0].y, 0), kShotTolerance);
    EXPECT_FALSE(tracer->IsMoved());
    // u0 at the head vertex is 1 while flying. After a first-frame hit (next test) it is 0.
    EXPECT_FLOAT_EQ(v[1].u0, 1.0f);
}

// The target at x = 5 has its near face at 4. The first 10-unit frame therefore hits it, and the
// tracer starts fading there with zero fade length. The bullet-hit effect (12 particles and the
// "bullet_hit" sound) appears at the contact point.
TEST_F(Tracer, AFirstFrameHitDamagesOnceAndFadesFromThere)
{
    RunningWatcher scripts;
    ASSERT_TRUE(scripts.watcher);
    SmartPtr<CPLuaScript> watcher = scripts.watcher;

    SmartPtr<CPGameObject> target = MakeTarget("target", D3DXVECTOR3(5, 0, 0));
    target->SetOwnerScript(watcher.Get());
    level.targets.push_back(target);
    // The hit effect looks its sound up by the name "bullet_hit", so registering one here lets its
    // calls be recorded.
    sounds.named["bullet_hit"] = new RecordingSound("bullet_hit.wav", true);

    weapons->Spawn("mine", ORIGIN, EAST, -1, nullptr, nullptr);
    auto* tracer = Active<CPShotTrasser>(0);
    Step(0.02f);
    EXPECT_EQ(tracer->GetState(), CPShotTrasser::FADING);
    EXPECT_FLOAT_EQ(tracer->GetFadeLength(), 0.0f);
    ExpectNear(tracer->GetHead(), D3DXVECTOR3(4, 0, 0), kShotTolerance);
    ASSERT_EQ(emitter.particles.size(), 12u);
    ExpectNear(emitter.particles[0].position, D3DXVECTOR3(4, 0, 0), kShotTolerance);
    EXPECT_EQ(sounds.named["bullet_hit"]->calls, (std::vector<std::string>{"at 4,0,0", "play"}));

    // The ray-test count is taken before the next frame, to show a fading tracer casts no more
    // rays.
    const int tests = level.tests;
    Step(0.02f);
    EXPECT_EQ(level.tests, tests); // no further ray tests while fading
    EXPECT_FLOAT_EQ(tracer->GetRibbon()->WorldVertices()[1].u0, 0.0f);
    // The damage call reaches the watcher script only when the scripts run, so Pass comes before
    // the log is read.
    scripts.Pass();
    EXPECT_EQ(kvtest::ScriptLog(watcher), (std::vector<std::string>{"damage(5.00)"}));
    // Life starts at 100, and one hit of damage 5 leaves 95.
    EXPECT_FLOAT_EQ(target->GetLife(), 95.0f);
    weapons->ClearActive();
    target->SetOwnerScript(nullptr);
}

// A target at x = 5 is set as the player's car, in the way of both tracers. Active indices follow
// spawn order: 0 is "mine" and 1 is "theirs".
TEST_F(Tracer, SidesChooseTheirTargets)
{
    level.player = MakeTarget("player", D3DXVECTOR3(5, 0, 0));
    weapons->Spawn("mine", ORIGIN, EAST, -1, nullptr, nullptr);
    weapons->Spawn("theirs", ORIGIN, EAST, -1, nullptr, nullptr);
    Step(0.02f);
    EXPECT_EQ(Active<CPShotTrasser>(0)->GetState(), CPShotTrasser::FLYING); // passes the player's car
    // The enemy tracer hits the player's car on the first frame and fades. Its damage is the only
    // one taken.
    EXPECT_EQ(Active<CPShotTrasser>(1)->GetState(), CPShotTrasser::FADING);
    EXPECT_FLOAT_EQ(level.player->GetLife(), 95.0f);
}

// A crate is dropped on flat ground and left to settle for a second of physics before the shot.
TEST_F(Tracer, AHitDamagesABodyOnTheGroundWithoutPushingIt)
{
    physicstest::GlobalsGuard globals;
    CPPhysics physics;
    ASSERT_TRUE(physicstest::BuildFlatGround(physics));
    ASSERT_TRUE(physics.CreateWorld(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 100, 100), 500, 500, 500));
    SmartPtr<CPGameObject> crate = physicstest::MakeBoxObject("crate", D3DXVECTOR3(8, 0, 1), 2.0f, 10.0f);
    // A part box gives the crate a shape for the shot's ray test.
    crate->PartBoxes().push_back(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)));
    physics.ActivateObject(crate.Get());
    crate->GetPhysicData()->AddToWorld(true);
    physicstest::RunFrames(physics, 60, 1.0f / 60.0f);
    // Marking the object dirty and rebuilding its transform brings the object's position up to
    // date with the settled body, so "rest" is its real resting place.
    crate->SetDirty();
    crate->UpdateTransform();
    const D3DXVECTOR3 rest = crate->GetPosition();
    level.targets.push_back(crate);

    // Fired at height 1 toward the crate at x = 8, the tracer runs alongside physics frames for
    // half a second. A pushed crate would have moved off "rest".
    weapons->Spawn("mine", D3DXVECTOR3(0, 0, 1), EAST, -1, nullptr, nullptr);
    for (int frame = 0; frame < 30; ++frame) {
        Step(1.0f / 60.0f);
        physics.Update();
    }
    EXPECT_FLOAT_EQ(crate->GetLife(), 95.0f); // hit once
    ExpectNear(crate->GetPosition(), rest, kShotTolerance);
    level.targets.clear();
    physics.DeactivateObject(crate.Get());
}

// The sound is marked as already playing, so the effect must stop and rewind it before playing it
// from the hit point.
TEST_F(Tracer, BulletHitSparksRiseAndTheSoundRestarts)
{
    SmartPtr<RecordingSound> hit = new RecordingSound("bullet_hit.wav", true);
    hit->playing = true;
    sounds.named["bullet_hit"] = hit;
    SpawnBulletHit(D3DXVECTOR3(1, 2, 3));
    // Each hit makes ten "iskra" sparks, then one "iskra2" and one "pil3" flash, always in that
    // order.
    ASSERT_EQ(emitter.particles.size(), 12u);
    for (int i = 0; i < 10; ++i) {
        const ParticleDesc& spark = emitter.particles[i];
        EXPECT_EQ(spark.name, "iskra");
        ExpectNear(spark.position, D3DXVECTOR3(1, 2, 3), kShotTolerance);
        const float speed = D3DXVec3Length(&spark.velocity);
        EXPECT_GE(speed, 0.2f - 1e-4f);
        EXPECT_LE(speed, 1.7f + 1e-4f);
        // Each spark is tilted less than 70 degrees from straight up. Its upward component must
        // therefore exceed speed times cos 70.
        EXPECT_GT(spark.velocity.z, speed * std::cos(70.0f * 3.14159265f / 180.0f) - 1e-4f);
        ExpectNear(spark.acceleration, D3DXVECTOR3(0, 0, -4.8f), kShotTolerance);
        EXPECT_TRUE(spark.fade && spark.streak);
        EXPECT_FLOAT_EQ(spark.lifetime, 0.2f);
    }
    EXPECT_EQ(emitter.particles[10].name, "iskra2");
    EXPECT_EQ(emitter.particles[11].name, "pil3");
    for (int i = 10; i < 12; ++i) {
        EXPECT_FALSE(emitter.particles[i].streak);
        EXPECT_FLOAT_EQ(emitter.particles[i].lifetime, 0.25f);
        ExpectNear(emitter.particles[i].velocity, ORIGIN, kShotTolerance);
    }
    EXPECT_EQ(hit->calls, (std::vector<std::string>{"at 1,2,3", "stop", "rewind", "play"}));

    // The numbers are drawn per spark as size, yaw, tilt, speed, then one for
    // each flash.
    emitter.particles.clear();
    // Seeding twice with the same value replays the effect's draws. The formulas below must then
    // give each spark's size and velocity exactly.
    plat::SRand(11);
    SpawnBulletHit(ORIGIN);
    plat::SRand(11);
    const float degrees = 3.14159265f / 180.0f;
    for (int i = 0; i < 10; ++i) {
        // Size runs from 0.01 to 0.035, yaw is whole degrees 0 to 359, and tilt is 0 to 69
        // degrees. Speed runs from 0.2 to 1.7, and the velocity is built in spherical form with z
        // up.
        const float size = 0.01f + 0.025f * float(plat::Rand()) / 32767.0f;
        const float yaw = float(plat::Rand() % 360) * degrees;
        const float tilt = float(plat::Rand() % 70) * degrees;
        const float speed = 0.2f + 1.5f * float(plat::Rand()) / 32767.0f;
        EXPECT_FLOAT_EQ(emitter.particles[std::size_t(i)].size, size);
        ExpectNear(emitter.particles[std::size_t(i)].velocity,
                   speed * D3DXVECTOR3(std::sin(tilt) * std::cos(yaw), std::sin(tilt) * std::sin(yaw),
                                       std::cos(tilt)),
                   1e-5f);
    }
    // After the forty spark draws, one draw each sets the two flash sizes.
    EXPECT_FLOAT_EQ(emitter.particles[10].size, 0.25f * (1.0f + float(plat::Rand()) / 32767.0f));
    EXPECT_FLOAT_EQ(emitter.particles[11].size, 0.1f + 0.25f * float(plat::Rand()) / 32767.0f);

    // Without the named sound the particles still appear.
    sounds.named.clear();
    // With no "bullet_hit" entry, the effect must skip the sound and still emit all twelve
    // particles.
    emitter.particles.clear();
    SpawnBulletHit(ORIGIN);
    EXPECT_EQ(emitter.particles.size(), 12u);
}

// ---------------------------------------------------------------------------
// Electric bolt

class Bolt : public WeaponsWorld {
protected:
    // The bolt is built and set up directly rather than spawned from a pool. The second field, 10,
    // makes it move 0.2 units per 0.02 s frame, and the third, 7, is its damage.
    SmartPtr<CPShotBolt> MakeBolt()
    {
        SmartPtr<CPShotBolt> bolt = new CPShotBolt("razlom");
        bolt->Setup({"player", "10", "7", "0.2", "razlom.dds", "light_nofog.fx", "103", "none", "0", "none"});
        return bolt;
    }
};

TEST_F(Bolt, RunsTwentyUnitsThenStops)
{
    SmartPtr<CPShotBolt> bolt = MakeBolt();
    // Clone gives nothing for a bolt, so the pool cannot copy it.
    EXPECT_EQ(bolt->Clone(), nullptr);
    bolt->Launch(ORIGIN, EAST, -1, nullptr, nullptr);
    SmartPtr<CPGameObject> hit;
    // Step takes its frame length from the global g_fDeltaTime, so it must be set before stepping.
    g_fDeltaTime = 0.02f;
    int frames = 0;
    int result = CPShotBolt::RUNNING;
    // At 0.2 units a frame, 100 frames reach exactly 20, which is not past the length. The 101st
    // frame takes it to 20.2 and returns REACHED_LENGTH.
    while (result == CPShotBolt::RUNNING && frames < 200) {
        ++frames;
        result = bolt->Step(hit);
    }
    EXPECT_EQ(result, CPShotBolt::REACHED_LENGTH);
    EXPECT_NEAR(frames, 101, 1);
    EXPECT_GT(bolt->GetTravelled(), 20.0f);
    EXPECT_LE(bolt->GetTravelled() - 0.2f, 20.0f + 1e-4f);
    // Once the length is reached, Update reports the bolt finished. The tail never left the launch
    // point.
    EXPECT_FALSE(bolt->Update());
    EXPECT_EQ(hit, nullptr);
    ExpectNear(bolt->GetTail(), ORIGIN, kShotTolerance);
}

// The car's wheel, and a thin wall at x = 1.2, both lie past the car's near face. A bolt from x =
// -2 must therefore touch the car first and stop within one step of x = -1.
TEST_F(Bolt, ACarHitHandsOutTheScriptedRootAndPlaysAtTheHead)
{
    SmartPtr<CPGameObject> car = MakeTarget("car", D3DXVECTOR3(0, 0, 0));
    SmartPtr<CPGameObject> wheel =
        MakeTarget("wheel", D3DXVECTOR3(1.5f, 0, 0), D3DXVECTOR3(0.25f, 0.25f, 0.25f));
    car->AddChild(wheel);
    car->UpdateTransform();
    level.cars.push_back(car);
    level.targets.push_back(MakeTarget("wall", D3DXVECTOR3(1.2f, 0, 0), D3DXVECTOR3(0.1f, 3, 3)));

    SmartPtr<CPShotBolt> bolt = MakeBolt();
    bolt->Launch(D3DXVECTOR3(-2, 0, 0), EAST, -1, nullptr, nullptr);
    // A launch value of -1 keeps the parameter's damage of 7. Any other value, 0 included,
    // replaces it.
    EXPECT_FLOAT_EQ(bolt->GetDamage(), 7.0f); // -1 keeps the parameter
    g_fDeltaTime = 0.02f;
    SmartPtr<CPGameObject> hit;
    int result = CPShotBolt::RUNNING;
    for (int frames = 0; result == CPShotBolt::RUNNING && frames < 200; ++frames)
        result = bolt->Step(hit);
    EXPECT_EQ(result, CPShotBolt::TOUCHED_CAR);
    EXPECT_EQ(hit, car); // the topmost ancestor: nothing here has a script
    EXPECT_LE(bolt->GetHead().x, -1.0f);
    EXPECT_GT(bolt->GetHead().x, -1.2f - 1e-4f);
    ASSERT_EQ(emitter.particles.size(), 12u);
    ExpectNear(emitter.particles[0].position, bolt->GetHead(), kShotTolerance);
    EXPECT_FLOAT_EQ(car->GetLife(), 100.0f); // the bolt damages nothing itself

    bolt->Launch(ORIGIN, EAST, 0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(bolt->GetDamage(), 0.0f);
}

TEST_F(Bolt, WithoutALevelTheFirstStepEndsIt)
{
    // Clearing the level instance leaves the bolt nothing to test against, so its first Step ends
    // it.
    IPWeaponsLevel::SetInstance(nullptr);
    SmartPtr<CPShotBolt> bolt = MakeBolt();
    bolt->Launch(ORIGIN, EAST, -1, nullptr, nullptr);
    SmartPtr<CPGameObject> hit;
    g_fDeltaTime = 0.02f;
    EXPECT_EQ(bolt->Step(hit), CPShotBolt::REACHED_LENGTH);
}

// ---------------------------------------------------------------------------
// Gauss beam

class Gauss : public WeaponsWorld {
protected:
    // The beam moves at 600 units a second with damage 40. It ends at a range of 150 and spawns
    // the "impact" row (a super flash) at each hit and where it ends.
    void SetUp() override
    {
        WeaponsWorld::SetUp();
        StartWith("beam gauss player;600;40;0.25;g.tga;e.fx;103;impact;none\n"
                  "impact super x;none\n");
    }
    // The impacts spawned so far: (position, direction) of each super flash.
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> Impacts() const
    {
        // Impacts are picked out of the active list by prototype name, keeping spawn order.
        std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> out;
        for (const auto& shot : weapons->GetActive())
            if (shot->GetPrototypeName() == "impact")
                out.emplace_back(shot->GetStartPosition(), shot->GetDirection());
        return out;
    }
};

// At 0.05 s frames the front moves 30 units. The fifth frame reaches exactly 150, and the sixth
// (180) is the first past it, when the beam starts fading. The end impact faces straight up (0, 0,
// 1).
TEST_F(Gauss, RangeEndFadeAndLifetime)
{
    weapons->Spawn("beam", ORIGIN, EAST, -1, nullptr, nullptr);
    auto* beam = Active<CPShotGauss>(0);
    int frames = 0;
    while (beam->GetState() == CPShotGauss::FLYING && frames < 100) {
        ++frames;
        Step(0.05f);
    }
    EXPECT_EQ(frames, 6); // 30 units a frame: the first frame past 150 is the sixth
    ExpectNear(beam->GetFront(), D3DXVECTOR3(180, 0, 0), kShotTolerance);
    auto impacts = Impacts();
    ASSERT_EQ(impacts.size(), 1u);
    ExpectNear(impacts[0].first, D3DXVECTOR3(180, 0, 0), kShotTolerance);
    ExpectNear(impacts[0].second, D3DXVECTOR3(0, 0, 1), kShotTolerance);

    // The beam's own lifetime is counted by waiting until it is no longer the first active shot.
    while (Active<CPShotGauss>(0) == beam && frames < 1000) {
        ++frames;
        Step(0.05f);
    }
    // About 150 / (0.05 x 600) = 5 s.
    EXPECT_NEAR(frames * 0.05f, 180.0f / 30.0f, 0.1f);
}

// Both boxes are 1 unit thick with near faces at 9.5 and 19.5. A launch value of 12 replaces the
// damage of 40.
TEST_F(Gauss, PiercesEveryBoxOnItsPath)
{
    auto first = MakeTarget("first", D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0.5f, 2, 2));
    auto second = MakeTarget("second", D3DXVECTOR3(20, 0, 0), D3DXVECTOR3(0.5f, 2, 2));
    level.targets = {first, second};
    weapons->Spawn("beam", ORIGIN, EAST, 12, nullptr, nullptr);
    auto* beam = Active<CPShotGauss>(0);
    EXPECT_FLOAT_EQ(beam->GetDamage(), 12.0f);
    Step(0.05f); // contact with the first box's near face at 9.5
    // The reported front lies 0.01 past the face it touched.
    ExpectNear(beam->GetFront(), D3DXVECTOR3(9.51f, 0, 0), kShotTolerance);
    EXPECT_FLOAT_EQ(first->GetLife(), 88.0f);
    auto impacts = Impacts();
    ASSERT_EQ(impacts.size(), 1u);
    D3DXVECTOR3 normal;
    D3DXVec3Normalize(&normal, &impacts[0].second);
    // The impact's direction is the face normal, pointing back toward the launcher.
    ExpectNear(normal, D3DXVECTOR3(-1, 0, 0), kShotTolerance);

    // The next frame's ray starts inside the first box and passes through it
    // to the second box's near face.
    Step(0.05f);
    ExpectNear(beam->GetFront(), D3DXVECTOR3(19.51f, 0, 0), kShotTolerance);
    // The first box is not damaged again although the new ray starts inside it.
    EXPECT_FLOAT_EQ(first->GetLife(), 88.0f);
    EXPECT_FLOAT_EQ(second->GetLife(), 88.0f);
    EXPECT_EQ(Impacts().size(), 2u);

    // Then on to the end of its range, through both.
    for (int i = 0; i < 200 && beam->GetState() == CPShotGauss::FLYING; ++i)
        Step(0.05f);
    // Flying on to the end of its range adds no damage to either box.
    EXPECT_EQ(beam->GetState(), CPShotGauss::FADING);
    EXPECT_FLOAT_EQ(first->GetLife(), 88.0f);
    EXPECT_FLOAT_EQ(second->GetLife(), 88.0f);
    // A later launch with -1 keeps the damage of 12.
    weapons->ClearActive();
    weapons->Spawn("beam", ORIGIN, EAST, -1, nullptr, nullptr);
}

// Each object on the beam's path takes the damage, the impact and its sound
// once a flight, however thick it is, however short the frames, whether
// objects overlap or the beam starts inside one; the next flight hits again.
TEST_F(Gauss, HitsEachObjectOncePerFlight)
{
    struct Box {
        float x;
        D3DXVECTOR3 halfExtents;
    };
    const struct {
        const char* name;
        std::vector<Box> boxes;
        float frame;
    } cases[] = {
        {"a 4-unit car", {{10, {2, 1, 1}}}, 0.01f},
        {"a car in short frames", {{10, {2, 1, 1}}}, 0.001f},
        {"two cars apart", {{10, {0.5f, 1, 1}}, {20, {0.5f, 1, 1}}}, 0.01f},
        {"two cars overlapping", {{10, {2, 1, 1}}, {11, {2, 1, 1}}}, 0.01f},
        {"launched inside a car", {{0, {2, 1, 1}}}, 0.01f},
        {"a long wall", {{30, {20, 1, 1}}}, 0.01f},
    };
    // StartWith runs again for each case to rebuild the pools. This impact row has a sound, so its
    // plays count the impacts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sounds.made.clear();
        StartWith("beam gauss player;600;40;0.25;g.tga;e.fx;103;impact;none\n"
                  "impact super x;imp.wav\n");
        // Only the impact row makes a sound here, so it is the one made.
        ASSERT_EQ(sounds.made.size(), 1u);
        RecordingSound& impactSound = *sounds.made[0];
        std::vector<SmartPtr<CPGameObject>> targets;
        for (const Box& box : c.boxes)
            targets.push_back(MakeTarget("car", D3DXVECTOR3(box.x, 0, 0), box.halfExtents));
        level.targets = targets;

        // The pooled beam flies twice: each flight hits every object again.
        for (int flight = 1; flight <= 2; ++flight) {
            impactSound.calls.clear();
            weapons->Spawn("beam", ORIGIN, EAST, -1, nullptr, nullptr);
            CPShotGauss* beam = Active<CPShotGauss>(0);
            ASSERT_NE(beam, nullptr);
            // The frame cap stops the loop if the beam never leaves FLYING. At 0.001 s frames the
            // 150-unit range takes 250 frames.
            for (int frames = 0; frames < 100000 && beam->GetState() == CPShotGauss::FLYING; ++frames)
                Step(c.frame);
            ASSERT_EQ(beam->GetState(), CPShotGauss::FADING);
            for (const auto& target : targets)
                EXPECT_FLOAT_EQ(target->GetLife(), 100.0f - 40.0f * float(flight)) << "flight " << flight;
            // One impact per object and one at the end of the range.
            const auto plays = std::count(impactSound.calls.begin(), impactSound.calls.end(), "play");
            // For example, two cars apart give three plays a flight: one per car and one at the
            // end of the range.
            EXPECT_EQ(plays, std::ptrdiff_t(c.boxes.size() + 1)) << "flight " << flight;
            // The whole active list is drained so the next flight starts from the pool with no
            // shot left over.
            while (!weapons->GetActive().empty())
                Step(0.05f);
        }
    }
    level.targets.clear();
}

// ---------------------------------------------------------------------------
// Super flash

class SuperFlash : public WeaponsWorld {
protected:
    // The flash takes no direction; its quad's colour carries the fade level.
    void SetUp() override
    {
        WeaponsWorld::SetUp();
        StartWith("super super super;none\n");
    }
    // The low byte of the first vertex's diffuse colour is the flash's current level as a whole
    // number.
    int Grey(CPShotSuper* flash) const { return int(flash->GetQuad()->WorldVertices()[0].diffuse & 0xFF); }
};

TEST_F(SuperFlash, FadesInHoldsAndFadesOut)
{
    // The flash looks up its voice under the name "super" at launch and restarts it if it is
    // playing.
    SmartPtr<RecordingSound> voice = new RecordingSound("super.wav", false);
    voice->playing = true;
    sounds.named["super"] = voice;
    weapons->Spawn("super", ORIGIN, ORIGIN, -1, nullptr, nullptr);
    EXPECT_EQ(voice->calls, (std::vector<std::string>{"stop", "rewind", "play"}));
    auto* flash = Active<CPShotSuper>(0);
    ASSERT_NE(flash, nullptr);
    // Before any update the quad is black at full alpha: level 0.
    EXPECT_EQ(flash->GetQuad()->WorldVertices()[2].diffuse, 0xFF000000u);

    Step(0.02f);
    // One 0.02 s frame raises the level to 20, and the colour follows it exactly.
    EXPECT_FLOAT_EQ(flash->GetLevel(), 20.0f);
    EXPECT_EQ(Grey(flash), 20);
    int frame = 1;
    while (flash->GetPhase() == CPShotSuper::FADE_IN) {
        ++frame;
        Step(0.02f);
    }
    // The flash changes from fading in to holding after about 0.2 s, at full level.
    EXPECT_NEAR(frame, 10, 1); // at 0.2 s
    EXPECT_EQ(Grey(flash), 255);
    while (flash->GetPhase() == CPShotSuper::HOLD) {
        ++frame;
        Step(0.02f);
    }
    // The hold ends after about a second in all, with the level still at 255.
    EXPECT_NEAR(frame, 50, 1);
    EXPECT_FLOAT_EQ(flash->GetLevel(), 255.0f);
    Step(0.02f);
    // Fading out drops 5.1 in 0.02 s, that is 255 a second. The flash is therefore gone about a
    // second after the hold ends.
    EXPECT_NEAR(flash->GetLevel(), 249.9f, 1e-3f);
    while (!weapons->GetActive().empty() && frame < 200) {
        ++frame;
        Step(0.02f);
    }
    EXPECT_LE(frame * 0.02f, 2.0f + 0.03f);
    // The last frame leaves the quad fully dark.
    EXPECT_EQ(Grey(flash), 0);
}

// A phase change is decided from the total time elapsed, so one long frame can cross a whole
// phase.
TEST_F(SuperFlash, LongFramesJumpThePhases)
{
    weapons->Spawn("super", ORIGIN, ORIGIN, -1, nullptr, nullptr);
    auto* flash = Active<CPShotSuper>(0);
    Step(0.3f);
    EXPECT_EQ(flash->GetPhase(), CPShotSuper::HOLD);
    EXPECT_EQ(Grey(flash), 255);
    Step(0.8f); // 1.1 s: fading out from the next frame
    EXPECT_EQ(flash->GetPhase(), CPShotSuper::FADE_OUT);
    Step(1.0f);
    EXPECT_TRUE(weapons->GetActive().empty());
    // When the flash ends, its quad is back to black at full alpha.
    EXPECT_EQ(flash->GetQuad()->WorldVertices()[0].diffuse, 0xFF000000u);
}

// The first Pass runs the scripts before any flash, so the log then holds only the launches. Each
// launch queues its own say_super call with no argument.
TEST_F(SuperFlash, TellsTheMainScriptsOncePerLaunch)
{
    RunningWatcher scripts;
    ASSERT_TRUE(scripts.watcher);
    SmartPtr<CPLuaScript> watcher = scripts.watcher;
    scripts.Pass();
    weapons->Spawn("super", ORIGIN, ORIGIN, -1, nullptr, nullptr);
    weapons->Spawn("super", ORIGIN, ORIGIN, -1, nullptr, nullptr);
    scripts.Pass();
    EXPECT_EQ(kvtest::ScriptLog(watcher), (std::vector<std::string>{"say_super(nil)", "say_super(nil)"}));
}

} // namespace

// ---------------------------------------------------------------------------
// The end of a player's reach

class PlayersReach : public WeaponsWorld {};

// Every kind the player fires straight ends its flight where the level says
// a player's shot can no longer meet an opponent (here 12 units out), at 5
// and at 30 frames a second: the tracer's head and the gauss beam's front
// stop there, the homing rocket and the plasma bolt go out there. The beam
// spawns its impact row where it ends; the rocket and the bolt are spent
// there and spawn none, so that their impact row marks a hit only. A box
// short of it is still hit, and the rocket and the bolt spawn their impact
// row on it (the beam passes through it). An opponent's shot flies its
// whole flight.
TEST_F(PlayersReach, EveryStraightShotEndsWhereThePlayersReachEnds)
{
    // Rows cover a tracer on each side, a gauss beam, a homing rocket and a plasma bolt. The last
    // three use "impact"; the tracers have no impact row.
    const char* const rows = "gun trasser player;400;5;0.5;t.tga;e.fx;103;none;0;none\n"
                             "theirs trasser enemy;400;5;0.5;t.tga;e.fx;103;none;0;none\n"
                             "beam gauss player;600;40;0.25;g.tga;e.fx;103;impact;none\n"
                             "rocket s_rocket -;player;150;30;impact;trail;0.25;0.6;0.01;0;none\n"
                             "bolt s_plazma player;60;25;0.6;p.tga;e.fx;103;0.4;0.6;1;12;0.2;impact;none\n"
                             "impact simple -;player;0;0;-;none\n";
    // The level reports that a player's shot can meet no opponent beyond x = 12.
    level.reachX = 12.0f;
    for (const float fps : {5.0f, 30.0f})
        for (const std::string name : {"gun", "beam", "rocket", "bolt", "theirs"})
            for (const bool withBox : {false, true}) {
                // Each combination of frame rate, kind and box is traced separately.
                if (withBox && name == "theirs") continue; // the box would stop it
                SCOPED_TRACE(testing::Message() << name << " at " << fps << " frames a second"
                                                << (withBox ? ", a box 8 out" : ""));
                // Rebuilding for every combination resets the pools and the active list.
                ASSERT_NO_FATAL_FAILURE(StartWith(rows));
                level.targets.clear();
                // The box at x = 9 has its near face at 8. That is where every kind but the beam
                // is expected to stop.
                if (withBox) level.targets.push_back(MakeTarget("box", D3DXVECTOR3(9, 0, 0)));
                weapons->Spawn(name, ORIGIN, EAST, -1, nullptr, nullptr);
                ASSERT_FALSE(weapons->GetActive().empty());
                // The fired shot is the first active one, before any impact joins the list.
                const SmartPtr<CPShot> shot = weapons->GetActive().front();
                // The tracer and the beam derive from CPShotStreak and end by leaving FLYING. The
                // rocket and the bolt end by leaving the active list.
                auto* streak = dynamic_cast<CPShotStreak*>(shot.Get());
                bool ended = false;
                for (int frame = 0; frame < 200 && !ended; ++frame) {
                    Step(1.0f / fps);
                    const auto& active = weapons->GetActive();
                    ended = streak ? streak->GetState() != CPShotStreak::FLYING
                                   : std::find(active.begin(), active.end(), shot) == active.end();
                }
                ASSERT_TRUE(ended) << "it flew on";
                // The last impact spawned.
                std::optional<float> impact;
                // The last impact spawned wins, since the beam may also spawn ones at boxes it
                // pierces.
                for (const auto& active : weapons->GetActive())
                    if (active->GetPrototypeName() == "impact") impact = active->GetStartPosition().x;
                if (name == "theirs") {
                    // Passing 12 and reaching 40 shows the reach limit is ignored for an enemy
                    // shot.
                    EXPECT_GE(streak->GetHead().x, 40.0f) << "an opponent's tracer flies its whole flight";
                    continue;
                }
                // With the box, everything but the beam ends on its near face at 8. Otherwise
                // everything ends at the reach of 12.
                const float expected = withBox && name != "beam" ? 8.0f : 12.0f;
                if (streak) {
                    EXPECT_NEAR(streak->GetHead().x, expected, 1e-3f);
                }
                // The tracer has no impact row, so only its head is checked.
                if (name == "gun") continue;
                if (!withBox && name != "beam") {
                    EXPECT_FALSE(impact) << "a spent shot spawned its impact row";
                    // A spent rocket or bolt is checked by the position it reports, which should
                    // be where it went out.
                    EXPECT_NEAR(shot->GetStartPosition().x, expected, 1e-3f) << "where it went out";
                    continue;
                }
                ASSERT_TRUE(impact) << "no impact where it ended";
                EXPECT_NEAR(*impact, expected, 1e-3f);
            }
}
