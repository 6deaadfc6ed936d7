// The application: the main window's procedure driven through the message
// queue, and whole runs of the game in a copy of the demo folder, started
// from WinMain with the launcher's start button pressed.
#include "App/PApplication.h"
#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Core/PackArchive.h"
#include "TestSupport/FakeClock.h"
#include "Input/NInput.h"
#include "Interface/PFontManager.h"
#include "Level/PGameData.h"
#include "Platform/D3D9/Direct3D.h"
#include "Platform/Audio/AudioDevice.h"
#include "Platform/System/SingleInstance.h"
#include "Platform/Video/FilterGraph.h"
#include "Platform/Video/MediaEncoder.h"
#include "Platform/Window/DialogHost.h"
#include "Platform/Window/MessageQueue.h"
#include "Platform/Window/Window.h"
#include "Render/PAnimationManager.h"
#include "Render/PDeviceListener.h"
#include "Render/PRender.h"
#include "Render/RendererFixture.h"
#include "Render/VideoFunctions.h"
#include "Render/PVideoPlayer.h"
#include "Sound/PMusic.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "ScriptTestSupport.h"
#include "SingleInstanceTaken.h"
#include "TestSupport.h"
#include "World/PRenderObjectLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The launcher dialog and its start button (App/Launcher.h, which cannot sit
// beside the renderer's header in one file).
constexpr int kLauncherDialog = 103;
constexpr int kStartButton = 1000;
// The message of a start that cannot run, and its text.
constexpr int kRefusedDialog = 107;
constexpr int kMessageText = 1100;

const plat::WindowHandle kWindow = reinterpret_cast<plat::WindowHandle>(0x5EED);

std::intptr_t Send(std::uint32_t message, std::uintptr_t wParam = 0)
{
    return plat::MessageQueue::Thread().Send(kWindow, message, wParam, 0);
}

bool Suspended(const CPTaskManager& kernel, IPTask* task)
{
    for (const auto& t : kernel.SuspendedTasks())
        if (t.Get() == task) return true;
    return false;
}

// Records, at each device reset, whether the timer was suspended then.
class ResetWatcher : public IPDeviceListener {
public:
    explicit ResetWatcher(const CPTaskManager& kernel) : m_kernel(kernel) {}
    void OnLostDevice() override { timerSuspended.push_back(Suspended(m_kernel, CPGlobalTimer::GetInstance())); }
    void OnResetDevice() override {}
    std::vector<bool> timerSuspended;

private:
    const CPTaskManager& m_kernel;
};

class WindowProc : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::MessageQueue::Thread().Clear();
        plat::MessageQueue::Thread().RegisterWindow(kWindow, &MainWindowProc);
        g_bAppActive = true;
        g_bShutdown = false;
    }
    void TearDown() override
    {
        plat::MessageQueue::Thread().UnregisterWindow(kWindow);
        plat::MessageQueue::Thread().Clear();
        g_bAppActive = true;
        g_bShutdown = false;
        g_nFullScreen = m_savedFullScreen;
        IPMMObject::DeletePending();
    }
    const std::int32_t m_savedFullScreen = g_nFullScreen;
};

TEST_F(WindowProc, WithNothingToReachMessagesChangeOnlyTheActiveFlag)
{
    // Before the kernel and the timer exist, and after they are gone.
    ASSERT_EQ(CPTaskManager::GetInstance(), nullptr);
    ASSERT_EQ(CPGlobalTimer::GetInstance(), nullptr);
    ASSERT_EQ(GetRender(), nullptr);
    g_nFullScreen = 1;
    EXPECT_EQ(Send(plat::WM_SIZE, plat::SIZE_MINIMIZED), 0);
    EXPECT_FALSE(g_bAppActive);
    EXPECT_EQ(Send(plat::WM_SIZE, plat::SIZE_RESTORED), 0);
    EXPECT_TRUE(g_bAppActive);
    EXPECT_EQ(Send(plat::WM_ACTIVATE, plat::WA_INACTIVE), 0);
    EXPECT_FALSE(g_bAppActive);
    EXPECT_EQ(Send(plat::WM_ACTIVATE, plat::WA_ACTIVE), 0);
    EXPECT_TRUE(g_bAppActive);
    EXPECT_EQ(Send(plat::WM_CHAR, 'A'), 0);

    // Once the application is gone activation is no longer followed.
    g_bShutdown = true;
    EXPECT_EQ(Send(plat::WM_ACTIVATE, plat::WA_INACTIVE), 0);
    EXPECT_TRUE(g_bAppActive);

    // Closing asks the loop to end.
    EXPECT_EQ(Send(plat::WM_CLOSE), 0);
    plat::WindowMessage msg;
    EXPECT_EQ(plat::MessageQueue::Thread().Get(msg), 0);
}

