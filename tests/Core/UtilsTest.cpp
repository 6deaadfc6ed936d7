/*
 * Tests for the text, number and geometry helpers of Core/Utils: trimming, checks of a string's
 * characters, ASCII-only case change, a clamped acos, a ray's distance to a plane, a
 * point-in-triangle test done in a 2D projection, and conversions from text to numbers. Most tests
 * walk a table of cases and stream the input into the failure message, so a failing row names
 * itself. The number tests pin down where reading stops, how overflow saturates or becomes
 * infinity, and that the process locale is ignored.
 */
#include "Core/Utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>

TEST(Utils, TrimString)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  a b \t\r\n", "a b"},
        {"\t\r\n ", ""},
        {"", ""},
        {"x", "x"},
        {"\vx\v", "\vx\v"}, // only tab, CR, LF and blank count as space
    };
    // Each case trims a copy, so the untouched input is still there for the failure message.
    for (auto& c : cases) {
        std::string s = c.in;
        TrimString(s);
        EXPECT_EQ(s, c.out) << '"' << c.in << '"';
    }
}

TEST(Utils, NumberTests)
{
    // Only the characters are checked, not their order: the empty string and "1-2..3" pass, while
    // an exponent letter or a blank fails.
    EXPECT_TRUE(IsRealNumber(""));
    EXPECT_TRUE(IsRealNumber("-.5"));
    EXPECT_TRUE(IsRealNumber("1-2..3"));
    EXPECT_FALSE(IsRealNumber("1e5"));
    EXPECT_FALSE(IsRealNumber(" 1"));
    EXPECT_TRUE(IsIntegerNumber(""));
    EXPECT_TRUE(IsIntegerNumber("1-2"));
    EXPECT_FALSE(IsIntegerNumber("1.0"));
}

TEST(Utils, CaseConversionLeavesCyrillicAlone)
{
    std::string s = "DATA\\\xC0\xE1\x76"; // "DATA\Абv" in Windows-1251
    // Bytes 0xC0 and 0xE1 are above 127 and come back unchanged; only the ASCII letters change
    // case.
    EXPECT_EQ(ToLowerString(s), "data\\\xC0\xE1v");
    EXPECT_EQ(ToUpperString(s), "DATA\\\xC0\xE1V");
}

TEST(Utils, ClampedAcos)
{
    // The argument is clamped to [-1, 1] first, so 1.0001 gives acos(1) = 0 and -2 gives acos(-1)
    // = pi, not NaN.
    EXPECT_DOUBLE_EQ(ClampedAcos(1.0001f), 0.0);
    EXPECT_DOUBLE_EQ(ClampedAcos(-2.0f), M_PI);
    EXPECT_NEAR(ClampedAcos(0.0f), M_PI / 2, 1e-12);
}

TEST(Utils, RayPlaneDistance)
{
    D3DXPLANE ground{0, 0, 1, 0}; // z = 0, normal up
    // From (0, 0, 5) straight down, z = 0 is reached after 5. A direction with no part against the
    // normal (parallel, or along it) gives -1; one against it gives the signed distance even when
    // negative, -2 for an origin 2 below.
    EXPECT_FLOAT_EQ(RayPlaneDistance({0, 0, 5}, {0, 0, -1}, ground), 5.0f);
    EXPECT_FLOAT_EQ(RayPlaneDistance({0, 0, 5}, {1, 0, 0}, ground), -1.0f); // parallel
    EXPECT_FLOAT_EQ(RayPlaneDistance({0, 0, 5}, {0, 0, 1}, ground), -1.0f); // along the normal
    EXPECT_FLOAT_EQ(RayPlaneDistance({0, 0, -2}, {0, 0, -1}, ground), -2.0f); // origin behind
}

TEST(Utils, PointInTriangle)
{
    D3DXVECTOR3 a{0, 0, 0}, b{4, 0, 0}, c{0, 4, 0};
    EXPECT_TRUE(PointInTriangle({1, 1, 7}, a, b, c)); // height is projected away
    // (3, 3) lies past the edge x + y = 4; (-1, 1) lies left of x = 0.
    EXPECT_FALSE(PointInTriangle({3, 3, 0}, a, b, c));
    EXPECT_FALSE(PointInTriangle({-1, 1, 0}, a, b, c));
    // A wall in the x-z plane is tested in that projection.
    D3DXVECTOR3 wa{0, 2, 0}, wb{4, 2, 0}, wc{0, 2, 4};
    // The y of 9 is dropped: (x, z) = (1, 1) lies inside, while (3, 3) lies past x + z = 4.
    EXPECT_TRUE(PointInTriangle({1, 9, 1}, wa, wb, wc));
    EXPECT_FALSE(PointInTriangle({3, 2, 3}, wa, wb, wc));
    // Not a number: no projection holds.
    float nan = std::nanf("");
    EXPECT_FALSE(PointInTriangle({0, 0, 0}, {nan, 0, 0}, b, c));
}

