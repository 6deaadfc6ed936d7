// The demo's profile screen and shop played with the keyboard, as a new
// player would: a profile named with Cyrillic letters (ё among them) buys
// the rocket launcher, the game is restarted and the profile loaded again;
// names that are blank, taken (in small letters too) or long; the messages
// of the shop and the profile screen, a save that could not be written
// among them; a profile deleted. Pictures:
// <build>/tests/screenshots/e2e_profile_*.png, e2e_shop_*.png,
// e2e_menu_profile.png and e2e_hud_launcher.png.
#include "GameRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>

namespace kve2e_profile {
namespace {

using kve2e::Share;

// "Алёна Ёж" as the player types it (UTF-8) and as the game keeps it
// (Windows-1251).
const char* const kTyped = "\xD0\x90\xD0\xBB\xD1\x91\xD0\xBD\xD0\xB0 \xD0\x81\xD0\xB6";
const char* const kName = "\xC0\xEB\xB8\xED\xE0 \xA8\xE6";
// Twelve of the widest capital, Ж, the most the name box takes, and a
// thirteenth that it refuses.
const std::string kWideTyped = [] {
    std::string text;
    for (int i = 0; i < 13; ++i) text += "\xD0\x96";
    return text;
}();
const std::string kWideName(12, '\xC6');
// The same in small letters, ж.
const std::string kWideSmallTyped = [] {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "\xD0\xB6";
    return text;
}();
// The launcher's and the machine gun's names in the shop.
const char* const kLauncher = "\xD0\xE0\xEA\xE5\xF2\xED\xE8\xF6\xE0";
const char* const kMachineGun = "\xD1\xEF\xE0\xF0\xE5\xED\xED\xFB\xE9 \xEF\xF3\xEB\xE5\xEC\xB8\xF2";

// The interface atlas's button pictures: normal and highlighted; the HUD's
// launcher, on and off.
constexpr int kNormal[3] = {40, 80, 160};
constexpr int kOver[3] = {60, 160, 60};
constexpr int kLauncherOn[3] = {230, 140, 30};
constexpr int kLauncherOff[3] = {110, 70, 20};

bool Light(const std::uint8_t* p)
{
    return p[0] > 170 && p[1] > 170 && p[2] > 170;
}

// The first and last columns from x0 up to x1 with a light (text) pixel in
// the rows y0 to y1; -1 and -1 when none.
std::pair<int, int> TextColumns(const kvx::Picture& picture, int x0, int x1, int y0, int y1)
{
    int first = -1, last = -1;
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y)
            if (Light(picture.At(x, y))) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

class ProfileShop : public kve2e::GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ToMainMenu(1);
    }

    // The intro ends with the video, or after its time when a slow machine
    // plays it too slowly; the main menu is shown for the count-th time.
    void ToMainMenu(int count)
    {
        ASSERT_TRUE(m_game.WaitFor("menu", "screen\tmainmenu,", count, 90)) << "the intro did not end";
        m_game.WaitFrames(5);
    }

    // Enter on the highlighted button of the script's screen; the screen
    // has answered it when it has drawn a few frames more.
    void Enter(const std::string& script, const std::string& button)
    {
        GameTest::Enter(script, button);
        m_game.WaitFrames(3);
    }

    // From the main menu to one of its screens.
    void Open(const std::string& script, const std::string& button)
    {
        const int shown = m_game.Count(script, "screen\t" + button + ",");
        Enter("menu", button);
        ASSERT_TRUE(m_game.WaitFor(script, "screen\t" + button + ",", shown + 1, 30)) << button << " not shown";
        m_game.WaitFrames(3);
    }

    // On the profile screen: a name typed and Enter, wherever the highlight
    // stands.
    void Create(const std::string& typed, int keys)
    {
        const int before = m_game.Count("profile", "key\t");
        m_game.Type(typed);
        ASSERT_TRUE(m_game.WaitFor("profile", "key\t", before + keys)) << "the keys did not reach the profile";
        Enter("profile", "create");
    }

    void Shot(const std::string& name, kvx::Picture& picture)
    {
        ASSERT_TRUE(m_game.Shot(name, picture)) << name;
    }
};

