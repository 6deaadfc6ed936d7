/*
 * Reads a path of cubic Bézier segments from a level file and rebuilds it as a closed ring of
 * straight lines of LINE_LENGTH each, with midpoints and headings. ReadPath fills the segments and
 * their approximate lengths, then BuildLines samples GetPointAtDistance to place the lines.
 * GetNearestLineAngle later searches the ring outwards from a remembered cursor, returning a
 * heading and a signed side offset. SnapLinesToTerrain gives the lines heights from physics after
 * they are built. Every query relies on firstLine, which stays null when the path yields no line.
 */
#include "Level/PSpline.h"

#include "Core/PFile.h"
#include "Core/Utils.h"
#include "Level/LevelFileReads.h"
#include "World/PPhysics.h"

#include <cmath>

namespace {

// One segment record is 12 four-byte floats, passed to ReadCount as the size of each segment.
constexpr std::uint32_t SEGMENT_BYTES = 48;

// A square in x and y, not a circle, with z ignored: q = (3, 4), p = (0, 0) and r = 3.5 fail on y.
bool InSquare(const D3DXVECTOR3& q, const D3DXVECTOR3& p, float r)
{
    return std::fabs(q.x - p.x) <= r && std::fabs(q.y - p.y) <= r;
}

// Only the endpoints count; a line that merely crosses the square is not touched.
bool Touched(const CPLine* line, const D3DXVECTOR3& p, float r)
{
    return InSquare(line->start, p, r) || InSquare(line->end, p, r);
}

} // namespace

// Cubic Bernstein weights: t = 0 gives start and t = 1 gives end, while t = 0.5 weights the points
// 1/8, 3/8, 3/8 and 1/8.
D3DXVECTOR3 SplineSegment::PointAt(float t) const
{
    const float u = 1.0f - t;
    const float a = u * u * u;
    const float b = 3.0f * t * u * u;
    const float c = 3.0f * t * t * u;
    const float d = t * t * t;
    return start * a + control1 * b + control2 * c + end * d;
}

CPSpline::CPSpline() : CPGameObject("CPSpline")
{
}

bool CPSpline::ReadPath(CPFile& file, std::string& fault)
{
    // Cleared first, so a read that fails leaves no segments, lines or ring.
    segments.clear();
    lines.clear();
    firstLine = searchStart = nullptr;
    totalLength = 0.0f;

    std::string name;
    std::int32_t closedFlag = 0, count = 0;
    if (!levelfile::ReadString(file, name, "path", fault) ||
        !levelfile::ReadInt(file, closedFlag, "path " + name, fault) ||
        !levelfile::ReadCount(file, count, SEGMENT_BYTES, "path " + name + " segment count", fault))
        return false;
    SetName(name);
    closed = closedFlag != 0;

    segments.resize(std::size_t(count));
    for (std::int32_t i = 0; i < count; ++i) {
        float v[12];
        if (!levelfile::ReadFloats(file, v, 12, true, "path " + name + " segment " + std::to_string(i),
                                   fault)) {
            segments.clear();
            return false;
        }
        SplineSegment& s = segments[std::size_t(i)];
        s.start = D3DXVECTOR3(v[0], v[1], v[2]);
        s.end = D3DXVECTOR3(v[3], v[4], v[5]);
        s.control1 = D3DXVECTOR3(v[6], v[7], v[8]);
        s.control2 = D3DXVECTOR3(v[9], v[10], v[11]);
        // Nine steps of 0.1 in single precision: the last t is 0.9000001.
        for (float t = 0.1f; t <= 1.0f; t += 0.1f) {
            const D3DXVECTOR3 chord = s.PointAt(t) - s.start;
            // Each pass overwrites the length, so only the last chord counts: the straight
            // distance from start to the point near t = 0.9, which is shorter than the arc.
            s.length = D3DXVec3Length(&chord);
        }
        totalLength += s.length;
    }

    // A path too long to walk in float steps, or one that gives no line,
    // is refused; its bytes are consumed all the same.
    if (std::isfinite(totalLength) && totalLength <= MAX_TOTAL_LENGTH) BuildLines();
    // Lines without a closed ring are dropped, so GetRing and the searches see an empty path.
    if (!firstLine) lines.clear();
    // Returns true even when the lines were refused.
    return true;
}

void CPSpline::BuildLines()
{
    lines.push_back(std::make_unique<CPLine>());
    CPLine* current = lines.back().get();
    CPLine* first = current;
    if (totalLength > 0.0f) {
        D3DXVECTOR3 direction;
        // Counted in whole steps: i x 10.5 is the sum of i additions of 10.5
        // for every distance a path may have.
        for (std::int64_t i = 0; float(i) * LINE_LENGTH < totalLength; ++i) {
            const float d = float(i) * LINE_LENGTH;
            GetPointAtDistance(d, current->start, direction);
            GetPointAtDistance(d + LINE_LENGTH, current->end, direction);
            // The distance along the path of the line's midpoint.
            current->distance = d + LINE_LENGTH * 0.5f;
            if (current->start.x == current->end.x && current->start.y == current->end.y)
                continue; // no extent: the next pass overwrites it
            const float dx = current->end.x - current->start.x;
            const float dy = current->end.y - current->start.y;
            const float len = std::sqrt(dx * dx + dy * dy);
            const float ux = dx / len;
            const float uy = dy / len;
            const float a = float(ClampedAcos(ux));
            // Heading from the line's x/y direction, offset by π: along +x it is π, along +y it is
            // 3π/2, and along -y it is π/2.
            current->angle = (uy > 0.0f ? a : -a) + D3DX_PI;
            current->centre.x = (current->start.x + current->end.x) / 2.0f;
            current->centre.y = (current->start.y + current->end.y) / 2.0f;
            lines.push_back(std::make_unique<CPLine>());
            CPLine* next = lines.back().get();
            current->next = next;
            next->prev = current;
            current = next;
        }
    }
    // current is the spare line pushed after the last line with extent; it stays in lines but
    // outside the ring.
    CPLine* last = current->prev;
    if (!last) return; // no line with extent: nothing to close the ring with
    first->prev = last;
    last->next = first;
    firstLine = searchStart = first;
}

