// The demo game played with the keyboard from the launcher on: the menus
// (the intro, options, key bindings, a new profile, the shop), then a
// mission won by driving it with the player's keys (scenario A) or lost to
// the mission timer (scenario B, played by the second of three profiles, then
// once more and paused), the results, the way out to the desktop and a
// restart. Pictures: <build>/tests/screenshots/e2e_menu.png, e2e_level.png,
// e2e_play.png (play begins), e2e_drive.png (driving), e2e_hud.png,
// e2e_end.png and e2e_pause.png.
#include "GameRun.h"

#include "Core/PackArchive.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

using kve2e::GameRun;
using kve2e::Share;

// The interface atlas's button pictures: normal and highlighted.
constexpr int kNormal[3] = {40, 80, 160};
constexpr int kOver[3] = {60, 160, 60};

// A save record: profile name, car, progress (1 + the races passed).
struct Save {
    std::string profile, car;
    std::int32_t races = -1, points = -1;
};

bool ReadSave(const std::string& bytes, Save& save)
{
    auto int32 = [&](std::size_t at, std::int32_t& value) {
        if (at + 4 > bytes.size()) return false;
        std::memcpy(&value, bytes.data() + at, 4);
        return value >= 0;
    };
    std::int32_t profile = 0, car = 0;
    if (!int32(0, profile) || std::size_t(profile) > bytes.size()) return false;
    save.profile = bytes.substr(4, std::size_t(profile));
    if (!int32(4 + profile, car) || std::size_t(car) > bytes.size()) return false;
    save.car = bytes.substr(8 + std::size_t(profile), std::size_t(car));
    return int32(24 + std::size_t(profile) + std::size_t(car), save.races) &&
           int32(28 + std::size_t(profile) + std::size_t(car), save.points);
}

// The key of an action in "Actions.cfg" (action;label;key;mouse).
std::string BoundKey(const std::string& actions, const std::string& action)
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

double ConfigValue(const std::string& config, const std::string& key)
{
    std::stringstream lines(config);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + " = ", 0) == 0) return std::atof(line.c_str() + key.size() + 3);
    return -1;
}

// The level's grass is green, and only the ground has it. Its road is grey,
// and so is the sky where a storm's clouds stand: as the view turns, the sky
// goes from blue and white to the sunset's pink and red and to that grey.
bool IsGrass(const std::uint8_t* p)
{
    const int r = p[0], g = p[1], b = p[2];
    return g > r + 25 && g > b + 25;
}

bool IsGround(const std::uint8_t* p)
{
    const int low = std::min({p[0], p[1], p[2]}), high = std::max({p[0], p[1], p[2]});
    const bool road = high - low <= 20 && high >= 40 && high <= 150;
    return IsGrass(p) || road;
}

// Fraction of the pixels of the rows from y, across the window, that are of
// the kind.
double RowsShare(const kvx::Picture& picture, int y, int height, bool (*kind)(const std::uint8_t*))
{
    int found = 0, all = 0;
    for (int py = y; py < y + height && py < picture.height; ++py)
        for (int px = 0; px < picture.width; ++px) {
            ++all;
            found += kind(picture.At(px, py));
        }
    return all ? double(found) / all : 0.0;
}

// Empty when the chase view shows the level the right way up, between the
// HUD's rows: no grass above the horizon (the middle of the window), and
// below it grass and road, with grass among them; else what the picture
// shows. The sky's colour tells nothing: its grey is the road's.
std::string WrongWayUp(const kvx::Picture& picture)
{
    const double grassAbove = RowsShare(picture, 100, 240, IsGrass);
    const double grassBelow = RowsShare(picture, 430, 240, IsGrass);
    const double groundBelow = RowsShare(picture, 430, 240, IsGround);
    if (grassAbove < 0.02 && grassBelow > 0.1 && groundBelow > 0.5) return "";
    char text[160];
    std::snprintf(text, sizeof text,
                  "not the right way up: grass above the horizon %.2f, below it %.2f; grass or road below it %.2f",
                  grassAbove, grassBelow, groundBelow);
    return text;
}

