#include "GameRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kve2e {

namespace fs = std::filesystem;

namespace {

// The scripts of the demo's script list that the test sees through.
const char* const kWrapped[] = {"main",           "menu",    "options", "profile",  "shop", "results",
                                "game_interface", "stripes", "gamemenu", "jeep"};

const char* const kTitle = "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB2\xD0\xB0\xD0\xBB\xD0\xB5\xD1\x81\xD1\x82"; // the game's name

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

bool OnPath(const char* tool)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((fs::path(folder) / tool).c_str(), X_OK) == 0) return true;
    return false;
}

void Sleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace

GameRun::GameRun()
{
    char pattern[] = "/tmp/kv_e2e_XXXXXX";
    m_root = ::mkdtemp(pattern) ? fs::path(pattern) : fs::temp_directory_path() / "kv_e2e";
    m_game = m_root / "game";
}

GameRun::~GameRun()
{
    m_x.Disconnect();
    for (pid_t* pid : {&m_pid, &m_xvfb}) {
        if (*pid <= 0) continue;
        ::kill(*pid, SIGKILL);
        ::waitpid(*pid, nullptr, 0);
        *pid = -1;
    }
    std::error_code error;
    if (std::getenv("KV_E2E_KEEP") == nullptr) fs::remove_all(m_root, error);
}

std::string GameRun::Start(bool& skipped)
{
    skipped = false;
    if (!OnPath("Xvfb")) {
        skipped = true;
        return "Xvfb is not installed (scripts/setup installs it)";
    }

    // The X server picks a free display and writes its number to the pipe.
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    m_xvfb = ::fork();
    if (m_xvfb == 0) {
        ::dup2(pipe[1], 3);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[1]);
    std::string number;
    pollfd wait{pipe[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&wait, 1, 10000) > 0) {
        char buffer[16];
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, std::size_t(n));
    }
    ::close(pipe[0]);
    if (number.find('\n') == std::string::npos) {
        skipped = true;
        return "the X server did not start";
    }
    const std::string display = ":" + number.substr(0, number.find('\n'));
    if (!m_x.Open(display.c_str())) return "cannot open display " + display;
    if (!m_x.HasXTest()) {
        skipped = true;
        return "the X server has no XTest extension";
    }
    // A tap lasts two of the game's frames, which a loaded machine can
    // stretch past the repeat delay: each tap must stay one letter.
    m_x.StopKeyRepeat();

    // The game's copy: the wrapped scripts and a windowed 1024 x 768 screen.
    std::error_code error;
    fs::copy(KV_DEMO_DIR, m_game, fs::copy_options::recursive, error);
    if (error) return "cannot copy the demo: " + error.message();
    fs::create_directories(m_game / "e2e");
    fs::create_directories(m_root / "runtime");
    fs::permissions(m_root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    fs::remove(m_game / "config.cfg", error);
    WriteFile(m_game / "config.cfg", "fullScreen = 0\r\nscreenWidth = 1024\r\nscreenHeight = 768\r\n");
    if (prepare) prepare(m_game);
    const std::string wrapper = ReadFile(fs::path(KV_E2E_DATA) / "wrapper.lua");
    if (wrapper.empty()) return "no wrapper script";
    const fs::path scripts = m_game / "Data" / "Scripts";
    for (const char* name : kWrapped) {
        fs::rename(scripts / (std::string(name) + ".lua"), scripts / (std::string(name) + "_game.lua"), error);
        if (error) return std::string("no script ") + name;
        WriteFile(scripts / (std::string(name) + ".lua"), "E2E_SCRIPT = \"" + std::string(name) + "\"\n" + wrapper);
    }

    // The environment of a person's desktop session on that display.
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        const std::string entry = *v;
        for (const char* dropped : {"DISPLAY=", "SDL_VIDEODRIVER=", "ALSOFT_DRIVERS=", "XDG_RUNTIME_DIR=", "KIRVALEST_TRACE="})
            if (entry.rfind(dropped, 0) == 0) goto next;
        variables.push_back(entry);
    next:;
    }
    variables.push_back("DISPLAY=" + display);
    variables.push_back("SDL_VIDEODRIVER=x11");
    variables.push_back("ALSOFT_DRIVERS=null");
    variables.push_back("XDG_RUNTIME_DIR=" + (m_root / "runtime").string());
    variables.push_back("KIRVALEST_TRACE=all");
    m_environment = std::move(variables);
    return Launch(O_TRUNC);
}

