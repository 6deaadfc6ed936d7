// The game full screen at a configured size other than the desktop's, on an X
// server with no window manager (the test's own server, 1280 x 1024): the
// window covers the desktop and the picture is the whole 1024 x 768 screen
// stretched over it, as a window manager's full screen shows it. Picture:
// <build>/tests/screenshots/e2e_full_screen.png.
#include "GameRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// Named: the e2e sources share one unity build.
namespace full_screen {

using kve2e::ConfigValue;

constexpr int kDesktopWidth = 1280, kDesktopHeight = 1024;
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

class FullScreen : public kve2e::GameTest {
protected:
    void SetUp() override
    {
        m_game.prepare = [](const std::filesystem::path& game) {
            std::ofstream(game / "config.cfg", std::ios::binary | std::ios::trunc)
                << "fullScreen = 1\r\nscreenWidth = 1024\r\nscreenHeight = 768\r\n";
        };
        StartGame();
    }
};

TEST_F(FullScreen, CoversADesktopOfAnotherSizeWithNoWindowManager)
{
    ASSERT_EQ(m_game.PassLauncher(kDesktopWidth, kDesktopHeight), "") << m_game.Output();
    EXPECT_EQ(m_game.MainWindow().x, 0);
    EXPECT_EQ(m_game.MainWindow().y, 0);
    WaitForIntro();
    if (HasFatalFailure()) return;
    Show("menu", "mainmenu");
    m_game.WaitFrames(5);
    kvx::Picture menu;
    ASSERT_TRUE(m_game.Shot("e2e_full_screen.png", menu));
    ASSERT_EQ(menu.width, kDesktopWidth);
    ASSERT_EQ(menu.height, kDesktopHeight);
    // The main menu's column of five buttons (412..612 across the screen,
    // "start" highlighted at its top), read down a line through the buttons
    // clear of their labels: the screen's columns land stretched by the
    // window's width, and the column's middle, 28 rows below the screen's
    // own, lies that far below the window's middle, stretched by its height,
    // give or take a rim.
    const auto lit = [](const std::uint8_t* p) {
        return std::abs(p[0] - 60) <= 40 && std::abs(p[1] - 160) <= 40 && std::abs(p[2] - 60) <= 40;
    };
    const auto button = [&](const std::uint8_t* p) {
        return lit(p) ||
               (std::abs(p[0] - 40) <= 40 && std::abs(p[1] - 80) <= 40 && std::abs(p[2] - 160) <= 40);
    };
    const int across = 432 * kDesktopWidth / kScreenWidth;
    std::vector<std::pair<int, int>> runs; // first and last row of each button
    for (int y = 0; y < menu.height; ++y) {
        const bool on = button(menu.At(across, y));
        if (on && (runs.empty() || runs.back().second != y - 1)) runs.push_back({y, y});
        if (on) runs.back().second = y;
    }
    ASSERT_EQ(runs.size(), 5u) << "not the menu's five buttons down the window";
    const int row = runs.front().first + 3; // above the label
    ASSERT_TRUE(lit(menu.At(across, row))) << "start not highlighted at the column's top";
    int left = across, right = across;
    while (left > 0 && lit(menu.At(left - 1, row)))
        --left;
    while (right + 1 < menu.width && lit(menu.At(right + 1, row)))
        ++right;
    EXPECT_NEAR(left, 412 * kDesktopWidth / kScreenWidth, 6);
    EXPECT_NEAR(right, 612 * kDesktopWidth / kScreenWidth, 6);
    EXPECT_NEAR((runs.front().first + runs.back().second) / 2,
                kDesktopHeight / 2 + 28 * kDesktopHeight / kScreenHeight, 8);

    Quit();
    EXPECT_EQ(ConfigValue(m_game.Read("config.cfg"), "fullScreen"), 1);
    EXPECT_EQ(ConfigValue(m_game.Read("config.cfg"), "screenWidth"), kScreenWidth);
    EXPECT_EQ(ConfigValue(m_game.Read("config.cfg"), "screenHeight"), kScreenHeight);
    CheckClean();
}

} // namespace full_screen