// "Алёна Ёж" buys the launcher (1,500 down to 500); a second profile is
// created and Алёна loaded again; the game is restarted with Алёна, the
// profile loaded last, chosen, and loaded again: each time the name, the
// money and the launcher are as after the purchase, the shop lists the
// launcher first, and the mission is played with the launcher.
TEST_F(ProfileShop, PurchaseKeptAcrossSwitchAndRestart)
{
    EXPECT_EQ(LastText("menu", "player"), "=profile_none") << "the main menu does not say that no profile plays";

    Open("profile", "profile");
    Create(kTyped, 8);
    EXPECT_EQ(LastText("profile", "message"), "=profile_created");
    EXPECT_EQ(LastText("profile", "slot1"), kName) << "the letters typed are not the name";
    EXPECT_EQ(LastText("profile", "current"), kName);
    kvx::Picture picture;
    Shot("e2e_profile_name.png", picture);
    Leave("profile");
    EXPECT_EQ(LastText("menu", "player"), kName) << "the main menu does not show the profile playing";
    Shot("e2e_menu_profile.png", picture);

    Open("shop", "shop");
    EXPECT_EQ(LastText("shop", "money"), "1500");
    EXPECT_EQ(LastText("shop", "offer1"), kLauncher);
    Enter("shop", "buy1");
    EXPECT_EQ(LastText("shop", "money"), "500");
    EXPECT_EQ(LastText("shop", "message"), "=shop_bought");
    // The list shows the car's weapons, marked as on the car, in the order
    // it had: the launcher where it was bought.
    EXPECT_EQ(LastText("shop", "offer1"), kLauncher);
    EXPECT_EQ(LastText("shop", "price1"), "=shop_fitted");
    EXPECT_EQ(LastText("shop", "offer2"), kMachineGun);
    EXPECT_EQ(LastText("shop", "slot2"), kLauncher);
    Shot("e2e_shop_bought.png", picture);
    // A button stays highlighted ("done", the buy button being gone): Left
    // goes on from it to "Подобрать" beside it, which finds the car carrying
    // its set already, says so and costs nothing.
    Step("Left", "shop");
    Enter("shop", "auto");
    EXPECT_EQ(LastText("shop", "message"), "=shop_auto_has");
    EXPECT_EQ(LastText("shop", "money"), "500");
    // The highlight stays on it (inside its rim, left of its label).
    m_game.WaitFrames(3);
    Shot("e2e_shop_auto.png", picture);
    EXPECT_GT(Share(picture, 284, 568, 12, 26, kOver[0], kOver[1], kOver[2]), 0.9) << "\"Подобрать\" not highlighted";
    Leave("shop");

    // Another profile, with its own money and car, fitted by "Подобрать":
    // the launcher beside the machine gun for 1,000, kept as a purchase, of
    // items the demo defines only (the preset's smart bombs left off).
    Open("profile", "profile");
    Create("Boris", 5);
    EXPECT_EQ(LastText("profile", "current"), "BORIS");
    EXPECT_EQ(LastText("profile", "money"), "1500");
    Leave("profile");
    Open("shop", "shop");
    // From the buy button down to "Готово" under it, then left.
    Step("Down", "shop");
    Step("Left", "shop");
    Enter("shop", "auto");
    EXPECT_EQ(LastText("shop", "message"), "=shop_bought");
    EXPECT_EQ(LastText("shop", "money"), "500");
    EXPECT_EQ(LastText("shop", "slot2"), kLauncher);
    const std::string kept = m_game.Read("DATA/Saves/save1.car");
    for (const char* line : {"profile=BORIS\n", "money=500\n", "weapon1=mgun2x\n", "weapon2=ssrlauncher\n",
                             "super=\n", "super_count=0\n"})
        EXPECT_NE(kept.find(line), std::string::npos) << line << " not in save1.car:\n" << kept;
    Leave("shop");
    Open("profile", "profile");
    Step("Down", "profile", 2);
    Enter("profile", "load1");
    EXPECT_EQ(LastText("profile", "current"), kName);
    EXPECT_EQ(LastText("profile", "money"), "500") << "the purchase was refunded on a profile switch";
    Leave("profile");
    Open("shop", "shop");
    EXPECT_EQ(LastText("shop", "money"), "500");
    EXPECT_EQ(LastText("shop", "slot2"), kLauncher) << "the launcher was lost on a profile switch";
    Leave("shop");
    Quit();
    CheckClean();
    if (HasFatalFailure()) return;

    kve2e::Save save;
    ASSERT_TRUE(kve2e::ReadSave(m_game.Read("DATA/Saves/save0.sav"), save));
    EXPECT_EQ(save.profile, kName);

    // The restart: the profile loaded last plays.
    ASSERT_EQ(m_game.Restart(), "");
    ASSERT_EQ(m_game.PassLauncher(), "") << m_game.Output();
    ToMainMenu(m_game.Count("menu", "screen\tmainmenu,") + 1);
    EXPECT_EQ(LastText("menu", "player"), kName) << "the profile played last is not chosen at the start";
    Open("profile", "profile");
    Step("Down", "profile", 2);
    Enter("profile", "load1");
    EXPECT_EQ(LastText("profile", "current"), kName);
    EXPECT_EQ(LastText("profile", "money"), "500") << "the purchase was refunded at the restart";
    // BORIS's "Подобрать" as well.
    LoadSlot(2, 1);
    EXPECT_EQ(LastText("profile", "current"), "BORIS");
    EXPECT_EQ(LastText("profile", "money"), "500") << "the set fitted was refunded at the restart";
    Leave("profile");
    Open("shop", "shop");
    EXPECT_EQ(LastText("shop", "slot2"), kLauncher) << "the set fitted was lost at the restart";
    Leave("shop");
    Open("profile", "profile");
    Step("Down", "profile", 2);
    Enter("profile", "load1");
    EXPECT_EQ(LastText("profile", "current"), kName);
    Leave("profile");
    EXPECT_EQ(LastText("menu", "player"), kName);
    Open("shop", "shop");
    EXPECT_EQ(LastText("shop", "money"), "500");
    EXPECT_EQ(LastText("shop", "slot2"), kLauncher) << "the launcher was lost at the restart";
    EXPECT_EQ(LastText("shop", "offer1"), kLauncher) << "the list's order changed at the restart";
    EXPECT_EQ(LastText("shop", "price2"), "=shop_fitted");
    Shot("e2e_shop_restarted.png", picture);
    Leave("shop");

    // The mission: the car carries the launcher in its second weapon slot,
    // which the HUD shows (on or off) instead of the empty slot's grey.
    Enter("menu", "start");
    ASSERT_TRUE(m_game.WaitFor("stripes", "set_active\ttrue", 1, 120)) << "no intro shot";
    bool playing = false;
    for (int i = 0; i < 30 && !playing; ++i) {
        Press("space", "stripes", "any_key");
        playing = m_game.WaitForWithinFrames("game_interface", "set_active\ttrue", 1, kve2e::kShotFrames);
    }
    ASSERT_TRUE(playing) << "play did not begin";
    m_game.WaitFrames(5);
    Shot("e2e_hud_launcher.png", picture);
    EXPECT_GT(Share(picture, 820, 708, 88, 40, kLauncherOff[0], kLauncherOff[1], kLauncherOff[2]) +
                  Share(picture, 820, 708, 88, 40, kLauncherOn[0], kLauncherOn[1], kLauncherOn[2]),
              0.5)
        << "the car has no launcher in the mission";
    ASSERT_TRUE(m_game.CloseWindow());
    EXPECT_EQ(m_game.WaitExit(60), 0) << "the game did not end on the close request with status 0";
    CheckClean();
}

