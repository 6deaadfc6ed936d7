#include "InputFixture.h"

#include <filesystem>

using kvtest::InputFixture;
using Commands = std::vector<std::string>;

namespace {

namespace hooks = plat::input_test;

class InputTask : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        ASSERT_TRUE(StartInput());
        Pass(); // the scripts start and wait
        Received("listener");
        Received("screens");
    }

    void Key(int code, bool down)
    {
        ASSERT_TRUE(hooks::PushKey(code, down));
    }
};

} // namespace

TEST_F(InputTask, BoundKeysAndFixedKeysPostTheirCommandsInTheSamePass)
{
    Key(57, true); // Space: "fire"
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,1"}));
    Pass(); // held: nothing more
    EXPECT_EQ(Received("listener"), Commands{});
    Key(57, false);
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,0"}));
    EXPECT_EQ(Received("screens"), (Commands{"any_key:"}));

    const struct {
        int code;
        Commands down, up;
    } fixed[] = {
        {1, {"standart_action:escape,1"}, {"standart_action:escape,0"}},
        {14, {"standart_action:backspace,1"}, {"standart_action:backspace,0"}},
        {28, {"standart_action:enter,1"}, {"standart_action:enter,0"}},
        {156, {"standart_action:enter,1"}, {"standart_action:enter,0"}},
        {203, {"standart_action:left,1"}, {"standart_action:left,0"}},
        {75, {"standart_action:left,1"}, {"standart_action:left,0"}},
        {205, {"standart_action:right,1"}, {"standart_action:right,0"}},
        {77, {"standart_action:right,1"}, {"standart_action:right,0"}},
        {200, {"key_action:up_too,1"}, {"key_action:up_too,0"}}, // Up: bound here, no fixed command
        {208, {}, {}},
        {72, {}, {}},
    };
    for (const auto& f : fixed) {
        Key(f.code, true);
        Pass();
        EXPECT_EQ(Received("listener"), f.down) << f.code;
        Key(f.code, false);
        Pass();
        EXPECT_EQ(Received("listener"), f.up) << f.code;
    }
    Received("screens");

    // Two releases in one pass: one "any_key".
    Key(30, true), Key(57, true);
    Pass();
    Key(30, false), Key(57, false);
    Pass();
    EXPECT_EQ(Received("screens"), (Commands{"any_key:"}));

    // Actions off: bound keys are quiet, the rest still speaks.
    Received("listener");
    m_input->SetActionsEnabled(false);
    Key(57, true), Key(1, true);
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"standart_action:escape,1"}));
    Key(57, false), Key(1, false);
    Pass();
    m_input->SetActionsEnabled(true);
    Received("listener");
    Received("screens");

    // Key assignment: the next release names its key, once.
    m_input->SetAssignKey(true);
    Key(51, true); // the comma, whose name is ","
    Pass();
    Key(51, false);
    Pass();
    // "," then ",false": split again at every comma by the script manager.
    EXPECT_EQ(Received("screens"), (Commands{"key_assign:,,false", "any_key:"}));
    m_input->SetAssignKey(true);
    Key(219, true); // a key without a name
    Pass();
    Key(219, false);
    Pass();
    EXPECT_EQ(Received("screens"), (Commands{"key_assign:undefined key,false", "any_key:"}));
}

