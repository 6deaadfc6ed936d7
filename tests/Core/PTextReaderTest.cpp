/*
 * Tests CPTextReader, which reads lines from a buffer of a given size, trims them, skips blank
 * lines and comments, and reports section headers through IsPlainLine. ReadAll collects lines
 * until ReadLine returns false and puts brackets back around headers, so a table of cases can
 * compare whole outputs. Separate tests cover the header flag after each read, the early false on
 * "[]", the size bound and line numbers.
 */
#include "Core/PTextReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every line up to the first false result; section headers come back in brackets.
std::vector<std::string> ReadAll(const std::string& data)
{
    // The size is cast to the signed 32-bit count the constructor takes; a later test passes a
    // negative one.
    CPTextReader reader(data.data(), static_cast<std::int32_t>(data.size()));
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line))
        lines.push_back(reader.IsPlainLine() ? line : "[" + line + "]");
    // The false read that ends the loop leaves the out string empty.
    EXPECT_TRUE(line.empty());
    return lines;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(TextReader, LineRules)
{
    struct Case {
        const char* name;
        std::string data;
        Lines lines;
    } cases[] = {
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"no final line feed", "a\nlast", {"a", "last"}},
        {"lone CR stays inside", "a\rb\r\n", {"a\rb"}},
        {"trimmed", " \t a b \t\r\n", {"a b"}},
        {"blank lines skipped", "\n\n  \r\n\ta\n\n\n", {"a"}},
        {"blank data", " \n\r\n\t", {}},
        {"empty data", "", {}},
        {"zero byte ends a line", std::string("ab\0cd\n", 6), {"ab", "cd"}},
        {"// after text drops the line", "key = value // note\nnext", {"next"}},
        {"// in a path drops the line", "url \"http://host\"\nnext", {"next"}},
        {"// at the start", "// comment\nnext", {"next"}},
        {"single slash stays", "a/b\n", {"a/b"}},
        {"block over lines", "a\nx /* open\nb\nclose */ y\nc", {"a", "c"}},
        {"block on one line", "a\nx /* c */ y\nb", {"a", "b"}},
        {"close outside a block", "a\n*/\nb", {"a", "b"}},
        {"// before /* opens no block", "a\n// /*\nb", {"a", "b"}},
        {"unclosed block hides the rest", "a\n/*\nb\nc\n", {"a"}},
        {"section header", "[ Name ]\nvalue", {"[ Name ]", "value"}},
        {"header after trim", "  [Sec]  \r\n", {"[Sec]"}},
        {"half brackets are plain", "[x\nx]\n", {"[x", "x]"}},
        {"header of one bracket pair only", "[[a]]", {"[[a]]"}},
        {"Windows-1251 bytes pass", "\xCA\xE8\xF0 = 1\n", {"\xCA\xE8\xF0 = 1"}},
    };
    // The case name is streamed into the failure message so a failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(ReadAll(c.data), c.lines) << c.name;
}

TEST(TextReader, HeaderFlagFollowsEachRead)
{
    std::string data = "[A]\nplain\n[B]\n";
    CPTextReader reader(data.data(), static_cast<std::int32_t>(data.size()));
    std::string line;
    // Before any read, IsPlainLine is false.
    EXPECT_FALSE(reader.IsPlainLine());
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "A");
    EXPECT_FALSE(reader.IsPlainLine());
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_TRUE(reader.IsPlainLine());
    // The third read returns the "[B]" header, and the flag goes back to false.
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_FALSE(reader.IsPlainLine());
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(reader.ReadLine(line)); // stays at the end
}

// "[]" reads like the end of the data; a caller that goes on reads the rest.
TEST(TextReader, EmptyHeaderReturnsFalseMidData)
{
    std::string data = "a\n[]\nb\n";
    CPTextReader reader(data.data(), static_cast<std::int32_t>(data.size()));
    // Preset to "junk" to show that the false read clears the string.
    std::string line = "junk";
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(reader.IsPlainLine());
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "b");
}

// The reader must stop at the given size even when the bytes go on.
TEST(TextReader, ReadsNothingPastTheSize)
{
    const char data[] = "ab\ncd\nef";
    // A size of 4 covers only "ab\nc", so the second line is "c" even though the array goes on
    // with "d".
    CPTextReader reader(data, 4);
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "ab");
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "c");
    EXPECT_FALSE(reader.ReadLine(line));

    // A null buffer with a positive size, or a negative size, gives no lines.
    CPTextReader none(nullptr, 10);
    EXPECT_FALSE(none.ReadLine(line));
    CPTextReader negative(data, -5);
    EXPECT_FALSE(negative.ReadLine(line));
}

TEST(TextReader, LineNumbersCountEveryLineOfTheData)
{
    const std::string data = "// comment\r\n\r\nfirst\r\n/* a\r\nblock */\r\n[section]\r\n\r\n  last";
    CPTextReader reader(data.data(), static_cast<std::int32_t>(data.size()));
    std::vector<std::pair<std::string, int>> read;
    std::string line;
    while (reader.ReadLine(line))
        read.emplace_back(line, reader.GetLineNumber());
    EXPECT_EQ(read, (std::vector<std::pair<std::string, int>>{{"first", 3}, {"section", 6}, {"last", 8}}));
}