// A weapon that the money does not buy, sold beside the demo's.
class ProfileShopDear : public ProfileShop {
protected:
    void SetUp() override
    {
        m_game.prepare = [](const std::filesystem::path& game) {
            std::ofstream(game / "Data" / "w_info.dat", std::ios::binary | std::ios::app)
                << "\r\ne2e_cannon;w_e2e_cannon;9000;1;10;0;1;0;20;1;0;w_e2e_cannon;0\r\n";
            std::ofstream(game / "Data" / "strings.txt", std::ios::binary | std::ios::app)
                << "\r\nw_e2e_cannon~\xCF\xF3\xF8\xEA\xE0\r\n";
        };
        ProfileShop::SetUp();
    }
};

// Without a profile the shop sells nothing and says why; blank and taken
// names (in small letters too) are refused, a long one fits its rows;
// "Сохранить" says it saved, or that it could not; a weapon beyond the
// money is refused with a message; a profile deleted leaves its slot empty,
// no file of its own and no profile playing at once.
TEST_F(ProfileShopDear, NamesAndMessages)
{
    Open("shop", "shop");
    EXPECT_EQ(LastText("shop", "message"), "=shop_need_profile");
    EXPECT_EQ(LastText("shop", "money"), " ");
    kvx::Picture picture;
    Shot("e2e_shop_no_profile.png", picture);
    // No buy button beside the offers: the panel's own colour there.
    EXPECT_LT(Share(picture, 664, 254, 24, 24, kNormal[0], kNormal[1], kNormal[2]) +
                  Share(picture, 664, 254, 24, 24, kOver[0], kOver[1], kOver[2]),
              0.2)
        << "a buy button without a profile";
    Leave("shop");

    Open("profile", "profile");
    Create("   ", 3);
    EXPECT_EQ(LastText("profile", "message"), "=profile_need_name") << "a blank name was taken";
    EXPECT_EQ(m_game.Read("DATA/Saves/save0.sav"), "");
    // Backspaces clear the box.
    for (int i = 0; i < 3; ++i) m_game.Tap("BackSpace");
    Create(kWideTyped, 13);
    EXPECT_EQ(LastText("profile", "message"), "=profile_created");
    EXPECT_EQ(LastText("profile", "current"), kWideName);
    // The name box, the current profile and the slot each show the whole
    // name, clear of the buttons on their right ("Создать" and "Сохранить"
    // at 584, the slot's load button at 512).
    Create(kWideTyped, 13);
    EXPECT_EQ(LastText("profile", "message"), "=profile_name_taken") << "a name a slot holds was taken again";
    Shot("e2e_profile_long.png", picture);
    for (const auto& [what, x0, x1, y] : {std::tuple<const char*, int, int, int>{"name box", 350, 584, 214},
                                          {"current profile", 350, 584, 274},
                                          {"slot", 300, 512, 344}}) {
        const auto [first, last] = TextColumns(picture, x0, x1, y, y + 24);
        SCOPED_TRACE(what);
        EXPECT_LT(last, x1 - 4) << "the name runs under the button";
        EXPECT_GT(last - first, 150) << "the name is not shown whole";
    }
    // In small letters it is the same name.
    const int typed = m_game.Count("profile", "key\t");
    for (int i = 0; i < 12; ++i) m_game.Tap("BackSpace");
    ASSERT_TRUE(m_game.WaitFor("profile", "key\t", typed + 12)) << "the keys did not reach the profile";
    Create(kWideSmallTyped, 12);
    EXPECT_EQ(LastText("profile", "message"), "=profile_name_taken") << "the name in small letters was taken";
    kve2e::Save save;
    ASSERT_TRUE(kve2e::ReadSave(m_game.Read("DATA/Saves/save0.sav"), save));
    EXPECT_EQ(save.profile, kWideName);
    EXPECT_EQ(m_game.Read("DATA/Saves/save1.sav"), "") << "a second profile of the same name";

    // "create", then "save": where the save cannot be written (it is
    // read-only), it says so, and that the car and the money were kept.
    Step("Down", "profile");
    const std::filesystem::path blocked = m_game.Find("DATA/Saves/save0.sav");
    const std::filesystem::perms mode = std::filesystem::status(blocked).permissions();
    std::filesystem::permissions(blocked, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
    Enter("profile", "save");
    EXPECT_EQ(LastText("profile", "message"), "=profile_car_kept_only");
    std::filesystem::permissions(blocked, mode, std::filesystem::perm_options::replace);
    Enter("profile", "save");
    EXPECT_EQ(LastText("profile", "message"), "=profile_saved");
    Leave("profile");

    // The dear weapon, the list's first, is refused.
    Open("shop", "shop");
    EXPECT_EQ(LastText("shop", "offer1"), "\xCF\xF3\xF8\xEA\xE0");
    Enter("shop", "buy1");
    EXPECT_EQ(LastText("shop", "message"), "=shop_no_money");
    EXPECT_EQ(LastText("shop", "money"), "1500");
    Shot("e2e_shop_no_money.png", picture);
    Leave("shop");

    // The slot's delete button twice: the slot is empty and no profile plays.
    Open("profile", "profile");
    Step("Down", "profile", 2);
    Step("Right", "profile");
    Enter("profile", "del1");
    EXPECT_EQ(LastText("profile", "message"), "=profile_delete_ask");
    Enter("profile", "del1");
    EXPECT_EQ(LastText("profile", "message"), "=profile_deleted");
    EXPECT_EQ(LastText("profile", "slot1"), "=profile_empty");
    EXPECT_EQ(LastText("profile", "current"), "=profile_none");
    for (const char* file : {"DATA/Saves/save0.sav", "DATA/Saves/save0.car"})
        EXPECT_FALSE(std::filesystem::exists(m_game.Find(file))) << file << " left behind";
    Shot("e2e_profile_deleted.png", picture);
    // The name refused as taken left the box with the screen: the box holds
    // its cursor only.
    EXPECT_LT(TextColumns(picture, 350, 584, 214, 238).second, 400) << "the name box kept a name typed earlier";
    // Nothing of the old name stays on the screen: no text in the slot's row
    // beyond "Пусто", none in the current profile's.
    EXPECT_LT(TextColumns(picture, 300, 512, 344, 368).second, 360);
    Leave("profile");
    EXPECT_EQ(LastText("menu", "player"), "=profile_none");
    Quit();
    CheckClean();
}

} // namespace
} // namespace kve2e_profile
