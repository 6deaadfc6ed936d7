// The bundled heads-up display on the software renderer after the HUD
// functions filled it, checked by its pixels.
#include "GameApi/GuiFixture.h"

#include "GameApi/HudFunctions.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"

#include <gtest/gtest.h>

namespace {

class Vehicle : public IPHudVehicleSource {
public:
    Vehicle() { SetInstance(this); }
    ~Vehicle() override { SetInstance(nullptr); }
    bool ReadHudState(CPGameObject*, SPHudVehicleState& out) override
    {
        out = state;
        return true;
    }
    SPHudVehicleState state;
};

using HudDraw = guitest::GuiFixture;

// The demo atlas's HUD cells.
constexpr std::uint32_t kMgunSelected = 0xFF3CC83C;
constexpr std::uint32_t kRocketsOff = 0xFF6E4614;
constexpr std::uint32_t kEmptySlot = 0xFF5A5A5A;
constexpr std::uint32_t kBulletCell = 0xFFFFF000;
constexpr std::uint32_t kCross = 0xFFF0F0F0;

TEST_F(HudDraw, TheBundledHudShowsTheWeaponsTheBarAndTheTime)
{
    StartAt(1024, 768);
    CPGameData data;
    data.ActiveCar.Weapon1 = "mgun2x";
    data.ActiveCar.Weapon2 = "ssrlauncher";
    CPLevel level;
    level.player = new CPPlayer();
    level.player->SetName("player");
    level.viewPlayer = level.player.Get();
    level.levelTimeLimit = 75.9f;
    Vehicle vehicle;
    vehicle.state.currentSlot = 0;
    vehicle.state.ammunition[0] = 0.3f; // five of the seventeen cells
    vehicle.state.shotKind = 1;

    CPInterface* hud = Load("game_interface");
    m_lua->SetObject("hud", hud);
    m_lua->Run("InitGameInterface(hud) UpdateGameInterface(hud) UpdateTime(hud)");
    EXPECT_EQ(hud->GetText("time")->text, "01:15");
    Frame({hud});
    const auto image = Screenshot("gameapi_hud_1024x768.png");

    // The slots: the selected machine gun, the rockets not selected, the
    // empty third slot.
    EXPECT_TRUE(kvtest::ColorNear(At(image, 80, 710), kMgunSelected));
    EXPECT_TRUE(kvtest::ColorNear(At(image, 220, 710), kRocketsOff));
    EXPECT_TRUE(kvtest::ColorNear(At(image, 360, 710), kEmptySlot));
    EXPECT_TRUE(kvtest::ColorNear(At(image, 30, 30), kCross));
    for (int i = 1; i <= 17; ++i) {
        const std::uint32_t cell = At(image, 460 + 12 * (i - 1) + 4, 716);
        EXPECT_EQ(kvtest::ColorNear(cell, kBulletCell), i <= 5) << "bullet" << i;
    }
    // The time text: light glyph pixels where the text stands.
    int lit = 0;
    for (int y = 95; y < 115; ++y)
        for (int x = 910; x < 990; ++x) {
            const std::uint32_t p = At(image, x, y);
            if (((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) > 150 && (p & 0xFF) > 150) ++lit;
        }
    EXPECT_GT(lit, 20);
}

} // namespace
