// How the demo's screens (demo/Data/Scripts) write their numbers, each
// script running on its own screen with the game's tables and database:
// money, times and the pointer's pace read one way wherever they stand.
#include "GameApi/DemoScreenFixture.h"

#include "Core/PDatorManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DemoNumbers : public guitest::DemoScreenFixture {
protected:
    DemoNumbers() : DemoScreenFixture("game_interface", {"profile", "shop", "results", "options"}) {}

    void TearDown() override
    {
        g_fMouse = 0.0f;
        DemoScreenFixture::TearDown();
    }

    std::string Text(const std::string& script, const std::string& name) const
    {
        const InterfaceText* text = m_screenOf.at(script)->GetText(name);
        return text ? text->text : "(none)";
    }
};

// Money in whole units on the profile screen, in the shop and on the HUD
// (which the level tells it with two decimals), never more than there is;
// the HUD's clock, the results' time and their best times as minutes and
// seconds with the hundredths after a point, like the HUD's limit (01:15);
// the pointer's pace as a share of its normal pace, the default 100%.
TEST_F(DemoNumbers, MoneyTimesAndThePointersPaceReadOneWay)
{
    m_data->ProfileName = "BOB";
    m_data->Money = 1500.75f;
    Show("profile");
    Show("shop");
    EXPECT_EQ(Text("profile", "money"), "1500");
    EXPECT_EQ(Text("shop", "money"), "1500");

    // The mission's clock at 1 minute 5.25 seconds, entered in the best
    // times.
    m_data->Clear();
    m_data->RaceClock = 65.25f;
    ASSERT_TRUE(m_data->CheckPlayerRecords(1));
    // As the demo's main script makes the HUD for a mission.
    m_screen->SilentActivate(450);
    Pass();
    scripts->SendCommandByName("game_interface", "money", "1250.00");
    scripts->SendCommandByName("game_interface", "set_active", "true");
    Pass();
    EXPECT_EQ(Text("game_interface", "money"), "1250");
    EXPECT_EQ(Text("game_interface", "laptime"), "01:05.25");
    m_screen->Deactivate();

    Show("results");
    scripts->SendCommandByName("results", "show_results", "1");
    Pass();
    EXPECT_EQ(Text("results", "time"), "01:05.25");
    EXPECT_EQ(Text("results", "rec1"), "1. BOB  01:05.25");

    for (const auto& [setting, shown] : {std::pair{0.0f, "100%"}, {0.3f, "130%"}, {2.0f, "300%"}}) {
        g_fMouse = setting;
        Show("options");
        EXPECT_EQ(Text("options", "mouse_value"), shown) << setting;
    }
}

} // namespace
