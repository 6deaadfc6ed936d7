// The player vehicle's contacts with bonuses and zones: the contact boxes,
// the rules in order with what they take, and the zones' own timers.
#include "LevelTestSupport.h"
#include "PlayerTestSupport.h"

#include "Weapons/PShot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace playertest;

namespace {

using Strings = std::vector<std::string>;

// Each test here starts with the race running, because ProcessBonuses leaves the bonus list alone
// while raceStarted is 0, as NothingWhileTheRaceIsNotRunning shows.
class PlayerBonus : public PlayerWorld {
protected:
    void SetUp() override
    {
        PlayerWorld::SetUp();
        MakeLevel().raceStarted = 1;
    }

    // A zone or bonus: a box of the half size with named children.
    static SmartPtr<CPGameObject> Zone(const char* name, const D3DXVECTOR3& at, Strings children = {},
                                       float half = 1.0f)
    {
        // The zone's transform is updated only after its children are attached, so the zone and
        // its children both hold the position before the test lists it.
        SmartPtr<CPGameObject> zone = leveltest::BoxObject(name, at, half);
        for (const std::string& child : children)
            zone->AddChild(new CPGameObject(child));
        zone->UpdateTransform();
        return zone;
    }
    // Each entry is appended with its second field at 0; a rule that takes a bonus removes its
    // entry, which is what Listed looks for.
    void Add(const SmartPtr<CPGameObject>& object) { gameData->Bonuses.push_back({object, 0}); }
    // Compares by raw pointer, so the answer turns on whether this very object's entry is still in
    // gameData->Bonuses, not on its name.
    bool Listed(const CPGameObject* object) const
    {
        for (const BonusEntry& entry : gameData->Bonuses)
            if (entry.Object.Get() == object) return true;
        return false;
    }
    // A fresh level vehicle at x, away from the ones before it.
    void FreshPlayer(float x)
    {
        // level->player is pointed at the new vehicle too, so checks on the level's own vehicle,
        // such as the portal case keeping it shown, concern this one.
        player = MakePlayer(D3DXVECTOR3(x, 0, 1.2f));
        level->player = player;
    }
};

TEST_F(PlayerBonus, RulesTakeBonusesAndTellTheScripts)
{
    StartWeapons();
    StartScripts();
    // sounds are the named sounds registered before the run; effects, interface and main are the
    // expected spawned effects and script logs; before and check run around ProcessBonuses.
    struct Case {
        const char* what;
        const char* name;
        Strings children;
        std::int32_t type;
        Strings sounds;
        bool taken;
        Strings effects;
        Strings interface, main;
        std::function<void(CPPlayer&)> before, check;
    };
    const auto none = [](CPPlayer&) {};
    const Case cases[] = {
        {"repair", "bonus_remont", {}, CPPlayer::TYPE_HUMAN, {"chik"}, true, {"sparks4_remont"},
         {"show_message(remont!)"}, {"update_bonus_list(repair)"},
         [](CPPlayer& p) { p.damage = 15; }, [](CPPlayer& p) { EXPECT_EQ(p.damage, 0.0f); }},
        {"repair without its sound, not the human's car", "bonus_remont", {}, 0, {}, true, {"sparks4_remont"},
         {}, {"update_bonus_list(repair)"},
         [](CPPlayer& p) { p.damage = 15; }, [](CPPlayer& p) { EXPECT_EQ(p.damage, 15.0f); }},
        {"excluded from bonuses", "bonus_remont", {}, CPPlayer::TYPE_NO_BONUSES | CPPlayer::TYPE_HUMAN,
         {"chik"}, false, {}, {}, {},
         [](CPPlayer& p) { p.damage = 15; }, [](CPPlayer& p) { EXPECT_EQ(p.damage, 15.0f); }},
        {"fast before slow", "box", {"glow2", "glow3"}, CPPlayer::TYPE_HUMAN, {"bonus_fast", "bonus_slow"}, true,
         {"sparks4"}, {"show_message(uskorenie!)"}, {"update_bonus_list(axel)"}, none,
         [](CPPlayer& p) {
             EXPECT_TRUE(p.IsThrottleCut());
             EXPECT_TRUE(p.IsLockTimerRunning());
             EXPECT_FLOAT_EQ(p.GetLockTimer(), 2.0f);
             EXPECT_FALSE(p.slowed);
         }},
        {"fast without its sound", "box", {"glow3"}, 0, {}, true, {"sparks4"}, {}, {"update_bonus_list(axel)"},
         none, [](CPPlayer& p) { EXPECT_FALSE(p.IsThrottleCut() || p.IsLockTimerRunning()); }},
        {"slow", "box", {"glow2"}, CPPlayer::TYPE_HUMAN, {"bonus_slow"}, true, {"sparks4red"},
         {"show_message(zamedlenie!)"}, {"update_bonus_list(brake)"},
         [](CPPlayer& p) { p.GetChild("lflarerear")->SetVisible(false); },
         [](CPPlayer& p) {
             EXPECT_TRUE(p.slowed);
             EXPECT_TRUE(p.GetCar()->IsBraking());
             // The flares stay as they were.
             EXPECT_FALSE(p.GetChild("lflarerear")->IsVisible());
             EXPECT_FALSE(p.GetChild("rflarerear")->IsVisible());
         }},
        {"slow without its sound", "box", {"glow2"}, 0, {}, true, {"sparks4red"}, {}, {"update_bonus_list(brake)"},
         none, [](CPPlayer& p) { EXPECT_FALSE(p.slowed || p.GetCar()->IsBraking()); }},
        {"one ability less", "box", {"glow6"}, CPPlayer::TYPE_HUMAN, {}, true, {"sparks4red"},
         {"redraw_abilities()", "show_message(sposobnost-1!)"}, {"update_bonus_list(minus)"},
         [](CPPlayer& p) { p.abilityCount = 1; }, [](CPPlayer& p) { EXPECT_EQ(p.abilityCount, 0); }},
        {"no ability more past the maximum", "box", {"glow4"}, CPPlayer::TYPE_HUMAN, {"bonus_plus"}, true,
         {"sparks4"}, {"show_message(sposobnost+1!)"}, {"update_bonus_list(plus)"},
         [](CPPlayer& p) { p.abilityCount = 2; }, [](CPPlayer& p) { EXPECT_EQ(p.abilityCount, 2); }},
        {"one ability more", "box", {"glow4"}, 0, {}, true, {"sparks4"}, {"redraw_abilities()"},
         {"update_bonus_list(plus)"},
         [](CPPlayer& p) { p.abilityCount = 1; }, [](CPPlayer& p) { EXPECT_EQ(p.abilityCount, 2); }},
        {"portal", "box", {"portal_a"}, 0, {"enter_telvor"}, true, {"sparks4_vessen"}, {},
         {"update_bonus_list(vessen)"}, none,
         [](CPPlayer& p) {
             EXPECT_TRUE(p.realm);
             EXPECT_TRUE(p.IsVisible()); // the level's own vehicle stays shown
         }},
    };
    // The cap the ability cases meet: abilityCount 2 stays 2 under glow4, while 1 rises to 2.
    gameData->MaxAbilityCount = 2;
    float x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's vehicle sits 10 units past the last (10, 20, 30, ...), so a bonus placed on
        // it touches no earlier vehicle.
        FreshPlayer(x += 10);
        player->playerType = c.type;
        c.before(*player);
        // The named sounds are rebuilt for every case, so a case with no sounds has none of them
        // available when its rule runs.
        sounds.named.clear();
        for (const std::string& name : c.sounds)
            sounds.Add(name);
        // Clearing the active weapons lets Spawned and GetActive()[0] speak only of this case's
        // effect.
        weapons->ClearActive();
        // Centred on the vehicle, the bonus is always in contact, so only the rules decide what
        // happens.
        SmartPtr<CPGameObject> bonus = Zone(c.name, player->GetPosition(), c.children);
        Add(bonus);
        player->ProcessBonuses();
        EXPECT_EQ(!Listed(bonus.Get()), c.taken);
        EXPECT_EQ(Spawned(), c.effects);
        if (!c.effects.empty()) {
            // The spawned effect must start where the bonus is, not where the vehicle is.
            EXPECT_EQ(weapons->GetActive()[0]->GetStartPosition(), bonus->GetPosition());
        }
        EXPECT_EQ(Log("game_interface"), c.interface);
        EXPECT_EQ(Log("main"), c.main);
        c.check(*player);
        // Only the first listed sound is checked: it must get distances 0,200 and then play, in
        // that order; in "fast before slow" that is bonus_fast, so glow3's rule wins over glow2's.
        if (!c.sounds.empty() && c.taken) {
            const Strings want = {"distances 0,200", "play"};
            const Strings& calls = sounds.named[c.sounds[0]]->calls;
            EXPECT_EQ(Strings(calls.begin(), calls.end()), want);
        }
        // Emptied so the next case's ProcessBonuses sees only its own bonus.
        gameData->Bonuses.clear();
    }
}

