// The bundled demo's level 1 played headless with the demo's own scripts for
// its fighters and crates (demo/Data/Scripts/fighter*.lua, crate*.lua): each
// fighter shoots the player on its own, the player's machine gun, fired
// through the level's weapon aiming, brings a fighter down and is paid for
// it, breaks a crate, and the launcher bought for the car fires rockets,
// which hit a fighter they are fired at from behind, near the car only.
// With the demo's player script (jeep.lua), fire that takes the car's life
// loses the mission. Level 1 played as the demo plays it, from its start
// with the level's own tasks: a driver who aims and fires kills both
// fighters, no hit lands while a cut-scene plays, and the car rolls through
// a checkpoint's shots without running past the fighters ahead. The player's own
// rockets only graze the car, and a wreck's life stays at 0. With the
// demo's letterbox too, the car stands through the opening shots, a key
// lets the last go on its press, and the car drives and steers after.
#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "DemoLevel.h"
#include "GameApi/GameTables.h"
#include "Level/CollisionGround.h"
#include "Level/LevelTestSupport.h"
#include "Level/CourseDriving.h"
#include "Level/LevelLifecycle.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "Platform/System/System.h"
#include "Platform/Window/MessageQueue.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "Script/ScriptApi.h"
#include "ScriptTestSupport.h"
#include "TestSupport.h"
#include "TestSupport/GlobalsGuard.h"
#include "TestSupport/ScriptedWorld.h"
#include "TestSupport/WatchdogSupport.h"
#include "Weapons/PShot.h"
#include "Weapons/PShotSExplosion.h"
#include "Weapons/PShotStreak.h"
#include "Weapons/PWeaponsSystem.h"
#include "World/LevelRayQuery.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"
#include "World/PRenderObjectLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr float DELTA = 1.0f / 30.0f;
// The kernel's place of the game's screens and their scripts.
constexpr std::int32_t SCREEN_PRIORITY = 450;
const char* const LOGGING_SCRIPTS[] = {"main", "game_interface", "stripes", "jeep", "gamemenu"};

// A copy of demo/Data whose scripts are the logging scripts of the level
// tests (the player's owner "jeep" among them) and the demo's own scripts
// of the fighters and crates, run from there; the game tables, and the game
// database from the demo's tables.
class DemoWorld : public ::testing::Test, protected kvtest::ScriptedWorld {
protected:
    void OpenDemo()
    {
        ActivateApp();
        kvtest::CopyDemoWithLoggingScripts(dir.Path() / "Data");
        std::vector<const char*> demoScripts;
        if (demoPlayerScript) demoScripts.push_back("jeep.lua");
        if (demoLetterbox) demoScripts.push_back("stripes.lua");
        for (const char* file : demoScripts)
            std::filesystem::copy_file(kvtest::DataDir() / "../../demo/Data/Scripts" / file,
                                       dir.Path() / "Data/Scripts" / file,
                                       std::filesystem::copy_options::overwrite_existing);

        chdir = std::make_unique<kvtest::ScopedChdir>(dir.Path());
        InstallGameTables();
        StartKernel();
        LoadScripts();
        if (HasFatalFailure()) return;
        // The demo's letterbox runs where the game runs its screens: before
        // the level's update, whose frame time it may clear.
        if (demoLetterbox) scripts->GetScript("stripes")->SetPriority(SCREEN_PRIORITY);
        for (const char* name : LOGGING_SCRIPTS)
            ASSERT_TRUE(kernel->AddTask(scripts->GetScript(name)));
        gameData = std::make_unique<CPGameData>();
        ASSERT_TRUE(gameData->LoadTables());
    }
    // Once the level and the weapons are gone.
    void CloseDemo()
    {
        gameData.reset();
        StopScripts();
        chdir.reset();
        plat::MessageQueue::Thread().Clear();
        IPMMObject::DeletePending();
        SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
    }

    bool demoPlayerScript = false; // the demo's jeep.lua instead of the logging one
    bool demoLetterbox = false;    // and its stripes.lua, without a screen of its own
    kvtest::GlobalsGuard globals;
    kvtest::TempDir dir;
    std::unique_ptr<kvtest::ScopedChdir> chdir;
    std::unique_ptr<CPGameData> gameData;
    CPRenderObjectLoader loader; // the level's models come from the copied folder
};

// The fixture with the demo's jeep.lua for the player's car, and with the
// demo's stripes.lua for the letterbox too.
template <class Fixture, bool letterbox = false> class WithDemoPlayer : public Fixture {
protected:
    void SetUp() override
    {
        this->demoPlayerScript = true;
        this->demoLetterbox = letterbox;
        Fixture::SetUp();
    }
};

// The demo's world with the weapons system from its "weapons.dat"; each
// test makes its level and steps it itself.
class FighterDuel : public DemoWorld {
protected:
    void SetUp() override
    {
        OpenDemo();
        if (HasFatalFailure()) return;
        weapons = std::make_unique<CPWeaponsSystem>();
        ASSERT_TRUE(weapons->Start());
    }
    void TearDown() override
    {
        weapons.reset(); // its shots go before the objects are swept
        level.reset();
        RunScripts(); // the owner scripts hand back their objects
        CloseDemo();
    }

    // The player `distance` ahead of the fighter, at its height, facing it:
    // in its line of fire and with the fighter in the player's own.
    void FaceFighter(const CPGameObject& fighter, float distance = 12.0f)
    {
        const D3DXMATRIX& m = fighter.GetWorldMatrix();
        D3DXVECTOR3 ahead(-m._21, -m._22, 0);
        D3DXVec3Normalize(&ahead, &ahead);
        level->player->SetPosition(fighter.GetPosition() + ahead * distance);
        // The player's forward is its -y: turned about z onto -ahead.
        D3DXQUATERNION turn;
        const D3DXVECTOR3 z(0, 0, 1);
        D3DXQuaternionRotationAxis(&turn, &z, std::atan2(-ahead.x, ahead.y));
        level->player->SetRotation(turn);
        level->player->UpdateTransform();
    }

    // The player at `at`, facing along +x (its forward, -y, turned onto +x).
    void HoldAlongX(const D3DXVECTOR3& at)
    {
        level->player->SetPosition(at);
        level->player->SetRotation(AlongX());
        level->player->UpdateTransform();
    }
    static D3DXQUATERNION AlongX()
    {
        D3DXQUATERNION turn;
        const D3DXVECTOR3 z(0, 0, 1);
        D3DXQuaternionRotationAxis(&turn, &z, 1.5707964f);
        return turn;
    }

    // Fires the player's machine gun at the fighter of the slot, 12 ahead of
    // it, until the fighter's script tells the level it is dead (SetShot's
    // trigger, set here directly); the frames taken.
    int ShootDown(LevelVehicleSlot& slot)
    {
        level->player->firstMount.trigger = true;
        int frames = 0;
        while (frames < 300 && !slot.dying) {
            FaceFighter(*slot.vehicle);
            Frame();
            ++frames;
        }
        level->player->firstMount.trigger = false;
        return frames;
    }

    // Play begins: the intro's shots are dropped (nobody fires while a
    // cut-scene plays).
    void EndIntro()
    {
        if (level->cameraSequence) level->cameraSequence->Empty();
    }

    // Level 1 loaded and started, its owner scripts holding their objects;
    // its intro's shots play.
    void LoadLevel1()
    {
        level = std::make_unique<CPLevel>();
        ASSERT_TRUE(level->InitLevel("level1", false, false, 6, false, 2, 0.0f)) << level->GetLoadFault();
        gameData->LevelStarted = true;
        RunScripts();
    }
    // And play begun.
    void BeginLevel1()
    {
        ASSERT_NO_FATAL_FAILURE(LoadLevel1());
        EndIntro();
    }
    // Play begun with the launcher on the car, firing the moment its trigger
    // is held.
    void BeginLevel1WithTheLauncher()
    {
        gameData->ActiveCar.Weapon2 = "ssrlauncher";
        ASSERT_NO_FATAL_FAILURE(BeginLevel1());
        level->player->secondMount.weapon.LaunchValue = 0.0f;
    }

    // One frame of play, at the fixed delta unless told: the level, its shots, then the
    // scripts (the level's owners among them).
    void Frame(float dt = DELTA)
    {
        g_fDeltaTime = dt;
        level->Update();
        weapons->Update();
        RunScripts();
    }

    // The launcher's rocket in flight that was not among `before`, if any.
    SmartPtr<CPShot> NewRocket(const std::vector<SmartPtr<CPShot>>& before = {}) const
    {
        for (const auto& shot : weapons->GetActive())
            if (shot->GetPrototypeName() == "srocket1" &&
                std::find(before.begin(), before.end(), shot) == before.end())
                return shot;
        return nullptr;
    }
    // Whether a shot still flies.
    bool Flies(const SmartPtr<CPShot>& shot) const
    {
        const auto& active = weapons->GetActive();
        return std::find(active.begin(), active.end(), shot) != active.end();
    }

    // The first fighter's path distance where it drives along the start
    // straight (+x), 60 short of its end, heading along it, or 0; the other
    // far away and the car out of the way meanwhile.
    float StartStraight()
    {
        LevelVehicleSlot& slot = level->fighterSlots[0];
        for (int frame = 0; frame < 1200; ++frame) {
            level->fighterSlots[1].distance = slot.distance + 150.0f;
            level->player->SetPosition(slot.vehicle->GetPosition() + D3DXVECTOR3(0, 200, 0));
            level->player->UpdateTransform();
            Frame();
            const D3DXMATRIX& m = slot.vehicle->GetWorldMatrix();
            const D3DXVECTOR3& at = slot.vehicle->GetPosition();
            if (-m._21 > 0.9999f && at.y < -100.0f && at.x > 40.0f) return slot.distance;
        }
        return 0.0f;
    }

    // The fighters' tracers launched since the last look: those in flight
    // that were not at the last look, or have gone less far than then (a
    // tracer is spent within a few frames and its object launched again).
    int NewTracers()
    {
        std::vector<std::pair<const CPShot*, float>> flying;
        for (const auto& shot : weapons->GetActive())
            if (const auto* tracer = dynamic_cast<const CPShotStreak*>(shot.Get());
                tracer && shot->GetPrototypeName() == "trasser_enemy")
                flying.emplace_back(tracer, tracer->GetHeadDistance());
        const auto fresh = std::count_if(flying.begin(), flying.end(), [this](const auto& now) {
            return std::none_of(tracersSeen.begin(), tracersSeen.end(), [&now](const auto& then) {
                return then.first == now.first && then.second <= now.second;
            });
        });
        tracersSeen = std::move(flying);
        return int(fresh);
    }

    // The lines of a logging script's log that start with the prefix.
    std::vector<std::string> Logged(const char* script, const std::string& prefix)
    {
        std::vector<std::string> lines = kvtest::TakeScriptLog(scripts->GetScript(script));
        std::erase_if(lines, [&prefix](const std::string& line) { return !line.starts_with(prefix); });
        return lines;
    }

    std::unique_ptr<CPWeaponsSystem> weapons;
    std::unique_ptr<CPLevel> level;
    std::vector<std::pair<const CPShot*, float>> tracersSeen;
};

TEST_F(FighterDuel, BothFightersShootAndAKillPays)
{
    level = std::make_unique<CPLevel>();
    ASSERT_TRUE(level->InitLevel("level1", false, false, 6, false, 2, 0.0f)) << level->GetLoadFault();
    ASSERT_EQ(level->fighterCount, 2);
    ASSERT_TRUE(level->player);
    ASSERT_EQ(level->viewPlayer, level->player.Get());
    ASSERT_EQ(level->player->firstMount.weaponName, "mgun2x");
    gameData->LoadMissionInfo("level1.mis");
    gameData->LevelStarted = true;
    gameData->Money = 1000.0f;
    RunScripts(); // the owner scripts take their objects
    EndIntro();
    kvtest::TakeScriptLog(scripts->GetScript("jeep"));

    // Each fighter, faced in turn within the player's reach, fires enemy
    // tracers whenever the level lets it shoot; each hit costs the player 4
    // and its owner script hears of it.
    plat::SRand(2);
    auto takeFire = [this](LevelVehicleSlot& slot) {
        const float life = level->player->GetLife();
        int frames = 0;
        while (frames < 300 && level->player->GetLife() > life - 12.0f) {
            FaceFighter(*slot.vehicle, 8.0f);
            Frame();
            ++frames;
        }
        const float lost = life - level->player->GetLife();
        EXPECT_GE(lost, 12.0f) << "after " << frames << " frames";
        EXPECT_EQ(std::fmod(lost, 4.0f), 0.0f);
        const std::vector<std::string> hits = Logged("jeep", "damage(");
        EXPECT_EQ(hits, std::vector<std::string>(std::size_t(lost / 4.0f), "damage(4.00)"));
        // Each fighter at most twice a second, tracers in flight: the cadence
        // holds (the other fighter, a few units behind, may be in reach too).
        EXPECT_LE(lost / 4.0f, 2.0f * (float(frames) * DELTA * 2.0f + 1.0f));
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "fighter " << i);
        takeFire(level->fighterSlots[i]);
        EXPECT_EQ(level->fighterSlots[i].vehicle->GetLife(), 100.0f); // the player held its fire
    }

    // The player's machine gun, aimed by the level each frame along the
    // player's forward: 10 a hit, and the second fighter's script counts its
    // life of 240 down to 0 before it tells the level the fighter is dead.
    LevelVehicleSlot& slot = level->fighterSlots[1];
    const int frames = ShootDown(slot);
    ASSERT_TRUE(slot.dying) << "after " << frames << " frames";
    EXPECT_TRUE(slot.active);

    // The kill is paid: one kill, 250 points and 250 money, which the
    // heads-up display hears of; it blows up (a blast of its own, which
    // harms nobody) and burns; a bonus may drop where it died (the first
    // checkpoint line gives 45 in 100 here).
    EXPECT_EQ(gameData->Kills, 1);
    EXPECT_EQ(gameData->Points, 250);
    EXPECT_FLOAT_EQ(gameData->Money, 1250.0f);
    EXPECT_EQ(Logged("gamemenu", "change_money("), std::vector<std::string>{"change_money(1250.00)"});
    // The message reads in the game's Windows-1251: "Враг уничтожен! +250".
    EXPECT_EQ(Logged("game_interface", "show_message("),
              std::vector<std::string>{
                  "show_message(\xC2\xF0\xE0\xE3 \xF3\xED\xE8\xF7\xF2\xEE\xE6\xE5\xED! +250)"});
    EXPECT_TRUE(slot.vehicle->GetChild("wreck"));
    bool blast = false;
    for (const auto& shot : weapons->GetActive())
        blast |= shot->GetPrototypeName() == "fighter_exp";
    EXPECT_TRUE(blast) << "no explosion where the fighter died";

    // The wreck sinks and leaves the game; the other fighter fights on.
    int sinking = 0;
    while (sinking < 200 && slot.active) {
        Frame();
        ++sinking;
    }
    EXPECT_FALSE(slot.active);
    EXPECT_FALSE(slot.vehicle->IsVisible());
    EXPECT_TRUE(level->fighterSlots[0].active);
    EXPECT_FALSE(level->fighterSlots[0].dying);
    Logged("jeep", "");
    {
        SCOPED_TRACE("the first fighter after the second's death");
        takeFire(level->fighterSlots[0]);
    }

    // The mission played again: the new level hands each script its new
    // fighter, and the one that died fights again from a whole life.
    level.reset();
    RunScripts();
    level = std::make_unique<CPLevel>();
    ASSERT_TRUE(level->InitLevel("level1", false, false, 6, false, 2, 0.0f)) << level->GetLoadFault();
    RunScripts();
    EndIntro();
    Logged("jeep", "");
    {
        SCOPED_TRACE("the second fighter played again");
        takeFire(level->fighterSlots[1]);
        EXPECT_GT(ShootDown(level->fighterSlots[1]), 50) << "it did not start whole"; // 24 hits, 12 a second
        EXPECT_TRUE(level->fighterSlots[1].dying);
        EXPECT_EQ(gameData->Kills, 2);
    }
}

