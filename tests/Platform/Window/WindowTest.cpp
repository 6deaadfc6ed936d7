#include "Platform/Window/Window.h"
#include "Platform/Window/MessageQueue.h"
#include "Platform/Window/SdlWindow.h"

#if defined(KV_HAVE_XSESSION)
#include "Platform/Window/X11Watch.h"
#include "desktop/XSession.h"
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct ProcCall {
    plat::WindowHandle window;
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};
std::vector<ProcCall> g_seen;

std::intptr_t RecordCallProc(plat::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam)
{
    g_seen.push_back({window, message, wParam, lParam});
    return 0;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::MessageQueue::Thread().Clear();
        g_seen.clear();
    }
    void TearDown() override { plat::MessageQueue::Thread().Clear(); }
};

} // namespace

TEST_F(WindowTest, CreatesAWindowThatTakesAGl33CoreContext)
{
    plat::WindowDesc desc;
    desc.title = "\xCA\xE8\xF0\xE2\xE0\xEB\xE5\xF1\xF2"; // Windows-1251 Cyrillic
    desc.width = 320;
    desc.height = 200;
    desc.proc = RecordCallProc;
    plat::WindowHandle window = plat::CreateAppWindow(desc);
    ASSERT_NE(window, nullptr) << SDL_GetError();

    SDL_Window* sdl = plat::NativeWindow(window);
    ASSERT_NE(sdl, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Кирвалест");
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL);
    EXPECT_EQ(plat::WindowFromSdlId(SDL_GetWindowID(sdl)), window);
    EXPECT_FALSE(plat::IsFullScreenWindow(window));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);

    SDL_GLContext context = SDL_GL_CreateContext(sdl);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    int major = 0, minor = 0, profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
    // The version the driver really gave, not only what was asked for.
    using GetStringFn = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
    ASSERT_NE(getString, nullptr);
    const char* version = reinterpret_cast<const char*>(getString(0x1F02 /* GL_VERSION */));
    ASSERT_NE(version, nullptr);
    EXPECT_GE(std::atof(version), 3.3) << version;
    SDL_GL_DeleteContext(context);

    plat::DestroyAppWindow(window);
    EXPECT_EQ(plat::NativeWindow(window), nullptr);
    EXPECT_EQ(plat::MainWindow(), nullptr);
}

TEST_F(WindowTest, ShowCommandsAndHandlesThatAreNotWindows)
{
    plat::WindowDesc desc;
    desc.title = "show";
    desc.proc = RecordCallProc;
    plat::WindowHandle window = plat::CreateAppWindow(desc);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Window* sdl = plat::NativeWindow(window);

    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN);
    plat::ShowAppWindow(window, plat::SW_SHOWDEFAULT);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN);
    plat::ShowAppWindow(window, plat::SW_HIDE);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN);
    plat::ShowAppWindow(window, plat::SW_SHOWMINIMIZED);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN);
    // (The off-screen driver has no minimised or maximised state to check.)
    // No window procedure is called from inside these calls.
    EXPECT_TRUE(g_seen.empty());

    // Sizes that are no window, and handles that are no window of ours.
    desc.width = 0;
    EXPECT_EQ(plat::CreateAppWindow(desc), nullptr);
    desc.width = 640;
    desc.height = -1;
    EXPECT_EQ(plat::CreateAppWindow(desc), nullptr);
    auto* bogus = reinterpret_cast<plat::WindowHandle>(&desc);
    EXPECT_EQ(plat::NativeWindow(bogus), nullptr);
    EXPECT_EQ(plat::NativeWindow(nullptr), nullptr);
    EXPECT_FALSE(plat::IsFullScreenWindow(bogus));
    int w = -1, h = -1;
    plat::GetClientSize(bogus, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    plat::ShowAppWindow(bogus, plat::SW_SHOW);
    plat::DestroyAppWindow(bogus);
    EXPECT_EQ(plat::MainWindow(), window);

    plat::GetClientSize(window, &w, &h);
    EXPECT_GT(w, 0);
    plat::DestroyAppWindow(window);
    plat::DestroyAppWindow(window); // a second time does nothing
    EXPECT_EQ(plat::MainWindow(), nullptr);
}

