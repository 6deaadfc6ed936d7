// The bundled heads-up display on the software renderer after the HUD
// functions filled it, checked by its pixels.
#include "GameApi/GuiFixture.h"

#include "GameApi/GameTables.h"
#include "GameApi/HudFunctions.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>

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
constexpr std::uint32_t kPlayerMark = 0xFFC82828;

int Lightest(std::uint32_t p)
{
    return std::min({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)});
}

// Drawn over a white noon sky: the weapon slots clear of the minimap, the
// player's marker at the map's middle, no ammunition bar (the guns fire on
// at none), and every text readable, light glyphs on a dark backing.
TEST_F(HudDraw, TheBundledHudShowsTheWeaponsAndReadableTextsOnABrightSky)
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
    vehicle.state.ammunition[0] = 0.3f;
    vehicle.state.shotKind = 1;

    // A screen of white sky under the HUD (the atlas's white cell), brighter
    // than any sky of the demo.
    m_dir->Write("Data/Interface/sky1024.int", "sky\nui.tga,512,512\n0,off,0,0,1,255,255,255\n\n"
                                               "window\nsky 0,0,1024,768,418,210,12,12,true\n");
    CPInterface* sky = Load("sky", 0);
    CPInterface* hud = Load("game_interface", 1);
    m_lua->SetObject("hud", hud);
    m_lua->Run("InitGameInterface(hud) UpdateGameInterface(hud) UpdateTime(hud) UpdateScore(hud, 250)"
               "SetText(hud, 'money', '1750') SetText(hud, 'laptime', '00:41:07') SetText(hud, 'cd', '57')");
    EXPECT_EQ(hud->GetText("time")->text, "01:15");
    Frame({sky, hud});
    const auto image = Screenshot("gameapi_hud_1024x768.png");

    // The slots in the lower right corner, clear of the map (x 8 to 266)
    // and of the car in the middle: the selected machine gun, the rockets
    // not selected, the empty third slot.
    EXPECT_TRUE(kvtest::ColorNear(At(image, 760, 728), kMgunSelected));
    EXPECT_TRUE(kvtest::ColorNear(At(image, 864, 728), kRocketsOff));
    EXPECT_TRUE(kvtest::ColorNear(At(image, 968, 728), kEmptySlot));
    EXPECT_TRUE(kvtest::ColorNear(At(image, 30, 30), kCross));
    EXPECT_TRUE(kvtest::ColorNear(At(image, 137, 679), kPlayerMark));
    int bulletCells = 0;
    for (int y = 600; y < 768; ++y)
        for (int x = 0; x < 1024; ++x)
            bulletCells += kvtest::ColorNear(At(image, x, y), kBulletCell) ? 1 : 0;
    EXPECT_EQ(bulletCells, 0) << "an ammunition bar";

    // Each text: light glyph pixels, and above and below them the dark of
    // a backing, not the sky.
    struct Place {
        const char* text;
        int x, y, w, h;
    } places[] = {{"score", 800, 20, 200, 16},  {"time", 800, 95, 200, 16}, {"laptime", 800, 120, 200, 16},
                  {"life", 20, 64, 40, 16},     {"cd", 470, 280, 100, 36}};
    auto Brightest = [](std::uint32_t p) {
        return std::max({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)});
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.text);
        int light = 0, bright = 0;
        for (int y = place.y; y < place.y + place.h; ++y)
            for (int x = place.x; x < place.x + place.w; ++x)
                light += Lightest(At(image, x, y)) > 150 ? 1 : 0;
        for (int y : {place.y - 2, place.y + place.h + 1})
            for (int x = place.x; x < place.x + place.w; ++x)
                bright += Brightest(At(image, x, y)) >= 110 ? 1 : 0;
        EXPECT_GT(light, 20);
        EXPECT_EQ(bright, 0);
    }
}

// The HUD run by the demo's own HUD script, with the game tables installed;
// the default tables come back however the test ends.
class DemoHudDraw : public HudDraw {
protected:
    void TearDown() override
    {
        SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
        HudDraw::TearDown();
    }
};

// The demo's HUD script keeps a message on the screen for its three seconds
// even when a cut-scene hides the HUD in the same frame, as the wreck's
// message and the mission's closing shot come; then the HUD stays hidden.
TEST_F(DemoHudDraw, TheDemoHudShowsAMessagePostedAsACutSceneHidesIt)
{
    StartAt(1024, 768);
    // The data folder holds the demo's scripts: its HUD script alone runs.
    m_dir->Write("Data/Scripts/list.dat", "game_interface t_interface interface action_listener\r\n");
    InstallGameTables();
    scripts.reset();
    LoadScripts();
    if (HasFatalFailure()) return;
    CPGameData data;
    data.ActiveCar.Weapon1 = "mgun2x";
    CPLevel level;
    level.player = new CPPlayer();
    level.viewPlayer = level.player.Get();
    Vehicle vehicle;

    CPInterface* hud = Load("game_interface", 1);
    hud->SilentActivate(450);
    auto Pass = [&](float dt) {
        g_fDeltaTime = dt;
        ++g_nFrameNumber;
        RunScripts();
        m_render->Update();
        return ReadBackBuffer();
    };
    // Glyph pixels of the message's line, and the dark of its backing.
    auto Message = [&](const std::vector<std::uint32_t>& image, int& backing) {
        int light = 0;
        backing = 0;
        for (int y = 236; y < 258; ++y)
            for (int x = 350; x < 690; ++x) {
                const std::uint32_t p = At(image, x, y);
                light += Lightest(p) > 150 ? 1 : 0;
                backing += kvtest::ColorNear(p | 0xFF000000u, 0xFF1B2036, 12) ? 1 : 0; // the panel over black
            }
        return light;
    };
    scripts->SendCommandByName("game_interface", "set_active", "true");
    Pass(0.02f);
    // "Машина уничтожена", then the shot's "set_active".
    scripts->SendCommandByName("game_interface", "show_message",
                               "\xCC\xE0\xF8\xE8\xED\xE0 \xF3\xED\xE8\xF7\xF2\xEE\xE6\xE5\xED\xE0");
    scripts->SendCommandByName("game_interface", "set_active", "false");
    int backing = 0;
    const auto shown = Pass(0.02f);
    kvtest::WritePng(kvtest::ScreenshotPath("gameapi_hud_message.png"), 1024, 768, shown);
    EXPECT_GT(Message(shown, backing), 40);
    EXPECT_GT(backing, 1000);
    EXPECT_GT(Message(Pass(1.0f), backing), 40) << "gone within the first second";
    Pass(1.0f);
    Pass(1.0f);
    EXPECT_EQ(Message(Pass(0.02f), backing), 0) << "still shown after three seconds";
    EXPECT_EQ(backing, 0);
}

} // namespace
