// The bundled heads-up display on the software renderer after the HUD
// functions filled it, checked by its pixels.
#include "GameApi/GuiFixture.h"

#include "GameApi/GameTables.h"
#include "GameApi/HudFunctions.h"
#include "Level/PCameraSequence.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PMiniMap.h"
#include "Level/PPlayer.h"
#include "Platform/D3D9/Direct3D.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>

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
constexpr std::uint32_t kLine = 0xFF000000;
constexpr std::uint32_t kSky = 0xFFF0F0F0;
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

    // A screen of white sky under the HUD (the middle of the armour cross),
    // brighter
    // than any sky of the demo.
    m_dir->Write("Data/Interface/sky1024.int", "sky\nui.tga,512,512\n0,off,0,0,1,255,255,255\n\n"
                                               "window\nsky 0,0,1024,768,422,214,4,4,true\n");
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
    // The empty-armour cross (37, 20, two pixels a texel): white in its
    // middle and at the ends of its arms, its black line beside an arm, the
    // sky in its corners.
    for (const auto& [x, y, colour] : {std::tuple{53, 36, kCross},
                                       {40, 36, kCross},
                                       {53, 49, kCross},
                                       {46, 25, kLine},
                                       {60, 47, kLine},
                                       {40, 23, kSky},
                                       {66, 49, kSky}})
        EXPECT_TRUE(kvtest::ColorNear(At(image, x, y), colour)) << x << ", " << y;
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
    } places[] = {{"score", 800, 20, 200, 24},
                  {"time", 800, 98, 200, 24},
                  {"laptime", 800, 124, 200, 24},
                  {"life", 20, 60, 40, 24},
                  {"cd", 470, 278, 100, 50}};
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
        if (hud) hud->Deactivate();
        if (bars) bars->Deactivate();
        level.reset();
        vehicle.reset();
        data.reset();
        SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
        HudDraw::TearDown();
    }
    // The data folder's scripts (list.dat's lines) run: the demo's own.
    void RunDemoScripts(const char* list)
    {
        m_dir->Write("Data/Scripts/list.dat", list);
        InstallGameTables();
        scripts.reset();
        LoadScripts();
    }
    // A mission at 1024 x 768: the data folder holds the demo's scripts, its
    // HUD and letterbox run, made as the demo's main script makes them, over
    // a level with the player's car.
    void BeginMission()
    {
        StartAt(1024, 768);
        RunDemoScripts("game_interface t_interface interface action_listener\r\n"
                       "stripes t_interface interface\r\n");
        if (HasFatalFailure()) return;
        data = std::make_unique<CPGameData>();
        data->ActiveCar.Weapon1 = "mgun2x";
        level = std::make_unique<CPLevel>();
        level->player = new CPPlayer();
        level->viewPlayer = level->player.Get();
        vehicle = std::make_unique<Vehicle>();
        hud = Load("game_interface", 1);
        hud->SilentActivate(450);
        bars = Load("stripes", 1);
        bars->SilentActivate(450);
    }

    std::unique_ptr<CPGameData> data;
    std::unique_ptr<CPLevel> level;
    std::unique_ptr<Vehicle> vehicle;
    CPInterface* hud = nullptr;
    CPInterface* bars = nullptr;
};

