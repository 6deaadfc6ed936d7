// The demo's results screen (demo/Data/Scripts/results.lua) with its own
// script running and a silent stand-in for the main script, whose mailbox
// the test reads.
#include "GameApi/GuiFixture.h"

#include "GameApi/GameTables.h"
#include "Script/ScriptApi.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using ResultsScreen = guitest::GuiFixture;

// An Escape pressed for the mission's last shot reaches the results a frame
// after they are shown: it must not send the player past them. Once they
// have been up a moment, Escape goes back to the main menu.
TEST_F(ResultsScreen, AnEscapeMeantForTheLastShotDoesNotSkipThem)
{
    StartAt(1024, 768);
    m_dir->Write("Data/Scripts/list.dat", "results t_interface interface action_listener\r\nmain t_interface\r\n");
    m_dir->Write("Data/Scripts/main.lua", "log = {}\n");
    InstallGameTables();
    scripts.reset();
    LoadScripts();
    if (HasFatalFailure()) return;
    AddTasks({"results", "main"});
    if (HasFatalFailure()) return;
    CPInterface* results = Load("results", 1);
    auto Pass = [&](float dt) {
        g_fDeltaTime = dt;
        ++g_nFrameNumber;
        RunScripts();
    };
    auto WentToTheMenu = [&] {
        const std::vector<std::string> mail = Mail("main");
        return std::find(mail.begin(), mail.end(), "show(mainmenu)") != mail.end();
    };
    Pass(0.02f);
    scripts->SendCommandByName("results", "screen", "results," + PointerToText(results));
    scripts->SendCommandByName("results", "show_results", "1");
    Pass(0.02f);
    scripts->SendCommandByName("results", "standart_action", "escape,1");
    Pass(0.02f);
    Pass(0.02f);
    EXPECT_FALSE(WentToTheMenu()) << "the results were skipped";

    Pass(0.3f);
    Pass(0.3f);
    scripts->SendCommandByName("results", "standart_action", "escape,1");
    Pass(0.02f);
    EXPECT_TRUE(WentToTheMenu()) << "Escape does not leave the results";
    SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
}

} // namespace
