#include "GameRun.h"

#include "Core/PackArchive.h"
#include "TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstdio>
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
const char* const kWrapped[] = {"main",     "menu",     "options",  "profile", "shop",    "results",
                                "game_interface", "stripes", "gamemenu", "jeep", "fighter1", "fighter2",
                                "crate_a",  "crate_b",  "crate_c"};

// The autopilot's modes, which the main script's stand-in loads.
const char* const kWrapperParts[] = {"driver.lua", "hostile.lua"};

// The message a mission lost to the timer shows as its closing shot starts.
const char* const kClosingMessage = "E2E MESSAGE";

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
    // The main script's stand-in loads the autopilot's modes from there.
    for (const char* part : kWrapperParts) {
        fs::copy_file(fs::path(KV_E2E_DATA) / part, m_game / "e2e" / part, error);
        if (error) return std::string("no ") + part;
    }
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

std::string GameRun::Restart(const std::vector<std::string>& changes)
{
    if (Running()) return "the game still runs";
    // The windows of the run that ended are gone; the new ones are looked
    // for again.
    m_window = kvx::WindowInfo{};
    m_status = -1;
    return Launch(O_APPEND, changes);
}

std::string GameRun::Launch(int logMode, const std::vector<std::string>& changes)
{
    std::vector<std::string> variables;
    for (const std::string& v : m_environment) {
        const std::string name = v.substr(0, v.find('=') + 1);
        bool changed = false;
        for (const std::string& c : changes)
            changed = changed || c.rfind(name, 0) == 0;
        if (!changed) variables.push_back(v);
    }
    variables.insert(variables.end(), changes.begin(), changes.end());
    std::vector<char*> env;
    for (std::string& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);

    const std::string log = (m_root / "game.log").string();
    ++m_starts;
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

fs::path GameRun::Find(const std::string& relative) const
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
    return path;
}

std::string GameRun::Read(const std::string& relative) const
{
    return ReadFile(Find(relative));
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

std::uintmax_t GameRun::FrameBytes() const
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(m_game / "e2e" / "frames.log", error);
    return error ? 0 : size;
}

bool GameRun::WaitUntil(const std::function<bool()>& condition, double seconds)
{
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point from) {
        return std::chrono::duration<double>(Clock::now() - from).count();
    };
    const auto start = Clock::now();
    auto lastFrame = start;
    const std::uintmax_t first = FrameBytes();
    std::uintmax_t seen = first;
    for (;;) {
        if (condition()) return true;
        if (!Running()) return condition();
        if (const std::uintmax_t now = FrameBytes(); now != seen) {
            seen = now;
            lastFrame = Clock::now();
        }
        // The limit is the game's own while it draws: a slow machine's game
        // is given the frames it would have drawn in that time at
        // kPacedFrameRate, however long they take. A game that draws no
        // frame (a dialog, a start, an end) has the seconds.
        if (since(start) >= seconds) {
            const double frames = double(seen - first) / kFrameLineBytes;
            if (frames >= seconds * kPacedFrameRate || since(lastFrame) >= std::min(seconds, 60.0))
                return condition();
        }
        Sleep(0.02);
    }
}

bool GameRun::WaitFor(const std::string& script, const std::string& prefix, int count, double seconds)
{
    return WaitUntil([&] { return Count(script, prefix) >= count; }, seconds);
}

bool GameRun::WaitWithinFrames(const std::function<bool()>& condition, int frames)
{
    const int target = Frames() + frames;
    int seen = Frames();
    auto lastFrame = std::chrono::steady_clock::now();
    for (;;) {
        if (condition()) return true;
        if (!Running()) return condition();
        const int now = Frames();
        if (now >= target) return condition();
        if (now != seen) {
            seen = now;
            lastFrame = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastFrame > std::chrono::seconds(60)) {
            return condition();
        }
        Sleep(0.02);
    }
}

