#include "Platform/System/FileSystem.h"
#include "Platform/System/KeptFile.h"

#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <functional>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kvtest::FileSizeLimit;
using kvtest::ScopedChdir;
using kvtest::TempDir;

namespace {

std::vector<std::string> Parts(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

std::vector<std::string> Names(const std::vector<plat::DirectoryEntry>& entries)
{
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name + (e.directory ? "/" : ""));
    return names;
}

// The names in a folder on disk, in byte order.
std::vector<std::string> FolderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(FileSystem, SplitDataPathRefusesPathsLeavingTheGameFolder)
{
    const char* refused[] = {"",          "/etc/passwd", "\\Windows\\win.ini", "\\\\server\\share\\x",
                             "C:\\x.dat", "c:x.dat",     "..\\x.dat",          "data\\..\\..\\x.dat",
                             "data/../../x", ".",        "data\\..",            "\\"};
    for (const char* path : refused)
        EXPECT_FALSE(plat::SplitDataPath(path).has_value()) << path;
    EXPECT_FALSE(plat::SplitDataPath(std::string("data\\a\0b", 9)).has_value());
}

TEST(FileSystem, SplitDataPathNormalisesSeparatorsAndDots)
{
    struct Case {
        const char* path;
        std::vector<std::string> parts;
    } cases[] = {
        {"Data\\weapons.dat", Parts({"Data", "weapons.dat"})},
        {"data/effects/bloom.fx", Parts({"data", "effects", "bloom.fx"})},
        {"Data\\\\Textures//./noise.tga", Parts({"Data", "Textures", "noise.tga"})},
        {"data\\..\\Data\\x", Parts({"Data", "x"})},
        {"./config.cfg", Parts({"config.cfg"})},
        {"DATA\\Saves\\", Parts({"DATA", "Saves"})},
    };
    for (const Case& c : cases) {
        auto parts = plat::SplitDataPath(c.path);
        ASSERT_TRUE(parts.has_value()) << c.path;
        EXPECT_EQ(*parts, c.parts) << c.path;
    }
}

TEST(FileSystem, ResolvesEachComponentIgnoringCaseWithEitherSeparator)
{
    TempDir dir;
    dir.Write("Data/Effects/bloom.fx", "x");
    dir.Write("Data/TEXTUREs/noise.tga", "x");
    ScopedChdir cd(dir.Path());
    struct Case {
        const char* path;
        const char* native;
    } cases[] = {
        {"data\\effects\\bloom.fx", "Data/Effects/bloom.fx"},
        {"data/effects/BLOOM.FX", "Data/Effects/bloom.fx"},
        {"DATA\\Effects/bloom.fx", "Data/Effects/bloom.fx"},
        {"data\\textures\\noise.tga", "Data/TEXTUREs/noise.tga"},
        {"Data\\Effects", "Data/Effects"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::ResolvePath(c.path).value_or("<missing>"), c.native) << c.path;
    EXPECT_FALSE(plat::ResolvePath("data\\effects\\missing.fx"));
    EXPECT_FALSE(plat::ResolvePath("data\\effects\\bloom.fx\\deeper"));
    EXPECT_FALSE(plat::ResolvePath("..\\" + dir.Path().filename().string() + "\\Data\\Effects\\bloom.fx"));
}

TEST(FileSystem, ExactSpellingWinsWhenNamesDifferOnlyInCase)
{
    TempDir dir;
    dir.Write("data/a.txt", "lower");
    dir.Write("Data/b.txt", "upper");
    ScopedChdir cd(dir.Path());
    EXPECT_EQ(plat::ResolvePath("data\\a.txt").value_or(""), "data/a.txt");
    EXPECT_EQ(plat::ResolvePath("Data\\b.txt").value_or(""), "Data/b.txt");
    // Neither spelling: the first name in byte order ("Data" < "data").
    EXPECT_EQ(plat::ResolvePath("DATA\\b.txt").value_or(""), "Data/b.txt");
}

TEST(FileSystem, SeesFilesMadeAfterTheFolderWasListed)
{
    TempDir dir;
    dir.Write("Data/one.txt", "1");
    ScopedChdir cd(dir.Path());
    ASSERT_TRUE(plat::ResolvePath("data\\one.txt"));
    EXPECT_FALSE(plat::ResolvePath("data\\two.txt"));
    dir.Write("Data/two.txt", "2");
    EXPECT_TRUE(plat::ResolvePath("data\\two.txt"));
    fs::remove(dir.Path() / "Data/one.txt");
    EXPECT_FALSE(plat::ResolvePath("data\\one.txt"));
}

TEST(FileSystem, CachedListingsDoNotLeakAcrossWorkingDirectories)
{
    TempDir first, second;
    first.Write("Data/only_first.txt", "1");
    second.Write("Data/only_second.txt", "2");
    {
        ScopedChdir cd(first.Path());
        EXPECT_TRUE(plat::ResolvePath("data\\only_first.txt"));
    }
    ScopedChdir cd(second.Path());
    EXPECT_FALSE(plat::ResolvePath("data\\only_first.txt"));
    EXPECT_TRUE(plat::ResolvePath("data\\only_second.txt"));
}

TEST(FileSystem, WritePathUsesTheExistingFolderAndFileWhateverTheCase)
{
    TempDir dir;
    dir.Write("data/saves/old.sav", "x");
    dir.Write("Config.cfg", "x");
    ScopedChdir cd(dir.Path());
    EXPECT_EQ(plat::ResolveWritePath("DATA\\Saves\\save0.sav").value_or(""), "data/saves/save0.sav");
    EXPECT_EQ(plat::ResolveWritePath("DATA\\Saves\\OLD.SAV").value_or(""), "data/saves/old.sav");
    EXPECT_EQ(plat::ResolveWritePath("config.cfg").value_or(""), "Config.cfg");
    EXPECT_EQ(plat::ResolveWritePath("Actions.cfg").value_or(""), "Actions.cfg");
    EXPECT_FALSE(plat::ResolveWritePath("DATA\\Missing\\save0.sav"));
    EXPECT_FALSE(plat::ResolveWritePath("..\\escape.cfg"));
}

TEST(FileSystem, MatchPatternFollowsTheWindowsWildcards)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "game1.dat", true},   {"*.*", "README", true},       {"*.*", ".", true},
        {"*", "..", true},            {"*.dat", "GAME1.DAT", true},  {"*.dat", "game1.data", false},
        {"game?.dat", "game7.dat", true}, {"game?.dat", "game12.dat", false}, {"rock.tga", "Rock.TGA", true},
        {"rock.tga", "rock.tga2", false}, {"*a*b", "xxaxxbxb", true}, {"a*", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::MatchPattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(FileSystem, FindEntriesListsMatchesWithDotEntriesFirst)
{
    TempDir dir;
    dir.Write("Data/game2.dat", "");
    dir.Write("Data/README", "");
    dir.Write("Data/Textures/rock.tga", "");
    ScopedChdir cd(dir.Path());

    auto all = plat::FindEntries("data\\*.*");
    ASSERT_TRUE(all);
    EXPECT_EQ(Names(*all), (std::vector<std::string>{"./", "../", "game2.dat", "README", "Textures/"}));

    auto dats = plat::FindEntries("DATA/*.DAT");
    ASSERT_TRUE(dats);
    EXPECT_EQ(Names(*dats), (std::vector<std::string>{"game2.dat"}));

    // An existence test by exact name, which also finds a folder.
    auto rock = plat::FindEntries("Data\\Textures\\ROCK.tga");
    ASSERT_TRUE(rock);
    EXPECT_EQ(Names(*rock), (std::vector<std::string>{"rock.tga"}));
    auto folder = plat::FindEntries("data\\textures");
    ASSERT_TRUE(folder);
    EXPECT_EQ(Names(*folder), (std::vector<std::string>{"Textures/"}));

    auto none = plat::FindEntries("data\\textures\\*.fx");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(plat::FindEntries("nodata\\*.*"));
    EXPECT_FALSE(plat::FindEntries("\\etc\\*"));
}

TEST(FileSystem, ReadOnlyFileReadsExactRangesOnly)
{
    TempDir dir;
    dir.Write("f.bin", "0123456789");
    dir.Write("sub/x", "");
    plat::ReadOnlyFile file;
    EXPECT_FALSE(file.Open((dir.Path() / "sub").string()));
    EXPECT_FALSE(file.Open((dir.Path() / "missing").string()));
    ASSERT_TRUE(file.Open((dir.Path() / "f.bin").string()));
    EXPECT_EQ(file.Length(), 10);
    char buf[4] = {};
    EXPECT_TRUE(file.ReadAt(6, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_FALSE(file.ReadAt(7, buf, 4));
    EXPECT_FALSE(file.ReadAt(-1, buf, 1));
}

TEST(FileSystem, AtomicWriteReplacesTheFileWhole)
{
    TempDir dir;
    dir.Write("config.cfg", "old contents");
    std::string target = (dir.Path() / "config.cfg").string();
    chmod(target.c_str(), 0640);
    std::string fresh(100000, 'n');
    ASSERT_TRUE(plat::WriteFileAtomically(target, fresh.data(), fresh.size()));
    EXPECT_EQ(kvtest::ReadWholeFile(target), fresh);
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"config.cfg"}));
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    ASSERT_TRUE(plat::WriteFileAtomically(target, nullptr, 0));
    EXPECT_EQ(kvtest::ReadWholeFile(target), "");
}

TEST(FileSystem, FailedAtomicWriteKeepsTheOldFile)
{
    TempDir dir;
    dir.Write("scores.dat", "old scores");
    dir.Write("folder/inside", "");
    std::string target = (dir.Path() / "scores.dat").string();
    std::string big(1 << 20, 'x');
    {
        FileSizeLimit limit(4096);
        EXPECT_FALSE(plat::WriteFileAtomically(target, big.data(), big.size()));
    }
    EXPECT_EQ(kvtest::ReadWholeFile(target), "old scores");
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"folder", "scores.dat"}));

    // A read-only file and a folder are not replaced.
    chmod(target.c_str(), 0444);
    EXPECT_FALSE(plat::WriteFileAtomically(target, "new", 3));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(kvtest::ReadWholeFile(target), "old scores");
    std::string folder = (dir.Path() / "folder").string();
    EXPECT_FALSE(plat::WriteFileAtomically(folder, "new", 3));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(plat::WriteFileAtomically((dir.Path() / "missing/x").string(), "new", 3));
}

