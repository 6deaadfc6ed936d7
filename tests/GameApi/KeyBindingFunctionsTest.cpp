// The key-binding functions against the input task, fed with synthetic key
// events.
#include "Core/PGlobalTimer.h"
#include "GameApi/GuiCases.h"
#include "Input/InputFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;
namespace hooks = plat::input_test;

// Runs the key-binding script functions against a started input task, feeding synthetic key events
// and reading the command logs it sends to "listener" and "screens".
class KeyBindingFunctions : public kvtest::InputFixture {
protected:
    void SetUp() override
    {
        kvtest::InputFixture::SetUp();
        ASSERT_TRUE(StartInput());
        // One pass lets the task settle; draining both logs makes each test start from empty logs.
        Pass();
        Received("listener");
        Received("screens");
        m_lua = std::make_unique<guitest::LuaCases>();
    }
    void TearDown() override
    {
        m_lua.reset();
        kvtest::InputFixture::TearDown();
    }
    // Press and release each get their own pass, so the task handles them as two separate events.
    void Tap(int code)
    {
        ASSERT_TRUE(hooks::PushKey(code, true));
        Pass();
        ASSERT_TRUE(hooks::PushKey(code, false));
        Pass();
    }

    std::unique_ptr<guitest::LuaCases> m_lua;
};

constexpr int kSpace = 57;
constexpr int kB = 48;

TEST_F(KeyBindingFunctions, GetActionNamesListsTheBindingsInFileOrder)
{
    // Each line holds action name, label, key name and a flag, separated by ';' and ended by CRLF.
    m_dir->Write("three.cfg", "fire;Fire;Space;false\r\nleft;Left;A;false\r\nright;Right;D;false\r\n");
    m_dir->Write("repeat.cfg", "fire;Fire;Space;false\r\nleft;Left;A;false\r\nfire;Fire;F;false\r\n");
    m_lua->Run(R"(
        LoadActions("three.cfg")
        local n, keys, labels = GetActionNames()
        check("count", n, 3)
        check("keys", table.concat(keys, " "), "Space A D")
        check("labels", table.concat(labels, " "), "Fire Left Right")
        check("names", table.concat(GetActionList(), " "), "fire left right")

        -- Files that cannot be read change nothing.
        LoadActions("missing.cfg")
        LoadActions("/etc/hostname")
        LoadActions("..\\three.cfg")
        LoadActions()
        n, keys = GetActionNames()
        check("unchanged", n .. " " .. table.concat(keys, " "), "3 Space A D")

        -- A second line for an action is dropped: the first binding holds.
        LoadActions("repeat.cfg")
        n, keys, labels = GetActionNames()
        check("repeated", n .. " " .. table.concat(keys, " "), "2 Space A")
        check("repeated labels", table.concat(labels, " "), "Fire Left")
        check("repeated names", table.concat(GetActionList(), " "), "fire left")
    )");
}

TEST_F(KeyBindingFunctions, SetActionsSilencesBoundKeysAndStopsTheClock)
{
    // Turning actions off also sets the frame delta to zero.
    g_fDeltaTime = 0.5f;
    m_lua->Run("SetActions(false)");
    EXPECT_EQ(g_fDeltaTime, 0.0f);
    Tap(kSpace);
    EXPECT_EQ(Received("listener"), Commands{});
    m_lua->Run("SetActions(true)");
    Tap(kSpace);
    // A tap of a bound key reports the action as pressed (1), then released (0).
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,1", "key_action:fire,0"}));
}

TEST_F(KeyBindingFunctions, AssignKeyReportsTheNextReleasedKey)
{
    // Drains any screen commands left from SetUp so only the assignment's commands are compared.
    Received("screens");
    m_lua->Run("SetAssignKey()");
    Tap(kSpace);
    // The assignment reports the released key's name with the flag false, followed by an any-key
    // notice.
    EXPECT_EQ(Received("screens"), (Commands{"key_assign:Space,false", "any_key:"}));
    Tap(kSpace); // once only
    EXPECT_EQ(Received("screens"), (Commands{"any_key:"}));
}

TEST_F(KeyBindingFunctions, SetActionReachesTheKeysAfterUpdateActions)
{
    m_lua->Run("SetAction('fire', 'B', true)");
    Tap(kB);
    // SetAction alone changes nothing the keys see until UpdateActions applies it.
    EXPECT_EQ(Received("listener"), Commands{});
    m_lua->Run("UpdateActions()");
    Tap(kB);
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,1", "key_action:fire,0"}));
    m_lua->Run("SetAction('fire', 'Space', false) SaveActions()");
    // SaveActions writes Actions.cfg in the test folder, and the binding appears there as a
    // "fire;" line.
    EXPECT_NE(kvtest::ReadWholeFile(m_dir->Path() / "Actions.cfg").find("fire;"), std::string::npos);
}

// The writers answer whether the file took the bindings; one it could not
// take (a size limit) still reaches the keys for the run.
TEST_F(KeyBindingFunctions, TheWritersAnswerWhetherTheBindingsWereKept)
{
    m_lua->Run(R"(
        SetAction('fire', 'B', true)
        check("kept", tostring(UpdateActions()), "true")
        check("saved", tostring(SaveActions()), "true")
    )");
    {
        // The limit holds only inside this block, so the writes within it fail.
        kvtest::FileSizeLimit limit(0);
        m_lua->Run(R"(
            SetAction('fire', 'Space', true)
            check("not kept", tostring(UpdateActions()), "false")
            check("not saved", tostring(SaveActions()), "false")
        )");
    }
    // After the block, Space fires: the binding made while writes failed still reaches the keys.
    Tap(kSpace);
    EXPECT_EQ(Received("listener"), (Commands{"key_action:fire,1", "key_action:fire,0"}));
}

} // namespace
