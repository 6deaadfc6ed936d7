-- The player's car: the driving keys set its controls every frame, the
-- weapon keys switch weapons, and the camera and respawn keys do their one
-- thing. The level clears the controls after each cut-scene.

local car, pointer = nil, nil
local keys = { forward = 0, back = 0, left = 0, right = 0, fire = 0, brake = 0 }

local function ResetControls()
  for name, _ in pairs(keys) do keys[name] = 0 end
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a, b = GetCurrentParams(globalObject)
    if command == "add_object" then
      pointer = a
      car = StringToPointer(a)
      ResetControls()
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then car, pointer = nil, nil end
    elseif command == "reset_controls" then
      ResetControls()
    elseif command == "game_over" then
      ResetControls()
      car = nil
    elseif command == "key_action" and car then
      local down = (b == "1")
      if keys[a] then
        if down then keys[a] = 1 else keys[a] = 0 end
      elseif down and a == "next_weapon" then
        SetNextWeapon(car)
      elseif down and a == "prev_weapon" then
        SetPrevWeapon(car)
      elseif down and a == "camera" then
        ChangeGameCamera()
      elseif down and a == "respawn" then
        Spawn(car)
      end
    end
  end
  if car then
    SetCarParams(car, keys.forward - keys.back, keys.right - keys.left)
    SetShot(car, keys.fire == 1)
    SetBrake(car, keys.brake == 1)
  end
  Update()
end