std::string GameRun::Restart()
{
    if (Running()) return "the game still runs";
    // The windows of the run that ended are gone; the new ones are looked
    // for again.
    m_window = kvx::WindowInfo{};
    m_status = -1;
    return Launch(O_APPEND);
}

std::string GameRun::Launch(int logMode)
{
    std::vector<char*> env;
    for (std::string& v : m_environment) env.push_back(v.data());
    env.push_back(nullptr);

    const std::string log = (m_root / "game.log").string();
    m_pid = ::fork();
    if (m_pid == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | logMode, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (::chdir(m_game.c_str()) != 0) ::_exit(126);
        char* argv[] = {const_cast<char*>(KV_KIRVALEST), nullptr};
        ::execve(KV_KIRVALEST, argv, env.data());
        ::_exit(127);
    }
    return m_pid > 0 ? "" : "cannot start the game";
}

std::string GameRun::Read(const std::string& relative) const
{
    // The game names its folders in any letter case ("DATA\\Saves").
    fs::path path = m_game;
    for (const fs::path& part : fs::path(relative)) {
        fs::path next = path / part;
        std::error_code error;
        if (!fs::exists(next, error) && fs::is_directory(path, error))
            for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
                if (strcasecmp(entry.path().filename().c_str(), part.c_str()) == 0) next = entry.path();
        path = next;
    }
    return ReadFile(path);
}

std::vector<std::string> GameRun::Commands(const std::string& script) const
{
    std::vector<std::string> lines;
    std::stringstream text(Read("e2e/" + script + ".log"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

int GameRun::Count(const std::string& script, const std::string& prefix) const
{
    int count = 0;
    for (const std::string& line : Commands(script))
        if (line.rfind(prefix, 0) == 0) ++count;
    return count;
}

int GameRun::Frames() const
{
    const std::string frames = Read("e2e/frames.log");
    return int(std::count(frames.begin(), frames.end(), '\n'));
}

double GameRun::LevelSeconds() const
{
    std::stringstream lines(Read("e2e/frames.log"));
    double seconds = 0.0;
    for (std::string state, dt; lines >> state >> dt;)
        if (state == "level") seconds += std::atof(dt.c_str());
    return seconds;
}

bool GameRun::Running()
{
    if (m_pid <= 0) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
        return false;
    }
    return true;
}

bool GameRun::WaitUntil(const std::function<bool()>& condition, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        if (!Running()) return condition();
        Sleep(0.02);
    }
    return condition();
}

bool GameRun::WaitFor(const std::string& script, const std::string& prefix, int count, double seconds)
{
    return WaitUntil([&] { return Count(script, prefix) >= count; }, seconds);
}

bool GameRun::WaitFrames(int frames)
{
    const int target = Frames() + frames;
    if (WaitUntil([&] { return Frames() >= target; }, 60)) return true;
    // A game that has ended draws no more: what follows tells whether it
    // should have. One that runs on and stopped drawing fails here.
    if (Running())
        ADD_FAILURE() << "the game did not draw " << frames << " more frames in 60 s (" << Frames() << " of "
                      << target << ")";
    return false;
}

// More than 1000 pixels of the window are not black: it has drawn.
bool GameRun::Drawn(kvx::XWindow window) const
{
    kvx::Picture picture;
    if (!m_x.Capture(window, picture)) return false;
    int lit = 0;
    for (std::size_t i = 0; i + 2 < picture.rgb.size() && lit <= 1000; i += 3)
        lit += picture.rgb[i] != 0 || picture.rgb[i + 1] != 0 || picture.rgb[i + 2] != 0;
    return lit > 1000;
}

std::string GameRun::PassLauncher()
{
    std::vector<kvx::WindowInfo> windows;
    if (!WaitUntil([&] { return !(windows = m_x.Windows(kTitle)).empty(); }, 120)) return "no launcher window";
    const kvx::WindowInfo launcher = windows.front();
    // The dialog has drawn its controls; it takes keys from then on.
    if (!WaitUntil([&] { return Drawn(launcher.id); }, 60)) return "the launcher window stayed empty";
    // Enter presses "Запустить игру", the button that has the focus.
    m_x.Focus(launcher.id);
    m_x.Key("Return", true);
    m_x.Key("Return", false);
    const bool shown = WaitUntil(
        [&] {
            for (const kvx::WindowInfo& w : m_x.Windows(kTitle))
                if (w.width == 1024 && w.height == 768) {
                    m_window = w;
                    return true;
                }
            return false;
        },
        120);
    if (!shown) return "no main window of 1024 x 768";
    // The pointer away from the menus, then the keyboard to the window.
    m_x.Move(1270, 1010);
    m_x.Focus(m_window.id);
    if (!WaitUntil([&] { return Frames() > 0; }, 120)) return "the game drew no frame";
    return "";
}

void GameRun::Tap(const std::string& keysym)
{
    m_x.Key(keysym, true);
    WaitFrames(2);
    m_x.Key(keysym, false);
    WaitFrames(2);
}

void GameRun::Hold(const std::string& keysym, int frames)
{
    m_x.Key(keysym, true);
    WaitFrames(frames);
    m_x.Key(keysym, false);
    WaitFrames(2);
}

void GameRun::Key(const std::string& keysym, bool down)
{
    m_x.Key(keysym, down);
}

void GameRun::Type(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            // A letter beyond ASCII (UTF-8) by its Unicode keysym, "U0451".
            const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            unsigned code = c & (0x3Fu >> (length - 1));
            for (int i = 1; i < length && at + std::size_t(i) < text.size(); ++i)
                code = (code << 6) | (static_cast<unsigned char>(text[at + std::size_t(i)]) & 0x3Fu);
            at += std::size_t(length);
            char name[16];
            std::snprintf(name, sizeof name, "U%04X", code);
            Tap(name);
            continue;
        }
        ++at;
        const bool upper = c >= 'A' && c <= 'Z';
        if (upper) m_x.Key("Shift_L", true);
        Tap(c == ' ' ? std::string("space") : std::string(1, char(upper ? c - 'A' + 'a' : c)));
        if (upper) m_x.Key("Shift_L", false);
    }
    WaitFrames(2);
}

