// The level's per-frame step: fixed steps and clamped countdowns, the follow
// camera's targets, the sound listener, the mission timer and the HUD's
// "time", the fighters' count, levels missing their parts, and long runs
// that stay finite and repeat bit for bit.
#include "LevelPlaySupport.h"
#include "RoadCheckSupport.h"

#include "Level/LevelListener.h"
#include "Level/Limits.h"
#include "TestSupport/WatchdogSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace leveltest;

namespace {

constexpr float STEP = CPPlayer::FIXED_STEP;

class RecordingListener : public IPLevelListener {
public:
    RecordingListener() { SetInstance(this); }
    ~RecordingListener() { SetInstance(nullptr); }
    void SetListenerPosition(const D3DXVECTOR3& position, const D3DXVECTOR3&) override
    {
        calls.push_back("position");
        this->position = position;
    }
    void SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top) override
    {
        calls.push_back("orientation");
        this->front = front;
        this->top = top;
    }
    std::vector<std::string> calls;
    D3DXVECTOR3 position, front, top;
};

class LevelUpdate : public LevelPlay {
protected:
    // A level of the parts the test needs: a player that the camera follows,
    // the camera, and an idle queue.
    CPLevel& Bare()
    {
        level = std::make_unique<CPLevel>();
        level->player = PlayerObject(D3DXVECTOR3(10, 20, 1));
        level->viewPlayer = level->player.Get();
        level->rollingMode = 0;
        level->cameraSequence = std::make_unique<CPCameraSequence>();
        level->camera = new CPCamera();
        return *level;
    }

    // A playing level made in memory from the seed: paths and lanes, 2 x 6
    // traffic cars, the chase car, the lead truck, the convoy, three
    // fighters, the minimap, the intro shots.
    CPLevel& Playing(std::uint32_t seed)
    {
        plat::SRand(seed);
        CPLevel& l = Bare();
        l.levelIndex = 10;
        auto path = [](float y) {
            CPFile file("path", false);
            leveltest::Load(file, PathRecord("p", {Straight(D3DXVECTOR3(-300, y, 0), D3DXVECTOR3(300, y, 0))}));
            SmartPtr<CPSpline> spline = new CPSpline();
            std::string fault;
            EXPECT_TRUE(spline->ReadPath(file, fault)) << fault;
            return spline;
        };
        l.pathSpline = path(-20);
        for (int g = 0; g < 2; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                l.laneSplines[g][lane] = path((g ? -4.0f : 4.0f) * float(lane + 1));
                l.laneDirection[g][lane] = g ? -1.0f : 1.0f;
            }
        l.splineCursor = l.pathSpline->firstLine;
        l.minimap = new CPMiniMap();
        l.minimap->SetMarkerModel(MarkerModel());
        l.SetCarsCount(6);
        l.laneCount = 2;
        l.PlaceTraffic(0);
        l.PlaceTraffic(1);
        const D3DXQUATERNION identity(0, 0, 0, 1);
        l.SpawnChaseCar("uaz", D3DXVECTOR3(40, 8, 0), identity);
        l.SpawnTruck("truck", D3DXVECTOR3(0, -20, 0), identity);
        l.SpawnLongTruck(D3DXVECTOR3(60, -20, 0), identity);
        for (int i = 0; i < 3; ++i) {
            l.SpawnFighter("buggy", D3DXVECTOR3(100.0f + 20.0f * float(i), -20, 0), identity, i, 1.5f, 3.0f);
            ++l.fighterCount;
        }
        l.missionTimed = 1;
        l.missionTime = 600.0f;
        l.QueueIntroShots();
        return l;
    }

