// The bundled demo's level 1 played headless against one of its fighters:
// the fighter's own script (demo/Data/Scripts/fighter.lua) shoots the player
// with the game functions, and the player's machine gun, fired through the
// level's weapon aiming, brings the fighter down through that script.
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "GameApi/GameTables.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "Platform/Window/MessageQueue.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "Script/ScriptApi.h"
#include "ScriptTestSupport.h"
#include "TestSupport.h"
#include "TestSupport/GlobalsGuard.h"
#include "TestSupport/ScriptedWorld.h"
#include "Weapons/PWeaponsSystem.h"
#include "World/PRenderObjectLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float DELTA = 1.0f / 30.0f;
const char* const LOGGING_SCRIPTS[] = {"main", "game_interface", "stripes", "jeep", "gamemenu"};

// A copy of demo/Data whose scripts are the logging scripts of the level
// tests (the player's owner "jeep" among them) and the demo's real fighter
// script; the game tables, the game database from the demo's tables, the
// weapons system from its "weapons.dat" and the model loader.
class FighterDuel : public ::testing::Test, protected kvtest::ScriptedWorld {
protected:
    void SetUp() override
    {
        ActivateApp();
        kvtest::CopyDemoWithLoggingScripts(dir.Path() / "Data",
                                           kvtest::DataDir() / "../../demo/Data/Scripts/fighter.lua");

        chdir = std::make_unique<kvtest::ScopedChdir>(dir.Path());
        InstallGameTables();
        StartKernel();
        LoadScripts();
        if (HasFatalFailure()) return;
        for (const char* name : LOGGING_SCRIPTS)
            ASSERT_TRUE(kernel->AddTask(scripts->GetScript(name)));
        gameData = std::make_unique<CPGameData>();
        ASSERT_TRUE(gameData->LoadTables());
        weapons = std::make_unique<CPWeaponsSystem>();
        ASSERT_TRUE(weapons->Start());
    }
    void TearDown() override
    {
        weapons.reset(); // its shots go before the objects are swept
        level.reset();
        RunScripts(); // the owner scripts hand back their objects
        gameData.reset();
        StopScripts();
        chdir.reset();
        plat::MessageQueue::Thread().Clear();
        IPMMObject::DeletePending();
        SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
    }

    // The player 12 ahead of the fighter, at its height, facing it: in its
    // line of fire and with the fighter in the player's own.
    void FaceFighter(const CPGameObject& fighter)
    {
        const D3DXMATRIX& m = fighter.GetWorldMatrix();
        D3DXVECTOR3 ahead(-m._21, -m._22, 0);
        D3DXVec3Normalize(&ahead, &ahead);
        level->player->SetPosition(fighter.GetPosition() + ahead * 12.0f);
        // The player's forward is its -y: turned about z onto -ahead.
        D3DXQUATERNION turn;
        const D3DXVECTOR3 z(0, 0, 1);
        D3DXQuaternionRotationAxis(&turn, &z, std::atan2(-ahead.x, ahead.y));
        level->player->SetRotation(turn);
        level->player->UpdateTransform();
    }

    // One frame of play at the fixed delta: the level, its shots, then the
    // scripts (the level's owners among them).
    void Frame()
    {
        g_fDeltaTime = DELTA;
        level->Update();
        weapons->Update();
        RunScripts();
    }

    // The lines of a logging script's log that start with the prefix.
    std::vector<std::string> Logged(const char* script, const std::string& prefix)
    {
        std::vector<std::string> lines = kvtest::TakeScriptLog(scripts->GetScript(script));
        std::erase_if(lines, [&prefix](const std::string& line) { return !line.starts_with(prefix); });
        return lines;
    }

    kvtest::GlobalsGuard globals;
    kvtest::TempDir dir;
    std::unique_ptr<kvtest::ScopedChdir> chdir;
    std::unique_ptr<CPGameData> gameData;
    std::unique_ptr<CPWeaponsSystem> weapons;
    CPRenderObjectLoader loader; // the level's models come from the copied folder
    std::unique_ptr<CPLevel> level;
};

TEST_F(FighterDuel, TheFighterShootsThePlayerAndThePlayerShootsItDown)
{
    level = std::make_unique<CPLevel>();
    ASSERT_TRUE(level->InitLevel("level1", false, false, 6, false, 2, 0.0f)) << level->GetLoadFault();
    ASSERT_EQ(level->fighterCount, 2);
    ASSERT_TRUE(level->player);
    ASSERT_EQ(level->viewPlayer, level->player.Get());
    ASSERT_EQ(level->player->firstMount.weaponName, "mgun2x");
    // Both fighters have the one "fighter" script as their owner, and what
    // the level posts it names no fighter: the script drives the one it was
    // handed last, the second.
    LevelVehicleSlot& slot = level->fighterSlots[1];
    ASSERT_TRUE(slot.vehicle && slot.active);
    gameData->LevelStarted = true;
    RunScripts(); // the owner scripts take their objects
    kvtest::TakeScriptLog(scripts->GetScript("jeep"));

    // The fighter's script fires enemy tracers whenever the level lets it
    // shoot; each hit costs the player 4 and its owner script hears of it.
    const float life = level->player->GetLife();
    int frames = 0;
    while (frames < 60 && level->player->GetLife() > life - 12.0f) {
        FaceFighter(*slot.vehicle);
        Frame();
        ++frames;
    }
    const float lost = life - level->player->GetLife();
    EXPECT_GE(lost, 12.0f) << "after " << frames << " frames";
    EXPECT_EQ(std::fmod(lost, 4.0f), 0.0f);
    const std::vector<std::string> hits = Logged("jeep", "damage(");
    EXPECT_EQ(hits, std::vector<std::string>(std::size_t(lost / 4.0f), "damage(4.00)"));
    // A second's fire at most four times a second, tracers in flight: the
    // cadence holds.
    EXPECT_LE(lost / 4.0f, float(frames) * DELTA * 4.0f + 1.0f);
    EXPECT_FALSE(slot.dying);
    EXPECT_EQ(slot.vehicle->GetLife(), 100.0f); // the player held its fire

    // The player's machine gun, aimed by the level each frame along the
    // player's forward: 5 a hit, and the fighter's script counts its life of
    // 100 down to 0 before it tells the level the fighter is dead.
    // (SetShot's trigger, set here directly.)
    level->player->firstMount.trigger = true;
    frames = 0;
    float lifeBefore = 0.0f;
    while (frames < 300 && !slot.dying) {
        FaceFighter(*slot.vehicle);
        lifeBefore = slot.vehicle->GetLife();
        Frame();
        ++frames;
    }
    ASSERT_TRUE(slot.dying) << "after " << frames << " frames";
    // The engine lowers the fighter's own life by the same hits, but only the
    // script decides: it fell in the frame of its twentieth hit, not before.
    EXPECT_GT(lifeBefore, 0.0f);
    EXPECT_LE(slot.vehicle->GetLife(), 0.0f);
    EXPECT_TRUE(slot.active);
    level->player->firstMount.trigger = false;

    // The wreck sinks and leaves the game; the other fighter flies on.
    frames = 0;
    while (frames < 200 && slot.active) {
        Frame();
        ++frames;
    }
    EXPECT_FALSE(slot.active);
    EXPECT_FALSE(slot.vehicle->IsVisible());
    EXPECT_TRUE(level->fighterSlots[0].active);
    EXPECT_FALSE(level->fighterSlots[0].dying);
}

} // namespace
