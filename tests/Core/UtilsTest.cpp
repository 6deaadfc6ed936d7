#include "Core/Utils.h"

#include <gtest/gtest.h>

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
    for (auto& c : cases) {
        std::string s = c.in;
        TrimString(s);
        EXPECT_EQ(s, c.out) << '"' << c.in << '"';
    }
}

TEST(Utils, NumberTests)
{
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
    EXPECT_EQ(ToLowerString(s), "data\\\xC0\xE1v");
    EXPECT_EQ(ToUpperString(s), "DATA\\\xC0\xE1V");
}

TEST(Utils, ClampedAcos)
{
    EXPECT_DOUBLE_EQ(ClampedAcos(1.0001f), 0.0);
    EXPECT_DOUBLE_EQ(ClampedAcos(-2.0f), M_PI);
    EXPECT_NEAR(ClampedAcos(0.0f), M_PI / 2, 1e-12);
}

TEST(Utils, RayPlaneDistance)
{
    D3DXPLANE ground{0, 0, 1, 0}; // z = 0, normal up
    EXPECT_FLOAT_EQ(RayPlaneDistance({0, 0, 5}, {0, 0, -1}, ground), 5.0f);
    EXPECT_FLOAT_EQ(RayPlaneDistance({0, 0, 5}, {1, 0, 0}, ground), -1.0f); // parallel
    EXPECT_FLOAT_EQ(RayPlaneDistance({0, 0, 5}, {0, 0, 1}, ground), -1.0f); // along the normal
    EXPECT_FLOAT_EQ(RayPlaneDistance({0, 0, -2}, {0, 0, -1}, ground), -2.0f); // origin behind
}

TEST(Utils, PointInTriangle)
{
    D3DXVECTOR3 a{0, 0, 0}, b{4, 0, 0}, c{0, 4, 0};
    EXPECT_TRUE(PointInTriangle({1, 1, 7}, a, b, c)); // height is projected away
    EXPECT_FALSE(PointInTriangle({3, 3, 0}, a, b, c));
    EXPECT_FALSE(PointInTriangle({-1, 1, 0}, a, b, c));
    // A wall in the x-z plane is tested in that projection.
    D3DXVECTOR3 wa{0, 2, 0}, wb{4, 2, 0}, wc{0, 2, 4};
    EXPECT_TRUE(PointInTriangle({1, 9, 1}, wa, wb, wc));
    EXPECT_FALSE(PointInTriangle({3, 2, 3}, wa, wb, wc));
    // Not a number: no projection holds.
    float nan = std::nanf("");
    EXPECT_FALSE(PointInTriangle({0, 0, 0}, {nan, 0, 0}, b, c));
}

TEST(Utils, SaturatingConversionsClampToTheIntRange)
{
    struct Text {
        const char* in;
        int out;
    } texts[] = {{"42", 42}, {"  -7x", -7}, {"", 0}, {"abc", 0}, {"4294967295", 2147483647},
                 {"-99999999999999999999", -2147483647 - 1}};
    for (const Text& t : texts)
        EXPECT_EQ(SaturatingAtoi(t.in), t.out) << t.in;
    struct Number {
        double in;
        int out;
    } numbers[] = {{2.9, 2}, {-2.9, -2}, {1e30, 2147483647}, {-1e30, -2147483647 - 1}, {std::nan(""), 0}};
    for (const Number& n : numbers)
        EXPECT_EQ(SaturatingFloatToInt(n.in), n.out) << n.in;
}
