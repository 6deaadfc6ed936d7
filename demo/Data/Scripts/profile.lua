-- The profile screen. A name typed into the edit box and Enter (or
-- "create") start a new profile: the starting car and set-up, the starting
-- money, no progress, saved at once into the first free slot, which it then
-- keeps. A name of only blanks, a name that a slot already holds (the case
-- of its Latin and Cyrillic letters aside: "ìûøü" is "ÌÛØÜ") and a fourth
-- profile while the three slots are full are refused with a message; a
-- name is kept as it was typed. A slot's load button makes its profile the
-- current one; its delete button asks first and, pressed again, removes the
-- slot's save and the file beside it. Main shows the screen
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
-- drives that set-up with exactly that money; without the file it drives
-- the starting set-up with the starting money.
--
-- A file that cannot be taken (cut short, damaged, naming another profile,
-- or failing the checks, the car's in car_check.lua) is never written over:
-- it is set aside as "save0.car.bad" (the latest such file replaces an
-- earlier one), the screen says that the car and the money could not be
-- read, and the profile goes on with the starting set-up and money. A
-- mission waiting for a profile then starts at the next choice, once the
-- player has seen that. A file is replaced by a whole new one written
-- beside it ("save0.car.new"); a new file that cannot take the old one's
-- place stays, and is read while the old one is missing.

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

local function Exists(path)
  local file = io.open(path, "rb")
  if file then file:close() end
  return file ~= nil
end

-- The folder in which slot n's save opens.
local function SaveFolder(n)
  for i = 1, table.getn(SAVE_FOLDERS) do
    if Exists(SAVE_FOLDERS[i] .. SlotFile(n)) then return SAVE_FOLDERS[i] end
  end
  return nil
end

local function KeptFile(n)
  local folder = SaveFolder(n)
  return folder and folder .. string.format("save%d.car", n - 1)
end

-- Moves a file to another name, over a file of that name; false when it
-- stays where it was.
local function Move(from, to)
  if os.rename(from, to) then return true end
  -- Where a rename does not replace a file.
  os.remove(to)
  return os.rename(from, to) ~= nil
end

-- A name as names are compared: the case of Latin and Cyrillic letters
-- (Windows-1251: à-ÿ and ¸ after À-ß and ¨) does not count.
local function Folded(name)
  return (string.gsub(name, "[a-z\184\224-\255]", function(letter)
    local code = string.byte(letter)
    if code == 184 then return "\168" end
    return string.char(code - 32)
  end))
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
-- The slots whose file could not be taken nor set aside: it is left as it
-- is, and nothing is written over it until it is loaded again.
local stuck = {}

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
  if stuck[n] then return end
  local new = path .. ".new"
  -- A new file left in place of a missing one is the only copy: it takes
  -- its place before another is written.
  if not Exists(path) and Exists(new) and not Move(new, path) then return end
  local file = io.open(new, "wb")
  if not file then return end
  local written = file:write(text)
  local closed = file:close()
  if not (written and closed) then
    os.remove(new)
    return
  end
  Move(new, path)
end

-- Slot n's file and a new one left beside it go with the profile; one set
-- aside stays.
local function Forget(n)
  local path = KeptFile(n)
  if path then
    os.remove(path)
    os.remove(path .. ".new")
  end
  stuck[n] = nil
  keptText = nil
end

-- What slot n's file keeps for the profile of that name: a table of its
-- money and its car's fields. Nil when there is no file; nil and the name
-- of the file read when it holds another profile, a field that is missing
-- or one that does not pass the check.
local function Kept(n, profile)
  local path = KeptFile(n)
  if not path then return nil end
  local from = path
  if not Exists(from) then from = path .. ".new" end
  local file = io.open(from, "rb")
  if not file then return nil end
  local values = {}
  for line in file:lines() do
    local _, _, key, value = string.find(line, "^([%w_]+)=(.*)$")
    if key then values[key] = string.gsub(value, "\r$", "") end
  end
  file:close()
  if values.profile ~= profile then return nil, from end
  local money, moneyChanged = CheckedMoney(values.money)
  if moneyChanged then return nil, from end
  local fields = {}
  for i = 1, table.getn(CAR_FIELDS) do
    fields[i] = values[CAR_FIELDS[i]]
    if fields[i] == nil then return nil, from end
  end
  local car, carChanged = CheckedCar(fields)
  if carChanged then return nil, from end
  return { money = money, car = car }
end

-- The message shown, until the next character typed clears it.
local shownMessage = nil

local function Message(key)
  shownMessage = key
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
-- starting ones. True when slot n's file could not be taken: it is set
-- aside (or, where it cannot be moved, left alone).
local function Equip(n)
  InitPlayer()
  SetPlayerName(CAR)
  local kept, refused = nil, nil
  if n then
    stuck[n] = nil
    kept, refused = Kept(n, GetProfileName())
  end
  if kept then
    SetCarInfo(unpack(kept.car))
    CommitCarSettings()
    SetMoney(kept.money)
  else
    SetMoney(START_MONEY)
  end
  if refused then stuck[n] = not Move(refused, KeptFile(n) .. ".bad") end
  return refused ~= nil
end

local function Create()
  local name = Typed()
  if name == "" then return Message("profile_need_name") end
  local names = Names()
  local free = nil
  for i = 1, 3 do
    if Folded(names[i]) == Folded(name) then return Message("profile_name_taken") end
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
  stuck[mySlot] = nil
  Keep(mySlot)
  SetEditBoxText(screen, "name", "")
  Message("profile_created")
  return true
end

local function Load(n)
  if Names()[n] == "" then return end
  LoadGame(SlotFile(n))
  local refused = Equip(n)
  mySlot = n
  Keep(mySlot)
  if refused then
    -- Said here, where it can be read: a waiting mission starts at the
    -- next choice.
    Message("profile_kept_bad")
    return false
  end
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
  local folder = SaveFolder(n)
  Forget(n)
  -- The game empties the save, which frees the slot, and leaves the empty
  -- file: it goes too.
  DeleteSave(SlotFile(n))
  if folder then os.remove(folder .. SlotFile(n)) end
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
        -- A character typed clears the message (and a delete's question
        -- with it); a name refused for itself (taken, or only blanks) goes
        -- too, and the new one takes its place.
        if shownMessage and (code >= 32 or code == 8) then
          if shownMessage == "profile_name_taken" or shownMessage == "profile_need_name" then
            SetEditBoxText(screen, "name", "")
          end
          askDelete = nil
          Message(nil)
        end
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
