// Whether a vehicle the level drives stands where its slot puts it: traffic
// and the chase car at their lane's point, trucks and fighters at the course
// path's point, each moved only by what its slot allows (the sideways shake,
// a truck's sway, a fighter's side and height, the chase car's lane change
// and easing). Checked after a frame of CPLevel's own driving.
#pragma once

#include "Core/PGlobalTimer.h"
#include "Level/PLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace leveltest {

enum class Driven { Traffic, Chase, Truck, Fighter };

inline ::testing::AssertionResult OnItsRoad(const CPLevel& level, const LevelVehicleSlot& slot, Driven kind,
                                            std::int32_t group = 0)
{
    if (!slot.vehicle) return ::testing::AssertionSuccess();
    const bool lane = kind == Driven::Traffic || kind == Driven::Chase;
    if (lane && (group < 0 || group > 1 || slot.lane < 0 || slot.lane > 3))
        return ::testing::AssertionFailure() << "lane " << slot.lane << " of group " << group;
    const SmartPtr<CPSpline>& spline = lane ? level.laneSplines[group][slot.lane] : level.pathSpline;
    // Not driven at all, or placed by its script rather than by the level.
    if (!spline || !spline->IsUsable() || !(spline->totalLength > 0.0f)) return ::testing::AssertionSuccess();
    if (kind == Driven::Chase && level.levelIndex == 6) return ::testing::AssertionSuccess();
    if (kind == Driven::Truck && level.levelIndex == 7) return ::testing::AssertionSuccess();

    D3DXVECTOR3 point = slot.vehicle->GetPosition(), d(0, -1, 0);
    spline->GetPointAtDistance(slot.distance + slot.lateralOffset, point, d);
    D3DXVECTOR3 flat(d.x, d.y, 0.0f);
    const float flatLength = D3DXVec3Length(&flat);
    const D3DXVECTOR3 side = flatLength > 0.0f ? D3DXVECTOR3(-flat.y, flat.x, 0.0f) / flatLength : D3DXVECTOR3(0, 0, 0);

    const float dtc = std::min(g_fDeltaTime, 0.1f);
    // The shake swings up to 0.1 sideways (a vehicle that has just begun to
    // die may still show it).
    const float shake = 0.1f;
    // A ram moves the slot along its spline after the vehicle was placed:
    // by up to one frame's travel, along the spline's direction.
    const float k = lane ? 10.0f - 1.5f * float(slot.lane) : 10.0f;
    const float ram = std::fabs(slot.speed) * k * dtc;
    float allowance = 5e-3f;
    D3DXVECTOR3 expected = point;
    float lift = 0.0f;
    switch (kind) {
    case Driven::Traffic:
        allowance += shake;
        break;
    case Driven::Chase: {
        allowance += shake;
        // The offset of a lane change, fading over two seconds.
        allowance += D3DXVec3Length(&slot.laneChangeOffset) * std::fabs(slot.offsetWeight) *
                     std::max(2.0f - slot.laneChangeTimer, 0.0f) * 0.5f;
        // Levels that ease the car towards its point: it lags by at most the
        // speed of the point (along the lane, the fading lane change and the
        // shake) over the easing rate of 5 a second.
        const std::int32_t l = level.levelIndex;
        if (l == 2 || l == 4)
            allowance += (std::fabs(slot.speed) * k * std::max(level.aiSpeedFactor, 1.0f) + 2.5f + 1.0f) / 5.0f;
        break;
    }
    case Driven::Truck:
        allowance += shake;
        expected += side * slot.truckState[0] + D3DXVECTOR3(0, 0, 0.1f);
        lift = level.flyHeight;
        break;
    case Driven::Fighter:
        expected += side * slot.fighterValue;
        lift = slot.fighterHeight;
        break;
    }
    const D3DXVECTOR3& at = slot.vehicle->GetPosition();
    // Trucks and fighters ride at their height above the path; a wreck sinks
    // from there to the path.
    expected.z = std::clamp(at.z, expected.z + std::min(lift, 0.0f), expected.z + std::max(lift, 0.0f));
    const D3DXVECTOR3 off = at - expected;
    D3DXVECTOR3 along(0, 0, 0);
    if (const float length = D3DXVec3Length(&d); length > 0.0f) along = d / length;
    const float ahead = D3DXVec3Dot(&off, &along);
    const D3DXVECTOR3 across = off - along * ahead;
    const float aside = D3DXVec3Length(&across);
    if (aside <= allowance && std::fabs(ahead) <= allowance + ram) return ::testing::AssertionSuccess();
    std::ostringstream where;
    where << "at (" << at.x << ", " << at.y << ", " << at.z << "), " << aside << " aside and " << ahead
          << " ahead of (" << expected.x << ", " << expected.y << ", " << expected.z << "), allowed " << allowance
          << " and " << allowance + ram << " (lane " << slot.lane << ", distance " << slot.distance << ")";
    return ::testing::AssertionFailure() << where.str();
}

// Every vehicle the level drives, each on its road.
inline void ExpectAllOnTheirRoads(const CPLevel& level)
{
    for (std::int32_t group = 0; group < 2; ++group)
        for (std::int32_t i = 0; i < level.GetCarsCount(); ++i)
            EXPECT_TRUE(OnItsRoad(level, level.trafficSlots[group][i], Driven::Traffic, group))
                << "traffic " << group << "/" << i;
    EXPECT_TRUE(OnItsRoad(level, level.chaseSlot, Driven::Chase, level.chaseSlot.group)) << "chase car";
    for (std::int32_t i = 0; i < CPLevel::TRUCK_SLOTS; ++i)
        EXPECT_TRUE(OnItsRoad(level, level.truckSlots[i], Driven::Truck)) << "truck " << i;
    for (std::int32_t i = 0; i < std::clamp(level.fighterCount, 0, CPLevel::FIGHTER_SLOTS); ++i)
        EXPECT_TRUE(OnItsRoad(level, level.fighterSlots[i], Driven::Fighter)) << "fighter " << i;
}

} // namespace leveltest