TEST_F(InputTask, TheMouseMovesTheCursorAndPostsItsButtonsAndWheel)
{
    g_fMouse = 0.5f;
    ASSERT_TRUE(hooks::PushMouseMotion(10, 4));
    Pass();
    int x = 0, y = 0;
    m_input->GetMousePosition(x, y);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(Received("screens"), (Commands{"mouse_move:0.02,0.01"}));
    // Clamped to the screen; no movement, no "mouse_move".
    ASSERT_TRUE(hooks::PushMouseMotion(5000, -5000));
    Pass();
    m_input->GetMousePosition(x, y);
    EXPECT_EQ(x, 639);
    EXPECT_EQ(y, 0);
    Received("screens");
    Pass();
    EXPECT_EQ(Received("screens"), Commands{});

    const struct {
        int button;
        Commands down, up;
    } buttons[] = {
        {0, {}, {}},
        {1, {"key_action:mouse1,0"}, {"key_action:mouse1,1"}},
        {2, {"key_action:mouse2,0"}, {"key_action:mouse2,1"}},
    };
    for (const auto& b : buttons) {
        ASSERT_TRUE(hooks::PushMouseButton(b.button, true));
        Pass();
        EXPECT_EQ(Received("listener"), b.down) << b.button;
        ASSERT_TRUE(hooks::PushMouseButton(b.button, false));
        Pass();
        EXPECT_EQ(Received("listener"), b.up) << b.button;
    }

    ASSERT_TRUE(hooks::PushWheel(3));
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:prev_weapon,0"}));
    ASSERT_TRUE(hooks::PushWheel(-1));
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:next_weapon,0"}));
}

// The focus goes: what the game holds is let go then, once, whatever
// happens to it while another window has the keyboard; what is still held
// when the focus comes back is pressed again. A tap the game has not read
// yet when the focus goes still counts, once.
TEST_F(InputTask, FocusLossLetsGoOfWhatIsHeldAndTheReturnPressesWhatStillIs)
{
    Key(57, true);
    ASSERT_TRUE(hooks::PushMouseButton(1, true));
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:mouse1,0", "key_action:fire,1"}));
    ASSERT_TRUE(hooks::PushFocus(false));
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:mouse1,1", "key_action:fire,0"}));
    EXPECT_EQ(Received("screens"), (Commands{"any_key:"}));
    // Let go while away; the pointer moved: nothing more, the cursor stays.
    Key(57, false);
    ASSERT_TRUE(hooks::PushMouseButton(1, false));
    ASSERT_TRUE(hooks::PushMouseMotion(30, 30));
    Pass();
    Pass();
    int x = 0, y = 0;
    m_input->GetMousePosition(x, y);
    EXPECT_EQ(x, 0);
    ASSERT_TRUE(hooks::PushFocus(true));
    Pass();
    EXPECT_EQ(Received("listener"), Commands{});
    Received("screens");

    // Held all the while: let go at the loss, pressed again at the return.
    Key(57, true);
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,1"}));
    ASSERT_TRUE(hooks::PushFocus(false));
    Pass();
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,0"}));
    ASSERT_TRUE(hooks::PushFocus(true));
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,1"}));
    // In full screen no task runs without the focus: the window procedure
    // lets go at the loss itself, and the next read presses again.
    m_input->LetGo();
    EXPECT_EQ(Received("listener"), Commands{});
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,0", "key_action:fire,1"}));
    Key(57, false);
    Pass();
    Received("listener");

    // A tap not yet read when the focus goes: its press, then its release.
    Key(57, true), Key(57, false);
    ASSERT_TRUE(hooks::PushFocus(false));
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,1"}));
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,0"}));
    ASSERT_TRUE(hooks::PushFocus(true));
    Pass();
    Pass();
    EXPECT_EQ(Received("listener"), Commands{});

    // A lost keyboard read changes nothing that frame, then reads again.
    Key(57, true);
    hooks::LoseNextRead(plat::DiDevice::SysKeyboard);
    Pass();
    EXPECT_EQ(Received("listener"), Commands{});
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,1"}));
}

namespace {

// The application's window procedure posts each typed character to the
// interface scripts as "key".
std::intptr_t TypingProc(plat::WindowHandle, std::uint32_t message, std::uintptr_t wParam, std::intptr_t)
{
    if (message == plat::WM_CHAR)
        if (CPScriptManager* scripts = CPScriptManager::GetInstance())
            scripts->SendCommandByCategory("interface", "key", std::to_string(wParam));
    return 0;
}

} // namespace

