// The bundled demo's car and first level, as the build generates them into
// demo/Data, through the real model loader: the player car with its wheels,
// body and shadow driving on flat ground, and "level1" loading with every
// model it places; and level 1 drawn as the game draws it.
#include "CollisionGround.h"
#include "CourseDriving.h"
#include "DemoLevel.h"
#include "LevelSource.h"
#include "LevelTestSupport.h"
#include "Render/RendererFixture.h"
#include "TestSupport.h"
#include "TestSupport/GlobalsGuard.h"
#include "TestSupport/ScriptedWorld.h"

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/PTaskManager.h"
#include "Level/LevelLifecycle.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "Particles/PParticlesManager.h"
#include "Platform/System/System.h"
#include "Platform/Window/MessageQueue.h"
#include "Render/PRenderObject.h"
#include "Render/RenderLevel.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "Script/ScriptApi.h"
#include "ScriptTestSupport.h"
#include "Weapons/PShot.h"
#include "Weapons/PWeaponsSystem.h"
#include "World/GroundShadow.h"
#include "World/LevelRayQuery.h"
#include "World/PCar.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"
#include "World/PRenderObjectLoader.h"
#include "VuzeridEvu/Skyscape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace leveltest;

namespace {

// True when the object or one of its parts is the loader's stand-in for a
// model it could not find.
bool HasStandIn(const CPGameObject& object)
{
    return object.GetName() == "wrong" || object.FindByName("wrong");
}

// The level seeds its random numbers from the clock while it loads: the
// millisecond clock held at one reading for a test's life.
struct LevelSeedClock {
    LevelSeedClock() { plat::SetFixedTimeGetTime(&milliseconds); }
    ~LevelSeedClock() { plat::SetFixedTimeGetTime(nullptr); }
    LevelSeedClock(const LevelSeedClock&) = delete;
    LevelSeedClock& operator=(const LevelSeedClock&) = delete;
    const std::uint32_t milliseconds = 123456;
};

// Whether a point lies inside the closed course (the middle of its road),
// on the infield's side of it.
bool InsideCourse(const CPSpline& course, const D3DXVECTOR3& p)
{
    bool inside = false;
    for (const CPLine* line : course.GetRing()) {
        const D3DXVECTOR3 &a = line->start, &b = line->end;
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

// The half extents of level 1 as its source gives them (the same both
// ways).
void ReadLevelOneExtents(float& extents)
{
    const std::filesystem::path path = kvtest::DataDir() / "../../tools/leveltool/levels/level1.txt";
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LevelSource source;
    std::string error;
    ASSERT_TRUE(in && ParseLevelSource(text, source, error)) << path << ": " << error;
    ASSERT_EQ(source.extents[0], source.extents[1]);
    extents = source.extents[0];
}

// Places on the face of level 1's wall, as the level's model generator lays
// it out: along each side, and in the middle of each cut corner; `out`
// points out of the field.
struct WallPlace {
    std::string name;
    D3DXVECTOR3 face, out;
};

std::vector<WallPlace> WallPlaces()
{
    using kvdemo::kCornerCut;
    using kvdemo::kFieldHalf;
    std::vector<WallPlace> places;
    const float diagonal = std::sqrt(0.5f);
    const struct {
        const char* name;
        D3DXVECTOR3 out, along;
    } sides[] = {{"east", {1, 0, 0}, {0, 1, 0}},
                 {"west", {-1, 0, 0}, {0, 1, 0}},
                 {"north", {0, 1, 0}, {1, 0, 0}},
                 {"south", {0, -1, 0}, {1, 0, 0}}};
    for (const auto& side : sides)
        for (const float share : {-0.85f, -0.4f, 0.0f, 0.5f, 0.9f}) {
            const float at = share * (kFieldHalf - kCornerCut);
            places.push_back({std::string(side.name) + " side, " + std::to_string(at) + " along",
                              side.out * kFieldHalf + side.along * at, side.out});
        }
    // The middle of a corner's cut, which joins the two sides kCornerCut
    // short of the corner.
    const float cut = (2 * kFieldHalf - kCornerCut) / 2;
    for (const auto& [name, x, y] : {std::tuple{"north-east", 1, 1}, std::tuple{"north-west", -1, 1},
                                      std::tuple{"south-west", -1, -1}, std::tuple{"south-east", 1, -1}})
        places.push_back({std::string(name) + " corner", D3DXVECTOR3(float(x) * cut, float(y) * cut, 0),
                          D3DXVECTOR3(float(x) * diagonal, float(y) * diagonal, 0)});
    return places;
}

// A copy of demo/Data whose scripts are the logging scripts of the level
// tests, the fighters' and the crates' among them; the model loader and the
// script manager over it.
class DemoData : public ::testing::Test, protected kvtest::ScriptedWorld {
protected:
    void SetUp() override
    {
        g_nWeightDiv = 1;
        ActivateApp();
        kvtest::CopyDemoWithLoggingScripts(dir.Path() / "Data",
                                           kvtest::DataDir() / "levels/scripts/data/scripts/jeep.lua");

        chdir = std::make_unique<kvtest::ScopedChdir>(dir.Path());
        StartKernel();
        LoadScripts();
    }
    void TearDown() override
    {
        player = nullptr;
        level.reset();
        if (physics) physics->DestroyWorld();
        physics.reset();
        IPMMObject::DeletePending();
        StopScripts();
        IPMMObject::DeletePending();
        chdir.reset();
    }

    // Level 1 loaded and started, as Play does.
    void StartLevelOne(CPLevel*& l)
    {
        ::InitLevel("level1", false, false, 6, false, 2, 0.0f);
        l = GetLevel();
        ASSERT_TRUE(l);
        ASSERT_TRUE(l->GetLoadFault().empty()) << l->GetLoadFault();
        ::StartLevel();
    }
    // One frame of play at 60 frames a second.
    void Frame()
    {
        g_fDeltaTime = 1.0f / 60.0f;
        g_dTotalTime += g_fDeltaTime;
        RunScripts();
    }
    // Frames with a key held, until the opening shots end and play begins.
    void SkipOpeningShots(CPLevel& l)
    {
        for (int i = 0; i < 1200 && l.IsCameraSequencePlaying(); ++i) {
            l.anyKey = 1;
            Frame();
        }
        ASSERT_FALSE(l.IsCameraSequencePlaying()) << "the intro shots did not end";
    }
    // Level 1 begun and its opening shots over: its player's car stands
    // where play begins, on the level's path.
    void PlayLevelOne(CPLevel*& l)
    {
        ASSERT_NO_FATAL_FAILURE(StartLevelOne(l));
        ASSERT_TRUE(l->player && l->player->GetCar() && l->pathSpline);
        ASSERT_NO_FATAL_FAILURE(SkipOpeningShots(*l));
    }

    kvtest::GlobalsGuard globals;
    kvtest::TempDir dir;
    std::unique_ptr<kvtest::ScopedChdir> chdir;
    CPRenderObjectLoader loader;
    std::unique_ptr<CPPhysics> physics;
    std::unique_ptr<CPLevel> level;
    SmartPtr<CPPlayer> player;
};

TEST_F(DemoData, TheCarDrivesOnItsWheelsWithItsShadowUnderIt)
{
    physics = std::make_unique<CPPhysics>();
    const std::vector<D3DXVECTOR3> ground = {{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}};
    ASSERT_TRUE(physics->BuildTerrainGrid(ground, std::vector<int>{0, 1, 2, 0, 2, 3}));
    ASSERT_TRUE(physics->CreateWorld());

    SmartPtr<CPGameObject> model;
    loader.LoadRenderObject(model, "gaz_old.rdf", 20);
    ASSERT_TRUE(model);
    ASSERT_FALSE(HasStandIn(*model));
    EXPECT_EQ(model->GetName(), "body");
    EXPECT_EQ(model->GetOwnerScript(), Script("jeep"));
    for (const char* part : {"mgun2x", "flare_mgun2x", "flare_mgun2x_01", "flare_mgun2x_02",
                             "flare_mgun2x_03", "stoplights", "stoplights2", "lflarerear", "rflarerear"})
        EXPECT_TRUE(model->FindByName(part)) << part;
    // The launcher the shop sells, hidden with its flashes until mounted.
    for (const char* part : {"ssrlauncher", "flare_ssrlauncher", "flare_ssrlauncher_01",
                             "flare_ssrlauncher_02", "flare_ssrlauncher_03"}) {
        const SmartPtr<CPGameObject> node = model->FindByName(part);
        ASSERT_TRUE(node) << part;
        EXPECT_FALSE(node->IsVisible()) << part;
    }

    player = new CPPlayer();
    player->CopyFrom(model);
    player->SetPosition(D3DXVECTOR3(0, 0, 1.5f));
    player->UpdateTransform();
    CPPhysicData* data = player->GetPhysicData();
    ASSERT_TRUE(data);
    EXPECT_FLOAT_EQ(data->GetMass(), 1000.0f);
    physics->AddObject(player.Get(), 1, true);
    physics->ActivateObject(player.Get());
    ASSERT_TRUE(physics->CreateCar(player.Get(), false));
    const CPCar* car = player->GetCar();
    ASSERT_TRUE(car);
    ASSERT_EQ(car->GetWheelCount(), 4);
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        const CPGameObject* wheel = car->GetWheelNode(w);
        ASSERT_TRUE(wheel);
        EXPECT_EQ(wheel->GetName(), "w" + std::to_string(w));
        // Left wheels at -x, front wheels at -y (the car's forward).
        EXPECT_EQ(wheel->GetPosition().x < 0, w % 2 == 0);
        EXPECT_EQ(wheel->GetPosition().y < 0, w < 2);
    }
    EXPECT_EQ(car->GetShadowName(), "gaz_old_shadow.tga");

    EXPECT_TRUE(player->ApplyEquipment());
    const SmartPtr<CPGameObject>& shadow = player->GetShadowObject();
    ASSERT_TRUE(shadow);
    const D3DXVECTOR3& half = shadow->GetCollisionBounds().halfSize;
    EXPECT_NEAR(half.x, 1.0f, 1e-5f);
    EXPECT_NEAR(half.y, 2.1f, 1e-5f);

    // Dropped from 1.5, the car settles on its four wheels, level, within
    // two seconds; its tuning holds the mass of 1000 up.
    for (int i = 0; i < 120; ++i) {
        g_fDeltaTime = CPPlayer::FIXED_STEP;
        g_dTotalTime += CPPlayer::FIXED_STEP;
        player->FixedUpdate(CPPlayer::FIXED_STEP);
        physics->Update();
    }
    const D3DXMATRIX& m = player->GetWorldMatrix();
    EXPECT_GT(m._33, 0.99f);
    // The springs carry it at its ride height: the wheel sensors reach 1.4
    // below the centre and give about 0.16 under the mass of 1000, so the
    // centre rests near 1.24; springs too weak for the mass let it sink
    // below 1.0.
    EXPECT_NEAR(player->GetPosition().z, 1.24f, 0.08f);
    for (int w = 0; w < 4; ++w)
        EXPECT_FALSE(car->IsWheelInAir(w)) << w;
    const D3DXVECTOR4 velocity = player->GetCarVelocity();
    EXPECT_LT(std::fabs(velocity.z), 0.2f);

    // The shadow lies on the ground under the car.
    ProjectObjectShadow(shadow, player->GetWorldMatrix(), data);
    const std::vector<SPVertex>& vertices = shadow->GetMesh()->Vertices();
    ASSERT_FALSE(vertices.empty());
    for (const SPVertex& v : vertices)
        EXPECT_NEAR(v.z, 0.0f, 0.1f);
}

TEST_F(DemoData, LevelOneLoadsWithEveryModelItPlaces)
{
    level = std::make_unique<CPLevel>();
    ASSERT_TRUE(level->InitLevel("level1", false, false, 6, false, 2, 0.0f)) << level->GetLoadFault();
    EXPECT_EQ(level->levelIndex, 1);
    RunScripts();

    // The level's own model carries the level script; the road physics
    // gives the ground of 540 x 540, the extents the minimap picture shows.
    ASSERT_TRUE(level->levelModel);
    EXPECT_FALSE(HasStandIn(*level->levelModel));
    EXPECT_EQ(level->levelModel->GetOwnerScript(), Script("gamemenu"));
    ASSERT_TRUE(level->roadPhysics);
    EXPECT_EQ(level->roadPhysics->GetName(), "land");
    const D3DXVECTOR2 extents = level->physics->GetTerrainExtents();
    EXPECT_NEAR(extents.x, 540.0f, 1.0f);
    EXPECT_NEAR(extents.y, 540.0f, 1.0f);

    // The road, four lamps and three crates.
    EXPECT_EQ(level->levelObjects.size(), 8u);
    for (const auto& object : level->levelObjects) {
        EXPECT_FALSE(HasStandIn(*object)) << object->GetName();
        EXPECT_GT(D3DXVec3Length(&object->GetBoundingBox().halfExtents), 0.1f) << object->GetName();
    }
    // Each crate with its own script, and a box the player's gun meets: a
    // ray at the gun's height, 2 above the ground, hits it.
    std::vector<CPGameObject*> crates;
    for (const auto& object : level->levelObjects)
        if (object->GetName() == "crate") crates.push_back(object.Get());
    ASSERT_EQ(crates.size(), 3u);
    for (std::size_t i = 0; i < crates.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(crates[i]->GetOwnerScript(), Script(kvtest::DEMO_OBJECT_SCRIPTS[2 + i]));
        LevelRayQuery query;
        query.start = crates[i]->GetPosition() + D3DXVECTOR3(-5, 0, 2);
        query.direction = D3DXVECTOR3(1, 0, 0);
        query.distance = 10;
        EXPECT_TRUE(crates[i]->IntersectRay(query));
        EXPECT_EQ(query.hitRoot.Get(), crates[i]);
    }

    // The player in the demo car at its start, with the camera settings of
    // the car's description.
    ASSERT_TRUE(level->player);
    EXPECT_FALSE(HasStandIn(*level->player));
    EXPECT_EQ(level->playerModelName, "gaz_old");
    EXPECT_EQ(level->player->GetPosition(), D3DXVECTOR3(-80, -110, 3));
    EXPECT_EQ(level->player->GetOwnerScript(), Script("jeep"));
    const std::vector<std::string> jeep = kvtest::ScriptLog(scripts->GetScript("jeep"));
    EXPECT_EQ(std::count(jeep.begin(), jeep.end(), "add_object(" + PointerToText(level->player.Get()) + ")"),
              1);
    ASSERT_TRUE(level->player->GetCar());
    EXPECT_EQ(level->player->GetCar()->GetWheelCount(), 4);
    ASSERT_TRUE(level->camera);
    const float camera[] = {level->camera1Distance, level->camera1Height,      level->camera1Angle,
                            level->camera1AngleDiv, level->camera1DistanceDiv, level->fov1,
                            level->camera2Distance, level->camera2Height,      level->camera2Angle,
                            level->camera2AngleDiv, level->camera2DistanceDiv, level->fov2,
                            level->camera3Distance, level->camera3Height};
    const float expected[] = {7, 2, 12, 4, 10, 60, 11, 3.5f, 18, 4, 10, 60, 0.3f, 1.3f};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_FLOAT_EQ(camera[i], expected[i]) << i;

    // The course and two lanes each way.
    ASSERT_TRUE(level->pathSpline);
    EXPECT_TRUE(level->leftSpline && level->rightSpline);
    for (int group = 0; group < 2; ++group) {
        EXPECT_TRUE(level->laneSplines[group][0] && level->laneSplines[group][1]);
        EXPECT_FALSE(level->laneSplines[group][2]);
    }

    // Six traffic cars per group, on the first two lanes, each a model of
    // its own box.
    for (int group = 0; group < 2; ++group)
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message() << "group " << group << " car " << i);
            const LevelVehicleSlot& slot = level->trafficSlots[group][i];
            ASSERT_TRUE(slot.vehicle);
            EXPECT_FALSE(HasStandIn(*slot.vehicle));
            EXPECT_LT(slot.lane, 2);
            EXPECT_GT(slot.contactRadius, 0.5f);
            // By day the night lights are off and the day lights on.
            EXPECT_FALSE(slot.vehicle->FindByName("headlights")->IsVisible());
            EXPECT_TRUE(slot.vehicle->FindByName("lights")->IsVisible());
        }

