/*
 * Tests how CPLevel places traffic, chase cars, trucks and fighters, and how it reads mission
 * checkpoints from their names. SpawnFixture makes MakeVehicle the level's model maker and seeds
 * the random generator. It builds four straight group-0 lanes running 300 along x at y = 0, 4, 8
 * and 12, with direction +1 for group 0 and -1 for group 1. It also adds a centre path at y = -20
 * and a minimap with a marker model. Each test calls one placement or spawn method, then checks
 * the slots that method fills. The destructor sets the model maker back to nullptr.
 */
#include "LevelTestSupport.h"

#include "Level/PLevel.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

using namespace leveltest;

namespace {

// Builds a one-segment straight spline by loading a path record into a CPFile and reading it back;
// a failed read fails the test with its fault text.
SmartPtr<CPSpline> Path(const std::string& name, const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    CPFile file("path", false);
    Load(file, PathRecord(name, {Straight(from, to)}));
    SmartPtr<CPSpline> spline = new CPSpline();
    std::string fault;
    EXPECT_TRUE(spline->ReadPath(file, fault)) << fault;
    return spline;
}

// A vehicle 4 long and 2 wide with the three light parts; "none.rdf" and a
// file without a name fail.
SmartPtr<CPGameObject> MakeVehicle(const std::string& file, std::int32_t)
{
    // A null model is how the tests check that a slot or checkpoint stays empty, as with the chase
    // car "none" and the checkpoint "chk4_none".
    if (file == "none.rdf" || file == ".rdf") return nullptr;
    SmartPtr<CPGameObject> vehicle = BoxObject(file, D3DXVECTOR3(0, 0, 0));
    // Half-extents 1 and 2 make the box 2 wide and 4 long, with its length along local +y, the
    // axis Forward reads.
    vehicle->SetBoundingBox(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 0.8f)));
    for (const char* part : {"headlights", "lights2", "lights"})
        vehicle->AddChild(SmartPtr<CPGameObject>(new CPGameObject(part)));
    return vehicle;
}

struct SpawnFixture : ::testing::Test {
    SpawnFixture()
    {
        CPLevel::SetModelMaker(MakeVehicle);
        // A fixed seed makes the model mix and lane picks repeat from run to run.
        plat::SRand(7);
        for (int lane = 0; lane < 4; ++lane) {
            level->laneSplines[0][lane] =
                Path("l", D3DXVECTOR3(0, 4.0f * lane, 0), D3DXVECTOR3(300, 4.0f * lane, 0));
            level->laneDirection[0][lane] = 1.0f;
            level->laneDirection[1][lane] = -1.0f;
        }
        level->pathSpline = Path("c_path", D3DXVECTOR3(0, -20, 0), D3DXVECTOR3(300, -20, 0));
        level->minimap = new CPMiniMap();
        level->minimap->SetMarkerModel(MarkerModel());
    }
    ~SpawnFixture() override { CPLevel::SetModelMaker(nullptr); }
    // The vehicle's forward (+y of its frame) in the world.
    static D3DXVECTOR3 Forward(const CPGameObject& vehicle)
    {
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &vehicle.GetOrientation());
        // In D3DX's row-vector convention, the matrix's second row is the image of local +y.
        return D3DXVECTOR3(m._21, m._22, m._23);
    }
    PendingSweep sweep;
    std::unique_ptr<CPLevel> level = std::make_unique<CPLevel>();
};

} // namespace