// A fighter fires at the car only from where the player sees it and can hit
// back: its middle within 45 degrees of the car's heading and no more than
// 10 units from the car's middle along each of the level's ground axes, the
// square the level tests the player's shots in. From there its tracers fly
// at the car and hit it now and then; from beside or behind the car, or in
// front beyond the reach, nothing flies. The HUD hears of the fighter while
// any of its body (1.6 long and 0.8 wide each way from its middle) is
// within the square, where the player's shots can hit it, and when it has
// left. The fighter drives along the start straight (+x), the other fighter
// far away.
TEST_F(FighterDuel, AFighterFiresOnlyFromInFrontOfTheCarWithinThePlayersReach)
{
    ASSERT_NO_FATAL_FAILURE(BeginLevel1());
    LevelVehicleSlot& slot = level->fighterSlots[0];
    CPGameObject& fighter = *slot.vehicle;
    CPPlayer& car = *level->player;
    LevelVehicleSlot& other = level->fighterSlots[1];
    const std::string pointer = PointerToText(&fighter);
    // The car `along` the fighter's way (+x) and `across` it (+y) from its
    // middle, on the road, its heading turned `off` degrees from the fighter.
    auto placeCar = [&](float along, float across, float off) {
        const D3DXVECTOR3& at = fighter.GetPosition();
        car.SetPosition(D3DXVECTOR3(at.x + along, at.y + across, 1.24f));
        const float toward = std::atan2(-across, -along) + off * 0.017453292f;
        const float yaw = std::atan2(std::cos(toward), -std::sin(toward));
        car.SetRotation(D3DXQUATERNION(0, 0, std::sin(yaw / 2), std::cos(yaw / 2)));
        car.UpdateTransform();
    };
    const float straight = StartStraight();
    ASSERT_NE(straight, 0.0f) << "the fighter never drove along the start straight";
    Logged("game_interface", "");

    const struct {
        float along, across, off;
        bool fires, inReach;
    } cases[] = {
        // In front of the car.
        {6, 0, 0, true, true}, {9.5f, 0, 0, true, true}, {0, 6, 0, true, true}, {0, -9.5f, 0, true, true},
        {-6, 0, 0, true, true}, {9, 9, 0, true, true}, {6, 0, 40, true, true}, {0, 6, -40, true, true},
        // Beside it or behind it, in reach.
        {6, 0, 50, false, true}, {6, 0, 90, false, true}, {0, 6, -90, false, true}, {6, 0, 180, false, true},
        {-6, 0, 160, false, true},
        // In front, beyond the reach: the body still in it, or not.
        {11, 0, 0, false, true}, {0, 10.5f, 0, false, true}, {9, 10.5f, 0, false, true},
        {-11, -6, 0, false, true}, {13, 0, 0, false, false}, {0, -11, 0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "the car " << c.along << " along and " << c.across
                                        << " across, turned " << c.off);
        slot.distance = straight;
        other.distance = straight + 150.0f;
        placeCar(0.0f, 200.0f, 0.0f);
        Frame();
        Logged("game_interface", "");
        const float life = car.GetLife();
        bool fired = false;
        plat::SRand(2); // the gunner's scatter: the same draws in every case
        for (int frame = 0; frame < 60; ++frame) {
            placeCar(c.along, c.across, c.off);
            Frame();
            for (const auto& shot : weapons->GetActive())
                fired |= shot->GetPrototypeName() == "trasser_enemy";
        }
        EXPECT_EQ(fired, c.fires);
        if (c.fires) {
            EXPECT_GE(life - car.GetLife(), 4.0f) << "every tracer missed the car";
        } else {
            EXPECT_EQ(car.GetLife(), life);
        }
        const std::vector<std::string> told = Logged("game_interface", "in_reach(");
        EXPECT_EQ(told, c.inReach ? std::vector<std::string>{"in_reach(" + pointer + ",1)"}
                                  : std::vector<std::string>{});
        // Out of the reach again, and the HUD hears it.
        for (int frame = 0; frame < 10; ++frame) {
            placeCar(0.0f, 200.0f, 0.0f);
            Frame();
        }
        EXPECT_EQ(Logged("game_interface", "in_reach("),
                  c.inReach ? std::vector<std::string>{"in_reach(" + pointer + ",0)"}
                            : std::vector<std::string>{});
    }
}

// A fighter in front of the car and within its reach holds its fire for the
// first second and a half of play (the car stood through the opening), then
// fires twice a second of the level's time, the time it moves by, at 3, 5,
// 10, 30 or 60 frames a second alike: the level counts at most a tenth of a
// second a frame, so a frame rate below ten brings it no more shots than
// the way it went.
TEST_F(FighterDuel, AFighterFiresTwiceASecondAtAnyFrameRateNotAtFirst)
{
    ASSERT_NO_FATAL_FAILURE(BeginLevel1());
    LevelVehicleSlot& slot = level->fighterSlots[0];
    LevelVehicleSlot& other = level->fighterSlots[1];
    // Seconds of play at the rate, the car 8 ahead of the fighter and facing
    // it; the tracers fired meanwhile.
    auto play = [&](float seconds, float fps) {
        int fired = 0;
        for (int frame = 0; frame < int(std::lround(seconds * fps)); ++frame) {
            other.distance = slot.distance + 150.0f;
            level->player->SetLife(100.0f);
            FaceFighter(*slot.vehicle, 8.0f);
            Frame(1.0f / fps);
            fired += NewTracers();
        }
        return fired;
    };
    EXPECT_EQ(play(1.45f, 60.0f), 0) << "a fighter fired in the first moment of play";
    EXPECT_GE(play(0.2f, 60.0f), 1) << "a fighter held its fire after the first moment";
    for (const float fps : {3.0f, 5.0f, 10.0f, 30.0f, 60.0f}) {
        SCOPED_TRACE(testing::Message() << fps << " frames a second");
        const float counted = 6.0f * std::min(1.0f, 0.1f * fps);
        const int fired = play(6.0f, fps);
        EXPECT_GE(fired, int(std::lround(2.0f * counted)) - 1);
        EXPECT_LE(fired, int(std::lround(2.0f * counted)) + 1);
    }
}

// The fighter's gunner aims where the car would be had it gone on as it
// went a moment before, and scatters; a car that turned hard (more than 15
// degrees in the half second before a shot) has thrown his aim. The car 8
// ahead of the fighter, facing it, first holds straight, then swerves: its
// heading weaves up to 30 degrees either way of the fighter, a weave in two
// seconds, turning it side on. Per shot, a car in a hard turn is hit at
// most half as often as the straight one, which is hit about half the
// time. A hit lands within a frame or two of its shot: it is the last
// shot's.
TEST_F(FighterDuel, ACarTurningHardIsHitAtMostHalfAsOftenPerShotAsAStraightOne)
{
    ASSERT_NO_FATAL_FAILURE(BeginLevel1());
    LevelVehicleSlot& slot = level->fighterSlots[0];
    LevelVehicleSlot& other = level->fighterSlots[1];
    const CPPlayer& car = *level->player;
    constexpr float TURN_LIMIT = 15.0f, LOOK_BACK = 0.5f;
    struct Tally {
        int shots = 0, hits = 0;
        float Share() const { return shots ? float(hits) / float(shots) : 0.0f; }
    };
    Tally straight, hard;
    std::uint32_t frames = 0; // the frames played, each with its own seed
    // Seconds with the car's heading `weave` degrees at most off the
    // fighter; each shot counted in `straightOn` or, fired in a hard turn,
    // in `hard` (shots in gentler turns in neither).
    auto play = [&](float weave, float seconds, Tally& straightOn) {
        auto heading = [weave](int frame) {
            return weave * std::sin(3.1415927f * float(frame) * DELTA);
        };
        const int back = int(std::lround(LOOK_BACK / DELTA));
        Tally* last = nullptr;
        for (int frame = 0; frame < int(std::lround(seconds / DELTA)); ++frame) {
            other.distance = slot.distance + 150.0f;
            FaceFighter(*slot.vehicle, 8.0f);
            // Facing the fighter, a turn about z; turned on from there.
            const D3DXQUATERNION& facing = car.GetOrientation();
            D3DXQUATERNION turned;
            const D3DXVECTOR3 z(0, 0, 1);
            D3DXQuaternionRotationAxis(&turned, &z,
                                       2.0f * std::atan2(facing.z, facing.w) + heading(frame) * 0.017453292f);
            level->player->SetRotation(turned);
            level->player->UpdateTransform();
            level->player->SetLife(100.0f);
            // The scatter draws from the engine's generator, which every
            // part of the game draws from: each frame's draws start from a
            // seed of their own, so the test's sequence is the same whatever
            // ran before it, in this test or an earlier one.
            plat::SRand(0x9E3779B9u * ++frames);
            Frame();
            const int hits = int(std::lround((100.0f - car.GetLife()) / 4.0f));
            if (last) last->hits += hits;
            if (NewTracers() > 0) {
                const float turnedBy = std::fabs(heading(frame) - heading(frame - back));
                last = weave == 0.0f ? &straightOn : turnedBy > TURN_LIMIT ? &hard : nullptr;
                if (last) ++last->shots;
            }
        }
    };
    play(0.0f, 20.0f, straight);
    Tally gentle;
    play(30.0f, 30.0f, gentle);
    std::printf("per shot: hit %.2f of %d driving straight, %.2f of %d turning hard\n", double(straight.Share()),
                straight.shots, double(hard.Share()), hard.shots);
    ASSERT_GE(straight.shots, 30);
    ASSERT_GE(hard.shots, 30);
    EXPECT_GE(straight.Share(), 0.3f);
    EXPECT_LE(hard.Share(), 0.5f * straight.Share());
}

// Held in the player's sights, a fighter lives about two seconds under the
// machine gun's steady hits (10 each, 12 a second at most): from its first
// hit to its death, with the car 6 ahead of it and every shot a hit.
TEST_F(FighterDuel, AFighterLivesAboutTwoSecondsUnderTheGunsSteadyHits)
{
    ASSERT_NO_FATAL_FAILURE(BeginLevel1());
    LevelVehicleSlot& slot = level->fighterSlots[1];
    CPGameObject& fighter = *slot.vehicle;
    level->player->firstMount.trigger = true;
    int frame = 0, firstHit = -1, hits = 0;
    for (; frame < 300 && !slot.dying; ++frame) {
        level->fighterSlots[0].distance = slot.distance + 150.0f;
        level->player->SetLife(100.0f);
        FaceFighter(fighter, 6.0f);
        const float life = fighter.GetLife();
        Frame();
        if (fighter.GetLife() < life) {
            ++hits;
            if (firstHit < 0) firstHit = frame;
        }
    }
    level->player->firstMount.trigger = false;
    ASSERT_TRUE(slot.dying) << "alive after " << frame << " frames, " << hits << " hits";
    const float lived = float(frame - firstHit) * DELTA;
    EXPECT_GE(lived, 1.6f) << hits << " hits";
    EXPECT_LE(lived, 2.5f) << hits << " hits";
    EXPECT_EQ(hits, 24);
}

// The HUD's reach line tells the truth at the edge: the car straight behind
// the first fighter on the start straight, firing the machine gun along it,
// while the fighter's middle goes from 14 units ahead down to 9 and back,
// wavering half a unit either way twice a second. The gun's shots stop at
// the edge of the reach, 10 ahead, and hit the fighter's body short of it,
// with its middle up to 11.6 ahead: on every frame a hit lands the fighter
// has told the HUD it is within reach, and it tells it once that it came
// and once that it left. The fighter's script is given back what each hit
// took, so it lives through the test.
TEST_F(FighterDuel, TheReachLineIsLitWheneverTheGunHitsAndDoesNotBlink)
{
    ASSERT_NO_FATAL_FAILURE(BeginLevel1());
    LevelVehicleSlot& slot = level->fighterSlots[0];
    CPGameObject& fighter = *slot.vehicle;
    const std::string pointer = PointerToText(&fighter);
    const float straight = StartStraight();
    ASSERT_NE(straight, 0.0f) << "the fighter never drove along the start straight";
    slot.distance = straight;
    Logged("game_interface", "");
    level->player->firstMount.trigger = true;
    bool lit = false;
    int hits = 0, dark = 0;
    std::vector<std::string> told;
    for (int frame = 0; frame < 180; ++frame) {
        const float t = float(frame) * DELTA;
        const float ahead = 14.0f - 5.0f * std::sin(3.1415927f * t / 6.0f) + 0.5f * std::sin(12.566371f * t);
        level->fighterSlots[1].distance = slot.distance + 150.0f;
        level->player->SetLife(100.0f);
        HoldAlongX(fighter.GetPosition() - D3DXVECTOR3(ahead, 0, 0));
        const float life = fighter.GetLife();
        Frame();
        for (const std::string& line : Logged("game_interface", "in_reach(")) {
            told.push_back(line);
            lit = line == "in_reach(" + pointer + ",1)";
        }
        if (fighter.GetLife() < life) {
            ++hits;
            dark += lit ? 0 : 1;
            for (const char* script : {"fighter1", "fighter2"})
                scripts->SendCommandByName(script, "damage", "-10.00");
        }
    }
    level->player->firstMount.trigger = false;
    EXPECT_GT(hits, 10);
    EXPECT_EQ(dark, 0) << "hits landed with the line dark";
    EXPECT_EQ(told, (std::vector<std::string>{"in_reach(" + pointer + ",1)", "in_reach(" + pointer + ",0)"}));
    EXPECT_FALSE(slot.dying);
}

// The level reports a ram as "damage" "15" on every frame the cars touch;
// the fighter's script counts one contact once, however long it lasts, and
// a new contact after a gap again, 15 each: a fighter left with 50 of its
// 240 life outlasts three rams of a second each and goes at the fourth.
TEST_F(FighterDuel, ARamCostsAFighterOncePerContact)
{
    ASSERT_NO_FATAL_FAILURE(BeginLevel1());
    LevelVehicleSlot& slot = level->fighterSlots[0];
    CPPlayer& player = *level->player;
    auto ram = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            player.SetPosition(slot.vehicle->GetPosition());
            player.UpdateTransform();
            Frame();
        }
        // A second 20 behind it, out of its way and out of its line of fire.
        for (int i = 0; i < 30; ++i) {
            const D3DXMATRIX& m = slot.vehicle->GetWorldMatrix();
            D3DXVECTOR3 ahead(-m._21, -m._22, 0);
            D3DXVec3Normalize(&ahead, &ahead);
            player.SetPosition(slot.vehicle->GetPosition() - ahead * 20.0f);
            player.UpdateTransform();
            Frame();
        }
    };
    // The gun's hits (two decimals) took all but 50.
    scripts->SendCommandByName("fighter1", "damage", "190.00");
    for (int contact = 1; contact <= 3; ++contact) {
        SCOPED_TRACE(testing::Message() << "contact " << contact);
        ram(30);
        EXPECT_FALSE(slot.dying);
    }
    EXPECT_NEAR(slot.vehicle->GetLife(), 100.0f, 1e-3f) << "the player fired";
    ram(30);
    EXPECT_TRUE(slot.dying);
}

using FighterDuelWithDemoPlayer = WithDemoPlayer<FighterDuel>;

// The demo's player script counts the damage its car is told of: fire that
// takes the car's life of 100 wrecks it and loses the mission.
TEST_F(FighterDuelWithDemoPlayer, ThePlayerDestroyedByFireLosesTheMission)
{
    ASSERT_NO_FATAL_FAILURE(BeginLevel1());
    LevelVehicleSlot& slot = level->fighterSlots[0];

    plat::SRand(2);
    int frames = 0;
    float lifeBefore = 0.0f;
    while (frames < 1800 && !level->levelFailed) {
        FaceFighter(*slot.vehicle, 8.0f);
        lifeBefore = level->player->GetLife();
        Frame();
        ++frames;
    }
    ASSERT_TRUE(level->levelFailed) << "life " << level->player->GetLife() << " after " << frames
                                    << " frames";
    EXPECT_FALSE(level->levelWon);
    // It went at the hit of 4 that took the last of its life, not before.
    EXPECT_GT(lifeBefore, 0.0f);
    EXPECT_LE(lifeBefore, 4.0f);
    // The wreck burns where it stands, after a blast.
    EXPECT_TRUE(level->player->GetChild("wreck"));
    bool blast = false;
    for (const auto& shot : weapons->GetActive())
        blast |= shot->GetPrototypeName() == "ground_exp";
    EXPECT_TRUE(blast) << "no explosion where the car was wrecked";
    // Its life, which the HUD shows over the closing shot, stays at 0: what
    // the last hit took below it and the wreck's own blast are given back.
    for (int i = 0; i < 30; ++i) {
        FaceFighter(*slot.vehicle);
        Frame();
    }
    EXPECT_NEAR(level->player->GetLife(), 0.0f, 1e-3f);
}

// The launcher bought for the car (the loadout's second weapon) fires
// rockets from its own node and uses up its ammunition.
TEST_F(FighterDuel, TheBoughtLauncherFiresRockets)
{
    gameData->ActiveCar.Weapon2 = "ssrlauncher";
    ASSERT_NO_FATAL_FAILURE(LoadLevel1());
    CPPlayer& player = *level->player;
    ASSERT_EQ(player.secondMount.weaponName, "ssrlauncher");
    ASSERT_TRUE(player.secondMount.model) << "the car has no launcher to mount";
    EXPECT_TRUE(player.secondMount.model->IsVisible());

    player.secondMount.trigger = true;
    int rockets = 0;
    for (int frame = 0; frame < 60; ++frame) {
        Frame();
        for (const auto& shot : weapons->GetActive())
            rockets = std::max(rockets, int(shot->GetPrototypeName() == "srocket1"));
    }
    EXPECT_EQ(rockets, 1) << "no rocket in flight";
    // A rocket a second for two seconds, of twenty in the launcher.
    EXPECT_NEAR(player.ammunition[1], 1.0f - 2.0f / 20.0f, 1e-5f);
    EXPECT_EQ(player.ammunition[0], 1.0f);
}

// The launcher's rocket flies to the end of the car's reach, 10 units ahead
// of its middle, when nothing is in its way, and bursts there; one that
// hits a fighter costs it a sixth of its life, so the sixth rocket kills
// it, not the fifth.
TEST_F(FighterDuel, TheLaunchersRocketsReachFarAndSixKill)
{
    gameData->ActiveCar.Weapon2 = "ssrlauncher";
    ASSERT_NO_FATAL_FAILURE(BeginLevel1());
    CPPlayer& player = *level->player;

    // Held high over the infield, facing along it, clear of the ground. The
    // wander is drawn from a generator seeded here.
    const D3DXVECTOR3 from(-150, 0, 30);
    D3DXQUATERNION alongX;
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXQuaternionRotationAxis(&alongX, &z, 1.5707964f);
    player.SetPosition(from);
    player.SetRotation(alongX);
    player.UpdateTransform();
    plat::SRand(3);
    player.secondMount.trigger = true;
    SmartPtr<CPShot> rocket;
    for (int frame = 0; frame < 60 && !rocket; ++frame) {
        Frame();
        rocket = NewRocket();
    }
    player.secondMount.trigger = false;
    ASSERT_TRUE(rocket) << "no rocket";
    float reach = 0.0f;
    for (int frame = 0; frame < 600; ++frame) {
        player.SetPosition(from);
        player.SetRotation(alongX);
        player.UpdateTransform();
        Frame();
        const D3DXVECTOR3 flown = rocket->GetPosition() - from;
        reach = std::max(reach, D3DXVec3Length(&flown));
        if (!Flies(rocket)) break;
    }
    EXPECT_NEAR(reach, 10.0f, 0.5f);

    // Rockets at a fighter 6 ahead (near enough that the rocket's wobble
    // does not take it past), one a second, until it dies.
    LevelVehicleSlot& slot = level->fighterSlots[0];
    player.secondMount.trigger = true;
    const float ammunition = player.ammunition[1];
    int frames = 0;
    while (frames < 400 && !slot.dying) {
        FaceFighter(*slot.vehicle, 6.0f);
        Frame();
        ++frames;
    }
    player.secondMount.trigger = false;
    ASSERT_TRUE(slot.dying) << "after " << frames << " frames";
    EXPECT_EQ(std::lround((ammunition - player.ammunition[1]) * 20.0f), 6) << "rockets fired";
    EXPECT_EQ(gameData->Kills, 1);
}

