// A kernel, a script manager with listening scripts, an offscreen main window
// and an input task, for the input tests. Scripts record every command they
// receive into their "log" table as "command:param,param".
#pragma once

#include "Core/PDatorManager.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Input/NInput.h"
#include "Platform/Input/DirectInput.h"
#include "Platform/Window/MessageQueue.h"
#include "Platform/Window/Window.h"
#include "Script/PScriptManager.h"
#include "ScriptTestSupport.h"
#include "TestSupport.h"
#include "TestSupport/GlobalsGuard.h"
#include "TestSupport/ScriptedWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvtest {

inline const char* const kRecorderScript = R"(
log = {}
while 1 do
    while SetNextCommand(globalObject) do
        local params = {GetCurrentParams(globalObject)}
        local text = GetCurrentCommand(globalObject) .. ":"
        for i = 1, table.getn(params) do
            if i > 1 then text = text .. "," end
            text = text .. params[i]
        end
        table.insert(log, text)
    end
    Update()
end
)";

// One frame of the main loop: the window messages the events made, then the
// tasks.
inline void RunFrame(CPTaskManager& kernel)
{
    bool quit = false;
    kernel.RunPass(quit);
}

class InputFixture : public ::testing::Test, protected ScriptedWorld {
protected:
    void SetUp() override
    {
        m_dir = std::make_unique<TempDir>();
        m_cd = std::make_unique<ScopedChdir>(m_dir->Path());
        // "typist" hears what an edit box's script hears: typed characters
        // and the keys' actions.
        m_dir->Write("Data/Scripts/list.dat", "listener t_system action_listener\nscreens t_interface interface\n"
                                              "typist t_interface interface action_listener\n");
        for (const char* script : {"listener", "screens", "typist"})
            m_dir->Write(std::string("Data/Scripts/") + script + ".lua", kRecorderScript);
        m_dir->Write("Actions.cfg", "fire;Огонь;Space;false\r\nleft_turn;Влево;A;false\r\nup_too;Вверх;Up;false\r\n");
        m_savedMouse = g_fMouse;
        m_savedSize[0] = g_nScreenWidth, m_savedSize[1] = g_nScreenHeight;
        g_fMouse = 0;
        g_bAppActive = true;
        g_nScreenWidth = 640, g_nScreenHeight = 480;

        plat::WindowDesc desc;
        desc.title = "input test";
        desc.width = 64;
        desc.height = 48;
        m_window = plat::CreateAppWindow(desc);
        ASSERT_NE(m_window, nullptr);
        StartKernel();
        kernel->SetWindow(m_window);
        LoadScripts();
        if (HasFatalFailure()) return;
        for (const char* name : {"listener", "screens", "typist"}) {
            SmartPtr<CPLuaScript> script = scripts->GetScript(name);
            ASSERT_TRUE(script.Get());
            script->SetPriority(20);
            kernel->AddTask(script.Get());
        }
        plat::input_test::FailCall("");
    }

    void TearDown() override
    {
        plat::input_test::FailCall("");
        m_input = nullptr;
        kernel.reset();
        scripts.reset();
        IPMMObject::DeletePending();
        if (m_window) plat::DestroyAppWindow(m_window);
        m_cd.reset();
        m_dir.reset();
        g_fMouse = m_savedMouse;
        g_nScreenWidth = m_savedSize[0], g_nScreenHeight = m_savedSize[1];
    }

    bool StartInput()
    {
        m_input = new CNInput();
        m_input->SetPriority(12);
        // The kernel starts the task it adds.
        return kernel->AddTask(m_input.Get());
    }

    void Pass() { RunFrame(*kernel); }

    // What a script received since the last call.
    std::vector<std::string> Received(const char* script)
    {
        std::vector<std::string> log = ScriptLog(scripts->GetScript(script));
        std::size_t& seen = m_seen[script];
        std::vector<std::string> fresh(log.begin() + std::ptrdiff_t(std::min(seen, log.size())), log.end());
        seen = log.size();
        return fresh;
    }

    GlobalsGuard m_globals;
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ScopedChdir> m_cd;
    SmartPtr<CNInput> m_input;
    plat::WindowHandle m_window = nullptr;
    std::map<std::string, std::size_t> m_seen;
    float m_savedMouse = 0;
    int m_savedSize[2] = {0, 0};
};

} // namespace kvtest
