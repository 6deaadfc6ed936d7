// The demo's profile screen (demo/Data/Scripts/profile.lua, its car file in
// car_file.lua) and its shop (shop.lua) with their own scripts running, the
// game database from the demo's tables and a silent stand-in for the main
// script: what the profile keeps beside its save ("save0.car") and what it
// takes back from there, under every fault of the files it keeps; names and
// the delete.
#include "GameApi/DemoScreenFixture.h"

#include "Core/TextLookup.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <dirent.h>

namespace {

class ProfileKept : public guitest::DemoScreenFixture {
protected:
    ProfileKept() : DemoScreenFixture("profile", {"shop"}) {}

    void SetUp() override
    {
        DemoScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        Show();
    }
    // A name typed into the emptied name box (Windows-1251 bytes) and
    // created.
    void Create(const std::string& name)
    {
        for (int i = 0; i < 12; ++i)
            scripts->SendCommandByName("profile", "key", "8");
        for (const char letter : name)
            scripts->SendCommandByName("profile", "key", std::to_string(int(static_cast<unsigned char>(letter))));
        Button("create");
    }
    // "BOB": the first slot's.
    void CreateBob() { Create("BOB"); }
    std::filesystem::path Saves() const { return m_dir->Path() / "Data/Saves"; }
    std::string Kept(const char* file = "save0.car") const { return kvtest::ReadWholeFile(Saves() / file); }
    // A screen's message line shows the text of that key.
    bool Says(const char* key, const char* script = "profile") const
    {
        const InterfaceText* message = m_screenOf.at(script)->GetText("message");
        return message && !IPTextLookup::Lookup(key).empty() && message->text == IPTextLookup::Lookup(key);
    }
    std::string Shows(const char* name) const
    {
        const InterfaceText* text = m_screen->GetText(name);
        return text ? text->text : "(none)";
    }
    // A link to itself: a file that is there and does not open, whoever
    // opens it.
    void Unopenable(const char* file) const
    {
        std::filesystem::remove(Saves() / file);
        std::filesystem::create_symlink(file, Saves() / file);
    }
    // A save the engine's writer refuses, root or not: read-only where one
    // stands; where none does, a link that leads nowhere, which reads as no
    // save. Writable undoes it.
    void Unwritable(const char* file) const
    {
        const std::filesystem::path at = Saves() / file;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(at)))
            std::filesystem::permissions(at, std::filesystem::perms::owner_read,
                                         std::filesystem::perm_options::replace);
        else
            std::filesystem::create_symlink("nowhere", at);
    }
    void Writable(const char* file) const
    {
        const std::filesystem::path at = Saves() / file;
        if (std::filesystem::is_symlink(at))
            std::filesystem::remove(at);
        else if (std::filesystem::exists(at))
            std::filesystem::permissions(at, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::replace);
    }
    bool IsUnopenable(const char* file) const { return std::filesystem::is_symlink(Saves() / file); }
    bool There(const char* file) const
    {
        return std::filesystem::exists(std::filesystem::symlink_status(Saves() / file));
    }
    // Every file of the first slot's car: the file, the new one and those set
    // aside.
    void RemoveCarFiles() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(Saves()))
            if (entry.path().filename().string().rfind("save0.car", 0) == 0)
                std::filesystem::remove(entry.path());
    }
    // The saves' folder emptied and the game started again, the screen
    // shown: no profile plays.
    void StartAfresh()
    {
        std::filesystem::remove_all(Saves());
        std::filesystem::create_directories(Saves());
        Restart();
        Show();
    }
    // Runs a chunk in the profile script's state, between its frames.
    void InProfile(const char* chunk)
    {
        lua_State* L = scripts->GetScript("profile")->GetState();
        ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
    }
};