// A new copy is the player's as the old file was: its owner and group (a
// game run once as root leaves the player's file the player's), through a
// link too, and its mode. A run that may not give the copy them (a player's
// run over a file root left behind) leaves the file as it is, says so and
// fails, as a full disk does, with nothing left beside it.
TEST(FileSystem, ANewCopyKeepsTheOwnerOfTheFileItReplaces)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file another owner for the test";
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        bool linked;
    };
    const Case cases[] = {
        {"another user and group", nobody, nogroup, false},
        {"another group only", 0, nogroup, false},
        {"through a link", nobody, nogroup, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("Actions.cfg", "old bindings");
        const fs::path file = dir.Path() / "Actions.cfg";
        ASSERT_EQ(chown(file.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        const fs::path written = c.linked ? dir.Path() / "link.cfg" : file;
        if (c.linked) fs::create_symlink("Actions.cfg", written);
        ASSERT_TRUE(plat::WriteFileAtomically(written.string(), "new bindings", 12));
        EXPECT_EQ(kvtest::ReadWholeFile(file), "new bindings");
        struct stat st;
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_TRUE(fs::is_symlink(written) == c.linked);
    }

    // The player's run (nobody) over the file a run as root left: the copy
    // cannot be given to root, and the file stays as it was.
    TempDir dir;
    dir.Write("Actions.cfg", "root's bindings");
    const fs::path file = dir.Path() / "Actions.cfg";
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeEnds[1], STDERR_FILENO);
        if (setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(2);
        errno = 0;
        const bool done = plat::WriteFileAtomically(file.string(), "player's bindings", 17);
        _exit(!done && errno == EPERM ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string told;
    char buffer[512];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) told.append(buffer, std::size_t(got));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with EPERM (2: the child could not become nobody)";
    EXPECT_EQ(kvtest::ReadWholeFile(file), "root's bindings");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"Actions.cfg"}));
    EXPECT_NE(told.find("Actions.cfg belongs to user 0 and group 0"), std::string::npos) << told;
    EXPECT_NE(told.find("it is left as it is"), std::string::npos) << told;
}

