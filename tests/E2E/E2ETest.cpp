// The demo game played with the keyboard from the launcher on: the menus
// (the intro, options, key bindings, a new profile, the shop), then a
// mission won by driving it with the player's keys, or lost to the
// checkpoint timer, played again and left from the pause; three profiles in
// their slots, kept over a mission and a restart; the game's window
// destroyed from outside; extreme weapons rows. Pictures:
// <build>/tests/screenshots/e2e_menu.png, e2e_menu_taps.png (after quick
// taps), e2e_level.png, e2e_play.png (play begins), e2e_drive.png
// (driving), e2e_hud.png, e2e_closing.png (the closing shot of the mission
// lost to the timer), e2e_end.png and e2e_pause.png.
#include "GameRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using kve2e::ConfigValue;
using kve2e::ReadSave;
using kve2e::Save;

namespace fs = std::filesystem;

// The player keeps the settings and the bindings in another folder, linked:
// config.cfg by a relative path, Actions.cfg by an absolute one. The
// bindings' file dates from yesterday and ends with four lines of the
// player's that the game does not use. Beside the settings stands a file of
// the player's own named as a temporary file of them might be.
class E2E : public kve2e::GameTest {
protected:
    void SetUp() override
    {
        m_game.prepare = [this](const fs::path& game) {
            m_elsewhere = game.parent_path() / "elsewhere";
            fs::create_directories(m_elsewhere);
            std::string settings;
            {
                std::ifstream in(game / "config.cfg", std::ios::binary);
                settings.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            std::ofstream(m_elsewhere / "my.cfg", std::ios::binary) << "// mine\r\n" << settings;
            std::ofstream(m_elsewhere / "my.cfg.tmp", std::ios::binary) << kMine;
            fs::remove(game / "config.cfg");
            fs::rename(game / "Actions.cfg", m_elsewhere / "Actions.cfg");
            // Lines 12 to 15, none of which the game uses.
            std::ofstream(m_elsewhere / "Actions.cfg", std::ios::binary | std::ios::app)
                << "jump;J;J;false\r\njust words\r\nwarp;W;Nowhere;false\r\ncamera;C;V;false\r\n";
            fs::last_write_time(m_elsewhere / "Actions.cfg", m_yesterday);
            fs::create_symlink("../elsewhere/my.cfg", game / "config.cfg");
            fs::create_symlink(m_elsewhere / "Actions.cfg", game / "Actions.cfg");
        };
        GameTest::SetUp();
    }

    // The links are as the player made them, and their targets hold what
    // the run wrote; the bindings' file keeps its date unless the run bound
    // a key. The player's file beside the settings stays byte for byte, and
    // the writes left nothing beside them.
    void CheckLinks(bool bound)
    {
        const auto read = [](const fs::path& file) {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        EXPECT_EQ(fs::read_symlink(m_game.Game() / "config.cfg"), "../elsewhere/my.cfg");
        EXPECT_EQ(fs::read_symlink(m_game.Game() / "Actions.cfg"), m_elsewhere / "Actions.cfg");
        const std::string settings = read(m_elsewhere / "my.cfg");
        EXPECT_EQ(settings.rfind("// mine\r\n", 0), 0u) << settings;
        EXPECT_GE(ConfigValue(settings, "musicVolume"), 0.0) << settings;
        EXPECT_EQ(kve2e::BoundKey(read(m_elsewhere / "Actions.cfg"), "fire"), bound ? "F" : "Space");
        EXPECT_EQ(fs::last_write_time(m_elsewhere / "Actions.cfg") == m_yesterday, !bound);
        EXPECT_EQ(read(m_elsewhere / "my.cfg.tmp"), kMine);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_elsewhere))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Actions.cfg", "my.cfg", "my.cfg.tmp"}));
    }

    static constexpr const char* kMine = "the player's own \xE7\xE0\xEC\xE5\xF2\xEA\xE8\r\n";

