-- The end-to-end test's driver ("win"), loaded by the main script's
-- stand-in (wrapper.lua). It drives the car as a player does: every frame it
-- looks at where the car is on the course and hands the player's script the
-- keys a player would hold, W to drive and A or D to steer toward a point
-- ahead on the course, as the "key_action" commands the input layer posts
-- for a key, and writes one line a frame to "e2e/drive.log": the car's
-- position, its distance off the course, its speed, the segment it is on,
-- the keys held, whether a cut-scene plays and the fighter it fights ("-"
-- for none) with how far off it stands.
--
-- Asked to fight ("fight"), it also holds the fire key all the way, and
-- fights the fighters as a player does, by what the screen shows of them:
-- a live fighter it sees ahead, within AIM_RANGE and AIM_CONE of its
-- heading, becomes its target, and it aims at it (steers the car's nose at
-- it: the gun fires along the car) and keeps firing until the kill, as
-- long as the fighter stays within LOCK_RANGE; then it steers back to the
-- course. It drives on into its target from behind, throttle held while
-- the target is before its nose, and stays on its tail: the fighter stays
-- in front of the car within the gun's reach, each new touch is a ram that
-- costs it too, and the other fighter, driving beside it, stands off to the
-- car's side, where it does not fire. It lets a wreck close ahead roll on
-- before it drives at it. Where each fighter stands and whether it is a wreck it reads from
-- the last line of the fighter's stand-in's log ("e2e/<fighter>.contact");
-- a fighter whose log no longer grows has left the level. The fire key is
-- told again every frame, so a key the test presses and lets go meanwhile
-- does not end the fire.
--
-- What it does is decided frame by frame from what the game shows in that
-- frame: however few frames a second the game draws, it holds a key for as
-- long as the car is not yet where it wants it, not for a time.
--
-- The course is the level's path: the centres of its lines, in ring order,
-- read once. Returns Drive (called every frame) and Release (lets go of the
-- keys).

local course = nil
local way = 0          -- +1 or -1: the way along the ring the car drives
local held = {}        -- the keys the driver holds, by action
local driveLog = nil
local LOOK_AHEAD = 14  -- how far ahead on the course the driver aims
local DEAD_ANGLE = 0.04
local firing = false
local AIM_RANGE = 25
local AIM_CONE = 0.6   -- the cosine of the widest angle off the heading: wider than a fighter fires from
local LOCK_RANGE = 30
local WRECK_CLEAR = 9  -- a wreck nearer than this ahead is let roll on
local TURN_FIRST = 0.45 -- a target farther off the nose (radians) is turned to before the throttle
local lastAngle, lastTarget = nil, nil -- the aim's angle in the last frame, and at what
local target = nil     -- the fighter fought, by name
local logs = {}        -- by fighter: the size of its log, and for how many frames it stayed so

-- Where the fighter stands (x, y) and whether it is a wreck, from the last
-- line of its log; nil when it has none or has left the level.
local function FighterAt(name)
  local file = io.open("e2e/" .. name .. ".contact", "rb")
  if not file then return nil end
  local size = file:seek("end")
  file:seek("set", math.max(0, size - 400))
  local text = file:read("*a") or ""
  file:close()
  local log = logs[name] or { size = -1, still = 0 }
  logs[name] = log
  if size == log.size then log.still = log.still + 1 else log.still = 0 end
  log.size = size
  if log.still > 2 then return nil end
  local last = nil
  for line in string.gfind(text, "([^\n]+)\n") do last = line end
  if not last then return nil end
  local fields = {}
  for field in string.gfind(last, "%S+") do table.insert(fields, tonumber(field)) end
  if table.getn(fields) < 9 or not fields[8] or not fields[9] then return nil end
  return fields[8], fields[9], fields[2] == 1
end

-- The fighter fought: the target kept while it lives within LOCK_RANGE,
-- else the nearest live fighter ahead within the aim. Its name, x, y and
-- distance, or nil; and how near the nearest wreck ahead stands.
local function Fight(x, y, fx, fy)
  local fighters, wreck = {}, math.huge
  for _, name in ipairs({ "fighter1", "fighter2" }) do
    local ax, ay, dead = FighterAt(name)
    if ax then
      local dx, dy = ax - x, ay - y
      local d = math.sqrt(dx * dx + dy * dy)
      local ahead = d > 0 and (dx * fx + dy * fy) >= 0.5 * d
      if dead then
        if ahead then wreck = math.min(wreck, d) end
      else
        fighters[name] = { ax, ay, d, ahead and (dx * fx + dy * fy) >= AIM_CONE * d }
      end
    end
  end
  if target and not (fighters[target] and fighters[target][3] <= LOCK_RANGE) then target = nil end
  if not target then
    local best = AIM_RANGE
    for name, f in pairs(fighters) do
      if f[4] and f[3] < best then best, target = f[3], name end
    end
  end
  if not target then return nil, nil, nil, nil, wreck end
  local f = fighters[target]
  return target, f[1], f[2], f[3], wreck
end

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

local function Drive(dt, fight)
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
  local throttle = true
  local fought, apart = nil, nil
  if fight then
    local name, ax, ay, d, wreck = Fight(x, y, fx, fy)
    if name then
      fought, apart, tx, ty = name, d, ax, ay
    elseif wreck < WRECK_CLEAR then
      throttle = false
    end
  end
  -- The view draws the level's +y to the right of +x: a target turned
  -- counter-clockwise from the car's heading stands to the picture's right.
  local angle = math.atan2(fx * (ty - y) - fy * (tx - x), fx * (tx - x) + fy * (ty - y))
  -- The steering takes a frame or two to turn the car and more to stop it
  -- turning: the key goes by where the aim will stand in the next frame,
  -- as it went in the last one, so that a long frame does not swing the
  -- nose past its mark.
  local coming = angle
  if lastAngle and lastTarget == fought then coming = angle + (angle - lastAngle) end
  lastAngle, lastTarget = angle, fought
  Hold("left", coming < -DEAD_ANGLE)
  Hold("right", coming > DEAD_ANGLE)
  -- A target well off the nose is turned to first, the throttle let go: a
  -- car driven hard past it circles it.
  if fought and math.abs(angle) > TURN_FIRST then throttle = false end
  Hold("forward", throttle)
  if fight then
    firing = true
    SendCommandByName("jeep", "key_action", "fire,1")
  end
  driveLog:write(string.format("%.2f %.2f %.2f %.2f %d %s %s %s %s %s %.2f\n", x, y, off, GetPlayerSpeed(), i,
    tostring(held.forward), tostring(held.left), tostring(held.right), tostring(IsCameraStarted()),
    fought or "-", apart or 0))
  driveLog:flush()
end

local function Release()
  for action, down in pairs(held) do Hold(action, false) end
  if firing then
    firing = false
    SendCommandByName("jeep", "key_action", "fire,0")
  end
end

return Drive, Release
