/*
 * Tests for reading a path record into a CPSpline and for the queries on the ring of lines it
 * builds. ReadSpline loads a byte record into a CPFile, reads it, and checks both the outcome and
 * that the record was consumed. StraightX gives the shared straight path along x. The tests cover
 * line positions and headings, point lookup by a distance folded into the loop, the nearest-line
 * search with its cursor, paths that are read but refused, the fault texts of malformed records,
 * and snapping the lines to a terrain grid.
 */
#include "LevelTestSupport.h"

#include "Level/PSpline.h"
#include "World/PPhysics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace leveltest;

namespace {

// Passing fault means the read is expected to fail, because the check ties success to fault being
// null. The reason is copied out either way so the caller can match its text, and a successful
// read must leave no byte unread.
SmartPtr<CPSpline> ReadSpline(const std::vector<BYTE>& bytes, std::string* fault = nullptr)
{
    CPFile file("path", false);
    Load(file, bytes);
    SmartPtr<CPSpline> spline = new CPSpline();
    std::string why;
    const bool ok = spline->ReadPath(file, why);
    if (fault) *fault = why;
    EXPECT_EQ(ok, fault == nullptr) << why;
    if (ok) {
        EXPECT_EQ(file.GetRemaining(), 0u); // the whole record is consumed
    }
    return spline;
}

// 0 to 30 along x, controls at 10 and 20: the path point at t is 30 t.
SmartPtr<CPSpline> StraightX()
{
    return ReadSpline(PathRecord("c_path", {Straight({0, 0, 0}, {30, 0, 0})}));
}

} // namespace

