dofile("Data/Scripts/common.lua")
if phase == 3 then
  local n, places = GetAIPositions()
  note("GetAIPositions", n, rounded(2, unpack(places)))
elseif phase == 4 then
  note("GetAIPositions results", select("#", GetAIPositions()))
elseif phase == 1 then
  SetRoundTime(125.37)
  note("GetTime", GetTime())
  note("GetTimeBest", GetTimeBest())
  note("SetPlayersPanel", SetPlayersPanel())
  local count, laps = UpdateRoundsTime()
  note("UpdateRoundsTime", count, table.getn(laps), laps[1], laps[4], laps[5], laps[8], laps[37], laps[40])
  note("GetAICount", GetAICount())
  SetNumRounds(3.9)
  note("GetRoundsNumber", GetRoundsNumber(), GetCurrentRound())
else
  note("GetTime", GetTime())
  note("GetTimeBest", GetTimeBest())
  note("SetPlayersPanel", SetPlayersPanel())
  local count, laps = UpdateRoundsTime()
  note("UpdateRoundsTime", laps[4], laps[8], laps[12])
end