bool GameRun::WaitForWithinFrames(const std::string& script, const std::string& prefix, int count, int frames)
{
    return WaitWithinFrames([&] { return Count(script, prefix) >= count; }, frames);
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

std::string GameRun::DrawnDialog(const std::string& title, kvx::WindowInfo& found)
{
    const std::string what = title == kTitle ? "launcher" : "\"" + title + "\" dialog";
    std::vector<kvx::WindowInfo> windows;
    if (!WaitUntil([&] { return !(windows = m_x.Windows(title)).empty(); }, 120))
        return "no " + what + " window";
    found = windows.front();
    // The dialog has drawn its controls; it takes keys from then on.
    if (!WaitUntil([&] { return Drawn(found.id); }, 60)) return "the " + what + " window stayed empty";
    return "";
}

std::string GameRun::DialogKeys(const std::string& title, const std::vector<std::string>& keys)
{
    kvx::WindowInfo dialog;
    if (std::string problem = DrawnDialog(title, dialog); !problem.empty()) return problem;
    m_keyed = dialog.id;
    m_x.Focus(dialog.id);
    for (const std::string& key : keys) {
        const std::size_t plus = key.find('+');
        const std::string modifier = plus == std::string::npos ? "" : key.substr(0, plus);
        const std::string main = plus == std::string::npos ? key : key.substr(plus + 1);
        if (!modifier.empty()) Send(modifier, true);
        Send(main, true);
        Send(main, false);
        if (!modifier.empty()) Send(modifier, false);
    }
    return "";
}

std::string GameRun::Message(const std::string& title, const std::string& name, kvx::Picture& picture)
{
    kvx::WindowInfo found;
    const auto message = [&] {
        for (const kvx::WindowInfo& w : m_x.Windows(title))
            if (w.width < 640 && w.id != m_keyed) {
                found = w;
                return true;
            }
        return false;
    };
    if (!WaitUntil(message, 120)) return "no message window";
    if (!WaitUntil([&] { return Drawn(found.id); }, 60)) return "the message window stayed empty";
    if (!m_x.Capture(found.id, picture)) return "the message window could not be pictured";
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "screenshots";
    fs::create_directories(folder);
    picture.WritePng((folder / name).string());
    return "";
}

std::string GameRun::PressStart()
{
    // Enter presses "Запустить игру", the button that has the focus.
    return DialogKeys(kTitle, {"Return"});
}

std::string GameRun::PassLauncher(int width, int height)
{
    if (std::string problem = PressStart(); !problem.empty()) return problem;
    const bool shown = WaitUntil(
        [&] {
            for (const kvx::WindowInfo& w : m_x.Windows(kTitle))
                if (w.width == width && w.height == height) {
                    m_window = w;
                    return true;
                }
            return false;
        },
        120);
    if (!shown) return "no main window of " + std::to_string(width) + " x " + std::to_string(height);
    // The pointer away from the menus, then the keyboard to the window.
    m_x.Move(1270, 1010);
    m_x.Focus(m_window.id);
    if (!WaitUntil([&] { return Frames() > 0; }, 120)) return "the game drew no frame";
    return "";
}

void GameRun::Send(const std::string& keysym, bool down)
{
    if (!m_x.Key(keysym, down)) ADD_FAILURE() << "the X server has no key for " << keysym;
}

void GameRun::Tap(const std::string& keysym)
{
    Send(keysym, true);
    WaitFrames(2);
    Send(keysym, false);
    WaitFrames(2);
}

void GameRun::Hold(const std::string& keysym, int frames)
{
    Send(keysym, true);
    WaitFrames(frames);
    Send(keysym, false);
    WaitFrames(2);
}

bool GameRun::HasKeyboard(const std::string& title) const
{
    const kvx::XWindow focused = m_x.FocusedWindow();
    for (const kvx::WindowInfo& w : m_x.Windows(title))
        if (w.id == focused) return true;
    return false;
}

void GameRun::HoldRepeating(const std::string& keysym, double seconds)
{
    m_x.StartKeyRepeat(200, 25);
    Send(keysym, true);
    Sleep(seconds);
    Send(keysym, false);
    m_x.StopKeyRepeat();
}

void GameRun::Key(const std::string& keysym, bool down)
{
    Send(keysym, down);
}

void GameRun::QuickTap(const std::string& keysym)
{
    if (!m_x.Tap(keysym)) ADD_FAILURE() << "the X server has no key for " << keysym;
}

void GameRun::TypeBurst(const std::string& text, bool enter)
{
    ASSERT_GT(m_pid, 0) << "the game does not run";
    ASSERT_EQ(::kill(m_pid, SIGSTOP), 0);
    int status = 0;
    const bool stopped = ::waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status);
    const auto tap = [this](const std::string& keysym) {
        Send(keysym, true);
        Send(keysym, false);
    };
    TypeKeys(text, tap);
    if (enter) tap("Return");
    ::kill(m_pid, SIGCONT);
    ASSERT_TRUE(stopped) << "the game did not stop";
}

void GameRun::MovePointer(int dx, int dy)
{
    m_x.MoveBy(dx, dy);
}

void GameRun::Click()
{
    m_x.Click();
}

void GameRun::Type(const std::string& text)
{
    TypeKeys(text, [this](const std::string& keysym) { Tap(keysym); });
    WaitFrames(2);
}

void GameRun::TypeKeys(const std::string& text, const std::function<void(const std::string&)>& tap)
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
            tap(name);
            continue;
        }
        ++at;
        const bool upper = c >= 'A' && c <= 'Z';
        if (upper) Send("Shift_L", true);
        tap(c == ' ' ? std::string("space") : std::string(1, char(upper ? c - 'A' + 'a' : c)));
        if (upper) Send("Shift_L", false);
    }
}

bool GameRun::Shot(const std::string& name, kvx::Picture& picture)
{
    if (!m_x.Capture(m_window.id, picture)) return false;
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "screenshots";
    fs::create_directories(folder);
    return picture.WritePng((folder / name).string());
}

bool GameRun::StillShot(const std::string& name, kvx::Picture& picture)
{
    int status = 0;
    if (m_pid <= 0 || ::kill(m_pid, SIGSTOP) != 0) return false;
    const bool stopped = ::waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status);
    const bool taken = stopped && Shot(name, picture);
    ::kill(m_pid, SIGCONT);
    return taken;
}

std::uint64_t GameRun::ResidentBytes() const
{
    if (m_pid <= 0) return 0;
    std::ifstream statm("/proc/" + std::to_string(m_pid) + "/statm");
    std::uint64_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

double GameRun::CoreShare(double seconds) const
{
    // The processor time of every thread of the game, in clock ticks: the
    // 14th and 15th fields of its stat line, counted after the name's ")".
    const auto ticks = [this]() -> long long {
        std::ifstream file("/proc/" + std::to_string(m_pid) + "/stat");
        std::string line;
        if (m_pid <= 0 || !std::getline(file, line)) return -1;
        const std::size_t name = line.rfind(')');
        if (name == std::string::npos) return -1;
        std::istringstream fields(line.substr(name + 2));
        std::string field;
        long long user = -1, system = -1;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) user = std::atoll(field.c_str());
            if (i == 15) system = std::atoll(field.c_str());
        }
        return user < 0 || system < 0 ? -1 : user + system;
    };
    const long long before = ticks();
    const auto start = std::chrono::steady_clock::now();
    Sleep(seconds);
    const long long after = ticks();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (before < 0 || after < 0 || wall <= 0) return -1;
    return double(after - before) / double(::sysconf(_SC_CLK_TCK)) / wall;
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

