// The files the player keeps, through every writer: written under a limit on
// the size of the files the process may write, as the game runs under it,
// every writer fails as on a full disk, nothing ends the game, the old file
// stays and no temporary file is left; written over a file of another owner,
// every writer keeps the owner, or leaves the file where it may not.
#include "Core/PDatorManager.h"
#include "Input/NInput.h"
#include "Level/PGameData.h"
#include "Platform/System/System.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The names of the files in the folder, and below.
std::vector<std::string> Files(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KeptFiles, AWritePastASizeLimitFailsAsOnAFullDisk)
{
    const std::string demoBindings = kvtest::ReadWholeFile(kvtest::DataDir() / "../../demo/Actions.cfg");
    ASSERT_GT(demoBindings.size(), 100u);
    struct Case {
        const char* what;
        const char* file;   // the kept file, as it is before the write ("" for none)
        std::string before; // its bytes
        std::function<bool()> write;
    };
    const Case cases[] = {
        {"a save, as a profile is created", "Data/Saves/save0.sav", "",
         [] {
             CPGameData data;
             data.ProfileName = "anna";
             data.PlayerName = std::string(200, 'p');
             return static_cast<bool>(data.SaveGame());
         }},
        {"the best times, at a mission's end", "Data/scores.dat", "",
         [] {
             CPGameData data;
             data.InsertScore(1, {std::string(200, 'n'), 1, 2, 3});
             return static_cast<bool>(data.SaveScores());
         }},
        {"the settings, at the close", "config.cfg", "// mine\r\ndistance = 120\r\n",
         [] {
             CPDatorManager settings;
             settings.Load("config.cfg");
             g_nDistance = 300;
             return SUCCEEDED(settings.Save("config.cfg"));
         }},
        {"the bindings, at the close", "Actions.cfg", demoBindings,
         [] {
             SmartPtr<CNInput> input = new CNInput();
             if (FAILED(input->LoadActions("Actions.cfg"))) return true;
             input->SetAction("fire", "F");
             return SUCCEEDED(input->SaveActions());
         }},
    };
    for (const rlim_t limit : {rlim_t(0), rlim_t(100)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << limit << " bytes");
            kvtest::TempDir dir;
            fs::create_directories(dir.Path() / "Data/Saves");
            if (!c.before.empty()) dir.Write(c.file, c.before);
            const std::vector<std::string> files = Files(dir.Path());
            kvtest::ScopedChdir cd(dir.Path());
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // As the game starts.
                signal(SIGXFSZ, SIG_DFL);
                plat::IgnoreWriteSignals();
                const rlimit r{limit, limit};
                setrlimit(RLIMIT_FSIZE, &r);
                _exit(c.write() ? 1 : 0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the write said it was done";
            EXPECT_EQ(Files(dir.Path()), files);
            if (!c.before.empty()) {
                EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / c.file), c.before);
            }
        }
    }
}

// Every writer of a kept file gives the new copy the old file's owner, group
// and mode: a game run once as root leaves the player's files the player's.
// The player's run over a file a run as root left, which may not give the
// copy root's owner, leaves the file as it is and says the write failed.
// Each write runs in a process of its own, as root or as the player
// (nobody), so that the settings it changes stay there.
TEST(KeptFiles, EveryWriterKeepsTheFilesOwnerOrLeavesTheFile)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file another owner for the test";
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    const std::string demoBindings = kvtest::ReadWholeFile(kvtest::DataDir() / "../../demo/Actions.cfg");
    ASSERT_GT(demoBindings.size(), 100u);
    struct Case {
        const char* what;
        const char* file;
        std::function<bool(int round)> write; // each round writes other bytes
    };
    const Case cases[] = {
        {"a save", "Data/Saves/save0.sav",
         [](int round) {
             CPGameData data;
             data.ProfileName = "anna";
             data.Points = round;
             return static_cast<bool>(data.WriteSaveFile("save0.sav"));
         }},
        {"the best times", "Data/scores.dat",
         [](int round) {
             CPGameData data;
             data.InsertScore(1, {"anna", round, 2, 3});
             return static_cast<bool>(data.SaveScores());
         }},
        {"the settings", "config.cfg",
         [](int round) {
             CPDatorManager settings;
             settings.Load("config.cfg");
             g_nDistance = 100 + round;
             return SUCCEEDED(settings.Save("config.cfg"));
         }},
        {"the bindings", "Actions.cfg",
         [](int round) {
             SmartPtr<CNInput> input = new CNInput();
             if (FAILED(input->LoadActions("Actions.cfg"))) return false;
             input->SetAction("fire", std::string(1, char('F' + round)));
             return SUCCEEDED(input->SaveActions());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir dir;
        fs::create_directories(dir.Path() / "Data/Saves");
        dir.Write("Actions.cfg", demoBindings);
        for (const char* folder : {".", "Data", "Data/Saves"})
            ASSERT_EQ(chmod((dir.Path() / folder).c_str(), 0777), 0);
        kvtest::ScopedChdir cd(dir.Path());
        const fs::path file = dir.Path() / c.file;
        // The write of round, by the user given: whether it said it was done.
        const auto write = [&](int round, bool asNobody) {
            const pid_t pid = fork();
            if (pid == 0) {
                if (asNobody && (setgid(nogroup) != 0 || setuid(nobody) != 0)) _exit(2);
                _exit(c.write(round) ? 0 : 1);
            }
            int status = 0;
            EXPECT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the write could not run as nobody";
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        };
        const auto owner = [&] {
            struct stat st {};
            EXPECT_EQ(stat(file.c_str(), &st), 0);
            return std::make_tuple(st.st_uid, st.st_gid, st.st_mode & 07777);
        };
        ASSERT_TRUE(write(0, false));
        ASSERT_EQ(chown(file.c_str(), nobody, nogroup), 0);
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        const std::string before = kvtest::ReadWholeFile(file);
        EXPECT_TRUE(write(1, false));
        EXPECT_NE(kvtest::ReadWholeFile(file), before) << "not written again";
        EXPECT_EQ(owner(), std::make_tuple(nobody, nogroup, 0640u));

        ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(file.c_str(), 0666), 0);
        const std::string rootWrote = kvtest::ReadWholeFile(file);
        const std::vector<std::string> files = Files(dir.Path());
        EXPECT_FALSE(write(2, true)) << "the write said it was done";
        EXPECT_EQ(kvtest::ReadWholeFile(file), rootWrote);
        EXPECT_EQ(owner(), std::make_tuple(uid_t(0), gid_t(0), 0666u));
        EXPECT_EQ(Files(dir.Path()), files);
    }
}

} // namespace