// The command lines of a script that begin with the text, in order.
std::vector<std::string> Matching(const GameRun& game, const std::string& script, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : game.Commands(script))
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

class E2E : public ::testing::Test {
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

    void Step(const std::string& key, const std::string& script, int times = 1)
    {
        for (int i = 0; i < times; ++i) Press(key, script, key == "Up" ? "menu_down" : "menu_up");
    }

    // Enter on the highlighted button of the script's screen.
    void Enter(const std::string& script, const std::string& button)
    {
        Press("Return", script, "button\t" + button);
    }

    void Show(const std::string& script, const std::string& screen)
    {
        const int before = m_game.Count(script, "screen\t" + screen + ",");
        ASSERT_TRUE(m_game.WaitFor(script, "screen\t" + screen + ",", std::max(before, 1), 30))
            << screen << " not shown";
        m_game.WaitFrames(3);
    }

    // From the launcher to the main menu after the intro, the options and key
    // bindings, a new profile and the rocket launcher bought, back in the
    // main menu with "start" highlighted.
    void PlayMenus()
    {
        // The intro plays to its end, then the main menu comes.
        ASSERT_TRUE(m_game.WaitFor("menu", "video_end", 1, 60)) << "the intro did not end";
        Show("menu", "mainmenu");
        m_game.WaitFrames(5);
        kvx::Picture menu;
        ASSERT_TRUE(m_game.Shot("e2e_menu.png", menu));
        // "exit" shows its normal picture, "start" is highlighted; inside the
        // rim, clear of the labels.
        EXPECT_GT(Share(menu, 416, 520, 20, 40, kNormal[0], kNormal[1], kNormal[2]), 0.9) << "no exit button";
        EXPECT_GT(Share(menu, 416, 264, 20, 40, kOver[0], kOver[1], kOver[2]), 0.9) << "start not highlighted";
        EXPECT_LT(Share(menu, 416, 520, 20, 40, 0, 0, 0), 0.1);

        // Options: music one step down; key bindings: fire on F.
        Step("Down", "menu", 3);
        Enter("menu", "options");
        Show("options", "options");
        Step("Down", "options", 2);
        Enter("options", "music_minus");
        Step("Down", "options", 5);
        Enter("options", "controls");
        Show("options", "controls");
        Step("Down", "options", 4);
        Enter("options", "bind5");
        Press("f", "options", "key_assign\tF,false");
        // Escape while the row waits for its key cancels: fire stays on F.
        Enter("options", "bind5");
        Press("Escape", "options", "key_assign\tEsc,false");
        Press("Escape", "options", "standart_action\tescape,1");
        ASSERT_TRUE(m_game.WaitFor("options", "screen\toptions,", 2));
        Press("Escape", "options", "standart_action\tescape,1");
        ASSERT_TRUE(m_game.WaitFor("menu", "screen\tmainmenu,", 2));
        m_game.WaitFrames(3);

        // Profile: a new one named on the keyboard.
        Step("Down", "menu");
        Enter("menu", "profile");
        Show("profile", "profile");
        m_game.Type("Pilot7");
        ASSERT_TRUE(m_game.WaitFor("profile", "key\t55"));
        Enter("profile", "create");
        Press("Escape", "profile", "standart_action\tescape,1");
        ASSERT_TRUE(m_game.WaitFor("menu", "screen\tmainmenu,", 3));
        m_game.WaitFrames(3);

        // Shop: the launcher, the only weapon the car does not carry yet.
        Step("Down", "menu", 2);
        Enter("menu", "shop");
        Show("shop", "shop");
        Enter("shop", "buy1");
        Step("Down", "shop");
        Enter("shop", "done");
        ASSERT_TRUE(m_game.WaitFor("menu", "screen\tmainmenu,", 4));
        m_game.WaitFrames(3);
    }

