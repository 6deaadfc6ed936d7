/*
 * Rebuilds the car's ground shadow. ProjectObjectShadow maps points of the collision bounds'
 * bottom face into a frame on the world x-y plane, and GrowShadowFrame widens that frame to cover
 * a point and two offsets from it. BuildShadowGeometry then copies the physics world's candidate
 * ground triangles, lifted slightly, into the shadow mesh, with u, v taken from the frame. A
 * triangle listed twice is emitted once, tracked by a file-wide table each call empties; steep
 * triangles and out-of-range indices are skipped.
 */
#include "World/GroundShadow.h"

#include "Core/Utils.h"
#include "Render/PRenderObject.h"
#include "World/Limits.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace {

// Triangles steeper than this (the angle between their normal and straight
// down, as the ground's winding gives it) get no shadow.
constexpr double MAX_SLOPE = 1.0471976;
// Height added to each copied ground vertex so the shadow sits just above the ground it copies.
constexpr float LIFT = 0.01f;

float LengthSq(const D3DXVECTOR2& v)
{
    return v.x * v.x + v.y * v.y;
}

D3DXVECTOR2 Sub(const D3DXVECTOR2& a, const D3DXVECTOR2& b)
{
    return {a.x - b.x, a.y - b.y};
}

D3DXVECTOR2 Add(const D3DXVECTOR2& a, const D3DXVECTOR2& b)
{
    return {a.x + b.x, a.y + b.y};
}

D3DXVECTOR2 Scale(const D3DXVECTOR2& v, float k)
{
    return {v.x * k, v.y * k};
}

// Rows A, B, z, origin: a point's frame coordinates are the point times its
// inverse.
D3DXMATRIX FrameMatrix(const D3DXVECTOR2& origin, const D3DXVECTOR2& a, const D3DXVECTOR2& b)
{
    D3DXMATRIX m = IdentityMatrix();
    m._11 = a.x, m._12 = a.y;
    m._21 = b.x, m._22 = b.y;
    // The fourth row is the translation D3DX applies to points, so (s, t, 0) maps to O + s A + t
    // B.
    m._41 = origin.x, m._42 = origin.y;
    return m;
}

D3DXVECTOR2 Through(const D3DXMATRIX& m, const D3DXVECTOR2& p)
{
    const D3DXVECTOR3 in(p.x, p.y, 0.0f);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &in, &m);
    return {out.x, out.y};
}

// The triangles already emitted in one call, by their sorted vertex indices:
// an open-addressed table big enough for a full candidate buffer, emptied
// at the start of each call. The game thread is the only caller.
class SeenTriangles {
public:
    void Clear()
    {
        // A slot counts only while its stamp equals the generation, so bumping it empties every
        // slot at once; on wrap to 0 the stamps are reset so stale stamps cannot match.
        ++m_generation;
        if (m_generation == 0) {
            m_stamps.fill(0);
            m_generation = 1;
        }
    }

    // True the first time a key is offered in this call.
    bool Insert(std::array<int, 3> key)
    {
        std::uint32_t h = std::uint32_t(key[0]) * 73856093u ^ std::uint32_t(key[1]) * 19349663u ^
                          std::uint32_t(key[2]) * 83492791u;
        // Linear probing ends at the first slot not stamped this call or at a match, so it
        // terminates while fewer than SIZE keys are offered per call.
        for (;; ++h) {
            Slot& slot = m_slots[h & MASK];
            std::uint32_t& stamp = m_stamps[h & MASK];
            if (stamp != m_generation) {
                stamp = m_generation;
                slot.key = key;
                return true;
            }
            if (slot.key == key) return false;
        }
    }

private:
    // Twice the largest candidate buffer, so probes stay short.
    static constexpr std::size_t SIZE = 4096;
    // SIZE is a power of two, so masking with SIZE - 1 wraps the probe index.
    static constexpr std::uint32_t MASK = SIZE - 1;
    static_assert(SIZE >= 2 * MAX_CELL_TRIANGLES);

    struct Slot {
        std::array<int, 3> key{};
    };
    std::array<Slot, SIZE> m_slots{};
    std::array<std::uint32_t, SIZE> m_stamps{};
    std::uint32_t m_generation = 0;
};

SeenTriangles& Seen()
{
    // The table lives for the whole program, so each call reuses it instead of allocating.
    static SeenTriangles seen;
    return seen;
}

} // namespace

void ProjectObjectShadow(const SmartPtr<CPGameObject>& shadow, const D3DXMATRIX& matrix, CPPhysicData* data)
{
    if (!shadow || !shadow->GetMesh()) return;
    const D3DXVECTOR3& half = shadow->GetCollisionBounds().halfSize;
    const float ex = half.x, ey = half.y, ez = half.z;
    // In local units: points 0 and 1 span A across the widened width, point 2 lies 0.2 past point
    // 0 in y so B starts short, and point 3 is X. Growing stretches B: with ey = 1, X sits at t =
    // 10 and X + B at t = 11, so B becomes 2.2, from y = -1.1 to 1.1.
    const D3DXVECTOR3 local[4] = {
        {-ex - 0.1f, -ey - 0.1f, -ez},
        {ex + 0.1f, -ey - 0.1f, -ez},
        {-ex - 0.1f, 0.1f - ey, -ez},
        {-ex - 0.1f, ey - 0.1f, -ez},
    };
    D3DXVECTOR2 world[4];
    for (int i = 0; i < 4; ++i) {
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &local[i], &matrix);
        world[i] = {p.x, p.y};
    }
    BuildShadowGeometry(shadow.Get(), world[0], Sub(world[1], world[0]), Sub(world[2], world[0]), world[3],
                        data);
}