TEST_F(WindowProc, MinimiseRestoreAndActivationInBothModes)
{
    for (std::int32_t fullScreen : {0, 1}) {
        SCOPED_TRACE(fullScreen);
        g_nFullScreen = fullScreen;
        kvtest::FakeClock clock;
        CPTaskManager kernel;
        SmartPtr<CPGlobalTimer> timer = new CPGlobalTimer();
        timer->SetPriority(10);
        ASSERT_TRUE(kernel.AddTask(timer.Get()));
        SmartPtr<CPRender> render = new CPRender(); // no device: a reset only tells the listeners
        ResetWatcher watcher(kernel);

        // Minimised: the timer stops and so does the loop; restored, the
        // device comes back before the timer runs.
        Send(plat::WM_SIZE, plat::SIZE_MINIMIZED);
        EXPECT_TRUE(Suspended(kernel, timer.Get()));
        EXPECT_FALSE(g_bAppActive);
        clock.Advance(60);
        Send(plat::WM_SIZE, plat::SIZE_RESTORED);
        EXPECT_EQ(watcher.timerSuspended, std::vector<bool>{true});
        EXPECT_FALSE(Suspended(kernel, timer.Get()));
        EXPECT_TRUE(g_bAppActive);
        // The first frame after it is measured from the resume, not from
        // before the minimise.
        clock.Advance(4);
        bool quit = false;
        kernel.RunPass(quit);
        EXPECT_FLOAT_EQ(g_fDeltaTime, 0.004f);

        // Activation counts only in full screen; the timer runs again before
        // the device is reset. A click activates as the keyboard does.
        Send(plat::WM_ACTIVATE, plat::WA_INACTIVE);
        EXPECT_EQ(Suspended(kernel, timer.Get()), fullScreen != 0);
        EXPECT_EQ(g_bAppActive, fullScreen == 0);
        Send(plat::WM_ACTIVATE, plat::WA_CLICKACTIVE | (1u << 16));
        EXPECT_FALSE(Suspended(kernel, timer.Get()));
        EXPECT_TRUE(g_bAppActive);
        const std::vector<bool> expected =
            fullScreen ? std::vector<bool>{true, false} : std::vector<bool>{true};
        EXPECT_EQ(watcher.timerSuspended, expected);

        // Closing kills every task: the loop ends.
        Send(plat::WM_CLOSE);
        kernel.RunPass(quit);
        EXPECT_TRUE(kernel.ActiveTasks().empty());
        plat::MessageQueue::Thread().Clear();
        render = nullptr;
        timer = nullptr;
        IPMMObject::DeletePending();
    }
}

TEST_F(WindowProc, TypedCharactersReachTheInterfaceScripts)
{
    CPTaskManager kernel;
    std::unique_ptr<CPScriptManager> scripts;
    {
        kvtest::ScopedChdir cd(kvtest::DataDir() / "scripts");
        scripts = std::make_unique<CPScriptManager>();
        ASSERT_TRUE(scripts->LoadList());
    }
    SmartPtr<CPLuaScript> menu = scripts->GetScript("menu"); // category "interface"
    SmartPtr<CPLuaScript> main = scripts->GetScript("main");
    ASSERT_TRUE(kernel.AddTask(menu.Get()));
    ASSERT_TRUE(kernel.AddTask(main.Get()));
    Send(plat::WM_CHAR, 65);
    Send(plat::WM_CHAR, 0xE0); // a Cyrillic letter as its Windows-1251 byte
    bool quit = false;
    kernel.RunPass(quit);
    EXPECT_EQ(kvtest::ScriptLog(menu), (std::vector<std::string>{"key(65)", "key(224)"}));
    EXPECT_TRUE(kvtest::ScriptLog(main).empty());
    menu = main = nullptr;
    scripts.reset();
}

