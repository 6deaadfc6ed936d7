// The vehicles the level drives along its splines: traffic and the chase car
// on the lanes, trucks and fighters on the course path, one frame at a time,
// against a real player car.
#include "LevelTestSupport.h"
#include "PlayerTestSupport.h"
#include "RoadCheckSupport.h"

#include "Render/PPerspectiveCamera.h"
#include "Script/ScriptApi.h"
#include "Weapons/PShot.h"
#include "World/RotationQuat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

using namespace playertest;

namespace {

using leveltest::PI;
// Spacing in y between neighbouring lanes; LaneY multiplies it by the lane index.
constexpr float LANE_GAP = 2.5f;
// The lanes and the path run along x from here; a distance d lies at
// x = X0 + d * 300 / 270 (the straight segment's length is its chord to 0.9).
constexpr float X0 = -150.0f;
// The course path runs at y = 40, clear of both lane groups: group 0 spans y 0 to -7.5 and group 1
// spans -30 to -22.5.
constexpr float PATH_Y = 40.0f;

// While set, each vehicle MakeVehicle builds is handed to this script. The tests set it just
// before creating the vehicles whose script calls they read through Log("opponent").
CPLuaScript* g_owner = nullptr;
// The vehicles made for g_owner, which hold a reference of its script.
std::vector<SmartPtr<CPGameObject>> g_owned;

// A vehicle 4 long and 2 wide with two wheels; it belongs to g_owner.
// Lanes of group 0 run towards -x with lane 0 on the left (+y), those of
// group 1 towards +x with lane 0 on the left (-y).
float LaneY(std::int32_t group, std::int32_t lane)
{
    // Worked values: group 0 lane 3 gives -7.5; group 1 lane 0 gives -30 and lane 3 gives -22.5.
    return group == 0 ? -LANE_GAP * float(lane) : -30.0f + LANE_GAP * float(lane);
}

// Installed as the level's model maker in SetUp, so every CPLevel::LoadModel call ends here; the
// second argument is ignored. The wheels are named "w0" and "w1", which the wheel test looks up,
// and the dust puffs of a wreck appear at their positions.
SmartPtr<CPGameObject> MakeVehicle(const std::string& file, std::int32_t)
{
    SmartPtr<CPGameObject> vehicle = leveltest::BoxObject(file, D3DXVECTOR3(0, 0, 0));
    const CPOrientedBox box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 0.8f));
    vehicle->PartBoxes().assign(1, box);
    vehicle->SetBoundingBox(box);
    for (int w = 0; w < 2; ++w) {
        SmartPtr<CPGameObject> wheel = new CPGameObject("w" + std::to_string(w));
        wheel->SetPosition(D3DXVECTOR3(w ? 0.8f : -0.8f, -1.5f, -0.5f));
        vehicle->AddChild(wheel);
    }
    // Keeping the vehicle in g_owned lets TearDown deactivate it and run the scripts once more
    // before the fixture is torn down.
    if (g_owner) {
        vehicle->SetOwnerScript(g_owner);
        g_owned.push_back(vehicle);
    }
    // Computes the world transform now, so placement and box checks see the child wheels at their
    // final places.
    vehicle->UpdateTransform();
    return vehicle;
}

// Builds a single straight spline 300 long from X0 at height y and z 0. A read failure is reported
// through EXPECT_TRUE with its fault text, but the spline is still returned.
SmartPtr<CPSpline> Path(float y)
{
    CPFile file("path", false);
    leveltest::Load(file, leveltest::PathRecord("path", {leveltest::Straight(D3DXVECTOR3(X0, y, 0),
                                                                             D3DXVECTOR3(X0 + 300, y, 0))}));
    SmartPtr<CPSpline> spline = new CPSpline();
    std::string fault;
    EXPECT_TRUE(spline->ReadPath(file, fault)) << fault;
    return spline;
}

// Inverse of the mapping given above X0. Example: x = 100 gives (100 + 150) * 0.9 = 225, and 225 *
// 300 / 270 - 150 is 100 again.
float DistanceAt(float x)
{
    return (x - X0) * 0.9f;
}

// Takes the rotated local y axis, which is the second row of the D3DX matrix, and negates it.
// Vehicles therefore face their local -y, so an identity rotation looks along world -y.
D3DXVECTOR3 Forward(const CPGameObject& vehicle)
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &vehicle.GetOrientation());
    return D3DXVECTOR3(-m._21, -m._22, -m._23);
}