// A new profile's file holds its name, its money and its car; money that
// changes (a kill, a bonus, a mission's pay) is written again in the next
// frame, exactly, whatever changed it; and a car fitted with an item the demo
// does not define is written without it, so that the file still loads.
TEST_F(ProfileKept, TheFileFollowsTheMoneyAndHoldsOnlyWhatLoads)
{
    CreateBob();
    ASSERT_EQ(m_data->ProfileName, "BOB");
    EXPECT_EQ(Kept(), "profile=BOB\nmoney=1500\nweapon1=mgun2x\nweapon2=\nweapon3=\nequipment1=\nequipment2=\n"
                      "bumper=\nengine=\narmor=\nsuper=\nsuper_count=0\nmine=\n");

    m_data->Money = 1750.25f;
    m_data->EditedCar.Weapon2 = "ssrlauncher";
    m_data->EditedCar.SuperWeapon = "smart";
    m_data->EditedCar.SuperWeaponCount = 1;
    Pass();
    const std::string kept = Kept();
    EXPECT_NE(kept.find("money=1750.25\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("weapon2=ssrlauncher\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("super=\nsuper_count=0\n"), std::string::npos) << kept;

    m_data->Money = 0.0f;
    m_data->EditedCar = CarInfo();
    Button("load1");
    EXPECT_EQ(m_data->Money, 1750.25f);
    EXPECT_EQ(m_data->EditedCar.Weapon2, "ssrlauncher");
    EXPECT_EQ(m_data->EditedCar.SuperWeapon, "");
}

// A file that names an item the demo does not define, holds money or a
// count the game cannot store, lacks a field, is cut short or is no text at
// all is refused: the profile loads with the starting car and money, the
// screen says so, and the file is set aside whole ("save0.car.bad", then
// "save0.car.bad1" and on beside it) before the profile's own is written.
// One that is whole loads exactly and sets nothing aside.
TEST_F(ProfileKept, AFileTheGameCannotHoldIsRefusedAndSetAside)
{
    CreateBob();
    ASSERT_EQ(m_data->ProfileName, "BOB");
    const std::string whole = Kept();
    auto with = [&whole](const std::string& from, const std::string& to) {
        std::string text = whole;
        const std::size_t at = text.find(from);
        return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
    };
    struct Case {
        std::string file;
        bool taken;
    };
    const Case cases[] = {
        {with("money=1500\n", "money=777.5\n"), true},
        {with("money=1500\n", "money=nan\n"), false},
        {with("money=1500\n", "money=1e39\n"), false},
        {with("money=1500\n", "money=-5\n"), false},
        {with("money=1500\n", "money=\n"), false},
        {with("super=\n", "super=smart\n"), false},
        {with("super_count=0\n", "super_count=1.5\n"), false},
        {with("super_count=0\n", "super_count=3000000000\n"), false},
        {with("weapon3=\n", ""), false},
        {with("profile=BOB\n", "profile=ALICE\n"), false},
        {with("money=1500\n", "money=777.5\n").substr(0, 40), false},
        {std::string("\0\xFF\xFEprofile=BOB\r\x01\n\x80", 18), false},
    };
    // Each file set aside takes the next free name; none replaces another.
    std::vector<std::string> setAside;
    auto asideName = [](std::size_t number) {
        return "save0.car.bad" + (number > 0 ? std::to_string(number) : std::string());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_FALSE(c.file.empty());
        m_dir->Write("Data/Saves/save0.car", c.file);
        m_data->Money = 1.0f;
        Button("load1");
        EXPECT_EQ(m_data->Money, c.taken ? 777.5f : 1500.0f);
        EXPECT_TRUE(Says(c.taken ? "profile_loaded" : "profile_kept_bad"));
        if (!c.taken) setAside.push_back(c.file);
        for (std::size_t i = 0; i < setAside.size(); ++i)
            EXPECT_EQ(Kept(asideName(i).c_str()), setAside[i]) << asideName(i);
        EXPECT_FALSE(There(asideName(setAside.size()).c_str()));
        // Loaded or refused, the file holds what the profile now has.
        EXPECT_EQ(Kept(), with("money=1500\n", c.taken ? "money=777.5\n" : "money=1500\n"));
    }
    // A file with the launcher fits it.
    m_dir->Write("Data/Saves/save0.car", with("weapon2=\n", "weapon2=ssrlauncher\n"));
    Button("load1");
    EXPECT_EQ(m_data->EditedCar.Weapon2, "ssrlauncher");
}

// The file is written whole to a new file, closed and checked, and only then
// takes the old one's place: a write that fails (the disk full) leaves the
// file as it was and no new file behind.
TEST_F(ProfileKept, AFailedWriteLeavesTheFileAsItWas)
{
    CreateBob();
    const std::string before = Kept();
    ASSERT_FALSE(before.empty());
    {
        // "Сохранить" writes it at once.
        kvtest::FileSizeLimit limit(16);
        m_data->Money = 2000.0f;
        Button("save");
    }
    EXPECT_TRUE(Says("profile_not_saved"));
    EXPECT_EQ(Kept(), before);
    EXPECT_FALSE(std::filesystem::exists(m_dir->Path() / "Data/Saves/save0.car.new"));
}

// A refused file that cannot be set aside is left as it is, never written
// over; once it can, it is set aside beside an earlier one, which stays.
TEST_F(ProfileKept, AFileThatCannotBeMovedIsNeverLost)
{
    CreateBob();
    InProfile("asIs = {os.rename, SetAsideFile}");
    const std::string damaged = Kept().substr(0, 30);
    m_dir->Write("Data/Saves/save0.car", damaged);
    m_dir->Write("Data/Saves/save0.car.bad", "earlier");
    InProfile("os.rename = function() return nil, 'refused' end; SetAsideFile = os.rename");
    Button("load1");
    EXPECT_TRUE(Says("profile_kept_bad"));
    m_data->Money = 3000.0f;
    Pass();
    Button("save");
    EXPECT_TRUE(Says("profile_saved_car_not_kept"));
    EXPECT_EQ(Kept(), damaged);
    EXPECT_EQ(Kept("save0.car.bad"), "earlier");
    InProfile("os.rename, SetAsideFile = asIs[1], asIs[2]");
    Button("load1");
    EXPECT_EQ(Kept("save0.car.bad"), "earlier");
    EXPECT_EQ(Kept("save0.car.bad1"), damaged);
    EXPECT_NE(Kept().find("money=1500\n"), std::string::npos) << Kept();
}

// Every fault of the car file and of the new file beside it, each as a
// profile is loaded with the disk taking every write and with the disk full
// (the load writes the file at once): only a file that is not there is
// missing. What the profile then holds, what the screen says, and that
// every byte of a file the game could not read stays on disk: a refused
// file is set aside whole under its own name ("save0.car.bad",
// "save0.car.new.bad"), one that does not open is left as it is and nothing
// is written over it (a save says that the save was written and the car and
// the money were not; the load, which copy was taken), and a new file left
// whole (by an older version) is the newest copy, taken before the starting
// set-up: the profile loaded again holds what it held. A refused new file
// beside a whole one is said to be the newest copy that could not be read;
// one that does not open is left as it is and keeps nothing from being
// written.
TEST_F(ProfileKept, EveryFaultOfTheCarFileKeepsWhatCouldNotBeRead)
{
    CreateBob();
    const std::string whole = Kept();
    std::string richer = whole;
    richer.replace(richer.find("money=1500\n"), 11, "money=777.5\n");
    const std::string kLoop = "(does not open)";
    const std::string random("\x8f\x00\xd2=\n\xff\x13money=5\n", 13);
    struct Case {
        const char* name;
        std::optional<std::string> main, fresh; // save0.car and save0.car.new; none for a missing file
        float money;                            // what the profile then holds
        const char* says;
        std::optional<std::string> setAside; // what the refused file set aside then holds
        const char* asideAs = "save0.car.bad";
    };
    const char* const kNewAside = "save0.car.new.bad";
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt, 1500.0f, "profile_loaded", std::nullopt},
        {"does not open", kLoop, std::nullopt, 1500.0f, "profile_kept_unopened", std::nullopt},
        {"cut short", whole.substr(0, 40), std::nullopt, 1500.0f, "profile_kept_bad", whole.substr(0, 40)},
        {"random bytes", random, std::nullopt, 1500.0f, "profile_kept_bad", random},
        {"empty", std::string(), std::nullopt, 1500.0f, "profile_kept_bad", std::string()},
        {"a whole new file beside a refused one", whole.substr(0, 40), richer, 777.5f, "profile_loaded",
         whole.substr(0, 40)},
        {"a whole new file alone", std::nullopt, richer, 777.5f, "profile_loaded", std::nullopt},
        {"a whole new file beside a whole one", whole, richer, 777.5f, "profile_loaded", std::nullopt},
        {"a whole new file beside one that does not open", kLoop, richer, 777.5f,
         "profile_kept_unopened_newest", std::nullopt},
        {"a cut new file beside a whole one", richer, whole.substr(0, 40), 777.5f, "profile_kept_older",
         whole.substr(0, 40), kNewAside},
        {"a new file of random bytes alone", std::nullopt, random, 1500.0f, "profile_kept_bad", random,
         kNewAside},
        {"an empty new file beside a whole one", richer, std::string(), 777.5f, "profile_kept_older",
         std::string(), kNewAside},
        {"a new file that does not open beside a whole one", richer, kLoop, 777.5f,
         "profile_kept_unopened_older", std::nullopt},
    };
    for (const bool full : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (full ? ", the disk full" : ""));
            RemoveCarFiles();
            for (const auto& [file, bytes] :
                 {std::pair{"save0.car", c.main}, std::pair{"save0.car.new", c.fresh}}) {
                if (bytes == kLoop)
                    Unopenable(file);
                else if (bytes)
                    m_dir->Write(std::string("Data/Saves/") + file, *bytes);
            }
            m_data->Money = 1.0f;
            {
                std::optional<kvtest::FileSizeLimit> limit;
                if (full) limit.emplace(16);
                Button("load1");
                EXPECT_EQ(m_data->Money, c.money);
                EXPECT_TRUE(Says(c.says));
                if (full) {
                    m_data->Money = 2000.0f;
                    Pass();
                    Button("save");
                    EXPECT_TRUE(Says("profile_not_saved"));
                }
            }
            for (const char* aside : {"save0.car.bad", kNewAside}) {
                if (c.setAside && std::string(aside) == c.asideAs) {
                    EXPECT_EQ(Kept(aside), *c.setAside);
                } else {
                    EXPECT_FALSE(There(aside)) << aside;
                }
            }
            EXPECT_FALSE(There("save0.car.bad1"));
            const bool unopened = c.main == kLoop || c.fresh == kLoop;
            // A new file that does not open is older than what is written.
            const bool stuck = c.main == kLoop;
            float money = c.money;
            if (unopened) {
                // Left as it is, and so is the file beside it.
                m_data->Money = 2000.0f;
                Pass();
                Button("save");
                EXPECT_TRUE(Says(stuck ? "profile_saved_car_not_kept" : "profile_saved"));
                if (!stuck) money = 2000.0f;
                for (const auto& [file, bytes] :
                     {std::pair{"save0.car", c.main}, std::pair{"save0.car.new", c.fresh}}) {
                    if (bytes == kLoop)
                        EXPECT_TRUE(IsUnopenable(file)) << file;
                    else if (stuck)
                        EXPECT_EQ(There(file) ? Kept(file) : std::string(), bytes.value_or("")) << file;
                    else
                        EXPECT_NE(Kept(file).find("money=2000\n"), std::string::npos) << file;
                }
            } else if (!full) {
                // The profile's own file now holds what it has, and no new
                // file stays.
                EXPECT_EQ(Kept(), c.money == 777.5f ? richer : whole);
                EXPECT_FALSE(There("save0.car.new"));
            }
            // What the files now hold is what the profile held.
            m_data->Money = 1.0f;
            Button("load1");
            EXPECT_EQ(m_data->Money, money);
        }
    }
}

