/*
 * Tests that LogPrint writes to standard error, prefixed "kirvalest log: ", only while the global
 * trace mask holds the log bit, and that a long message comes out whole. Each test saves the mask
 * first and restores it at the end, so later tests see the mask as it was.
 */
#include "Core/Log.h"

#include "Platform/System/Trace.h"

#include <gtest/gtest.h>

// The log sink prints only while the log trace is on, one line a message.
TEST(Log, MessagesPrintToStandardErrorOnlyWhileTheLogIsTraced)
{
    const unsigned saved = plat::g_traceCategories;
    struct Case {
        unsigned categories;
        const char* printed;
    } cases[] = {
        {0, ""},                                       // silent by default
        {plat::kTraceEffects | plat::kTraceFiles, ""}, // other categories leave it silent
        {plat::kTraceLog, "kirvalest log: Script Error!; bad call 7\n"},
        {plat::kTraceAll, "kirvalest log: Script Error!; bad call 7\n"},
    };
    for (const Case& c : cases) {
        plat::g_traceCategories = c.categories;
        ::testing::internal::CaptureStderr();
        // The expected text shows the leading line break dropped and the inner ones joined as ";
        // ", giving one line.
        LogPrint(GetLogStream(), "\nScript Error!\n%s %d\n", "bad call", 7);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed) << c.categories;
    }
    plat::g_traceCategories = saved;
}

TEST(Log, ALongMessageIsPrintedWhole)
{
    const unsigned saved = plat::g_traceCategories;
    plat::g_traceCategories = plat::kTraceLog;
    // At 3000 characters, the expected output checks that nothing is cut from the message.
    const std::string name(3000, 'x');
    ::testing::internal::CaptureStderr();
    LogPrint(GetLogStream(), "CPParticlesManager: cannot load %s\n", name.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kirvalest log: CPParticlesManager: cannot load " + name + "\n");
    plat::g_traceCategories = saved;
}