TEST(Utils, FiniteDataNumbersReadNonFiniteTextAsZero)
{
    const struct {
        const char* text;
        float real;
    } cases[] = {{"12", 12.0f}, {"  -3.75xyz", -3.75f}, {"nan", 0.0f}, {"inf", 0.0f}, {"-1e999", 0.0f}};
    // Leading blanks are skipped and reading stops at the first character that cannot continue a
    // number; NaN, infinity and an overflow to -infinity all come out as 0.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(TextToFiniteFloat(c.text), c.real) << c.text;
}

TEST(Utils, NumbersFromText)
{
    struct IntCase {
        const char* text;
        int value;
    } ints[] = {
        {"42", 42}, {"  -17x", -17}, {"+8", 8}, {"", 0}, {"none", 0}, {"1.9", 1}, {"\t\v12", 12}, {"- 1", 0},
        {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1},
    };
    // Reading stops at '.' or any other non-digit; a sign must touch its digits, so "- 1" gives 0;
    // values past the int range stick at INT_MAX or INT_MIN.
    for (const IntCase& c : ints)
        EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';

    struct FloatCase {
        const char* text;
        float value;
    } floats[] = {
        {"1.5", 1.5f}, {" -2.25e1z", -22.5f}, {".5", 0.5f}, {"", 0.0f}, {"abc", 0.0f}, {"3,5", 3.0f}, {"1e400", HUGE_VALF},
        {"-1e39", -HUGE_VALF}, {"0x10", 0.0f},
    };
    // A comma ends the number, so "3,5" reads 3; hex is not read, so "0x10" stops after its 0;
    // overflow keeps its sign as infinity.
    for (const FloatCase& c : floats)
        EXPECT_EQ(TextToFloat(c.text), c.value) << '"' << c.text << '"';
    EXPECT_TRUE(std::isnan(TextToFloat("nan")));

    // The process locale plays no part.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because the string setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string saved = previous ? previous : "C";
    // The check runs only where one of these comma-decimal locales is installed; otherwise it is
    // skipped without failing.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "ru_RU.UTF-8")) {
        EXPECT_EQ(TextToFloat("1.5"), 1.5f);
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Utils, SaturatingInt)
{
    struct Case {
        double value;
        int expected;
    } cases[] = {
        {1.9, 1}, {-1.9, -1}, {std::nan(""), 0}, {HUGE_VAL, 2147483647}, {-HUGE_VAL, -2147483647 - 1},
        {3e9, 2147483647}, {-3e9, -2147483647 - 1}, {2147483647.0, 2147483647},
    };
    // The value is truncated toward zero, NaN gives 0, and anything beyond the int range,
    // infinities included, gives the nearest limit.
    for (const Case& c : cases)
        EXPECT_EQ(SaturatingInt(c.value), c.expected) << c.value;
}

TEST(Utils, TextToNumbersReadsLikeTheCLocale)
{
    const struct {
        const char* text;
        std::int32_t integer;
        float real;
    } cases[] = {
        {"12", 12, 12.0f},
        {"  -7.5abc", -7, -7.5f},
        {"+3", 3, 3.0f},
        {"1.5e2", 1, 150.0f},
        {"", 0, 0.0f},
        {"abc", 0, 0.0f},
        {"--1", 0, 0.0f},
        {".5", 0, 0.5f},
        {"99999999999", INT32_MAX, 99999999999.0f},
        {"-99999999999", INT32_MIN, -99999999999.0f},
        {"1e-999", 1, 0.0f},
        {"0x10", 0, 0.0f},
    };
    // "1.5e2" reads 1 as an integer but 150 as a float; "1e-999" reads 1 as an integer and
    // underflows to 0 as a float.
    for (const auto& c : cases) {
        EXPECT_EQ(TextToInt(c.text), c.integer) << c.text;
        EXPECT_FLOAT_EQ(TextToFloat(c.text), c.real) << c.text;
    }
    EXPECT_EQ(TextToFloat("1e999"), INFINITY);
    EXPECT_EQ(TextToFloat("-1e39"), -INFINITY);
}