    fs::path m_elsewhere;
    const fs::file_time_type m_yesterday = fs::file_time_type::clock::now() - std::chrono::hours(24);
};

// The menus, then at the main menu taps and a click of no length (a quick
// tap, a touchpad's click), each of which acts: the click on "exit" ends
// the game.
TEST_F(E2E, MenusSetUpAProfileAndQuit)
{
    PlayMenus();
    if (HasFatalFailure()) return;
    QuickTaps();
    if (HasFatalFailure()) return;
    ClickExit();
    CheckMenuFiles();
    CheckLinks(true);
    CheckClean();
}

// Another X client destroys the main window under the main menu: the game
// ends as on a close, with status 0 and its settings written, and no X error.
// A named pipe put at Actions.cfg while the game runs is left as it is at
// the close, and told.
TEST_F(E2E, WindowDestroyedFromOutsideEndsTheGame)
{
    WaitForIntro();
    if (HasFatalFailure()) return;
    Show("menu", "mainmenu");
    const fs::path bindings = m_game.Game() / "Actions.cfg";
    fs::remove(bindings);
    ASSERT_EQ(::mkfifo(bindings.c_str(), 0644), 0);
    ASSERT_EQ(ConfigValue(m_game.Read("config.cfg"), "musicVolume"), -1) << "config.cfg written before the end";
    // The lines the game does not use are told as the game starts, once
    // each, by their numbers, in the order of the file, in one message.
    const std::string told =
        "kirvalest: Actions.cfg: line 12 binds \"jump\", no action of the game; line 13 is no binding "
        "(action;label;key;kind): not read; line 14 binds \"warp\", no action of the game, and names \"Nowhere\", "
        "no key the game knows; line 15 binds camera again: not read; the file keeps the lines as they stand\n";
    const std::string started = m_game.Output();
    EXPECT_NE(started.find(told), std::string::npos) << started;
    EXPECT_EQ(started.find(told), started.rfind(told)) << started;
    ASSERT_TRUE(m_game.DestroyWindow());
    EXPECT_EQ(m_game.WaitExit(60), 0) << "the game did not end on its window's destruction with status 0";
    EXPECT_GE(ConfigValue(m_game.Read("config.cfg"), "musicVolume"), 0.0) << "config.cfg not written";
    EXPECT_EQ(ConfigValue(m_game.Read("config.cfg"), "screenWidth"), 1024);
    EXPECT_EQ(m_game.Output().find("X Error"), std::string::npos);
    EXPECT_EQ(m_game.Output().find(told), m_game.Output().rfind(told)) << "told again at the end";
    EXPECT_TRUE(fs::is_fifo(bindings)) << "the pipe at Actions.cfg was not left as it was";
    EXPECT_NE(m_game.Output().find("Actions.cfg is a named pipe, not a file the game can write: it is left as it is"),
              std::string::npos)
        << m_game.Output();
    fs::remove(bindings);
    fs::create_symlink(m_elsewhere / "Actions.cfg", bindings);
    CheckLinks(false);
    CheckClean();
}

// An object's record in a level file: its name, then its place.
std::string Record(std::string name, float x, float y)
{
    for (const float f : {x, y})
        name.append(reinterpret_cast<const char*>(&f), sizeof f);
    return name;
}

// A body on the ground: its middle, its forward (a unit direction) and its
// half length and half width.
struct Flat {
    double x, y, fx, fy, length, width;
};

// How far two bodies stand apart: the widest gap between their shadows on
// the directions of their four sides, less than 0 by as much as they
// overlap.
double Gap(const Flat& a, const Flat& b)
{
    double widest = -1e9;
    for (const auto& [ux, uy] : {std::pair(a.fx, a.fy), std::pair(-a.fy, a.fx), std::pair(b.fx, b.fy),
                                 std::pair(-b.fy, b.fx)}) {
        const auto extent = [ux, uy](const Flat& f) {
            return f.length * std::fabs(ux * f.fx + uy * f.fy) + f.width * std::fabs(-ux * f.fy + uy * f.fx);
        };
        widest = std::max(widest, std::fabs((a.x - b.x) * ux + (a.y - b.y) * uy) - extent(a) - extent(b));
    }
    return widest;
}

