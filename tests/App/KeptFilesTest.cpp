// The files the player keeps, written under a limit on the size of the files
// the process may write, as the game runs under it: every writer fails as on
// a full disk, nothing ends the game, the old file stays and no temporary
// file is left.
#include "Core/PDatorManager.h"
#include "Input/NInput.h"
#include "Level/PGameData.h"
#include "Platform/System/System.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <sys/resource.h>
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

} // namespace