std::vector<const CPLine*> CPSpline::GetRing() const
{
    std::vector<const CPLine*> ring;
    if (!firstLine) return ring;
    const CPLine* line = firstLine;
    do {
        ring.push_back(line);
        line = line->next;
    } while (line != firstLine);
    return ring;
}

void CPSpline::SnapLinesToTerrain()
{
    CPPhysics* physics = CPPhysics::GetInstance();
    if (!physics || !firstLine) return;
    CPLine* line = firstLine;
    do {
        // Heights come from the nearest terrain vertex to each point's x and y.
        line->centre.z = physics->GetNearestVertexHeight(D3DXVECTOR3(line->centre.x, line->centre.y, 0));
        line->start.z = physics->GetNearestVertexHeight(D3DXVECTOR3(line->start.x, line->start.y, 0));
        line->end.z = physics->GetNearestVertexHeight(D3DXVECTOR3(line->end.x, line->end.y, 0));
        line = line->next;
    } while (line != firstLine);
}

bool CPSpline::GetPointAtDistance(float d, D3DXVECTOR3& point, D3DXVECTOR3& direction) const
{
    const float length = totalLength;
    if (length > 0.0f) {
        // Up to two whole turns by subtraction, as vehicles moving along the
        // path see it; anything further is folded in whole.
        if (d > length) {
            d -= length;
            if (d > length) d -= length;
            if (d > length) d = std::fmod(d, length);
        }
        if (d < 0.0f) {
            d += length;
            if (d < 0.0f) d += length;
            if (d < 0.0f) {
                d = std::fmod(d, length);
                if (d < 0.0f) d += length;
            }
        }
    }
    // Walks the segments, subtracting each length until d falls inside one. The direction samples
    // 0.1 further in t, which may reach past t = 1.
    for (const SplineSegment& s : segments) {
        if (d <= s.length) {
            const float t = s.length > 0.0f ? d / s.length : 0.0f;
            point = s.PointAt(t);
            direction = s.PointAt(t + 0.1f) - point;
            return true;
        }
        d -= s.length;
    }
    // When d runs past every segment, true is still returned and point and direction keep the
    // caller's values.
    return true;
}

void CPSpline::FindDistanceNear(const D3DXVECTOR3& position, float& distance, float radius) const
{
    distance = 0.0f;
    if (!(totalLength > 0.0f)) return;
    D3DXVECTOR3 q(0, 0, 0), direction;
    for (std::int64_t i = 0;; ++i) {
        distance = float(i) * 0.5f;
        GetPointAtDistance(distance, q, direction);
        if (InSquare(q, position, radius)) return;
        if (!(float(i + 1) * 0.5f < totalLength)) {
            distance = float(i + 1) * 0.5f;
            return;
        }
    }
}

float CPSpline::GetNearestLineAngle(const D3DXVECTOR3& p, float& radius, std::int32_t offset, CPLine*& cursor)
{
    if (!firstLine) return 0.0f;
    // A cursor that is not on the ring (a caller's stale value) starts over.
    CPLine* l0 = cursor && cursor->prev && cursor->next ? cursor : firstLine;
    const float r = radius;
    searchStart = l0;
    CPLine* result = l0;
    // Compared with squared distances: with r = 4 only line centres within 20 units can replace
    // the start line.
    float best = 100.0f * r;
    auto consider = [&](CPLine* line) {
        const float dx = p.x - line->centre.x;
        const float dy = p.y - line->centre.y;
        const float d2 = dx * dx + dy * dy;
        if (d2 < best) {
            best = d2;
            result = line;
        }
    };

    // Each direction's state is 0 before touching, 1 while lines are touched and 2 once they stop
    // being touched. The walk ends when both reach 2 or the two cursors land on the same line.
    int back = InSquare(l0->start, p, r) ? 1 : 0;
    int forward = InSquare(l0->end, p, r) ? 1 : 0;
    if (back || forward) consider(l0);
    auto walk = [&](int& state, CPLine* line) {
        if (state == 0 && Touched(line, p, r)) state = 1;
        if (state == 1) {
            if (Touched(line, p, r))
                consider(line);
            else
                state = 2;
        }
    };
    for (CPLine *b = l0->prev, *f = l0->next; !(back == 2 && forward == 2) && b != f;
         b = b->prev, f = f->next) {
        walk(back, b);
        walk(forward, f);
    }

    searchStart = result;
    cursor = result;
    CPLine* line = result;
    // Steps back offset lines; zero or less keeps the nearest line.
    for (std::int32_t i = 0; i < offset; ++i)
        line = line->prev;

    const D3DXVECTOR3& s = line->start;
    const D3DXVECTOR3& e = line->end;
    const float dx = e.x - s.x;
    const float dy = e.y - s.y;
    // The signed distance of p from the line through start and end in x and y, positive to the
    // right of travel. For start (0, 0), end (1, 0) and p (0, -2), the result is 2. Ring lines
    // always have x/y extent, so the divisor is never zero.
    radius = (dy * p.x - dx * p.y - (e.y * s.x - e.x * s.y)) / std::sqrt(dx * dx + dy * dy);
    return line->angle;
}
