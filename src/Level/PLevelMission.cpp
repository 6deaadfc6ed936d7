// Mission end, checkpoints and scripted shots.
#include "Level/PLevel.h"

#include "Core/Log.h"
#include "Level/PGameData.h"

namespace {

struct ShotSpec {
    float duration;
    D3DXVECTOR3 eye;
    float rotation;
};

// Appends one shot aimed at target with up axis +z and the fixed remaining arguments; lookAt
// defaults to the origin.
void AddShot(CPCameraSequence& queue, const ShotSpec& shot, CPGameObject* target, const char* caption,
             const D3DXVECTOR3& lookAt = D3DXVECTOR3(0, 0, 0))
{
    queue.AddShot(shot.duration, target, shot.eye, lookAt, D3DXVECTOR3(0, 0, 1), shot.rotation, 60.0f, caption,
                  false);
}

} // namespace

void CPLevel::FinishMission(bool failed)
{
    // levelFailed guards both outcomes, so only the first call has any effect: a later win or
    // failure returns here without touching shots or the save.
    if (levelFailed) return;
    levelFailed = 1;
    // After the level stopped there is no queue: the outcome and the save
    // still count, only the closing shots are gone.
    CPCameraSequence* queue = cameraSequence.get();
    // Pending shots are dropped so the closing shots play at once rather than after queued ones.
    if (queue) queue->Empty();

    if (failed) {
        if (queue) {
            if (levelIndex == 2)
                AddShot(*queue, {4.0f, D3DXVECTOR3(0, 4.0f, 1.0f), 0.2f}, chaseSlot.vehicle.Get(), "mission_failed");
            else
                AddShot(*queue, {5.0f, D3DXVECTOR3(0, -3.0f, 2.0f), 0.5f}, player.Get(), "mission_failed");
        }
    } else {
        levelWon = 1;
        // Progress only rises: winning level 3 with NumRacesPassed at 2 sets it to 4 and saves,
        // while replaying an already passed level neither changes it nor saves.
        if (CPGameData* data = GetGameData(); data && data->NumRacesPassed < levelIndex + 1) {
            data->NumRacesPassed = levelIndex + 1;
            // A save that fails loses the progress on disk only; the mission
            // still ends as won.
            if (const GameDataStatus status = data->SaveGame(); !status)
                LogPrint(GetLogStream(), "Mission %d won but not saved: %s\n", levelIndex, status.Error.c_str());
        }
        if (queue) {
            // Levels 4 and 6 open with a shorter 2-second shot from the higher eye offset; all
            // other wins use the 3-second one.
            const bool near = levelIndex == 4 || levelIndex == 6;
            const ShotSpec first = near ? ShotSpec{2.0f, D3DXVECTOR3(0, 4.0f, 1.0f), 0.0f}
                                        : ShotSpec{3.0f, D3DXVECTOR3(0, -3.0f, 2.0f), 0.5f};
            AddShot(*queue, first, player.Get(), "mission_success");
            AddShot(*queue, {3.0f, D3DXVECTOR3(0, -3.0f, 0.5f), 1.0f}, player.Get(), "mission_success");
        }
    }
    if (queue) {
        // gameOver is set before Start so the sequence is marked final from its first frame.
        queue->gameOver = true;
        queue->Start();
    }
}

void CPLevel::NextCheckpoint()
{
    // Level 5 puts the checkpoint on minimap marker 1, every other level on marker 0.
    const int marker = levelIndex == 5 ? 1 : 0;
    // A cursor at the end means no checkpoint remains: the target is cleared, the mission is won
    // and the marker removed.
    if (missionCheckpointCursor == missionCheckpoints.end()) {
        currentCheckpointObject = nullptr;
        FinishMission(false);
        if (minimap) minimap->SetMarkerObject(nullptr, marker);
        return;
    }
    MissionCheckpoint& record = *missionCheckpointCursor;
    currentCheckpointObject = record.object;
    currentCheckpointRecord = &record;
    if (record.object) record.object->SetVisible(true);
    if (minimap) minimap->SetMarkerObject(record.object.Get(), marker);
    if (!cameraSequence) return;
    const char* caption = "mission1_next";
    // On level 5 the last checkpoint shows "save_boy", each earlier one "save_girl".
    if (levelIndex == 5) caption = std::next(missionCheckpointCursor) == missionCheckpoints.end() ? "save_boy" : "save_girl";
    AddShot(*cameraSequence, {2.0f, D3DXVECTOR3(-15.0f, -15.0f, 10.0f), 0.4f}, record.object.Get(), caption);
}

void CPLevel::SetTransformCamera(bool on, bool countdown)
{
    // Nothing happens unless the state actually changes on level 2, so the countdown restarts only
    // on a real switch.
    if (std::uint8_t(on ? 1 : 0) == transformCamera || levelIndex != 2) return;
    transformCamera = on ? 1 : 0;
    if (countdown) successCountdown = 3.0f;
    if (!cameraSequence) return;
    CPCameraSequence& queue = *cameraSequence;
    queue.Empty();
    struct Pose {
        D3DXVECTOR3 eye, lookAt;
    };
    static const Pose poses[4] = {{{-1.8f, 1.2f, 0.45f}, {0, 1.2f, 0.45f}},
                                  {{0, -2.25f, 0}, {0, 0, 0.24f}},
                                  {{-0.9f, 1.2f, 1.8f}, {0.9f, 1.2f, 0}},
                                  {{0.9f, 1.2f, -1.8f}, {0.9f, 1.2f, 0}}};
    // Four 0.25-second shots, one per pose, give a one-second sequence around the player.
    for (const Pose& pose : poses)
        AddShot(queue, {0.25f, pose.eye, 0.0f}, player.Get(), " ", pose.lookAt);
    queue.Start();
}