    // The two fighters on the course, with their script; no chase car and
    // no truck, which would have no part in the mission.
    EXPECT_FALSE(level->chaseSlot.vehicle);
    for (const LevelVehicleSlot& slot : level->truckSlots)
        EXPECT_FALSE(slot.vehicle);
    for (const LevelVehicleSlot* slot : {&level->fighterSlots[0], &level->fighterSlots[1]}) {
        ASSERT_TRUE(slot->vehicle);
        EXPECT_TRUE(slot->active);
        EXPECT_FALSE(HasStandIn(*slot->vehicle));
        EXPECT_GT(slot->contactRadius, 0.5f);
    }
    EXPECT_EQ(level->fighterCount, 2);
    // Each fighter with a script of its own, which was handed that fighter.
    for (int i = 0; i < 2; ++i) {
        const char* name = kvtest::DEMO_OBJECT_SCRIPTS[i];
        EXPECT_EQ(level->fighterSlots[i].vehicle->GetOwnerScript(), Script(name));
        const std::vector<std::string> log = kvtest::ScriptLog(scripts->GetScript(name));
        const std::string added = "add_object(" + PointerToText(level->fighterSlots[i].vehicle.Get()) + ")";
        EXPECT_EQ(log, std::vector<std::string>{added}) << name;
    }

    // Two hidden flags of 90 s and radius 8.
    ASSERT_EQ(level->missionCheckpoints.size(), 2u);
    for (const MissionCheckpoint& checkpoint : level->missionCheckpoints) {
        ASSERT_TRUE(checkpoint.object);
        EXPECT_FALSE(HasStandIn(*checkpoint.object));
        EXPECT_FALSE(checkpoint.object->IsVisible());
        EXPECT_FLOAT_EQ(checkpoint.timer, 90.0f);
        EXPECT_FLOAT_EQ(checkpoint.radius, 8.0f);
    }

    // The minimap with its seven markers.
    ASSERT_TRUE(level->minimap);
    ASSERT_TRUE(level->minimap->GetMarkerModel());
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(level->minimap->GetMarker(i)) << i;

    // The scripted objects go: their scripts hand back the references that
    // activation gave them.
    for (CPGameObject* object : {level->levelModel.Get(), static_cast<CPGameObject*>(level->player.Get()),
                                 level->fighterSlots[0].vehicle.Get(), level->fighterSlots[1].vehicle.Get()})
        object->Deactivate();
    RunScripts();
}

// Level 1's collision ground at the level's edge, as the level's model
// generator lays it out: all round, across each side and each cut corner, an
// upright wall as high as the generator makes it, its face where the
// generator puts it, as thick as it says with a top; and beyond it the
// ground, flat, out to the extents of the level's source, which the minimap
// shows.
TEST_F(DemoData, TheLevelsEdgeIsAnUprightWallWithGroundBeyondIt)
{
    float extents = 0.0f;
    ASSERT_NO_FATAL_FAILURE(ReadLevelOneExtents(extents));
    level = std::make_unique<CPLevel>();
    ASSERT_TRUE(level->InitLevel("level1", false, false, 6, false, 2, 0.0f)) << level->GetLoadFault();
    const CPPhysics& physics = *level->physics;
    for (const WallPlace& place : WallPlaces()) {
        SCOPED_TRACE(place.name);
        const D3DXVECTOR3 in = place.face - place.out * 40, beyond = place.face + place.out * 60;
        const float face = D3DXVec3Dot(&place.face, &place.out);
        // Out of the field at heights from the ground to the top: the same
        // upright face stops every ray.
        float nearest = 1e9f, farthest = -1e9f;
        for (const float z : {0.2f, kvdemo::kWallHeight / 3, kvdemo::kWallHeight * 2 / 3, kvdemo::kWallHeight}) {
            const D3DXVECTOR3 up(0, 0, z);
            const GroundHit hit = FirstGroundHit(physics, in + up, beyond + up);
            ASSERT_TRUE(hit.Upright()) << "at height " << z << ": " << hit.along << ", normal z " << hit.normal.z;
            const float out = D3DXVec3Dot(&hit.point, &place.out);
            nearest = std::min(nearest, out);
            farthest = std::max(farthest, out);
        }
        EXPECT_LT(farthest - nearest, 0.05f) << "the face leans";
        EXPECT_NEAR(nearest, face, 0.1f);
        // From beyond, its back stands the wall's thickness further out;
        // down onto it, its top at the wall's height.
        const D3DXVECTOR3 up(0, 0, kvdemo::kWallHeight / 2);
        const GroundHit back = FirstGroundHit(physics, beyond + up, in + up);
        ASSERT_TRUE(back.Upright());
        EXPECT_NEAR(D3DXVec3Dot(&back.point, &place.out), farthest + kvdemo::kWallThickness, 0.1f);
        const D3DXVECTOR3 middle = place.face + place.out * (farthest - face + kvdemo::kWallThickness / 2);
        const GroundHit top = FirstGroundHit(physics, middle + D3DXVECTOR3(0, 0, 20), middle - D3DXVECTOR3(0, 0, 1));
        ASSERT_TRUE(top.Level());
        EXPECT_NEAR(top.point.z, kvdemo::kWallHeight, 0.01f);
        // The ground beyond the wall, at its back and out to the extents.
        const bool corner = std::fabs(place.out.x) < 0.99f && std::fabs(place.out.y) < 0.99f;
        const float edge = (extents - 0.1f) / (corner ? std::sqrt(0.5f) : 1.0f);
        const D3DXVECTOR3 across = place.face - place.out * face;
        for (const float out : {D3DXVec3Dot(&back.point, &place.out) + 0.5f, edge}) {
            const D3DXVECTOR3 p = across + place.out * out;
            const GroundHit ground = FirstGroundHit(physics, p + D3DXVECTOR3(0, 0, 10), p - D3DXVECTOR3(0, 0, 10));
            EXPECT_TRUE(ground.Level() && std::fabs(ground.point.z) < 0.01f) << "no ground at " << out;
        }
    }
    EXPECT_NEAR(level->physics->GetTerrainExtents().x, 2 * extents, 0.1f);
}