std::string GameRun::DestroyLauncher(bool waitDrawn)
{
    kvx::WindowInfo launcher;
    if (waitDrawn) {
        if (std::string problem = DrawnDialog(kTitle, launcher); !problem.empty()) return problem;
    } else {
        const std::vector<kvx::WindowInfo> windows = m_x.Windows(kTitle);
        if (windows.empty()) return "no launcher window";
        launcher = windows.front();
    }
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

int LightPixels(const kvx::Picture& picture, int x, int y, int width, int height)
{
    int light = 0;
    for (int py = y; py < y + height && py < picture.height; ++py)
        for (int px = x; px < x + width && px < picture.width; ++px) {
            const std::uint8_t* p = picture.At(px, py);
            light += p[0] > 150 && p[1] > 150 && p[2] > 150;
        }
    return light;
}

namespace {

// The interface atlas's button pictures: normal and highlighted.
constexpr int kNormal[3] = {40, 80, 160};
constexpr int kOver[3] = {60, 160, 60};

// The level's grass is green, and only the ground has it. Its road is grey,
// and so is the sky where a storm's clouds stand: as the view turns, the sky
// goes from blue and white to the sunset's pink and red and to that grey.
// A blast's light beside the car warms the grass toward yellow (its red
// comes within 20 of its green), but it stays far greener than blue.
bool IsGrass(const std::uint8_t* p)
{
    const int r = p[0], g = p[1], b = p[2];
    return g > r + 10 && g > b + 25;
}

// The road is grey. A blast's light beside the car warms road and grass
// alike toward red and yellow: red the strongest, no brighter than 180,
// never bluer than green (the sky is bluer, the flames brighter).
bool IsGround(const std::uint8_t* p)
{
    const int r = p[0], g = p[1], b = p[2];
    const int low = std::min({r, g, b}), high = std::max({r, g, b});
    const bool road = high - low <= 20 && high >= 40 && high <= 150;
    const bool warmed = r == high && r >= 40 && r <= 180 && g >= b && r - b <= 110;
    return IsGrass(p) || road || warmed;
}

// A blast's flames: orange to yellow.
bool IsFire(const std::uint8_t* p)
{
    const int r = p[0], g = p[1], b = p[2];
    return r > 170 && r > g + 30 && g > b + 30;
}

// Fraction of the pixels of the rows from y, across the window, that are of
// the kind.
double RowsShare(const kvx::Picture& picture, int y, int height, bool (*kind)(const std::uint8_t*))
{
    int found = 0, all = 0;
    for (int py = y; py < y + height && py < picture.height; ++py)
        for (int px = 0; px < picture.width; ++px) {
            ++all;
            found += kind(picture.At(px, py));
        }
    return all ? double(found) / all : 0.0;
}

} // namespace

bool ReplaceInFile(const std::filesystem::path& file, const std::string& from, const std::string& to)
{
    if (from.size() != to.size()) return false;
    std::string bytes = ReadFile(file);
    bool found = false;
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
        found = true;
    }
    if (found) WriteFile(file, bytes);
    return found;
}

bool ReadSave(const std::string& bytes, Save& save)
{
    auto int32 = [&](std::size_t at, std::int32_t& value) {
        if (at + 4 > bytes.size()) return false;
        std::memcpy(&value, bytes.data() + at, 4);
        return value >= 0;
    };
    std::int32_t profile = 0, car = 0;
    if (!int32(0, profile) || std::size_t(profile) > bytes.size()) return false;
    save.profile = bytes.substr(4, std::size_t(profile));
    if (!int32(4 + profile, car) || std::size_t(car) > bytes.size()) return false;
    save.car = bytes.substr(8 + std::size_t(profile), std::size_t(car));
    return int32(24 + std::size_t(profile) + std::size_t(car), save.races) &&
           int32(28 + std::size_t(profile) + std::size_t(car), save.points);
}

std::string BoundKey(const std::string& actions, const std::string& action)
{
    std::stringstream lines(actions);
    for (std::string line; std::getline(lines, line);) {
        std::stringstream fields(line);
        std::string name, label, key;
        std::getline(fields, name, ';');
        std::getline(fields, label, ';');
        std::getline(fields, key, ';');
        if (name == action) return key;
    }
    return "";
}

double ConfigValue(const std::string& config, const std::string& key)
{
    std::stringstream lines(config);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + " = ", 0) == 0) return std::atof(line.c_str() + key.size() + 3);
    return -1;
}

// No grass above the horizon (the middle of the window), and below it grass
// and road, with grass among them. The sky's colour tells nothing: its grey
// is the road's.
std::string WrongWayUp(const kvx::Picture& picture)
{
    const double grassAbove = RowsShare(picture, 100, 240, IsGrass);
    const double grassBelow = RowsShare(picture, 430, 240, IsGrass);
    const double groundBelow = RowsShare(picture, 430, 240, IsGround);
    if (grassAbove < 0.02 && grassBelow > 0.1 && groundBelow > 0.5) return "";
    char text[160];
    std::snprintf(text, sizeof text,
                  "not the right way up: grass above the horizon %.2f, below it %.2f; grass or road below it %.2f",
                  grassAbove, grassBelow, groundBelow);
    return text;
}

std::vector<std::string> Matching(const GameRun& game, const std::string& script, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : game.Commands(script))
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

void GameTest::SetUp()
{
    StartGame();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(m_game.PassLauncher(), "") << m_game.Output();
}

void GameTest::StartGame()
{
    bool skipped = false;
    const std::string problem = m_game.Start(skipped);
    if (skipped && !kvtest::UnderCi()) GTEST_SKIP() << problem;
    ASSERT_EQ(problem, "");
}

void GameTest::TearDown()
{
    if (HasFailure()) std::fprintf(stderr, "game output:\n%s\n", m_game.Output().c_str());
}

void GameTest::Press(const std::string& key, const std::string& script, const std::string& command)
{
    const int before = m_game.Count(script, command);
    m_game.Tap(key);
    ASSERT_TRUE(m_game.WaitFor(script, command, before + 1, 30)) << key << " did not reach " << script;
}

void GameTest::Step(const std::string& key, const std::string& script, int times)
{
    // Up posts "menu_down" and Down "menu_up".
    const char* command = key == "Up"     ? "menu_down"
                          : key == "Down" ? "menu_up"
                          : key == "Left" ? "menu_left"
                                          : "menu_right";
    for (int i = 0; i < times; ++i)
        Press(key, script, command);
}

// The main menu's buttons in their column, 64 pixels apart from "start"
// at y 264; Down and Up wrap.
const std::vector<std::string> kMenuColumn = {"start", "profile", "shop", "options", "exit"};

int GameTest::MenuLit()
{
    if (m_menuRun != m_game.Starts()) m_menuAt = "start", m_menuRun = m_game.Starts();
    return int(std::find(kMenuColumn.begin(), kMenuColumn.end(), m_menuAt) - kMenuColumn.begin());
}

