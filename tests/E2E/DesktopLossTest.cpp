// The desktop taking the game's windows or its connection away, as a person's
// tools do: the X connection closed by another client while a level plays
// (xkill), and the launcher's window destroyed by another client.
#include "GameRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// Named: the e2e sources share one unity build.
namespace desktop_loss {

using kve2e::BoundKey;
using kve2e::ConfigValue;
namespace fs = std::filesystem;

const char* const kLossLine = "kirvalest: the connection to the display was lost; the game ends";

// The lines of dark text of a message window above its button: the bands
// of rows with dark pixels in its upper half.
int TextLines(const kvx::Picture& picture)
{
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < picture.height / 2; ++y) {
        int dark = 0;
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.At(x, y);
            dark += p[0] < 80 && p[1] < 80 && p[2] < 80;
        }
        if (dark > 0 && !inLine) ++lines;
        inLine = dark > 0;
    }
    return lines;
}

// Each test passes the launcher, or not, itself.
class DesktopLoss : public kve2e::GameTest {
protected:
    void SetUp() override { StartGame(); }

    // The bytes of every file of the game's folder but the logs the test
    // reads (e2e/).
    std::map<std::string, std::string> GameFiles() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(m_game.Game())) {
            const fs::path relative = fs::relative(entry.path(), m_game.Game());
            if (*relative.begin() == "e2e") continue;
            files[relative.string()] = entry.is_regular_file() ? m_game.Read(relative.string()) : "(not a file)";
        }
        return files;
    }
};

// The music one step down and fire bound to F in the options, a profile
// made, then a level entered and played until the connection is closed under
// it: the game ends with status 1 by itself (no signal, no assertion of a
// library) and the files hold what the player changed in that run.
TEST_F(DesktopLoss, ConnectionKilledInALevelEndsWithTheSettingsKept)
{
    const std::string shippedActions = m_game.Read("Actions.cfg");
    ASSERT_NE(BoundKey(shippedActions, "fire"), "F");
    ASSERT_EQ(m_game.PassLauncher(), "") << m_game.Output();
    WaitForIntro();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_game.WaitFor("menu", "screen\tmainmenu,", 1, 30));
    m_game.WaitFrames(5);

    ChangeOptions();
    if (HasFatalFailure()) return;
    // The key bindings screen wrote the file as the key was bound. The
    // shipped file goes back behind the game's back: only the loss path's
    // write can bring the binding back.
    ASSERT_EQ(BoundKey(m_game.Read("Actions.cfg"), "fire"), "F");
    std::ofstream(m_game.Game() / "Actions.cfg", std::ios::binary | std::ios::trunc) << shippedActions;
    ASSERT_EQ(m_game.Read("Actions.cfg"), shippedActions);

    NewProfile();
    if (HasFatalFailure()) return;

    Enter("menu", "start");
    ASSERT_TRUE(m_game.WaitFor("stripes", "set_active\ttrue", 1, 120)) << "no level";
    // Into play: the intro shots end on a key.
    bool playing = false;
    for (int i = 0; i < 30 && !playing; ++i) {
        m_game.Tap("space");
        playing = m_game.WaitForWithinFrames("game_interface", "set_active\ttrue", 1, kve2e::kShotFrames);
    }
    ASSERT_TRUE(playing) << "play did not begin";
    m_game.WaitFrames(20);
    // Nothing written yet: the run's settings live only in the game.
    ASSERT_EQ(ConfigValue(m_game.Read("config.cfg"), "musicVolume"), -1) << "config.cfg written before the end";

    ASSERT_TRUE(m_game.KillConnection());
    EXPECT_EQ(m_game.WaitExit(60), 1) << "not ended by itself with status 1 (128 + n: signal n)";
    const std::string output = m_game.Output();
    EXPECT_EQ(output.find("Assertion"), std::string::npos);
    EXPECT_EQ(output.find("XIO"), std::string::npos) << "Xlib ended the game";
    EXPECT_NE(output.find(kLossLine), std::string::npos);
    const double music = ConfigValue(m_game.Read("config.cfg"), "musicVolume");
    EXPECT_GT(music, 0.35) << "config.cfg lost the run's music volume";
    EXPECT_LT(music, 0.45) << "config.cfg lost the run's music volume";
    EXPECT_EQ(ConfigValue(m_game.Read("config.cfg"), "screenWidth"), 1024);
    EXPECT_EQ(BoundKey(m_game.Read("Actions.cfg"), "fire"), "F") << "Actions.cfg lost the run's binding";
    for (const std::string& line : m_game.Failures())
        if (line.rfind(kLossLine, 0) != 0) ADD_FAILURE() << line;
}

