// The rockets and the static model shot, fired in the test world: the plain
// rocket's arc, trail and hits; the homing rocket's range, wedge, steering
// and target choice; "simple" objects that stay until the level stops.
#include "Script/ScriptApi.h"
#include "ScriptTestSupport.h"
#include "Weapons/PShotRocket.h"
#include "Weapons/PShotSimple.h"
#include "WeaponsTestSupport.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace weaponstest;

constexpr float QUARTER_PI = 0.78539816f;

// "mark" is the impact row: a static shot that stays where it was spawned.
const char* const ROWS = "rocket rocket -;player;20;30;mark;trail;0.3;0.8;0.05;1;none\n"
                         "still rocket -;player;20;30;mark;trail;0.3;0.8;0;1;none\n"
                         "homing s_rocket -;player;50;30;mark;trail;0.25;0.6;0.03;1;none\n"
                         "chaser s_rocket -;enemy;50;40;mark;trail;0.25;0.6;0.03;1;none\n"
                         "wanderer s_rocket -;player;50;30;mark;trail;0.25;0.6;0.03;0;none\n"
                         "mark simple -;player;0;0;-;none\n";

class Rockets : public WeaponsWorld {
protected:
    void SetUp() override
    {
        WeaponsWorld::SetUp();
        StartWith(ROWS);
    }
    template <class T> T* Find() const
    {
        for (const auto& shot : weapons->GetActive())
            if (T* found = dynamic_cast<T*>(shot.Get())) return found;
        return nullptr;
    }
    // Steps until no shot of the kind is active; the number of frames.
    template <class T> int FlyOut(float delta, int limit = 2000)
    {
        int frames = 0;
        while (Find<T>() && frames < limit) {
            Step(delta);
            ++frames;
        }
        return frames;
    }
    int Marks() const
    {
        int count = 0;
        for (const auto& shot : weapons->GetActive())
            count += dynamic_cast<CPShotSimple*>(shot.Get()) ? 1 : 0;
        return count;
    }
};

TEST_F(Rockets, TheArcLandsWhereGravitySaysAndTheTrailLiesOnItForAnyFrameLength)
{
    const float v = 20.0f * std::sin(QUARTER_PI); // both speeds
    const float flight = 2.0f * v / 9.8f;         // about 2.89
    for (float delta : {0.01f, 0.037f}) {
        SCOPED_TRACE(delta);
        weapons->ClearActive();
        emitter.particles.clear();
        weapons->Spawn("rocket", D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(1, 0, QUARTER_PI), -1, nullptr, nullptr);
        const int frames = FlyOut<CPShotRocket>(delta);
        EXPECT_EQ(frames, int(std::ceil(flight / (2.0f * delta))));
        CPShotSimple* mark = Find<CPShotSimple>();
        ASSERT_NE(mark, nullptr);
        EXPECT_NEAR(mark->GetStartPosition().x, v * flight, 2.0f * delta * v + 1e-3f); // 40.8
        EXPECT_FLOAT_EQ(mark->GetStartPosition().z, 0.0f);

        ASSERT_GE(emitter.particles.size(), 57u);
        for (std::size_t k = 0; k < emitter.particles.size(); ++k) {
            const float t = 0.05f * float(k);
            const ParticleDesc& p = emitter.particles[k];
            EXPECT_NEAR(p.position.x, v * t, 1e-3f);
            EXPECT_NEAR(p.position.z, v * t - 4.9f * t * t, 1e-3f); // from 0, not from 5
            EXPECT_EQ(p.name, "trail");
            EXPECT_FLOAT_EQ(p.size, 0.3f);
            EXPECT_FLOAT_EQ(p.lifetime, 0.8f);
            EXPECT_TRUE(p.fade);
        }
    }
}

TEST_F(Rockets, LaunchValuesAndHeadings)
{
    struct Case {
        const char* row;
        D3DXVECTOR3 direction;
        float value;
        float damage;
        D3DXVECTOR3 impact; // after the first 0.02 s update
    } cases[] = {
        {"rocket", D3DXVECTOR3(3, 0, 0), -1, 30, D3DXVECTOR3(0.8f, 0, 0)}, // flat: down at once
        {"rocket", D3DXVECTOR3(0, 2, 0), 0, 0, D3DXVECTOR3(0, 0.8f, 0)},
        {"rocket", D3DXVECTOR3(0, 0, 0), 12, 12, D3DXVECTOR3(0, -0.8f, 0)}, // no heading: model forward
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        weapons->ClearActive();
        emitter.particles.clear();
        weapons->Spawn(c.row, D3DXVECTOR3(0, 0, 3), c.direction, c.value, nullptr, nullptr);
        CPShotRocket* rocket = Find<CPShotRocket>();
        ASSERT_NE(rocket, nullptr);
        EXPECT_FLOAT_EQ(rocket->GetParams().damage, c.damage);
        Step(0.02f);
        EXPECT_EQ(Find<CPShotRocket>(), nullptr);
        CPShotSimple* mark = Find<CPShotSimple>();
        ASSERT_NE(mark, nullptr);
        ExpectNear(mark->GetStartPosition(), c.impact);
    }
    // An interval of 0 leaves no trail and the flight still ends.
    weapons->ClearActive();
    emitter.particles.clear();
    weapons->Spawn("still", ORIGIN, D3DXVECTOR3(1, 0, QUARTER_PI), -1, nullptr, nullptr);
    EXPECT_LT(FlyOut<CPShotRocket>(0.02f), 2000);
    EXPECT_TRUE(emitter.particles.empty());
    EXPECT_EQ(Marks(), 1);
}