// The demo's HUD is not drawn while a cut-scene plays, even with a message
// up. The wreck's message, posted as the closing shot hides the HUD, stands
// in the letterbox's top bar for its three seconds, and so does one that
// comes during the shots; one still running when they end goes back to the
// HUD.
TEST_F(DemoHudDraw, AMessageShowsInTheLetterboxWhileACutSceneHidesTheHud)
{
    BeginMission();
    if (HasFatalFailure()) return;
    auto Pass = [&](float dt) {
        g_fDeltaTime = dt;
        ++g_nFrameNumber;
        RunScripts();
        m_render->Update();
        return ReadBackBuffer();
    };
    // Two passes: what one script tells the other is drawn by the second.
    auto Passes = [&](float dt) {
        Pass(dt);
        return Pass(0.0f);
    };
    // Light glyph pixels in a rectangle: the top bar's message line (between
    // the HUD's upper panels), the HUD's message line, everything between
    // the bars.
    auto Lit = [&](const std::vector<std::uint32_t>& image, int top, int bottom, int left = 0, int right = 1024) {
        int light = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                light += Lightest(At(image, x, y)) > 150 ? 1 : 0;
        return light;
    };
    auto InBar = [&](const std::vector<std::uint32_t>& image) { return Lit(image, 6, 30, 350, 780); };
    auto OnHud = [&](const std::vector<std::uint32_t>& image) { return Lit(image, 236, 258, 350, 690); };
    auto Shots = [&](bool on) {
        scripts->SendCommandByName("game_interface", "set_active", on ? "false" : "true");
        scripts->SendCommandByName("stripes", "set_active", on ? "true" : "false");
    };
    Shots(false);
    Passes(0.02f);
    // "Машина уничтожена", then the closing shot starts.
    scripts->SendCommandByName("game_interface", "show_message",
                               "\xCC\xE0\xF8\xE8\xED\xE0 \xF3\xED\xE8\xF7\xF2\xEE\xE6\xE5\xED\xE0");
    Shots(true);
    const auto shown = Passes(0.02f);
    kvtest::WritePng(kvtest::ScreenshotPath("gameapi_hud_message.png"), 1024, 768, shown);
    EXPECT_GT(InBar(shown), 40) << "the message is not in the top bar";
    EXPECT_EQ(Lit(shown, 80, 688), 0) << "the HUD is drawn over the shot";
    EXPECT_GT(InBar(Passes(1.0f)), 40) << "gone within the first second";
    Passes(1.0f);
    Passes(1.0f);
    EXPECT_EQ(InBar(Passes(0.02f)), 0) << "still shown after three seconds";

    // "Враг уничтожен! +250" while the shots play, and they end a second
    // later.
    scripts->SendCommandByName("game_interface", "show_message",
                               "\xC2\xF0\xE0\xE3 \xF3\xED\xE8\xF7\xF2\xEE\xE6\xE5\xED! +250");
    const auto during = Passes(1.0f);
    EXPECT_GT(InBar(during), 40) << "a message during the shots is not in the top bar";
    EXPECT_EQ(Lit(during, 80, 688), 0) << "the HUD is drawn over the shot";
    Shots(false);
    const auto after = Passes(0.02f);
    EXPECT_EQ(InBar(after), 0) << "the top bar outlasts the shots";
    EXPECT_GT(OnHud(after), 40) << "the message is not back on the HUD";
}

// The demo's HUD is not drawn in the first frame of a cut-scene, whether
// the shots start after the HUD's script drew it in the frame (the level's
// update starts them: a checkpoint, a time-out, the mission won) or before
// (the player's script, its car wrecked). The letterbox comes a frame later,
// as its script hears of the shots.
TEST_F(DemoHudDraw, NoHudInACutScenesFirstFrame)
{
    BeginMission();
    if (HasFatalFailure()) return;
    level->cameraSequence = std::make_unique<CPCameraSequence>();
    CPCameraSequence& shots = *level->cameraSequence;
    // One frame: the scripts, the shots started after them or before, the
    // picture.
    auto Pass = [&](bool startAfter, bool startBefore) {
        g_fDeltaTime = 0.02f;
        ++g_nFrameNumber;
        if (startBefore) shots.Start();
        RunScripts();
        if (startAfter) shots.Start();
        m_render->Update();
        return ReadBackBuffer();
    };
    auto Lit = [&](const std::vector<std::uint32_t>& image) {
        int light = 0;
        for (std::uint32_t pixel : image)
            light += Lightest(pixel) > 150 ? 1 : 0;
        return light;
    };
    for (const bool after : {true, false}) {
        SCOPED_TRACE(after ? "the shots start after the HUD is drawn" : "the shots start before");
        shots.Empty();
        scripts->SendCommandByName("game_interface", "set_active", "true");
        scripts->SendCommandByName("stripes", "set_active", "false");
        Pass(false, false);
        const int hudLit = Lit(Pass(false, false));
        ASSERT_GT(hudLit, 1000) << "the HUD is not drawn in play";
        const auto first = Pass(after, !after);
        kvtest::WritePng(kvtest::ScreenshotPath("gameapi_hud_cut_scene_first_frame.png"), 1024, 768, first);
        EXPECT_EQ(Lit(first), 0) << "the HUD is drawn over the first frame of the shots";
        EXPECT_EQ(Lit(Pass(false, false)), 0) << "the HUD is drawn over the second frame";
    }
}