// A write goes through a temporary file of its own: a file of the player's
// beside the one written, "<name>.tmp" included, stays byte for byte, in the
// game's folder and beside the file a link leads to, whether the bytes
// change or not; nothing is left beside them.
TEST(FileSystem, AWriteLeavesThePlayersFilesBesideIt)
{
    struct Case {
        const char* what;
        bool linked;
        const char* bytes;
    };
    const Case cases[] = {
        {"in its folder, new bytes", false, "new"},
        {"in its folder, the same bytes", false, "old"},
        {"through a link, new bytes", true, "new"},
        {"through a link, the same bytes", true, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir.Path() / "game");
        const fs::path folder = dir.Path() / (c.linked ? "mine" : "game");
        const std::string name = c.linked ? "my.cfg" : "config.cfg";
        dir.Write(fs::relative(folder / name, dir.Path()).string(), "old");
        dir.Write(fs::relative(folder / (name + ".tmp"), dir.Path()).string(), "the player's own");
        if (c.linked) fs::create_symlink("../mine/my.cfg", dir.Path() / "game/config.cfg");
        ASSERT_TRUE(plat::WriteFileAtomically((dir.Path() / "game/config.cfg").string(), c.bytes, 3));
        EXPECT_EQ(kvtest::ReadWholeFile(folder / name), c.bytes);
        EXPECT_EQ(kvtest::ReadWholeFile(folder / (name + ".tmp")), "the player's own");
        EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{name, name + ".tmp"}));
        if (c.linked) {
            EXPECT_EQ(fs::read_symlink(dir.Path() / "game/config.cfg"), "../mine/my.cfg");
        }
    }
}

