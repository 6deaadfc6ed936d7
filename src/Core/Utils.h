// Small shared helpers: string tests and edits, two geometric tests and an
// arc cosine that cannot fail.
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
