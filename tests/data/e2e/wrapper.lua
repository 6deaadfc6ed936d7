-- Stands in for a game script in the end-to-end test's copy of the game.
-- The test puts the line  E2E_SCRIPT = "<name>"  before this text, saves it
-- under the script's name and renames the script to "<name>_game.lua".
--
-- Every command the script takes is appended to "e2e/<name>.log" as
-- "command<TAB>parameters" (in the hostile run the player's script takes no
-- "damage"), and every text it sets on a screen that differs
-- from the one it set there before to "e2e/<name>.texts" as
-- "element<TAB>text" (a text key as "element<TAB>=key"). The main script's
-- stand-in also writes one line a frame to "e2e/frames.log" ("menu" or
-- "level", and the frame time), one a frame of play to "e2e/clock.log" (the
-- number of the mission, counted from 1 in each run of the game, and the
-- mission clock) and holds the autopilot: once "e2e/autopilot" exists,
-- while the level runs and no cut-scene plays, it puts the player's car on
-- the mission's checkpoints in turn ("win"), or it speeds the game up ten
-- times so that the mission's timer runs out ("timeout"), or ("hostile") it
-- spawns every row of the weapons file whose name begins with "h_" beside
-- the car every 30 frames of play, and after 200 frames runs the game at a
-- tempo of 1e30 for 10 frames and then at 1 again, writing each step to
-- "e2e/hostile.log".

local log = io.open("e2e/" .. E2E_SCRIPT .. ".log", "a")
local takeCommand = SetNextCommand

-- The hostile run is about the game surviving the rows, not about the
-- mission: the player's script is not told of the damage they do, which
-- would wreck the car and end the mission before the tempo step.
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
  local taken = takeCommand(object)
  while taken and Dropped(object) do taken = takeCommand(object) end
  if taken then
    log:write(GetCurrentCommand(object), "\t", table.concat({ GetCurrentParams(object) }, ","), "\n")
    log:flush()
  end
  return taken
end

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

if E2E_SCRIPT == "main" then
  local frames = io.open("e2e/frames.log", "a")
  local clock = io.open("e2e/clock.log", "a")
  local missions, inLevel = 0, false
  -- The two mission checkpoints of tools/leveltool/levels/level1.txt,
  -- a little above the ground.
  local checkpoints = { { 60, -80, 1 }, { 120, 0, 1 } }
  local mode = nil       -- "win" or "timeout" once the test asks for it
  local sinceCheck = 1
  local driven = 0       -- seconds the autopilot has driven, cut-scenes left out

  local hostileRows = nil
  local hostileFrames = 0
  local hostileLog = nil

  local function Hostile()
    if not IsLevelStarted() or IsCameraStarted() then return end
    local player = GetPlayer()
    if not player then return end
    if not hostileRows then
      hostileRows = {}
      for line in io.lines("Data/weapons.dat") do
        local name = string.match(line, "^(h_[%w_]+)")
        if name then table.insert(hostileRows, name) end
      end
      hostileLog = io.open("e2e/hostile.log", "a")
    end
    hostileFrames = hostileFrames + 1
    if hostileFrames - math.floor(hostileFrames / 30) * 30 == 1 then
      local x, y, z = GetPosition(player)
      for i, name in ipairs(hostileRows) do
        DirectionalExplosion(name, x + 6, y, z + 1, 1, 0, 0.3)
      end
      hostileLog:write("spawned\t", table.getn(hostileRows), "\n")
    end
    if hostileFrames == 200 then
      SetTemp(1e30)
      hostileLog:write("temp\t1e30\n")
    elseif hostileFrames == 210 then
      SetTemp(1)
      hostileLog:write("temp\t1\n")
    end
    hostileLog:write("update\t", hostileFrames, "\n")
    hostileLog:flush()
  end

  local function Autopilot(dt)
    sinceCheck = sinceCheck + dt
    if not mode and sinceCheck >= 0.5 then
      sinceCheck = 0
      local request = io.open("e2e/autopilot", "r")
      if request then
        mode = request:read("*l") or "win"
        request:close()
        if mode == "timeout" then SetTemp(10) end
      end
    end
    if mode == "hostile" then return Hostile() end
    if mode ~= "win" or not IsLevelStarted() or IsCameraStarted() then return end
    local player = GetPlayer()
    if not player then return end
    driven = driven + dt
    -- Two seconds on each checkpoint, then on to the next.
    local index = math.min(math.floor(driven / 2) + 1, table.getn(checkpoints))
    local target = checkpoints[index]
    SetPosition(player, target[1], target[2], target[3])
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
    end
    Autopilot(dt)
    return nextFrame()
  end
end

local script = assert(loadfile("Data/Scripts/" .. E2E_SCRIPT .. "_game.lua"))
script()
