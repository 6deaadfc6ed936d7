-- Stands in for a game script in the end-to-end test's copy of the game.
-- The test puts the line  E2E_SCRIPT = "<name>"  before this text, saves it
-- under the script's name and renames the script to "<name>_game.lua",
-- which runs at the end of this text.
--
-- Every stand-in logs what its script does:
--   * each command the script takes, to "e2e/<name>.log", as
--     "command<TAB>parameters";
--   * each text it sets on a screen that differs from the one it set there
--     before, to "e2e/<name>.texts", as "element<TAB>text" (a text key as
--     "element<TAB>=key").
-- The main script's stand-in also logs the frames, the mission clock and the
-- car, and runs the autopilot the test asks for (see below); a fighter's
-- logs where its fighter stands.

-- Commands ------------------------------------------------------------------

local log = io.open("e2e/" .. E2E_SCRIPT .. ".log", "a")
local onCommand = nil  -- the stand-in's own look at each command it takes
local takeCommand = SetNextCommand

-- How long play has gone on since the last cut-scene (or the level's
-- start), counted as the game's scripts count it: each frame's time is
-- added as the script takes its first command of the frame.
local played, frameBegins = 0, true
local function CountPlay()
  if not frameBegins then return end
  frameBegins = false
  if IsLevelStarted() and not IsCameraStarted() then played = played + GetDeltaTime() else played = 0 end
end

-- The hostile run is about the game surviving the rows, not about the
-- mission: the player's script is not told of the damage they do (nor is it
-- logged), which would wreck the car and end the mission before the tempo
-- step.
local hostile = false
local function Dropped(object)
  if E2E_SCRIPT ~= "jeep" or GetCurrentCommand(object) ~= "damage" then return false end
  if not hostile then
    local request = io.open("e2e/autopilot", "r")
    if request then
      hostile = request:read("*l") == "hostile"
      request:close()
    end
  end
  return hostile
end

SetNextCommand = function(object)
  CountPlay()
  local taken = takeCommand(object)
  while taken and Dropped(object) do taken = takeCommand(object) end
  if taken then
    local command = GetCurrentCommand(object)
    local params = table.concat({ GetCurrentParams(object) }, ",")
    log:write(command, "\t", params, "\n")
    log:flush()
    if onCommand then onCommand(command, params) end
  end
  return taken
end

-- Texts ---------------------------------------------------------------------

local texts = io.open("e2e/" .. E2E_SCRIPT .. ".texts", "a")
local lastText = {}
local function LogText(element, text)
  element = tostring(element or "")
  if lastText[element] == text then return end
  lastText[element] = text
  texts:write(element, "\t", text, "\n")
  texts:flush()
end
local setText, setTextString = SetText, SetTextString
SetText = function(screen, element, text)
  LogText(element, tostring(text or ""))
  return setText(screen, element, text)
end
SetTextString = function(screen, element, key)
  LogText(element, "=" .. tostring(key or ""))
  return setTextString(screen, element, key)
end

-- The main script: frames, the mission clock and the autopilot ---------------
--
-- One line a frame goes to "e2e/frames.log" ("menu" or "level", and the
-- frame time), one a frame of play to "e2e/clock.log" (the number of the
-- mission, counted from 1 in each run of the game, and the mission clock)
-- and one to "e2e/car.log" (the number of the mission, 1 while a cut-scene
-- plays and 0 otherwise, the car's x and y and its forward's x and y).
-- Once "e2e/autopilot" exists, its first line sets the autopilot's mode for
-- the rest of the run:
--   "win"      the driver (driver.lua) drives the car round the course
--              until the mission ends (a mission played again is not
--              driven);
--   "fight"    the same, firing all the way;
--   "hostile"  extreme weapons rows are spawned beside the car and the
--              tempo is pushed to 1e30 for a moment (hostile.lua).
-- The test copies driver.lua and hostile.lua into "e2e/".