std::string TemporaryName(const std::string& file, pid_t pid, int count)
{
    return file + ".kirvalest-" + std::to_string(pid) + "-" + std::to_string(count) + ".tmp";
}

// What a run killed mid-write left (a plain file bearing exactly one of the
// game's temporary names of the file written, made by a process that is
// gone) goes at the next write of that file, whether the bytes change or
// not. Anything else stays as it is: the temporary file of a process that
// runs (another copy of the game, the first process, this one), a name that
// only looks like one, one of another file's, and a link, a pipe or a folder
// that bears one (the game never makes those). Once the process that runs
// is gone, its file goes at the next write.
TEST(FileSystem, AWriteClearsOnlyWhatAGoneRunLeft)
{
    kvtest::ChildProcess gone(false), running(true);
    ASSERT_GT(gone.Pid(), 0);
    ASSERT_GT(running.Pid(), 0);
    const std::vector<std::string> leftovers = {TemporaryName("save0.sav", gone.Pid(), 17)};
    const std::vector<std::string> lookalikes = {
        TemporaryName("save0.sav", running.Pid(), 2),
        TemporaryName("save0.sav", 1, 1),
        TemporaryName("save0.sav", getpid(), 999999),
        "save0.sav.tmp",
        TemporaryName("save0.sav", gone.Pid(), 17) + ".bak",
        "save0.sav.kirvalest-" + std::to_string(gone.Pid()) + ".tmp",
        "save0.sav.kirvalest-42a2-17.tmp",
        "save0.sav.kirvalest--17.tmp",
        "save0.sav.kirvalest-" + std::to_string(gone.Pid()) + "-.tmp",
        "save0.sav.kirvalest-0" + std::to_string(gone.Pid()) + "-17.tmp",
        "x" + TemporaryName("save0.sav", gone.Pid(), 1),
        TemporaryName("save1.sav", gone.Pid(), 1),
        "save0.sav.Kirvalest-" + std::to_string(gone.Pid()) + "-1.tmp",
    };
    const std::vector<std::string> others = {TemporaryName("save0.sav", gone.Pid(), 7),
                                             TemporaryName("save0.sav", gone.Pid(), 8),
                                             TemporaryName("save0.sav", gone.Pid(), 9)};
    for (const char* bytes : {"whole", "saved"}) {
        SCOPED_TRACE(bytes);
        TempDir dir;
        dir.Write("save0.sav", "saved");
        dir.Write("other.txt", "not the game's");
        for (const std::string& name : leftovers) dir.Write(name, "cut");
        for (const std::string& name : lookalikes) dir.Write(name, "the player's " + name);
        fs::create_symlink("other.txt", dir.Path() / others[0]);
        ASSERT_EQ(mkfifo((dir.Path() / others[1]).c_str(), 0644), 0);
        fs::create_directory(dir.Path() / others[2]);
        const std::string target = (dir.Path() / "save0.sav").string();
        ASSERT_TRUE(plat::WriteFileAtomically(target, bytes, 5));
        EXPECT_EQ(kvtest::ReadWholeFile(target), bytes);
        for (const std::string& name : lookalikes)
            EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / name), "the player's " + name);
        EXPECT_EQ(fs::read_symlink(dir.Path() / others[0]), "other.txt");
        EXPECT_TRUE(fs::is_fifo(dir.Path() / others[1]));
        EXPECT_TRUE(fs::is_directory(dir.Path() / others[2]));
        EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / "other.txt"), "not the game's");
        std::vector<std::string> expected = {"save0.sav", "other.txt"};
        expected.insert(expected.end(), lookalikes.begin(), lookalikes.end());
        expected.insert(expected.end(), others.begin(), others.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FolderNames(dir.Path()), expected);
    }

    // The copy that ran is gone: what it left goes at the next write.
    TempDir dir;
    const std::string left = TemporaryName("scores.dat", running.Pid(), 3);
    dir.Write("scores.dat", "old");
    dir.Write(left, "cut");
    const std::string target = (dir.Path() / "scores.dat").string();
    ASSERT_TRUE(plat::WriteFileAtomically(target, "new", 3));
    EXPECT_TRUE(fs::exists(dir.Path() / left));
    running.End();
    ASSERT_TRUE(plat::WriteFileAtomically(target, "new", 3));
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"scores.dat"}));
}

