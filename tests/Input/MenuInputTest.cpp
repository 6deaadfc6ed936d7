// The demo's main menu steered by synthetic input through the input task:
// the pointer hovers and clicks its buttons, the arrow keys and Enter walk
// them, and the screen shows the hover picture.
#include "InputFixture.h"
#include "Interface/InterfaceFixture.h"

#include "Core/PTaskManager.h"
#include "Input/NInput.h"
#include "Platform/Input/DirectInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace hooks = plat::input_test;
using Mailbox = std::vector<std::string>;

constexpr std::uint32_t kNormal = 0xFF2850A0; // the atlas's button pictures
constexpr std::uint32_t kOver = 0xFF3CA03C;

class MenuInput : public kvtest::InterfaceFixture {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        std::filesystem::copy_file(kvtest::DataDir() / "../../demo/Actions.cfg", m_dir->Path() / "Actions.cfg");
        m_savedMouse = g_fMouse;
        g_fMouse = 0;
        g_bAppActive = true;
        StartAt(512, 384);
        hooks::FailCall("");
        m_input = new CNInput();
        m_input->SetPriority(12);
        ASSERT_TRUE(kernel->AddTask(m_input.Get()));
        Pass();
    }

    void TearDown() override
    {
        m_input = nullptr;
        g_fMouse = m_savedMouse;
        InterfaceFixture::TearDown();
    }

    void Pass() { kvtest::RunFrame(*kernel); }

    void Key(int code, bool down)
    {
        ASSERT_TRUE(hooks::PushKey(code, down));
        Pass();
    }

    // A pixel of a layout point on the half-size screen.
    static std::uint32_t Layout(const std::vector<std::uint32_t>& image, int x, int y) { return At(image, x / 2, y / 2); }

    kvtest::GlobalsGuard m_globals;
    SmartPtr<CNInput> m_input;
    float m_savedMouse = 0;
};

TEST_F(MenuInput, PointerAndKeysSteerTheDemoMainMenu)
{
    CPInterface* menu = Load("mainmenu");
    menu->Activate(450);
    Mail("menu");
    Frame({menu});
    auto image = Screenshot("menu_hover_before.png");
    EXPECT_TRUE(kvtest::ColorNear(Layout(image, 420, 460), kNormal));

    // Onto "options" (layout 412..612 x 452..500, half size on this screen).
    ASSERT_TRUE(hooks::PushMouseMotion(250, 238));
    Pass();
    EXPECT_FLOAT_EQ(menu->GetCursor()->GetPosition().x, 250);
    EXPECT_FLOAT_EQ(menu->GetCursor()->GetWorldMatrix()._42, 238);
    EXPECT_EQ(Mail("menu"), (Mailbox{"mouse_move(0.49|0.62)", "mouse_button_over(options)"}));
    EXPECT_EQ(menu->GetHighlighted(), menu->FindButton("options"));

    Frame({menu});
    image = Screenshot("menu_hover_after.png");
    EXPECT_TRUE(kvtest::ColorNear(Layout(image, 420, 460), kOver));
    EXPECT_TRUE(kvtest::ColorNear(Layout(image, 420, 332), kNormal));
    EXPECT_TRUE(kvtest::ColorNear(Layout(image, 420, 524), kNormal));

    // A left click: "button" on the release.
    ASSERT_TRUE(hooks::PushMouseButton(0, true));
    Pass();
    EXPECT_EQ(menu->FindButton("options")->GetState(), CPButton::Pressed);
    ASSERT_TRUE(hooks::PushMouseButton(0, false));
    Pass();
    EXPECT_EQ(Mail("menu"), (Mailbox{"button(options)"}));
    // A click whose press and release come between two frames lands too.
    ASSERT_TRUE(hooks::PushMouseButton(0, true));
    ASSERT_TRUE(hooks::PushMouseButton(0, false));
    Pass();
    EXPECT_EQ(menu->FindButton("options")->GetState(), CPButton::Pressed);
    Pass();
    EXPECT_EQ(Mail("menu"), (Mailbox{"button(options)"}));

    // Right asks the owner script to step; the script steps with MenuRight.
    Key(205, true);
    Key(205, false);
    // The menu's script is also of the category "interface": any release reaches it.
    EXPECT_EQ(Mail("menu"), (Mailbox{"menu_right()", "any_key()"}));
    menu->MenuRight();
    EXPECT_EQ(menu->GetHighlighted(), menu->FindButton("exit"));
    Mail("menu");
    Key(28, true);
    EXPECT_EQ(menu->FindButton("exit")->GetState(), CPButton::Pressed);
    EXPECT_EQ(Mail("menu"), Mailbox{});
    Key(28, false);
    EXPECT_EQ(Mail("menu"), (Mailbox{"button(exit)", "any_key()"}));
    menu->Release(); // the reference "add_object" handed to the owner script
}

} // namespace
