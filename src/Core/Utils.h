// Small shared helpers: string tests and edits, two geometric tests and an
// arc cosine that cannot fail.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <string>

bool IsSpace(char c);
void TrimString(std::string& s);
bool IsRealNumber(const std::string& s);
bool IsIntegerNumber(const std::string& s);
std::string& ToLowerString(std::string& s);

// Numbers in data files, read as the C library's atoi and atof read them in
// the "C" locale whatever the process locale is: leading blanks, a sign, then
// as much of a number as there is; text without a number gives 0. An integer
// beyond the 32-bit range gives the nearest end of it, a real beyond the float
// range gives an infinity of its sign.
int TextToInt(const std::string& text);
float TextToFloat(const std::string& text);
// The same, for formats where a number that is not finite ("nan", "inf",
// 1e999) reads as 0.
float TextToFiniteFloat(const std::string& text);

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