// Two copies of the game write one file at once: the other copy's write,
// held between writing its temporary file and moving it into place, keeps
// its temporary file through this one's write; each write is told as done,
// and the file holds one of them whole (the last moved into place).
TEST(FileSystem, TwoWritersOfOneFileBothKeepTheirWrite)
{
    TempDir dir;
    dir.Write("Actions.cfg", "old bindings");
    const std::string target = (dir.Path() / "Actions.cfg").string();
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // The other copy: its temporary file written whole, then held until
        // told to move it into place (no allocation after the fork).
        char temporary[4096];
        std::snprintf(temporary, sizeof temporary, "%s.kirvalest-%d-1.tmp", target.c_str(), int(getpid()));
        const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool written = fd >= 0 && write(fd, "other's bindings", 16) == 16 && close(fd) == 0;
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
        _exit(written && rename(temporary, target.c_str()) == 0 ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_TRUE(plat::WriteFileAtomically(target, "this one's bindings", 19));
    EXPECT_EQ(kvtest::ReadWholeFile(target), "this one's bindings");
    EXPECT_TRUE(fs::exists(TemporaryName(target, other, 1)));
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    int status = -1;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other copy's write failed";
    EXPECT_EQ(kvtest::ReadWholeFile(target), "other's bindings");
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"Actions.cfg"}));
    for (const int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

// Anything but a plain file in a kept file's place (a pipe, a folder, a
// socket, a device through a link) is left as it is at every write, the
// write refused and told on standard error, naming what stands there.
TEST(FileSystem, WhatIsNoPlainFileInTheFilesPlaceIsLeftAndTold)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* told;
        std::function<bool(const fs::path&)> stays;
    };
    const Case cases[] = {
        {"a pipe", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }, "is a named pipe",
         [](const fs::path& at) { return fs::is_fifo(at); }},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, "is a folder",
         [](const fs::path& at) { return fs::is_directory(at); }},
        {"a socket",
         [](const fs::path& at) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
             ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             close(fd);
         },
         "is a socket", [](const fs::path& at) { return fs::is_socket(at); }},
        {"a link to a device", [](const fs::path& at) { fs::create_symlink("/dev/null", at); },
         "leads to /dev/null, which is no plain file", [](const fs::path& at) { return fs::is_symlink(at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path at = dir.Path() / "Actions.cfg";
        c.make(at);
        for (int write = 0; write < 2; ++write) {
            testing::internal::CaptureStderr();
            EXPECT_FALSE(plat::WriteFileAtomically(at.string(), "bindings", 8));
            const std::string told = testing::internal::GetCapturedStderr();
            EXPECT_NE(told.find(c.told), std::string::npos) << told;
            EXPECT_NE(told.find("left as it is"), std::string::npos) << told;
            EXPECT_TRUE(c.stays(at));
        }
        EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"Actions.cfg"}));
    }
}