    // Up from "start" wraps to "exit"; the game ends.
    void Quit()
    {
        Step("Up", "menu");
        Enter("menu", "exit");
        EXPECT_EQ(m_game.WaitExit(60), 0) << "the game did not end by itself with status 0";
    }

    // The files the menus wrote; the profile's progress is 1 plus the races
    // it has passed since.
    void CheckMenuFiles(int races = 1)
    {
        EXPECT_EQ(BoundKey(m_game.Read("Actions.cfg"), "fire"), "F");
        const double music = ConfigValue(m_game.Read("config.cfg"), "musicVolume");
        EXPECT_GT(music, 0.35);
        EXPECT_LT(music, 0.45);
        Save save;
        ASSERT_TRUE(ReadSave(m_game.Read("DATA/Saves/save0.sav"), save));
        // The name box takes capitals only.
        EXPECT_EQ(save.profile, "PILOT7");
        EXPECT_EQ(save.car, "gaz_old");
        EXPECT_EQ(save.races, races);
        EXPECT_EQ(Matching(m_game, "options", "key_assign"),
                  (std::vector<std::string>{"key_assign\tF,false", "key_assign\tEsc,false"}));
        EXPECT_EQ(Matching(m_game, "profile", "key\t").front(), "key\t80");
        const std::vector<std::string> menuButtons{"button\toptions", "button\tprofile", "button\tshop"};
        const std::vector<std::string> pressed = Matching(m_game, "menu", "button\t");
        EXPECT_EQ(std::vector<std::string>(pressed.begin(), pressed.begin() + std::min<std::size_t>(3, pressed.size())),
                  menuButtons);
        EXPECT_EQ(pressed.back(), "button\texit");
        EXPECT_EQ(m_game.Count("menu", "video_end"), 1);
    }

    void CheckClean()
    {
        for (const std::string& line : m_game.Failures()) ADD_FAILURE() << line;
    }

    // Start and the intro shots, up to the moment play begins.
    void EnterLevel()
    {
        Enter("menu", "start");
        ASSERT_TRUE(m_game.WaitFor("stripes", "set_active\ttrue", 1, 120)) << "no intro shot";
        ASSERT_TRUE(m_game.WaitFor("stripes", "set_text\tmission1", 1, 60));
        m_game.WaitFrames(3);
        kvx::Picture intro;
        ASSERT_TRUE(m_game.Shot("e2e_level.png", intro));
        // Both letterbox bars are black across the window.
        EXPECT_GT(Share(intro, 0, 0, 1024, 70, 0, 0, 0), 0.98);
        EXPECT_GT(Share(intro, 0, 698, 1024, 70, 0, 0, 0), 0.9);
        EXPECT_LT(Share(intro, 0, 300, 1024, 100, 0, 0, 0), 0.9) << "nothing between the bars";

        // The last intro shot waits for a key; a key pressed during an earlier
        // shot is spent when that shot ends, so press again, as a player would.
        bool playing = false;
        for (int i = 0; i < 30 && !playing; ++i) {
            Press("space", "stripes", "any_key");
            playing = m_game.WaitFor("game_interface", "set_active\ttrue", 1, 2);
        }
        ASSERT_TRUE(playing) << "play did not begin";
    }

