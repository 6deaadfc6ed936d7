// The filter graph's clock in the tests (CFilterGraph::SetTestClock): seconds,
// moved on only by the test and read by the streaming threads.
#pragma once

#include <atomic>

namespace kvtest {

inline std::atomic<double> g_now{0.0};

} // namespace kvtest
