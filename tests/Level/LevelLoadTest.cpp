/*
 * Loads level files, written into a temporary directory, through CPLevel::InitLevel and checks the
 * level that results. The fixture sets up each load: it installs a model maker that turns every
 * model file into a box, and it records the loading screen's progress values into bar. Each test
 * builds a LevelSource, writes its bytes, then looks at the level's fields, the progress sequence,
 * the trace output when a file is refused, and whether repeated loads match under a fixed clock.
 * The hooks must be installed before InitLevel runs, and the destructor clears them afterwards.
 */
#include "LevelTestSupport.h"
#include "TestSupport.h"

#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PLevelFile.h"
#include "Platform/System/System.h"
#include "Platform/System/Trace.h"
#include "World/ShadowProjectionMatrix.h"

#include <gtest/gtest.h>

#include <memory>

using namespace leveltest;

namespace {

// Model maker for the loads: minimap_obj.rdf gets the marker model, and every other file name gets
// a box at the origin under that name; the integer argument is ignored.
SmartPtr<CPGameObject> MakeLoadModel(const std::string& file, std::int32_t)
{
    if (file == "minimap_obj.rdf") return MarkerModel();
    return BoxObject(file, D3DXVECTOR3(0, 0, 0));
}

struct LoadFixture : ::testing::Test {
    // The hooks are registered before any test body runs, so each InitLevel in a test uses box
    // models and appends its progress to bar; the destructor sets both back to null so that no
    // later test sees this fixture's vector.
    LoadFixture()
    {
        CPLevel::SetModelMaker(MakeLoadModel);
        CPLevel::RecordLoadingScreen(&bar);
    }
    ~LoadFixture() override
    {
        CPLevel::RecordLoadingScreen(nullptr);
        CPLevel::SetModelMaker(nullptr);
    }
    void Write(const std::string& name, const std::vector<BYTE>& bytes)
    {
        // The path is relative because chdir makes dir the working directory; Write("level9", …)
        // creates Data/Levels/level9.lvl, which is where InitLevel("level9", …) looks.
        dir.Write("Data/Levels/" + name + ".lvl", std::string(bytes.begin(), bytes.end()));
    }
    // Members are built in declaration order, so dir exists before chdir enters it, and destroyed
    // in reverse, so the working directory is restored before dir goes away.
    PendingSweep sweep;
    kvtest::TempDir dir;
    kvtest::ScopedChdir chdir{dir.Path()};
    std::vector<int> bar;
};

} // namespace