    // Start, the intro shots, a drive, and the mission's end by the
    // autopilot in the mode given; the results shown. To win, the autopilot
    // drives from the start of play on, with the player's keys; otherwise W
    // is held with A for a while first.
    void PlayMission(const std::string& mode)
    {
        EnterLevel();
        if (HasFatalFailure()) return;
        // The car stands at the start, seen from behind and above.
        m_game.WaitFrames(5);
        kvx::Picture view;
        ASSERT_TRUE(m_game.Shot("e2e_play.png", view));
        EXPECT_EQ(WrongWayUp(view), "") << "standing";
        const bool driver = mode == "win";
        if (driver) std::ofstream(m_game.Game() / "e2e" / "autopilot") << mode << "\n";
        // Two and a half seconds of play, short of the first checkpoint,
        // whose shot would take the view: the chase view never turns over.
        // The picture kept is the last one, the wrong one if any.
        const double start = m_game.LevelSeconds();
        if (!driver) {
            m_game.Key("w", true);
            m_game.Key("a", true);
        }
        int pictures = 0;
        std::string wrong;
        while (wrong.empty() && m_game.LevelSeconds() < start + 2.5 && m_game.WaitFrames(2) &&
               m_game.Shot("e2e_drive.png", view)) {
            ++pictures;
            wrong = WrongWayUp(view);
        }
        const double driven = m_game.LevelSeconds() - start;
        if (!driver) {
            m_game.Key("a", false);
            m_game.Key("w", false);
        }
        EXPECT_EQ(wrong, "") << "driving, after " << driven << " s";
        // A sanitized build on a loaded machine draws few frames in that time.
        if (wrong.empty()) {
            EXPECT_GE(pictures, 2) << "too few pictures of the drive";
        }
        m_game.WaitFrames(2);
        m_game.Hold("f", 20);
        Press("e", "jeep", "key_action\tnext_weapon,1");
        m_game.WaitFrames(3);
        kvx::Picture hud, later;
        ASSERT_TRUE(m_game.Shot("e2e_hud.png", hud));
        // The first weapon slot (empty, machine gun on or off, launcher),
        // in the lower right corner, and the armour cross of the HUD.
        EXPECT_GT(Share(hud, 716, 708, 88, 40, 90, 90, 90) + Share(hud, 716, 708, 88, 40, 60, 200, 60) +
                      Share(hud, 716, 708, 88, 40, 30, 90, 30) + Share(hud, 716, 708, 88, 40, 230, 140, 30),
                  0.5);
        EXPECT_GT(Share(hud, 22, 22, 28, 28, 240, 240, 240), 0.5);
        EXPECT_EQ(WrongWayUp(hud), "");
        EXPECT_TRUE(m_game.WaitUntil([&] { return m_game.Shot("e2e_hud.png", later) && later.rgb != hud.rgb; }, 30))
            << "the frames do not advance";

        if (!driver) std::ofstream(m_game.Game() / "e2e" / "autopilot") << mode << "\n";
        // The sanitized build draws few frames, and the physics world steps
        // at most a twentieth of a second a frame: its drive is slow.
        ASSERT_TRUE(m_game.WaitFor("main", "player_exit", 1, 300)) << "the mission did not end";
        Show("results", "results");
        m_game.WaitFrames(5);
        kvx::Picture end;
        ASSERT_TRUE(m_game.Shot("e2e_end.png", end));
        // The result's text stands over the panel: glyph pixels lighter than it.
        int light = 0;
        for (int y = 150; y < 200; ++y)
            for (int x = 300; x < 724; ++x) {
                const std::uint8_t* p = end.At(x, y);
                light += p[0] > 150 && p[1] > 150 && p[2] > 150;
            }
        EXPECT_GT(light, 50) << "no result text";
    }

