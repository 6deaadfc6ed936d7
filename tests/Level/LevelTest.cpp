/*
 * Tests of CPLevel built in memory, with no level file loaded: what it holds once constructed, its
 * registration as the one level under several interfaces, the clamping of the cars count, an
 * updater task outliving its level, ray, sphere, wedge and box queries over the level tree, listed
 * objects and vehicle slots, the backwards-heading test, blur velocity, and the contact hooks that
 * flag vehicles and restart the slam sound. Helpers build ray queries along a unit direction, list
 * hit names in order, and swap g_nQuadLevels for one scope, so each case sets that global without
 * leaking it into the next.
 */
#include "LevelTestSupport.h"
#include "PlayerTestSupport.h"
#include "TestSupport/GlobalsGuard.h"

#include "Core/PDatorManager.h"
#include "Core/PTaskManager.h"
#include "Level/PLevel.h"
#include "Script/PObjUpdater.h"
#include "World/LevelRayQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace leveltest;

namespace {

// Saves g_nQuadLevels and restores it on destruction, so each scoped case sets its own value and
// the global is back as it was afterwards, even when an assertion leaves the scope early.
struct QuadLevels {
    explicit QuadLevels(std::int32_t value) : saved(g_nQuadLevels) { g_nQuadLevels = value; }
    ~QuadLevels() { g_nQuadLevels = saved; }
    std::int32_t saved;
};

// A segment from start along a unit direction.
LevelRayQuery Segment(const D3DXVECTOR3& start, const D3DXVECTOR3& direction, float length)
{
    // distance goes in as the full length, and the ray tests overwrite it with the hit distance,
    // so a query is rebuilt before each new test rather than reused.
    LevelRayQuery query;
    query.start = start;
    query.direction = direction;
    query.distance = length;
    return query;
}

// Keeps order and duplicates, so the expected lists below check both which objects were found and
// in what sequence.
std::vector<std::string> Names(const std::vector<SmartPtr<CPGameObject>>& objects)
{
    std::vector<std::string> names;
    for (const auto& o : objects)
        names.push_back(o->GetName());
    return names;
}

// A slot counts as empty only when its vehicle, line cursor, active flag and speed are all at
// their zero values, as a fresh level holds them.
bool SlotEmpty(const LevelVehicleSlot& slot)
{
    return !slot.vehicle && !slot.lineCursor && slot.active == 0 && slot.speed == 0.0f;
}

} // namespace

TEST(Level, ConstructionValuesAndInstance)
{
    EXPECT_EQ(GetLevel(), nullptr);
    auto level = std::make_unique<CPLevel>();
    EXPECT_EQ(GetLevel(), level.get());
    EXPECT_EQ(GetRenderLevel(), level.get());
    EXPECT_EQ(IPPhysicsLevel::GetInstance(), level.get());
    EXPECT_EQ(IPSkyLevel::Instance(), level.get());
    EXPECT_EQ(IPWeaponsLevel::GetInstance(), level.get());
    EXPECT_STREQ(level->GetClassName(), "CPLevel");
    EXPECT_EQ(level->GetLevelIndex(), 0);
    EXPECT_EQ(level->cameraMode, 0);
    EXPECT_EQ(level->sideCameraSign, 1.0f);
    EXPECT_EQ(level->cameraDistance, 7.0f);
    EXPECT_EQ(level->cameraHeight, 2.0f);
    EXPECT_EQ(level->levelSizeX, 10.0f);
    EXPECT_EQ(level->levelSizeY, 10.0f);
    EXPECT_EQ(level->fov1, 50.0f);
    EXPECT_EQ(level->fov2, 50.0f);
    EXPECT_EQ(level->rollingMode, 1);
    EXPECT_EQ(level->playerModelName, "zil_130_");
    EXPECT_FALSE(level->GetSpline());
    for (const auto& group : level->trafficSlots)
        EXPECT_TRUE(std::all_of(std::begin(group), std::end(group), SlotEmpty));
    EXPECT_TRUE(SlotEmpty(level->chaseSlot));
    EXPECT_TRUE(std::all_of(std::begin(level->truckSlots), std::end(level->truckSlots), SlotEmpty));
    EXPECT_TRUE(std::all_of(std::begin(level->fighterSlots), std::end(level->fighterSlots), SlotEmpty));
    EXPECT_STREQ(level->FormatNumber(2.5f), "2.500");

    // The checkpoint cursor is always a valid position: the end of the empty
    // list, then the first checkpoint once the list is filled.
    EXPECT_TRUE(level->missionCheckpointCursor == level->missionCheckpoints.end());
    // Filling the list alone does not move the cursor; RewindMissionCheckpoints is what points it
    // at the first entry.
    level->missionCheckpoints.push_back(MissionCheckpoint{"01", 1, nullptr, 90, 8, false});
    level->RewindMissionCheckpoints();
    EXPECT_EQ(level->missionCheckpointCursor->number, 1);

    // Destroying the level clears every registration made by the constructor, so no interface
    // hands out a freed level.
    level.reset();
    EXPECT_EQ(GetLevel(), nullptr);
    EXPECT_EQ(GetRenderLevel(), nullptr);
    EXPECT_EQ(IPPhysicsLevel::GetInstance(), nullptr);
    EXPECT_EQ(IPSkyLevel::Instance(), nullptr);
    EXPECT_EQ(IPWeaponsLevel::GetInstance(), nullptr);
}

