// The level's opening cut-scenes, one per mission, and the mission-8 scene
// that shows the weapon after the first fighter falls.
#include "Level/PLevel.h"

#include "Script/PScriptManager.h"

namespace {

struct Shots {
    CPCameraSequence& queue;

    void Add(float duration, CPGameObject* target, const D3DXVECTOR3& eye, float rotation = 0.0f,
             const char* caption = "", bool wait = false)
    {
        queue.AddShot(duration, target, eye, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), rotation, 60.0f,
                      caption, wait);
    }
};

} // namespace

// Adds one shot per fighter slot, five in all, in slot order. Only the first shot carries the
// caption, so it is shown once for the whole group. A slot without a vehicle still adds its shot,
// with a null target.
void CPLevel::AddFighterShots(CPCameraSequence& queue, float duration, const char* caption)
{
    // The two tables are paired by index. Slot 2 is seen from above at (0, 7, 1) with no rotation,
    // and the side views alternate the sign of their rotation.
    static const D3DXVECTOR3 eyes[5] = {{7.5f, 0, 2}, {-7.5f, 0, 3.5f}, {0, 7, 1}, {7, 5, 5}, {-7, 5, 2}};
    static const float rotations[5] = {-0.2f, 0.2f, 0.0f, 0.2f, -0.2f};
    Shots shots{queue};
    for (int i = 0; i < 5; ++i)
        shots.Add(duration, fighterSlots[i].vehicle.Get(), eyes[i], rotations[i], i == 0 ? caption : "");
}

// Adds three shots of the player, all of the same duration: one from each given eye, then one from
// (0, 4, 3). waitLast marks only that last shot as waiting.
void CPLevel::AddPlayerShots(CPCameraSequence& queue, float duration, const D3DXVECTOR3& eye1,
                             const D3DXVECTOR3& eye2, bool waitLast)
{
    Shots shots{queue};
    shots.Add(duration, player.Get(), eye1);
    shots.Add(duration, player.Get(), eye2);
    shots.Add(duration, player.Get(), D3DXVECTOR3(0, 4, 3), 0.0f, "", waitLast);
}

