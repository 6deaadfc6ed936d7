// How missions end: the demo level 1 won checkpoint by checkpoint and lost by
// a checkpoint's countdown, the goals of the other mission kinds, the level-2
// sequence, and the mission end of a level whose queue is gone.
#include "LevelPlaySupport.h"
#include "RoadCheckSupport.h"

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace leveltest;

namespace {

// Loads real or in-memory levels through LevelPlay and drives them frame by frame. The tests read
// levelFailed as the mission-over flag, which is set for a win and a loss alike, and levelWon
// tells which of the two it was.
class MissionEnd : public LevelPlay {
protected:
    // The bundled game's first level, two checkpoints of 90 s and radius 8
    // at (110, 110) and (-110, -110).
    CPLevel& LoadLevel1()
    {
        // The demo's built level file is copied into the test's data directory so that InitLevel
        // finds it under Data/Levels. copy_file without options fails when the target already
        // exists, so this may run only once per test.
        const auto built = kvtest::DataDir() / ".." / ".." / "demo" / "Data" / "Levels" / "level1.lvl";
        std::filesystem::copy_file(built, dir.Path() / "Data" / "Levels" / "level1.lvl");
        level = std::make_unique<CPLevel>();
        EXPECT_TRUE(level->InitLevel("level1", false, false, 6, false, 2, 0.0f)) << level->GetLoadFault();
        Begin();
        return *level;
    }
    // The HUD's log without the chase car's and the truck's per-frame readouts.
    std::vector<std::string> HudLog()
    {
        std::vector<std::string> log = Log("game_interface");
        // Drops the per-frame distance and enemy-life readouts, so the comparisons see only calls
        // such as time(...) and set_active(...).
        std::erase_if(log, [](const std::string& c) { return c.starts_with("dist(") || c.starts_with("enemy_life("); });
        return log;
    }
    // The tests learn whether progress was saved from whether the slot 0 save file exists.
    bool Saved() const { return std::filesystem::exists(dir.Path() / "Data" / "Saves" / "save0.sav"); }
};

} // namespace

TEST_F(MissionEnd, Level1WonAtItsSecondCheckpointAndSaved)
{
    StartScripts();
    CPLevel& l = LoadLevel1();
    ASSERT_EQ(l.missionCheckpoints.size(), 2u);
    CPGameObject* first = l.currentCheckpointObject.Get();
    ASSERT_TRUE(first);
    ClearLogs();

    // Exactly at the radius is not there yet.
    MovePlayerTo(D3DXVECTOR3(118, 110, 3));
    Frame();
    EXPECT_EQ(l.currentCheckpointObject.Get(), first);
    EXPECT_FALSE(l.IsCameraSequencePlaying());
    // The 90 s countdown, less one frame, is posted truncated to whole seconds.
    EXPECT_EQ(HudLog(), std::vector<std::string>{"time(89)"});

    // (117.5, 110) is 7.5 from the checkpoint, which is inside the radius of 8. This frame
    // therefore delivers it, hides it and queues a shot of the next checkpoint.
    MovePlayerTo(D3DXVECTOR3(117.5f, 110, 3));
    Frame();
    EXPECT_FALSE(first->IsVisible());
    EXPECT_EQ(Captions(), (std::vector<std::string>{"delivered", "mission1_next"}));
    EXPECT_EQ(l.cameraSequence->GetShots()[1].target.Get(), l.currentCheckpointObject.Get());
    ASSERT_TRUE(l.currentCheckpointObject);
    EXPECT_NE(l.currentCheckpointObject.Get(), first);
    EXPECT_TRUE(l.currentCheckpointObject->IsVisible());
    // Minimap marker 0 follows whichever checkpoint is current.
    EXPECT_EQ(l.minimap->GetTrackedObject(0), l.currentCheckpointObject);
    EXPECT_EQ(l.levelFailed, 0);

    MovePlayerTo(D3DXVECTOR3(-110, -110, 3));
    Frame();
    EXPECT_FALSE(l.currentCheckpointObject);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"mission_success", "mission_success"}));
    // levelFailed is set on a win too; with levelWon at 1 it marks a won mission.
    EXPECT_EQ(l.levelFailed, 1);
    EXPECT_EQ(l.levelWon, 1);
    // Winning level 1 raises NumRacesPassed to index + 1, here 2, and writes the save file.
    EXPECT_EQ(gameData->NumRacesPassed, 2);
    EXPECT_TRUE(Saved());
    EXPECT_FALSE(l.minimap->GetTrackedObject(0));

    // Both closing shots play, then the queue hands the game back and ends it.
    ClearLogs();
    // 70 frames of 0.1 s give both closing shots time to finish. The queue's end turns the HUD
    // back on, hides the stripes and tells the jeep and main scripts that the game is over.
    Frames(70, 0.1f);
    EXPECT_FALSE(l.IsCameraSequencePlaying());
    EXPECT_EQ(HudLog(), std::vector<std::string>{"set_active(true)"});
    const std::vector<std::string> stripes = Log("stripes");
    ASSERT_FALSE(stripes.empty());
    EXPECT_EQ(stripes.front(), "set_text(mission_success)");
    EXPECT_EQ(stripes.back(), "set_active(false)");
    EXPECT_EQ(Log("jeep"), (std::vector<std::string>{"reset_controls()", "game_over()"}));
    EXPECT_EQ(Log("main"), std::vector<std::string>{"player_exit()"});
}

