#include "Platform/Window/DisplayLoss.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

std::string g_ran;

void StopStreams() { g_ran += "streams "; }
void SaveSettings() { g_ran += "settings "; }
void SaveMore() { g_ran += "more "; }
void CloseDevices() { g_ran += "devices "; }
void Throws() { throw std::runtime_error("disk full"); }
void Removed() { g_ran += "removed "; }

} // namespace

// The steps run in their order whatever the order they were added in, each
// handler once however often it was added; a removed handler does not run,
// one that throws does not stop the rest, and a second run does nothing.
TEST(DisplayLoss, HandlersRunOnceStepByStep)
{
    using plat::DisplayLossStep;
    plat::AddDisplayLossHandler(DisplayLossStep::CloseDevices, &CloseDevices);
    plat::AddDisplayLossHandler(DisplayLossStep::SaveSettings, &Throws);
    plat::AddDisplayLossHandler(DisplayLossStep::SaveSettings, &SaveSettings);
    plat::AddDisplayLossHandler(DisplayLossStep::SaveSettings, &SaveSettings);
    plat::AddDisplayLossHandler(DisplayLossStep::StopStreams, &Removed);
    plat::AddDisplayLossHandler(DisplayLossStep::StopStreams, &StopStreams);
    plat::AddDisplayLossHandler(DisplayLossStep::SaveSettings, &SaveMore);
    plat::RemoveDisplayLossHandler(&Removed);

    plat::RunDisplayLossHandlers();
    EXPECT_EQ(g_ran, "streams settings more devices ");
    plat::RunDisplayLossHandlers();
    EXPECT_EQ(g_ran, "streams settings more devices ");

    for (plat::DisplayLossHandler h : {&CloseDevices, &Throws, &SaveSettings, &StopStreams, &SaveMore})
        plat::RemoveDisplayLossHandler(h);
}