// What the fighters' scripts saw, frame by frame, as they kept the car (2
// long and 1 wide each way from its middle, wheels and all) and the
// fighters (1.6 and 1) apart, the bodies as each frame before left them:
// once play has begun the bodies never overlap deeper than 0.3, a wreck's
// first frames too, and a script pushes the car (its speed or its place)
// only where they touch in that frame or the next two (a push readies the
// car for where the fighter will be at the frame's end). The drive meets a
// fighter or a wreck.
void CheckContacts(const kve2e::GameRun& game)
{
    double nearestFighter = 1e9, nearestWreck = 1e9, farthestPush = -1e9;
    int pushes = 0;
    for (const std::string fighter : {"fighter1", "fighter2"}) {
        SCOPED_TRACE(fighter);
        std::stringstream lines(game.Read("e2e/" + fighter + ".contact"));
        struct Frame {
            int shot, wreck, pushed;
            double gap;
        };
        std::vector<Frame> frames;
        std::string line;
        while (std::getline(lines, line)) {
            Frame frame{};
            Flat car{0, 0, 0, 0, 2.0, 1.0}, body{0, 0, 0, 0, 1.6, 1.0};
            std::istringstream fields(line);
            fields >> frame.shot >> frame.wreck >> frame.pushed >> car.x >> car.y >> car.fx >> car.fy >> body.x >>
                body.y >> body.fx >> body.fy;
            ASSERT_TRUE(fields) << line;
            for (Flat* flat : {&car, &body}) {
                const double length = std::hypot(flat->fx, flat->fy);
                ASSERT_GT(length, 0.0) << line;
                flat->fx /= length;
                flat->fy /= length;
            }
            frame.gap = Gap(car, body);
            frames.push_back(frame);
        }
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Frame& frame = frames[i];
            if (frame.shot) continue;
            EXPECT_GT(frame.gap, -0.3) << "the car went into the fighter, frame " << i
                                       << (frame.wreck ? " (a wreck)" : "");
            double& met = frame.wreck ? nearestWreck : nearestFighter;
            met = std::min(met, frame.gap);
            double nearest = frame.gap;
            for (std::size_t j = i + 1; j < std::min(i + 3, frames.size()); ++j)
                nearest = std::min(nearest, frames[j].gap);
            if (frame.pushed) {
                ++pushes;
                farthestPush = std::max(farthestPush, nearest);
                EXPECT_LE(nearest, 0.05) << "the car was pushed " << frame.gap << " away from the fighter, frame " << i
                                         << (frame.wreck ? " (a wreck)" : "");
            }
        }
    }
    std::printf("the car came within %.3f of a fighter, %.3f of a wreck; %d frames pushed it, the bodies within "
                "%.3f of each other in each\n",
                nearestFighter, nearestWreck, pushes, farthestPush);
    EXPECT_LE(std::min(nearestFighter, nearestWreck), 0.0) << "the drive never met a fighter or a wreck";
}

