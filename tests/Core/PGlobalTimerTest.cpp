/*
 * Drives CPGlobalTimer with a fake clock and checks the frame globals it publishes: delta, frame
 * number, total time and spawn count. Every parameterised test runs twice, once on the performance
 * counter and once with the counter forced off, so the timer uses a millisecond clock. Start
 * zeroes the delta and marks the point the next Update measures from. Update scales the elapsed
 * time by g_fTimeScale into the delta and advances the frame count and the total, while suspended
 * time is left out.
 */
#include "Core/PGlobalTimer.h"
#include "Core/PTaskManager.h"
#include "TestSupport/FakeClock.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Timer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // A parameter of true forces the millisecond clock, so UsesCounter is expected to be the
        // parameter's negation.
        plat::ForceNoPerformanceCounter(GetParam());
        g_fTimeScale = 1.0f;
        timer = new CPGlobalTimer;
    }
    void TearDown() override
    {
        // Dropping the last reference only pends the timer, and the sweep deletes it. The clock
        // overrides and the time scale are reset so later tests start from defaults.
        timer = nullptr;
        IPMMObject::DeletePending();
        plat::ForceNoPerformanceCounter(false);
        plat::SetTimeGetTimeOffset(0);
        g_fTimeScale = 1.0f;
    }
    kvtest::FakeClock clock;
    SmartPtr<CPGlobalTimer> timer;
};

TEST_P(Timer, FirstUpdateMeasuresTheTimeSinceStart)
{
    ASSERT_TRUE(timer->Start());
    EXPECT_EQ(timer->UsesCounter(), !GetParam());
    EXPECT_EQ(g_fDeltaTime, 0.0f);
    EXPECT_EQ(g_nFrameNumber, 0);
    EXPECT_EQ(g_dTotalTime, 0.0);
    clock.Advance(30);
    // A nonzero spawn count shows that Update clears it each frame.
    g_nFrameSpawnCount = 7;
    timer->Update();
    EXPECT_FLOAT_EQ(g_fDeltaTime, 0.030f);
    EXPECT_EQ(g_nFrameNumber, 1);
    EXPECT_EQ(g_nFrameSpawnCount, 0);
    EXPECT_DOUBLE_EQ(g_dTotalTime, g_fDeltaTime);
}

TEST_P(Timer, TimeScale)
{
    timer->Start();
    // 40 ms at scale 0.5 gives a delta of 0.020 s. At scale 0 the delta is 0 and the total stays
    // put, but the frame still counts.
    g_fTimeScale = 0.5f;
    clock.Advance(40);
    timer->Update();
    EXPECT_FLOAT_EQ(g_fDeltaTime, 0.020f);
    double total = g_dTotalTime;
    g_fTimeScale = 0.0f;
    clock.Advance(5);
    timer->Update();
    EXPECT_EQ(g_fDeltaTime, 0.0f);
    EXPECT_EQ(g_dTotalTime, total);
    EXPECT_EQ(g_nFrameNumber, 2);
}

TEST_P(Timer, ResumeDoesNotCountTheTimeSuspended)
{
    timer->Start();
    timer->OnSuspend();
    clock.Advance(300);
    timer->OnResume();
    clock.Advance(10);
    timer->Update();
    EXPECT_FLOAT_EQ(g_fDeltaTime, 0.010f); // only the time since the resume
}

TEST_P(Timer, RefusedStartStillRestartsTheMeasurement)
{
    timer->Start();
    clock.Advance(10);
    timer->Update();
    int frame = g_nFrameNumber;
    double total = g_dTotalTime;
    clock.Advance(300);
    EXPECT_FALSE(timer->Start()); // already running
    EXPECT_EQ(g_fDeltaTime, 0.0f);
    EXPECT_EQ(g_nFrameNumber, frame); // a second start keeps the count and the total
    EXPECT_EQ(g_dTotalTime, total);
    clock.Advance(7);
    timer->Update();
    EXPECT_FLOAT_EQ(g_fDeltaTime, 0.007f); // measured from the refused start
}

INSTANTIATE_TEST_SUITE_P(CounterOrClock, Timer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MillisecondClock" : "PerformanceCounter"; });

TEST(TimerClock, MillisecondClockWrapCountsCorrectly)
{
    plat::ForceNoPerformanceCounter(true);
    {
        kvtest::FakeClock clock;
        // The timer must still measure 20 ms although the clock reading drops below 20 across the
        // wrap.
        plat::SetTimeGetTimeOffset(0xFFFFFFFFu - 1000 - 5); // wraps 6 ms on
        SmartPtr<CPGlobalTimer> timer(new CPGlobalTimer);
        timer->Start();
        clock.Advance(20);
        EXPECT_LT(plat::TimeGetTime(), 20u); // wrapped
        timer->Update();
        EXPECT_FLOAT_EQ(g_fDeltaTime, 0.020f);
        timer = nullptr;
    }
    plat::ForceNoPerformanceCounter(false);
    plat::SetTimeGetTimeOffset(0);
    IPMMObject::DeletePending();
}

TEST(TimerClock, StoppedTimerLeavesTheFrameAlone)
{
    // While the kernel holds the timer suspended (the application inactive),
    // nothing updates it: the frame number and total time stay put.
    auto kernel = std::make_unique<CPTaskManager>();
    SmartPtr<CPGlobalTimer> timer(new CPGlobalTimer);
    timer->SetPriority(10);
    ASSERT_TRUE(kernel->AddTask(timer));
    bool quit = false;
    kernel->RunPass(quit);
    int frame = g_nFrameNumber;
    double total = g_dTotalTime;
    // With the task suspended and the application inactive, the pass publishes a zero delta.
    // Reactivating the application alone does not resume the timer.
    kernel->SuspendTask(timer);
    g_bAppActive = false;
    kernel->RunPass(quit);
    EXPECT_EQ(g_fDeltaTime, 0.0f);
    g_bAppActive = true;
    kernel->RunPass(quit);
    EXPECT_EQ(g_nFrameNumber, frame);
    EXPECT_EQ(g_dTotalTime, total);
    timer = nullptr;
    kernel.reset();
    IPMMObject::DeletePending();
}

} // namespace