TEST_F(LoadFixture, MissionNineBuildsItsObjectsPathsOpponentsAndShots)
{
    LevelSource source;
    // Three objects named box1, box2 and box3 at x = 10, 20, 30; levelObjects is expected to hold
    // four, and one tree is asserted alongside.
    for (int i = 1; i <= 3; ++i)
        source.objects.push_back(Object("box" + std::to_string(i), D3DXVECTOR3(10.0f * i, 5, 0)));
    source.objects.push_back(Object("tree4", D3DXVECTOR3(50, 50, 0)));
    source.objects.push_back(Object("fight_buggy,1.5,3", D3DXVECTOR3(100, -20, 0)));
    source.objects.push_back(Object("fight_buggy,2,3", D3DXVECTOR3(200, -20, 0)));
    source.objects.push_back(Object("chk01_flag,30", D3DXVECTOR3(60, 0, 0)));
    source.objects.push_back(Object("src_north", D3DXVECTOR3(1, 2, 3)));
    source.paths.push_back(Lane("c_path", -20));
    source.paths.push_back(Lane("l_a", 0));
    source.paths.push_back(Lane("l_b", 4));
    source.paths.push_back(Lane("r_a", -4));
    source.paths.push_back(Lane("junk", 9));
    Write("level9", WriteLevelFile(source));
    CPGameData data;
    data.ActiveCar.Weapon1 = "gun_right";
    data.PlayerType = CPPlayer::TYPE_SIDE_A | CPPlayer::TYPE_HUMAN;
    data.CurrentRound = 3;
    data.RoundStartTimes[2] = 55.0f;

    auto level = std::make_unique<CPLevel>();
    // The 6 passed here matches the six traffic slots checked in group 0 below, and the digits in
    // "level9" give levelIndex 9.
    ASSERT_TRUE(level->InitLevel("level9", false, false, 6, false, 2, 120.0f)) << level->GetLoadFault();
    EXPECT_EQ(level->levelIndex, 9);
    EXPECT_EQ(level->missionTimed, 1);
    EXPECT_EQ(level->boxes.size(), 3u);
    EXPECT_EQ(level->levelObjects.size(), 4u);
    EXPECT_TRUE(level->levelTree);
    EXPECT_EQ(level->missionCheckpoints.size(), 1u);
    EXPECT_EQ(level->sourcePositions.at("north"), D3DXVECTOR3(1, 2, 3));
    EXPECT_TRUE(level->pathSpline && level->laneSplines[0][1] && level->laneSplines[1][0]);
    EXPECT_FALSE(level->laneSplines[0][2]);
    EXPECT_EQ(level->splineCursor, level->pathSpline->firstLine);
    EXPECT_EQ(level->fighterCount, 2);
    EXPECT_TRUE(level->fighterSlots[1].vehicle);
    EXPECT_EQ(level->minimap->GetTrackedObject(3), level->fighterSlots[1].vehicle);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(level->trafficSlots[0][i].vehicle);
    EXPECT_FLOAT_EQ(level->levelSizeX, 3000.0f);
    EXPECT_FLOAT_EQ(level->camera->distanceTarget, level->cameraDistance);
    EXPECT_FLOAT_EQ(level->cameraAngleDiv, 1.0f); // defined without a description
    // No "player" record: the default start, lifted by 2.
    ASSERT_TRUE(level->player);
    EXPECT_EQ(level->player->GetPosition(), D3DXVECTOR3(100, 100, 3));
    EXPECT_EQ(level->viewPlayer, level->player.Get());
    EXPECT_EQ(level->playerModelName, "gaz");
    EXPECT_EQ(level->GetPlayerVehicle(), level->player.Get());
    // Armed with the set-up's one weapon, equipped, following the path.
    EXPECT_EQ(level->player->firstMount.slot, 0);
    EXPECT_EQ(level->player->firstMount.weaponName, "gun_right");
    EXPECT_EQ(level->player->secondMount.slot, -1);
    EXPECT_EQ(level->player->armour, 100.0f);
    EXPECT_TRUE(level->player->impactSoundRule);
    EXPECT_EQ(level->player->playerType, data.PlayerType);
    EXPECT_EQ(level->player->lineCursor, level->pathSpline->firstLine);
    EXPECT_TRUE(level->player->pathTracking);
    // The round set-up clears the start time of the current round, then
    // makes round 1 current.
    EXPECT_EQ(data.RoundStartTimes[2], 0.0f);
    EXPECT_EQ(data.CurrentRound, 1);

    // Three boxes, five fighters and three player shots.
    ASSERT_TRUE(level->cameraSequence);
    EXPECT_EQ(level->cameraSequence->GetShots().size(), 11u);
    EXPECT_TRUE(level->IsCameraSequenceRunning());

    // The loading screen's values in the order reported: two zeros first, rising without a drop,
    // and ending at 100.
    const std::vector<int> expected = {0,  0,  7,  15, 22, 30, 37, 45, 52, 60,
                                       64, 68, 72, 76, 80, 85, 90, 95, 98, 100};
    EXPECT_EQ(bar, expected);

    // A shadow dropped on the plane z = 0.5 along -z.
    D3DXVECTOR3 point(3, 4, 10), onPlane;
    D3DXVec3TransformCoord(&onPlane, &point, &g_mShadowProjection);
    EXPECT_NEAR(onPlane.z, 0.5f, 1e-4f);
    EXPECT_NEAR(onPlane.x, 3.0f, 1e-4f);
    // A box casting a shadow reaches down to that plane.
    SmartPtr<CPGameObject> crate = BoxObject("crate", D3DXVECTOR3(0, 0, 10));
    crate->SetShadow(true);
    crate->SetPosition(D3DXVECTOR3(0, 0, 10));
    crate->UpdateTransform();
    EXPECT_NEAR(crate->GetVisibleBounds().minimum.z, 0.5f, 1e-4f);
}

TEST_F(LoadFixture, BrokenFilesFailWithTheReasonAndLeaveAWorkingLevel)
{
    LevelSource source;
    source.objects.push_back(Object("tree1", D3DXVECTOR3(0, 0, 0)));
    source.paths.push_back(Lane("c_path", 0));
    std::vector<BYTE> bytes = WriteLevelFile(source);
    Write("custom", bytes);
    // Cutting the bytes in half truncates level2, while custom keeps the whole file; level99 is
    // never written, so the first case below has no file at all.
    bytes.resize(bytes.size() / 2);
    Write("level2", bytes);

    for (const char* name : {"level99", "level2"}) {
        SCOPED_TRACE(name);
        bar.clear();
        auto level = std::make_unique<CPLevel>();
        EXPECT_FALSE(level->InitLevel(name, false, false, 4, false, 2, 0.0f));
        EXPECT_FALSE(level->GetLoadFault().empty());
        // A failed load still reports 0 and then 100, so the bar is closed.
        EXPECT_EQ(bar, (std::vector<int>{0, 100}));
        EXPECT_FALSE(level->camera);
        EXPECT_FALSE(level->IsCameraSequenceRunning());
        D3DXVECTOR3 velocity;
        EXPECT_FALSE(level->GetBlurVelocity(&velocity));
        EXPECT_EQ(level->GetSkyCamera(), nullptr);
        EXPECT_EQ(level->GetCameraHeight(), 0.0f);
        // These are called on a level whose load failed; the test only requires that they return.
        level->StartFighterKillSequence();
        level->SetCameraMode(1);
    }

    // Any other name loads with index 0 and no intro.
    auto level = std::make_unique<CPLevel>();
    ASSERT_TRUE(level->InitLevel("custom", false, false, 0, false, 0, 0.0f)) << level->GetLoadFault();
    EXPECT_EQ(level->levelIndex, 0);
    EXPECT_EQ(level->laneCount, 1);
    EXPECT_TRUE(level->cameraSequence->GetShots().empty());
    EXPECT_EQ(level->levelObjects.size(), 1u);
}

