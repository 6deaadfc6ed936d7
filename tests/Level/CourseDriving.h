// The demo's course driven as a player drives it: where a point lies on it,
// which way it is driven, and the steering a player gives to head for a
// point ahead.
#pragma once

#include "Level/PSpline.h"
#include "World/PGameObject.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace leveltest {

// Where a point lies on the demo's course: the nearest line of the course
// path, how far the point is from the middle of the road, and the course's
// way of travel there (the direction the player drives).
struct CoursePlace {
    std::size_t line = 0;
    float offset = 0.0f;
    D3DXVECTOR3 ahead{0, 0, 0};
};

inline float DistanceToSegment(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length2 = dx * dx + dy * dy;
    const float t =
        length2 > 0.0f ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The course driven as a player drives it: `forward` tells which way along
// the path's lines the player's start faces.
class Course {
public:
    Course(const CPSpline& spline, const D3DXVECTOR3& start, const D3DXVECTOR3& startHeading)
        : m_lines(spline.GetRing())
    {
        if (m_lines.empty()) return;
        const CPLine& line = *m_lines[Place(start).line];
        const D3DXVECTOR3 along = line.end - line.start;
        m_forward = along.x * startHeading.x + along.y * startHeading.y > 0.0f;
    }
    bool Usable() const { return m_lines.size() > 8; }

    CoursePlace Place(const D3DXVECTOR3& p) const
    {
        CoursePlace place;
        float best = 1e30f;
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const float d = DistanceToSegment(p, m_lines[i]->start, m_lines[i]->end);
            if (d < best) {
                best = d;
                place.line = i;
            }
        }
        place.offset = best;
        const CPLine& line = *m_lines[place.line];
        D3DXVECTOR3 along = m_forward ? line.end - line.start : line.start - line.end;
        along.z = 0.0f;
        D3DXVec3Normalize(&place.ahead, &along);
        return place;
    }
    // The middle of the line `count` lines further along the way of travel.
    D3DXVECTOR3 Ahead(std::size_t line, std::size_t count) const
    {
        const std::size_t n = m_lines.size();
        const std::size_t i = m_forward ? (line + count) % n : (line + n - count % n) % n;
        return m_lines[i]->centre;
    }

private:
    std::vector<const CPLine*> m_lines;
    bool m_forward = true;
};

// The vehicle's forward (-y of its frame) on the ground plane.
inline D3DXVECTOR3 FlatForward(const CPGameObject& vehicle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &vehicle.GetOrientation());
    const D3DXVECTOR3 ahead(0, -1, 0);
    D3DXVECTOR3 forward;
    D3DXVec3TransformNormal(&forward, &ahead, &rotation);
    forward.z = 0.0f;
    D3DXVec3Normalize(&forward, &forward);
    return forward;
}

// The steering a player gives to head for a point: the wheels turned to
// the arc through it (the car's axles are 2.7 apart), as the car's input
// shapes it (small inputs squared, less at speed), from -1 to 1. A positive
// steering turns the car toward its -x, clockwise seen from above.
inline float SteeringToward(const CPGameObject& vehicle, float speed, const D3DXVECTOR3& target)
{
    const D3DXVECTOR3 forward = FlatForward(vehicle);
    D3DXVECTOR3 to = target - vehicle.GetPosition();
    to.z = 0.0f;
    const float distance = std::max(D3DXVec3Length(&to), 1.0f);
    const float angle = std::atan2(forward.x * to.y - forward.y * to.x, forward.x * to.x + forward.y * to.y);
    const float wheels = std::atan(2.7f * 2.0f * std::sin(angle) / distance); // counter-clockwise
    const float reduction = 1.0f - std::min(speed * 0.0125f, 0.9f);
    const float wanted = std::fabs(wheels) / reduction;
    const float input = std::min(wanted <= 0.25f ? std::sqrt(wanted) : 2.0f * wanted, 1.0f);
    return wheels > 0.0f ? -input : input;
}

} // namespace leveltest