TEST_F(SpawnFixture, TrafficFillsLanesEvenlyWithMixedModels)
{
    level->SetCarsCount(10);
    level->laneCount = 2;
    level->PlaceTraffic(0);
    const float length = level->laneSplines[0][0]->totalLength;
    // Ten cars on two lanes give five per lane. For a 300 lane the spacing is 60, so the first car
    // sits at 270 and the second at 210.
    const float spacing = length / 5.0f;
    std::map<int, std::vector<const LevelVehicleSlot*>> byLane;
    for (int i = 0; i < 10; ++i) {
        const LevelVehicleSlot& slot = level->trafficSlots[0][i];
        ASSERT_TRUE(slot.vehicle);
        EXPECT_EQ(slot.speed, -1.0f);
        EXPECT_FLOAT_EQ(slot.contactRadius, 2.0f);
        // By day the headlights are hidden and "lights" is shown; the night test expects the
        // reverse.
        EXPECT_FALSE(slot.vehicle->FindByName("headlights")->IsVisible()); // by day
        EXPECT_TRUE(slot.vehicle->FindByName("lights")->IsVisible());
        byLane[slot.lane].push_back(&slot);
    }
    // Only the SetCarsCount slots are filled; slot 10 stays empty.
    EXPECT_FALSE(level->trafficSlots[0][10].vehicle);
    ASSERT_LE(byLane.size(), 2u);
    for (const auto& [lane, slots] : byLane) {
        EXPECT_LT(lane, 2);
        EXPECT_LE(slots.size(), 6u);
        EXPECT_NEAR(slots[0]->distance, length - spacing / 2, 1e-3f);
        if (slots.size() > 1) {
            EXPECT_NEAR(slots[1]->distance, length - 1.5f * spacing, 1e-3f);
        }
        // Neighbours on a lane never share a model, so the mix alternates along each lane.
        for (std::size_t k = 1; k < slots.size(); ++k)
            EXPECT_NE(slots[k]->vehicle->GetName(), slots[k - 1]->vehicle->GetName());
        // Placed on the lane, facing along its direction.
        const D3DXVECTOR3& p = slots[0]->vehicle->GetPosition();
        EXPECT_NEAR(p.y, 4.0f * float(lane), 1e-3f);
        const D3DXVECTOR3 forward = Forward(*slots[0]->vehicle);
        EXPECT_NEAR(forward.x, 1.0f, 1e-4f);
        // cellX is x on a 5-unit grid, truncated: x = 270 gives 54.
        EXPECT_EQ(slots[0]->cellX, std::int32_t(p.x * 0.2f));
    }
}

TEST_F(SpawnFixture, OddCountsNeitherHangNorDivideByZero)
{
    struct Case {
        std::int32_t cars, lanes;
    } cases[] = {{3, 4}, {5, 0}, {6, 9}, {0, 2}, {2000, 1}};
    for (const Case& c : cases) {
        level->SetCarsCount(c.cars);
        level->laneCount = c.lanes;
        level->PlaceTraffic(0);
        // The test assumes the traffic slots stop at 1000.
        const int cars = std::min(c.cars, 1000);
        for (int i = 0; i < cars; ++i) {
            const LevelVehicleSlot& slot = level->trafficSlots[0][i];
            ASSERT_TRUE(slot.vehicle) << c.cars << " " << c.lanes;
            EXPECT_TRUE(std::isfinite(slot.distance));
            EXPECT_GE(slot.distance, 0.0f);
        }
    }
    // A car on top of an earlier one of its lane is out of play and hidden.
    level->SetCarsCount(2000);
    level->laneCount = 1;
    level->PlaceTraffic(0);
    const LevelVehicleSlot& late = level->trafficSlots[0][999];
    EXPECT_EQ(late.active, 0);
    EXPECT_FALSE(late.vehicle->IsVisible());
}

TEST_F(SpawnFixture, NightLightsAndMissingLanes)
{
    level->nightMode = 1;
    level->laneSplines[0][1] = nullptr;
    level->SetCarsCount(8);
    level->laneCount = 2;
    level->PlaceTraffic(0);
    for (int i = 0; i < 8; ++i) {
        const LevelVehicleSlot& slot = level->trafficSlots[0][i];
        if (slot.lane == 1) {
            EXPECT_FALSE(slot.vehicle); // no lane spline: no car
            continue;
        }
        ASSERT_TRUE(slot.vehicle);
        EXPECT_TRUE(slot.vehicle->FindByName("headlights")->IsVisible());
        EXPECT_FALSE(slot.vehicle->FindByName("lights")->IsVisible());
    }
}