bool Finite(const D3DXVECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Contains(const std::vector<std::string>& log, const std::string& entry)
{
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// Counts the entries that begin with prefix; rfind(prefix, 0) can only match at position 0.
std::size_t Count(const std::vector<std::string>& log, const std::string& prefix)
{
    return std::size_t(
        std::count_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

// Runs the level's vehicle code directly, one call per frame, with a real player from PlayerWorld.
// Each test places vehicles through the helpers below and reads the results from slot fields,
// vehicle transforms and script logs.
class Opponents : public PlayerWorld {
protected:
    void SetUp() override
    {
        PlayerWorld::SetUp();
        // Set before MakeLevel, so any model the level loads comes from MakeVehicle.
        CPLevel::SetModelMaker(MakeVehicle);
        MakeLevel();
        level->viewPlayer = player.Get();
        // The highest lane the chase car may move to; ChaseCarChangesLanes shows a value above 3
        // still stops at lane 3.
        level->enemyTarget = 3;
        level->aiSpeedFactor = 1.0f;
        // A nonzero levelTime lets the first contact in a frame cost life; a damaging contact
        // resets it to 0, which blocks a second one in the same frame.
        level->levelTime = 1.0f;
        for (int lane = 0; lane < 4; ++lane) {
            level->laneSplines[0][lane] = Path(LaneY(0, lane));
            level->laneSplines[1][lane] = Path(LaneY(1, lane));
            // Group 0 runs with direction 1 and group 1 with -1. With the helpers' slot speed of
            // -1, group 0 moves backwards along its spline (towards -x) and group 1 moves forwards
            // (towards +x).
            level->laneDirection[0][lane] = 1.0f;
            level->laneDirection[1][lane] = -1.0f;
        }
        level->pathSpline = Path(PATH_Y);
        // Frame time used by the level code. The tests change it per case, so every test starts
        // from 0.1 s.
        g_fDeltaTime = 0.1f;
    }
    void TearDown() override
    {
        // The owner script lets go of what it was given.
        if (scripts) {
            for (const auto& vehicle : g_owned)
                vehicle->Deactivate();
            RunScripts();
        }
        g_owned.clear();
        g_owner = nullptr;
        // Removes MakeVehicle again so later fixtures do not build vehicles through this file's
        // maker.
        CPLevel::SetModelMaker(nullptr);
        PlayerWorld::TearDown();
    }

    // The logging scripts of the level tests; "opponent" is the owner script
    // the tests give their vehicles.
    void StartLevelScripts()
    {
        StartScripts(kvtest::DataDir() / "levels" / "scripts", {"main", "game_interface", "jeep"});
    }

    // A weapons system whose explosion row launches a plain tracer.
    void StartExplosions()
    {
        // Writes a one-row weapons.dat into a temporary Data folder. The chdir lasts only for
        // Start(), so the relative path resolves inside that folder. Spawned() later reports the
        // row's name, rocket_exp2, when a wreck explodes.
        folder = std::make_unique<kvtest::TempDir>();
        std::filesystem::create_directories(folder->Path() / "Data");
        std::ofstream(folder->Path() / "Data" / "weapons.dat")
            << "rocket_exp2 trasser player;400;5;0.06;t.tga;e.fx;103;none;none\n";
        kvtest::ScopedChdir in(folder->Path());
        weapons = std::make_unique<CPWeaponsSystem>();
        ASSERT_TRUE(weapons->Start());
    }

    void PutPlayer(const D3DXVECTOR3& position)
    {
        player->SetPosition(position);
        player->UpdateTransform();
    }
    // The player's contact radius and its grid cell as passed to the drive calls. A cell is 5
    // units, cut towards zero: x = 12 gives cell 2 and x = -4 gives cell 0.
    float PlayerRadius() const { return 2.0f; }
    std::int32_t PlayerCell(float v) const { return std::int32_t(v * 0.2f); }

    // A vehicle on the lane at x, driving as traffic does (direction factor -1).
    LevelVehicleSlot& LaneVehicle(LevelVehicleSlot& slot, std::int32_t group, std::int32_t lane, float x)
    {
        // Starts from a default slot, so dying flags, timers and offsets from an earlier case in
        // the same slot do not carry over.
        slot = LevelVehicleSlot();
        slot.vehicle = CPLevel::LoadModel("car.rdf", 20);
        slot.vehicle->Activate(200);
        slot.group = group;
        slot.lane = lane;
        slot.speed = -1.0f;
        slot.active = 1;
        // Contact radius and the largest sideways offset both 2 units; Chase narrows the offset
        // afterwards.
        slot.contactRadius = slot.maxOffset = 2.0f;
        slot.distance = DistanceAt(x);
        // The direction factor comes from the lane, and the height is 0, so lane vehicles sit on
        // the road.
        level->PlaceOnSpline(slot, *level->laneSplines[group][lane], level->laneDirection[group][lane], 0.0f);
        return slot;
    }
    LevelVehicleSlot& Traffic(std::int32_t index, std::int32_t lane, float x)
    {
        // Grows the car count just enough to include index, and never shrinks it. The slots used
        // are always those of group 0.
        level->SetCarsCount(std::max(level->GetCarsCount(), index + 1));
        return LaneVehicle(level->trafficSlots[0][index], 0, lane, x);
    }
    LevelVehicleSlot& Chase(std::int32_t lane, float x)
    {
        LevelVehicleSlot& slot = LaneVehicle(level->chaseSlot, 0, lane, x);
        // Caps the chase car's sideways offset at 0.4, well below the 2 used for traffic.
        slot.maxOffset = 0.4f;
        return slot;
    }
    // A truck or fighter on the path at x (direction factor -1 unless given).
    LevelVehicleSlot& PathVehicle(LevelVehicleSlot& slot, float x, float height, float speed = -1.0f)
    {
        slot = LevelVehicleSlot();
        slot.vehicle = CPLevel::LoadModel("truck.rdf", 20);
        slot.vehicle->Activate(200);
        slot.speed = speed;
        slot.active = 1;
        // Path vehicles start with offsetWeight 1; the truck test times how long it stays
        // positive.
        slot.offsetWeight = 1.0f;
        slot.contactRadius = 2.0f;
        slot.maxOffset = 0.2f;
        slot.fighterHeight = height;
        slot.distance = DistanceAt(x);
        // Unlike lane vehicles, the direction factor is -speed, so the default speed of -1 places
        // the vehicle with factor +1 at the given height.
        level->PlaceOnSpline(slot, *level->pathSpline, -speed, height);
        return slot;
    }

    // The chase car and traffic share DriveLaneVehicle. The only difference is the last argument,
    // false here and true in DriveTraffic; both pass the player's current cells and radius.
    void DriveChase()
    {
        const D3DXVECTOR3& p = player->GetPosition();
        level->DriveLaneVehicle(level->chaseSlot, level->chaseSlot.group, PlayerCell(p.x), PlayerCell(p.y),
                                PlayerRadius(), false);
    }
    void DriveTraffic(LevelVehicleSlot& slot)
    {
        const D3DXVECTOR3& p = player->GetPosition();
        level->DriveLaneVehicle(slot, slot.group, PlayerCell(p.x), PlayerCell(p.y), PlayerRadius(), true);
    }
    // With quiet set, the truck writes nothing to the HUD or to its owner script, as
    // TruckReportsUnlessQuiet checks.
    void Truck(LevelVehicleSlot& slot, bool quiet = false)
    {
        const D3DXVECTOR3& p = player->GetPosition();
        level->UpdateTruck(slot, PlayerCell(p.x), PlayerCell(p.y), PlayerRadius(), quiet);
    }
    void Fighter(LevelVehicleSlot& slot)
    {
        const D3DXVECTOR3& p = player->GetPosition();
        level->UpdateFighter(slot, PlayerCell(p.x), PlayerCell(p.y), PlayerRadius());
    }
};

// ---------------------------------------------------------------------------
// Lanes

TEST_F(Opponents, LaneVehiclesRunAtTheirLaneSpeed)
{
    // travelled is the change of slot.distance over all frames. Lane 0 moves 10 per second (10
    // frames of 0.1 s give -10). Lane 3 moves 5.5 per second. In the last case each 0.25 s frame
    // is counted as 0.1 s, so 4 frames give 0.4 s at 7 per second, -2.8 on lane 2.
    struct Case {
        std::int32_t lane;
        float direction, dt;
        int frames;
        float travelled; // change of distance
    } cases[] = {
        {0, 1.0f, 0.1f, 10, -10.0f}, // direction x speed = -1: backwards along the spline
        {3, 1.0f, 0.1f, 10, -5.5f},
        {0, -1.0f, 0.1f, 10, 10.0f},
        {2, 1.0f, 0.25f, 4, -2.8f}, // a long frame counts as 0.1 s
    };
    for (const Case& c : cases) {
        // The direction is set before Traffic places the car, because placement reads it; slot 0
        // is reused for every case.
        level->laneDirection[0][c.lane] = c.direction;
        LevelVehicleSlot& slot = Traffic(0, c.lane, 100.0f);
        const float start = slot.distance;
        const float startX = slot.vehicle->GetPosition().x;
        g_fDeltaTime = c.dt;
        for (int i = 0; i < c.frames; ++i)
            DriveTraffic(slot);
        EXPECT_NEAR(slot.distance - start, c.travelled, 1e-3f) << c.lane << " " << c.direction;
        const D3DXVECTOR3& p = slot.vehicle->GetPosition();
        EXPECT_NEAR(p.y, LaneY(0, c.lane), 1e-4f);
        // It looks where it goes.
        EXPECT_GT(Forward(*slot.vehicle).x * (p.x - startX), 0.0f);
        // The slot's cell is the truncated x * 0.2 of its final position, the same rule as
        // PlayerCell.
        EXPECT_EQ(slot.cellX, std::int32_t(p.x * 0.2f));
    }
}

TEST_F(Opponents, DistanceReadoutsOfChaseCarAndTruck)
{
    StartLevelScripts();
    // In chase mode the readout is not the raw gap: a gap of 250 shows 0 and a gap of 20 shows
    // 200. Outside chase mode the gap itself is shown. Life 40 is reported as 0.4, i.e. divided by
    // 100.
    struct Case {
        bool truck;
        float distance;
        bool chaseMode;
        const char* shown;
    } cases[] = {
        {false, 250.0f, true, "dist(0.000000)"},  {false, 20.0f, true, "dist(200.000000)"},
        {false, 20.0f, false, "dist(20.000000)"}, {true, 250.0f, true, "dist(0.000000)"},
        {true, 20.0f, true, "dist(200.000000)"},  {true, 37.5f, false, "dist(37.500000)"},
    };
    for (const Case& c : cases) {
        level->chaseMode = c.chaseMode ? 1 : 0;
        LevelVehicleSlot& slot = c.truck ? PathVehicle(level->truckSlots[0], 0.0f, 1.0f) : Chase(0, 100.0f);
        slot.vehicle->SetLife(40.0f);
        // The gap is put purely along x from the player after placement, so the readout depends
        // only on c.distance.
        slot.vehicle->SetPosition(player->GetPosition() + D3DXVECTOR3(c.distance, 0, 0));
        // Reads the HUD log once beforehand, so only entries written by this frame are compared.
        Log("game_interface");
        c.truck ? Truck(slot) : DriveChase();
        const std::vector<std::string> log = Log("game_interface");
        EXPECT_EQ(log, (std::vector<std::string>{c.shown, "enemy_life(0.400000)"})) << c.distance;
    }
}

TEST_F(Opponents, ChaseCarChangesLanes)
{
    struct Case {
        std::int32_t lane;
        bool left, ahead, right;
        std::int32_t enemyTarget;
        std::int32_t missingLane, farLane;
        std::int32_t expected;
    } cases[] = {
        {1, false, false, false, 3, -1, -1, 0}, // left whenever it is free
        {0, false, false, false, 3, -1, -1, 0}, // never below lane 0
        {1, true, true, false, 3, -1, -1, 2},   // right to overtake
        {1, true, false, false, 3, -1, -1, 1},  // ... only then
        {1, true, true, true, 3, -1, -1, 1},
        {3, true, true, false, 5, -1, -1, 3},  // a file's target above 3 reaches no fifth lane
        {2, true, true, false, 2, -1, -1, 2},  // nor past the target
        {1, true, true, false, 3, 2, -1, 1},   // a lane without spline counts as blocked
        {1, false, false, false, 3, -1, 0, 1}, // the new lane is more than 5 away
    };
    for (const Case& c : cases) {
        // Restores all four lanes, because an earlier case may have removed one or moved it away.
        for (int lane = 0; lane < 4; ++lane)
            level->laneSplines[0][lane] = Path(LaneY(0, lane));
        level->enemyTarget = c.enemyTarget;
        if (c.missingLane >= 0) level->laneSplines[0][c.missingLane] = nullptr;
        // Lays the lane 6 units off the chase car's own lane, more than the 5 the change allows.
        if (c.farLane >= 0) level->laneSplines[0][c.farLane] = Path(LaneY(0, c.lane) + 6.0f);
        LevelVehicleSlot& chase = Chase(c.lane, 50.0f);
        chase.blockedLeft = c.left;
        chase.blockedAhead = c.ahead;
        chase.blockedRight = c.right;
        // One 0.1 s frame takes the timer to 2.05. The expected 0 afterwards shows the lane
        // decision is taken in this frame and the timer restarts.
        chase.laneChangeTimer = 1.95f;
        const D3DXVECTOR3 before = chase.vehicle->GetPosition();
        DriveChase();
        EXPECT_EQ(chase.lane, c.expected) << c.lane << " " << c.left << c.ahead << c.right;
        // offsetWeight 1 marks a change in progress; 0 means the car stayed in its lane.
        EXPECT_EQ(chase.offsetWeight, c.expected != c.lane ? 1.0f : 0.0f);
        EXPECT_EQ(chase.laneChangeTimer, 0.0f);
        // The change slides over two seconds: no jump sideways.
        EXPECT_NEAR(chase.vehicle->GetPosition().y, before.y, 0.1f);
        // With the first frame these make 20 frames, 2 s at 0.1 s, after which the car must be
        // within 0.13 of the new lane's y.
        for (int i = 0; i < 19; ++i)
            DriveChase();
        EXPECT_NEAR(chase.vehicle->GetPosition().y, LaneY(0, chase.lane), 0.13f);
    }
}

TEST_F(Opponents, ChaseCarSensesTheTrafficAroundIt)
{
    struct Case {
        std::int32_t chaseLane, trafficLane;
        float dx; // traffic x - chase x; the chase car drives towards -x
        bool left, ahead, right;
    } cases[] = {
        {1, 1, -3.0f, false, true, false}, {1, 1, 3.0f, false, false, false}, // behind is not ahead
        {1, 0, 0.0f, true, false, false},  {1, 2, 0.0f, false, false, true},
        {1, 0, -3.5f, true, false, false}, // front left
        {1, 3, 0.0f, false, false, false}, // two lanes over
        {0, 1, 20.0f, true, false, false}, // lane 0: nothing to the left
        {3, 2, 20.0f, false, false, true}, // the highest lane: nothing to the right
    };
    // Very short frames, so neither car moves noticeably before the sensing is checked.
    g_fDeltaTime = 0.01f;
    for (const Case& c : cases) {
        // Clears the traffic count so the Traffic call below makes exactly one car.
        level->SetCarsCount(0);
        LevelVehicleSlot& chase = Chase(c.chaseLane, 50.0f);
        Traffic(0, c.trafficLane, 50.0f + c.dx);
        level->UpdateTraffic();
        EXPECT_EQ(chase.blockedLeft != 0, c.left) << c.trafficLane << " " << c.dx;
        EXPECT_EQ(chase.blockedAhead != 0, c.ahead) << c.trafficLane << " " << c.dx;
        EXPECT_EQ(chase.blockedRight != 0, c.right) << c.trafficLane << " " << c.dx;
    }
}

TEST_F(Opponents, ContactsWreckTrafficAndCostLifeOncePerFrame)
{
    RecordingSound& hit = sounds.Add("hit");
    RecordingSound& vizg = sounds.Add("vizg");
    // In a 0.001 s frame a lane 0 car moves -0.01 in distance, i.e. -0.011 in x. That is why the
    // car starts at carX + 0.011: it sits at carX when the contact is judged.
    g_fDeltaTime = 0.001f;
    struct Case {
        float carX;
        D3DXVECTOR3 playerAt;
        float levelTime;
        bool playerAhead;
        float life;
    } cases[] = {
        {2.2f, {0, 0, 0.5f}, 1.0f, true, 95.0f},
        {-2.2f, {0, 0, 0.5f}, 1.0f, false, 95.0f},
        {2.2f, {0, 0, 0.5f}, 0.0f, true, 100.0f}, // a damaging contact already this frame
        {0.0f, {0, 0, 1.0f}, 1.0f, false, 95.0f}, // the player straight above
    };
    for (const Case& c : cases) {
        hit.calls.clear();
        vizg.calls.clear();
        // Sounds are reset per case, so each contact must play hit and vizg exactly once.
        hit.playing = vizg.playing = false;
        PutPlayer(c.playerAt);
        level->levelTime = c.levelTime;
        level->chaseTuning[1] = 2.0f;
        LevelVehicleSlot& car = Traffic(0, 0, c.carX + 0.011f);
        DriveTraffic(car);
        EXPECT_EQ(car.dying, 1) << c.carX;
        EXPECT_EQ(car.wobbleRate, 1.0f);
        EXPECT_EQ(car.speed, c.playerAhead ? 1.0f : -1.0f); // thrown back the way it came
        EXPECT_NEAR(car.lateralOffset, c.playerAhead ? 0.01f : -0.01f, 1e-5f);
        EXPECT_EQ(car.dustTimer, c.playerAhead ? 0.0f : 0.05f);
        EXPECT_EQ(car.vehicle->GetLife(), c.life);
        // Every damaging contact leaves levelTime at 0, including the case that started at 0.
        EXPECT_EQ(level->levelTime, 0.0f);
        EXPECT_EQ(hit.calls, std::vector<std::string>{"play"});
        EXPECT_EQ(vizg.calls, std::vector<std::string>{"play"});
        EXPECT_TRUE(Finite(player->GetPosition()));
        EXPECT_TRUE(Finite(car.vehicle->GetPosition()));
    }

    // Two cars on the player in one frame: the first pays.
    PutPlayer(D3DXVECTOR3(0, 0, 0.5f));
    // Both cars touch the player in one UpdateTraffic. Slot 0 is handled first, takes the 5 damage
    // and zeroes levelTime. Slot 1 is still wrecked but costs no life.
    level->levelTime = 1.0f;
    LevelVehicleSlot& first = Traffic(0, 0, 2.2f);
    LevelVehicleSlot& second = Traffic(1, 0, -2.2f);
    level->UpdateTraffic();
    EXPECT_EQ(first.vehicle->GetLife(), 95.0f);
    EXPECT_EQ(second.vehicle->GetLife(), 100.0f);
    EXPECT_EQ(second.dying, 1);
}

TEST_F(Opponents, WreckedCarShakesRaisesDustAndDisappears)
{
    PutPlayer(D3DXVECTOR3(0, 0, 0.5f));
    g_fDeltaTime = 0.001f;
    LevelVehicleSlot& car = Traffic(0, 0, -2.2f);
    DriveTraffic(car);
    ASSERT_EQ(car.dying, 1);
    // Moves the player 80 away so later frames cause no new contacts, and lengthens the frames to
    // 0.05 s.
    PutPlayer(D3DXVECTOR3(0, 80, 0.5f));
    g_fDeltaTime = 0.05f;
    DriveTraffic(car);
    ASSERT_EQ(emitter.particles.size(), 2u); // one puff per wheel
    for (const ParticleDesc& puff : emitter.particles) {
        EXPECT_EQ(puff.name, "pil_");
        EXPECT_NEAR(puff.position.z, -0.6f, 1e-4f);
        // The puff size varies between 0.25 and 0.35, but both puffs of one frame share the same
        // size.
        EXPECT_GE(puff.size, 0.25f);
        EXPECT_LE(puff.size, 0.35f);
        EXPECT_EQ(puff.size, emitter.particles[0].size);
        EXPECT_TRUE(puff.fade);
    }
    // A small car spins while it shakes.
    for (int i = 0; i < 4; ++i)
        DriveTraffic(car);
    // After five dying frames the forward vector has almost no x left: the car has turned roughly
    // across its lane.
    EXPECT_LT(std::fabs(Forward(*car.vehicle).x), 0.2f);
    // Five 0.05 s frames have already run. Counting on until the slot goes inactive shows it
    // vanishes about 1.5 s into its dying time.
    int frames = 5;
    while (car.active && frames < 40) {
        DriveTraffic(car);
        ++frames;
    }
    EXPECT_NEAR(float(frames) * 0.05f, 1.5f, 0.06f);
    EXPECT_FALSE(car.vehicle->IsVisible());
    EXPECT_EQ(car.dying, 0);
    // Out of play: no more contacts.
    PutPlayer(car.vehicle->GetPosition() + D3DXVECTOR3(0, 0, 1.0f));
    level->levelTime = 1.0f;
    DriveTraffic(car);
    EXPECT_EQ(level->levelTime, 1.0f);
}

TEST_F(Opponents, ChaseCarOnLevelSixIsPlacedByItsScript)
{
    StartLevelScripts();
    // Set before Chase, so the chase car's vehicle belongs to the opponent script.
    g_owner = Script("opponent");
    level->levelIndex = 6;
    LevelVehicleSlot& chase = Chase(1, 50.0f);
    const D3DXVECTOR3 before = chase.vehicle->GetPosition();
    Log("opponent");
    DriveChase();
    // On level 6 the chase car does not move itself. It only sends set_pos and set_quat to its
    // script, and the position stays as it was.
    EXPECT_EQ(chase.vehicle->GetPosition(), before);
    const std::vector<std::string> log = Log("opponent");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].rfind("set_pos(", 0), 0u);
    EXPECT_EQ(log[1].rfind("set_quat(", 0), 0u);
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(log[0].c_str(), "set_pos(%f,%f,%f)", &x, &y, &z), 3);
    // Eased from where the script left it towards the lane.
    EXPECT_NEAR(y, LaneY(0, 1), 1e-3f);
    // The sent position already has the lane's y but stays within 1 unit of the old x.
    EXPECT_LT(std::fabs(x - before.x), 1.0f);
}

// ---------------------------------------------------------------------------
// Trucks

TEST_F(Opponents, TruckSwaysBetweenFourUnitsEitherSide)
{
    // flyHeight is set to match the height the truck is placed at.
    level->flyHeight = 1.0f;
    LevelVehicleSlot& truck = PathVehicle(level->truckSlots[0], 50.0f, 1.0f);
    float time = 0.0f;
    // Runs 0.1 s frames until offsetWeight turns non-positive. That takes about 4 s, with the sway
    // near +4, i.e. about 1 unit per second.
    while (truck.offsetWeight > 0.0f && time < 10.0f) {
        Truck(truck);
        time += 0.1f;
    }
    EXPECT_NEAR(time, 4.0f, 0.15f);
    EXPECT_NEAR(truck.truckState[0], 4.0f, 0.11f);
    // Sideways from the path by the sway.
    EXPECT_NEAR(truck.vehicle->GetPosition().y, PATH_Y + truck.truckState[0], 1e-3f);
    // With flyHeight 1 and height 1 the truck rides at z 1.1.
    EXPECT_NEAR(truck.vehicle->GetPosition().z, 1.1f, 1e-4f);
    time = 0.0f;
    while (truck.offsetWeight < 0.0f && time < 20.0f) {
        Truck(truck);
        time += 0.1f;
    }
    // Swinging from +4 to -4 is 8 units, so at the same pace it takes about 8 s before
    // offsetWeight turns back.
    EXPECT_NEAR(time, 8.1f, 0.15f);
    EXPECT_NEAR(truck.truckState[0], -4.0f, 0.11f);
}

TEST_F(Opponents, TruckReportsUnlessQuiet)
{
    StartLevelScripts();
    g_owner = Script("opponent");
    struct Case {
        float life;
        bool quiet;
        std::vector<std::string> hud, owner;
    } cases[] = {
        {50.0f, false, {"dist(", "enemy_life(0.500000)"}, {"life(0.500000)"}},
        {0.0f, false, {"enemy_life(0.000000)"}, {"life(0.000000)"}},
        {-30.0f, false, {"enemy_life(0.000000)"}, {"life(0.000000)"}},
        {50.0f, true, {}, {}},
    };
    for (const Case& c : cases) {
        LevelVehicleSlot& truck = PathVehicle(level->truckSlots[0], 50.0f, 1.0f);
        truck.vehicle->SetLife(c.life);
        Log("game_interface");
        Log("opponent");
        Truck(truck, c.quiet);
        std::vector<std::string> hud = Log("game_interface");
        // The distance depends on where the player stands, so only the dist( prefix is compared.
        if (!hud.empty() && hud[0].rfind("dist(", 0) == 0) hud[0] = "dist(";
        EXPECT_EQ(hud, c.hud) << c.life;
        std::vector<std::string> owner = Log("opponent");
        // Entries beginning add_object are dropped before comparing; only the life report is
        // checked.
        owner.erase(std::remove_if(owner.begin(), owner.end(),
                                   [](const std::string& e) { return e.rfind("add_object", 0) == 0; }),
                    owner.end());
        EXPECT_EQ(owner, c.owner) << c.life;
    }
}

TEST_F(Opponents, LevelSevenTruckHandsOverAndDropsBarrels)
{
    StartLevelScripts();
    g_owner = Script("opponent");
    level->levelIndex = 7;
    level->flyHeight = 6.0f;
    LevelVehicleSlot& truck = PathVehicle(level->truckSlots[0], 50.0f, 6.0f);
    const D3DXVECTOR3 at = truck.vehicle->GetPosition();
    // The player stands 20 units to the -y side of the truck and 5 below it.
    PutPlayer(at + D3DXVECTOR3(0, -20.0f, -5.0f));
    Log("opponent");
    // 205 frames of 0.1 s, about 20.5 s of driving, all quiet so the owner log holds only the
    // script calls.
    for (int i = 0; i < 205; ++i)
        Truck(truck, true);
    const std::vector<std::string> log = Log("opponent");
    EXPECT_EQ(truck.vehicle->GetPosition(), at); // its script moves it
    // Each frame sends exactly one set_pos and one set_quat.
    EXPECT_EQ(Count(log, "set_pos("), 205u);
    EXPECT_EQ(Count(log, "set_quat("), 205u);
    ASSERT_EQ(Count(log, "add_barrel("), 1u);
    const auto barrel = std::find_if(log.begin(), log.end(),
                                     [](const std::string& e) { return e.rfind("add_barrel(", 0) == 0; });
    float v[6] = {};
    // Only four of the six numbers are checked: the first matches the truck's x, the third minus
    // the fourth is the path height 6, and the fifth is 1.
    ASSERT_EQ(std::sscanf(barrel->c_str(), "add_barrel(%f,%f,%f,%f,%f,%f)", &v[0], &v[1], &v[2], &v[3], &v[4],
                          &v[5]),
              6);
    EXPECT_NEAR(v[0], at.x, 1e-3f);
    EXPECT_NEAR(v[2] - v[3], 6.0f, 1e-3f); // the path's height
    EXPECT_NEAR(v[4], 1.0f, 1e-4f);        // the path's direction
    EXPECT_LT(truck.dustTimer, 1.0f);
}

TEST_F(Opponents, WreckedTruckSinksAndExplodes)
{
    StartLevelScripts();
    StartExplosions();
    g_owner = Script("opponent");
    struct Case {
        std::int32_t level;
        bool explodes;
    } cases[] = {{7, true}, {10, true}, {11, false}};
    for (const Case& c : cases) {
        // Clears the shots of an earlier case, so Spawned() sees only this case's explosion.
        weapons->ClearActive();
        level->levelIndex = c.level;
        level->flyHeight = 5.0f;
        LevelVehicleSlot& truck = PathVehicle(level->truckSlots[1], 50.0f, 5.0f);
        truck.vehicle->SetLife(0.0f);
        Log("opponent");
        Truck(truck, true);
        EXPECT_EQ(truck.dying, c.explodes ? 1 : 0) << c.level;
        // Together with the first frame these make 28 frames of 0.1 s. That is long enough for the
        // truck to sink, explode, hide, and ask its script once to delete it.
        for (int i = 0; i < 27; ++i)
            Truck(truck, true);
        EXPECT_EQ(truck.active, c.explodes ? 0 : 1);
        EXPECT_EQ(truck.vehicle->IsVisible(), !c.explodes);
        EXPECT_EQ(Spawned(),
                  c.explodes ? std::vector<std::string>{"rocket_exp2"} : std::vector<std::string>{});
        EXPECT_EQ(Count(Log("opponent"), "delete_object("), c.explodes ? 1u : 0u);
    }
}

TEST_F(Opponents, PathVehiclesWithoutPathStandStill)
{
    StartLevelScripts();
    LevelVehicleSlot& truck = PathVehicle(level->truckSlots[0], 50.0f, 1.0f);
    LevelVehicleSlot& fighter = PathVehicle(level->fighterSlots[0], 60.0f, 1.0f);
    level->fighterCount = 1;
    const D3DXVECTOR3 truckAt = truck.vehicle->GetPosition(), fighterAt = fighter.vehicle->GetPosition();
    // The spline is removed after placement, so the vehicles keep their start positions. The truck
    // then writes no HUD entries either.
    level->pathSpline = nullptr;
    Log("game_interface");
    Truck(truck);
    Fighter(fighter);
    EXPECT_EQ(truck.vehicle->GetPosition(), truckAt);
    EXPECT_EQ(fighter.vehicle->GetPosition(), fighterAt);
    EXPECT_TRUE(Log("game_interface").empty());
}

// ---------------------------------------------------------------------------
// Fighters

TEST_F(Opponents, FighterShootsWhenNoOtherFighterIsInTheWay)
{
    StartLevelScripts();
    struct Case {
        // The shooter stands at x 100 facing -x. A blocker at blockerAt lies that far in front of
        // it, and the player's near face lies playerAt in front. Whichever is nearer decides, and
        // a blocker 60 or more away is ignored.
        int blockerAt;  // -1: no second fighter
        float playerAt; // the ray meets the player's box here; 0: no player in view
        bool viewPlayer;
        const char* shown;
    } cases[] = {
        {20, 30.0f, true, "can_shoot(0)"},
        {20, 15.0f, true, "can_shoot(1)"},
        {-1, 30.0f, true, "can_shoot(1)"},
        {-1, 0.0f, true, "can_shoot(1)"}, // the player out of reach
        {20, 0.0f, true, "can_shoot(0)"},
        {20, 30.0f, false, "can_shoot(0)"}, // nobody in view: the player counts as far away
        {70, 30.0f, true, "can_shoot(1)"},  // beyond 60
    };
    const float x = 100.0f, height = 1.0f;
    for (const Case& c : cases) {
        // Only the shooter belongs to the opponent script, so the single logged entry is its
        // can_shoot report.
        g_owner = Script("opponent");
        LevelVehicleSlot& shooter = PathVehicle(level->fighterSlots[0], x, height);
        g_owner = nullptr;
        level->fighterSlots[1] = LevelVehicleSlot();
        if (c.blockerAt > 0)
            PathVehicle(level->fighterSlots[2], x - float(c.blockerAt), height);
        else
            level->fighterSlots[2] = LevelVehicleSlot();
        // A count of 3 with slot 1 reset makes the scan pass over a slot that holds no vehicle.
        level->fighterCount = 3; // slot 1 holds no vehicle
        // The player's box is 1 deep along x.
        PutPlayer(c.playerAt > 0.0f ? D3DXVECTOR3(x - c.playerAt - 1.0f, PATH_Y, height)
                                    : D3DXVECTOR3(0, 0, 0.5f));
        level->viewPlayer = c.viewPlayer ? player.Get() : nullptr;
        Log("opponent");
        Fighter(shooter);
        EXPECT_EQ(Log("opponent"), std::vector<std::string>{c.shown}) << c.blockerAt << " " << c.playerAt;
        // Deactivating the shooter and reading the log afterwards keeps this case's script calls
        // out of the next case.
        shooter.vehicle->Deactivate();
        Log("opponent");
    }
}

TEST_F(Opponents, FighterNamesTheFirstStandingBoxAhead)
{
    StartLevelScripts();
    g_owner = Script("opponent");
    // Height 0 puts the fighter on the path itself.
    LevelVehicleSlot& shooter = PathVehicle(level->fighterSlots[0], 100.0f, 0.0f);
    level->fighterCount = 1;
    Log("opponent");
    Fighter(shooter);
    EXPECT_EQ(Count(Log("opponent"), "box("), 0u); // no boxes: nothing said

    // It looks along the heading it was left with: here -y.
    const D3DXVECTOR3 at = shooter.vehicle->GetPosition();
    auto box = [&](const D3DXVECTOR3& offset) { return leveltest::BoxObject("box", at + offset); };
    // With an identity rotation the fighter looks along -y. The boxes are placed 10 behind, 30 off
    // at right angles, exactly 60 ahead, 10 ahead but hidden, 30 ahead and slightly off the line,
    // and 20 ahead.
    SmartPtr<CPGameObject> behind = box({0, 10, 0}), across = box({30, 0, 0}), far = box({0, -60, 0}),
                           hidden = box({0, -10, 0}), ahead = box({5, -30, 0}), next = box({0, -20, 0});
    hidden->SetVisible(false);
    struct Case {
        std::vector<SmartPtr<CPGameObject>> boxes;
        CPGameObject* target;
    } cases[] = {
        {{behind, across, far, hidden}, nullptr}, // at right angles, exactly 60 away, fallen
        {{behind, ahead, next}, ahead.Get()},     // the first in the list, not the nearest
    };
    for (const Case& c : cases) {
        level->boxes = c.boxes;
        // Fighter moves and turns the shooter, so each case restores its rotation and position
        // first.
        shooter.vehicle->SetRotation(D3DXQUATERNION(0, 0, 0, 1));
        shooter.vehicle->SetPosition(at);
        Log("opponent");
        Fighter(shooter);
        const std::vector<std::string> log = Log("opponent");
        // When no box qualifies the entry is box(0); otherwise it names the chosen box through
        // PointerToText.
        EXPECT_TRUE(Contains(log, "box(" + std::string(c.target ? PointerToText(c.target) : "0") + ")"))
            << ::testing::PrintToString(log);
    }
}

TEST_F(Opponents, RammedFighterIsPushedAndTakesDamage)
{
    StartLevelScripts();
    g_owner = Script("opponent");
    g_fDeltaTime = 0.001f;
    // Rammed from behind: the fighter drives towards -x, the player comes from +x.
    LevelVehicleSlot& fighter = PathVehicle(level->fighterSlots[0], 100.0f, 0.0f);
    // Caps how far the rams can push the fighter sideways.
    fighter.maxOffset = 0.05f;
    level->fighterCount = 1;
    // The player sits 2.2 behind the fighter on the +x side and 0.5 above it.
    PutPlayer(fighter.vehicle->GetPosition() + D3DXVECTOR3(2.2f, 0, 0.5f));
    Log("opponent");
    for (int i = 0; i < 3; ++i) {
        // levelTime is reset to 1 before every frame, so each of the three frames may cost damage
        // again.
        level->levelTime = 1.0f;
        Fighter(fighter);
    }
    EXPECT_EQ(Count(Log("opponent"), "damage(15)"), 3u);
    EXPECT_EQ(fighter.vehicle->GetLife(), 100.0f);     // its script keeps the score
    // Each ram adds 0.01 in the fighter's own direction, so three frames give -0.03.
    EXPECT_NEAR(fighter.lateralOffset, -0.03f, 1e-5f); // forward in its own direction
    EXPECT_EQ(fighter.wobbleRate, 1.0f);
    for (int i = 0; i < 10; ++i)
        Fighter(fighter);
    // Ten more frames push it only as far as maxOffset, 0.05.
    EXPECT_EQ(fighter.lateralOffset, -0.05f);
    EXPECT_EQ(level->levelTime, 0.0f);
}

TEST_F(Opponents, FighterMarkedDeadSpinsSinksAndExplodes)
{
    StartLevelScripts();
    StartExplosions();
    LevelVehicleSlot& fighter = PathVehicle(level->fighterSlots[0], 100.0f, 3.0f);
    level->fighterCount = 1;
    // The dying flag and spin rate are set by hand, without a contact or a script.
    fighter.dying = 1;
    fighter.wobbleRate = 1.0f;
    for (int i = 0; i < 10; ++i)
        Fighter(fighter);
    // After 10 frames of 0.1 s from height 3, the fighter is expected at z 1.8.
    EXPECT_NEAR(fighter.vehicle->GetPosition().z, (5.0f - 2.0f) * 3.0f * 0.2f, 1e-3f);
    // Up to 16 more frames, stopping as soon as the slot goes inactive; by then it must have
    // hidden itself and spawned one rocket_exp2.
    for (int i = 0; i < 16 && fighter.active; ++i)
        Fighter(fighter);
    EXPECT_FALSE(fighter.active);
    EXPECT_FALSE(fighter.vehicle->IsVisible());
    EXPECT_EQ(Spawned(), std::vector<std::string>{"rocket_exp2"});
}

// ---------------------------------------------------------------------------
// All of them

TEST_F(Opponents, HeadingsThatDriftedByManyTurnsStillEaseTheShortWay)
{
    for (int kind = 0; kind < 3; ++kind) {
        LevelVehicleSlot& slot = kind == 0   ? Traffic(0, 1, 50.0f)
                                 : kind == 1 ? PathVehicle(level->truckSlots[0], 50.0f, 1.0f)
                                             : PathVehicle(level->fighterSlots[0], 50.0f, 1.0f);
        level->fighterCount = 1;
        const float settled = slot.yaw;
        // Adds 14 full turns plus 0.3 to the yaw the placement settled on.
        slot.yaw = settled + 14.0f * 2.0f * PI + 0.3f; // seven laps of a closed lane, a little off
        for (int i = 0; i < 100; ++i) {
            const float before = slot.yaw;
            kind == 0 ? DriveTraffic(slot) : kind == 1 ? Truck(slot) : Fighter(slot);
            // No frame may turn the yaw by more than 0.31, so the extra turns are never unwound
            // step by step.
            EXPECT_LE(std::fabs(slot.yaw - before), 0.31f) << kind;
        }
        // After 100 frames the yaw must equal the settled one modulo 2π; remainder gives the
        // difference closest to zero.
        EXPECT_NEAR(std::remainder(slot.yaw - settled, 2.0 * PI), 0.0, 0.01) << kind;
    }
}

TEST_F(Opponents, WheelsTurnWithTheDistanceOnlyWhileSeen)
{
    LevelVehicleSlot& car = Traffic(0, 0, 50.0f);
    level->camera = new CPCamera();
    CPPerspectiveCamera& view = *level->camera->GetRenderCamera();
    auto look = [&](const D3DXVECTOR3& target) {
        // The eye is 20 units to the +y side of the car and 5 above; the target decides whether
        // the car is in view.
        view.SetEye(car.vehicle->GetPosition() + D3DXVECTOR3(0, 20, 5));
        view.SetTarget(target);
        view.SetUp(D3DXVECTOR3(0, 0, 1));
        view.SetFieldOfView(1.0f);
        view.SetPlanes(1.0f, 1000.0f);
        view.UpdateMatrices();
    };
    const SmartPtr<CPGameObject> wheel = car.vehicle->GetChild("w1");
    // Two quaternions count as the same when their 4D dot product is ±1 within 1e-5, so q and -q
    // are treated as one rotation.
    auto same = [](const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
        return std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) > 0.99999f;
    };

    look(car.vehicle->GetPosition());
    DriveTraffic(car);
    // While the car is in view the wheel's rotation comes straight from the distance travelled.
    EXPECT_TRUE(same(wheel->GetOrientation(), MakeRotationQuat(car.distance, 0.0f)));
    // Looking away: the wheels keep their turn.
    const D3DXQUATERNION turned = wheel->GetOrientation();
    // Looking 40 units past the car along +y turns the view away from it.
    look(car.vehicle->GetPosition() + D3DXVECTOR3(0, 40, 0));
    DriveTraffic(car);
    EXPECT_TRUE(same(wheel->GetOrientation(), turned));
    // The kept rotation must differ from what the new distance would give, so the car did move
    // while out of view.
    EXPECT_FALSE(same(turned, MakeRotationQuat(car.distance, 0.0f)));
}

