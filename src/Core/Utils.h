// Small shared helpers: string tests and edits, two geometric tests, arc
// cosines that cannot fail, and the vector helpers and multiples of pi the
// game code shares.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <cstdint>
#include <string>
#include <string_view>

bool IsSpace(char c);
void TrimString(std::string& s);
bool IsRealNumber(const std::string& s);
bool IsIntegerNumber(const std::string& s);
std::string& ToLowerString(std::string& s);

// A float or double as int, truncated toward zero, for values that may be
// anything (script numbers, times): NaN gives 0, values beyond the int range
// the nearest end of it.
int SaturatingInt(double value);
std::string& ToUpperString(std::string& s);

// The ray parameter at which the ray meets the plane, or -1 when the ray is
// parallel to it or runs the way its normal points.
float RayPlaneDistance(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXPLANE& plane);

// Whether the point lies inside the triangle, tested in the projection that
// drops the dominant axis of the triangle's normal.
bool PointInTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);

double ClampedAcos(float value);
// The same in float arithmetic, for the code whose results are kept to the
// bit (the level's vehicles, the heading below).
float ClampedAcosFloat(float value);

// Multiples of D3DX_PI, exact in float.
constexpr float HALF_PI = D3DX_PI / 2.0f;
constexpr float TWO_PI = D3DX_PI * 2.0f;

// The vector at unit length; a zero vector stays zero.
inline D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// The point carried by the matrix (w divided out).
inline D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& point, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &point, &m);
    return out;
}

// The heading of a unit forward direction about z, from +x: the arc cosine
// of its x, negative where its y is.
float HeadingOf(const D3DXVECTOR3& forward);

// Skips the blanks isspace knows in the "C" locale and takes one optional
// sign; gives where the number's digits should start.
const char* SkipToNumber(const char* text, const char* end, bool& negative);

// atoi and atof as the "C" locale reads them, whatever the process locale:
// leading blanks, a sign, then the longest number; 0 when there is none.
// Integers beyond the 32-bit range saturate; reals beyond float give an
// infinity of their sign.
std::int32_t TextToInt(std::string_view text);
float TextToFloat(std::string_view text);
// The same, for formats where a number that is not finite ("nan", "inf",
// 1e999) reads as 0.
float TextToFiniteFloat(std::string_view text);
