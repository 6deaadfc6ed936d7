/*
 * Converts between Windows-1251 bytes and Unicode, and on to and from UTF-8. Bytes below 0x80 are
 * ASCII and map to themselves; the upper half goes through one 128-entry table, read directly when
 * decoding and searched when encoding. Utf8ToCp1251 walks the text with DecodeUtf8, which always
 * advances pos, so the loop ends even on malformed input.
 */
#include "Platform/System/Cp1251.h"

#include <array>

namespace plat {

namespace {

// Characters of the bytes 0x80..0xFF. 0xC0..0xFF are А..я in order.
constexpr std::array<char16_t, 128> kHighHalf = {
    // 0x80
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, //
    // 0x90
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, //
    // 0xA0
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, //
    // 0xB0
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, //
    // 0xC0
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, //
    // 0xD0
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, //
    // 0xE0
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, //
    // 0xF0
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, //
};

// Encodes one code point in the fewest UTF-8 bytes. For example, U+0416 is below 0x800, so it
// gives 0xC0|(0x416>>6) = 0xD0, then 0x80|0x16 = 0x96.
void AppendUtf8(std::string& out, char32_t ch)
{
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

} // namespace

char32_t Cp1251ToUnicode(unsigned char byte)
{
    return byte < 0x80 ? char32_t(byte) : char32_t(kHighHalf[byte - 0x80]);
}

int UnicodeToCp1251(char32_t ch)
{
    if (ch < 0x80) return static_cast<int>(ch);
    // Table entries 0x40..0x7F are U+0410..U+044F in order, so this is pure arithmetic. For
    // example, U+0416 gives 0x16 + 0xC0 = 0xC6.
    if (ch >= 0x0410 && ch <= 0x044F) return static_cast<int>(ch - 0x0410 + 0xC0);
    // Only entries 0..0x3F (bytes 0x80..0xBF) are searched, because the line above already covers
    // the rest. The first matching index wins.
    for (int i = 0; i < 0x40; ++i) {
        if (kHighHalf[i] == ch) return 0x80 + i;
    }
    return -1;
}

std::string Cp1251ToUtf8(std::string_view text)
{
    std::string out;
    // Two bytes per input byte covers ASCII and the Cyrillic letters; table characters from U+0800
    // up take three bytes, so the string may still grow.
    out.reserve(text.size() * 2);
    for (char c : text)
        AppendUtf8(out, Cp1251ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

char32_t DecodeUtf8(std::string_view text, std::size_t& pos)
{
    constexpr char32_t kBad = 0xFFFD;
    if (pos >= text.size()) return kBad;
    const auto lead = static_cast<unsigned char>(text[pos]);
    int extra = 0;
    char32_t ch = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        ch = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        ch = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        ch = lead & 0x07;
        least = 0x10000;
    } else {
        ++pos;
        return kBad;
    }
    // Fewer than extra bytes remain after the lead. For example, a lone 0xD0 at pos 0 in a
    // one-byte text gives 1 - 0 <= 1, so U+FFFD is returned and pos becomes 1.
    if (text.size() - pos <= static_cast<std::size_t>(extra)) {
        ++pos;
        return kBad;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return kBad;
        }
        ch = (ch << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
        ++pos;
        return kBad;
    }
    // Only a fully valid sequence moves pos past all of its bytes; every failure above moves it by
    // one.
    pos += extra + 1;
    return ch;
}

std::string Utf8ToCp1251(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const int byte = UnicodeToCp1251(DecodeUtf8(text, pos));
        // DecodeUtf8 steps one byte per bad byte, and U+FFFD has no code-page byte, so each bad
        // byte becomes its own '?'.
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

bool IsCharAlphaNumericA(unsigned char byte)
{
    struct Range {
        unsigned char first, last;
    };
    static constexpr Range kRanges[] = {{'0', '9'},   {'A', 'Z'},   {'a', 'z'},   {0x80, 0x81}, {0x83, 0x83},
                                        {0x8A, 0x8A}, {0x8C, 0x90}, {0x9A, 0x9A}, {0x9C, 0x9F}, {0xA1, 0xA3},
                                        {0xA5, 0xA5}, {0xA8, 0xA8}, {0xAA, 0xAA}, {0xAF, 0xAF}, {0xB2, 0xB5},
                                        {0xB8, 0xB8}, {0xBA, 0xBA}, {0xBC, 0xFF}};
    // Linear scan over the inclusive ranges; a byte inside any of them counts as alphanumeric.
    for (const Range& range : kRanges)
        if (byte >= range.first && byte <= range.last) return true;
    return false;
}

} // namespace plat
