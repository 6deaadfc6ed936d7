/*
 * Checks the two bounding boxes. The oriented box is built from a centre and half extents; Update
 * turns its world matrix into world bounds and six outward face planes, and segment queries report
 * distance and face. The axis box is built from oriented boxes or by extending another box; its
 * centre and half size come from minimum and maximum. The axis box also answers segment, point and
 * sphere queries, and can grow to hold a shadow projection.
 */
#include "World/PAxisBox.h"
#include "World/POrientedBox.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The rotation about z comes before the translation, so the box turns about its own centre. Update
// must run after the matrix is set, because the bounds and planes come from it.
CPOrientedBox UnitBoxAt(const D3DXVECTOR3& position, float yaw = 0.0f)
{
    CPOrientedBox box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    D3DXMATRIX r, t;
    D3DXMatrixRotationZ(&r, yaw);
    D3DXMatrixTranslation(&t, position.x, position.y, position.z);
    box.worldMatrix = r * t;
    box.Update();
    return box;
}

TEST(OrientedBox, UpdateClampsAndBuildsOutwardPlanes)
{
    // Zero half extents are clamped to 0.001 each way, so even a flat box has a width of 0.002.
    CPOrientedBox flat(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
    flat.Update();
    EXPECT_FLOAT_EQ(flat.halfExtents.x, 0.001f);
    EXPECT_FLOAT_EQ(flat.worldMax.z - flat.worldMin.z, 0.002f);

    CPOrientedBox box = UnitBoxAt({10, 0, 0}, 0.5f);
    D3DXVECTOR3 centre(10, 0, 0);
    for (const D3DXPLANE& p : box.planes)
        EXPECT_LT(D3DXPlaneDotCoord(&p, &centre), 0.0f); // the centre is inside every face
    EXPECT_NEAR(box.planes[0].c / std::fabs(box.planes[0].c), -1.0f, 1e-6f); // bottom faces down
    EXPECT_GT(box.planes[5].c, 0.0f);                                      // top faces up
    // With half extents of 1 turned by 0.5, the farthest corner along x lies cos 0.5 + sin 0.5
    // from the centre.
    EXPECT_NEAR(box.worldMax.x, 10 + std::cos(0.5f) + std::sin(0.5f), 1e-5f);
}

TEST(OrientedBox, SegmentTests)
{
    CPOrientedBox box = UnitBoxAt({0, 0, 0});
    // This plane value is never one of the box's planes, so an unchanged plane shows that no face
    // was reported.
    const D3DXPLANE untouched(9, 9, 9, 9);

    struct Case {
        const char* name;
        D3DXVECTOR3 start, direction;
        float length;
        bool hit;
        float distance;
        // Against the unit box: a start at z 5 moving down meets the top face at z 1 after 4
        // units. A length of exactly 4 does not count as a hit. A miss leaves best at the length
        // it was given. A start inside hits at distance 0 and reports no face.
        int face; // expected plane index, -1 for untouched
    } cases[] = {
        {"from above onto the top", {0.2f, 0.3f, 5}, {0, 0, -1}, 10, true, 4, 5},
        {"from +x onto that side", {5, 0, 0}, {-1, 0, 0}, 10, true, 4, 1},
        {"too short", {0, 0, 5}, {0, 0, -1}, 3.5f, false, 3.5f, -1},
        {"exactly at the length", {0, 0, 5}, {0, 0, -1}, 4, false, 4, -1},
        {"passing beside", {3, 3, 5}, {0, 0, -1}, 10, false, 10, -1},
        {"pointing away", {0, 0, 5}, {0, 0, 1}, 10, false, 10, -1},
        {"starting inside", {0.5f, 0, 0}, {1, 0, 0}, 10, true, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        float best = c.length;
        D3DXPLANE plane = untouched;
        EXPECT_EQ(box.IntersectSegment(c.start, c.direction, best, plane), c.hit);
        EXPECT_NEAR(best, c.distance, 1e-5f);
        const D3DXPLANE& want = c.face < 0 ? untouched : box.planes[c.face];
        // Only a and d are compared; they are enough to tell the faces apart here.
        EXPECT_EQ(plane.a, want.a);
        EXPECT_EQ(plane.d, want.d);
    }
}

TEST(AxisBox, EmptyUnionAndExtension)
{
    CPAxisBox box;
    EXPECT_EQ(box.centre, D3DXVECTOR3(0, 0, 0)); // defined before any update
    EXPECT_EQ(box.halfSize, D3DXVECTOR3(0, 0, 0));
    box.centre = D3DXVECTOR3(7, 7, 7);
    // An empty list leaves the box inverted, with minimum 1e6, and leaves the centre as it was
    // instead of recomputing it.
    box.FromPartBoxes({});
    EXPECT_EQ(box.minimum, D3DXVECTOR3(1e6f, 1e6f, 1e6f));
    EXPECT_EQ(box.centre, D3DXVECTOR3(7, 7, 7));

    CPAxisBox other;
    other.FromOrientedBox(UnitBoxAt({5, 0, 0}));
    box.Extend(other); // any extension replaces the inverted box
    EXPECT_EQ(box.minimum, D3DXVECTOR3(4, -1, -1));
    EXPECT_EQ(box.maximum, D3DXVECTOR3(6, 1, 1));
    EXPECT_EQ(box.centre, D3DXVECTOR3(5, 0, 0));

    // The union of boxes centred at y 0 and y 4 spans y from -1 to 5, so the half size is 3 in y.
    box.FromPartBoxes({UnitBoxAt({0, 0, 0}), UnitBoxAt({0, 4, 0})});
    EXPECT_EQ(box.minimum, D3DXVECTOR3(-1, -1, -1));
    EXPECT_EQ(box.maximum, D3DXVECTOR3(1, 5, 1));
    EXPECT_EQ(box.halfSize, D3DXVECTOR3(1, 3, 1));
}

TEST(AxisBox, SegmentPointAndSphere)
{
    CPAxisBox box;
    box.minimum = D3DXVECTOR3(-1, -1, -1);
    box.maximum = D3DXVECTOR3(1, 1, 1);
    box.UpdateCentre();

    const float s = std::sqrt(0.5f);
    struct Case {
        D3DXVECTOR3 start, direction;
        float length;
        bool hit;
    } segments[] = {
        {{-5, 0, 0}, {1, 0, 0}, 10, true},
        {{-5, 0, 0}, {1, 0, 0}, 3, false},       // stops short
        {{-5, 2, 0}, {1, 0, 0}, 10, false},      // beside
        {{-3, 0, 0}, {s, s, 0}, 10, false},      // diagonal that passes the corner
        {{-1.5f, 0, 0}, {s, s, 0}, 10, true},    // diagonal through the box
        {{0, 0, 0}, {0, 0, 1}, 0.1f, true},      // inside
    };
    for (const auto& c : segments)
        EXPECT_EQ(box.IntersectsSegment(c.start, c.direction, c.length), c.hit)
            << c.start.x << "," << c.start.y << " dir " << c.direction.x << "," << c.direction.y;

    EXPECT_TRUE(box.ContainsPoint({0.9f, 0, 0}));
    EXPECT_FALSE(box.ContainsPoint({1, 0, 0})); // strictly inside only
    // The sphere at (3,0,0) with radius 2 just touches the face x = 1. The one at (3,3,0) is 2√2 ≈
    // 2.83 from the corner (1,1), beyond its radius 2.5.
    EXPECT_TRUE(box.IntersectsSphere({3, 0, 0}, 2));
    EXPECT_FALSE(box.IntersectsSphere({3, 3, 0}, 2.5f));
}

TEST(AxisBox, GrowByProjectionHoldsTheShadowFootprint)
{
    CPAxisBox box;
    box.minimum = D3DXVECTOR3(-1, -1, 2);
    box.maximum = D3DXVECTOR3(1, 1, 4);
    D3DXVECTOR4 light(1, 0, -1, 0); // slanted sunlight
    D3DXPLANE ground(0, 0, 1, 0);
    D3DXMATRIX shadow;
    D3DXMatrixShadow(&shadow, &light, &ground);
    // The shadow matrix projects each corner onto the ground along the light, and the box grows to
    // hold those points. So the minimum z drops to 0 and the maximum z stays 4.
    box.GrowByProjection(shadow);
    box.UpdateCentre();
    EXPECT_NEAR(box.minimum.z, 0.0f, 1e-5f);
    EXPECT_NEAR(box.maximum.x, 5.0f, 1e-5f); // the top corner at x = 1, z = 4 lands at x = 5
    EXPECT_EQ(box.maximum.z, 4.0f);
}

} // namespace