// A link the player put at the car file, made during play, stays: a
// purchase and a money change go through it to the plain file it leads to,
// which loads them back, and no new file stays beside either. A link that
// leads nowhere or to a folder is told, left as it is, and the shop and the
// save say that the car and the money were not kept. A link where the
// newest copy of an older version stands is the player's: never read, never
// written through, told and left as it is, and the car file is written.
TEST_F(ProfileKept, ALinkAtTheCarFileStaysThePlayers)
{
    CreateBob();
    std::string whole = Kept(), richer = whole;
    richer.replace(richer.find("money=1500\n"), 11, "money=5000\n");
    const std::filesystem::path elsewhere = m_dir->Path() / "Elsewhere";
    struct Case {
        const char* name;
        const char* at; // where the link stands
        std::filesystem::path to;
        const char* leadsTo; // what stands at its end, within Elsewhere: "" for nothing, "/" for a folder
        const char* keptIn;  // the file that then keeps the car and the money, or none
    };
    const Case cases[] = {
        {"a relative link", "save0.car", "../../Elsewhere/car", "car", "Elsewhere/car"},
        {"an absolute link", "save0.car", elsewhere / "car", "car", "Elsewhere/car"},
        {"a link that leads nowhere", "save0.car", "../../Elsewhere/car", "", nullptr},
        {"a link to a folder", "save0.car", "../../Elsewhere/car", "/", nullptr},
        {"a link where the newest copy stands", "save0.car.new", elsewhere / "car", "car",
         "Data/Saves/save0.car"},
        {"a link that leads nowhere where the newest copy stands", "save0.car.new", "../../Elsewhere/car", "",
         "Data/Saves/save0.car"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveCarFiles();
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directory(elsewhere);
        m_dir->Write("Data/Saves/save0.car", whole);
        Button("load1");
        ASSERT_TRUE(Says("profile_loaded"));
        const std::string held = *c.leadsTo == '/' || !*c.leadsTo ? "" : richer;
        if (*c.leadsTo == '/') std::filesystem::create_directory(elsewhere / "car");
        if (!held.empty()) m_dir->Write("Elsewhere/car", held);
        std::filesystem::remove(Saves() / c.at);
        std::filesystem::create_symlink(c.to, Saves() / c.at);
        const bool atNewest = std::string(c.at) == "save0.car.new";

        testing::internal::CaptureStderr();
        Show("shop");
        Button("buy1", "shop");
        Pass();
        EXPECT_TRUE(Says(c.keptIn ? "shop_bought" : "shop_not_kept", "shop"));
        m_data->Money = 2024.0f;
        Pass();
        Show();
        Button("save");
        EXPECT_TRUE(Says(c.keptIn ? "profile_saved" : "profile_saved_car_not_kept"));
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(told.find(std::string(c.at) + " is a link") != std::string::npos, !c.keptIn || atNewest)
            << told;

        std::error_code noLink;
        EXPECT_EQ(std::filesystem::read_symlink(Saves() / c.at, noLink), c.to);
        for (const char* file : {"Elsewhere/car.new", "Data/Saves/save0.car.new.bad"})
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_dir->Path() / file))) << file;
        if (c.keptIn) {
            const std::string kept = kvtest::ReadWholeFile(m_dir->Path() / c.keptIn);
            EXPECT_NE(kept.find("money=2024\n"), std::string::npos) << kept;
            EXPECT_NE(kept.find("weapon2=ssrlauncher\n"), std::string::npos) << kept;
            EXPECT_EQ(There("save0.car.new"), atNewest);
            m_data->Money = 1.0f;
            Button("load1");
            EXPECT_EQ(m_data->Money, 2024.0f);
        } else if (*c.leadsTo == '/') {
            EXPECT_TRUE(std::filesystem::is_empty(elsewhere / "car"));
        } else if (!*c.leadsTo) {
            EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
        }
        if (atNewest && !held.empty()) {
            EXPECT_EQ(kvtest::ReadWholeFile(elsewhere / "car"), held);
        }
    }

    // Through a link, the newest copy an older version left beside the file
    // it leads to is older than what is written: it keeps nothing from being
    // written, and goes once the file is.
    RemoveCarFiles();
    std::filesystem::remove_all(elsewhere);
    m_dir->Write("Elsewhere/car", whole);
    m_dir->Write("Elsewhere/car.new", richer);
    std::filesystem::create_symlink("../../Elsewhere/car", Saves() / "save0.car");
    Button("load1");
    m_data->Money = 3000.0f;
    Button("save");
    EXPECT_TRUE(Says("profile_saved"));
    EXPECT_NE(kvtest::ReadWholeFile(elsewhere / "car").find("money=3000\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "car.new"));
    m_data->Money = 1.0f;
    Button("load1");
    EXPECT_EQ(m_data->Money, 3000.0f);
}

// Every fault of the slot's save. One whose name reads (the rest cut off)
// stays listed and is not loaded; one that names no profile (damaged,
// emptied) frees its slot, and one with bytes is set aside whole
// ("save0.sav.bad") and told as the screen is shown, before the slot is
// given; one that does not open is shown unreadable, told, left as it is
// and given to nobody. A new profile in a freed slot sets the car file of
// the profile that was there aside before writing its own. On a full disk
// the new profile is not created and every file stays as it was.
TEST_F(ProfileKept, EveryFaultOfTheSaveKeepsWhatCouldNotBeRead)
{
    const std::string kLoop = "(does not open)";
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> fault; // of BOB's whole save
        const char* says;                                      // as the screen is shown, nullptr nothing
        const char* slot1;                                     // the first slot's label: a key, or the name
        int evaSlot;                                           // where the next profile goes
        bool setAside;                                         // save0.sav.bad holds the save
    };
    const Case cases[] = {
        {"cut with its name", [](const std::string& save) { return save.substr(0, 20); }, nullptr, "BOB", 1,
         false},
        {"random bytes", [](const std::string&) { return std::string("\xf1\x7e\x00\x42\x99\x10\x0b", 7); },
         "profile_save_bad", "profile_empty", 0, true},
        {"emptied", [](const std::string&) { return std::string(); }, nullptr, "profile_empty", 0, false},
        {"does not open", [&kLoop](const std::string&) { return kLoop; }, "profile_save_unopened",
         "profile_unread", 1, false},
    };
    for (const bool full : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (full ? ", the disk full" : ""));
            for (const auto& entry : std::filesystem::directory_iterator(Saves()))
                std::filesystem::remove(entry.path());
            CreateBob();
            ASSERT_EQ(m_data->SaveSlot, 0);
            const std::string car = Kept();
            const std::string save = c.fault(Kept("save0.sav"));
            if (save == kLoop)
                Unopenable("save0.sav");
            else
                m_dir->Write("Data/Saves/save0.sav", save);
            Show();
            if (c.says) {
                EXPECT_TRUE(Says(c.says));
            } else {
                EXPECT_EQ(Shows("message"), " ");
            }
            EXPECT_EQ(Shows("slot1"), std::string(c.slot1) == "BOB" ? "BOB" : IPTextLookup::Lookup(c.slot1));
            if (std::string(c.slot1) == "BOB") {
                // The game started again: the profile is nobody's until loaded.
                Restart();
                Show();
                Button("load1");
                EXPECT_TRUE(Says("profile_save_unread"));
                EXPECT_EQ(m_data->ProfileName, "");
            }
            if (full) {
                {
                    kvtest::FileSizeLimit limit(16);
                    Create("EVA");
                }
                EXPECT_TRUE(Says("profile_not_created"));
                EXPECT_NE(m_data->ProfileName, "EVA");
                if (c.setAside) {
                    EXPECT_EQ(Kept("save0.sav.bad"), save);
                    EXPECT_FALSE(There("save0.sav"));
                } else if (save == kLoop) {
                    EXPECT_TRUE(IsUnopenable("save0.sav"));
                } else {
                    EXPECT_EQ(Kept("save0.sav"), save);
                }
                EXPECT_EQ(Kept(), car);
                for (const char* file : {"save1.sav", "save1.car", "save0.car.bad"})
                    EXPECT_FALSE(There(file)) << file;
                continue;
            }
            Create("EVA");
            EXPECT_TRUE(Says("profile_created"));
            EXPECT_EQ(m_data->SaveSlot, c.evaSlot);
            if (c.setAside) {
                EXPECT_EQ(Kept("save0.sav.bad"), save);
            } else {
                EXPECT_FALSE(There("save0.sav.bad"));
            }
            if (save == kLoop) {
                EXPECT_TRUE(IsUnopenable("save0.sav"));
            } else if (c.evaSlot != 0) {
                EXPECT_EQ(Kept("save0.sav"), save);
            }
            // BOB's car: where it was, or set aside whole from EVA's slot.
            EXPECT_EQ(Kept(c.evaSlot == 0 ? "save0.car.bad" : "save0.car"), car);
            EXPECT_NE(Kept(c.evaSlot == 0 ? "save0.car" : "save1.car").find("profile=EVA\n"),
                      std::string::npos);
        }
}

// "Сохранить" names what it kept when only one of the profile's files could
// be written: the save or the car file (a read-only one).
TEST_F(ProfileKept, ASaveSaysWhichFilesWereKept)
{
    struct Case {
        bool saveFails, carFails;
        const char* says;
    };
    const Case cases[] = {
        {false, false, "profile_saved"},
        {true, false, "profile_car_kept_only"},
        {false, true, "profile_saved_car_not_kept"},
        {true, true, "profile_not_saved"},
    };
    CreateBob();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.saveFails ? "save fails" : "save kept") + (c.carFails ? ", car fails" : ""));
        if (c.saveFails) Unwritable("save0.sav");
        if (c.carFails) Unwritable("save0.car");
        m_data->Money += 10.0f;
        Button("save");
        EXPECT_TRUE(Says(c.says));
        Writable("save0.sav");
        Writable("save0.car");
    }
}