// The launcher, once Tab has lit "Настройки", left alone for ten seconds:
// it takes under 2 % of a processor core. Its settings by keyboard alone,
// the keyboard's repeat on while a key is held: Enter held (the settings open on its
// press; its repeat presses nothing there); Shift+Tab back round to
// "Инвертированная ось Y", Space held (the box ticks once); Tab on to the
// screen modes, Down to 1280 x 1024, Enter (OK from a list): config.cfg
// holds both. The launcher has the keyboard back, with no window manager to
// hand it on: Escape then leaves it with status 0.
// The launcher's window destroyed from outside ends the launcher as its
// close box does, as "Выйти": the game ends with status 0, no X error and
// no file written. Then the game started again on files it cannot use as
// they stand, each run ended as soon as it shows what it made of them: a
// screen size the display cannot show, or too small, gives a window of
// 640 x 480, and config.cfg keeps that size; a config.cfg that cannot be
// written at the end is told, an Actions.cfg the run did not change is not
// written, so nothing is told of it; a config.cfg that
// does not open stays as it is; a launcher that cannot open, bindings of
// random bytes or none at all: the game says why it cannot start and ends
// with status 1.
TEST_F(DesktopLoss, LauncherDestroyedEndsAsItsClose)
{
    ASSERT_EQ(ConfigValue(m_game.Read("config.cfg"), "screenWidth"), 1024);
    ASSERT_NE(ConfigValue(m_game.Read("config.cfg"), "invert"), 1);
    ASSERT_EQ(m_game.DialogKeys(kve2e::kTitle, {"Tab"}), "");
    // The launcher waiting for the player rests: it draws nothing.
    const double idle = m_game.CoreShare(10);
    EXPECT_GE(idle, 0) << "the game's processor time cannot be read";
    EXPECT_LT(idle, 0.02) << "the idle launcher took " << idle * 100 << " % of a core";
    m_game.HoldRepeating("Return", 0.6);
    ASSERT_EQ(m_game.DialogKeys(kve2e::kSettingsTitle, {"Shift_L+Tab", "Shift_L+Tab", "Shift_L+Tab"}), "");
    m_game.HoldRepeating("space", 0.5);
    ASSERT_EQ(m_game.DialogKeys(kve2e::kSettingsTitle,
                                {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Down", "Return"}),
              "");
    EXPECT_TRUE(
        m_game.WaitUntil([&] { return ConfigValue(m_game.Read("config.cfg"), "screenWidth") == 1280; }, 60))
        << "the settings' OK wrote no 1280 x 1024";
    EXPECT_EQ(ConfigValue(m_game.Read("config.cfg"), "screenHeight"), 1024);
    EXPECT_EQ(ConfigValue(m_game.Read("config.cfg"), "invert"), 1);
    // The first button, "Быстро", would have taken the blur away.
    EXPECT_EQ(ConfigValue(m_game.Read("config.cfg"), "blur"), 1)
        << "the held Enter pressed a button of the settings";
    const std::string chosen = m_game.Read("config.cfg");
    ASSERT_TRUE(m_game.WaitUntil([&] { return !m_game.Shown(kve2e::kSettingsTitle); }, 60))
        << "the settings stayed open";
    ASSERT_TRUE(m_game.WaitUntil([&] { return m_game.HasKeyboard(kve2e::kTitle); }, 10))
        << "the launcher did not take the keyboard back from its settings";
    m_game.Key("Escape", true);
    m_game.Key("Escape", false);
    EXPECT_EQ(m_game.WaitExit(60), 0) << "Escape did not leave the launcher with status 0";
    EXPECT_EQ(m_game.Read("config.cfg"), chosen) << "the launcher's Escape wrote config.cfg";
    EXPECT_EQ(m_game.Frames(), 0) << "the game started";
    if (HasFailure()) return;

    ASSERT_EQ(m_game.Restart(), "");
    const std::string config = m_game.Read("config.cfg");
    ASSERT_EQ(m_game.DestroyLauncher(), "");
    EXPECT_EQ(m_game.WaitExit(60), 0) << "the game did not end on the launcher's destruction with status 0";
    const std::string output = m_game.Output();
    EXPECT_EQ(output.find("X Error"), std::string::npos);
    EXPECT_EQ(output.find("BadWindow"), std::string::npos);
    EXPECT_EQ(output.find("BadDrawable"), std::string::npos);
    EXPECT_EQ(m_game.Read("config.cfg"), config) << "the launcher's close wrote config.cfg";
    EXPECT_EQ(m_game.Frames(), 0) << "the game started";
    CheckClean();
    if (HasFailure()) return;

    // The launcher destroyed under its settings: the settings left waiting
    // rest as the launcher did; their Escape then ends the launcher as its
    // close does.
    ASSERT_EQ(m_game.Restart(), "");
    ASSERT_EQ(m_game.DialogKeys(kve2e::kTitle, {"Tab", "Return"}), "");
    ASSERT_EQ(m_game.DialogKeys(kve2e::kSettingsTitle, {}), "");
    ASSERT_EQ(m_game.DestroyLauncher(false), "");
    const double overGone = m_game.CoreShare(5);
    EXPECT_GE(overGone, 0) << "the game's processor time cannot be read";
    EXPECT_LT(overGone, 0.02) << "the idle settings over the destroyed launcher took " << overGone * 100
                              << " % of a core";
    ASSERT_EQ(m_game.DialogKeys(kve2e::kSettingsTitle, {"Escape"}), "");
    EXPECT_EQ(m_game.WaitExit(60), 0) << "the launcher destroyed under its settings did not end with status 0";
    EXPECT_EQ(m_game.Read("config.cfg"), config);
    EXPECT_EQ(m_game.Frames(), 0) << "the game started";

    const fs::path configFile = m_game.Game() / "config.cfg", actionsFile = m_game.Game() / "Actions.cfg";
    const auto write = [](const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    };
    // Taller than the display.
    write(configFile, "fullScreen = 0\r\nscreenWidth = 1024\r\nscreenHeight = 99999\r\n");
    ASSERT_EQ(m_game.Restart(), "");
    ASSERT_EQ(m_game.PassLauncher(640, 480), "") << m_game.Output();
    ASSERT_TRUE(m_game.CloseWindow());
    EXPECT_EQ(m_game.WaitExit(60), 0);
    EXPECT_EQ(ConfigValue(m_game.Read("config.cfg"), "screenWidth"), 640);
    EXPECT_EQ(ConfigValue(m_game.Read("config.cfg"), "screenHeight"), 480);

    // A height read as 1, with both files read-only: they stay as they were.
    // The settings changed and are told as not kept; the bindings did not,
    // and need no write.
    const std::string tiny = "fullScreen = 0\r\nscreenWidth = 1024\r\nscreenHeight = 1e308\r\n";
    write(configFile, tiny);
    const std::string bindings = m_game.Read("Actions.cfg");
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(configFile, readOnly, fs::perm_options::replace);
    fs::permissions(actionsFile, readOnly, fs::perm_options::replace);
    ASSERT_EQ(m_game.Restart(), "");
    ASSERT_EQ(m_game.PassLauncher(640, 480), "") << m_game.Output();
    ASSERT_TRUE(m_game.CloseWindow());
    EXPECT_EQ(m_game.WaitExit(60), 0);
    fs::permissions(configFile, readOnly | fs::perms::owner_write, fs::perm_options::replace);
    fs::permissions(actionsFile, readOnly | fs::perms::owner_write, fs::perm_options::replace);
    EXPECT_NE(m_game.Output().find("kirvalest: config.cfg could not be written: the settings of this run are "
                                   "not kept\n"),
              std::string::npos);
    EXPECT_EQ(m_game.Output().find("kirvalest: Actions.cfg could not be written"), std::string::npos);
    EXPECT_EQ(m_game.Read("config.cfg"), tiny);
    EXPECT_EQ(m_game.Read("Actions.cfg"), bindings);

    // Starts that cannot open the launcher (no X server at DISPLAY, none
    // named at all, each also with no video driver asked for, where SDL
    // would fall back on one whose windows nobody sees; a video driver
    // without windows; no OpenGL 3.3), the start menu off in the settings:
    // each says why and ends with status 1, the files as they were.
    const std::string noMenu = "fullScreen = 0\r\nstartmenu = 0\r\n";
    write(configFile, noMenu);
    const char* const kNotOpened = "kirvalest: the game cannot start: its launcher could not be opened: ";
    int told = 0;
    const std::vector<std::vector<std::string>> starts = {
        {"DISPLAY=:64999"},        {"DISPLAY=:64999", "SDL_VIDEODRIVER="}, {"DISPLAY=", "SDL_VIDEODRIVER="},
        {"SDL_VIDEODRIVER=dummy"}, {"MESA_GL_VERSION_OVERRIDE=2.1"},
    };
    for (const std::vector<std::string>& change : starts) {
        SCOPED_TRACE(change.back());
        ASSERT_EQ(m_game.Restart(change), "");
        EXPECT_EQ(m_game.WaitExit(60), 1) << "(128 + n: signal n)";
        const std::string output = m_game.Output();
        int count = 0;
        for (std::size_t at = output.find(kNotOpened); at != std::string::npos;
             at = output.find(kNotOpened, at + 1))
            ++count;
        EXPECT_EQ(count, ++told) << output;
        EXPECT_EQ(m_game.Read("config.cfg"), noMenu);
        EXPECT_EQ(m_game.Read("Actions.cfg"), bindings);
    }

    // Bindings of random bytes: as good as none. The game says why, ends
    // with status 1 and leaves the bytes as they were, with no copy.
    std::string noise(4000, '\0');
    std::uint32_t seed = 87;
    for (char& c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    write(actionsFile, noise);
    const std::map<std::string, std::string> before = GameFiles();
    ASSERT_EQ(m_game.Restart(), "");
    ASSERT_EQ(m_game.PressStart(), "") << m_game.Output();
    // Started from the desktop, the player is told why in a message window
    // that has the keyboard, and closes it with Enter.
    kvx::Picture message;
    ASSERT_EQ(m_game.Message(kve2e::kTitle, "refused_start.png", message), "") << m_game.Output();
    EXPECT_GE(TextLines(message), 2) << "the message shows no reason";
    EXPECT_TRUE(m_game.WaitUntil([&] { return m_game.HasKeyboard(kve2e::kTitle); }, 10))
        << "the message does not have the keyboard";
    m_game.Key("Return", true);
    m_game.Key("Return", false);
    EXPECT_EQ(m_game.WaitExit(120), 1) << "(128 + n: signal n)";
    EXPECT_TRUE(GameFiles() == before) << "the refused start changed the game's folder";
    EXPECT_NE(
        m_game.Output().find("kirvalest: the game cannot start: Actions.cfg, the key bindings, holds no "
                             "binding of a key"),
        std::string::npos);
    EXPECT_EQ(m_game.Read("Actions.cfg"), noise);
    EXPECT_FALSE(fs::exists(m_game.Game() / "Actions.cfg.bad"));
    write(actionsFile, bindings);

    // A config.cfg that does not open, a link to itself: told, played with
    // the defaults, and still the link after the close.
    fs::remove(configFile);
    fs::create_symlink("config.cfg", configFile);
    ASSERT_EQ(m_game.Restart(), "");
    ASSERT_EQ(m_game.PassLauncher(640, 480), "") << m_game.Output();
    ASSERT_TRUE(m_game.CloseWindow());
    EXPECT_EQ(m_game.WaitExit(60), 0);
    EXPECT_TRUE(fs::is_symlink(configFile));
    EXPECT_EQ(fs::read_symlink(configFile), "config.cfg");
    EXPECT_NE(
        m_game.Output().find("kirvalest: config.cfg could not be read (Too many levels of symbolic links): "
                             "it is left as it is"),
        std::string::npos);
    fs::remove(configFile);
    write(configFile, noMenu);

    // No key bindings.
    fs::remove(actionsFile);
    ASSERT_EQ(m_game.Restart(), "");
    ASSERT_EQ(m_game.PressStart(), "") << m_game.Output();
    ASSERT_EQ(m_game.Message(kve2e::kTitle, "refused_start_no_bindings.png", message), "") << m_game.Output();
    EXPECT_TRUE(m_game.WaitUntil([&] { return m_game.HasKeyboard(kve2e::kTitle); }, 10))
        << "the message does not have the keyboard";
    m_game.Key("Escape", true);
    m_game.Key("Escape", false);
    EXPECT_EQ(m_game.WaitExit(120), 1) << "no status 1 without Actions.cfg (128 + n: signal n)";
    EXPECT_NE(m_game.Output().find("kirvalest: the game cannot start: Actions.cfg, the key bindings, was not "
                                   "found\n"),
              std::string::npos);

    // Nothing failed but what the runs were given: the sizes held, the
    // bindings file missing.
    for (const std::string& line : m_game.Failures())
        if (line.rfind("kirvalest data: screenWidth, screenHeight: ", 0) != 0 &&
            line.find("actions.cfg: needed file not found") == std::string::npos)
            ADD_FAILURE() << line;
}

} // namespace desktop_loss
