// Runs the game's script functions through the real script host: a copy of
// the fixture folder as the working directory (scripts write saves and
// scores), the game tables installed, the game database loaded from the
// fixture tables, and a "gamemenu" script whose mailbox the tests read.
#pragma once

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
#include "ScriptTestSupport.h"
#include "TestSupport.h"
#include "TestSupport/ScriptedWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class GameApiTest : public ::testing::Test, protected kvtest::ScriptedWorld {
protected:
    GameApiTest() { StartKernel(); }
    void SetUp() override
    {
        ActivateApp();
        std::filesystem::copy(kvtest::DataDir() / "gameapi", folder.Path(),
                              std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(folder.Path() / "Data" / "Saves");
        chdir = std::make_unique<kvtest::ScopedChdir>(folder.Path());
        InstallGameTables();
        LoadScripts();
        if (HasFatalFailure()) return;
        gameMenu = scripts->GetScript("gamemenu");
        ASSERT_TRUE(gameMenu);
        gameMenu->Start();
        data = std::make_unique<CPGameData>();
        data->LoadTables();
    }

    void TearDown() override
    {
        level.reset();
        data.reset();
        gameMenu = nullptr;
        StopScripts();
        chdir.reset();
        plat::MessageQueue::Thread().Clear();
        IPMMObject::DeletePending();
        SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
    }

    // A level of 200 x 100 with a player vehicle at the origin that the
    // camera follows.
    CPLevel& MakeLevel()
    {
        level = std::make_unique<CPLevel>();
        level->levelSizeX = 200.0f;
        level->levelSizeY = 100.0f;
        level->player = new CPPlayer();
        level->player->SetName("zil_130_");
        level->viewPlayer = level->player.Get();
        return *level;
    }

    // Loads "Data\Scripts\<name>.lua", lets `setup` set its globals, and runs
    // it for one pass; gives what it wrote to its log.
    std::vector<std::string> Run(const std::string& name, const std::function<void(lua_State*)>& setup = {})
    {
        SmartPtr<CPLuaScript> script = new CPLuaScript();
        EXPECT_EQ(script->Load(name), S_OK) << name;
        if (setup) setup(script->GetState());
        kernel->AddTask(SmartPtr<IPTask>(script.Get()));
        kernel->RunPass(quitSeen);
        std::vector<std::string> log = kvtest::ScriptLog(script);
        script->SetKill(true);
        kernel->RunPass(quitSeen);
        return log;
    }

    // The commands the game menu received, oldest first, as "name(params)".
    std::vector<std::string> GameMenuCommands()
    {
        std::vector<std::string> out;
        while (gameMenu->SetNextCommand()) {
            const SPCommand* command = gameMenu->GetCurrentCommand();
            std::string params;
            for (const std::string& p : command->params) params += (params.empty() ? "" : "|") + p;
            out.push_back(command->name + "(" + params + ")");
        }
        return out;
    }

    static void SetGlobal(lua_State* L, const char* name, IPMMObject* object)
    {
        lua_pushlightuserdata(L, object);
        lua_setglobal(L, name);
    }

    kvtest::TempDir folder;
    std::unique_ptr<kvtest::ScopedChdir> chdir;
    SmartPtr<CPLuaScript> gameMenu;
    std::unique_ptr<CPGameData> data;
    std::unique_ptr<CPLevel> level;
    bool quitSeen = false;
};

// Compares a log with the expected lines, one failure per differing line.
inline void ExpectLog(const std::vector<std::string>& log, const std::vector<std::string>& expected)
{
    for (std::size_t i = 0; i < std::max(log.size(), expected.size()); ++i)
        EXPECT_EQ(i < log.size() ? log[i] : "(missing)", i < expected.size() ? expected[i] : "(none)");
}
