/*
 * Keeps one list of display-loss handlers per step in a process-wide static and lets handlers be
 * added and removed. It runs them at most once, step by step in enum order, before
 * EndOnDisplayLoss ends the process with _Exit.
 */
#include "Platform/Window/DisplayLoss.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace plat {

namespace {

// The step count relies on CloseDevices being the last enumerator.
constexpr int kSteps = static_cast<int>(DisplayLossStep::CloseDevices) + 1;

struct LossHandlers {
    std::array<std::vector<DisplayLossHandler>, kSteps> steps;
    bool ran = false;
};

// Only the game thread adds, removes and runs handlers.
LossHandlers& Handlers()
{
    static LossHandlers handlers;
    return handlers;
}

} // namespace

void AddDisplayLossHandler(DisplayLossStep step, DisplayLossHandler handler)
{
    const int index = static_cast<int>(step);
    if (!handler || index < 0 || index >= kSteps) return;
    std::vector<DisplayLossHandler>& list = Handlers().steps[std::size_t(index)];
    // Duplicates are checked within one step only, so the same handler can sit in two steps and
    // run twice.
    if (std::find(list.begin(), list.end(), handler) == list.end()) list.push_back(handler);
}

void RemoveDisplayLossHandler(DisplayLossHandler handler)
{
    for (std::vector<DisplayLossHandler>& list : Handlers().steps)
        list.erase(std::remove(list.begin(), list.end(), handler), list.end());
}

void RunDisplayLossHandlers()
{
    LossHandlers& handlers = Handlers();
    if (handlers.ran) return;
    // The flag is set before any handler runs, so a handler that meets the loss again and calls
    // back in runs nothing.
    handlers.ran = true;
    for (const std::vector<DisplayLossHandler>& step : handlers.steps) {
        // A copy: a handler may remove itself or another.
        const std::vector<DisplayLossHandler> list = step;
        for (DisplayLossHandler handler : list) {
            try {
                handler();
            } catch (...) {
                // The failure is reported, and the remaining handlers still run.
                std::fprintf(stderr, "kirvalest: a clean-up step failed after the display was lost\n");
            }
        }
    }
}

void EndOnDisplayLoss()
{
    std::fprintf(stderr, "kirvalest: the connection to the display was lost; the game ends\n");
    RunDisplayLossHandlers();
    // Flushes every output stream, since _Exit skips the flush that exit would do.
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace plat