if E2E_SCRIPT == "main" then
  local frames = io.open("e2e/frames.log", "a")
  local clock = io.open("e2e/clock.log", "a")
  local car = io.open("e2e/car.log", "a")
  local missions, inLevel = 0, false
  local mode = nil        -- the autopilot's mode once the test asks for one
  local sinceCheck = 1

  local Drive, Release = assert(loadfile("e2e/driver.lua"))()
  local Hostile = assert(loadfile("e2e/hostile.lua"))()

  -- The mission is over: the driver lets go of the keys, for good.
  onCommand = function(command)
    if command == "player_exit" then
      Release()
      if mode == "win" or mode == "fight" then mode = "over" end
    end
  end

  local function Autopilot(dt)
    sinceCheck = sinceCheck + dt
    if not mode and sinceCheck >= 0.5 then
      sinceCheck = 0
      local request = io.open("e2e/autopilot", "r")
      if request then
        mode = request:read("*l") or "win"
        request:close()
      end
    end
    if mode == "hostile" then return Hostile() end
    if mode == "win" or mode == "fight" then return Drive(dt, mode == "fight") end
  end

  local nextFrame = Update
  Update = function()
    local dt = GetDeltaTime()
    local state = "menu"
    if IsLevelStarted() then state = "level" end
    frames:write(state, " ", string.format("%.4f", dt), "\n")
    frames:flush()
    if IsLevelStarted() ~= inLevel then
      inLevel = IsLevelStarted()
      if inLevel then missions = missions + 1 end
    end
    if inLevel then
      clock:write(missions, " ", string.format("%.4f", GetRoundTime() or 0), "\n")
      clock:flush()
      local x, y = GetPlayerPosition()
      local fx, fy = GetPlayerDirection()
      local shot = 0
      if IsCameraStarted() then shot = 1 end
      car:write(missions, " ", shot, " ", string.format("%.3f %.3f %.4f %.4f", x or 0, y or 0, fx or 0, fy or 0), "\n")
      car:flush()
    end
    Autopilot(dt)
    return nextFrame()
  end
end

-- The HUD: drawn in cut-scenes, its kills, a message at a checkpoint's end --
--
-- The HUD's stand-in writes a line to "e2e/hud_in_shot.log" for each frame
-- it draws the HUD while a cut-scene plays. The kills the HUD shows (its
-- "kills", which UpdateTime fills) go to its texts as "kills<TAB>00000",
-- at each mission's first frame shown and at each change. Asked to
-- ("e2e/closing_message" holds a text), it posts that text to its script
-- as a message, once, near the end of the checkpoint's last second: the
-- message is up when the closing shot of a mission lost to the timer
-- starts.

if E2E_SCRIPT == "game_interface" then
  local inShot = io.open("e2e/hud_in_shot.log", "a")
  local updateInterface = UpdateInterface
  UpdateInterface = function(screen)
    if IsCameraStarted() then
      inShot:write(string.format("%.3f", GetRoundTime() or 0), "\n")
      inShot:flush()
    end
    return updateInterface(screen)
  end
  local updateTime = UpdateTime
  UpdateTime = function(screen)
    LogText("kills", string.format("%05d", GetScore() or 0))
    return updateTime(screen)
  end
  -- The level counts at most a tenth of a second of its timers a frame,
  -- while the message's own seconds run on the frame's whole time: posted
  -- as the last second begins, a busy machine's long frames would use the
  -- message up before the shot. It is posted once the level has counted
  -- 0.9 of that second, when at most two of its frames are left, and at
  -- least one.
  local posted, counted = false, 0
  onCommand = function(command, params)
    if command == "add_object" then lastText.kills = nil end
    if posted or command ~= "time" or params ~= "0" then return end
    counted = counted + math.min(GetDeltaTime() or 0, 0.1)
    if counted < 0.9 then return end
    local request = io.open("e2e/closing_message", "r")
    if not request then return end
    posted = true
    SendCommandByName("game_interface", "show_message", request:read("*l") or "")
    request:close()
  end
end

-- The car: when it was hit --------------------------------------------------
--
-- The player's car's stand-in writes a line to "e2e/jeep.hits" for each hit
-- its script is told of during play: how long play had gone on and the
-- damage.

if E2E_SCRIPT == "jeep" then
  local hits = io.open("e2e/jeep.hits", "a")
  onCommand = function(command, params)
    local damage = tonumber(params)
    if command ~= "damage" or not damage or damage <= 0 or IsCameraStarted() then return end
    hits:write(string.format("%.3f %s", played, params), "\n")
    hits:flush()
  end
end

