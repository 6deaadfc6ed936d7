// The key bindings screen played with the keyboard: Enter bound like any
// other key, a key taken from another action told on the screen, and the
// level's first caption naming the keys as bound.
#include "GameRun.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using kve2e::GameRun;

// The first line of Actions.cfg that binds the action: its key.
std::string ActionKey(const std::string& actions, const std::string& action)
{
    std::stringstream lines(actions);
    for (std::string line; std::getline(lines, line);) {
        std::stringstream fields(line);
        std::string name, label, key;
        std::getline(fields, name, ';');
        std::getline(fields, label, ';');
        std::getline(fields, key, ';');
        if (name == action) return key;
    }
    return "";
}

class KeyBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        bool skipped = false;
        const std::string problem = m_game.Start(skipped);
        if (skipped && !kvtest::UnderCi()) GTEST_SKIP() << problem;
        ASSERT_EQ(problem, "");
        ASSERT_EQ(m_game.PassLauncher(), "") << m_game.Output();
    }

    void TearDown() override
    {
        if (HasFailure()) std::fprintf(stderr, "game output:\n%s\n", m_game.Output().c_str());
    }

    // A key that the screen's script sees: waits for its command.
    void Press(const std::string& key, const std::string& script, const std::string& command)
    {
        const int before = m_game.Count(script, command);
        m_game.Tap(key);
        ASSERT_TRUE(m_game.WaitFor(script, command, before + 1, 30)) << key << " did not reach " << script;
    }

    void Down(const std::string& script, int times)
    {
        for (int i = 0; i < times; ++i)
            Press("Down", script, "menu_up");
    }

    void Enter(const std::string& script, const std::string& button)
    {
        Press("Return", script, "button\t" + button);
    }

    void Show(const std::string& script, const std::string& screen, int count = 1)
    {
        ASSERT_TRUE(m_game.WaitFor(script, "screen\t" + screen + ",", count, 30)) << screen << " not shown";
        m_game.WaitFrames(3);
    }

    // The last text the script set on the element ("=key" for a text key).
    std::string LastText(const std::string& script, const std::string& element)
    {
        std::stringstream lines(m_game.Read("e2e/" + script + ".texts"));
        std::string last;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(element + "\t", 0) == 0) last = line.substr(element.size() + 1);
        return last;
    }

    GameRun m_game;
};

TEST_F(KeyBinding, EnterBindsAndATakenKeyIsToldInRussian)
{
    ASSERT_TRUE(m_game.WaitFor("menu", "video_end", 1, 60)) << "the intro did not end";
    Show("menu", "mainmenu");
    Down("menu", 3);
    Enter("menu", "options");
    Show("options", "options");
    // The rows: sound, music, mouse (each minus and plus), difficulty, then
    // the key bindings.
    Down("options", 7);
    Enter("options", "controls");
    Show("options", "controls");
    if (HasFatalFailure()) return;

    // The throttle on Enter: its release ends the wait, and the button it
    // releases on the way asks for no key again.
    Enter("options", "bind1");
    EXPECT_EQ(LastText("options", "key1"), "=controls_press");
    Press("Return", "options", "key_assign\tEnter,false");
    if (HasFatalFailure()) return;
    m_game.WaitFrames(3);
    EXPECT_EQ(LastText("options", "key1"), "Enter");
    Down("options", 4);
    EXPECT_EQ(m_game.Count("options", "key_assign"), 1) << "the wait came back after Enter was bound";
    EXPECT_EQ(ActionKey(m_game.Read("Actions.cfg"), "forward"), "Enter");

    // Fire on A, the left steering's key: the row of "left" says it has
    // none, and the line below the rows names it (Windows-1251).
    Enter("options", "bind5");
    Press("a", "options", "key_assign\tA,false");
    if (HasFatalFailure()) return;
    m_game.WaitFrames(3);
    EXPECT_EQ(LastText("options", "key5"), "A");
    EXPECT_EQ(LastText("options", "key3"), "=controls_none");
    EXPECT_EQ(LastText("options", "warning"),
              "\xCA\xEB\xE0\xE2\xE8\xF8\xE0 A \xF1\xED\xFF\xF2\xE0 \xF1 \xE4\xE5\xE9\xF1\xF2\xE2\xE8\xFF "
              "\"\xD0\xF3\xEB\xFC \xE2\xEB\xE5\xE2\xEE\"");
    EXPECT_EQ(ActionKey(m_game.Read("Actions.cfg"), "left"), "undefined key");
    EXPECT_EQ(ActionKey(m_game.Read("Actions.cfg"), "fire"), "A");
    kvx::Picture picture;
    EXPECT_TRUE(m_game.Shot("e2e_controls_taken.png", picture));

    // Back to the main menu, a profile, and the mission: its first caption
    // names the keys as they are now.
    Press("Escape", "options", "standart_action\tescape,1");
    Show("options", "options", 2);
    Press("Escape", "options", "standart_action\tescape,1");
    Show("menu", "mainmenu", 2);
    Down("menu", 1);
    Enter("menu", "profile");
    Show("profile", "profile");
    const int keys = m_game.Count("profile", "key\t");
    m_game.Type("Keys");
    ASSERT_TRUE(m_game.WaitFor("profile", "key\t", keys + 4));
    Enter("profile", "create");
    Press("Escape", "profile", "standart_action\tescape,1");
    Show("menu", "mainmenu", 3);
    if (HasFatalFailure()) return;
    Enter("menu", "start");
    // "Enter: газ, S: тормоз, нет клавиши и D: руль, A: огонь"
    const std::string caption = "Enter: \xE3\xE0\xE7, S: \xF2\xEE\xF0\xEC\xEE\xE7, "
                                "\xED\xE5\xF2 \xEA\xEB\xE0\xE2\xE8\xF8\xE8 \xE8 D: "
                                "\xF0\xF3\xEB\xFC, A: \xEE\xE3\xEE\xED\xFC";
    const auto shown = [&] {
        std::stringstream lines(m_game.Read("e2e/stripes.texts"));
        for (std::string line; std::getline(lines, line);)
            if (line == "caption\t" + caption) return true;
        return false;
    };
    EXPECT_TRUE(m_game.WaitUntil(shown, 120)) << m_game.Read("e2e/stripes.texts");
    ASSERT_TRUE(m_game.CloseWindow());
    EXPECT_EQ(m_game.WaitExit(60), 0);
    for (const std::string& line : m_game.Failures())
        ADD_FAILURE() << line;
}

} // namespace