TEST(FileSystem, WritingIntoAFolderRefreshesItsListing)
{
    TempDir dir;
    dir.Write("Data/Saves/keep", "");
    ScopedChdir cd(dir.Path());
    ASSERT_FALSE(plat::ResolvePath("data\\saves\\save1.sav"));
    auto native = plat::ResolveWritePath("DATA\\Saves\\save1.sav");
    ASSERT_TRUE(native);
    ASSERT_TRUE(plat::WriteFileAtomically(*native, "s", 1));
    EXPECT_EQ(plat::ResolvePath("data\\saves\\save1.sav").value_or(""), "Data/Saves/save1.sav");
    EXPECT_EQ(Names(plat::FindEntries("data\\saves\\save1.sav*").value_or(std::vector<plat::DirectoryEntry>{})),
              (std::vector<std::string>{"save1.sav"}));
}

TEST(FileSystem, CreateFolderMakesOnlyWhatIsMissing)
{
    TempDir dir;
    dir.Write("data/taken", "x");
    ScopedChdir cd(dir.Path());
    ASSERT_FALSE(plat::ResolvePath("DATA\\Saves")); // listed before it exists
    EXPECT_TRUE(plat::CreateFolder("DATA\\Saves"));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "data/Saves"));
    EXPECT_EQ(plat::ResolvePath("data\\saves\\").value_or(""), "data/Saves");
    EXPECT_TRUE(plat::CreateFolder("data\\saves")); // there already, in another case
    EXPECT_FALSE(fs::exists(dir.Path() / "data/saves"));
    EXPECT_FALSE(plat::CreateFolder("Data\\taken"));       // a file holds the name
    EXPECT_FALSE(plat::CreateFolder("Missing\\Saves"));    // no parent
    EXPECT_FALSE(plat::CreateFolder("..\\outside"));
}

