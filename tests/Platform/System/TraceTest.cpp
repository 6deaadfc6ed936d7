#include "Platform/System/Trace.h"

#include "Platform/System/FileSystem.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(Trace, TheSwitchNamesCategories)
{
    struct Case {
        const char* text;
        unsigned categories;
    } cases[] = {
        {"", 0},
        {"all", kTraceAll},
        {"effects", kTraceEffects},
        {"Textures, DEVICE", kTraceTextures | kTraceDevice},
        {"files,script,", kTraceFiles | kTraceScript},
        {"effect,sound", 0}, // unknown names are skipped
        {"script,all", kTraceAll},
        {"data, log", kTraceData | kTraceLog},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseTraceCategories(c.text), c.categories) << c.text;
}

TEST(Trace, EachFailureIsOneLine)
{
    struct Case {
        TraceCategory category;
        const char* subject;
        const char* text;
        const char* line;
    } cases[] = {
        {kTraceEffects, "Data\\Effects\\a.fx", "error X1\nerror X2\n",
         "kirvalest effects: Data\\Effects\\a.fx: error X1; error X2\n"},
        {kTraceDevice, "", "op 22 is not emulated", "kirvalest device: op 22 is not emulated\n"},
        {kTraceScript, "s.lua", "a\r\n\r\nb", "kirvalest script: s.lua: a; b\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        TraceLine(c.category, c.subject, c.text);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    }
}

TEST(Trace, AOnceLineIsPrintedForTheFirstOfItsKeyWhileItsCategoryIsOn)
{
    const unsigned saved = g_traceCategories;
    g_traceCategories = 0;
    ::testing::internal::CaptureStderr();
    TraceLineOnce(kTraceData, "trace-test-key", "row", "held"); // off: nothing, nothing kept
    g_traceCategories = kTraceData;
    TraceLineOnce(kTraceData, "trace-test-key", "row", "held");
    TraceLineOnce(kTraceData, "trace-test-key", "row", "held again");
    TraceLineOnce(kTraceData, "trace-test-other", "row", "other");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kirvalest data: row: held\nkirvalest data: row: other\n");
    g_traceCategories = saved;
}

TEST(Trace, ARefusedDataPathIsToldOnlyWhenFilesAreTraced)
{
    const unsigned saved = g_traceCategories;
    struct Case {
        unsigned categories;
        const char* printed;
    } cases[] = {
        {0, ""},
        {kTraceEffects | kTraceScript, ""},
        {kTraceFiles, "kirvalest files: ..\\outside.txt: refused: a data path must name something inside the "
                      "game folder\n"},
    };
    for (const Case& c : cases) {
        g_traceCategories = c.categories;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(ResolvePath("..\\outside.txt"));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed);
    }
    g_traceCategories = saved;
}
