/*
 * Implements the helpers declared in TestSupport.h and the test programs' entry point. Each scoped
 * helper records the state it changes in its constructor and puts it back in its destructor: the
 * working folder, the soft file-size limit and the SIGXFSZ handler, the thread's effective
 * capabilities, a folder's mode, or a forked child that is killed and reaped. UnlistedFolder
 * builds on PermissionBitsHold, which it holds in an optional so that it can release the
 * capabilities before it puts the folder's mode back. The remaining functions are stateless: file
 * reading, copying the demo's data, the WCAG colour formulas and the CI check. main sets the
 * headless driver variables before Google Test starts.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kvtest {

fs::path DataDir()
{
    return fs::path(KV_TEST_DATA_DIR);
}

TempDir::TempDir()
{
    std::random_device rd;
    // Each attempt picks a random name, and create_directory returns false when that name already
    // exists, so a clash only costs another try; after 100 clashes the constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("kvtest-" + std::to_string(rd()));
        if (fs::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when the folder cannot be
    // removed.
    fs::remove_all(m_path, ec);
}

void TempDir::Write(const std::string& relative, const std::string& bytes) const
{
    fs::path target = m_path / relative;
    // A relative name such as "Data/Sounds/t.wav" gets its folders made first, so callers never
    // create them.
    fs::create_directories(target.parent_path());
    // trunc replaces any earlier file of that name, which lets a test rewrite the same file once
    // per case.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + target.string());
}

// The previous folder is read in the initialiser, before the change, so the destructor can return
// to it.
ScopedChdir::ScopedChdir(const fs::path& dir) : m_previous(fs::current_path())
{
    fs::current_path(dir);
}

ScopedChdir::~ScopedChdir()
{
    std::error_code ec;
    fs::current_path(m_previous, ec);
}

std::string ReadWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CopyDemoWithLoggingScripts(const fs::path& data, const fs::path& objects)
{
    const fs::path demoScripts = DataDir() / "../../demo/Data/Scripts";
    // The whole demo data folder is copied first, and then its Scripts folder is swapped for the
    // level tests' scripts.
    fs::copy(DataDir() / "../../demo/Data", data, fs::copy_options::recursive);
    fs::remove_all(data / "Scripts");
    fs::copy(DataDir() / "levels/scripts/data/scripts", data / "Scripts", fs::copy_options::recursive);
    // The list is opened in append mode, and the leading newline keeps the first added entry off a
    // last line that may have no newline.
    std::ofstream list(data / "Scripts/list.dat", std::ios::app);
    list << "\n";
    for (const char* name : DEMO_OBJECT_SCRIPTS) {
        const std::string file = std::string(name) + ".lua";
        // When `objects` is given, that one file is copied under each object's name, so every
        // object runs the same script.
        fs::copy_file(objects.empty() ? demoScripts / file : objects, data / "Scripts" / file);
        list << name << " t_level\n";
    }
    // The code the demo's object scripts share.
    if (objects.empty())
        for (const char* shared : {"fighter.lua", "bodies.lua", "crate.lua"})
            fs::copy_file(demoScripts / shared, data / "Scripts" / shared);
}

double RelativeLuminance(int r, int g, int b)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        // sRGB channel linearisation: 0 gives 0, 255 gives 1, and values at or below 0.04045
        // (about 10 of 255) use the linear segment.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white (255, 255, 255) gives 1.0 and black gives 0.
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

double ContrastRatio(double a, double b)
{
    // The argument order does not matter. White against black gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool UnderCi()
{
    const char* ci = std::getenv("CI");
    // An empty value counts as not CI, and only the exact lower-case "false" turns CI off.
    return ci != nullptr && *ci != '\0' && std::strcmp(ci, "false") != 0;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process. The old handler is kept for the destructor.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    m_current = limit.rlim_cur;
    m_maximum = limit.rlim_max;
    // Only the soft limit changes. The hard limit is written back unchanged.
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    const rlimit old{rlim_t(m_current), rlim_t(m_maximum)};
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, m_oldHandler);
}

namespace {

// The thread's capability sets through the system calls themselves: the
// library that wraps them is not needed for two bits.
bool Capabilities(__user_cap_data_struct (&data)[2], bool set)
{
    // Version 3 of the interface takes two data structures, covering capability bits 0 to 63,
    // which is why the callers pass an array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

} // namespace

PermissionBitsHold::PermissionBitsHold()
{
    __user_cap_data_struct data[2]{};
    if (!Capabilities(data, false)) return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    // Both DAC capabilities are numbered below 32, so they live in the first structure. Only the
    // effective set changes, so the destructor can raise them again from the permitted set.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    Capabilities(data, true);
}

PermissionBitsHold::~PermissionBitsHold()
{
    __user_cap_data_struct data[2]{};
    if (!Capabilities(data, false)) return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    Capabilities(data, true);
}

UnlistedFolder::UnlistedFolder(const std::filesystem::path& folder)
    : m_folder(folder), m_mode(std::filesystem::status(folder).permissions())
{
    // Mode 0311 gives the owner write and search and everyone else search only; nobody may list
    // the folder.
    std::filesystem::permissions(folder, std::filesystem::perms(0311),
                                 std::filesystem::perm_options::replace);
    // The capabilities are dropped only after the mode change and, in the destructor, restored
    // before the mode is put back.
    m_bits.emplace();
}

UnlistedFolder::~UnlistedFolder()
{
    m_bits.reset();
    std::error_code ignored;
    std::filesystem::permissions(m_folder, m_mode, std::filesystem::perm_options::replace, ignored);
}

ChildProcess::ChildProcess(bool running)
{
    // In the child fork returns 0. A running child waits in pause until the SIGKILL from End, and
    // _exit skips the exit handlers and buffers it shares with the test process.
    m_pid = fork();
    if (m_pid == 0) {
        if (running) pause();
        _exit(0);
    }
    // A non-running child is killed and reaped at once, so its pid names no live process.
    if (!running) End();
}

ChildProcess::~ChildProcess() { End(); }

void ChildProcess::End()
{
    // The guard makes a second End harmless and skips a failed fork, whose pid is -1.
    if (m_ended || m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    // waitpid reaps the child, so no zombie keeps the pid in use.
    waitpid(m_pid, nullptr, 0);
    m_ended = true;
}

} // namespace kvtest

// Every test program starts here: the tests run headless, with no display
// and no sound card, whoever starts them.
int main(int argc, char** argv)
{
    // An overwrite argument of 0 keeps any value the caller has already set.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
