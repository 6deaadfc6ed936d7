// One path of a level (the course centre line, an edge or a traffic lane): a
// chain of cubic Bezier segments measured by distance, and on top of it a
// ring of straight lines 10.5 units long that answer "which piece of the path
// is nearest" by walking outwards from a cursor the caller keeps.
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "World/PGameObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPFile;

struct SplineSegment {
    D3DXVECTOR3 start;
    D3DXVECTOR3 control1;
    D3DXVECTOR3 control2;
    D3DXVECTOR3 end;
    // The chord from the start to the point at t = 0.9000001: the distance
    // scale of the whole path.
    float length = 0.0f;

    D3DXVECTOR3 PointAt(float t) const;
};

struct CPLine {
    D3DXVECTOR3 start;
    D3DXVECTOR3 end;
    D3DXVECTOR3 centre;    // x, y: the middle; z: set when snapped to the ground
    float angle = 0.0f;    // heading from end towards start, in [0, 2 pi)
    float distance = 0.0f; // path distance of the middle
    CPLine* prev = nullptr;
    CPLine* next = nullptr;
};

class CPSpline : public CPGameObject {
public:
    static constexpr float LINE_LENGTH = 10.5f;
    // Levels are 3000 units across; a longer path is refused.
    static constexpr float MAX_TOTAL_LENGTH = 1000000.0f;

    CPSpline();

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPSpline"; }
    // A spline never joins the task kernel.
    void Activate(std::int32_t) override {}
    void Deactivate() override {}

    // Reads one path record at the file's cursor: name, closed flag, segment
    // count and the segments, then lays the line ring. False, with the fault
    // and its offset in fault, when the record is malformed (cut short, a
    // count the bytes left cannot hold, a point that is not finite). A whole
    // record whose path has no line with extent or a length that is not
    // finite or too large is consumed and refused: true, and IsUsable false.
    bool ReadPath(CPFile& file, std::string& fault);
    bool IsUsable() const { return firstLine != nullptr; }

    // Sets the heights of every ring line from the level mesh of the physics
    // world; nothing without one.
    void SnapLinesToTerrain();

    // The point and the (unnormalised) direction at a path distance, wrapped
    // into the path's length. Outputs stay untouched when no segment takes
    // the distance (no segments, or a distance that is not a number).
    bool GetPointAtDistance(float distance, D3DXVECTOR3& point, D3DXVECTOR3& direction) const;
    // The first multiple of 0.5 whose point lies within radius of the
    // position in x and y; without one, the first multiple at or past the
    // total length. 0 for a path of no length.
    void FindDistanceNear(const D3DXVECTOR3& position, float& distance, float radius) const;
    // Walks the ring from the cursor for the line nearest the position among
    // those with an end in the square of the radius around it. The cursor
    // becomes that line, the radius the signed side distance from it
    // (positive on the right seen from above); gives its heading. A null
    // cursor starts at the first line.
    float GetNearestLineAngle(const D3DXVECTOR3& position, float& radius, std::int32_t offset,
                              CPLine*& cursor);

    bool IsClosed() const { return closed; }
    const std::vector<SplineSegment>& GetSegments() const { return segments; }
    // Every line of the ring, starting at firstLine.
    std::vector<const CPLine*> GetRing() const;

    // Read directly by the level code and the script functions.
    CPLine* firstLine = nullptr;
    CPLine* searchStart = nullptr;
    float totalLength = 0.0f;

private:
    void BuildLines();

    bool closed = false;
    std::vector<SplineSegment> segments;
    std::vector<std::unique_ptr<CPLine>> lines;
};

// A path a vehicle can follow: loaded, usable and of some length.
inline bool IsDrivable(const SmartPtr<CPSpline>& spline)
{
    return spline && spline->IsUsable() && spline->totalLength > 0.0f;
}