TEST_F(MissionEnd, CheckpointCountdownFailsOnceAndSavesNothing)
{
    StartScripts();
    CPLevel& l = LoadLevel1();
    l.currentCheckpointRecord->timer = 0.1f;
    ClearLogs();
    // A timer of 0.1 less a 0.1 s frame is 0, which already fails. The failure shot watches the
    // player for 5 s and marks the queue as ending the game.
    Frame(0.1f); // down to exactly 0
    EXPECT_EQ(l.levelFailed, 1);
    EXPECT_EQ(l.levelWon, 0);
    EXPECT_EQ(Captions(), std::vector<std::string>{"mission_failed"});
    const CameraShot& shot = l.cameraSequence->GetShots()[0];
    EXPECT_EQ(shot.target, l.player);
    EXPECT_EQ(shot.duration, 5.0f);
    EXPECT_EQ(shot.eyeOffset, D3DXVECTOR3(0, -3.0f, 2.0f));
    EXPECT_TRUE(l.cameraSequence->gameOver);
    const std::vector<std::string> hud = HudLog();
    ASSERT_GE(hud.size(), 2u);
    EXPECT_EQ(hud[0], "time(0)");

    // A later win changes nothing; the checkpoint block has stopped.
    l.FinishMission(false);
    // Once the mission has ended, neither FinishMission nor reaching the checkpoint changes the
    // outcome, the progress or the save.
    MovePlayerTo(D3DXVECTOR3(110, 110, 3));
    Frame(0.1f);
    EXPECT_EQ(l.levelWon, 0);
    EXPECT_EQ(Captions(), std::vector<std::string>{"mission_failed"});
    EXPECT_EQ(gameData->NumRacesPassed, 1);
    EXPECT_FALSE(Saved());
}

TEST_F(MissionEnd, GoalsOfTheMissionKinds)
{
    struct Case {
        std::int32_t index;
        const char* objects[3];
        float missionTime;
        void (*act)(CPLevel&);
        bool won;
    } cases[] = {
        {7, {"flyer_truck,0,0.6"}, 0.0f, [](CPLevel& l) { l.truckSlots[0].vehicle->SetLife(0.0f); }, true},
        {8,
         {"fight_buggy,1.5,3", "fight_buggy,2,3"},
         0.0f,
         [](CPLevel& l) {
             for (int i = 0; i < 2; ++i)
                 l.fighterSlots[i].active = 0;
         },
         true},
        {9,
         {"box1", "box2", "fight_buggy,1.5,3"},
         0.0f,
         [](CPLevel& l) {
             for (const auto& box : l.boxes)
                 box->SetLife(0.0f);
         },
         false},
        // The convoy's last truck is the only one left: the convoy is gone.
        {10,
         {"longe_truck,0,0.6"},
         0.0f,
         [](CPLevel& l) {
             for (int k = 2; k <= 4; ++k)
                 l.truckSlots[k].vehicle->SetVisible(false);
         },
         true},
        {11, {"flyer_truck,0,0.6"}, 0.05f, [](CPLevel&) {}, true},
    };
    StartScripts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        LevelSource source;
        for (const char* name : c.objects)
            if (name) source.objects.push_back(Object(name, D3DXVECTOR3(50, -20, 0)));
        source.paths.push_back(StraightPath("c_path", -20));
        source.paths.push_back(StraightPath("l_a", 0));
        CPLevel& l = Load("level" + std::to_string(c.index), source, c.missionTime);
        Begin();
        ClearLogs();
        // Nothing ends the mission before its goal is met.
        if (c.index != 11) {
            // Level 11 gets no idle frames, because its 0.05 s mission timer ends the mission on
            // its own.
            Frames(3);
            EXPECT_EQ(l.levelFailed, 0);
        }
        // Each act meets or breaks the goal. Level 7 destroys the truck, 8 deactivates both
        // fighters, 9 destroys every box (a loss), 10 hides trucks 2 to 4 so only the convoy's
        // tail is left, and 11 just lets its timer run out.
        c.act(l);
        Frame(0.1f);
        EXPECT_EQ(l.levelFailed, 1);
        EXPECT_EQ(l.levelWon, c.won ? 1 : 0);
        const char* caption = c.won ? "mission_success" : "mission_failed";
        EXPECT_EQ(Captions().front(), caption);
        Frame(0.1f);
        const std::vector<std::string> stripes = Log("stripes");
        ASSERT_GE(stripes.size(), 2u);
        EXPECT_EQ(stripes[0], "set_active(true)");
        EXPECT_EQ(stripes[1], std::string("set_text(") + caption + ")");
        // A win raises progress to index + 1, while a loss leaves the starting value 1. The value
        // is reset to 1 for the next case.
        EXPECT_EQ(gameData->NumRacesPassed, c.won ? c.index + 1 : 1);
        gameData->NumRacesPassed = 1;
    }
}