    // The mission's logs and files: played as the profile of the save
    // file given, which the mission's end saved again; a won mission enters
    // the best times, a lost one does not.
    void CheckMissionLogs(bool won, const std::string& profile = "PILOT7", const std::string& save = "save0.sav")
    {
        EXPECT_GE(m_game.Count("jeep", "key_action\tforward,1"), 1);
        EXPECT_GE(m_game.Count("jeep", "key_action\tforward,0"), 1);
        EXPECT_GE(m_game.Count("jeep", "key_action\tfire,1"), 1);
        EXPECT_GE(m_game.Count("gamemenu", "set_money"), 1);
        EXPECT_GE(m_game.Count("gamemenu", "init_game_interface"), 1);
        EXPECT_GE(m_game.Count("game_interface", "time"), 1);
        EXPECT_GE(m_game.Count("stripes", "any_key"), 1);
        if (!won) {
            EXPECT_GE(m_game.Count("stripes", "set_text\tmission_failed"), 1);
        }
        EXPECT_EQ(Matching(m_game, "results", "show_results"),
                  std::vector<std::string>{won ? "show_results\t1" : "show_results\t0"});
        // The results said why a lost mission was lost and what the mission
        // paid: a won one at least its 500.
        EXPECT_EQ(LastText("results", "cause"), won ? " " : "=res_timeout");
        const std::string money = LastText("results", "money"), points = LastText("results", "points");
        ASSERT_FALSE(money.empty());
        ASSERT_FALSE(points.empty());
        EXPECT_EQ(money[0], '+') << money;
        EXPECT_EQ(points[0], '+') << points;
        if (won) {
            EXPECT_GE(std::atoi(money.c_str() + 1), 500) << money;
            EXPECT_GE(std::atoi(points.c_str() + 1), 500) << points;
        }
        // The intro's last shot said that a key goes on.
        EXPECT_NE(m_game.Read("e2e/stripes.texts").find("hint\t=press_key\n"), std::string::npos);

        Save saved;
        ASSERT_TRUE(ReadSave(m_game.Read("DATA/Saves/" + save), saved));
        EXPECT_EQ(saved.profile, profile);
        EXPECT_EQ(saved.races, won ? 2 : 1);

        std::string scores = m_game.Read("Data/scores.dat");
        if (!won) {
            EXPECT_EQ(scores, "") << "a lost mission wrote the best times";
            return;
        }
        ASSERT_GT(scores.size(), 8u);
        UnscrambleBuffer(reinterpret_cast<BYTE*>(scores.data()), scores.size());
        std::int32_t table = -1, length = 0;
        std::memcpy(&table, scores.data(), 4);
        std::memcpy(&length, scores.data() + 4, 4);
        EXPECT_EQ(table, 0);
        ASSERT_GE(length, 0);
        EXPECT_EQ(scores.substr(8, std::size_t(length)), profile);
        // The record holds the time the mission took: more than nothing, and
        // no more than the level ran.
        ASSERT_GE(scores.size(), 20u + std::size_t(length));
        std::int32_t time[3] = {};
        std::memcpy(time, scores.data() + 8 + length, sizeof time);
        const double seconds = time[0] * 60.0 + time[1] + time[2] / 100.0;
        EXPECT_GT(seconds, 0.5) << "the record reads " << time[0] << ":" << time[1] << ":" << time[2];
        EXPECT_LT(seconds, m_game.LevelSeconds() + 1.0);
    }

    // The last text the script set on the element, "" when none.
    std::string LastText(const std::string& script, const std::string& element)
    {
        std::stringstream lines(m_game.Read("e2e/" + script + ".texts"));
        std::string last;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(element + "\t", 0) == 0) last = line.substr(element.size() + 1);
        return last;
    }

    // The mission clock of each frame of play: mission number -> clocks.
    std::map<int, std::vector<double>> Clocks()
    {
        std::map<int, std::vector<double>> clocks;
        std::stringstream lines(m_game.Read("e2e/clock.log"));
        int mission = 0;
        double clock = 0;
        while (lines >> mission >> clock) clocks[mission].push_back(clock);
        return clocks;
    }

    // The frame times of the last frames drawn.
    std::vector<double> LastFrameTimes(std::size_t count)
    {
        std::vector<double> times;
        std::stringstream lines(m_game.Read("e2e/frames.log"));
        for (std::string state, dt; lines >> state >> dt;) times.push_back(std::atof(dt.c_str()));
        if (times.size() > count) times.erase(times.begin(), times.end() - std::ptrdiff_t(count));
        return times;
    }

    // On the profile screen: a name typed and Enter, wherever the highlight
    // stands; the screen tells what came of it.
    void CreateProfile(const std::string& name, const std::string& message)
    {
        const int keys = m_game.Count("profile", "key\t");
        m_game.Type(name);
        ASSERT_TRUE(m_game.WaitFor("profile", "key\t", keys + int(name.size())));
        Enter("profile", "create");
        m_game.WaitFrames(3);
        EXPECT_EQ(LastText("profile", "message"), "=" + message) << name;
    }

    GameRun m_game;
};