// Level 1's crates stand on the grass beside the road, where a player turns
// to shoot or ram them: every part of each beyond the road's edge (8 from
// the middle of the course), outside the infield's barrier and inside the
// level's wall.
TEST_F(DemoData, TheCratesStandBesideTheRoad)
{
    level = std::make_unique<CPLevel>();
    ASSERT_TRUE(level->InitLevel("level1", false, false, 6, false, 2, 0.0f)) << level->GetLoadFault();
    ASSERT_TRUE(level->pathSpline && level->player);
    const Course course(*level->pathSpline, level->player->GetPosition(), FlatForward(*level->player));
    ASSERT_TRUE(course.Usable());
    int crates = 0;
    for (const auto& object : level->levelObjects) {
        if (object->GetName() != "crate") continue;
        ++crates;
        const D3DXVECTOR3& at = object->GetPosition();
        SCOPED_TRACE(testing::Message() << "the crate at (" << at.x << ", " << at.y << ")");
        const D3DXVECTOR3& half = object->GetCollisionBounds().halfSize;
        const float reach = std::hypot(half.x, half.y);
        ASSERT_GT(reach, 0.5f);
        EXPECT_GT(course.Place(at).offset - reach, 8.0f) << "on the road";
        EXPECT_FALSE(InsideCourse(*level->pathSpline, at)) << "in the infield";
        EXPECT_LT(std::max(std::fabs(at.x), std::fabs(at.y)) + reach, 249.0f) << "beyond the wall";
    }
    EXPECT_EQ(crates, 3);
}

// Level 1's course cannot be cut across the grass: a barrier in the
// collision ground closes the infield all round, beyond the road's inner
// edge. Straight lines at a car's height from the start to the first
// checkpoint and on to the second meet it, and so does every ray out of the
// infield's middle, beyond the road's edge and before the far side's. Round
// the infield as close to the barrier as a car gets (its middle 1 from the
// face), the way is no shorter than along the road's inner edge (the
// asphalt reaches 10 from the middle): off the road nothing is gained. The
// paths beside it still lie on the ground: the level reads their height
// from the collision ground's nearest vertex, never one of the barrier's
// tops.
TEST_F(DemoData, TheInfieldIsClosedByABarrier)
{
    level = std::make_unique<CPLevel>();
    ASSERT_TRUE(level->InitLevel("level1", false, false, 6, false, 2, 0.0f)) << level->GetLoadFault();
    ASSERT_TRUE(level->pathSpline && level->player);
    const CPPhysics& physics = *level->physics;
    const Course course(*level->pathSpline, level->player->GetPosition(), FlatForward(*level->player));
    ASSERT_TRUE(course.Usable());
    ASSERT_EQ(level->missionCheckpoints.size(), 2u);

    std::vector<D3DXVECTOR3> stops = {level->player->GetPosition()};
    for (const MissionCheckpoint& checkpoint : level->missionCheckpoints)
        stops.push_back(checkpoint.object->GetPosition());
    for (std::size_t i = 0; i + 1 < stops.size(); ++i)
        for (const float z : {0.5f, 1.4f}) {
            SCOPED_TRACE(testing::Message() << "from stop " << i << " at height " << z);
            D3DXVECTOR3 from = stops[i], to = stops[i + 1];
            from.z = to.z = z;
            const GroundHit hit = FirstGroundHit(physics, from, to);
            EXPECT_TRUE(hit.Upright()) << "nothing in the way";
        }

    for (int k = 0; k < 72; ++k) {
        const float angle = float(k) * 2 * float(D3DX_PI) / 72;
        SCOPED_TRACE(testing::Message() << "ray " << k);
        const D3DXVECTOR3 middle(0, 0, 0.5f), out(std::cos(angle), std::sin(angle), 0);
        const GroundHit hit = FirstGroundHit(physics, middle, middle + out * 400);
        ASSERT_TRUE(hit.Upright());
        EXPECT_TRUE(InsideCourse(*level->pathSpline, hit.point));
        EXPECT_GT(course.Place(hit.point).offset, 8.5f) << "on the road";
        EXPECT_LT(course.Place(hit.point).offset, 24.0f) << "far from the road";
    }

    float hugging = 0.0f, edge = 0.0f;
    D3DXVECTOR3 lastHug(0, 0, 0), lastEdge(0, 0, 0);
    const std::vector<const CPLine*> lines = level->pathSpline->GetRing();
    for (std::size_t i = 0; i <= lines.size(); ++i) {
        const CPLine& line = *lines[i % lines.size()];
        D3DXVECTOR3 in(line.start.y - line.end.y, line.end.x - line.start.x, 0);
        D3DXVec3Normalize(&in, &in);
        const D3DXVECTOR3 c(line.centre.x, line.centre.y, 0.5f);
        if (!InsideCourse(*level->pathSpline, c + in * 2)) in = -in;
        const GroundHit hit = FirstGroundHit(physics, c, c + in * 40);
        ASSERT_TRUE(hit.Upright()) << "no barrier behind line " << i;
        const D3DXVECTOR3 reach = hit.point - c;
        const float out = D3DXVec3Dot(&reach, &in);
        const D3DXVECTOR3 hug = c + in * (out - 1), onEdge = c + in * 10;
        if (i > 0) {
            hugging += std::hypot(hug.x - lastHug.x, hug.y - lastHug.y);
            edge += std::hypot(onEdge.x - lastEdge.x, onEdge.y - lastEdge.y);
        }
        lastHug = hug;
        lastEdge = onEdge;
    }
    EXPECT_GE(hugging, edge - 1.0f) << "a way round the infield off the road is shorter";

    std::vector<const CPSpline*> paths = {level->pathSpline.Get(), level->leftSpline.Get(),
                                          level->rightSpline.Get()};
    for (const auto& group : level->laneSplines)
        for (const auto& lane : group)
            paths.push_back(lane.Get());
    for (const CPSpline* path : paths) {
        if (!path) continue;
        for (const CPLine* line : path->GetRing())
            for (const D3DXVECTOR3* p : {&line->start, &line->centre, &line->end})
                EXPECT_EQ(p->z, 0.0f) << "at (" << p->x << ", " << p->y << ")";
    }
}

// Every shot that stops at level 1's geometry (the tracers, the rockets of
// both kinds, the plasma bolt) asks the level's segment test of its side:
// the player's, or the opponents'. Both meet the wall on each side and in
// each cut corner, the infield's barrier all round, the ground inside the
// wall and beyond it, and the crates: from 6 and from 30 units, low and high,
// straight at the face and slanting, each segment stops within a unit of
// where the car's collision ground (or the crate's box) has the face, and
// none passes it. Only the level's own shapes count here: the cars take no
// part.
TEST_F(DemoData, ShotsStopAtTheWallTheBarrierTheGroundAndTheCrates)
{
    level = std::make_unique<CPLevel>();
    ASSERT_TRUE(level->InitLevel("level1", false, false, 6, false, 2, 0.0f)) << level->GetLoadFault();
    ASSERT_TRUE(level->pathSpline && level->player);
    const CPPhysics& physics = *level->physics;
    level->player->SetCollision(false);
    for (const auto& slot : level->fighterSlots)
        if (slot.vehicle) slot.vehicle->SetCollision(false);

    // A segment toward a face and the point of the face it should stop at,
    // with the face's unit normal.
    struct Shot {
        std::string name;
        D3DXVECTOR3 start, direction;
        float length;
        D3DXVECTOR3 face, normal;
    };
    std::vector<Shot> shots;
    // Toward an upright face of the collision ground that stands `inward`
    // of the start, straight and slanting by 35 degrees either way.
    auto towardUpright = [&](const std::string& name, const D3DXVECTOR3& face, const D3DXVECTOR3& out,
                             float height) {
        for (const float distance : {6.0f, 30.0f})
            for (const float slant : {0.0f, 0.61f, -0.61f}) {
                const D3DXVECTOR3 way(out.x * std::cos(slant) - out.y * std::sin(slant),
                                      out.x * std::sin(slant) + out.y * std::cos(slant), 0);
                const D3DXVECTOR3 start = face - way * (distance / std::cos(slant)) + D3DXVECTOR3(0, 0, height);
                const float length = distance / std::cos(slant) + 10.0f;
                const GroundHit hit = FirstGroundHit(physics, start, start + way * length);
                ASSERT_TRUE(hit.Upright()) << name << " from " << distance << ", slant " << slant;
                shots.push_back({name + " from " + std::to_string(distance) + " at height " + std::to_string(height) +
                                     ", slant " + std::to_string(slant),
                                 start, way, length, hit.point, hit.normal});
            }
    };
    for (const WallPlace& place : WallPlaces())
        for (const float height : {0.3f, kvdemo::kWallHeight - 0.3f})
            ASSERT_NO_FATAL_FAILURE(towardUpright("the wall, " + place.name, place.face, place.out, height));
    const std::vector<const CPLine*> lines = level->pathSpline->GetRing();
    for (std::size_t i = 0; i < lines.size(); i += 3) {
        const CPLine& line = *lines[i];
        D3DXVECTOR3 in(line.start.y - line.end.y, line.end.x - line.start.x, 0);
        D3DXVec3Normalize(&in, &in);
        const D3DXVECTOR3 c(line.centre.x, line.centre.y, 0.5f);
        if (!InsideCourse(*level->pathSpline, c + in * 2)) in = -in;
        const GroundHit barrier = FirstGroundHit(physics, c, c + in * 40);
        ASSERT_TRUE(barrier.Upright()) << "no barrier behind line " << i;
        for (const float height : {0.3f, kvdemo::kBarrierHeight - 0.3f})
            ASSERT_NO_FATAL_FAILURE(towardUpright("the barrier behind line " + std::to_string(i),
                                                  D3DXVECTOR3(barrier.point.x, barrier.point.y, 0), in, height));
    }
    // Down onto the ground on the road, the grass, the infield and beyond
    // the wall, steeply and at a graze.
    for (const D3DXVECTOR3& at : {D3DXVECTOR3(0, -110, 0), D3DXVECTOR3(60, -130, 0), D3DXVECTOR3(0, 0, 0),
                                  D3DXVECTOR3(-180, 30, 0), D3DXVECTOR3(259, -40, 0), D3DXVECTOR3(-40, 262, 0)})
        for (const float distance : {6.0f, 30.0f})
            for (const D3DXVECTOR3& way : {D3DXVECTOR3(0, 0, -1), D3DXVECTOR3(0.6f, 0, -0.8f),
                                           D3DXVECTOR3(0, -0.98f, -0.198997f)})
                shots.push_back({"the ground at (" + std::to_string(at.x) + ", " + std::to_string(at.y) +
                                     ") from " + std::to_string(distance),
                                 at - way * distance, way, distance + 10.0f, at, D3DXVECTOR3(0, 0, 1)});

    for (const Shot& shot : shots)
        for (const bool playerSide : {true, false}) {
            SCOPED_TRACE(shot.name + (playerSide ? ", the player's shot" : ", an opponent's shot"));
            LevelRayQuery query;
            query.start = shot.start;
            query.direction = shot.direction;
            query.distance = shot.length;
            ASSERT_TRUE(playerSide ? level->RayTestEnemies(query) : level->RayTestPlayer(query)) << "passed";
            const D3DXVECTOR3 stop = query.start + query.direction * query.distance, off = stop - shot.face;
            EXPECT_LE(std::fabs(D3DXVec3Dot(&off, &shot.normal)), 1.0f)
                << "stopped at (" << stop.x << ", " << stop.y << ", " << stop.z << ")";
        }

    // The crates: straight at the middle from each side.
    int crates = 0;
    for (const auto& object : level->levelObjects) {
        if (object->GetName() != "crate") continue;
        ++crates;
        const D3DXVECTOR3 middle = object->GetPosition() + D3DXVECTOR3(0, 0, 1);
        for (int side = 0; side < 4; ++side)
            for (const float distance : {6.0f, 30.0f})
                for (const bool playerSide : {true, false}) {
                    const float angle = float(side) * 1.5707964f + 0.2f;
                    const D3DXVECTOR3 way(std::cos(angle), std::sin(angle), 0);
                    SCOPED_TRACE(testing::Message() << "the crate at (" << middle.x << ", " << middle.y << ") from "
                                                    << distance << ", side " << side);
                    LevelRayQuery query;
                    query.start = middle - way * distance;
                    query.direction = way;
                    query.distance = distance + 10.0f;
                    ASSERT_TRUE(playerSide ? level->RayTestEnemies(query) : level->RayTestPlayer(query));
                    EXPECT_EQ(query.hitRoot.Get(), object.Get());
                    // The box is 1.2 across: its face stands 0.6 to 0.85
                    // from the middle, whichever way it is turned.
                    EXPECT_GE(query.distance, distance - 0.85f - 0.01f);
                    EXPECT_LE(query.distance, distance - 0.6f + 0.01f);
                }
    }
    EXPECT_EQ(crates, 3);
}

