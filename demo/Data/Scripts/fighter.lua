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
-- however many frames the cars touch. Nothing counts while a cut-scene
-- plays (the intro's shots, the win's and the wreck's): the player cannot
-- drive or fire then. The car and the fighter never pass through each
-- other, whoever runs into whom: a car coming on faster than they part is
-- held to meet the fighter's body, and once they touch (a ram) it is sent
-- off straight away from the fighter, a little faster than the fighter
-- comes on that way. A fighter that runs into the car shoves it on ahead;
-- a car that rams a fighter is stopped on it. Not while a cut-scene plays.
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
-- One contact is the run of frames the cars touch (or the level reports
-- a ram, "damage" "15", a whole number; a shot's hit carries two
-- decimals) without a gap of RAM_GAP seconds, and costs RAM_DAMAGE.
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
-- A car whose heading turned more than SHAKE_TURN degrees within the last
-- SHAKE_TIME seconds has thrown the gunner's aim: he scatters SHAKE times
-- as wide, across and up.
local SHAKE_TURN, SHAKE_TIME, SHAKE = 15, 0.5, 4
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
-- much faster than the fighter it goes off once they touch.
local TOUCH = 0.2
local PART_SPEED = 1
-- A car that moved faster than this between two frames was put there.
local JUMP_SPEED = 80
-- The most the car's speed is changed by in a frame.
local MOST_CHANGE = 30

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

function RunFighter()
  local object, pointer = nil, nil
  local life = LIFE
  local sinceShot = FIRE_GAP
  local sinceRam = RAM_GAP
  local played = 0 -- how long play has gone on since the last cut-scene
  local dead = false
  local told = false -- the HUD was told the fighter is in reach
  local lit = 0 -- how long since the HUD was told so
  -- Where the fighter and the car were in the last frame, and how fast they
  -- went since the one before (x and y).
  local was, carWas = nil, nil
  local speed, carSpeed = {0, 0}, {0, 0}
  -- What the gunner saw of the car over the last moments: the time (by
  -- `clock`), where it was and how fast it went.
  local clock, seen = 0, {}

  -- The gunner's scatter: a number from -1 to 1.
  local function Scatter()
    return math.random() * 2 - 1
  end

  -- The car's heading as the gunner watched it over the last SHAKE_TIME
  -- (and the one sight from before): the time by `watched`, and its x and
  -- y, the oldest first.
  local headings, watched = {}, 0
  local function WatchTurns(dt)
    watched = watched + dt
    local hx, hy = nil, nil
    if Car() then hx, hy = GetPlayerDirection() end
    if not hx or hx * hx + hy * hy < 1e-6 then headings = {} return end
    table.insert(headings, {watched, hx, hy})
    while headings[2] and headings[2][1] <= watched - SHAKE_TIME do table.remove(headings, 1) end
  end

  -- How far the car's heading turned within the last SHAKE_TIME, at the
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
      if Turned() > SHAKE_TURN then wide = SHAKE end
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

  -- The car and the fighter stay apart; whether they touch. Along the
  -- ground line from the fighter to the car: a car coming on faster than
  -- they part is slowed to meet the fighter's body, TOUCH deep, in the next
  -- frame (the frame as long as this one); once they touch, or the level
  -- tells a contact (`rammed`), it is sent off at PART_SPEED faster than
  -- the fighter comes on. The level tells a contact only once the bodies
  -- overlap deeply, and pushes a fighter along its path and shoves a car
  -- then: here they never get that far.
  local function KeepApart(dt, rammed)
    local cx, cy = Car()
    if not cx or dead or IsCameraStarted() then return false end
    local x, y = GetPosition(object)
    local nx, ny = cx - x, cy - y
    local apart = math.sqrt(nx * nx + ny * ny)
    if apart < 1e-3 then return rammed end
    nx, ny = nx / apart, ny / apart
    local sx, sy = Axis(object, 1, 0, 0)
    local fx, fy = Axis(object, 0, -1, 0)
    local hx, hy = GetPlayerDirection()
    if not hx then return rammed end
    local gap = apart - Extent(nx, ny, sx, sy, FIGHTER_HALF_WIDTH, fx, fy, FIGHTER_HALF_LENGTH)
                - Extent(nx, ny, -hy, hx, CAR_HALF_WIDTH, hx, hy, CAR_HALF_LENGTH)
    -- How fast the car goes away from the fighter, and how fast it must.
    local parting = (carSpeed[1] - speed[1]) * nx + (carSpeed[2] - speed[2]) * ny
    local touching = rammed or gap <= 0
    local want
    if touching then
      want = PART_SPEED
    elseif dt > 0 and gap + parting * dt < -TOUCH then
      want = -(gap + TOUCH) / dt
    else
      return false
    end
    local lacking = math.min(want - parting, MOST_CHANGE)
    if lacking > 0 then
      local mass = GetPlayerMass() or 0
      PlayerApplyImpulse(nx * lacking * mass, ny * lacking * mass, 0)
      -- The car goes that fast now.
      carSpeed = {carSpeed[1] + nx * lacking, carSpeed[2] + ny * lacking}
    end
    return touching
  end

  -- How fast the fighter and the car went in this frame, and what the
  -- gunner saw.
  local function Track(dt)
    if not object then was, carWas, seen = nil, nil, {} return end
    local x, y = GetPosition(object)
    local cx, cy = Car()
    if dt > 0 then
      if was then speed = {(x - was[1]) / dt, (y - was[2]) / dt} end
      if carWas and cx then
        local vx, vy = (cx - carWas[1]) / dt, (cy - carWas[2]) / dt
        if vx * vx + vy * vy <= JUMP_SPEED * JUMP_SPEED then
          carSpeed = {vx, vy}
        else
          -- Put somewhere else (back onto the road): it went nowhere.
          carSpeed, seen = {0, 0}, {}
        end
      end
    end
    was = {x, y}
    if cx then carWas = {cx, cy} else carWas = nil end
    clock = clock + dt
    if not cx then seen = {} return end
    table.insert(seen, {clock, cx, cy, carSpeed[1], carSpeed[2]})
    -- One sight from before AIM_LAG ago is all the aim needs of the past.
    while seen[2] and seen[2][1] <= clock - AIM_LAG do table.remove(seen, 1) end
  end

  while true do
    local dt = GetDeltaTime()
    sinceShot = sinceShot + dt
    sinceRam = sinceRam + dt
    lit = lit + dt
    if IsLevelStarted() and not IsCameraStarted() then played = played + dt else played = 0 end
    Track(dt)
    WatchTurns(dt)
    local rammed, fired = false, false
    while SetNextCommand(globalObject) do
      local name = GetCurrentCommand(globalObject)
      local param = GetCurrentParams(globalObject)
      if name == "add_object" then
        TellHud(false)
        pointer, object = param, StringToPointer(param)
        life, sinceShot, sinceRam, dead, told = LIFE, FIRE_GAP, RAM_GAP, false, false
        was, carWas, speed, carSpeed, seen = nil, nil, {0, 0}, {0, 0}, {}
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
        if string.find(param or "", ".", 1, true) then
          Hurt(param)
        else
          rammed = true
        end
      elseif name == "shot" then
        -- A rocket's hit: the object hit, its part and the damage.
        local _, _, amount = GetCurrentParams(globalObject)
        Hurt(amount)
      end
    end
    -- A shot missed is not made up for later.
    sinceShot = math.min(sinceShot, FIRE_GAP)
    -- A ram: the first frame of a contact counts.
    if object and IsLevelStarted() and KeepApart(dt, rammed) then
      if sinceRam >= RAM_GAP then Hurt(RAM_DAMAGE) end
      sinceRam = 0
    end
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