TEST_F(SpawnFixture, ChaseCarTakesTheNearestLane)
{
    const D3DXQUATERNION identity(0, 0, 0, 1);
    // The nearest spline to y 11.5 is lane 3 at y 12, yet lane 2 is expected.
    level->SpawnChaseCar("uaz", D3DXVECTOR3(50, 11.5f, 0), identity);
    EXPECT_EQ(level->chaseSlot.group, 0);
    EXPECT_EQ(level->chaseSlot.lane, 2); // lane d (y 12) is never chosen
    // The new group-1 lane at y 30 is nearest to y 29, so the car takes group 1 and that group's
    // direction -1.
    level->laneSplines[1][2] = Path("r_c", D3DXVECTOR3(0, 30, 0), D3DXVECTOR3(300, 30, 0));
    level->SpawnChaseCar("uaz", D3DXVECTOR3(50, 29, 0), identity);
    const LevelVehicleSlot& chase = level->chaseSlot;
    ASSERT_TRUE(chase.vehicle);
    EXPECT_EQ(chase.group, 1);
    EXPECT_EQ(chase.lane, 2);
    EXPECT_EQ(chase.speed, -1.0f);
    EXPECT_FLOAT_EQ(chase.maxOffset, 0.4f);
    EXPECT_NEAR(chase.vehicle->GetPosition().x, 50.0f, 4.5f);
    EXPECT_NEAR(chase.vehicle->GetPosition().y, 30.0f, 1e-3f);
    EXPECT_EQ(level->minimap->GetTrackedObject(1), chase.vehicle);
    // Facing by the lane direction -1: backwards along x.
    EXPECT_NEAR(Forward(*chase.vehicle).x, -1.0f, 1e-4f);

    // Sentinel 5s show that FindNearestLane leaves its outputs untouched when it finds nothing.
    // Group 0 lane 3 remains, but it is never chosen.
    std::int32_t group = 5, lane = 5;
    level->laneSplines[0][0] = level->laneSplines[0][1] = level->laneSplines[0][2] = nullptr;
    level->laneSplines[1][2] = nullptr;
    EXPECT_FALSE(level->FindNearestLane(*chase.vehicle, group, lane));
    EXPECT_EQ(group, 5);
    EXPECT_EQ(lane, 5);
}