// A save set aside is told by the name it took, whichever that is beside
// those set aside earlier; the next character typed clears it with the
// message.
TEST_F(ProfileKept, ASaveSetAsideIsToldByTheNameItTook)
{
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "one set aside earlier" : "none set aside yet");
        for (const auto& entry : std::filesystem::directory_iterator(Saves()))
            std::filesystem::remove(entry.path());
        if (earlier) m_dir->Write("Data/Saves/save0.sav.bad", "earlier");
        m_dir->Write("Data/Saves/save0.sav", std::string("\xf1\x7e\x00\x42\x99", 5));
        Show();
        EXPECT_TRUE(Says("profile_save_bad"));
        EXPECT_EQ(Shows("message_file"), earlier ? "Data/Saves/save0.sav.bad1" : "Data/Saves/save0.sav.bad");
        scripts->SendCommandByName("profile", "key", "66");
        Pass();
        EXPECT_EQ(Shows("message_file"), " ");
    }
}

// Where the save folder takes no file, or the disk is full: creating,
// saving, buying and deleting each say that nothing was kept, never that it
// was, and the game started again has exactly what was kept. A folder that
// takes no file is made as a read-only one answers a test run as root too:
// the engine's writer refuses every save (Unwritable), and the profile
// script's own writes, moves and removals are refused. On a full disk
// nothing can be written, but a delete needs no room.
TEST_F(ProfileKept, NothingThatWasNotKeptIsToldAsKept)
{
    struct Case {
        const char* name;
        bool full;
    };
    for (const Case& c : {Case{"folder not writable", false}, Case{"disk full", true}}) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(Saves()))
            std::filesystem::remove_all(entry.path());
        CreateBob();
        ASSERT_TRUE(Says("profile_created"));
        const std::string save = Kept("save0.sav"), car = Kept();
        std::optional<kvtest::FileSizeLimit> limit;
        auto fault = [&] {
            if (c.full) {
                limit.emplace(16);
                return;
            }
            for (const char* file : {"save0.sav", "save1.sav", "save2.sav"})
                Unwritable(file);
            InProfile("asIs = {io.open, os.rename, os.remove, SetAsideFile, WriteFileWhole}\n"
                      "local function Refused(path) return nil, path .. ': Permission denied', 13 end\n"
                      "io.open = function(path, mode)\n"
                      "  if mode and string.find(mode, '[wa+]') then return Refused(path) end\n"
                      "  return asIs[1](path, mode)\n"
                      "end\n"
                      "os.rename, os.remove, SetAsideFile, WriteFileWhole = Refused, Refused, Refused, Refused\n");
        };
        auto mend = [&] {
            limit.reset();
            if (!c.full) {
                for (const char* file : {"save0.sav", "save1.sav", "save2.sav"})
                    Writable(file);
                InProfile("io.open, os.rename, os.remove, SetAsideFile, WriteFileWhole = asIs[1], asIs[2], asIs[3], "
                          "asIs[4], asIs[5]");
            }
        };
        fault();
        // Money not kept yet: the profile that plays goes on with it.
        m_data->Money = 1234.0f;
        Create("EVA");
        EXPECT_TRUE(Says("profile_not_created"));
        EXPECT_EQ(m_data->ProfileName, "BOB");
        EXPECT_EQ(m_data->SaveSlot, 0);
        EXPECT_EQ(m_data->Money, 1234.0f);
        Button("load1");
        ASSERT_EQ(m_data->ProfileName, "BOB");
        Show("shop");
        Button("buy1", "shop");
        Pass();
        EXPECT_TRUE(Says("shop_not_kept", "shop"));
        EXPECT_EQ(m_data->EditedCar.Weapon2, "ssrlauncher");
        Button("save");
        EXPECT_TRUE(Says("profile_not_saved"));
        mend();
        EXPECT_EQ(Kept("save0.sav"), save);
        EXPECT_EQ(Kept(), car);

        Restart();
        Show();
        EXPECT_EQ(Shows("slot1"), "BOB");
        EXPECT_EQ(Shows("slot2"), IPTextLookup::Lookup("profile_empty"));
        Button("load1");
        EXPECT_TRUE(Says("profile_loaded"));
        EXPECT_EQ(m_data->Money, 1500.0f);
        EXPECT_EQ(m_data->EditedCar.Weapon2, "");

        fault();
        Button("del1");
        Button("del1");
        EXPECT_TRUE(Says(c.full ? "profile_deleted" : "profile_not_deleted"));
        EXPECT_EQ(m_data->ProfileName, c.full ? "" : "BOB");
        mend();
        for (const char* file : {"save0.sav", "save0.car"})
            EXPECT_EQ(There(file), !c.full) << file;
    }
}

// Names differ by more than the case of their letters, Latin or Cyrillic
// (Windows-1251): a name a slot holds in other capitals is taken. A name is
// kept as typed.
TEST_F(ProfileKept, NamesDifferByMoreThanTheirCase)
{
    struct Case {
        std::string first, second;
        bool taken;
    };
    const Case cases[] = {
        {"\xCC\xFB\xF8\xFC", "\xEC\xFB\xF8\xFC", true},                  // Мышь, мышь
        {"\xE0\xFF", "\xC0\xDF", true},                                  // ая, АЯ
        {"\xA8\xE6", "\xB8\xC6", true},                                  // Ёж, ёЖ
        {"ABC", "abc", true},
        {"\xC5\xE6", "\xA8\xE6", false},                                  // Еж, Ёж
        {"\xCC\xFB\xF8\xFC", "\xCC\xFB\xF8", false},                       // Мышь, Мыш
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " then " + c.second);
        Create(c.first);
        ASSERT_TRUE(Says("profile_created"));
        EXPECT_EQ(m_data->ProfileName, c.first);
        Create(c.second);
        EXPECT_TRUE(Says(c.taken ? "profile_name_taken" : "profile_created"));
        EXPECT_EQ(m_data->ProfileName, c.taken ? c.first : c.second);
        for (const char* slot : {"del1", "del1", "del2", "del2"})
            Button(slot);
    }
}

// A deleted profile leaves nothing of its own behind: no save, empty or
// not, and no file beside it, those set aside from it too; the slot is free for the
// next profile. Where its car file cannot be removed, the profile is still
// gone and its slot free, and the screen says that the car file stayed; the
// next profile in the slot sets it aside before writing its own.
TEST_F(ProfileKept, ADeletedProfileLeavesNoFile)
{
    CreateBob();
    m_dir->Write("Data/Saves/save0.car.bad", "profile=BOB\nset aside");
    m_dir->Write("Data/Saves/save0.car.bad1", "profile=BOB\nset aside later");
    m_dir->Write("Data/Saves/save0.car.new", "left");
    Button("del1");
    Button("del1");
    EXPECT_TRUE(Says("profile_deleted"));
    for (const char* file : {"save0.sav", "save0.car", "save0.car.new", "save0.car.bad", "save0.car.bad1"})
        EXPECT_FALSE(std::filesystem::exists(Saves() / file)) << file;
    EXPECT_EQ(m_data->ProfileName, "");
    Create("EVA");
    EXPECT_EQ(m_data->SaveSlot, 0);
    const std::string eva = Kept();
    EXPECT_NE(eva.find("profile=EVA\n"), std::string::npos) << eva;

    InProfile("removeAsItIs = os.remove\n"
              "os.remove = function(path)\n"
              "  if string.find(path, '%.car$') then return nil, path .. ': Permission denied', 13 end\n"
              "  return removeAsItIs(path)\n"
              "end\n");
    Button("del1");
    Button("del1");
    EXPECT_TRUE(Says("profile_deleted_car_stays"));
    EXPECT_EQ(m_data->ProfileName, "");
    EXPECT_EQ(Shows("slot1"), IPTextLookup::Lookup("profile_empty"));
    EXPECT_FALSE(There("save0.sav"));
    EXPECT_EQ(Kept(), eva);
    InProfile("os.remove = removeAsItIs");
    Create("IVAN");
    EXPECT_TRUE(Says("profile_created"));
    EXPECT_EQ(m_data->SaveSlot, 0);
    EXPECT_EQ(Kept("save0.car.bad"), eva);
}