// ---- Whole runs ---------------------------------------------------------------

// A task of the test's own, put into the kernel while the launcher shows: it
// looks at the running game and then closes the window as a player would.
class Closer : public IPTask {
public:
    // After the renderer in its pass, so the frame it drew is in the buffer.
    Closer() { SetPriority(10001); }
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "Closer"; }
    std::int32_t GetKind() override { return 3; }
    void Update() override
    {
        ++passes;
        if (onPass) onPass(passes);
        if (passes != kPasses) return;
        mediaThreads = plat::video::CFilterGraph::LiveThreadCount();
        for (const auto& task : CPTaskManager::GetInstance()->ActiveTasks())
            if (task && task.Get() != this) tasks.emplace_back(task->GetClassName(), task->GetPriority());
        CPRender* render = GetRender();
        loadingScreenDrawn = render && render->GetLogo(false) && render->GetLogo(true);
        fonts = CPFontManager::GetInstance() != nullptr;
        plat::CSurface* surface = nullptr;
        if (render && render->GetDevice() &&
            render->GetDevice()->GetRenderTarget(0, &surface) == plat::D3D_OK) {
            render->GetDevice()->ReadSurface(surface, &frame);
            surface->Release();
        }
        plat::MessageQueue::Thread().Post({GetMainWindow(), plat::WM_CLOSE, 0, 0});
    }

    static constexpr int kPasses = 5;
    int passes = 0;
    std::vector<std::pair<std::string, int>> tasks;
    bool loadingScreenDrawn = false;
    bool fonts = false;
    std::vector<std::uint32_t> frame; // ARGB, top row first
    int mediaThreads = 0;             // streaming threads alive at the close
    std::function<void(int pass)> onPass;
};

// The start-up steps in the order they were done.
std::vector<std::string> s_steps;
void RecordStep(const char* step)
{
    s_steps.emplace_back(step);
}

const std::vector<std::string> kManagers = {"packs",
                                            "log",
                                            "CPDatorManager",
                                            "CPTaskManager",
                                            "CPScriptManager",
                                            "CPMaterialManager",
                                            "CPRenderObjectLoader",
                                            "CNAudio",
                                            "CPAnimationManager",
                                            "CPGameData"};
// The steps of a start-up that goes as far as `last`.
std::vector<std::string> StepsUpTo(const std::string& last)
{
    std::vector<std::string> steps = kManagers;
    for (const char* step : {"script list", "config", "tables", "video player", "window", "CPMusic", "sound",
                             "kernel handles", "CPRender", "CPGlobalTimer", "main", "CPParticlesManager",
                             "CPWeaponsSystem", "CNInput", "video idle", "CPFontManager", "fonts"}) {
        steps.emplace_back(step);
        if (step == last) break;
    }
    return steps;
}

class GameRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        UnmountPacks();
        fs::copy(kvtest::DataDir() / "../../demo", game.Path(), fs::copy_options::recursive);
        fs::remove(game.Path() / "config.cfg");
        // A bindings file in the form the game does not write itself: the
        // rewrite shows in the bytes.
        game.Write("Actions.cfg", "forward;Go;W;false\nfire2;Shoot;3;true");
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        m_oldRuntime = old ? std::make_unique<std::string>(old) : nullptr;
        ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        g_bShutdown = false;
        g_bAppActive = true;
        plat::MessageQueue::Thread().Clear();
        s_steps.clear();
        SetStartupStepHook(&RecordStep);
    }
    void TearDown() override
    {
        SetStartupStepHook(nullptr);
        plat::SetDialogFrameHook(nullptr);
        // What a refused start leaves for the end of the process.
        delete CPScriptManager::GetInstance();
        delete CPRenderObjectLoader::GetInstance();
        delete CPGameData::GetInstance();
        delete CPAnimationManager::GetInstance();
        closer = nullptr;
        // A refused start leaves its tasks unstopped, the renderer's device
        // among them: it goes before its window.
        IPMMObject::DeletePending();
        DestroyMainWindow();
        plat::MessageQueue::Thread().Clear();
        UnmountPacks();
        g_bShutdown = false;
        g_bAppActive = true;
        if (m_oldRuntime)
            ::setenv("XDG_RUNTIME_DIR", m_oldRuntime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // Starts the game from WinMain in the game folder; the launcher's start
    // button is pressed as soon as the launcher shows. WinMain's result is
    // to be `status`; what the game wrote to standard error is kept.
    void Play(int status = 0)
    {
        // The single-instance lock stays with the process: a second game in it
        // would be a second copy. ctest runs each GameRun test in a process of
        // its own (KV_PROCESS_PER_TEST_SUITES in tests/CMakeLists.txt).
        if (kvtest::SingleInstanceTaken())
            GTEST_SKIP() << "the game's single-instance event is held by this process already: run each "
                            "GameRun test alone (--gtest_filter)";
        kvtest::SingleInstanceTaken() = true;
        if (!closer) closer = new Closer();
        plat::SetDialogFrameHook([this](plat::CDialog& dialog, int frame) {
            if (dialog.Id() == kRefusedDialog && frame >= 2 && !refusalClosed) {
                // Read as the player reads it, then closed by Enter.
                const plat::CDialog::Control* text = dialog.Item(kMessageText);
                refusalShown = text ? text->tpl.text : "(no text)";
                mainWindowShownBeside = plat::IsAppWindowVisible(GetMainWindow());
                refusalClosed = plat::PushDialogKey(dialog, plat::DialogKey::Enter);
                return;
            }
            if (dialog.Id() != kLauncherDialog || frame < 2 || pressed) return;
            if (!closerAdded) closerAdded = CPTaskManager::GetInstance()->AddTask(closer.Get());
            pressed = plat::PushDialogClick(dialog, kStartButton);
        });
        kvtest::ScopedChdir cd(game.Path());
        testing::internal::CaptureStderr();
        EXPECT_EQ(WinMain(nullptr, nullptr, "", plat::SW_SHOWDEFAULT), status);
        errors = testing::internal::GetCapturedStderr();
        plat::SetDialogFrameHook(nullptr);
        EXPECT_TRUE(g_bShutdown);
        EXPECT_EQ(CPTaskManager::GetInstance(), nullptr);
        EXPECT_EQ(CPDatorManager::GetInstance(), nullptr);
        // A start that cannot run says why in a message too, the words of
        // standard error, the game's window out of sight; one that ran
        // shows none.
        const std::string told = "kirvalest: the game cannot start: ";
        const std::size_t at = errors.find(told);
        if (status == 0 || at == std::string::npos) {
            EXPECT_EQ(refusalShown, "") << "a message for a start that ran";
            return;
        }
        std::string words = errors.substr(at + 11, errors.find('\n', at) - at - 11);
        words[0] = 'T';
        EXPECT_EQ(refusalShown, words + ".") << "the refused start was not shown in a message";
        EXPECT_FALSE(mainWindowShownBeside) << "the game's window stayed on the screen beside the message";
    }

    bool Exists(const char* name) const { return fs::exists(game.Path() / name); }
    std::string Read(const char* name) const { return kvtest::ReadWholeFile(game.Path() / name); }
    // Every entry of the game folder and the bytes of each file in it.
    std::map<std::string, std::string> Folder() const
    {
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(game.Path()))
            entries[fs::relative(entry.path(), game.Path()).string()] =
                entry.is_regular_file() ? kvtest::ReadWholeFile(entry.path()) : "(not a file)";
        return entries;
    }

    kvtest::TempDir game;
    kvtest::TempDir runtime;
    SmartPtr<Closer> closer;
    bool closerAdded = false;
    bool pressed = false;
    std::string errors; // the game's standard error
    // The text of the refused start's message, when one showed.
    std::string refusalShown;
    bool refusalClosed = false;
    bool mainWindowShownBeside = false;

private:
    std::unique_ptr<std::string> m_oldRuntime;
};

// The player's own lines in the settings and the bindings: comments, blank
// lines, an unknown key, a block comment round an old binding.
const char kPlayersSettings[] =
    "// my settings\r\n\r\nmyKey = 42\r\ndistance = 150\r\n/* old\r\nfog = 1\r\n*/\r\n";
const char kPlayersBindings[] =
    "// my keys\r\n\r\n/* forward;Go;Up;false\r\n*/\r\nforward;Go;W;false\nfire2;Shoot;3;true";

