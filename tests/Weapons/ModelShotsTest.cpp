// The EMP burst: its damage falling off with distance, its light record and
// its lifetime. Mines thrown on the real physics, timed and vanishing, and
// without a body or a world. Bonuses: pick-up, the four effects, slow
// motion and its end at a level stop.
#include "Weapons/PShotBonus.h"
#include "Weapons/PShotEmp.h"
#include "Weapons/PShotMine.h"
#include "Weapons/PShotSimple.h"
#include "WeaponsTestSupport.h"

namespace {

using namespace weaponstest;

class Emp : public WeaponsWorld {};

TEST_F(Emp, DamagesByDistanceWithinItsRadius)
{
    // The expected lives fit a straight falloff: 16 lost at distance 2, 12 at 4 and 10 at 5, which
    // is 2 per unit down from 20 at the centre to nothing at distance 10.
    StartWith("emp emp emp;2;1,0.5,0;10;0.6;none\n");
    struct Case {
        D3DXVECTOR3 at;
        float life; // of 100
    } cases[] = {
        {D3DXVECTOR3(4, 0, 0), 88},      // 12 taken
        {D3DXVECTOR3(0, -2, 0), 84},     // 16 taken
        {D3DXVECTOR3(0, 0, 5), 90},      // straight above: damaged all the same
        {D3DXVECTOR3(10.5f, 0, 0), 100}, // bounds meet the sphere, centre outside: 0
        {D3DXVECTOR3(12, 0, 0), 100},    // not found at all
    };
    // Targets are pushed in the order of the cases, so index i of level.targets pairs with
    // cases[i] in the checks below.
    for (const Case& c : cases)
        level.targets.push_back(MakeTarget("target", c.at));
    // The damage is checked right after Spawn with no Step, so the burst deals it at launch.
    weapons->Spawn("emp", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FLOAT_EQ(level.targets[i]->GetLife(), cases[i].life) << i;
}

TEST_F(Emp, LightsInItsColourAndLivesForItsDuration)
{
    // The two rows differ in radius (10 against 4), duration (0.1 against 0) and colour, where
    // "blue" gives only two components.
    StartWith("emp emp emp;2;1,0.5,0;10;0.1;none\n"
              "blue emp emp;2;1,0.5;4;0;none\n");
    weapons->Spawn("emp", D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    weapons->Spawn("blue", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    CPShotEmp* emp = Active<CPShotEmp>(0);
    CPShotEmp* blue = Active<CPShotEmp>(1);
    ASSERT_TRUE(emp && blue);
    // The expected diffuse is the row's colour times 20 (1, 0.5, 0 becomes 20, 10, 0). The range
    // is 30 times the radius (300 for 10, 120 for 4). The light sits 0.5 above the spawn point (z
    // 3 becomes 3.5).
    const plat::D3DLIGHT9& light = emp->GetLightRecord();
    EXPECT_EQ(light.Type, plat::D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(light.Diffuse.r, 20.0f);
    EXPECT_FLOAT_EQ(light.Diffuse.g, 10.0f);
    EXPECT_FLOAT_EQ(light.Diffuse.b, 0.0f);
    EXPECT_FLOAT_EQ(light.Diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(light.Specular.g, 10.0f);
    EXPECT_FLOAT_EQ(light.Range, 300.0f);
    EXPECT_FLOAT_EQ(light.Attenuation1, 0.5f);
    EXPECT_FLOAT_EQ(light.Position.z, 3.5f);
    // With only two colour components given, the blue one reads as 0.
    EXPECT_FLOAT_EQ(blue->GetLightRecord().Diffuse.b, 0.0f);
    EXPECT_FLOAT_EQ(blue->GetLightRecord().Range, 120.0f);

    Step(0.04f); // duration 0 ends at the first update
    EXPECT_EQ(weapons->GetActive().size(), 1u);
    // After 0.08 s the 0.1 s burst is still alive; the third step brings it to 0.12.
    Step(0.04f);
    EXPECT_EQ(weapons->GetActive().size(), 1u);
    Step(0.04f); // the timer passes 0.1
    EXPECT_TRUE(weapons->GetActive().empty());
}

class Mines : public WeaponsWorld {
protected:
    void SetUp() override
    {
        WeaponsWorld::SetUp();
        // "mark" is an inert simple shot, used as the explosion of the "timer" rows so that the
        // test can see where a mine went off. The "vanish" rows leave nothing behind.
        StartWith("boom mine mark;0.1;timer;none\n"
                  "poof mine mark;0.1;vanish;none\n"
                  "boom_late mine mark;1.5;timer;none\n"
                  "poof_late mine mark;1.5;vanish;none\n"
                  "mark simple -;player;0;0;-;none\n");
    }
    // Gives a row's prototype the body its model would carry: later clones
    // copy it.
    void GiveBody(const std::string& row)
    {
        // Index 0 of the pool is the prototype, so the body must be copied before any Spawn of
        // that row.
        const auto* pool = weapons->GetPool(row);
        ASSERT_TRUE(pool && !pool->empty());
        SmartPtr<CPGameObject> model = physicstest::MakeBoxObject("mine", D3DXVECTOR3(0, 0, 0), 0.6f, 20.0f);
        (*pool)[0]->CopyFrom(model);
    }
    // Returns the first simple shot in the active list, or nullptr when no mine has left a mark.
    CPShotSimple* Mark() const
    {
        for (const auto& shot : weapons->GetActive())
            if (auto* mark = dynamic_cast<CPShotSimple*>(shot.Get())) return mark;
        return nullptr;
    }
};

TEST_F(Mines, AThrownMineLiesThenExplodesOrVanishesAndLeavesTheWorld)
{
    for (const char* row : {"boom_late", "poof_late"}) {
        SCOPED_TRACE(row);
        RigidWorld world;
        ASSERT_TRUE(physicstest::BuildFlatGround(world.physics));
        // The body is given once per row inside the loop, so each row's own prototype carries it;
        // ClearActive drops the mine left over from the row before.
        GiveBody(row);
        weapons->ClearActive();
        // The third argument, 5, gives the throw a force; the case with -1 below never gets a
        // rigid body.
        weapons->Spawn(row, D3DXVECTOR3(2, 3, 1), D3DXVECTOR3(40, 0, 0), 5, nullptr, nullptr);
        CPShotMine* mine = Active<CPShotMine>(0);
        ASSERT_TRUE(mine && mine->GetPhysicData() && mine->GetPhysicData()->GetRigidBody());
        EXPECT_TRUE(world.physics.IsObjectActive(mine));
        // 40 / 20 gives 2 along x, the only axis of the throw vector.
        EXPECT_NEAR(world.Velocity(*mine).x, 2.0f, 1e-3f); // impulse 40 on mass 20
        EXPECT_FLOAT_EQ(mine->GetValue(), -1.0f);          // the value is not taken
        // Thrown from a height of 1, it falls, slides and comes to rest
        // before its 1.5 s are up.
        for (int frame = 0; frame < 37; ++frame) {
            physicstest::RunFrames(world.physics, 1, 0.04f);
            Step(0.04f);
        }
        ASSERT_EQ(weapons->GetActive().size(), 1u);
        const D3DXVECTOR3 rest = mine->GetPosition();
        EXPECT_NEAR(rest.z, 0.3f, 0.02f); // the 0.6 box on the ground
        EXPECT_GT(rest.x, 2.5f);          // carried along by the throw
        EXPECT_NEAR(rest.y, 3.0f, 0.05f);
        const D3DXVECTOR3 still = world.Velocity(*mine);
        EXPECT_LT(D3DXVec3Length(&still), 0.05f);
        // One more frame reaches 1.52 s and passes the fuse. The mine must then leave the physics
        // world and drop its rigid body whichever way it ends.
        physicstest::RunFrames(world.physics, 1, 0.04f);
        Step(0.04f); // 1.52 s
        EXPECT_FALSE(world.physics.IsObjectActive(mine));
        EXPECT_FALSE(mine->GetPhysicData()->GetRigidBody());
        CPShotSimple* mark = Mark();
        // Only the timed row leaves a mark, and the mark starts where the mine lay at rest, not
        // where it was thrown.
        if (std::string(row) == "boom_late") {
            ASSERT_NE(mark, nullptr);
            ExpectNear(mark->GetStartPosition(), rest, 0.01f); // where it lay
        } else {
            EXPECT_TRUE(weapons->GetActive().empty());
        }
    }
}

TEST_F(Mines, WithoutABodyOrAWorldAMineStillEndsOnTime)
{
    // The world built by the fixture of this test is never made, so this body has no physics to
    // join.
    GiveBody("poof"); // a body but no world
    weapons->Spawn("poof", D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 0), -1, nullptr, nullptr);
    weapons->Spawn("boom", D3DXVECTOR3(1, 0, 1), D3DXVECTOR3(5, 0, 0), -1, nullptr, nullptr); // no body
    {
        // This world is destroyed at the closing brace, before any Step, so the mine spawned
        // inside it must not depend on it afterwards.
        RigidWorld world; // a world, but the mine has no body
        weapons->Spawn("boom", D3DXVECTOR3(2, 0, 1), D3DXVECTOR3(5, 0, 0), -1, nullptr, nullptr);
        EXPECT_EQ(world.physics.GetActiveObjectCount(), 0u);
    }
    Step(0.06f);
    // Each row has a 0.1 s fuse, so at 0.06 s all three mines are still active.
    EXPECT_EQ(weapons->GetActive().size(), 3u);
    Step(0.06f);
    // At 0.12 s the vanishing mine is gone and each timed mine has been replaced by its mark. The
    // first mark found belongs to the mine spawned at (1, 0, 1).
    ASSERT_EQ(weapons->GetActive().size(), 2u); // the two timed mines went off
    ExpectNear(Mark()->GetStartPosition(), D3DXVECTOR3(1, 0, 1));
}

class Bonuses : public WeaponsWorld {
protected:
    void SetUp() override
    {
        WeaponsWorld::SetUp();
        StartWith("money bonus coin;appear;expire;picked;10;money;none\n"
                  "armor bonus coin;appear;expire;picked;10;armor;none\n"
                  "super bonus coin;appear;expire;picked;10;super;none\n"
                  "time bonus coin;appear;expire;picked;60;time;none\n"
                  "odd bonus coin;appear;expire;picked;10;Money;none\n"
                  "appear simple -;player;0;0;-;none\n"
                  "expire simple -;player;0;0;-;none\n"
                  "picked simple -;player;0;0;-;none\n");
        // The player starts 50 units away, well out of pick-up reach, so a bonus only ages until a
        // test drives the player closer.
        level.player = MakeTarget("player", D3DXVECTOR3(50, 0, 0));
    }
    // Counts the active shots by prototype name, to tell a bonus from the simple shots it launches
    // when it appears, expires or is picked up.
    int Count(const std::string& row) const
    {
        int count = 0;
        for (const auto& shot : weapons->GetActive())
            count += shot->GetPrototypeName() == row ? 1 : 0;
        return count;
    }
    void DriveTo(const D3DXVECTOR3& at)
    {
        level.player->SetPosition(at);
        level.player->UpdateTransform();
    }
};

TEST_F(Bonuses, AppearsWaitsAndExpiresUntaken)
{
    weapons->Spawn("money", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    EXPECT_EQ(Count("appear"), 1);
    // The bonus lives 10 s: after nine steps of 1 s it is still there, and the tenth ends it
    // through its "expire" shot, with no money granted.
    for (int i = 0; i < 9; ++i)
        Step(1.0f);
    EXPECT_EQ(Count("money"), 1);
    EXPECT_EQ(Count("expire"), 0);
    Step(1.0f);
    EXPECT_EQ(Count("money"), 0);
    EXPECT_EQ(Count("expire"), 1);
    EXPECT_FLOAT_EQ(level.money, 0.0f);
}

TEST_F(Bonuses, OnlyTheNearPlayerPicksUpAndEachKindGrantsItsEffect)
{
    DriveTo(D3DXVECTOR3(2.0f, 0, 0));
    weapons->Spawn("money", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    // At 2 units away the bonus is not taken; at 1.9 units it is, with the height of 30 ignored,
    // so the reach falls between those two distances.
    Step(0.1f);
    EXPECT_EQ(Count("picked"), 0);
    DriveTo(D3DXVECTOR3(0, 1.9f, 30)); // height does not count
    level.money = 250.5f;
    Step(0.1f);
    EXPECT_EQ(Count("picked"), 1);
    // Picking up and granting take two updates; the money bonus adds 100 (250.5 becomes 350.5).
    EXPECT_FLOAT_EQ(level.money, 250.5f); // the effect comes in the next update
    Step(0.1f);
    EXPECT_FLOAT_EQ(level.money, 350.5f);
    EXPECT_EQ(Count("money"), 0);

    struct Case {
        const char* row;
        int bombsBefore;
        float armour; // from 80 of 100
        int bombs;
    } cases[] = {{"armor", 2, 100, 2}, {"super", 2, 80, 3}, {"super", 3, 80, 3}, {"odd", 2, 80, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        level.armour = 80;
        level.smartBombs = c.bombsBefore;
        // Two steps of 0.1 s cover the pick-up and its effect, since the bonus spawns at the
        // origin, within the player's reach.
        weapons->ClearActive();
        weapons->Spawn(c.row, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
        Step(0.1f);
        Step(0.1f);
        EXPECT_EQ(Count(c.row), 0);
        EXPECT_FLOAT_EQ(level.armour, c.armour);
        EXPECT_EQ(level.smartBombs, c.bombs);
    }
}

TEST_F(Bonuses, WithoutAPlayerABonusOnlyAges)
{
    // With no player, nothing can pick the bonus up, so after 10 s it expires as if left untaken.
    level.player = nullptr;
    weapons->Spawn("money", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    for (int i = 0; i < 10; ++i)
        Step(1.0f);
    EXPECT_EQ(Count("expire"), 1);
}

TEST_F(Bonuses, SlowMotionSlowsHoldsAndRecovers)
{
    DriveTo(D3DXVECTOR3(0, 0, 0));
    weapons->Spawn("time", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    Step(0.02f); // picked up
    float seconds = 0;
    // Counts unscaled seconds in frames of 0.02, and steps the weapons by that frame times the
    // current scale. It stops early once the "time" bonus is gone.
    auto run = [&](float until) {
        while (seconds < until && Count("time") == 1) {
            Step(0.02f * g_fTimeScale); // the game's frames run on scaled time
            seconds += 0.02f;
        }
    };
    // The speed is halved along with the sound frequency, still holds at 17.9 counted seconds, and
    // by 20.05 it is back at 1 with the bonus gone.
    run(2.05f);
    EXPECT_FLOAT_EQ(g_fTimeScale, 0.5f);
    EXPECT_FLOAT_EQ(sounds.frequencyFactor, 0.5f);
    run(17.9f);
    EXPECT_FLOAT_EQ(g_fTimeScale, 0.5f);
    run(20.05f);
    EXPECT_EQ(Count("time"), 0);
    EXPECT_FLOAT_EQ(g_fTimeScale, 1.0f);
    EXPECT_FLOAT_EQ(sounds.frequencyFactor, 1.0f);

    // A level stop in the middle gives the normal speed back.
    weapons->Spawn("time", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    seconds = 0;
    Step(0.02f);
    run(5.0f);
    EXPECT_FLOAT_EQ(g_fTimeScale, 0.5f);
    // Clearing the active shots in the middle of the effect must give back the normal speed and
    // sound frequency.
    weapons->ClearActive();
    EXPECT_FLOAT_EQ(g_fTimeScale, 1.0f);
    EXPECT_FLOAT_EQ(sounds.frequencyFactor, 1.0f);
}

TEST_F(Bonuses, ABonusThatAppearsAsItselfMeetsTheNestingBound)
{
    // The row's appear shot is the row itself. The check only asks for more than one shot and
    // fewer than 1000, so the nesting stops somewhere in that range.
    StartWith("loop bonus coin;loop;-;-;10;money;none\n");
    weapons->Spawn("loop", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    EXPECT_GT(weapons->GetActive().size(), 1u);
    EXPECT_LT(weapons->GetActive().size(), 1000u);
}

} // namespace
