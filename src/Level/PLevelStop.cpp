// The level's stop: its tasks end, its objects leave the scene, the physics
// world and the task kernel, and the managers forget what they held for it.
//
// The level gives up exactly its own reference to each object. An object
// activated with an owner script also carries the reference that activation
// handed to that script; the script gives it back when it gets
// "delete_object", so an object that a script or another object still holds
// lives on, and one that nothing else holds goes at the end of the pass.
#include "Level/PLevel.h"

#include "Level/PGameData.h"
#include "Particles/PParticlesManager.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Script/PObjUpdater.h"
#include "Weapons/PShotBolt.h"
#include "Weapons/PWeaponsSystem.h"
#include "World/PSoundStopper.h"

namespace {

void Deactivate(const SmartPtr<CPGameObject>& object)
{
    if (object) object->Deactivate();
}

// The slot's vehicle leaves play and the slot forgets it, with its place on
// a spline that may be gone.
void ReleaseVehicle(LevelVehicleSlot& slot)
{
    if (!slot.vehicle) return;
    slot.vehicle->Deactivate();
    slot.vehicle = nullptr;
    slot.lineCursor = nullptr;
    slot.active = 0;
}

void ReleaseObjects(std::vector<SmartPtr<CPGameObject>>& objects)
{
    for (const auto& object : objects)
        Deactivate(object);
    objects.clear();
}

} // namespace

void CPLevel::StopLevel()
{
    levelStopped = 1;
    if (cameraSequence) {
        cameraSequence->Empty();
        cameraSequence.reset();
    }
    boxes.clear();

    CPRender* render = GetRender();
    if (render) render->EvictManagedResources();
    if (CPWeaponsSystem* weapons = GetWeaponsSystem()) weapons->ClearActive();
    // Bolts the scripts started and never ran to their end go with the
    // level: a script that forgets one would otherwise keep it for good.
    CPShotBolt::ReleaseScriptHolds();
    Deactivate(levelModel);

    pathSpline = nullptr;
    leftSpline = nullptr;
    rightSpline = nullptr;
    splineCursor = nullptr;
    // Every slot, not only those below the cars count: a script may have
    // lowered the count since the traffic was placed.
    for (std::int32_t group = 0; group < 2; ++group) {
        for (auto& lane : laneSplines[group])
            lane = nullptr;
        for (LevelVehicleSlot& slot : trafficSlots[group])
            ReleaseVehicle(slot);
    }
    raceStarted = 0;
    ReleaseObjects(extraObjects);
    ReleaseObjects(racingCars);

    if (player) player->Deactivate();
    if (physics) physics->Stop();

    if (levelTree) {
        levelTree->DeactivatePlain();
        levelTree->Clear();
        levelTree = nullptr;
    }
    // The tree deactivates only its plain objects; the others still have
    // their animations and particle systems in the kernel.
    ReleaseObjects(levelObjects);
    minimap = nullptr;

    if (levelUpdater) {
        levelUpdater->Stop();
        levelUpdater = nullptr;
    }
    levelPaused = 1;
    player = nullptr;
    // Whatever the camera followed is gone with the level's references.
    viewPlayer = nullptr;
    lensFlare = nullptr;

    ReleaseVehicle(chaseSlot);
    ReleaseVehicle(truckSlots[0]);
    for (LevelVehicleSlot& slot : fighterSlots)
        ReleaseVehicle(slot);
    for (std::int32_t i = 1; i < TRUCK_SLOTS; ++i)
        ReleaseVehicle(truckSlots[i]);
    roadPhysics = nullptr;

    if (CPParticlesManager* particles = CPParticlesManager::GetInstance()) particles->ClearAll();
    if (CPGameData* data = GetGameData()) data->LevelStarted = false;
    if (render) render->ReleaseStaticBuffers();
    if (IPSoundStopper* sounds = IPSoundStopper::GetInstance()) sounds->StopSounds();
    if (render) {
        if (CPRenderBlock* block = render->GetMainRenderBlock()) block->ReleaseAll();
        // The level's models were added to the static block once, at load.
        if (SmartPtr<CPRenderBlock> block = render->GetStaticBlock()) block->ReleaseAll();
    }
}