TEST_F(Rockets, AHitTellsTheScriptWithFullAddressesAndSpawnsTheImpactThere)
{
    RunningWatcher scripts;
    ASSERT_TRUE(scripts.watcher);
    SmartPtr<CPGameObject> wall = MakeTarget("wall", D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(1, 5, 10));
    wall->SetOwnerScript(scripts.watcher.Get());
    level.targets.push_back(wall);

    weapons->Spawn("rocket", ORIGIN, D3DXVECTOR3(1, 0, 0.3f), 7.5f, nullptr, nullptr);
    FlyOut<CPShotRocket>(0.01f);
    CPShotSimple* mark = Find<CPShotSimple>();
    ASSERT_NE(mark, nullptr);
    EXPECT_NEAR(mark->GetStartPosition().x, 4.0f, 1e-3f);
    scripts.Pass();
    const std::string address = PointerToText(wall.Get());
    EXPECT_EQ(kvtest::ScriptLog(scripts.watcher),
              (std::vector<std::string>{"shot(" + address + "," + address + ",7.50)"}));
    wall->SetOwnerScript(nullptr);
}

TEST_F(Rockets, AHomingRocketWithNothingInSightCountsItsRangeAndEnds)
{
    weapons->Spawn("homing", ORIGIN, EAST, -1, nullptr, nullptr);
    EXPECT_EQ(FlyOut<CPShotSRocket>(0.02f), 51); // 2 units a frame, past 100 on the 51st
    EXPECT_EQ(Marks(), 1);
    EXPECT_EQ(level.tests, 51);
}

// A homing rocket with nothing to home on wanders off its heading as far
// over half a second of flight at 300 frames a second as at 30 (and as
// little at 10), and a paused frame does not turn it: the wobble is scaled
// to the frame's length.
TEST_F(Rockets, AHomingRocketWandersAsFarAtAnyFrameRate)
{
    // The root mean square of the angle off its heading after 0.5 s.
    auto wander = [this](float delta) {
        const int rockets = 60, frames = int(std::lround(0.5f / delta));
        double sum = 0.0;
        for (int i = 0; i < rockets; ++i) {
            weapons->ClearActive();
            weapons->Spawn("wanderer", ORIGIN, EAST, -1, nullptr, nullptr);
            CPShotSRocket* rocket = Find<CPShotSRocket>();
            for (int frame = 0; frame < frames; ++frame)
                Step(delta);
            const float angle = std::acos(std::clamp(rocket->GetDirection().x, -1.0f, 1.0f));
            sum += double(angle) * angle;
        }
        weapons->ClearActive();
        return std::sqrt(sum / rockets);
    };
    const double at30 = wander(1.0f / 30.0f);
    EXPECT_GT(at30, 0.05);
    for (float delta : {1.0f / 300.0f, 1.0f / 10.0f}) {
        SCOPED_TRACE(1.0f / delta);
        const double ratio = wander(delta) / at30;
        EXPECT_GT(ratio, 0.75);
        EXPECT_LT(ratio, 1.33);
    }

    weapons->Spawn("wanderer", ORIGIN, EAST, -1, nullptr, nullptr);
    CPShotSRocket* rocket = Find<CPShotSRocket>();
    for (int frame = 0; frame < 10; ++frame)
        Step(0.0f);
    ExpectNear(rocket->GetDirection(), EAST);
    weapons->ClearActive();
}

TEST_F(Rockets, APlayersRocketNudgesWhatItSeesAndChoosesTheNearest)
{
    RigidWorld world;
    SmartPtr<CPGameObject> far = world.Body("far", D3DXVECTOR3(30, 3, 0));
    SmartPtr<CPGameObject> near = world.Body("near", D3DXVECTOR3(15, -3, 0));
    SmartPtr<CPGameObject> behind = world.Body("behind", D3DXVECTOR3(-15, 0, 0));
    level.extraObjects = {near, far, behind};

    weapons->Spawn("homing", ORIGIN, EAST, -1, nullptr, nullptr);
    Step(0.02f);
    CPShotSRocket* rocket = Find<CPShotSRocket>();
    ASSERT_NE(rocket, nullptr);
    EXPECT_EQ(rocket->GetTarget(), near.Get());
    EXPECT_NEAR(world.Velocity(*far).z, 2.0f / world.Mass(*far), 1e-4f);
    EXPECT_NEAR(world.Velocity(*near).z, 2.0f / world.Mass(*near), 1e-4f);
    ExpectNear(world.Velocity(*behind), ORIGIN);
    // Still in sight: the walk stops at the target, the far one is not nudged again.
    Step(0.02f);
    EXPECT_EQ(rocket->GetTarget(), near.Get());
    EXPECT_NEAR(world.Velocity(*far).z, 2.0f / world.Mass(*far), 1e-4f);
    level.extraObjects.clear();
    weapons->ClearActive();
}