void GameTest::Enter(const std::string& script, const std::string& button)
{
    if (script == "menu") {
        const int at = MenuLit();
        const int to = int(std::find(kMenuColumn.begin(), kMenuColumn.end(), button) - kMenuColumn.begin());
        const int n = int(kMenuColumn.size());
        if (to < n) {
            const int down = ((to - at) % n + n) % n;
            if (down <= n / 2)
                Step("Down", script, down);
            else
                Step("Up", script, n - down);
            if (HasFatalFailure()) return;
            m_menuAt = button;
        }
    }
    Press("Return", script, "button\t" + button);
}

void GameTest::Show(const std::string& script, const std::string& screen, int count)
{
    ASSERT_TRUE(m_game.WaitFor(script, "screen\t" + screen + ",", count, 30)) << screen << " not shown";
    m_game.WaitFrames(3);
}

void GameTest::Leave(const std::string& script)
{
    const int menus = m_game.Count("menu", "screen\tmainmenu,");
    Press("Escape", script, "standart_action\tescape,1");
    ASSERT_TRUE(m_game.WaitFor("menu", "screen\tmainmenu,", menus + 1)) << "not back in the main menu";
    m_game.WaitFrames(3);
}

void GameTest::WaitForIntro()
{
    // The intro ends with the video, or on its own once the video has had
    // its time: either way the main menu comes.
    ASSERT_TRUE(m_game.WaitFor("menu", "screen\tmainmenu,", 1, 120)) << "the intro did not end";
}

void GameTest::PlayMenus()
{
    // The intro plays to its end, then the main menu comes.
    WaitForIntro();
    if (HasFatalFailure()) return;
    Show("menu", "mainmenu");
    m_game.WaitFrames(5);
    kvx::Picture menu;
    ASSERT_TRUE(m_game.Shot("e2e_menu.png", menu));
    // "exit" shows its normal picture, "start" is highlighted; inside the
    // rim, clear of the labels.
    EXPECT_GT(Share(menu, 416, 520, 20, 40, kNormal[0], kNormal[1], kNormal[2]), 0.9) << "no exit button";
    EXPECT_GT(Share(menu, 416, 264, 20, 40, kOver[0], kOver[1], kOver[2]), 0.9) << "start not highlighted";
    EXPECT_LT(Share(menu, 416, 520, 20, 40, 0, 0, 0), 0.1);

    ChangeOptions();
    if (HasFatalFailure()) return;

    NewProfile();

    // Shop: the launcher, the only weapon the car does not carry yet.
    Enter("menu", "shop");
    Show("shop", "shop");
    // The buy button goes with what it bought; the highlight stands on
    // "done", the first button shown.
    Enter("shop", "buy1");
    Enter("shop", "done");
    ASSERT_TRUE(m_game.WaitFor("menu", "screen\tmainmenu,", 4));
    m_game.WaitFrames(3);
}

void GameTest::ChangeOptions()
{
    // Options: music one step down; the difficulty's plus, then its minus;
    // key bindings: fire on F.
    Enter("menu", "options");
    Show("options", "options");
    Step("Down", "options");
    Enter("options", "music_minus");
    Step("Down", "options", 2);
    Step("Right", "options");
    Enter("options", "difficulty");
    m_game.WaitFrames(2);
    EXPECT_EQ(LastText("options", "difficulty_value"), "=options_hard");
    Step("Left", "options");
    Enter("options", "difficulty_minus");
    m_game.WaitFrames(2);
    EXPECT_EQ(LastText("options", "difficulty_value"), "=options_normal");
    Step("Down", "options");
    Enter("options", "controls");
    Show("options", "controls");
    Step("Down", "options", 4);
    Enter("options", "bind5");
    Press("f", "options", "key_assign\tF,false");
    // Escape while the row waits for its key cancels: fire stays on F.
    Enter("options", "bind5");
    Press("Escape", "options", "key_assign\tEsc,false");
    Press("Escape", "options", "standart_action\tescape,1");
    ASSERT_TRUE(m_game.WaitFor("options", "screen\toptions,", 2));
    Leave("options");
}

void GameTest::Quit()
{
    Enter("menu", "exit");
    EXPECT_EQ(m_game.WaitExit(60), 0) << "the game did not end by itself with status 0";
}

void GameTest::QuickTaps()
{
    // Down leads to "menu_up", Up to "menu_down"; each tap waits for the
    // last one's, as a person taps on what the screen shows. (A release and
    // the next press of the key within 2 ms of each other would be taken
    // for a key's own repeat by the X event reader: each tap goes out
    // whole, so a stalled test cannot part its press from its release.)
    for (int i = 0; i < 20; ++i) {
        const bool down = i < 10;
        const std::string command = down ? "menu_up" : "menu_down";
        const int before = m_game.Count("menu", command);
        m_game.QuickTap(down ? "Down" : "Up");
        ASSERT_TRUE(m_game.WaitFor("menu", command, before + 1, 30))
            << "tap " << i + 1 << " of 20 (" << (down ? "Down" : "Up") << ") did nothing";
    }
    m_game.WaitFrames(3);
    kvx::Picture menu;
    ASSERT_TRUE(m_game.Shot("e2e_menu_taps.png", menu));
    const int lit = MenuLit();
    EXPECT_GT(Share(menu, 416, 264 + 64 * lit, 20, 40, kOver[0], kOver[1], kOver[2]), 0.9)
        << kMenuColumn[std::size_t(lit)] << " not highlighted";
}

