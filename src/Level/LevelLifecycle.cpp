#include "Level/LevelLifecycle.h"

#include "Core/PGlobalTimer.h"
#include "Core/PTaskManager.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Particles/PParticlesManager.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Render/PRender.h"
#include "Script/PObjUpdater.h"
#include "Script/PScriptManager.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::int32_t PHYSICS_PRIORITY = 400;
constexpr std::int32_t UPDATER_PRIORITY = 500;
constexpr std::int32_t OBJECT_PRIORITY = 200;
constexpr int SCENE_LAYER = 16;
constexpr int SHADOW_LAYER = 16;
constexpr int PLAIN_LAYER = 17;
constexpr int SECOND_LAYER = 120;
constexpr float TIME_LIMIT = 600.0f;

// The level InitLevel made; GetLevel() while nothing else took its place.
// A plain pointer: a level left at exit is not torn down among the statics.
CPLevel* g_ownLevel = nullptr;

void DestroyOwnLevel()
{
    CPLevel* level = g_ownLevel;
    g_ownLevel = nullptr;
    delete level;
}

// Adds the task to the kernel, or starts it again where it is still listed
// (stopped in this pass, not yet taken out), so that it is never listed twice.
void RunTask(CPTaskManager& kernel, IPTask& task, std::int32_t priority)
{
    task.SetPriority(priority);
    const auto& active = kernel.ActiveTasks();
    const bool listed =
        std::any_of(active.begin(), active.end(), [&](const SmartPtr<IPTask>& entry) { return entry.Get() == &task; });
    if (listed)
        task.Start();
    else
        kernel.AddTask(SmartPtr<IPTask>(&task));
}

void UseLayers(CPLevel& level)
{
    if (level.camera) {
        level.camera->BindFirstCamera(SCENE_LAYER);
        level.camera->BindSecondCamera(SECOND_LAYER);
    }
    CPRender* render = GetRender();
    if (!render) return;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    render->SetLayerWorldMatrix(identity, PLAIN_LAYER);
    // Shadows fall along the sun onto the ground plane z = 0.
    const plat::D3DVECTOR& sun = level.sunLight.Direction;
    const D3DXVECTOR4 light(sun.x, sun.y, sun.z, 0.0f);
    const D3DXPLANE ground(0.0f, 0.0f, -1.0f, 0.0f);
    D3DXMATRIX shadow;
    D3DXMatrixShadow(&shadow, &light, &ground);
    render->SetLayerWorldMatrix(shadow, SHADOW_LAYER);
}

void StartUpdater(CPLevel& level, CPTaskManager* kernel)
{
    // An updater of an earlier start leaves the kernel at its next visit.
    if (level.levelUpdater) level.levelUpdater->SetKill(true);
    level.levelUpdater = new CPObjUpdater(0, &level, &CPLevel::Update, 0);
    level.levelUpdater->SetPriority(UPDATER_PRIORITY);
    if (kernel) kernel->AddTask(SmartPtr<IPTask>(level.levelUpdater.Get()));
}

void ShowFirstCheckpoint(CPLevel& level)
{
    level.RewindMissionCheckpoints();
    if (level.missionCheckpoints.empty()) {
        level.currentCheckpointObject = nullptr;
        level.currentCheckpointRecord = nullptr;
    } else {
        MissionCheckpoint& first = level.missionCheckpoints.front();
        level.currentCheckpointObject = first.object;
        if (first.object) first.object->SetVisible(true);
        level.currentCheckpointRecord = &first;
    }
    if (level.minimap) level.minimap->SetMarkerObject(level.currentCheckpointObject.Get(), level.levelIndex == 5 ? 1 : 0);
}

void TellGameMenu()
{
    CPScriptManager* scripts = CPScriptManager::GetInstance();
    if (!scripts) return;
    if (CPGameData* data = GetGameData()) {
        char money[64];
        std::snprintf(money, sizeof money, "%.2f", double(data->Money));
        scripts->SendCommandByName("gamemenu", "set_money", money);
    }
    scripts->SendCommandByName("gamemenu", "init_game_interface", "");
}

} // namespace

void InitLevel(const std::string& name, bool single, bool reverse, std::int32_t cars, bool night,
               std::int32_t lanes, float mission)
{
    // The current level stops first, with its particles. A level made
    // elsewhere is not ours to delete: it only stops running.
    if (CPLevel* current = GetLevel())
        if (!current->levelStopped) StopLevel();
    if (g_ownLevel) {
        if (!g_ownLevel->levelStopped) g_ownLevel->StopLevel();
        DestroyOwnLevel();
    }
    g_ownLevel = new CPLevel();
    g_ownLevel->InitLevel(name, single, reverse, cars, night, lanes, mission);
}

void StartLevel()
{
    CPLevel* level = GetLevel();
    if (!level) return;
    CPTaskManager* kernel = CPTaskManager::GetInstance();
    level->placeToFinish = 0;
    level->stepAccumulator = 0.0f;
    g_fDeltaTime = 0.0f;
    // The level took its time to load in this frame: play counts from here,
    // or a slow machine's first frame of play would hold the whole load.
    if (CPGlobalTimer* timer = CPGlobalTimer::GetInstance()) timer->Restart();
    if (level->physics && kernel) RunTask(*kernel, *level->physics, PHYSICS_PRIORITY);
    UseLayers(*level);
    StartUpdater(*level, kernel);

    level->levelPaused = 0;
    if (level->player) level->player->Activate(OBJECT_PRIORITY);
    if (level->levelModel) level->levelModel->Activate(OBJECT_PRIORITY);
    ShowFirstCheckpoint(*level);
    level->levelTimeLimit = TIME_LIMIT;
    TellGameMenu();
    level->chaseTuning[0] = level->chaseTuning[1] = 0.0f;
}

void StopLevel()
{
    CPLevel* level = GetLevel();
    if (!level) return;
    if (CPParticlesManager* particles = CPParticlesManager::GetInstance()) particles->ClearAll();
    level->StopLevel();
}

void DeleteLevel()
{
    if (!g_ownLevel || GetLevel() != g_ownLevel) return;
    // A level deleted while it runs would leave its physics task, its
    // objects' tasks and its sounds behind.
    if (!g_ownLevel->levelStopped) StopLevel();
    DestroyOwnLevel();
}
