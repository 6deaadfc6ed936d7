// The platform's two clocks, the millisecond clock and the performance
// counter, held still and moved on only by the test: a measured time is
// exact however loaded the machine is.
#pragma once

#include "Platform/System/System.h"

#include <cstdint>

namespace kvtest {

class FakeClock {
public:
    FakeClock() { Set(); }
    ~FakeClock()
    {
        plat::SetFixedTimeGetTime(nullptr);
        plat::SetFixedPerformanceCounter(nullptr);
    }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void Advance(std::uint32_t milliseconds)
    {
        m_milliseconds += milliseconds; // wraps as the real clock does
        m_count += std::int64_t(milliseconds) * 1'000'000;
        Set();
    }
    // The millisecond clock's reading (the offset still added).
    void SetMilliseconds(std::uint32_t milliseconds)
    {
        m_milliseconds = milliseconds;
        Set();
    }

private:
    void Set()
    {
        plat::SetFixedTimeGetTime(&m_milliseconds);
        plat::SetFixedPerformanceCounter(&m_count);
    }

    std::uint32_t m_milliseconds = 1000;
    std::int64_t m_count = 5'000'000'000; // nanoseconds
};

} // namespace kvtest