// The player's two weapons as the demo gives them, fired from a car
// standing on the long straight, level along it (+x), at 5 and at 30 frames
// a second. A shot is tested against the fighters only while it is within
// 10 units of the car's middle, across the road and along it; it ends
// there, so a shot fired at nothing ends within that reach, no higher than
// the car (its roof weapons included), spent, without a blast; a fighter
// straight ahead at 5, at 10 or with its tail at the reach's edge is hit at
// least 8 times in 10, and a rocket blasts exactly when it hits.
// The fighters take no damage here (play has not begun for their scripts)
// and the crates are out of the way; the wander is drawn from a generator
// seeded here.
TEST_F(FighterDuel, APlayersShotEndsWhereItStopsHurtingAndHitsWithinIt)
{
    ASSERT_NO_FATAL_FAILURE(BeginLevel1WithTheLauncher());
    CPPlayer& player = *level->player;
    ASSERT_EQ(player.firstMount.weaponName, "mgun2x");
    gameData->LevelStarted = false;
    for (const auto& object : level->levelObjects)
        if (object->GetName() == "crate") object->SetCollision(false);
    CPGameObject& fighter = *level->fighterSlots[0].vehicle;
    level->fighterSlots[1].vehicle->SetCollision(false);
    plat::SRand(11);

    constexpr float REACH = 10.0f;
    const D3DXVECTOR3 from(-40, -110, 1.24f);
    const D3DXQUATERNION alongX = AlongX();
    auto holdCar = [&] { HoldAlongX(from); };
    // The fighter where the level put it, out of the way, or `ahead` of the
    // car's middle facing the car's way; its height is the level's.
    float fighterZ = 0.0f;
    auto placeFighter = [&](float ahead) {
        fighter.SetPosition(D3DXVECTOR3(from.x + ahead, from.y, fighterZ));
        fighter.SetRotation(alongX);
        fighter.UpdateTransform();
    };
    for (int frame = 0; frame < 10; ++frame) {
        holdCar();
        Frame();
    }
    fighterZ = fighter.GetPosition().z;
    // How far the fighter's tail stands in front of its middle's distance.
    placeFighter(30.0f);
    LevelRayQuery toTail;
    toTail.start = from;
    toTail.direction = D3DXVECTOR3(1, 0, 0);
    toTail.distance = 60.0f;
    ASSERT_TRUE(fighter.IntersectRay(toTail));
    const float tailBehind = 30.0f - toTail.distance;
    // The taller of the two cars' tops above the flat road (at height 0).
    const float carTop = std::max(player.GetVisibleBounds().maximum.z, fighter.GetVisibleBounds().maximum.z);

    // A tracer ends where its head stops; a rocket where it goes out.
    const struct {
        const char* name;
        const char* shot;
        CPPlayer::Mount* mount;
    } weaponsUsed[] = {{"the machine gun", "trasser11", &player.firstMount},
                       {"the launcher", "srocket1", &player.secondMount}};
    // Fires one shot with the fighter `ahead` (none for 0) and follows it to
    // its end; where it ended, and whether a blast went off meanwhile.
    bool blasted = false;
    auto fire = [&](const char* name, CPPlayer::Mount& mount, float delta, float ahead) {
        blasted = false;
        weapons->ClearActive();
        mount.cadenceTimer = -1.0f;
        mount.trigger = true;
        player.ammunition[0] = player.ammunition[1] = 1.0f;
        SmartPtr<CPShot> shot;
        std::optional<D3DXVECTOR3> end;
        for (int frame = 0; frame < 100 && !end; ++frame) {
            holdCar();
            g_fDeltaTime = delta;
            level->Update();
            mount.trigger = false;
            placeFighter(ahead > 0.0f ? ahead : 500.0f);
            // Fired in the level's step; a rocket may end in its first.
            if (!shot)
                for (const auto& active : weapons->GetActive())
                    if (active->GetPrototypeName() == name) shot = active;
            weapons->Update();
            RunScripts();
            for (const auto& active : weapons->GetActive())
                blasted = blasted || dynamic_cast<const CPShotSExplosion*>(active.Get());
            if (!shot) continue;
            if (const auto* streak = dynamic_cast<const CPShotStreak*>(shot.Get())) {
                if (streak->GetState() != CPShotStreak::FLYING) end = streak->GetHead();
            } else if (!Flies(shot)) {
                end = shot->GetPosition();
            }
        }
        EXPECT_TRUE(end) << "nothing fired, or the shot flew on";
        return end.value_or(D3DXVECTOR3(1e9f, 0, 0));
    };
    for (const auto& weapon : weaponsUsed)
        for (const float fps : {5.0f, 30.0f}) {
            SCOPED_TRACE(testing::Message() << weapon.name << " at " << fps << " frames a second");
            // Fired at nothing, over the flat road: spent, without a blast.
            for (int i = 0; i < 3; ++i) {
                const D3DXVECTOR3 end = fire(weapon.shot, *weapon.mount, 1.0f / fps, 0.0f);
                EXPECT_LE(end.x - from.x, REACH + 0.01f) << "ended beyond the reach";
                EXPECT_GT(end.x - from.x, REACH - 1.0f) << "ended short of the reach";
                EXPECT_LE(end.z, carTop) << "climbed over a car's height";
                EXPECT_FALSE(blasted) << "a blast where nothing was hit";
            }
            // A rocket's hit is a blast.
            for (const float ahead : {5.0f, 10.0f, REACH - 0.3f + tailBehind}) {
                int hits = 0;
                for (int i = 0; i < 10; ++i) {
                    const D3DXVECTOR3 end = fire(weapon.shot, *weapon.mount, 1.0f / fps, ahead);
                    const bool hit = fighter.GetCollisionBounds().IntersectsSphere(end, 0.05f);
                    hits += int(hit);
                    if (weapon.mount == &player.secondMount) {
                        EXPECT_EQ(blasted, hit) << "at " << ahead;
                    }
                }
                EXPECT_GE(hits, 8) << "of 10 at a fighter " << ahead << " ahead";
            }
        }
}

// Every shot row of the player's side in the demo's "weapons.dat" (the
// shop's machine gun and launcher, the other guns, the gauss beam, the
// plasma bolt), fired from the car's nose along the straight at nothing, at
// 5 and at 30 frames a second, is spent where the car's reach ends: no blast
// goes off, so nothing is pushed, burnt or damaged (the car keeps its
// life), and a drawn blast always means a hit.
TEST_F(FighterDuel, EveryPlayersShotFiredAtNothingIsSpentWithoutABlast)
{
    ASSERT_NO_FATAL_FAILURE(BeginLevel1());
    CPPlayer& player = *level->player;
    // The fighters hold their fire (play has not begun for their scripts)
    // and stand out of the way, as do the crates.
    gameData->LevelStarted = false;
    for (const auto& object : level->levelObjects)
        if (object->GetName() == "crate") object->SetCollision(false);
    for (const auto& slot : level->fighterSlots)
        if (slot.vehicle) slot.vehicle->SetCollision(false);
    plat::SRand(13);
    const D3DXVECTOR3 from(-40, -110, 1.24f), nose(2.4f, 0.5f, -0.1f), east(1, 0, 0);
    auto holdCar = [&] { HoldAlongX(from); };
    std::vector<std::string> rows;
    for (const leveltest::WeaponRow& row : leveltest::ReadWeaponRows("Data/weapons.dat")) {
        // The side is the first field of the straight kinds, the second of
        // the rockets'.
        const bool straight = row.kind == "trasser" || row.kind == "gauss" || row.kind == "s_plazma";
        if ((straight && row.fields.at(0) != "enemy") || (row.kind == "s_rocket" && row.fields.at(1) != "enemy"))
            rows.push_back(row.name);
    }
    for (const char* used : {"trasser11", "trasser12", "trasser13", "gauss1", "splazma1", "srocket1"})
        ASSERT_NE(std::find(rows.begin(), rows.end(), used), rows.end()) << used;
    for (int frame = 0; frame < 10; ++frame) {
        holdCar();
        Frame();
    }
    for (const std::string& row : rows)
        for (const float fps : {5.0f, 30.0f}) {
            SCOPED_TRACE(testing::Message() << row << " at " << fps << " frames a second");
            weapons->ClearActive();
            const float life = player.GetLife();
            weapons->Spawn(row, from + nose, east, -1, nullptr, nullptr);
            ASSERT_FALSE(weapons->GetActive().empty());
            const SmartPtr<CPShot> shot = weapons->GetActive().back();
            std::vector<std::string> blasts;
            bool flies = true;
            for (int frame = 0; frame < 200 && flies; ++frame) {
                holdCar();
                g_fDeltaTime = 1.0f / fps;
                level->Update();
                weapons->Update();
                RunScripts();
                for (const auto& active : weapons->GetActive())
                    if (dynamic_cast<const CPShotSExplosion*>(active.Get())) blasts.push_back(active->GetPrototypeName());
                flies = Flies(shot);
            }
            EXPECT_FALSE(flies) << "it flew on";
            EXPECT_TRUE(blasts.empty()) << "a blast where nothing was hit: " << blasts.front();
            EXPECT_EQ(player.GetLife(), life);
        }
}

// The launcher's rockets at a fighter a little left of the car's line (0.3
// to 0.6 units; the launcher sits half a unit right of the car's middle),
// 6.5 and 10.8 units ahead: a rocket that wanders past the side of the box
// the shots hit goes out where the car's reach ends, about the fighter's
// tail at 10.8, and bursts nowhere; every burst drawn on the fighter (within
// 3 units of that box) is a hit that costs it life. Each rocket here takes a
// twentieth of a fighter's life, so it dies with the twentieth burst on it,
// not before and not after. The car keeps its life meanwhile, and stands where
// no fighter rams it; the wander is drawn from a generator seeded here.
TEST_F(FighterDuel, EveryBurstOnAFighterHurtsIt)
{
    gameData->ActiveCar.Weapon2 = "ssrlauncher";
    ASSERT_NO_FATAL_FAILURE(BeginLevel1());
    CPPlayer& player = *level->player;
    player.secondMount.weapon.LaunchValue = 12.0f;
    for (const auto& object : level->levelObjects)
        if (object->GetName() == "crate") object->SetCollision(false);
    plat::SRand(21);
    // On the grass inside the course, where no fighter drives into the car.
    const D3DXVECTOR3 from(-100, 0, 1.24f);
    const D3DXQUATERNION alongX = AlongX();
    auto holdCar = [&] {
        HoldAlongX(from);
        player.SetLife(100.0f);
    };
    for (int frame = 0; frame < 10; ++frame) {
        holdCar();
        Frame();
    }
    const struct {
        int fighter;
        float ahead;
    } cases[] = {{0, 6.5f}, {1, 10.8f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "a fighter " << c.ahead << " ahead");
        LevelVehicleSlot& slot = level->fighterSlots[c.fighter];
        CPGameObject& fighter = *slot.vehicle;
        const float height = fighter.GetPosition().z;
        for (const auto& other : level->fighterSlots)
            if (other.vehicle) other.vehicle->SetCollision(other.vehicle.Get() == &fighter);
        int bursts = 0, rockets = 0, missed = 0;
        for (; rockets < 60 && !slot.dying; ++rockets) {
            const float left = 0.3f + 0.15f * float(rockets % 3);
            weapons->ClearActive();
            player.secondMount.cadenceTimer = -1.0f;
            player.secondMount.trigger = true;
            player.ammunition[1] = 1.0f;
            SmartPtr<CPShot> rocket;
            bool ended = false, burst = false;
            for (int frame = 0; frame < 60 && !ended; ++frame) {
                holdCar();
                g_fDeltaTime = DELTA;
                level->Update();
                player.secondMount.trigger = false;
                fighter.SetPosition(D3DXVECTOR3(from.x + c.ahead, from.y - left, height));
                fighter.SetRotation(alongX);
                fighter.UpdateTransform();
                if (!rocket) rocket = NewRocket();
                weapons->Update();
                RunScripts();
                for (const auto& shot : weapons->GetActive())
                    if (shot->GetPrototypeName() == "rocket_exp_player" &&
                        fighter.GetCollisionBounds().IntersectsSphere(shot->GetPosition(), 3.0f))
                        burst = true;
                ended = rocket && !Flies(rocket);
            }
            ASSERT_TRUE(ended) << "the rocket flew on";
            bursts += int(burst);
            missed += int(!burst);
            if (slot.dying) {
                EXPECT_EQ(bursts, 20) << "it died at a burst that was no hit's";
            } else {
                EXPECT_LT(bursts, 20) << "bursts on the fighter that did not hurt it";
            }
        }
        EXPECT_TRUE(slot.dying) << bursts << " bursts on it of " << rockets << " rockets";
        std::printf("a fighter %.1f ahead: %d of %d rockets missed\n", double(c.ahead), missed, rockets);
    }
}

// Rockets fired from straight behind a fighter, on the line it drives, with
// the car keeping its distance: each of 10 from 5 units meets it, and 16 of
// 20 from 10 at the least (the launcher sits half a unit right of the car's
// middle and a rocket wanders a little as it flies). The rockets carry
// no damage here, so the fighter lives through them, and the crates are out
// of their way; the wander is drawn from a generator seeded here.
TEST_F(FighterDuel, ARocketFiredFromBehindAFighterHitsIt)
{
    ASSERT_NO_FATAL_FAILURE(BeginLevel1WithTheLauncher());
    CPPlayer& player = *level->player;
    CPGameObject& fighter = *level->fighterSlots[0].vehicle;
    for (const auto& object : level->levelObjects)
        if (object->GetName() == "crate") object->SetCollision(false);
    plat::SRand(5);

    D3DXVECTOR3 was = fighter.GetPosition(), heading(1, 0, 0);
    // The car `distance` behind the fighter on the line it drove last frame.
    auto keepBehind = [&](float distance) {
        D3DXVECTOR3 travel = fighter.GetPosition() - was;
        travel.z = 0.0f;
        was = fighter.GetPosition();
        if (D3DXVec3Length(&travel) > 1e-4f) D3DXVec3Normalize(&heading, &travel);
        D3DXVECTOR3 at = fighter.GetPosition() - heading * distance;
        at.z = 1.24f;
        player.SetPosition(at);
        D3DXQUATERNION turn;
        const D3DXVECTOR3 z(0, 0, 1);
        D3DXQuaternionRotationAxis(&turn, &z, std::atan2(heading.x, -heading.y));
        player.SetRotation(turn);
        player.UpdateTransform();
    };
    // Whether the rocket fired from `distance` behind burst on the fighter.
    auto hits = [&](float distance) {
        // On the course's long straights (y = -110 and 110), short of their
        // ends.
        for (int frame = 0; frame < 1200; ++frame) {
            keepBehind(distance);
            Frame();
            const D3DXVECTOR3& at = fighter.GetPosition();
            if (frame > 2 && std::fabs(heading.x) > 0.9999f && std::fabs(at.y) > 100.0f &&
                std::fabs(at.x) < 100.0f)
                break;
        }
        // Where the rocket burst (the only burst in flight: the others are
        // cleared): at the fighter; a rocket that goes out where the car's
        // reach ends, spent, bursts nowhere.
        weapons->ClearActive();
        player.secondMount.cadenceTimer = -1.0f;
        player.secondMount.trigger = true;
        SmartPtr<CPShot> rocket;
        for (int frame = 0; frame < 150; ++frame) {
            keepBehind(distance);
            Frame();
            player.secondMount.trigger = false;
            for (const auto& shot : weapons->GetActive())
                if (shot->GetPrototypeName() == "rocket_exp_player") {
                    const D3DXVECTOR3 off = shot->GetPosition() - fighter.GetPosition();
                    return D3DXVec3Length(&off) < 3.0f;
                }
            if (!rocket) {
                rocket = NewRocket();
            } else if (!Flies(rocket)) {
                return false;
            }
        }
        ADD_FAILURE() << "no rocket burst";
        return false;
    };
    struct Series {
        float distance;
        int rockets, least;
    };
    for (const Series& series : {Series{5.0f, 10, 10}, Series{10.0f, 20, 16}}) {
        int hit = 0;
        for (int i = 0; i < series.rockets; ++i)
            hit += hits(series.distance);
        EXPECT_GE(hit, series.least) << "of " << series.rockets << " rockets fired " << series.distance
                                     << " behind the fighter";
    }
}

