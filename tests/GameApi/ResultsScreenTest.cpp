// The demo's results screen (demo/Data/Scripts/results.lua) with its own
// script running and a silent stand-in for the main script, whose mailbox
// the test reads.
#include "GameApi/GuiFixture.h"

#include "GameApi/GameTables.h"
#include "Script/ScriptApi.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class ResultsScreen : public guitest::GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartAt(1024, 768);
        if (HasFatalFailure()) return;
        m_dir->Write("Data/Scripts/list.dat", "results t_interface interface action_listener\r\nmain t_interface\r\n");
        m_dir->Write("Data/Scripts/main.lua", "log = {}\n");
        InstallGameTables();
        scripts.reset();
        LoadScripts();
        if (HasFatalFailure()) return;
        AddTasks({"results", "main"});
        if (HasFatalFailure()) return;
        m_results = Load("results", 1);
        Pass(0.02f);
    }
    void TearDown() override
    {
        SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
        GuiFixture::TearDown();
    }

    void Pass(float dt)
    {
        g_fDeltaTime = dt;
        ++g_nFrameNumber;
        RunScripts();
    }
    void Shown() { scripts->SendCommandByName("results", "screen", "results," + PointerToText(m_results)); }

    CPInterface* m_results = nullptr;
};

// An Escape pressed for the mission's last shot reaches the results a frame
// after they are shown: it must not send the player past them. Once they
// have been up a moment, Escape goes back to the main menu.
TEST_F(ResultsScreen, AnEscapeMeantForTheLastShotDoesNotSkipThem)
{
    auto WentToTheMenu = [&] {
        const std::vector<std::string> mail = Mail("main");
        return std::find(mail.begin(), mail.end(), "show(mainmenu)") != mail.end();
    };
    Shown();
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
}

// When the mission's save or its best times could not be written, the
// cause's line says so, beside why a lost mission was lost; so it does when
// the profile's money and car could not be kept ("car_kept" "0", told before
// or after the ending is shown), naming which was not kept. The next
// results, kept, say nothing of it.
TEST_F(ResultsScreen, SayWhenTheMissionCouldNotBeKept)
{
    struct Case {
        bool kept;
        const char* won;
        const char* cause; // the HUD's
        const char* car;   // "car_kept"'s word before the ending, "" for none
        const char* says;  // a key, or "" for an empty line
        bool carLate = false; // "car_kept" comes once the ending is shown
    };
    const Case cases[] = {
        {false, "1", "", "", "res_not_kept"},
        {false, "0", "destroyed", "", "res_destroyed_not_kept"},
        {false, "0", "", "", "res_timeout_not_kept"},
        {true, "1", "", "", ""},
        {true, "0", "destroyed", "", "res_destroyed"},
        {true, "1", "", "1", ""},
        {true, "1", "", "0", "res_money_not_kept"},
        {true, "1", "", "0", "res_money_not_kept", true},
        {false, "1", "", "0", "res_nothing_kept", true},
        {true, "0", "destroyed", "0", "res_destroyed_money_not_kept"},
        {false, "0", "destroyed", "0", "res_destroyed_nothing_kept"},
        {true, "0", "", "0", "res_timeout_money_not_kept", true},
        {false, "0", "", "0", "res_timeout_nothing_kept"},
        {false, "1", "", "1", "res_not_kept", true},
    };
    // Each key's text is the key itself.
    for (const Case& c : cases)
        m_lookup.texts[c.says] = c.says;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.won) + c.cause + (c.kept ? " kept" : " not kept") + ", car " + c.car +
                     (c.carLate ? " late" : ""));
        Shown();
        if (!c.kept) scripts->SendCommandByName("results", "not_kept", "");
        if (*c.car && !c.carLate) scripts->SendCommandByName("results", "car_kept", c.car);
        scripts->SendCommandByName("results", "show_results", c.won);
        scripts->SendCommandByName("results", "mission_end", std::string("500,500,") + c.cause);
        Pass(0.02f);
        if (*c.car && c.carLate) {
            scripts->SendCommandByName("results", "car_kept", c.car);
            Pass(0.02f);
        }
        const InterfaceText* cause = m_results->GetText("cause");
        ASSERT_NE(cause, nullptr);
        EXPECT_EQ(cause->text, *c.says ? c.says : " ");
    }
}

} // namespace
