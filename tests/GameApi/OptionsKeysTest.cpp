// The demo's menus (demo/Data/Scripts: options.lua, shop.lua, results.lua,
// menu.lua) by the arrow keys: they move the highlight as each screen lays
// its buttons out, and take up where the pointer left it.
#include "GameApi/DemoScreenFixture.h"

#include "Interface/InterfaceEvents.h"
#include "Interface/PButton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

class MenuKeys : public guitest::DemoScreenFixture {
protected:
    explicit MenuKeys(std::string script) : DemoScreenFixture(std::move(script)) {}

    std::string Highlighted() const
    {
        const CPWindow* at = m_screen->GetHighlighted();
        return at ? at->GetName() : "(none)";
    }

    // Where each key leads from a button.
    struct Case {
        const char* from;
        const char* up;
        const char* down;
        const char* left;
        const char* right;
    };
    // Each key from each case's button, the pointer first put on it; with
    // away set, the pointer then comes to rest off the buttons, which leaves
    // that button lit, so the keys take up from it.
    void Walk(const std::vector<Case>& cases, bool away = false)
    {
        for (const Case& c : cases) {
            // The input task's dispatchers: Up posts "menu_down", Down "menu_up".
            for (const auto& [key, post, expected] : {std::tuple{"Up", &PostMenuDownAllInterfaces, c.up},
                                                      {"Down", &PostMenuUpAllInterfaces, c.down},
                                                      {"Left", &PostMenuLeftAllInterfaces, c.left},
                                                      {"Right", &PostMenuRightAllInterfaces, c.right}}) {
                SCOPED_TRACE(std::string(c.from) + " " + key + (away ? " after the pointer left" : ""));
                const CPWindow* start = m_screen->GetElement(c.from);
                ASSERT_NE(start, nullptr);
                MouseMoveAllInterfaces(start->GetX() + 4, start->GetY() + 4);
                Pass();
                ASSERT_EQ(Highlighted(), c.from);
                if (away) {
                    MouseMoveAllInterfaces(0, 0);
                    Pass();
                    ASSERT_EQ(Highlighted(), c.from) << "the button the pointer left is not lit";
                }
                post();
                Pass();
                EXPECT_EQ(Highlighted(), expected);
            }
        }
    }
};

class OptionsKeys : public MenuKeys {
protected:
    OptionsKeys() : MenuKeys("options") {}
};

class ShopKeys : public MenuKeys {
protected:
    ShopKeys() : MenuKeys("shop") {}
};

class ResultsKeys : public MenuKeys {
protected:
    ResultsKeys() : MenuKeys("results") {}
};

class MainMenuKeys : public MenuKeys {
protected:
    MainMenuKeys() : MenuKeys("menu") { m_layouts["menu"] = "mainmenu"; }
};

// Up and Down go to the row above or below (the bottom row and the top one
// meet), in the same column; Left and Right stay in the row. Each start is
// taken by the pointer, so the keys start from where it left the highlight.
TEST_F(OptionsKeys, ArrowsMoveAsTheScreenIsLaidOut)
{
    m_screen->Activate(0);
    Show();
    EXPECT_EQ(Highlighted(), "sound_minus");
    Walk({
        {"sound_minus", "controls", "music_minus", "sound_minus", "sound_plus"},
        {"sound_plus", "back", "music_plus", "sound_minus", "sound_plus"},
        {"music_minus", "sound_minus", "mouse_minus", "music_minus", "music_plus"},
        {"music_plus", "sound_plus", "mouse_plus", "music_minus", "music_plus"},
        {"mouse_minus", "music_minus", "difficulty_minus", "mouse_minus", "mouse_plus"},
        {"mouse_plus", "music_plus", "difficulty", "mouse_minus", "mouse_plus"},
        {"difficulty_minus", "mouse_minus", "controls", "difficulty_minus", "difficulty"},
        {"difficulty", "mouse_plus", "back", "difficulty_minus", "difficulty"},
        {"controls", "difficulty_minus", "sound_minus", "controls", "back"},
        {"back", "difficulty", "sound_plus", "controls", "back"},
    });
    // A second key in the same frame moves on from where the first left it.
    MouseMoveAllInterfaces(0, 0);
    Pass();
    PostMenuUpAllInterfaces();
    PostMenuRightAllInterfaces();
    PostMenuUpAllInterfaces();
    Pass();
    EXPECT_EQ(Highlighted(), "music_plus");
}

