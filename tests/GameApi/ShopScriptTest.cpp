// The demo's shop (demo/Data/Scripts/shop.lua) with its own script running
// on its own screen, the game database from the demo's tables, a silent
// stand-in for the main script and one for the profile screen that keeps
// every change: what the shop lists, with and without a profile, where each
// row's description stands, and what "Подобрать" fits.
#include "GameApi/DemoScreenFixture.h"
#include "Interface/PWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

class ShopScript : public guitest::DemoScreenFixture {
protected:
    ShopScript() : DemoScreenFixture("shop", {"profile"})
    {
        m_standIns["profile"] = "while true do\n"
                                "  while SetNextCommand(globalObject) do\n"
                                "    if GetCurrentCommand(globalObject) == 'car_changed' then\n"
                                "      SendCommandByName(GetCurrentParams(globalObject), 'car_kept', '1')\n"
                                "    end\n"
                                "  end\n"
                                "  Update()\n"
                                "end\n";
    }

    std::string Text(const std::string& name) const
    {
        const InterfaceText* text = m_screen->GetText(name);
        return text ? text->text : "(none)";
    }
    bool Shown(const std::string& name) const
    {
        const CPWindow* window = m_screen->GetElement(name);
        return window && window->IsVisible();
    }
};

// Without a profile the shop lists nothing (neither what it sells nor the
// car's weapons, nor their descriptions), shows no buy button and says to
// choose a profile first; once one is chosen it lists the launcher to buy and
// the car's gun, each with its description under it, and the rows below stay
// empty. A profile gone (deleted) empties the list again.
TEST_F(ShopScript, ListsNothingWithoutAProfile)
{
    const auto expectEmpty = [&] {
        for (const char* name : {"money", "offer1", "desc1", "price1", "offer2", "desc2", "price2", "desc3",
                                 "desc4", "slots_label", "slot1", "slot2", "slot3"})
            EXPECT_EQ(Text(name), " ") << name;
        for (const char* name : {"buy1", "buy2", "auto"})
            EXPECT_FALSE(Shown(name)) << name;
        EXPECT_EQ(Text("message"), m_data->GetText("shop_need_profile"));
    };
    Show();
    expectEmpty();

    m_data->ProfileName = "BOB";
    m_data->Money = 1500.0f;
    Show();
    EXPECT_EQ(Text("money"), "1500");
    EXPECT_EQ(Text("offer1"), m_data->GetText("w_ssrlauncher"));
    EXPECT_EQ(Text("desc1"), m_data->GetText("w_ssrlauncher_desc"));
    EXPECT_EQ(Text("price1"), "1000");
    EXPECT_TRUE(Shown("buy1"));
    EXPECT_EQ(Text("offer2"), m_data->GetText("w_mgun2x"));
    EXPECT_EQ(Text("desc2"), m_data->GetText("w_mgun2x_desc"));
    EXPECT_EQ(Text("price2"), m_data->GetText("shop_fitted"));
    for (const char* name : {"offer3", "desc3", "price3", "desc4"})
        EXPECT_EQ(Text(name), " ") << name;
    EXPECT_EQ(Text("slots_label"), m_data->GetText("shop_slots"));
    EXPECT_EQ(Text("slot1"), m_data->GetText("w_mgun2x"));
    EXPECT_EQ(Text("slot2"), m_data->GetText("shop_empty"));

    m_data->ProfileName = "";
    Show();
    expectEmpty();
}

// Each row's description is drawn under its name, clear of the name above
// it and of the next row (or the car's slots) below, and ends before the
// row's price, so it never runs under the price or the buy button; the
// layout scales alike to every screen size. The car carries the gun, the
// launcher and the gun again, so that three rows hold both descriptions.
TEST_F(ShopScript, DescriptionsFitUnderTheirNames)
{
    m_data->ProfileName = "BOB";
    m_data->EditedCar = CarInfo();
    m_data->EditedCar.Weapon1 = "mgun2x";
    m_data->EditedCar.Weapon2 = "ssrlauncher";
    m_data->EditedCar.Weapon3 = "mgun2x";
    Show();
    // The vertical band a text's line takes, and how far right its quads go.
    const auto band = [&](const std::string& name) {
        const InterfaceText* text = m_screen->GetText(name);
        const SPFont* font = text ? m_fonts->GetFont(text->fontName) : nullptr;
        const SPInterfaceScale s = GetInterfaceScale();
        return font ? std::pair{text->y, text->y + s.aspect * font->cellHeight * s.f} : std::pair{0.0f, 0.0f};
    };
    const auto right = [&](const std::string& name) {
        float most = 0;
        for (const SPVertex& v : m_screen->GetText(name)->textObject->GetMesh()->Vertices())
            most = std::max(most, v.x);
        return most;
    };
    for (int row = 1; row <= 4; ++row) {
        SCOPED_TRACE(row);
        const std::string n = std::to_string(row);
        const auto [top, bottom] = band("desc" + n);
        ASSERT_GT(bottom, top);
        EXPECT_GE(top, band("offer" + n).second);
        EXPECT_LE(bottom, band(row < 4 ? "offer" + std::to_string(row + 1) : "slot1").first);
        if (row <= 3) {
            ASSERT_NE(Text("desc" + n), " ");
            EXPECT_LT(right("desc" + n), m_screen->GetText("price" + n)->x);
        }
    }
}