// The demo's first level from the moment play begins (the intro shots ended
// by a key): the car standing for three seconds, then at full throttle,
// straight and then in a turn. Through every frame the chase view, built
// from the car description's camera angle and the speed's lift, looks at
// the car from behind and above: the eye above the ground and above the
// car's centre, the view's up vector pointing up, and the eye behind its
// target along the car's heading, never over it.
TEST_F(DemoData, TheChaseCameraStaysBehindAndAboveTheCar)
{
    const LevelSeedClock clock;
    CPLevel* l = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartLevelOne(l));
    ASSERT_TRUE(l->player && l->camera && l->physics);
    ASSERT_FLOAT_EQ(l->camera1Angle, 12.0f); // degrees, from gaz_old.xml
    ASSERT_FLOAT_EQ(l->camera1AngleDiv, 4.0f);

    // The last intro shot waits for a key; the key is held down throughout.
    ASSERT_NO_FATAL_FAILURE(SkipOpeningShots(*l));

    struct Phase {
        const char* name;
        int frames;
        float throttle, steering;
    } phases[] = {{"standing", 180, 0.0f, 0.0f}, {"full throttle", 150, 1.0f, 0.0f},
                  {"full throttle in a turn", 150, 1.0f, 1.0f}};
    float fastest = 0.0f;
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        // The least, over the phase, of: the eye's height over the ground
        // under it and over the car's centre; the up vector's z; how far the
        // eye stays behind the followed point along the car's heading.
        float overGround = 1e9f, overCar = 1e9f, upZ = 1e9f, behind = 1e9f;
        int shotFrames = 0; // a shot takes the view (a checkpoint reached)
        for (int i = 0; i < phase.frames; ++i) {
            l->player->SetControls(phase.throttle, phase.steering);
            // A steering key held: the player's steering, not the road's.
            l->player->GetCar()->SetCarButtons(phase.steering != 0.0f, false, false, false);
            Frame();
            shotFrames += l->IsCameraSequencePlaying();
            const CPPerspectiveCamera& view = *l->camera->GetRenderCamera();
            const D3DXVECTOR3 eye = view.GetEye(), car = l->player->GetPosition();
            D3DXVECTOR3 up;
            D3DXVec3Normalize(&up, &view.GetUp());
            D3DXMATRIX rotation;
            D3DXMatrixRotationQuaternion(&rotation, &l->player->GetOrientation());
            const D3DXVECTOR3 ahead(0, -1, 0);
            D3DXVECTOR3 forward;
            D3DXVec3TransformNormal(&forward, &ahead, &rotation);
            forward.z = 0.0f;
            D3DXVec3Normalize(&forward, &forward);
            const D3DXVECTOR3 toTarget = l->camera->followTarget - eye;

            overGround = std::min(overGround, eye.z - l->physics->GetNearestVertexHeight(eye));
            overCar = std::min(overCar, eye.z - car.z);
            upZ = std::min(upZ, up.z);
            behind = std::min(behind, toTarget.x * forward.x + toTarget.y * forward.y);
            fastest = std::max(fastest, l->playerSpeed);
        }
        EXPECT_EQ(shotFrames, 0) << "not the chase view";
        EXPECT_GT(overGround, 1.0f) << "the eye went under the ground";
        EXPECT_GT(overCar, 1.0f) << "the eye went below the car's centre";
        EXPECT_GT(upZ, 0.9f) << "the view's up vector did not point up";
        EXPECT_GT(behind, 2.0f) << "the eye passed over its target";
    }
    EXPECT_GT(fastest, 10.0f) << "the car never got going";

    ::DeleteLevel();
    RunScripts();
}

// The demo's first level driven for a whole lap from the moment play
// begins (the intro shots ended by a key): full throttle, and the steering
// keys' buttons held with the steering a player would choose from where the
// car is on the course. While a shot plays the car takes the buttons away
// and lines itself up with the road, so the course after each checkpoint
// must hold the car on the road by itself. The car stays between the road's
// edges (8 out) in nearly every frame and reaches both checkpoints, and the
// mission is won.
TEST_F(DemoData, TheCourseIsDrivenForALapAtFullThrottle)
{
    const LevelSeedClock clock;
    CPLevel* l = nullptr;
    ASSERT_NO_FATAL_FAILURE(PlayLevelOne(l));
    CPPlayer& car = *l->player;

    const Course course(*l->pathSpline, car.GetPosition(), FlatForward(car));
    ASSERT_TRUE(course.Usable());
    const std::size_t checkpoints = l->missionCheckpoints.size();
    ASSERT_EQ(checkpoints, 2u);
    int frames = 0, offRoad = 0, shotFrames = 0, reached = 0;
    float widest = 0.0f, fastest = 0.0f;
    std::ostringstream firstOff;
    CPGameObject* current = l->currentCheckpointObject.Get();
    // Until the mission is won and its closing shots have played, at most
    // two minutes.
    for (; frames < 7200 && !(l->levelWon && !l->IsCameraSequencePlaying()); ++frames) {
        const CoursePlace place = course.Place(car.GetPosition());
        const float speed = car.GetCar()->GetSpeed();
        car.SetControls(1.0f, SteeringToward(car, speed, course.Ahead(place.line, 2)));
        car.GetCar()->SetCarButtons(true, false, false, false);
        Frame();
        shotFrames += l->IsCameraSequencePlaying();
        if (l->currentCheckpointObject.Get() != current) {
            ++reached;
            current = l->currentCheckpointObject.Get();
        }
        const CoursePlace now = course.Place(car.GetPosition());
        widest = std::max(widest, now.offset);
        fastest = std::max(fastest, l->playerSpeed);
        if (now.offset > 8.0f && offRoad++ == 0)
            firstOff << "first off the road in frame " << frames << " at (" << car.GetPosition().x << ", "
                     << car.GetPosition().y << "), " << now.offset << " from the middle"
                     << (l->IsCameraSequencePlaying() ? ", in a shot" : "");
    }
    EXPECT_EQ(reached, 2) << "checkpoints reached";
    EXPECT_TRUE(l->levelWon);
    EXPECT_GT(shotFrames, 60 * 6) << "the checkpoints' shots";
    EXPECT_GT(fastest, 25.0f) << "not driven at speed";
    EXPECT_LE(offRoad, frames / 100) << firstOff.str() << "; " << offRoad << " of " << frames
                                     << " frames off the road, at most " << widest << " out";

    ::DeleteLevel();
    RunScripts();
}

// The demo's first level, its player car put back on the road (what R
// does) at places all round the course: it faces the way the course is
// driven, the way the player's start faces along it.
TEST_F(DemoData, RespawnFacesTheWayTheCourseIsDriven)
{
    const LevelSeedClock clock;
    CPLevel* l = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartLevelOne(l));
    ASSERT_TRUE(l->player && l->pathSpline);
    CPPlayer& car = *l->player;
    const Course course(*l->pathSpline, car.GetPosition(), FlatForward(car));
    ASSERT_TRUE(course.Usable());

    const std::vector<const CPLine*> lines = l->pathSpline->GetRing();
    for (std::size_t i = 0; i < lines.size(); i += lines.size() / 8) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        // Beside the road, turned across it.
        car.SetPosition(lines[i]->centre + D3DXVECTOR3(3, 3, 2));
        car.SetRotation(D3DXQUATERNION(0, 0, std::sin(0.6f), std::cos(0.6f)));
        car.UpdateTransform();
        // The pause between two respawns.
        for (int f = 0; f < 70; ++f) {
            Frame();
        }
        car.Spawn(true);
        const D3DXVECTOR3 facing = FlatForward(car), way = course.Place(car.GetPosition()).ahead;
        EXPECT_GT(facing.x * way.x + facing.y * way.y, 0.95f)
            << "at (" << car.GetPosition().x << ", " << car.GetPosition().y << ")";
    }

    ::DeleteLevel();
    RunScripts();
}

