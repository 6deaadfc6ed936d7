// The demo's profile screen (demo/Data/Scripts/profile.lua) with its own
// script running, the game database from the demo's tables and a silent
// stand-in for the main script: what the profile keeps beside its save
// ("save0.car") and what it takes back from there; names and the delete.
#include "GameApi/DemoScreenFixture.h"

#include "Core/TextLookup.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

class ProfileKept : public guitest::DemoScreenFixture {
protected:
    ProfileKept() : DemoScreenFixture("profile") {}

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
    // The message line shows the text of that key.
    bool Says(const char* key) const
    {
        const InterfaceText* message = m_screen->GetText("message");
        return message && !IPTextLookup::Lookup(key).empty() && message->text == IPTextLookup::Lookup(key);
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
// screen says so, and the file is set aside whole ("save0.car.bad", the
// latest over an earlier one) before the profile's own is written. One
// that is whole loads exactly and sets nothing aside.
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_FALSE(c.file.empty());
        const std::string setAside = Kept("save0.car.bad");
        m_dir->Write("Data/Saves/save0.car", c.file);
        m_data->Money = 1.0f;
        Button("load1");
        EXPECT_EQ(m_data->Money, c.taken ? 777.5f : 1500.0f);
        EXPECT_TRUE(Says(c.taken ? "profile_loaded" : "profile_kept_bad"));
        EXPECT_EQ(Kept("save0.car.bad"), c.taken ? setAside : c.file);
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
    EXPECT_EQ(Kept(), before);
    EXPECT_FALSE(std::filesystem::exists(m_dir->Path() / "Data/Saves/save0.car.new"));
}

// Where no rename succeeds (the old file removed to make room, and the new
// one still not moved), the new file stays, is read in place of the missing
// one and takes its place once renames work again; a refused file that
// cannot be set aside is left as it is, never written over.
TEST_F(ProfileKept, AFileThatCannotBeMovedIsNeverLost)
{
    CreateBob();
    InProfile("renameAsItIs = os.rename; os.rename = function() return nil, 'refused' end");
    m_data->Money = 2000.0f;
    Pass();
    EXPECT_FALSE(std::filesystem::exists(Saves() / "save0.car"));
    EXPECT_NE(Kept("save0.car.new").find("money=2000\n"), std::string::npos) << Kept("save0.car.new");
    // The only copy is not written over while it cannot be put back.
    m_data->Money = 2500.0f;
    Pass();
    EXPECT_NE(Kept("save0.car.new").find("money=2000\n"), std::string::npos) << Kept("save0.car.new");

    InProfile("os.rename = renameAsItIs");
    m_data->Money = 1.0f;
    Button("load1");
    EXPECT_EQ(m_data->Money, 2000.0f);
    EXPECT_TRUE(Says("profile_loaded"));
    EXPECT_NE(Kept().find("money=2000\n"), std::string::npos) << Kept();
    EXPECT_FALSE(std::filesystem::exists(Saves() / "save0.car.new"));

    const std::string damaged = Kept().substr(0, 30);
    m_dir->Write("Data/Saves/save0.car", damaged);
    InProfile("os.rename = function() return nil, 'refused' end");
    Button("load1");
    EXPECT_TRUE(Says("profile_kept_bad"));
    m_data->Money = 3000.0f;
    Pass();
    Button("save");
    EXPECT_EQ(Kept(), damaged);
    InProfile("os.rename = renameAsItIs");
    Button("load1");
    EXPECT_EQ(Kept("save0.car.bad"), damaged);
    EXPECT_NE(Kept().find("money=1500\n"), std::string::npos) << Kept();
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
// not, and no file beside it, while a file set aside stays; the slot is
// free for the next profile.
TEST_F(ProfileKept, ADeletedProfileLeavesNoFile)
{
    CreateBob();
    m_dir->Write("Data/Saves/save0.car.bad", "set aside");
    m_dir->Write("Data/Saves/save0.car.new", "left");
    Button("del1");
    Button("del1");
    EXPECT_TRUE(Says("profile_deleted"));
    for (const char* file : {"save0.sav", "save0.car", "save0.car.new"})
        EXPECT_FALSE(std::filesystem::exists(Saves() / file)) << file;
    EXPECT_EQ(Kept("save0.car.bad"), "set aside");
    EXPECT_EQ(m_data->ProfileName, "");
    Create("EVA");
    EXPECT_EQ(m_data->SaveSlot, 0);
    EXPECT_NE(Kept().find("profile=EVA\n"), std::string::npos) << Kept();
}

} // namespace