    // Every value a run leaves behind, for bit-for-bit comparison.
    std::vector<float> State() const
    {
        std::vector<float> out;
        auto object = [&](const CPGameObject* o) {
            if (!o) return;
            const D3DXVECTOR3& p = o->GetPosition();
            const D3DXQUATERNION& q = o->GetOrientation();
            out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w, o->GetLife()});
        };
        auto slot = [&](const LevelVehicleSlot& s) {
            object(s.vehicle.Get());
            out.insert(out.end(), {s.distance, s.pitch, s.yaw, s.speed, s.lateralOffset, s.wobblePhase, s.wobbleRate,
                                   float(s.lane), s.laneChangeTimer, s.offsetWeight, s.truckState[0],
                                   float(s.dying), float(s.active)});
        };
        for (const auto& group : level->trafficSlots)
            for (const auto& s : group)
                if (s.vehicle) slot(s);
        slot(level->chaseSlot);
        for (const auto& s : level->truckSlots)
            slot(s);
        for (const auto& s : level->fighterSlots)
            slot(s);
        object(level->player.Get());
        const CPCamera& c = *level->camera;
        for (const D3DXVECTOR3* v : {&c.eye, &c.lookAt, &c.up, &c.followTarget})
            out.insert(out.end(), {v->x, v->y, v->z});
        const CPPerspectiveCamera& r = *c.renderCamera1;
        for (const D3DXVECTOR3* v : {&r.GetEye(), &r.GetTarget(), &r.GetUp()})
            out.insert(out.end(), {v->x, v->y, v->z});
        out.insert(out.end(), {c.distance, c.pitch, c.smoothedHeading, level->cameraAngle, level->cameraDistance,
                               level->nearestLineAngle, level->nearestLineDistance, level->levelTime,
                               level->missionTime, level->playerSplineAngle});
        return out;
    }
};

} // namespace

TEST_F(LevelUpdate, FixedStepsUseTheWholeFrameCountdownsTheClampedOne)
{
    CPLevel& l = Bare();
    l.successCountdown = 1.0f;
    Frame(0.25f);
    EXPECT_NEAR(l.player->GetImpactTimer(), 15 * STEP, 1e-5f); // 15 fixed steps
    EXPECT_LT(l.stepAccumulator, STEP);
    EXPECT_NEAR(l.successCountdown, 0.9f, 1e-6f);
    EXPECT_NEAR(l.levelTime, 0.1f, 1e-6f);

    // The remainder waits for the next frame; rolling levels take no steps.
    Frame(0.01f);
    EXPECT_NEAR(l.stepAccumulator, 0.01f, 1e-5f);
    l.rollingMode = 1;
    const float before = l.player->GetImpactTimer();
    Frame(0.25f);
    EXPECT_EQ(l.player->GetImpactTimer(), before);
}

// Frames longer than a second of fixed steps (a hitch, a script's tempo of
// 1e30, an endless frame): at most MAX_PLAYER_STEPS_PER_UPDATE steps run and
// the time left is dropped; a step too small to take anything off ends the
// stepping at once. Below the bound the remainder waits for the next frame.
TEST_F(LevelUpdate, FixedStepsStopAtTheirBoundAndDropTheRest)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float dt;
        int steps;
        float remainder;
    } cases[] = {
        {0.25f, 15, -1},
        {60.5f * STEP, 60, 0.5f * STEP},
        {20.0f, MAX_PLAYER_STEPS_PER_UPDATE, 0},
        {1e28f, 0, 0},
        {inf, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        CPLevel& l = Bare();
        {
            kvtest::Watchdog watchdog("a level frame");
            Frame(c.dt);
        }
        EXPECT_NEAR(-l.player->firstMount.cadenceTimer, float(c.steps) * STEP, 1e-4f);
        if (c.remainder >= 0) {
            EXPECT_NEAR(l.stepAccumulator, c.remainder, 1e-5f);
        }
        EXPECT_LT(l.stepAccumulator, STEP);
    }
}