// The demo's first level for a second of play, the player standing at its
// start: the fighters drive the course the player's way, and so does the
// traffic on the lanes to the player's right, while the traffic on his left
// comes towards him.
TEST_F(DemoData, TheOpponentsDriveThePlayersWay)
{
    const LevelSeedClock clock;
    CPLevel* l = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartLevelOne(l));
    ASSERT_TRUE(l->player && l->pathSpline);
    const Course course(*l->pathSpline, l->player->GetPosition(), FlatForward(*l->player));
    ASSERT_TRUE(course.Usable());

    struct Watched {
        std::string name;
        const LevelVehicleSlot* slot;
        float way; // +1 the player's way, -1 towards him
        D3DXVECTOR3 from{0, 0, 0};
    };
    std::vector<Watched> watched = {{"fighter 0", &l->fighterSlots[0], 1.0f},
                                    {"fighter 1", &l->fighterSlots[1], 1.0f}};
    for (int group = 0; group < 2; ++group)
        for (int i = 0; i < l->GetCarsCount(); ++i)
            if (l->trafficSlots[group][i].vehicle && l->trafficSlots[group][i].active)
                watched.push_back({"traffic " + std::to_string(group) + "/" + std::to_string(i),
                                   &l->trafficSlots[group][i], group == 1 ? 1.0f : -1.0f});
    for (Watched& w : watched) {
        ASSERT_TRUE(w.slot->vehicle) << w.name;
        w.from = w.slot->vehicle->GetPosition();
    }
    for (int f = 0; f < 60; ++f) {
        l->player->SetControls(0.0f, 0.0f);
        Frame();
    }
    for (const Watched& w : watched) {
        const D3DXVECTOR3 moved = w.slot->vehicle->GetPosition() - w.from;
        const D3DXVECTOR3 way = course.Place(w.from).ahead;
        EXPECT_GT((moved.x * way.x + moved.y * way.y) * w.way, 4.0f)
            << w.name << " from (" << w.from.x << ", " << w.from.y << ") moved (" << moved.x << ", "
            << moved.y << ")";
    }

    ::DeleteLevel();
    RunScripts();
}

// The demo's first level, its player car driven at full throttle: from the
// start for 70 s with W alone, which drifts it wider at every corner until
// it meets the level's wall and runs into a corner; with the wheels straight,
// across the grass into each side of the wall for 6 s and at full speed into
// each corner for 30 s; and from the road into the infield's barrier, from a
// standing start toward the first checkpoint and at full speed across the
// start straight. The wall and the barrier stop it: it never leaves the
// field or enters the infield, never sinks below the ground and never turns
// over.
TEST_F(DemoData, TheWallAndTheBarrierHoldTheCar)
{
    const LevelSeedClock clock;
    CPLevel* l = nullptr;
    ASSERT_NO_FATAL_FAILURE(PlayLevelOne(l));
    CPPlayer& car = *l->player;
    const Course course(*l->pathSpline, car.GetPosition(), FlatForward(car));
    ASSERT_TRUE(course.Usable());

    // The heading turns the car's forward (-y) about z; where it starts (none:
    // where it stands), how fast, for how long, and whether the road's assist
    // steers (W alone) or the wheels stay straight.
    const float east = 1.5707964f, north = 3.1415927f, west = -1.5707964f, south = 0.0f;
    const float northEast = 2.3561945f, northWest = -2.3561945f, southWest = -0.7853982f,
                southEast = 0.7853982f;
    const D3DXVECTOR3 here(0, 0, -1);
    const struct {
        const char* name;
        float yaw;
        D3DXVECTOR3 from;
        float speed, seconds;
        bool assist;
    } runs[] = {{"W alone from the start", 0, here, 0, 70, true},
                {"east", east, {200, 0, 2}, 0, 6, false},
                {"south", south, {0, -150, 2}, 0, 6, false},
                {"west", west, {-200, 0, 2}, 0, 6, false},
                {"north", north, {0, 150, 2}, 0, 6, false},
                {"north-east corner", northEast, {150, 150, 2}, 40, 30, false},
                {"north-west corner", northWest, {-150, 150, 2}, 40, 30, false},
                {"south-west corner", southWest, {-150, -150, 2}, 40, 30, false},
                {"south-east corner", southEast, {150, -150, 2}, 40, 30, false},
                {"toward the first checkpoint", 2.4307f, {-80, -110, 2}, 0, 8, false},
                {"across the start straight", northEast, {-40, -112, 2}, 40, 5, false}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        if (!(run.from == here)) {
            car.SetPosition(run.from);
            car.SetRotation(D3DXQUATERNION(0, 0, std::sin(run.yaw / 2), std::cos(run.yaw / 2)));
            car.UpdateTransform();
            // The body takes the new place, still or at the run's speed.
            if (CPPhysicData* data = car.GetPhysicData(); data && data->GetRigidBody() && data->GetWorld()) {
                plat::PhysicsKit& kit = *data->GetWorld()->GetKit();
                kit.SetVelocity(data->GetRigidBody(),
                                D3DXVECTOR3(std::sin(run.yaw), -std::cos(run.yaw), 0) * run.speed);
                kit.SetAngularMomentum(data->GetRigidBody(), D3DXVECTOR3(0, 0, 0));
            }
        }
        float farthest = 0.0f, lowest = 1e9f, leastUp = 1.0f, deepest = 0.0f;
        for (int f = 0; f < int(run.seconds * 60); ++f) {
            car.SetControls(1.0f, 0.0f);
            car.GetCar()->SetCarButtons(!run.assist, false, false, false);
            Frame();
            const D3DXVECTOR3& p = car.GetPosition();
            farthest = std::max({farthest, std::fabs(p.x), std::fabs(p.y)});
            lowest = std::min(lowest, p.z);
            leastUp = std::min(leastUp, car.GetWorldMatrix()._33);
            if (InsideCourse(*l->pathSpline, p)) deepest = std::max(deepest, course.Place(p).offset);
        }
        EXPECT_LT(farthest, 249.0f) << "left the field";
        EXPECT_GT(lowest, 0.0f) << "fell below the ground";
        EXPECT_GT(leastUp, 0.5f) << "turned over";
        EXPECT_LT(deepest, 22.0f) << "drove into the infield";
    }

    ::DeleteLevel();
    RunScripts();
}

// S alone from the moment play begins: the car backs along the road the
// way it came, the road's assist holding it in line with the road as it
// does driving forward, and stays near the road's middle for 14 seconds,
// never reaching the edge (8 out) or the barrier behind it.
TEST_F(DemoData, ReversingWithNoSteeringKeyKeepsToTheRoad)
{
    const LevelSeedClock clock;
    CPLevel* l = nullptr;
    ASSERT_NO_FATAL_FAILURE(PlayLevelOne(l));
    CPPlayer& car = *l->player;
    const Course course(*l->pathSpline, car.GetPosition(), FlatForward(car));
    ASSERT_TRUE(course.Usable());
    const D3DXVECTOR3 start = car.GetPosition(), forward = FlatForward(car);
    float widest = 0.0f;
    for (int f = 0; f < 14 * 60; ++f) {
        car.SetControls(-1.0f, 0.0f);
        car.GetCar()->SetCarButtons(false, false, false, false);
        Frame();
        widest = std::max(widest, course.Place(car.GetPosition()).offset);
    }
    const D3DXVECTOR3 moved = car.GetPosition() - start;
    EXPECT_LT(D3DXVec3Dot(&moved, &forward), -25.0f) << "it did not back along the road";
    EXPECT_LT(widest, 3.0f) << "it veered off the road's middle";

    ::DeleteLevel();
    RunScripts();
}

// The demo's first level played for 1,800 frames at 60 a second, the car
// driven in long curves, with the menu's showcase (a looping part animation
// and a smoke system) beside the road, the weapons system and the particles
// running: the frames match the recorded digest bit for bit, so the bounds
// on steps, counts and mailboxes change nothing the demo plays. The digest
// covers every vehicle's pose, the particles, the shots, the level's clocks
// (each second of play) and how many commands of each kind the scripts
// received.
TEST_F(DemoData, LevelOnePlaysTheRecordedFramesBitForBit)
{
    const LevelSeedClock clock;
    SmartPtr<CPParticlesManager> particles = new CPParticlesManager();
    particles->SetPriority(9000);
    ASSERT_TRUE(kernel->AddTask(SmartPtr<IPTask>(particles.Get())));
    SmartPtr<CPWeaponsSystem> weapons = new CPWeaponsSystem();
    weapons->SetPriority(390);
    ASSERT_TRUE(kernel->AddTask(SmartPtr<IPTask>(weapons.Get())));

    CPLevel* l = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartLevelOne(l));
    SmartPtr<CPGameObject> showcase;
    loader.LoadRenderObject(showcase, "showcase.rdf", 20);
    ASSERT_TRUE(showcase);
    showcase->SetPosition(D3DXVECTOR3(-50, -122, 0));
    showcase->UpdateTransform();
    showcase->Activate(200);
    plat::SRand(11);
    g_dTotalTime = 0;

    std::uint64_t digest = 14695981039346656037ull;
    auto mix = [&digest](const void* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            digest ^= static_cast<const unsigned char*>(bytes)[i];
            digest *= 1099511628211ull;
        }
    };
    auto mixFloat = [&mix](float value) { mix(&value, sizeof value); };
    auto mixObject = [&](const CPGameObject* object) {
        if (!object) return mixFloat(-1.0f);
        const D3DXMATRIX& m = object->GetWorldMatrix();
        mix(&m, sizeof m);
    };
    std::map<std::string, int> commands;
    auto takeCommands = [&] {
        for (const char* name : {"main", "game_interface", "stripes", "jeep", "gamemenu", "opponent", "fighter1",
                                 "fighter2", "crate_a", "crate_b", "crate_c"})
            for (const std::string& entry : kvtest::TakeScriptLog(scripts->GetScript(name)))
                ++commands[std::string(name) + ":" + entry.substr(0, entry.find('('))];
    };

    for (int frame = 0; frame < 1800; ++frame) {
        if (l->player) l->player->SetControls(0.7f, 0.4f + std::sin(float(frame) * 0.01f) * 0.3f);
        Frame();
        if (frame % 60 == 59) {
            takeCommands();
            mixObject(l->player.Get());
            for (const auto& group : l->trafficSlots)
                for (const auto& slot : group)
                    mixObject(slot.vehicle.Get());
            mixObject(l->chaseSlot.vehicle.Get());
            for (const auto& slot : l->truckSlots)
                mixObject(slot.vehicle.Get());
            for (const auto& slot : l->fighterSlots)
                mixObject(slot.vehicle.Get());
            mixObject(showcase->FindByName("base").Get());
            mixObject(showcase->FindByName("arm").Get());
            for (float value : {l->levelTime, l->stepAccumulator, l->playerSpeed, l->physics->GetStepRemainder()})
                mixFloat(value);
            for (const auto& batch : particles->GetActiveBatches()) {
                const auto count = std::uint64_t(batch->GetParticles().size());
                mix(&count, sizeof count);
                for (const SPParticle& p : batch->GetParticles()) {
                    mix(&p.position, sizeof p.position);
                    mixFloat(p.age);
                }
            }
            const auto shots = std::uint64_t(weapons->GetActive().size());
            mix(&shots, sizeof shots);
            for (const auto& shot : weapons->GetActive())
                mixObject(shot.Get());
        }
    }
    for (const auto& [name, count] : commands) {
        mix(name.data(), name.size());
        mix(&count, sizeof count);
    }

    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
    EXPECT_STREQ(text, "4628096f9d252a63");

    showcase->Deactivate();
    ::DeleteLevel();
    RunScripts();
    weapons->Stop();
    particles->Stop();
    RunScripts();
}