TEST(Level, TheSkyReadsTheViewerAndLightsTheSun)
{
    CPLevel level;
    IPSkyLevel& sky = level;
    D3DXVECTOR3 at;
    // With no view player set there is no position to give, so the call returns false.
    EXPECT_FALSE(sky.GetViewPlayerPosition(&at));
    SmartPtr<CPGameObject> viewer = new CPGameObject("viewer");
    viewer->SetPosition(D3DXVECTOR3(1, 2, 90));
    viewer->UpdateTransform();
    // viewPlayer is held as a raw pointer, so it is cleared below before the viewer's last
    // reference is dropped.
    level.viewPlayer = viewer.Get();
    ASSERT_TRUE(sky.GetViewPlayerPosition(&at));
    EXPECT_FLOAT_EQ(at.z, 90);
    level.startDirection = {0, -1, 0};
    EXPECT_FLOAT_EQ(sky.GetPlayerForward().y, -1);
    level.levelStopped = 1;
    EXPECT_TRUE(sky.IsStopped());

    // The one colour fills both the diffuse and specular parts, alpha included, as the checks on
    // Diffuse.g, Specular.b and Diffuse.a show.
    sky.SetSunLight({0, 0, -1}, {0.5f, 0.25f, 0.125f, 0});
    EXPECT_FLOAT_EQ(level.sunLight.Direction.z, -1);
    EXPECT_FLOAT_EQ(level.sunLight.Diffuse.g, 0.25f);
    EXPECT_FLOAT_EQ(level.sunLight.Specular.b, 0.125f);
    EXPECT_FLOAT_EQ(level.sunLight.Diffuse.a, 0);
    sky.SubmitSunLight(); // no renderer: nothing to queue into
    level.viewPlayer = nullptr;
    viewer = nullptr;
    IPMMObject::DeletePending();
}

TEST(Level, CarsCountStaysWithinTheSlots)
{
    CPLevel level;
    const struct {
        std::int32_t given, kept;
    } cases[] = {{-5, 0}, {0, 0}, {500, 500}, {1000, 1000}, {1001, 1000}, {INT32_MAX, 1000}};
    for (const auto& c : cases) {
        level.SetCarsCount(c.given);
        EXPECT_EQ(level.GetCarsCount(), c.kept) << c.given;
    }
}

namespace {

// Tick is the updater's target, so updates counts how many kernel passes called into the level.
struct CountingLevel : CPLevel {
    int updates = 0;
    void Tick() { ++updates; }
};

} // namespace

TEST(Level, DestroyedLevelLeavesNoTaskCallingIt)
{
    PendingSweep sweep;
    kvtest::GlobalsGuard globals;
    g_bAppActive = true;
    {
        CPTaskManager kernel;
        bool quit = false;
        auto* level = new CountingLevel();
        level->levelUpdater = new CPObjUpdater(0, level, &CountingLevel::Tick);
        level->levelUpdater->SetPriority(500);
        ASSERT_TRUE(kernel.AddTask(SmartPtr<IPTask>(level->levelUpdater.Get())));
        kernel.RunPass(quit);
        EXPECT_EQ(level->updates, 1);

        // Destroying the level has to take its updater out of the kernel, since the next pass
        // would otherwise call Tick on freed memory; the empty task list after that pass shows it
        // was removed.
        delete level; // without a level stop first
        EXPECT_EQ(GetLevel(), nullptr);
        kernel.RunPass(quit); // would call the freed level
        EXPECT_TRUE(kernel.ActiveTasks().empty());
    }
}

