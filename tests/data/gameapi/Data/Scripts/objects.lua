dofile("Data/Scripts/common.lua")

local function r(...) return rounded(4, ...) end

-- Objects and lookups.
note("IsNull", IsNull(a), IsNull(nil), IsNull(12345), IsNull(stale))
note("FindObject", FindObject(parent, "child"), FindObject(parent, "none"), FindObject(nil, "child"))
SetObjectVisible(a, false)
local copy = Clone(spline)
note("Clone", copy, Clone(nil))
Release(copy)

-- Placement.
SetPosition(a, 1, 2, 3)
note("GetPosition", GetPosition(a))
note("GetPosition null", GetPosition(nil))
SetRotationQuat(a, 0.5, 0.5, 0.5, 0.5)
SetRotation(a, 0, 0, 1.5707964)
note("SetRotation quarter", r(GetRotationQuat(a)))
SetRotationQuat(a, 0, 0, 2, 0)
note("SetRotationQuat unnormalised", GetRotationQuat(a))
note("GetBBoxInfo", GetBBoxInfo(box))
note("GetBBoxInfo null", GetBBoxInfo(nil))

-- Rigid bodies.
note("IsRigid", IsRigid(body), IsRigid(a), IsRigid(nil))
note("GetObjectSpeed rest", GetObjectSpeed(body))
note("GetObjectVelocity rest", r(GetObjectVelocity(body)))
Jump(body, 6, 8, 0)
note("GetObjectSpeed", r(GetObjectSpeed(body)), GetObjectSpeed(a), GetObjectSpeed(nil))
note("GetObjectVelocity", r(GetObjectVelocity(body)))
local ax, ay, az = GetObjectVelocity(a)
note("GetObjectVelocity no body", ax, ay, az, GetObjectVelocity(nil))

-- B stands at (10, 0, 0), turned a quarter about z.
note("SetPosTransformAndAngle no angle", r(SetPosTransformAndAngle(b, 1, 0, 0, 5, 5, 5, 0)))
note("SetPosTransformAndAngle pivot", r(SetPosTransformAndAngle(b, 0, 0, 1, 0, 0, 0, 90)))
note("SetDirTransformAndAngle", r(SetDirTransformAndAngle(b, 0, 1, 0, 90)))
SetTransformAndAngle(a, b, 0, 0, 0, 0, 0)
note("SetTransformAndAngle same", r(GetPosition(a)))
note("SetTransformAndAngle same turn", r(GetRotationQuat(a)))
SetTransformAndAngle(a, b, 1, 2, 3, 90, 0)
local ax, ay, az = SetPosTransformAndAngle(a, 1, 2, 3, 1, 2, 3, 0)
local bx, by, bz = SetPosTransformAndAngle(b, 1, 2, 3, 1, 2, 3, 0)
note("SetTransformAndAngle pivot stays", r(ax - bx, ay - by, az - bz))
local fx, fy, fz = SetDirTransformAndAngle(a, 0, 1, 0, 0)
local gx, gy, gz = SetDirTransformAndAngle(b, 0, 1, 0, 90)
note("SetTransformAndAngle turned about x first", r(fx - gx, fy - gy, fz - gz))

-- Aiming at the player from an unturned object at the origin.
SetPosition(player, 0, 10, 0)
note("GetTargetXZAngles ahead", r(GetTargetXZAngles(aimer, 0, 0, 0)))
SetPosition(player, 10, 0, 0)
note("GetTargetXZAngles right", r(GetTargetXZAngles(aimer, 0, 0, 0)))
SetPosition(player, -10, 0, 0)
note("GetTargetXZAngles left", r(GetTargetXZAngles(aimer, 0, 0, 0)))
SetPosition(player, 0, 10, 10)
note("GetTargetXZAngles above", r(GetTargetXZAngles(aimer, 0, 0, 0)))

-- The view cone: range 10, half angle 30 along the object's y axis.
SetPosition(target, 0, 10, 0)
note("IsInConus 10.0", IsInConus(0, 1, 0, 10, 30, aimer, target))
SetPosition(target, 0, 10.01, 0)
note("IsInConus 10.01", IsInConus(0, 1, 0, 10, 30, aimer, target))
SetPosition(target, 6, 6, 0)
note("IsInConus wide", IsInConus(0, 1, 0, 10, 30, aimer, target), IsInConus(0, 1, 0, 10, 50, aimer, target))

-- The player at the origin with a box of half size 0.5.
SetPosition(player, 0, 0, 0)
note("CheckIntersection", CheckIntersection(0.4, 0, 0), CheckIntersection(2.99, 0, 0),
     CheckIntersection(3, 0, 0))

-- A ring of eight lines with centres 10 apart along x, the first at 0.
note("GetSplineLineCount", GetSplineLineCount())
note("GetSplineLinePoint 0", GetSplineLinePoint(0))
note("GetSplineLinePoint 1", GetSplineLinePoint(1))
note("GetSplineLinePoint -3", GetSplineLinePoint(-3))
note("GetSplineLinePoint a round", GetSplineLinePoint(8))
note("GetSplineLinePoint 2^31-1", GetSplineLinePoint(2147483647))
note("GetClosestLineCenter", r(GetClosestLineCenter(52, 1, 99, 0)))
note("GetClosestLineCenter back 2", r(GetClosestLineCenter(52, 1, 99, -2)))
note("GetClosestLineCenter on 1", r(GetClosestLineCenter(52, 1, 99, 1)))
note("GetClosestLineCenter first line", GetClosestLineCenter(-15, 0, 0, 0))
note("GetClosestLineCenter far", GetClosestLineCenter(500, 500, 0, 0))
