// Helpers shared by the test programs.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace kvtest {

// The fixture folder tests/data of the source tree.
std::filesystem::path DataDir();

// A fresh, empty folder that is removed with everything in it at the end of
// the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Writes a file below the folder, creating its folders.
    void Write(const std::string& relative, const std::string& bytes) const;

private:
    std::filesystem::path m_path;
};

// Makes a folder the working directory for the scope (the engine opens every
// file relative to it) and restores the previous one afterwards.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::filesystem::path& dir);
    ~ScopedChdir();
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

private:
    std::filesystem::path m_previous;
};

std::string ReadWholeFile(const std::filesystem::path& path);

// Whether the tests run in CI: CI set and not "false", as the test scripts
// and the build read it. There a missing tool fails a test that skips
// elsewhere.
bool UnderCi();

// WCAG's relative luminance of an sRGB colour (channels 0 to 255), 0 to 1,
// and the contrast ratio of two luminances, 1 to 21 (text reads at 4.5).
double RelativeLuminance(int r, int g, int b);
double ContrastRatio(double a, double b);

// Copies the bundled demo's data folder to `data` with the level tests'
// logging scripts in place of its own. The level's scripted objects, the
// fighters and the crates, get the script file `objects` each, or, when it
// is empty, the demo's own scripts for them.
void CopyDemoWithLoggingScripts(const std::filesystem::path& data, const std::filesystem::path& objects = {});

// The level scripts of the demo level's own objects: its two fighters and
// its three crates.
inline constexpr const char* DEMO_OBJECT_SCRIPTS[] = {"fighter1", "fighter2", "crate_a", "crate_b",
                                                      "crate_c"};

// Little-endian values spelt out by hand, for fixtures that must not share a
// writer's reading of a format.
inline std::string Le32(std::uint32_t value)
{
    return {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

inline std::string LeFloat(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Le32(bits);
}

// Lets the process write no file beyond a size for the scope, so that a write
// fails part way through as it does on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t m_current = 0, m_maximum = 0;
    void (*m_oldHandler)(int) = nullptr;
};

// Holds this thread to the permission bits of files and folders for the
// scope, as they hold a player's game: a process run as root keeps them
// only without its right to override them (CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH, dropped from the thread's effective set and taken
// back at the end). A folder at mode 0311 can then be searched and written,
// but not listed, whoever runs the tests.
class PermissionBitsHold {
public:
    PermissionBitsHold();
    ~PermissionBitsHold();
    PermissionBitsHold(const PermissionBitsHold&) = delete;
    PermissionBitsHold& operator=(const PermissionBitsHold&) = delete;

private:
    std::uint32_t m_effective[2] = {0, 0};
};

// A folder that can be searched and written but not listed for the scope
// (mode 0311, with this thread held to the permission bits), its mode put
// back at the end.
class UnlistedFolder {
public:
    explicit UnlistedFolder(const std::filesystem::path& folder);
    ~UnlistedFolder();
    UnlistedFolder(const UnlistedFolder&) = delete;
    UnlistedFolder& operator=(const UnlistedFolder&) = delete;

private:
    std::filesystem::path m_folder;
    std::filesystem::perms m_mode;
    std::optional<PermissionBitsHold> m_bits;
};

// A process of the test's own, for what tells a process that runs from one
// that is gone: one that runs (paused) until End, or, made with running
// false, one that has ended and been reaped, so that no process holds its
// number.
class ChildProcess {
public:
    explicit ChildProcess(bool running);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    int Pid() const { return m_pid; }
    void End();

private:
    int m_pid = -1;
    bool m_ended = false;
};

} // namespace kvtest