TEST(Level, NearPlayerSquare)
{
    PendingSweep sweep;
    CPLevel level;
    const LevelRayQuery query = Segment({0, 0, 0}, {1, 0, 0}, 20);
    EXPECT_FALSE(level.IsNearPlayer(query)); // no player vehicle: never near

    // The segment runs from x 0 to 20 along y 0. The cases fit a square band 10 wide around it
    // with its edges included: x from -10 to 30 and y from -10 to 10, so (-9,0) and (30,10) are
    // near while (-11,0), (31,0) and (10,15) are not.
    const struct {
        D3DXVECTOR3 player;
        bool near;
    } cases[] = {
        {{10, 15, 0}, false}, {{10, 5, 0}, true},  {{-9, 0, 0}, true},   {{-11, 0, 0}, false},
        {{30, 10, 0}, true},  {{31, 0, 0}, false}, {{10, -10, 0}, true},
    };
    for (const auto& c : cases) {
        level.player = PlayerObject(c.player);
        EXPECT_EQ(level.IsNearPlayer(query), c.near) << c.player.x << "," << c.player.y;
    }
    // A diagonal segment passes the square's corner region only along its line.
    const LevelRayQuery diagonal = Segment({0, 0, 0}, {0.70710677f, 0.70710677f, 0}, 40);
    // The diagonal ends at about (28.3,28.3). (20,-2) lies 22/√2, about 15.6, from the line y = x
    // and is not near; (20,10) lies 10/√2, about 7.1, from it and is near, though both are inside
    // the segment's box grown by 10.
    level.player = PlayerObject({20, -2, 0});
    EXPECT_FALSE(level.IsNearPlayer(diagonal));
    level.player = PlayerObject({20, 10, 0});
    EXPECT_TRUE(level.IsNearPlayer(diagonal));
}

