// How the demo's screens (demo/Data/Scripts) write their numbers, each
// script running on its own screen with the game's tables and database:
// money, times and the pointer's pace read one way wherever they stand.
#include "GameApi/DemoScreenFixture.h"

#include "Core/PDatorManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

class DemoNumbers : public guitest::DemoScreenFixture {
protected:
    DemoNumbers() : DemoScreenFixture("game_interface", {"profile", "shop", "results", "options"}) {}

    void TearDown() override
    {
        g_fMouse = 0.0f;
        g_fSoundVolume = g_fMusicVolume = 0.5f;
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

// The options' "-" and "+" step their settings by tenths, and what a
// setting holds is the tenth the screen shows, whatever the steps summed in
// a float would leave: up and down again is where it began, and the file
// gets it as shown ("mouse = 0" at 100%, never 1.49012e-09).
TEST_F(DemoNumbers, ASteppedSettingIsKeptAsShown)
{
    struct Case {
        const char* what;
        float* setting;
        const char* key;
        const char* plus;
        const char* minus;
        float start;
        int ups, downs;
        float kept;
        const char* shown;
    } cases[] = {
        {"the pointer up and down once", &g_fMouse, "mouse", "mouse_plus", "mouse_minus", 0.0f, 1, 1, 0.0f, "100%"},
        {"the pointer 7 up and 7 down", &g_fMouse, "mouse", "mouse_plus", "mouse_minus", 0.0f, 7, 7, 0.0f, "100%"},
        {"the pointer 7 up and 8 down", &g_fMouse, "mouse", "mouse_plus", "mouse_minus", 0.0f, 7, 8, 0.0f, "100%"},
        {"the pointer 13 up and 3 down", &g_fMouse, "mouse", "mouse_plus", "mouse_minus", 0.0f, 13, 3, 1.0f, "200%"},
        {"the pointer past its top", &g_fMouse, "mouse", "mouse_plus", "mouse_minus", 1.5f, 9, 0, 2.0f, "300%"},
        {"the sound up and down", &g_fSoundVolume, "soundVolume", "sound_plus", "sound_minus", 0.0f, 3, 3, 0.0f, "0.0"},
        {"the music down and up", &g_fMusicVolume, "musicVolume", "music_plus", "music_minus", 0.5f, 4, 9, 0.0f, "0.0"},
        {"the music up to its top and down", &g_fMusicVolume, "musicVolume", "music_plus", "music_minus", 0.5f, 7, 3, 0.7f,
         "0.7"},
    };
    CPDatorManager settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *c.setting = c.start;
        Show("options");
        for (int i = 0; i < c.ups; ++i)
            Button(c.plus, "options");
        for (int i = 0; i < c.downs; ++i)
            Button(c.minus, "options");
        EXPECT_EQ(*c.setting, c.kept);
        const char* value = c.setting == &g_fMouse ? "mouse_value" : c.setting == &g_fSoundVolume ? "sound_value"
                                                                                                   : "music_value";
        EXPECT_EQ(Text("options", value), c.shown);
        std::string written = settings.Find(c.key)->ToString();
        char expected[16];
        std::snprintf(expected, sizeof expected, "%g", double(c.kept));
        EXPECT_EQ(written, expected);
    }
}

} // namespace
