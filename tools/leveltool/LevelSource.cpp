/*
 * Turns a line-based text description of a level into a LevelSource, then writes that out as the
 * binary level file. ParseLevelSource reads lines giving extents, a light count, objects and named
 * paths. Each seg, roundrect, offset and reverse line acts on the last declared path, and offset
 * copies from an earlier path that it finds by name through a map of path indices. The spline
 * helpers build cubic segments as start, end and two controls. WriteLevelFile emits everything in
 * one pass, numbers low byte first, and turns each object's yaw into the quaternion from
 * StoredRotation.
 */
#include "LevelSource.h"

#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Level/PLevelFile.h"

#include <cmath>
#include <cstring>
#include <map>

namespace {

// Splits on spaces and drops any empty word the tokenizer gives, so a blank line yields no words
// and the parser skips it.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    CPTokenizer tokenizer(line, " ", false);
    std::string word;
    while (tokenizer.NextToken(word))
        if (!word.empty()) words.push_back(word);
    return words;
}

// Accepts only a word that strtof reads in full to a finite value: "1.5" passes, while "1.5x", an
// empty word, "inf" and "nan" fail.
bool Number(const std::string& word, float& value)
{
    char* end = nullptr;
    value = std::strtof(word.c_str(), &end);
    return end && *end == '\0' && end != word.c_str() && std::isfinite(value);
}

// Checks the word count before reading anything; on a bad word it returns false with the earlier
// values already written.
bool Numbers(const std::vector<std::string>& words, std::size_t first, std::size_t count, float* values)
{
    if (words.size() < first + count) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!Number(words[first + i], values[i])) return false;
    return true;
}

// Controls at one and two thirds of the way make the cubic a straight line traced at constant
// speed.
SplineSegment Straight(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    SplineSegment s;
    s.start = a;
    s.end = b;
    s.control1 = a + (b - a) / 3.0f;
    s.control2 = a + (b - a) * (2.0f / 3.0f);
    return s;
}

// A quarter circle from a to b around the centre.
SplineSegment Quarter(const D3DXVECTOR3& centre, const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    constexpr float k = 0.55228475f; // control distance of a quarter circle per unit radius
    const D3DXVECTOR3 ra = a - centre, rb = b - centre;
    // The tangents run counter-clockwise: (-y, x) of each radius.
    SplineSegment s;
    s.start = a;
    s.end = b;
    // The radius turned a quarter, (-ra.y, ra.x), has the radius's length r, so each control sits
    // k times r along the tangent; this fits only when b lies a quarter turn counter-clockwise
    // from a about the centre.
    s.control1 = a + D3DXVECTOR3(-ra.y, ra.x, 0) * k;
    s.control2 = b - D3DXVECTOR3(-rb.y, rb.x, 0) * k;
    return s;
}

// Eight segments run counter-clockwise from the bottom edge, straights and corners alternating.
// For w 100, h 60, r 10 the first straight runs from (-40, -30) to (40, -30), and the first
// corner, centred on (40, -20), turns from there to (50, -20).
std::vector<SplineSegment> RoundRect(float w, float h, float r, float z)
{
    const float x = w / 2, y = h / 2;
    auto p = [z](float px, float py) { return D3DXVECTOR3(px, py, z); };
    return {
        Straight(p(-x + r, -y), p(x - r, -y)), Quarter(p(x - r, -y + r), p(x - r, -y), p(x, -y + r)),
        Straight(p(x, -y + r), p(x, y - r)),   Quarter(p(x - r, y - r), p(x, y - r), p(x - r, y)),
        Straight(p(x - r, y), p(-x + r, y)),   Quarter(p(-x + r, y - r), p(-x + r, y), p(-x, y - r)),
        Straight(p(-x, y - r), p(-x, -y + r)), Quarter(p(-x + r, -y + r), p(-x, -y + r), p(-x + r, -y)),
    };
}

// The unit vector to the right of a direction seen from above.
D3DXVECTOR3 RightOf(const D3DXVECTOR3& direction)
{
    // (y, -x) turns the direction a quarter clockwise seen from above: heading +x gives -y, which
    // points outward on a counter-clockwise course.
    D3DXVECTOR3 right(direction.y, -direction.x, 0), unit;
    D3DXVec3Normalize(&unit, &right);
    return unit;
}

