// The game database's data files, texts, prices and per-race state.
#include "Core/PDatorManager.h"
#include "Level/PLevel.h"
#include "Level/PGameData.h"
#include "Platform/System/System.h"
#include "Platform/System/Trace.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <functional>

namespace {

// Tests the game database class CPGameData against fixture folders, checking what each loader or
// helper leaves in the database's fields. Each test switches the working directory with a scoped
// change, so the loaders' relative file names resolve inside one fixture. It then builds a fresh
// database, which is reachable through GetGameData only while it lives. Several tests call loaders
// in sequence on one object and rely on what the earlier call left behind. Process-wide settings
// such as g_nCamSpeed and the trace categories are saved and restored, so later tests start from
// the same state.
std::filesystem::path Fixture(const char* name) { return kvtest::DataDir() / "gamedata" / name; }

// A level that holds fixed source points.
// A level holding two source points.
class StubLevel : public CPLevel {
public:
    // While an instance exists, LoadMissionInfo places enemy sources at these named points. A
    // source line naming any other point is skipped, as the mission test shows.
    StubLevel() { sourcePositions = {{"src_a", {1, 2, 3}}, {"src_b", {4, 5, 6}}}; }
};

// SuperWeapon is set to "smart" only for a positive count. So Car("mgun", "", "", -3) keeps the
// count -3 with no smart bomb, which matches what the shop loader is expected to produce.
CarInfo Car(std::string w1, std::string w2, std::string w3, int smartBombs = 0)
{
    CarInfo car;
    car.Weapon1 = std::move(w1);
    car.Weapon2 = std::move(w2);
    car.Weapon3 = std::move(w3);
    car.SuperWeaponCount = smartBombs;
    car.SuperWeapon = smartBombs > 0 ? "smart" : "";
    return car;
}

TEST(GameData, StartValuesAndTheGlobalPointer)
{
    // No database exists yet, so the global must be null. It holds the object's address during the
    // inner scope and is null again once the object is destroyed.
    EXPECT_EQ(GetGameData(), nullptr);
    {
        CPGameData data;
        EXPECT_EQ(GetGameData(), &data);
        EXPECT_EQ(data.RaceClock, 0.0f);
        EXPECT_EQ(data.NumRounds, 1);
        for (float c : data.Coefficients)
            EXPECT_EQ(c, 1.0f);
        EXPECT_EQ(data.CurrentMission, 1);
        EXPECT_EQ(data.NumRacesPassed, 1);
        EXPECT_EQ(data.SaveSlot, -1);
        EXPECT_EQ(data.PanelFactor, -1);
        EXPECT_EQ(data.PlayerType, 0);
        // Twenty zeroed slots is the baseline that Clear restores and that SetRoundStartTime grows
        // past.
        EXPECT_EQ(data.RoundStartTimes, std::vector<float>(20, 0.0f));
        for (const auto& table : data.ScoreTables)
            for (const ScoreRecord& r : table) {
                EXPECT_EQ(r.Name, "");
                EXPECT_EQ(r.Minutes, 999);
                EXPECT_EQ(r.Seconds, 0);
                EXPECT_EQ(r.Hundredths, 0);
            }
    }
    EXPECT_EQ(GetGameData(), nullptr);
}

TEST(GameData, TableFilesAsWritten)
{
    // The loaders open files by relative name, so the working directory alone chooses which
    // fixture is read.
    kvtest::ScopedChdir cd(Fixture("tables"));
    CPGameData data;
    // Kills is preset to a nonzero value to prove that LoadTables resets it.
    data.Kills = 9;
    EXPECT_TRUE(data.LoadTables());
    EXPECT_EQ(data.Kills, 0);

    // A short line: missing numbers read 0, missing texts empty.
    const WeaponInfo& shortLine = data.Weapons.at("short");
    EXPECT_EQ(shortLine.NameKey, "w_short");
    EXPECT_EQ(shortLine.Price, 150);
    EXPECT_EQ(shortLine.Rounds, 0);
    EXPECT_EQ(shortLine.FireRate, 0.0f);
    EXPECT_EQ(shortLine.DescriptionKey, "");
    // A repeated name: the later record in the map, both in the list.
    EXPECT_EQ(data.Weapons.at("mgun").NameKey, "w_mgun_b");
    // The list keeps every record in file order, including both "mgun" rows, while the map keeps
    // only the last one read under each name.
    ASSERT_EQ(data.WeaponList.size(), 4u);
    EXPECT_EQ(data.WeaponList[1].first, "mgun");
    EXPECT_EQ(data.WeaponList[2].first, "mgun");
    const WeaponInfo& full = data.WeaponList[1].second;
    EXPECT_EQ(full.NameKey, "w_mgun");
    EXPECT_EQ(full.Price, 100);
    EXPECT_EQ(full.ShotsPerVolley, 1);
    EXPECT_EQ(full.StatA, 10.5f);
    EXPECT_EQ(full.StatB, 2);
    EXPECT_EQ(full.LaunchValue, 1.25f);
    EXPECT_EQ(full.StatC, 3.5f);
    EXPECT_EQ(full.Rounds, 400);
    EXPECT_EQ(full.FireRate, 8.0f);
    EXPECT_EQ(full.StatD, 0.5f);
    EXPECT_EQ(full.DescriptionKey, "w_mgun_desc");
    EXPECT_EQ(full.StatE, 7);
    // Quotes keep a separator inside a field.
    EXPECT_EQ(data.WeaponList[3].first, "q;uoted");

    // The field present says whether the key is stored in Texts at all. The field text is what
    // GetText returns, which is empty both for an empty value and for an absent key.
    struct TextCase {
        const char* key;
        bool present;
        const char* text;
    };
    const TextCase texts[] = {
        {"bare key", true, ""},         // no "~": the whole line is the key
        {"one", true, "\xce\xe4\xe8\xed"}, // Windows-1251 bytes pass unchanged
        {"two", true, "first"},         // a third field is dropped
        {"twice", true, "new"},         // the later line wins
        {"cut", false, ""},             // a line with a comment never arrives
        {"quoted", true, "a ~ b"},
        {" ", true, " "},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(c.key);
        // The count is taken before GetText, so it sees the table as the loader left it and not as
        // a lookup may have changed it.
        EXPECT_EQ(data.Texts.count(c.key) == 1, c.present);
        EXPECT_EQ(data.GetText(c.key), c.text);
    }

    CarInfo second;
    second.Weapon2 = "mgun";
    second.Equipment1 = "eq1";
    second.Equipment2 = "eq2";
    second.Bumper = "bump";
    second.Engine = "eng";
    second.Armor = "arm";
    second.Mine = "mine";
    // The expected shop rows in file order are: two smart bombs; a car with only Weapon2 plus all
    // equipment slots; a negative count; and no count.
    const CarInfo shop[] = {Car("mgun", "", "", 2), second, Car("mgun", "", "", -3), Car("mgun", "", "")};
    ASSERT_EQ(data.ShopCars.size(), std::size(shop));
    for (std::size_t i = 0; i < std::size(shop); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(data.ShopCars[i], shop[i]);
    }
    EXPECT_EQ(data.ShopCars[2].SuperWeapon, ""); // a negative count keeps its number, no smart bomb
}

TEST(GameData, PlayerFiles)
{
    CarInfo eightLines;
    eightLines.Weapon1 = "mgun";
    eightLines.Weapon3 = "w3";
    eightLines.Mine = "mine";
    eightLines.Armor = "armour";
    eightLines.Bumper = "bumper";
    eightLines.Engine = "engine";
    eightLines.SuperWeapon = "smart";
    CarInfo nineNone;
    nineNone.Weapon1 = "mgun";
    nineNone.SuperWeapon = "smart";
    nineNone.Equipment1 = "eq1";
    nineNone.Equipment2 = "eq2";
    struct Case {
        const char* folder;
        CarInfo expected;
        bool read;
    };
    const Case cases[] = {
        {"tables", eightLines, true},   // count 0, equipment empty
        {"player9none", nineNone, true}, // line 9 "none" reads as 0
        {".", CarInfo{}, false},        // no file: an empty set-up is still committed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        kvtest::ScopedChdir cd(Fixture(c.folder));
        CPGameData data;
        // Both slots start with a non-empty car, so each case shows that LoadPlayer overwrites
        // both of them. This holds even when the file is absent and the call returns false.
        data.EditedCar = data.ActiveCar = Car("old", "old", "old", 1);
        EXPECT_EQ(data.LoadPlayer(), c.read);
        EXPECT_EQ(data.EditedCar, c.expected);
        EXPECT_EQ(data.ActiveCar, c.expected);
    }
}

TEST(GameData, Difficulty)
{
    kvtest::ScopedChdir cd(Fixture("tables"));
    // LoadDifficulty reads this process-wide setting, so it is saved here and restored at the end.
    const std::int32_t savedSetting = g_nCamSpeed;
    struct Case {
        int setting;
        bool difficult;
        std::array<float, 4> expected;
    };
    // Only setting 2 combined with Difficult gives all ones; every other combination takes the
    // file's values. If the file holds 1 2 3 4, the second value lands in entry 2 and the third in
    // entry 1, giving {1, 3, 2, 4}.
    const Case cases[] = {
        {0, false, {1, 3, 2, 4}}, // lines 1-4 go to entries 0, 2, 1, 3
        {0, true, {1, 3, 2, 4}},
        {2, false, {1, 3, 2, 4}},
        {2, true, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << " " << c.difficult);
        CPGameData data;
        // A preset of 7 shows up in the result if the loader leaves any entry untouched.
        data.Coefficients = {7, 7, 7, 7};
        g_nCamSpeed = c.setting;
        data.Difficult = c.difficult;
        data.LoadDifficulty();
        EXPECT_EQ(data.Coefficients, c.expected);
    }
    g_nCamSpeed = 0;
    // This folder has no coeff.dat, so the call must keep the preset values.
    kvtest::ScopedChdir empty(Fixture("player9none"));
    CPGameData data;
    data.Coefficients = {7, 7, 7, 7};
    data.LoadDifficulty(); // no file: the values stay
    EXPECT_EQ(data.Coefficients, (std::array<float, 4>{7, 7, 7, 7}));
    g_nCamSpeed = savedSetting;
}

TEST(GameData, MissionInformation)
{
    kvtest::ScopedChdir cd(Fixture("tables"));
    CPGameData data;
    // A leftover source shows that loading a mission with no level alive empties EnemySources.
    data.EnemySources["old"].emplace_back();

    data.LoadMissionInfo("nosources.mis");
    ASSERT_EQ(data.Checkpoints.size(), 3u);
    const CheckpointInfo& first = data.Checkpoints[0];
    EXPECT_EQ(first.ParamA, 1.5f);
    EXPECT_EQ(first.ParamB, 2);
    EXPECT_EQ(first.ParamC, 3);
    EXPECT_EQ(first.ParamD, 4);
    // BonusChance is read as a plain number. The enemy types form cumulative bands, 0 to 30 for
    // "jeep" and 30 to 100 for "truck", in the form that DrawWeighted consumes.
    EXPECT_EQ(first.BonusChance, 25);
    ASSERT_EQ(first.EnemyTypes.size(), 2u);
    EXPECT_EQ(first.EnemyTypes[0].Name, "jeep");
    EXPECT_EQ(first.EnemyTypes[0].From, 0);
    EXPECT_EQ(first.EnemyTypes[0].To, 30);
    EXPECT_EQ(first.EnemyTypes[1].Name, "truck");
    EXPECT_EQ(first.EnemyTypes[1].From, 30);
    EXPECT_EQ(first.EnemyTypes[1].To, 100);
    ASSERT_EQ(first.BonusTypes.size(), 1u);
    EXPECT_EQ(data.Checkpoints[2].ParamA, 3.0f);
    EXPECT_TRUE(data.Checkpoints[2].EnemyTypes.empty());
    EXPECT_TRUE(data.EnemySources.empty());

    // Without a level the checkpoints are read and no source is placed.
    data.EnemySources["old"].emplace_back();
    // The file does name sources, yet with no level they are dropped and the stale entry is
    // cleared.
    data.LoadMissionInfo("sources.mis");
    EXPECT_EQ(data.Checkpoints.size(), 1u);
    EXPECT_TRUE(data.EnemySources.empty());

    {
        // The level only has to exist during the load. The placed sources stay in the database
        // after it is destroyed.
        StubLevel level;
        data.LoadMissionInfo("sources.mis");
    }
    ASSERT_EQ(data.EnemySources.size(), 2u);
    const auto& group1 = data.EnemySources.at("1");
    ASSERT_EQ(group1.size(), 2u); // the line naming an unknown point is skipped
    // These values are src_a's position {1, 2, 3}, and src_b supplies the y of 5 checked below.
    EXPECT_EQ(group1[0].Position.x, 1.0f);
    EXPECT_EQ(group1[0].Position.z, 3.0f);
    EXPECT_TRUE(group1[0].Flag);
    EXPECT_EQ(group1[0].Value, 2.5f);
    ASSERT_EQ(group1[0].EnemyTypes.size(), 2u);
    EXPECT_EQ(group1[0].EnemyTypes[1].From, 30);
    EXPECT_EQ(group1[1].Position.y, 5.0f);
    EXPECT_FALSE(group1[1].Flag);
    EXPECT_EQ(data.EnemySources.at("2").size(), 1u);

    // A missing file empties the checkpoints and keeps the sources.
    data.LoadMissionInfo("missing.mis");
    EXPECT_TRUE(data.Checkpoints.empty());
    EXPECT_EQ(data.EnemySources.size(), 2u);
    // A name that climbs out of the data folder is never opened.
    data.LoadMissionInfo("..\\..\\..\\gamedata\\tables\\Data\\Levels\\sources.mis");
    // Checkpoints were already emptied by the missing file, so staying empty shows that the
    // escaping name loaded nothing.
    EXPECT_TRUE(data.Checkpoints.empty());
}

// Under the data trace each table file the game looks for and cannot read is
// told once, with what the game goes on with; files that are read tell
// nothing.
TEST(GameData, TablesNotFoundAreToldWithWhatTakesTheirPlace)
{
    // Only the data category is enabled, so the captured stderr holds just the not-found messages.
    const unsigned traced = plat::g_traceCategories;
    plat::g_traceCategories = plat::kTraceData;
    const std::int32_t savedSetting = g_nCamSpeed;
    g_nCamSpeed = 0;
    // Captures everything written to stderr while the given loads run and returns it as one
    // string.
    auto told = [](const std::function<void()>& load) {
        ::testing::internal::CaptureStderr();
        load();
        return ::testing::internal::GetCapturedStderr();
    };
    {
        kvtest::ScopedChdir cd(Fixture("tables"));
        CPGameData data;
        // Every file exists in this fixture, so none of the three loaders may print anything.
        EXPECT_EQ(told([&] {
                      data.LoadTables();
                      data.LoadDifficulty();
                      data.LoadMissionInfo("nosources.mis");
                  }),
                  "");
    }
    // An empty temporary folder makes every file the loaders look for missing.
    kvtest::TempDir empty;
    kvtest::ScopedChdir cd(empty.Path());
    CPGameData data;
    // The expected text shows that LoadTables itself looks for w_info.dat, player.dat, strings.txt
    // and shop.dat in that order. So the later LoadPlayer call adds nothing, because player.dat
    // was already reported.
    const std::string mark = "kirvalest data: data\\";
    EXPECT_EQ(told([&] {
                  data.LoadTables();
                  data.LoadDifficulty();
                  data.LoadMissionInfo("told-gone.mis");
                  // Told once: not again when the game looks again.
                  data.LoadTables();
                  data.LoadPlayer();
                  data.LoadDifficulty();
                  data.LoadMissionInfo("told-gone.mis");
              }),
              mark + "w_info.dat: needed file not found; in its place: the weapon table as it was (empty at start)\n" +
                  mark + "player.dat: needed file not found; in its place: an empty car set-up\n" + mark +
                  "strings.txt: needed file not found; in its place: the texts as they were (none at start): a key "
                  "without one reads as empty text\n" +
                  mark + "shop.dat: needed file not found; in its place: the shop's cars as they were (none at start)\n" +
                  mark + "coeff.dat: needed file not found; in its place: the difficulty coefficients as they were\n" +
                  mark +
                  "levels\\told-gone.mis: needed file not found; in its place: no checkpoints, and the enemy sources "
                  "as they were\n");
    g_nCamSpeed = savedSetting;
    plat::g_traceCategories = traced;
}

TEST(GameData, WeightedDraw)
{
    // DrawWeighted takes Rand() % 100 and returns the name whose From-To band holds it. For
    // example, a draw of 45 gives "b" from list. With gap, any draw from 10 to 99 matches no band
    // and gives empty text.
    const WeightedList list = {{"a", 0, 30}, {"b", 30, 100}};
    const WeightedList gap = {{"a", 0, 10}};
    // The two values are computed first, then the seed is reset, so the two DrawWeighted calls
    // consume the same two numbers in the same order.
    for (std::uint32_t seed : {1u, 7u, 12345u}) {
        plat::SRand(seed);
        int r1 = plat::Rand() % 100;
        int r2 = plat::Rand() % 100;
        plat::SRand(seed);
        EXPECT_EQ(DrawWeighted(list), r1 < 30 ? "a" : "b");
        EXPECT_EQ(DrawWeighted(gap), r2 < 10 ? "a" : "");
    }
    EXPECT_EQ(DrawWeighted({}), "");
}

TEST(GameData, TextLookupAnswersWhileTheDatabaseLives)
{
    // With no database alive, a lookup answers with empty text.
    EXPECT_EQ(IPTextLookup::Lookup("one"), "");
    {
        CPGameData data;
        data.Texts["one"] = "1";
        EXPECT_EQ(IPTextLookup::Lookup("one"), "1");
        // An unknown key reads as empty text and is entered so.
        EXPECT_EQ(IPTextLookup::Lookup("unknown"), "");
        EXPECT_EQ(data.Texts.count("unknown"), 1u);
        EXPECT_EQ(data.GetText("unknown"), "");
    }
    // The lookup instance goes away with the database that served it.
    EXPECT_EQ(IPTextLookup::Instance(), nullptr);
}

TEST(GameData, CarPrice)
{
    CPGameData data;
    data.Weapons["mgun"].Price = 100;
    data.Weapons["rocket"].Price = 250;
    CarInfo everything = Car("mgun", "rocket", "mgun", 2);
    everything.Equipment1 = "eq";
    everything.Armor = "armour";
    everything.Bumper = "bumper";
    everything.Engine = "engine";
    everything.Mine = "mine";
    struct Case {
        CarInfo car;
        float price;
    };
    // The price is the sum of the three weapons' prices from Weapons, and a name missing from its
    // table costs 0. For everything that is mgun 100 + rocket 250 + mgun 100 = 450; the smart
    // bombs, equipment and mine cost nothing because their tables are empty.
    const Case cases[] = {
        {CarInfo{}, 0},
        {Car("mgun", "rocket", ""), 350},
        {Car("mgun", "unknown", ""), 100},
        {everything, 450}, // the other tables are empty: their names cost nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(data.GetCarInfoPrice(c.car), c.price);
    // Pricing must not enter unknown names such as "unknown" into any table.
    EXPECT_EQ(data.Weapons.size(), 2u);
    EXPECT_TRUE(data.SuperWeapons.empty());
    EXPECT_TRUE(data.Equipment.empty());
    EXPECT_TRUE(data.Mines.empty());
}

TEST(GameData, SetAndCommitCar)
{
    CPGameData data;
    // SetCarInfo changes only the edited car; the active car stays default until CommitCarInfo
    // copies the edited car over.
    data.SetCarInfo(Car("a", "b", "c"));
    EXPECT_EQ(data.EditedCar, Car("a", "b", "c"));
    EXPECT_EQ(data.ActiveCar, CarInfo{});
    // Passing EditedCar back into SetCarInfo checks that assigning the car to itself leaves it
    // intact.
    data.SetCarInfo(data.EditedCar);
    data.CommitCarInfo();
    EXPECT_EQ(data.ActiveCar, Car("a", "b", "c"));
}

TEST(GameData, RoundStartTimes)
{
    struct Case {
        int round;
        std::size_t size;
        std::size_t index; // where the time lands
    };
    // Round n writes index n - 1, growing the list by at most one slot. So round 40 on a 20-slot
    // list appends at index 20, not 39. An index of 99 matches no slot, meaning every value must
    // stay 0.
    const Case cases[] = {
        {1, 20, 0},
        {20, 20, 19},
        {21, 21, 20},
        {40, 21, 20}, // far beyond the list: appended
        {0, 20, 99},  // below 1: nothing
        {-5, 20, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.round);
        CPGameData data;
        data.CurrentRound = c.round;
        data.SetRoundStartTime(7.5f);
        ASSERT_EQ(data.RoundStartTimes.size(), c.size);
        for (std::size_t i = 0; i < c.size; ++i)
            EXPECT_EQ(data.RoundStartTimes[i], i == c.index ? 7.5f : 0.0f);
    }
    CPGameData data;
    data.SetCurrentRound(3);
    EXPECT_EQ(data.CurrentRound, 3);
}

TEST(GameData, ClearResetsOnlyTheRace)
{
    CPGameData data;
    // The test holds one reference and the bonus list a second, so after Clear the count must fall
    // back to 1.
    SmartPtr<CPGameObject> bonus(new CPGameObject("bonus"));
    data.Bonuses.push_back({bonus, 3});
    data.BonusCount = 1;
    data.CurrentRound = 4;
    data.RoundStartTimes.assign(25, 1.0f);
    data.PanelFactor = 8;
    data.AIPositions["car"] = {1, 2};
    data.PlayersPanel["0"].Lap = 3;
    data.Money = 50;
    data.NumRacesPassed = 4;
    data.ProfileName = "p";
    data.Clear();
    EXPECT_EQ(data.CurrentRound, 1);
    EXPECT_EQ(data.RoundStartTimes, std::vector<float>(20, 0.0f));
    EXPECT_EQ(data.PanelFactor, -1);
    EXPECT_TRUE(data.AIPositions.empty());
    EXPECT_TRUE(data.PlayersPanel.empty());
    EXPECT_EQ(data.BonusCount, 0);
    EXPECT_TRUE(data.Bonuses.empty());
    EXPECT_EQ(bonus->GetRefCount(), 1); // the list's reference is gone
    EXPECT_EQ(data.Money, 50.0f);
    EXPECT_EQ(data.NumRacesPassed, 4);
    EXPECT_EQ(data.ProfileName, "p");
    // Dropping the last reference and calling DeletePending leaves no pending object behind for
    // later tests.
    bonus = nullptr;
    IPMMObject::DeletePending();
}

TEST(GameData, ProfileSwitch)
{
    CPGameData data;
    data.ProfileName = "anna";
    data.SaveSlot = 2;
    data.CurrentMission = 5;
    data.Points = 40;
    // Setting the same name keeps progress. A different name resets the save slot, the mission and
    // the points.
    data.SetProfileName("anna");
    EXPECT_EQ(data.SaveSlot, 2);
    EXPECT_EQ(data.CurrentMission, 5);
    data.SetProfileName("boris");
    EXPECT_EQ(data.ProfileName, "boris");
    EXPECT_EQ(data.SaveSlot, -1);
    EXPECT_EQ(data.CurrentMission, 1);
    EXPECT_EQ(data.Points, 0);
}

TEST(GameData, DemoFolder)
{
    const std::int32_t savedSetting = g_nCamSpeed;
    g_nCamSpeed = 0;
    // This reads the shipped demo folder, found relative to the test data folder, instead of a
    // fixture.
    kvtest::ScopedChdir cd(kvtest::DataDir() / "../../demo");
    CPGameData data;
    EXPECT_TRUE(data.LoadTables());
    // LoadTables also reads player.dat, which fills the active car.
    EXPECT_EQ(data.ActiveCar, Car("mgun2x", "", ""));
    ASSERT_EQ(data.ShopCars.size(), 6u);
    // Every preset names known weapons, priced as the weapon table says.
    for (const CarInfo& car : data.ShopCars)
        for (const std::string* w : {&car.Weapon1, &car.Weapon2, &car.Weapon3})
            EXPECT_TRUE(w->empty() || data.Weapons.count(*w)) << *w;
    EXPECT_EQ(data.GetCarInfoPrice(data.ShopCars[1]), 200.0f);
    for (const char* key : {"mission1", "controls", "controls2", "leave_chase", "chase_kill", "save_woman",
                            "chase_bandits", "chase_heli", "kill_fighters", "protect_box", "destroy_truck",
                            "destroy_mers", "kill_mers", "use_weapon", "delivered", "saved", "help", "save_girl",
                            "save_boy", "mission1_next", "mission12_next", "mission_failed", "mission_success", " ",
                            "w_mgun2x", "w_mgun2x_desc", "w_ssrlauncher", "w_ssrlauncher_desc"})
        EXPECT_FALSE(data.GetText(key).empty()) << key;
    EXPECT_EQ(data.GetText("mission_failed"), "\xc7\xe0\xe4\xe0\xed\xe8\xe5 \xef\xf0\xee\xe2\xe0\xeb\xe5\xed\xee");
    // The next checkpoint's caption, shown while the mission goes on, does
    // not say the mission is passed ("\xef\xf0\xee\xe9\xe4\xe5\xed\xe0").
    EXPECT_EQ(data.GetText("mission1_next").find("\xef\xf0\xee\xe9\xe4\xe5\xed"), std::string::npos);
    // The intro's hint names Left Shift by its label on the controls screen,
    // in either case (Windows-1251 capitals are 32 below their small letters).
    {
        const std::string actions = kvtest::ReadWholeFile("Actions.cfg");
        const std::size_t at = actions.find("brake;");
        ASSERT_NE(at, std::string::npos);
        // The value 6 is the length of "brake;", so the label runs from just after it up to the
        // next ';'.
        const std::size_t from = at + 6, to = actions.find(';', from);
        // Folds Windows-1251 capitals in 0xC0 to 0xDF up by 0x20 (0xC0 becomes 0xE0) and ASCII
        // through tolower. All other bytes are left as they are.
        auto lower = [](std::string text) {
            for (char& c : text) {
                const auto u = static_cast<unsigned char>(c);
                if (u >= 0xC0 && u < 0xE0) c = char(u + 0x20);
                else if (u < 0x80) c = char(std::tolower(u));
            }
            return text;
        };
        const std::string label = lower(actions.substr(from, to - from));
        EXPECT_NE(lower(data.GetText("controls2")).find("shift: " + label), std::string::npos) << label;
    }
    // The setting is 0 here, so the file's values are taken as read.
    data.LoadDifficulty();
    EXPECT_EQ(data.Coefficients, (std::array<float, 4>{0.8f, 0.9f, 1.0f, 1.2f}));

    // A live level is needed so the mission's enemy sources are placed and can be checked.
    StubLevel level;
    data.LoadMissionInfo("level1.mis");
    EXPECT_EQ(data.Checkpoints.size(), 3u);
    for (const CheckpointInfo& c : data.Checkpoints) {
        // Each weighted list must end at 100, so the top of the 0 to 99 draw range always falls
        // inside a band.
        EXPECT_EQ(c.EnemyTypes.back().To, 100);
        EXPECT_EQ(c.BonusTypes.back().To, 100);
    }
    ASSERT_EQ(data.EnemySources.count("1"), 1u);
    EXPECT_EQ(data.EnemySources.at("1")[0].EnemyTypes.back().To, 100);
    g_nCamSpeed = savedSetting;
}

} // namespace
