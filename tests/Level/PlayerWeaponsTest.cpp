// The player vehicle's weapon mounts: shot types, cadence and ammunition,
// the muzzle flashes, the aim and the spread, and the flame's touch.
#include "LevelTestSupport.h"
#include "PlayerTestSupport.h"

#include "Weapons/PShot.h"
#include "Weapons/Limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace playertest;

namespace {

class PlayerWeapons : public PlayerWorld {
protected:
    void SetUp() override
    {
        PlayerWorld::SetUp();
        WeaponInfo gun;
        gun.ShotsPerVolley = 8;
        gun.Rounds = 40;
        gun.FireRate = 5.0f;
        gun.LaunchValue = 3.0f;
        for (const char* name : {"mgun2x", "mgun", "hmgun", "shotgun", "firethrower"})
            gameData->Weapons[name] = gun;
        gameData->ActiveCar.Weapon1 = "mgun2x";
        // Weapon nodes of the other kinds, without flashes.
        for (const char* name : {"mgun", "hmgun", "shotgun", "firethrower"}) {
            SmartPtr<CPGameObject> node = new CPGameObject(name);
            node->SetPosition(D3DXVECTOR3(0, -1.5f, 0.5f));
            player->AddChild(node);
        }
        player->UpdateTransform();
    }