namespace {

// Windows on an X server, its screen's size taken.
class WindowFrameTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!plat::InitVideo() || (driver = SDL_GetCurrentVideoDriver()) == nullptr ||
            std::strcmp(driver, "x11") != 0)
            GTEST_SKIP() << "the " << (driver ? driver : "(none)") << " video driver has no X windows";
        screenWidth = plat::GetSystemMetrics(plat::SM_CXSCREEN);
        screenHeight = plat::GetSystemMetrics(plat::SM_CYSCREEN);
    }

    int screenWidth = 0, screenHeight = 0;
};

} // namespace

// Run under a window manager on a 1024 x 768 screen (with-window-manager.sh):
// a window of the screen's size, frame included, lies wholly on the screen
// at its origin, and its client area is what the frame leaves. The window
// manager answers in its own time, so the result is waited for.
TEST_F(WindowFrameTest, AWindowOfTheScreensSizeFitsItsFrameOnTheScreen)
{
    plat::WindowDesc desc;
    desc.title = "frame";
    desc.width = screenWidth;
    desc.height = screenHeight;
    desc.proc = RecordCallProc;
    plat::WindowHandle window = plat::CreateAppWindow(desc);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Window* sdl = plat::NativeWindow(window);
    plat::ShowAppWindow(window, plat::SW_SHOWDEFAULT);

    int top = 0, left = 0, bottom = 0, right = 0, x = 0, y = 0, width = 0, height = 0;
    const auto outerFits = [&] {
        SDL_PumpEvents();
        SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right);
        SDL_GetWindowPosition(sdl, &x, &y);
        SDL_GetWindowSize(sdl, &width, &height);
        return top + bottom > 0 && x - left == 0 && y - top == 0 && width + left + right == screenWidth &&
               height + top + bottom == screenHeight;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool fits = outerFits();
    while (!fits && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fits = outerFits();
    }
    if (top + bottom + left + right == 0) {
        plat::DestroyAppWindow(window);
        GTEST_SKIP() << "no window manager framed the window (it takes one: with-window-manager.sh)";
    }
    EXPECT_TRUE(fits) << "frame " << left << "," << right << "," << top << "," << bottom << "; client " << width
                      << " x " << height << " at " << x << "," << y << " on a screen of " << screenWidth << " x "
                      << screenHeight;
    EXPECT_LE(y + height + bottom, screenHeight) << "the frame's bottom edge is off the screen";
    int clientWidth = 0, clientHeight = 0;
    plat::GetClientSize(window, &clientWidth, &clientHeight);
    EXPECT_EQ(clientWidth, width);
    EXPECT_EQ(clientHeight, height);
    plat::DestroyAppWindow(window);
}

#if defined(KV_HAVE_XSESSION)

// Run under a window manager on a 1024 x 768 screen (with-window-manager.sh):
// a full-screen window asked for at a smaller size covers the screen, as the
// X server has it (not only as SDL takes it to be), and its client area is
// that size: the device stretches its back buffer over the whole screen.
// The window manager answers in its own time, so the result is waited for.
// On a server with no window manager it holds as well: the window is made
// at the screen's size, since nobody there acts on the full-screen state.
TEST_F(WindowFrameTest, AFullScreenWindowOfAnotherSizeCoversTheScreen)
{
    kvx::XSession x;
    ASSERT_TRUE(x.Open()) << "no connection of its own to the display";
    plat::WindowDesc desc;
    desc.title = "full";
    desc.width = screenWidth * 5 / 8;
    desc.height = screenHeight * 5 / 8;
    desc.fullScreen = true;
    desc.proc = RecordCallProc;
    plat::WindowHandle window = plat::CreateAppWindow(desc);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Window* sdl = plat::NativeWindow(window);
    plat::ShowAppWindow(window, plat::SW_SHOWDEFAULT);

    const kvx::XWindow xid = plat::WatchX11Window(sdl);
    kvx::WindowInfo shown;
    int clientWidth = 0, clientHeight = 0;
    const auto covers = [&] {
        SDL_PumpEvents();
        plat::GetClientSize(window, &clientWidth, &clientHeight);
        return x.Place(xid, shown) && shown.x == 0 && shown.y == 0 && shown.width == screenWidth &&
               shown.height == screenHeight && clientWidth == shown.width && clientHeight == shown.height;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool covered = covers();
    while (!covered && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        covered = covers();
    }
    EXPECT_TRUE(covered) << "the window is " << shown.width << " x " << shown.height << " at " << shown.x << ","
                         << shown.y << ", its client area for the device " << clientWidth << " x " << clientHeight
                         << ", on a screen of " << screenWidth << " x " << screenHeight;
    plat::DestroyAppWindow(window);
}
#endif
