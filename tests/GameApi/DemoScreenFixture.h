// Demo menu scripts run on their own screens, with the game's tables and
// database, as the main script shows them: the scripts and a silent "main"
// are the scripts loaded; frames are passed by hand.
#pragma once

#include "GameApi/GameTables.h"
#include "GameApi/GuiFixture.h"
#include "Level/PGameData.h"
#include "Platform/D3D9/Direct3D.h"
#include "Script/ScriptApi.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace guitest {

class DemoScreenFixture : public GuiFixture {
protected:
    // The script of the screen under test first, then the others it works
    // with, each on its own screen.
    explicit DemoScreenFixture(std::string script, std::vector<std::string> others = {})
        : m_script(script), m_scripts{std::move(script)}
    {
        m_scripts.insert(m_scripts.end(), others.begin(), others.end());
    }

    void SetUp() override
    {
        GuiFixture::SetUp();
        if (HasFatalFailure()) return;
        if (m_desktop) {
            plat::CapabilityProfile profile;
            profile.desktopSize = m_desktop;
            m_profile = std::make_unique<plat::ScopedCapabilityProfile>(profile);
            g_nFullScreen = 1;
        }
        StartAt(m_size.first, m_size.second);
        if (HasFatalFailure()) return;
        std::string list;
        for (const std::string& name : m_scripts)
            list += name + " t_interface interface action_listener\r\n";
        m_dir->Write("Data/Scripts/list.dat", list + "main t_interface\r\n");
        m_dir->Write("Data/Scripts/main.lua", "log = {}\n");
        // The interface fixture's silent "menu" gives way to the demo's own.
        for (const std::string& name : m_scripts)
            if (name == "menu")
                std::filesystem::copy_file(kvtest::DataDir() / "../../demo/Data/Scripts/menu.lua",
                                           m_dir->Path() / "Data/Scripts/menu.lua",
                                           std::filesystem::copy_options::overwrite_existing);
        for (const auto& [name, source] : m_standIns)
            m_dir->Write("Data/Scripts/" + name + ".lua", source);
        InstallGameTables();
        // The game's folder holds the saves' folder.
        std::filesystem::create_directories(m_dir->Path() / "Data/Saves");
        StartGame();
        if (HasFatalFailure()) return;
        for (const std::string& name : m_scripts)
            m_screenOf[name] = Load(Layout(name));
        m_screen = m_screenOf[m_script];
        Pass();
    }
    void TearDown() override
    {
        m_data.reset();
        SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
        GuiFixture::TearDown();
        m_profile.reset();
    }

    // The game's scripts and database, as the game starts them.
    void StartGame()
    {
        scripts.reset();
        LoadScripts();
        if (HasFatalFailure()) return;
        for (const std::string& name : m_scripts) {
            AddTasks({name.c_str()});
            if (HasFatalFailure()) return;
        }
        AddTasks({"main"});
        if (HasFatalFailure()) return;
        m_data = std::make_unique<CPGameData>();
        ASSERT_TRUE(m_data->LoadTables());
    }
    // The game ended (each script's last run) and started again: what it
    // kept on disk is all the new one has. The screens stay.
    void Restart()
    {
        for (const std::string& name : m_scripts)
            scripts->GetScript(name)->SetKill(true);
        scripts->GetScript("main")->SetKill(true);
        Pass();
        m_data.reset();
        StartGame();
        if (HasFatalFailure()) return;
        Pass();
    }

    void Pass()
    {
        g_fDeltaTime = 0.02f;
        ++g_nFrameNumber;
        RunScripts();
    }
    // A screen shown to its script, as the main script shows it.
    void Show(const std::string& script = {})
    {
        const std::string& name = script.empty() ? m_script : script;
        scripts->SendCommandByName(name, "screen", Layout(name) + "," + PointerToText(m_screenOf.at(name)));
        Pass();
    }
    void Button(const std::string& button, const std::string& script = {})
    {
        scripts->SendCommandByName(script.empty() ? m_script : script, "button", button);
        Pass();
    }

    // The layout a script's screen is read from: its own name unless given.
    std::string Layout(const std::string& script) const
    {
        auto it = m_layouts.find(script);
        return it != m_layouts.end() ? it->second : script;
    }

    // The screen's size, and full screen on a desktop of that size when
    // given (a constructor's choice).
    std::pair<int, int> m_size{1024, 768};
    std::optional<std::pair<int, int>> m_desktop;
    std::unique_ptr<plat::ScopedCapabilityProfile> m_profile;
    const std::string m_script;
    // Layouts named otherwise than their scripts, by script.
    std::map<std::string, std::string> m_layouts;
    std::vector<std::string> m_scripts;
    // Scripts run in place of the demo's own, by name.
    std::map<std::string, std::string> m_standIns;
    std::unique_ptr<CPGameData> m_data;
    std::map<std::string, CPInterface*> m_screenOf;
    CPInterface* m_screen = nullptr;
};

} // namespace guitest
