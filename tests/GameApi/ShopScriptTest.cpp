// The demo's shop (demo/Data/Scripts/shop.lua) with its own script running
// on its own screen, the game database from the demo's tables, a silent
// stand-in for the main script and one for the profile screen that keeps
// every change: what the shop lists, with and without a profile, and what
// "Подобрать" fits.
#include "GameApi/DemoScreenFixture.h"

#include <gtest/gtest.h>

#include <string>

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
// car's weapons), shows no buy button and says to choose a profile first;
// once one is chosen it lists the launcher to buy and the car's gun.
TEST_F(ShopScript, ListsNothingWithoutAProfile)
{
    Show();
    for (const char* name : {"money", "offer1", "price1", "offer2", "price2", "slot1", "slot2", "slot3"})
        EXPECT_EQ(Text(name), " ") << name;
    for (const char* name : {"buy1", "buy2", "auto"})
        EXPECT_FALSE(Shown(name)) << name;
    EXPECT_EQ(Text("message"), m_data->GetText("shop_need_profile"));

    m_data->ProfileName = "BOB";
    m_data->Money = 1500.0f;
    Show();
    EXPECT_EQ(Text("money"), "1500");
    EXPECT_EQ(Text("offer1"), m_data->GetText("w_ssrlauncher"));
    EXPECT_EQ(Text("price1"), "1000");
    EXPECT_TRUE(Shown("buy1"));
    EXPECT_EQ(Text("offer2"), m_data->GetText("w_mgun2x"));
    EXPECT_EQ(Text("price2"), m_data->GetText("shop_fitted"));
    EXPECT_EQ(Text("slot1"), m_data->GetText("w_mgun2x"));
    EXPECT_EQ(Text("slot2"), m_data->GetText("shop_empty"));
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

} // namespace
