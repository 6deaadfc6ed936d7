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
-- while the level runs, it drives the car as a player does ("win"): every
-- frame it looks at where the car is on the course and hands the player's
-- script the keys a player would hold, W to drive and A or D to steer toward
-- a point ahead on the course, as the "key_action" commands the input layer
-- posts for a key, and writes one line a frame to "e2e/drive.log"; or it
-- speeds the game up ten times so that the mission's timer runs out
-- ("timeout"); or ("hostile") it
-- spawns every row of the weapons file whose name begins with "h_" beside
-- the car every 30 frames of play, and after 200 frames runs the game at a
-- tempo of 1e30 for 10 frames and then at 1 again, writing each step to
-- "e2e/hostile.log".

local log = io.open("e2e/" .. E2E_SCRIPT .. ".log", "a")
local onCommand = nil  -- the stand-in's own look at each command it takes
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
    local command = GetCurrentCommand(object)
    log:write(command, "\t", table.concat({ GetCurrentParams(object) }, ","), "\n")
    log:flush()
    if onCommand then onCommand(command) end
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
  local mode = nil       -- "win" or "timeout" once the test asks for it
  local sinceCheck = 1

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

  -- The driver. The course is the level's path: the centres of its lines,
  -- in ring order, read once.
  local course = nil
  local way = 0          -- +1 or -1: the way along the ring the car drives
  local held = {}        -- the keys the driver holds, by action
  local driveLog = nil
  local LOOK_AHEAD = 14  -- how far ahead on the course the driver aims
  local DEAD_ANGLE = 0.04

  local function Hold(action, down)
    if (held[action] or false) == down then return end
    held[action] = down
    local value = "0"
    if down then value = "1" end
    SendCommandByName("jeep", "key_action", action .. "," .. value)
  end

  local function ReadCourse()
    local points = {}
    local x0, y0 = GetSplineLinePoint(0)
    if not x0 then return nil end
    table.insert(points, { x0, y0 })
    for i = 1, 10000 do
      local x, y = GetSplineLinePoint(i)
      if math.abs(x - x0) + math.abs(y - y0) < 1e-3 then break end
      table.insert(points, { x, y })
    end
    return points
  end

  -- The point of the course nearest (x, y): the segment from point i to the
  -- next one and how far along it.
  local function Nearest(x, y)
    local n = table.getn(course)
    local best, at, along = math.huge, 1, 0
    for i = 1, n do
      local a, b = course[i], course[i - math.floor(i / n) * n + 1]
      local dx, dy = b[1] - a[1], b[2] - a[2]
      local length2 = dx * dx + dy * dy
      local t = 0
      if length2 > 0 then t = math.max(0, math.min(1, ((x - a[1]) * dx + (y - a[2]) * dy) / length2)) end
      local px, py = a[1] + t * dx, a[2] + t * dy
      local d = (px - x) * (px - x) + (py - y) * (py - y)
      if d < best then best, at, along = d, i, t end
    end
    return at, along, math.sqrt(best)
  end

  local function Point(i)
    local n = table.getn(course)
    return course[(i - 1) - math.floor((i - 1) / n) * n + 1]
  end

  -- The point the given distance on from segment i at t, the way the car
  -- drives.
  local function Ahead(i, t, distance)
    local a, b = Point(i), Point(i + 1)
    local x, y = a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])
    local index = i
    if way > 0 then index = i + 1 end
    for step = 1, table.getn(course) do
      local p = Point(index)
      local d = math.sqrt((p[1] - x) * (p[1] - x) + (p[2] - y) * (p[2] - y))
      if d >= distance then
        return x + (p[1] - x) * distance / d, y + (p[2] - y) * distance / d
      end
      distance = distance - d
      x, y = p[1], p[2]
      index = index + way
    end
    return x, y
  end

  local function Drive(dt)
    if not IsLevelStarted() then return end
    local player = GetPlayer()
    if not player then return end
    if not course then
      course = ReadCourse()
      if not course or table.getn(course) < 3 then course = nil return end
      driveLog = io.open("e2e/drive.log", "a")
    end
    local x, y = GetPosition(player)
    local fx, fy = GetPlayerDirection()
    local i, t, off = Nearest(x, y)
    if way == 0 then
      -- The car starts facing the way the course is driven.
      local a, b = Point(i), Point(i + 1)
      if (b[1] - a[1]) * fx + (b[2] - a[2]) * fy >= 0 then way = 1 else way = -1 end
    end
    local tx, ty = Ahead(i, t, LOOK_AHEAD)
    -- The view draws the level's +y to the right of +x: a target turned
    -- counter-clockwise from the car's heading stands to the picture's right.
    local angle = math.atan2(fx * (ty - y) - fy * (tx - x), fx * (tx - x) + fy * (ty - y))
    Hold("left", angle < -DEAD_ANGLE)
    Hold("right", angle > DEAD_ANGLE)
    Hold("forward", true)
    driveLog:write(string.format("%.2f %.2f %.2f %.2f %d %s %s %s %s\n", x, y, off, GetPlayerSpeed(), i,
      tostring(held.forward), tostring(held.left), tostring(held.right), tostring(IsCameraStarted())))
    driveLog:flush()
  end

  -- The mission is over: the driver lets go of the keys.
  onCommand = function(command)
    if command == "player_exit" then
      for action, down in pairs(held) do Hold(action, false) end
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
        if mode == "timeout" then SetTemp(10) end
      end
    end
    if mode == "hostile" then return Hostile() end
    if mode == "win" then return Drive(dt) end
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
