// The shape of the demo level "level1" as its model generator lays it out:
// the road, the wall round the level and the barrier round the infield. The
// tests read the same values, so that what they check follows the level.
#pragma once

namespace kvdemo {

// The road's half width (the course's lanes at 3 and 6 to either side, its
// edges at 8).
inline constexpr float kRoadHalf = 10;
// The level's edge: a wall whose inner face stands kFieldHalf out from the
// middle, each of its corners cut across at 45 degrees (kCornerCut along
// either side) so that no car wedges into a right angle, kWallThickness
// thick with a top, kWallHeight high: no car climbs it. The collision ground
// reaches on beyond it to the level source's extents, which the minimap
// shows; the ground drawn reaches much further.
inline constexpr float kFieldHalf = 249;
inline constexpr float kCornerCut = 16;
inline constexpr float kWallThickness = 2;
inline constexpr float kWallHeight = 6;
// The barrier round the infield, closed all the way round so that the course
// cannot be cut across the grass. Round each corner its face stands
// kBarrierNear from the course's middle on the inner side, 3 beyond the
// road's edge, so that no line round the corner off the road is shorter
// than one on it; along the straights, where standing back shortens no
// line, it stands kBarrierBack out behind a strip of grass, and it turns
// from the one to the other over kBarrierTurn units of the course. It is
// kBarrierThickness thick with a top, and higher than a car, so that one
// driven into it at full speed neither climbs it nor turns over on its edge.
inline constexpr float kBarrierNear = 11;
inline constexpr float kBarrierBack = 22;
inline constexpr float kBarrierTurn = 30;
inline constexpr float kBarrierThickness = 1;
inline constexpr float kBarrierHeight = 2.5f;
// The top edge of every face of a wall or barrier stands this much further
// in than its foot. The engine reads the ground's height at a point from the
// nearest vertex of the collision ground, and beside a wall that is then
// always a foot, on the ground, never a top.
inline constexpr float kTopInset = 0.005f;

} // namespace kvdemo