// Level 1 as the game draws it, through a renderer started before the level
// loads (so its loading screens are drawn), with "bloom" 0: no screen pass
// turns depth testing back on in the frames.
class DemoDataDrawn : public kvtest::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        g_nScreenWidth = 640;
        g_nScreenHeight = 480;
        g_nWeightDiv = 1;
        ActivateApp();
        std::filesystem::remove_all(m_dir->Path() / "Data");
        kvtest::CopyDemoWithLoggingScripts(m_dir->Path() / "Data",
                                           kvtest::DataDir() / "levels/scripts/data/scripts/jeep.lua");
        LoadScripts();
    }
    void TearDown() override
    {
        ::DeleteLevel();
        RunScripts();
        if (m_render) m_render->LoadSkyscape(-1); // no such sky: drops the demo's
        SetSkyscapeFactory(nullptr);
        if (weapons) weapons->Stop();
        if (particles) {
            particles->ClearAll();
            particles->Stop();
        }
        IPMMObject::DeletePending();
        StopScripts();
        weapons = nullptr;
        particles = nullptr;
        RendererFixture::TearDown();
    }
    // One frame of play at 60 frames a second (or of dt), drawn.
    void DrawnFrame(float dt = 1.0f / 60.0f)
    {
        g_fDeltaTime = dt;
        g_dTotalTime += g_fDeltaTime;
        ++g_nFrameNumber;
        RunScripts();
        m_render->Update();
    }

    // The renderer at the screen size, level 1 loaded (under the demo's sky
    // at noon, as a mission starts, when InstallSkyscape came first), with
    // the weapons and the particles when asked for, and the intro shots
    // ended on a key: the chase view behind the car.
    CPLevel* ChaseViewOfLevelOne(bool shots = false)
    {
        EXPECT_TRUE(StartRenderer());
        // The shots' materials take their layers from the renderer: the
        // weapons and the particles start after it, as in the game.
        if (shots) {
            particles = new CPParticlesManager();
            particles->SetPriority(9000);
            EXPECT_TRUE(kernel->AddTask(SmartPtr<IPTask>(particles.Get())));
            weapons = new CPWeaponsSystem();
            weapons->SetPriority(390);
            EXPECT_TRUE(kernel->AddTask(SmartPtr<IPTask>(weapons.Get())));
        }
        ::InitLevel("level1", false, false, 6, false, 2, 0.0f);
        CPLevel* l = GetLevel();
        if (!l || !l->GetLoadFault().empty() || !l->player || !l->camera) {
            ADD_FAILURE() << "level 1 did not load: " << (l ? l->GetLoadFault() : std::string("no level"));
            return nullptr;
        }
        ::StartLevel();
        for (int i = 0; i < 1200 && l->IsCameraSequencePlaying(); ++i) {
            l->anyKey = 1;
            g_fDeltaTime = 1.0f / 60.0f;
            g_dTotalTime += g_fDeltaTime;
            RunScripts();
        }
        EXPECT_FALSE(l->IsCameraSequencePlaying()) << "the intro shots did not end";
        for (int i = 0; i < 3; ++i)
            DrawnFrame();
        return l;
    }

    CPRenderObjectLoader loader;
    SmartPtr<CPParticlesManager> particles;
    SmartPtr<CPWeaponsSystem> weapons;
};

TEST_F(DemoDataDrawn, LevelOneShowsItsRoadAndTheCarWithBloomOff)
{
    const LevelSeedClock clock;
    ASSERT_EQ(g_nBloom, 0);
    CPLevel* l = ChaseViewOfLevelOne();
    ASSERT_TRUE(l);
    const std::vector<std::uint32_t> pixels = Screenshot("level1_bloom_off.png");

    // The car: its olive paint round and above where its centre lands (the
    // chase view shows its top at the picture's foot); the grass is a purer
    // green, the road grey.
    const CPPerspectiveCamera& view = *l->camera->GetRenderCamera();
    const D3DXMATRIX viewProjection = view.GetView() * view.GetProjection();
    D3DXVECTOR4 q;
    const D3DXVECTOR3 car = l->player->GetPosition();
    D3DXVec3Transform(&q, &car, &viewProjection);
    ASSERT_GT(q.w, 0.0f) << "the car is behind the camera";
    const int cx = int(std::lround((q.x / q.w + 1) * 0.5f * float(g_nScreenWidth)));
    const int cy = int(std::lround((1 - q.y / q.w) * 0.5f * float(g_nScreenHeight)));
    int paint = 0, inBox = 0;
    for (int y = std::max(cy - 80, 0); y < std::min(cy + 40, g_nScreenHeight); ++y)
        for (int x = std::max(cx - 40, 0); x < std::min(cx + 40, g_nScreenWidth); ++x) {
            const std::uint32_t c = At(pixels, x, y);
            const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
            paint += g > b + 30 && 4 * r > 3 * g && r < g;
            ++inBox;
        }
    EXPECT_GT(paint, inBox / 4) << "no car round (" << cx << ", " << cy << ")";
    // The road: grey over much of the picture below the horizon. Without
    // depth the ground's grass, drawn later, covers the road and the car.
    int road = 0;
    for (int y = g_nScreenHeight / 2; y < g_nScreenHeight; ++y)
        for (int x = 0; x < g_nScreenWidth; ++x) {
            const std::uint32_t c = At(pixels, x, y);
            const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
            road += std::abs(r - g) < 12 && std::abs(b - g) < 12 && g > 40 && g < 200;
        }
    EXPECT_GT(road, g_nScreenWidth * g_nScreenHeight / 8) << "no road";
}

struct Rgb {
    int r, g, b;
};
Rgb Channels(std::uint32_t p)
{
    return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}
bool RedPaint(std::uint32_t p)
{
    const Rgb c = Channels(p);
    return c.r > 120 && c.r > 2 * c.g && c.r > 2 * c.b;
}

// The default settings ("bloom" 1) against "bloom" 0, the same noon view of
// level 1 at both of the launcher's usual sizes: the bloom brightens only
// what is bright, so the sky keeps its blue (its mean within 0.06 a channel,
// under a tenth of it near-white), the red traffic car ahead stays as red,
// and elsewhere the picture moves by no more than the screen noise's faint
// grain; and the sky is still blue 80 s later. Pictures:
// level1_noon_bloom_{0,1}_<size>.png.
class DemoDataDrawnAtSize : public DemoDataDrawn, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(DemoDataDrawnAtSize, TheBloomKeepsTheSkyBlueAndTheCarsInSight)
{
    const LevelSeedClock clock;
    g_nScreenWidth = GetParam().first;
    g_nScreenHeight = GetParam().second;
    g_nBloom = 1;
    InstallSkyscape();
    CPLevel* l = ChaseViewOfLevelOne();
    ASSERT_TRUE(l);
    const std::string size = std::to_string(g_nScreenWidth) + "x" + std::to_string(g_nScreenHeight);
    // The same frame twice, nothing moving: without and with the bloom.
    g_nBloom = 0;
    DrawnFrame(0.0f);
    const std::vector<std::uint32_t> plain = Screenshot("level1_noon_bloom_0_" + size + ".png");
    g_nBloom = 1;
    DrawnFrame(0.0f);
    const std::vector<std::uint32_t> bloomed = Screenshot("level1_noon_bloom_1_" + size + ".png");

    // The sky: what is plainly blue above the picture's middle without bloom.
    double sum[2][3] = {};
    int sky = 0, white = 0, red[2] = {0, 0}, steady = 0;
    for (int y = 0; y < g_nScreenHeight; ++y)
        for (int x = 0; x < g_nScreenWidth; ++x) {
            const std::uint32_t a = At(plain, x, y), b = At(bloomed, x, y);
            const Rgb ca = Channels(a), cb = Channels(b);
            red[0] += RedPaint(a);
            red[1] += RedPaint(b);
            steady += std::max({std::abs(ca.r - cb.r), std::abs(ca.g - cb.g), std::abs(ca.b - cb.b)}) <= 4;
            if (y >= g_nScreenHeight / 2 || !(ca.b > ca.r + 40 && ca.b > ca.g + 20)) continue;
            ++sky;
            white += std::min({cb.r, cb.g, cb.b}) > 235; // above 0.92 in each channel
            const Rgb both[2] = {ca, cb};
            for (int i = 0; i < 2; ++i) {
                sum[i][0] += both[i].r / 255.0;
                sum[i][1] += both[i].g / 255.0;
                sum[i][2] += both[i].b / 255.0;
            }
        }
    const int pixels = g_nScreenWidth * g_nScreenHeight;
    ASSERT_GT(sky, pixels / 5) << "no noon sky in the view";
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(sum[1][c] / sky, sum[0][c] / sky, 0.06) << "the sky's mean, channel " << c;
    EXPECT_LT(white, sky / 10) << "near-white sky";
    // The red car ahead on the road.
    EXPECT_GT(red[0], 20) << "no red car without the bloom";
    EXPECT_GE(red[1], red[0] * 4 / 5) << "the red car fades into the bloom";
    // Noise, wash and any shift of the picture show as pixels that change.
    EXPECT_GT(steady, pixels * 95 / 100) << "the bloom changes the whole picture";

    // At the first size the mission plays on, in frames of a second, to 80 s:
    // the weather is still the clear sky, so the sky above the horizon (the
    // picture's top third) stays blue, its blue at least 40 above its red
    // over most of it and on average, clouds and all. Picture:
    // level1_sky_80s.png.
    if (g_nScreenWidth != 640) return;
    const auto* dome = dynamic_cast<const Skyscape*>(m_render->GetSkyscape());
    ASSERT_TRUE(dome);
    for (int frame = 0; frame < 80; ++frame)
        DrawnFrame(1.0f);
    EXPECT_GE(dome->keyframeTimer, 80.0f);
    const std::vector<std::uint32_t> later = Screenshot("level1_sky_80s.png");
    int blue = 0, top = 0;
    long long margin = 0;
    for (int y = 0; y < g_nScreenHeight / 3; ++y)
        for (int x = 0; x < g_nScreenWidth; ++x) {
            const Rgb c = Channels(At(later, x, y));
            blue += c.b >= c.r + 40;
            margin += c.b - c.r;
            ++top;
        }
    EXPECT_GT(blue, top * 3 / 4) << "a grey sky 80 s in";
    EXPECT_GE(margin / top, 40) << "a grey sky 80 s in";
}

