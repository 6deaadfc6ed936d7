/*
 * Checks the camera shots a level queues for its mission intro and for the fighter-kill sequence.
 * The fixture gives the level a camera sequence. Queue sets the level index, empties that
 * sequence, has the level queue its intro shots and returns the shot list, so each case starts
 * from an empty queue. The tests compare shot counts, captions, targets, offsets, durations and
 * wait flags against fixed values for each mission.
 */
#include "Level/PLevel.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct IntroFixture : ::testing::Test {
    // The in-class initializer has already built the level when this body runs, so the camera
    // sequence is attached to a live level.
    IntroFixture() { level->cameraSequence = std::make_unique<CPCameraSequence>(); }
    // Emptying before queuing makes each call see only the shots of the given index. Calling
    // Queue(3) twice below re-queues level 3 each time rather than reading leftovers.
    const std::vector<CameraShot>& Queue(std::int32_t index)
    {
        level->levelIndex = index;
        level->cameraSequence->Empty();
        level->QueueIntroShots();
        return level->cameraSequence->GetShots();
    }
    std::unique_ptr<CPLevel> level = std::make_unique<CPLevel>();
};

} // namespace

TEST_F(IntroFixture, ShotCountsAndCaptionsPerMission)
{
    // Each row gives a level index, the expected number of shots and the caption of the first
    // shot. A null caption skips the caption check, which keeps front() from being called on level
    // 0's empty list. Level 9's first shot has an empty caption.
    struct Case {
        std::int32_t level;
        std::size_t shots;
        const char* caption;
    } cases[] = {
        {1, 5, "mission1"},   {2, 5, "leave_chase"},    {3, 5, "mission1"},      {4, 5, "chase_kill"},
        {5, 4, "save_woman"}, {6, 5, "chase_bandits"},  {7, 6, "chase_heli"},    {8, 8, "kill_fighters"},
        {9, 8, ""},           {10, 9, "destroy_truck"}, {11, 9, "destroy_mers"}, {12, 4, "kill_mers"},
        {0, 0, nullptr},
    };
    for (const Case& c : cases) {
        const auto& shots = Queue(c.level);
        // A fatal assert on the count stops the test before front() or the loop below could run on
        // a list of the wrong size.
        ASSERT_EQ(shots.size(), c.shots) << "level " << c.level;
        // Every index is expected to leave the sequence playing, even level 0, which queues no
        // shots.
        EXPECT_TRUE(level->cameraSequence->IsPlaying());
        if (c.caption) {
            EXPECT_EQ(shots.front().caption, c.caption) << "level " << c.level;
        }
        // Every intro shot uses a 60-degree field of view and z as up.
        for (const CameraShot& shot : shots) {
            EXPECT_EQ(shot.fov, 60.0f);
            EXPECT_EQ(shot.up, D3DXVECTOR3(0, 0, 1));
        }
    }
    // Mission 8 waits on its last shot; level 3's last shot is a second long.
    EXPECT_TRUE(Queue(8).back().wait);
    EXPECT_EQ(Queue(3).back().duration, 1.0f);
    EXPECT_TRUE(Queue(3).back().wait);
}

TEST_F(IntroFixture, TargetsComeFromTheLevel)
{
    // A player is set so that shots aimed at the player have an object to point at.
    level->player = new CPPlayer();
    // Three boxes are added, and the level 9 intro gives shots to them.
    for (int i = 0; i < 3; ++i)
        level->boxes.push_back(new CPGameObject("box"));
    const auto& nine = Queue(9);
    // This is three more than the 8 shots level 9 queues with no boxes in the previous test.
    ASSERT_EQ(nine.size(), 11u);
    EXPECT_EQ(nine[2].target, level->boxes[2]);
    EXPECT_EQ(nine[2].caption, "protect_box");
    EXPECT_FALSE(nine[3].target); // no fighters: fixed-point shots
    EXPECT_EQ(nine[10].target, level->player);
    EXPECT_EQ(nine[10].eyeOffset, D3DXVECTOR3(0, 4, 3));

    // No mission checkpoint: the first shot has no target.
    EXPECT_FALSE(Queue(1)[0].target);
    // With one mission checkpoint recorded, mission 5's opening shot targets the checkpoint's
    // object and turns at 0.5.
    MissionCheckpoint record;
    record.object = new CPGameObject("chk");
    level->missionCheckpoints.push_back(record);
    EXPECT_EQ(Queue(5)[0].target, record.object);
    EXPECT_FLOAT_EQ(Queue(5)[0].rotationSpeed, 0.5f);
}

TEST_F(IntroFixture, FighterKillSequencePlaysOnce)
{
    level->player = new CPPlayer();
    Queue(8);
    // Only two shots remain after this call, so the eight intro shots queued for mission 8 are not
    // kept.
    level->StartFighterKillSequence();
    const auto& shots = level->cameraSequence->GetShots();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].caption, "use_weapon");
    EXPECT_EQ(shots[0].eyeOffset, D3DXVECTOR3(0, -3, 0));
    EXPECT_EQ(shots[1].duration, 1.0f);
    EXPECT_TRUE(level->cameraSequence->IsPlaying());
    level->cameraSequence->Empty();
    // After the first run, a second call queues nothing: the sequence plays only once per level.
    level->StartFighterKillSequence();
    EXPECT_TRUE(level->cameraSequence->GetShots().empty());

    // A stopped level has no queue; the flag is still set.
    auto stopped = std::make_unique<CPLevel>();
    // This level was built without the fixture's setup, so it has no camera sequence, yet the call
    // still records that the sequence started.
    stopped->StartFighterKillSequence();
    EXPECT_EQ(stopped->fighterSequenceStarted, 1);
}
