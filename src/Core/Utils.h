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
std::string& ToUpperString(std::string& s);

// The ray parameter at which the ray meets the plane, or -1 when the ray is
// parallel to it or runs the way its normal points.
float RayPlaneDistance(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXPLANE& plane);

// Whether the point lies inside the triangle, tested in the projection that
// drops the dominant axis of the triangle's normal.
bool PointInTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);

double ClampedAcos(float value);

// atoi without its undefined overflow: a number out of the int range is
// clamped to it. Leading blanks, a sign and digits as atoi reads them; no
// digits give 0.
int SaturatingAtoi(const std::string& text);
// Truncation toward zero, clamped to the int range; NaN gives 0.
int SaturatingFloatToInt(double value);
