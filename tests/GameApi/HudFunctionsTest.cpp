/*
 * Tests the script-callable HUD functions against a loaded "hud" interface by setting the active
 * car in the game data and the followed vehicle's HUD state, running a Lua line, then checking
 * which named windows are visible, their texts, positions and the cursor. VehicleStates registers
 * itself as the vehicle source while it lives, so the fixture's member answers each HUD read from
 * its map. StartLevel builds a level that follows a new player and returns that player's map
 * entry, which a test fills before running the script. The player-source test swaps in the game's
 * own source and restores the fixture's one at its end.
 */
#include "GameApi/GuiFixture.h"

#include "GameApi/HudFunctions.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "Render/PRenderObject.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Stands in for the player vehicle: the states of the objects it knows.
class VehicleStates : public IPHudVehicleSource {
public:
    VehicleStates() { SetInstance(this); }
    ~VehicleStates() override { SetInstance(nullptr); }
    // Answers false for an object with no entry and leaves the state untouched; otherwise copies
    // in the stored state.
    bool ReadHudState(CPGameObject* object, SPHudVehicleState& state) override
    {
        auto it = states.find(object);
        if (it == states.end()) return false;
        state = it->second;
        return true;
    }
    std::map<CPGameObject*, SPHudVehicleState> states;
};

class HudFunctions : public guitest::GuiFixture {
protected:
    void SetUp() override
    {
        // The base comes first because it provides m_lua and Load; the hud is then bound as the
        // Lua global "hud" that every script line names.
        guitest::GuiFixture::SetUp();
        m_data = std::make_unique<CPGameData>();
        m_hud = Load("hud");
        m_lua->SetObject("hud", m_hud);
    }
    void TearDown() override
    {
        // Tears down in reverse order of creation: level, game data, then the base fixture.
        m_level.reset();
        m_data.reset();
        guitest::GuiFixture::TearDown();
    }

    // A level whose followed vehicle has this life and state.
    SPHudVehicleState& StartLevel(float life)
    {
        m_level = std::make_unique<CPLevel>();
        m_level->player = new CPPlayer();
        m_level->player->SetName("player");
        m_level->player->SetLife(life);
        // The HUD reads the followed object, so pointing it at the player makes the returned entry
        // the one consulted.
        m_level->viewPlayer = m_level->player.Get();
        // operator[] inserts a default state on first use; std::map keeps the reference valid
        // after later insertions.
        return m_vehicles.states[m_level->viewPlayer];
    }

    // The names of the visible windows among these.
    std::vector<std::string> Visible(const std::vector<std::string>& names) const
    {
        std::vector<std::string> out;
        // Every name must exist in the hud, since the element is used without a null check.
        for (const std::string& name : names)
            if (m_hud->GetElement(name)->IsVisible()) out.push_back(name);
        return out;
    }
    // Counts from 1, so Numbered("bullet", 3) gives bullet1, bullet2, bullet3.
    static std::vector<std::string> Numbered(const char* prefix, int count)
    {
        std::vector<std::string> out;
        for (int i = 1; i <= count; ++i)
            out.push_back(prefix + std::to_string(i));
        return out;
    }
    std::string Text(const char* name) const { return m_hud->GetText(name)->text; }

    CPInterface* m_hud = nullptr;
    std::unique_ptr<CPGameData> m_data;
    std::unique_ptr<CPLevel> m_level;
    VehicleStates m_vehicles;
};

using Names = std::vector<std::string>;