void GameTest::ClickExit()
{
    // The game's pointer is its own, moved by the mouse's motion summed over
    // a frame: into the top left corner, and a frame later into the dark gap
    // above "exit" (412..612 x 516..564). As a player does, the pointer is
    // then moved by what the picture shows, so that its arrow's drawn tip
    // (its first light pixel) stands on exit's top edge: that lights exit,
    // and the click presses it.
    const int over = m_game.Count("menu", "mouse_button_over\texit");
    m_game.MovePointer(-2000, -2000);
    m_game.WaitFrames(2);
    m_game.MovePointer(512, 507);
    m_game.WaitFrames(3);
    kvx::Picture gap;
    ASSERT_TRUE(m_game.Shot("e2e_pointer_gap.png", gap));
    int tip = -1;
    for (int y = 503; y < 516 && tip < 0; ++y)
        if (LightPixels(gap, 505, y, 30, 1) > 0) tip = y;
    ASSERT_GE(tip, 0) << "no arrow drawn in the gap above exit";
    m_game.MovePointer(0, 516 - tip);
    ASSERT_TRUE(m_game.WaitFor("menu", "mouse_button_over\texit", over + 1, 30))
        << "the arrow's tip on exit's top edge did not reach exit (drawn at row " << tip
        << " for the pointer's 507)";
    m_game.Click();
    ASSERT_TRUE(m_game.WaitFor("menu", "button\texit", 1, 30)) << "the click did not press exit";
    EXPECT_EQ(m_game.WaitExit(60), 0) << "the game did not end by itself with status 0";
}

void GameTest::CheckMenuFiles(int races)
{
    EXPECT_EQ(BoundKey(m_game.Read("Actions.cfg"), "fire"), "F");
    const double music = ConfigValue(m_game.Read("config.cfg"), "musicVolume");
    EXPECT_GT(music, 0.35);
    EXPECT_LT(music, 0.45);
    Save save;
    ASSERT_TRUE(ReadSave(m_game.Read("DATA/Saves/save0.sav"), save));
    // The name box takes capitals only.
    EXPECT_EQ(save.profile, "PILOT7");
    EXPECT_EQ(save.car, "gaz_old");
    EXPECT_EQ(save.races, races);
    EXPECT_EQ(Matching(m_game, "options", "key_assign"),
              (std::vector<std::string>{"key_assign\tF,false", "key_assign\tEsc,false"}));
    // The first key the profile screen took once shown (its script runs from
    // the start, and hears the keys of the screens before it too).
    const std::vector<std::string> profile = m_game.Commands("profile");
    const auto shown = std::find_if(profile.begin(), profile.end(),
                                    [](const std::string& c) { return c.rfind("screen\tprofile,", 0) == 0; });
    const auto key = std::find_if(shown, profile.end(), [](const std::string& c) { return c.rfind("key\t", 0) == 0; });
    EXPECT_EQ(key != profile.end() ? *key : "(none)", "key\t80");
    const std::vector<std::string> menuButtons{"button\toptions", "button\tprofile", "button\tshop"};
    const std::vector<std::string> pressed = Matching(m_game, "menu", "button\t");
    EXPECT_EQ(std::vector<std::string>(pressed.begin(), pressed.begin() + std::min<std::size_t>(3, pressed.size())),
              menuButtons);
    EXPECT_EQ(pressed.back(), "button\texit");
    EXPECT_EQ(m_game.Count("menu", "video_end"), 1);
}

void GameTest::CheckClean()
{
    for (const std::string& line : m_game.Failures()) ADD_FAILURE() << line;
}

void GameTest::EnterLevel(bool holdThrottle, bool click, bool readCaptions)
{
    // W held since before the level: the car and the letterbox, which were
    // not there to hear it go down, take it as pressed.
    if (holdThrottle) m_game.Key("w", true);
    Enter("menu", "start");
    ASSERT_TRUE(m_game.WaitFor("stripes", "set_active\ttrue", 1, 120)) << "no intro shot";
    ASSERT_TRUE(m_game.WaitFor("stripes", "set_text\tmission1", 1, 60));
    m_game.WaitFrames(3);
    kvx::Picture intro;
    ASSERT_TRUE(m_game.Shot("e2e_level.png", intro));
    // Both letterbox bars are black across the window.
    EXPECT_GT(Share(intro, 0, 0, 1024, 70, 0, 0, 0), 0.98);
    EXPECT_GT(Share(intro, 0, 698, 1024, 70, 0, 0, 0), 0.9);
    EXPECT_LT(Share(intro, 0, 300, 1024, 100, 0, 0, 0), 0.9) << "nothing between the bars";

    if (holdThrottle) {
        // W is still down: the last shot goes on as soon as its time is up,
        // without W let go or another key pressed; the car stood through
        // every shot, W or not.
        const int shown = m_game.Count("game_interface", "set_active\ttrue");
        ASSERT_TRUE(m_game.WaitFor("stripes", "key_action\tforward,1", 1, 30)) << "W did not reach the letterbox";
        EXPECT_GE(m_game.Count("jeep", "key_action\tforward,1"), 1) << "W did not reach the car";
        ASSERT_TRUE(m_game.WaitFor("game_interface", "set_active\ttrue", shown + 1, 120))
            << "the last shot waits with W held";
        EXPECT_EQ(m_game.Count("stripes", "key_action\tforward,0"), 0) << "W was let go";
        const std::vector<CarFrame> frames = CarFrames();
        const CarFrame* first = nullptr;
        int shots = 0;
        for (const CarFrame& frame : frames) {
            if (frame.mission != frames.back().mission || !frame.shot) continue;
            if (!first) first = &frame;
            ++shots;
            EXPECT_LT(std::hypot(frame.x - first->x, frame.y - first->y), 0.5)
                << "the car moved during the shots, to " << frame.x << ", " << frame.y;
        }
        EXPECT_GT(shots, 10) << "too few frames of the shots";
        return;
    }

    if (readCaptions) {
        ASSERT_TRUE(m_game.WaitUntil([&] { return LastText("stripes", "hint") == "=press_key"; }, 120))
            << "the letterbox never said that a key goes on";
        const double hinted = m_game.LevelSeconds();
        const int frames = m_game.Frames();
        ASSERT_TRUE(m_game.WaitUntil(
            [&] { return m_game.LevelSeconds() > hinted + 5.0 && m_game.Frames() > frames + 50; }, 120));
    }
    // The last intro shot waits for a key; a key pressed during an earlier
    // shot is spent when that shot ends, so press again, as a player would.
    // A click is the letterbox's clear button's, on its release.
    bool playing = false;
    for (int i = 0; i < 30 && !playing; ++i) {
        if (click) {
            // The click reaches the letterbox, unless play began before it
            // came (a click during an earlier shot lets the last one go).
            const int clicks = m_game.Count("stripes", "button\tgo_on");
            m_game.Click();
            ASSERT_TRUE(m_game.WaitUntil(
                [&] {
                    return m_game.Count("stripes", "button\tgo_on") > clicks ||
                           m_game.Count("game_interface", "set_active\ttrue") > 0;
                },
                30))
                << "the left button's click did not reach the letterbox";
        } else {
            Press("space", "stripes", "any_key");
        }
        playing = m_game.WaitForWithinFrames("game_interface", "set_active\ttrue", 1, kShotFrames);
    }
    ASSERT_TRUE(playing) << "play did not begin";
    if (click) {
        EXPECT_GE(m_game.Count("stripes", "button\tgo_on"), 1) << "no click reached the letterbox";
    }
}

