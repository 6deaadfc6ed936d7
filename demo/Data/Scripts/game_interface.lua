-- The heads-up display of a mission. Main creates it before the level loads;
-- the level shows it between cut-scenes ("set_active") and sends it the
-- mission timer, the distance and life of the chased car and the messages.
-- While it is shown it runs the race clock and fills its texts every frame.

local hud, pointer = nil, nil
local shown = false
local messageTime = 0
local dist, enemyLife = nil, nil

local function ShowDistance()
  if messageTime > 0 or not dist then return end
  local text = string.format("%.0f", dist)
  if enemyLife then text = text .. string.format("  %.0f%%", enemyLife * 100) end
  SetText(hud, "msg", text)
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a = GetCurrentParams(globalObject)
    if command == "add_object" then
      pointer = a
      hud = StringToPointer(a)
      InitGameInterface(hud)
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then hud, pointer, shown = nil, nil, false end
    elseif hud then
      if command == "set_active" then
        shown = (a == "true")
      elseif command == "time" then
        SetText(hud, "cd", a)
      elseif command == "dist" then
        dist = tonumber(a)
        ShowDistance()
      elseif command == "enemy_life" then
        enemyLife = tonumber(a)
        ShowDistance()
      elseif command == "show_message" then
        SetText(hud, "msg", a or " ")
        messageTime = 3
      elseif command == "money" then
        SetText(hud, "money", a or " ")
      end
    end
  end
  if hud and shown then
    local dt = GetDeltaTime()
    if messageTime > 0 then
      messageTime = messageTime - dt
      if messageTime <= 0 then SetText(hud, "msg", " ") end
    end
    if IsRaceStarted() then SetRoundTime(GetRoundTime() + dt) end
    UpdateGameInterface(hud)
    UpdateTime(hud)
    UpdateScore(hud, GetPoints())
    local minutes, seconds, hundredths = GetTime()
    SetText(hud, "laptime", string.format("%02d:%02d:%02d", minutes or 0, seconds or 0, hundredths or 0))
    UpdateInterface(hud)
  end
  Update()
end