// The player's shots are tested against a fighter only near the car: a
// rocket bursts where the car's reach ends, short of a fighter 25 units
// ahead of the car, and one that runs into a fighter 6 units ahead bursts
// there. The fighter is put in the rocket's way each frame once the level
// has placed it.
TEST_F(FighterDuel, ARocketPassesAFighterFarFromTheCar)
{
    ASSERT_NO_FATAL_FAILURE(BeginLevel1WithTheLauncher());
    CPPlayer& player = *level->player;
    CPGameObject& fighter = *level->fighterSlots[0].vehicle;
    // Held over the grass inside the course, facing along it (+x), high
    // enough that the rocket's wander does not take it into the ground.
    const D3DXVECTOR3 from(-100, 0, 8);
    D3DXQUATERNION turn;
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXQuaternionRotationAxis(&turn, &z, 1.5707964f);
    for (const float ahead : {6.0f, 25.0f}) {
        SCOPED_TRACE(testing::Message() << "the fighter " << ahead << " ahead of the car");
        for (int frame = 0; frame < 40; ++frame) {
            player.SetPosition(from);
            player.SetRotation(turn);
            player.UpdateTransform();
            Frame();
        }
        const std::vector<SmartPtr<CPShot>> before = weapons->GetActive();
        player.secondMount.cadenceTimer = -1.0f;
        player.secondMount.trigger = true;
        SmartPtr<CPShot> rocket;
        bool met = false, flown = false;
        for (int frame = 0; frame < 150 && !flown; ++frame) {
            player.SetPosition(from);
            player.SetRotation(turn);
            player.UpdateTransform();
            g_fDeltaTime = DELTA;
            level->Update();
            player.secondMount.trigger = false;
            if (rocket) {
                D3DXVECTOR3 off = rocket->GetPosition() - from;
                off.z = 0.0f;
                if (D3DXVec3Length(&off) >= ahead && !met) {
                    met = true;
                    fighter.SetPosition(rocket->GetPosition() + rocket->GetDirection());
                    fighter.UpdateTransform();
                }
            }
            weapons->Update();
            RunScripts();
            if (!rocket) {
                rocket = NewRocket(before);
            } else if (!Flies(rocket)) {
                flown = true;
            }
        }
        ASSERT_TRUE(rocket) << "no rocket";
        ASSERT_TRUE(flown) << "the rocket flew on";
        D3DXVECTOR3 flight = rocket->GetPosition() - from;
        flight.z = 0.0f;
        if (ahead < 10.0f) {
            ASSERT_TRUE(met);
            EXPECT_LT(D3DXVec3Length(&flight), ahead + 3.0f) << "it did not burst on the fighter";
        } else {
            EXPECT_FALSE(met) << "it flew on towards the far fighter";
            EXPECT_LE(D3DXVec3Length(&flight), 10.5f) << "it flew on past the car's reach";
        }
    }
}

// The launcher's rockets fired from 6 and from 9.5 units (near the end of
// the car's reach) straight at the level's wall (each side and a cut
// corner) and at the infield's barrier (along a straight, where it stands
// back, and round a corner) burst where they meet the level, as fire and
// smoke: on the face the car's collision ground has (within a unit of it),
// or, for a rocket whose wander takes it down first, on the ground short of
// it. None passes through: a rocket that bursts beyond the face went over
// its top. From 6 every rocket reaches the face. The fighters take no part;
// the wander is drawn from a generator seeded here.
TEST_F(FighterDuel, TheLaunchersRocketsBurstOnTheWallAndTheBarrier)
{
    ASSERT_NO_FATAL_FAILURE(BeginLevel1WithTheLauncher());
    CPPlayer& player = *level->player;
    for (const auto& slot : level->fighterSlots)
        if (slot.vehicle) slot.vehicle->SetCollision(false);
    plat::SRand(7);

    using kvdemo::kFieldHalf;
    const float corner = (2 * kFieldHalf - kvdemo::kCornerCut) / 2, diagonal = std::sqrt(0.5f);
    // Where to look for the face from, which way, and its top.
    const struct {
        const char* name;
        D3DXVECTOR3 from, toward;
        float top;
    } targets[] = {{"the east wall", {200, 30, 1}, {1, 0, 0}, kvdemo::kWallHeight},
                   {"the west wall", {-200, -60, 1}, {-1, 0, 0}, kvdemo::kWallHeight},
                   {"the north wall", {-90, 200, 1}, {0, 1, 0}, kvdemo::kWallHeight},
                   {"the south wall", {120, -200, 1}, {0, -1, 0}, kvdemo::kWallHeight},
                   {"the north-east corner", {corner - 50, corner - 50, 1}, {diagonal, diagonal, 0},
                    kvdemo::kWallHeight},
                   {"the barrier behind the bottom straight", {-20, -110, 1}, {0, 1, 0}, kvdemo::kBarrierHeight},
                   {"the barrier behind the right-hand bend", {200, 0, 1}, {-1, 0, 0}, kvdemo::kBarrierHeight},
                   {"the barrier round a corner", {130 + 49.5f, 40 + 49.5f, 1}, {-diagonal, -diagonal, 0},
                    kvdemo::kBarrierHeight}};
    auto explosions = [this] {
        std::vector<CPShot*> found;
        for (const auto& shot : weapons->GetActive())
            if (dynamic_cast<CPShotSExplosion*>(shot.Get())) found.push_back(shot.Get());
        return found;
    };
    int fromFar = 0, farAtTheFace = 0;
    for (const auto& target : targets)
        for (const float distance : {6.0f, 9.5f}) {
            SCOPED_TRACE(testing::Message() << target.name << " from " << distance);
            const leveltest::GroundHit face = leveltest::FirstGroundHit(*level->physics, target.from, target.from + target.toward * 400);
            ASSERT_TRUE(face.Upright());
            const D3DXVECTOR3& n = target.toward;
            // The car `distance` from the face, facing it.
            D3DXVECTOR3 at = face.point - n * distance;
            at.z = 1.24f;
            D3DXQUATERNION turn;
            const D3DXVECTOR3 z(0, 0, 1);
            D3DXQuaternionRotationAxis(&turn, &z, std::atan2(n.x, -n.y));
            auto hold = [&] {
                player.SetPosition(at);
                player.SetRotation(turn);
                player.UpdateTransform();
            };
            // The level has taken the car's new heading, and the last rocket
            // is gone, before the next is fired.
            for (int frame = 0; frame < 300 && (frame < 5 || NewRocket()); ++frame) {
                hold();
                Frame();
            }
            // The rocket's flight, and the blast where it ended (the only
            // one: the others are cleared). A rocket that meets the face in
            // its first frame is never seen in flight.
            weapons->ClearActive();
            player.ammunition[1] = 1.0f;
            player.secondMount.cadenceTimer = -1.0f;
            player.secondMount.trigger = true;
            // A rocket that goes over the face is spent where the car's
            // reach ends: it ends there without a blast.
            std::vector<D3DXVECTOR3> flight;
            CPShot* burst = nullptr;
            SmartPtr<CPShot> rocket;
            std::optional<D3DXVECTOR3> spent;
            for (int frame = 0; frame < 150 && !burst && !spent; ++frame) {
                hold();
                Frame();
                player.secondMount.trigger = false;
                if (const SmartPtr<CPShot> flying = NewRocket()) {
                    rocket = flying;
                    flight.push_back(rocket->GetPosition());
                }
                const std::vector<CPShot*> blasts = explosions();
                if (!blasts.empty()) burst = blasts.front();
                else if (rocket && !Flies(rocket)) spent = rocket->GetPosition();
            }
            ASSERT_TRUE(burst || spent) << "no blast: the rocket flew on";
            const D3DXVECTOR3 b = burst ? burst->GetPosition() : *spent;
            flight.push_back(b);
            const D3DXVECTOR3 off = b - face.point;
            const float out = D3DXVec3Dot(&off, &n);
            SCOPED_TRACE(testing::Message() << "burst " << out << " beyond the face at height " << b.z);
            // Where the flight crossed the face's plane, if it did.
            float crossed = -1.0f;
            for (std::size_t i = 0; i + 1 < flight.size(); ++i) {
                const D3DXVECTOR3 p = flight[i] - face.point, q = flight[i + 1] - face.point;
                const float dp = D3DXVec3Dot(&p, &n), dq = D3DXVec3Dot(&q, &n);
                if (dp < 0 && dq >= 0) crossed = flight[i].z + (flight[i + 1].z - flight[i].z) * (-dp / (dq - dp));
            }
            const bool atFace = burst && std::fabs(out) <= 1.0f && b.z <= target.top + 1.0f;
            if (distance < 7.0f) {
                EXPECT_TRUE(atFace);
            } else if (out < -1.0f) {
                EXPECT_LT(b.z, 0.05f) << "burst in the air short of the face";
            } else if (!atFace) {
                EXPECT_GT(crossed, target.top) << "passed through the face";
            }
            if (distance > 7.0f) {
                ++fromFar;
                farAtTheFace += int(atFace);
            }
        }
    EXPECT_GE(farAtTheFace * 3, fromFar) << farAtTheFace << " of " << fromFar << " from 9.5 reached the face";
}

// The player's own rockets never cost the car more than a graze: one that
// bursts on a fighter right in front of the car, or a few units ahead,
// takes at most 5 of its life. The intro's shots still play, so the
// fighters hold their fire and only the burst can cost the car anything.
TEST_F(FighterDuel, ThePlayersOwnRocketsGrazeTheCarAtMost)
{
    gameData->ActiveCar.Weapon2 = "ssrlauncher";
    ASSERT_NO_FATAL_FAILURE(LoadLevel1());
    CPPlayer& player = *level->player;
    const struct {
        int fighter;
        float distance;
    } cases[] = {{0, 3.0f}, {1, 5.0f}, {0, 8.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "a fighter " << c.distance << " ahead");
        LevelVehicleSlot& slot = level->fighterSlots[c.fighter];
        ASSERT_TRUE(level->IsCameraSequencePlaying());
        const float life = player.GetLife(), ammunition = player.ammunition[1];
        // The burst: an explosion that was not there before the rocket.
        auto explosions = [this] {
            std::vector<CPShot*> found;
            for (const auto& shot : weapons->GetActive())
                if (dynamic_cast<CPShotSExplosion*>(shot.Get())) found.push_back(shot.Get());
            return found;
        };
        const std::vector<CPShot*> before = explosions();
        CPShot* burst = nullptr;
        player.secondMount.trigger = true;
        for (int frame = 0; frame < 120 && !burst; ++frame) {
            FaceFighter(*slot.vehicle, c.distance);
            Frame();
            if (player.ammunition[1] < ammunition) player.secondMount.trigger = false;
            for (CPShot* shot : explosions())
                if (std::find(before.begin(), before.end(), shot) == before.end()) burst = shot;
        }
        player.secondMount.trigger = false;
        EXPECT_LT(player.ammunition[1], ammunition) << "no rocket";
        ASSERT_TRUE(burst) << "the rocket did not burst";
        const D3DXVECTOR3 away = burst->GetPosition() - player.GetPosition();
        EXPECT_LT(D3DXVec3Length(&away), c.distance) << "the rocket burst elsewhere";
        Frame();
        EXPECT_LE(life - player.GetLife(), 5.0f);
        // Next, a second later: the launcher fires one rocket a second.
        for (int frame = 0; frame < 30; ++frame)
            Frame();
    }
}

// A crate beside the road answers the player's machine gun: every hit
// sparks, and two hits break it apart, out of sight and out of the line of
// fire, for 10 points.
TEST_F(FighterDuel, ACrateBreaksUnderFire)
{
    level = std::make_unique<CPLevel>();
    ASSERT_TRUE(level->InitLevel("level1", false, false, 6, false, 2, 0.0f)) << level->GetLoadFault();
    gameData->LoadMissionInfo("level1.mis");
    gameData->LevelStarted = true;
    RunScripts();
    CPGameObject* crate = nullptr;
    for (const auto& object : level->levelObjects)
        if (object->GetName() == "crate") crate = object.Get();
    ASSERT_TRUE(crate);

    // The player 8 away along -x, within the gun's reach, facing the crate
    // (its forward is -y), at the height its wheels hold it up to on the
    // ground.
    const D3DXVECTOR3 at = crate->GetPosition();
    CPPlayer& player = *level->player;
    D3DXQUATERNION turn;
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXQuaternionRotationAxis(&turn, &z, 1.5707964f);
    player.firstMount.trigger = true;
    int frames = 0, sparks = 0;
    while (frames < 200 && crate->IsVisible()) {
        player.SetPosition(at + D3DXVECTOR3(-8, 0, 1.24f));
        player.SetRotation(turn);
        player.UpdateTransform();
        Frame();
        for (const auto& shot : weapons->GetActive())
            sparks = std::max(sparks, int(shot->GetPrototypeName() == "sparks4"));
        ++frames;
    }
    player.firstMount.trigger = false;
    EXPECT_FALSE(crate->IsVisible()) << "after " << frames << " frames";
    EXPECT_FALSE(crate->IsCollidable());
    EXPECT_EQ(sparks, 1);
    EXPECT_EQ(gameData->Points, 10);
    bool blast = false;
    for (const auto& shot : weapons->GetActive())
        blast |= shot->GetPrototypeName() == "ground_exp";
    EXPECT_TRUE(blast);
}

// A crate pays only when the player's fire broke it: the player's tracers
// (the machine gun's row) break it for 10 points and a bonus where it stood,
// a fighter's tracers break it for nothing and drop none. The tracers fly
// at the crate along x with the car beside it, where shots are tested.
TEST_F(FighterDuel, OnlyACrateThePlayerBreaksPays)
{
    struct Case {
        const char* row;
        int points;
        bool bonus;
    };
    for (const Case& c : {Case{"trasser_enemy", 0, false}, Case{"trasser11", 10, true}}) {
        SCOPED_TRACE(c.row);
        level.reset();
        RunScripts();
        level = std::make_unique<CPLevel>();
        ASSERT_TRUE(level->InitLevel("level1", false, false, 6, false, 2, 0.0f)) << level->GetLoadFault();
        gameData->LoadMissionInfo("level1.mis");
        // A crate's bonus is certain here: the only chance is who pays.
        ASSERT_GE(gameData->Checkpoints.size(), 2u);
        gameData->Checkpoints[1].BonusChance = 1000;
        gameData->Points = 0;
        gameData->LevelStarted = true;
        RunScripts();
        CPGameObject* crate = nullptr;
        for (const auto& object : level->levelObjects)
            if (object->GetName() == "crate" && !crate) crate = object.Get();
        ASSERT_TRUE(crate);
        const D3DXVECTOR3 at = crate->GetPosition();
        CPPlayer& player = *level->player;
        int frames = 0;
        bool bonus = false;
        while (frames < 200 && crate->IsVisible()) {
            player.SetPosition(at + D3DXVECTOR3(0, 6, 1.24f));
            player.UpdateTransform();
            if (frames % 6 == 0)
                weapons->Spawn(c.row, at + D3DXVECTOR3(-10, 0, 1.2f), D3DXVECTOR3(1, 0, 0), 1.0f, nullptr,
                               nullptr);
            Frame();
            ++frames;
        }
        EXPECT_FALSE(crate->IsVisible()) << "after " << frames << " frames";
        for (int i = 0; i < 5; ++i) {
            Frame();
            for (const auto& shot : weapons->GetActive())
                bonus |= shot->GetPrototypeName().starts_with("bonus_");
        }
        EXPECT_EQ(gameData->Points, c.points);
        EXPECT_EQ(bonus, c.bonus);
    }
}

// Level 1 as the game plays it: loaded and started with the level's own
// tasks (its update, the physics, the weapons system) in the kernel, and
// the demo's own scripts for the fighters and the crates. The player's car
// has the logging script, and the test drives it, or the demo's own, which
// hears the player's keys.
class DemoFight : public DemoWorld {
protected:
    void SetUp() override
    {
        g_nWeightDiv = 1;
        plat::SetFixedTimeGetTime(&clock);
        OpenDemo();
        if (HasFatalFailure()) return;
        gameData->LevelStarted = true;
        weapons = new CPWeaponsSystem();
        weapons->SetPriority(390);
        ASSERT_TRUE(kernel->AddTask(SmartPtr<IPTask>(weapons.Get())));

        ::InitLevel("level1", false, false, 6, false, 2, 0.0f);
        level = GetLevel();
        ASSERT_TRUE(level);
        ASSERT_TRUE(level->GetLoadFault().empty()) << level->GetLoadFault();
        ::StartLevel();
        ASSERT_TRUE(level->player && level->pathSpline);
        ASSERT_EQ(level->fighterCount, 2);
        Frame(); // the owner scripts take their objects
    }
    void TearDown() override
    {
        ::DeleteLevel();
        RunScripts();
        if (weapons) weapons->Stop();
        RunScripts();
        weapons = nullptr;
        CloseDemo();
        plat::SetFixedTimeGetTime(nullptr);
    }

    // One main-loop pass, at 60 frames a second unless told.
    void Frame(float dt = 1.0f / 60.0f)
    {
        g_fDeltaTime = dt;
        g_dTotalTime += g_fDeltaTime;
        RunScripts();
    }
    // Frames with a key told every frame until the level's shots are over
    // (the intro's, when the level has just started).
    bool SkipTheShots()
    {
        for (int i = 0; i < 1200 && level->IsCameraSequencePlaying(); ++i) {
            level->anyKey = 1;
            Frame();
        }
        return !level->IsCameraSequencePlaying();
    }
    // Play has just begun: both fighters are ahead of the car on the start
    // straight (+x), no more than 30 units, beside its line. They drove past
    // the standing car during the shots without touching it (it stood).
    void TheFightIsNear()
    {
        const CPPlayer& car = *level->player;
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(testing::Message() << "fighter " << i);
            const D3DXVECTOR3& at = level->fighterSlots[i].vehicle->GetPosition();
            const float ahead = at.x - car.GetPosition().x, aside = std::fabs(at.y - car.GetPosition().y);
            EXPECT_GT(ahead, 0.0f) << "behind the car";
            EXPECT_LE(ahead, 30.0f) << "far ahead of the car";
            EXPECT_GE(aside, 2.5f) << "on the car's line, " << ahead << " ahead";
            EXPECT_LT(at.y, -100.0f) << "not on the start straight";
        }
    }
    bool InFlight(const char* row) const
    {
        return std::any_of(weapons->GetActive().begin(), weapons->GetActive().end(),
                           [row](const auto& shot) { return shot->GetPrototypeName() == row; });
    }
    // A blast of the row `name` 2 units to the car's side.
    void BlastBeside(const char* name)
    {
        const D3DXVECTOR3 at = level->player->GetPosition() + D3DXVECTOR3(0, 2, 0);
        weapons->Spawn(name, at, D3DXVECTOR3(0, 0, 1), -1.0f, nullptr, nullptr);
    }

    const std::uint32_t clock = 123456; // the level seeds its random numbers from it
    SmartPtr<CPWeaponsSystem> weapons;
    CPLevel* level = nullptr;
};

