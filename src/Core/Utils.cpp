/*
 * String and number helpers and small geometry tests shared by the game code. The text converters
 * read numbers as the C locale does, whatever the process locale, and saturate or give infinities
 * rather than overflow; the case changes touch ASCII letters only. PointInTriangle projects onto a
 * plane and counts the edges met by an upward ray.
 */
#include "Core/Utils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

// Only these four count as blanks; vertical tab and form feed do not.
bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

void TrimString(std::string& s)
{
    // On an all-blank string the first erase empties it, and the reverse search then finds nothing
    // to remove.
    auto first = std::find_if(s.begin(), s.end(), [](char c) { return !IsSpace(c); });
    s.erase(s.begin(), first);
    auto last = std::find_if(s.rbegin(), s.rend(), [](char c) { return !IsSpace(c); });
    s.erase(last.base(), s.end());
}

bool IsRealNumber(const std::string& s)
{
    // Only the characters are checked, not their order: "--1.2." passes, and so does the empty
    // string.
    return std::all_of(s.begin(), s.end(), [](char c) { return c == '-' || c == '.' || (c >= '0' && c <= '9'); });
}

bool IsIntegerNumber(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
}

// The engine never sets a locale, so the conversions below change ASCII
// letters only; Windows-1251 Cyrillic bytes pass through.
std::string& ToLowerString(std::string& s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string& ToUpperString(std::string& s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

float RayPlaneDistance(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXPLANE& plane)
{
    float denominator = direction.x * plane.a + direction.y * plane.b + direction.z * plane.c;
    // Example: for the plane z = 0 (0,0,1,0), origin z 5 and direction (0,0,-1), the denominator
    // is -1, the numerator 5, and the result 5.
    if (denominator == 0.0f || denominator > 0.0f)
        return -1.0f;
    float numerator = origin.x * plane.a + origin.y * plane.b + origin.z * plane.c + plane.d;
    return -numerator / denominator;
}

namespace {

// Whether the edge (u0,v0)-(u1,v1) counts for the upward ray from (u,v).
bool EdgeCounts(float u, float v, float u0, float v0, float u1, float v1)
{
    // u must lie within the edge's u span, ends included, and v must be at or below the edge's
    // line at u.
    float lo = std::min(u0, u1);
    float hi = std::max(u0, u1);
    if (!(u >= lo && u <= hi))
        return false;
    float lineV;
    if (u1 == u0)
        lineV = std::max(v0, v1); // a vertical edge: any point below its top counts
    else
        lineV = v0 + (v1 - v0) * (u - u0) / (u1 - u0);
    return v <= lineV;
}

} // namespace

bool PointInTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    D3DXVECTOR3 e1{a.x - b.x, a.y - b.y, a.z - b.z};
    D3DXVECTOR3 e2{c.x - b.x, c.y - b.y, c.z - b.z};
    D3DXVECTOR3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    float nx = std::fabs(n.x), ny = std::fabs(n.y), nz = std::fabs(n.z);

    // Pick the two coordinates of the projection.
    auto pick = [&](const D3DXVECTOR3& q, int axis) {
        return axis == 0 ? q.x : (axis == 1 ? q.y : q.z);
    };
    int uAxis, vAxis;
    // The largest normal component picks the dropped axis, with ties going to z, then y. A NaN
    // component fails every comparison and reaches the else branch.
    if (nz >= nx && nz >= ny) {
        uAxis = 0;
        vAxis = 1;
    } else if (ny >= nz && ny >= nx) {
        uAxis = 0;
        vAxis = 2;
    } else if (nx >= nz && nx >= ny) {
        uAxis = 1;
        vAxis = 2;
    } else {
        return false; // the normal is not a number
    }

    float pu = pick(p, uAxis), pv = pick(p, vAxis);
    const D3DXVECTOR3* corners[3] = {&a, &b, &c};
    int counted = 0;
    for (int i = 0; i < 3; ++i) {
        const D3DXVECTOR3& s = *corners[i];
        const D3DXVECTOR3& t = *corners[(i + 1) % 3];
        if (EdgeCounts(pu, pv, pick(s, uAxis), pick(s, vAxis), pick(t, uAxis), pick(t, vAxis)))
            ++counted;
    }
    // An upward ray from a point inside meets one edge; from a point outside it meets none or two.
    return counted == 1;
}

double ClampedAcos(float value)
{
    // Clamping keeps a value rounded just past 1 from giving NaN.
    double v = value;
    if (v > 1.0)
        v = 1.0;
    if (v < -1.0)
        v = -1.0;
    return std::acos(v);
}

float ClampedAcosFloat(float value)
{
    return std::acos(std::clamp(value, -1.0f, 1.0f));
}

float HeadingOf(const D3DXVECTOR3& forward)
{
    const float angle = ClampedAcosFloat(forward.x);
    // acos of x alone gives 0..pi; the sign of y picks the half, so the result runs from -pi to
    // pi.
    return forward.y < 0.0f ? -angle : angle;
}

const char* SkipToNumber(const char* p, const char* end, bool& negative)
{
    // Space and '\t' through '\r' are the characters isspace accepts in the C locale.
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    return p;
}

std::int32_t TextToInt(std::string_view text)
{
    bool negative;
    const char* end = text.data() + text.size();
    const char* p = SkipToNumber(text.data(), end, negative);
    std::uint64_t magnitude = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + std::uint64_t(*p - '0');
        // The cap at 2^32 keeps the sum from overflowing on long digit strings while staying past
        // both int32 limits: "-99999999999" still clamps to INT32_MIN.
        if (magnitude > (std::uint64_t{1} << 32)) magnitude = std::uint64_t{1} << 32;
    }
    const std::int64_t value = negative ? -std::int64_t(magnitude) : std::int64_t(magnitude);
    return std::int32_t(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

float TextToFloat(std::string_view text)
{
    bool negative;
    const char* end = text.data() + text.size();
    const char* p = SkipToNumber(text.data(), end, negative);
    // A second sign is no number.
    if (p != end && (*p == '+' || *p == '-')) return 0.0f;
    double magnitude = 0.0;
    auto [stop, error] = std::from_chars(p, end, magnitude, std::chars_format::general);
    if (stop == p) {
        // from_chars reads no hexadecimal: atof's "0x" prefix gives the zero
        // before the x, like any text without digits gives 0.
        return 0.0f;
    }
    if (error == std::errc::result_out_of_range) {
        // Too large for a double, or so small that it is zero: the sign of
        // the exponent tells which.
        bool tiny = false;
        // Looks for "e-" in the parsed text: "1e-999" gives 0, "1e999" infinity.
        for (const char* q = p; q != stop; ++q)
            if ((*q == 'e' || *q == 'E') && q + 1 != stop && q[1] == '-') tiny = true;
        magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    // A double beyond float's range becomes infinity explicitly, not through the conversion.
    const float value = magnitude > std::numeric_limits<float>::max() ? std::numeric_limits<float>::infinity()
                                                                      : float(magnitude);
    return negative ? -value : value;
}

float TextToFiniteFloat(std::string_view text)
{
    const float value = TextToFloat(text);
    return std::isfinite(value) ? value : 0.0f;
}

int SaturatingInt(double value)
{
    // NaN is handled first because every comparison with it is false. In-range values truncate
    // toward zero: -2.9 gives -2.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}
