/*
 * Backs System.h's clocks, affinity sets, generator, local time and signal setting with POSIX and
 * steady_clock. Each time query reads its file-scope test override first and reads the clock only
 * when none is set. The counter is in steady_clock nanoseconds, while TimeGetTime counts
 * milliseconds from the first call of ProcessStart. ThreadAffinity sizes its set at run time, and
 * a process-wide atomic keeps the size of the last successful read so later reads start there.
 */
#include "Platform/System/System.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace plat {

namespace {

// Each optional below, when it holds a value, replaces the live reading of its query; g_timeOffset
// is added to TimeGetTime in both cases.
bool g_noCounter = false;
std::uint32_t g_timeOffset = 0;
// Starts at 1, so Rand before any SRand gives the same sequence every run.
std::uint32_t g_randState = 1;
std::optional<SYSTEMTIME> g_fixedLocalTime;
std::optional<std::uint32_t> g_fixedMilliseconds;
std::optional<std::int64_t> g_fixedCount;

using Clock = std::chrono::steady_clock;

// The start is taken on the first call, not at launch, so the first live TimeGetTime reads close
// to 0 plus the offset.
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
    // The cast keeps the low 32 bits, so the value wraps about every 49.7 days; the offset adds
    // modulo 2^32 too, so an offset of 0xFFFFFF00 reaches the wrap 256 ms after start.
    return static_cast<std::uint32_t>(ms) + g_timeOffset;
}

namespace {

// The processor count the last successful read needed; reads start there.
std::atomic<int> g_affinityCpus{0};

// The largest set tried: far beyond any kernel's processor limit.
constexpr int MAX_AFFINITY_CPUS = 1 << 17;

} // namespace

ThreadAffinity::~ThreadAffinity() { Free(); }

// Clearing m_cpus makes the next Save allocate afresh; clearing m_saved makes Restore, Has and
// Count refuse.
void ThreadAffinity::Free()
{
    if (m_set) CPU_FREE(static_cast<cpu_set_t*>(m_set));
    m_set = nullptr;
    m_bytes = 0;
    m_cpus = 0;
    m_saved = false;
}

bool ThreadAffinity::Save()
{
    long configured = sysconf(_SC_NPROCESSORS_CONF);
    // Starts from the largest of the last size that worked, CPU_SETSIZE and the capped configured
    // count: 16 configured processors still start at CPU_SETSIZE.
    int cpus = std::max({g_affinityCpus.load(std::memory_order_relaxed), int(CPU_SETSIZE),
                         configured > 0 ? int(std::min<long>(configured, MAX_AFFINITY_CPUS)) : 0});
    cpus = std::max(cpus, m_cpus);
    // The kernel refuses a set smaller than its own processor limit; the set
    // grows until it fits. The set of an earlier read is reused.
    for (; cpus <= MAX_AFFINITY_CPUS; cpus *= 2) {
        // Only a set smaller than the size tried is replaced; a larger one from an earlier read is
        // kept.
        if (m_cpus < cpus) {
            Free();
            m_set = CPU_ALLOC(cpus);
            // Free has already cleared the fields, so this ends with false and nothing saved.
            if (!m_set) break;
            m_bytes = CPU_ALLOC_SIZE(cpus);
            m_cpus = cpus;
        }
        cpu_set_t* set = static_cast<cpu_set_t*>(m_set);
        CPU_ZERO_S(m_bytes, set);
        const int error = pthread_getaffinity_np(pthread_self(), m_bytes, set);
        if (error == 0) {
            m_saved = true;
            g_affinityCpus.store(m_cpus, std::memory_order_relaxed);
            return true;
        }
        // EINVAL answers a set too small, so the size doubles; any other error ends the attempt.
        if (error != EINVAL) break;
    }
    m_saved = false;
    return false;
}

bool ThreadAffinity::Restore() const
{
    if (!m_saved) return false;
    return pthread_setaffinity_np(pthread_self(), m_bytes, static_cast<const cpu_set_t*>(m_set)) == 0;
}

bool ThreadAffinity::Has(int cpu) const
{
    // The index is checked against the allocated count before its bit is read.
    return m_saved && cpu >= 0 && cpu < m_cpus && CPU_ISSET_S(cpu, m_bytes, static_cast<const cpu_set_t*>(m_set));
}

int ThreadAffinity::Count() const
{
    return m_saved ? CPU_COUNT_S(m_bytes, static_cast<const cpu_set_t*>(m_set)) : 0;
}

bool PinThreadToProcessor(int cpu)
{
    // The set is sized cpu + 1 so the processor's bit fits; the bound keeps the allocation finite.
    if (cpu < 0 || cpu >= MAX_AFFINITY_CPUS) return false;
    cpu_set_t* set = CPU_ALLOC(cpu + 1);
    if (!set) return false;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpu + 1);
    CPU_ZERO_S(bytes, set);
    CPU_SET_S(cpu, bytes, set);
    const bool pinned = pthread_setaffinity_np(pthread_self(), bytes, set) == 0;
    CPU_FREE(set);
    return pinned;
}

int Rand()
{
    // Unsigned arithmetic wraps modulo 2^32 and bits 16 to 30 are returned: from seed 1 the state
    // becomes 2745024 and the first value is 41.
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
    // localtime_r applies the process's time zone; tm_year counts from 1900 and tm_mon from 0,
    // hence the additions below.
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
    // Truncated, not rounded: 999999999 ns reads as 999.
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

void IgnoreWriteSignals()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // An ignored disposition is process-wide and, under POSIX, stays ignored across exec, so child
    // processes start with it too.
    for (const int signal : {SIGPIPE, SIGXFSZ})
        sigaction(signal, &ignore, nullptr);
}

} // namespace plat
