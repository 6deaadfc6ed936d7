/*
 * Tests the tracing helpers that write to standard error: parsing the category switch into a bit
 * mask, formatting one failure as one line, lines printed once per key, and the messages for a
 * refused data path and for a needed file that is missing. Printing depends on the process-wide
 * mask g_traceCategories, so each test that changes it saves the old value first and restores it
 * at the end. Standard error is captured around each call so that the exact bytes written can be
 * compared with the expected line.
 */
#include "Platform/System/Trace.h"

#include "Platform/System/FileSystem.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(Trace, TheSwitchNamesCategories)
{
    // The cases show the parsing rules: names match in any letter case, a space after a comma and
    // a trailing comma are accepted, an unknown name adds nothing, so "effect,sound" gives 0, and
    // "all" anywhere in the list gives the whole mask.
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
    // The expected lines show the format: the category word, then the subject and a colon only
    // when the subject is not empty, then the text with its LF or CRLF breaks joined by "; ",
    // blank lines and a trailing break dropped, and one newline at the end.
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
    // The mask is global and shared with every other test, so it is kept here and put back on the
    // last line.
    const unsigned saved = g_traceCategories;
    g_traceCategories = 0;
    ::testing::internal::CaptureStderr();
    // While the category is off the key must not be recorded either; otherwise the next call, made
    // with the category on, would be suppressed and "held" would be missing from the output.
    TraceLineOnce(kTraceData, "trace-test-key", "row", "held"); // off: nothing, nothing kept
    g_traceCategories = kTraceData;
    TraceLineOnce(kTraceData, "trace-test-key", "row", "held");
    // Only the key decides: a different text under a key already printed is still suppressed.
    TraceLineOnce(kTraceData, "trace-test-key", "row", "held again");
    TraceLineOnce(kTraceData, "trace-test-other", "row", "other");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kirvalest data: row: held\nkirvalest data: row: other\n");
    g_traceCategories = saved;
}

TEST(Trace, ARefusedDataPathIsToldOnlyWhenFilesAreTraced)
{
    const unsigned saved = g_traceCategories;
    // Only the files category makes the refusal visible; with no categories, or with others on,
    // nothing is printed.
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
        // The path climbs out of the game folder, so it is refused in every case; the mask changes
        // only what is printed.
        EXPECT_FALSE(ResolvePath("..\\outside.txt"));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed);
    }
    g_traceCategories = saved;
}

TEST(Trace, ANeededFileIsToldOnceWithWhatStandsInForIt)
{
    const unsigned saved = g_traceCategories;
    // The cases run in order and share the record of files already told, so each expected output
    // depends on the cases before it.
    struct Case {
        unsigned categories;
        const char* file;
        const char* why;
        const char* standIn;
        const char* printed;
    } cases[] = {
        // Off: nothing, and nothing kept for later.
        {kTraceAll & ~kTraceData, "data\\meshes\\trace-a.rdf", "", "data\\meshes\\wrong.rdf", ""},
        {kTraceData, "data\\meshes\\trace-a.rdf", "", "data\\meshes\\wrong.rdf",
         "kirvalest data: data\\meshes\\trace-a.rdf: needed file not found; in its place: data\\meshes\\wrong.rdf\n"},
        // The same file again, however it is spelt: told already.
        {kTraceData, "data\\meshes\\trace-a.rdf", "", "data\\meshes\\wrong.rdf", ""},
        {kTraceData, "Data/Meshes/Trace-A.rdf", "", "data\\meshes\\wrong.rdf", ""},
        {kTraceData, "data\\textures\\trace-b.tga", "the image is not readable\nat all", "data\\textures\\error.tga",
         "kirvalest data: data\\textures\\trace-b.tga: needed file not read (the image is not readable; at all); "
         "in its place: data\\textures\\error.tga\n"},
        // Without its stand-in the stand-in is told as missing in its turn.
        {kTraceData, "data\\textures\\error.tga", "", "nothing: drawn without a texture",
         "kirvalest data: data\\textures\\error.tga: needed file not found; in its place: nothing: drawn without a "
         "texture\n"},
    };
    for (const Case& c : cases) {
        g_traceCategories = c.categories;
        ::testing::internal::CaptureStderr();
        // An empty why prints "not found"; a non-empty why prints "not read" with the reason in
        // brackets, its line breaks joined by "; " as in TraceLine.
        TraceMissingFile(c.file, c.why, c.standIn);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, c.printed) << c.file;
        // The runs that fail on such a line find it by its mark.
        EXPECT_EQ(printed.find(kMissingFileMark) != std::string::npos, *c.printed != '\0') << c.file;
    }
    g_traceCategories = saved;
}
