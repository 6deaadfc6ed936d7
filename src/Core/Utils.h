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

// Numbers of the line-based data files, read as the C library's atoi and atof
// read them (leading blanks, an optional sign, the longest number at the
// start, 0 when there is none), but safe with hostile text: an integer out of
// range is clamped, and a real that is not finite ("nan", "inf", 1e999) reads
// as 0.
int DataInt(const std::string& text);
float DataFloat(const std::string& text);