// From the start of level 1, a driver who holds the throttle, keeps to the
// course, turns toward a fighter ahead and fires while it is within the
// gun's reach kills both fighters before the mission ends at the second
// checkpoint, and keeps more than half the car's life: the fighters come in
// front of the car, slower than it; a ram costs a fighter 15 once; a
// wreck's blast costs the car a fraction of its life.
TEST_F(DemoFight, ADriverWhoAimsKillsBothFighters)
{
    using namespace leveltest;
    CPPlayer& car = *level->player;
    ASSERT_TRUE(SkipTheShots()) << "the intro shots did not end";
    const Course course(*level->pathSpline, car.GetPosition(), FlatForward(car));
    ASSERT_TRUE(course.Usable());

    TheFightIsNear();

    int frames = 0, firing = 0;
    // The fastest the car and the fighters went over a second.
    float fastest = 0.0f, fighterSpeed = 0.0f;
    D3DXVECTOR3 carFrom = car.GetPosition(), fighterFrom[2];
    for (int i = 0; i < 2; ++i)
        fighterFrom[i] = level->fighterSlots[i].vehicle->GetPosition();
    auto flatDistance = [](const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
        return std::hypot(to.x - from.x, to.y - from.y);
    };
    auto down = [this](int i) { return level->fighterSlots[i].dying || !level->fighterSlots[i].active; };
    for (; frames < 7200 && !(down(0) && down(1)) && !level->levelFailed; ++frames) {
        const D3DXVECTOR3 forward = FlatForward(car);
        // The nearest fighter still fighting ahead of the car.
        const CPGameObject* target = nullptr;
        float nearest = 40.0f;
        for (int i = 0; i < 2; ++i) {
            if (down(i)) continue;
            D3DXVECTOR3 to = level->fighterSlots[i].vehicle->GetPosition() - car.GetPosition();
            to.z = 0.0f;
            const float distance = D3DXVec3Length(&to);
            if (distance < nearest && D3DXVec3Dot(&to, &forward) > 0.3f * distance) {
                nearest = distance;
                target = level->fighterSlots[i].vehicle.Get();
            }
        }
        const CoursePlace place = course.Place(car.GetPosition());
        const D3DXVECTOR3 aim = target ? target->GetPosition() : course.Ahead(place.line, 2);
        const float speed = car.GetCar()->GetSpeed();
        car.SetControls(1.0f, SteeringToward(car, speed, aim));
        car.GetCar()->SetCarButtons(true, false, false, false);
        car.firstMount.trigger = target && nearest < 16.0f;
        firing += car.firstMount.trigger;
        Frame();
        if (frames % 60 == 59) {
            fastest = std::max(fastest, flatDistance(carFrom, car.GetPosition()));
            carFrom = car.GetPosition();
            for (int i = 0; i < 2; ++i) {
                const D3DXVECTOR3& at = level->fighterSlots[i].vehicle->GetPosition();
                if (!down(i)) fighterSpeed = std::max(fighterSpeed, flatDistance(fighterFrom[i], at));
                fighterFrom[i] = at;
            }
        }
    }
    car.firstMount.trigger = false;
    EXPECT_TRUE(down(0) && down(1)) << "after " << frames << " frames (" << firing << " firing), lives "
                                    << level->fighterSlots[0].vehicle->GetLife() << " and "
                                    << level->fighterSlots[1].vehicle->GetLife();
    EXPECT_FALSE(level->levelFailed) << "the mission ended first";
    EXPECT_EQ(gameData->Kills, 2);
    EXPECT_LT(fighterSpeed, fastest) << "the fighters are not slower than the car";
    // The wrecks go off behind or beside the car; it keeps more than half its
    // life through them.
    for (int i = 0; i < 240; ++i) {
        car.SetControls(1.0f, SteeringToward(car, car.GetCar()->GetSpeed(),
                                             course.Ahead(course.Place(car.GetPosition()).line, 2)));
        Frame();
    }
    EXPECT_GT(car.GetLife(), 50.0f);
}

using DemoFightWithDemoPlayer = WithDemoPlayer<DemoFight>;

// Nobody shoots while a cut-scene plays: the fighters hold their fire with
// the car right in their line of fire, the car holds its own with the fire
// key down, and what a blast beside the car takes the demo's player script
// gives back. Between the shots the fire key fires, and the same blast of
// "rocket_exp2" (the fighters' wreck blast) takes a fraction of the car's
// life: at most 30 of its 100.
TEST_F(DemoFightWithDemoPlayer, NobodyShootsAndNoHitLandsDuringACutScene)
{
    CPPlayer& car = *level->player;
    ASSERT_TRUE(level->IsCameraSequencePlaying());
    const CPGameObject& fighter = *level->fighterSlots[0].vehicle;
    scripts->SendCommandByName("jeep", "key_action", "fire,1");
    bool tracer = false, fired = false;
    for (int i = 0; i < 90; ++i) {
        // The car 10 ahead of the fighter, facing it, at the fighter's height.
        const D3DXMATRIX& m = fighter.GetWorldMatrix();
        D3DXVECTOR3 ahead(-m._21, -m._22, 0);
        D3DXVec3Normalize(&ahead, &ahead);
        car.SetPosition(fighter.GetPosition() + ahead * 10.0f);
        D3DXQUATERNION turn;
        const D3DXVECTOR3 z(0, 0, 1);
        D3DXQuaternionRotationAxis(&turn, &z, std::atan2(-ahead.x, ahead.y));
        car.SetRotation(turn);
        car.UpdateTransform();
        if (i == 30) BlastBeside("rocket_exp2");
        Frame();
        tracer |= InFlight("trasser_enemy");
        fired |= InFlight("trasser11");
    }
    ASSERT_TRUE(level->IsCameraSequencePlaying()) << "the intro ended before the check";
    EXPECT_FALSE(tracer) << "a fighter fired during a cut-scene";
    // Four rams of half a second each, which kill a fighter in play, cost
    // it nothing while the shots play.
    LevelVehicleSlot& rammed = level->fighterSlots[1];
    for (int contact = 0; contact < 4; ++contact)
        for (int i = 0; i < 60; ++i) {
            const D3DXVECTOR3 offset(0, i < 30 ? 0.0f : 20.0f, 0);
            car.SetPosition(rammed.vehicle->GetPosition() + offset);
            car.UpdateTransform();
            Frame();
        }
    ASSERT_TRUE(level->IsCameraSequencePlaying()) << "the intro ended before the rams";
    EXPECT_FALSE(rammed.dying) << "a fighter died of rams during a cut-scene";
    EXPECT_FALSE(fired) << "the car fired during a cut-scene";
    EXPECT_EQ(car.GetLife(), 100.0f);

    ASSERT_TRUE(SkipTheShots());
    for (int i = 0; i < 30 && !fired; ++i) {
        Frame();
        fired |= InFlight("trasser11");
    }
    EXPECT_TRUE(fired) << "the fire key held through the cut-scene does not fire after it";
    scripts->SendCommandByName("jeep", "key_action", "fire,0");
    // Far from the fighters, the car takes one blast 2 units to its side.
    car.SetPosition(D3DXVECTOR3(-150, 0, 2));
    car.UpdateTransform();
    for (int i = 0; i < 30; ++i)
        Frame();
    const float before = car.GetLife();
    BlastBeside("rocket_exp2");
    for (int i = 0; i < 10; ++i)
        Frame();
    const float lost = before - car.GetLife();
    EXPECT_GT(lost, 0.0f);
    EXPECT_LE(lost, 30.0f);
    EXPECT_FALSE(level->levelFailed);
}

// A checkpoint's shots (the one reached, then the next) take three seconds.
// With W held the car rolls on through them without its throttle, kept on
// the road by its assist, so the fighters driving ahead of it when they
// start are still ahead when they end; then the throttle held drives it on.
TEST_F(DemoFightWithDemoPlayer, ACheckpointsShotsLeaveTheFightAhead)
{
    CPPlayer& car = *level->player;
    ASSERT_TRUE(SkipTheShots());
    scripts->SendCommandByName("jeep", "key_action", "forward,1");
    // A second and a half along the start straight (+x); the fighters, who
    // drove on during the intro, are put back on their path to 12 and 32
    // units ahead of the car.
    for (int i = 0; i < 90; ++i)
        Frame();
    for (int pass = 0; pass < 4; ++pass) {
        for (int i = 0; i < 2; ++i) {
            LevelVehicleSlot& slot = level->fighterSlots[i];
            const float ahead = slot.vehicle->GetPosition().x - car.GetPosition().x;
            slot.distance += 0.9f * (ahead - (12.0f + 20.0f * float(i)));
        }
        Frame();
    }
    ASSERT_TRUE(level->currentCheckpointObject);
    CPGameObject& checkpoint = *level->currentCheckpointObject;
    checkpoint.SetPosition(D3DXVECTOR3(car.GetPosition().x + 8.0f, -110.0f, 0.0f));
    checkpoint.UpdateTransform();
    for (int i = 0; i < 60 && !level->IsCameraSequencePlaying(); ++i)
        Frame();
    ASSERT_TRUE(level->IsCameraSequencePlaying()) << "the checkpoint was not reached";
    float ahead[2];
    for (int i = 0; i < 2; ++i) {
        ahead[i] = level->fighterSlots[i].vehicle->GetPosition().x - car.GetPosition().x;
        ASSERT_GT(ahead[i], 5.0f) << "fighter " << i << " is not ahead of the car";
    }
    int frames = 0;
    for (; frames < 600 && level->IsCameraSequencePlaying(); ++frames)
        Frame();
    EXPECT_NEAR(frames / 60.0f, 3.0f, 0.1f);
    for (int i = 0; i < 2; ++i)
        EXPECT_GT(level->fighterSlots[i].vehicle->GetPosition().x, car.GetPosition().x)
            << "fighter " << i << ", " << ahead[i] << " ahead as the shots began, is behind the car";
    EXPECT_NEAR(car.GetPosition().y, -110.0f, 4.0f) << "the car left the road";
    const float rolling = car.GetCar()->GetSpeed();
    for (int i = 0; i < 60; ++i)
        Frame();
    EXPECT_GT(car.GetCar()->GetSpeed(), rolling + 3.0f)
        << "the throttle held does not drive the car after the shots";
}

// A script's damage that is no number (0/0, an infinity) is refused: while
// the intro's cut-scene plays the demo's player script has nothing to give
// back, the frames go on and the car keeps its life. A huge one is held to
// the float's range: given back, it leaves a finite life, and the give-back
// ends.
TEST_F(DemoFightWithDemoPlayer, ANonFiniteDamageDuringACutSceneLeavesTheFramesGoing)
{
    CPPlayer& car = *level->player;
    ASSERT_TRUE(level->IsCameraSequencePlaying());
    lua_State* L = luaL_newstate();
    RegisterScriptFunctions(L);
    for (const char* damage : {"0/0", "1/0", "-1/0", "1e300"}) {
        SCOPED_TRACE(damage);
        const std::string call = std::string("DamagePlayer(") + damage + ")";
        ASSERT_EQ(luaL_dostring(L, call.c_str()), 0) << lua_tostring(L, -1);
        {
            kvtest::Watchdog watchdog(std::string("ten frames after ") + call);
            for (int i = 0; i < 10; ++i)
                Frame();
        }
        ASSERT_TRUE(std::isfinite(car.GetLife()));
        if (std::string(damage) != "1e300") {
            EXPECT_EQ(car.GetLife(), 100.0f);
        }
    }
    lua_close(L);
    ASSERT_TRUE(level->IsCameraSequencePlaying()) << "the intro ended before the check";
}

// With W held, the car runs into a crate on the grass beside the road: the
// crate breaks, paid once as the player's (10 points), and its burst costs
// the car nothing; the car drives on through where the crate stood.
TEST_F(DemoFightWithDemoPlayer, ACarRunningIntoACrateBreaksItForThePlayer)
{
    CPPlayer& car = *level->player;
    ASSERT_TRUE(SkipTheShots());
    // The crate of the far straight, away from the fighters' fire.
    CPGameObject* crate = nullptr;
    for (const auto& object : level->levelObjects)
        if (object->GetName() == "crate" && (!crate || object->GetPosition().y > crate->GetPosition().y))
            crate = object.Get();
    ASSERT_TRUE(crate);
    const D3DXVECTOR3 at = crate->GetPosition();
    car.SetPosition(at + D3DXVECTOR3(-25, 0, 1.3f));
    car.SetRotation(D3DXQUATERNION(0, 0, std::sin(0.7853982f), std::cos(0.7853982f))); // facing +x
    car.UpdateTransform();
    const float life = car.GetLife();
    const std::int32_t points = gameData->Points;
    scripts->SendCommandByName("jeep", "key_action", "forward,1");
    int frames = 0;
    for (; frames < 240 && crate->IsVisible(); ++frames)
        Frame();
    EXPECT_FALSE(crate->IsVisible()) << "after " << frames << " frames the car is at (" << car.GetPosition().x
                                     << ", " << car.GetPosition().y << ")";
    EXPECT_LT(car.GetPosition().x, at.x) << "the car passed the crate";
    for (int i = 0; i < 60; ++i)
        Frame();
    scripts->SendCommandByName("jeep", "key_action", "forward,0");
    EXPECT_GT(car.GetPosition().x, at.x + 5) << "the car was stopped";
    EXPECT_EQ(gameData->Points, points + 10);
    EXPECT_EQ(car.GetLife(), life);
}

// A fighter that meets the standing car in its way does not drive through
// it: the car stands on the start straight on the first fighter's line, 12
// units ahead of it, and for three seconds the fighter's middle never gets
// past the car's; the car is shoved on along the road.
TEST_F(DemoFightWithDemoPlayer, AFighterMeetingTheStandingCarDoesNotDriveThroughIt)
{
    CPPlayer& car = *level->player;
    ASSERT_TRUE(SkipTheShots());
    CPGameObject& fighter = *level->fighterSlots[0].vehicle;
    // Until the fighter drives along the start straight (+x), well short of
    // its end; the car out of the way meanwhile.
    bool along = false;
    for (int i = 0; i < 1200 && !along; ++i) {
        car.SetPosition(D3DXVECTOR3(-80, 0, 1.3f));
        car.UpdateTransform();
        Frame();
        const D3DXMATRIX& m = fighter.GetWorldMatrix();
        along = -m._21 > 0.9999f && fighter.GetPosition().y < -100.0f && fighter.GetPosition().x > -110.0f;
    }
    ASSERT_TRUE(along) << "the fighter never drove along the start straight";
    ASSERT_LT(fighter.GetPosition().x, 20.0f);
    const D3DXVECTOR3 start(fighter.GetPosition().x + 12.0f, fighter.GetPosition().y, 1.3f);
    car.SetPosition(start);
    car.SetRotation(D3DXQUATERNION(0, 0, std::sin(0.7853982f), std::cos(0.7853982f))); // facing +x
    car.UpdateTransform();
    float closest = 12.0f;
    for (int i = 0; i < 180; ++i) {
        Frame();
        closest = std::min(closest, car.GetPosition().x - fighter.GetPosition().x);
    }
    EXPECT_GT(closest, 0.0f) << "the fighter drove through the car";
    EXPECT_GT(car.GetPosition().x, start.x + 10.0f) << "the car was not shoved on";
    EXPECT_NEAR(car.GetPosition().y, -110.0f, 6.0f) << "the car was shoved off the road";
}

// A body on the ground as the player sees it: the outline of its own box
// and its wheels' ("w0" to "w3") standing straight on their axles (a wheel
// as wide as its box across the body, as long as its radius along it,
// however it is turned or rolled), in the body's own axes (its side, x, and
// its forward, -y; however it leans), placed on the ground at its middle
// and heading: the middle, the forward and the half length and width.
struct Outline {
    float x, y, fx, fy, length, width;
};
Outline OutlineOf(const CPGameObject& body)
{
    const D3DXMATRIX& m = body.GetWorldMatrix();
    D3DXMATRIX toBody;
    D3DXMatrixInverse(&toBody, nullptr, &m);
    float lowF = std::numeric_limits<float>::infinity(), highF = -lowF, lowS = lowF, highS = -lowF;
    auto take = [&](const D3DXVECTOR3& point, float along, float across) {
        D3DXVECTOR3 local;
        D3DXVec3TransformCoord(&local, &point, &toBody);
        lowF = std::min(lowF, -local.y - along);
        highF = std::max(highF, -local.y + along);
        lowS = std::min(lowS, local.x - across);
        highS = std::max(highS, local.x + across);
    };
    for (const D3DXVECTOR3& corner : body.GetBoundingBox().corners)
        take(corner, 0.0f, 0.0f);
    for (const char* wheel : {"w0", "w1", "w2", "w3"})
        if (SmartPtr<CPGameObject> part = body.GetChild(wheel)) {
            const CPOrientedBox& box = part->GetBoundingBox();
            D3DXVECTOR3 middle(0, 0, 0);
            for (const D3DXVECTOR3& corner : box.corners)
                middle += corner / float(std::size(box.corners));
            take(middle, std::max(box.halfExtents.y, box.halfExtents.z), box.halfExtents.x);
        }
    // The body's forward and side on the ground.
    const float flat = std::hypot(m._21, m._22);
    const float fx = -m._21 / flat, fy = -m._22 / flat;
    const float along = (lowF + highF) / 2, across = (lowS + highS) / 2;
    const D3DXVECTOR3& at = body.GetPosition();
    return {at.x + fx * along - fy * across, at.y + fy * along + fx * across, fx, fy, (highF - lowF) / 2,
            (highS - lowS) / 2};
}