// What the game logged of the first mission's pay: the kills' messages, the
// crates the player broke, and the steps of the money the HUD was told of
// from the mission's start to the next one's: each a kill's 250, a bonus's
// 100 or the win's 500, any other step kept as it reads. And the frames a
// second of play.
struct Paid {
    int kills = 0, crates = 0, bonuses = 0, killSteps = 0, winSteps = 0;
    std::vector<std::string> odd;
    double frameRate = 0;
};
Paid MissionPaid(const kve2e::GameRun& game)
{
    Paid paid;
    // "Враг уничтожен! +250" in the game's Windows-1251.
    paid.kills = game.Count("game_interface",
                            "show_message\t\xC2\xF0\xE0\xE3 \xF3\xED\xE8\xF7\xF2\xEE\xE6\xE5\xED! +250");
    const std::string crates = game.Read("e2e/crates.log");
    paid.crates = int(std::count(crates.begin(), crates.end(), '\n'));
    double money = -1;
    int starts = 0;
    for (const std::string& line : game.Commands("gamemenu")) {
        if (line.rfind("set_money\t", 0) == 0) {
            if (++starts > 1) break;
            money = std::atof(line.c_str() + 10);
        } else if (line.rfind("change_money\t", 0) == 0 && starts == 1) {
            const double now = std::atof(line.c_str() + 13);
            const long step = std::lround(now - money);
            money = now;
            if (step == 250)
                ++paid.killSteps;
            else if (step == 100)
                ++paid.bonuses;
            else if (step == 500)
                ++paid.winSteps;
            else
                paid.odd.push_back(line);
        }
    }
    const double seconds = game.LevelSeconds();
    std::stringstream frames(game.Read("e2e/frames.log"));
    int count = 0;
    for (std::string state, dt; frames >> state >> dt;)
        count += state == "level";
    paid.frameRate = seconds > 0 ? count / seconds : 0;
    return paid;
}