// Typed faster than the game draws its frames (all of it between two
// frames): every character typed before Backspace, Enter or Escape is with
// the script when the key's action comes, and every one typed after it
// comes after.
TEST_F(InputTask, CharactersAndTheKeysThatActOnThemComeInTheOrderTyped)
{
    plat::MessageQueue::Thread().RegisterWindow(m_window, &TypingProc);
    const auto type = [](int code, const char* text) {
        ASSERT_TRUE(hooks::PushKey(code, true));
        if (text) {
            ASSERT_TRUE(hooks::PushText(text));
        }
        ASSERT_TRUE(hooks::PushKey(code, false));
    };
    type(16, "q"), type(17, "w"), type(18, "e"), type(14, nullptr), type(19, "r"), type(28, nullptr);
    type(30, "a"), type(48, "b"), type(1, nullptr);
    for (int frame = 0; frame < 8; ++frame) Pass();
    Commands typed;
    for (const std::string& command : Received("typist"))
        if (command.rfind("key:", 0) == 0 || command.rfind("standart_action:", 0) == 0) typed.push_back(command);
    EXPECT_EQ(typed, (Commands{"key:113", "key:119", "key:101", "standart_action:backspace,1", "key:8",
                               "standart_action:backspace,0", "key:114", "standart_action:enter,1", "key:13",
                               "standart_action:enter,0", "key:97", "key:98", "standart_action:escape,1", "key:27",
                               "standart_action:escape,0"}));
}

// A press and its release between two frames (a quick tap, a touchpad's
// click): the next frame reads the key or button down, the one after up. A
// second tap before the frame that reads the first one's release comes
// after it.
TEST_F(InputTask, APressAndItsReleaseWithinOneFrameAreOnePressAndOneRelease)
{
    Key(57, true), Key(57, false);
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,1"}));
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,0"}));
    EXPECT_EQ(Received("screens"), (Commands{"any_key:"}));
    Pass();
    EXPECT_EQ(Received("listener"), Commands{});

    Key(57, true), Key(57, false);
    Pass();
    Key(57, true), Key(57, false);
    for (const char* command :
         {"key_action:fire,1", "key_action:fire,0", "key_action:fire,1", "key_action:fire,0"}) {
        EXPECT_EQ(Received("listener"), Commands{command});
        Pass();
    }

    // The same of a button (the right one: "mouse1"), clicked twice.
    Received("listener");
    ASSERT_TRUE(hooks::PushMouseButton(1, true));
    ASSERT_TRUE(hooks::PushMouseButton(1, false));
    Pass();
    ASSERT_TRUE(hooks::PushMouseButton(1, true));
    ASSERT_TRUE(hooks::PushMouseButton(1, false));
    for (const char* command :
         {"key_action:mouse1,0", "key_action:mouse1,1", "key_action:mouse1,0", "key_action:mouse1,1"}) {
        EXPECT_EQ(Received("listener"), Commands{command});
        Pass();
    }

    // A read that fails spends no press: the next one sees the tap.
    Key(57, true), Key(57, false);
    hooks::LoseNextRead(plat::DiDevice::SysKeyboard);
    Pass();
    EXPECT_EQ(Received("listener"), Commands{});
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,1"}));
    Pass();
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,0"}));
}

TEST_F(InputFixture, EveryFailingDeviceCallStopsTheStartWithoutALeak)
{
    const char* calls[] = {"DirectInput8Create", "CreateDevice", "SetDataFormat", "SetCooperativeLevel",
                           "CreateEvent",        "SetEventNotification", "SetProperty"};
    for (const char* call : calls) {
        plat::input_test::FailCall(call);
        EXPECT_FALSE(StartInput()) << call;
        plat::input_test::FailCall("");
        m_input = nullptr;
        IPMMObject::DeletePending();
        EXPECT_EQ(plat::input_test::LiveObjects(), 0) << call;
    }
    // Without "Actions.cfg" nothing is even opened.
    std::filesystem::remove(m_dir->Path() / "Actions.cfg");
    EXPECT_FALSE(StartInput());
    EXPECT_EQ(plat::input_test::LiveObjects(), 0);
    m_input = nullptr;
    IPMMObject::DeletePending();
}


