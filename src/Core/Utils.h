// Small shared helpers: string tests and edits, two geometric tests and an
// arc cosine that cannot fail.
#pragma once

#include <string>

bool IsSpace(char c);
void TrimString(std::string& s);
bool IsRealNumber(const std::string& s);
bool IsIntegerNumber(const std::string& s);
std::string& ToLowerString(std::string& s);
std::string& ToUpperString(std::string& s);

struct SPVector3 {
    float x, y, z;
};

struct SPPlane {
    float a, b, c, d;
};

// The ray parameter at which the ray meets the plane, or -1 when the ray is
// parallel to it or runs the way its normal points.
float RayPlaneDistance(const SPVector3& origin, const SPVector3& direction, const SPPlane& plane);

// Whether the point lies inside the triangle, tested in the projection that
// drops the dominant axis of the triangle's normal.
bool PointInTriangle(const SPVector3& p, const SPVector3& a, const SPVector3& b, const SPVector3& c);

double ClampedAcos(float value);