INSTANTIATE_TEST_SUITE_P(Sizes, DemoDataDrawnAtSize,
                         ::testing::Values(std::pair(640, 480), std::pair(1024, 768)), [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// A blast row of weapons.dat (an explosion kind): its name, how many
// flames it throws and the cloud it leaves.
struct BlastRow {
    std::string name;
    int flames = 0;
    std::string cloud;
};

std::vector<BlastRow> BlastRows(const std::filesystem::path& weapons)
{
    std::vector<BlastRow> rows;
    for (const leveltest::WeaponRow& row : leveltest::ReadWeaponRows(weapons)) {
        if (row.kind != "s_explosion" && row.kind != "s_explosion1" && row.kind != "g_explosion") continue;
        // The ground blast's debris models come first.
        const std::size_t flames = row.kind == "g_explosion" ? 18 : 17;
        BlastRow blast{row.name, 0, ""};
        if (row.fields.size() > flames + 1) {
            blast.flames = std::atoi(row.fields[flames].c_str());
            blast.cloud = row.fields[flames + 1];
        }
        rows.push_back(blast);
    }
    return rows;
}

// What a blast does to one picture, against the same view without it, as
// shares of the picture.
struct BlastPicture {
    double white = 0;    // near-white pixels (every channel above 235)
    double skyWhite = 0; // near-white pixels the blast made where the sky was
    double fire = 0;     // pixels the blast turned orange-red
    double smoke = 0;    // pixels the blast turned a dull grey
    double pale = 0;     // pixels the blast turned a pale grey, near white
    double presence = 0; // the blast's change of the picture, in whole pixels
};

BlastPicture MeasureBlast(const std::vector<std::uint32_t>& image,
                          const std::vector<std::uint32_t>& reference)
{
    // Written out plainly: it runs over every pixel of some thousand
    // pictures, in the sanitizers' unoptimised build too.
    BlastPicture m;
    long white = 0, skyWhite = 0, fire = 0, smoke = 0, pale = 0, change = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        const std::uint32_t p = image[i], q = reference[i];
        const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        const int r0 = int((q >> 16) & 0xFF), g0 = int((q >> 8) & 0xFF), b0 = int(q & 0xFF);
        const int dr = r > r0 ? r - r0 : r0 - r, dg = g > g0 ? g - g0 : g0 - g, db = b > b0 ? b - b0 : b0 - b;
        const int d = dr > dg ? (dr > db ? dr : db) : (dg > db ? dg : db);
        const int low = r < g ? (r < b ? r : b) : (g < b ? g : b);
        const int high = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const bool skyBefore = b0 > r0 + 40 && b0 > g0 + 20 && !(r0 > 235 && g0 > 235 && b0 > 235);
        white += low > 235;
        skyWhite += low > 235 && skyBefore;
        change += d;
        if (d <= 24) continue;
        fire += r >= 180 && r >= g + 40 && g >= b;
        smoke += high - low <= 40 && high <= 190;
        pale += high - low <= 30 && low > 200;
    }
    const double n = double(image.size());
    m.white = double(white) / n, m.skyWhite = double(skyWhite) / n, m.fire = double(fire) / n;
    m.smoke = double(smoke) / n, m.pale = double(pale) / n, m.presence = double(change) / 255.0 / n;
    return m;
}

struct Box {
    int left, top, right, bottom;
};

// A part of the picture's fine detail: each pixel's brightness less the mean
// of the 7 x 7 pixels round it (from a table of sums), over the box.
std::vector<double> Detail(const std::vector<std::uint32_t>& pixels, const Box& box)
{
    const int w = box.right - box.left + 6, h = box.bottom - box.top + 6;
    std::vector<double> sums(std::size_t((w + 1) * (h + 1)), 0.0);
    auto sum = [&](int x, int y) -> double& { return sums[std::size_t(y * (w + 1) + x)]; };
    auto brightness = [&](int x, int y) {
        x = std::clamp(box.left - 3 + x, 0, g_nScreenWidth - 1);
        y = std::clamp(box.top - 3 + y, 0, g_nScreenHeight - 1);
        const Rgb c = Channels(pixels[std::size_t(y) * std::size_t(g_nScreenWidth) + std::size_t(x)]);
        return double(c.r + c.g + c.b);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            sum(x + 1, y + 1) = brightness(x, y) + sum(x, y + 1) + sum(x + 1, y) - sum(x, y);
    std::vector<double> out;
    out.reserve(std::size_t(w - 6) * std::size_t(h - 6));
    for (int y = 3; y < h - 3; ++y)
        for (int x = 3; x < w - 3; ++x)
            out.push_back(brightness(x, y) -
                          (sum(x + 4, y + 4) - sum(x - 3, y + 4) - sum(x + 4, y - 3) + sum(x - 3, y - 3)) / 49);
    return out;
}

// How much of a part of the picture still shows what it showed without the
// blast: the share of its 8 x 8 tiles whose fine detail (`Detail`, of the
// picture and of the one without the blast) still follows the picture
// without the blast. A light cast on a tile keeps its detail; a flame in
// front of it does not.
double DetailKept(const std::vector<double>& a, const std::vector<double>& b, const Box& box)
{
    const int w = box.right - box.left;
    int tiles = 0, kept = 0;
    for (int top = 0; top + 8 <= box.bottom - box.top; top += 8)
        for (int left = 0; left + 8 <= w; left += 8) {
            double aa = 0, bb = 0, ab = 0;
            for (int y = top; y < top + 8; ++y)
                for (int x = left; x < left + 8; ++x) {
                    const std::size_t i = std::size_t(y * w + x);
                    aa += a[i] * a[i], bb += b[i] * b[i], ab += a[i] * b[i];
                }
            if (bb < 64 * 10.0 * 10.0) continue; // a flat tile shows nothing to keep
            ++tiles;
            kept += aa > 0 && ab / std::sqrt(aa * bb) > 0.5;
        }
    return tiles ? double(kept) / tiles : 0.0;
}

// Every blast row of weapons.dat (the fighters' kill blast, the rockets'
// bursts, the ground blast of the crates and of the player's wreck, and
// the rest) in the whole frame of level 1, 3, 8, 15 and 30 units ahead of
// the camera, and the wreck's blast on the car itself, each drawn with the
// bloom off and on: every frame of the first 0.3 s (the flash), then every
// 0.1 s to the first second and every 0.3 s until only the blast's long
// cloud is left. The world stands still meanwhile, so that each picture is
// measured against the same view without the blast. At no moment is 15 %
// of the picture near-white; a blast that throws flames shows orange-red
// fire and then dull grey smoke, never whitish; far bursts leave no white
// above the horizon; no picture to the next loses more than a third of what
// the blast adds at its most (it fades, it does not vanish); and the
// wreck's blast leaves the road in sight, the car partly at every moment
// and whole again within 0.7 s. Pictures: level1_blast_<row>_bloom_<0|1>.png,
// a row of moments for each distance, and level1_blast_wreck_bloom_<0|1>.png.
TEST_F(DemoDataDrawn, EveryBlastReadsAsFireAndSmokeAndFades)
{
    const LevelSeedClock clock;
    g_nBloom = 1;
    InstallSkyscape();
    CPLevel* l = ChaseViewOfLevelOne(true);
    ASSERT_TRUE(l);
    const std::vector<BlastRow> rows = BlastRows("Data/weapons.dat");
    // The blasts the scripts and the level name are rows of the file.
    for (const char* used : {"fighter_exp", "ground_exp", "rocket_exp2", "rocket_exp_player"})
        ASSERT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const BlastRow& row) {
            return row.name == used;
        })) << used;

    // Only the blast moves: the shots and the particles step on their own,
    // the level's frames take no time.
    kernel->SuspendTask(SmartPtr<IPTask>(weapons.Get()));
    kernel->SuspendTask(SmartPtr<IPTask>(particles.Get()));
    // One buffer for every picture measured (some thousands of them).
    std::vector<std::uint32_t> image;
    auto draw = [&](int bloom, bool submitBlast) -> const std::vector<std::uint32_t>& {
        g_nBloom = bloom;
        g_fDeltaTime = 0;
        if (submitBlast) {
            weapons->Update();
            particles->Update();
        }
        ++g_nFrameNumber;
        RunScripts();
        m_render->Update();
        ReadBackBuffer(image);
        return image;
    };
    std::vector<std::uint32_t> reference[2] = {draw(0, true), draw(1, true)};
    std::vector<double> carDetail[2]; // the car's detail in the references of the wreck's case

    // The car's paint and the road in the view without a blast; the car in
    // the box round its paint.
    auto paint = [](const Rgb& c) { return c.g > c.b + 30 && 4 * c.r > 3 * c.g && c.r < c.g; };
    auto road = [](const Rgb& c) {
        return std::abs(c.r - c.g) < 12 && std::abs(c.b - c.g) < 12 && c.g > 40 && c.g < 200;
    };
    Box carBox{};
    int roadBefore[2] = {0, 0};
    auto findCarAndRoad = [&] {
        carBox = {g_nScreenWidth, g_nScreenHeight, 0, 0};
        roadBefore[0] = roadBefore[1] = 0;
        for (int y = 0; y < g_nScreenHeight; ++y)
            for (int x = 0; x < g_nScreenWidth; ++x) {
                if (paint(Channels(At(reference[0], x, y)))) {
                    carBox.left = std::min(carBox.left, x);
                    carBox.top = std::min(carBox.top, y);
                    carBox.right = std::max(carBox.right, x + 1);
                    carBox.bottom = std::max(carBox.bottom, y + 1);
                }
                for (int bloom = 0; bloom < 2; ++bloom)
                    roadBefore[bloom] += road(Channels(At(reference[bloom], x, y)));
            }
    };

    const D3DXVECTOR3 eye = l->camera->GetRenderCamera()->GetEye();
    const D3DXVECTOR3 car = l->player->GetPosition();
    D3DXVECTOR3 ahead = car - eye;
    ahead.z = 0;
    D3DXVec3Normalize(&ahead, &ahead);
    struct Case {
        const BlastRow* row;
        float distance; // 0: the wreck's blast on the car
        D3DXVECTOR3 at;
        std::string sheet;
        int sheetRow;
    };
    std::vector<Case> cases;
    for (const BlastRow& row : rows) {
        int sheetRow = 0;
        for (float distance : {3.0f, 8.0f, 15.0f, 30.0f})
            cases.push_back(
                {&row, distance, D3DXVECTOR3(eye.x, eye.y, car.z) + ahead * distance, row.name, sheetRow++});
    }
    // The player's script blows its wrecked car up with the ground blast.
    for (const BlastRow& row : rows)
        if (row.name == "ground_exp") cases.push_back({&row, 0.0f, D3DXVECTOR3(0, 0, 0), "wreck", 0});

    constexpr float kStep = 1.0f / 30.0f;
    constexpr int kThumb = 4, kMoments[] = {3, 6, 12, 24, 45, 72}; // frames of 1/30 s
    const int tw = g_nScreenWidth / kThumb, th = g_nScreenHeight / kThumb, columns = int(std::size(kMoments));
    std::map<std::string, std::vector<std::uint32_t>> sheets[2];
    for (const Case& blast : cases) {
        const BlastRow& row = *blast.row;
        if (blast.distance == 0) {
            // The wreck fails the mission: the closing shot looks at the
            // car from close by while its blast goes off.
            l->FinishMission(true);
            for (int i = 0; i < 2; ++i) {
                g_fDeltaTime = 1.0f / 60.0f;
                ++g_nFrameNumber;
                RunScripts();
                m_render->Update();
            }
            ASSERT_TRUE(l->IsCameraSequencePlaying());
            // The fires the earlier blasts lit on the car flared up in
            // those frames: their flames go, the blast's own come.
            particles->ClearAll();
            reference[0] = draw(0, true);
            reference[1] = draw(1, true);
            findCarAndRoad();
            for (int bloom = 0; bloom < 2; ++bloom)
                carDetail[bloom] = Detail(reference[bloom], carBox);
            ASSERT_GT(carBox.right - carBox.left, g_nScreenWidth / 10) << "no car in the closing shot";
        }
        SCOPED_TRACE(row.name +
                     (blast.distance > 0 ? " at " + std::to_string(int(blast.distance)) : " on the car"));
        weapons->Spawn(row.name, blast.distance > 0 ? blast.at : l->player->GetPosition(),
                       D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
        ASSERT_EQ(weapons->GetActive().size(), 1u);
        const CPParticleBatch* cloud = particles->FindTemplate(row.cloud);
        struct Track {
            BlastPicture peak, last;
            double lateSmoke = 0, latePale = 0, worstDrop = 0, worstWhiteDrop = 0, leastCar = 1, lateCar = 1;
            float whitestAt = 0, dropAt = 0;
            int leastRoad = INT_MAX;
        } track[2];
        for (int frame = 1;; ++frame) {
            const float t = float(frame) * kStep;
            ASSERT_LT(t, 6.0f) << "the blast does not end";
            g_fDeltaTime = kStep;
            weapons->Update();
            particles->Update();
            const bool gone =
                weapons->GetActive().empty() &&
                std::all_of(particles->GetActiveBatches().begin(), particles->GetActiveBatches().end(),
                            [&](const auto& batch) { return batch.Get() == cloud; });
            if (!(frame <= 9 || (frame <= 30 && frame % 3 == 0) || frame % 9 == 0 || gone)) {
                // A frame not drawn: what the blast handed the renderer goes.
                m_render->GetMainRenderBlock()->Clear();
                m_render->GetLightQueue().Clear();
                continue;
            }
            for (int bloom = 0; bloom < 2; ++bloom) {
                draw(bloom, bloom == 1);
                const BlastPicture m = MeasureBlast(image, reference[bloom]);
                Track& k = track[bloom];
                if (m.white > k.peak.white) k.whitestAt = t;
                if (frame > 1 && k.last.presence - m.presence > k.worstDrop) {
                    k.worstDrop = k.last.presence - m.presence;
                    k.dropAt = t;
                }
                k.worstWhiteDrop = std::max(k.worstWhiteDrop, k.last.white - m.white);
                k.peak.white = std::max(k.peak.white, m.white);
                k.peak.skyWhite = std::max(k.peak.skyWhite, m.skyWhite);
                k.peak.fire = std::max(k.peak.fire, m.fire);
                k.peak.presence = std::max(k.peak.presence, m.presence);
                // Smoke after the first second; the flash may warm a pale
                // horizon before it.
                if (t >= 1.0f) k.lateSmoke = std::max(k.lateSmoke, m.smoke);
                if (t >= 0.5f) k.latePale = std::max(k.latePale, m.pale);
                k.last = m;
                if (blast.distance == 0) {
                    const double carKept = DetailKept(Detail(image, carBox), carDetail[bloom], carBox);
                    k.leastCar = std::min(k.leastCar, carKept);
                    if (t >= 0.7f) k.lateCar = std::min(k.lateCar, carKept);
                    int ground = 0;
                    for (std::size_t i = 0; i < image.size(); ++i) {
                        const Rgb c = Channels(image[i]), o = Channels(reference[bloom][i]);
                        ground += road(o) && std::max({std::abs(c.r - o.r), std::abs(c.g - o.g),
                                                       std::abs(c.b - o.b)}) < 48;
                    }
                    k.leastRoad = std::min(k.leastRoad, ground);
                }
                const int column =
                    int(std::find(std::begin(kMoments), std::end(kMoments), frame) - std::begin(kMoments));
                if (column == columns) continue;
                std::vector<std::uint32_t>& sheet = sheets[bloom][blast.sheet];
                sheet.resize(std::max(sheet.size(), std::size_t(tw * columns * th * (blast.sheetRow + 1))));
                for (int y = 0; y < th; ++y)
                    for (int x = 0; x < tw; ++x)
                        sheet[std::size_t((blast.sheetRow * th + y) * tw * columns + column * tw + x)] =
                            At(image, x * kThumb, y * kThumb);
            }
            if (gone) break;
        }
        for (int bloom = 0; bloom < 2; ++bloom) {
            SCOPED_TRACE("bloom " + std::to_string(bloom));
            const Track& k = track[bloom];
            std::printf("%s at %2.0f, bloom %d: white %4.1f %% (%.2f s), sky %4.2f %%, fire %5.2f %%, "
                        "smoke %5.2f %%, pale %4.2f %%, largest loss %2.0f %% (%.2f s)\n",
                        row.name.c_str(), double(blast.distance), bloom, 100 * k.peak.white,
                        double(k.whitestAt), 100 * k.peak.skyWhite, 100 * k.peak.fire, 100 * k.lateSmoke,
                        100 * k.latePale, 100 * k.worstDrop / std::max(k.peak.presence, 1e-9),
                        double(k.dropAt));
            EXPECT_LT(k.peak.white, 0.15) << "near-white at " << k.whitestAt << " s";
            if (row.flames > 0) {
                EXPECT_GT(k.peak.fire, 0.001) << "no orange-red fire";
                EXPECT_GT(k.lateSmoke, 0.001) << "no grey smoke";
            }
            EXPECT_LT(k.latePale, 0.005) << "whitish smoke";
            if (blast.distance >= 15) {
                EXPECT_LT(k.peak.skyWhite, 0.002) << "white above the horizon";
            }
            EXPECT_LE(k.worstDrop, k.peak.presence / 3) << "the blast vanishes at " << k.dropAt << " s";
            EXPECT_LT(k.worstWhiteDrop, 0.05) << "the white vanishes at once";
            if (blast.distance == 0) {
                std::printf("  car in sight %.2f, from 0.7 s %.2f; road %d of %d\n", k.leastCar, k.lateCar,
                            k.leastRoad, roadBefore[bloom]);
                EXPECT_GT(k.leastCar, 0.1) << "the car is lost in its blast";
                EXPECT_GT(k.lateCar, 0.9) << "the blast still hides the car after 0.7 s";
                EXPECT_GT(k.leastRoad, roadBefore[bloom] / 3) << "the road is lost in the blast";
            }
        }
        weapons->ClearActive();
        particles->ClearAll();
    }
    for (int bloom = 0; bloom < 2; ++bloom)
        for (const auto& [name, sheet] : sheets[bloom])
            kvtest::WritePng(
                kvtest::ScreenshotPath("level1_blast_" + name + "_bloom_" + std::to_string(bloom) + ".png"),
                tw * columns, int(sheet.size()) / (tw * columns), sheet);
}

