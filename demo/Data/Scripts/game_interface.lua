-- The heads-up display of a mission. Main creates it before the level loads;
-- the level shows it between cut-scenes ("set_active") and sends it the
-- mission timer and the messages. While it is shown it runs the mission
-- clock and fills its texts every frame. Escape pauses the mission: Escape again goes on,
-- Enter leaves it for the main menu.
--
-- A message stays on the screen for MESSAGE_TIME seconds, on a dark backing
-- of its own. While a cut-scene plays the HUD is not drawn at all: a
-- message that is up when a shot starts (the wreck's and a last kill's are
-- posted in the frame the closing shot starts) or that comes during the
-- shots is shown in the letterbox's top bar for the rest of its time
-- ("message" to the letterbox), and on the HUD again if it outlasts them.
-- The machine gun fires on at no ammunition, so the HUD shows no
-- ammunition bar; the texts stand on dark backings (the layout's "*_back"
-- windows).
--
-- While a fighter can be hit (the fighters tell it, "in_reach" with the
-- fighter and "1" or "0": some of its body within the player's reach), a
-- line lights at the top of the screen, on its own dark backing: only a
-- fighter in reach fires at the car.
--
-- The HUD lives as long as the mission: it tells the results what the
-- mission paid (the money and points gained since it came) and why it was
-- lost ("destroyed" when the player's car told it "lost"), once its screen
-- is let go at the mission's end, after the win's pay and while the results
-- are shown ("mission_end").

local hud, pointer = nil, nil
local shown = false
local paused = false
local enterDown = false -- Enter pressed during the pause
local messageTime = 0
local MESSAGE_TIME = 3
local message = " "

-- The letterbox shows the message, or " " for none.
local function ToBars(text)
  SendCommandByName("stripes", "message", text)
end
local startMoney, startPoints, lost = 0, 0, ""

-- Money and the clock read as on every screen.
require("Data\\Scripts\\number_text.lua")

-- The fighters within the player's reach, by the text of their pointer.
local inReach = {}
local reachShown = nil
local function ShowReach()
  local any = next(inReach) ~= nil
  if any == reachShown then return end
  reachShown = any
  if any then SetTextString(hud, "reach", "hud_reach") else SetText(hud, "reach", " ") end
  SetWindowVisible(hud, "reach_back", any)
end

-- The checkpoint's countdown stands in the middle of its box at any number
-- of digits: the layout centres three, and in the HUD's label font a blank
-- is half a digit wide, so each digit fewer is made up by a blank before
-- the number.
local function CountdownText(seconds)
  local text = seconds or ""
  return string.rep(" ", 3 - string.len(text)) .. text
end

local function Pause()
  paused, enterDown = true, false
  StopGlobalTimer()
  SetTextString(hud, "pause", "pause_title")
  SetTextString(hud, "pause_keys", "pause_keys")
  SetWindowVisible(hud, "pause_back", true)
end

local function Resume()
  if not paused then return end
  paused = false
  StartGlobalTimer()
  SetText(hud, "pause", " ")
  SetText(hud, "pause_keys", " ")
  SetWindowVisible(hud, "pause_back", false)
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
      SetWindowVisible(hud, "msg_back", false)
      inReach, reachShown = {}, nil
      ShowReach()
      startMoney, startPoints, lost = GetMoney() or 0, GetPoints() or 0, ""
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then
        -- The timer never stays stopped behind a level that is gone.
        if paused then paused = false; StartGlobalTimer() end
        SendCommandByName("results", "mission_end", string.format("%d,%d,%s",
          math.floor((GetMoney() or 0) - startMoney + 0.5),
          math.floor((GetPoints() or 0) - startPoints + 0.5), lost))
        hud, pointer, shown = nil, nil, false
      end
    elseif hud then
      if command == "set_active" then
        shown = (a == "true")
        if not shown and messageTime > 0 then ToBars(message) end
      elseif command == "time" then
        SetText(hud, "cd", CountdownText(a))
      elseif command == "show_message" then
        message = a or " "
        SetText(hud, "msg", message)
        SetWindowVisible(hud, "msg_back", true)
        messageTime = MESSAGE_TIME
        if not shown then ToBars(message) end
      elseif command == "in_reach" then
        if a then inReach[a] = (b == "1") or nil end
        ShowReach()
      elseif command == "lost" then
        lost = a or ""
      elseif command == "money" then
        SetText(hud, "money", MoneyText(a))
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
  local dt = GetDeltaTime()
  if hud and messageTime > 0 then
    messageTime = messageTime - dt
    if messageTime <= 0 then
      SetText(hud, "msg", " ")
      SetWindowVisible(hud, "msg_back", false)
      if not shown then ToBars(" ") end
    end
  end
  if hud and shown then
    if IsRaceStarted() then SetRoundTime(GetRoundTime() + dt) end
    UpdateGameInterface(hud)
    UpdateTime(hud)
    UpdateScore(hud, GetPoints())
    SetText(hud, "laptime", ClockText(GetTime()))
    UpdateInterface(hud)
  end
  Update()
end
