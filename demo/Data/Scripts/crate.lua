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
-- The player's car breaks a crate it runs into, whatever life the crate has
-- left. The level tells a crate nothing of a contact (only the player has a
-- body), so the crate asks every frame whether the car reaches its middle
-- (CheckIntersection: the car's box holds the point, or the car's middle is
-- within 3 of it). A rammed crate bursts into flame and smoke that harm
-- nothing ("fighter_exp"): the car stands in the burst, and the blast of a
-- crate shot apart ("ground_exp") would cost it about 20 of its life there.
--
-- Only a crate the player broke pays, once: a few points, and now and then a
-- bonus where it stood. A ram is the player's. A hit names no shooter, so
-- the crate tells the player's by what it deals: a rocket's hit ("shot") is
-- the player's, the launcher being the only one in the demo; a gun's hit
-- ("damage") is the player's when it deals what the player's guns deal,
-- their tracers' damage in "Data\weapons.dat" ("trasser11" to "trasser13").
-- A fighter's tracer ("trasser_enemy", 4) hits crates in its way too; it and
-- anything else the crate cannot tell pay nothing.

local LIFE = 20
local BREAK_POINTS = 10
local MIDDLE = 1.2 -- the height of the crate's middle over its foot
local PLAYER_GUN_HITS = { ["10.00"] = true, ["8.00"] = true, ["3.00"] = true }
local SHOT_BLAST = "ground_exp"
local RAM_BLAST = "fighter_exp"

function RunCrate()
  local crate, pointer = nil, nil
  local life = LIFE

  local function Break(byPlayer, blast)
    life = 0
    local x, y, z = GetPosition(crate)
    DirectionalExplosion(blast, x, y, z + MIDDLE, 0, 0, 1)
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
        if life <= 0 then Break(byPlayer, SHOT_BLAST) end
      end
    end
    if crate and life > 0 and IsLevelStarted() then
      local x, y, z = GetPosition(crate)
      if CheckIntersection(x, y, z + MIDDLE) then Break(true, RAM_BLAST) end
    end
    Update()
  end
end