// Builds the opening sequence from levelIndex and starts it. An index with no case, such as 0 for
// a name that is not "level1" to "level12", queues nothing, but Start is still called on the empty
// queue.
void CPLevel::QueueIntroShots()
{
    if (!cameraSequence) return;
    CPCameraSequence& queue = *cameraSequence;
    Shots shots{queue};
    CPGameObject* me = player.Get();
    CPGameObject* chase = chaseSlot.vehicle.Get();
    // Without mission checkpoints the first shot has no target.
    CPGameObject* checkpoint = missionCheckpoints.empty() ? nullptr : missionCheckpoints.front().object.Get();
    const D3DXVECTOR3 behind(0, -3, 0), rightBehind(3.5f, -3.5f, 1), leftBehind(-3.5f, -3.5f, 1);

    switch (levelIndex) {
    case 1:
    case 3: {
        // Levels 1 and 3 differ only in the first shot's rotation (0.4 against 0.5), the controls
        // caption and the last shot's length (2 s against 1 s).
        const bool first = levelIndex == 1;
        shots.Add(2.0f, checkpoint, D3DXVECTOR3(15, 15, 10), first ? 0.4f : 0.5f, "mission1");
        shots.Add(1.0f, me, D3DXVECTOR3(0, -3, 0.5f), 0.0f, first ? "controls" : "controls2");
        shots.Add(1.0f, me, rightBehind);
        shots.Add(1.0f, me, D3DXVECTOR3(0, 4, 3));
        shots.Add(first ? 2.0f : 1.0f, me, D3DXVECTOR3(0, 3, 1), 0.0f, "", true);
        break;
    }
    case 2:
        shots.Add(2.0f, chase, D3DXVECTOR3(-3, -1, 1.5f), 0.0f, "leave_chase");
        shots.Add(3.0f, chase, D3DXVECTOR3(-3, -3, 1), 0.5f);
        AddPlayerShots(queue, 0.75f, behind, rightBehind);
        break;
    case 4:
    case 6:
        shots.Add(2.0f, chase, D3DXVECTOR3(0, -4, 1.5f), 0.0f,
                  levelIndex == 4 ? "chase_kill" : "chase_bandits");
        shots.Add(3.0f, chase, D3DXVECTOR3(-3, -3, 1), 0.5f);
        // Level 4 ends on the player from the right and behind, level 6 from the left and behind.
        AddPlayerShots(queue, 0.5f, behind, levelIndex == 4 ? rightBehind : leftBehind);
        break;
    case 5:
        shots.Add(3.0f, checkpoint, D3DXVECTOR3(-15, -15, 10), 0.5f, "save_woman");
        AddPlayerShots(queue, 0.5f, behind, rightBehind);
        break;
    case 7: {
        CPGameObject* truck = truckSlots[0].vehicle.Get();
        shots.Add(2.0f, truck, D3DXVECTOR3(-5, 0, 1), 0.0f, "chase_heli");
        shots.Add(3.0f, truck, D3DXVECTOR3(-6, -6, 3), 0.5f);
        shots.Add(2.0f, truck, D3DXVECTOR3(0, -5, 5));
        AddPlayerShots(queue, 0.5f, behind, leftBehind);
        break;
    }
    case 8:
        AddFighterShots(queue, 0.5f, "kill_fighters");
        AddPlayerShots(queue, 0.5f, D3DXVECTOR3(0, -3, 0.5f), leftBehind, true);
        break;
    case 9:
        // One 0.75 s shot per protected box, each with the same caption. With no boxes the scene
        // opens straight on the fighters.
        for (const auto& box : boxes)
            shots.Add(0.75f, box.Get(), D3DXVECTOR3(-15, -15, 10), 0.5f, "protect_box");
        AddFighterShots(queue, 0.5f, "");
        AddPlayerShots(queue, 0.5f, behind, leftBehind);
        break;
    case 10:
    case 11: {
        const bool tenth = levelIndex == 10;
        // Level 10 opens on the second truck slot for 3.5 s, level 11 on the first one for 2 s.
        shots.Add(tenth ? 3.5f : 2.0f, truckSlots[tenth ? 1 : 0].vehicle.Get(), D3DXVECTOR3(7.5f, 0, 2),
                  -0.5f, tenth ? "destroy_truck" : "destroy_mers");
        AddFighterShots(queue, 0.35f, "");
        AddPlayerShots(queue, 0.5f, tenth ? D3DXVECTOR3(0, -3, 1) : behind, leftBehind);
        break;
    }
    case 12:
        // Unlike the other levels, level 12 queues no shot that waits.
        shots.Add(2.0f, fighterSlots[0].vehicle.Get(), D3DXVECTOR3(7.5f, 0, 2), -0.5f, "kill_mers");
        shots.Add(1.5f, me, behind);
        shots.Add(1.0f, me, leftBehind);
        shots.Add(0.5f, me, D3DXVECTOR3(0, 4, 3));
        break;
    default:
        break;
    }
    queue.Start();
}

void CPLevel::StartFighterKillSequence()
{
    // The flag is set before anything else, so the scene and the weapon command happen at most
    // once per run, even when no queue exists.
    if (fighterSequenceStarted) return;
    fighterSequenceStarted = 1;
    // After the level stopped there is no queue: only the weapon changes.
    if (cameraSequence) {
        CPCameraSequence& queue = *cameraSequence;
        // Any shots still queued, such as the rest of the intro, are dropped so the weapon scene
        // plays at once.
        queue.Empty();
        Shots shots{queue};
        shots.Add(3.0f, player.Get(), D3DXVECTOR3(0, -3, 0), 0.5f, "use_weapon");
        shots.Add(1.0f, player.Get(), D3DXVECTOR3(0, 3.5f, 1.0f), 0.0f, "use_weapon");
        queue.Start();
    }
    // This runs whether or not the scene was queued: the object named "jeep" is told "set_weapon"
    // with "0".
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByName("jeep", "set_weapon", "0");
}
