-- The results of a mission: won or failed and why, the mission time, what
-- the mission paid and the best times of the first table. "again" starts
-- the mission once more, "menu" and Escape go back to the main menu. Main
-- shows it ("screen").
--
-- The HUD tells, once the mission's screen is let go, what the mission
-- paid and why it was lost ("mission_end": money, points, and "destroyed"
-- for a wrecked car). It comes after "show_results", or before it, and
-- fills its lines whichever comes second. A mission fails only by a wreck
-- or by a checkpoint's timer, so a failure without a wreck is the timer's.
-- Main tells, before the results, when the save or the best times could not
-- be kept ("not_kept"); the profile screen's script tells, before or after
-- them, whether the money and the car were kept ("car_kept"): the cause's
-- line says what was not.

local current, screen, pointer = nil, nil, nil
local outcome = nil -- "1" won, "0" lost: the results shown, waiting for the mission's end
local ending = nil  -- the mission's end as the HUD told it
local notKept = false -- the save or the best times could not be written
local carNotKept = false -- the money and the car could not be written
local shownCause = nil -- the cause's line as shown, without what was not kept
-- Escape leaves the results once they have been up this long: an Escape
-- pressed for the mission's last shot as it ends reaches them a frame later.
local ESCAPE_AFTER = 0.5
local shownFor = 0 -- seconds the results have been up

local function Click() PlaySpecialSound("click") end

-- Times read as on the HUD's clock (ClockText). The best times come as
-- "mm:ss:hh".
require("Data\\Scripts\\number_text.lua")
local function RecordTime(time)
  local text = string.gsub(time or "", "^(%d+:%d+):(%d+)$", "%1.%2")
  return text
end

require("Data\\Scripts\\menu_grid.lua")

-- The buttons as laid out: "again" and "menu" in one row; the layout lists
-- "menu" first, which the keys start on.
local grid = MenuGrid({ { "again", "menu" } }, { "menu", "again" })

local function Focus()
  grid.Focus(screen)
end

-- The cause's line: why a mission was lost, and what was not kept.
local function ShowCause()
  if not (screen and shownCause) then return end
  local cause = shownCause
  if notKept and carNotKept then
    cause = cause .. "_nothing_kept"
  elseif carNotKept then
    cause = cause .. "_money_not_kept"
  elseif notKept then
    cause = cause .. "_not_kept"
  elseif cause == "res" then
    cause = nil
  end
  if cause then SetTextString(screen, "cause", cause) else SetText(screen, "cause", " ") end
end

-- The cause and the pay, once both the outcome and the mission's end are
-- known.
local function ShowEnding()
  if not (screen and outcome and ending) then return end
  if outcome == "1" then
    shownCause = "res"
  elseif ending.cause == "destroyed" then
    shownCause = "res_destroyed"
  else
    shownCause = "res_timeout"
  end
  ShowCause()
  SetText(screen, "money", string.format("%+d", ending.money))
  SetText(screen, "points", string.format("%+d", ending.points))
  outcome, ending = nil, nil
end

local function ShowResults(won)
  if won then
    SetTextString(screen, "result", "res_win")
  else
    SetTextString(screen, "result", "res_fail")
  end
  for _, name in ipairs({ "cause", "money", "points" }) do SetText(screen, name, " ") end
  SetText(screen, "time", ClockText(GetTime()))
  local records = GetRecords(1) or {}
  for i = 1, 7 do
    local record = records[i]
    if record and record[1] and record[1] ~= "" then
      SetText(screen, "rec" .. i, string.format("%d. %s  %s", i, record[1], RecordTime(record[2])))
    else
      SetText(screen, "rec" .. i, " ")
    end
  end
  if won then outcome = "1" else outcome = "0" end
  ShowEnding()
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a, b, c = GetCurrentParams(globalObject)
    if command == "mission_end" then
      -- Only while the results are shown: a mission left from the pause
      -- shows none.
      if current then
        ending = { money = tonumber(a) or 0, points = tonumber(b) or 0, cause = c or "" }
        ShowEnding()
      end
    elseif command == "screen" then
      current, screen, pointer = a, StringToPointer(b), b
      shownFor = 0
      notKept, carNotKept, shownCause = false, false, nil
      Focus()
    elseif command == "hide" then
      current = nil
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then current, screen, pointer = nil, nil, nil end
    elseif current then
      if command == "not_kept" then
        notKept = true
      elseif command == "car_kept" then
        carNotKept = a == "0"
        ShowCause()
      elseif command == "show_results" then
        ShowResults(a == "1")
      elseif command == "button" then
        Click()
        if a == "again" then
          SendCommandByName("main", "start_game", "")
        elseif a == "menu" then
          SendCommandByName("main", "show", "mainmenu")
        end
      elseif command == "menu_up" or command == "menu_down" or command == "menu_left" or command == "menu_right" then
        grid.Key(screen, command)
      elseif command == "mouse_button_over" or command == "mouse_button_out" then
        grid.Hover(command, a)
      elseif command == "standart_action" and a == "escape" and b == "1" and shownFor >= ESCAPE_AFTER then
        SendCommandByName("main", "show", "mainmenu")
      end
    end
  end
  if current then
    shownFor = shownFor + GetDeltaTime()
    grid.Rest(screen)
  end
  if screen then UpdateInterface(screen) end
  Update()
end
