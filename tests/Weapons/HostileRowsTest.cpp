// Weapons rows with extreme numbers: huge counts, rows that spawn
// themselves, a scaled time far beyond a frame. Each launch and each frame
// does a bounded amount of work, and what the rows build stays within the
// bounds of Weapons/Limits.h.
#include "Platform/System/Memory.h"
#include "Weapons/PShotGExplosion.h"
#include "Weapons/Limits.h"
#include "WeaponsTestSupport.h"
#include "World/PRenderObjectLoader.h"

#include <cmath>
#include <filesystem>

namespace {

using namespace weaponstest;

// Counts the particles and keeps the last few, without holding millions.
class CountingEmitter : public IPParticleEmitter {
public:
    void EmitParticle(const ParticleDesc& request) override
    {
        ++count;
        finite = finite && std::isfinite(request.position.x) && std::isfinite(request.lifetime);
    }
    long long count = 0;
    bool finite = true;
};

class HostileRows : public WeaponsWorld {
protected:
    void SetUp() override
    {
        WeaponsWorld::SetUp();
        IPParticleEmitter::SetInstance(&counter);
    }
    CountingEmitter counter;
};

TEST_F(HostileRows, HugeCountsAreHeldPerLaunch)
{
    struct Case {
        const char* row;
        long long most; // particles one launch may emit
    };
    const Case cases[] = {
        {"sparks sparks iskra;2000000000;0.1;3;70;1;0.7;none", MAX_SHOT_BURST_PARTICLES},
        {"spray blood blood;-;2000000000;0.05;0.15;60", MAX_SPRAY_PARTICLES},
        // Steps of almost no length: every trail runs to its own bound.
        {"thin blood blood;-;40;0;1e-30;60", MAX_SPRAY_PARTICLES},
        {"smoky s_explosion e.tga;-;-;0;1;1;1;1;16;2;1;0;0;1,1,1;smoke;5000000;fire;5000000;cloud;none",
         2 * MAX_SHOT_BURST_PARTICLES + 1},
        {"negative sparks iskra;-5;0.1;3;70;1;0.7;none", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        StartWith(std::string(c.row) + "\n");
        const std::string name = std::string(c.row).substr(0, std::string(c.row).find(' '));
        counter.count = 0;
        weapons->Spawn(name, ORIGIN, EAST, -1, nullptr, nullptr);
        EXPECT_LE(counter.count, c.most);
        EXPECT_TRUE(counter.finite);
        // The clone carries the held count too.
        counter.count = 0;
        weapons->Spawn(name, ORIGIN, EAST, -1, nullptr, nullptr);
        EXPECT_LE(counter.count, c.most);
        Step(0.02f);
    }
    // An ordinary row is not touched.
    StartWith("sparks4 sparks iskra;24;0.04;3;70;1;0.7;none\n");
    counter.count = 0;
    weapons->Spawn("sparks4", ORIGIN, EAST, -1, nullptr, nullptr);
    EXPECT_EQ(counter.count, 24);
}

TEST_F(HostileRows, ADebrisListIsHeld)
{
    // The demo's debris model named 500 times over.
    const std::filesystem::path demo = kvtest::DataDir() / "../../demo";
    kvtest::ScopedChdir in(demo);
    CPRenderObjectLoader loader;
    weapons = std::make_unique<CPWeaponsSystem>();
    std::string names;
    for (int i = 0; i < 500; ++i)
        names += (i ? "," : "") + std::string("debris_a");
    SmartPtr<CPShot> prototype = weapons->CreatePrototype(
        "heap", "g_explosion", names + ";explosion.tga;-;-;0;1;1;1;1;16;2;1;0;0;1,1,1;smoke;1;fire;1;cloud;none");
    auto* explosion = dynamic_cast<CPShotGExplosion*>(prototype.Get());
    ASSERT_NE(explosion, nullptr);
    EXPECT_EQ(explosion->GetPieceCount(), std::size_t(MAX_DEBRIS_PIECES));
}

// Rows whose spawns reach themselves: directly, through their launch, or
// through a partner. Each frame launches a bounded number, the active list
// and the clones' memory stay bounded, and the process's resident memory
// grows by no more than the budget allows.
TEST_F(HostileRows, SelfSpawningRowsStayBounded)
{
    struct Case {
        const char* rows;
        const char* first;
    };
    const Case cases[] = {
        // A bonus that appears, expires and is picked up as itself, at once.
        {"self bonus coin;self;self;self;0;money;none\n", "self"},
        // Two bonuses naming each other, each living a minute.
        {"ping bonus coin;pong;pong;pong;60;money;none\n"
         "pong bonus coin;ping;ping;ping;60;money;none\n",
         "ping"},
        // A rocket whose impact is a bonus that launches the rocket again.
        {"loop rocket none;player;20;1;loopbonus;t;0.1;0.1;0.05;1;none\n"
         "loopbonus bonus coin;loop;loop;loop;0;armor;none\n",
         "loop"},
        // A bonus that renews itself every frame and each time sets off a
        // heavy explosion (256 sprites, 256 frames at one a second).
        {"grow bonus coin;blast;grow;grow;0;armor;none\n"
         "blast s_explosion e.tga;-;-;0;1;1;16;16;1;2;256;0;0;1,1,1;s;1;f;1;c;none\n",
         "grow"},
        // A timed mine that goes off as itself, twice a frame through a bonus.
        {"mine mine twice;0;timer;none\n"
         "twice bonus coin;mine;mine;mine;0;money;none\n",
         "mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        StartWith(c.rows);
        // A small budget, met within the test's frames.
        constexpr std::uint64_t BUDGET = 32u << 20;
        weapons->SetMemoryBudget(BUDGET);
        const std::uint64_t resident = plat::ResidentBytes();
        const std::uint64_t prototypes = weapons->GetHeldBytes();
        weapons->Spawn(c.first, ORIGIN, EAST, -1, nullptr, nullptr);
        std::size_t before = weapons->GetActive().size();
        EXPECT_LE(before, std::size_t(MAX_SHOT_SPAWNS_PER_FRAME));
        for (int frame = 0; frame < 300; ++frame) {
            Step(0.02f);
            const std::size_t now = weapons->GetActive().size();
            ASSERT_LE(now, before + std::size_t(MAX_SHOT_SPAWNS_PER_FRAME)) << "frame " << frame;
            ASSERT_LE(now, MAX_ACTIVE_SHOTS);
            ASSERT_LE(weapons->GetHeldBytes(), BUDGET);
            before = now;
        }
        const std::uint64_t grown = plat::ResidentBytes() - std::min(resident, plat::ResidentBytes());
        EXPECT_LT(grown, 4 * BUDGET) << "resident memory grew by " << (grown >> 20) << " MB";
        // The chain still works as far as it can: something was spawned.
        EXPECT_GT(weapons->GetHeldBytes(), prototypes);
        weapons->ClearActive();
    }
}

TEST_F(HostileRows, ARocketTrailAtAHugeClockEndsTheUpdate)
{
    // A rocket high up with a trail every 1e-6 of flight time, then frames
    // of a game sped up a thousand and 1e30 times.
    StartWith("slow rocket none;player;1000;1;none;t;0.1;0.1;1e-6;1;none\n"
              "homing s_rocket none;player;1000;1;none;t;0.1;0.1;1e-6;1;none\n");
    for (const char* row : {"slow", "homing"}) {
        SCOPED_TRACE(row);
        weapons->ClearActive();
        weapons->Spawn(row, D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(1, 0, 1.5f), -1, nullptr, nullptr);
        for (float delta : {0.02f, 20.0f, 1e28f, 0.02f}) {
            counter.count = 0;
            Step(delta);
            EXPECT_LE(counter.count, MAX_ROCKET_TRAIL_PER_UPDATE) << delta;
        }
    }
}

} // namespace