// The gap between two bodies on the ground: the widest gap between their
// shadows on the four directions of their sides, less than 0 by as much as
// they overlap (by the least overlap of the shadows).
float GapBetween(const Outline& a, const Outline& b)
{
    float widest = -std::numeric_limits<float>::infinity();
    for (const auto& [ux, uy] : {std::pair(a.fx, a.fy), std::pair(-a.fy, a.fx), std::pair(b.fx, b.fy),
                                 std::pair(-b.fy, b.fx)}) {
        const auto extent = [ux, uy](const Outline& o) {
            return o.length * std::fabs(ux * o.fx + uy * o.fy) + o.width * std::fabs(uy * o.fx - ux * o.fy);
        };
        widest = std::max(widest, std::fabs((a.x - b.x) * ux + (a.y - b.y) * uy) - extent(a) - extent(b));
    }
    return widest;
}

// How deep two bodies as the player sees them overlap on the ground, 0 or
// less for bodies apart (by as much as the widest gap).
float Overlap(const CPGameObject& a, const CPGameObject& b)
{
    return -GapBetween(OutlineOf(a), OutlineOf(b));
}

// A body part of the way (0 to 1) from where it stood to where it stands:
// its middle on the straight between, its heading turned by that part of
// its turn.
Outline Between(const Outline& from, const Outline& to, float part)
{
    const float turn = std::atan2(from.fx * to.fy - from.fy * to.fx, from.fx * to.fx + from.fy * to.fy) * part;
    const float c = std::cos(turn), s = std::sin(turn);
    return {from.x + (to.x - from.x) * part, from.y + (to.y - from.y) * part, from.fx * c - from.fy * s,
            from.fx * s + from.fy * c, to.length, to.width};
}

// The farthest any corner of a body went from one place to the other.
float CornerStep(const Outline& from, const Outline& to)
{
    float farthest = 0.0f;
    for (const float along : {-1.0f, 1.0f})
        for (const float across : {-1.0f, 1.0f}) {
            const auto corner = [along, across](const Outline& o) {
                return std::pair(o.x + o.fx * o.length * along - o.fy * o.width * across,
                                 o.y + o.fy * o.length * along + o.fx * o.width * across);
            };
            const auto [ax, ay] = corner(from);
            const auto [bx, by] = corner(to);
            farthest = std::max(farthest, std::hypot(bx - ax, by - ay));
        }
    return farthest;
}

// The player's car's body as the physics has it: its velocity, and a new one.
D3DXVECTOR3 BodyVelocity(const CPGameObject& car)
{
    const CPPhysicData* data = car.GetPhysicData();
    if (!data || !data->GetRigidBody() || !data->GetWorld()) return D3DXVECTOR3(0, 0, 0);
    return data->GetWorld()->GetKit()->GetVelocity(data->GetRigidBody());
}
void SetBodyVelocity(CPGameObject& car, const D3DXVECTOR3& velocity)
{
    CPPhysicData* data = car.GetPhysicData();
    if (data && data->GetRigidBody() && data->GetWorld())
        data->GetWorld()->GetKit()->SetVelocity(data->GetRigidBody(), velocity);
}

// The car at `at`, facing along +x.
void PutAlongX(CPGameObject& car, const D3DXVECTOR3& at)
{
    car.SetPosition(at);
    car.SetRotation(D3DXQUATERNION(0, 0, std::sin(0.7853982f), std::cos(0.7853982f)));
    car.UpdateTransform();
}

// Whether a point lies within the box's outline on the ground (its four
// sides, whatever its height).
bool InsideOnGround(const CPOrientedBox& box, const D3DXVECTOR3& point)
{
    for (int face = 1; face <= 4; ++face)
        if (!(D3DXPlaneDotCoord(&box.planes[face], &point) < 0.0f)) return false;
    return true;
}

// How deep the fighters' scripts let the bodies meet at the most: HOLD (0.02)
// where the frame goes as foreseen, deeper for a frame or a few where a
// touch comes sooner (0.15 the deepest seen over these tables).
constexpr float TOUCH = 0.2f;

// A frame rate: frames of `dt`, and once the bodies have touched for a
// tenth of a second, one frame of `longFrame` (none for 0).
struct Rate {
    const char* name;
    float dt, longFrame;
};
const Rate RATES[] = {{"At5", 0.2f, 0.0f},           {"At10", 0.1f, 0.0f},       {"At30", 1.0f / 30.0f, 0.0f},
                      {"At60", 1.0f / 60.0f, 0.0f},  {"At144", 1.0f / 144.0f, 0.0f}, {"At240", 1.0f / 240.0f, 0.0f},
                      {"At1000", 0.001f, 0.0f},      {"AcrossALongFrame", 1.0f / 60.0f, 1.5f}};