void GameTest::ClickInPlay()
{
    const char* const menus[] = {"menu", "options", "profile", "shop", "results"};
    std::map<std::string, std::vector<std::string>> before;
    for (const char* script : menus) before[script] = m_game.Commands(script);
    // Where the main menu's "start" stands (412..612 x 260..308), the button
    // the menu left highlighted as it started the mission.
    m_game.MovePointer(-2000, -2000);
    m_game.WaitFrames(2);
    m_game.MovePointer(512, 284);
    m_game.WaitFrames(2);
    for (int i = 0; i < 3; ++i) {
        m_game.Click();
        m_game.WaitFrames(3);
    }
    // What a menu's script took since: no button of its screen. (A window
    // that the pointer left highlighted on a screen still tells of clicks,
    // and no menu script acts on that.)
    for (const char* script : menus) {
        const std::vector<std::string> now = m_game.Commands(script);
        for (std::size_t i = before[script].size(); i < now.size(); ++i)
            EXPECT_NE(now[i].rfind("button\t", 0), 0u)
                << "a click in play pressed a button of the hidden " << script << " screen: " << now[i];
    }
}

// To win, the driver drives from the start of play on, with the player's
// keys ("fight": firing all the way); otherwise W is held from the start
// of the level, with A for a while after the intro, and the car stands.
void GameTest::PlayMission(const std::string& mode)
{
    const bool driver = mode == "win" || mode == "fight";
    // The message the closing shot must show is asked for before play: the
    // HUD's stand-in posts it near the end of the checkpoint's last second,
    // which a busy machine's long frames can bring on before the pictures
    // of the drive are taken.
    if (mode == "timeout") std::ofstream(m_game.Game() / "e2e" / "closing_message") << kClosingMessage << "\n";
    EnterLevel(!driver);
    if (HasFatalFailure()) return;
    // The car stands at the start, seen from behind and above.
    m_game.WaitFrames(5);
    kvx::Picture view;
    ASSERT_TRUE(m_game.Shot("e2e_play.png", view));
    EXPECT_EQ(WrongWayUp(view), "") << "standing";
    if (driver) std::ofstream(m_game.Game() / "e2e" / "autopilot") << mode << "\n";
    // Two and a half seconds of play, short of the first checkpoint,
    // whose shot would take the view, and two pictures at least (a loaded
    // machine's frames may each be longer than a second): the chase view
    // never turns over. The picture kept is the last one, the wrong one if
    // any.
    const double start = m_game.LevelSeconds();
    const std::size_t steered = CarFrames().size();
    if (!driver) m_game.Key("a", true);
    int pictures = 0;
    std::string wrong;
    // A blast at the car may hide much of a picture for a few frames (a
    // fighter killed just ahead): such a picture tells nothing of the view's
    // way up and is passed over.
    while (wrong.empty() && (m_game.LevelSeconds() < start + 2.5 || pictures < 2) && m_game.WaitFrames(2) &&
           m_game.Shot("e2e_drive.png", view)) {
        if (RowsShare(view, 0, view.height, IsFire) > 0.05) continue;
        ++pictures;
        wrong = WrongWayUp(view);
    }
    const double driven = m_game.LevelSeconds() - start;
    if (!driver) {
        // W held from the start drives the car once play begins, and A held
        // turns it to the left of the picture: the level's view is
        // left-handed, so its forward turns clockwise about the level's z.
        // The turn is summed frame by frame (it may go past half a turn).
        // A slow machine's world runs slower than its clocks: the keys stay
        // down until the car has gone far enough, or for a minute at most.
        double moved = 0.0, turn = 0.0;
        const auto measure = [&] {
            const std::vector<CarFrame> frames = CarFrames();
            if (frames.size() < steered + 2) return false;
            turn = 0.0;
            for (std::size_t i = steered + 1; i < frames.size(); ++i) {
                const CarFrame &a = frames[i - 1], &b = frames[i];
                turn += std::atan2(a.forwardX * b.forwardY - a.forwardY * b.forwardX,
                                   a.forwardX * b.forwardX + a.forwardY * b.forwardY);
            }
            moved = std::hypot(frames.back().x - frames[steered].x, frames.back().y - frames[steered].y);
            return moved > 3.0 && turn < -0.2;
        };
        m_game.WaitUntil(measure, 60);
        m_game.Key("a", false);
        m_game.Key("w", false);
        EXPECT_GT(moved, 3.0) << "the car did not drive";
        EXPECT_LT(turn, -0.2) << "the car did not turn left with A held";
    }
    EXPECT_EQ(wrong, "") << "driving, after " << driven << " s";
    // A sanitized build on a loaded machine draws few frames in that time.
    if (wrong.empty()) {
        EXPECT_GE(pictures, 2) << "too few pictures of the drive";
    }
    m_game.WaitFrames(2);
    m_game.Hold("f", 20);
    // The fight keeps to the machine gun.
    if (mode != "fight") Press("e", "jeep", "key_action\tnext_weapon,1");
    m_game.WaitFrames(3);
    kvx::Picture hud, later;
    ASSERT_TRUE(m_game.Shot("e2e_hud.png", hud));
    // The first weapon slot (empty, machine gun on or off, launcher), in
    // the lower right corner, and the armour cross of the HUD (its upright
    // arm).
    EXPECT_GT(Share(hud, 716, 708, 88, 40, 90, 90, 90) + Share(hud, 716, 708, 88, 40, 60, 200, 60) +
                  Share(hud, 716, 708, 88, 40, 30, 90, 30) + Share(hud, 716, 708, 88, 40, 230, 140, 30),
              0.5);
    EXPECT_GT(Share(hud, 49, 24, 8, 24, 240, 240, 240), 0.5);
    EXPECT_EQ(WrongWayUp(hud), "");
    EXPECT_TRUE(m_game.WaitUntil([&] { return m_game.Shot("e2e_hud.png", later) && later.rgb != hud.rgb; }, 30))
        << "the frames do not advance";

    if (mode == "timeout") CheckClosingShot();

    // The sanitized build draws few frames, and the physics world steps
    // at most a twentieth of a second a frame: its drive is slow.
    ASSERT_TRUE(m_game.WaitFor("main", "player_exit", 1, 300)) << "the mission did not end";
    Show("results", "results");
    m_game.WaitFrames(5);
    kvx::Picture end;
    ASSERT_TRUE(m_game.Shot("e2e_end.png", end));
    // The result's text stands over the panel: glyph pixels lighter than it.
    EXPECT_GT(LightPixels(end, 300, 150, 424, 50), 50) << "no result text";
}

