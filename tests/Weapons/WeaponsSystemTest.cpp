// The weapons file, the pools and the per-frame walk.
#include "Render/PRenderObject.h"
#include "Weapons/PShotGExplosion.h"
#include "Weapons/PShotGauss.h"
#include "Weapons/PShotSuper.h"
#include "Weapons/PShotTrasser.h"
#include "WeaponsTestSupport.h"
#include "World/PRenderObjectLoader.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using namespace weaponstest;

class WeaponsFile : public WeaponsWorld {};

TEST_F(WeaponsFile, RowsAreSplitJoinedAndBuilt)
{
    StartWith("// a comment line\n"
              "/* a block\n"
              "cut trasser player;1;2;3;t.tga;e.fx;103;none;0;cut.wav\n"
              "*/\n"
              "[section]\n"
              "joined trasser enemy; 300;4\n"
              "quoted trasser player;50;1;0.1;t.tga;e.fx;103;none;0;\"my gun.wav\"\n"
              "strange wobble player;1;none\n"
              "lonely\n"
              "dup super first;none\n"
              "dup super second;none\n"
              "nine trasser player;400;5;0.06;t.tga;e.fx;103;none;nine.wav\n");
    EXPECT_EQ(weapons->GetPool("cut"), nullptr);
    EXPECT_EQ(weapons->GetPool("section"), nullptr);
    EXPECT_EQ(weapons->GetPool("strange"), nullptr);
    EXPECT_EQ(weapons->GetPool("lonely"), nullptr);

    // "enemy;" and "300;4" join into three parameters: the third is the
    // sound, and what the row lacks reads as empty.
    auto* joined = dynamic_cast<CPShotTrasser*>(weapons->GetPool("joined")->front().Get());
    ASSERT_NE(joined, nullptr);
    EXPECT_FALSE(joined->IsPlayerSide());
    EXPECT_FLOAT_EQ(joined->GetSpeed(), 300);
    EXPECT_FLOAT_EQ(joined->GetDamage(), 4);
    EXPECT_FLOAT_EQ(joined->GetHalfWidth(), 0);
    EXPECT_EQ(joined->GetSoundName(), "4");

    auto* quoted = dynamic_cast<CPShotTrasser*>(weapons->GetPool("quoted")->front().Get());
    ASSERT_NE(quoted, nullptr);
    EXPECT_EQ(quoted->GetSoundName(), "my gun.wav");
    // A row of nine parameters uses the ninth as the sound.
    EXPECT_EQ(weapons->GetPool("nine")->front()->GetSoundName(), "nine.wav");

    ASSERT_EQ(weapons->GetPool("dup")->size(), 2u);
    weapons->Spawn("strange", ORIGIN, EAST, -1, nullptr, nullptr);
    EXPECT_TRUE(weapons->GetActive().empty());
    ASSERT_NE(weapons->GetPool("strange"), nullptr); // asked for: an empty pool
    EXPECT_TRUE(weapons->GetPool("strange")->empty());

    // The first spawn of a duplicated name launches the second row's object.
    const CPShot* second = weapons->GetPool("dup")->back().Get();
    weapons->Spawn("dup", ORIGIN, ORIGIN, -1, nullptr, nullptr);
    ASSERT_EQ(weapons->GetActive().size(), 1u);
    EXPECT_EQ(weapons->GetActive()[0].Get(), second);
}

TEST_F(WeaponsFile, AMissingFileStartsNothingAndSpawnsNothing)
{
    kvtest::TempDir empty;
    kvtest::ScopedChdir in(empty.Path());
    weapons = std::make_unique<CPWeaponsSystem>();
    EXPECT_EQ(GetWeaponsSystem(), weapons.get());
    EXPECT_FALSE(weapons->Start());
    EXPECT_FALSE(weapons->IsRunning());
    weapons->Spawn("trasser11", ORIGIN, EAST, -1, nullptr, nullptr);
    EXPECT_TRUE(weapons->GetActive().empty());
    weapons.reset();
    EXPECT_EQ(GetWeaponsSystem(), nullptr);
}