TEST_F(MissionEnd, ConvoyTrucksAheadOfTheTailCannotDie)
{
    LevelSource source;
    source.objects.push_back(Object("longe_truck,0,0.6", D3DXVECTOR3(50, -20, 0)));
    source.paths.push_back(StraightPath("c_path", -20));
    CPLevel& l = Load("level10", source);
    Begin();
    l.truckSlots[4].vehicle->SetVisible(false);
    // Slots 1 to 3 are all damaged below zero, so the frame shows which trucks are restored to
    // full life (100) and which one keeps its damage.
    for (int k = 1; k <= 3; ++k)
        l.truckSlots[k].vehicle->SetLife(-5.0f);
    Frame();
    // Slot 3 is the tail; the two ahead of it are made whole again.
    EXPECT_EQ(l.truckSlots[3].vehicle->GetLife(), -5.0f);
    EXPECT_EQ(l.truckSlots[2].vehicle->GetLife(), 100.0f);
    EXPECT_EQ(l.truckSlots[1].vehicle->GetLife(), 100.0f);
    // A dead tail alone does not fail the mission in this frame.
    EXPECT_EQ(l.levelFailed, 0);
}

TEST_F(MissionEnd, Level2SequenceAndItsCountdown)
{
    StartScripts();
    LevelSource source;
    source.paths.push_back(StraightPath("c_path", -20));
    CPLevel& l = Load("level2", source);
    Begin();
    // Passing the state it already has queues no shots and starts no countdown.
    l.SetTransformCamera(false, true); // unchanged state: nothing
    EXPECT_TRUE(l.cameraSequence->GetShots().empty());
    EXPECT_EQ(l.successCountdown, 0.0f);

    l.SetTransformCamera(true, true);
    EXPECT_EQ(Captions(), (std::vector<std::string>{" ", " ", " ", " "}));
    EXPECT_EQ(l.cameraSequence->GetShots()[1].lookAt, D3DXVECTOR3(0, 0, 0.24f));
    EXPECT_EQ(l.cameraSequence->GetShots()[3].eyeOffset, D3DXVECTOR3(0.9f, 1.2f, -1.8f));
    EXPECT_TRUE(l.IsCameraSequencePlaying());
    // Turning it on queues four shots with blank captions and starts a 3 s success countdown.
    EXPECT_EQ(l.successCountdown, 3.0f);
    // 25 frames of 0.1 s leave 0.5 s on the countdown. The next 10 frames run it out and win the
    // level, which raises progress to 3.
    Frames(25, 0.1f);
    EXPECT_EQ(l.levelWon, 0);
    Frames(10, 0.1f);
    EXPECT_EQ(l.levelWon, 1);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"mission_success", "mission_success"}));
    EXPECT_EQ(gameData->NumRacesPassed, 3);

    // Switching back off replays the sequence without a countdown.
    l.successCountdown = 0.0f;
    // Switching off queues the four captions again and leaves the countdown at 0.
    l.SetTransformCamera(false, false);
    EXPECT_EQ(Captions().size(), 4u);
    EXPECT_EQ(l.successCountdown, 0.0f);

    // On another level the call does nothing.
    l.levelIndex = 3;
    l.SetTransformCamera(true, true);
    // Only level 2 reacts; on level 3 the flag stays 0.
    EXPECT_EQ(l.transformCamera, 0);
}