TEST_F(LevelUpdate, ListenerOrientationFromHalfASecondPositionOnceASecond)
{
    RecordingListener listener;
    CPLevel& l = Bare();
    const std::vector<std::vector<std::string>> expected = {
        {}, {"orientation"}, {"orientation"}, {"orientation", "position"}, {}};
    D3DXVECTOR3 eye;
    for (std::size_t frame = 0; frame < expected.size(); ++frame) {
        listener.calls.clear();
        if (frame == 3) eye = l.camera->renderCamera1->GetEye(); // the eye the frame starts from
        Frame(0.3f);
        EXPECT_EQ(listener.calls, expected[frame]) << "frame " << frame + 1;
    }
    EXPECT_NEAR(l.listenerTimer, 0.3f, 1e-6f);
    EXPECT_EQ(listener.front, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(listener.top.z, 0.0f);
    EXPECT_NEAR(D3DXVec3Length(&listener.top), 1.0f, 1e-5f);
    EXPECT_EQ(listener.position, eye);

    // The camera straight above the vehicle: no direction, and no NaN.
    l.camera->renderCamera1->SetEye(l.player->GetPosition() + D3DXVECTOR3(0, 0, 5));
    l.camera->manualView = true;
    l.camera->eye = l.player->GetPosition() + D3DXVECTOR3(0, 0, 5);
    l.listenerTimer = 0.5f;
    Frame(0.0f);
    EXPECT_EQ(listener.top, D3DXVECTOR3(0, 0, 0));
}

TEST_F(LevelUpdate, FollowTargetAndDistanceBySubModeAndMode)
{
    struct Case {
        std::int32_t subMode, mode;
        float distanceDiv;
        float lift;           // above the vehicle, for a height of 3
        float distanceTarget; // speed 10, distance 7
        bool follows;
    } cases[] = {
        {1, 0, 2.0f, 2.0f, 12.0f, true}, {1, 2, 0.0f, 2.0f, 7.0f, true}, {0, 0, 2.0f, 3.0f, 7.0f, true},
        {0, 1, 0.0f, 3.0f, 7.0f, true},  {0, 2, 2.0f, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.subMode << "/" << c.mode << "/" << c.distanceDiv);
        CPLevel& l = Bare();
        l.cameraSubMode = c.subMode;
        l.cameraMode = c.mode;
        l.cameraDistanceDiv = c.distanceDiv;
        l.cameraDistance = l.cameraTargetDistance = 7.0f;
        l.cameraHeight = l.cameraTargetHeight = 3.0f;
        l.playerSpeed = 10.0f; // no car: the value stays
        l.camera->followTarget = D3DXVECTOR3(-1, -1, -1);
        Frame();
        const D3DXVECTOR3 p = l.player->GetPosition();
        if (c.follows) {
            EXPECT_EQ(l.camera->followTarget, D3DXVECTOR3(p.x, p.y, p.z + c.lift));
            EXPECT_FLOAT_EQ(l.camera->distanceTarget, c.distanceTarget);
        } else {
            EXPECT_EQ(l.camera->followTarget, D3DXVECTOR3(-1, -1, -1));
        }
        EXPECT_TRUE(std::isfinite(l.camera->renderCamera1->GetEye().x));
    }
}

// The follow camera's angle is degrees, as the car's description gives it:
// the eye looks down on the followed point from that angle over the
// horizontal.
TEST_F(LevelUpdate, FollowCameraAngleIsDegrees)
{
    for (float degrees : {0.0f, 12.0f, 18.0f, 45.0f}) {
        SCOPED_TRACE(degrees);
        CPLevel& l = Bare();
        l.cameraAngle = l.cameraTargetAngle = degrees;
        l.cameraAngleDiv = 4.0f;
        Frame();
        EXPECT_NEAR(l.camera->elevation, degrees * PI / 180.0f, 1e-6f);
        const D3DXVECTOR3 offset = l.camera->renderCamera1->GetEye() - l.camera->followTarget;
        EXPECT_NEAR(std::atan2(offset.z, std::hypot(offset.x, offset.y)) * 180.0f / PI, degrees, 0.01f);
    }
}

TEST_F(LevelUpdate, MissionTimerRunsOutByLevel)
{
    StartScripts();
    for (std::int32_t index : {3, 11}) {
        SCOPED_TRACE(index);
        CPLevel& l = Bare();
        l.levelIndex = index;
        l.levelModel = BoxObject("level", D3DXVECTOR3(0, 0, 0));
        l.levelModel->SetOwnerScript(scripts->GetScript("gamemenu").Get());
        l.missionTimed = 1;
        l.missionTime = 0.05f;
        ClearLogs();
        Frame(0.5f); // clamped to 0.1
        EXPECT_EQ(Log("game_interface").front(), "time(0)");
        EXPECT_EQ(l.missionTimed, 0);
        if (index == 11) {
            EXPECT_EQ(l.levelWon, 1);
            EXPECT_TRUE(Log("gamemenu").empty());
        } else {
            EXPECT_EQ(l.levelFailed, 0);
            EXPECT_EQ(Captions(), std::vector<std::string>{"mission3_next"});
            EXPECT_EQ(Log("gamemenu"), std::vector<std::string>{"time_out()"});
        }
        l.levelModel->SetOwnerScript(nullptr);
    }

    // While a cut-scene plays the mission clock stands and says nothing.
    CPLevel& l = Bare();
    l.missionTimed = 1;
    l.missionTime = 20.0f;
    l.QueueIntroShots();
    l.cameraSequence->AddShot(5.0f, nullptr, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 0,
                              60, "", false);
    l.cameraSequence->Start();
    ClearLogs();
    Frame();
    EXPECT_EQ(l.missionTime, 20.0f);
    EXPECT_TRUE(Log("game_interface").empty());
}

TEST_F(LevelUpdate, CheckpointTimePostedSaturatedAlsoDuringCutScenes)
{
    StartScripts();
    struct Case {
        float timer;
        const char* posted;
        bool fails;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), "time(0)", false},
        {1e12f, "time(2147483647)", false},
        {-3.7f, "time(-3)", true},
        {12.9f, "time(12)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posted);
        CPLevel& l = Bare();
        MissionCheckpoint record;
        record.object = BoxObject("chk", D3DXVECTOR3(500, 500, 0));
        record.timer = c.timer;
        l.missionCheckpoints.push_back(record);
        l.currentCheckpointObject = l.missionCheckpoints.front().object;
        l.currentCheckpointRecord = &l.missionCheckpoints.front();
        // A cut-scene: the countdown stands, "time" still goes out.
        l.cameraSequence->AddShot(5.0f, nullptr, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 0,
                                  60, "", false);
        l.cameraSequence->Start();
        ClearLogs();
        Frame();
        EXPECT_EQ(Log("game_interface").front(), c.posted);
        EXPECT_EQ(l.levelFailed, c.fails ? 1 : 0);
        if (!std::isnan(c.timer)) {
            EXPECT_EQ(l.currentCheckpointRecord->timer, c.timer);
        }
    }
}