// The mission's copy of the game: a fighter's kill and a broken crate always
// leave a bonus, and it is money (the mission file's first two lines); the
// first crate stands on the line the car drives (the level's own crates
// stand beside the road), where its fire or the car itself breaks it; the
// fighters drive at half their speed. Below 20 frames a second (a
// sanitized build) the car's world runs slower than the fighters', which
// would then keep ahead of it out of the gun's reach.
class E2EFight : public kve2e::GameTest {
protected:
    void SetUp() override
    {
        m_game.prepare = [this](const std::filesystem::path& game) {
            const std::filesystem::path level = game / "Data" / "Levels" / "level1.lvl";
            // At half their speed the fighters drive half as far during the
            // opening: they start half that way nearer, so that play still
            // begins with them a few and some 26 to 28 units ahead of the car.
            m_slowed = kve2e::ReplaceInFile(level, Record("fight_buggy1,1.5,3,1.6", -190.47f, -75.27f),
                                            Record("fight_buggy1,1.5,3,0.8", -134.3f, -109.87f)) &&
                       kve2e::ReplaceInFile(level, Record("fight_buggy2,1.5,-3,1.6", -177.36f, -91.55f),
                                            Record("fight_buggy2,1.5,-3,0.8", -115.4f, -110.0f));
            m_crateMoved =
                kve2e::ReplaceInFile(level, Record("crate_a", 10, -124), Record("crate_a", 10, -109));
            const std::filesystem::path mission = game / "Data" / "Levels" / "level1.mis";
            std::string text;
            {
                std::ifstream in(mission, std::ios::binary);
                text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            m_prepared = true;
            for (const char* bonus : {" 50 bonus_money,60;bonus_time,40", " 40 bonus_money,50;bonus_time,50"}) {
                const std::size_t at = text.find(bonus);
                if (at == std::string::npos) {
                    m_prepared = false;
                    continue;
                }
                text.replace(at, std::strlen(bonus), " 1000 bonus_money,100");
            }
            std::ofstream(mission, std::ios::binary | std::ios::trunc) << text;
        };
        GameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(m_prepared) << "the mission file's bonus lines are not what they were";
        ASSERT_TRUE(m_slowed) << "the level's fighters are not what they were";
        ASSERT_TRUE(m_crateMoved) << "the level's first crate is not where it was";
    }

    bool m_prepared = false, m_slowed = false, m_crateMoved = false;
};

// Level 1 won by driving it, fighting the fighters as they come: a fighter
// killed at least (its message reads "Враг уничтожен! +250"), and whatever
// crates and money bonuses the drive met on its way, each paid as the game
// logged it, at whatever frame rate the machine gives. Played again
// ("Снова", then left from the pause), the HUD counts that mission's kills,
// none at its start, and shows the money in whole units. After a restart
// the profile has the money and the points the results said the mission
// paid, on top of what it had.
TEST_F(E2EFight, MissionWonByDriving)
{
    PlayMenus();
    if (HasFatalFailure()) return;
    PlayMission("fight");
    if (HasFatalFailure()) return;
    const std::string paidMoney = LastText("results", "money"), paidPoints = LastText("results", "points");
    const int money = std::atoi(paidMoney.c_str()), points = std::atoi(paidPoints.c_str());
    // The lines of the kills the HUD showed, each mission's first among them.
    const auto killsShown = [&] {
        const std::string texts = "\n" + m_game.Read("e2e/game_interface.texts");
        int lines = 0;
        for (std::size_t at = texts.find("\nkills\t"); at != std::string::npos;
             at = texts.find("\nkills\t", at + 1))
            ++lines;
        return lines;
    };
    const int shown = killsShown();
    PlayAgain();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(m_game.WaitUntil([&] { return killsShown() > shown; }, 60)) << "the HUD shows no kills";
    EXPECT_EQ(LastText("game_interface", "kills"), "00000") << "the last mission's kills";
    EXPECT_EQ(LastText("game_interface", "money"), std::to_string(500 + money));
    PauseAndLeave();
    if (HasFatalFailure()) return;
    Quit();
    CheckMenuFiles(2);
    CheckMissionLogs(true);
    CheckContacts(m_game);
    // The driver steered with both keys on its way round.
    EXPECT_GE(m_game.Count("jeep", "key_action\tleft,1"), 1);
    EXPECT_GE(m_game.Count("jeep", "key_action\tright,1"), 1);
    CheckClean();
    if (HasFatalFailure()) return;

    // What the mission paid, from what the game logged in it: 500 money and
    // points for the win, 250 each a kill (its message), 10 points a crate
    // the player broke (the crates' log) and 100 money a bonus picked up.
    // Each change of the money the HUD was told of is a kill's, a bonus's
    // or the win's.
    const Paid paid = MissionPaid(m_game);
    std::printf("the drive met %d kills, %d crates broken and %d bonuses, at %.1f frames a second\n", paid.kills,
                paid.crates, paid.bonuses, paid.frameRate);
    EXPECT_GE(paid.kills, 1) << "no kill, or its message does not read";
    EXPECT_EQ(paid.odd, std::vector<std::string>{}) << "money changes that are no kill, bonus or win";
    EXPECT_EQ(paid.killSteps, paid.kills) << "kills paid, against their messages";
    EXPECT_EQ(paid.winSteps, 1);
    EXPECT_EQ(points, 500 + 250 * paid.kills + 10 * paid.crates) << "points " << paidPoints;
    EXPECT_EQ(money, 500 + 250 * paid.kills + 100 * paid.bonuses) << "money " << paidMoney;

    // The restart: the profile's money is the 500 the launcher left and what
    // the mission paid; its points are the save's.
    RestartToMainMenu();
    if (HasFatalFailure()) return;
    OpenProfiles();
    if (HasFatalFailure()) return;
    LoadSlot(1);
    EXPECT_EQ(LastText("profile", "current"), "PILOT7");
    EXPECT_EQ(LastText("profile", "money"), std::to_string(500 + money));
    Save save;
    ASSERT_TRUE(ReadSave(m_game.Read("DATA/Saves/save0.sav"), save));
    EXPECT_EQ(save.points, points);
    Leave("profile");
    Quit();
    CheckClean();
}

// The demo with weapons rows of every kind holding zero, tiny and huge
// numbers, and rows that spawn themselves, all spawned beside the car again
// and again, and a tempo of 1e30 asked for ten frames (held to 100): the
// game keeps running frames within its memory, says why on
// KIRVALEST_TRACE=data, and closes on the window manager's request. Its
// player reads the captions first: the fighters wait with the last intro
// shot; then the car stands, and the fighters fire at it only from within
// the player's reach.
// The fighters start 70 units farther back along their paths, up the
// straight before the corner behind the car: play then begins with them
// some 45 and 60 units behind the standing car, and they pass it after the
// opening, at any frame rate, rather than during it.
class E2EHostile : public kve2e::GameTest {
protected:
    void SetUp() override
    {
        m_game.prepare = [this](const std::filesystem::path& game) {
            std::ifstream rows(std::filesystem::path(KV_E2E_DATA) / "hostile_weapons.dat", std::ios::binary);
            std::ofstream(game / "Data" / "weapons.dat", std::ios::binary | std::ios::app) << "\n" << rows.rdbuf();
            const std::filesystem::path level = game / "Data" / "Levels" / "level1.lvl";
            m_behind = kve2e::ReplaceInFile(level, Record("fight_buggy1,1.5,3,1.6", -190.47f, -75.27f),
                                            Record("fight_buggy1,1.5,3,1.6", -200.0f, -6.96f)) &&
                       kve2e::ReplaceInFile(level, Record("fight_buggy2,1.5,-3,1.6", -177.36f, -91.55f),
                                            Record("fight_buggy2,1.5,-3,1.6", -200.0f, -27.95f));
        };
        GameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(m_behind) << "the level's fighters are not what they were";
    }