TEST_F(MissionEnd, FailureOnLevel2WatchesTheChaseCarAndWinsSaveOnlyProgress)
{
    struct Case {
        std::int32_t index;
        int racesBefore;
        bool failed;
        const char* firstEye; // the first closing shot's eye offset, as text
        int racesAfter;
        bool saved;
    } cases[] = {
        {2, 1, true, "0 4 1", 1, false},  {3, 3, false, "0 -3 2", 4, true}, {3, 4, false, "0 -3 2", 4, false},
        {4, 1, false, "0 4 1", 5, true},  {6, 9, false, "0 4 1", 9, false},
    };
    // After FinishMission, progress is the larger of the starting count and index + 1, and the
    // save file is written only when that raises it. A failure leaves progress alone, and its
    // first shot watches the chase car.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Removing the saves folder makes Saved() reflect only this case's FinishMission.
        std::filesystem::remove_all(dir.Path() / "Data" / "Saves");
        gameData->NumRacesPassed = c.racesBefore;
        gameData->SaveSlot = -1;
        level = std::make_unique<CPLevel>();
        level->levelIndex = c.index;
        level->cameraSequence = std::make_unique<CPCameraSequence>();
        level->chaseSlot.vehicle = BoxObject("uaz", D3DXVECTOR3(0, 0, 0));
        level->player = PlayerObject(D3DXVECTOR3(5, 0, 0));
        level->FinishMission(c.failed);
        const CameraShot& shot = level->cameraSequence->GetShots().front();
        const D3DXVECTOR3& e = shot.eyeOffset;
        char eye[96];
        // The offset is compared as %g text, so values such as -3 and 2 match exactly.
        std::snprintf(eye, sizeof eye, "%g %g %g", double(e.x), double(e.y), double(e.z));
        EXPECT_STREQ(eye, c.firstEye);
        EXPECT_EQ(shot.target.Get(), c.failed ? level->chaseSlot.vehicle.Get() : level->player.Get());
        EXPECT_EQ(gameData->NumRacesPassed, c.racesAfter);
        EXPECT_EQ(Saved(), c.saved);
    }
}

TEST_F(MissionEnd, WithoutAQueueTheOutcomeCheckpointsAndSaveStillHappen)
{
    CPLevel& l = LoadLevel1();
    l.cameraSequence.reset(); // as after the level stopped
    MovePlayerTo(D3DXVECTOR3(110, 110, 3));
    Frame();
    ASSERT_TRUE(l.currentCheckpointObject);
    // Reaching the first checkpoint makes the second and last record current.
    EXPECT_EQ(l.currentCheckpointRecord, &l.missionCheckpoints.back());
    l.SetTransformCamera(true, true); // level 1: nothing
    l.levelIndex = 2;
    // Level 2's transform camera still sets its flag and its 3 s countdown when there is no queue
    // to play shots into.
    l.SetTransformCamera(true, true);
    EXPECT_EQ(l.transformCamera, 1);
    EXPECT_EQ(l.successCountdown, 3.0f);
    l.levelIndex = 1;

    // ShowCheckPoint twice keeps the same checkpoint current.
    l.NextCheckpoint();
    EXPECT_EQ(l.currentCheckpointRecord, &l.missionCheckpoints.back());
    // With the cursor at the end, the next call finishes the mission as won, clears the current
    // checkpoint and saves progress 2.
    l.missionCheckpointCursor = l.missionCheckpoints.end();
    l.NextCheckpoint();
    EXPECT_EQ(l.levelWon, 1);
    EXPECT_FALSE(l.currentCheckpointObject);
    EXPECT_EQ(gameData->NumRacesPassed, 2);
    EXPECT_TRUE(Saved());
    Frames(5);
}

