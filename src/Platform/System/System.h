// Clocks, processor affinity, the engine's random generator and the
// process's answer to a write a pipe or a size limit refuses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// High-resolution monotonic counter. QueryPerformanceFrequency gives false
// when no counter is available (tests can force that case).
bool QueryPerformanceFrequency(std::int64_t* frequency);
bool QueryPerformanceCounter(std::int64_t* count);

// Milliseconds since an arbitrary start, as a 32-bit value that wraps.
std::uint32_t TimeGetTime();

// The set of processors a thread may run on, of whatever size the machine
// needs: the set is allocated for the system's processor count, not held in a
// 64-bit mask, so a machine with more processors keeps all of them.
class ThreadAffinity {
public:
    ThreadAffinity() = default;
    ~ThreadAffinity();
    ThreadAffinity(const ThreadAffinity&) = delete;
    ThreadAffinity& operator=(const ThreadAffinity&) = delete;

    // Reads the calling thread's set, replacing what was saved. False, with
    // nothing saved, when the system does not answer.
    bool Save();
    // Gives the calling thread the saved set again. False when nothing is
    // saved or the system refuses.
    bool Restore() const;

    bool IsSaved() const { return m_saved; }
    // Whether the saved set holds the processor.
    bool Has(int cpu) const;
    // The processors in the saved set.
    int Count() const;

private:
    void Free();

    void* m_set = nullptr;   // a set of m_cpus processors, m_bytes long
    std::size_t m_bytes = 0;
    int m_cpus = 0;
    bool m_saved = false;
};

// Pins the calling thread to one processor. False when the system refuses (a
// process kept off that processor); the thread then stays where it was.
bool PinThreadToProcessor(int cpu);

// The engine's random generator: a linear congruential generator with the
// range 0..32767, one sequence for the whole process, seed 1 until seeded.
constexpr int RAND_MAX_VALUE = 0x7FFF;
int Rand();
void SRand(std::uint32_t seed);

// The local date and time in the layout of the Windows SYSTEMTIME record:
// eight 16-bit fields, day of the week 0 for Sunday.
struct SYSTEMTIME {
    std::uint16_t wYear;
    std::uint16_t wMonth;
    std::uint16_t wDayOfWeek;
    std::uint16_t wDay;
    std::uint16_t wHour;
    std::uint16_t wMinute;
    std::uint16_t wSecond;
    std::uint16_t wMilliseconds;
};
SYSTEMTIME GetLocalTime();

// Has a write fail with an error instead of ending the process by a signal:
// one to a pipe or socket whose reader is gone fails with EPIPE (not
// SIGPIPE), so the X server's connection closed under the game is met by the
// window layer's handler, and the shader compiler's process dying by the
// compile that wrote to it; one past the file-size limit the process runs
// under fails with EFBIG (not SIGXFSZ), as a write to a full disk fails, so
// the file written keeps its old bytes and the game goes on. Called first
// thing at start-up; the setting holds for every thread.
void IgnoreWriteSignals();

// Test hooks. Forcing "no counter" makes QueryPerformanceFrequency fail;
// a clock offset is added to TimeGetTime so the wrap can be reached.
void ForceNoPerformanceCounter(bool force);
void SetTimeGetTimeOffset(std::uint32_t offset);
// A fixed time that GetLocalTime gives from now on; null returns to the clock.
void SetFixedLocalTime(const SYSTEMTIME* time);
// A fixed millisecond value that TimeGetTime gives from now on (the offset
// still added), so what is seeded from the clock repeats; null returns to the
// clock.
void SetFixedTimeGetTime(const std::uint32_t* milliseconds);
// A fixed reading that QueryPerformanceCounter gives from now on; null
// returns to the clock. With both fixed, a test moves time on by itself.
void SetFixedPerformanceCounter(const std::int64_t* count);

} // namespace plat