    // One frame as the level runs it: the weapon step, then a fixed step.
    void Frame(const D3DXVECTOR3& target = D3DXVECTOR3(0, 0, 0), const SmartPtr<CPGameObject>& aim = nullptr)
    {
        player->UpdateFire(target, aim);
        Steps(1);
    }
    // Frames until the active list grows; -1 when it does not within the limit.
    int FramesToShot(int limit = 100)
    {
        const std::size_t before = weapons->GetActive().size();
        for (int i = 1; i <= limit; ++i) {
            Frame();
            if (weapons->GetActive().size() > before) return i;
        }
        return -1;
    }
    bool FlashShown(int index)
    {
        const char* names[4] = {"flare_mgun2x", "flare_mgun2x_01", "flare_mgun2x_02", "flare_mgun2x_03"};
        return player->FindByName(names[index])->IsVisible();
    }
    void Mount(const char* weapon)
    {
        gameData->ActiveCar.Weapon1 = weapon;
        player->firstMount.slot = 0;
        player->MountWeapon();
    }
    // A target with a rigid body and a part box, centred at the point.
    SmartPtr<CPGameObject> Target(const D3DXVECTOR3& at)
    {
        SmartPtr<CPGameObject> target = leveltest::BoxObject("target", at);
        SmartPtr<CPPhysicData> data = new CPPhysicData(target.Get());
        data->SetMassAndSize(2, 2, 2, 1);
        data->AddBox(D3DXVECTOR3(0, 0, 0), D3DXQUATERNION(0, 0, 0, 1), 2, 2, 2, 1);
        target->SetPhysicData(data);
        physics->AddObject(target.Get(), 1, false);
        return target;
    }
    D3DXVECTOR3 Muzzle(const char* weapon)
    {
        D3DXVECTOR3 m;
        const D3DXVECTOR3 local = player->FindByName(weapon)->GetPosition();
        D3DXVec3TransformCoord(&m, &local, &player->GetWorldMatrix());
        return m;
    }
    static float Angle(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
    {
        return float(std::acos(std::clamp(D3DXVec3Dot(&a, &b) / (D3DXVec3Length(&a) * D3DXVec3Length(&b)), -1.0f, 1.0f)));
    }
};

TEST(PlayerShotTypes, FromTheWeaponName)
{
    const std::pair<const char*, std::int32_t> cases[] = {
        {"gun_right", 0}, {"gun_left", 0},    {"mgun2x", 0},       {"lgun2x", 1},       {"hmgun", 2},
        {"ssrlauncher", 3}, {"rocket_right", 3}, {"rocket_left", 3}, {"plasma", 5},       {"shotgun", 6},
        {"autoshotgun", 6}, {"gauss", 7},     {"firethrower", 8},  {"mgun", 9},         {"lgun", 9},
        {"rlauncher", 9},   {"", 9},          {"MGUN2X", 9},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(CPPlayer::ShotTypeOf(name), type) << name;
}

TEST_F(PlayerWeapons, MountingShowsTheWeaponAndHidesItsFlashes)
{
    player->FindByName("flare_mgun2x_02")->SetVisible(true);
    player->MountWeapon();
    EXPECT_EQ(player->firstMount.model, player->FindByName("mgun2x"));
    EXPECT_TRUE(player->firstMount.model->IsVisible());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(FlashShown(i)) << i;
    EXPECT_EQ(player->firstMount.shotType, CPPlayer::SHOT_GUN);
    EXPECT_EQ(player->firstMount.weapon.Rounds, 40);

    // Another weapon hides the first; one without a record gets zeroes; an
    // empty slot mounts nothing.
    Mount("hmgun");
    EXPECT_FALSE(player->FindByName("mgun2x")->IsVisible());
    EXPECT_EQ(player->firstMount.shotType, CPPlayer::SHOT_HEAVY_GUN);
    gameData->Weapons.erase("hmgun");
    Mount("hmgun");
    EXPECT_EQ(player->firstMount.weapon.Rounds, 0);
    player->firstMount.slot = -1;
    player->MountWeapon();
    EXPECT_FALSE(player->firstMount.model);
    EXPECT_FALSE(player->FindByName("hmgun")->IsVisible());
    // The second mount shows slot 1, which is empty here: no model.
    player->secondMount.slot = 1;
    player->MountSecondWeapon();
    EXPECT_FALSE(player->secondMount.model);
}

TEST_F(PlayerWeapons, CadenceAmmunitionAndFlashes)
{
    StartWeapons();
    StartScripts();
    player->MountWeapon();
    player->firstMount.trigger = true;
    // A fresh mount's timer is 0: the first pull waits for one fixed step.
    EXPECT_EQ(FramesToShot(), 2);
    ASSERT_EQ(Spawned(), std::vector<std::string>{"trasser11"});
    const CPShot& shot = *weapons->GetActive()[0];
    // From the flash node (the car has settled a little since).
    const D3DXMATRIX& flash = player->FindByName("flare_mgun2x")->GetWorldMatrix();
    const D3DXVECTOR3 offset = shot.GetStartPosition() - D3DXVECTOR3(flash._41, flash._42, flash._43);
    EXPECT_LT(D3DXVec3Length(&offset), 0.01f);
    EXPECT_EQ(shot.GetValue(), 3.0f);
    EXPECT_FLOAT_EQ(player->ammunition[0], 0.8f); // 8 of 40 rounds
    EXPECT_FLOAT_EQ(player->firstMount.cadenceTimer, 0.2f - CPPlayer::FIXED_STEP);
    EXPECT_TRUE(FlashShown(0));
    EXPECT_EQ(Log("gamemenu"), std::vector<std::string>{"update_game_interface()"});

    // Rate 5: the next pull 0.2 s later; the flash is gone after 0.1 s.
    Steps(5);
    EXPECT_TRUE(FlashShown(0));
    Steps(2);
    EXPECT_FALSE(FlashShown(0));
    const int gap = 7 + FramesToShot();
    EXPECT_GE(gap, 12);
    EXPECT_LE(gap, 13);
    EXPECT_TRUE(FlashShown(1));
    // The flash index wraps round to the first node.
    for (int i = 0; i < 3; ++i)
        FramesToShot();
    EXPECT_TRUE(FlashShown(0));
    EXPECT_NEAR(player->ammunition[0], 0.0f, 1e-6f);

    // Twice the ammunition and twice the rate.
    player->ammunitionFactor = 2.0f;
    player->cadenceFactor = 2.0f;
    const float before = player->ammunition[0];
    FramesToShot();
    EXPECT_FLOAT_EQ(player->ammunition[0], before - 0.1f);
    const int fast = FramesToShot();
    EXPECT_GE(fast, 6);
    EXPECT_LE(fast, 7);
}

TEST_F(PlayerWeapons, AWeaponOfNoShotTypeOnlyTellsTheDisplay)
{
    StartWeapons();
    StartScripts();
    Mount("mgun");
    player->firstMount.trigger = true;
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_TRUE(Spawned().empty());
    EXPECT_EQ(player->ammunition[0], 1.0f);
    // Frames 2 and 3 find the timer below 0 and post.
    EXPECT_EQ(Log("gamemenu").size(), 2u);
    Frame();
    EXPECT_EQ(Log("gamemenu").size(), 1u);
}

TEST_F(PlayerWeapons, AimAndSpread)
{
    StartWeapons();
    struct Case {
        const char* weapon;
        float sign;     // the target's side along y
        std::size_t shots;
        float cone;
    };
    const Case cases[] = {
        {"hmgun", 1, 1, 0.1f}, {"hmgun", -1, 1, 0.1f}, {"shotgun", 1, 8, 0.7f}, {"shotgun", -1, 8, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.weapon) + (c.sign > 0 ? " +y" : " -y"));
        Mount(c.weapon);
        weapons->ClearActive();
        player->firstMount.trigger = true;
        player->firstMount.cadenceTimer = -1.0f;
        // A target straight along y from the muzzle: the turn's axis is zero.
        const D3DXVECTOR3 m = Muzzle(c.weapon);
        SmartPtr<CPGameObject> target = Target(D3DXVECTOR3(m.x, m.y + 10 * c.sign, m.z));
        player->UpdateFire(target->GetPosition(), target);
        ASSERT_EQ(weapons->GetActive().size(), c.shots);
        for (const auto& shot : weapons->GetActive()) {
            const D3DXVECTOR3& d = shot->GetDirection();
            ASSERT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
            EXPECT_NEAR(D3DXVec3Length(&d), 1.0f, 1e-4f);
            EXPECT_LE(Angle(d, D3DXVECTOR3(0, c.sign, 0)), c.cone);
        }
    }

    // Without a target object the point means nothing: the aim is the
    // level's forward direction, or without a level the car's -Y axis,
    // jittered by at most 0.03 rad about each axis.
    Mount("mgun2x");
    for (bool withLevel : {false, true}) {
        if (withLevel) MakeLevel().startDirection = D3DXVECTOR3(1, 0, 0);
        const D3DXVECTOR3 forward = withLevel ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, -1, 0);
        weapons->ClearActive();
        player->firstMount.cadenceTimer = -1.0f;
        player->UpdateFire(D3DXVECTOR3(100, 100, 100), nullptr);
        ASSERT_EQ(weapons->GetActive().size(), 1u);
        EXPECT_LE(Angle(weapons->GetActive()[0]->GetDirection(), forward), 0.06f) << withLevel;
    }
}

TEST_F(PlayerWeapons, FlameParticlesBurnWhatTheyTouch)
{
    Mount("firethrower");
    player->firstMount.trigger = true;
    player->firstMount.cadenceTimer = -1.0f;
    player->UpdateFire(D3DXVECTOR3(0, 0, 0), nullptr);
    ASSERT_EQ(emitter.particles.size(), 1u);
    const ParticleDesc& flame = emitter.particles[0];
    EXPECT_EQ(flame.name, "firethrower");
    EXPECT_NEAR(D3DXVec3Length(&flame.velocity), 14.0f, 1e-3f);
    EXPECT_GE(flame.lifetime, 0.8f);
    EXPECT_LE(flame.lifetime, 1.1f);
    EXPECT_EQ(flame.callback, &CPPlayer::OnFireParticle);
    EXPECT_EQ(flame.callbackObject.Get(), player.Get());

    SPParticle particle(flame);
    particle.position = D3DXVECTOR3(0, -6, 1);
    particle.previousPosition = D3DXVECTOR3(0, -5, 1);
    particle.size = 1.0f;
    // Without a level the flame touches nothing.
    CPPlayer::OnFireParticle(player.Get(), particle);
    EXPECT_EQ(particle.age, 0.0f);

    CPLevel& level = MakeLevel();
    SmartPtr<CPGameObject> barrel = leveltest::BoxObject("barrel", D3DXVECTOR3(0, -6.5f, 1));
    level.levelObjects.push_back(barrel);
    CPPlayer::OnFireParticle(player.Get(), particle);
    EXPECT_EQ(particle.age, 1000.0f);
    ASSERT_EQ(player->GetBurntObjects().size(), 1u);
    EXPECT_TRUE(player->GetBurntObjects().count(barrel.Get()));

    // Once burnt, the object neither ends the next particle nor enters twice;
    // the set keeps it alive after the level lets go.
    particle.age = 0.0f;
    CPPlayer::OnFireParticle(player.Get(), particle);
    EXPECT_EQ(particle.age, 0.0f);
    EXPECT_EQ(player->GetBurntObjects().size(), 1u);
    CPGameObject* kept = barrel.Get();
    level.levelObjects.clear();
    barrel = nullptr;
    IPMMObject::DeletePending();
    EXPECT_EQ(kept->GetName(), "barrel");
}

} // namespace