// A message is up as the closing shot starts (the HUD's stand-in posts it
// near the end of the checkpoint's last second): the HUD is not drawn
// while the shot plays, and the message stands in the letterbox's top bar.
void GameTest::CheckClosingShot()
{
    const std::string message = kClosingMessage;
    ASSERT_TRUE(m_game.WaitFor("stripes", "set_text\tmission_failed", 1, 300)) << "no closing shot";
    ASSERT_TRUE(m_game.WaitForWithinFrames("stripes", "message\t" + message, 1, 100))
        << "the message did not reach the bars within 100 frames of the closing shot";
    // The message stays in the top bar for the rest of its three seconds of
    // game time, however long the frames: pictures are taken until one shows
    // the bar with the message in it (light glyphs on the black) or the bars
    // have let it go.
    // The picture is taken once the game has drawn a frame since the text
    // was set, with the game held still meanwhile: on a busy machine a
    // picture can take longer than the message stays.
    kvx::Picture closing;
    bool set = false, seen = false;
    int drawn = 0;
    m_game.WaitUntil(
        [&] {
            const bool up = LastText("stripes", "message") == message;
            if (up && !set) drawn = m_game.Frames() + 2;
            set = set || up;
            if (!up) return set;
            if (m_game.Frames() < drawn || !m_game.StillShot("e2e_closing.png", closing)) return false;
            seen = Share(closing, 0, 0, 1024, 70, 0, 0, 0) > 0.9 && LightPixels(closing, 350, 4, 350, 36) > 30;
            return seen;
        },
        60);
    EXPECT_TRUE(seen) << "no message in the top bar while the bars showed it";
    ASSERT_TRUE(m_game.WaitFor("main", "player_exit", 1, 300)) << "the mission did not end";
    EXPECT_EQ(m_game.Count("game_interface", "show_message\t" + message), 1);
    EXPECT_EQ(m_game.Read("e2e/hud_in_shot.log"), "") << "the HUD was drawn while a shot played";
}

void GameTest::CheckMissionLogs(bool won, const std::string& profile, const std::string& save)
{
    EXPECT_GE(m_game.Count("jeep", "key_action\tforward,1"), 1);
    EXPECT_GE(m_game.Count("jeep", "key_action\tforward,0"), 1);
    EXPECT_GE(m_game.Count("jeep", "key_action\tfire,1"), 1);
    EXPECT_GE(m_game.Count("gamemenu", "set_money"), 1);
    EXPECT_GE(m_game.Count("gamemenu", "init_game_interface"), 1);
    EXPECT_GE(m_game.Count("game_interface", "time"), 1);
    EXPECT_GE(m_game.Count("stripes", "any_key"), 1);
    if (!won) {
        EXPECT_GE(m_game.Count("stripes", "set_text\tmission_failed"), 1);
    }
    EXPECT_EQ(Matching(m_game, "results", "show_results"),
              std::vector<std::string>{won ? "show_results\t1" : "show_results\t0"});
    // The results said why a lost mission was lost and what the mission
    // paid: a won one at least its 500.
    EXPECT_EQ(LastText("results", "cause"), won ? " " : "=res_timeout");
    const std::string money = LastText("results", "money"), points = LastText("results", "points");
    ASSERT_FALSE(money.empty());
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(money[0], '+') << money;
    EXPECT_EQ(points[0], '+') << points;
    if (won) {
        EXPECT_GE(std::atoi(money.c_str() + 1), 500) << money;
        EXPECT_GE(std::atoi(points.c_str() + 1), 500) << points;
    }
    // The intro's last shot said that a key goes on.
    EXPECT_NE(m_game.Read("e2e/stripes.texts").find("hint\t=press_key\n"), std::string::npos);

    Save saved;
    ASSERT_TRUE(ReadSave(m_game.Read("DATA/Saves/" + save), saved));
    EXPECT_EQ(saved.profile, profile);
    EXPECT_EQ(saved.races, won ? 2 : 1);

    std::string scores = m_game.Read("Data/scores.dat");
    if (!won) {
        EXPECT_EQ(scores, "") << "a lost mission wrote the best times";
        return;
    }
    ASSERT_GT(scores.size(), 8u);
    UnscrambleBuffer(reinterpret_cast<BYTE*>(scores.data()), scores.size());
    std::int32_t table = -1, length = 0;
    std::memcpy(&table, scores.data(), 4);
    std::memcpy(&length, scores.data() + 4, 4);
    EXPECT_EQ(table, 0);
    ASSERT_GE(length, 0);
    EXPECT_EQ(scores.substr(8, std::size_t(length)), profile);
    // The record holds the time the mission took: more than nothing, and
    // no more than the level ran.
    ASSERT_GE(scores.size(), 20u + std::size_t(length));
    std::int32_t time[3] = {};
    std::memcpy(time, scores.data() + 8 + length, sizeof time);
    const double seconds = time[0] * 60.0 + time[1] + time[2] / 100.0;
    EXPECT_GT(seconds, 0.5) << "the record reads " << time[0] << ":" << time[1] << ":" << time[2];
    EXPECT_LT(seconds, m_game.LevelSeconds() + 1.0);
}

