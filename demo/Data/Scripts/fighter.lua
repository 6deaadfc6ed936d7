-- The fighters of the demo level: the code every fighter's own script runs
-- (fighter1.lua, fighter2.lua). What the level posts a fighter's script
-- ("can_shoot", "damage") names no object, so each fighter has a script,
-- and the script drives the one object it was handed.
--
-- Its parts, each below under its own heading:
-- * the gunner: a fighter fires an enemy tracer at the player's car (at
--   most twice a second of the level's time, the time it moves by, at any
--   frame rate) only from where the player sees it and can hit back: its
--   middle in front of the car, no more than 45 degrees off the car's
--   heading, and within the player's own reach.
--   The level tests the player's shots against a fighter only in the
--   square round the player's car, REACH units from its middle along each
--   of the level's two ground axes (10 straight along a road that runs
--   with an axis, up to 14 on the diagonal). It holds its fire through
--   every cut-scene and for the first CALM seconds of play after one (the
--   car stood). Ahead of the fighter, where the level looks along its line
--   of fire, it holds its fire while another fighter stands in the way.
--   The gunner aims where the car would be had it gone on as it went a
--   moment before, and scatters; a car that turned hard in the last half
--   second has thrown his aim, and he scatters wider: per shot, a car that
--   swerves is hit at most half as often as one that drives straight. A
--   miss flies on past the car.
-- * the reach line: the HUD hears when the fighter can be hit ("in_reach"):
--   when any of its body comes within the square, as the level's test of
--   the player's shots takes it, which is before its middle does, so
--   before it can fire. It hears that the fighter has left only once the
--   body is EDGE beyond the square and the line has been lit LIT_TIME
--   while the HUD shows, so the line does not blink at the edge, nor as
--   the HUD comes back after a cut-scene (through one the line follows the
--   body at once: nobody sees it).
-- * the contact: the car and the fighter, alive or a wreck, are solid to
--   each other at any frame rate, whoever runs into whom, as bodies.lua
--   keeps them: they touch when their boxes (wheels included) do, and a
--   car passing clear beside a fighter is neither rammed nor pushed. A
--   fighter that runs into the car shoves it on ahead no faster than it
--   comes on; a car that rams a fighter, alive or a wreck, loses its
--   speed into it and keeps its speed along it. One contact is one ram,
--   however long its frames. A wreck never blows up inside the car. Not
--   while a cut-scene plays.
-- * the life: it takes the damage of hits and rams: the machine gun's hits
--   ("damage") and the launcher's rockets ("shot") each count, and a ram
--   counts once however many frames the bodies touch. Nothing counts while
--   a cut-scene plays (the intro's shots, the win's and the wreck's): the
--   player cannot drive or fire then. When its life is gone it blows up,
--   tells the level it is dead and pays the player: a kill, points, money
--   and now and then a bonus. Every hit it counts is the player's: only the
--   player's shots are tested against fighters, and only the player's car
--   rams them; a blast harms only what has a body, which only the player's
--   car has. The fighter loses life only here. Each new object starts a
--   new fight, so a mission played again starts with a whole fighter.

require("Data\\Scripts\\bodies.lua")

-- Life enough to be fought: about two seconds of the machine gun's steady
-- hits (12 a second of 10 each), six of the launcher's rockets (40 each),
-- or sixteen rams.
local LIFE = 240
-- What a kill pays.
local KILL_POINTS = 250
local KILL_MONEY = 250
-- One contact is the run of frames the bodies touch without RAM_GAP
-- seconds apart, and costs RAM_DAMAGE.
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
-- The gunner judges how fast the car goes by where it went over this long:
-- longer than a step of the physics, at any frame rate.
local SIGHT_TIME = 0.1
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
-- The fighter's hull, as the level's test of the player's shots takes it.
local HULL = {length = 1.6, width = 0.8}
-- A body that moved faster than this between two frames (the car: as fast
-- in the physics' steps of the frame) was put there.
local JUMP_SPEED = 80
-- How the level shakes a fighter it was told of a contact with (the
-- engine's own numbers): its heading swings SHAKE_TURN radians each way,
-- SHAKE_SWING radians of swing for each unit of the shake's phase, which
-- runs up to SHAKE_PEAK and back at SHAKE_RATE units a second; a wreck
-- turns WRECK_TURN radians for each unit, from where the shake stood, and
-- goes off once the phase passes WRECK_END.
local SHAKE_TURN, SHAKE_SWING, SHAKE_RATE, SHAKE_PEAK, WRECK_TURN, WRECK_END = GetShakeTiming()

-- Where the fighter's middle stands from the car's, on the ground; nil
-- without a car.
local function FromCar(object)
  local car = Bodies.Car()
  if not car then return nil end
  local x, y = GetPosition(object)
  return x - car.x, y - car.y
end

-- A point given in the world as the fighter sees it: in its own axes (its
-- forward is -y), from its middle at muzzle height.
local function SeenFrom(object, px, py, pz)
  local x, y, z = GetPosition(object)
  local dx, dy, dz = px - x, py - y, pz - z - MUZZLE_UP
  local ax, ay, az = Bodies.Axis(object, 1, 0, 0)
  local bx, by, bz = Bodies.Axis(object, 0, 1, 0)
  local ux, uy, uz = Bodies.Axis(object, 0, 0, 1)
  return dx * ax + dy * ay + dz * az, dx * bx + dy * by + dz * bz, dx * ux + dy * uy + dz * uz
end

-- The gunner -------------------------------------------------------------

-- What the gunner saw of the car: over the last moments, by his own clock,
-- where it was and how fast it went (`seen`), and its heading (`headings`);
-- where it was in the last frame, and the physics' time of that frame.
local function NewGunner()
  return {clock = 0, seen = {}, carWas = nil, lastPhysics = 0, headings = {}, sinceShot = FIRE_GAP}
end

-- The gunner's scatter: a number from -1 to 1.
local function Scatter()
  return math.random() * 2 - 1
end

-- The gunner watches the car through a frame of `dt` of the level's time
-- (the physics' time of the frame given by `clock`).
local function WatchCar(gunner, dt, clock)
  gunner.clock = gunner.clock + dt
  gunner.sinceShot = gunner.sinceShot + dt
  local now = gunner.clock
  local car = Bodies.Car()
  if not car then gunner.carWas, gunner.seen, gunner.headings = nil, {}, {} return end
  local cx, cy = car.x, car.y
  if gunner.carWas then
    local dx, dy = cx - gunner.carWas[1], cy - gunner.carWas[2]
    local farthest = JUMP_SPEED * (gunner.lastPhysics + clock.step)
    -- Put somewhere else (back onto the road): what the gunner saw of it
    -- is gone.
    if dx * dx + dy * dy > farthest * farthest then gunner.seen = {} end
  end
  gunner.carWas, gunner.lastPhysics = {cx, cy}, clock.physics
  local from = nil
  for _, sight in ipairs(gunner.seen) do
    if sight[1] <= now - SIGHT_TIME then from = sight end
  end
  from = from or gunner.seen[1]
  local vx, vy = 0, 0
  if from and now > from[1] then
    vx, vy = (cx - from[2]) / (now - from[1]), (cy - from[3]) / (now - from[1])
  end
  table.insert(gunner.seen, {now, cx, cy, vx, vy})
  -- One sight from before AIM_LAG ago is all the aim needs of the past.
  while gunner.seen[2] and gunner.seen[2][1] <= now - AIM_LAG do table.remove(gunner.seen, 1) end
  -- The heading over the last TURN_TIME, and the one sight from before.
  local hx, hy = GetPlayerDirection()
  if not hx or hx * hx + hy * hy < 1e-6 then gunner.headings = {} return end
  table.insert(gunner.headings, {now, hx, hy})
  while gunner.headings[2] and gunner.headings[2][1] <= now - TURN_TIME do table.remove(gunner.headings, 1) end
end

-- How far the car's heading turned within the last TURN_TIME, at the
-- most: the largest angle, in degrees, between its heading now and one it
-- had then (a car that swerves one way and back counts too).
local function Turned(gunner)
  local now = gunner.headings[#gunner.headings]
  if not now then return 0 end
  local most = 0
  for _, h in ipairs(gunner.headings) do
    local cross = h[2] * now[3] - h[3] * now[2]
    local dot = h[2] * now[2] + h[3] * now[3]
    most = math.max(most, math.abs(math.deg(math.atan2(cross, dot))))
  end
  return most
end

-- Where the gunner aims: the car as it went AIM_LAG ago, carried on to
-- now at its speed then, at its height now.
local function Aim(gunner)
  local car = Bodies.Car()
  local cx, cy, cz = car.x, car.y, car.z
  local sight = nil
  for _, s in ipairs(gunner.seen) do
    if s[1] <= gunner.clock - AIM_LAG then sight = s end
  end
  sight = sight or gunner.seen[1]
  if not sight then return cx, cy, cz end
  local ahead = gunner.clock - sight[1]
  return sight[2] + sight[4] * ahead, sight[3] + sight[5] * ahead, cz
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

-- An enemy tracer from the fighter's side that faces the car, at where
-- the gunner aims, scattered (the wider for a car that turned hard).
local function FireAtCar(gunner, object)
  local lx, ly, lz = SeenFrom(object, Aim(gunner))
  local flat = math.sqrt(lx * lx + ly * ly)
  if flat > 1e-3 then
    local wide = 1
    if Turned(gunner) > HARD_TURN then wide = TURN_SCATTER end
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

-- The level asks every frame whether the fighter's line of fire is clear
-- (`clear`, "1" or "0"): the fighter in front of the car and within its
-- reach fires, once a frame at most. Ahead of the fighter (along its -y)
-- the level's word on its line of fire holds. Whether it fired.
local function MayFire(fight, clear)
  local gunner = fight.gunner
  if not fight.object or fight.dead or gunner.sinceShot < FIRE_GAP or fight.played < CALM
      or not InFront(fight.object) then
    return false
  end
  local car = Bodies.Car()
  local _, along = SeenFrom(fight.object, car.x, car.y, car.z)
  if clear ~= "1" and along < 0 then return false end
  FireAtCar(gunner, fight.object)
  gunner.sinceShot = gunner.sinceShot - FIRE_GAP
  return true
end

-- The reach line -----------------------------------------------------------

-- Whether any of the fighter's hull lies within the player's reach widened
-- by `margin`: within the square the level tests the player's shots in,
-- where they can hit it.
local function BodyInReach(object, margin)
  local dx, dy = FromCar(object)
  if not dx then return false end
  local hull = Bodies.Of(object, HULL)
  return math.abs(dx) - Bodies.Extent(hull, 1, 0) <= REACH + margin
     and math.abs(dy) - Bodies.Extent(hull, 0, 1) <= REACH + margin
end

-- The HUD hears when the fighter comes within the player's reach and when
-- it leaves it, dies or goes.
local function TellHud(fight, inReach)
  if inReach == fight.told or not fight.pointer then return end
  fight.told, fight.lit = inReach, 0
  local state = "0"
  if inReach then state = "1" end
  SendCommandByName("game_interface", "in_reach", fight.pointer .. "," .. state)
end

-- At the end of a frame. The HUD is hidden while a cut-scene
-- plays: the line's least time counts only once it shows again.
local function ShowReach(fight)
  local hidden = IsCameraStarted()
  if hidden then fight.lit = 0 end
  local reachable = fight.object ~= nil and not fight.dead and IsLevelStarted()
  if reachable and BodyInReach(fight.object, 0) then
    TellHud(fight, true)
  elseif not reachable or (hidden or fight.lit >= LIT_TIME) and not BodyInReach(fight.object, EDGE) then
    TellHud(fight, false)
  end
end

-- The life ------------------------------------------------------------------

local function Die(fight)
  local object = fight.object
  fight.dead = true
  -- The level shakes a wreck from where its shake stood, at once.
  fight.contact.rate = 1
  TellHud(fight, false)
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
local function Hurt(fight, amount)
  if not fight.object or fight.dead or not IsLevelStarted() or IsCameraStarted() then return end
  fight.life = fight.life - (tonumber(amount) or 0)
  if fight.life <= 0 then Die(fight) end
end

-- The contact ---------------------------------------------------------------

-- How the level moves the fighter, as watched: its box in the last frame
-- that had time (`was`) and the level's time of that frame
-- (`watchedTime`, seconds), how fast it went since and how fast its own
-- heading turned (a second of the level's time); the level's shake of it
-- as the level runs it (`phase`, `rate`) and the turn that gave its
-- heading where it stands (`swing`) and where it stood (`swingWas`);
-- whether the level told of a contact in the last frame, which throws the
-- fighter along its way in the frame after (`thrown`); how long the bodies
-- have been apart (`apartTime`, seconds), and how the car turns.
local function NewContact()
  return {was = nil, watchedTime = 0, vx = 0, vy = 0, yaw = 0, phase = 0, rate = 0, swing = 0, swingWas = 0,
          thrown = false, apartTime = RAM_GAP, carTurn = Bodies.NewCarTurn()}
end

-- How far the fighter went along its path and turned in the last frame
-- that had time. The level drives it along its path, which runs along its
-- heading less the turn its shake (or its spin as a wreck) gave it: a move
-- across that was a placing, not a motion it goes on with. Through a
-- frame it was thrown in, or put somewhere else, it goes on as it went
-- before.
local function WatchFighter(contact, object, dt)
  local now = Bodies.Of(object, Bodies.FIGHTER)
  local was = contact.was
  if was and contact.watchedTime > 0 and not contact.thrown then
    local vx, vy = (now.x - was.x) / contact.watchedTime, (now.y - was.y) / contact.watchedTime
    if vx * vx + vy * vy <= JUMP_SPEED * JUMP_SPEED then
      local turn = Bodies.Turn(was, now) - (contact.swing - contact.swingWas)
      local path = Bodies.Moved(now, 0, 0, -contact.swing)
      local along = vx * path.fx + vy * path.fy
      contact.vx, contact.vy = along * path.fx, along * path.fy
      contact.yaw = ((turn + math.pi) % (2 * math.pi) - math.pi) / contact.watchedTime
    else
      contact.vx, contact.vy, contact.yaw = 0, 0, 0
    end
  end
  contact.thrown = false
  if dt > 0 then contact.was, contact.watchedTime = now, Bodies.Clock(dt).level end
end

-- The level told of a contact: it shakes the fighter from now on, and
-- throws it along its way in the coming frame.
local function ShakenByLevel(contact)
  contact.rate, contact.thrown = 1, true
end

-- A number as the level keeps it: rounded to single precision, to the
-- nearest (a tie to the even).
local function Single(x)
  if x == 0 then return 0 end
  local mantissa, exponent = math.frexp(x)
  local scaled = mantissa * 2 ^ 24
  local rounded = math.floor(scaled + 0.5)
  if rounded - scaled == 0.5 and rounded % 2 == 1 then rounded = rounded - 1 end
  return math.ldexp(rounded / 2 ^ 24, exponent)
end

-- The level's shake in the coming frame of the level's time `levelTime`:
-- the phase, the rate and the turn it gives the heading. The phase is
-- counted as the level counts it, in single precision, so that it turns
-- back at the peak in the frame the level's does.
local function NextShake(contact, levelTime, dead)
  local phase, rate = Single(contact.phase + Single(levelTime * contact.rate) * SHAKE_RATE), contact.rate
  if dead then return phase, rate, WRECK_TURN * phase end
  if rate > 0 and phase > SHAKE_PEAK then
    rate = -1
  elseif rate < 0 and phase < 0 then
    phase, rate = 0, 0
  end
  return phase, rate, SHAKE_TURN * math.sin(SHAKE_SWING * phase)
end

-- A ram: the first frame of a contact counts.
local function CountRam(fight, dt)
  local contact = fight.contact
  local car = Bodies.Car()
  local touching = car ~= nil and IsLevelStarted() and not IsCameraStarted()
                   and Bodies.Gap(car, Bodies.Of(fight.object, Bodies.FIGHTER)) <= 0
  if not touching then
    contact.apartTime = contact.apartTime + dt
    return
  end
  if contact.apartTime >= RAM_GAP then Hurt(fight, RAM_DAMAGE) end
  contact.apartTime = 0
end

-- The ways the level may move the fighter in the coming frame of the
-- level's time `levelTime`, the likeliest first: on as it went, turned as
-- its path turned it and as its shake or its spin as a wreck turns it (the
-- level's own numbers: that turn is as sure as its step). In a frame it is
-- thrown in (by a ram the level told of), a fighter clear of the car may
-- also be thrown along its way away from the car, by as much as it goes in
-- the frame.
local function FighterWays(contact, box, levelTime, turn)
  local dx, dy = contact.vx * levelTime, contact.vy * levelTime
  local ways = {Bodies.Way(dx, dy, turn)}
  local car = Bodies.Car()
  if contact.thrown and car and Bodies.Gap(car, box) > 0 then
    local throw = math.sqrt(dx * dx + dy * dy)
    local away = -1
    if (box.x - car.x) * box.fx + (box.y - car.y) * box.fy > 0 then away = 1 end
    ways[2] = Bodies.Way(dx + away * throw * box.fx, dy + away * throw * box.fy, turn)
  end
  return ways
end

-- The car kept apart from the fighter, alive or a wreck, through the
-- coming frame: the fighter where the level may put it, its shake counted;
-- a wreck's blast, where the fighter stands before the level moves it, is
-- kept out of the car too. A wreck that has gone off is no body.
local function KeepApart(fight, dt)
  local contact = fight.contact
  local clock = Bodies.Clock(dt)
  Bodies.WatchCarTurn(contact.carTurn, clock)
  if contact.gone then return end
  local box = Bodies.Of(fight.object, Bodies.FIGHTER)
  local phase, rate, swing = NextShake(contact, clock.level, fight.dead)
  local turn = contact.yaw * clock.level + swing - contact.swing
  local ways = FighterWays(contact, box, clock.level, turn)
  contact.phase, contact.rate, contact.swingWas, contact.swing = phase, rate, contact.swing, swing
  -- The wreck goes off in this frame, and is gone.
  contact.gone = fight.dead and phase > WRECK_END
  if not IsLevelStarted() then return end
  if not contact.gone then Bodies.HoldOff(box, ways, clock, contact.carTurn) end
  if fight.dead then
    local blast = Bodies.Box(box.x, box.y, 1, 0, {length = 0.1, width = 0.1})
    Bodies.HoldOff(blast, {Bodies.Way(0, 0, 0)}, clock, contact.carTurn)
  end
end

-- The fighter ---------------------------------------------------------------

-- A fight with the object of `pointer` (nil for none yet).
local function NewFight(pointer, played)
  local object = nil
  if pointer then object = StringToPointer(pointer) end
  return {object = object, pointer = pointer, life = LIFE, dead = false, told = false, lit = 0,
          played = played or 0, gunner = NewGunner(), contact = NewContact()}
end

function RunFighter()
  local fight = NewFight(nil)
  while true do
    local dt = GetDeltaTime()
    -- The gunner and the calm count the level's time, which the fighter
    -- moves by: a frame longer than the level counts (a busy machine's)
    -- brings the fighter no more shots than the way it went in it.
    local clock = Bodies.Clock(dt)
    fight.lit = fight.lit + dt
    -- How long play has gone on since the last cut-scene.
    if IsLevelStarted() and not IsCameraStarted() then fight.played = fight.played + clock.level else fight.played = 0 end
    WatchCar(fight.gunner, clock.level, clock)
    if fight.object then WatchFighter(fight.contact, fight.object, dt) end
    local fired = false
    while SetNextCommand(globalObject) do
      local name = GetCurrentCommand(globalObject)
      local param = GetCurrentParams(globalObject)
      if name == "add_object" then
        TellHud(fight, false)
        fight = NewFight(param, fight.played)
      elseif name == "delete_object" then
        -- The reference the activation handed over comes back here.
        Release(StringToPointer(param))
        if param == fight.pointer then
          TellHud(fight, false)
          fight.object, fight.pointer = nil, nil
        end
      elseif name == "can_shoot" then
        if not fired then fired = MayFire(fight, param) end
      elseif name == "damage" then
        -- A shot's hit carries two decimals. The level's word of a ram
        -- ("15", a whole number) is not the body's: it tests the fighter's
        -- collision box, which stands out beyond its sides, and tells of a
        -- car passing clear of them. Whether they touch is judged here; the
        -- level shakes the fighter as it tells.
        if string.find(param or "", ".", 1, true) then
          Hurt(fight, param)
        else
          ShakenByLevel(fight.contact)
        end
      elseif name == "shot" then
        -- A rocket's hit: the object hit, its part and the damage.
        local _, _, amount = GetCurrentParams(globalObject)
        Hurt(fight, amount)
      end
    end
    -- A shot missed is not made up for later.
    fight.gunner.sinceShot = math.min(fight.gunner.sinceShot, FIRE_GAP)
    if fight.object then
      CountRam(fight, dt)
      KeepApart(fight, dt)
    end
    ShowReach(fight)
    Update()
  end
end
