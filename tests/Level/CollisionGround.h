// The level's collision ground as the car meets it: the first of its
// triangles a segment meets, to check the level's shapes against.
#pragma once

#include "World/PPhysics.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace leveltest {

// Where a segment first meets the collision ground, and the triangle's unit
// normal. `along` (0 to 1 on the segment) stays above 1 when it meets none.
struct GroundHit {
    float along = 2.0f;
    D3DXVECTOR3 point{0, 0, 0}, normal{0, 0, 0};
    bool Upright() const { return along <= 1.0f && std::fabs(normal.z) < 0.01f; }
    bool Level() const { return along <= 1.0f && std::fabs(normal.z) > 0.999f; }
};

// The first triangle of the level's collision ground that the segment from
// `from` to `to` meets.
inline GroundHit FirstGroundHit(const CPPhysics& physics, const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    GroundHit hit;
    const std::span<const D3DXVECTOR3> vertices = physics.GetTerrainVertices();
    const D3DXVECTOR3 d = to - from;
    for (const plat::PhysicsTerrainTriangle& t : physics.GetTerrainTriangles()) {
        const D3DXVECTOR3& a = vertices[std::size_t(t.v[0])];
        const D3DXVECTOR3 e1 = vertices[std::size_t(t.v[1])] - a, e2 = vertices[std::size_t(t.v[2])] - a;
        D3DXVECTOR3 p, q;
        D3DXVec3Cross(&p, &d, &e2);
        const float det = D3DXVec3Dot(&e1, &p);
        if (std::fabs(det) < 1e-9f) continue;
        const D3DXVECTOR3 s = from - a;
        const float u = D3DXVec3Dot(&s, &p) / det;
        D3DXVec3Cross(&q, &s, &e1);
        const float v = D3DXVec3Dot(&d, &q) / det, along = D3DXVec3Dot(&e2, &q) / det;
        if (u < 0 || v < 0 || u + v > 1 || along < 0 || along > 1 || along >= hit.along) continue;
        hit.along = along;
        D3DXVec3Cross(&hit.normal, &e1, &e2);
        D3DXVec3Normalize(&hit.normal, &hit.normal);
    }
    hit.point = from + d * std::min(hit.along, 1.0f);
    return hit;
}

} // namespace leveltest
