#include "GameApiFixture.h"

#include "Core/Utils.h"
#include "Platform/System/System.h"
#include "TestSupport/GlobalsGuard.h"
#include "Weapons/PWeaponsSystem.h"

#include <cmath>
#include <fstream>

namespace {

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

class CombatFunctions : public GameApiTest {
protected:
    void TearDown() override
    {
        weapons.reset(); // its shots go before the objects are swept
        GameApiTest::TearDown();
    }

    // A weapons system whose rows all record where and where to they went.
    void StartWeapons()
    {
        std::ofstream(folder.Path() / "Data" / "weapons.dat") << "shot super x;none\n"
                                                                 "boom super x;none\n"
                                                                 "super super x;none\n"
                                                                 "trasser_enemy super x;none\n";
        weapons = std::make_unique<CPWeaponsSystem>();
        ASSERT_TRUE(weapons->Start());
    }

    std::vector<const CPShot*> Spawned(const std::string& name) const
    {
        std::vector<const CPShot*> out;
        for (const auto& shot : weapons->GetActive())
            if (shot->GetPrototypeName() == name) out.push_back(shot.Get());
        return out;
    }

    std::unique_ptr<CPWeaponsSystem> weapons;
};

TEST_F(CombatFunctions, ShotsLeaveFromTheTurnedPointWithALittleSpread)
{
    StartWeapons();
    SmartPtr<CPGameObject> gun = new CPGameObject("gun");
    gun->SetPosition(D3DXVECTOR3(1, 2, 3));
    gun->UpdateTransform();
    plat::SRand(7);
    std::vector<std::string> log =
        Run("combat", [&](lua_State* L) {
            SetGlobal(L, "gun", gun.Get());
            lua_pushliteral(L, "shots");
            lua_setglobal(L, "phase");
        }); // no level: shots go out as from a running one
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Shot name=false", 0), 0u); // the name is strict text

    std::vector<const CPShot*> shots = Spawned("shot");
    ASSERT_EQ(shots.size(), 1001u);
    float widest = 0;
    int left = 0;
    for (std::size_t i = 0; i < 1000; ++i) {
        EXPECT_NEAR(Distance(shots[i]->GetStartPosition(), D3DXVECTOR3(1, 0, 3.8f)), 0, 1e-5f);
        const D3DXVECTOR3& d = shots[i]->GetDirection();
        EXPECT_NEAR(D3DXVec3Length(&d), 1, 1e-5f);
        // Roll and pitch turn (0, -1, 0) away by up to 0.03 each; yaw about
        // y only trades a little of one for the other.
        EXPECT_LE(std::fabs(d.x), 0.0305f);
        EXPECT_LE(std::fabs(d.z), 0.0305f);
        const float angle = float(ClampedAcos(-d.y));
        EXPECT_LE(angle, 0.03f * std::sqrt(2.0f) + 1e-5f);
        widest = std::max(widest, angle);
        left += d.x < 0;
    }
    EXPECT_GT(widest, 0.03f);
    EXPECT_GT(left, 400);
    EXPECT_LT(left, 600);
    // A quarter turn about the object's x axis: the point and the direction turn with it.
    EXPECT_NEAR(Distance(shots[1000]->GetStartPosition(), D3DXVECTOR3(1, 1.2f, 1)), 0, 1e-5f);
    EXPECT_LT(shots[1000]->GetDirection().z, -0.99f);
}

TEST_F(CombatFunctions, APausedLevelFiresNothingButDrawsTheSpread)
{
    StartWeapons();
    CPLevel& lv = MakeLevel();
    lv.levelPaused = 1;
    SmartPtr<CPGameObject> gun = new CPGameObject("gun");
    plat::SRand(11);
    for (int i = 0; i < 3; ++i) plat::Rand();
    const int fourth = plat::Rand();
    plat::SRand(11);
    Run("combat", [&](lua_State* L) { SetGlobal(L, "gun", gun.Get()); });
    EXPECT_TRUE(weapons->GetActive().empty());
    EXPECT_EQ(plat::Rand(), fourth);
}

TEST_F(CombatFunctions, ExplosionsAndTheSuperWeapon)
{
    StartWeapons();
    CPLevel& lv = MakeLevel();
    lv.player->SetPosition(D3DXVECTOR3(4, 5, 6));
    data->ActiveCar.SuperWeaponCount = 1;
    data->ActiveCar.SuperWeapon = "flash";
    Run("combat", [&](lua_State* L) {
        lua_pushliteral(L, "explosions");
        lua_setglobal(L, "phase");
    });
    std::vector<const CPShot*> booms = Spawned("boom");
    ASSERT_EQ(booms.size(), 2u);
    EXPECT_EQ(booms[0]->GetStartPosition(), D3DXVECTOR3(5, 6, 7));
    EXPECT_EQ(booms[0]->GetDirection(), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(booms[1]->GetStartPosition(), D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(booms[1]->GetDirection(), D3DXVECTOR3(3, 0, 4)); // as given, not normalised

    std::vector<const CPShot*> supers = Spawned("super");
    ASSERT_EQ(supers.size(), 1u); // the second call finds no charge
    EXPECT_EQ(supers[0]->GetStartPosition(), D3DXVECTOR3(4, 5, 6));
    EXPECT_EQ(data->ActiveCar.SuperWeaponCount, 0);
    EXPECT_EQ(data->ActiveCar.SuperWeapon, "flash");
    ExpectLog(GameMenuCommands(), {"update_game_interface()"});
}

// The demo level's first fighter's script: it shoots at the player, within
// the player's reach ahead of it and facing it, when the level lets it, once
// play has gone on a second and a half, and dies through its own life count.
TEST_F(CombatFunctions, TheDemoFighterShootsAndDiesThroughItsScript)
{
    kvtest::GlobalsGuard globals;
    StartWeapons();
    for (const char* file : {"fighter.lua", "bodies.lua", "fighter1.lua"})
        std::filesystem::copy_file(kvtest::DataDir() / ".." / ".." / "demo" / "Data" / "Scripts" / file,
                                   folder.Path() / "Data" / "Scripts" / file);
    CPLevel& lv = MakeLevel();
    data->LevelStarted = true; // the game's main script says so once play starts
    lv.player->SetPosition(D3DXVECTOR3(0, -8, 0));
    lv.player->SetRotation(D3DXQUATERNION(0, 0, 1, 0)); // its forward (-y) turned onto +y
    lv.player->UpdateTransform();
    SmartPtr<CPGameObject> fighter = new CPGameObject("buggy");
    fighter->UpdateTransform();
    lv.fighterCount = 1;
    lv.fighterSlots[0].vehicle = fighter;

    SmartPtr<CPLuaScript> script = new CPLuaScript();
    ASSERT_EQ(script->Load("fighter1"), S_OK);
    kernel->AddTask(SmartPtr<IPTask>(script.Get()));
    script->PostCommand("add_object", PointerToText(fighter.Get()));
    // Frames of a tenth of a second, all of which the level counts.
    g_fDeltaTime = 0.1f;
    for (int pass = 0; pass < 14; ++pass) {
        script->PostCommand("can_shoot", "1");
        kernel->RunPass(quitSeen);
    }
    EXPECT_TRUE(Spawned("trasser_enemy").empty()) << "a shot in the first moment of play";
    script->PostCommand("can_shoot", "1");
    script->PostCommand("can_shoot", "1"); // too soon after the first
    script->PostCommand("can_shoot", "0");
    kernel->RunPass(quitSeen);
    std::vector<const CPShot*> shots = Spawned("trasser_enemy");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_LT(shots[0]->GetDirection().y, -0.9f); // towards the player ahead

    // Of its life of 240.
    script->PostCommand("damage", "200.00");
    kernel->RunPass(quitSeen);
    EXPECT_EQ(lv.fighterSlots[0].dying, 0);
    script->PostCommand("damage", "40.00");
    kernel->RunPass(quitSeen);
    EXPECT_EQ(lv.fighterSlots[0].dying, 1);
    script->SetKill(true);
    kernel->RunPass(quitSeen);
}

} // namespace