// Relative luminance of a pixel, 0..1, for the contrast ratio of two colours.
double Luminance(std::uint32_t p)
{
    return kvtest::RelativeLuminance(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
}

// The cut-scene letterbox run by the demo's script over a white noon sky, at
// both of the launcher's usual sizes: a shot's caption, and then the word
// that a key goes on, stand on a dark backing. In the rows of each text the
// glyphs' light and what lies behind them (the lightest of the pixels they
// cover, where the backing lets the sky through most) differ by a contrast
// ratio of 4.5 or more. The first level's keys stand there in two lines.
class StripesAtSize : public guitest::GuiFixture, public ::testing::WithParamInterface<std::pair<int, int>> {
protected:
    // The demo's letterbox script on its screen at the test's size, on layer
    // 1 as the demo's main script makes it for a mission, with the string
    // table's "Нажмите любую клавишу" (Windows-1251).
    CPInterface* StartStripes()
    {
        StartAt(GetParam().first, GetParam().second);
        m_dir->Write("Data/Scripts/list.dat", "stripes t_interface interface\r\n");
        m_lookup.texts["press_key"] =
            "\xCD\xE0\xE6\xEC\xE8\xF2\xE5 \xEB\xFE\xE1\xF3\xFE \xEA\xEB\xE0\xE2\xE8\xF8\xF3";
        scripts.reset();
        LoadScripts();
        if (HasFatalFailure()) return nullptr;
        CPInterface* stripes = Load("stripes", 1);
        stripes->SilentActivate(450);
        return stripes;
    }
    // One frame of the scripts, then the screens drawn and read back.
    std::vector<std::uint32_t> Pass(float dt, std::initializer_list<CPInterface*> screens)
    {
        g_fDeltaTime = dt;
        ++g_nFrameNumber;
        RunScripts();
        Frame(screens);
        return ReadBackBuffer();
    }
};

class StripesDraw : public StripesAtSize {};

TEST_P(StripesDraw, TheCaptionAndTheHintStandOnABackingOverABrightSky)
{
    const auto [width, height] = GetParam();
    CPInterface* stripes = StartStripes();
    if (HasFatalFailure()) return;
    m_dir->Write("Data/Interface/sky1024.int", "sky\nui.tga,512,512\n0,off,0,0,1,255,255,255\n\n"
                                               "window\nsky 0,0,1024,768,422,214,4,4,true\n");
    // Windows-1251: "Задание выполнено".
    m_lookup.texts["mission_success"] = "\xC7\xE0\xE4\xE0\xED\xE8\xE5 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xEE";
    CPInterface* sky = Load("sky", 0);
    const auto Pass = [&](float dt) { return StripesAtSize::Pass(dt, {sky, stripes}); };
    // The contrast of a text with what lies behind it: its glyphs are the
    // pixels of its rows that it changed from the picture without it; the
    // lightest of them against the lightest of what they covered.
    auto Contrast = [&](const std::vector<std::uint32_t>& without, const std::vector<std::uint32_t>& with,
                        const char* text) {
        const InterfaceText* t = stripes->GetText(text);
        EXPECT_TRUE(t);
        if (!t) return 0.0;
        int glyphs = 0;
        double light = 0, behind = 0;
        const int top = std::max(0, int(t->y) - 2);
        const int bottom = std::min(height, int(t->y) + height / 24);
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t a = At(without, x, y), b = At(with, x, y);
                int change = 0;
                for (int shift : {0, 8, 16})
                    change = std::max(change, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
                if (change <= 8) continue;
                ++glyphs;
                light = std::max(light, Luminance(b));
                behind = std::max(behind, Luminance(a));
            }
        EXPECT_GT(glyphs, 40) << text << ": no glyphs to be seen";
        return kvtest::ContrastRatio(light, behind);
    };
    const std::string size = std::to_string(width) + "x" + std::to_string(height);

    scripts->SendCommandByName("stripes", "set_active", "true");
    const auto bars = Pass(0.02f);
    scripts->SendCommandByName("stripes", "set_text", "mission_success");
    const auto caption = Pass(0.02f);
    kvtest::WritePng(kvtest::ScreenshotPath("gameapi_stripes_caption_" + size + ".png"), width, height, caption);
    EXPECT_GE(Contrast(bars, caption, "caption"), 4.5);

    // Two and a half seconds with no caption bring the hint.
    Pass(1.0f);
    const auto before = Pass(1.0f);
    Pass(1.0f);
    const auto hint = Pass(0.02f);
    kvtest::WritePng(kvtest::ScreenshotPath("gameapi_stripes_hint_" + size + ".png"), width, height, hint);
    EXPECT_GE(Contrast(before, hint, "hint"), 4.5);

    // The first level's keys: two lines, both of them in the bottom bar.
    scripts->SendCommandByName("stripes", "set_text", "controls");
    const auto keys = Pass(0.02f);
    kvtest::WritePng(kvtest::ScreenshotPath("gameapi_stripes_controls_" + size + ".png"), width, height, keys);
    const InterfaceText* words = stripes->GetText("caption");
    ASSERT_TRUE(words);
    const int line = height / 48; // a "hud" cell is 16 of 768
    const auto lit = [&](int top, int bottom) {
        int count = 0;
        for (int y = std::max(0, top); y < std::min(height, bottom); ++y)
            for (int x = 0; x < width; ++x)
                count += Luminance(At(keys, x, y)) > 0.3;
        return count;
    };
    EXPECT_GT(lit(int(words->y), int(words->y) + line), 40) << "no first line";
    EXPECT_GT(lit(int(words->y) + line, int(words->y) + 2 * line), 40) << "no second line";
    EXPECT_GE(words->y, float(height) * 688 / 768) << "the keys stand above the bar";
    EXPECT_LE(words->y + 2 * line, float(height)) << "the second line leaves the screen";
    stripes->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(Sizes, StripesDraw, ::testing::Values(std::pair(640, 480), std::pair(1024, 768)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// The letterbox's texts stand in the middle of the screen, at both of the
// launcher's usual sizes: a short caption, a longer one, the first level's
// keys in two lines (each line in the middle) and the words that a key goes
// on. The middle of a text is that of its first and last lit columns.
class StripesPlace : public StripesAtSize {};

TEST_P(StripesPlace, TheTextsStandInTheMiddle)
{
    const auto [width, height] = GetParam();
    CPInterface* stripes = StartStripes();
    if (HasFatalFailure()) return;
    // As the string table has them (Windows-1251): "Точка пройдена", "Миссия
    // 1: прорыв".
    m_lookup.texts["delivered"] = "\xD2\xEE\xF7\xEA\xE0 \xEF\xF0\xEE\xE9\xE4\xE5\xED\xE0";
    m_lookup.texts["mission1"] = "\xCC\xE8\xF1\xF1\xE8\xFF 1: \xEF\xF0\xEE\xF0\xFB\xE2";
    const auto Pass = [&](float dt) { return StripesAtSize::Pass(dt, {stripes}); };
    const int line = height / 48; // a "hud" cell is 16 of 768
    // Twice the middle of the lit columns of a line of text from its top
    // row; -1 when none is lit.
    auto Middle = [&](const std::vector<std::uint32_t>& picture, float top) {
        int first = width, last = -1;
        for (int y = std::max(0, int(top)); y < std::min(height, int(top) + line); ++y)
            for (int x = 0; x < width; ++x)
                if (Luminance(At(picture, x, y)) > 0.5) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return last < 0 ? -1 : first + last;
    };
    // Within a blank's width (4 of 1024) and a pixel.
    const int near = 2 * (width / 256 + 1);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);

    scripts->SendCommandByName("stripes", "set_active", "true");
    for (const auto& [key, lines] : {std::pair("delivered", 1), std::pair("mission1", 1), std::pair("controls", 2)}) {
        SCOPED_TRACE(key);
        scripts->SendCommandByName("stripes", "set_text", key);
        const auto picture = Pass(0.02f);
        kvtest::WritePng(kvtest::ScreenshotPath("gameapi_stripes_middle_" + std::string(key) + "_" + size + ".png"), width,
                         height, picture);
        const InterfaceText* caption = stripes->GetText("caption");
        ASSERT_TRUE(caption);
        for (int i = 0; i < lines; ++i)
            EXPECT_NEAR(Middle(picture, caption->y + float(i * line)), width, near) << "line " << i + 1;
    }
    // Two and a half seconds with no caption bring the hint.
    for (int i = 0; i < 3; ++i)
        Pass(1.0f);
    const auto hint = Pass(0.02f);
    const InterfaceText* words = stripes->GetText("hint");
    ASSERT_TRUE(words);
    EXPECT_NEAR(Middle(hint, words->y), width, near) << "the hint";
    stripes->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(Sizes, StripesPlace, ::testing::Values(std::pair(640, 480), std::pair(1024, 768)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// The HUD run by the demo's own script over a white noon sky, at both of the
// launcher's usual sizes: while the fighters tell it that one of them or
// both are within the player's reach, its line at the top of the screen
// reads, light glyphs on a dark backing (no sky just above or below them);
// once the last has left the reach, line and backing are gone.
class ReachLine : public DemoHudDraw, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ReachLine, ShowsWhileAFighterIsInReach)
{
    const auto [width, height] = GetParam();
    StartAt(width, height);
    m_dir->Write("Data/Interface/sky1024.int", "sky\nui.tga,512,512\n0,off,0,0,1,255,255,255\n\n"
                                               "window\nsky 0,0,1024,768,418,210,12,12,true\n");
    RunDemoScripts("game_interface t_interface interface action_listener\r\n");
    if (HasFatalFailure()) return;
    CPGameData data;
    data.ActiveCar.Weapon1 = "mgun2x";
    // As the string table has it (Windows-1251): "Враг в зоне огня".
    m_lookup.texts["hud_reach"] = "\xC2\xF0\xE0\xE3 \xE2 \xE7\xEE\xED\xE5 \xEE\xE3\xED\xFF";
    IPTextLookup::SetInstance(&m_lookup);
    CPLevel level;
    level.player = new CPPlayer();
    level.viewPlayer = level.player.Get();
    Vehicle vehicle;
    CPInterface* sky = Load("sky", 0);
    CPInterface* hud = Load("game_interface", 1);
    hud->SilentActivate(450);
    auto Pass = [&] {
        g_fDeltaTime = 0.02f;
        ++g_nFrameNumber;
        RunScripts();
        Frame({sky, hud});
        return ReadBackBuffer();
    };
    scripts->SendCommandByName("game_interface", "set_active", "true");
    Pass();
    // The line's place, scaled from the layout's 1024 to the screen's width.
    const float scale = float(width) / 1024.0f;
    const int left = int(430 * scale), right = int(600 * scale), top = int(20 * scale),
              bottom = int(42 * scale);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    struct Step {
        const char* told;
        bool shown;
    };
    for (const Step& step : {Step{"1,1", true}, Step{"2,1", true}, Step{"1,0", true}, Step{"2,0", false}}) {
        SCOPED_TRACE(step.told);
        scripts->SendCommandByName("game_interface", "in_reach", step.told);
        const auto picture = Pass();
        int light = 0, sky = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                light += Lightest(At(picture, x, y)) > 150 ? 1 : 0;
        for (const int y : {top - 3, bottom + 2})
            for (int x = left + 2; x < right - 2; ++x)
                sky += Lightest(At(picture, x, y)) > 200 ? 1 : 0;
        const int area = (right - left) * (bottom - top);
        if (step.shown) {
            kvtest::WritePng(kvtest::ScreenshotPath("gameapi_hud_reach_" + size + ".png"), width, height,
                             picture);
            EXPECT_GT(light, 40) << "the line does not read";
            EXPECT_LT(light, area / 2) << "the line has no backing";
            EXPECT_EQ(sky, 0) << "the sky shows round the line";
        } else {
            EXPECT_EQ(light, area) << "the line or its backing stays";
        }
    }
    hud->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReachLine, ::testing::Values(std::pair(640, 480), std::pair(1024, 768)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });

// The checkpoint's countdown as the demo's HUD script shows the level's
// whole seconds: its digits stand at the middle of their box however many
// there are (within 3 layout units), at the smallest size and at 1280 x
// 1024.
class Countdown : public DemoHudDraw, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(Countdown, StandsAtTheMiddleAtAnyNumberOfDigits)
{
    const auto [width, height] = GetParam();
    StartAt(width, height);
    RunDemoScripts("game_interface t_interface interface action_listener\r\n");
    if (HasFatalFailure()) return;
    CPGameData data;
    data.ActiveCar.Weapon1 = "mgun2x";
    CPLevel level;
    level.player = new CPPlayer();
    level.viewPlayer = level.player.Get();
    Vehicle vehicle;
    CPInterface* hud = Load("game_interface", 1);
    hud->SilentActivate(450);
    scripts->SendCommandByName("game_interface", "set_active", "true");
    const InterfaceText* text = hud->GetText("cd");
    const CPWindow* back = hud->GetElement("cd_back");
    ASSERT_TRUE(text && back);
    const float f = float(width) / 1024.0f;
    const float middle = back->GetX() + back->GetWidth() / 2;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    for (const char* seconds : {"120", "10", "8"}) {
        SCOPED_TRACE(seconds);
        scripts->SendCommandByName("game_interface", "time", seconds);
        g_fDeltaTime = 0.02f;
        ++g_nFrameNumber;
        RunScripts();
        Frame({hud});
        const auto picture = ReadBackBuffer();
        kvtest::WritePng(kvtest::ScreenshotPath("gameapi_countdown_" + std::string(seconds) + "_" + size + ".png"),
                         width, height, picture);
        // The glyphs: the light pixels of the box, in the rows of the digits.
        int left = width, right = -1;
        for (int y = int(text->y); y < int(back->GetY() + back->GetHeight()); ++y)
            for (int x = int(back->GetX()) + 2; x < int(back->GetX() + back->GetWidth()) - 2; ++x)
                if (Lightest(At(picture, x, y)) > 150) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GT(right, left) << "no digits drawn";
        EXPECT_NEAR((left + right + 1) / 2.0f, middle, 3 * f) << "the digits run from " << left << " to " << right;
    }
    hud->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(Sizes, Countdown, ::testing::Values(std::pair(640, 480), std::pair(1280, 1024)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// The minimap as the level draws it, with the demo's mask over a map of one
// bright colour, and the HUD's mark of the car, at the launcher's sizes of
// every shape (4:3, 5:4, 16:10, 16:9): the map shows as a square within the
// screen, nothing of it in the screen's last row, its edge crisp (nothing of
// the map shows more than 3 pixels out of where it shows whole), and the
// car's mark stands at its middle, the quad's middle, where the level places
// the car. Full screen on a desktop of another shape (its pixels then shown
// wider or narrower than tall), the mark is laid out at the quad's middle.
struct MapScreen {
    int width, height;
    int desktopWidth = 0, desktopHeight = 0; // full screen on that desktop; 0: windowed
};

class MiniMapDraw : public guitest::GuiFixture, public ::testing::WithParamInterface<MapScreen> {};

TEST_P(MiniMapDraw, TheMapShowsWholeWithinTheScreenRoundTheCar)
{
    const MapScreen screen = GetParam();
    const int width = screen.width, height = screen.height;
    plat::CapabilityProfile profile;
    if (screen.desktopWidth > 0) profile.desktopSize = std::make_pair(screen.desktopWidth, screen.desktopHeight);
    plat::ScopedCapabilityProfile scoped(profile);
    g_nFullScreen = screen.desktopWidth > 0 ? 1 : 0;
    StartAt(width, height);
    // A 4 x 4 map, all green: an uncompressed 32-bit TGA, top row first.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 4, tga[14] = 4, tga[16] = 32, tga[17] = 0x28;
    for (int i = 0; i < 16; ++i)
        tga += std::string("\x00\xFF\x00\xFF", 4);
    m_dir->Write("Data/Textures/minimap_test/map.tga", tga);
    SmartPtr<CPMiniMap> map = new CPMiniMap();
    map->Init("minimap_test", 2000.0f, 2000.0f, 0.0f, 0.0f, 0.0f);
    map->UpdateMarkers(D3DXVECTOR3(0, 0, 0), 0.0f);
    // The quad as the level places it: the car at its middle.
    SPVertex quad[4];
    SPIndex indices[6];
    map->FillBuffers(quad, indices, 0, 0);
    const float carX = (quad[0].x + quad[1].x) / 2, carY = (quad[0].y + quad[2].y) / 2;
    ASSERT_GT(quad[2].y, float(height)) << "the quad ends within the screen: nothing to show";

    CPInterface* hud = Load("game_interface", 1);
    if (screen.desktopWidth > 0) {
        // Full screen, the picture is not read back here: the mark's place
        // as laid out.
        const CPWindow* mark = hud->GetElement("player_mark");
        ASSERT_TRUE(mark);
        EXPECT_NEAR(mark->GetX() + mark->GetWidth() / 2, carX, 1.0f);
        EXPECT_NEAR(mark->GetY() + mark->GetHeight() / 2, carY, 1.0f) << "the car's mark is not at the map's middle";
        return;
    }
    ++g_nFrameNumber;
    m_render->Update();
    const auto without = ReadBackBuffer();
    Frame({hud});
    const auto withHud = ReadBackBuffer();
    ++g_nFrameNumber;
    m_render->GetMainRenderBlock()->AddRenderObject(map.Get());
    m_render->Update();
    const std::string size = std::to_string(width) + "x" + std::to_string(height) +
                             (screen.desktopWidth > 0 ? "_on_" + std::to_string(screen.desktopWidth) + "x" +
                                                            std::to_string(screen.desktopHeight)
                                                      : "");
    const auto with = Screenshot("gameapi_minimap_" + size + ".png");
    // Where anything of the map shows, and where it shows whole.
    struct Box {
        int top, bottom, left, right;
        void Add(int x, int y)
        {
            top = std::min(top, y), bottom = std::max(bottom, y);
            left = std::min(left, x), right = std::max(right, x);
        }
    };
    Box shown{height, -1, width, -1}, whole{height, -1, width, -1};
    int peak = 0;
    const auto green = [&](int x, int y) {
        return std::abs(int((At(without, x, y) >> 8) & 0xFF) - int((At(with, x, y) >> 8) & 0xFF));
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            peak = std::max(peak, green(x, y));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int g = green(x, y);
            if (g > 8) shown.Add(x, y);
            if (g >= peak * 9 / 10) whole.Add(x, y);
        }
    ASSERT_GE(whole.bottom, 0) << "no map drawn";
    EXPECT_LT(shown.bottom, height - 1) << "the map runs off the screen's bottom edge";
    for (const auto& [out, in, side] : {std::tuple{shown.top, whole.top, "top"},
                                        {whole.bottom, shown.bottom, "bottom"},
                                        {shown.left, whole.left, "left"},
                                        {whole.right, shown.right, "right"}})
        EXPECT_LE(in - out, 3) << "the map shows " << in - out << " pixels out of its square at its " << side;
    const float middleX = (whole.left + whole.right + 1) / 2.0f, middleY = (whole.top + whole.bottom + 1) / 2.0f;
    EXPECT_NEAR(middleY, carY, 2.0f) << "the car is not at the middle of the map shown";
    EXPECT_NEAR(middleX, carX, 2.0f);
    // A square on the screen, whatever the shape of its pixels.
    const float aspect = GetPixelAspectFactor();
    EXPECT_NEAR(float(whole.bottom - whole.top + 1) / aspect, float(whole.right - whole.left + 1), 3.0f);
    // Most of the quad's height shows.
    EXPECT_GT(whole.bottom - whole.top, 0.55f * (quad[2].y - quad[0].y));

    // The HUD's mark of the car: its red pixels in the map's corner.
    double sumX = 0, sumY = 0;
    int marked = 0;
    for (int y = height / 2; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            if (kvtest::ColorNear(At(withHud, x, y), kPlayerMark)) {
                sumX += x + 0.5, sumY += y + 0.5;
                ++marked;
            }
    ASSERT_GT(marked, 0) << "no mark of the car";
    EXPECT_NEAR(sumX / marked, middleX, 2.0) << "the car's mark is not at the map's middle";
    EXPECT_NEAR(sumY / marked, middleY, 2.0) << "the car's mark is not at the map's middle";
}

INSTANTIATE_TEST_SUITE_P(Sizes, MiniMapDraw,
                         ::testing::Values(MapScreen{640, 480}, MapScreen{1024, 768}, MapScreen{1280, 1024},
                                           MapScreen{1280, 800}, MapScreen{1280, 720},
                                           MapScreen{1280, 1024, 1920, 1080}, MapScreen{1024, 768, 1280, 1024}),
                         [](const auto& info) {
                             const MapScreen& s = info.param;
                             return std::to_string(s.width) + "x" + std::to_string(s.height) +
                                    (s.desktopWidth > 0 ? "_on_" + std::to_string(s.desktopWidth) + "x" +
                                                              std::to_string(s.desktopHeight)
                                                        : "");
                         });

} // namespace
