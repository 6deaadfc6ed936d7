// The scripted side of a test world, set up as the game sets it up: the
// application active with an empty message queue, a task kernel, and the
// script manager over a folder's script list with the named scripts as the
// kernel's tasks. A fixture takes it as a second base, so that its tests
// reach `kernel` and `scripts` by those names; what the fixture has not
// released by its end goes with it, scripts before the kernel.
#pragma once

#include "ScriptTestSupport.h"
#include "TestSupport.h"

#include "Core/PTaskManager.h"
#include "Platform/Window/MessageQueue.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace kvtest {

class ScriptedWorld {
protected:
    ScriptedWorld() : m_appActive(g_bAppActive) {}
    ~ScriptedWorld()
    {
        StopScripts();
        g_bAppActive = m_appActive;
    }
    ScriptedWorld(const ScriptedWorld&) = delete;
    ScriptedWorld& operator=(const ScriptedWorld&) = delete;

    // The application active and nothing left in the thread's message queue.
    static void ActivateApp()
    {
        g_bAppActive = true;
        plat::MessageQueue::Thread().Clear();
    }
    void StartKernel() { kernel = std::make_unique<CPTaskManager>(); }
    // The script manager over the working folder's script list.
    void LoadScripts()
    {
        scripts = std::make_unique<CPScriptManager>();
        ASSERT_TRUE(scripts->LoadList());
    }
    void AddTasks(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            ASSERT_TRUE(kernel->AddTask(scripts->GetScript(name))) << name;
    }
    // All of the above, with `folder` the working folder while the scripts
    // load and run their first pass.
    void StartScripts(const std::filesystem::path& folder, std::initializer_list<const char*> names)
    {
        ActivateApp();
        StartKernel();
        ScopedChdir in(folder);
        LoadScripts();
        if (::testing::Test::HasFatalFailure()) return;
        AddTasks(names);
        if (::testing::Test::HasFatalFailure()) return;
        RunScripts();
    }

    // One kernel pass, when there is a kernel.
    void RunScripts()
    {
        if (!kernel) return;
        bool quit = false;
        kernel->RunPass(quit);
    }
    // What the script has logged since the last call, after one pass.
    std::vector<std::string> Log(const char* script)
    {
        RunScripts();
        return TakeScriptLog(scripts->GetScript(script));
    }
    CPLuaScript* Script(const char* name) const { return scripts->GetScript(name).Get(); }

    void StopScripts()
    {
        scripts.reset();
        kernel.reset();
    }

    std::unique_ptr<CPTaskManager> kernel;
    std::unique_ptr<CPScriptManager> scripts;

private:
    bool m_appActive;
};

} // namespace kvtest
