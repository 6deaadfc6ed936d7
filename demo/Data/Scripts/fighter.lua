-- The fighters of the demo level: the code every fighter's own script runs
-- (fighter1.lua, fighter2.lua). What the level posts a fighter's script
-- ("can_shoot", "damage") names no object, so each fighter has a script,
-- and the script drives the one object it was handed.
--
-- A fighter fires an enemy tracer at the player's car (at most twice a
-- second, at any frame rate) only from where the player sees it and can hit
-- back: its middle in front of the car, no more than 45 degrees off the
-- car's heading, and within the player's own reach. The level tests the player's
-- shots against a fighter only in the square round the player's car, REACH
-- units from its middle along each of the level's two ground axes (10
-- straight along a road that runs with an axis, up to 14 on the diagonal).
-- It holds its fire through every cut-scene and for the first CALM seconds
-- of play after one (the car stood). Ahead of the fighter, where the level
-- looks along its line of fire, it holds its fire while another fighter
-- stands in the way. Its gunner aims where the car would be had it gone on
-- as it went a moment before, and scatters; a car that turned hard in the
-- last half second has thrown his aim, and he scatters wider: per shot, a
-- car that swerves is hit at most half as often as one that drives
-- straight. A miss flies on past the car.
--
-- The HUD hears when the fighter can be hit ("in_reach"): when any of its
-- body comes within the square, as the level's test of the player's shots
-- takes it, which is before its middle does, so before it can fire. It
-- hears that the fighter has left only once the body is EDGE beyond the
-- square and the line has been lit LIT_TIME while the HUD shows, so the
-- line does not blink at the edge, nor as the HUD comes back after a
-- cut-scene (through one the line follows the body at once: nobody sees
-- it).
--
-- It takes the damage of hits and rams: the machine gun's hits ("damage")
-- and the launcher's rockets ("shot") each count, and a ram counts once
-- however many frames the bodies touch. Nothing counts while a cut-scene
-- plays (the intro's shots, the win's and the wreck's): the player cannot
-- drive or fire then. The car and the fighter, alive or a wreck, are solid
-- to each other at any frame rate, whoever runs into whom: they touch when
-- their boxes on the ground do (a car passing clear beside a fighter is
-- neither rammed nor pushed). The car's motion is read from its body, as
-- the physics moves it in steps of its own: a car coming on faster than
-- they part is held to meet the fighter's body, and once they touch (a
-- ram) it is sent off straight away from the fighter, a little faster than
-- the fighter comes on that way. A fighter that runs into the car shoves it
-- on ahead; a car that rams a fighter is stopped on it. A wreck is kept
-- apart as it rolls on and turns, and never blows up inside the car. Not
-- while a cut-scene plays.
-- When its life is gone it blows up, tells the level it is dead and pays
-- the player: a kill, points, money and now and then a bonus. Every hit it
-- counts is the player's: only the player's shots are tested against
-- fighters, and only the player's car rams them; a blast harms only what
-- has a body, which only the player's car has. The fighter loses life
-- only here. Each new object starts a new fight, so a mission played again
-- starts with a whole fighter.