void GrowShadowFrame(D3DXVECTOR2& origin, D3DXVECTOR2& axisA, D3DXVECTOR2& axisB, const D3DXVECTOR2& x)
{
    const D3DXMATRIX frame = FrameMatrix(origin, axisA, axisB);
    D3DXMATRIX inverse;
    // The current frame is the unit square in frame coordinates; the bounds widen to the s, t of
    // X, X + A and X + B and are mapped back to give the new O, A and B.
    if (D3DXMatrixInverse(&inverse, nullptr, &frame)) {
        float sMin = 0, sMax = 1, tMin = 0, tMax = 1;
        for (const D3DXVECTOR2& p : {x, Add(x, axisA), Add(x, axisB)}) {
            const D3DXVECTOR2 st = Through(inverse, p);
            sMin = std::min(sMin, st.x), sMax = std::max(sMax, st.x);
            tMin = std::min(tMin, st.y), tMax = std::max(tMax, st.y);
        }
        const D3DXVECTOR2 w0 = Through(frame, {sMin, tMin});
        const D3DXVECTOR2 w1 = Through(frame, {sMax, tMin});
        const D3DXVECTOR2 w2 = Through(frame, {sMin, tMax});
        origin = w0;
        axisA = Sub(w1, w0);
        axisB = Sub(w2, w0);
        return;
    }
    // A zero A or B is taken as the step from O to X.
    if (LengthSq(axisA) <= 1e-30f) {
        axisA = Sub(x, origin);
        return;
    }
    if (LengthSq(axisB) <= 1e-30f) {
        axisB = Sub(x, origin);
        return;
    }
    // A and B are parallel: stretch A along the line to cover B, and let B
    // reach X.
    const float k = (axisA.x * axisB.x + axisA.y * axisB.y) / LengthSq(axisA);
    D3DXVECTOR2 p = x;
    if (k < 0) {
        origin = Add(origin, Scale(axisA, k));
        p = Add(p, Scale(axisA, k));
        axisA = Scale(axisA, 1.0f - k);
    } else if (k > 1) {
        axisA = axisB;
    }
    axisB = Sub(p, origin);
}

void BuildShadowGeometry(CPGameObject* shadow, D3DXVECTOR2 origin, D3DXVECTOR2 axisA, D3DXVECTOR2 axisB,
                         const D3DXVECTOR2& x, CPPhysicData* data)
{
    CPRenderObject* mesh = shadow ? shadow->GetMesh() : nullptr;
    if (!mesh) return;
    GrowShadowFrame(origin, axisA, axisB, x);
    // Shifted back by A, so that u - 1 is the frame's s.
    const D3DXMATRIX frame = FrameMatrix(Sub(origin, axisA), axisA, axisB);
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &frame)) return;

    std::vector<SPVertex>& vertices = mesh->Vertices();
    std::vector<SPIndex>& indices = mesh->Indices();
    // Cleared only once the frame is known to be invertible, so the early return above leaves the
    // last shadow intact.
    vertices.clear();
    indices.clear();
    mesh->WorldVertices().clear();

    CPPhysics* physics = GetPhysics();
    const std::span<const D3DXVECTOR3> ground = physics ? physics->GetTerrainVertices() : std::span<const D3DXVECTOR3>();
    const std::span<const plat::PhysicsTerrainTriangle> triangles =
        physics ? physics->GetTerrainTriangles() : std::span<const plat::PhysicsTerrainTriangle>();
    // Without data or ground triangles the loop sees nothing and the mesh ends up empty.
    const std::span<const int> candidates =
        data && !triangles.empty() ? data->GetTerrainCandidates() : std::span<const int>();

    SeenTriangles& seen = Seen();
    seen.Clear();
    SPIndex next = 0;
    for (const int candidate : candidates) {
        // The candidates may still come from an earlier ground.
        if (candidate < 0 || std::size_t(candidate) >= triangles.size()) continue;
        const int* v = triangles[candidate].v;
        bool inside = true;
        for (int k = 0; k < 3; ++k)
            inside = inside && v[k] >= 0 && std::size_t(v[k]) < ground.size();
        if (!inside) continue;
        // Sorting makes the key independent of winding and starting corner.
        std::array<int, 3> key{v[0], v[1], v[2]};
        std::sort(key.begin(), key.end());
        if (!seen.Insert(key)) continue;

        const D3DXVECTOR3* corner[3] = {&ground[v[0]], &ground[v[1]], &ground[v[2]]};
        const D3DXVECTOR3 e1 = *corner[2] - *corner[0];
        const D3DXVECTOR3 e2 = *corner[1] - *corner[0];
        D3DXVECTOR3 n;
        // The normal is (c2 - c0) x (c1 - c0); its angle from straight down comes from -n.z and is
        // compared with MAX_SLOPE.
        D3DXVec3Cross(&n, &e1, &e2);
        D3DXVec3Normalize(&n, &n);
        if (ClampedAcos(-n.z) > MAX_SLOPE) continue;

        for (const D3DXVECTOR3* p : corner) {
            // Under the frame shifted back by A, u - 1 is s: a point at O gets u0 = 0 and one at O
            // + A gets u0 = 1.
            const D3DXVECTOR2 uv = Through(inverse, {p->x, p->y});
            SPVertex out{};
            out.x = p->x, out.y = p->y, out.z = p->z + LIFT;
            out.nz = 1.0f;
            out.diffuse = 0xFFFFFFFF;
            out.u0 = uv.x - 1.0f, out.v0 = uv.y;
            vertices.push_back(out);
            // Each corner gets its own vertex, so no vertex is shared and the indices simply count
            // up.
            indices.push_back(next++);
        }
    }
    // The copied vertices are already in world coordinates, so the world list is the same data.
    mesh->WorldVertices() = vertices;
}