TEST_F(MissionEnd, RescueLevelCaptionsAndHelpDistance)
{
    LevelSource source;
    source.objects.push_back(Object("chk01_girl,90,4", D3DXVECTOR3(100, 0, 0)));
    source.objects.push_back(Object("chk02_boy,90,4", D3DXVECTOR3(200, 0, 0)));
    source.objects.push_back(Object("player", D3DXVECTOR3(0, 0, 0)));
    CPLevel& l = Load("level5", source);
    Begin();
    // Both calls show the girl checkpoint's caption; the second one does not move on to the boy.
    l.NextCheckpoint(); // ShowCheckPoint: the first of two
    l.NextCheckpoint();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"save_girl", "save_girl"}));
    l.cameraSequence->Empty();

    MovePlayerTo(D3DXVECTOR3(50, 0, 3)); // exactly 50 away
    Frame();
    EXPECT_FALSE(l.IsCameraSequencePlaying());
    // This spot is 49.5 from the girl at (100, 0), which is inside the help distance. So "help" is
    // shown once, the record notes it, and minimap marker 1 follows the checkpoint.
    MovePlayerTo(D3DXVECTOR3(50.5f, 0, 3));
    Frame();
    EXPECT_EQ(Captions(), std::vector<std::string>{"help"});
    EXPECT_TRUE(l.currentCheckpointRecord->helpShown);
    EXPECT_EQ(l.minimap->GetTrackedObject(1), l.currentCheckpointObject);

    // (98, 0) is within radius 4 of the girl, so she is saved and the boy's checkpoint is
    // announced.
    MovePlayerTo(D3DXVECTOR3(98, 0, 3));
    Frame();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"saved", "save_boy"}));
}

TEST_F(MissionEnd, LoadedLevelsRunHeadlessForHalfAMinute)
{
    // True for a missing object; otherwise every position and orientation component must be
    // finite.
    auto finite = [](const CPGameObject* object) {
        if (!object) return true;
        const D3DXVECTOR3& p = object->GetPosition();
        const D3DXQUATERNION& q = object->GetOrientation();
        for (float v : {p.x, p.y, p.z, q.x, q.y, q.z, q.w})
            if (!std::isfinite(v)) return false;
        return true;
    };
    auto check = [&](const CPLevel& l) {
        EXPECT_TRUE(finite(l.player.Get()));
        for (const auto& group : l.trafficSlots)
            for (const auto& slot : group)
                EXPECT_TRUE(finite(slot.vehicle.Get()));
        EXPECT_TRUE(finite(l.chaseSlot.vehicle.Get()));
        for (const auto& slot : l.truckSlots)
            EXPECT_TRUE(finite(slot.vehicle.Get()));
        for (const auto& slot : l.fighterSlots)
            EXPECT_TRUE(finite(slot.vehicle.Get()));
        const CPPerspectiveCamera& view = *l.camera->GetRenderCamera();
        for (const D3DXVECTOR3* v : {&view.GetEye(), &view.GetTarget(), &view.GetUp()})
            EXPECT_TRUE(std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z));
        ExpectAllOnTheirRoads(l);
    };

    {
        SCOPED_TRACE("level1");
        LoadLevel1();
        Frames(1800);
        check(*level);
    }

    // Each row names a level and up to three objects; the entries a shorter row leaves out are
    // null.
    const char* const kinds[][4] = {
        {"level2", "enemy_uaz,2,1.2"},
        {"level5", "chk01_girl,90,4", "chk02_boy,90,4"},
        {"level7", "flyer_truck,0,0.6"},
        {"level8", "fight_buggy,1.5,3", "fight_buggy,2,-3"},
        {"level9", "box1", "fight_buggy,1.5,3"},
        {"level10", "longe_truck,0,0.6", "fight_buggy,1.5,3"},
        {"level11", "flyer_truck,0,0.6", "fight_buggy,1.5,3"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind[0]);
        LevelSource source;
        // Stops at the first null entry, so a row adds only the objects it names.
        for (int i = 1; i < 4 && kind[i]; ++i)
            source.objects.push_back(Object(kind[i], D3DXVECTOR3(40.0f * float(i), -20, 0)));
        // The objects stand 40 apart along the c_path line at y -20, and four lane paths run
        // beside it at y 4, 7, -4 and -7.
        source.paths.push_back(StraightPath("c_path", -20));
        source.paths.push_back(StraightPath("l_a", 4));
        source.paths.push_back(StraightPath("l_b", 7));
        source.paths.push_back(StraightPath("r_a", -4));
        source.paths.push_back(StraightPath("r_b", -7));
        Load(kind[0], source);
        Begin();
        Frames(1800);
        check(*level);
        // On level 5 a checkpoint must still be current after the run.
        EXPECT_TRUE(level->currentCheckpointObject || std::string(kind[0]) != "level5");
    }
}
