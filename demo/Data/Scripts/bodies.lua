-- Bodies on the ground, as the fight needs them: a body's box (what the
-- player sees of it, wheels included), the gap between two boxes, and the
-- player's car kept apart from a body the level moves.
--
-- The car is moved by the physics, in steps of its own clock; a body the
-- level drives (a fighter, alive or a wreck) is moved by the level. Both
-- move after the scripts in a frame, so the car is kept apart by what it
-- and the body will do in the frame: where the car's body will be once the
-- physics has taken the frame's steps, and where the level will put the
-- other. Where they would meet deeper than HOLD, the car loses only its
-- speed into the other, as at a contact: it keeps its speed along the other
-- and is never sent off faster than the other comes on. Where that is not
-- enough (a frame that holds no step of the physics, a frame the physics
-- counts less of than the level), the car is moved out along the side they
-- meet on, by no more than the other comes on in the frame.

Bodies = {}

-- Half lengths (along the forward) and half widths of the bodies: the
-- player's car and a fighter. Each covers its hull and its wheels, which
-- stand out to 1.0 either side on both.
Bodies.CAR = {length = 2.0, width = 1.0}
Bodies.FIGHTER = {length = 1.6, width = 1.0}

-- Two bodies touch when their boxes meet. The car is held to meet another
-- HOLD deep at most; what the physics does in the frame on its own (the
-- engine, the ground, a turn) may take it a little deeper, never past 0.2.
local HOLD = 0.02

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

-- The player's car's box, or nil without a car (no level, a lost mission).
function Bodies.Car()
  if IsLevelFailed() or not GetPlayer() then return nil end
  local x, y = GetPlayerPosition()
  local fx, fy = GetPlayerDirection()
  if not x or not fx then return nil end
  return Bodies.Box(x, y, fx, fy, Bodies.CAR)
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

-- The gap between two boxes: the widest of their gaps along their sides, so
-- less than 0 only where they overlap, by as little as they do; and that
-- direction, from b toward a.
function Bodies.Gap(a, b)
  local widest, nx, ny = -math.huge, 1, 0
  for _, side in ipairs(Sides(a, b)) do
    local gap = Bodies.GapAlong(a, b, side[1], side[2])
    if gap > widest then widest, nx, ny = gap, side[1], side[2] end
  end
  return widest, nx, ny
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

-- The physics' and the level's clocks in a frame of `dt`, as the engine
-- runs them: the physics' time the car moves by (its steps in the frame),
-- the level's time the other bodies move by, how much faster than the
-- frame's the physics' time runs, and the physics' step.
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
-- time), as it turned through the physics' steps of the last frames.
function Bodies.NewCarTurn()
  return {box = nil, rate = 0}
end
function Bodies.WatchCarTurn(watch, clock)
  local car = Bodies.Car()
  if not car then watch.box, watch.rate = nil, 0 return end
  if watch.box and watch.physics and watch.physics > 0 then
    watch.rate = Bodies.Turn(watch.box, car) / watch.physics
  end
  watch.box, watch.physics = car, clock.physics
end

-- Keeps the player's car from meeting a body deeper than HOLD as the level
-- moves the body from `before` to `after` in the frame (`clock`), the car
-- turning as `turn` watched it. Whether the car's speed or place was
-- changed.
function Bodies.HoldOff(before, after, clock, turn)
  local car = Bodies.Car()
  if not car or IsCameraStarted() then return false end
  local t = clock.physics
  local vx, vy = Bodies.CarVelocity()
  local turned = (turn and turn.rate or 0) * t
  local carAfter = Bodies.Moved(car, vx * t, vy * t, turned)
  if Bodies.Gap(carAfter, after) >= -HOLD then return false end
  local nx, ny = Meeting(car, carAfter, before, after)
  -- How far apart they end along that side were the car not to move
  -- along it (the other's turn counted), and how fast the other's middle
  -- comes on along it (a second of the physics' time, as the car's speed
  -- is).
  local standing = Bodies.Moved(car, 0, 0, turned)
  local apart = Bodies.GapAlong(standing, after, nx, ny)
  local comes = 0
  if clock.level > 0 then
    comes = ((after.x - before.x) * nx + (after.y - before.y) * ny) / clock.level / clock.scale
  end
  -- The car's speed along it: what it has, if that ends the frame no
  -- deeper than HOLD; otherwise as little more as does, but never more
  -- than the other's own, and never away from the other: the car's tyres
  -- would take a speed across them back within the frame, so a push is a
  -- move.
  local along = vx * nx + vy * ny
  local least = math.huge
  if t > 0 then least = (-HOLD - apart) / t end
  local speed = math.max(along, math.min(least, comes, 0))
  local changed = false
  if speed > along then
    local mass = GetPlayerMass() or 0
    PlayerApplyImpulse(nx * (speed - along) * mass, ny * (speed - along) * mass, 0)
    changed = true
  end
  -- What the speed cannot do in this frame's steps, a move does: no more
  -- than the other comes on in the frame, and what the car was in too deep.
  local short = -HOLD - (apart + speed * t)
  if short > 0 then
    local player = GetPlayer()
    local x, y, z = GetPosition(player)
    SetPosition(player, x + nx * short, y + ny * short, z)
    changed = true
  end
  return changed
end
