-- The crates beside the demo level's road: the code every crate's own script
-- runs (crate_a.lua, crate_b.lua, crate_c.lua). A hit names no object, so
-- each crate has a script of its own, which keeps the one crate it was
-- handed.
--
-- Every hit, of the gun or of a rocket, throws sparks; the hits that take
-- its last life break the crate apart: a blast with debris, the crate gone
-- from sight and from the line of fire. Each new object is a whole crate,
-- so a mission played again has its crates back.
--
-- Only a crate the player broke pays: a few points, and now and then a
-- bonus where it stood. A hit names no shooter, so the crate tells the
-- player's by what it deals: a rocket's hit ("shot") is the player's, the
-- launcher being the only one in the demo; a gun's hit ("damage") is the
-- player's when it deals what the player's guns deal, their tracers' damage
-- in "Data\weapons.dat" ("trasser11" to "trasser13"). A fighter's tracer
-- ("trasser_enemy", 4) hits crates in its way too; it and anything else
-- the crate cannot tell pay nothing.

local LIFE = 20
local BREAK_POINTS = 10
local MIDDLE = 1.2 -- the height of the crate's middle over its foot
local PLAYER_GUN_HITS = { ["10.00"] = true, ["8.00"] = true, ["3.00"] = true }

function RunCrate()
  local crate, pointer = nil, nil
  local life = LIFE

  local function Break(byPlayer)
    local x, y, z = GetPosition(crate)
    DirectionalExplosion("ground_exp", x, y, z + MIDDLE, 0, 0, 1)
    KillPlayer(crate)
    if byPlayer then
      SetPoints(GetPoints() + BREAK_POINTS)
      SetBonus(x, y, 1)
    end
  end

  while true do
    while SetNextCommand(globalObject) do
      local name = GetCurrentCommand(globalObject)
      local param = GetCurrentParams(globalObject)
      if name == "add_object" then
        pointer, crate = param, StringToPointer(param)
        life = LIFE
      elseif name == "delete_object" then
        -- The reference the activation handed over comes back here.
        Release(StringToPointer(param))
        if param == pointer then crate, pointer = nil, nil end
      elseif (name == "damage" or name == "shot") and crate and life > 0 and IsLevelStarted() then
        -- A rocket's hit ("shot") names the object hit and its part first.
        local amount, byPlayer = param, PLAYER_GUN_HITS[param or ""] == true
        if name == "shot" then
          local _, _, damage = GetCurrentParams(globalObject)
          amount, byPlayer = damage, true
        end
        life = life - (tonumber(amount) or 0)
        local x, y, z = GetPosition(crate)
        DirectionalExplosion("sparks4", x, y, z + MIDDLE, 0, 0, 1)
        if life <= 0 then Break(byPlayer) end
      end
    end
    Update()
  end
end