// A write the system refuses by a size limit (its signal ignored, as the
// game ignores it) fails as on a full disk: buying, saving and creating each
// say that what changed was not kept; where the save fits under the limit
// and the car file does not, saving and creating say which was kept. The car
// file stays as it was and no new or temporary file is left behind.
TEST_F(ProfileKept, AWriteRefusedByASizeLimitIsToldAndLeavesNoNewFile)
{
    struct Case {
        std::uint64_t limit;
        const char* saveSays;
        const char* createSays;
    };
    for (const Case& c : {Case{0, "profile_not_saved", "profile_not_created"},
                          Case{100, "profile_saved_car_not_kept", "profile_created_car_not_kept"}}) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        for (const auto& entry : std::filesystem::directory_iterator(Saves()))
            std::filesystem::remove_all(entry.path());
        CreateBob();
        ASSERT_TRUE(Says("profile_created"));
        const std::string car = Kept();
        Show("shop");
        {
            kvtest::FileSizeLimit limit(c.limit);
            Button("buy1", "shop");
            Pass();
            EXPECT_TRUE(Says("shop_not_kept", "shop"));
            m_data->Money = 2000.0f;
            Pass();
            Button("save");
            EXPECT_TRUE(Says(c.saveSays));
            Create("EVA");
            EXPECT_TRUE(Says(c.createSays));
            EXPECT_EQ(Shows("slot2"), c.limit ? "EVA" : IPTextLookup::Lookup("profile_empty"));
        }
        EXPECT_EQ(Kept(), car);
        EXPECT_FALSE(There("save1.car"));
        for (const auto& entry : std::filesystem::directory_iterator(Saves())) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".new"), std::string::npos) << name;
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        }
    }
}

// A delete takes exactly the profile's own files: its save, its car file,
// the newest copy and every copy set aside from them that names it, past
// gaps in their numbers; a copy set aside that names another profile, or
// none that can be read, stays. A link that leads nowhere at a set-aside
// name is passed over when a file is set aside, and stays.
TEST_F(ProfileKept, ADeleteTakesExactlyTheProfilesOwnFiles)
{
    CreateBob();
    const std::string cut = Kept().substr(0, 40);
    std::filesystem::create_symlink("nowhere", Saves() / "save0.car.bad");
    m_dir->Write("Data/Saves/save0.car", cut);
    Button("load1");
    EXPECT_TRUE(Says("profile_kept_bad"));
    EXPECT_EQ(Kept("save0.car.bad1"), cut);

    const std::string eva = "profile=EVA\nmoney=5\n", random("\x8f\x00\xd2=\n", 5);
    const std::pair<const char*, std::string> others[] = {
        {"save0.car.bad3", eva}, {"save0.car.bad4", random}, {"save0.car.new.bad1", eva}};
    for (const auto& [file, bytes] : others)
        m_dir->Write(std::string("Data/Saves/") + file, bytes);
    const char* const bobs[] = {"save0.car.bad6", "save0.car.bad9", "save0.car.new.bad", "save0.car.new.bad3",
                                "save0.car.new"};
    for (const char* file : bobs)
        m_dir->Write(std::string("Data/Saves/") + file, cut);
    Button("del1");
    Button("del1");
    EXPECT_TRUE(Says("profile_deleted"));
    for (const char* file : {"save0.sav", "save0.car", "save0.car.bad1"})
        EXPECT_FALSE(There(file)) << file;
    for (const char* file : bobs)
        EXPECT_FALSE(There(file)) << file;
    for (const auto& [file, bytes] : others)
        EXPECT_EQ(Kept(file), bytes) << file;
    EXPECT_TRUE(IsUnopenable("save0.car.bad"));
}

// A delete leaves the slot's car file, or its newest copy, that names
// another profile (moved there by hand, or left by a profile whose save was
// lost): only the profile's own go, and the delete is told as done.
TEST_F(ProfileKept, ADeleteLeavesAnotherProfilesCarFile)
{
    const std::string eva = "profile=EVA\nmoney=5\n";
    for (const char* file : {"save0.car", "save0.car.new"}) {
        SCOPED_TRACE(file);
        RemoveCarFiles();
        CreateBob();
        ASSERT_TRUE(Says("profile_created"));
        m_dir->Write(std::string("Data/Saves/") + file, eva);
        Button("del1");
        Button("del1");
        EXPECT_TRUE(Says("profile_deleted"));
        EXPECT_FALSE(There("save0.sav"));
        EXPECT_EQ(Kept(file), eva);
        EXPECT_EQ(There("save0.car"), std::string(file) == "save0.car");
    }
}

// A save folder that can be searched but not listed (mode 0311) hides
// nothing: every file in it is found by its name. The saves are listed and
// load with their cars and money, purchases and saves are kept and told so,
// and a save is set aside only once it was read and found to name no
// profile; a whole one is never taken for a damaged one.
TEST_F(ProfileKept, AFolderThatCannotBeListedHidesNoFile)
{
    CreateBob();
    m_data->Money = 2777.5f;
    Pass();
    const std::string bob = Kept("save0.sav");
    m_dir->Write("Data/Saves/save1.sav", std::string("\xf1\x7e\x00\x42\x99", 5));
    {
        kvtest::UnlistedFolder unlisted(Saves());
        ASSERT_FALSE(opendir(Saves().c_str())) << "the folder can still be listed";
        Restart();
        Show();
        EXPECT_TRUE(Says("profile_save_bad"));
        EXPECT_EQ(Shows("slot1"), "BOB");
        EXPECT_EQ(Shows("slot2"), IPTextLookup::Lookup("profile_empty"));
        Button("load1");
        EXPECT_TRUE(Says("profile_loaded"));
        EXPECT_EQ(m_data->Money, 2777.5f);
        Show("shop");
        Button("buy1", "shop");
        Pass();
        EXPECT_TRUE(Says("shop_bought", "shop"));
        Button("save");
        EXPECT_TRUE(Says("profile_saved"));
        Create("EVA");
        EXPECT_TRUE(Says("profile_created"));
        EXPECT_EQ(m_data->SaveSlot, 1);
    }
    std::filesystem::permissions(Saves(), std::filesystem::perms(0755));
    EXPECT_FALSE(There("save0.sav.bad"));
    EXPECT_EQ(Kept("save1.sav.bad"), std::string("\xf1\x7e\x00\x42\x99", 5));
    EXPECT_EQ(Kept("save0.sav").substr(0, 8), bob.substr(0, 8));
    EXPECT_NE(Kept().find("weapon2=ssrlauncher\n"), std::string::npos) << Kept();

    // The data folder that cannot be listed: the save folder is taken as
    // the game spells it ("DATA\Saves"), which names the one on disk, so the
    // game finds every save by its name and leaves them as they are.
    const std::string saves[] = {Kept("save0.sav"), Kept("save1.sav")};
    {
        kvtest::UnlistedFolder unlisted(m_dir->Path() / "Data");
        Show();
        EXPECT_FALSE(Says("profile_save_unopened"));
        EXPECT_EQ(Shows("slot1"), "BOB");
        EXPECT_EQ(Shows("slot2"), "EVA");
    }
    std::filesystem::permissions(m_dir->Path() / "Data", std::filesystem::perms(0755));
    EXPECT_EQ(Kept("save0.sav"), saves[0]);
    EXPECT_EQ(Kept("save1.sav"), saves[1]);
    EXPECT_FALSE(There("save0.sav.bad"));
    EXPECT_FALSE(There("save1.sav.bad1"));
}

// "Загрузить" and "–" say what their slot holds: an empty slot that it is
// empty, one whose save does not open that it does not read; none of them
// changes the profile that plays or the unread save.
TEST_F(ProfileKept, LoadAndDeleteSayWhatTheSlotHolds)
{
    CreateBob();
    Unopenable("save2.sav");
    Show();
    for (const auto& [button, message] : {std::pair{"load2", "profile_slot_empty"},
                                          {"del2", "profile_slot_empty_delete"},
                                          {"load3", "profile_save_unread"},
                                          {"del3", "profile_save_unopened"},
                                          {"load1", "profile_loaded"}}) {
        SCOPED_TRACE(button);
        Button(button);
        EXPECT_TRUE(Says(message));
        EXPECT_EQ(m_data->ProfileName, "BOB");
    }
    EXPECT_TRUE(There("save2.sav"));
}