// The shop as a player with a profile sees it: the launcher's buy button at
// the right of the first row (the other rows hold the car's own weapons, so
// their buy buttons are hidden), "Подобрать" and "Готово" under them. The
// keys pass over the hidden buttons; Down from the buy button goes to the
// button under it. Without a profile only "Готово" is there.
TEST_F(ShopKeys, ArrowsMoveAsTheScreenIsLaidOut)
{
    m_data->ProfileName = "BOB";
    m_data->Money = 1500.0f;
    m_screen->Activate(0);
    Show();
    ASSERT_TRUE(m_screen->GetElement("buy1")->IsVisible());
    ASSERT_FALSE(m_screen->GetElement("buy2")->IsVisible());
    EXPECT_EQ(Highlighted(), "buy1");
    Walk({
        {"buy1", "done", "done", "buy1", "buy1"},
        {"auto", "buy1", "buy1", "auto", "done"},
        {"done", "buy1", "buy1", "auto", "done"},
    });

    m_data->ProfileName = "";
    Show();
    EXPECT_EQ(Highlighted(), "done");
    Walk({{"done", "done", "done", "done", "done"}});
}

// The results: "Снова" left of "В меню", which the keys start on.
TEST_F(ResultsKeys, ArrowsMoveAsTheScreenIsLaidOut)
{
    m_screen->Activate(0);
    Show();
    EXPECT_EQ(Highlighted(), "menu");
    Walk({
        {"again", "again", "again", "again", "menu"},
        {"menu", "menu", "menu", "again", "menu"},
    });
}

// Once the pointer has left a button for none, that button stays lit and
// the keys go on from it: Down lights the one after it, not the first
// button; Up the one before it. So on the main menu and the options' grid.
TEST_F(MainMenuKeys, KeysTakeUpWhereThePointerLeft)
{
    m_screen->Activate(0);
    Show();
    EXPECT_EQ(Highlighted(), "start");
    Walk(
        {
            {"start", "exit", "profile", "start", "start"},
            {"profile", "start", "shop", "profile", "profile"},
            {"shop", "profile", "options", "shop", "shop"},
            {"options", "shop", "exit", "options", "options"},
            {"exit", "options", "start", "exit", "exit"},
        },
        true);
}

TEST_F(OptionsKeys, KeysTakeUpWhereThePointerLeft)
{
    m_screen->Activate(0);
    Show();
    Walk({{"mouse_plus", "music_plus", "difficulty", "mouse_minus", "mouse_plus"},
          {"back", "difficulty", "sound_plus", "controls", "back"}},
         true);
}

// The keyboard's choice stays where the player left it, on every screen the
// grid steers: a button the keys lit stays lit while the pointer comes to
// rest off every button (in the same frame as the pointer's move and in the
// frames after it), Enter presses it, and the next key goes on from it.
struct RestCase {
    const char* script;
    const char* layout;
    void (*key)();     // the key that lights the button
    const char* lit;   // the button it lights, from the screen's first
    void (*next)();    // a key pressed after the pointer came to rest
    const char* after; // the button that key lights
};

class PointerAtRest : public MenuKeys, public ::testing::WithParamInterface<RestCase> {
protected:
    PointerAtRest() : MenuKeys(GetParam().script) { m_layouts[GetParam().script] = GetParam().layout; }
};