TEST_F(GameRun, StartsLoadsRunsAndEndsOnClose)
{
    // Whatever this process was started with, the game is the one to ignore
    // SIGPIPE and SIGXFSZ.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    game.Write("config.cfg", kPlayersSettings);
    game.Write("Actions.cfg", kPlayersBindings);
    Play();
    if (IsSkipped()) return;
    EXPECT_EQ(closer->passes, Closer::kPasses); // the loop ended with the close
    const std::vector<std::pair<std::string, int>> expected = {
        {"CPGlobalTimer", 10},      {"CPMusic", 12},       {"CNInput", 12},         {"CPLuaScript-main", 20},
        {"CPWeaponsSystem", 390},   {"CPParticlesManager", 9000}, {"CPRender", 10000},
    };
    for (const auto& task : expected) {
        bool found = false;
        for (const auto& seen : closer->tasks)
            found = found || seen == task;
        EXPECT_TRUE(found) << task.first << " " << task.second;
    }
    EXPECT_EQ(s_steps, StepsUpTo("fonts"));
    EXPECT_TRUE(closer->loadingScreenDrawn);
    EXPECT_TRUE(closer->fonts);
    // Written back at the close with every line the player wrote where it
    // stood; the settings the file lacked follow it.
    const std::string settings = Read("config.cfg");
    EXPECT_EQ(settings.rfind(kPlayersSettings, 0), 0u) << settings;
    EXPECT_NE(settings.find("\r\nbloom = 1\r\n"), std::string::npos) << settings;
    EXPECT_EQ(Read("Actions.cfg"), kPlayersBindings);
    // A write to the X server's closed socket must reach the display-loss
    // handler, not end the game by SIGPIPE; a write past a file-size limit
    // fails as on a full disk, not by SIGXFSZ.
    for (const int signal : {SIGPIPE, SIGXFSZ}) {
        struct sigaction action {};
        sigaction(signal, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_IGN) << strsignal(signal) << " not ignored from start-up";
    }

    // The demo's two models, drawn by its "main" script with identity
    // matrices left and right of the middle, on the default 640 x 480 window.
    ASSERT_EQ(closer->frame.size(), 640u * 480u);
    EXPECT_TRUE(kvtest::WritePng(kvtest::ScreenshotPath("game.png"), 640, 480, closer->frame));
    const std::uint32_t background = closer->frame[0];
    // Beside the menu's buttons (x 257 to 382), around each model's place.
    auto covered = [&](int x0, int x1) {
        int count = 0;
        for (int y = 160; y < 320; ++y)
            for (int x = x0; x < x1; ++x)
                count += closer->frame[std::size_t(y) * 640 + std::size_t(x)] != background;
        return count;
    };
    EXPECT_GT(covered(80, 250), 5000) << "left model";
    EXPECT_GT(covered(390, 560), 5000) << "right model";
}

TEST_F(GameRun, WithoutAScriptNamedMainTheGameGoesOn)
{
    game.Write("Data/Scripts/list.dat", "menu t_interface interface\r\n");
    Play();
    if (IsSkipped()) return;
    EXPECT_EQ(closer->passes, Closer::kPasses);
    for (const auto& task : closer->tasks)
        EXPECT_NE(task.first, "CPLuaScript-main");
    EXPECT_TRUE(Exists("config.cfg"));
}

TEST_F(GameRun, RendererRefusedSkipsToTheMusicStepAndLeavesTheScripts)
{
    plat::CapabilityProfile profile;
    profile.noDirect3D = true;
    plat::ScopedCapabilityProfile scoped(profile);
    const auto before = Folder();
    Play(1);
    if (IsSkipped()) return;
    EXPECT_TRUE(Folder() == before);
    EXPECT_NE(errors.find("kirvalest: the game cannot start: its graphics device could not be made\n"),
              std::string::npos)
        << errors;
    EXPECT_EQ(closer->passes, 0); // no main loop
    EXPECT_EQ(s_steps, StepsUpTo("kernel handles"));
    // A start that cannot run makes no file, and changes none.
    EXPECT_FALSE(Exists("config.cfg"));
    EXPECT_EQ(Read("Actions.cfg"), "forward;Go;W;false\nfire2;Shoot;3;true"); // left as it was
    EXPECT_EQ(CPFontManager::GetInstance(), nullptr);
    EXPECT_NE(CPScriptManager::GetInstance(), nullptr); // left for the end of the process
    EXPECT_NE(CPGameData::GetInstance(), nullptr);
}

