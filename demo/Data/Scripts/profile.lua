-- The profile screen. A name typed into the edit box and Enter (or
-- "create") start a new profile: the starting car and set-up, the starting
-- money, no progress, saved at once into the first free slot, which it then
-- keeps. A name of only blanks, a name that a slot already holds and a fourth
-- profile while the three slots are full are refused with a message. A
-- slot's load button makes its profile the current one; its delete button
-- asks first and frees the slot when pressed again. Main shows the screen
-- ("screen"), and sends it here when a mission is started without a profile
-- ("need_profile"): the mission then starts as soon as a profile is created
-- or loaded. The name box starts empty each time the screen is shown.
--
-- A save holds the progress and the points, not the money nor the car's
-- set-up. Beside each slot's save ("save0.sav") this screen keeps them in a
-- file of its own ("save0.car"): the profile's name, its money as it stands
-- and the eleven fields of its car's set-up. The file is written when a
-- profile is created, loaded or saved, and again in the frame after the
-- money or the set-up changes, whatever changed them and whatever screen is
-- shown (a purchase, a kill, a bonus, a mission's pay). A loaded profile
-- drives that set-up with exactly that money. Without the file, or with one
-- that names another profile or does not pass the checks (the car's in
-- car_check.lua), the profile drives the starting set-up with the starting
-- money.

local START_MONEY = 1500
local CAR = "gaz_old"

require("Data\\Scripts\\car_check.lua")
-- The money as the game stores it, a float.
local MAX_MONEY = 3.4028234663852886e38
-- The game keeps its saves in "DATA\Saves", whatever the letter case on the
-- disk: the folder is the one in which the slot's save opens.
local SAVE_FOLDERS = { "Data/Saves/", "data/saves/", "DATA/Saves/", "DATA/SAVES/", "Data/SAVES/" }

local current, screen, pointer = nil, nil, nil
local mySlot = nil        -- the slot of the current profile, 1 to 3
local askDelete = nil     -- the slot whose delete button was pressed once
local startAfter = false  -- shown by a mission's start: it starts once chosen

local function Click() PlaySpecialSound("click") end

local function Focus()
  DeselectCurrentButton(screen)
  IMenuRight()
end

local function SlotFile(n) return string.format("save%d.sav", n - 1) end

local function Names()
  local count, names = GetSaves()
  local list = {}
  for i = 1, 3 do
    local name = names and names[i]
    if name == nil then name = "" end
    list[i] = name
  end
  return list
end

-- The name typed, without the blanks around it.
local function Typed()
  local text = GetEditBoxText(screen, "name") or ""
  local _, _, name = string.find(text, "^%s*(.-)%s*$")
  return name or ""
end

local function KeptFile(n)
  for i = 1, table.getn(SAVE_FOLDERS) do
    local folder = SAVE_FOLDERS[i]
    local save = io.open(folder .. SlotFile(n), "rb")
    if save then
      save:close()
      return folder .. string.format("save%d.car", n - 1)
    end
  end
  return nil
end

-- The money as the file keeps it: within what the game stores, none for
-- a number that is not one.
local function CheckedMoney(money)
  money = tonumber(money)
  if not (money and money >= 0) then return 0, true end
  if money > MAX_MONEY then return MAX_MONEY, true end
  return money, false
end

-- The text last written for the current profile (or tried: a file that
-- cannot be written is tried again at the next change, not every frame).
local keptText = nil

local function Contents()
  local money = CheckedMoney(GetMoney())
  -- Seventeen digits give back the very number the game holds.
  local lines = { "profile=" .. GetProfileName(), string.format("money=%.17g", money) }
  local car = CheckedCar({ GetCarInfo() })
  for i = 1, table.getn(CAR_FIELDS) do
    table.insert(lines, CAR_FIELDS[i] .. "=" .. tostring(car[i]))
  end
  return table.concat(lines, "\n") .. "\n"
end

-- Writes the current profile's money and set-up beside slot n's save; a new
-- file takes the old one's place only once it is whole and closed.
local function Keep(n)
  local path = n and KeptFile(n)
  if not path then return end
  local text = Contents()
  keptText = text
  local file = io.open(path .. ".new", "wb")
  if not file then return end
  local written = file:write(text)
  local closed = file:close()
  if not (written and closed) then
    os.remove(path .. ".new")
    return
  end
  if not os.rename(path .. ".new", path) then
    -- Where a rename does not replace a file.
    os.remove(path)
    if not os.rename(path .. ".new", path) then
      os.remove(path .. ".new")
      return
    end
  end
end

local function Forget(n)
  local path = KeptFile(n)
  if path then os.remove(path) end
  keptText = nil
end

-- What slot n's file keeps for the profile of that name: a table of its
-- money and its car's fields, or nil when the file is missing, holds another
-- profile, a field that is missing or one that does not pass the check.
local function Kept(n, profile)
  local path = KeptFile(n)
  local file = path and io.open(path, "rb")
  if not file then return nil end
  local values = {}
  for line in file:lines() do
    local _, _, key, value = string.find(line, "^([%w_]+)=(.*)$")
    if key then values[key] = string.gsub(value, "\r$", "") end
  end
  file:close()
  if values.profile ~= profile then return nil end
  local money, moneyChanged = CheckedMoney(values.money)
  if moneyChanged then return nil end
  local fields = {}
  for i = 1, table.getn(CAR_FIELDS) do
    fields[i] = values[CAR_FIELDS[i]]
    if fields[i] == nil then return nil end
  end
  local car, carChanged = CheckedCar(fields)
  if carChanged then return nil end
  return { money = money, car = car }
end

local function Message(key)
  if key then SetTextString(screen, "message", key) else SetText(screen, "message", " ") end
end

local function ShowSlots()
  local names = Names()
  for i = 1, 3 do
    if names[i] == "" then
      SetTextString(screen, "slot" .. i, "profile_empty")
    else
      SetText(screen, "slot" .. i, names[i])
    end
  end
  if GetProfileName() == "" then
    SetTextString(screen, "current", "profile_none")
    SetText(screen, "money", " ")
  else
    SetText(screen, "current", GetProfileName())
    SetText(screen, "money", string.format("%.0f", GetMoney()))
  end
end

-- The profile's own money, car and set-up: kept beside slot n's save, or the
-- starting ones.
local function Equip(n)
  InitPlayer()
  SetPlayerName(CAR)
  local kept = n and Kept(n, GetProfileName())
  if kept then
    SetCarInfo(unpack(kept.car))
    CommitCarSettings()
    SetMoney(kept.money)
  else
    SetMoney(START_MONEY)
  end
end

local function Create()
  local name = Typed()
  if name == "" then return Message("profile_need_name") end
  local names = Names()
  local free = nil
  for i = 1, 3 do
    if names[i] == name then return Message("profile_name_taken") end
    if names[i] == "" then free = free or i end
  end
  if not free then return Message("profile_full") end
  -- A name other than the current one leaves the current profile's slot.
  SetProfileName("")
  SetProfileName(name)
  SetNumRacesPassed(1)
  SetPoints(0)
  SetCurrentMission(1)
  Equip(nil)
  SaveGame()
  mySlot = free
  Keep(mySlot)
  SetEditBoxText(screen, "name", "")
  Message("profile_created")
  return true
end

local function Load(n)
  if Names()[n] == "" then return end
  LoadGame(SlotFile(n))
  Equip(n)
  mySlot = n
  Keep(mySlot)
  Message("profile_loaded")
  return true
end

local function Save()
  if GetProfileName() == "" or not mySlot then return Message("profile_choose") end
  SaveGame()
  Keep(mySlot)
  Message("profile_saved")
end

local function Delete(n)
  if Names()[n] == "" then return end
  if askDelete ~= n then
    askDelete = n
    return Message("profile_delete_ask")
  end
  askDelete = nil
  local name = Names()[n]
  Forget(n)
  DeleteSave(SlotFile(n))
  if mySlot == n or name == GetProfileName() then
    -- The current profile is gone: no profile plays or saves until one is
    -- created or loaded.
    mySlot = nil
    SetProfileName("")
    InitPlayer()
    SetMoney(0)
  end
  Message("profile_deleted")
end

local function Slot(button, prefix)
  if string.sub(button, 1, string.len(prefix)) ~= prefix then return nil end
  local n = tonumber(string.sub(button, string.len(prefix) + 1))
  if n and n >= 1 and n <= 3 then return n end
  return nil
end

local function Press(button)
  local chosen = false
  local asked = askDelete
  askDelete = nil
  Message(nil)
  if button == "create" then
    chosen = Create()
  elseif button == "save" then
    Save()
  elseif button == "back" then
    SendCommandByName("main", "show", "mainmenu")
  elseif Slot(button, "load") then
    chosen = Load(Slot(button, "load"))
  elseif Slot(button, "del") then
    askDelete = asked
    Delete(Slot(button, "del"))
  end
  ShowSlots()
  if chosen and startAfter then
    startAfter = false
    SendCommandByName("main", "start_game", "")
  end
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a, b = GetCurrentParams(globalObject)
    if command == "screen" then
      current, screen, pointer = a, StringToPointer(b), b
      askDelete = nil
      -- A name typed and not created when the screen was left is gone.
      SetEditBoxText(screen, "name", "")
      Message(nil)
      ShowSlots()
      Focus()
    elseif command == "hide" then
      current = nil
      askDelete = nil
      startAfter = false
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then current, screen, pointer = nil, nil, nil end
    elseif command == "car_changed" then
      -- The shop bought or fitted something: kept at once.
      if GetProfileName() ~= "" then Keep(mySlot) end
    elseif current then
      if command == "key" then
        local code = tonumber(a) or 0
        if code == 168 or code == 184 then
          -- The edit box takes no ¨ and ¸: they are added to its text here,
          -- within its length as any letter.
          SetEditBoxText(screen, "name", (GetEditBoxText(screen, "name") or "") .. string.char(code))
        else
          EditBoxProcessKey(screen, "name", code)
        end
        -- While a name is typed, Enter creates the profile: "create" is the
        -- first button. Enter itself comes as a key too.
        if code >= 32 or code == 8 then Focus() end
      elseif command == "need_profile" then
        startAfter = true
        Message("profile_choose")
      elseif command == "button" then
        Click()
        Press(a)
      elseif command == "menu_up" then
        IMenuRight()
      elseif command == "menu_down" then
        IMenuLeft()
      elseif command == "standart_action" and a == "escape" and b == "1" then
        SendCommandByName("main", "show", "mainmenu")
      end
    end
  end
  -- Whatever changed the money or the set-up (a purchase, a kill, a bonus
  -- picked up, a mission's pay), the file follows, whatever screen is shown;
  -- so does it in the last run the game's end gives every script.
  if mySlot and GetProfileName() ~= "" and Contents() ~= keptText then Keep(mySlot) end
  if screen then UpdateInterface(screen) end
  Update()
end
