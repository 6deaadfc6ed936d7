// The frame timer pins the game thread to the first processor while it reads
// the counter and then gives the thread back every processor it had. Machines
// with more processors than this one are stood in for by the two thread
// affinity calls of the C library, defined here: the program's own
// definitions are the ones its code calls. While no stand-in is active they
// pass through to the system.
#include "Core/PGlobalTimer.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// A machine whose kernel keeps sets of `bytes` bytes; `current` is the game
// thread's set and `given` every set the thread was given, in order.
struct StandInMachine {
    bool active = false;
    std::size_t bytes = 0;
    std::vector<unsigned char> current;
    std::vector<std::vector<int>> given;
};

StandInMachine g_machine;

std::vector<int> Members(const unsigned char* set, std::size_t bytes)
{
    std::vector<int> cpus;
    for (std::size_t i = 0; i < bytes * 8; ++i)
        if (set[i / 8] & (1u << (i % 8))) cpus.push_back(static_cast<int>(i));
    return cpus;
}

// Bit order of the C library's sets: processor n is bit n % 8 of byte n / 8.
void SetMachine(int processors, const std::vector<int>& thread)
{
    g_machine.active = true;
    g_machine.bytes = static_cast<std::size_t>(processors) / 8;
    g_machine.current.assign(g_machine.bytes, 0);
    for (int cpu : thread)
        g_machine.current[static_cast<std::size_t>(cpu) / 8] |= static_cast<unsigned char>(1u << (cpu % 8));
    g_machine.given.clear();
}

} // namespace

// As the kernel answers: a set smaller than its own is refused.
extern "C" int pthread_getaffinity_np(pthread_t, std::size_t size, cpu_set_t* set) noexcept
{
    if (!g_machine.active) return sched_getaffinity(0, size, set) == 0 ? 0 : errno;
    if (size < g_machine.bytes) return EINVAL;
    std::memset(set, 0, size);
    std::memcpy(set, g_machine.current.data(), g_machine.bytes);
    return 0;
}

// A shorter set counts as zeros beyond its end; processors beyond the
// kernel's limit and an empty set are refused.
extern "C" int pthread_setaffinity_np(pthread_t, std::size_t size, const cpu_set_t* set) noexcept
{
    if (!g_machine.active) return sched_setaffinity(0, size, set) == 0 ? 0 : errno;
    const auto* bytes = reinterpret_cast<const unsigned char*>(set);
    for (std::size_t i = g_machine.bytes; i < size; ++i)
        if (bytes[i]) return EINVAL;
    std::vector<unsigned char> next(g_machine.bytes, 0);
    std::memcpy(next.data(), bytes, std::min(size, g_machine.bytes));
    if (Members(next.data(), next.size()).empty()) return EINVAL;
    g_machine.current = next;
    g_machine.given.push_back(Members(next.data(), next.size()));
    return 0;
}

TEST(TimerAffinity, EveryReadingGivesTheThreadBackAllItsProcessors)
{
    struct Case {
        const char* name;
        int processors; // the kernel's limit
        std::vector<int> thread;
    };
    const Case cases[] = {
        {"eight processors", 64, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"processors above 63", 256, {0, 3, 63, 64, 100, 255}},
        {"only processors above 63", 256, {64, 65, 200}},
        {"a kernel set larger than the C library's", 4096, {1, 70, 2000, 4095}},
    };
    for (const Case& c : cases) {
        SetMachine(c.processors, c.thread);
        {
            CPGlobalTimer timer;
            EXPECT_TRUE(timer.Start());
            timer.Update();
            timer.OnResume();
            timer.Stop();
        }
        g_machine.active = false;
        EXPECT_EQ(Members(g_machine.current.data(), g_machine.bytes), c.thread) << c.name;
        // Three readings (start, frame, resume), each pinned to the first
        // processor and then restored.
        ASSERT_EQ(g_machine.given.size(), 6u) << c.name;
        for (std::size_t i = 0; i < g_machine.given.size(); i += 2) {
            EXPECT_EQ(g_machine.given[i], std::vector<int>{0}) << c.name << " reading " << i / 2;
            EXPECT_EQ(g_machine.given[i + 1], c.thread) << c.name << " reading " << i / 2;
        }
    }
}
