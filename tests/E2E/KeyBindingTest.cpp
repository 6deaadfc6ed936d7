// The key bindings screen played with the keyboard: Enter bound like any
// other key, a key taken from another action told on the screen, and the
// level's first caption naming the keys as bound.
#include "GameRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sstream>
#include <string>

namespace {

using kve2e::BoundKey;

// The player's bindings name an action the game does not have, first, and
// bind the camera a second time.
class KeyBinding : public kve2e::GameTest {
protected:
    void SetUp() override
    {
        m_game.prepare = [this](const std::filesystem::path& game) {
            std::ifstream in(game / "Actions.cfg", std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            in.close();
            const std::size_t respawn = text.find("respawn;");
            if (respawn == std::string::npos) return;
            text.insert(respawn, "camera;Camera;V;false\r\n");
            text.insert(0, "unknown_action;Whatever;F5;false\r\n");
            std::ofstream out(game / "Actions.cfg", std::ios::binary | std::ios::trunc);
            out << text;
            m_prepared = bool(out);
        };
        GameTest::SetUp();
    }
    bool m_prepared = false;
};

TEST_F(KeyBinding, EnterBindsAndATakenKeyIsToldInRussian)
{
    WaitForIntro();
    if (HasFatalFailure()) return;
    Show("menu", "mainmenu");
    Enter("menu", "options");
    Show("options", "options");
    // The rows: sound, music, mouse and difficulty (each minus and plus),
    // then the key bindings beside "back".
    Step("Down", "options", 4);
    Enter("options", "controls");
    Show("options", "controls");
    if (HasFatalFailure()) return;

    // Exactly the game's actions are listed, each on its row whatever the
    // file holds besides; the unknown action is told and its line kept.
    ASSERT_TRUE(m_prepared);
    EXPECT_EQ(LastText("options", "act1"), "\xC3\xE0\xE7");                   // Газ
    EXPECT_EQ(LastText("options", "act9"), "\xCA\xE0\xEC\xE5\xF0\xE0");       // Камера
    EXPECT_EQ(LastText("options", "key9"), "C");
    EXPECT_EQ(LastText("options", "act10"), "\xCD\xE0 \xE4\xEE\xF0\xEE\xE3\xF3"); // На дорогу
    EXPECT_EQ(LastText("options", "key10"), "R");
    const std::string told = "kirvalest: Actions.cfg: line 1 binds \"unknown_action\", no action of the game";
    EXPECT_NE(m_game.Output().find(told), std::string::npos) << m_game.Output();
    // The last row is reached, then "back" under it, then the first row.
    Step("Up", "options", 2);
    Enter("options", "bind10");
    Press("Escape", "options", "key_assign\tEsc,false");
    Step("Down", "options", 2);
    if (HasFatalFailure()) return;

    // The throttle on Enter: its release ends the wait, and the button it
    // releases on the way asks for no key again.
    const int assigns = m_game.Count("options", "key_assign");
    Enter("options", "bind1");
    EXPECT_EQ(LastText("options", "key1"), "=controls_press");
    Press("Return", "options", "key_assign\tEnter,false");
    if (HasFatalFailure()) return;
    m_game.WaitFrames(3);
    EXPECT_EQ(LastText("options", "key1"), "Enter");
    Step("Down", "options", 4);
    EXPECT_EQ(m_game.Count("options", "key_assign"), assigns + 1) << "the wait came back after Enter was bound";
    EXPECT_EQ(BoundKey(m_game.Read("Actions.cfg"), "forward"), "Enter");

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
    EXPECT_EQ(BoundKey(m_game.Read("Actions.cfg"), "left"), "undefined key");
    EXPECT_EQ(BoundKey(m_game.Read("Actions.cfg"), "fire"), "A");
    EXPECT_NE(m_game.Read("Actions.cfg").find("unknown_action;Whatever;F5;false\r\n"), std::string::npos);
    kvx::Picture picture;
    EXPECT_TRUE(m_game.Shot("e2e_controls_taken.png", picture));

    // Back to the main menu, a profile, and the mission: its first caption
    // names the keys as they are now.
    Press("Escape", "options", "standart_action\tescape,1");
    Show("options", "options", 2);
    Leave("options");
    Enter("menu", "profile");
    Show("profile", "profile");
    const int keys = m_game.Count("profile", "key\t");
    m_game.Type("Keys");
    ASSERT_TRUE(m_game.WaitFor("profile", "key\t", keys + 4));
    Enter("profile", "create");
    Leave("profile");
    if (HasFatalFailure()) return;
    Enter("menu", "start");
    // "Enter: газ, S: тормоз, нет клавиши и D: руль, A: огонь", then on a
    // line of its own "E и Q: оружие, Shift: занос (не тормоз), C: камера,
    // R: на дорогу": every key of the level named.
    const std::string caption = "Enter: \xE3\xE0\xE7, S: \xF2\xEE\xF0\xEC\xEE\xE7, "
                                "\xED\xE5\xF2 \xEA\xEB\xE0\xE2\xE8\xF8\xE8 \xE8 D: "
                                "\xF0\xF3\xEB\xFC, A: \xEE\xE3\xEE\xED\xFC^"
                                "E \xE8 Q: \xEE\xF0\xF3\xE6\xE8\xE5, Shift: \xE7\xE0\xED\xEE\xF1 "
                                "(\xED\xE5 \xF2\xEE\xF0\xEC\xEE\xE7), C: \xEA\xE0\xEC\xE5\xF0\xE0, "
                                "R: \xED\xE0 \xE4\xEE\xF0\xEE\xE3\xF3";
    // The blanks that bring a line to the middle are no part of its words.
    const auto words = [](const std::string& text) {
        std::string out;
        bool starting = true;
        for (const char c : text) {
            if (c == ' ' && starting) continue;
            starting = c == '^';
            out += c;
        }
        return out;
    };
    const auto shown = [&] {
        std::stringstream lines(m_game.Read("e2e/stripes.texts"));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("caption\t", 0) == 0 && words(line.substr(8)) == caption) return true;
        return false;
    };
    EXPECT_TRUE(m_game.WaitUntil(shown, 120)) << m_game.Read("e2e/stripes.texts");
    ASSERT_TRUE(m_game.CloseWindow());
    EXPECT_EQ(m_game.WaitExit(60), 0);
    // Told once, though each binding read the file again.
    EXPECT_EQ(m_game.Output().find(told), m_game.Output().rfind(told)) << m_game.Output();
    CheckClean();
}

} // namespace