TEST_F(GameRun, InputRefusedKeepsThePlayersBindingsFile)
{
    // No bindings to read: the input task refuses, the game says why and
    // ends with status 1, and no empty file takes the place of the player's;
    // the player's settings stay as they were, and so does every other file.
    fs::remove(game.Path() / "Actions.cfg");
    game.Write("config.cfg", kPlayersSettings);
    const auto before = Folder();
    Play(1);
    if (IsSkipped()) return;
    EXPECT_NE(errors.find("kirvalest: the game cannot start: Actions.cfg, the key bindings, was not found\n"),
              std::string::npos)
        << errors;
    EXPECT_EQ(closer->passes, 0);
    EXPECT_EQ(s_steps, StepsUpTo("CPWeaponsSystem"));
    EXPECT_EQ(Read("config.cfg"), kPlayersSettings);
    EXPECT_FALSE(Exists("Actions.cfg"));
    EXPECT_TRUE(Folder() == before);
    EXPECT_EQ(CPFontManager::GetInstance(), nullptr);
    EXPECT_EQ(CPGameData::GetInstance(), nullptr);
    EXPECT_NE(CPScriptManager::GetInstance(), nullptr); // the scripts' shutdown steps are skipped
}

// A video that still plays when the window closes: the shutdown stops its
// streaming thread with everything else.
TEST_F(GameRun, ShutdownWhileAVideoPlaysLeavesNoMediaThread)
{
    plat::video::EncodeSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.fps = 25;
    spec.frames = 100; // four seconds: still playing at the close
    spec.paint = [](int frame, std::vector<std::uint8_t>& rgb) {
        std::fill(rgb.begin(), rgb.end(), frame * 2);
    };
    spec.sampleRate = 22050;
    spec.seconds = 4.0;
    spec.sound = [](int, double t) { return 0.25 * std::sin(2 * 3.14159265358979 * 441 * t); };
    fs::create_directories(game.Path() / "Data/Video");
    ASSERT_TRUE(plat::video::EncodeMedia((game.Path() / "Data/Video/clip.mkv").string(), spec));
    closer = new Closer();
    closer->onPass = [](int pass) {
        if (pass != 2) return;
        // The script function, as a menu script calls it.
        lua_State* L = luaL_newstate();
        for (const SPScriptFunction* f = GetVideoFunctions(); f->name; ++f)
            if (std::string(f->name) == "PlayVideo") {
                lua_pushstring(L, "clip.mkv");
                f->function(L);
            }
        lua_close(L);
    };
    Play();
    if (IsSkipped()) return;
    EXPECT_EQ(closer->passes, Closer::kPasses);
    EXPECT_GT(closer->mediaThreads, 0); // the video was playing
    EXPECT_EQ(plat::video::CFilterGraph::LiveThreadCount(), 0);
    EXPECT_EQ(plat::audio::CurrentGeneration(), 0u) << "the sound device is still open";
}