TEST(Level, RayTestsChooseTheirObjects)
{
    PendingSweep sweep;
    CPLevel level;
    level.levelTree = new CPLevelBranch();
    level.levelTree->SetObjects({BoxObject("tree", {30, 0, 0})});
    level.levelTree->Build();
    level.levelObjects.push_back(BoxObject("levelObject", {20, 0, 0}));
    level.fighterSlots[0].vehicle = BoxObject("fighter", {10, 0, 0});
    // Index 1 is past fighterCount, so this fighter at 8 is never met, though it would be the
    // nearest hit.
    level.fighterSlots[1].vehicle = BoxObject("idleFighter", {8, 0, 0}); // beyond fighterCount
    level.fighterCount = 1;
    level.chaseSlot.vehicle = BoxObject("chase", {5, 0, 0});
    level.truckSlots[2].vehicle = BoxObject("truck", {15, 0, 0});
    level.truckSlots[2].vehicle->SetVisible(false);
    level.boxes.push_back(BoxObject("box", {12, 0, 0}));

    const struct {
        const char* name;
        D3DXVECTOR3 player;
        std::int32_t quadLevels;
        bool enemies; // RayTestEnemies, else RayTestPlayer
        const char* hit;
        float distance;
    } cases[] = {
        // Far from the player only the tree counts; the chase car never does.
        {"enemies, far", {0, 500, 0}, 0, true, "tree", 30},
        {"enemies, near", {0, 0, 0}, 0, true, "fighter", 10},
        {"enemies, no tree", {0, 500, 0}, 1, true, nullptr, 100},
        {"player, far", {0, 500, 0}, 0, false, "tree", 30},
        {"player, near", {3, 5, 0}, 0, false, "box", 12},
        {"player, on the segment", {3, 0, 0}, 0, false, "PLAYER", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuadLevels quad(c.quadLevels);
        level.player = PlayerObject(c.player);
        LevelRayQuery query = Segment({-1, 0, 0}, {1, 0, 0}, 100);
        // A hit is expected exactly when the case names an object; otherwise distance stays 100
        // and hitVector stays zero.
        const bool hit = c.enemies ? level.RayTestEnemies(query) : level.RayTestPlayer(query);
        EXPECT_EQ(hit, c.hit != nullptr);
        if (c.hit) {
            EXPECT_EQ(query.hitObject->GetName(), c.hit);
        }
        // Distance runs from the start at x -1 to the near face, and each box is 1 wide on each
        // side of its centre: the box at 12 is met at x 11, a distance of 12.
        EXPECT_FLOAT_EQ(query.distance, c.distance);
        EXPECT_EQ(query.endPoint, D3DXVECTOR3(-1 + c.distance, 0, 0));
        // The face met from the left points to -x.
        EXPECT_EQ(query.hitVector, c.hit ? D3DXVECTOR3(-1, 0, 0) : D3DXVECTOR3(0, 0, 0));
    }

    // Slots without a vehicle (a model that did not load) are passed over.
    level.fighterSlots[0].vehicle = nullptr;
    level.player = PlayerObject({0, 0, 0});
    LevelRayQuery query = Segment({-1, 0, 0}, {1, 0, 0}, 100);
    EXPECT_TRUE(level.RayTestEnemies(query));
    // Without the fighter neither the box at 12 nor the hidden truck at 15 is met, so the
    // levelObject at 20 is the nearest hit, ahead of the tree at 30.
    EXPECT_EQ(query.hitObject->GetName(), "levelObject");
}

TEST(Level, RayTestCarsStopsAtTheFirstCar)
{
    PendingSweep sweep;
    CPLevel level;
    SmartPtr<CPGameObject> view = BoxObject("view", {2, 0, 0});
    level.viewPlayer = view.Get();
    // The null entry between the two cars is passed over without a hit or a fault.
    level.racingCars = {BoxObject("far", {40, 0, 0}), nullptr, BoxObject("near", {20, 0, 0})};
    LevelRayQuery query = Segment({0, 0, 0}, {1, 0, 0}, 100);
    EXPECT_TRUE(level.RayTestCars(query));
    EXPECT_EQ(query.hitObject->GetName(), "far"); // in list order, not by distance
    // The far box's near face at x 39, its centre 40 less 1, is where the query ends.
    EXPECT_EQ(query.endPoint, D3DXVECTOR3(39, 0, 0));

    level.racingCars.clear();
    query = Segment({0, 0, 0}, {1, 0, 0}, 100);
    EXPECT_TRUE(level.RayTestCars(query));
    // With an empty racingCars list the view player is the one car tested.
    EXPECT_EQ(query.hitObject->GetName(), "view");
    level.viewPlayer = nullptr;
    query = Segment({0, 0, 0}, {1, 0, 0}, 100);
    EXPECT_FALSE(level.RayTestCars(query));
    // With no car at all there is no hit and the end point lies at the segment's full length, x
    // 100.
    EXPECT_EQ(query.endPoint, D3DXVECTOR3(100, 0, 0));
}

TEST(Level, SphereWedgeAndBoxQueries)
{
    PendingSweep sweep;
    CPLevel level;
    SmartPtr<CPGameObject> shared = BoxObject("shared", {0, 0, 0});
    level.levelTree = new CPLevelBranch();
    level.levelTree->SetObjects({shared, BoxObject("treeOnly", {50, 0, 0})});
    level.levelTree->Build();
    level.levelObjects = {shared, BoxObject("listed", {3, 0, 0})};

    std::vector<SmartPtr<CPGameObject>> found;
    level.FindObjectsInSphere(D3DXVECTOR3(0, 0, 0), 3, found);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"shared"})); // no player: the tree only

    level.player = PlayerObject({1, 15, 0});
    found.clear();
    level.FindObjectsInSphere(D3DXVECTOR3(0, 0, 0), 3, found);
    // The player is outside the sphere and more than 3 + 10 away in y.
    EXPECT_EQ(Names(found), (std::vector<std::string>{"shared"}));
    level.player = PlayerObject({1, 2, 0});
    found.clear();
    level.FindObjectsInSphere(D3DXVECTOR3(0, 0, 0), 3, found);
    // With a player near, the results come in this order: the tree's, then the player, then the
    // listed objects, so shared appears twice because nothing removes duplicates.
    EXPECT_EQ(Names(found), (std::vector<std::string>{"shared", "PLAYER", "shared", "listed"}));
    {
        QuadLevels quad(1);
        found.clear();
        level.FindObjectsInSphere(D3DXVECTOR3(0, 0, 0), 3, found);
        // With g_nQuadLevels at 1 the tree part is left out and only the player and the listed
        // objects remain.
        EXPECT_EQ(Names(found), (std::vector<std::string>{"PLAYER", "shared", "listed"}));
    }

    // Between x > 0 and y < 0: lines (1, 0, 0) and (0, 1, 0).
    level.extraObjects = {BoxObject("a", {5, -5, 0}), BoxObject("b", {-5, -5, 0}), BoxObject("c", {5, 5, 0})};
    found.clear();
    level.FindObjectsBetweenLines(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), found);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"a"}));

    shared->SetCollision(false);
    std::vector<CPOrientedBox> boxes;
    level.CollectCollisionBoxes(boxes);
    ASSERT_EQ(boxes.size(), 1u); // treeOnly; shared does not collide
    // Only tree objects that still collide give boxes: treeOnly, centred at 50 and 1 wide on each
    // side, so its minimum corner is (49,-1,-1); the listed object gives none.
    EXPECT_EQ(boxes[0].worldMin, D3DXVECTOR3(49, -1, -1));
}

