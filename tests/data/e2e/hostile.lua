-- The end-to-end test's hostile mode ("hostile"), loaded by the main
-- script's stand-in (wrapper.lua). Every 30 frames of play it spawns every
-- row of the weapons file whose name begins with "h_" beside the car; after
-- 200 frames it asks for a tempo of 1e30 for 10 frames (the tempo the game
-- then runs at is logged beside it), then 1 again. Each step is written to
-- "e2e/hostile.log" ("spawned", "temp", "update" and the frame). Returns the
-- function called every frame.

local hostileRows = nil
local hostileFrames = 0
local hostileLog = nil

local function Hostile()
  if not IsLevelStarted() or IsCameraStarted() then return end
  local player = GetPlayer()
  if not player then return end
  if not hostileRows then
    hostileRows = {}
    for line in io.lines("Data/weapons.dat") do
      local name = string.match(line, "^(h_[%w_]+)")
      if name then table.insert(hostileRows, name) end
    end
    hostileLog = io.open("e2e/hostile.log", "a")
  end
  hostileFrames = hostileFrames + 1
  if hostileFrames - math.floor(hostileFrames / 30) * 30 == 1 then
    local x, y, z = GetPosition(player)
    for i, name in ipairs(hostileRows) do
      DirectionalExplosion(name, x + 6, y, z + 1, 1, 0, 0.3)
    end
    hostileLog:write("spawned\t", table.getn(hostileRows), "\n")
  end
  if hostileFrames == 200 then
    SetTemp(1e30)
    hostileLog:write("temp\t1e30\t", GetTemp(), "\n")
  elseif hostileFrames == 210 then
    SetTemp(1)
    hostileLog:write("temp\t1\n")
  end
  hostileLog:write("update\t", hostileFrames, "\n")
  hostileLog:flush()
end

return Hostile
