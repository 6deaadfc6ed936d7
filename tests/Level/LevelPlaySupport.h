// Levels in play without a renderer: the level's models are boxes made in
// memory, the frame delta is fixed, and the logging scripts of
// tests/data/levels/scripts take what the level posts. The working folder is
// a fresh game folder with "Data\Levels" and a game database, so a won
// mission saves into it.
#pragma once

#include "LevelTestSupport.h"
#include "TestSupport.h"
#include "TestSupport/GlobalsGuard.h"
#include "TestSupport/ScriptedWorld.h"

#include "Core/PGlobalTimer.h"
#include "Core/PTaskManager.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace leveltest {

// Every model a box; vehicles 4 long and 2 wide with their light parts.
inline SmartPtr<CPGameObject> PlayModel(const std::string& file, std::int32_t)
{
    if (file == "minimap_obj.rdf") return MarkerModel();
    SmartPtr<CPGameObject> object = BoxObject(file, D3DXVECTOR3(0, 0, 0));
    object->SetBoundingBox(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 0.8f)));
    for (const char* part : {"headlights", "lights2", "lights"})
        object->AddChild(SmartPtr<CPGameObject>(new CPGameObject(part)));
    return object;
}

inline LevelSourcePath StraightPath(const std::string& name, float y)
{
    return {name, true, {Straight(D3DXVECTOR3(-200, y, 0), D3DXVECTOR3(400, y, 0))}};
}

class LevelPlay : public ::testing::Test, protected kvtest::ScriptedWorld {
protected:
    LevelPlay()
    {
        CPLevel::SetModelMaker(PlayModel);
        std::filesystem::create_directories(dir.Path() / "Data" / "Levels");
        gameData = std::make_unique<CPGameData>();
        const plat::SYSTEMTIME now{2011, 6, 3, 1, 12, 0, 0, 0};
        plat::SetFixedLocalTime(&now);
        plat::SRand(7);
    }
    ~LevelPlay() override
    {
        level.reset();
        StopScripts();
        gameData.reset();
        plat::SetFixedLocalTime(nullptr);
        CPLevel::SetModelMaker(nullptr);
        IPMMObject::DeletePending();
    }

    // The logging scripts, each a task of the kernel.
    void StartScripts()
    {
        ScriptedWorld::StartScripts(kvtest::DataDir() / "levels" / "scripts",
                                    {"main", "game_interface", "stripes", "jeep", "gamemenu"});
    }
    void ClearLogs()
    {
        for (const char* name : {"main", "game_interface", "stripes", "jeep", "gamemenu"})
            Log(name);
    }

    // Writes the level file and loads it the way InitLevel does.
    CPLevel& Load(const std::string& name, const LevelSource& source, float missionTime = 0.0f)
    {
        const std::vector<BYTE> bytes = WriteLevelFile(source);
        dir.Write("Data/Levels/" + name + ".lvl", std::string(bytes.begin(), bytes.end()));
        level = std::make_unique<CPLevel>();
        EXPECT_TRUE(level->InitLevel(name, false, false, 6, false, 2, missionTime)) << level->GetLoadFault();
        return *level;
    }

    // What starting the level does for the mission: the first checkpoint
    // current and shown, an idle queue, no fixed steps owed.
    void Begin()
    {
        level->RewindMissionCheckpoints();
        if (level->missionCheckpointCursor != level->missionCheckpoints.end()) {
            level->currentCheckpointObject = level->missionCheckpointCursor->object;
            level->currentCheckpointRecord = &*level->missionCheckpointCursor;
            level->currentCheckpointObject->SetVisible(true);
        }
        if (level->cameraSequence) level->cameraSequence->Empty();
        level->stepAccumulator = 0.0f;
    }

    // One main-loop pass: the level's step, then the scripts.
    void Frame(float dt = 1.0f / 60.0f)
    {
        g_fDeltaTime = dt;
        level->Update();
        RunScripts();
    }
    void Frames(int n, float dt = 1.0f / 60.0f)
    {
        for (int i = 0; i < n; ++i)
            Frame(dt);
    }

    std::vector<std::string> Captions() const
    {
        std::vector<std::string> out;
        for (const CameraShot& shot : level->cameraSequence->GetShots())
            out.push_back(shot.caption);
        return out;
    }

    void MovePlayerTo(const D3DXVECTOR3& position)
    {
        level->player->SetPosition(position);
        level->player->UpdateTransform();
    }

    kvtest::GlobalsGuard globals;
    PendingSweep sweep;
    kvtest::TempDir dir;
    kvtest::ScopedChdir chdir{dir.Path()};
    std::unique_ptr<CPGameData> gameData;
    std::unique_ptr<CPLevel> level;
};

} // namespace leveltest