TEST_F(LevelUpdate, FightersDownCountEmptySlotsAndClearTheFirstFiveMarkers)
{
    struct Case {
        int activeFighter; // -1: none active
        bool won;
    } cases[] = {{-1, true}, {6, false}};
    for (const Case& c : cases) {
        CPLevel& l = Bare();
        l.levelIndex = 8;
        l.minimap = new CPMiniMap();
        l.minimap->SetMarkerModel(MarkerModel());
        l.fighterCount = 7;
        for (int i = 0; i < 7; ++i) {
            if (i == 3) continue; // a model that failed to load
            l.fighterSlots[i].vehicle = BoxObject("buggy", D3DXVECTOR3(50.0f * float(i), 0, 0));
            l.fighterSlots[i].active = i == c.activeFighter ? 1 : 0;
        }
        for (int m = 2; m < CPMiniMap::MARKERS; ++m)
            l.minimap->SetMarkerObject(l.player.Get(), m);
        Frame();
        EXPECT_EQ(l.levelWon, c.won ? 1 : 0);
        for (int m = 2; m < CPMiniMap::MARKERS; ++m)
            EXPECT_FALSE(l.minimap->GetTrackedObject(m)) << m;
    }
    // Mission 8 without fighters is won at once.
    CPLevel& l = Bare();
    l.levelIndex = 8;
    Frame();
    EXPECT_EQ(l.levelWon, 1);
}