TEST_F(E2E, MenusSetUpAProfileAndQuit)
{
    PlayMenus();
    if (HasFatalFailure()) return;
    Quit();
    CheckMenuFiles();
    CheckClean();
}

// Another X client destroys the main window under the main menu: the game
// ends as on a close, with status 0 and its settings written, and no X error.
TEST_F(E2E, WindowDestroyedFromOutsideEndsTheGame)
{
    ASSERT_TRUE(m_game.WaitFor("menu", "video_end", 1, 60)) << "the intro did not end";
    Show("menu", "mainmenu");
    ASSERT_EQ(ConfigValue(m_game.Read("config.cfg"), "musicVolume"), -1) << "config.cfg written before the end";
    ASSERT_TRUE(m_game.DestroyWindow());
    EXPECT_EQ(m_game.WaitExit(60), 0) << "the game did not end on its window's destruction with status 0";
    EXPECT_GE(ConfigValue(m_game.Read("config.cfg"), "musicVolume"), 0.0) << "config.cfg not written";
    EXPECT_EQ(ConfigValue(m_game.Read("config.cfg"), "screenWidth"), 1024);
    EXPECT_EQ(m_game.Output().find("X Error"), std::string::npos);
    CheckClean();
}

TEST_F(E2E, MissionWonByDriving)
{
    PlayMenus();
    if (HasFatalFailure()) return;
    PlayMission("win");
    if (HasFatalFailure()) return;
    Enter("results", "menu");
    Show("menu", "mainmenu");
    Quit();
    CheckMenuFiles(2);
    CheckMissionLogs(true);
    // The driver steered with both keys on its way round.
    EXPECT_GE(m_game.Count("jeep", "key_action\tleft,1"), 1);
    EXPECT_GE(m_game.Count("jeep", "key_action\tright,1"), 1);
    CheckClean();
}

// The demo with weapons rows of every kind holding zero, tiny and huge
// numbers, and rows that spawn themselves, all spawned beside the car again
// and again, and the game sped up 1e30 times for ten frames: the game keeps
// running frames within its memory, says why on KIRVALEST_TRACE=data, and
// closes on the window manager's request.
class E2EHostile : public E2E {
protected:
    void SetUp() override
    {
        m_game.prepare = [](const std::filesystem::path& game) {
            std::ifstream rows(std::filesystem::path(KV_E2E_DATA) / "hostile_weapons.dat", std::ios::binary);
            std::ofstream(game / "Data" / "weapons.dat", std::ios::binary | std::ios::app) << "\n" << rows.rdbuf();
        };
        E2E::SetUp();
    }
};