// The profile created or loaded last plays again as the game starts, with
// the money and the car its files keep, and its files stay as they were.
// It is not chosen when its save does not name it (gone, set aside, another
// profile's), when its save's record does not load, when its car file is
// gone, set aside, not as it left it or has a newest copy beside it (each
// left as it is, for the player to load by hand), when it was deleted, nor
// when the choice could not be written (told on standard error): then no
// profile plays, not even the one chosen before, and the game holds nothing
// of its files: all is as at a start with no choice kept. Each rule of the
// choice bars a case alone: the name the save holds (another profile's
// save), the profile the save loaded (its record cut short), the car file
// (each of its faults), the choice that could not be written (its file
// gone, refused by a size limit); a save gone or set aside is barred by the
// first two both.
TEST_F(ProfileKept, TheProfileChosenLastIsChosenAtStart)
{
    // Every file of the saves' folder: a folder's contents as "(folder)".
    const auto files = [&] {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(Saves()))
            found[entry.path().filename().string()] =
                entry.is_directory() ? "(folder)" : kvtest::ReadWholeFile(entry.path());
        return found;
    };
    // What the game holds of a profile.
    struct Held {
        std::string name, car, weapon;
        int slot, races, points;
        float money;
        bool operator==(const Held&) const = default;
    };
    const auto held = [&] {
        return Held{m_data->ProfileName, m_data->PlayerName, m_data->EditedCar.Weapon2, m_data->SaveSlot,
                    m_data->NumRacesPassed, m_data->Points, m_data->Money};
    };
    const auto shown = [](const Held& h) {
        return testing::Message() << "\"" << h.name << "\" car \"" << h.car << "\" " << h.weapon << " slot " << h.slot
                                  << " races " << h.races << " points " << h.points << " money " << h.money;
    };
    // A start with no choice kept.
    std::filesystem::remove_all(Saves());
    std::filesystem::create_directories(Saves());
    Restart();
    ASSERT_FALSE(HasFatalFailure());
    const Held none = held();
    ASSERT_EQ(none.name, "");

    // BOB with his money, the launcher and three races passed, then ANN,
    // then BOB loaded again.
    const auto play = [&] {
        Show();
        CreateBob();
        m_data->Money = 1750.25f;
        m_data->EditedCar.Weapon2 = "ssrlauncher";
        m_data->NumRacesPassed = 3;
        Button("save");
        ASSERT_TRUE(Says("profile_saved"));
        Create("ANN");
        ASSERT_EQ(m_data->ProfileName, "ANN");
        Button("load1");
        ASSERT_EQ(m_data->ProfileName, "BOB");
    };
    play();
    ASSERT_FALSE(HasFatalFailure());
    const auto kept = files();
    Restart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(m_data->ProfileName, "BOB");
    EXPECT_EQ(m_data->SaveSlot, 0);
    EXPECT_EQ(m_data->Money, 1750.25f);
    EXPECT_EQ(m_data->EditedCar.Weapon2, "ssrlauncher");
    EXPECT_EQ(m_data->NumRacesPassed, 3);
    Pass();
    EXPECT_EQ(files(), kept);
    Show();
    EXPECT_EQ(Shows("current"), "BOB");
    Button("load2");
    Restart();
    EXPECT_EQ(m_data->ProfileName, "ANN");

    const auto saves = [&](const char* file) { return Saves() / file; };
    struct Case {
        const char* what;
        std::function<void()> fault;
    };
    const Case cases[] = {
        // The save no longer names the profile.
        {"save gone", [&] { std::filesystem::remove(saves("save0.sav")); }},
        {"save set aside", [&] { std::filesystem::rename(saves("save0.sav"), saves("save0.sav.bad")); }},
        // Another profile's save in its place, with BOB's progress: loaded,
        // it would leave its progress behind it.
        {"save of another profile",
         [&] {
             std::string save = Kept("save0.sav");
             ASSERT_EQ(save.substr(4, 3), "BOB");
             m_dir->Write("Data/Saves/save0.sav", save.replace(4, 3, "EVE"));
         }},
        // The save still names BOB, and its record does not read.
        {"save's record cut short",
         [&] {
             const std::string save = Kept("save0.sav");
             m_dir->Write("Data/Saves/save0.sav", save.substr(0, 4 + 3 + 4));
         }},
        // The car file is not as the profile left it.
        {"car file gone", [&] { std::filesystem::remove(saves("save0.car")); }},
        {"car file set aside", [&] { std::filesystem::rename(saves("save0.car"), saves("save0.car.bad")); }},
        {"car file damaged", [&] { m_dir->Write("Data/Saves/save0.car", "profile=BOB\nmoney=lots\n"); }},
        {"car file of another profile",
         [&] {
             std::string text = Kept();
             m_dir->Write("Data/Saves/save0.car", "profile=EVE" + text.substr(text.find('\n')));
         }},
        {"newest copy beside it", [&] { m_dir->Write("Data/Saves/save0.car.new", Kept()); }},
        {"deleted",
         [&] {
             Button("del1");
             Button("del1");
             ASSERT_TRUE(Says("profile_deleted"));
         }},
        // The choice kept names ANN's slot no more: the file that named
        // BOB's is gone.
        {"the choice not written",
         [&] {
             std::filesystem::remove(saves("last_profile.txt"));
             std::filesystem::create_directory(saves("last_profile.txt"));
             testing::internal::CaptureStderr();
             Button("load2");
             const std::string told = testing::internal::GetCapturedStderr();
             EXPECT_TRUE(Says("profile_loaded"));
             EXPECT_NE(told.find("last_profile.txt could not be written"), std::string::npos) << told;
         }},
        // Refused by a size limit (which cuts what is told short too): the
        // file that named BOB goes.
        {"the choice refused by a size limit",
         [&] {
             kvtest::FileSizeLimit limit(8);
             Button("load2");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Saves());
        std::filesystem::create_directories(Saves());
        Restart();
        ASSERT_EQ(m_data->ProfileName, "");
        play();
        ASSERT_FALSE(HasFatalFailure());
        c.fault();
        ASSERT_FALSE(HasFatalFailure());
        const auto before = files();
        Restart();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(held() == none) << shown(held()) << " at the start, not " << shown(none);
        Pass();
        EXPECT_EQ(files(), before) << "a file changed at the start";
    }
}