TEST_F(PlayerBonus, NothingWhileTheRaceIsNotRunning)
{
    player->damage = 15;
    sounds.Add("chik");
    SmartPtr<CPGameObject> bonus = Zone("bonus_remont", player->GetPosition());
    Add(bonus);
    // With the race stopped the bonus stays listed and nothing is taken.
    level->raceStarted = 0;
    player->ProcessBonuses();
    EXPECT_TRUE(Listed(bonus.Get()));
    level->raceStarted = 1;
    gameData->Bonuses.clear();
    // With the race running but no bonuses, damage stays at 15: an empty list changes nothing.
    player->ProcessBonuses(); // an empty list
    EXPECT_EQ(player->damage, 15.0f);
}

TEST_F(PlayerBonus, ContactBoxesAndTheirFactors)
{
    // The car's box has half size (1, 2, 0.5); a zone of half size 1 at dx
    // is in contact when dx <= 2 / factor.
    struct Case {
        const char* name;
        float dx;
        bool contact;
    };
    // Each pair brackets a limit: "plain" is in contact at 0.6 but not at 0.62, "fake" at 1.9 but
    // not 2.1, "light" at 0.9 but not 1.1.
    const Case cases[] = {
        {"plain", 0.6f, true}, {"plain", 0.62f, false}, {"fake", 1.9f, true},
        {"fake", 2.1f, false}, {"light", 0.9f, true},  {"light", 1.1f, false},
    };
    player->playerType = CPPlayer::TYPE_SIDE_B;
    sounds.Add("chik");
    for (const Case& c : cases) {
        // A repair bonus by that name shows contact through the taking; the
        // light zone through the lock.
        const bool light = std::string(c.name) == "light";
        FreshPlayer(0);
        // FreshPlayer builds a new vehicle, so its type must be set to side B again each time.
        player->playerType = CPPlayer::TYPE_SIDE_B;
        const D3DXVECTOR3 at = player->GetPosition() + D3DXVECTOR3(c.dx, 0, 0);
        // Non-light zones get a glow6 child so contact shows up as the zone leaving the list; the
        // light zone has no children and shows contact by locking the controls.
        SmartPtr<CPGameObject> zone = Zone(light ? "light" : c.name, at, light ? Strings{} : Strings{"glow6"});
        Add(zone);
        player->ProcessBonuses();
        EXPECT_EQ(light ? player->AreControlsLocked() : !Listed(zone.Get()), c.contact) << c.name << " " << c.dx;
        gameData->Bonuses.clear();
    }

    // "empty" is tested with its wall child's box and factor 0.8, and spins
    // the car like a wall.
    player->playerType = CPPlayer::TYPE_SIDE_A;
    // Built 30 units away, given a wall child at local x 2.4, then moved onto the car, so the wall
    // ends 2.4 units from the car along x once the transform is updated.
    SmartPtr<CPGameObject> empty = Zone("empty", player->GetPosition() + D3DXVECTOR3(30, 0, 0));
    SmartPtr<CPGameObject> wall = leveltest::BoxObject("v_bii", D3DXVECTOR3(2.4f, 0, 0), 1.0f);
    empty->AddChild(wall);
    empty->SetPosition(player->GetPosition());
    empty->UpdateTransform();
    Add(empty);
    player->ProcessBonuses();
    // A z spin above 1 after one ProcessBonuses is how the wall-like contact shows.
    const D3DXVECTOR3 spin = physics->GetKit()->GetAngularVelocity(player->GetPhysicData()->GetRigidBody());
    EXPECT_GT(spin.z, 1.0f); // 2.4 <= (1 + 1) / 0.8
}

