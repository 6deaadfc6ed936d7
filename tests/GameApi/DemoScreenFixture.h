// One of the demo's menu scripts run on its own screen, with the game's
// tables and database, as the main script shows it: the script and a silent
// "main" are the scripts loaded; frames are passed by hand.
#pragma once

#include "GameApi/GameTables.h"
#include "GameApi/GuiFixture.h"
#include "Level/PGameData.h"
#include "Script/ScriptApi.h"

#include <filesystem>
#include <memory>
#include <string>

namespace guitest {

class DemoScreenFixture : public GuiFixture {
protected:
    explicit DemoScreenFixture(std::string script) : m_script(std::move(script)) {}

    void SetUp() override
    {
        GuiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartAt(1024, 768);
        if (HasFatalFailure()) return;
        m_dir->Write("Data/Scripts/list.dat",
                     m_script + " t_interface interface action_listener\r\nmain t_interface\r\n");
        m_dir->Write("Data/Scripts/main.lua", "log = {}\n");
        InstallGameTables();
        scripts.reset();
        LoadScripts();
        if (HasFatalFailure()) return;
        AddTasks({m_script.c_str(), "main"});
        if (HasFatalFailure()) return;
        // The game's folder holds the saves' folder.
        std::filesystem::create_directories(m_dir->Path() / "Data/Saves");
        m_data = std::make_unique<CPGameData>();
        ASSERT_TRUE(m_data->LoadTables());
        m_screen = Load(m_script);
        Pass();
    }
    void TearDown() override
    {
        m_data.reset();
        SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
        GuiFixture::TearDown();
    }

    void Pass()
    {
        g_fDeltaTime = 0.02f;
        ++g_nFrameNumber;
        RunScripts();
    }
    // The screen shown to its script, as the main script shows it.
    void Show()
    {
        scripts->SendCommandByName(m_script, "screen", m_script + "," + PointerToText(m_screen));
        Pass();
    }
    void Button(const std::string& name)
    {
        scripts->SendCommandByName(m_script, "button", name);
        Pass();
    }

    const std::string m_script;
    std::unique_ptr<CPGameData> m_data;
    CPInterface* m_screen = nullptr;
};

} // namespace guitest
