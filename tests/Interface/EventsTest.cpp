// Pointer and menu events: which element gets them and what the scripts'
// mailboxes receive.
#include "InterfaceFixture.h"

#include "Interface/InterfaceEvents.h"
#include "Script/ScriptApi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvtest::InterfaceFixture;
using Mailbox = std::vector<std::string>;

// Repeats one line three times, so every line of the block places the same 100 x 20 rectangle at
// x, y.
std::string Button(const char* name, int x, int y)
{
    std::string block = "button\n";
    for (int i = 0; i < 3; ++i)
        block += std::string(name) + " " + std::to_string(x) + "," + std::to_string(y) + ",100,20,0,0,1,1\n";
    return block;
}

// Each test writes a screen description into the fixture's directory and loads it by name; the
// owner on the description's first line is also the mailbox that Mail reads.
class Events : public InterfaceFixture {
protected:
    // A full-screen backdrop, then three buttons one above the other.
    CPInterface* Menu(const char* owner = "menu")
    {
        // The file name joins "menu", the owner and 1024, so Menu("menu") writes menumenu1024.int;
        // a second call with the same owner rewrites that file and loads a further screen from it.
        m_dir->Write("Data/Interface/menu" + std::string(owner) + "1024.int",
                     std::string(owner) + "\na.tga,1,1\nl\nwindow\nbg 0,0,1024,768,0,0,1,1\n" +
                         Button("b1", 100, 100) + Button("b2", 100, 200) + Button("b3", 100, 300));
        return Load("menu" + std::string(owner));
    }

    // FindButton's result is dereferenced unchecked, so the name must be one of the screen's
    // buttons.
    int State(CPInterface* screen, const char* button) { return screen->FindButton(button)->GetState(); }

    void CallEngineFunction(const char* function, CPInterface* screen, const char* name)
    {
        // The function is looked up in the "menu" script's state whatever screen is passed, and is
        // called with the screen object and the name as its two arguments and no results.
        lua_State* L = scripts->GetScript("menu")->GetState();
        lua_getglobal(L, function);
        PushObject(L, screen);
        lua_pushstring(L, name);
        lua_call(L, 2, 0);
    }
};

TEST_F(Events, PointerHoversClicksAndReleasesOverElements)
{
    CPInterface* menu = Menu();
    MouseMoveAllInterfaces(512, 384); // inactive: stored, nothing hovered
    EXPECT_FLOAT_EQ(menu->GetLastPointerX(), 512);
    EXPECT_EQ(menu->GetHighlighted(), nullptr);
    Mail("menu");

    menu->Activate(450);
    const std::string self = PointerToText(menu);
    EXPECT_EQ(Mail("menu"),
              (Mailbox{"mouse_move(0.00|0.00)", "mouse_window_over(bg)", "add_object(" + self + ")"}));

    MouseMoveAllInterfaces(512, 384);
    MouseMoveAllInterfaces(150, 110); // onto b1, drawn after the backdrop
    MouseMoveAllInterfaces(151, 111);
    EXPECT_EQ(State(menu, "b1"), CPButton::Over);
    MouseDownAllInterfaces(0, 151, 111);
    EXPECT_EQ(State(menu, "b1"), CPButton::Pressed);
    MouseUpAllInterfaces(1, 151, 111); // buttons answer mouse button 0 only
    EXPECT_EQ(State(menu, "b1"), CPButton::Pressed);
    MouseUpAllInterfaces(0, 151, 111);
    EXPECT_EQ(State(menu, "b1"), CPButton::Over);
    MouseMoveAllInterfaces(150, 150); // off b1, onto the backdrop
    EXPECT_EQ(State(menu, "b1"), CPButton::Normal);
    MouseUpAllInterfaces(1, 150.25f, 150);
    // The move values are the pointer divided by the 1024 x 768 layout, to two places: 150/1024 =
    // 0.146 gives 0.15 and 110/768 = 0.143 gives 0.14. A hover is posted again on every move, the
    // press posts nothing, and the window event carries the raw pointer coordinates.
    EXPECT_EQ(Mail("menu"),
              (Mailbox{"mouse_move(0.50|0.50)", "mouse_window_over(bg)", "mouse_move(0.15|0.14)",
                       "mouse_button_over(b1)", "mouse_move(0.15|0.14)", "mouse_button_over(b1)",
                       "button(b1)", "mouse_move(0.15|0.20)", "mouse_button_out(b1)", "mouse_window_over(bg)",
                       "window(bg|150.25|150.00)"}));

    // An inactive screen keeps its highlight for mouse buttons, nothing else.
    menu->Deactivate();
    Mail("menu");
    MouseMoveAllInterfaces(150, 110);
    // The highlight kept from before the deactivation is the backdrop, so button 2 over b1 still
    // reports "window(bg|...)" with the new pointer position.
    MouseUpAllInterfaces(2, 150, 110);
    EXPECT_EQ(Mail("menu"), (Mailbox{"mouse_move(0.15|0.14)", "window(bg|150.00|110.00)"}));
    EXPECT_FLOAT_EQ(menu->GetLastPointerY(), 110);
    menu->Release(); // the reference "add_object" handed over, as the owner script gives it back
}