// A refused level file is told, with its path and the reason the load
// fault gives, while data are traced; nothing is said otherwise, nor for a
// file that loads.
TEST_F(LoadFixture, ARefusedLevelFileIsToldWhenDataAreTraced)
{
    LevelSource source;
    source.paths.push_back(Lane("c_path", 0));
    std::vector<BYTE> bytes = WriteLevelFile(source);
    Write("custom", bytes);
    bytes.resize(bytes.size() / 2);
    Write("level2", bytes);

    // The global trace mask is restored at the end; only EXPECTs run in between, so the restore is
    // always reached.
    const unsigned saved = plat::g_traceCategories;
    struct Case {
        const char* name;
        unsigned categories;
        bool told;
    } cases[] = {
        {"level99", plat::kTraceData, true},
        {"level2", plat::kTraceData, true},
        {"level2", plat::kTraceFiles | plat::kTraceScript, false},
        {"custom", plat::kTraceAll, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::g_traceCategories = c.categories;
        auto level = std::make_unique<CPLevel>();
        ::testing::internal::CaptureStderr();
        const bool loaded = level->InitLevel(c.name, false, false, 0, false, 1, 0.0f);
        const std::string told = ::testing::internal::GetCapturedStderr();
        // Only custom, traced with kTraceAll, is expected to load; both level99 and level2 fail
        // whatever the mask.
        EXPECT_EQ(loaded, !c.told && std::string(c.name) == "custom");
        // The expected line includes the exact load fault, so the traced reason has to match
        // GetLoadFault() character for character, backslash path included.
        const std::string line = "kirvalest data: Data\\Levels\\" + std::string(c.name) +
                                 ".lvl: level refused: " + level->GetLoadFault() + "\n";
        if (c.told)
            EXPECT_NE(told.find(line), std::string::npos) << told;
        else
            EXPECT_EQ(told.find("kirvalest data:"), std::string::npos) << told;
    }
    plat::g_traceCategories = saved;
}

TEST_F(LoadFixture, AFixedClockRepeatsTheLoad)
{
    LevelSource source;
    source.paths.push_back(Lane("c_path", -20));
    for (const char* lane : {"l_a", "l_b", "r_a", "r_b"})
        source.paths.push_back(Lane(lane, float(lane[2] - 'a') * 4.0f + (lane[0] == 'r' ? -8.0f : 0.0f)));
    Write("level4", WriteLevelFile(source));

    struct FixedClock {
        // The fixed time points at the member now; the destructor clears it, so an ASSERT that
        // leaves the test early still restores the real clock.
        FixedClock() { plat::SetFixedTimeGetTime(&now); }
        ~FixedClock() { plat::SetFixedTimeGetTime(nullptr); }
        const std::uint32_t now = 5000;
    } clock;
    // The traffic's lanes and models are drawn from the clock's seed.
    std::vector<std::string> runs[2];
    for (auto& run : runs) {
        auto level = std::make_unique<CPLevel>();
        // Both runs load the same file under the same fixed time, so any difference between them
        // comes from within the load itself.
        ASSERT_TRUE(level->InitLevel("level4", false, false, 8, false, 2, 0.0f)) << level->GetLoadFault();
        for (const auto& group : level->trafficSlots)
            for (const LevelVehicleSlot& slot : group)
                if (slot.vehicle) {
                    const D3DXVECTOR3& at = slot.vehicle->GetPosition();
                    // Each vehicle is recorded by name and x,y position, so the comparison covers
                    // both the model chosen and where it was placed.
                    run.push_back(slot.vehicle->GetName() + " " + std::to_string(at.x) + "," + std::to_string(at.y));
                }
    }
    EXPECT_EQ(runs[0].size(), 16u);
    // Matching lists, in slot order, mean the second load drew the same models and lanes as the
    // first.
    EXPECT_EQ(runs[0], runs[1]);
}