// Shifts each segment's start and first control by the normal at its start, and its second control
// and end by the normal at its end, so a positive d moves the path to the right. On the
// roundrect's first corner above with d 5, the start moves from (40, -30) to (40, -35), 15 from
// the centre, and the end moves to (55, -20).
std::vector<SplineSegment> Offset(const std::vector<SplineSegment>& path, float d)
{
    std::vector<SplineSegment> out;
    for (const SplineSegment& s : path) {
        const D3DXVECTOR3 n0 = RightOf(s.control1 - s.start) * d;
        const D3DXVECTOR3 n1 = RightOf(s.end - s.control2) * d;
        SplineSegment o = s;
        o.start += n0;
        o.control1 += n0;
        o.control2 += n1;
        o.end += n1;
        o.length = 0.0f;
        out.push_back(o);
    }
    return out;
}

// The same course run the other way: the segments in reverse order, each
// from its end to its start.
std::vector<SplineSegment> Reversed(const std::vector<SplineSegment>& path)
{
    // Swapping the controls along with the ends traces the same curve backwards; because the
    // direction flips, an offset of the reversed course by d lands on the other side.
    std::vector<SplineSegment> out;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        SplineSegment s;
        s.start = it->end;
        s.end = it->start;
        s.control1 = it->control2;
        s.control2 = it->control1;
        out.push_back(s);
    }
    return out;
}

} // namespace

// Yaw about Z is the quaternion (0, 0, sin(yaw/2), cos(yaw/2)). For the kinds Model and
// MissionCheckpoint, as decoded from the name, the conjugate is stored instead: yaw pi/2 gives (0,
// 0, 0.7071, 0.7071), which is stored as (0, 0, -0.7071, 0.7071).
D3DXQUATERNION StoredRotation(const std::string& name, float yaw)
{
    D3DXQUATERNION q(0, 0, std::sin(yaw / 2), std::cos(yaw / 2));
    LevelObjectRecord record;
    record.name = name;
    DecodeLevelObjectName(record);
    if (record.kind == LevelObjectKind::Model || record.kind == LevelObjectKind::MissionCheckpoint)
        q = D3DXQUATERNION(-q.x, -q.y, -q.z, q.w);
    return q;
}

bool ParseLevelSource(const std::string& text, LevelSource& source, std::string& error)
{
    // The source is reset first, so on failure it holds what was read up to the bad line, and
    // error names that line.
    source = LevelSource();
    std::map<std::string, std::size_t> pathIndex;
    CPTextReader reader(text.data(), std::int32_t(text.size()));
    std::string line;
    int number = 0;
    while (reader.ReadLine(line)) {
        ++number;
        const std::vector<std::string> w = Words(line);
        auto fail = [&](const char* why) {
            error = "line " + std::to_string(number) + " \"" + line + "\": " + why;
            return false;
        };
        if (w.empty()) continue;
        float v[12];
        if (w[0] == "extents") {
            if (!Numbers(w, 1, 2, source.extents)) return fail("two numbers expected");
        } else if (w[0] == "lights") {
            if (!Numbers(w, 1, 1, v) || v[0] < 0) return fail("a count expected");
            // int() truncates, so a count of 2.7 becomes 2.
            source.lightCount = int(v[0]);
        } else if (w[0] == "object") {
            if (w.size() != 6 && w.size() != 9) return fail("object <name> x y z yaw [sx sy sz] expected");
            LevelSourceObject o;
            o.name = w[1];
            if (!Numbers(w, 2, 4, v)) return fail("numbers expected");
            o.position = D3DXVECTOR3(v[0], v[1], v[2]);
            o.yaw = v[3];
            if (w.size() == 9) {
                if (!Numbers(w, 6, 3, v)) return fail("numbers expected");
                o.scale = D3DXVECTOR3(v[0], v[1], v[2]);
            }
            source.objects.push_back(o);
        } else if (w[0] == "path") {
            if (w.size() != 3 || (w[2] != "closed" && w[2] != "open"))
                return fail("path <name> closed|open expected");
            LevelSourcePath p;
            p.name = w[1];
            p.closed = w[2] == "closed";
            // A later path with the same name replaces the earlier one in the map, so an offset
            // line then finds the later path.
            pathIndex[p.name] = source.paths.size();
            source.paths.push_back(p);
        } else if (w[0] == "reverse") {
            if (source.paths.empty()) return fail("no path to reverse");
            if (w.size() != 1) return fail("reverse takes nothing");
            auto& segments = source.paths.back().segments;
            segments = Reversed(segments);
        } else if (w[0] == "seg" || w[0] == "roundrect" || w[0] == "offset") {
            if (source.paths.empty()) return fail("no path to add to");
            auto& segments = source.paths.back().segments;
            if (w[0] == "seg") {
                if (w.size() != 13 || !Numbers(w, 1, 12, v)) return fail("twelve numbers expected");
                SplineSegment s;
                s.start = D3DXVECTOR3(v[0], v[1], v[2]);
                s.end = D3DXVECTOR3(v[3], v[4], v[5]);
                s.control1 = D3DXVECTOR3(v[6], v[7], v[8]);
                s.control2 = D3DXVECTOR3(v[9], v[10], v[11]);
                segments.push_back(s);
            } else if (w[0] == "roundrect") {
                if (w.size() != 5 || !Numbers(w, 1, 4, v)) return fail("roundrect <w> <h> <r> <z> expected");
                for (const SplineSegment& s : RoundRect(v[0], v[1], v[2], v[3]))
                    segments.push_back(s);
            } else {
                if (w.size() != 3 || !Numbers(w, 2, 1, v)) return fail("offset <path> <d> expected");
                auto it = pathIndex.find(w[1]);
                // The last path is the one being built, so a path cannot offset itself; the offset
                // segments are appended to that last path.
                if (it == pathIndex.end() || it->second + 1 == source.paths.size())
                    return fail("offset of an unknown path");
                for (const SplineSegment& s : Offset(source.paths[it->second].segments, v[0]))
                    segments.push_back(s);
            }
        } else {
            return fail("unknown line");
        }
    }
    return true;
}

