-- A fighter of the demo level. It keeps the object it drives, fires an
-- enemy tracer at the player whenever the level lets it shoot (at most four
-- times a second), takes the damage that rams and hits report, and when its
-- life is gone tells the level it is dead. The fighter loses life only here.
-- Commands posted in the frame the level stops can still be waiting when it
-- is gone: they are acted on only while the level runs.

local object = nil
local life = 100
local sinceShot = 1
local dead = false

while true do
  sinceShot = sinceShot + GetDeltaTime()
  while SetNextCommand(globalObject) do
    local name = GetCurrentCommand(globalObject)
    local param = GetCurrentParams(globalObject)
    if name == "add_object" then
      object = StringToPointer(param)
    elseif name == "delete_object" then
      -- The reference the activation handed over comes back here.
      Release(StringToPointer(param))
      object = nil
      StopScript(globalObject)
    elseif name == "can_shoot" then
      if param == "1" and object and not dead and sinceShot >= 0.25 and IsLevelStarted() then
        local pitch = GetTargetXZAngles(object, 0, -2, 0.8)
        Shot("trasser_enemy", object, 0, -2, 0.8, 0, -1, 0, pitch or 0)
        sinceShot = 0
      end
    elseif name == "damage" then
      if object and not dead and IsLevelStarted() then
        life = life - (tonumber(param) or 0)
        if life <= 0 then
          dead = true
          SetFighterDead(object)
        end
      end
    end
  end
  Update()
end
