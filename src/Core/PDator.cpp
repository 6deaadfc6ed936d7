/*
 * Reads configuration text into int and float variables, and writes them back, with no locale
 * involved. Each dator method passes the text through ReadConfigInt or ReadConfigFloat. These
 * refuse text with no number, or a number out of range, so a failed read leaves the variable as it
 * was. Integer sums saturate at the int32 ends; float sums are not clamped.
 */
#include "Core/PDator.h"

#include "Core/Utils.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Skips the blanks and takes an optional sign; points at what follows.
const char* SkipToNumber(const std::string& text, bool& negative)
{
    return ::SkipToNumber(text.data(), text.data() + text.size(), negative);
}

// Clamps a 64-bit sum into int32: INT32_MAX + 1 gives INT32_MAX rather than wrapping.
std::int32_t Saturate(std::int64_t v)
{
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// False, with the result untouched, when the text holds no number or the
// number does not fit the type.
bool ReadConfigInt(const std::string& text, std::int32_t& value)
{
    bool negative;
    const char* p = SkipToNumber(text, negative);
    const char* end = text.data() + text.size();
    // A digit must follow the optional sign, so "-x" or a second sign fails here.
    if (p == end || !IsDigit(*p)) return false;
    std::uint64_t magnitude = 0;
    // The parse stops at the first non-digit and the stop point is never checked: "12abc" reads 12
    // and "1.5" reads 1.
    auto [stop, error] = std::from_chars(p, end, magnitude);
    (void)stop;
    if (error != std::errc()) return false;
    // The negative bound is one larger: -2147483648 fits, +2147483648 is refused.
    std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (magnitude > limit) return false;
    value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                               : static_cast<std::int64_t>(magnitude));
    return true;
}

bool ReadConfigFloat(const std::string& text, float& value)
{
    bool negative;
    const char* p = SkipToNumber(text, negative);
    const char* end = text.data() + text.size();
    // A stream reads no "inf" or "nan", and no second sign.
    if (p == end || !(IsDigit(*p) || (*p == '.' && p + 1 != end && IsDigit(p[1])))) return false;
    float magnitude = 0.0f;
    auto [stop, error] = std::from_chars(p, end, magnitude, std::chars_format::general);
    (void)stop;
    // A value too large for a float is refused rather than stored as infinity.
    if (error != std::errc() || !std::isfinite(magnitude)) return false;
    value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

bool CPIntDator::Set(const std::string& text)
{
    std::int32_t v;
    if (!ReadConfigInt(text, v)) return false;
    *m_variable = v;
    return true;
}

void CPIntDator::Add(const std::string& text)
{
    std::int32_t v;
    // Unreadable text changes nothing. The sum is taken in 64 bits before clamping, so 2147483647
    // plus 1 stays 2147483647.
    if (ReadConfigInt(text, v)) *m_variable = Saturate(std::int64_t{*m_variable} + v);
}

void CPIntDator::Sub(const std::string& text)
{
    std::int32_t v;
    if (ReadConfigInt(text, v)) *m_variable = Saturate(std::int64_t{*m_variable} - v);
}

namespace {

std::string IntText(std::int32_t value)
{
    // Sixteen bytes hold the longest int32 text, "-2147483648", which is 11 characters.
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Six significant digits, the shorter of fixed and exponent form, no
// trailing zeros: what %g and a default stream give, minus the locale.
std::string FloatText(float value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string CPIntDator::ToString()
{
    return IntText(*m_variable);
}

std::string CPIntDator::ReadAs(const std::string& text)
{
    std::int32_t v;
    // Parses without touching the variable: " 7.9" gives "7", and "abc" gives empty.
    return ReadConfigInt(text, v) ? IntText(v) : std::string();
}

bool CPFloatDator::Set(const std::string& text)
{
    float v;
    if (!ReadConfigFloat(text, v)) return false;
    *m_variable = v;
    return true;
}

void CPFloatDator::Add(const std::string& text)
{
    float v;
    // Unlike the integer sums, nothing clamps these.
    if (ReadConfigFloat(text, v)) *m_variable += v;
}

void CPFloatDator::Sub(const std::string& text)
{
    float v;
    if (ReadConfigFloat(text, v)) *m_variable -= v;
}

std::string CPFloatDator::ToString()
{
    return FloatText(*m_variable);
}

std::string CPFloatDator::ReadAs(const std::string& text)
{
    float v;
    // Gives the canonical form of the text: "2.50" gives "2.5".
    return ReadConfigFloat(text, v) ? FloatText(v) : std::string();
}
