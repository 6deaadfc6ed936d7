// The game full screen at a configured size other than the desktop's, on an X
// server with no window manager (the test's own server, 1280 x 1024): the
// window covers the desktop and the picture is the whole 1024 x 768 screen
// stretched over it, as a window manager's full screen shows it. Picture:
// <build>/tests/screenshots/e2e_full_screen.png.
#include "GameRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

// Named: the e2e sources share one unity build.
namespace full_screen {

using kve2e::ConfigValue;
using kve2e::Share;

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
    // The main menu's buttons where the screen's rectangles land stretched
    // over the window: "start" highlighted at the top of the column, "exit"
    // at its foot; inside the rim, clear of the labels.
    const auto share = [&](int x, int y, int r, int g, int b) {
        return Share(menu, x * kDesktopWidth / kScreenWidth, y * kDesktopHeight / kScreenHeight,
                     20 * kDesktopWidth / kScreenWidth, 40 * kDesktopHeight / kScreenHeight, r, g, b);
    };
    EXPECT_GT(share(416, 264, 60, 160, 60), 0.9) << "start not highlighted where it belongs";
    EXPECT_GT(share(416, 520, 40, 80, 160), 0.9) << "no exit button where it belongs";

    Quit();
    EXPECT_EQ(ConfigValue(m_game.Read("config.cfg"), "fullScreen"), 1);
    EXPECT_EQ(ConfigValue(m_game.Read("config.cfg"), "screenWidth"), kScreenWidth);
    EXPECT_EQ(ConfigValue(m_game.Read("config.cfg"), "screenHeight"), kScreenHeight);
    CheckClean();
}

} // namespace full_screen