void AppendInt(std::vector<BYTE>& out, std::int32_t value)
{
    // Low byte first: 258 writes 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(BYTE(std::uint32_t(value) >> (8 * i)));
}

void AppendFloat(std::vector<BYTE>& out, float value)
{
    std::int32_t bits;
    std::memcpy(&bits, &value, 4);
    AppendInt(out, bits);
}

void AppendString(std::vector<BYTE>& out, const std::string& text)
{
    AppendInt(out, std::int32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

std::vector<BYTE> WriteLevelFile(const LevelSource& source)
{
    std::vector<BYTE> out;
    AppendFloat(out, 0.0f);
    AppendFloat(out, 0.0f);
    AppendFloat(out, source.extents[0]);
    AppendFloat(out, source.extents[1]);
    AppendInt(out, source.lightCount);
    if (source.lightCount >= 1) {
        // A white light with an identity transform, then the further records.
        const BYTE white[4] = {255, 255, 255, 255};
        out.insert(out.end(), white, white + 4);
        const float columns[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        for (float c : columns)
            AppendFloat(out, c);
        // The first light takes 4 colour bytes and 12 floats, 52 bytes in all; each further light
        // is 28 zero bytes, so a count of 3 writes 52 + 56 bytes.
        out.insert(out.end(), std::size_t(source.lightCount - 1) * 28, BYTE(0));
    }
    AppendInt(out, std::int32_t(source.objects.size()));
    for (const LevelSourceObject& o : source.objects) {
        AppendString(out, o.name);
        const D3DXQUATERNION q = StoredRotation(o.name, o.yaw);
        for (float f :
             {o.position.x, o.position.y, o.position.z, q.x, q.y, q.z, q.w, o.scale.x, o.scale.y, o.scale.z})
            AppendFloat(out, f);
    }
    AppendInt(out, std::int32_t(source.paths.size()));
    for (const LevelSourcePath& p : source.paths) {
        AppendString(out, p.name);
        // Each path is written as its name, the closed flag as 1 or 0, the segment count, then 12
        // floats per segment in the order a seg line reads them.
        AppendInt(out, p.closed ? 1 : 0);
        AppendInt(out, std::int32_t(p.segments.size()));
        for (const SplineSegment& s : p.segments)
            for (const D3DXVECTOR3* v : {&s.start, &s.end, &s.control1, &s.control2})
                for (float f : {v->x, v->y, v->z})
                    AppendFloat(out, f);
    }
    return out;
}