TEST_F(PlayerBonus, SphereBouncesComeInSeriesOfTen)
{
    player->playerType = CPPlayer::TYPE_SIDE_B;
    Add(Zone("ball", player->GetPosition() + D3DXVECTOR3(1, 0, 0), {"sphera"}));
    // Eleven contacts a step apart still count 10, so a series stops at ten; after one further
    // second the next contact starts a new series at 1.
    for (int i = 0; i < 11; ++i) {
        player->ProcessBonuses();
        g_dTotalTime += STEP;
    }
    EXPECT_EQ(player->GetSphereBounceCount(), 10);
    g_dTotalTime += 1.0;
    player->ProcessBonuses();
    EXPECT_EQ(player->GetSphereBounceCount(), 1);

    // Side A does not bounce; a sphere zone is never taken.
    FreshPlayer(50);
    player->playerType = CPPlayer::TYPE_SIDE_A;
    gameData->Bonuses.clear();
    Add(Zone("ball", player->GetPosition(), {"sphera"}));
    player->ProcessBonuses();
    EXPECT_EQ(player->GetSphereBounceCount(), 0);
    // One entry left shows the sphere zone stayed listed after contact.
    EXPECT_EQ(gameData->Bonuses.size(), 1u);
}

TEST_F(PlayerBonus, HaloPushesAtMostEveryFifthOfASecond)
{
    player->playerType = CPPlayer::TYPE_SIDE_A;
    // Centred on the car: the direction to it is zero, and nothing turns NaN.
    Add(Zone("halo", player->GetPosition(), {}, 3.0f));
    // Pushes at most every 0.2 s over 0.9 s land at 0, 0.2, 0.4, 0.6 and 0.8, which is the five
    // particles expected.
    for (int i = 0; i < 54; ++i) { // 0.9 s
        player->ProcessBonuses();
        g_dTotalTime += STEP;
    }
    ASSERT_EQ(emitter.particles.size(), 5u);
    for (const ParticleDesc& p : emitter.particles) {
        EXPECT_EQ(p.name, "wall");
        EXPECT_TRUE(std::isfinite(p.velocity.x) && std::isfinite(p.velocity.y));
        EXPECT_EQ(p.size, 4.0f);
        EXPECT_EQ(p.lifetime, 0.5f);
        EXPECT_GE(p.growth, 0.4f);
        EXPECT_LE(p.growth, 2.2f);
    }
    // One physics step after the pushes: a finite velocity shows the zero direction put no NaN
    // into the body.
    Steps(1);
    const D3DXVECTOR3 v = player->GetCar()->GetVelocity();
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
}

} // namespace
