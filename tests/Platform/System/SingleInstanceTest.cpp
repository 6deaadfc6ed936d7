#include "Platform/System/SingleInstance.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string UniqueName(const char* tag)
{
    return std::string("kvtest_") + tag + "_" + std::to_string(::getpid());
}

// Runs fn in a forked child and gives its exit code (-1 when it did not exit
// normally).
template <class Fn> int InChild(Fn fn)
{
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int Code(plat::NamedEventResult r)
{
    return static_cast<int>(r);
}

// Points XDG_RUNTIME_DIR somewhere else for the scope.
class ScopedRuntimeDir {
public:
    explicit ScopedRuntimeDir(const char* value)
    {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) m_old = old, m_had = true;
        if (value)
            ::setenv("XDG_RUNTIME_DIR", value, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~ScopedRuntimeDir()
    {
        if (m_had)
            ::setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::string m_old;
    bool m_had = false;
};

} // namespace

TEST(SingleInstance, ASecondProcessSeesTheEventUntilTheFirstEnds)
{
    kvtest::TempDir runtime;
    ScopedRuntimeDir scoped(runtime.Path().c_str());
    const std::string name = UniqueName("held");

    // A copy that took the event and ended (here: exited without closing
    // anything) leaves it free for the next one.
    EXPECT_EQ(InChild([&] { return Code(plat::CreateNamedEvent(name)); }),
              Code(plat::NamedEventResult::Created));
    // A copy that crashed too.
    EXPECT_EQ(InChild([&] {
                  plat::CreateNamedEvent(name);
                  ::raise(SIGKILL);
                  return 0;
              }),
              -1);

    ASSERT_EQ(plat::CreateNamedEvent(name), plat::NamedEventResult::Created);
    EXPECT_TRUE(std::filesystem::exists(runtime.Path() / (name + ".lock")));
    EXPECT_EQ(InChild([&] { return Code(plat::CreateNamedEvent(name)); }),
              Code(plat::NamedEventResult::AlreadyExists));
    // The same process asking again is told it exists, as Windows tells it.
    EXPECT_EQ(plat::CreateNamedEvent(name), plat::NamedEventResult::AlreadyExists);
    // Another name is another event.
    EXPECT_EQ(InChild([&] { return Code(plat::CreateNamedEvent(name + "_other")); }),
              Code(plat::NamedEventResult::Created));
}

TEST(SingleInstance, FallsBackToTheTemporaryFolder)
{
    const std::string name = UniqueName("temp");
    for (const char* runtime : {static_cast<const char*>(nullptr), "/nonexistent/runtime/dir", "relative"}) {
        ScopedRuntimeDir scoped(runtime);
        const std::string tag = name + "_" + std::to_string(runtime ? std::string(runtime).size() : 0);
        EXPECT_EQ(InChild([&] {
                      if (plat::CreateNamedEvent(tag) != plat::NamedEventResult::Created) return 1;
                      // A sibling started now must see it.
                      const int sibling = InChild([&] { return Code(plat::CreateNamedEvent(tag)); });
                      return sibling == Code(plat::NamedEventResult::AlreadyExists) ? 0 : 2;
                  }),
                  0)
            << (runtime ? runtime : "(unset)");
        std::error_code ec;
        std::filesystem::remove(
            plat::NamedEventLockPath(std::filesystem::temp_directory_path().string(), tag, true), ec);
    }
}

TEST(SingleInstance, LockFileNamesAreSafeFileNames)
{
    EXPECT_EQ(plat::NamedEventLockPath("/run/user/1", "Zembrostart_started", false),
              "/run/user/1/Zembrostart_started.lock");
    EXPECT_EQ(plat::NamedEventLockPath("/run/user/1", "Local\\a/../b c", false),
              "/run/user/1/Local_a_.._b_c.lock");
    EXPECT_EQ(plat::NamedEventLockPath("/tmp", "x", true), "/tmp/x-" + std::to_string(::getuid()) + ".lock");
    EXPECT_EQ(plat::CreateNamedEvent(""), plat::NamedEventResult::Failed);
}
