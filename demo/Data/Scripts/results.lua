-- The results of a mission: won or failed and why, the mission time, what
-- the mission paid and the best times of the first table. "again" starts
-- the mission once more, "menu" and Escape go back to the main menu. Main
-- shows it ("screen").
--
-- The HUD tells, as a mission starts, the profile's money and points then
-- ("mission_start"); the player's car tells when it is wrecked ("lost",
-- "destroyed"). A mission fails only by a wreck or by a checkpoint's timer,
-- so a failure without a wreck is the timer's.

local current, screen, pointer = nil, nil, nil
local startMoney, startPoints = nil, nil
local destroyed = false

local function Click() PlaySpecialSound("click") end

local function Focus()
  DeselectCurrentButton(screen)
  IMenuRight()
end

local function ShowResults(won)
  if won then
    SetTextString(screen, "result", "res_win")
    SetText(screen, "cause", " ")
  else
    SetTextString(screen, "result", "res_fail")
    if destroyed then
      SetTextString(screen, "cause", "res_destroyed")
    else
      SetTextString(screen, "cause", "res_timeout")
    end
  end
  -- What the mission paid: the kills during play and the win's pay.
  local money, points = GetMoney() or 0, GetPoints() or 0
  SetText(screen, "money", string.format("%+d", math.floor(money - (startMoney or money) + 0.5)))
  SetText(screen, "points", string.format("%+d", math.floor(points - (startPoints or points) + 0.5)))
  startMoney, startPoints, destroyed = nil, nil, false
  local minutes, seconds, hundredths = GetTime()
  SetText(screen, "time", string.format("%02d:%02d:%02d", minutes or 0, seconds or 0, hundredths or 0))
  local records = GetRecords(1) or {}
  for i = 1, 7 do
    local record = records[i]
    if record and record[1] and record[1] ~= "" then
      SetText(screen, "rec" .. i, string.format("%d. %s  %s", i, record[1], record[2] or ""))
    else
      SetText(screen, "rec" .. i, " ")
    end
  end
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a, b = GetCurrentParams(globalObject)
    if command == "mission_start" then
      local money, points = string.match(a or "", "^(-?%d+),(-?%d+)$")
      startMoney, startPoints = tonumber(money), tonumber(points)
      destroyed = false
    elseif command == "lost" then
      destroyed = (a == "destroyed")
    elseif command == "screen" then
      current, screen, pointer = a, StringToPointer(b), b
      Focus()
    elseif command == "hide" then
      current = nil
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then current, screen, pointer = nil, nil, nil end
    elseif current then
      if command == "show_results" then
        ShowResults(a == "1")
      elseif command == "button" then
        Click()
        if a == "again" then
          SendCommandByName("main", "start_game", "")
        elseif a == "menu" then
          SendCommandByName("main", "show", "mainmenu")
        end
      elseif command == "menu_up" then
        IMenuRight()
      elseif command == "menu_down" then
        IMenuLeft()
      elseif command == "standart_action" and a == "escape" and b == "1" then
        SendCommandByName("main", "show", "mainmenu")
      end
    end
  end
  if screen then UpdateInterface(screen) end
  Update()
end
