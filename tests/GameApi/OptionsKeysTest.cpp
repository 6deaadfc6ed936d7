// The demo's options screen (demo/Data/Scripts/options.lua) by the arrow
// keys: they move the highlight as the screen lays its buttons out.
#include "GameApi/DemoScreenFixture.h"

#include "Interface/InterfaceEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

class OptionsKeys : public guitest::DemoScreenFixture {
protected:
    OptionsKeys() : DemoScreenFixture("options") {}

    std::string Highlighted() const
    {
        const CPWindow* at = m_screen->GetHighlighted();
        return at ? at->GetName() : "(none)";
    }
};

// Up and Down go to the row above or below (the bottom row and the top one
// meet), in the same column; Left and Right stay in the row. Each start is
// taken by the pointer, so the keys start from where it left the highlight.
TEST_F(OptionsKeys, ArrowsMoveAsTheScreenIsLaidOut)
{
    m_screen->Activate(0);
    Show();
    EXPECT_EQ(Highlighted(), "sound_minus");
    struct Case {
        const char* from;
        const char* up;
        const char* down;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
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
    };
    for (const Case& c : cases) {
        // The input task's dispatchers: Up posts "menu_down", Down "menu_up".
        for (const auto& [key, post, expected] : {std::tuple{"Up", &PostMenuDownAllInterfaces, c.up},
                                                  {"Down", &PostMenuUpAllInterfaces, c.down},
                                                  {"Left", &PostMenuLeftAllInterfaces, c.left},
                                                  {"Right", &PostMenuRightAllInterfaces, c.right}}) {
            SCOPED_TRACE(std::string(c.from) + " " + key);
            const CPWindow* start = m_screen->GetElement(c.from);
            ASSERT_NE(start, nullptr);
            MouseMoveAllInterfaces(start->GetX() + 4, start->GetY() + 4);
            Pass();
            ASSERT_EQ(Highlighted(), c.from);
            post();
            Pass();
            EXPECT_EQ(Highlighted(), expected);
        }
    }
    // A second key in the same frame moves on from where the first left it.
    MouseMoveAllInterfaces(0, 0);
    Pass();
    PostMenuUpAllInterfaces();
    PostMenuRightAllInterfaces();
    PostMenuUpAllInterfaces();
    Pass();
    EXPECT_EQ(Highlighted(), "music_plus");
}

} // namespace
