-- The heads-up display of a mission. Main creates it before the level loads;
-- the level shows it between cut-scenes ("set_active") and sends it the
-- mission timer and the messages. While it is shown it runs the mission
-- clock and fills its texts every frame. Escape pauses the mission: Escape again goes on,
-- Enter leaves it for the main menu.

local hud, pointer = nil, nil
local shown = false
local paused = false
local enterDown = false -- Enter pressed during the pause
local messageTime = 0

local function Pause()
  paused, enterDown = true, false
  StopGlobalTimer()
  SetTextString(hud, "pause", "pause_title")
  SetTextString(hud, "pause_keys", "pause_keys")
end

local function Resume()
  if not paused then return end
  paused = false
  StartGlobalTimer()
  SetText(hud, "pause", " ")
  SetText(hud, "pause_keys", " ")
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a, b = GetCurrentParams(globalObject)
    if command == "add_object" then
      pointer = a
      hud = StringToPointer(a)
      messageTime = 0
      InitGameInterface(hud)
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then
        -- The timer never stays stopped behind a level that is gone.
        if paused then paused = false; StartGlobalTimer() end
        hud, pointer, shown = nil, nil, false
      end
    elseif hud then
      if command == "set_active" then
        shown = (a == "true")
      elseif command == "time" then
        SetText(hud, "cd", a)
      elseif command == "show_message" then
        SetText(hud, "msg", a or " ")
        messageTime = 3
      elseif command == "money" then
        SetText(hud, "money", a or " ")
      elseif command == "standart_action" then
        if a == "escape" and b == "1" then
          if paused then
            Resume()
          elseif shown and not IsCameraStarted() then
            Pause()
          end
        elseif a == "enter" and paused then
          -- Left when Enter, pressed during the pause, is let go: the menu
          -- that follows is not there yet to take the key as a press of its
          -- button.
          if b == "1" then
            enterDown = true
          elseif enterDown then
            Resume()
            SendCommandByName("main", "leave_game", "")
          end
        end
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
