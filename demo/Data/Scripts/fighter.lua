-- The fighters of the demo level: the code every fighter's own script runs
-- (fighter1.lua, fighter2.lua). What the level posts a fighter's script
-- ("can_shoot", "damage") names no object, so each fighter has a script,
-- and the script drives the one object it was handed.
--
-- A fighter fires an enemy tracer at the player whenever the level lets it
-- shoot (at most four times a second), never while a cut-scene plays. It
-- takes the damage that rams and hits report: the machine gun's hits
-- ("damage") and the launcher's rockets ("shot") each count, and a ram
-- counts once however many frames the cars touch. Nothing counts while a
-- cut-scene plays (the intro's shots, the win's and the wreck's): the
-- player cannot drive or fire then. When its life is gone it blows up,
-- tells the level it is dead and pays the player: a kill, points, money and
-- now and then a bonus. Every hit it counts is the player's: only the
-- player's shots are tested against fighters, and only the player's car
-- rams them; a blast harms only what has a body, which only the player's
-- car has. The fighter loses life only here. Each new object starts a new
-- fight, so a mission played again starts with a whole fighter.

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
-- The fighter's own blast when it dies: fire and a push, no damage (the
-- level's blast when the wreck goes off comes later).
local KILL_BLAST = "fighter_exp"

function RunFighter()
  local object, pointer = nil, nil
  local life = LIFE
  local sinceShot = 1
  local sinceRam = RAM_GAP
  local dead = false

  local function Die()
    dead = true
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

  while true do
    local dt = GetDeltaTime()
    sinceShot = sinceShot + dt
    sinceRam = sinceRam + dt
    while SetNextCommand(globalObject) do
      local name = GetCurrentCommand(globalObject)
      local param = GetCurrentParams(globalObject)
      if name == "add_object" then
        pointer, object = param, StringToPointer(param)
        life, sinceShot, sinceRam, dead = LIFE, 1, RAM_GAP, false
      elseif name == "delete_object" then
        -- The reference the activation handed over comes back here.
        Release(StringToPointer(param))
        if param == pointer then object, pointer = nil, nil end
      elseif name == "can_shoot" then
        if param == "1" and object and not dead and sinceShot >= 0.25 and IsLevelStarted()
            and not IsCameraStarted() then
          local pitch = GetTargetXZAngles(object, 0, -2, 0.8)
          Shot("trasser_enemy", object, 0, -2, 0.8, 0, -1, 0, pitch or 0)
          sinceShot = 0
        end
      elseif name == "damage" then
        if string.find(param or "", ".", 1, true) then
          Hurt(param)
        else
          -- A ram: the first report of a contact counts.
          if sinceRam >= RAM_GAP then Hurt(RAM_DAMAGE) end
          sinceRam = 0
        end
      elseif name == "shot" then
        -- A rocket's hit: the object hit, its part and the damage.
        local _, _, amount = GetCurrentParams(globalObject)
        Hurt(amount)
      end
    end
    Update()
  end
end
