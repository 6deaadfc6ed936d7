-- The fighters of the demo level: the code every fighter's own script runs
-- (fighter1.lua, fighter2.lua). What the level posts a fighter's script
-- ("can_shoot", "damage") names no object, so each fighter has a script,
-- and the script drives the one object it was handed.
--
-- A fighter fires an enemy tracer at the player's car (at most twice a
-- second) only while the car is within the player's own reach of it, so
-- every hit it lands can be answered; never while a cut-scene plays. The
-- level tests the player's shots against a fighter only in the square
-- round the player's car, REACH units from its middle along each of the
-- level's two ground axes (10 straight along a road that runs with an axis,
-- up to 14 on the diagonal): a fighter whose middle stands in that square
-- is in reach, fires at the car from there, whether it is ahead of the
-- car, beside it or behind it, and tells the HUD ("in_reach"), which shows
-- it. The tracer is aimed at the car's middle, so it meets the car within
-- the square. Ahead of the fighter, where the level looks along its line
-- of fire, it holds its fire while another fighter stands in the way.
--
-- It takes the damage that rams and hits report: the machine gun's hits
-- ("damage") and the launcher's rockets ("shot") each count, and a ram
-- counts once however many frames the cars touch. Nothing counts while a
-- cut-scene plays (the intro's shots, the win's and the wreck's): the
-- player cannot drive or fire then. A fighter that runs into the car
-- (the car in front of it as they touch) shoves the car on ahead of it and
-- off its line, so it never drives through a car that stands or is slower.
-- When its life is gone it blows up, tells the level it is dead and pays
-- the player: a kill, points, money and now and then a bonus. Every hit it
-- counts is the player's: only the player's shots are tested against
-- fighters, and only the player's car rams them; a blast harms only what
-- has a body, which only the player's car has. The fighter loses life only
-- here. Each new object starts a new fight, so a mission played again
-- starts with a whole fighter.

-- Life enough for a pass: the machine gun's hits while the car closes in
-- from the gun's reach, or a rocket and a ram.
local LIFE = 50
-- What a kill pays.
local KILL_POINTS = 250
local KILL_MONEY = 250
-- The level reports a ram as "damage" "15" on every frame the cars touch,
-- a whole number; a shot's hit carries two decimals. One contact is the
-- run of reports without a gap of RAM_GAP seconds, and costs RAM_DAMAGE.
local RAM_DAMAGE = 15
local RAM_GAP = 0.5
-- The least time between two of the fighter's shots: its aimed tracers
-- hardly miss, so two fighters in reach cost the car 16 life a second.
local FIRE_GAP = 0.5
-- The fighter's own blast when it dies: fire and a push, no damage (the
-- level's blast when the wreck goes off comes later).
local KILL_BLAST = "fighter_exp"
-- The player's reach (see above), and where the tracer leaves the fighter:
-- MUZZLE_OUT from its middle toward the car, MUZZLE_UP above it.
local REACH = 10
local MUZZLE_OUT, MUZZLE_UP = 1.5, 0.8
-- A shove keeps the car going at least this much faster than the fighter,
-- straight away from it.
local SHOVE_MARGIN = 3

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

-- Whether the car is within the player's reach of the fighter.
local function InReach(object)
  local cx, cy = Car()
  if not cx then return false end
  local x, y = GetPosition(object)
  return math.abs(x - cx) <= REACH and math.abs(y - cy) <= REACH
end

-- Where the car lies in the fighter's own axes (its forward is -y), from
-- the fighter's middle at muzzle height.
local function CarSeenFrom(object)
  local cx, cy, cz = Car()
  local x, y, z = GetPosition(object)
  local dx, dy, dz = cx - x, cy - y, cz - z - MUZZLE_UP
  local ax, ay, az = Axis(object, 1, 0, 0)
  local bx, by, bz = Axis(object, 0, 1, 0)
  local ux, uy, uz = Axis(object, 0, 0, 1)
  return dx * ax + dy * ay + dz * az, dx * bx + dy * by + dz * bz, dx * ux + dy * uy + dz * uz
end

-- An enemy tracer from the fighter's side that faces the car, at the car's
-- middle.
local function FireAtCar(object)
  local lx, ly, lz = CarSeenFrom(object)
  local flat = math.sqrt(lx * lx + ly * ly)
  local length = math.sqrt(flat * flat + lz * lz)
  if length < 1e-3 then return end
  local ox, oy = 0, -1
  if flat > 1e-3 then ox, oy = lx / flat, ly / flat end
  Shot("trasser_enemy", object, ox * MUZZLE_OUT, oy * MUZZLE_OUT, MUZZLE_UP, lx / length, ly / length,
       lz / length, 0)
end

function RunFighter()
  local object, pointer = nil, nil
  local life = LIFE
  local sinceShot = 1
  local sinceRam = RAM_GAP
  local dead = false
  local told = false -- the HUD was told the fighter is in reach
  -- Where the fighter and the car were in the last frame, and how fast they
  -- went since the one before (x and y).
  local was, carWas = nil, nil
  local speed, carSpeed = {0, 0}, {0, 0}

  -- The HUD hears when the fighter comes within the player's reach and
  -- when it leaves it, dies or goes.
  local function TellHud(inReach)
    if inReach == told or not pointer then return end
    told = inReach
    local state = "0"
    if inReach then state = "1" end
    SendCommandByName("game_interface", "in_reach", pointer .. "," .. state)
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

  -- The fighter touches the car. The level pushes a fighter back along its
  -- path while they touch, not as far as it drives, and shoves only a car
  -- that drives into it: a fighter that runs into the car in front of it
  -- shoves the car straight away from itself, to at least SHOVE_MARGIN
  -- faster than it comes on that way, so the two part.
  local function Shove()
    local cx, cy = Car()
    if not cx or dead then return end
    local x, y = GetPosition(object)
    local nx, ny = cx - x, cy - y
    local apart = math.sqrt(nx * nx + ny * ny)
    if apart < 1e-3 then return end
    nx, ny = nx / apart, ny / apart
    local fx, fy = Axis(object, 0, -1, 0)
    if fx * nx + fy * ny <= 0 then return end
    local want = math.max(speed[1] * nx + speed[2] * ny, 0) + SHOVE_MARGIN
    local lacking = want - (carSpeed[1] * nx + carSpeed[2] * ny)
    if lacking <= 0 then return end
    local mass = GetPlayerMass() or 0
    PlayerApplyImpulse(nx * lacking * mass, ny * lacking * mass, 0)
    -- Once is enough for this frame: the car goes at least that fast now.
    carSpeed = {carSpeed[1] + nx * lacking, carSpeed[2] + ny * lacking}
  end

  -- How fast the fighter and the car went in this frame.
  local function Track(dt)
    if not object then was, carWas = nil, nil return end
    local x, y = GetPosition(object)
    local cx, cy = Car()
    if dt > 0 then
      if was then speed = {(x - was[1]) / dt, (y - was[2]) / dt} end
      if carWas and cx then carSpeed = {(cx - carWas[1]) / dt, (cy - carWas[2]) / dt} end
    end
    was = {x, y}
    if cx then carWas = {cx, cy} else carWas = nil end
  end

  while true do
    local dt = GetDeltaTime()
    sinceShot = sinceShot + dt
    sinceRam = sinceRam + dt
    Track(dt)
    while SetNextCommand(globalObject) do
      local name = GetCurrentCommand(globalObject)
      local param = GetCurrentParams(globalObject)
      if name == "add_object" then
        TellHud(false)
        pointer, object = param, StringToPointer(param)
        life, sinceShot, sinceRam, dead, told = LIFE, 1, RAM_GAP, false, false
        was, carWas, speed, carSpeed = nil, nil, {0, 0}, {0, 0}
      elseif name == "delete_object" then
        -- The reference the activation handed over comes back here.
        Release(StringToPointer(param))
        if param == pointer then
          TellHud(false)
          object, pointer = nil, nil
        end
      elseif name == "can_shoot" then
        -- Every frame: the car within reach draws the fighter's fire. In
        -- front of it (along its -y) the level's word on its line of fire
        -- holds.
        if object and not dead and sinceShot >= FIRE_GAP and IsLevelStarted() and not IsCameraStarted()
            and InReach(object) then
          local _, along = CarSeenFrom(object)
          if param == "1" or along >= 0 then
            FireAtCar(object)
            sinceShot = 0
          end
        end
      elseif name == "damage" then
        if string.find(param or "", ".", 1, true) then
          Hurt(param)
        else
          -- A ram: the first report of a contact counts.
          if sinceRam >= RAM_GAP then Hurt(RAM_DAMAGE) end
          sinceRam = 0
          if object then Shove() end
        end
      elseif name == "shot" then
        -- A rocket's hit: the object hit, its part and the damage.
        local _, _, amount = GetCurrentParams(globalObject)
        Hurt(amount)
      end
    end
    TellHud(object ~= nil and not dead and IsLevelStarted() and InReach(object))
    Update()
  end
end