-- The fighters: where each stands -------------------------------------------
--
-- A fighter's stand-in writes a line a frame of play to
-- "e2e/<fighter>.pos": 1 while a cut-scene plays and 0 otherwise, and the
-- x and y of the object its script drives; and a line for each shot its
-- script fires to "e2e/<fighter>.shots": the name of the shot, how far the
-- car's middle is from the fighter's (in the ground plane), how far off the
-- car's heading the fighter stands (degrees) and how long play had gone on.
-- A line a frame of play goes to "e2e/<fighter>.contact" too, with what the
-- script saw as it kept the car and the fighter apart: 1 while a cut-scene
-- plays and 0 otherwise, 1 once the fighter is a wreck, 1 when the script
-- pushed the car in the frame (its speed or its place), the car's x, y,
-- forward x and y, and the fighter's, as the frame before left them (as the
-- player saw them), before the script's own push.

if E2E_SCRIPT == "fighter1" or E2E_SCRIPT == "fighter2" then
  local positions = io.open("e2e/" .. E2E_SCRIPT .. ".pos", "a")
  local shots = io.open("e2e/" .. E2E_SCRIPT .. ".shots", "a")
  local contacts = io.open("e2e/" .. E2E_SCRIPT .. ".contact", "a")
  local pushed, wreck = 0, 0
  local applyImpulse, setFighterDead, setPosition = PlayerApplyImpulse, SetFighterDead, SetPosition
  PlayerApplyImpulse = function(...)
    pushed = 1
    return applyImpulse(...)
  end
  SetPosition = function(object, ...)
    if object == GetPlayer() then pushed = 1 end
    return setPosition(object, ...)
  end
  SetFighterDead = function(...)
    wreck = 1
    return setFighterDead(...)
  end
  local shot = Shot
  Shot = function(name, object, ...)
    CountPlay()
    local x, y = GetPosition(object)
    local cx, cy = GetPlayerPosition()
    local hx, hy = GetPlayerDirection()
    local apart = math.sqrt((cx - x) ^ 2 + (cy - y) ^ 2)
    local heading = math.sqrt(hx * hx + hy * hy)
    local off = 180
    if apart > 0 and heading > 0 then
      off = math.deg(math.acos(math.max(-1, math.min(1, ((x - cx) * hx + (y - cy) * hy) / (apart * heading)))))
    end
    shots:write(tostring(name), " ", string.format("%.3f %.2f %.3f", apart, off, played), "\n")
    shots:flush()
    return shot(name, object, ...)
  end
  local driven = nil
  onCommand = function(command, params)
    if command == "add_object" then
      driven, wreck = params, 0
    elseif command == "delete_object" and params == driven then
      driven = nil
    end
  end
  -- The bodies as the frame begins: the script takes its first command
  -- before it moves anything.
  local seen = nil
  local takeFighterCommand = SetNextCommand
  SetNextCommand = function(object)
    if not seen and driven and IsLevelStarted() then
      local x, y = GetPosition(StringToPointer(driven))
      local cx, cy = GetPlayerPosition()
      local hx, hy = GetPlayerDirection()
      local fx, fy = SetDirTransformAndAngle(StringToPointer(driven), 0, -1, 0, 0)
      seen = string.format("%.4f %.4f %.5f %.5f %.4f %.4f %.5f %.5f", cx or 0, cy or 0, hx or 0, hy or 0, x or 0,
                           y or 0, fx or 0, fy or 0)
    end
    return takeFighterCommand(object)
  end
  local nextFrame = Update
  Update = function()
    if driven and IsLevelStarted() then
      local x, y = GetPosition(StringToPointer(driven))
      local shot = 0
      if IsCameraStarted() then shot = 1 end
      positions:write(shot, " ", string.format("%.3f %.3f", x or 0, y or 0), "\n")
      positions:flush()
      if seen then
        contacts:write(shot, " ", wreck, " ", pushed, " ", seen, "\n")
        contacts:flush()
      end
    end
    pushed, seen = 0, nil
    return nextFrame()
  end
end

-- The crates: each one the player broke ------------------------------------
--
-- A crate's stand-in writes a line to "e2e/crates.log" for each crate its
-- script pays the player for: the crate's script name.

if string.sub(E2E_SCRIPT, 1, 6) == "crate_" then
  local broken = io.open("e2e/crates.log", "a")
  local setPoints = SetPoints
  SetPoints = function(...)
    broken:write(E2E_SCRIPT, "\n")
    broken:flush()
    return setPoints(...)
  end
end

-- A new frame begins once the script has ended this one.
local endFrame = Update
Update = function()
  frameBegins = true
  return endFrame()
end

-- The game's script ---------------------------------------------------------

local script = assert(loadfile("Data/Scripts/" .. E2E_SCRIPT .. "_game.lua"))
script()
