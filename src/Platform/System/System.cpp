#include "Platform/System/System.h"

#include <chrono>
#include <ctime>
#include <optional>

#include <pthread.h>
#include <sched.h>

namespace plat {

namespace {

bool g_noCounter = false;
std::uint32_t g_timeOffset = 0;
std::uint32_t g_randState = 1;
std::optional<SYSTEMTIME> g_fixedLocalTime;
std::optional<std::uint32_t> g_fixedMilliseconds;
std::optional<std::int64_t> g_fixedCount;

using Clock = std::chrono::steady_clock;

const Clock::time_point& ProcessStart()
{
    static const Clock::time_point start = Clock::now();
    return start;
}

} // namespace

bool QueryPerformanceFrequency(std::int64_t* frequency)
{
    if (g_noCounter)
        return false;
    *frequency = 1'000'000'000; // nanoseconds
    return true;
}

bool QueryPerformanceCounter(std::int64_t* count)
{
    if (g_noCounter)
        return false;
    if (g_fixedCount) {
        *count = *g_fixedCount;
        return true;
    }
    *count = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    return true;
}

std::uint32_t TimeGetTime()
{
    if (g_fixedMilliseconds)
        return *g_fixedMilliseconds + g_timeOffset;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ProcessStart()).count();
    return static_cast<std::uint32_t>(ms) + g_timeOffset;
}

std::uint64_t SetThreadAffinityMask(std::uint64_t mask)
{
    cpu_set_t previous;
    CPU_ZERO(&previous);
    if (pthread_getaffinity_np(pthread_self(), sizeof(previous), &previous) != 0)
        return 0;
    std::uint64_t previousMask = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &previous))
            previousMask |= std::uint64_t{1} << cpu;

    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    for (int cpu = 0; cpu < 64; ++cpu)
        if (mask & (std::uint64_t{1} << cpu))
            CPU_SET(cpu, &wanted);
    // A mask the system refuses (a container limited to other processors)
    // leaves the thread where it is; the caller restores the old mask anyway.
    pthread_setaffinity_np(pthread_self(), sizeof(wanted), &wanted);
    return previousMask;
}

int Rand()
{
    g_randState = g_randState * 214013u + 2531011u;
    return static_cast<int>((g_randState >> 16) & 0x7FFF);
}

void SRand(std::uint32_t seed) { g_randState = seed; }

SYSTEMTIME GetLocalTime()
{
    if (g_fixedLocalTime)
        return *g_fixedLocalTime;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    SYSTEMTIME result{};
    result.wYear = static_cast<std::uint16_t>(local.tm_year + 1900);
    result.wMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
    result.wDayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    result.wDay = static_cast<std::uint16_t>(local.tm_mday);
    result.wHour = static_cast<std::uint16_t>(local.tm_hour);
    result.wMinute = static_cast<std::uint16_t>(local.tm_min);
    // A leap second reads as the last ordinary one.
    result.wSecond = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    result.wMilliseconds = static_cast<std::uint16_t>(now.tv_nsec / 1'000'000);
    return result;
}

void SetFixedLocalTime(const SYSTEMTIME* time)
{
    if (time)
        g_fixedLocalTime = *time;
    else
        g_fixedLocalTime.reset();
}

void SetFixedTimeGetTime(const std::uint32_t* milliseconds)
{
    if (milliseconds)
        g_fixedMilliseconds = *milliseconds;
    else
        g_fixedMilliseconds.reset();
}

void SetFixedPerformanceCounter(const std::int64_t* count)
{
    if (count)
        g_fixedCount = *count;
    else
        g_fixedCount.reset();
}

void ForceNoPerformanceCounter(bool force) { g_noCounter = force; }

void SetTimeGetTimeOffset(std::uint32_t offset) { g_timeOffset = offset; }

} // namespace plat