// A choice of a profile that cannot be kept leaves the file that holds the
// one before as it is when the player made it read-only, as when the saves'
// folder is read-only and it can be neither written nor removed: the load
// says which profile the next start chooses (the one it names), which it
// then does, and standard error says so too. The file keeps its bytes and
// its mode.
TEST_F(ProfileKept, AChoiceThatCannotBeKeptIsNeverBroughtBack)
{
    struct Case {
        const char* what;
        bool folder; // the saves' folder read-only, else the file
    };
    const Case cases[] = {
        {"last_profile.txt read-only", false},
        {"the saves' folder read-only", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartAfresh();
        CreateBob();
        Create("ANN");
        Button("load1");
        ASSERT_EQ(m_data->ProfileName, "BOB");
        const std::string chosen = Kept("last_profile.txt");
        const std::filesystem::path readOnly = c.folder ? Saves() : Saves() / "last_profile.txt";
        const auto mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec;
        std::filesystem::permissions(readOnly, mode, std::filesystem::perm_options::replace);
        {
            kvtest::PermissionBitsHold bits;
            testing::internal::CaptureStderr();
            Button("load2");
            const std::string told = testing::internal::GetCapturedStderr();
            EXPECT_EQ(m_data->ProfileName, "ANN");
            EXPECT_TRUE(Says("profile_last_stays"));
            EXPECT_EQ(Shows("message_file"), "BOB");
            EXPECT_NE(told.find("the next start chooses the profile it names, BOB"), std::string::npos) << told;
            Restart();
            EXPECT_EQ(m_data->ProfileName, "BOB");
        }
        EXPECT_EQ(Kept("last_profile.txt"), chosen);
        EXPECT_EQ(std::filesystem::status(readOnly).permissions(), mode);
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }

    // The profile a read-only file names deleted: the file stays as it is,
    // and a load no longer says that the next start chooses that profile,
    // which it does not.
    StartAfresh();
    CreateBob();
    Create("ANN");
    Button("load1");
    const std::string chosen = Kept("last_profile.txt");
    const std::filesystem::path file = Saves() / "last_profile.txt";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
    {
        kvtest::PermissionBitsHold bits;
        Button("del1");
        Button("del1");
        EXPECT_TRUE(Says("profile_deleted"));
        EXPECT_EQ(Kept("last_profile.txt"), chosen);
        testing::internal::CaptureStderr();
        Button("load2");
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(m_data->ProfileName, "ANN");
        EXPECT_TRUE(Says("profile_loaded"));
        EXPECT_NE(told.find("not chosen again at the next start"), std::string::npos) << told;
        Restart();
        EXPECT_EQ(m_data->ProfileName, "");
    }
    EXPECT_EQ(Kept("last_profile.txt"), chosen);
}

// The files the profile screen keeps read the same with a UTF-8 byte-order
// mark before their first line, as an editor may save them, as without: the
// profile chosen last is chosen at the start with its money and car, and
// loaded by hand takes them, nothing set aside. A file the game writes anew
// keeps the mark as the player had it, or keeps it off.
TEST_F(ProfileKept, AByteOrderMarkReadsAsNothingAndStays)
{
    const std::string bom = "\xEF\xBB\xBF";
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "with a mark" : "without");
        const std::string mark = marked ? bom : "";
        StartAfresh();
        CreateBob();
        m_data->Money = 1750.25f;
        m_data->EditedCar.Weapon2 = "ssrlauncher";
        Button("save");
        Create("ANN");
        Button("load1");
        ASSERT_EQ(m_data->ProfileName, "BOB");
        // The player's editor saves the files as they were shown.
        for (const char* file : {"save0.car", "last_profile.txt"})
            m_dir->Write(std::string("Data/Saves/") + file, mark + Kept(file));
        const std::string car = Kept(), last = Kept("last_profile.txt");
        Restart();
        EXPECT_EQ(m_data->ProfileName, "BOB");
        EXPECT_EQ(m_data->Money, 1750.25f);
        EXPECT_EQ(m_data->EditedCar.Weapon2, "ssrlauncher");
        Pass();
        EXPECT_EQ(Kept(), car) << "written at the start";
        EXPECT_EQ(Kept("last_profile.txt"), last) << "written at the start";
        Show();
        Button("load2");
        EXPECT_TRUE(Says("profile_loaded"));
        EXPECT_EQ(Kept("last_profile.txt"), mark + "slot=2\nprofile=ANN\n");
        Button("load1");
        EXPECT_TRUE(Says("profile_loaded"));
        EXPECT_EQ(m_data->Money, 1750.25f);
        EXPECT_EQ(m_data->EditedCar.Weapon2, "ssrlauncher");
        EXPECT_FALSE(There("save0.car.bad"));
        EXPECT_EQ(Kept("last_profile.txt"), mark + "slot=1\nprofile=BOB\n");
        // The money changes: the car file is written anew, its mark with it.
        m_data->Money = 99.5f;
        Pass();
        const std::string written = Kept();
        EXPECT_EQ(written.rfind(mark + "profile=BOB\nmoney=99.5\n", 0), 0u) << written;
        EXPECT_EQ(written.find(bom, mark.size()), std::string::npos) << written;
    }
}

// Nothing is written that the player did not do: a car file and a choice
// with CR LF line ends and a line of the player's stay byte for byte
// through a start that chooses the profile, frames of play and a load of
// the same profile; a change of the money writes the car file anew (the
// game owns it whole).
TEST_F(ProfileKept, NothingIsWrittenThatThePlayerDidNotDo)
{
    CreateBob();
    m_data->Money = 1750.25f;
    m_data->EditedCar.Weapon2 = "ssrlauncher";
    Pass();
    const auto crlf = [](std::string text) {
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
            text.replace(at, 1, "\r\n");
        return "# the player's own line\r\n" + text;
    };
    const std::string car = crlf(Kept()), last = crlf(Kept("last_profile.txt"));
    m_dir->Write("Data/Saves/save0.car", car);
    m_dir->Write("Data/Saves/last_profile.txt", last);
    Restart();
    ASSERT_EQ(m_data->ProfileName, "BOB");
    EXPECT_EQ(m_data->Money, 1750.25f);
    for (int frame = 0; frame < 5; ++frame) Pass();
    Show();
    Button("load1");
    EXPECT_TRUE(Says("profile_loaded"));
    EXPECT_EQ(Kept(), car);
    EXPECT_EQ(Kept("last_profile.txt"), last);
    m_data->Money = 2000.0f;
    Pass();
    EXPECT_NE(Kept().find("money=2000\n"), std::string::npos) << Kept();
}

// The profile's files go through the engine's one safe write: what a run
// that is gone left beside the car file and the choice (its temporary
// files) goes at their next write, another copy's that runs stays, and so
// does a stale "last_profile.txt.new" an older version left, which keeps
// nothing from being written.
TEST_F(ProfileKept, LeftoversBesideTheProfilesFilesGoOnlyWithTheirRun)
{
    kvtest::ChildProcess gone(false), running(true);
    CreateBob();
    Create("ANN");
    const auto temporary = [](const char* file, int pid) {
        return std::string(file) + ".kirvalest-" + std::to_string(pid) + "-1.tmp";
    };
    const std::vector<std::string> goes = {temporary("save0.car", gone.Pid()),
                                           temporary("last_profile.txt", gone.Pid())};
    const std::vector<std::string> stays = {temporary("save0.car", running.Pid()),
                                            temporary("last_profile.txt", running.Pid()),
                                            temporary("save0.car", 1), "last_profile.txt.new"};
    for (const auto& name : goes) m_dir->Write("Data/Saves/" + name, "cut");
    for (const auto& name : stays) m_dir->Write("Data/Saves/" + name, "slot=2\nprofile=ANN\n");
    Button("load1");
    EXPECT_TRUE(Says("profile_loaded"));
    m_data->Money = 2000.0f;
    Pass();
    EXPECT_NE(Kept().find("money=2000\n"), std::string::npos) << Kept();
    EXPECT_EQ(Kept("last_profile.txt"), "slot=1\nprofile=BOB\n");
    for (const auto& name : goes) EXPECT_FALSE(There(name.c_str())) << name;
    for (const auto& name : stays) EXPECT_EQ(Kept(name.c_str()), "slot=2\nprofile=ANN\n") << name;
    Restart();
    EXPECT_EQ(m_data->ProfileName, "BOB");
}