// The car and a fighter never pass through each other, whoever runs into
// whom, from any side and at any frame rate, with the physics stepping the
// car at its own pace (no step in most frames at 1,000 frames a second,
// several in a long one): on the start straight (+x) the car, coming at
// `speed` (the body's, along its heading) with the throttle held, runs into
// the rear of the first fighter, slowed here so the car catches it, into
// its side at an angle (20 to 90 degrees), or into its front head on; or
// the fighter, at its own speed, runs into the car standing ahead of it,
// rolling or braked. They touch, the
// fighter counts one ram however long they stay together (a frame of a
// second and a half among them), the bodies as the player sees them,
// wheels and all, never overlap deeper than the touch, and neither passes
// the other where one runs into the other's rear, while the fighter lives. A car that
// rams the fighter's rear a little off its line, at its top speed, is
// stopped behind it, not thrown aside, at any frame rate.
struct Approach {
    const char* name;
    float behind, aside, angle; // degrees toward the fighter's line
    float speed, pace;          // the car's, and the share of its own the fighter keeps
    bool throttle, keepsOrder;
    bool inLine = false; // the car keeps to its line: no more than 4 a second across it, nor a unit off it
    bool brake = false;  // the car's brake held
};
// Level 1 played, its intro over, for the car and the first fighter to
// meet on the start straight.
//
// Every frame a contact test drives is watched for what the fighters'
// scripts do to the car (each change of its speed and each move of its
// place, seen through the script functions that make them) against the
// bodies as the player sees them, each carried on a straight from where the
// frame found it to where the frame left it: the scripts change the car's
// speed or place only in a frame in which the bodies come within TOUCH_GAP
// of each other, and a move is never longer than the farthest a fighter's
// corner went in the frame and MOST_MOVE. The test's end says how many
// frames did otherwise, and the first of them.
constexpr float TOUCH_GAP = 0.02f;
constexpr float MOST_MOVE = 0.05f;
constexpr char WATCH_PUSHES[] = R"(
log = {}
local applyImpulse, setPosition = PlayerApplyImpulse, SetPosition
PlayerApplyImpulse = function(x, y, z)
  local mass = GetPlayerMass() or 0
  if mass > 0 then log[#log + 1] = string.format("speed %.6f %.6f", x / mass, y / mass) end
  return applyImpulse(x, y, z)
end
SetPosition = function(object, x, y, z)
  if object == GetPlayer() then
    local wasX, wasY = GetPosition(object)
    log[#log + 1] = string.format("place %.6f %.6f", x - wasX, y - wasY)
  end
  return setPosition(object, x, y, z)
end
)";
class DemoFightContact : public DemoFight {
protected:
    void SetUp() override
    {
        DemoFight::SetUp();
        if (HasFatalFailure()) return;
        for (const char* script : {"fighter1", "fighter2"})
            ASSERT_EQ(luaL_dostring(scripts->GetScript(script)->GetState(), WATCH_PUSHES), 0) << script;
    }
    void TearDown() override
    {
        EXPECT_EQ(early, 0) << early << " of " << watched
                            << " frames changed the car's speed or place with the bodies apart through them; "
                            << firstEarly;
        EXPECT_EQ(jumps, 0) << jumps << " of " << watched << " frames moved the car farther than a fighter went; "
                            << firstJump;
        DemoFight::TearDown();
    }

    // Until the first fighter drives along the start straight (+x), well
    // short of its end, the other far behind it; the car standing out of its
    // way meanwhile. Whether it got there.
    bool TheFighterAlongTheStraight()
    {
        if (!SkipTheShots()) return false;
        const CPGameObject& fighter = *level->fighterSlots[0].vehicle;
        for (int i = 0; i < 1200; ++i) {
            level->fighterSlots[1].distance = level->fighterSlots[0].distance + 150.0f;
            Frame();
            const D3DXMATRIX& m = fighter.GetWorldMatrix();
            if (-m._21 > 0.9999f && fighter.GetPosition().y < -100.0f && fighter.GetPosition().x > -110.0f)
                return true;
        }
        return false;
    }
    // One frame with the car's controls held (the steering handed to the
    // wheels), the second fighter kept far behind the first unless both
    // fight.
    void Drive(float dt, float throttle, float steering = 0.0f)
    {
        if (!bothFight) level->fighterSlots[1].distance = level->fighterSlots[0].distance + 150.0f;
        level->player->SetControls(throttle, steering);
        level->player->GetCar()->SetCarButtons(true, false, false, false);
        Watched(dt);
    }
    // One frame, watched (see above).
    void Watched(float dt)
    {
        for (const char* script : {"fighter1", "fighter2"})
            kvtest::TakeScriptLog(scripts->GetScript(script));
        const Outline carWas = OutlineOf(*level->player);
        std::vector<std::pair<const LevelVehicleSlot*, Outline>> bodies;
        for (const LevelVehicleSlot& slot : level->fighterSlots)
            if (slot.vehicle && slot.active) bodies.emplace_back(&slot, OutlineOf(*slot.vehicle));
        Frame(dt);
        ++watched;
        bool pushed = false;
        float moved = 0.0f;
        for (const char* script : {"fighter1", "fighter2"})
            for (const std::string& line : kvtest::TakeScriptLog(scripts->GetScript(script))) {
                pushed = true;
                float dx = 0.0f, dy = 0.0f;
                if (std::sscanf(line.c_str(), "place %f %f", &dx, &dy) == 2) moved += std::hypot(dx, dy);
            }
        const Outline carNow = OutlineOf(*level->player);
        float nearest = std::numeric_limits<float>::infinity(), farthest = 0.0f;
        for (const auto& [slot, was] : bodies) {
            const Outline now = OutlineOf(*slot->vehicle);
            for (int i = 0; i <= 16; ++i)
                nearest = std::min(nearest, GapBetween(Between(carWas, carNow, float(i) / 16.0f),
                                                       Between(was, now, float(i) / 16.0f)));
            farthest = std::max(farthest, CornerStep(was, now));
        }
        const auto note = [&](int& count, std::string& first) {
            if (count++ == 0)
                first = (testing::Message() << "the first in frame " << watched << " of " << dt << " s, the bodies "
                                            << nearest << " apart at the nearest, the car moved " << moved
                                            << ", a fighter's corner " << farthest)
                            .GetString();
        };
        if (pushed && nearest > TOUCH_GAP) note(early, firstEarly);
        if (moved > farthest + MOST_MOVE + 1e-3f) note(jumps, firstJump);
    }

    bool bothFight = false; // the second fighter is left where the test puts it
    int watched = 0, early = 0, jumps = 0;
    std::string firstEarly, firstJump;
};

class DemoFightRam : public DemoFightContact, public ::testing::WithParamInterface<std::tuple<Rate, Approach>> {};

TEST_P(DemoFightRam, TheCarAndAFighterNeverPassThroughEachOther)
{
    const auto [rate, approach] = GetParam();
    CPPlayer& car = *level->player;
    LevelVehicleSlot& slot = level->fighterSlots[0];
    CPGameObject& fighter = *slot.vehicle;
    ASSERT_TRUE(TheFighterAlongTheStraight()) << "the fighter never drove along the start straight";
    slot.speed *= approach.pace;
    // The car behind, beside or ahead of it, turned toward its line (from +y
    // to -y).
    const float yaw = 1.5707964f - approach.angle * 0.017453292f;
    const D3DXVECTOR3 at = fighter.GetPosition();
    const D3DXVECTOR3 start(at.x - approach.behind, at.y + approach.aside, 1.3f);
    car.SetPosition(start);
    car.SetRotation(D3DXQUATERNION(0, 0, std::sin(yaw / 2), std::cos(yaw / 2)));
    car.UpdateTransform();
    SetBodyVelocity(car, D3DXVECTOR3(std::sin(yaw), -std::cos(yaw), 0) * approach.speed);
    car.SetBrake(approach.brake);
    const bool carAhead = approach.behind < 0;
    float deepest = -10.0f, time = 0.0f, touched = -1.0f, across = 0.0f, off = 0.0f;
    bool overtaken = false, longFrameDone = rate.longFrame <= 0.0f;
    auto step = [&] {
        float dt = rate.dt;
        if (!longFrameDone && touched >= 0.0f && time >= touched + 0.1f) {
            dt = rate.longFrame;
            longFrameDone = true;
        }
        Drive(dt, approach.throttle ? 1.0f : 0.0f);
        time += dt;
        const float overlap = Overlap(car, fighter);
        deepest = std::max(deepest, overlap);
        if (overlap >= 0.0f && touched < 0.0f) touched = time;
        // A wreck spins as it rolls on, and may roll on past the car.
        if (!slot.dying) overtaken |= (car.GetPosition().x > fighter.GetPosition().x) != carAhead;
        across = std::max(across, std::fabs(BodyVelocity(car).y));
        off = std::max(off, std::fabs(car.GetPosition().y - start.y));
    };
    bool probed = false;
    while (time < 2.5f) {
        step();
        // Most of a contact's gap (half a second) after the touch: one ram
        // cost the fighter 15 of its 240, so a hit of 224.99 leaves it alive
        // and 0.02 more ends it. Its wreck goes on as solid.
        if (touched >= 0.0f && time >= touched + 0.4f && !probed) {
            probed = true;
            for (const char* script : {"fighter1", "fighter2"})
                scripts->SendCommandByName(script, "damage", "224.99");
            step();
            EXPECT_FALSE(slot.dying) << "more than one ram counted";
            for (const char* script : {"fighter1", "fighter2"})
                scripts->SendCommandByName(script, "damage", "0.02");
            step();
            EXPECT_TRUE(slot.dying) << "the ram did not count";
        }
    }
    car.SetBrake(false);
    EXPECT_TRUE(probed) << "the car never touched the fighter";
    EXPECT_TRUE(longFrameDone) << "no long frame while they touched";
    EXPECT_LE(deepest, TOUCH + 1e-3f) << "the car went into the fighter";
    if (approach.keepsOrder) {
        EXPECT_FALSE(overtaken) << "one passed through the other";
    }
    if (approach.inLine) {
        EXPECT_LT(across, 4.0f) << "the car was thrown aside";
        EXPECT_LT(off, 1.0f) << "the car was thrown aside";
    }
}

std::string RamName(const testing::TestParamInfo<std::tuple<Rate, Approach>>& info)
{
    return std::get<1>(info.param).name + std::string(std::get<0>(info.param).name);
}

INSTANTIATE_TEST_SUITE_P(
    FrameRates, DemoFightRam,
    ::testing::Combine(::testing::ValuesIn(RATES),
                       ::testing::Values(Approach{"FromBehind", 7.0f, 0.0f, 0.0f, 20.0f, 0.3f, true, true},
                                         Approach{"IntoTheSideAt20", 2.5f, 4.0f, 20.0f, 15.0f, 0.3f, true, false},
                                         Approach{"IntoTheSideAt45", 1.0f, 4.0f, 45.0f, 12.0f, 0.3f, true, false},
                                         Approach{"IntoTheSideAt80", -1.0f, 4.0f, 80.0f, 12.0f, 0.3f, true, false},
                                         Approach{"IntoTheSideAt90", -1.5f, 4.0f, 90.0f, 12.0f, 0.3f, true, false},
                                         Approach{"HeadOn", -10.0f, 0.0f, 180.0f, 10.0f, 1.0f, true, false},
                                         Approach{"TheFighterRunsIntoIt", -8.0f, 0.0f, 0.0f, 0.0f, 1.0f, false,
                                                  true},
                                         Approach{"TheFighterRunsIntoTheBrakedCar", -8.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                                                  false, true, false, true})),
    RamName);
// The car's top speed is 31 a second, 24.8 of the body's (the physics' time
// runs 1.25 times the frame's).
INSTANTIATE_TEST_SUITE_P(
    TopSpeed, DemoFightRam,
    ::testing::Combine(::testing::Values(RATES[0], RATES[6]),
                       ::testing::Values(Approach{"OffItsLineBy06", 7.0f, 0.6f, 0.0f, 24.8f, 0.3f, true, true, true},
                                         Approach{"OffItsLineBy12", 7.0f, 1.2f, 0.0f, 24.8f, 0.3f, true, true,
                                                  true})),
    RamName);

// A car beside a fighter and clear of it neither rams it nor is pushed: held
// `gap` from the fighter's flank, level with its way (+x) on the start
// straight, overtaking it from 6 behind to 6 ahead, or parallel 3.5 behind
// it, its body given each frame the speed the test moves it at. The fighter
// counts no ram, and no frame that ends with the bodies apart changes the
// car's speed by more than the physics does, nor moves it aside (no push,
// no jolt).
//
// A fighter shot down beside the car, 0.3 clear of it, pushes it no more
// than a living one: its wreck spins as it rolls on, and the car is pushed
// only in a frame that ends with the two touching; so too, 0.6 clear, where
// the level was shaking the fighter (it tells of a contact as it starts a
// shake, of a second, and a wreck turns from where its shake stood).
struct Beside {
    const char* name;
    float gap, from, to; // how far the car's middle stands ahead of the fighter's, at the start and the end
    bool kill = false, shaken = false; // the fighter shot down half way, its shake near its end then
};
class DemoFightBeside : public DemoFightContact,
                        public ::testing::WithParamInterface<std::tuple<float, Beside>> {};

TEST_P(DemoFightBeside, ACarClearOfAFighterIsNeitherRammedNorPushed)
{
    const auto [fps, beside] = GetParam();
    CPPlayer& car = *level->player;
    LevelVehicleSlot& slot = level->fighterSlots[0];
    LevelVehicleSlot& other = level->fighterSlots[1];
    CPGameObject& fighter = *slot.vehicle;
    ASSERT_TRUE(TheFighterAlongTheStraight()) << "the fighter never drove along the start straight";
    const float halfWidth = OutlineOf(car).width;
    // The car's side `gap` from the fighter's body as it stands: a fighter
    // the level shakes turns a little.
    auto aside = [&] {
        const Outline body = OutlineOf(fighter);
        return halfWidth + body.length * std::fabs(body.fy) + body.width * std::fabs(body.fx) + beside.gap;
    };
    const float dt = 1.0f / fps, seconds = 2.0f;
    const int frames = int(seconds * fps);
    // The fighter's speed along the straight, and the car's body's, the
    // physics running 1.25 times the frame's time.
    float wasX = fighter.GetPosition().x, fighterSpeed = 0.0f, jolt = 0.0f, moved = 0.0f;
    for (int i = 0; i < frames; ++i) {
        other.distance = slot.distance + 150.0f;
        if (beside.shaken && i == frames / 2 - int(0.95f * fps)) {
            // The level's shake, and its word of it.
            for (LevelVehicleSlot* shaken : {&slot, &other})
                shaken->wobbleRate = 1.0f;
            for (const char* script : {"fighter1", "fighter2"})
                scripts->SendCommandByName(script, "damage", "15");
        }
        if (beside.kill && i == frames / 2)
            for (const char* script : {"fighter1", "fighter2"})
                scripts->SendCommandByName(script, "damage", "240.00");
        const D3DXVECTOR3& at = fighter.GetPosition();
        const float ahead = beside.from + (beside.to - beside.from) * float(i) / float(frames);
        PutAlongX(car, D3DXVECTOR3(at.x + ahead, at.y + aside(), 1.24f));
        const D3DXVECTOR3 given((fighterSpeed + (beside.to - beside.from) / seconds) / 1.25f, 0, 0);
        ASSERT_LT(Overlap(car, fighter), -beside.gap + 0.01f)
            << "the car was not held " << beside.gap << " clear, frame " << i;
        SetBodyVelocity(car, given);
        car.SetControls(0.0f, 0.0f);
        car.GetCar()->SetCarButtons(true, false, false, false);
        const float acrossWas = car.GetPosition().y;
        Watched(dt);
        const D3DXVECTOR3 now = BodyVelocity(car);
        if (Overlap(car, fighter) < -0.02f) {
            jolt = std::max(jolt, std::hypot(now.x - given.x, now.y - given.y));
            moved = std::max(moved, std::fabs(car.GetPosition().y - acrossWas));
        }
        fighterSpeed = (fighter.GetPosition().x - wasX) / std::min(dt, 0.1f);
        wasX = fighter.GetPosition().x;
    }
    EXPECT_LT(jolt, 1.5f) << "the car was pushed";
    EXPECT_LT(moved, 0.05f) << "the car was moved aside";
    if (beside.kill) {
        EXPECT_TRUE(slot.dying || !slot.active) << "the fighter was not shot down";
        return;
    }
    // No ram: the fighter has its whole life of 240. A hit of 239.99 leaves
    // it alive, which a counted ram (15) would not, and 0.02 more kills it.
    for (const char* script : {"fighter1", "fighter2"})
        scripts->SendCommandByName(script, "damage", "239.99");
    Frame(dt);
    EXPECT_FALSE(slot.dying) << "a ram counted";
    for (const char* script : {"fighter1", "fighter2"})
        scripts->SendCommandByName(script, "damage", "0.02");
    Frame(dt);
    EXPECT_TRUE(slot.dying) << "the fighter did not start with its whole life";
}

std::string BesideName(const testing::TestParamInfo<std::tuple<float, Beside>>& info)
{
    return std::get<1>(info.param).name + std::string("At") + std::to_string(int(std::get<0>(info.param)));
}

INSTANTIATE_TEST_SUITE_P(FrameRates, DemoFightBeside,
                         ::testing::Combine(::testing::Values(10.0f, 60.0f, 240.0f, 1000.0f),
                                            ::testing::Values(Beside{"Overtaking", 0.3f, -6.0f, 6.0f},
                                                              Beside{"Parallel", 0.1f, -3.5f, -3.5f},
                                                              Beside{"KilledBeside", 0.3f, -1.0f, -1.0f, true},
                                                              Beside{"KilledBesideShaken", 0.6f, -1.0f, -1.0f, true,
                                                                     true})),
                         BesideName);

// The same wrecks beside the car at the other frame rates.
INSTANTIATE_TEST_SUITE_P(SpinningWrecks, DemoFightBeside,
                         ::testing::Combine(::testing::Values(5.0f, 30.0f, 144.0f),
                                            ::testing::Values(Beside{"KilledBeside", 0.3f, -1.0f, -1.0f, true},
                                                              Beside{"KilledBesideShaken", 0.6f, -1.0f, -1.0f, true,
                                                                     true})),
                         BesideName);

// A wreck is met as a living fighter is: the first fighter, shot down on
// the start straight ahead of the car, rolls on along its path at half its
// speed (about 7 a second), spinning (about 20 degrees a frame at 15 frames
// a second) and sinking, and blows up two and a half seconds later. The
// car, coming at it at 17.5 a second with the throttle held, meets it but never
// goes deeper into it than the touch, never stops dead on it (it keeps at
// least 60 % of the wreck's own speed: it loses only its speed into the
// wreck), and the wreck's blast goes off outside the car, at any frame
// rate.
class DemoFightWreck : public DemoFightContact, public ::testing::WithParamInterface<float> {};

TEST_P(DemoFightWreck, AWreckIsSolidAndBlowsUpOutsideTheCar)
{
    const float fps = GetParam();
    CPPlayer& car = *level->player;
    LevelVehicleSlot& slot = level->fighterSlots[0];
    CPGameObject& fighter = *slot.vehicle;
    ASSERT_TRUE(TheFighterAlongTheStraight()) << "the fighter never drove along the start straight";
    slot.speed *= 0.5f;
    for (const char* script : {"fighter1", "fighter2"})
        scripts->SendCommandByName(script, "damage", "240.00");
    // The fighter's own blast as it dies pushes what stands near: the car
    // keeps out of it.
    for (int i = 0; i < int(0.5f * fps); ++i) {
        PutAlongX(car, fighter.GetPosition() + D3DXVECTOR3(-20.0f, 0, 0));
        Drive(1.0f / fps, 0.0f);
    }
    PutAlongX(car, fighter.GetPosition() + D3DXVECTOR3(-5.0f, 0, 0));
    SetBodyVelocity(car, D3DXVECTOR3(14, 0, 0));
    float deepest = -10.0f, slowest = 1.0f;
    bool met = false;
    int frame = 0;
    std::optional<D3DXVECTOR3> blast;
    // The wreck's clock runs at most a tenth of a second a frame.
    for (; frame < int(3.0f * std::max(fps, 10.0f)) && !blast; ++frame) {
        // A wreck blows up where it stood before the frame.
        const D3DXVECTOR3 wreckAt = fighter.GetPosition();
        Drive(1.0f / fps, 1.0f);
        if (!slot.active) {
            blast = wreckAt; // gone off: no body since
            break;
        }
        const float overlap = Overlap(car, fighter);
        deepest = std::max(deepest, overlap);
        // The car's speed, the physics' time running 1.25 times the frame's,
        // as a share of the wreck's (its clock runs a tenth of a second a
        // frame at most).
        const D3DXVECTOR3 v = BodyVelocity(car), moved = fighter.GetPosition() - wreckAt;
        const float wreckSpeed = std::hypot(moved.x, moved.y) / std::min(1.0f / fps, 0.1f);
        met |= overlap >= 0.0f;
        if (met && wreckSpeed > 1.0f)
            slowest = std::min(slowest, 1.25f * std::hypot(v.x, v.y) / wreckSpeed);
        ASSERT_TRUE(slot.dying || !slot.active) << "the fighter was not shot down";
    }
    ASSERT_TRUE(blast) << "the wreck never blew up";
    EXPECT_GE(deepest, -0.5f) << "the car never came near the wreck";
    EXPECT_LE(deepest, TOUCH + 1e-3f) << "the car went into the wreck";
    EXPECT_GE(slowest, 0.6f) << "the car stopped dead on the wreck";
    EXPECT_FALSE(InsideOnGround(car.GetBoundingBox(), *blast)) << "the wreck blew up inside the car";
}

INSTANTIATE_TEST_SUITE_P(FrameRates, DemoFightWreck,
                         ::testing::Values(5.0f, 10.0f, 15.0f, 30.0f, 60.0f, 144.0f, 240.0f, 1000.0f),
                         [](const auto& info) { return "At" + std::to_string(int(info.param)); });

// Steering held into a fighter's side slides the car along it: beside the
// first fighter on the start straight, 0.1 clear of its side and a little
// behind, the car comes on faster than it with the throttle held and the
// steering held toward it. The bodies never overlap deeper than the touch,
// the car stays on its side of the fighter, and it slides on past it.
// Above 20 frames a second: below, the physics moves the car by a
// twentieth of a second a frame at most while the fighter goes on by up to
// a tenth, so the car falls back.
class DemoFightSlide : public DemoFightContact, public ::testing::WithParamInterface<float> {};

TEST_P(DemoFightSlide, SteeringHeldIntoAFightersSideSlidesAlongIt)
{
    const float fps = GetParam();
    CPPlayer& car = *level->player;
    LevelVehicleSlot& slot = level->fighterSlots[0];
    CPGameObject& fighter = *slot.vehicle;
    ASSERT_TRUE(TheFighterAlongTheStraight()) << "the fighter never drove along the start straight";
    slot.speed *= 0.3f;
    const float aside = OutlineOf(fighter).width + OutlineOf(car).width + 0.1f;
    PutAlongX(car, fighter.GetPosition() + D3DXVECTOR3(-3.0f, aside, 0.3f));
    SetBodyVelocity(car, D3DXVECTOR3(10, 0, 0));
    float deepest = -10.0f, nearest = aside;
    bool passed = false;
    // Till it is ahead (the car's clock runs slower than the fighter's below
    // 20 frames a second).
    for (int i = 0; i < int(6.0f * fps) && !passed; ++i) {
        // A positive steering turns the car toward its -x: -y here, at the
        // fighter.
        Drive(1.0f / fps, 1.0f, 0.5f);
        deepest = std::max(deepest, Overlap(car, fighter));
        // Beside it, the car stays on its side.
        if (std::fabs(car.GetPosition().x - fighter.GetPosition().x) < 2.0f)
            nearest = std::min(nearest, car.GetPosition().y - fighter.GetPosition().y);
        passed = passed || car.GetPosition().x - fighter.GetPosition().x > 2.5f;
    }
    EXPECT_GE(deepest, -0.05f) << "the car never met the fighter's side";
    EXPECT_LE(deepest, TOUCH + 1e-3f) << "the car went into the fighter";
    EXPECT_GT(nearest, 1.0f) << "the car went through to the fighter's other side";
    EXPECT_TRUE(passed) << "the car stuck on the fighter";
}

INSTANTIATE_TEST_SUITE_P(FrameRates, DemoFightSlide, ::testing::Values(30.0f, 60.0f, 1000.0f),
                         [](const auto& info) { return "At" + std::to_string(int(info.param)); });

// A fighter that runs into the standing car, the brake held, shoves it on
// ahead no faster than it comes on itself, at any frame length up to a
// quarter of a second: the car's body never goes faster than the fighter,
// nor does a frame move it farther than the fighter goes in it.
class DemoFightShove : public DemoFightContact, public ::testing::WithParamInterface<float> {};

TEST_P(DemoFightShove, AFighterShovesTheBrakedCarNoFasterThanItComesOn)
{
    const float dt = GetParam();
    CPPlayer& car = *level->player;
    LevelVehicleSlot& slot = level->fighterSlots[0];
    CPGameObject& fighter = *slot.vehicle;
    ASSERT_TRUE(TheFighterAlongTheStraight()) << "the fighter never drove along the start straight";
    const D3DXVECTOR3 start = fighter.GetPosition() + D3DXVECTOR3(6.0f, 0, 0.3f);
    PutAlongX(car, start);
    SetBodyVelocity(car, D3DXVECTOR3(0, 0, 0));
    car.SetBrake(true);
    float deepest = -10.0f, fastest = 0.0f, farthest = 0.0f;
    for (float time = 0.0f; time < 3.0f; time += dt) {
        const D3DXVECTOR3 carWas = car.GetPosition(), fighterWas = fighter.GetPosition();
        Drive(dt, 0.0f);
        deepest = std::max(deepest, Overlap(car, fighter));
        // The fighter's speed, its clock running a tenth of a second a frame
        // at most; the car's body's, its clock running 1.25 times the frame's.
        const float comes = (fighter.GetPosition().x - fighterWas.x) / std::min(dt, 0.1f);
        const D3DXVECTOR3 v = BodyVelocity(car);
        fastest = std::max(fastest, 1.25f * std::hypot(v.x, v.y) - comes);
        farthest = std::max(farthest, (car.GetPosition().x - carWas.x) - (fighter.GetPosition().x - fighterWas.x));
    }
    car.SetBrake(false);
    EXPECT_GT(car.GetPosition().x, start.x + 3.0f) << "the car was not shoved on";
    EXPECT_LE(deepest, TOUCH + 1e-3f) << "the fighter went into the car";
    EXPECT_LT(fastest, 0.5f) << "the car went faster than the fighter that shoves it";
    EXPECT_LT(farthest, 0.02f) << "a frame moved the car farther than the fighter";
}

INSTANTIATE_TEST_SUITE_P(FrameLengths, DemoFightShove, ::testing::Values(0.001f, 1.0f / 60.0f, 0.1f, 0.25f),
                         [](const auto& info) { return "Of" + std::to_string(int(info.param * 1000.0f)) + "ms"; });

// The car hemmed in, its brake held, and a fighter put onto it, at any
// frame rate: on the start straight the first fighter drives by to pass
// 0.1 clear of the standing car's side and, as it comes level with it, is
// put 0.6 into that side. On the car's other side stands
// * the second fighter, driving beside the first, 0.1 clear of the car;
// * or the barrier behind the start straight, 0.05 from the car.
// The car is moved off the first fighter by no more in a frame than the
// fighter goes and 0.05, and never through the second fighter or the
// barrier: it never goes deeper into the second than the touch, nor into
// the barrier, nor deeper into the first than it was put (but for the
// swing of its shake).
enum class Hemmed { BetweenTwoFightersOnePutOntoIt, AgainstTheBarrier };
class DemoFightHemmed : public DemoFightContact,
                        public ::testing::WithParamInterface<std::tuple<Rate, Hemmed>> {};

TEST_P(DemoFightHemmed, TheCarIsNeverPushedThroughAFighterOrTheBarrier)
{
    const auto [rate, hemmed] = GetParam();
    CPPlayer& car = *level->player;
    LevelVehicleSlot& first = level->fighterSlots[0];
    LevelVehicleSlot& second = level->fighterSlots[1];
    ASSERT_TRUE(TheFighterAlongTheStraight()) << "the fighter never drove along the start straight";
    // Which way the path's side points (+y or -y), and the path's line.
    const float wasY = first.vehicle->GetPosition().y;
    first.fighterValue += 1.0f;
    Frame();
    const float side = first.vehicle->GetPosition().y > wasY ? 1.0f : -1.0f;
    const float pathY = first.vehicle->GetPosition().y - side * first.fighterValue;
    const float carHalf = OutlineOf(car).width, fighterHalf = OutlineOf(*first.vehicle).width;
    const auto putAt = [&](LevelVehicleSlot& slot, float y) { slot.fighterValue = side * (y - pathY); };

    float carY = pathY, barrierY = 0.0f;
    if (hemmed == Hemmed::BetweenTwoFightersOnePutOntoIt) {
        bothFight = true;
        second.distance = first.distance;
        putAt(first, pathY + carHalf + fighterHalf + 0.1f);
        putAt(second, pathY - carHalf - fighterHalf - 0.1f);
    } else {
        const D3DXVECTOR3 from(first.vehicle->GetPosition().x, pathY, 1.0f);
        const leveltest::GroundHit barrier =
            leveltest::FirstGroundHit(*level->physics, from, from + D3DXVECTOR3(0, 30, 0));
        ASSERT_TRUE(barrier.Upright()) << "no barrier beside the start straight";
        barrierY = barrier.point.y;
        carY = barrierY - carHalf - 0.05f;
        putAt(first, carY - carHalf - fighterHalf - 0.1f);
    }
    Frame();
    const D3DXVECTOR3 start(first.vehicle->GetPosition().x + 8.0f, carY, 1.3f);
    PutAlongX(car, start);
    SetBodyVelocity(car, D3DXVECTOR3(0, 0, 0));
    car.SetBrake(true);

    // When the fighter was put onto the car, or met it; how deep it was put.
    float time = 0.0f, met = -1.0f, putDepth = 0.0f, deepest = -10.0f, deepestPut = -10.0f, reach = -10.0f;
    bool longFrameDone = rate.longFrame <= 0.0f;
    while (time < 2.0f) {
        float dt = rate.dt;
        if (!longFrameDone && met >= 0.0f && time >= met + 0.1f) {
            dt = rate.longFrame;
            longFrameDone = true;
        }
        // The first fighter, level with the car, is put into its side.
        if (met < 0.0f && first.vehicle->GetPosition().x >= car.GetPosition().x - 0.5f) {
            const float toward = hemmed == Hemmed::AgainstTheBarrier ? -1.0f : 1.0f;
            putAt(first, car.GetPosition().y + toward * (carHalf + fighterHalf - 0.6f));
            met = time;
        }
        Drive(dt, 0.0f);
        time += dt;
        if (met >= 0.0f && deepestPut < -5.0f) putDepth = Overlap(car, *first.vehicle);
        if (met >= 0.0f) deepestPut = std::max(deepestPut, Overlap(car, *first.vehicle));
        if (hemmed == Hemmed::BetweenTwoFightersOnePutOntoIt) {
            deepest = std::max(deepest, Overlap(car, *second.vehicle));
        } else {
            const Outline o = OutlineOf(car);
            reach = std::max(reach, o.y + o.length * std::fabs(o.fy) + o.width * std::fabs(o.fx) - barrierY);
        }
    }
    car.SetBrake(false);
    EXPECT_TRUE(longFrameDone) << "no long frame while they touched";
    EXPECT_GE(met, 0.0f) << "the fighter never came level with the car";
    EXPECT_GT(putDepth, 0.5f) << "the fighter was not put into the car";
    // Its shake may swing its nose a little deeper while the other side
    // leaves the car no room.
    EXPECT_LE(deepestPut, putDepth + TOUCH + 1e-3f) << "the car went deeper into the fighter put onto it";
    if (hemmed == Hemmed::BetweenTwoFightersOnePutOntoIt)
        EXPECT_LE(deepest, TOUCH + 1e-3f) << "the car went into the second fighter";
    else
        EXPECT_LE(reach, 0.02f) << "the car went into the barrier";
}

INSTANTIATE_TEST_SUITE_P(FrameRates, DemoFightHemmed,
                         ::testing::Combine(::testing::ValuesIn(RATES),
                                            ::testing::Values(Hemmed::BetweenTwoFightersOnePutOntoIt,
                                                              Hemmed::AgainstTheBarrier)),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param) == Hemmed::AgainstTheBarrier
                                                    ? "AgainstTheBarrier"
                                                    : "BetweenTwoFightersOnePutOntoIt") +
                                    std::get<0>(info.param).name;
                         });