// "again" is the button below "menu"; each play begins with the HUD shown.
void GameTest::PlayAgain()
{
    const int shown = m_game.Count("game_interface", "set_active\ttrue");
    // "Снова" stands left of "В меню", where the keys start.
    Step("Left", "results");
    Enter("results", "again");
    bool playing = false;
    for (int i = 0; i < 60 && !playing; ++i) {
        Press("space", "stripes", "any_key");
        playing = m_game.WaitForWithinFrames("game_interface", "set_active\ttrue", shown + 1, kShotFrames);
    }
    ASSERT_TRUE(playing) << "play did not begin again";
}

void GameTest::RestartToMainMenu()
{
    const int menus = m_game.Count("menu", "screen\tmainmenu,");
    ASSERT_EQ(m_game.Restart(), "");
    ASSERT_EQ(m_game.PassLauncher(), "") << m_game.Output();
    ASSERT_TRUE(m_game.WaitFor("menu", "screen\tmainmenu,", menus + 1, 90)) << "the intro did not end";
    m_game.WaitFrames(5);
}

void GameTest::OpenProfiles()
{
    const int shown = m_game.Count("profile", "screen\tprofile,");
    Enter("menu", "profile");
    ASSERT_TRUE(m_game.WaitFor("profile", "screen\tprofile,", shown + 1));
    m_game.WaitFrames(3);
}

void GameTest::NewProfile()
{
    OpenProfiles();
    m_game.Type("Pilot7");
    ASSERT_TRUE(m_game.WaitFor("profile", "key\t55"));
    Enter("profile", "create");
    Leave("profile");
}

void GameTest::CreateProfile(const std::string& name, const std::string& message, bool burst)
{
    const int keys = m_game.Count("profile", "key\t");
    if (burst) {
        const int created = m_game.Count("profile", "button\tcreate");
        m_game.TypeBurst(name, true);
        ASSERT_TRUE(m_game.WaitFor("profile", "button\tcreate", created + 1, 30)) << "Enter did not press create";
    } else {
        m_game.Type(name);
        ASSERT_TRUE(m_game.WaitFor("profile", "key\t", keys + int(name.size())));
        Enter("profile", "create");
    }
    m_game.WaitFrames(3);
    EXPECT_EQ(LastText("profile", "message"), "=" + message) << name;
}

// Below "create" and "save" come the slots' rows, each its load button
// and then its delete button.
void GameTest::LoadSlot(int slot, int from)
{
    Step("Down", "profile", from == 0 ? slot + 1 : slot - from);
    Enter("profile", "load" + std::to_string(slot));
    m_game.WaitFrames(3);
}

void GameTest::PauseAndLeave(const std::string& picture)
{
    const std::map<int, std::vector<double>> before = Clocks();
    ASSERT_FALSE(before.empty()) << "no mission runs";
    const int mission = before.rbegin()->first;
    const int results = m_game.Count("results", "show_results");
    Press("Escape", "game_interface", "standart_action\tescape,1");
    m_game.WaitFrames(5);
    const double paused = Clocks()[mission].back();
    m_game.WaitFrames(10);
    EXPECT_EQ(Clocks()[mission].back(), paused);
    for (double dt : LastFrameTimes(8)) EXPECT_EQ(dt, 0.0) << "the game runs on while paused";
    EXPECT_EQ(LastText("game_interface", "pause"), "=pause_title");
    kvx::Picture pause;
    if (!picture.empty()) {
        ASSERT_TRUE(m_game.Shot(picture, pause));
        // Both lines stand in white over their dark backing, not under it.
        EXPECT_GT(Share(pause, 492, 348, 56, 20, 235, 235, 235), 0.04) << "the pause's title does not read";
        EXPECT_GT(Share(pause, 290, 385, 460, 28, 235, 235, 235), 0.01) << "the pause's keys do not read";
    }
    const int menus = m_game.Count("menu", "screen\tmainmenu,");
    const int left = m_game.Count("main", "leave_game");
    Press("Return", "game_interface", "standart_action\tenter,0");
    ASSERT_TRUE(m_game.WaitFor("main", "leave_game", left + 1));
    ASSERT_TRUE(m_game.WaitFor("menu", "screen\tmainmenu,", menus + 1, 30)) << "not back in the main menu";
    m_game.WaitFrames(5);
    EXPECT_GT(LastFrameTimes(1).front(), 0.0) << "the time stands still after the pause";
    EXPECT_EQ(m_game.Count("results", "show_results"), results) << "the mission left shows results";
}

std::string GameTest::LastText(const std::string& script, const std::string& element)
{
    std::stringstream lines(m_game.Read("e2e/" + script + ".texts"));
    std::string last;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(element + "\t", 0) == 0) last = line.substr(element.size() + 1);
    return last;
}

std::map<int, std::vector<double>> GameTest::Clocks()
{
    std::map<int, std::vector<double>> clocks;
    std::stringstream lines(m_game.Read("e2e/clock.log"));
    int mission = 0;
    double clock = 0;
    while (lines >> mission >> clock) clocks[mission].push_back(clock);
    return clocks;
}

std::vector<GameTest::CarFrame> GameTest::CarFrames()
{
    std::vector<CarFrame> frames;
    std::stringstream lines(m_game.Read("e2e/car.log"));
    for (CarFrame frame; lines >> frame.mission >> frame.shot >> frame.x >> frame.y >> frame.forwardX >>
                         frame.forwardY;)
        frames.push_back(frame);
    return frames;
}

std::vector<double> GameTest::LastFrameTimes(std::size_t count)
{
    std::vector<double> times;
    std::stringstream lines(m_game.Read("e2e/frames.log"));
    for (std::string state, dt; lines >> state >> dt;) times.push_back(std::atof(dt.c_str()));
    if (times.size() > count) times.erase(times.begin(), times.end() - std::ptrdiff_t(count));
    return times;
}

} // namespace kve2e