// What stands in the place of a profile's file and is no plain file (a
// pipe, a folder, a link to a device), or a file that names no choice, is
// left as it is and told: the choice as the game starts, once, choosing no
// profile; the car file at every write, the money then not kept. A failed
// write through a link to a read-only file leaves nothing beside it.
TEST_F(ProfileKept, WhatIsNoPlainFileInAProfilesFilesPlaceIsLeftAndTold)
{
    const auto pipe = [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); };
    const auto folder = [](const std::filesystem::path& at) { std::filesystem::create_directory(at); };
    const auto zero = [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); };
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    const Case cases[] = {
        {"a pipe", pipe},
        {"a folder", folder},
        {"a link to a device", zero},
        {"random bytes", [this](const std::filesystem::path&) {
             m_dir->Write("Data/Saves/last_profile.txt", std::string("\x8f\x00\xd2=\n\xff", 6));
         }},
        {"10 MB", [this](const std::filesystem::path&) {
             m_dir->Write("Data/Saves/last_profile.txt", std::string(10 << 20, 'x'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartAfresh();
        CreateBob();
        const std::filesystem::path last = Saves() / "last_profile.txt";
        std::filesystem::remove(last);
        c.make(last);
        const auto kind = std::filesystem::symlink_status(last).type();
        testing::internal::CaptureStderr();
        Restart();
        Pass();
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(m_data->ProfileName, "");
        const std::string said = "last_profile.txt could not be read";
        EXPECT_NE(told.find(said), std::string::npos) << told;
        EXPECT_EQ(told.find(said, told.find(said) + 1), std::string::npos) << "told twice: " << told;
        EXPECT_EQ(std::filesystem::symlink_status(last).type(), kind);

        // The car file's place taken mid-run: told at every write, left.
        if (kind == std::filesystem::file_type::regular) continue;
        Show();
        Button("load1");
        std::filesystem::remove(Saves() / "save0.car");
        c.make(Saves() / "save0.car");
        for (const float money : {2000.0f, 2500.0f}) {
            testing::internal::CaptureStderr();
            m_data->Money = money;
            Pass();
            Button("save");
            const std::string toldCar = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(Says("profile_saved_car_not_kept"));
            EXPECT_NE(toldCar.find("save0.car"), std::string::npos) << toldCar;
            EXPECT_NE(toldCar.find("left as it is"), std::string::npos) << toldCar;
        }
        EXPECT_EQ(std::filesystem::symlink_status(Saves() / "save0.car").type(), kind);
    }

    // A link to a read-only car file elsewhere: nothing is left beside it.
    const std::filesystem::path elsewhere = m_dir->Path() / "Elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::remove(Saves() / "save0.car");
    Show();
    Button("load1");
    ASSERT_EQ(m_data->ProfileName, "BOB");
    m_dir->Write("Elsewhere/ro.car", Kept());
    std::filesystem::remove(Saves() / "save0.car");
    std::filesystem::create_symlink(elsewhere / "ro.car", Saves() / "save0.car");
    std::filesystem::permissions(elsewhere / "ro.car", std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    m_data->Money = 3000.0f;
    Pass();
    Button("save");
    EXPECT_TRUE(Says("profile_saved_car_not_kept"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(elsewhere))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ro.car"});
}

// The demo's main script at a mission's end, the level left out (a stand-in
// says whether the mission was won), with a silent results screen whose
// mailbox the test reads.
class MissionEndKept : public guitest::DemoScreenFixture {
protected:
    MissionEndKept() : DemoScreenFixture("results", {"profile"})
    {
        m_standIns["results"] = "log = {}\n";
        m_standIns["main"] =
            "won = false\n"
            "IsWin = function() return won end\n"
            "for _, name in ipairs({'PlayVideo', 'StopVideo', 'PlayMusic', 'LoadRenderObject', 'InitLevel',\n"
            "                       'StartLevel', 'StopLevel', 'DeleteLevel', 'StopSounds'}) do\n"
            "  _G[name] = function() end\n"
            "end\n" +
            kvtest::ReadWholeFile(kvtest::DataDir() / "../../demo/Data/Scripts/main.lua");
    }
    void InMain(const std::string& chunk)
    {
        lua_State* L = scripts->GetScript("main")->GetState();
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
    }
    void TearDown() override
    {
        // The screen the main script left shown is left, and the reference
        // its activation handed to the stand-in given back.
        if (scripts && scripts->GetScript("results")) {
            const std::vector<CPInterface*> live = CPInterface::GetLiveInterfaces();
            for (CPInterface* screen : live)
                if (screen->IsActive() && std::find(m_screens.begin(), m_screens.end(), screen) == m_screens.end())
                    screen->Deactivate();
            ResultsMail();
        }
        DemoScreenFixture::TearDown();
    }
    // The stand-in's mail, read here in its place: each screen it is told
    // of as left gets back the reference its activation handed over, as
    // the demo's script gives it back, so that no screen outlives the test.
    std::vector<std::string> ResultsMail()
    {
        std::vector<std::string> mail = Mail("results");
        for (const std::string& entry : mail)
            if (entry.starts_with("delete_object("))
                if (IPMMObject* object = TextToPointer(entry.c_str() + 14); IPMMObject::Exists(object))
                    object->Release();
        return mail;
    }
};

// The results say that the mission's end was not kept whenever the best
// times of a won mission or the profile's save could not be written, and
// only then.
TEST_F(MissionEndKept, TheResultsSayWhenTheMissionWasNotKept)
{
    m_data->ProfileName = "BOB";
    ASSERT_TRUE(m_data->SaveGame());
    const std::filesystem::path scores = m_dir->Path() / "Data/scores.dat";
    const std::filesystem::path save = m_dir->Path() / "Data/Saves/save0.sav";
    struct Case {
        const char* name;
        bool won, scoresFail, saveFails;
    };
    const Case cases[] = {
        {"won, all kept", true, false, false},         {"won, the best times not kept", true, true, false},
        {"won, the save not kept", true, false, true}, {"lost, the save not kept", false, false, true},
        {"lost, kept", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(scores);
        // A folder where the best times belong; a read-only save.
        if (c.scoresFail) std::filesystem::create_directory(scores);
        const std::filesystem::perms readOnly = std::filesystem::perms::owner_read;
        std::filesystem::permissions(save, c.saveFails ? readOnly : readOnly | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace);
        InMain(std::string("won = ") + (c.won ? "true" : "false"));
        ResultsMail();
        scripts->SendCommandByName("main", "start_game", "");
        Pass();
        scripts->SendCommandByName("main", "player_exit", "");
        Pass();
        const std::vector<std::string> mail = ResultsMail();
        const auto has = [&mail](const std::string& entry) {
            return std::find(mail.begin(), mail.end(), entry) != mail.end();
        };
        EXPECT_TRUE(has(c.won ? "show_results(1)" : "show_results(0)"));
        EXPECT_EQ(has("not_kept()"), c.scoresFail || c.saveFails);
    }
}

// A won mission whose money and car cannot be kept (a file that does not
// open at the car file, there as the profile loads or made during the
// drive; a size limit) is told to the results, and only then (a newest copy
// an older version left that does not open keeps nothing from being
// written); the profile screen, shown next, says so, and so does the game's
// close on standard error while they still cannot be kept (a limit lifted by
// then: the close keeps them, and tells nothing).
TEST_F(MissionEndKept, TheResultsSayWhenTheMoneyWasNotKept)
{
    const std::filesystem::path saves = m_dir->Path() / "Data/Saves";
    auto says = [this](const char* key) {
        const InterfaceText* message = m_screenOf.at("profile")->GetText("message");
        return message && message->text == IPTextLookup::Lookup(key);
    };
    Show("profile");
    for (const char letter : std::string("BOB"))
        scripts->SendCommandByName("profile", "key", std::to_string(int(letter)));
    Button("create", "profile");
    ASSERT_TRUE(says("profile_created"));
    InMain("won = true");
    struct Case {
        const char* name;
        const char* pipe;  // a file that does not open, "" for none
        bool atLoad;       // there as the profile loads, or made during the drive
        std::uint64_t limit; // a size limit until the close, 0 for none
        bool kept;
    };
    const Case cases[] = {
        {"all kept", "", true, 0, true},
        {"the newest copy does not open as it loads", "save0.car.new", true, 0, true},
        {"the file does not open as it loads", "save0.car", true, 0, false},
        {"the newest copy made unopenable during the drive", "save0.car.new", false, 0, true},
        {"the file made unopenable during the drive", "save0.car", false, 0, false},
        {"a size limit", "", false, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool fails = !c.kept;
        auto unopenable = [&] {
            std::filesystem::remove(saves / c.pipe);
            std::filesystem::create_symlink(c.pipe, saves / c.pipe);
        };
        if (*c.pipe && c.atLoad) unopenable();
        Button("load1", "profile");
        scripts->SendCommandByName("main", "start_game", "");
        Pass();
        if (*c.pipe && !c.atLoad) unopenable();
        ResultsMail();
        {
            std::optional<kvtest::FileSizeLimit> limit;
            if (c.limit) limit.emplace(c.limit);
            scripts->SendCommandByName("main", "player_exit", "");
            Pass();
            Pass();
            const std::vector<std::string> mail = ResultsMail();
            EXPECT_NE(std::find(mail.begin(), mail.end(), fails ? "car_kept(0)" : "car_kept(1)"), mail.end());
            Show("profile");
            EXPECT_EQ(says("profile_car_not_kept"), fails);
        }
        testing::internal::CaptureStderr();
        scripts->SendCommandByName("profile", "release_all", "");
        Pass();
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(told.find("save0.car could not be written: the money and the car of this run are not kept") !=
                      std::string::npos,
                  fails && !c.limit)
            << told;
        if (*c.pipe) std::filesystem::remove(saves / c.pipe);
    }
}

// The demo's main script plays the intro video and, should the video never
// end by itself (one that cannot be opened), leaves it after six seconds. A
// long frame, as the first ones are on a busy machine, counts a tenth of a
// second of that wait, so that a video that plays is not cut short.
using DemoIntro = MissionEndKept;

TEST_F(DemoIntro, ALongFrameDoesNotCutTheIntroShort)
{
    InMain("stopped = 0\nStopVideo = function() stopped = stopped + 1 end");
    const auto stopped = [this] {
        lua_State* L = scripts->GetScript("main")->GetState();
        lua_getglobal(L, "stopped");
        const int count = int(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return count;
    };
    g_fDeltaTime = 8.0f;
    ++g_nFrameNumber;
    RunScripts();
    EXPECT_EQ(stopped(), 0) << "one long frame ended the intro";
    int frames = 0;
    while (stopped() == 0 && frames < 100) {
        g_fDeltaTime = 0.1f;
        ++g_nFrameNumber;
        RunScripts();
        ++frames;
    }
    EXPECT_EQ(stopped(), 1);
    EXPECT_GE(frames, 55) << "the wait for a video that never ends was shorter than six seconds of frames";
    EXPECT_LE(frames, 60);
}

} // namespace