TEST_F(HudFunctions, InitGameInterfaceShowsTheCarsEquipment)
{
    const Names all = {"krest",    "steel",        "engine1", "engine2",     "analyzer",
                       "repair2",  "noequipment1", "noequipment2"};
    const struct {
        const char* armour;
        const char* engine;
        const char* first;
        const char* second;
        Names shown;
    } cases[] = {
        {"", "", "", "", {"krest", "noequipment1", "noequipment2"}},
        {"steel", "engine1", "analyzer", "repair", {"steel", "engine1", "analyzer", "repair2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.armour);
        CarInfo& car = m_data->ActiveCar;
        car.Armor = c.armour, car.Engine = c.engine, car.Equipment1 = c.first, car.Equipment2 = c.second;
        m_lua->Run("InitGameInterface(hud)");
        EXPECT_EQ(Visible(all), c.shown);
    }
    m_lua->Run("EngineState(hud, false)");
    EXPECT_EQ(Visible({"engine1"}), Names{});
    m_lua->Run("EngineState(hud, true)");
    EXPECT_EQ(Visible({"engine1"}), Names{"engine1"});
}

TEST_F(HudFunctions, UpdateGameInterfaceWeaponsChargesAndBars)
{
    const Names icons = {"mgun2x", "mgun2x_off", "ssrlauncher", "ssrlauncher_off", "plasma", "plasma_off",
                         "slot1",  "slot2",      "slot3"};
    SPHudVehicleState& state = StartLevel(75.9f);
    CarInfo& car = m_data->ActiveCar;
    car.Weapon1 = "mgun2x", car.Weapon3 = "plasma";
    // Two of three super-weapon places are filled, so super1 and super2 show with nosuper3.
    car.SuperWeaponCount = 2;
    state.currentSlot = 0;
    state.ammunition[0] = 0.03f;
    // Shot kind 3 selects the "rocket" cursor.
    state.shotKind = 3;
    m_lua->Run("UpdateGameInterface(hud)");
    // An empty second slot shows its place as the empty-slot picture.
    EXPECT_EQ(Visible(icons), (Names{"mgun2x", "plasma_off", "slot2"}));
    // The off icon of the third weapon takes the third slot's place.
    EXPECT_EQ(m_hud->GetElement("plasma_off")->GetX(), m_hud->GetElement("slot3")->GetX());
    EXPECT_EQ(m_hud->GetElement("plasma_off")->GetY(), m_hud->GetElement("slot3")->GetY());
    EXPECT_EQ(Visible(Numbered("bullet", 17)), Names{"bullet1"}); // 0.51 goes up
    EXPECT_EQ(Visible({"super1", "super2", "super3", "nosuper1", "nosuper2", "nosuper3"}),
              (Names{"super1", "super2", "nosuper3"}));
    EXPECT_EQ(Visible({"mines", "no_mina", "contact", "cassette"}), Names{"no_mina"});
    EXPECT_EQ(Text("life"), "075");
    EXPECT_EQ(Text("mines"), "00");
    EXPECT_EQ(m_hud->GetCursorName(), "rocket");

    car.Weapon2 = "ssrlauncher";
    state.currentSlot = 1;
    state.ammunition[1] = 1.0f;
    // Shot kind 9 has no cursor of its own, so "rocket" stays from the previous update.
    state.shotKind = 9; // leaves the cursor
    m_lua->Run("UpdateGameInterface(hud)");
    EXPECT_EQ(Visible(icons), (Names{"mgun2x_off", "ssrlauncher", "plasma_off"}));
    // A full magazine (1.0) lights all 17 bullets.
    EXPECT_EQ(Visible(Numbered("bullet", 17)).size(), 17u);
    EXPECT_EQ(m_hud->GetCursorName(), "rocket");

    // A slot the weapons do not have reads as an empty magazine.
    state.currentSlot = 7;
    state.shotKind = 8;
    m_lua->Run("UpdateGameInterface(hud)");
    EXPECT_EQ(Visible(Numbered("bullet", 17)), Names{});
    // Shot kind 8 selects "shotgun".
    EXPECT_EQ(m_hud->GetCursorName(), "shotgun");

    // Without a level the life, the bar and the cursor are left alone.
    m_level.reset();
    // Lit by hand so the check below can tell the bar was not redrawn.
    m_hud->GetElement("bullet3")->SetVisible(true);
    // A nil hud is accepted as well, without a script error.
    m_lua->Run("UpdateGameInterface(hud) UpdateGameInterface(nil)");
    EXPECT_EQ(Visible(Numbered("bullet", 17)), Names{"bullet3"});
    EXPECT_EQ(Text("life"), "075");
    // With no level the weapon icons are still refreshed and all show their off pictures.
    EXPECT_EQ(Visible(icons), (Names{"mgun2x_off", "ssrlauncher_off", "plasma_off"}));
}

// The game's own source reads the followed player vehicle: its first
// mount's slot and shot kind, the loadout's ammunition and the overheat.
TEST_F(HudFunctions, ThePlayerSourceReadsTheFollowedVehicle)
{
    IPHudVehicleSource::SetInstance(&GetPlayerHudSource());
    StartLevel(50);
    CPPlayer& player = *m_level->player;
    m_data->ActiveCar.Weapon1 = "mgun2x";
    m_data->ActiveCar.Weapon2 = "ssrlauncher";
    // Slot 1 selects the second weapon; its ammunition 0.5 times 17 bullets is 8.5, so 9 bullets
    // show.
    player.firstMount.slot = 1;
    player.firstMount.shotType = CPPlayer::SHOT_ROCKET;
    player.ammunition = {1.0f, 0.5f, 0.0f};
    // 0.25 of 12 overheat windows lights 3.
    player.overheat = 0.25f;
    m_level->levelTimeLimit = 10;
    m_lua->Run("UpdateGameInterface(hud) UpdateTime(hud)");
    EXPECT_EQ(Visible({"mgun2x", "mgun2x_off", "ssrlauncher", "ssrlauncher_off"}),
              (Names{"mgun2x_off", "ssrlauncher"}));
    EXPECT_EQ(Visible(Numbered("bullet", 17)), Numbered("bullet", 9)); // 8.5 goes up
    EXPECT_EQ(Visible(Numbered("overheat", 12)), Numbered("overheat", 3));
    EXPECT_EQ(m_hud->GetCursorName(), "rocket");
    EXPECT_EQ(Text("life"), "050");

    // A followed object that is no player vehicle has no weapon.
    SmartPtr<CPGameObject> crate = new CPGameObject("crate");
    m_level->viewPlayer = crate.Get();
    m_lua->Run("UpdateGameInterface(hud)");
    EXPECT_EQ(Visible({"mgun2x", "mgun2x_off", "ssrlauncher", "ssrlauncher_off"}),
              (Names{"mgun2x_off", "ssrlauncher_off"}));
    EXPECT_EQ(Visible(Numbered("bullet", 17)), Names{});
    EXPECT_EQ(m_hud->GetCursorName(), "rocket");
    // Puts the fixture's source back so the rest of the test, and the member's destructor, see the
    // state they set.
    IPHudVehicleSource::SetInstance(&m_vehicles);
}

TEST_F(HudFunctions, TimeScoreAndKills)
{
    m_lua->Run("UpdateTime(hud)"); // no level: nothing
    EXPECT_EQ(Text("time"), "");
    SPHudVehicleState& state = StartLevel(100);
    // 75.9 seconds drop the fraction and read as 1 minute 15 seconds.
    m_level->levelTimeLimit = 75.9f;
    state.overheat = 0.5f;
    // Kills are padded to five digits.
    m_data->Kills = 7;
    m_lua->Run("UpdateTime(hud)");
    EXPECT_EQ(Text("time"), "01:15");
    EXPECT_EQ(Visible(Numbered("overheat", 12)), Numbered("overheat", 6));
    EXPECT_EQ(Text("kills"), "00007");

    const struct {
        const char* number;
        const char* shown;
    } scores[] = {{"42.7", "00042"}, {"-3.9", "-0003"}, {"1e12", "2147483647"}, {"0/0", "00000"}, {"'12'", "00012"}};
    for (const auto& c : scores) {
        m_lua->Run(std::string("UpdateScore(hud, ") + c.number + ")");
        EXPECT_EQ(Text("score"), c.shown) << c.number;
    }
}

TEST_F(HudFunctions, WindowSizesCursorsAndFovs)
{
    // A missing window gives a zero size, a nil hud still returns two values, and without a level
    // neither fov function returns a value.
    m_lua->Run(R"(
        SetWindowSize(hud, "slot1", 10, 20)
        local w, h = GetWindowSize(hud, "slot1")
        check("width", w, 10) check("height", h, 20)
        w, h = GetWindowSize(hud, "missing")
        check("missing size", w + h, 0)
        check("no screen size", count(GetWindowSize(nil, "slot1")), 2)
        check("no screen cursor", GetCursor(nil), "")
        check("no level fov", count(GetFov1()) + count(GetFov2()), 0)
        SetCursor(hud, "cursor")
        check("cursor", GetCursor(hud), "cursor")
    )");
    const SPVertex* quad = m_hud->GetElement("slot1")->GetVertices();
    // The third vertex is the far corner, so it carries the set width and height.
    EXPECT_EQ(quad[2].x, 10.0f);
    EXPECT_EQ(quad[2].y, 20.0f);
    CPGameObject* cursor = m_hud->GetCursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(cursor->IsVisible());
    // An unknown name is entered without a cursor; the old one is hidden.
    m_lua->Run(R"(SetCursor(hud, "bullet") check("unknown cursor", GetCursor(hud), "bullet"))");
    EXPECT_FALSE(cursor->IsVisible());
    EXPECT_EQ(m_hud->GetCursor(), nullptr);
    m_lua->Run("SetCursor(hud, 'cursor')");
    // Choosing the known cursor again makes it visible once more.
    EXPECT_TRUE(cursor->IsVisible());

    StartLevel(100);
    m_level->fov2 = 65;
    // A fresh level answers 50 for fov1, while fov2 follows the field set above.
    m_lua->Run(R"(check("fov1", GetFov1(), 50) check("fov2", GetFov2(), 65))");
}

TEST_F(HudFunctions, SetFontDrawsOnceAndTheStoredFontReturns)
{
    StartAt(1024, 768);
    // A second hud is loaded at the 1024 by 768 screen and becomes the script's "hud".
    CPInterface* hud = Load("hud");
    m_lua->SetObject("hud", hud);
    m_lookup.texts["hud_key"] = "7";
    // Reads the material of the mesh currently drawing the score text, so a font change shows as a
    // different material.
    auto material = [&] {
        auto* mesh = static_cast<CPRenderObject*>(hud->GetText("score")->textObject->GetRenderObject());
        return mesh->GetMaterial().Get();
    };
    m_lua->Run("UpdateScore(hud, 1)");
    CPMaterial* hudMaterial = material();
    ASSERT_NE(hudMaterial, nullptr);
    // SetFont redraws the present text once in the given font but keeps the stored font name and
    // text.
    m_lua->Run("SetFont(hud, 'score', 'menu', '123')");
    EXPECT_NE(material(), hudMaterial);
    EXPECT_EQ(hud->GetText("score")->fontName, "hud");
    EXPECT_EQ(hud->GetText("score")->text, "00001");
    m_lua->Run("UpdateScore(hud, 2)");
    // The next score update draws with the stored font again.
    EXPECT_EQ(material(), hudMaterial);
    // SetFontString looks the text up by key in the lookup table; SetFont on an unknown window
    // raises no script error.
    m_lua->Run("SetFontString(hud, 'score', 'menu', 'hud_key') SetFont(hud, 'nope', 'menu', 'x')");
    EXPECT_NE(material(), hudMaterial);
}

} // namespace
