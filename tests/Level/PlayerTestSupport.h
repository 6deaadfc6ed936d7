// The player vehicle's test world: flat ground in a real physics world, a
// game database, recording sound and particle stand-ins, and a player car
// with its lights, flares and one weapon node with four muzzle flashes.
// Scripts, the weapons system and the level are added by the tests that
// need them.
#pragma once

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "Particles/ParticleDesc.h"
#include "Platform/System/System.h"
#include "TestSupport.h"
#include "TestSupport/GlobalsGuard.h"
#include "TestSupport/ScriptedWorld.h"
#include "Weapons/PWeaponsSystem.h"
#include "World/PCar.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace playertest {

// Records what is done to it: "stop", "rewind", "play", "volume", "distances".
class RecordingSound : public IPCarSound {
public:
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "RecordingSound"; }
    void Play(std::uint32_t, std::uint32_t) override { calls.push_back("play"), playing = true; }
    void Stop() override { calls.push_back("stop"), playing = false; }
    bool IsPlaying() override { return playing; }
    void SetPitch(float) override {}
    void Rewind() override { calls.push_back("rewind"); }
    void SetVolume(float volume) override { calls.push_back("volume " + std::to_string(volume)); }
    void SetDistances(float minimum, float maximum) override
    {
        calls.push_back("distances " + std::to_string(int(minimum)) + "," + std::to_string(int(maximum)));
    }

    bool playing = false;
    std::vector<std::string> calls;
};

// Named sounds from a table the test fills; files are never found.
class SoundTable : public IPCarSoundCache {
public:
    SmartPtr<IPCarSound> GetSound(const std::string&, bool, bool) override { return nullptr; }
    SmartPtr<IPCarSound> GetNamedSound(const std::string& name) override
    {
        auto it = named.find(name);
        return it == named.end() ? nullptr : SmartPtr<IPCarSound>(it->second);
    }
    RecordingSound& Add(const std::string& name)
    {
        named[name] = new RecordingSound();
        return *named[name];
    }
    std::map<std::string, SmartPtr<RecordingSound>> named;
};

class RecordingEmitter : public IPParticleEmitter {
public:
    void EmitParticle(const ParticleDesc& request) override { particles.push_back(request); }
    std::vector<ParticleDesc> particles;
};

constexpr const char* CAR_XML = R"(
<physics><geometry><wheels count="4" length="1.4" radius="0.45"/></geometry></physics>
<render><shadow name="gaz_old_shadow.tga"/></render>
)";

class PlayerWorld : public ::testing::Test, protected kvtest::ScriptedWorld {
protected:
    static constexpr float STEP = CPPlayer::FIXED_STEP;

    kvtest::GlobalsGuard globals;

    void SetUp() override
    {
        g_nWeightDiv = 1;
        g_dTotalTime = 100.0;
        plat::SRand(7);
        physics = std::make_unique<CPPhysics>();
        const std::vector<D3DXVECTOR3> vertices = {{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}};
        const std::vector<int> indices = {0, 1, 2, 0, 2, 3};
        ASSERT_TRUE(physics->BuildTerrainGrid(vertices, indices));
        ASSERT_TRUE(physics->CreateWorld());
        gameData = std::make_unique<CPGameData>();
        IPCarSoundCache::SetInstance(&sounds);
        IPParticleEmitter::SetInstance(&emitter);
        player = MakePlayer();
    }

    void TearDown() override
    {
        player = nullptr;
        if (level) level->player = nullptr;
        level.reset();
        weapons.reset();
        StopScripts();
        physics->DestroyWorld();
        physics.reset();
        gameData.reset();
        IPParticleEmitter::SetInstance(nullptr);
        IPCarSoundCache::SetInstance(nullptr);
        folder.reset();
        IPMMObject::DeletePending();
    }

