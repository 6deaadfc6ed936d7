// A script's SetTemp with an enormous tempo in a running level: the tempo
// is held to its largest, so the frame timer's delta stays finite. A frame of
// weeks at that tempo hands every clock some 4e8 s, and each loop that steps
// such a time comes back within its bound. The player's fixed steps, the
// physics and a particle system drop the time past it; a looping part
// animation skips its whole loops and lands inside a key. SetTemp(1) then
// gives ordinary frames again.
#include "GameApiFixture.h"

#include "Core/Limits.h"
#include "Level/LevelLifecycle.h"
#include "Particles/PParticleSystem.h"
#include "StraightLevelSupport.h"
#include "TestSupport/FakeClock.h"
#include "TestSupport/GlobalsGuard.h"
#include "TestSupport/WatchdogSupport.h"
#include "World/PPartAnimation.h"
#include "World/PPhysics.h"

#include <fstream>

namespace {

class TempoBounds : public GameApiTest {
protected:
    void SetUp() override
    {
        GameApiTest::SetUp();
        LevelSourceObject player;
        player.name = "player";
        gameapitest::WriteStraightLevel(folder.Path(), {player});
    }
    void TearDown() override
    {
        Script("DeleteLevel() SetTemp(1)");
        CPLevel::SetModelMaker(nullptr);
        GameApiTest::TearDown();
    }
    std::vector<std::string> Script(const std::string& lines)
    {
        std::ofstream(folder.Path() / "Data" / "Scripts" / "tempo.lua")
            << "dofile(\"Data/Scripts/common.lua\")\n"
            << lines << "\n";
        return Run("tempo");
    }

    kvtest::GlobalsGuard m_globals;
};

} // namespace

TEST_F(TempoBounds, AnEnormousTempoStillEndsEveryFrame)
{
    Script("InitLevel('level5', true, false, 0, false, 2, 0) StartLevel()");
    CPLevel* level = GetLevel();
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(level->GetLoadFault().empty()) << level->GetLoadFault();
    ASSERT_TRUE(level->physics);

    kvtest::FakeClock clock;
    SmartPtr<CPGlobalTimer> timer = new CPGlobalTimer();
    timer->SetPriority(10);
    ASSERT_TRUE(kernel->AddTask(SmartPtr<IPTask>(timer.Get())));
    SmartPtr<CPParticleSystem> smoke = new CPParticleSystem(nullptr, {});
    smoke->SetInterval(0.05f);
    ASSERT_TRUE(kernel->AddTask(SmartPtr<IPTask>(smoke.Get())));
    SmartPtr<CPGameObject> arm = new CPGameObject("arm");
    SmartPtr<CPPartAnimation> swing = new CPPartAnimation();
    D3DXMATRIX key;
    D3DXMatrixIdentity(&key);
    swing->SetKeys({key, key, key}, {0.1f, 0.1f, 0.1f});
    swing->SetLoop(true);
    swing->SetTarget(arm.Get());
    ASSERT_TRUE(kernel->AddTask(SmartPtr<IPTask>(swing.Get())));

    struct Case {
        const char* tempo;
        float held;                 // the tempo set
        std::uint32_t milliseconds; // the real length of each frame
        bool dropped;               // the clocks that drop time emptied by the frame
    } cases[] = {{"1", 1.0f, 16, false},
                 {"1e30", MAX_TIME_SCALE, 16, false},
                 {"3.4e38", MAX_TIME_SCALE, 4'000'000'000u, true},
                 {"1", 1.0f, 16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        {
            // The script's own pass runs the timer and the clocks too.
            kvtest::Watchdog watchdog(std::string("frames at tempo ") + c.tempo);
            Script(std::string("SetTemp(") + c.tempo + ")");
            for (int pass = 0; pass < 3; ++pass) {
                clock.Advance(c.milliseconds);
                kernel->RunPass(quitSeen);
            }
        }
        EXPECT_EQ(g_fTimeScale, c.held);
        EXPECT_FLOAT_EQ(g_fDeltaTime, float(c.milliseconds * 0.001 * c.held));
        EXPECT_LT(level->stepAccumulator, CPPlayer::FIXED_STEP);
        EXPECT_LT(level->physics->GetStepRemainder(), 1.0f / 150);
        EXPECT_LE(smoke->GetAccumulator(), 0.05f);
        EXPECT_GE(swing->GetKeyTime(), 0.0f);
        EXPECT_LE(swing->GetKeyTime(), 0.1f);
        if (c.dropped) {
            EXPECT_EQ(level->stepAccumulator, 0.0f);
            EXPECT_EQ(smoke->GetAccumulator(), 0.0f);
        }
    }

    timer->SetKill(true);
    smoke->SetKill(true);
    swing->SetKill(true);
    swing->SetTarget(nullptr);
    kernel->RunPass(quitSeen);
}
