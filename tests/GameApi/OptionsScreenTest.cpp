// The demo's options screen (demo/Data/Scripts/options.lua) as the player
// reads it.
#include "GameApi/DemoScreenFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The screen's size as the player sees it, in a window and full screen on
// a desktop of the same size and of another: the size of the screen the
// picture fills, and when the configured size differs from it, that size
// under it, which the screen stretches. "весь экран" (full screen),
// "растянута картинка" (a stretched picture).
struct ResolutionCase {
    int width, height;
    int desktopWidth = 0, desktopHeight = 0; // full screen on that desktop; 0: windowed
    const char* shown = "";
};

class OptionsResolution : public guitest::DemoScreenFixture,
                          public ::testing::WithParamInterface<ResolutionCase> {
protected:
    OptionsResolution() : DemoScreenFixture("options")
    {
        const ResolutionCase& c = GetParam();
        m_size = {c.width, c.height};
        if (c.desktopWidth > 0) m_desktop = std::make_pair(c.desktopWidth, c.desktopHeight);
    }
};

TEST_P(OptionsResolution, ShowsTheSizeOfTheScreenThePictureFills)
{
    m_screen->Activate(0);
    Show();
    const InterfaceText* value = m_screen->GetText("resolution_value");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, OptionsResolution,
    ::testing::Values(
        ResolutionCase{1024, 768, 0, 0, "1024 x 768"}, ResolutionCase{1280, 720, 0, 0, "1280 x 720"},
        ResolutionCase{1280, 1024, 1280, 1024, "1280 x 1024"},
        ResolutionCase{
            1024, 768, 1280, 1024,
            "1280 x 1024, \xE2\xE5\xF1\xFC \xFD\xEA\xF0\xE0\xED^\xF0\xE0\xF1\xF2\xFF\xED\xF3\xF2\xE0 "
            "\xEA\xE0\xF0\xF2\xE8\xED\xEA\xE0 1024 x 768"}),
    [](const auto& info) {
        const ResolutionCase& c = info.param;
        return std::to_string(c.width) + "x" + std::to_string(c.height) +
               (c.desktopWidth > 0
                    ? "_on_" + std::to_string(c.desktopWidth) + "x" + std::to_string(c.desktopHeight)
                    : "");
    });

} // namespace