TEST_F(WeaponsFile, ANameAskedBeforeItsRowNeverSpawns)
{
    StartWith("flash super x;none\n");
    weapons->Spawn("later", ORIGIN, ORIGIN, -1, nullptr, nullptr);
    EXPECT_NE(weapons->CreatePrototype("later", "super", "x;none"), nullptr);
    weapons->Spawn("later", ORIGIN, ORIGIN, -1, nullptr, nullptr);
    EXPECT_TRUE(weapons->GetActive().empty());
    EXPECT_EQ(weapons->CreatePrototype("x", "bullet", "none"), nullptr); // no such kind
    EXPECT_EQ(weapons->CreatePrototype("x", "Super", "none"), nullptr); // kinds are case-sensitive
}

class Pools : public WeaponsWorld {};

TEST_F(Pools, CloneOnlyWhenEmptyReuseTheLastReturned)
{
    StartWith("flash super x;none\n");
    const CPShot* prototype = weapons->GetPool("flash")->front().Get();
    weapons->Spawn("flash", ORIGIN, ORIGIN, -1, nullptr, nullptr);
    weapons->Spawn("flash", ORIGIN, ORIGIN, -1, nullptr, nullptr);
    ASSERT_EQ(weapons->GetActive().size(), 2u);
    const CPShot* first = weapons->GetActive()[0].Get();
    const CPShot* second = weapons->GetActive()[1].Get();
    EXPECT_NE(first, prototype);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetPrototypeName(), "flash");

    for (int i = 0; i < 60 && !weapons->GetActive().empty(); ++i)
        Step(0.05f);
    ASSERT_TRUE(weapons->GetActive().empty());
    const auto& pool = *weapons->GetPool("flash");
    ASSERT_EQ(pool.size(), 3u);
    EXPECT_EQ(pool[0].Get(), prototype);
    EXPECT_EQ(pool[1].Get(), first); // returned in walk order
    EXPECT_EQ(pool[2].Get(), second);

    // No construction in steady state: the last returned goes out first.
    weapons->Spawn("flash", ORIGIN, ORIGIN, -1, nullptr, nullptr);
    EXPECT_EQ(weapons->GetActive()[0].Get(), second);
    weapons->Spawn("flash", ORIGIN, ORIGIN, -1, nullptr, nullptr);
    EXPECT_EQ(weapons->GetActive()[1].Get(), first);

    // Cleared objects do not go back: the next spawn clones again.
    weapons->ClearActive();
    EXPECT_TRUE(weapons->GetActive().empty());
    EXPECT_EQ(weapons->GetPool("flash")->size(), 1u);
    weapons->Spawn("flash", ORIGIN, ORIGIN, -1, nullptr, nullptr);
    ASSERT_EQ(weapons->GetActive().size(), 1u);
    EXPECT_NE(weapons->GetActive()[0].Get(), first);
    EXPECT_NE(weapons->GetActive()[0].Get(), second);
}

TEST_F(Pools, ASpawnDuringTheWalkIsUpdatedInTheSamePass)
{
    // A gauss beam fired into a box spawns its impact row there; the impact
    // (a tracer) gets its first update in the same pass.
    StartWith("beam gauss player;100;10;0.1;g.tga;e.fx;103;spark;none\n"
              "spark trasser player;500;1;0.05;t.tga;e.fx;103;none;0;none\n");
    level.targets.push_back(MakeTarget("wall", D3DXVECTOR3(3, 0, 0)));
    weapons->Spawn("beam", ORIGIN, EAST, -1, nullptr, nullptr);
    Step(0.05f);
    ASSERT_EQ(weapons->GetActive().size(), 2u);
    ASSERT_NE(Active<CPShotTrasser>(1), nullptr);
    EXPECT_EQ(level.tests, 2); // the beam's and the spark's
    EXPECT_EQ(Active<CPShotTrasser>(1)->GetState(), CPShotTrasser::FADING);
}

TEST_F(Pools, TheActiveBoundEndsASelfFeedingRow)
{
    // Each beam starts inside the box, hits at distance 0 and spawns itself.
    StartWith("loop gauss player;100;1;0.1;g.tga;e.fx;103;loop;none\n");
    level.targets.push_back(MakeTarget("box", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 5, 5)));
    weapons->SetActiveLimit(300);
    weapons->Spawn("loop", ORIGIN, EAST, -1, nullptr, nullptr);
    Step(0.02f);
    EXPECT_EQ(weapons->GetActive().size(), 300u);
    EXPECT_EQ(MAX_ACTIVE_SHOTS, 65536u);
}