-- Life enough to be fought: about two seconds of the machine gun's steady
-- hits (12 a second of 10 each), six of the launcher's rockets (40 each),
-- or sixteen rams.
local LIFE = 240
-- What a kill pays.
local KILL_POINTS = 250
local KILL_MONEY = 250
-- One contact is the run of frames the bodies touch without a gap of
-- RAM_GAP seconds, and costs RAM_DAMAGE.
local RAM_DAMAGE = 15
local RAM_GAP = 0.5
-- The least time between two of the fighter's shots.
local FIRE_GAP = 0.5
-- No shot for this long once play has begun (or begun again after a
-- cut-scene).
local CALM = 1.5
-- The fighter fires from no farther off the car's heading than this.
local FRONT_COS = math.cos(math.rad(45))
-- The gunner's aim: the car where it was AIM_LAG seconds ago, carried on
-- at the speed it had then; then scattered up to SCATTER across the line
-- of fire and SCATTER_UP up or down, at the car.
local AIM_LAG = 0.25
local SCATTER, SCATTER_UP = 2.2, 0.3
-- A car whose heading turned more than HARD_TURN degrees within the last
-- TURN_TIME seconds has thrown the gunner's aim: he scatters TURN_SCATTER
-- times as wide, across and up.
local HARD_TURN, TURN_TIME, TURN_SCATTER = 15, 0.5, 4
-- The fighter's own blast when it dies: fire and a push, no damage (the
-- level's blast when the wreck goes off comes later).
local KILL_BLAST = "fighter_exp"
-- The player's reach (see above), and where the tracer leaves the fighter:
-- MUZZLE_OUT from its middle toward the car, MUZZLE_UP above it.
local REACH = 10
local MUZZLE_OUT, MUZZLE_UP = 1.5, 0.8
-- The HUD's line goes dark only once the body is this far beyond the reach
-- and the line has been lit this long.
local EDGE, LIT_TIME = 1, 0.5
-- The bodies' half widths (along their x) and half lengths (along y), on
-- the ground: the fighter's and the player's car's.
local FIGHTER_HALF_WIDTH, FIGHTER_HALF_LENGTH = 0.8, 1.6
local CAR_HALF_WIDTH, CAR_HALF_LENGTH = 0.9, 2.0
-- How far the car may come into the fighter's body as they meet, and how
-- much faster than the fighter it goes off once they touch. It is held to
-- meet the fighter SLACK less deep: the physics' own pull on the car (the
-- engine, the ground) through a long frame takes up the rest.
local TOUCH, SLACK = 0.2, 0.1
local PART_SPEED = 1
-- The physics moves the car in steps of STEP of its own time, which runs
-- PHYSICS_RATE times as fast as the frame's, and takes at most PHYSICS_MOST
-- of a frame's time; the car's position changes only on a step, so at a
-- high frame rate most frames hold none and a long frame holds several.
-- The level moves the fighters every frame, by at most LEVEL_MOST of its
-- time.
local STEP, PHYSICS_RATE, PHYSICS_MOST, LEVEL_MOST = 1 / 150, 1.25, 0.05, 0.1
-- A body that moved faster than this between two frames (the car: as fast
-- in the physics' steps of the frame) was put there.
local JUMP_SPEED = 80
-- The gunner judges how fast the car goes by where it went over this long:
-- longer than a step of the physics, at any frame rate.
local SIGHT_TIME = 0.1
-- The most the car's speed is changed by in a frame.
local MOST_CHANGE = 60
-- A wreck spins this fast (radians a second of the frame's time, toward its
-- left) from the frame it dies in: the level turns it three radians for
-- each unit of its shake, which runs two a second, from where the shake
-- stood. A fighter the level shook (it tells of a contact as it starts a
-- shake) may be up to SHAKE_TIME into its shake.
local WRECK_SPIN, SHAKE_TIME = 6, 1

-- The world direction of one of the object's own axes.
local function Axis(object, x, y, z)
  return SetDirTransformAndAngle(object, x, y, z, 0)
end

-- The car's position as the fighter sees it: its x, y, z, or nil without
-- one. Without a level (a command posted in the frame it stopped can come
-- after it has gone), as after a lost mission, there is none.
local function Car()
  if IsLevelFailed() or not GetPlayer() then return nil end
  return GetPlayerPosition()
end

-- Where the fighter's middle stands from the car's, on the ground; nil
-- without a car.
local function FromCar(object)
  local cx, cy = Car()
  if not cx then return nil end
  local x, y = GetPosition(object)
  return x - cx, y - cy
end

-- How far a flat body reaches along the ground direction (nx, ny): its
-- half width along its side axis (sx, sy), its half length along its
-- forward (fx, fy).
local function Extent(nx, ny, sx, sy, width, fx, fy, length)
  return width * math.abs(nx * sx + ny * sy) + length * math.abs(nx * fx + ny * fy)
end

-- Whether any of the fighter's body lies within the player's reach
-- widened by `margin`: within the square the level tests the player's
-- shots in, where they can hit it.
local function BodyInReach(object, margin)
  local dx, dy = FromCar(object)
  if not dx then return false end
  local sx, sy = Axis(object, 1, 0, 0)
  local fx, fy = Axis(object, 0, -1, 0)
  local ex = Extent(1, 0, sx, sy, FIGHTER_HALF_WIDTH, fx, fy, FIGHTER_HALF_LENGTH)
  local ey = Extent(0, 1, sx, sy, FIGHTER_HALF_WIDTH, fx, fy, FIGHTER_HALF_LENGTH)
  return math.abs(dx) - ex <= REACH + margin and math.abs(dy) - ey <= REACH + margin
end

-- Whether the fighter may fire at the car: its middle within the player's
-- reach and in front of the car.
local function InFront(object)
  local dx, dy = FromCar(object)
  if not dx or math.abs(dx) > REACH or math.abs(dy) > REACH then return false end
  local hx, hy = GetPlayerDirection()
  if not hx then return false end
  local heading = math.sqrt(hx * hx + hy * hy)
  local apart = math.sqrt(dx * dx + dy * dy)
  if heading < 1e-3 or apart < 1e-3 then return false end
  return dx * hx + dy * hy >= FRONT_COS * apart * heading
end

-- A point given in the world as the fighter sees it: in its own axes (its
-- forward is -y), from its middle at muzzle height.
local function SeenFrom(object, px, py, pz)
  local x, y, z = GetPosition(object)
  local dx, dy, dz = px - x, py - y, pz - z - MUZZLE_UP
  local ax, ay, az = Axis(object, 1, 0, 0)
  local bx, by, bz = Axis(object, 0, 1, 0)
  local ux, uy, uz = Axis(object, 0, 0, 1)
  return dx * ax + dy * ay + dz * az, dx * bx + dy * by + dz * bz, dx * ux + dy * uy + dz * uz
end

-- Where the car lies in the fighter's own axes.
local function CarSeenFrom(object)
  return SeenFrom(object, Car())
end

-- A body as it stands on the ground: its middle, its forward (a unit
-- direction) and its half length and half width.
local function Body(x, y, fx, fy, length, width)
  local flat = math.sqrt(fx * fx + fy * fy)
  if flat < 1e-6 then fx, fy, flat = 1, 0, 1 end
  return {x = x, y = y, fx = fx / flat, fy = fy / flat, length = length, width = width}
end

-- The body moved by (dx, dy) and turned by `turn` (radians, toward its
-- left).
local function Moved(body, dx, dy, turn)
  local c, s = math.cos(turn or 0), math.sin(turn or 0)
  return Body(body.x + dx, body.y + dy, body.fx * c - body.fy * s, body.fx * s + body.fy * c,
              body.length, body.width)
end

-- How far body a stands out of body b along the unit direction (ux, uy)
-- that points from b toward a: the gap between their shadows on it, less
-- than 0 by as much as the shadows overlap.
local function GapAlong(a, b, ux, uy)
  return (a.x - b.x) * ux + (a.y - b.y) * uy
         - Extent(ux, uy, -a.fy, a.fx, a.width, a.fx, a.fy, a.length)
         - Extent(ux, uy, -b.fy, b.fx, b.width, b.fx, b.fy, b.length)
end

-- The gap between two bodies as they stand and face: the widest of their
-- gaps along the directions of their four sides, so less than 0 only where
-- they overlap, by as little as they do; and that direction, from b toward
-- a.
local function Gap(a, b)
  local widest, nx, ny = -math.huge, 1, 0
  for _, side in ipairs({{a.fx, a.fy}, {-a.fy, a.fx}, {b.fx, b.fy}, {-b.fy, b.fx}}) do
    local ux, uy = side[1], side[2]
    if (a.x - b.x) * ux + (a.y - b.y) * uy < 0 then ux, uy = -ux, -uy end
    local gap = GapAlong(a, b, ux, uy)
    if gap > widest then widest, nx, ny = gap, ux, uy end
  end
  return widest, nx, ny
end

-- The player's car as it stands, or nil.
local function CarBody()
  local cx, cy = Car()
  if not cx then return nil end
  local hx, hy = GetPlayerDirection()
  if not hx then return nil end
  return Body(cx, cy, hx, hy, CAR_HALF_LENGTH, CAR_HALF_WIDTH)
end

-- The fighter as it stands.
local function FighterBody(object)
  local x, y = GetPosition(object)
  local fx, fy = Axis(object, 0, -1, 0)
  return Body(x, y, fx, fy, FIGHTER_HALF_LENGTH, FIGHTER_HALF_WIDTH)
end

-- The car's body's velocity on the ground as the physics has it (its own
-- time), at once after any impulse.
local function CarVelocity()
  local player = GetPlayer()
  if not player then return 0, 0 end
  local vx, vy = GetObjectVelocity(player)
  return vx or 0, vy or 0
end

function RunFighter()
  local object, pointer = nil, nil
  local life = LIFE
  local sinceShot = FIRE_GAP
  local sinceRam = RAM_GAP
  local played = 0 -- how long play has gone on since the last cut-scene
  local dead = false
  local told = false -- the HUD was told the fighter is in reach
  local lit = 0 -- how long since the HUD was told so
  -- The fighter as it stood in the last frame that had time, and how much
  -- of that time the level moved it by; how fast it went since (x and y)
  -- and turned (radians toward its left), a second of the frame's time.
  local was, wasMoved = nil, 0
  local speed, spin = {0, 0}, 0
  -- For how many more frames the fighter is a wreck whose turn is not
  -- known, whether it was one in the last frame, and how long since the
  -- level last told of a contact.
  local fresh, sawDead, sinceShake = 0, false, SHAKE_TIME
  -- Where the car was in the last frame.
  local carWas = nil
  -- What the gunner saw of the car over the last moments: the time (by
  -- `clock`), where it was and how fast it went.
  local clock, seen = 0, {}

  -- The gunner's scatter: a number from -1 to 1.
  local function Scatter()
    return math.random() * 2 - 1
  end

  -- The car's heading as the gunner watched it over the last TURN_TIME
  -- (and the one sight from before): the time by `watched`, and its x and
  -- y, the oldest first.
  local headings, watched = {}, 0
  local function WatchTurns(dt)
    watched = watched + dt
    local hx, hy = nil, nil
    if Car() then hx, hy = GetPlayerDirection() end
    if not hx or hx * hx + hy * hy < 1e-6 then headings = {} return end
    table.insert(headings, {watched, hx, hy})
    while headings[2] and headings[2][1] <= watched - TURN_TIME do table.remove(headings, 1) end
  end

  -- How far the car's heading turned within the last TURN_TIME, at the
  -- most: the largest angle, in degrees, between its heading now and one it
  -- had then (a car that swerves one way and back counts too).
  local function Turned()
    local now = headings[#headings]
    if not now then return 0 end
    local most = 0
    for _, h in ipairs(headings) do
      local cross = h[2] * now[3] - h[3] * now[2]
      local dot = h[2] * now[2] + h[3] * now[3]
      most = math.max(most, math.abs(math.deg(math.atan2(cross, dot))))
    end
    return most
  end

  -- The HUD hears when the fighter comes within the player's reach and
  -- when it leaves it, dies or goes.
  local function TellHud(inReach)
    if inReach == told or not pointer then return end
    told, lit = inReach, 0
    local state = "0"
    if inReach then state = "1" end
    SendCommandByName("game_interface", "in_reach", pointer .. "," .. state)
  end

  -- Where the gunner aims: the car as it went AIM_LAG ago, carried on to
  -- now at its speed then, at its height now.
  local function Aim()
    local cx, cy, cz = Car()
    local sight = nil
    for _, s in ipairs(seen) do
      if s[1] <= clock - AIM_LAG then sight = s end
    end
    sight = sight or seen[1]
    if not sight then return cx, cy, cz end
    local ahead = clock - sight[1]
    return sight[2] + sight[4] * ahead, sight[3] + sight[5] * ahead, cz
  end

  -- An enemy tracer from the fighter's side that faces the car, at where
  -- the gunner aims, scattered (the wider for a car that turned hard).
  local function FireAtCar()
    local lx, ly, lz = SeenFrom(object, Aim())
    local flat = math.sqrt(lx * lx + ly * ly)
    if flat > 1e-3 then
      local wide = 1
      if Turned() > HARD_TURN then wide = TURN_SCATTER end
      local across, up = wide * SCATTER * Scatter(), wide * SCATTER_UP * Scatter()
      lx, ly, lz = lx - ly / flat * across, ly + lx / flat * across, lz + up
    end
    flat = math.sqrt(lx * lx + ly * ly)
    local length = math.sqrt(flat * flat + lz * lz)
    if length < 1e-3 then return end
    local ox, oy = 0, -1
    if flat > 1e-3 then ox, oy = lx / flat, ly / flat end
    Shot("trasser_enemy", object, ox * MUZZLE_OUT, oy * MUZZLE_OUT, MUZZLE_UP, lx / length, ly / length,
         lz / length, 0)
  end

  local function Die()
    dead = true
    TellHud(false)
    SetFighterDead(object)
    local x, y, z = GetPosition(object)
    DirectionalExplosion(KILL_BLAST, x, y, z, 0, 0, 1)
    AddPSystem(object, "wreck,0,0,0.5,0.1,fire_flame,fire_smoke")
    SetKills(GetScore() + 1)
    SetPoints(GetPoints() + KILL_POINTS)
    SetMoney(GetMoney() + KILL_MONEY)
    SetBonus(x, y, 0)
    SendCommandByName("game_interface", "show_message", "Враг уничтожен! +" .. KILL_MONEY)
  end

  -- Commands posted in the frame the level stops can still be waiting when
  -- it is gone: damage counts only while the level runs, and not while a
  -- cut-scene plays.
  local function Hurt(amount)
    if not object or dead or not IsLevelStarted() or IsCameraStarted() then return end
    life = life - (tonumber(amount) or 0)
    if life <= 0 then Die() end
  end

  -- Whether the car and the fighter, alive or a wreck, touch: their boxes
  -- on the ground meet. Not while a cut-scene plays.
  local function Touching()
    local car = CarBody()
    return car ~= nil and not IsCameraStarted() and Gap(car, FighterBody(object)) <= 0
  end

  -- The car and the fighter, alive or a wreck, stay apart as bodies do.
  -- Before the physics and the level move them in the frame, the car's
  -- speed is set so that it comes no deeper than TOUCH less SLACK into the
  -- fighter where the level will have put it, however many steps the
  -- physics takes in the frame, and keeps ahead of a fighter that comes on
  -- through frames that hold no step. They meet on the side where they
  -- would stand widest apart. Once they touch the car goes off at
  -- PART_SPEED faster than the fighter comes on. Only the car is moved
  -- here: a fighter that runs into it shoves it on ahead, a car that rams a
  -- fighter is stopped on it. A wreck spins as it goes; where the level was
  -- shaking the fighter as it died, its first turn is not known, and in
  -- that frame and the next the car keeps clear of all the wreck can turn
  -- through. It blows
  -- up at its middle where it stood before the level moved it in that
  -- frame, so the car keeps that point outside. Not while a cut-scene plays.
  local function KeepApart(dt, touching)
    local car = CarBody()
    if not car or IsCameraStarted() or dt <= 0 then return end
    -- The turn of a wreck just made is known unless the level was
    -- shaking the fighter.
    local turn = spin
    if dead and not sawDead then
      if sinceShake < SHAKE_TIME then fresh = 2 else turn = spin + WRECK_SPIN end
    end
    sawDead = dead
    local fighter = FighterBody(object)
    local moved = math.min(dt, LEVEL_MOST)
    local physics = math.min(dt, PHYSICS_MOST) * PHYSICS_RATE
    -- The physics takes this many steps in the frame, or one more.
    local fewest = math.floor(physics / STEP)
    local vx, vy = CarVelocity()
    -- What the car keeps clear of: the fighter as it stands and where the
    -- level will put it, on as it went and turned, and the body there.
    local ahead = Moved(fighter, speed[1] * moved, speed[2] * moved, turn * moved)
    local places = {{from = fighter, to = ahead, body = ahead}}
    if fresh > 0 then
      local round = math.sqrt(FIGHTER_HALF_LENGTH ^ 2 + FIGHTER_HALF_WIDTH ^ 2)
      places[1].body = Body(ahead.x, ahead.y, car.fx, car.fy, round, round)
      fresh = fresh - 1
    end
    if dead then
      local blast = Body(fighter.x, fighter.y, car.fx, car.fy, TOUCH, TOUCH)
      table.insert(places, {from = blast, to = blast, body = blast})
    end
    local deepest = SLACK - TOUCH
    for _, place in ipairs(places) do
      local _, nx, ny = Gap(Moved(car, vx * physics, vy * physics), place.body)
      -- How fast the fighter comes on that way, turning included, and how
      -- far apart they would stand once it has, were the car to stand.
      local closing = (GapAlong(car, place.from, nx, ny) - GapAlong(car, place.to, nx, ny)) / moved
      local next = GapAlong(car, place.body, nx, ny)
      -- The least speed the car needs that way.
      local least = -math.huge
      if touching then least = (closing + PART_SPEED) / PHYSICS_RATE end
      if next >= deepest then
        least = math.max(least, (deepest - next) / (STEP * (fewest + 1)))
      else
        least = math.max(least, (deepest - next) / (STEP * math.max(fewest, 1)))
      end
      -- In frames shorter than a step the fighter comes on while the car
      -- stands, for as many frames as a step can take.
      if fewest == 0 and next - closing * (math.ceil(STEP / physics) - 1) * moved < deepest then
        least = math.max(least, (closing + PART_SPEED) / PHYSICS_RATE)
      end
      local lacking = math.min(least - (vx * nx + vy * ny), MOST_CHANGE)
      if lacking > 0 then
        local mass = GetPlayerMass() or 0
        PlayerApplyImpulse(nx * lacking * mass, ny * lacking * mass, 0)
        vx, vy = vx + nx * lacking, vy + ny * lacking
      end
    end
  end

  -- How fast the fighter went and turned, and what the gunner saw of the
  -- car: where it was and how fast it went.
  local function Track(dt)
    if not object then was, carWas, seen = nil, nil, {} return end
    local fighter = FighterBody(object)
    if was and wasMoved > 0 then
      local vx, vy = (fighter.x - was.x) / wasMoved, (fighter.y - was.y) / wasMoved
      if vx * vx + vy * vy <= JUMP_SPEED * JUMP_SPEED then
        local turn = math.atan2(was.fx * fighter.fy - was.fy * fighter.fx, was.fx * fighter.fx + was.fy * fighter.fy)
        speed, spin = {vx, vy}, turn / wasMoved
      else
        -- Put somewhere else: it went nowhere.
        speed, spin = {0, 0}, 0
      end
    end
    -- A frame without time moves nothing.
    if dt > 0 then was, wasMoved = fighter, math.min(dt, LEVEL_MOST) end
    local cx, cy = Car()
    clock = clock + dt
    if not cx then carWas, seen = nil, {} return end
    if carWas then
      local dx, dy = cx - carWas[1], cy - carWas[2]
      local farthest = JUMP_SPEED * STEP * (math.floor(math.min(dt, PHYSICS_MOST) * PHYSICS_RATE / STEP) + 1)
      -- Put somewhere else (back onto the road): what the gunner saw of
      -- it is gone.
      if dx * dx + dy * dy > farthest * farthest then seen = {} end
    end
    carWas = {cx, cy}
    local from = nil
    for _, sight in ipairs(seen) do
      if sight[1] <= clock - SIGHT_TIME then from = sight end
    end
    from = from or seen[1]
    local vx, vy = 0, 0
    if from and clock > from[1] then
      vx, vy = (cx - from[2]) / (clock - from[1]), (cy - from[3]) / (clock - from[1])
    end
    table.insert(seen, {clock, cx, cy, vx, vy})
    -- One sight from before AIM_LAG ago is all the aim needs of the past.
    while seen[2] and seen[2][1] <= clock - AIM_LAG do table.remove(seen, 1) end
  end

  while true do
    local dt = GetDeltaTime()
    sinceShot = sinceShot + dt
    sinceRam = sinceRam + dt
    sinceShake = sinceShake + dt
    lit = lit + dt
    if IsLevelStarted() and not IsCameraStarted() then played = played + dt else played = 0 end
    Track(dt)
    WatchTurns(dt)
    local fired = false
    while SetNextCommand(globalObject) do
      local name = GetCurrentCommand(globalObject)
      local param = GetCurrentParams(globalObject)
      if name == "add_object" then
        TellHud(false)
        pointer, object = param, StringToPointer(param)
        life, sinceShot, sinceRam, dead, told = LIFE, FIRE_GAP, RAM_GAP, false, false
        was, carWas, speed, spin, seen, fresh, sinceShake = nil, nil, {0, 0}, 0, {}, 0, SHAKE_TIME
      elseif name == "delete_object" then
        -- The reference the activation handed over comes back here.
        Release(StringToPointer(param))
        if param == pointer then
          TellHud(false)
          object, pointer = nil, nil
        end
      elseif name == "can_shoot" then
        -- Every frame: the fighter in front of the car and within its
        -- reach fires, once a frame at most. Ahead of the fighter (along
        -- its -y) the level's word on its line of fire holds.
        if object and not dead and not fired and sinceShot >= FIRE_GAP and played >= CALM
            and InFront(object) then
          local _, along = CarSeenFrom(object)
          if param == "1" or along >= 0 then
            FireAtCar()
            sinceShot, fired = sinceShot - FIRE_GAP, true
          end
        end
      elseif name == "damage" then
        -- A shot's hit carries two decimals. The level's word of a ram
        -- ("15", a whole number) is not the body's: it tests the fighter's
        -- collision box, which stands out beyond its sides, and tells of a
        -- car passing clear of them. Whether they touch is judged here; the
        -- level shakes the fighter as it tells.
        if string.find(param or "", ".", 1, true) then Hurt(param) else sinceShake = 0 end
      elseif name == "shot" then
        -- A rocket's hit: the object hit, its part and the damage.
        local _, _, amount = GetCurrentParams(globalObject)
        Hurt(amount)
      end
    end
    -- A shot missed is not made up for later.
    sinceShot = math.min(sinceShot, FIRE_GAP)
    -- A ram: the first frame of a contact counts.
    local touching = object ~= nil and IsLevelStarted() and Touching()
    if touching then
      if sinceRam >= RAM_GAP then Hurt(RAM_DAMAGE) end
      sinceRam = 0
    end
    if object and IsLevelStarted() then KeepApart(dt, touching) end
    -- The HUD is hidden while a cut-scene plays: the line's least time
    -- counts only once it shows again.
    local hidden = IsCameraStarted()
    if hidden then lit = 0 end
    local reachable = object ~= nil and not dead and IsLevelStarted()
    if reachable and BodyInReach(object, 0) then
      TellHud(true)
    elseif not reachable or (hidden or lit >= LIT_TIME) and not BodyInReach(object, EDGE) then
      TellHud(false)
    end
    Update()
  end
end
