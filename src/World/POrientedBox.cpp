/*
 * Places a box in the world and tests segments against it. Update builds eight local corners from
 * centre and half extents and moves them by worldMatrix. It then derives the six face planes and
 * the world extent from those corners. Update must run after worldMatrix or the extents change,
 * and before IntersectSegment, which reads planes and corners.
 */
#include "World/POrientedBox.h"

#include "Core/Utils.h"

#include <algorithm>

namespace {

// Corners of each face plane, and the two triangles covering each face.
constexpr int kPlaneCorners[6][3] = {{0, 1, 2}, {1, 5, 6}, {2, 6, 7}, {3, 7, 4}, {0, 4, 5}, {5, 4, 7}};
constexpr int kFaceTriangles[6][2][3] = {
    {{0, 1, 2}, {0, 2, 3}}, {{1, 5, 6}, {1, 6, 2}}, {{2, 6, 7}, {2, 7, 3}},
    {{3, 7, 4}, {3, 4, 0}}, {{0, 4, 5}, {0, 5, 1}}, {{4, 5, 6}, {4, 6, 7}},
};

} // namespace

CPOrientedBox::CPOrientedBox(const D3DXVECTOR3& centre_, const D3DXVECTOR3& halfExtents_)
    : centre(centre_), halfExtents(halfExtents_), worldMin(centre_ - halfExtents_), worldMax(centre_ + halfExtents_)
{
    // With identity matrices, the world extent set above is the untransformed box until Update
    // runs.
    D3DXMatrixIdentity(&boxMatrix);
    D3DXMatrixIdentity(&worldMatrix);
    D3DXMatrixIdentity(&localMatrix);
}

void CPOrientedBox::Update()
{
    // A zero half extent would give faces of no area, and so plane normals of zero length.
    halfExtents.x = std::max(halfExtents.x, 0.001f);
    halfExtents.y = std::max(halfExtents.y, 0.001f);
    halfExtents.z = std::max(halfExtents.z, 0.001f);

    const D3DXVECTOR3& c = centre;
    const D3DXVECTOR3& h = halfExtents;
    const D3DXVECTOR3 local[8] = {
        {c.x - h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y + h.y, c.z - h.z},
        {c.x - h.x, c.y + h.y, c.z - h.z}, {c.x - h.x, c.y - h.y, c.z + h.z}, {c.x + h.x, c.y - h.y, c.z + h.z},
        {c.x + h.x, c.y + h.y, c.z + h.z}, {c.x - h.x, c.y + h.y, c.z + h.z},
    };
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &local[i], &worldMatrix);

    for (int i = 0; i < 6; ++i) {
        const D3DXVECTOR3& a = corners[kPlaneCorners[i][0]];
        const D3DXVECTOR3& b = corners[kPlaneCorners[i][1]];
        const D3DXVECTOR3& cc = corners[kPlaneCorners[i][2]];
        D3DXVECTOR3 ca = cc - a, ba = b - a, n;
        // The normal is (c-a)×(b-a), pointing out of the box, so inside points give negative
        // values. For the bottom face with hx=1 and hy=2 it is (0,0,-8).
        D3DXVec3Cross(&n, &ca, &ba);
        planes[i] = D3DXPLANE(n.x, n.y, n.z, -D3DXVec3Dot(&n, &a));
    }

    // The extent bounds the transformed corners, so a rotated box gets a larger axis-aligned
    // extent.
    worldMin = worldMax = corners[0];
    for (const D3DXVECTOR3& p : corners) {
        worldMin = D3DXVECTOR3(std::min(worldMin.x, p.x), std::min(worldMin.y, p.y), std::min(worldMin.z, p.z));
        worldMax = D3DXVECTOR3(std::max(worldMax.x, p.x), std::max(worldMax.y, p.y), std::max(worldMax.z, p.z));
    }
}

bool CPOrientedBox::IntersectSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& direction, float& best,
                                     D3DXPLANE& plane) const
{
    bool inside = true;
    // A start lying exactly on a face plane counts as outside.
    for (const D3DXPLANE& p : planes)
        if (!(D3DXPlaneDotCoord(&p, &start) < 0.0f))
            inside = false;
    if (inside) {
        best = 0.0f;
        return true;
    }

    bool hit = false;
    for (int i = 0; i < 6; ++i) {
        float t = RayPlaneDistance(start, direction, planes[i]);
        // Each hit lowers best, so a later face counts only if it is nearer. The negated test also
        // skips a NaN distance.
        if (!(t >= 0.0f && t < best))
            continue;
        D3DXVECTOR3 point = start + direction * t;
        // The point on the plane counts only if it lies in one of the face's two triangles.
        for (const auto& tri : kFaceTriangles[i]) {
            if (PointInTriangle(point, corners[tri[0]], corners[tri[1]], corners[tri[2]])) {
                best = t;
                plane = planes[i];
                hit = true;
                break;
            }
        }
    }
    return hit;
}