    bool m_behind = false;
};

TEST_F(E2EHostile, HostileWeaponsRowsKeepTheGameRunning)
{
    constexpr std::uint64_t MEMORY_LIMIT = std::uint64_t(1536) << 20;
    PlayMenus();
    if (HasFatalFailure()) return;
    EnterLevel(false, false, true);
    if (HasFatalFailure()) return;

    // The fighters stood where they were while the last intro shot waited
    // (for frames on end before the key), and drive once play has begun.
    struct Place {
        int shot = 0;
        double x = 0, y = 0;
    };
    const auto places = [this](const std::string& fighter) {
        std::vector<Place> seen;
        std::stringstream lines(m_game.Read("e2e/" + fighter + ".pos"));
        for (Place place; lines >> place.shot >> place.x >> place.y;)
            seen.push_back(place);
        return seen;
    };
    for (const std::string fighter : {"fighter1", "fighter2"}) {
        SCOPED_TRACE(fighter);
        const std::vector<Place> seen = places(fighter);
        const auto last =
            std::find_if(seen.rbegin(), seen.rend(), [](const Place& p) { return p.shot == 1; });
        ASSERT_NE(last, seen.rend()) << "no frame of the intro shots";
        const Place waited = *last;
        int held = 0;
        for (auto it = last; it != seen.rend() && it->shot == 1 && it->x == waited.x && it->y == waited.y;
             ++it)
            ++held;
        EXPECT_GE(held, 10) << "the fighter drove on while the last shot waited";
        EXPECT_TRUE(m_game.WaitUntil(
            [&] {
                const std::vector<Place> now = places(fighter);
                return std::any_of(now.begin(), now.end(), [&](const Place& p) {
                    return p.shot == 0 && std::hypot(p.x - waited.x, p.y - waited.y) > 1.0;
                });
            },
            60))
            << "the fighter stands once play has begun";
    }
    // The car stands where the opening left it, and the fighters drive on
    // past it: a fighter fires at it, only from in front of it and within
    // the player's reach, and not in the first second and a half of play;
    // no hit counts then either (every shot and hit of the run is looked at
    // once the game has ended).
    struct FighterShot {
        double distance = 0, off = 0, played = 0;
    };
    const auto shots = [this] {
        std::vector<FighterShot> fired;
        for (const std::string fighter : {"fighter1", "fighter2"}) {
            std::stringstream lines(m_game.Read("e2e/" + fighter + ".shots"));
            std::string name;
            for (FighterShot shot; lines >> name >> shot.distance >> shot.off >> shot.played;)
                fired.push_back(shot);
        }
        return fired;
    };
    EXPECT_TRUE(m_game.WaitUntil([&] { return !shots().empty(); }, 60))
        << "no fighter fired at the standing car";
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
    EXPECT_TRUE(m_game.WaitWithinFrames(
        [&] {
            most = std::max(most, m_game.ResidentBytes());
            return logged("temp\t1e30\t100\n");
        },
        100))
        << "the tempo was not held to 100";
    ASSERT_TRUE(watch([&] { return logged("temp\t1\n"); }, 120)) << "no frame ended at the tempo held";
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
    for (const FighterShot& shot : shots()) {
        EXPECT_LE(shot.distance, 15.0) << "a fighter fired from beyond the player's reach";
        EXPECT_LE(shot.off, 45.5) << "a fighter fired from beside or behind the car";
        EXPECT_GE(shot.played, 1.5) << "a fighter fired in the first moment of play";
    }
    std::stringstream hits(m_game.Read("e2e/jeep.hits"));
    for (double played = 0, damage = 0; hits >> played >> damage;)
        EXPECT_GE(played, 1.5) << "a hit of " << damage << " counted in the first moment of play";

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

// The timer run's copy of the game: the first checkpoint's timer is 20 s
// instead of 90, and the sky keeps the light it starts with. The level counts
// at most a tenth of a second of its timers a frame, so the timer's end
// comes after 200 frames of play at the least, however fast the game runs;
// and a loaded machine, whose frames are long and few, would otherwise see
// the day go by and the pictures of play grow dark before the car moves.
class E2EShortTimer : public kve2e::GameTest {
protected:
    void SetUp() override
    {
        m_game.prepare = [this](const std::filesystem::path& game) {
            m_prepared = kve2e::ReplaceInFile(game / "Data" / "Levels" / "level1.lvl", "chk01_flag,90,8",
                                              "chk01_flag,20,8") &&
                         kve2e::ReplaceInFile(game / "Data" / "Clouds" / "skyscape1.txt", "timescale 1",
                                              "timescale 0");
        };
        GameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(m_prepared) << "the level's first checkpoint or the sky's time scale is not where it was";
    }

    bool m_prepared = false;
};

// The mission played until its first checkpoint's timer runs out, the
// failure shown (no HUD over its closing shot, and a message that was up
// as it started in the letterbox's top bar); "Снова" starts it again with its clock at 0, and Escape
// pauses it there before Enter leaves it for the main menu. Nothing is
// entered in the best times, and the profile's save still counts no race.
TEST_F(E2EShortTimer, MissionLostToTheTimerThenPlayedAgainAndPaused)
{
    PlayMenus();
    if (HasFatalFailure()) return;
    PlayMission("timeout");
    if (HasFatalFailure()) return;

    PlayAgain();
    if (HasFatalFailure()) return;
    std::map<int, std::vector<double>> clocks = Clocks();
    ASSERT_EQ(clocks.size(), 2u);
    EXPECT_GT(*std::max_element(clocks[1].begin(), clocks[1].end()), 5.0);
    EXPECT_LT(*std::min_element(clocks[2].begin(), clocks[2].end()), 0.5) << "the clock went on from the last mission";

    PauseAndLeave("e2e_pause.png");
    if (HasFatalFailure()) return;
    Quit();
    CheckMissionLogs(false);
    CheckClean();
}

// Three profiles, each in a slot of its own (the third's name and Enter
// typed in one burst, while the game could not draw a frame), and a fourth
// that finds none; the second plays a mission (its waiting intro shot let
// go by a left click, clicks in play reaching no menu; left from the pause:
// its end saves the profile whatever it was). The others' saves stay as they were, and after a restart
// all three load from their slots with their money; the third's file, cut
// short while the game was closed, is set aside whole and the screen says
// so. The profile that played is chosen again at the restart.
TEST_F(E2E, ProfilesKeepTheirSlotsOverAMissionAndARestart)
{
    PlayMenus();
    if (HasFatalFailure()) return;
    // The profile screen with PILOT7 created: two more, and a fourth that
    // finds no free slot. The name box takes capitals only.
    OpenProfiles();
    if (HasFatalFailure()) return;
    CreateProfile("Boris", "profile_created");
    CreateProfile("Vera", "profile_created", true);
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
    LoadSlot(2);
    EXPECT_EQ(LastText("profile", "current"), "BORIS");
    EXPECT_EQ(LastText("profile", "money"), "1500");
    Leave("profile");
    if (HasFatalFailure()) return;

    // BORIS plays: a burst of fire at the crates ahead, then the pause and
    // the way out.
    EnterLevel(false, true);
    if (HasFatalFailure()) return;
    ClickInPlay();
    m_game.Hold("f", 20);
    PauseAndLeave();
    if (HasFatalFailure()) return;
    Quit();
    Save played;
    ASSERT_TRUE(ReadSave(m_game.Read("DATA/Saves/save1.sav"), played));
    EXPECT_EQ(played.profile, "BORIS");
    EXPECT_EQ(played.races, 1);
    EXPECT_EQ(m_game.Read("DATA/Saves/save0.sav"), first) << "the first profile's save changed";
    EXPECT_EQ(m_game.Read("DATA/Saves/save2.sav"), third) << "the third profile's save changed";
    CheckClean();
    if (HasFatalFailure()) return;

    // The played profile's car file with CR LF line ends and a line of the
    // player's: the start that chooses it writes nothing.
    std::string boris = m_game.Read("DATA/Saves/save1.car");
    for (std::size_t at = boris.find('\n'); at != std::string::npos; at = boris.find('\n', at + 2))
        boris.replace(at, 1, "\r\n");
    boris = "# BORIS's car\r\n" + boris;
    std::ofstream(m_game.Find("DATA/Saves/save1.car"), std::ios::binary | std::ios::trunc) << boris;

    // The third profile's file cut short, as a disk may leave it.
    const std::string vera = m_game.Read("DATA/Saves/save2.car");
    ASSERT_NE(vera.find("profile=VERA\n"), std::string::npos) << vera;
    const std::string damaged = vera.substr(0, vera.size() / 2);
    std::ofstream(m_game.Find("DATA/Saves/save2.car"), std::ios::binary | std::ios::trunc) << damaged;

    // A restart: each slot's profile loads with its money.
    RestartToMainMenu();
    if (HasFatalFailure()) return;
    OpenProfiles();
    if (HasFatalFailure()) return;
    // The profile played last is chosen again at the start, and its car
    // file stays byte for byte.
    EXPECT_EQ(LastText("profile", "current"), "BORIS");
    EXPECT_EQ(m_game.Read("DATA/Saves/save1.car"), boris) << "the start wrote the car file";
    for (int slot = 1; slot <= 3; ++slot) {
        LoadSlot(slot, slot - 1);
        EXPECT_EQ(LastText("profile", "slot" + std::to_string(slot)), slots[std::size_t(slot - 1)].second);
        EXPECT_EQ(LastText("profile", "current"), slots[std::size_t(slot - 1)].second);
        // The money comes back as it was kept: the starting 1,500, less the
        // launcher that PILOT7 bought (1,000); points (a crate broken while
        // the mission ran pays a few) stay the save's and are no money.
        const int spent = slot == 1 ? 1000 : 0;
        EXPECT_EQ(LastText("profile", "money"), std::to_string(1500 - spent));
        EXPECT_EQ(LastText("profile", "message"), slot == 3 ? "=profile_kept_bad" : "=profile_loaded");
    }
    EXPECT_EQ(m_game.Read("DATA/Saves/save2.car.bad"), damaged);
    EXPECT_NE(m_game.Read("DATA/Saves/save2.car").find("profile=VERA\nmoney=1500\n"), std::string::npos);
    Leave("profile");
    Quit();
    CheckClean();
}

} // namespace
