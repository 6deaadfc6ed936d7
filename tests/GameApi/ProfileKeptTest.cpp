// The demo's profile screen (demo/Data/Scripts/profile.lua) with its own
// script running, the game database from the demo's tables and a silent
// stand-in for the main script: what the profile keeps beside its save
// ("save0.car") and what it takes back from there.
#include "GameApi/GuiFixture.h"

#include "GameApi/GameTables.h"
#include "Level/PGameData.h"
#include "Script/ScriptApi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

class ProfileKept : public guitest::GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartAt(1024, 768);
        if (HasFatalFailure()) return;
        m_dir->Write("Data/Scripts/list.dat", "profile t_interface interface action_listener\r\nmain t_interface\r\n");
        m_dir->Write("Data/Scripts/main.lua", "log = {}\n");
        InstallGameTables();
        scripts.reset();
        LoadScripts();
        if (HasFatalFailure()) return;
        AddTasks({"profile", "main"});
        if (HasFatalFailure()) return;
        // The game's folder holds the saves' folder.
        std::filesystem::create_directories(m_dir->Path() / "Data/Saves");
        m_data = std::make_unique<CPGameData>();
        ASSERT_TRUE(m_data->LoadTables());
        m_screen = Load("profile");
        Pass();
        scripts->SendCommandByName("profile", "screen", "profile," + PointerToText(m_screen));
        Pass();
    }
    void TearDown() override
    {
        m_data.reset();
        SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
        GuiFixture::TearDown();
    }

    void Pass()
    {
        g_fDeltaTime = 0.02f;
        ++g_nFrameNumber;
        RunScripts();
    }
    void Button(const std::string& name)
    {
        scripts->SendCommandByName("profile", "button", name);
        Pass();
    }
    // "BOB" typed into the name box and created: the first slot's.
    void CreateBob()
    {
        for (const char* key : {"66", "79", "66"})
            scripts->SendCommandByName("profile", "key", key);
        Button("create");
    }
    std::string Kept() const { return kvtest::ReadWholeFile(m_dir->Path() / "Data/Saves/save0.car"); }

    std::unique_ptr<CPGameData> m_data;
    CPInterface* m_screen = nullptr;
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
// count the game cannot store, or lacks a field is refused: the profile
// loads with the starting car and money. One that is whole loads exactly.
TEST_F(ProfileKept, AFileTheGameCannotHoldIsRefused)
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
        float money;
    };
    const Case cases[] = {
        {with("money=1500\n", "money=777.5\n"), 777.5f},
        {with("money=1500\n", "money=nan\n"), 1500.0f},
        {with("money=1500\n", "money=1e39\n"), 1500.0f},
        {with("money=1500\n", "money=-5\n"), 1500.0f},
        {with("money=1500\n", "money=\n"), 1500.0f},
        {with("super=\n", "super=smart\n"), 1500.0f},
        {with("super_count=0\n", "super_count=1.5\n"), 1500.0f},
        {with("super_count=0\n", "super_count=3000000000\n"), 1500.0f},
        {with("weapon3=\n", ""), 1500.0f},
        {with("profile=BOB\n", "profile=ALICE\n"), 1500.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_FALSE(c.file.empty());
        m_dir->Write("Data/Saves/save0.car", c.file);
        m_data->Money = 1.0f;
        Button("load1");
        EXPECT_EQ(m_data->Money, c.money);
        // Loaded or refused, the file holds what the profile now has.
        EXPECT_EQ(Kept(), with("money=1500\n", c.money == 1500.0f ? "money=1500\n" : "money=777.5\n"));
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

} // namespace
