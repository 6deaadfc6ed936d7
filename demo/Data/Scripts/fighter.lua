-- The fighters of the demo level: the code every fighter's own script runs
-- (fighter1.lua, fighter2.lua). What the level posts a fighter's script
-- ("can_shoot", "damage") names no object, so each fighter has a script,
-- and the script drives the one object it was handed.
--
-- A fighter fires an enemy tracer at the player whenever the level lets it
-- shoot (at most four times a second), takes the damage that rams and hits
-- report, and when its life is gone it blows up, tells the level it is
-- dead and pays the player: a kill, points, money and now and then a bonus.
-- The fighter loses life only here. Each new object starts a new fight, so
-- a mission played again starts with a whole fighter.

local LIFE = 100
-- A profile's money comes back from its points when it is loaded, so a kill
-- pays as many points as money.
local KILL_POINTS = 250
local KILL_MONEY = 250

function RunFighter()
  local object, pointer = nil, nil
  local life = LIFE
  local sinceShot = 1
  local dead = false

  local function Die()
    dead = true
    SetFighterDead(object)
    local x, y, z = GetPosition(object)
    DirectionalExplosion("rocket_exp2", x, y, z, 0, 0, 1)
    AddPSystem(object, "wreck,0,0,0.5,0.1,fire_flame,fire_smoke")
    SetKills(GetScore() + 1)
    SetPoints(GetPoints() + KILL_POINTS)
    SetMoney(GetMoney() + KILL_MONEY)
    SetBonus(x, y, 0)
    SendCommandByName("game_interface", "show_message", "Враг уничтожен! +" .. KILL_MONEY)
  end

  while true do
    sinceShot = sinceShot + GetDeltaTime()
    while SetNextCommand(globalObject) do
      local name = GetCurrentCommand(globalObject)
      local param = GetCurrentParams(globalObject)
      if name == "add_object" then
        pointer, object = param, StringToPointer(param)
        life, sinceShot, dead = LIFE, 1, false
      elseif name == "delete_object" then
        -- The reference the activation handed over comes back here.
        Release(StringToPointer(param))
        if param == pointer then object, pointer = nil, nil end
      elseif name == "can_shoot" then
        if param == "1" and object and not dead and sinceShot >= 0.25 and IsLevelStarted() then
          local pitch = GetTargetXZAngles(object, 0, -2, 0.8)
          Shot("trasser_enemy", object, 0, -2, 0.8, 0, -1, 0, pitch or 0)
          sinceShot = 0
        end
      elseif name == "damage" then
        -- Commands posted in the frame the level stops can still be waiting
        -- when it is gone: they count only while the level runs.
        if object and not dead and IsLevelStarted() then
          life = life - (tonumber(param) or 0)
          if life <= 0 then Die() end
        end
      end
    end
    Update()
  end
end