// "Подобрать" fits only what the list offers. Short of the launcher's price
// it leaves the car and the money as they were and says the money does not
// reach (the presets' second machine gun is never on the list); with the
// price it fits the launcher beside the gun, and on a car without a weapon
// it buys the gun the list offers.
TEST_F(ShopScript, AutoFitsOnlyWhatTheListOffers)
{
    m_data->ProfileName = "BOB";
    struct Case {
        const char* weapon1; // the car's first weapon before
        float money;
        const char* fitted1;
        const char* fitted2;
        float left;
        const char* message;
    };
    for (const Case& c : {Case{"mgun2x", 800.0f, "mgun2x", "", 800.0f, "shop_no_money"},
                          Case{"mgun2x", 999.0f, "mgun2x", "", 999.0f, "shop_no_money"},
                          Case{"mgun2x", 1000.0f, "mgun2x", "ssrlauncher", 0.0f, "shop_bought"},
                          Case{"", 150.0f, "mgun2x", "", 50.0f, "shop_bought"}}) {
        SCOPED_TRACE(std::string(c.weapon1) + " " + std::to_string(c.money));
        m_data->EditedCar = CarInfo();
        m_data->EditedCar.Weapon1 = c.weapon1;
        m_data->Money = c.money;
        Show();
        Button("auto");
        // The profile's answer.
        Pass();
        EXPECT_EQ(m_data->EditedCar.Weapon1, c.fitted1);
        EXPECT_EQ(m_data->EditedCar.Weapon2, c.fitted2);
        EXPECT_EQ(m_data->EditedCar.Weapon3, "");
        EXPECT_EQ(m_data->Money, c.left);
        EXPECT_EQ(Text("message"), m_data->GetText(c.message));
    }
}

// The list keeps one order: the launcher's row above the gun's whatever the
// car carries. A purchase leaves the launcher's row where it was (under the
// pointer that bought it), now marked as on the car, whether the buy button
// or "Подобрать" (trading the gun in and fitting both) bought it; the shop
// shown again, and the game started again with the car as it was kept
// (each slot order the car file may hold), lists them the same.
TEST_F(ShopScript, TheListKeepsItsOrderOverPurchasesAndRestarts)
{
    const auto rows = [&] { return std::pair{Text("offer1"), Text("offer2")}; };
    const std::pair launcherFirst{m_data->GetText("w_ssrlauncher"), m_data->GetText("w_mgun2x")};
    for (const char* button : {"buy1", "auto"}) {
        SCOPED_TRACE(button);
        m_data->ProfileName = "BOB";
        m_data->Money = 1000.0f;
        m_data->EditedCar = CarInfo();
        m_data->EditedCar.Weapon1 = "mgun2x";
        Show();
        ASSERT_EQ(rows(), launcherFirst);
        Button(button);
        // The profile's answer.
        Pass();
        ASSERT_EQ(Text("message"), m_data->GetText("shop_bought"));
        EXPECT_EQ(rows(), launcherFirst);
        EXPECT_EQ(Text("price1"), m_data->GetText("shop_fitted"));
        EXPECT_EQ(Text("price2"), m_data->GetText("shop_fitted"));
        EXPECT_FALSE(Shown("buy1"));
        Show();
        EXPECT_EQ(rows(), launcherFirst) << "shown again";
    }
    for (const auto& [weapon1, weapon2] : {std::pair{"mgun2x", "ssrlauncher"}, {"ssrlauncher", "mgun2x"},
                                           {"", "ssrlauncher"}, {"", "mgun2x"}, {"", ""}}) {
        SCOPED_TRACE(std::string(weapon1) + "," + weapon2);
        Restart();
        ASSERT_FALSE(HasFatalFailure());
        m_data->ProfileName = "BOB";
        m_data->Money = 500.0f;
        m_data->EditedCar = CarInfo();
        m_data->EditedCar.Weapon1 = weapon1;
        m_data->EditedCar.Weapon2 = weapon2;
        Show();
        EXPECT_EQ(rows(), launcherFirst);
    }
}

} // namespace