// Every kind of driven vehicle over 1,800 frames at 60 a second, with the
// player standing across the lanes: nothing leaves its lane or path, nothing
// becomes NaN, and the same seed gives the same frames.
TEST_F(Opponents, LongRunStaysOnTheRoadAndRepeats)
{
    auto run = [this](std::vector<float>& trace) {
        // Clears every traffic slot, so the second run starts from the same empty state as the
        // first.
        for (auto& group : level->trafficSlots)
            for (auto& slot : group)
                slot = LevelVehicleSlot();
        level->levelTime = 0.0f;
        level->chaseTuning[1] = 0.0f;
        // Seeding the random source before PlaceTraffic makes both runs place and drive
        // identically.
        plat::SRand(11);
        // y -1.25 is halfway between lane 0 (y 0) and lane 1 (y -2.5), so cars on both lanes meet
        // the player.
        PutPlayer(D3DXVECTOR3(0, -1.25f, 0.5f)); // across lanes 0 and 1
        level->SetCarsCount(6);
        level->laneCount = 2;
        level->PlaceTraffic(0);
        level->PlaceTraffic(1);
        Chase(1, 60.0f);
        level->flyHeight = 4.0f;
        PathVehicle(level->truckSlots[0], 80.0f, 4.0f);
        for (int k = 0; k < 3; ++k) {
            // Three fighters at x 0, 20 and 40, each at height 2.
            LevelVehicleSlot& f = PathVehicle(level->fighterSlots[k], 20.0f * float(k), 2.0f);
            f.fighterValue = 3.0f;
        }
        level->fighterCount = 3;
        g_fDeltaTime = 1.0f / 60.0f;
        // 1800 frames of 1/60 s make 30 s of play. levelTime grows each frame, so contacts can
        // cost life again once it is nonzero.
        for (int frame = 0; frame < 1800; ++frame) {
            level->levelTime += g_fDeltaTime;
            level->UpdateTraffic();
            DriveChase();
            Truck(level->truckSlots[0]);
            for (int k = 0; k < 3; ++k)
                Fighter(level->fighterSlots[k]);
        }
        auto record = [&](const LevelVehicleSlot& slot) {
            const D3DXVECTOR3& p = slot.vehicle->GetPosition();
            EXPECT_TRUE(Finite(p));
            const D3DXQUATERNION& q = slot.vehicle->GetOrientation();
            EXPECT_TRUE(std::isfinite(q.x + q.y + q.z + q.w));
            // Eight numbers per vehicle: position, orientation and distance. Finite values are
            // required on every one.
            trace.insert(trace.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w, slot.distance});
        };
        for (int g = 0; g < 2; ++g)
            for (int i = 0; i < 6; ++i)
                record(level->trafficSlots[g][i]);
        record(level->chaseSlot);
        record(level->truckSlots[0]);
        for (int k = 0; k < 3; ++k)
            record(level->fighterSlots[k]);
        leveltest::ExpectAllOnTheirRoads(*level);
    };
    std::vector<float> first, second;
    run(first);
    run(second);
    // Both traces must match exactly, not just nearly.
    EXPECT_EQ(first, second);
}

} // namespace
