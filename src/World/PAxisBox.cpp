/*
 * Keeps a world-space axis-aligned box as minimum and maximum corners, with half size and centre
 * derived from them by UpdateCentre. Each call that replaces or widens the corners refreshes them,
 * except GrowByProjection, after which the caller must call UpdateCentre. The segment and point
 * tests read centre and half size, while the sphere test reads minimum and maximum, so a stale
 * centre affects only the first two.
 */
#include "World/PAxisBox.h"

#include "World/POrientedBox.h"

#include <algorithm>
#include <cmath>

CPAxisBox::CPAxisBox() : minimum(1e6f, 1e6f, 1e6f), maximum(-1e6f, -1e6f, -1e6f) {}

void CPAxisBox::UpdateCentre()
{
    halfSize = (maximum - minimum) / 2.0f;
    centre = (maximum + minimum) / 2.0f;
}

void CPAxisBox::FromOrientedBox(const CPOrientedBox& box)
{
    minimum = box.worldMin;
    maximum = box.worldMax;
    UpdateCentre();
}

void CPAxisBox::FromPartBoxes(const std::vector<CPOrientedBox>& boxes)
{
    minimum = D3DXVECTOR3(1e6f, 1e6f, 1e6f);
    maximum = D3DXVECTOR3(-1e6f, -1e6f, -1e6f);
    if (boxes.empty())
        return;
    // Each box is wrapped in a temporary part so Extend does the per-axis minimum and maximum and
    // refreshes the centre after every box.
    for (const CPOrientedBox& b : boxes) {
        CPAxisBox part;
        part.minimum = b.worldMin;
        part.maximum = b.worldMax;
        Extend(part);
    }
}

void CPAxisBox::Extend(const CPAxisBox& box)
{
    if (box.minimum.x < minimum.x)
        minimum.x = box.minimum.x;
    if (box.minimum.y < minimum.y)
        minimum.y = box.minimum.y;
    if (box.minimum.z < minimum.z)
        minimum.z = box.minimum.z;
    if (box.maximum.x > maximum.x)
        maximum.x = box.maximum.x;
    if (box.maximum.y > maximum.y)
        maximum.y = box.maximum.y;
    if (box.maximum.z > maximum.z)
        maximum.z = box.maximum.z;
    UpdateCentre();
}

void CPAxisBox::GrowByProjection(const D3DXMATRIX& projection)
{
    // Corners come from the box as it was, since minimum and maximum grow inside the loop.
    const D3DXVECTOR3 lo = minimum, hi = maximum;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick low or high on x, y and z: i = 5 gives (hi.x, lo.y, hi.z).
        D3DXVECTOR3 corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z), p;
        D3DXVec3TransformCoord(&p, &corner, &projection);
        minimum = D3DXVECTOR3(std::min(minimum.x, p.x), std::min(minimum.y, p.y), std::min(minimum.z, p.z));
        maximum = D3DXVECTOR3(std::max(maximum.x, p.x), std::max(maximum.y, p.y), std::max(maximum.z, p.z));
    }
}

bool CPAxisBox::IntersectsSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& d, float length) const
{
    // The segment is tested as its midpoint and half length e, which matches the segment only when
    // d is a unit direction.
    const float e = length / 2.0f;
    const D3DXVECTOR3 mid = start + d * e;
    const D3DXVECTOR3 t = centre - mid;
    const D3DXVECTOR3& h = halfSize;
    // Box axes first: e.g. h.x 1, e 2 and d.x 0.5 give a reach of 2, so |t.x| above 2 separates.
    if (std::fabs(t.x) > h.x + e * std::fabs(d.x))
        return false;
    if (std::fabs(t.y) > h.y + e * std::fabs(d.y))
        return false;
    if (std::fabs(t.z) > h.z + e * std::fabs(d.z))
        return false;
    // Then the three axes made by crossing d with each box axis.
    if (std::fabs(t.y * d.z - t.z * d.y) > h.y * std::fabs(d.z) + h.z * std::fabs(d.y))
        return false;
    if (std::fabs(t.z * d.x - t.x * d.z) > h.z * std::fabs(d.x) + h.x * std::fabs(d.z))
        return false;
    if (std::fabs(t.x * d.y - t.y * d.x) > h.x * std::fabs(d.y) + h.y * std::fabs(d.x))
        return false;
    return true;
}

bool CPAxisBox::ContainsPoint(const D3DXVECTOR3& p) const
{
    // Strict comparisons: a point exactly on a face is outside.
    return std::fabs(centre.x - p.x) < halfSize.x && std::fabs(centre.y - p.y) < halfSize.y &&
           std::fabs(centre.z - p.z) < halfSize.z;
}

bool CPAxisBox::IntersectsSphere(const D3DXVECTOR3& p, float radius) const
{
    // Squared distance from v to [lo, hi] on one axis, zero inside; p.x 3 with hi 1 adds 4.
    auto axis = [](float v, float lo, float hi) {
        if (v < lo)
            return (v - lo) * (v - lo);
        if (v > hi)
            return (v - hi) * (v - hi);
        return 0.0f;
    };
    float d2 = axis(p.x, minimum.x, maximum.x) + axis(p.y, minimum.y, maximum.y) + axis(p.z, minimum.z, maximum.z);
    return d2 <= radius * radius;
}