TEST(Level, MovingBackwards)
{
    CPLevel level;
    const struct {
        float heading, lineAngle;
        bool reversed, backwards;
    } cases[] = {
        {3.2f, 0, false, true}, {1.5f, 0, false, false}, {0, 0, true, true},         {4.8f, 0, false, false},
        {1.6f, 0, false, true}, {-3.0f, 0, false, true}, {0.5f, 6.0f, false, false},
    };
    // Backwards when the heading differs from the line by more than a quarter turn once folded:
    // 1.5 is not, 1.6 is, 4.8 folds to about -1.48 and is not, and 0.5 against 6.0 differs by
    // -5.5, which folds to about 0.78 and is not; reversed turns a zero difference into backwards.
    for (const auto& c : cases) {
        level.playerSplineAngle = c.heading;
        level.nearestLineAngle = c.lineAngle;
        level.reversed = c.reversed;
        EXPECT_EQ(level.IsPlayerMovingBackwards(), c.backwards) << c.heading << " " << c.lineAngle;
    }
    // Headings far out are folded, not stepped through one turn at a time.
    level.playerSplineAngle = 1e30f;
    // Only ending matters here; the result for a heading this large is not checked.
    level.IsPlayerMovingBackwards();
    level.playerSplineAngle = INFINITY;
    EXPECT_FALSE(level.IsPlayerMovingBackwards());
}

TEST(Level, BlurVelocityNeedsARunningPlayer)
{
    PendingSweep sweep;
    CPLevel level;
    D3DXVECTOR3 velocity(9, 9, 9);
    // With no player there is no velocity to give; the vector is not checked on failure.
    EXPECT_FALSE(level.GetBlurVelocity(&velocity));
    level.player = PlayerObject({0, 0, 0});
    EXPECT_TRUE(level.GetBlurVelocity(&velocity));
    EXPECT_EQ(velocity, D3DXVECTOR3(0, 0, 0)); // no car: standing still
    // Level index 12 and a stopped level also refuse blur, even with a player present.
    level.levelIndex = 12;
    EXPECT_FALSE(level.GetBlurVelocity(&velocity));
    level.levelIndex = 3;
    level.levelStopped = 1;
    EXPECT_FALSE(level.GetBlurVelocity(&velocity));
}

TEST(Level, ContactsFlagDrivenVehiclesAndRestartTheSlam)
{
    PendingSweep sweep;
    playertest::SoundTable sounds;
    IPCarSoundCache::SetInstance(&sounds);
    auto level = std::make_unique<CPLevel>();
    IPPhysicsLevel& contacts = *level;
    // With no slam sound in the cache, PlaySlam does nothing and does not fail.
    contacts.PlaySlam(); // no such sound: nothing

    SmartPtr<CPPlayer> vehicle = new CPPlayer();
    SmartPtr<CPGameObject> wall = new CPGameObject("wall");
    // Flagging a plain object or null leaves the vehicle's impactSoundRule unset; only the call
    // with the vehicle itself sets it.
    contacts.SetImpactFlag(wall.Get());
    contacts.SetImpactFlag(nullptr);
    EXPECT_FALSE(vehicle->impactSoundRule);
    contacts.SetImpactFlag(vehicle.Get());
    EXPECT_TRUE(vehicle->impactSoundRule);

    playertest::RecordingSound& slam = sounds.Add("slam");
    contacts.PlaySlam();
    // A slam that is not playing is stopped, rewound and played, three calls in that order.
    EXPECT_EQ(slam.calls, (std::vector<std::string>{"stop", "rewind", "play"}));
    contacts.PlaySlam(); // still playing: left alone
    EXPECT_EQ(slam.calls.size(), 3u);
    slam.playing = false;
    contacts.PlaySlam();
    // Once it has stopped playing, the next slam replays it, adding another three calls.
    EXPECT_EQ(slam.calls.size(), 6u);
    level.reset();
    // The sound table is a local here, so the cache's instance is cleared before the table goes
    // out of scope.
    IPCarSoundCache::SetInstance(nullptr);
}