TEST(Spline, StraightSegmentLinesAndHeadings)
{
    PendingSweep sweep;
    SmartPtr<CPSpline> spline = StraightX();
    EXPECT_STREQ(spline->GetClassName(), "CPSpline");
    EXPECT_EQ(spline->GetName(), "c_path");
    EXPECT_NEAR(spline->totalLength, 27.0f, 1e-5f); // the chord to t = 0.9, not the 30 to the end
    ASSERT_TRUE(spline->IsUsable());
    EXPECT_EQ(spline->searchStart, spline->firstLine);

    // The 27 units of length fall into three lines of 10.5 each. A line's distance is its midpoint
    // (5.25 = 10.5 / 2), and positions are checked in x, where distance d lies at d × 30 / 27. The
    // third line runs from 21 past the end to 31.5 − 27 = 4.5, so it points back toward −x and has
    // angle 0. The two lines heading toward +x carry PI.
    const std::vector<const CPLine*> ring = spline->GetRing();
    ASSERT_EQ(ring.size(), 3u);
    const struct {
        float start, distance, endX, angle;
    } want[] = {{0, 5.25f, 10.5f * 30 / 27, PI},
                {10.5f, 15.75f, 21.0f * 30 / 27, PI},
                {21.0f, 26.25f, 4.5f * 30 / 27, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(ring[i]->start.x, want[i].start * 30 / 27, 1e-3f);
        EXPECT_FLOAT_EQ(ring[i]->distance, want[i].distance);
        EXPECT_NEAR(ring[i]->end.x, want[i].endX, 1e-3f); // the last one wraps to distance 4.5
        EXPECT_NEAR(ring[i]->angle, want[i].angle, 1e-6f);
        // next and prev close the three lines into a ring in both directions.
        EXPECT_EQ(ring[i]->next, ring[(i + 1) % 3]);
        EXPECT_EQ(ring[(i + 1) % 3]->prev, ring[i]);
    }
}

TEST(Spline, HeadingsAlongY)
{
    PendingSweep sweep;
    SmartPtr<CPSpline> up = ReadSpline(PathRecord("up", {Straight({0, 0, 0}, {0, 300, 0})}));
    SmartPtr<CPSpline> down = ReadSpline(PathRecord("down", {Straight({0, 300, 0}, {0, 0, 0})}));
    // The line heading toward +y carries 3 PI / 2 and the one heading toward −y carries PI / 2.
    EXPECT_NEAR(up->firstLine->angle, 3 * PI / 2, 1e-5f);
    EXPECT_NEAR(down->firstLine->angle, PI / 2, 1e-5f);
}

TEST(Spline, PointAtDistanceWrapsEveryDistance)
{
    PendingSweep sweep;
    SmartPtr<CPSpline> spline = StraightX();
    const float L = spline->totalLength;
    // scale turns a folded distance into x, since the whole length L maps onto x from 0 to 30. For
    // example L + 1 folds to 1, giving x = 30 / 27 ≈ 1.11, and −1 folds to L − 1.
    const float scale = 30.0f / L;
    const struct {
        float distance, x;
    } cases[] = {
        {0, 0},
        {L + 1, 1 * scale},
        {-1, (L - 1) * scale},
        {2 * L + 1, 1 * scale},
        {-2 * L + 1, 1 * scale},
        {10 * L + 2, 2 * scale}, // beyond two turns: folded in whole
        {-7 * L - 2, (L - 2) * scale},
        {1e9f, std::fmod(1e9f, L) * scale},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        // Every distance, negative or many turns away, must fold into 0..L and report success.
        D3DXVECTOR3 point(-99, -99, -99), direction;
        EXPECT_TRUE(spline->GetPointAtDistance(c.distance, point, direction));
        EXPECT_NEAR(point.x, c.x, 2e-3f);
        EXPECT_NEAR(direction.x, 3.0f, 1e-4f); // B(t + 0.1) - B(t), not normalised
    }

    D3DXVECTOR3 untouched(7, 7, 7), direction(7, 7, 7);
    // A NaN distance must leave the output point as it was; the return value is not checked here.
    spline->GetPointAtDistance(std::nanf(""), untouched, direction);
    EXPECT_EQ(untouched, D3DXVECTOR3(7, 7, 7));
}

TEST(Spline, ZeroLengthSegmentGivesItsStart)
{
    PendingSweep sweep;
    const D3DXVECTOR3 a(30, 0, 0);
    SmartPtr<CPSpline> spline = ReadSpline(
        PathRecord("c_path", {Straight({0, 0, 0}, a), Segment(a, a, a, a), Straight(a, {60, 0, 0})}));
    D3DXVECTOR3 point, direction;
    // A distance equal to the first segment's length lands on the start of the zero-length second
    // segment, which must still yield a finite point. The loop then checks every whole distance
    // along the path.
    spline->GetPointAtDistance(spline->GetSegments()[0].length + 0.0f, point, direction);
    EXPECT_TRUE(std::isfinite(point.x));
    for (float d = 0; d < spline->totalLength; d += 1.0f) {
        spline->GetPointAtDistance(d, point, direction);
        ASSERT_TRUE(std::isfinite(point.x) && std::isfinite(direction.x)) << d;
    }
}

TEST(Spline, FindDistanceNear)
{
    PendingSweep sweep;
    SmartPtr<CPSpline> spline = StraightX();
    const float L = spline->totalLength;
    // Worked case for (10, 0, 0) with radius 1: the path point enters the square once d × 30 / 27
    // ≥ 9, that is d ≥ 8.1, and the first multiple of 0.5 at or past that is 8.5.
    const struct {
        D3DXVECTOR3 position;
        float radius, distance;
    } cases[] = {
        {{10, 0, 0}, 1, 8.5f},    // the first multiple of 0.5 within the square
        {{0, 0.5f, 0}, 1, 0},     // the start
        {{10, 500, 0}, 1, 27.5f}, // nowhere near: the first multiple at or past the length
    };
    for (const auto& c : cases) {
        float d = -1;
        spline->FindDistanceNear(c.position, d, c.radius);
        EXPECT_FLOAT_EQ(d, c.distance) << c.position.x << "," << c.position.y;
    }
    // 27.5 lies past the length, so the miss case reports a distance beyond the path rather than
    // one inside it.
    EXPECT_GT(27.5f, L);
}

TEST(Spline, NearestLineSideDistanceAndCursor)
{
    PendingSweep sweep;
    SmartPtr<CPSpline> up = ReadSpline(PathRecord("up", {Straight({0, 0, 0}, {0, 300, 0})}));
    const struct {
        D3DXVECTOR3 position;
        float side;
    } cases[] = {{{2, 5, 0}, 2.0f}, {{-2, 5, 0}, -2.0f}};
    // On a path heading toward +y, radius comes back as the signed side distance: +2 for x = 2 and
    // −2 for x = −2. Both points sit on the first line, since y = 5 is below 10.5 × 300 / 270 ≈
    // 11.7, so the cursor stays put.
    for (const auto& c : cases) {
        CPLine* cursor = up->firstLine;
        float radius = 40;
        EXPECT_NEAR(up->GetNearestLineAngle(c.position, radius, 0, cursor), 3 * PI / 2, 1e-5f);
        EXPECT_NEAR(radius, c.side, 1e-4f);
        EXPECT_EQ(cursor, up->firstLine);
    }

    // Walking from a far cursor finds the line near the point, and the
    // spline remembers it.
    CPLine* cursor = up->firstLine->next->next->next->next;
    float radius = 40;
    // Distance d lies at y = d x 300 / 270: the line from 84 to 94.5 has its
    // centre nearest y = 100.
    up->GetNearestLineAngle(D3DXVECTOR3(1, 100, 0), radius, 0, cursor);
    // 89.25 is that line's midpoint, lying at y = 89.25 × 300 / 270 ≈ 99.2.
    EXPECT_NEAR(cursor->distance, 89.25f, 1e-3f);
    EXPECT_EQ(up->searchStart, cursor);

    // Nothing within the radius: the cursor's line stays.
    CPLine* start = up->firstLine->next;
    cursor = start;
    radius = 5;
    up->GetNearestLineAngle(D3DXVECTOR3(500, 500, 0), radius, 0, cursor);
    EXPECT_EQ(cursor, start);
}

// ReadSpline is called without fault, so each of these reads succeeds and consumes the whole
// record. The refusal shows only as an unusable spline with no lines.
TEST(Spline, RefusedPathsAreConsumed)
{
    PendingSweep sweep;
    const struct {
        const char* name;
        std::vector<SplineSegment> segments;
    } cases[] = {
        {"no segments", {}},
        {"no extent in the plane", {Straight({0, 0, 0}, {0, 0, 40})}},
        {"too long", {Straight({-3e6f, 0, 0}, {3e6f, 0, 0})}},
        {"length overflows", {Straight({-1.2e38f, 0, 0}, {1.2e38f, 0, 0})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<CPSpline> spline = ReadSpline(PathRecord("c_path", c.segments));
        EXPECT_FALSE(spline->IsUsable());
        EXPECT_EQ(spline->firstLine, nullptr);
        float radius = 5;
        CPLine* cursor = nullptr;
        // With no lines and a null cursor, the angle query answers 0.
        EXPECT_EQ(spline->GetNearestLineAngle(D3DXVECTOR3(0, 0, 0), radius, 0, cursor), 0.0f);
    }
}

// Offset 14 holds the segment count and segment data starts at 18. Each segment takes 48 bytes
// (four points of three 4-byte floats), so one segment leaves 48 bytes and cutting a byte leaves
// 47. Offset 18 + 4 is the start point's y.
TEST(Spline, MalformedRecordsNameTheirOffset)
{
    PendingSweep sweep;
    std::vector<BYTE> countTooLarge = PathRecord("c_path", {Straight({0, 0, 0}, {30, 0, 0})});
    countTooLarge[14] = 2; // two segments, the bytes of one
    std::vector<BYTE> notFinite = PathRecord("c_path", {Straight({0, 0, 0}, {30, 0, 0})});
    const float nan = std::nanf("");
    std::memcpy(&notFinite[18 + 4], &nan, 4); // the start point's y
    std::vector<BYTE> cut = PathRecord("c_path", {Straight({0, 0, 0}, {30, 0, 0})});
    cut.resize(cut.size() - 1);

    const struct {
        const char* name;
        std::vector<BYTE> bytes;
        const char* fault;
    } cases[] = {
        {"segment count", countTooLarge,
         "offset 14: count 2 of records of at least 48 bytes beyond the 48 bytes left"},
        {"not finite", notFinite, "offset 22: number is not finite"},
        {"cut short", cut, "offset 14: count 1 of records of at least 48 bytes beyond the 47 bytes left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string fault;
        ReadSpline(c.bytes, &fault);
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
}

TEST(Spline, SnapsLinesToTheGround)
{
    PendingSweep sweep;
    SmartPtr<CPSpline> spline = StraightX();
    spline->SnapLinesToTerrain(); // no physics world: nothing changes
    EXPECT_EQ(spline->firstLine->centre.z, 0.0f);

    CPPhysics physics;
    const std::vector<D3DXVECTOR3> ground{{-50, -50, 4}, {50, -50, 4}, {50, 50, 4}, {-50, 50, 4}};
    const std::vector<int> indices{0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(physics.BuildTerrainGrid(ground, indices));
    // The flat ground at z = 4 spans −50 to 50 in x and y, covering the whole path from x = 0 to
    // 30, so every line's start, centre and end rise to 4.
    spline->SnapLinesToTerrain();
    for (const CPLine* line : spline->GetRing()) {
        EXPECT_EQ(line->centre.z, 4.0f);
        EXPECT_EQ(line->start.z, 4.0f);
        EXPECT_EQ(line->end.z, 4.0f);
    }
}