TEST_F(Pools, WithoutALevelTheLevelKindsEndAtTheirFirstUpdate)
{
    StartWith("t trasser player;500;5;0.1;t.tga;e.fx;103;none;0;none\n"
              "g gauss player;500;5;0.1;g.tga;e.fx;103;none;none\n");
    IPWeaponsLevel::SetInstance(nullptr);
    auto wall = MakeTarget("wall", D3DXVECTOR3(2, 0, 0));
    weapons->Spawn("t", ORIGIN, EAST, -1, nullptr, nullptr);
    weapons->Spawn("g", ORIGIN, EAST, -1, nullptr, nullptr);
    Step(0.02f);
    EXPECT_TRUE(weapons->GetActive().empty());
    EXPECT_TRUE(emitter.particles.empty());
    EXPECT_FLOAT_EQ(wall->GetLife(), 100.0f);
}

} // namespace

namespace {

using namespace weaponstest;

// Every row of the bundled game's weapons file builds, names files that
// exist, and fires; the models load with their physics data and pieces.
class DemoWeapons : public WeaponsWorld {};

TEST_F(DemoWeapons, EveryRowBuildsAndFires)
{
    const std::filesystem::path demo = kvtest::DataDir() / "../../demo";
    kvtest::ScopedChdir in(demo);
    CPRenderObjectLoader loader;
    weapons = std::make_unique<CPWeaponsSystem>();
    ASSERT_TRUE(weapons->Start());
    std::ifstream file(demo / "Data" / "weapons.dat");
    std::string line;
    int rows = 0;
    while (std::getline(file, line)) {
        if (line.empty()) continue;
        const std::string name = line.substr(0, line.find(' '));
        SCOPED_TRACE(name);
        ++rows;
        const auto* pool = weapons->GetPool(name);
        ASSERT_NE(pool, nullptr);
        ASSERT_EQ(pool->size(), 1u);
        const std::string sound = pool->front()->GetSoundName();
        if (!sound.empty() && sound != "none") {
            EXPECT_TRUE(std::filesystem::exists(demo / "Data" / "Sounds" / sound));
        }
        for (const char* texture : {"tracer.tga", "tracer_red.tga", "gauss.tga", "explosion.tga",
                                    "plasma.tga", "plasma_bolt.tga"}) {
            if (line.find(texture) != std::string::npos) {
                EXPECT_TRUE(std::filesystem::exists(demo / "Data" / "Textures" / texture));
            }
        }
        weapons->Spawn(name, D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0), -1, nullptr, nullptr);
    }
    EXPECT_EQ(rows, 33);

    // The models: bodies where the rows need them, two debris pieces.
    const auto prototype = [&](const char* row) { return weapons->GetPool(row)->front().Get(); };
    for (const char* row : {"mine1", "mine2", "gib_smoke", "gib_spark"}) {
        EXPECT_NE(prototype(row)->GetPhysicData(), nullptr) << row;
    }
    for (const char* row : {"rocket1", "crater", "gib_spark"}) {
        EXPECT_NE(prototype(row)->GetMesh(), nullptr) << row;
    }
    EXPECT_NE(prototype("emp1")->GetAnimatedObject(), nullptr);
    EXPECT_EQ(dynamic_cast<CPShotGExplosion*>(prototype("ground_exp"))->GetPieceCount(), 2u);
    for (const char* texture : {"rocket.tga", "crater.tga", "emp.tga", "mine.tga", "debris.tga"}) {
        EXPECT_TRUE(std::filesystem::exists(demo / "Data" / "Textures" / texture)) << texture;
    }

    // Everything ends but the crater, which stays until the level stops; the
    // bonuses last a minute.
    ASSERT_GE(weapons->GetActive().size(), std::size_t(rows));
    for (int i = 0; i < 1300 && weapons->GetActive().size() > 1; ++i)
        Step(0.05f);
    ASSERT_EQ(weapons->GetActive().size(), 1u);
    EXPECT_EQ(weapons->GetActive()[0]->GetPrototypeName(), "crater");
    EXPECT_TRUE(std::filesystem::exists(demo / "Data" / "Textures" / "razlom.dds"));
    EXPECT_TRUE(std::filesystem::exists(demo / "Data" / "Textures" / "glow_shot.tga"));
    EXPECT_TRUE(std::filesystem::exists(demo / "Data" / "Sounds" / "marvosh.wav"));
}

} // namespace
