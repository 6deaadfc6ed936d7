// kvlevel build <source> <out.lvl>   writes a level file from its text source
// kvlevel dump <file.lvl>            prints a level file's records as source
// kvlevel map <source> <out.tga> <size>
//                                    draws the course from above: the road
//                                    between the edges of "c_path" on a
//                                    dark ground, for the minimap
#include "LevelSource.h"

#include "Core/PFile.h"
#include "Core/PMMObject.h"
#include "Level/PLevelFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads the file as raw bytes and fails only if it cannot be opened or the stream reports a hard
// error, so an empty file gives an empty string and true.
bool ReadAll(const char* path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The file is truncated or created; if opening fails, the write does nothing and the failed stream
// makes the result false.
bool WriteAll(const char* path, const std::vector<BYTE>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Both a read failure and a parse failure are reported here on stderr, so callers only return 1.
bool LoadSource(const char* path, LevelSource& source)
{
    std::string text, error;
    if (!ReadAll(path, text)) {
        std::fprintf(stderr, "kvlevel: cannot read %s\n", path);
        return false;
    }
    if (!ParseLevelSource(text, source, error)) {
        std::fprintf(stderr, "kvlevel: %s: %s\n", path, error.c_str());
        return false;
    }
    return true;
}

int Build(const char* sourcePath, const char* outPath)
{
    LevelSource source;
    if (!LoadSource(sourcePath, source)) return 1;
    if (!WriteAll(outPath, WriteLevelFile(source))) {
        std::fprintf(stderr, "kvlevel: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

int Dump(const char* path)
{
    std::string bytes;
    if (!ReadAll(path, bytes)) {
        std::fprintf(stderr, "kvlevel: cannot read %s\n", path);
        return 1;
    }
    CPFile file(path, false);
    file.SetData(std::vector<BYTE>(bytes.begin(), bytes.end()));
    CPLevelFile level;
    // On a refused file the reader's fault text is printed and nothing of the level is dumped.
    if (!level.Read(file)) {
        std::fprintf(stderr, "kvlevel: %s: %s\n", path, level.GetFault().c_str());
        return 1;
    }
    // The output is itself a source: header[2] and header[3] hold the extents, %.9g keeps enough
    // digits for a float to read back unchanged, and a negative light count prints as 0.
    std::printf("extents %.9g %.9g\n", double(level.header[2]), double(level.header[3]));
    std::printf("lights %d\n", level.lightCount < 0 ? 0 : level.lightCount);
    for (const LevelObjectRecord& o : level.objects) {
        // The stored quaternion of a turn about z, undone as the loader does.
        D3DXQUATERNION q = o.rotation;
        // Models and mission checkpoints are stored conjugated, so negating x, y and z gives the
        // plain turn back.
        if (o.kind == LevelObjectKind::Model || o.kind == LevelObjectKind::MissionCheckpoint)
            q = D3DXQUATERNION(-q.x, -q.y, -q.z, q.w);
        // A turn of yaw about z is (0, 0, sin(yaw/2), cos(yaw/2)), so twice atan2(z, w) recovers
        // it: for yaw 1.0, z is 0.479, w is 0.878 and 2 * atan2 gives 1.0.
        const double yaw = 2.0 * std::atan2(double(q.z), double(q.w));
        std::printf("object %s %.9g %.9g %.9g %.9g", o.name.c_str(), double(o.position.x),
                    double(o.position.y), double(o.position.z), yaw);
        // Scale is written only when it differs from the source default of 1, 1, 1.
        if (o.scale != D3DXVECTOR3(1, 1, 1))
            std::printf(" %.9g %.9g %.9g", double(o.scale.x), double(o.scale.y), double(o.scale.z));
        // An x or y part means more than a turn about z, which yaw alone cannot hold, so the whole
        // quaternion goes into a comment the parser skips.
        if (q.x != 0.0f || q.y != 0.0f)
            std::printf(" // rotation %.9g %.9g %.9g %.9g", double(q.x), double(q.y), double(q.z),
                        double(q.w));
        std::printf("\n");
    }
    for (const LevelPathRecord& p : level.paths) {
        if (!p.spline) {
            // Written as a comment so the dump still parses as a source.
            std::printf("// path %s refused: no line with extent\n", p.name.c_str());
            continue;
        }
        std::printf("path %s %s\n", p.name.c_str(), p.spline->IsClosed() ? "closed" : "open");
        for (const SplineSegment& s : p.spline->GetSegments()) {
            std::printf("seg");
            for (const D3DXVECTOR3* v : {&s.start, &s.end, &s.control1, &s.control2})
                std::printf(" %.9g %.9g %.9g", double(v->x), double(v->y), double(v->z));
            std::printf("\n");
        }
    }
    return 0;
}

// The distance from a point to a segment in the plane.
float SegmentDistance(float px, float py, const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    // t is the point's projection onto the segment as a fraction of its length, and a zero-length
    // segment uses its start. For a (0,0), b (10,0) and point (15,3), t is 1.5 and clamps to 1, so
    // the distance is hypot(5,3), about 5.83.
    float t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

int Map(const char* sourcePath, const char* outPath, const char* sizeText)
{
    // atoi gives 0 for text that is not a number, so such text is refused like any other size
    // outside 1 to 4096; 4096 still fits the header's 16-bit fields.
    const int size = std::atoi(sizeText);
    if (size < 1 || size > 4096) {
        std::fprintf(stderr, "kvlevel: the map size must be 1 to 4096\n");
        return 1;
    }
    LevelSource source;
    if (!LoadSource(sourcePath, source)) return 1;
    const LevelSourcePath* course = nullptr;
    float halfWidth = 8.0f;
    // A later path named c_path replaces an earlier one, so the last one in the source is used.
    for (const LevelSourcePath& p : source.paths)
        if (p.name == "c_path") course = &p;
    if (!course) {
        std::fprintf(stderr, "kvlevel: %s has no path \"c_path\"\n", sourcePath);
        return 1;
    }
    // The road reaches the edges; without them it is 16 units wide.
    for (const LevelSourcePath& p : source.paths)
        if ((p.name == "left" || p.name == "right") && !p.segments.empty() && !course->segments.empty()) {
            // The half width is the plane distance between the first start of left or right and
            // the first start of c_path, and it never drops below 8.
            const D3DXVECTOR3 d = p.segments.front().start - course->segments.front().start;
            halfWidth = std::max(halfWidth, std::hypot(d.x, d.y));
        }

    // Each segment gives 17 points at t = 0, 1/16, ... 1. A segment's end and the next segment's
    // start repeat, and SegmentDistance handles the zero-length pieces between them.
    std::vector<D3DXVECTOR3> points;
    for (const SplineSegment& s : course->segments)
        for (int i = 0; i <= 16; ++i)
            points.push_back(s.PointAt(float(i) / 16.0f));

    // The picture covers the header's extents around the origin.
    const float extent = std::max({source.extents[0], source.extents[1], 1.0f});
    // An 18-byte TGA header: bytes 12 to 15 hold width and height, low byte first, and byte 16
    // gives 32 bits a pixel.
    std::vector<BYTE> tga(18, 0);
    tga[2] = 2; // uncompressed true colour
    tga[12] = BYTE(size & 0xFF), tga[13] = BYTE(size >> 8);
    tga[14] = BYTE(size & 0xFF), tga[15] = BYTE(size >> 8);
    tga[16] = 32;
    tga[17] = 8; // eight alpha bits, bottom row first
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            // Pixel centres span -extent to extent. With size 4 and extent 100 they sit at -75,
            // -25, 25 and 75, and since row 0 is the bottom, y grows upward.
            const float x = -extent + (float(column) + 0.5f) * 2.0f * extent / float(size);
            const float y = -extent + (float(row) + 0.5f) * 2.0f * extent / float(size);
            float nearest = 1e30f;
            for (std::size_t i = 1; i < points.size(); ++i)
                nearest = std::min(nearest, SegmentDistance(x, y, points[i - 1], points[i]));
            // The road light and opaque on a dark, half-clear ground: the
            // ground shows the map's whole square, whose edge texels also
            // stand for everything beyond the level.
            const bool road = nearest <= halfWidth;
            // The bytes go in TGA order: blue, green, red, alpha.
            const BYTE pixel[4] = {BYTE(road ? 200 : 40), BYTE(road ? 200 : 56), BYTE(road ? 200 : 36),
                                   BYTE(road ? 255 : 150)};
            tga.insert(tga.end(), pixel, pixel + 4);
        }
    }
    if (!WriteAll(outPath, tga)) {
        std::fprintf(stderr, "kvlevel: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    // Each command needs an exact argument count; anything else prints the usage and returns 2.
    if (command == "build" && argc == 4) return Build(argv[2], argv[3]);
    if (command == "dump" && argc == 3) {
        const int result = Dump(argv[2]);
        // This runs after Dump has returned, once its CPLevelFile and records are gone.
        IPMMObject::DeletePending(); // the splines the records held
        return result;
    }
    if (command == "map" && argc == 5) return Map(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: kvlevel build <source> <out.lvl>\n"
                         "       kvlevel dump <file.lvl>\n"
                         "       kvlevel map <source> <out.tga> <size>\n");
    return 2;
}