TEST_F(E2EHostile, HostileWeaponsRowsKeepTheGameRunning)
{
    constexpr std::uint64_t MEMORY_LIMIT = std::uint64_t(1536) << 20;
    PlayMenus();
    if (HasFatalFailure()) return;
    EnterLevel();
    if (HasFatalFailure()) return;
    std::ofstream(m_game.Game() / "e2e" / "autopilot") << "hostile\n";

    std::uint64_t most = 0;
    const auto watch = [&](const std::function<bool()>& done, double seconds) {
        return m_game.WaitUntil(
            [&] {
                most = std::max(most, m_game.ResidentBytes());
                return done();
            },
            seconds);
    };
    const auto logged = [&](const std::string& line) {
        return m_game.Read("e2e/hostile.log").find(line) != std::string::npos;
    };
    ASSERT_TRUE(watch([&] { return logged("spawned\t"); }, 120)) << "no hostile rows spawned";
    ASSERT_TRUE(watch([&] { return logged("temp\t1e30"); }, 240)) << "the tempo 1e30 was never set";
    ASSERT_TRUE(watch([&] { return logged("temp\t1\n"); }, 120)) << "no frame ended at the tempo 1e30";
    // The frames go on after it: the level's (the tempo may have ended the
    // mission since) and the main script's.
    const int frames = m_game.Frames();
    ASSERT_TRUE(watch([&] { return logged("update\t212\n"); }, 120)) << "the level's frames stopped";
    ASSERT_TRUE(watch([&] { return m_game.Frames() > frames + 60; }, 120)) << "the main loop's frames stopped";
    watch([] { return false; }, 2.0);
    std::printf("the game's resident memory reached %llu MB at most\n", static_cast<unsigned long long>(most >> 20));
    EXPECT_LT(most, MEMORY_LIMIT) << "resident memory reached " << (most >> 20) << " MB";
    EXPECT_GT(most, 0u);

    ASSERT_TRUE(m_game.CloseWindow());
    EXPECT_EQ(m_game.WaitExit(60), 0) << "the game did not end on the close request with status 0";

    // The bounds that held are reported for the modder; nothing else failed
    // but the files the extreme rows name and that do not exist (a mine's
    // model is named after its row, "h_mine_0.rdf"; a sound "1e30").
    bool named = false;
    for (const std::string& line : m_game.Failures()) {
        if (line.rfind("kirvalest data: ", 0) == 0) {
            named = named || line.find("weapons.dat, row h_") != std::string::npos;
            continue;
        }
        if (line.rfind("kirvalest files: ", 0) == 0 &&
            (line.find("h_mine_") != std::string::npos || line.find("1e30") != std::string::npos))
            continue;
        ADD_FAILURE() << line;
    }
    EXPECT_TRUE(named) << "no data line names a hostile row";
}