TEST_F(LevelUpdate, LevelsMissingTheirPartsStillRun)
{
    struct Case {
        const char* name;
        void (*strip)(CPLevel&);
    } cases[] = {
        {"nothing at all", nullptr},
        {"no camera", [](CPLevel& l) { l.camera = nullptr; }},
        {"camera on nothing", [](CPLevel& l) { l.viewPlayer = nullptr; }},
        {"no player", [](CPLevel& l) {
             l.viewPlayer = nullptr;
             l.player = nullptr;
         }},
        {"no queue", [](CPLevel& l) { l.cameraSequence.reset(); }},
        {"in-car camera", [](CPLevel& l) { l.SetCameraMode(2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPLevel& l = Playing(3);
        if (c.strip)
            c.strip(l);
        else
            level = std::make_unique<CPLevel>();
        Frames(30, 0.05f);
        EXPECT_TRUE(std::isfinite(level->playerSplineAngle));
        EXPECT_TRUE(std::isfinite(level->nearestLineAngle));
        if (level->camera) {
            EXPECT_TRUE(std::isfinite(level->camera->renderCamera1->GetEye().x));
        }
    }

    // A level that failed to load runs as well.
    level = std::make_unique<CPLevel>();
    EXPECT_FALSE(level->InitLevel("level4", false, false, 6, false, 2, 30.0f));
    Frames(30);
    // Mission 9 without boxes to protect has nothing left to protect.
    CPLevel& nine = Bare();
    nine.levelIndex = 9;
    Frame();
    EXPECT_EQ(nine.levelFailed, 1);
}

TEST_F(LevelUpdate, LongRunsStayFiniteAndRepeatBitForBit)
{
    auto run = [&](std::uint32_t seed) {
        CPLevel& l = Playing(seed);
        auto driven = [&l] {
            std::vector<const LevelVehicleSlot*> slots{&l.trafficSlots[0][0], &l.trafficSlots[1][0], &l.chaseSlot};
            for (const auto& s : l.truckSlots)
                if (s.vehicle) slots.push_back(&s);
            for (int i = 0; i < l.fighterCount; ++i)
                slots.push_back(&l.fighterSlots[i]);
            return slots;
        };
        std::vector<float> start;
        for (const LevelVehicleSlot* s : driven())
            start.push_back(s->distance);
        plat::SRand(seed);
        // Frame times of a real loop: mostly 1/60 s, now and then a hitch.
        for (int frame = 0; frame < 1800; ++frame)
            Frame(frame % 97 == 0 ? 0.2f : (frame % 13 == 0 ? 1.0f / 30.0f : 1.0f / 60.0f));
        // Every kind of opponent has been on the move.
        const std::vector<const LevelVehicleSlot*> after = driven();
        EXPECT_EQ(after.size(), 11u); // two cars, the chase car, five trucks, three fighters
        for (std::size_t i = 0; i < after.size() && i < start.size(); ++i)
            EXPECT_NE(after[i]->distance, start[i]) << i;
        return State();
    };
    const std::vector<float> first = run(11);
    for (float value : first)
        ASSERT_TRUE(std::isfinite(value));
    EXPECT_FALSE(level->IsCameraSequencePlaying()); // the intro has played
    ExpectAllOnTheirRoads(*level);
    const std::vector<float> second = run(11);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}
