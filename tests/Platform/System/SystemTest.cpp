#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <thread>

TEST(System, RandomGeneratorMatchesTheRuntimeSequence)
{
    // The first values of the classic runtime generator with seed 1.
    plat::SRand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected)
        EXPECT_EQ(plat::Rand(), e);
    plat::SRand(1);
    EXPECT_EQ(plat::Rand(), 41);
    for (int i = 0; i < 10000; ++i) {
        int r = plat::Rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, plat::RAND_MAX_VALUE);
    }
}

TEST(System, CounterIsMonotonicAndCanBeTakenAway)
{
    std::int64_t f = 0, a = 0, b = 0;
    ASSERT_TRUE(plat::QueryPerformanceFrequency(&f));
    EXPECT_GT(f, 0);
    ASSERT_TRUE(plat::QueryPerformanceCounter(&a));
    ASSERT_TRUE(plat::QueryPerformanceCounter(&b));
    EXPECT_GE(b, a);
    plat::ForceNoPerformanceCounter(true);
    EXPECT_FALSE(plat::QueryPerformanceFrequency(&f));
    plat::ForceNoPerformanceCounter(false);
}

TEST(System, AffinityIsRestored)
{
    plat::ThreadAffinity before;
    if (!before.Save() || before.Count() == 0)
        GTEST_SKIP() << "affinity is not available here";
    int first = 0;
    while (!before.Has(first))
        ++first;
    ASSERT_TRUE(plat::PinThreadToProcessor(first));
    plat::ThreadAffinity pinned;
    ASSERT_TRUE(pinned.Save());
    EXPECT_EQ(pinned.Count(), 1);
    EXPECT_TRUE(pinned.Has(first));

    ASSERT_TRUE(before.Restore());
    plat::ThreadAffinity after;
    ASSERT_TRUE(after.Save());
    EXPECT_EQ(after.Count(), before.Count());
    for (int cpu = 0; cpu < 1024; ++cpu)
        EXPECT_EQ(after.Has(cpu), before.Has(cpu)) << cpu;
    // Reading again into the same set gives the same answer.
    ASSERT_TRUE(after.Save());
    EXPECT_EQ(after.Count(), before.Count());
    EXPECT_FALSE(plat::ThreadAffinity().Restore()); // nothing saved
}

// The running millisecond clock, moved by the offset to just before its
// 32-bit wrap and read on both sides of it: the readings differ by the time
// that passed between them, modulo 2^32, so a frame time taken as an unsigned
// 32-bit difference stays small and positive across the wrap.
TEST(System, MillisecondClockWraps)
{
    using Steady = std::chrono::steady_clock;
    struct OffsetBack {
        ~OffsetBack() { plat::SetTimeGetTimeOffset(0); }
    } offsetBack;
    const auto wrapped = [](std::uint32_t reading) { return reading < 0x80000000u; };
    // A reading of the clock, with the steady time just before and just after it.
    struct Reading {
        Steady::time_point from;
        std::uint32_t value = 0;
        Steady::time_point to;
    };
    const auto read = [] {
        Reading r;
        r.from = Steady::now();
        r.value = plat::TimeGetTime();
        r.to = Steady::now();
        return r;
    };

    // The clock put 30 ms before the wrap; a reading that has already passed
    // it (the thread held up that long) tries again.
    Reading before;
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 100) << "the clock never read before its wrap";
        plat::SetTimeGetTimeOffset(0);
        plat::SetTimeGetTimeOffset(0xFFFFFFFFu - 30 - plat::TimeGetTime());
        before = read();
        if (!wrapped(before.value)) break;
    }
    EXPECT_GE(before.value, 0xFFFFFFFFu - 30);

    Reading after = before;
    const Steady::time_point deadline = before.to + std::chrono::seconds(10);
    while (!wrapped(after.value)) {
        ASSERT_LT(Steady::now(), deadline) << "the clock did not wrap: " << after.value;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        after = read();
    }

    // Whole milliseconds of a clock that runs on: the difference of two
    // readings lies within a millisecond of the time between them.
    const auto milliseconds = [](Steady::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    const std::uint32_t difference = after.value - before.value;
    EXPECT_GT(difference, 0u);
    EXPECT_GT(double(difference) + 1.0, milliseconds(after.from - before.to));
    EXPECT_LT(double(difference) - 1.0, milliseconds(after.to - before.from));

    // A fixed reading wraps the same way.
    const std::uint32_t now = 1000;
    plat::SetFixedTimeGetTime(&now);
    plat::SetTimeGetTimeOffset(0xFFFFFFFFu - now);
    EXPECT_EQ(plat::TimeGetTime(), 0xFFFFFFFFu);
    plat::SetTimeGetTimeOffset(0xFFFFFFFFu - now + 11);
    EXPECT_EQ(plat::TimeGetTime(), 10u);
    plat::SetFixedTimeGetTime(nullptr);
}

TEST(System, FixedPerformanceCounter)
{
    const std::int64_t fixed = 123456789;
    plat::SetFixedPerformanceCounter(&fixed);
    std::int64_t count = 0;
    ASSERT_TRUE(plat::QueryPerformanceCounter(&count));
    EXPECT_EQ(count, fixed);
    plat::ForceNoPerformanceCounter(true); // still no counter at all
    EXPECT_FALSE(plat::QueryPerformanceCounter(&count));
    plat::ForceNoPerformanceCounter(false);
    plat::SetFixedPerformanceCounter(nullptr);
    ASSERT_TRUE(plat::QueryPerformanceCounter(&count));
    EXPECT_NE(count, fixed); // the clock again
}

TEST(System, LocalTimeFromTheClockOrFixed)
{
    const std::time_t before = std::time(nullptr);
    plat::SYSTEMTIME now = plat::GetLocalTime();
    std::tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(now.wYear, local.tm_year + 1900);
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
    EXPECT_LE(now.wDayOfWeek, 6);
    EXPECT_LE(now.wHour, 23);
    EXPECT_LE(now.wSecond, 59);
    EXPECT_LE(now.wMilliseconds, 999);

    const plat::SYSTEMTIME fixed = {2011, 5, 5, 20, 10, 0, 30, 250};
    plat::SetFixedLocalTime(&fixed);
    plat::SYSTEMTIME got = plat::GetLocalTime();
    plat::SetFixedLocalTime(nullptr);
    EXPECT_EQ(std::memcmp(&got, &fixed, sizeof got), 0);
    EXPECT_EQ(sizeof(plat::SYSTEMTIME), 16u);
}
