// The level tool's source format and the writer of ".lvl" files, shared by
// the tool, the tests and the benchmarks.
//
// A source is a text read line by line ("//" comments allowed):
//   extents <x> <y>                      half extents of the header
//   lights <count>                       light records (the first 52 bytes,
//                                        the others 28; their values unused)
//   object <name> x y z yaw [sx sy sz]   a record; yaw in radians about z
//   path <name> closed|open              a path, followed by its segments:
//     seg sx sy sz ex ey ez c1x c1y c1z c2x c2y c2z
//     roundrect <w> <h> <r> <z>          a rounded rectangle around the
//                                        origin, counter-clockwise, 8 segments
//     offset <path> <d>                  a parallel of an earlier path, d to
//                                        the right of its direction
//     reverse                            the segments so far run the other
//                                        way (same course, end to start)
// Objects keep their order, and so do paths. The rotation is stored as the
// loader reads it: unchanged for the player and the spawn records, conjugated
// for models and mission checkpoints.
#pragma once

#include "Level/PSpline.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/System/Types.h"

#include <string>
#include <vector>

struct LevelSourceObject {
    std::string name;
    D3DXVECTOR3 position;
    float yaw = 0.0f;
    D3DXVECTOR3 scale{1, 1, 1};
};

struct LevelSourcePath {
    std::string name;
    bool closed = false;
    std::vector<SplineSegment> segments;
};

struct LevelSource {
    float extents[2] = {0, 0};
    int lightCount = 0;
    std::vector<LevelSourceObject> objects;
    std::vector<LevelSourcePath> paths;
};

// False, with the line and the reason in error, for a line it cannot read.
bool ParseLevelSource(const std::string& text, LevelSource& source, std::string& error);

// The quaternion the file stores for an object of that name and yaw.
D3DXQUATERNION StoredRotation(const std::string& name, float yaw);

// The bytes of the ".lvl" file.
std::vector<BYTE> WriteLevelFile(const LevelSource& source);

// Small pieces of the file, for tests that build files by hand.
void AppendInt(std::vector<BYTE>& out, std::int32_t value);
void AppendFloat(std::vector<BYTE>& out, float value);
void AppendString(std::vector<BYTE>& out, const std::string& text);
