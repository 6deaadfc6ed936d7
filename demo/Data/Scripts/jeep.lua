-- The player's car: the driving keys set its controls every frame, the
-- weapon keys switch weapons, and the camera and respawn keys do their one
-- thing. A and D steer by hand while held (the car's first button hands the
-- steering to its controls); with neither held the car's road assist lines
-- it up with the road. The keys are kept as they are through the level's
-- cut-scenes: a key still held when a shot ends goes on acting, one let go
-- during the shot is let go. The car stands through the level's opening
-- shots, whatever is held: it drives from the moment they are over. Through
-- a later shot it rolls on without throttle, on the road.

local car, pointer = nil, nil
local keys = { forward = 0, back = 0, left = 0, right = 0, fire = 0, brake = 0 }
local opening = false -- the level's first shots still play

-- The steering grows while A or D is held, from a touch to full lock: a tap
-- turns a little, holding turns more. The car squares small inputs, so the
-- start of the ramp is fine control.
local STEER_START = 0.3
local STEER_RATE = 1.2 -- per second
local steer, steerSide = 0, 0

local function ResetControls()
  for name, _ in pairs(keys) do keys[name] = 0 end
  steer, steerSide = 0, 0
end

-- A positive steering turns the car to the left of the picture.
local function Steering(dt)
  local side = keys.left - keys.right
  if side == 0 then
    steer, steerSide = 0, 0
  elseif side ~= steerSide then
    steer, steerSide = STEER_START, side
  else
    steer = math.min(steer + STEER_RATE * dt, 1)
  end
  return side * steer
end

-- A car that has fallen below the ground, out of the world, goes back onto
-- the road as R puts it there (the car waits a second between two).
local FALLEN_Z = -5

-- The car's life: the engine lowers it on every hit and posts the damage
-- here; nothing else ends a mission on it. At 0 the car is wrecked: it
-- blows up and burns where it stands, stops, and the mission is lost. No
-- hit counts while a cut-scene plays (the player cannot drive then): the
-- engine is given back what it took, and the "damage" of that give-back,
-- below 0, counts for nothing. The life the HUD shows never goes below 0:
-- the hit that wrecks the car is given back what it took below 0, and every
-- later hit (its own blast among them) is given back whole.
local LIFE = 100
local life, wrecked = LIFE, false

local function Wreck()
  wrecked = true
  if life < 0 then DamagePlayer(life) end
  life = 0
  local x, y, z = GetPosition(car)
  DirectionalExplosion("ground_exp", x, y, z, 0, 0, 1)
  AddPSystem(car, "wreck,0,0,0.5,0.1,fire_flame,fire_smoke")
  SetCarParams(car, 0, 0)
  SetShot(car, false)
  SetShot2(car, false)
  SetBrake(car, true)
  LockPlayer(true)
  SendCommandByName("game_interface", "show_message", "Машина уничтожена")
  SendCommandByName("game_interface", "lost", "destroyed")
  SetLevelFailed(true)
end

-- Every command passes here first: a new car starts whole.
local function CountLife(command, a)
  if command == "add_object" then
    life, wrecked = LIFE, false
  elseif command == "damage" and car and IsLevelStarted() then
    local damage = tonumber(a) or 0
    -- Only a finite hit above 0 counts (NaN fails every comparison): the
    -- give-back's own "damage" is below 0, so it is never given back again.
    if not (damage > 0 and damage < math.huge) then return end
    if wrecked or IsCameraStarted() then
      DamagePlayer(-damage)
      return
    end
    life = life - damage
    if life <= 0 then Wreck() end
  end
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a, b = GetCurrentParams(globalObject)
    CountLife(command, a)
    if command == "add_object" then
      pointer = a
      car = StringToPointer(a)
      ResetControls()
      opening = true
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then car, pointer = nil, nil end
    elseif command == "reset_controls" then
      -- The shots are over: they held the steering, so a key still held
      -- starts its ramp again.
      steer, steerSide = 0, 0
      opening = false
    elseif command == "game_over" then
      ResetControls()
      car = nil
    elseif command == "key_action" then
      local down = (b == "1")
      if keys[a] then
        if down then keys[a] = 1 else keys[a] = 0 end
      elseif wrecked then
        -- A wreck neither changes weapons nor goes back onto the road.
      elseif down and car and a == "next_weapon" then
        SetNextWeapon(car)
      elseif down and car and a == "prev_weapon" then
        SetPrevWeapon(car)
      elseif down and car and a == "camera" then
        ChangeGameCamera()
      elseif down and car and a == "respawn" then
        Spawn(car)
      end
    end
  end
  -- The opening is over once no shot plays (a level without shots has none).
  if opening and not IsCameraStarted() then opening = false end
  if car and not wrecked then
    local _, _, z = GetPosition(car)
    if z < FALLEN_Z then Spawn(car) end
    if opening or IsCameraStarted() then
      -- Nobody shoots while a cut-scene plays. The car stands through the
      -- opening shots. A later shot (a checkpoint's, the mission's end)
      -- shows no car to steer: the car rolls on without throttle and its
      -- road assist keeps it on the road, so it does not run past a fight
      -- going on ahead.
      SetCarButtons(false, false, false, false)
      SetCarParams(car, 0, 0)
      SetShot(car, false)
      SetBrake(car, false)
    else
      local steering = Steering(GetDeltaTime())
      SetCarButtons(steering ~= 0, false, false, false)
      SetCarParams(car, keys.forward - keys.back, steering)
      SetShot(car, keys.fire == 1)
      SetBrake(car, keys.brake == 1)
    end
  end
  Update()
end