TEST_F(Rockets, AnOpponentsRocketTurnsAtALimitedRateAndHits)
{
    // 90 degrees off it is reached; straight behind it turns without slowing.
    for (D3DXVECTOR3 at : {D3DXVECTOR3(0, 30, 0), D3DXVECTOR3(-30, 0, 0)}) {
        SCOPED_TRACE(at.x);
        const bool reachable = at.x == 0.0f;
        weapons->ClearActive();
        level.player = MakeTarget("player", at, D3DXVECTOR3(0.5f, 0.5f, 0.5f));
        weapons->Spawn("chaser", ORIGIN, EAST, -1, nullptr, nullptr);
        CPShotSRocket* rocket = Find<CPShotSRocket>();
        ASSERT_NE(rocket, nullptr);
        EXPECT_EQ(rocket->GetTarget(), level.player.Get());
        D3DXVECTOR3 before = rocket->GetDirection();
        int frames = 0;
        while (Find<CPShotSRocket>() && frames < 200) {
            Step(0.02f);
            ++frames;
            if (!Find<CPShotSRocket>()) break;
            const D3DXVECTOR3 now = rocket->GetDirection();
            EXPECT_NEAR(D3DXVec3Length(&now), 1.0f, 1e-3f); // never slows
            EXPECT_LE(std::acos(std::min(1.0f, D3DXVec3Dot(&now, &before))), 3.5f * 0.02f + 0.09f);
            before = now;
        }
        EXPECT_LE(frames, 51);
        CPShotSimple* mark = Find<CPShotSimple>();
        ASSERT_NE(mark, nullptr);
        const D3DXVECTOR3 miss = mark->GetStartPosition() - at;
        if (reachable) EXPECT_LT(D3DXVec3Length(&miss), 1.0f); // ended on the player, not at its range
        else EXPECT_LT(before.x, -0.5f);                       // turned round
    }
}

TEST_F(Rockets, AnOpponentsRocketTargetsThePlayerOrANearerBoxOrNothing)
{
    SmartPtr<CPGameObject> player = MakeTarget("player", D3DXVECTOR3(30, 0, 0));
    SmartPtr<CPGameObject> nearBox = MakeTarget("box", D3DXVECTOR3(0, 10, 0));
    SmartPtr<CPGameObject> farBox = MakeTarget("box", D3DXVECTOR3(0, -50, 0));
    struct Case {
        CPGameObject* player;
        std::vector<SmartPtr<CPGameObject>> boxes;
        CPGameObject* target;
    } cases[] = {
        {player.Get(), {farBox}, player.Get()},
        {player.Get(), {farBox, nearBox}, nearBox.Get()},
        {nullptr, {farBox}, farBox.Get()},
        {nullptr, {}, nullptr},
    };
    for (const Case& c : cases) {
        level.player = c.player;
        level.boxes = c.boxes;
        weapons->ClearActive();
        weapons->Spawn("chaser", ORIGIN, EAST, -1, nullptr, nullptr);
        CPShotSRocket* rocket = Find<CPShotSRocket>();
        ASSERT_NE(rocket, nullptr);
        EXPECT_EQ(rocket->GetTarget(), c.target);
    }
    // With neither it flies straight (apart from the wobble) to its range.
    EXPECT_EQ(FlyOut<CPShotSRocket>(0.02f), 51);
    CPShotSimple* mark = Find<CPShotSimple>();
    ASSERT_NE(mark, nullptr);
    EXPECT_GT(mark->GetStartPosition().x, 45.0f); // 1 unit flown, 2 counted a frame
}

TEST_F(Rockets, StaticShotsStayUntilTheLevelStops)
{
    for (int i = 0; i < 3; ++i)
        weapons->Spawn("mark", D3DXVECTOR3(float(i), 0, 0), EAST, -1, nullptr, nullptr);
    for (int i = 0; i < 5; ++i)
        Step(0.5f);
    EXPECT_EQ(Marks(), 3);
    weapons->ClearActive();
    EXPECT_EQ(Marks(), 0);
    weapons->Spawn("mark", ORIGIN, EAST, -1, nullptr, nullptr);
    EXPECT_EQ(Marks(), 1);
}

TEST_F(Rockets, WithoutALevelRocketsEndAtTheirFirstUpdate)
{
    IPWeaponsLevel::SetInstance(nullptr);
    weapons->Spawn("rocket", ORIGIN, D3DXVECTOR3(1, 0, 0.5f), -1, nullptr, nullptr);
    weapons->Spawn("chaser", ORIGIN, EAST, -1, nullptr, nullptr);
    Step(0.02f);
    EXPECT_TRUE(weapons->GetActive().empty());
}

} // namespace