namespace {

// Weapon records with zero, endless or huge numbers: the ammunition and the
// cadence timer stay finite, a pull spawns a bounded number of shots.
TEST_F(PlayerWeapons, ExtremeWeaponRecordsStayFinite)
{
    StartWeapons();
    struct Case {
        const char* what;
        int shotsPerVolley;
        int rounds;
        float fireRate;
        bool hasRecord;
        std::size_t shots; // spawned by the first pull
        float ammunition;  // left after it
    };
    const Case cases[] = {
        {"no capacity", 8, 0, 5.0f, true, 8, 0.0f},
        {"no capacity, no shots", 0, 0, 5.0f, true, 0, 0.0f},
        {"no rate of fire", 8, 40, 0.0f, true, 0, 1.0f},
        {"a rate too small to wait for", 8, 40, 1e-45f, true, 0, 1.0f},
        {"no record", 0, 0, 0.0f, false, 0, 1.0f},
        {"a huge volley", 100000, 100000, 5.0f, true, std::size_t(MAX_VOLLEY_SHOTS), 0.0f},
        {"an ordinary shotgun", 8, 40, 5.0f, true, 8, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WeaponInfo record;
        record.ShotsPerVolley = c.shotsPerVolley;
        record.Rounds = c.rounds;
        record.FireRate = c.fireRate;
        if (c.hasRecord)
            gameData->Weapons["shotgun"] = record;
        else
            gameData->Weapons.erase("shotgun");
        Mount("shotgun");
        weapons->ClearActive();
        player->ammunition[0] = 1.0f;
        player->firstMount.trigger = true;
        player->firstMount.cadenceTimer = -1.0f;
        player->UpdateFire(D3DXVECTOR3(0, 0, 0), nullptr);
        EXPECT_EQ(weapons->GetActive().size(), c.shots);
        EXPECT_NEAR(player->ammunition[0], c.ammunition, 1e-5f);
        for (int i = 0; i < 30; ++i) {
            Frame();
            ASSERT_TRUE(std::isfinite(player->ammunition[0])) << player->ammunition[0];
            ASSERT_TRUE(std::isfinite(player->firstMount.cadenceTimer)) << player->firstMount.cadenceTimer;
        }
    }
}

// The demo's data folder and one of its text files.
std::filesystem::path DemoDataFolder()
{
    return kvtest::DataDir() / ".." / ".." / "demo" / "Data";
}

std::vector<std::string> DemoFileLines(const char* file)
{
    std::vector<std::string> lines;
    std::istringstream text(kvtest::ReadWholeFile(DemoDataFolder() / file));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The rows of the demo's weapons file by name.
std::map<std::string, leveltest::WeaponRow> DemoWeaponsRows()
{
    std::map<std::string, leveltest::WeaponRow> rows;
    for (leveltest::WeaponRow& row : leveltest::ReadWeaponRows(DemoDataFolder() / "weapons.dat"))
        rows[row.name] = std::move(row);
    return rows;
}

// Every text of the form [open]"text"[close] in the lines that hold the mark.
std::set<std::string> QuotedTexts(const std::vector<std::string>& lines, const std::string& mark,
                                  const std::string& open, const std::string& close)
{
    std::set<std::string> found;
    for (const std::string& line : lines) {
        if (line.find(mark) == std::string::npos) continue;
        const std::regex quoted(open + "\"([^\"]*)\"" + close);
        for (std::sregex_iterator it(line.begin(), line.end(), quoted), end; it != end; ++it)
            found.insert((*it)[1].str());
    }
    return found;
}

// A hit's amount as the game writes it into the "damage" it sends.
std::string HitAmount(const std::string& field)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", std::atof(field.c_str()));
    return text;
}

// The demo's crates pay only for a hit they tell as the player's: a
// rocket's ("shot") always, a gun's ("damage") by its amount, which the
// crate's script lists. Every weapon the demo sells, mounted and fired, fires
// rows whose hits on a crate the script pays for; a rocket's blast strikes
// only what has a body, which no crate has. The fighters' tracers deal an
// amount the crate does not pay for.
TEST_F(PlayerWeapons, TheDemosCratesPayForEveryHitOfThePlayersWeaponsOnly)
{
    const std::map<std::string, leveltest::WeaponRow> rows = DemoWeaponsRows();
    const std::set<std::string> paid =
        QuotedTexts(DemoFileLines("Scripts/crate.lua"), "PLAYER_GUN_HITS =", "\\[", "\\]");
    ASSERT_FALSE(paid.empty()) << "the crate's script lists no amount of the player's guns";
    std::vector<std::string> sold;
    for (const std::string& line : DemoFileLines("w_info.dat"))
        if (!line.empty() && line.rfind("//", 0) != 0) sold.push_back(line.substr(0, line.find(';')));
    ASSERT_GE(sold.size(), 2u) << "the demo sells its gun and its launcher";

    StartWeapons();
    std::vector<std::string> fired;
    for (const std::string& weapon : sold) {
        gameData->Weapons[weapon] = gameData->Weapons["mgun2x"];
        if (!player->FindByName(weapon)) {
            player->AddChild(SmartPtr<CPGameObject>(new CPGameObject(weapon)));
            player->UpdateTransform();
        }
        Mount(weapon.c_str());
        weapons->ClearActive();
        player->firstMount.trigger = true;
        player->firstMount.cadenceTimer = -1.0f;
        player->UpdateFire(D3DXVECTOR3(0, 0, 0), nullptr);
        const std::vector<std::string> volley = Spawned();
        EXPECT_FALSE(volley.empty()) << weapon << " fires nothing";
        fired.insert(fired.end(), volley.begin(), volley.end());
    }
    player->firstMount.trigger = false;

    // The rows fired, and the blasts they end in. A blast that strikes only
    // bodies, or one that deals no hit at all, leaves a crate alone.
    const std::set<std::string> noHitOnACrate = {"s_explosion", "s_explosion1", "g_explosion", "sparks"};
    for (std::size_t i = 0; i < fired.size(); ++i) {
        const std::string name = fired[i];
        const auto row = rows.find(name);
        ASSERT_NE(row, rows.end()) << name << " is not a row of weapons.dat";
        const std::vector<std::string>& fields = row->second.fields;
        const std::string& kind = row->second.kind;
        if (kind == "trasser") {
            ASSERT_GT(fields.size(), 2u) << name;
            EXPECT_EQ(paid.count(HitAmount(fields[2])), 1u)
                << name << " deals " << HitAmount(fields[2]) << ", which the crate does not pay for";
        } else if (kind == "rocket" || kind == "s_rocket") {
            ASSERT_GT(fields.size(), 4u) << name;
            if (fields[4] != "-" && fields[4] != "none") fired.push_back(fields[4]);
        } else if (!noHitOnACrate.count(kind)) {
            ADD_FAILURE() << name << ": the crate cannot tell a hit of a " << kind << " row";
        }
    }

    // The fighters' tracers.
    const std::set<std::string> fighters =
        QuotedTexts(DemoFileLines("Scripts/fighter.lua"), "Shot(", "Shot\\(", "");
    ASSERT_FALSE(fighters.empty()) << "the fighters fire nothing";
    for (const std::string& name : fighters) {
        const auto row = rows.find(name);
        ASSERT_NE(row, rows.end()) << name;
        if (row->second.kind != "trasser") continue;
        ASSERT_GT(row->second.fields.size(), 2u) << name;
        EXPECT_EQ(paid.count(HitAmount(row->second.fields[2])), 0u)
            << "the crate pays for the fighters' " << name;
    }
}

} // namespace