TEST_F(Events, ALaterWindowOverAButtonTakesTheHoverAndTheCursorFollows)
{
    m_dir->Write("Data/Interface/cover1024.int", "other\na.tga,1,1\nl\n" + Button("hidden", 300, 100) +
                                                     "window\ncover 290,90,120,40,0,0,1,1\n"
                                                     "window\ncursor 0,0,8,8,0,0,1,1\n");
    CPInterface* screen = Load("cover");
    screen->Activate(450);
    Mail("other");
    // The pointer at 350,110 lies inside both the hidden button (300..400 x 100..120) and the
    // cover window (290..410 x 90..130), which comes later in the description.
    MouseMoveAllInterfaces(350, 110);
    MouseDownAllInterfaces(0, 350, 110);
    MouseUpAllInterfaces(0, 350, 110);
    EXPECT_EQ(State(screen, "hidden"), CPButton::Normal);
    EXPECT_EQ(screen->GetHighlighted(), screen->GetElement("cover"));
    EXPECT_EQ(Mail("other"), (Mailbox{"window(cover|350.00|110.00)"}));
    // The cursor window follows the pointer: its position and the translation row of its world
    // matrix both give 350,110.
    EXPECT_FLOAT_EQ(screen->GetCursor()->GetPosition().x, 350);
    EXPECT_FLOAT_EQ(screen->GetCursor()->GetWorldMatrix()._42, 110);
}

TEST_F(Events, MenuStepsWrapSkipUnusableButtonsAndStopWithNone)
{
    CPInterface* menu = Menu();
    menu->Activate(450);
    Mail("menu");
    for (int i = 0; i < 4; ++i)
        MenuRightAllInterfaces();
    // The first step from no highlight posts no "out", and the fourth wraps from b3 back to b1.
    EXPECT_EQ(Mail("menu"), (Mailbox{"mouse_button_over(b1)", "mouse_button_out(b1)", "mouse_button_over(b2)",
                                     "mouse_button_out(b2)", "mouse_button_over(b3)", "mouse_button_out(b3)",
                                     "mouse_button_over(b1)"}));
    MenuLeftAllInterfaces();
    EXPECT_EQ(menu->GetHighlighted(), menu->FindButton("b3"));

    // Enter: pressed on the way down, "button" on the way up.
    PressHighlightedAllInterfaces();
    EXPECT_EQ(State(menu, "b3"), CPButton::Pressed);
    ReleaseHighlightedAllInterfaces();
    EXPECT_EQ(State(menu, "b3"), CPButton::Over);
    // The step left from b1 wrapped to b3; the press posted nothing and the release posted
    // "button".
    EXPECT_EQ(Mail("menu"), (Mailbox{"mouse_button_out(b1)", "mouse_button_over(b3)", "button(b3)"}));

    // b2 disabled, b3 hidden: both directions come back to b1.
    menu->FindButton("b2")->SetEnabled(false);
    menu->FindButton("b3")->SetVisible(false);
    MenuLeftAllInterfaces();
    EXPECT_EQ(menu->GetHighlighted(), menu->FindButton("b1"));
    MenuRightAllInterfaces();
    // With b1 the only usable button, steps in both directions land back on it.
    EXPECT_EQ(menu->GetHighlighted(), menu->FindButton("b1"));

    // None usable, with b1 still highlighted and then without a highlight.
    menu->FindButton("b1")->SetEnabled(false);
    Mail("menu");
    MenuRightAllInterfaces();
    MenuLeftAllInterfaces();
    EXPECT_EQ(menu->GetHighlighted(), menu->FindButton("b1"));
    MouseMoveAllInterfaces(600, 600);
    MenuRightAllInterfaces();
    MenuLeftAllInterfaces();
    // The disabled b1 keeps the highlight through both steps until the pointer moves to 600,600
    // over the backdrop, which also posts "out" for b1; later steps leave the backdrop
    // highlighted.
    EXPECT_EQ(menu->GetHighlighted(), menu->GetElement("bg"));
    EXPECT_EQ(Mail("menu"),
              (Mailbox{"mouse_move(0.59|0.78)", "mouse_button_out(b1)", "mouse_window_over(bg)"}));

    // A window highlighted: Enter does nothing.
    PressHighlightedAllInterfaces();
    ReleaseHighlightedAllInterfaces();
    EXPECT_TRUE(Mail("menu").empty());

    // Nothing highlighted: a step left starts at the last usable button.
    menu->FindButton("b3")->SetVisible(true);
    MouseMoveAllInterfaces(2000, 2000);
    EXPECT_EQ(menu->GetHighlighted(), nullptr);
    MenuLeftAllInterfaces();
    EXPECT_EQ(menu->GetHighlighted(), menu->FindButton("b3"));
}

