-- The level model's script: it runs from the start of play. It passes the
-- money to the heads-up display, loads the mission's data when play begins,
-- and ends the mission as failed when the level reports that its time is up.

local level, pointer = nil, nil

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a = GetCurrentParams(globalObject)
    if command == "add_object" then
      pointer = a
      level = StringToPointer(a)
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then level, pointer = nil, nil end
    elseif command == "set_money" or command == "change_money" then
      SendCommandByName("game_interface", "money", a or "0")
    elseif command == "init_game_interface" then
      LoadMissionInfo("level1.mis")
      SetLensFlare(0.5, 0.4, 0.75)
    elseif command == "update_game_interface" then
      SendCommandByName("game_interface", "update_game_interface", a or "")
    elseif command == "time_out" and level then
      SetLevelFailed(true)
    end
  end
  Update()
end