TEST_F(SpawnFixture, TrucksAndFightersRideThePath)
{
    const D3DXQUATERNION identity(0, 0, 0, 1);
    // The truck rides at z = 6 over a path lying at z = 0.
    level->flyHeight = 6.0f;
    level->SpawnTruck("truck", D3DXVECTOR3(100, -20, 0), identity);
    const LevelVehicleSlot& truck = level->truckSlots[0];
    ASSERT_TRUE(truck.vehicle);
    EXPECT_NEAR(truck.vehicle->GetPosition().z, 6.0f, 1e-4f);
    EXPECT_EQ(truck.offsetWeight, 1.0f);
    EXPECT_FLOAT_EQ(truck.maxOffset, 0.2f);

    level->SpawnLongTruck(D3DXVECTOR3(100, -20, 0), identity);
    // Each trailing part sits 4 further along the path, less 1.5 at the first joint and 0.2 after
    // it: d, d+2.5, d+6.3, d+10.1.
    for (int k = 2; k <= 4; ++k)
        EXPECT_NEAR(level->truckSlots[k].distance,
                    level->truckSlots[k - 1].distance + 4.0f - (k == 2 ? 1.5f : 0.2f), 1e-3f);
    // The minimap tracks the long truck by its slot 1.
    EXPECT_EQ(level->minimap->GetTrackedObject(1), level->truckSlots[1].vehicle);

    // Level 8's fighters face the other way.
    level->SpawnFighter("buggy", D3DXVECTOR3(60, -20, 0), identity, 0, 2.0f, 1.5f);
    // From level 8 a fighter's speed turns from -1 to +1 and its yaw turns by PI.
    level->levelIndex = 8;
    level->SpawnFighter("buggy", D3DXVECTOR3(60, -20, 0), identity, 1, 2.0f, 1.5f);
    // Index 10 has no fighter slot, so the call changes nothing.
    level->SpawnFighter("buggy", D3DXVECTOR3(60, -20, 0), identity, 10, 2.0f, 1.5f); // no slot: ignored
    const LevelVehicleSlot& f0 = level->fighterSlots[0];
    const LevelVehicleSlot& f1 = level->fighterSlots[1];
    ASSERT_TRUE(f0.vehicle && f1.vehicle);
    EXPECT_EQ(f0.speed, -1.0f);
    EXPECT_EQ(f1.speed, 1.0f);
    EXPECT_EQ(f0.fighterHeight, 2.0f);
    EXPECT_EQ(f0.fighterValue, 1.5f);
    const D3DXVECTOR3 forward0 = Forward(*f0.vehicle), forward1 = Forward(*f1.vehicle);
    EXPECT_NEAR(D3DXVec3Dot(&forward0, &forward1), -1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(f0.yaw - f1.yaw), PI, 1e-4f);
    EXPECT_EQ(level->minimap->GetTrackedObject(3), f1.vehicle);

    // No path, or no model: the slot stays empty.
    level->pathSpline = nullptr;
    level->SpawnTruck("truck", D3DXVECTOR3(100, -20, 0), identity, 0);
    EXPECT_FALSE(level->truckSlots[0].vehicle);
    level->SpawnChaseCar("none", D3DXVECTOR3(0, 0, 0), identity);
    EXPECT_FALSE(level->chaseSlot.vehicle);
}

TEST_F(SpawnFixture, MissionCheckpointsFromTheirNames)
{
    // The name gives digits after "chk", the model name after "_" (stored with ".rdf"), then the
    // timer and the radius. The checkpoint starts hidden, and the expected orientation has x of
    // the opposite sign to the one passed.
    level->AddMissionCheckpoint("chk12_flag,30.5,6", 1, 2, 3, 0.5f, 0, 0, 0.8660254f);
    // Surrounding quotes are dropped. With no radius given, this checkpoint gets 3.5.
    level->AddMissionCheckpoint("\"chk3_flag\",4", 4, 5, 6, 0, 0, 0, 1);
    level->AddMissionCheckpoint("chk4_none,1,1", 0, 0, 0, 0, 0, 0, 1); // the model fails: left out
    // A name with no digits or model adds no checkpoint.
    level->AddMissionCheckpoint("chk", 0, 0, 0, 0, 0, 0, 1);
    ASSERT_EQ(level->missionCheckpoints.size(), 2u);
    const MissionCheckpoint& first = level->missionCheckpoints.front();
    EXPECT_EQ(first.digits, "12");
    EXPECT_EQ(first.number, 12);
    EXPECT_FLOAT_EQ(first.timer, 30.5f);
    EXPECT_FLOAT_EQ(first.radius, 6.0f);
    EXPECT_EQ(first.object->GetName(), "flag.rdf");
    EXPECT_FALSE(first.object->IsVisible());
    EXPECT_EQ(first.object->GetPosition(), D3DXVECTOR3(1, 2, 3));
    EXPECT_FLOAT_EQ(first.object->GetOrientation().x, -0.5f);
    const MissionCheckpoint& second = level->missionCheckpoints.back();
    EXPECT_EQ(second.number, 3);
    EXPECT_FLOAT_EQ(second.timer, 4.0f);
    EXPECT_FLOAT_EQ(second.radius, 3.5f);
}
