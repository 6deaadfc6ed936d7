-- Bodies on the ground, as the fight needs them: a body's box (what the
-- player sees of it, wheels included), the gap between two boxes, and the
-- player's car kept apart from a body the level moves.
--
-- The car is moved by the physics, in steps of its own clock; a body the
-- level drives (a fighter, alive or a wreck) is moved by the level. Both
-- move after the scripts in a frame, so the hold-off foresees the frame:
-- the car carried along its velocity through the physics' steps, the other
-- as the level will move it (on along its path, turned as its path, its
-- shake or its spin as a wreck turn it, by the level's own numbers), both
-- looked at from the frame's start to its end. Where the foresight is
-- unsure (the car's own turn, which its driver may change; a fighter the
-- level throws as it tells of a ram), it takes each way the frame may go
-- and, at each moment, the one that leaves the bodies the farthest apart:
-- it may find a touch later than it comes, never earlier. Only a frame in
-- which the bodies meet deeper than HOLD that way changes the car: while
-- they stay apart (or only just touch) through the frame, nothing moves the
-- car and nothing takes its speed. Then:
-- * the car loses its speed into the other, as at a contact: it keeps its
--   speed along the other and is never sent off faster than the other
--   comes on;
-- * what the speed cannot do (a frame that holds no step of the physics, an
--   overlap already there: a body put onto the car, a touch that came
--   sooner than foreseen) a move along the side they meet on does, of no
--   more than the other comes on in the frame and MOST_MOVE, never through
--   a wall, the barrier or a fighter: an overlap already there is undone
--   over frames.
-- The bodies meet HOLD deep where the frame goes as foreseen; a touch that
-- comes sooner (the car turning harder, a fighter thrown or put) takes them
-- deeper for a frame or a few, at any frame rate from 5 to 1,000 a second:
-- 0.15 at the most in the fight's contact tests, which hold it to 0.2. A
-- body put onto the car stays as deep as it was put while a wall, the
-- barrier or another fighter leaves the car no room.

Bodies = {}

-- Half lengths (along the forward) and half widths of the bodies: the
-- player's car and a fighter. Each covers its hull and its wheels, which
-- stand out to 1.0 either side on both.
Bodies.CAR = {length = 2.0, width = 1.0}
Bodies.FIGHTER = {length = 1.6, width = 1.0}

-- How deep the car is held to meet another body (a distance).
local HOLD = 0.02
-- How much farther than the other comes on in a frame a move may take the
-- car (a distance).
local MOST_MOVE = 0.05
-- A move stops this short of a wall, the barrier or a fighter (a distance).
local CLEARANCE = 0.05
-- The frame is looked at every SWEEP_STEP of the bodies' travel in it, at
-- most SWEEP_PARTS times (distances are units; parts a count).
local SWEEP_STEP, SWEEP_PARTS = 0.1, 16

-- The world direction of one of the object's own axes.
function Bodies.Axis(object, x, y, z)
  return SetDirTransformAndAngle(object, x, y, z, 0)
end

-- A box on the ground: its middle, its forward (made a unit direction) and
-- its size ({length, width}, halves).
function Bodies.Box(x, y, fx, fy, size)
  local flat = math.sqrt(fx * fx + fy * fy)
  if flat < 1e-6 then fx, fy, flat = 1, 0, 1 end
  return {x = x, y = y, fx = fx / flat, fy = fy / flat, length = size.length, width = size.width}
end

-- The box of an object that faces along its own -y.
function Bodies.Of(object, size)
  local x, y = GetPosition(object)
  local fx, fy = Bodies.Axis(object, 0, -1, 0)
  return Bodies.Box(x, y, fx, fy, size)
end

-- The player's car: its box, with the height of its middle (`z`); nil
-- without a car (no level, a lost mission: a command posted in the frame
-- a level stopped can come after it has gone).
function Bodies.Car()
  if IsLevelFailed() or not GetPlayer() then return nil end
  local x, y, z = GetPlayerPosition()
  local fx, fy = GetPlayerDirection()
  if not x or not fx then return nil end
  local car = Bodies.Box(x, y, fx, fy, Bodies.CAR)
  car.z = z
  return car
end

-- The box moved by (dx, dy) and turned by `turn` (radians, toward its left).
function Bodies.Moved(box, dx, dy, turn)
  local c, s = math.cos(turn or 0), math.sin(turn or 0)
  return Bodies.Box(box.x + dx, box.y + dy, box.fx * c - box.fy * s, box.fx * s + box.fy * c, box)
end

-- The angle from one box's forward to another's (radians, toward the left).
function Bodies.Turn(from, to)
  return math.atan2(from.fx * to.fy - from.fy * to.fx, from.fx * to.fx + from.fy * to.fy)
end

-- How far a box reaches from its middle along the unit direction (ux, uy).
function Bodies.Extent(box, ux, uy)
  return box.length * math.abs(ux * box.fx + uy * box.fy) + box.width * math.abs(uy * box.fx - ux * box.fy)
end

-- How far box a stands out of box b along the unit direction (ux, uy) that
-- points from b toward a: the gap between their shadows on it, less than 0
-- by as much as the shadows overlap.
function Bodies.GapAlong(a, b, ux, uy)
  return (a.x - b.x) * ux + (a.y - b.y) * uy - Bodies.Extent(a, ux, uy) - Bodies.Extent(b, ux, uy)
end

-- The four directions of two boxes' sides, each turned to point from b's
-- middle toward a's.
local function Sides(a, b)
  local sides = {}
  for _, side in ipairs({{a.fx, a.fy}, {-a.fy, a.fx}, {b.fx, b.fy}, {-b.fy, b.fx}}) do
    local ux, uy = side[1], side[2]
    if (a.x - b.x) * ux + (a.y - b.y) * uy < 0 then ux, uy = -ux, -uy end
    sides[#sides + 1] = {ux, uy}
  end
  return sides
end

-- The gap between two boxes along the direction (ux, uy) of a side, that
-- direction turned to point from b's middle toward a's; and the direction.
local function SideGap(a, b, ux, uy)
  local dx, dy = a.x - b.x, a.y - b.y
  if dx * ux + dy * uy < 0 then ux, uy = -ux, -uy end
  return Bodies.GapAlong(a, b, ux, uy), ux, uy
end

-- The gap between two boxes: the widest of their gaps along their sides, so
-- less than 0 only where they overlap, by as little as they do; and that
-- direction, from b toward a. (Called many times a frame: it makes no
-- tables.)
function Bodies.Gap(a, b)
  local widest, nx, ny = SideGap(a, b, a.fx, a.fy)
  local gap, ux, uy = SideGap(a, b, -a.fy, a.fx)
  if gap > widest then widest, nx, ny = gap, ux, uy end
  gap, ux, uy = SideGap(a, b, b.fx, b.fy)
  if gap > widest then widest, nx, ny = gap, ux, uy end
  gap, ux, uy = SideGap(a, b, -b.fy, b.fx)
  if gap > widest then widest, nx, ny = gap, ux, uy end
  return widest, nx, ny
end

-- A way a body may go through the frame: moved by (dx, dy) and turned by
-- `turn` (radians, toward its left) by the frame's end. The box part of
-- the way along it (0 to 1).
function Bodies.Way(dx, dy, turn)
  return {dx = dx, dy = dy, turn = turn or 0}
end
local function Along(box, way, part)
  return Bodies.Moved(box, way.dx * part, way.dy * part, way.turn * part)
end

-- The gap between the car and the other part of the way through the frame,
-- each going any of its ways: the widest.
local function WidestGap(car, carWays, other, ways, part)
  local widest = -math.huge
  for _, carWay in ipairs(carWays) do
    local carThen = Along(car, carWay, part)
    for _, way in ipairs(ways) do
      widest = math.max(widest, (Bodies.Gap(carThen, Along(other, way, part))))
    end
  end
  return widest
end

-- Whether the bodies meet deeper than HOLD at some moment of the frame,
-- each going the way that keeps them the farthest apart then.
-- A corner of the box: `along` and `across` are -1 or 1.
local function Corner(box, along, across)
  return box.x + box.fx * box.length * along - box.fy * box.width * across,
         box.y + box.fy * box.length * along + box.fx * box.width * across
end

-- How far the box's farthest corner goes in the frame going the way.
local function Travel(box, way)
  local ended, farthest = Along(box, way, 1), 0
  for along = -1, 1, 2 do
    for across = -1, 1, 2 do
      local x0, y0 = Corner(box, along, across)
      local x1, y1 = Corner(ended, along, across)
      farthest = math.max(farthest, math.sqrt((x1 - x0) ^ 2 + (y1 - y0) ^ 2))
    end
  end
  return farthest
end

local function Meet(car, carWays, other, ways)
  local function Farthest(box, list)
    local most = 0
    for _, way in ipairs(list) do
      most = math.max(most, math.sqrt(way.dx ^ 2 + way.dy ^ 2) + math.abs(way.turn) * math.sqrt(box.length ^ 2 + box.width ^ 2))
    end
    return most
  end
  local travel = Farthest(car, carWays) + Farthest(other, ways)
  -- Too far apart to meet in the frame, however they turn.
  local reach = math.sqrt(car.length ^ 2 + car.width ^ 2) + math.sqrt(other.length ^ 2 + other.width ^ 2)
  if math.sqrt((car.x - other.x) ^ 2 + (car.y - other.y) ^ 2) - reach - travel > HOLD then return false end
  local parts = math.min(math.max(math.ceil(travel / SWEEP_STEP), 1), SWEEP_PARTS)
  for i = 0, parts do
    if WidestGap(car, carWays, other, ways, i / parts) < -HOLD then return true end
  end
  return false
end

-- The side two boxes meet on as they move through a frame, a from a0 to
-- a1 and b from b0 to b1 (the direction from b toward a). Where they come
-- together in the frame as their middles move, it is the side along which
-- they were last apart; otherwise (they touched already, or a turn brings
-- them together) the side that parts them by the least move as they end
-- the frame.
local function Meeting(a0, a1, b0, b1)
  local dx, dy = (a1.x - a0.x) - (b1.x - b0.x), (a1.y - a0.y) - (b1.y - b0.y)
  local latest, nx, ny = -math.huge, 1, 0
  for _, side in ipairs(Sides(a0, b0)) do
    local ux, uy = side[1], side[2]
    local gap = Bodies.GapAlong(a0, b0, ux, uy)
    if gap > 0 then
      local closing = -(dx * ux + dy * uy)
      local at = math.huge
      if closing > 0 then at = gap / closing end
      if at > latest then latest, nx, ny = at, ux, uy end
    end
  end
  if latest > -math.huge and latest <= 1 then return nx, ny end
  local _, ex, ey = Bodies.Gap(a1, b1)
  return ex, ey
end

-- How far from the point (px, py) along the unit direction (ux, uy) the
-- line leaves the box: 0 for a point outside it.
local function Leaves(box, px, py, ux, uy)
  local a, b = (px - box.x) * box.fx + (py - box.y) * box.fy, (py - box.y) * box.fx - (px - box.x) * box.fy
  if math.abs(a) >= box.length or math.abs(b) >= box.width then return 0 end
  local out = math.huge
  for _, axis in ipairs({{a, ux * box.fx + uy * box.fy, box.length}, {b, uy * box.fx - ux * box.fy, box.width}}) do
    local at, rate, half = axis[1], axis[2], axis[3]
    if rate > 1e-9 then out = math.min(out, (half - at) / rate) end
    if rate < -1e-9 then out = math.min(out, (-half - at) / rate) end
  end
  return out
end

-- How far the car may be moved along the unit direction (nx, ny), up to
-- `move`: as far as its leading side (its two foremost corners and the
-- middle between them) stays CLEARANCE clear of the level's walls and
-- barriers and of every fighter, the body it leaves (`from`) aside; a half
-- or a quarter of it, or nothing.
local function Clear(car, nx, ny, move, from)
  local corners = {}
  for _, along in ipairs({-1, 1}) do
    for _, across in ipairs({-1, 1}) do
      local x = car.x + car.fx * car.length * along - car.fy * car.width * across
      local y = car.y + car.fy * car.length * along + car.fx * car.width * across
      corners[#corners + 1] = {x = x, y = y, ahead = x * nx + y * ny}
    end
  end
  table.sort(corners, function(p, q) return p.ahead > q.ahead end)
  local first, second = corners[1], corners[2]
  local points = {first, second, {x = (first.x + second.x) / 2, y = (first.y + second.y) / 2}}
  for _ = 1, 3 do
    local free = true
    for _, p in ipairs(points) do
      local out = Leaves(from, p.x, p.y, nx, ny)
      local reach = move + CLEARANCE - out
      if reach > 0 and not CrossPlayerRay(p.x + nx * out, p.y + ny * out, car.z, nx * reach, ny * reach, 0) then
        free = false
        break
      end
    end
    if free then return move end
    move = move / 2
  end
  return 0
end

-- The physics' and the level's clocks in a frame of `dt`, as the engine
-- runs them: the physics' time the car moves by (its steps in the frame),
-- the level's time the other bodies move by, how much faster than the
-- frame's the physics' time runs, and the physics' step (all seconds,
-- `scale` a share).
function Bodies.Clock(dt)
  local step, scale, physicsMost, levelMost, steps = GetPhysicsTiming()
  if not step then return {physics = 0, level = 0, scale = 1, step = 0} end
  return {physics = steps * step, level = math.min(math.max(dt, 0), levelMost), scale = scale, step = step}
end

-- The car's body's velocity on the ground as the physics has it (a second
-- of its own time), at once after any impulse.
function Bodies.CarVelocity()
  local player = GetPlayer()
  if not player then return 0, 0 end
  local vx, vy = GetObjectVelocity(player)
  return vx or 0, vy or 0
end

-- How fast the car's heading turns (radians a second of the physics' own
-- time), as it turned through the physics' steps of the last frames: the
-- car's box then (`box`), the physics' time since (`physicsTime`) and the
-- rate.
function Bodies.NewCarTurn()
  return {box = nil, physicsTime = 0, rate = 0}
end
function Bodies.WatchCarTurn(watch, clock)
  local car = Bodies.Car()
  if not car then watch.box, watch.rate = nil, 0 return end
  if watch.box and watch.physicsTime > 0 then
    watch.rate = Bodies.Turn(watch.box, car) / watch.physicsTime
  end
  watch.box, watch.physicsTime = car, clock.physics
end

-- Keeps the player's car from meeting a body the level moves deeper than
-- HOLD through the frame (`clock`): the body's box as the frame starts
-- (`other`) and the ways the level may move it in the frame (`ways`, the
-- likeliest first), the car turning as `turn` watched it. Whether the car's
-- speed or place was changed.
function Bodies.HoldOff(other, ways, clock, turn)
  local car = Bodies.Car()
  if not car or IsCameraStarted() then return false end
  local t = clock.physics
  local vx, vy = Bodies.CarVelocity()
  local carWays = {Bodies.Way(vx * t, vy * t, (turn and turn.rate or 0) * t)}
  if carWays[1].turn ~= 0 then carWays[2] = Bodies.Way(vx * t, vy * t, 0) end
  if not Meet(car, carWays, other, ways) then return false end
  local nx, ny = Meeting(car, Along(car, carWays[1], 1), other, Along(other, ways[1], 1))
  -- How far apart they end were the car's speed along that side `speed`
  -- (a second of the physics' time) and the car moved `move` along it (a
  -- distance): the widest the ways allow. It keeps its speed across.
  local along = vx * nx + vy * ny
  local function EndGap(speed, move)
    local dx, dy = (vx + (speed - along) * nx) * t + nx * move, (vy + (speed - along) * ny) * t + ny * move
    local widest = -math.huge
    for _, carWay in ipairs(carWays) do
      local carEnd = Bodies.Moved(car, dx, dy, carWay.turn)
      for _, way in ipairs(ways) do widest = math.max(widest, (Bodies.Gap(carEnd, Along(other, way, 1)))) end
    end
    return widest
  end
  -- The least of `low` .. `high` that ends the frame no deeper than HOLD
  -- (`high` if none does), the gap growing with it, never faster than
  -- `slope` times: the first try is where it would grow that fast.
  local function Least(low, high, gapAt, slope)
    local atLow = gapAt(low)
    if atLow >= -HOLD then return low end
    low = math.min(low + (-HOLD - atLow) / slope, high)
    if gapAt(low) >= -HOLD then return low end
    if gapAt(high) < -HOLD then return high end
    for _ = 1, 8 do
      local middle = (low + high) / 2
      if gapAt(middle) >= -HOLD then high = middle else low = middle end
    end
    return high
  end
  -- How fast the other's middle comes on along the side (a second of the
  -- physics' time, as the car's speed is; the least the ways allow) and how
  -- far the other comes on in the frame (a distance: its farthest corner's,
  -- the likeliest way).
  local comesAt = 0
  if clock.level > 0 then
    comesAt = math.huge
    for _, way in ipairs(ways) do
      comesAt = math.min(comesAt, (way.dx * nx + way.dy * ny) / clock.level / clock.scale)
    end
  end
  local comesBy = Travel(other, ways[1])
  -- The car's speed along it: what it has, if that ends the frame no
  -- deeper than HOLD; otherwise as little more as does, but never more
  -- than the other's own, and never away from the other: the car's tyres
  -- would take a speed across them back within the frame, so a push is a
  -- move.
  local speed = along
  if t > 0 and along < math.min(comesAt, 0) then
    speed = Least(along, math.min(comesAt, 0), function(s) return EndGap(s, 0) end, t)
  end
  local changed = false
  if speed > along then
    local mass = GetPlayerMass() or 0
    PlayerApplyImpulse(nx * (speed - along) * mass, ny * (speed - along) * mass, 0)
    changed = true
  end
  -- What the speed cannot do in this frame's steps, a move does: no more
  -- than the other comes on in the frame and MOST_MOVE, and only as far as
  -- the way is clear.
  local move = Least(0, comesBy + MOST_MOVE, function(m) return EndGap(speed, m) end, 1)
  if move > 0 then move = Clear(car, nx, ny, move, other) end
  if move > 0 then
    local player = GetPlayer()
    local x, y, z = GetPosition(player)
    SetPosition(player, x + nx * move, y + ny * move, z)
    changed = true
  end
  return changed
end