// In a folder that can be searched but not listed (mode 0311), a name is
// taken as spelled and only opening it says whether it is there: a file
// opens, a name of no file is not there, and one in another case than on
// disk cannot be found. A folder's write path is the name as spelled too.
TEST(FileSystem, AFolderThatCannotBeListedIsSearchedByName)
{
    TempDir dir;
    dir.Write("Data/Saves/save0.sav", "whole");
    dir.Write("Data/Saves/Deeper/x.txt", "x");
    fs::create_symlink("loop", dir.Path() / "Data/Saves/loop");
    ScopedChdir cd(dir.Path());
    {
        kvtest::UnlistedFolder unlisted(dir.Path() / "Data/Saves");
        struct Case {
            const char* path;
            const char* native;
            bool opens, notThere;
        };
        const Case cases[] = {
            {"data\\saves\\save0.sav", "Data/Saves/save0.sav", true, false},
            {"data\\saves\\save1.sav", "Data/Saves/save1.sav", false, true},
            {"data\\saves\\SAVE0.SAV", "Data/Saves/SAVE0.SAV", false, true},
            {"data\\saves\\loop", "Data/Saves/loop", false, false},
            {"data\\saves\\Deeper\\x.txt", "Data/Saves/Deeper/x.txt", true, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(plat::ResolvePath(c.path).value_or("<missing>"), c.native);
            plat::ReadOnlyFile file;
            EXPECT_EQ(file.Open(c.native), c.opens);
            EXPECT_EQ(file.NotThere(), c.notThere);
        }
        // Through a file: not there.
        EXPECT_FALSE(plat::ResolvePath("data\\saves\\save0.sav\\x"));
        plat::ReadOnlyFile through;
        EXPECT_FALSE(through.Open("Data/Saves/save0.sav/x"));
        EXPECT_TRUE(through.NotThere());
        EXPECT_EQ(plat::ResolveWritePath("DATA\\Saves\\save2.sav").value_or(""), "Data/Saves/save2.sav");
        EXPECT_FALSE(plat::FindEntries("data\\saves\\*.*"));
    }
    fs::permissions(dir.Path() / "Data/Saves", fs::perms(0755));
    EXPECT_FALSE(plat::ResolvePath("data\\saves\\save1.sav"));
}

// A file set aside takes the first free one of ".bad", ".bad1", ".bad2"...:
// nothing set aside earlier is replaced, a link that leads nowhere included.
TEST(FileSystem, AFileSetAsideReplacesNoEarlierOne)
{
    TempDir dir;
    const std::string target = (dir.Path() / "save0.sav").string();
    dir.Write("save0.sav.bad", "first");
    fs::create_symlink("nowhere", dir.Path() / "save0.sav.bad1");
    for (const char* bytes : {"second", "third"}) {
        dir.Write("save0.sav", bytes);
        const std::optional<std::string> aside = plat::SetAsideFile(target);
        ASSERT_TRUE(aside);
        EXPECT_EQ(kvtest::ReadWholeFile(*aside), bytes);
    }
    EXPECT_EQ(kvtest::ReadWholeFile(target + ".bad"), "first");
    EXPECT_TRUE(fs::is_symlink(target + ".bad1"));
    EXPECT_EQ(kvtest::ReadWholeFile(target + ".bad2"), "second");
    EXPECT_EQ(kvtest::ReadWholeFile(target + ".bad3"), "third");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(plat::SetAsideFile(target));
}

// A kept file that is a link stays the player's: the bytes go to the plain
// file it leads to (by a relative or an absolute path, through a second
// link too), written beside that file, and the link stays as it was. A link
// that leads nowhere or to a folder is told, left as it is and refused.
TEST(FileSystem, AWriteGoesThroughALinkToItsTarget)
{
    struct Case {
        const char* what;
        std::string target;  // what the link holds; "~" stands for the folder outside
        const char* before;  // the target's bytes, null when it is no file
        bool written;
        const char* told;    // the end of the line on standard error, "" for none
    };
    const Case cases[] = {
        {"a relative path", "../elsewhere/my.cfg", "old", true, ""},
        {"an absolute path", "~/my.cfg", "old", true, ""},
        {"a link to a link", "second.cfg", "old", true, ""},
        {"nothing at its end", "../elsewhere/gone.cfg", nullptr, false, "(No such file or directory): it is left as it is\n"},
        {"a folder", "../elsewhere", nullptr, false, ", which is no plain file: it is left as it is\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir.Path() / "game");
        fs::create_directories(dir.Path() / "elsewhere");
        const fs::path outside = dir.Path() / "elsewhere", file = dir.Path() / "game/config.cfg";
        std::string linked = c.target;
        if (linked[0] == '~') linked = outside.string() + linked.substr(1);
        if (linked == "second.cfg") fs::create_symlink("../elsewhere/my.cfg", dir.Path() / "game/second.cfg");
        if (c.before) dir.Write("elsewhere/my.cfg", c.before);
        fs::create_symlink(linked, file);
        testing::internal::CaptureStderr();
        EXPECT_EQ(plat::WriteFileAtomically(file.string(), "new", 3), c.written);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::read_symlink(file), linked);
        if (c.before) {
            EXPECT_EQ(kvtest::ReadWholeFile(outside / "my.cfg"), "new");
        } else {
            EXPECT_FALSE(fs::exists(outside / "gone.cfg"));
        }
        if (*c.told) {
            EXPECT_EQ(told.rfind("kirvalest: " + file.string() + " is a link, and it lead", 0), 0u) << told;
            EXPECT_EQ(told.substr(told.size() - std::strlen(c.told)), c.told) << told;
        } else {
            EXPECT_EQ(told, "");
        }
        std::vector<std::string> left;
        for (const fs::path& folder : {dir.Path() / "game", outside})
            for (const auto& entry : fs::directory_iterator(folder))
                left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected = {"config.cfg"};
        if (c.before) expected.push_back("my.cfg");
        if (linked == "second.cfg") expected.push_back("second.cfg");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected) << "nothing is left beside the link or its target";
    }
}