// A fighter shoves nobody while a cut-scene plays: during the intro the car
// stands on the first fighter's line, 6 units ahead of it, and stays where
// it stands while the fighter meets it.
TEST_F(DemoFightWithDemoPlayer, NoFighterShovesTheCarDuringACutScene)
{
    CPPlayer& car = *level->player;
    ASSERT_TRUE(level->IsCameraSequencePlaying());
    const CPGameObject& fighter = *level->fighterSlots[0].vehicle;
    for (int i = 0; i < 30; ++i)
        Frame();
    const D3DXMATRIX& m = fighter.GetWorldMatrix();
    D3DXVECTOR3 ahead(-m._21, -m._22, 0);
    D3DXVec3Normalize(&ahead, &ahead);
    const D3DXVECTOR3 at = fighter.GetPosition() + ahead * 6.0f + D3DXVECTOR3(0, 0, 0.3f);
    car.SetPosition(at);
    car.UpdateTransform();
    float moved = 0.0f, nearest = 6.0f;
    for (int i = 0; i < 90; ++i) {
        Frame();
        moved = std::max(moved, std::hypot(car.GetPosition().x - at.x, car.GetPosition().y - at.y));
        nearest = std::min(nearest, std::hypot(car.GetPosition().x - fighter.GetPosition().x,
                                               car.GetPosition().y - fighter.GetPosition().y));
    }
    ASSERT_TRUE(level->IsCameraSequencePlaying()) << "the intro ended before the check";
    EXPECT_LT(nearest, 3.0f) << "the fighter never met the car";
    EXPECT_LT(moved, 0.5f) << "the car was shoved during the intro";
}

// A car that has fallen below the ground, out of the world, comes back onto
// the road as R puts it there: the demo's player script sees to it.
TEST_F(DemoFightWithDemoPlayer, ACarFallenOutOfTheWorldComesBackOntoTheRoad)
{
    using namespace leveltest;
    CPPlayer& car = *level->player;
    ASSERT_TRUE(SkipTheShots());
    const Course course(*level->pathSpline, car.GetPosition(), FlatForward(car));
    ASSERT_TRUE(course.Usable());
    car.SetPosition(D3DXVECTOR3(0, 0, -20));
    car.UpdateTransform();
    for (int i = 0; i < 120; ++i)
        Frame();
    EXPECT_GT(car.GetPosition().z, 0.0f);
    EXPECT_LT(course.Place(car.GetPosition()).offset, 8.0f);
    EXPECT_FALSE(level->levelFailed);
}

// Level 1's opening shots with the demo's scripts for the car and the
// letterbox (the letterbox without a screen: its words are not drawn here).
// The input layer tells every script that listens for the keys, the car's
// and the letterbox's, of a key's action going down or up.
class DemoOpening : public WithDemoPlayer<DemoFight, true> {
protected:
    void Key(const char* action, bool down)
    {
        for (const char* name : {"jeep", "stripes"})
            scripts->SendCommandByName(name, "key_action", std::string(action) + (down ? ",1" : ",0"));
    }
    // Frames until the shots are over or the count is reached; the frames
    // taken. The car stands where it was all the while.
    int PlayShots(int most)
    {
        CPPlayer& car = *level->player;
        const D3DXVECTOR3 from = car.GetPosition();
        int frames = 0;
        for (; frames < most && level->IsCameraSequencePlaying(); ++frames) {
            Frame();
            EXPECT_LT(std::hypot(car.GetPosition().x - from.x, car.GetPosition().y - from.y), 0.3f)
                << "the car moved during the shots, after " << frames << " frames";
            if (HasFailure()) break;
        }
        return frames;
    }
    // Once play has begun with W held: the car drives on, and A held turns
    // it to the left of the picture (clockwise about the level's z, whose
    // view is left-handed).
    void DrivesAndSteers()
    {
        using namespace leveltest;
        CPPlayer& car = *level->player;
        const D3DXVECTOR3 from = car.GetPosition();
        for (int i = 0; i < 90; ++i)
            Frame();
        EXPECT_GT(std::hypot(car.GetPosition().x - from.x, car.GetPosition().y - from.y), 3.0f)
            << "W held through the shots does not drive after them";
        const D3DXVECTOR3 before = FlatForward(car);
        Key("left", true);
        for (int i = 0; i < 60; ++i)
            Frame();
        Key("left", false);
        const D3DXVECTOR3 after = FlatForward(car);
        EXPECT_LT(
            std::atan2(before.x * after.y - before.y * after.x, before.x * after.x + before.y * after.y),
            -0.1f)
            << "A does not turn the car left";
    }
    // A run of two half-second shots on the car, the second waiting for a
    // key, as the level plays a cut-scene; the frames until it is over, at
    // most `most`, with `signal` sent to the letterbox in the fifth.
    int QueuedShots(int most, const std::pair<const char*, const char*>& signal = {nullptr, nullptr})
    {
        CPCameraSequence& queue = *level->cameraSequence;
        queue.Empty();
        for (const bool wait : {false, true})
            queue.AddShot(0.5f, level->player.Get(), D3DXVECTOR3(0, 3, 1), D3DXVECTOR3(0, 0, 0),
                          D3DXVECTOR3(0, 0, 1), 0.0f, 60.0f, "", wait);
        queue.Start();
        int frames = 0;
        for (; frames < most && level->IsCameraSequencePlaying(); ++frames) {
            if (frames == 4 && signal.first)
                scripts->SendCommandByName("stripes", signal.first, signal.second);
            Frame();
        }
        return frames;
    }
};

// The last of the seven seconds of shots waits for a key: nothing pressed,
// it waits; W pressed then lets it go on the press, not on the release.
TEST_F(DemoOpening, APressLetsTheWaitingShotGoOnThePress)
{
    ASSERT_TRUE(level->IsCameraSequencePlaying());
    EXPECT_EQ(PlayShots(600), 600);
    ASSERT_TRUE(level->IsCameraSequencePlaying()) << "the last shot did not wait";
    Key("forward", true);
    EXPECT_LE(PlayShots(3), 2) << "the press did not end the wait";
    ASSERT_FALSE(level->IsCameraSequencePlaying());
    DrivesAndSteers();
}

// While the last shot waits for a key the world holds still: the fighters
// stay where they are, as the car does, through twenty seconds of waiting,
// and drive on once the key has let play begin. Play begins with the
// second fighter 26 to 28 units ahead of the car.
TEST_F(DemoOpening, TheFightersWaitWithTheLastShot)
{
    ASSERT_TRUE(level->IsCameraSequencePlaying());
    EXPECT_EQ(PlayShots(480), 480); // eight seconds: the last shot's time is up
    ASSERT_TRUE(level->IsCameraSequencePlaying()) << "the last shot did not wait";
    D3DXVECTOR3 waiting[2];
    for (int i = 0; i < 2; ++i)
        waiting[i] = level->fighterSlots[i].vehicle->GetPosition();
    EXPECT_EQ(PlayShots(1200), 1200);
    for (int i = 0; i < 2; ++i) {
        const D3DXVECTOR3 moved = level->fighterSlots[i].vehicle->GetPosition() - waiting[i];
        EXPECT_LT(D3DXVec3Length(&moved), 0.01f) << "fighter " << i << " drove on while the shot waited";
    }
    Key("forward", true);
    EXPECT_LE(PlayShots(3), 2) << "the press did not end the wait";
    TheFightIsNear();
    const float second = level->fighterSlots[1].vehicle->GetPosition().x - level->player->GetPosition().x;
    EXPECT_GE(second, 25.5f);
    EXPECT_LE(second, 28.5f);
    for (int i = 0; i < 60; ++i)
        Frame();
    for (int i = 0; i < 2; ++i) {
        const D3DXVECTOR3 moved = level->fighterSlots[i].vehicle->GetPosition() - waiting[i];
        EXPECT_GT(D3DXVec3Length(&moved), 3.0f) << "fighter " << i << " stands once play has begun";
    }
}

// The HUD's reach line as play begins: the near fighter is within the
// player's reach while the last intro shot waits, so the line is lit in
// the HUD's first frame, and it stays lit for half a second at least once
// the HUD shows, though the car stands and the fighters drive off (the
// line's least time does not run while the HUD is hidden). X lets the shot
// go; the HUD shows from the frame the shots are over.
TEST_F(DemoOpening, TheReachLineLitAsPlayBeginsStaysLitHalfASecond)
{
    ASSERT_TRUE(level->IsCameraSequencePlaying());
    EXPECT_EQ(PlayShots(480), 480);
    ASSERT_TRUE(level->IsCameraSequencePlaying()) << "the last shot did not wait";
    std::map<std::string, bool> told; // by fighter, from the HUD's log
    auto lit = [&] {
        for (const std::string& line : kvtest::TakeScriptLog(scripts->GetScript("game_interface")))
            if (line.starts_with("in_reach(")) {
                const std::size_t comma = line.rfind(',');
                told[line.substr(9, comma - 9)] = line.compare(comma, 3, ",1)") == 0;
            }
        return std::any_of(told.begin(), told.end(), [](const auto& fighter) { return fighter.second; });
    };
    scripts->SendCommandByName("stripes", "key", "120");
    int frames = 0;
    while (frames < 10 && level->IsCameraSequencePlaying()) {
        lit();
        Frame();
        ++frames;
    }
    ASSERT_FALSE(level->IsCameraSequencePlaying()) << "X did not let the waiting shot go";
    ASSERT_TRUE(lit()) << "the line is dark in the HUD's first frame";
    int shown = 1;
    while (shown < 120 && lit()) {
        Frame();
        ++shown;
    }
    EXPECT_GE(shown, 30) << "the line went dark after " << shown << " frames of the HUD";
    EXPECT_LT(shown, 120) << "the line stayed lit with the fighters driving off";
}

// W held from the start of the level: the shots play their seven seconds
// with the car standing, and the last goes on as soon as its time is up.
TEST_F(DemoOpening, AKeyHeldFromTheStartLetsTheWaitingShotGoWhenItsTimeIsUp)
{
    ASSERT_TRUE(level->IsCameraSequencePlaying());
    Key("forward", true);
    const int frames = PlayShots(600);
    ASSERT_FALSE(level->IsCameraSequencePlaying()) << "the last shot waits with W held";
    EXPECT_GE(frames, 400) << "the shots were cut short";
    TheFightIsNear();
    DrivesAndSteers();
}

// Whatever key the player presses during the first shots, the last goes on
// as soon as its time is up and the world has run to where it holds still
// for a key (4.5 seconds of shots without a caption): one bound to nothing
// that types a character (X), an arrow (a menu step), a mouse button,
// Escape, or a key that tells nothing but its release (F1, "any_key").
// Pressed while the last shot waits, each lets it go on the press.
TEST_F(DemoOpening, EveryKeyLetsTheWaitingShotGo)
{
    ASSERT_TRUE(level->IsCameraSequencePlaying());
    EXPECT_EQ(PlayShots(30), 30);
    scripts->SendCommandByName("stripes", "key", "120");
    const int frames = PlayShots(600);
    ASSERT_FALSE(level->IsCameraSequencePlaying()) << "X pressed during the first shot: the last waits";
    EXPECT_GE(frames, 360) << "the shots were cut short";

    const std::pair<const char*, const char*> signals[] = {{"key", "120"},
                                                           {"menu_down", ""},
                                                           {"key_action", "mouse1,0"},
                                                           {"standart_action", "escape,1"},
                                                           {"any_key", ""}};
    for (const auto& signal : signals) {
        SCOPED_TRACE(std::string(signal.first) + " " + signal.second);
        const int taken = QueuedShots(360, signal);
        EXPECT_GE(taken, 268) << "the shots were cut short";
        EXPECT_LE(taken, 275) << "the waiting shot did not go once the world had run its time";
        // The keys come up again (a mouse button says "1" as it does).
        scripts->SendCommandByName("stripes", "key_action", "mouse1,1");
        scripts->SendCommandByName("stripes", "standart_action", "escape,0");
    }
    EXPECT_EQ(QueuedShots(360), 360) << "the waiting shot went on with no key";
    scripts->SendCommandByName("stripes", "key", "120");
    for (int i = 0; i < 2; ++i)
        Frame();
    EXPECT_FALSE(level->IsCameraSequencePlaying()) << "X pressed while the shot waits did not let it go";
}

// A key counts as held from its press to the end of the shots at most: a
// key whose release never came (W here) does not end the waiting shot of a
// later run of shots at once, nor does a mouse click, which tells its
// press with "0" and its release with "1".
TEST_F(DemoOpening, NoKeyOutlivesTheShots)
{
    ASSERT_TRUE(level->IsCameraSequencePlaying());
    Key("forward", true);
    PlayShots(600);
    ASSERT_FALSE(level->IsCameraSequencePlaying());
    for (const char* state : {"mouse1,0", "mouse1,1"})
        scripts->SendCommandByName("stripes", "key_action", state);
    EXPECT_EQ(QueuedShots(360), 360) << "the waiting shot went on with W still counted as held";
}

} // namespace

namespace {

// Where the fighters stand when play begins does not hang on when the
// player pressed a key: W pressed and let go in the middle of one of the
// opening's five shots (or none, W pressed once the last waits), play
// begins with the first fighter 7.5 to 9.5 units ahead of the car and the
// second 26 to 28, as with no key at all.
class DemoOpeningPlaces : public DemoOpening, public ::testing::WithParamInterface<int> {};

TEST_P(DemoOpeningPlaces, TheFightersStandInTheirPlacesWhenPlayBegins)
{
    const int pressedIn = GetParam(); // the shot W is pressed in, -1 for none
    // The shots' times: the checkpoint 2 s, then four shots on the car of
    // 1 s, 1 s, 1 s and 2 s, the last waiting for a key.
    const float middles[] = {1.0f, 2.5f, 3.5f, 4.5f, 6.0f};
    ASSERT_TRUE(level->IsCameraSequencePlaying());
    float time = 0.0f;
    int frames = 0;
    for (; frames < 1200 && level->IsCameraSequencePlaying(); ++frames) {
        const bool press = pressedIn >= 0 && time < middles[pressedIn] && time + 1.0f / 60.0f >= middles[pressedIn];
        if (press) Key("forward", true);
        Frame();
        if (press) Key("forward", false);
        time += 1.0f / 60.0f;
    }
    if (pressedIn < 0) {
        ASSERT_TRUE(level->IsCameraSequencePlaying()) << "the last shot did not wait";
        Key("forward", true);
        EXPECT_LE(PlayShots(3), 2) << "the press did not end the wait";
        Key("forward", false);
    }
    ASSERT_FALSE(level->IsCameraSequencePlaying()) << "the shots never ended";
    const float car = level->player->GetPosition().x;
    const float first = level->fighterSlots[0].vehicle->GetPosition().x - car;
    const float second = level->fighterSlots[1].vehicle->GetPosition().x - car;
    EXPECT_GE(first, 7.5f);
    EXPECT_LE(first, 9.5f);
    EXPECT_GE(second, 26.0f);
    EXPECT_LE(second, 28.0f);
}

INSTANTIATE_TEST_SUITE_P(KeyPressed, DemoOpeningPlaces, ::testing::Values(-1, 0, 1, 2, 3, 4),
                         [](const auto& info) {
                             return info.param < 0 ? std::string("Never") : "InShot" + std::to_string(info.param + 1);
                         });

} // namespace