    // The car: wheels, lights, rear flares, the weapon "mgun2x" at the front
    // with its four flashes, a body of mass 10 resting on the ground.
    SmartPtr<CPPlayer> MakePlayer(const D3DXVECTOR3& position = D3DXVECTOR3(0, 0, 1.2f))
    {
        SmartPtr<CPPlayer> car = new CPPlayer();
        car->Parse(CAR_XML);
        EXPECT_FALSE(car->Error());
        for (int w = 0; w < 4; ++w) {
            SmartPtr<CPGameObject> node = new CPGameObject("w" + std::to_string(w));
            node->SetPosition(D3DXVECTOR3(w % 2 ? 0.9f : -0.9f, w < 2 ? -1.5f : 1.5f, -0.7f));
            car->AddChild(node);
        }
        for (const char* name : {"stoplights", "stoplights2", "lflarerear", "rflarerear"})
            car->AddChild(new CPGameObject(name));
        SmartPtr<CPGameObject> gun = new CPGameObject("mgun2x");
        gun->SetPosition(D3DXVECTOR3(0, -1.0f, 0.5f));
        for (const char* suffix : {"", "_01", "_02", "_03"}) {
            SmartPtr<CPGameObject> flash = new CPGameObject(std::string("flare_mgun2x") + suffix);
            flash->SetPosition(D3DXVECTOR3(0, -1.0f, 0));
            gun->AddChild(flash);
        }
        car->AddChild(gun);
        CPOrientedBox box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 0.5f));
        D3DXMatrixIdentity(&box.localMatrix);
        car->PartBoxes().push_back(box);
        car->SetBoundingBox(box);
        car->SetShadow(false);
        SmartPtr<CPPhysicData> data = new CPPhysicData(car.Get());
        data->SetMassAndSize(4, 2, 1, 10);
        data->AddBox(D3DXVECTOR3(0, 0, 0), D3DXQUATERNION(0, 0, 0, 1), 2, 1, 4, 10);
        car->SetPhysicData(data);
        car->SetPosition(position);
        car->UpdateTransform();
        physics->AddObject(car.Get(), 1, true);
        physics->ActivateObject(car.Get());
        EXPECT_TRUE(physics->CreateCar(car.Get(), false));
        return car;
    }

    // A level with the player as its player vehicle.
    CPLevel& MakeLevel()
    {
        level = std::make_unique<CPLevel>();
        level->player = player;
        return *level;
    }

    // The recording scripts of the folder's list that are named, each a task
    // of a new kernel: by default "main", "game_interface" and "gamemenu" of
    // the player's fixtures.
    void StartScripts(const std::filesystem::path& folder = kvtest::DataDir() / "player",
                      std::initializer_list<const char*> names = {"main", "game_interface", "gamemenu"})
    {
        ScriptedWorld::StartScripts(folder, names);
    }

    // A weapons system whose rows spawn plain tracers under every name.
    void StartWeapons()
    {
        folder = std::make_unique<kvtest::TempDir>();
        std::filesystem::create_directories(folder->Path() / "Data");
        std::filesystem::copy_file(kvtest::DataDir() / "player" / "data" / "weapons.dat",
                                   folder->Path() / "Data" / "weapons.dat");
        kvtest::ScopedChdir in(folder->Path());
        weapons = std::make_unique<CPWeaponsSystem>();
        ASSERT_TRUE(weapons->Start());
    }
    // The prototype names of the active shots, in launch order.
    std::vector<std::string> Spawned() const
    {
        std::vector<std::string> names;
        for (const auto& shot : weapons->GetActive())
            names.push_back(shot->GetPrototypeName());
        return names;
    }

    // Fixed steps with the world stepping alongside, the running time
    // advancing with them.
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i) {
            g_fDeltaTime = STEP;
            g_dTotalTime += STEP;
            player->FixedUpdate(STEP);
            physics->Update();
        }
    }

    std::unique_ptr<CPPhysics> physics;
    std::unique_ptr<CPGameData> gameData;
    std::unique_ptr<CPLevel> level;
    std::unique_ptr<kvtest::TempDir> folder;
    std::unique_ptr<CPWeaponsSystem> weapons;
    SoundTable sounds;
    RecordingEmitter emitter;
    SmartPtr<CPPlayer> player;
};

} // namespace playertest