// The car driving on at 10 units a second from a blast at the car (a crate
// it runs into, a fighter its rocket or its ram blows up at its nose, its
// own rocket bursting at its nose, a crate it shoots apart beside it; not
// the wreck's blast of a fighter that drove on, which may go off anywhere
// and keeps its large flames), each frame of 1/30 s against
// the same drive without the blast, with the bloom on: the chase camera
// passes through the blast's fire half a second later, and in no frame does
// the blast plainly change 95 % of the picture, nor more than two thirds of
// it for more than 4 frames. Pictures: level1_drive_through_<row>.png, the
// frame the blast covers most. At 320 x 240.
TEST_F(DemoDataDrawn, ABlastAtTheCarHidesThePictureForAFewFramesAtMost)
{
    const LevelSeedClock clock;
    g_nScreenWidth = 320;
    g_nScreenHeight = 240;
    g_nBloom = 1;
    InstallSkyscape();
    CPLevel* l = ChaseViewOfLevelOne(true);
    ASSERT_TRUE(l);
    const D3DXVECTOR3 start = l->player->GetPosition();
    const D3DXQUATERNION rotation = l->player->GetOrientation();
    D3DXVECTOR3 ahead = start - l->camera->GetRenderCamera()->GetEye();
    ahead.z = 0;
    D3DXVec3Normalize(&ahead, &ahead);
    constexpr int kFrames = 36;
    constexpr float kSpeed = 10.0f, kStep = 1.0f / 30.0f;
    // The drive from the start, the camera settled behind the standing car
    // first; the blast (none for "") goes off over the car's middle at the
    // height of a crate's (a crate breaks once the car holds its middle), as
    // the drive begins.
    auto drive = [&](const std::string& row) {
        particles->ClearAll();
        weapons->ClearActive();
        std::vector<std::vector<std::uint32_t>> frames;
        for (int frame = -60; frame < kFrames; ++frame) {
            if (frame == 0 && !row.empty())
                weapons->Spawn(row, start + D3DXVECTOR3(0, 0, 1.2f), D3DXVECTOR3(0, 0, 1), -1, nullptr,
                               nullptr);
            l->player->SetPosition(start + ahead * (kSpeed * kStep * float(std::max(frame, 0))));
            l->player->SetRotation(rotation);
            l->player->UpdateTransform();
            DrawnFrame(kStep);
            if (frame >= 0) frames.push_back(ReadBackBuffer());
        }
        return frames;
    };
    const std::vector<std::vector<std::uint32_t>> plain = drive("");
    for (const char* row : {"fighter_exp", "rocket_exp_player", "ground_exp"}) {
        SCOPED_TRACE(row);
        const std::vector<std::vector<std::uint32_t>> blasted = drive(row);
        double most = 0;
        int mostAt = 0, hidden = 0, longest = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            long covered = 0;
            const std::vector<std::uint32_t>&a = blasted[std::size_t(frame)], &b = plain[std::size_t(frame)];
            for (std::size_t i = 0; i < a.size(); ++i) {
                const Rgb c = Channels(a[i]), o = Channels(b[i]);
                covered += std::max({std::abs(c.r - o.r), std::abs(c.g - o.g), std::abs(c.b - o.b)}) > 64;
            }
            const double share = double(covered) / double(a.size());
            if (share > most) most = share, mostAt = frame;
            hidden = share > 2.0 / 3.0 ? hidden + 1 : 0;
            longest = std::max(longest, hidden);
        }
        std::printf("%s: covers %.0f %% at most (frame %d), over two thirds for %d frames\n", row, 100 * most,
                    mostAt, longest);
        kvtest::WritePng(kvtest::ScreenshotPath(std::string("level1_drive_through_") + row + ".png"),
                         g_nScreenWidth, g_nScreenHeight, blasted[std::size_t(mostAt)]);
        EXPECT_LT(most, 0.95) << "the blast hides the whole picture";
        EXPECT_LE(longest, 4) << "the blast hides most of the picture for longer than a few frames";
    }
}

} // namespace