// A file that already holds the bytes is not written: it keeps its time,
// and a read-only one is no failure.
TEST(FileSystem, BytesThatWouldNotChangeAreNotWritten)
{
    TempDir dir;
    dir.Write("Actions.cfg", "fire;Fire;Space;false\r\n");
    const fs::path file = dir.Path() / "Actions.cfg";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(file, old);
    fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace);
    const std::string same = "fire;Fire;Space;false\r\n";
    EXPECT_TRUE(plat::WriteFileAtomically(file.string(), same.data(), same.size()));
    EXPECT_EQ(fs::last_write_time(file), old);
    EXPECT_FALSE(plat::WriteFileAtomically(file.string(), "other", 5));
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_TRUE(plat::WriteFileAtomically(file.string(), "other", 5));
    EXPECT_NE(fs::last_write_time(file), old);
    EXPECT_EQ(kvtest::ReadWholeFile(file), "other");
}

// The one reader looks at what stands at a path before it opens anything:
// a pipe, a folder, a link to a pipe are never opened (opening a device can
// act), by any of its ways in; a plain file is.
TEST(FileSystem, OnlyAPlainFileIsOpenedToRead)
{
    TempDir dir;
    dir.Write("plain.cfg", "x");
    ASSERT_EQ(mkfifo((dir.Path() / "pipe.cfg").c_str(), 0644), 0);
    fs::create_directory(dir.Path() / "folder.cfg");
    fs::create_symlink("pipe.cfg", dir.Path() / "link.cfg");
    ScopedChdir cd(dir.Path());
    // A reader held up by the pipe is let go by a writer that comes and
    // goes, and told.
    std::atomic<bool> done{false}, waited{false};
    std::thread writer([&] {
        while (!done) {
            const int fd = open("pipe.cfg", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                waited = true;
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const struct {
        const char* name;
        const char* watched; // what an open would reach
        bool opened;
    } cases[] = {
        {"pipe.cfg", "pipe.cfg", false},
        {"folder.cfg", "folder.cfg", false},
        {"link.cfg", "pipe.cfg", false},
        {"plain.cfg", "plain.cfg", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, c.watched, IN_OPEN), 0);
        std::string bytes, why;
        EXPECT_EQ(plat::ReadKeptFile(c.name, bytes, why) == plat::KeptRead::Read, c.opened);
        plat::ReadOnlyFile file;
        EXPECT_EQ(file.Open(c.name), c.opened);
        file.Close();
        const int fd = plat::OpenPlainFile(c.name);
        EXPECT_EQ(fd >= 0, c.opened);
        if (fd >= 0) close(fd);
        char events[4096];
        int opens = 0;
        for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                opens += (event->mask & IN_OPEN) != 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        close(watch);
        EXPECT_EQ(opens > 0, c.opened);
    }
    done = true;
    writer.join();
    EXPECT_FALSE(waited) << "a read waited on the pipe";
}