// Three profiles, each in a slot of its own; the second plays the mission,
// which its timer ends, then "Снова", paused at once and left for the menu.
// The others' saves stay as they were, and after a restart all three are
// there with their money.
TEST_F(E2E, MissionLostToTheTimer)
{
    PlayMenus();
    if (HasFatalFailure()) return;
    // The profile screen with PILOT7 created: two more, and a fourth that
    // finds no free slot. The name box takes capitals only.
    Step("Down", "menu");
    Enter("menu", "profile");
    ASSERT_TRUE(m_game.WaitFor("profile", "screen\tprofile,", 2));
    m_game.WaitFrames(3);
    CreateProfile("Boris", "profile_created");
    CreateProfile("Vera", "profile_created");
    const std::string first = m_game.Read("DATA/Saves/save0.sav"), third = m_game.Read("DATA/Saves/save2.sav");
    const std::vector<std::pair<std::string, std::string>> slots{{"save0.sav", "PILOT7"}, {"save1.sav", "BORIS"},
                                                                 {"save2.sav", "VERA"}};
    for (const auto& [file, name] : slots) {
        Save save;
        ASSERT_TRUE(ReadSave(m_game.Read("DATA/Saves/" + file), save)) << file;
        EXPECT_EQ(save.profile, name);
        EXPECT_EQ(save.races, 1);
    }
    CreateProfile("Ivan", "profile_full");
    EXPECT_EQ(m_game.Read("DATA/Saves/save0.sav"), first);
    EXPECT_EQ(m_game.Read("DATA/Saves/save2.sav"), third);
    // "create", "save", then each slot's load and delete buttons.
    Step("Down", "profile", 4);
    Enter("profile", "load2");
    m_game.WaitFrames(3);
    EXPECT_EQ(LastText("profile", "current"), "BORIS");
    EXPECT_EQ(LastText("profile", "money"), "1500");
    Press("Escape", "profile", "standart_action\tescape,1");
    ASSERT_TRUE(m_game.WaitFor("menu", "screen\tmainmenu,", 4));
    m_game.WaitFrames(3);

    PlayMission("timeout");
    if (HasFatalFailure()) return;

    // "Снова": the mission starts again with its clock at 0.
    const int shown = m_game.Count("game_interface", "set_active\ttrue");
    Step("Down", "results");
    Enter("results", "again");
    bool playing = false;
    for (int i = 0; i < 60 && !playing; ++i) {
        Press("space", "stripes", "any_key");
        playing = m_game.WaitFor("game_interface", "set_active\ttrue", shown + 1, 2);
    }
    ASSERT_TRUE(playing) << "play did not begin again";
    std::map<int, std::vector<double>> clocks = Clocks();
    ASSERT_EQ(clocks.size(), 2u);
    EXPECT_GT(*std::max_element(clocks[1].begin(), clocks[1].end()), 5.0);
    EXPECT_LT(*std::min_element(clocks[2].begin(), clocks[2].end()), 0.5) << "the clock went on from the last mission";

    // Escape pauses: the clock and the frame time stand still; Enter leaves
    // for the main menu, where time runs again.
    Press("Escape", "game_interface", "standart_action\tescape,1");
    m_game.WaitFrames(5);
    const double paused = Clocks()[2].back();
    m_game.WaitFrames(10);
    EXPECT_EQ(Clocks()[2].back(), paused);
    for (double dt : LastFrameTimes(8)) EXPECT_EQ(dt, 0.0) << "the game runs on while paused";
    EXPECT_EQ(LastText("game_interface", "pause"), "=pause_title");
    kvx::Picture pause;
    ASSERT_TRUE(m_game.Shot("e2e_pause.png", pause));
    const int menus = m_game.Count("menu", "screen\tmainmenu,");
    Press("Return", "game_interface", "standart_action\tenter,0");
    ASSERT_TRUE(m_game.WaitFor("main", "leave_game"));
    ASSERT_TRUE(m_game.WaitFor("menu", "screen\tmainmenu,", menus + 1, 30)) << "not back in the main menu";
    m_game.WaitFrames(5);
    EXPECT_GT(LastFrameTimes(1).front(), 0.0) << "the time stands still after the pause";
    EXPECT_EQ(m_game.Count("results", "show_results"), 1) << "the mission left shows results";
    Quit();
    CheckMissionLogs(false, "BORIS", "save1.sav");
    EXPECT_EQ(m_game.Read("DATA/Saves/save0.sav"), first) << "the first profile's save changed";
    EXPECT_EQ(m_game.Read("DATA/Saves/save2.sav"), third) << "the third profile's save changed";
    CheckClean();
    if (HasFatalFailure()) return;

    // A restart: each slot's profile loads with its money.
    // The intro ends with the video, or after its time when a slow machine
    // plays it too slowly.
    ASSERT_EQ(m_game.Restart(), "");
    ASSERT_EQ(m_game.PassLauncher(), "") << m_game.Output();
    ASSERT_TRUE(m_game.WaitFor("menu", "screen\tmainmenu,", menus + 2, 90)) << "the intro did not end";
    m_game.WaitFrames(5);
    Step("Down", "menu");
    Enter("menu", "profile");
    m_game.WaitFrames(3);
    EXPECT_EQ(LastText("profile", "current"), "=profile_none");
    for (int slot = 1; slot <= 3; ++slot) {
        Step("Down", "profile", 2);
        Enter("profile", "load" + std::to_string(slot));
        m_game.WaitFrames(3);
        EXPECT_EQ(LastText("profile", "slot" + std::to_string(slot)), slots[std::size_t(slot - 1)].second);
        EXPECT_EQ(LastText("profile", "current"), slots[std::size_t(slot - 1)].second);
        // The money comes back as the starting 1,500, less the launcher that
        // PILOT7 bought (1,000), and the points the save keeps (a crate broken
        // while the mission ran pays a few).
        Save save;
        ASSERT_TRUE(ReadSave(m_game.Read("DATA/Saves/save" + std::to_string(slot - 1) + ".sav"), save));
        const int spent = slot == 1 ? 1000 : 0;
        EXPECT_EQ(LastText("profile", "money"), std::to_string(1500 - spent + save.points));
    }
    Press("Escape", "profile", "standart_action\tescape,1");
    m_game.WaitFrames(3);
    Quit();
    CheckClean();
}

} // namespace