bool GameRun::Shot(const std::string& name, kvx::Picture& picture)
{
    if (!m_x.Capture(m_window.id, picture)) return false;
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "screenshots";
    fs::create_directories(folder);
    return picture.WritePng((folder / name).string());
}

std::uint64_t GameRun::ResidentBytes() const
{
    if (m_pid <= 0) return 0;
    std::ifstream statm("/proc/" + std::to_string(m_pid) + "/statm");
    std::uint64_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

bool GameRun::CloseWindow()
{
    return m_x.Close(m_window.id);
}

bool GameRun::DestroyWindow()
{
    return m_x.Destroy(m_window.id);
}

bool GameRun::KillConnection()
{
    return m_x.KillClient(m_window.id);
}

std::string GameRun::DestroyLauncher()
{
    std::vector<kvx::WindowInfo> windows;
    if (!WaitUntil([&] { return !(windows = m_x.Windows(kTitle)).empty(); }, 120)) return "no launcher window";
    const kvx::WindowInfo launcher = windows.front();
    if (!WaitUntil([&] { return Drawn(launcher.id); }, 60)) return "the launcher window stayed empty";
    return m_x.Destroy(launcher.id) ? "" : "the launcher could not be destroyed";
}

int GameRun::WaitExit(double seconds)
{
    return WaitUntil([&] { return !Running(); }, seconds) ? m_status : -1;
}

std::vector<std::string> GameRun::Failures() const
{
    std::vector<std::string> failures;
    std::stringstream text(ReadFile(m_root / "game.log"));
    for (std::string line; std::getline(text, line);) {
        // The engine's log ("kirvalest log: ...") tells of ordinary events
        // too (the renderer starting, the objects alive at the end); every
        // other category reports a failure.
        const bool diagnostic = line.rfind("kirvalest ", 0) == 0 && line.rfind("kirvalest log: ", 0) != 0;
        const bool sanitizer = line.find("AddressSanitizer") != std::string::npos ||
                               line.find("LeakSanitizer") != std::string::npos ||
                               line.find("runtime error:") != std::string::npos;
        if (diagnostic || sanitizer) failures.push_back(line);
    }
    return failures;
}

double Share(const kvx::Picture& picture, int x, int y, int width, int height, int r, int g, int b)
{
    int near = 0, all = 0;
    for (int py = y; py < y + height && py < picture.height; ++py)
        for (int px = x; px < x + width && px < picture.width; ++px) {
            const std::uint8_t* p = picture.At(px, py);
            ++all;
            if (std::abs(p[0] - r) <= 40 && std::abs(p[1] - g) <= 40 && std::abs(p[2] - b) <= 40) ++near;
        }
    return all ? double(near) / all : 0.0;
}

} // namespace kve2e