// Music plays and a video has played to its end when the window closes:
// every holder of the sound device lets go of it at shutdown, so the device is
// closed, and a wave-writer output (OpenAL's "wave" driver) is left with a
// finished header.
TEST_F(GameRun, ShutdownClosesTheSoundDevice)
{
    plat::video::EncodeSpec spec;
    spec.width = 32;
    spec.height = 24;
    spec.fps = 25;
    spec.frames = 3;
    spec.paint = [](int frame, std::vector<std::uint8_t>& rgb) { std::fill(rgb.begin(), rgb.end(), frame * 40); };
    spec.sampleRate = 22050;
    spec.seconds = 0.12;
    spec.sound = [](int, double t) { return 0.25 * std::sin(2 * 3.14159265358979 * 441 * t); };
    fs::create_directories(game.Path() / "Data/Video");
    ASSERT_TRUE(plat::video::EncodeMedia((game.Path() / "Data/Video/short.mkv").string(), spec));

    // The wave driver takes effect when this run is the first to open a sound
    // device in the process, as it is in the process of its own ctest gives
    // it. Its file stays until the process ends: the library may write to it
    // again.
    static kvtest::TempDir s_wave;
    const fs::path wave = s_wave.Path() / "game.wav";
    s_wave.Write("alsoft.conf", "[wave]\nfile = " + wave.string() + "\n");
    ::setenv("ALSOFT_CONF", (s_wave.Path() / "alsoft.conf").c_str(), 1);
    const char* oldDrivers = std::getenv("ALSOFT_DRIVERS");
    const std::string savedDrivers = oldDrivers ? oldDrivers : "";
    ::setenv("ALSOFT_DRIVERS", "wave", 1);

    bool musicPlayed = false;
    bool videoEnded = false;
    closer = new Closer();
    closer->onPass = [&](int pass) {
        if (pass == 2) {
            lua_State* L = luaL_newstate();
            for (const SPScriptFunction* f = GetVideoFunctions(); f->name; ++f)
                if (std::string(f->name) == "PlayVideo") {
                    lua_pushstring(L, "short.mkv");
                    f->function(L);
                }
            lua_close(L);
            if (CPMusic* music = CPMusic::GetInstance()) music->Play("menu.ogg", true);
        }
        // The close waits until the video has ended (at most two seconds).
        if (pass == Closer::kPasses - 1) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            CPVideoPlayer* player = CPVideoPlayer::GetInstance();
            while (player && player->IsPlaying() && std::chrono::steady_clock::now() < deadline) {
                player->Update();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            videoEnded = player && !player->IsPlaying();
            musicPlayed = CPMusic::GetInstance() && CPMusic::GetInstance()->IsOpen();
        }
    };
    Play();
    if (oldDrivers)
        ::setenv("ALSOFT_DRIVERS", savedDrivers.c_str(), 1);
    else
        ::unsetenv("ALSOFT_DRIVERS");
    if (IsSkipped()) return;
    EXPECT_EQ(closer->passes, Closer::kPasses);
    EXPECT_TRUE(musicPlayed);
    EXPECT_TRUE(videoEnded);
    EXPECT_EQ(plat::audio::CurrentGeneration(), 0u) << "the sound device is still open";

    ASSERT_TRUE(fs::exists(wave)) << "no wave file: a device of another driver was opened before in this "
                                     "process";
    const std::string bytes = kvtest::ReadWholeFile(wave);
    ASSERT_GE(bytes.size(), 44u);
    auto le32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(le32(4), bytes.size() - 8) << "the header's RIFF size was never written";
    const std::size_t data = bytes.find("data", 12);
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(le32(data + 4), bytes.size() - (data + 8)) << "the header's data size was never written";
    EXPECT_GT(bytes.size(), 1000u); // the music was mixed into it
}

TEST_F(GameRun, WindowRefusedEndsBeforeTheMusicWithNothingStarted)
{
    // A window the window layer refuses, on a desktop said to hold it.
    plat::CapabilityProfile profile;
    profile.desktopSize = std::make_pair(30000, 30000);
    plat::ScopedCapabilityProfile scoped(profile);
    game.Write("config.cfg", "screenWidth = 20000\r\nscreenHeight = 20000\r\n");
    Play(1);
    if (IsSkipped()) return;
    EXPECT_NE(
        errors.find("kirvalest: the game cannot start: its window of 20000 x 20000 could not be made\n"),
        std::string::npos)
        << errors;
    EXPECT_EQ(s_steps, StepsUpTo("video player"));
    EXPECT_EQ(closer->passes, 0);
    EXPECT_EQ(GetMainWindow(), nullptr);
    EXPECT_EQ(GetRender(), nullptr);
    EXPECT_TRUE(Exists("config.cfg"));
    EXPECT_EQ(Read("Actions.cfg"), "forward;Go;W;false\nfire2;Shoot;3;true"); // left as it was
    EXPECT_NE(CPScriptManager::GetInstance(), nullptr); // left for the end of the process
    EXPECT_NE(CPGameData::GetInstance(), nullptr);
}

#ifdef KV_KIRVALEST
TEST(Executable, ASecondCopyEndsAtOnceAndWritesNothing)
{
    // Another program holds the lock the game takes at start.
    kvtest::TempDir runtime, folder;
    const std::string lock = plat::NamedEventLockPath(runtime.Path().string(), "Zembrostart_started", false);
    const std::string command = "cd '" + folder.Path().string() + "' && XDG_RUNTIME_DIR='" +
                                runtime.Path().string() + "' flock -n '" + lock + "' '" KV_KIRVALEST "' </dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}
#endif

} // namespace