TEST_F(Events, MenuKeysReachTheOwnersOfActiveScreensInCreationOrder)
{
    CPInterface* first = Menu("menu");
    CPInterface* second = Menu("other");
    // A third screen with the same owner, never activated: if inactive screens were reached,
    // "menu" would receive each key twice.
    CPInterface* idle = Menu("menu");
    ASSERT_GE(CPInterface::GetLiveInterfaces().size(), 3u);
    const auto& live = CPInterface::GetLiveInterfaces();
    EXPECT_LT(std::find(live.begin(), live.end(), first), std::find(live.begin(), live.end(), second));
    EXPECT_LT(std::find(live.begin(), live.end(), second), std::find(live.begin(), live.end(), idle));
    first->SilentActivate(450);
    second->SilentActivate(450);
    Mail("menu");
    Mail("other");
    PostMenuUpAllInterfaces();
    PostMenuDownAllInterfaces();
    PostMenuLeftAllInterfaces();
    PostMenuRightAllInterfaces();
    const Mailbox keys{"menu_up()", "menu_down()", "menu_left()", "menu_right()"};
    EXPECT_EQ(Mail("menu"), keys);
    EXPECT_EQ(Mail("other"), keys);
}

TEST_F(Events, LockButtonTakesTheHoverOnceAndUnlockPostsNothing)
{
    CPInterface* menu = Menu();
    menu->Activate(450);
    MouseMoveAllInterfaces(150, 110);
    Mail("menu");
    CallEngineFunction("LockButton", menu, "b1");
    // Locking the hovered button posts its "out", drops the highlight and disables the button.
    EXPECT_EQ(Mail("menu"), (Mailbox{"mouse_button_out(b1)"}));
    EXPECT_EQ(menu->GetHighlighted(), nullptr);
    EXPECT_FALSE(menu->FindButton("b1")->IsEnabled());
    CallEngineFunction("LockButton", menu, "b1");
    CallEngineFunction("LockButton", menu, "bg"); // a window, not a button
    CallEngineFunction("LockButton", nullptr, "b1");
    // The repeated lock, the window name and the null screen post nothing and leave the backdrop
    // enabled, as the mailbox check below shows.
    EXPECT_TRUE(menu->GetElement("bg")->IsEnabled());
    MouseMoveAllInterfaces(151, 111); // a locked button is not hovered
    CallEngineFunction("UnlockButton", menu, "b1");
    EXPECT_TRUE(menu->FindButton("b1")->IsEnabled());
    // The move onto the locked b1 hovers the backdrop instead, and unlocking posts nothing.
    EXPECT_EQ(Mail("menu"), (Mailbox{"mouse_move(0.15|0.14)", "mouse_window_over(bg)"}));
}

} // namespace