TEST_P(PointerAtRest, LeavesTheKeyboardsChoiceLitAndEnterPressesIt)
{
    const RestCase& c = GetParam();
    // The shop sells only to a profile.
    m_data->ProfileName = "BOB";
    m_data->Money = 1500.0f;
    m_screen->Activate(0);
    Show();
    c.key();
    Pass();
    ASSERT_EQ(Highlighted(), c.lit);
    // The pointer comes to rest off the buttons, in the screen's top left
    // corner, and stays there.
    MouseMoveAllInterfaces(1, 1);
    Pass();
    EXPECT_EQ(Highlighted(), c.lit);
    Pass();
    Pass();
    EXPECT_EQ(Highlighted(), c.lit);
    const CPWindow* lit = m_screen->GetHighlighted();
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(dynamic_cast<const CPButton*>(lit)->GetState(), CPButton::Over) << "lit, but not drawn lit";

    // Enter, as the input task dispatches it: the press, then the release.
    Mail(c.script);
    PressHighlightedAllInterfaces();
    ReleaseHighlightedAllInterfaces();
    const std::vector<std::string> mail = Mail(c.script);
    EXPECT_NE(std::find(mail.begin(), mail.end(), std::string("button(") + c.lit + ")"), mail.end())
        << "Enter did not press " << c.lit;

    c.next();
    Pass();
    EXPECT_EQ(Highlighted(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Screens, PointerAtRest,
                         ::testing::Values(RestCase{"menu", "mainmenu", &PostMenuUpAllInterfaces, "profile",
                                                    &PostMenuUpAllInterfaces, "shop"},
                                           RestCase{"options", "options", &PostMenuUpAllInterfaces,
                                                    "music_minus", &PostMenuRightAllInterfaces, "music_plus"},
                                           RestCase{"shop", "shop", &PostMenuUpAllInterfaces, "done",
                                                    &PostMenuLeftAllInterfaces, "auto"},
                                           RestCase{"results", "results", &PostMenuLeftAllInterfaces, "again",
                                                    &PostMenuRightAllInterfaces, "menu"},
                                           RestCase{"profile", "profile", &PostMenuUpAllInterfaces, "save",
                                                    &PostMenuDownAllInterfaces, "create"}),
                         [](const auto& info) { return std::string(info.param.script); });

// The main menu and the screens it opens, each with its own script, the
// game database, and the main script's part played here: each screen
// shown as main shows it, when a script asks for it.
class FocusBack : public guitest::DemoScreenFixture {
protected:
    FocusBack() : DemoScreenFixture("menu", {"profile", "shop", "options", "results"})
    {
        m_layouts["menu"] = "mainmenu";
    }

    void SetUp() override
    {
        DemoScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        m_controls = Load("controls");
        m_screenOf.erase("menu");
        m_screenOf["mainmenu"] = m_screen;
        m_screenOf["controls"] = m_controls;
        // The options script's screen is the options screen.
        Go("mainmenu");
    }

    static std::string Owner(const std::string& screen)
    {
        if (screen == "mainmenu") return "menu";
        if (screen == "controls") return "options";
        return screen;
    }
    // As main shows a screen: the one shown is let go and its script told,
    // the new one activated and its script handed it.
    void Go(const std::string& screen)
    {
        if (!m_shown.empty()) {
            CPInterface* left = m_screenOf.at(m_shown);
            left->DeselectCurrentButton();
            left->Deactivate();
            scripts->SendCommandByName(Owner(m_shown), "hide", m_shown);
        }
        m_shown = screen;
        m_screenOf.at(screen)->Activate(0);
        scripts->SendCommandByName(Owner(screen), "screen",
                                   screen + "," + PointerToText(m_screenOf.at(screen)));
        Pass();
    }
    // What a script asked main for since the last look: the screen it asked
    // to show ("show"), or "start_game".
    std::string Asked()
    {
        std::string asked = "(nothing)";
        for (const std::string& mail : Mail("main")) {
            if (mail.rfind("show(", 0) == 0)
                asked = mail.substr(5, mail.size() - 6);
            else if (mail.rfind("start_game", 0) == 0)
                asked = "start_game";
        }
        return asked;
    }
    // A button of the shown screen pressed, or Escape on it; then the screen
    // its script asked for shown.
    void Press(const std::string& button, const std::string& expected)
    {
        scripts->SendCommandByName(Owner(m_shown), "button", button);
        Pass();
        Follow(expected);
    }
    void Escape(const std::string& expected)
    {
        scripts->SendCommandByName(Owner(m_shown), "standart_action", "escape,1");
        Pass();
        Follow(expected);
    }
    void Follow(const std::string& expected)
    {
        const std::string asked = Asked();
        ASSERT_EQ(asked, expected);
        // Without a profile a mission's start shows the profile screen.
        if (asked != "start_game") Go(asked);
    }
    std::string Highlighted() const
    {
        const CPWindow* at = m_screenOf.at(m_shown)->GetHighlighted();
        return at ? at->GetName() : "(none)";
    }

    CPInterface* m_controls = nullptr;
    std::string m_shown;
};

// Back on a screen, the button that opened the screen left is lit, by
// Escape as by the screen's own "back": "Профиль", "Магазин" and
// "Настройки" on the main menu; "Играть" after the profile screen a
// mission waited on, and after the results; "Управление" on the options,
// and "Настройки" again from there. A screen opened from the main menu
// lights its first button.
TEST_F(FocusBack, TheButtonThatOpenedTheScreenLeftIsLit)
{
    EXPECT_EQ(Highlighted(), "start");
    Press("profile", "profile");
    EXPECT_EQ(Highlighted(), "create");
    Escape("mainmenu");
    EXPECT_EQ(Highlighted(), "profile");

    Press("shop", "shop");
    EXPECT_EQ(Highlighted(), "done");
    Escape("mainmenu");
    EXPECT_EQ(Highlighted(), "shop");
    Press("shop", "shop");
    Press("done", "mainmenu");
    EXPECT_EQ(Highlighted(), "shop");

    Press("options", "options");
    EXPECT_EQ(Highlighted(), "sound_minus");
    Press("controls", "controls");
    EXPECT_EQ(Highlighted(), "bind1");
    Escape("options");
    EXPECT_EQ(Highlighted(), "controls");
    Press("controls", "controls");
    Press("back", "options");
    EXPECT_EQ(Highlighted(), "controls");
    Escape("mainmenu");
    EXPECT_EQ(Highlighted(), "options");
    // Opened from the main menu again: its first button.
    Press("options", "options");
    EXPECT_EQ(Highlighted(), "sound_minus");
    Press("back", "mainmenu");
    EXPECT_EQ(Highlighted(), "options");

    // A mission without a profile waits on the profile screen.
    Press("start", "start_game");
    Go("profile");
    Escape("mainmenu");
    EXPECT_EQ(Highlighted(), "start");
    Press("shop", "shop");
    Escape("mainmenu");
    // The mission, then its results.
    Press("start", "start_game");
    Go("results");
    for (int i = 0; i < 30; ++i)
        Pass();
    Escape("mainmenu");
    EXPECT_EQ(Highlighted(), "start");
}

} // namespace
