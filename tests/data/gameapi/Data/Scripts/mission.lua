dofile("Data/Scripts/common.lua")
LoadMissionInfo("mission.mis")
note("GetCheckPointsCount", GetCheckPointsCount())
note("GetCheckPointInfo 0", GetCheckPointInfo(0))
note("GetCheckPointInfo 2", GetCheckPointInfo(2))
note("GetCheckPointInfo -1", GetCheckPointInfo(-1))
note("GetEnemyType near source", GetEnemyType(1, true))
note("GetEnemyType other flag", GetEnemyType(1, false))
note("GetEnemyType source at 25", GetEnemyType(2, true))
note("GetEnemyType beyond list", GetEnemyType(5, true))
note("IsEnemySourceNear", IsEnemySourceNear(true, "1"), IsEnemySourceNear(false, "1"),
     IsEnemySourceNear(true, "2"), IsEnemySourceNear(true, "9"))
note("GetPositionForEnemy inside", GetPositionForEnemy("jeep", 1, "m", 10, 10))
note("GetPositionForEnemy outside", GetPositionForEnemy("jeep", 1, "m", 90, 0))
local edge = true
for i = 1, 50 do
  local ok, x, y = GetPositionForEnemy("jeep", 1, nil, 0, 0)
  edge = edge and ok and (math.abs(x) == 30 or math.abs(y) == 30) and math.abs(x) <= 30 and math.abs(y) <= 30
end
note("GetPositionForEnemy square edge", edge)
ChangeCheckpointPosition(5, 6)
SetBonus(3, 4, 0)
SetBonus(3, 4, 7)
AddEnemy("jeep", 1, 2)
note("GetEnemyData", GetEnemyData("jeep"))
note("GetEnemyData nil", (pcall(GetEnemyData, nil)))
