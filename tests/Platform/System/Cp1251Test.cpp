/*
 * Checks the Windows-1251 conversions against UTF-8 and Unicode code points. Every single byte is
 * compared with the C library's iconv table and round-tripped both ways. Whole strings are
 * converted in both directions, an embedded zero included. Characters with no byte, and malformed
 * UTF-8, must come out as question marks.
 */
#include "Platform/System/Cp1251.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

namespace {

// What the C library's converter makes of one Windows-1251 byte (empty when
// it has no character for it).
std::string LibcUtf8Of(unsigned char byte)
{
    // Each call opens and closes its own converter, so no state carries over from one byte to the
    // next; a missing converter gives a marker string that no real conversion equals.
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv>";
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    // One input byte and eight output bytes; a conversion error returns -1, and the empty string
    // then stands for a byte with no character.
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return {};
    return std::string(out, outPtr);
}

} // namespace

TEST(Cp1251, EveryByteMatchesTheSystemTableAndRoundTrips)
{
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string utf8 = plat::Cp1251ToUtf8(one);
        if (b == 0x98) {
            // Unassigned in the code page; Windows passes it through as U+0098.
            EXPECT_EQ(utf8, "\xC2\x98");
        } else {
            EXPECT_EQ(utf8, LibcUtf8Of(static_cast<unsigned char>(b))) << "byte " << b;
        }
        EXPECT_EQ(plat::Utf8ToCp1251(utf8), one) << "byte " << b;
        // This checks the code-point path separately from the UTF-8 one, through the int of each
        // byte.
        EXPECT_EQ(plat::UnicodeToCp1251(plat::Cp1251ToUnicode(static_cast<unsigned char>(b))), b);
    }
}

TEST(Cp1251, ConvertsWholeStrings)
{
    // The literal is split after the last hex escape because a hex escape keeps consuming hex
    // digits, and the following 5 would otherwise join it.
    const std::string cp = "\xC7\xE0\xEF\xF3\xF1\xF2\xE8\xF2\xFC \xE8\xE3\xF0\xF3 \xB9"
                           "5 \xA8\xB8";
    const std::string utf8 = "Запустить игру №5 Ёё";
    EXPECT_EQ(plat::Cp1251ToUtf8(cp), utf8);
    EXPECT_EQ(plat::Utf8ToCp1251(utf8), cp);
    EXPECT_EQ(plat::Cp1251ToUtf8(""), "");
    // An embedded zero is a character like any other.
    EXPECT_EQ(plat::Cp1251ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Cp1251, CharactersWithoutAByteAndMalformedUtf8BecomeQuestionMarks)
{
    struct Case {
        const char* name;
        std::string utf8;
        std::string cp1251;
    };
    // The expected strings fix how many question marks each broken sequence yields: one for a lone
    // byte or a two-byte lead cut off at the end, but one per byte for the overlong, surrogate and
    // out-of-range forms. The last case shows that a broken lead does not swallow the valid pair
    // after it.
    const Case cases[] = {
        {"latin accent", "caf\xC3\xA9", "caf?"},
        {"CJK", "\xE4\xB8\xAD", "?"},
        {"emoji", "\xF0\x9F\x98\x80!", "?!"},
        {"lone continuation", "a\x80z", "a?z"},
        {"truncated sequence at end", "ab\xD0", "ab?"},
        {"truncated 3-byte at end", "\xE2\x82", "??"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"overlong 3-byte", "\xE0\x80\xAF", "???"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"invalid lead", "\xFF\xFE", "??"},
        {"broken then good", "\xD0\xD0\x90", "?\xC0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::Utf8ToCp1251(c.utf8), c.cp1251) << c.name;
}
