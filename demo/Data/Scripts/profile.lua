-- The profile screen. A name typed into the edit box and Enter (or
-- "create") start a new profile: the starting car and set-up, the starting
-- money, no progress, saved at once into the first free slot, which it then
-- keeps. A name of only blanks, a name that a slot already holds (the case
-- of its Latin and Cyrillic letters aside: "Ï˚¯¸" is "Ã€ÿ‹") and a fourth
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
-- Only a file whose opening says that it is not there is missing. A file
-- that cannot be taken (cut short, damaged, empty, naming another profile,
-- or failing the checks, the car's in car_check.lua) is never written over:
-- it is set aside as "save0.car.bad" (or, where one stands already, as the
-- next free of "save0.car.bad1", "save0.car.bad2"...), the screen says that
-- the car and the money could not be read, and the profile goes on with the
-- starting set-up and money. A file that is there but does not open is left
-- as it is, the screen says so, and nothing is written over it until the
-- profile is loaded again. A mission waiting for a profile then starts at
-- the next choice, once the player has seen that. A file is replaced by a
-- whole new one written beside it ("save0.car.new"), which then takes the
-- old one's place; a new file left whole is the newest copy, and is read
-- first. A file that holds the newest copy is never opened for writing: a
-- new file left whole takes the old one's place before the next is written,
-- and one left that cannot be taken (what is left of a write that did not
-- finish) is set aside under its own name ("save0.car.new.bad"...); the
-- screen then says that the newest copy could not be read and the one
-- before it was loaded. A new file that cannot be written whole (the disk
-- full, a size limit) is removed, the old one stays, and the screen says
-- that the profile could not be saved.
--
-- A slot that names no profile while its save is there and not empty holds
-- a save the game cannot read: when the screen is shown it is set aside
-- ("save0.sav.bad", or the next free name) and told, before the slot is
-- given to anyone; one that does not open, or whose name reads here though
-- the game did not list it, is left as it is, shown as unreadable and given
-- to nobody. A save whose name reads but whose record does not is listed,
-- and not loaded. A new profile never writes over the car files another
-- profile left in its slot: they are set aside first. A deleted profile
-- takes its files with it, and those set aside from them that name it; one
-- set aside that names another profile, or none that can be read, stays.
--
-- A message that something was created, saved or deleted is shown only
-- when its files were written; otherwise the screen says it could not be,
-- and a profile that could not be created leaves the one that played. A
-- profile whose save is deleted while a car file stays is gone, and the
-- screen says that its car file stayed.

local START_MONEY = 1500
local CAR = "gaz_old"

require("Data\\Scripts\\car_check.lua")
require("Data\\Scripts\\number_text.lua")
require("Data\\Scripts\\menu_grid.lua")
-- The money as the game stores it, a float.
local MAX_MONEY = 3.4028234663852886e38
-- The game keeps its saves in "DATA\Saves", whatever the letter case on the
-- disk: the folder is the one in which the slot's save opens.
local SAVE_FOLDERS = { "Data/Saves/", "data/saves/", "DATA/Saves/", "DATA/SAVES/", "Data/SAVES/" }

local current, screen, pointer = nil, nil, nil
local mySlot = nil        -- the slot of the current profile, 1 to 3
local askDelete = nil     -- the slot whose delete button was pressed once
local startAfter = false  -- shown by a mission's start: it starts once chosen
local toldSaves = false   -- the screen told, as it was shown, of a save it cannot read
-- Enter after a name typed creates it, whatever button the pointer hovers:
-- "typing" while the last thing done was typing into the box (arrow keys
-- and buttons end it), "enterCreates" from such an Enter's press until the
-- button its release presses.
local typing, enterCreates, released = false, false, false

local function Click() PlaySpecialSound("click") end

-- The buttons as laid out: "create" beside the name, "save", each slot's
-- load and delete, "back".
local grid = MenuGrid({ { "create" }, { "save" }, { "load1", "del1" }, { "load2", "del2" },
                        { "load3", "del3" }, { "back" } })

local function Focus()
  grid.Focus(screen)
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

-- The failures to open a file that mean it is not there: no such file, and
-- a path through something that is not a folder.
local NOT_THERE = { [2] = true, [20] = true }

-- Opens a file to read it: the file; or nil and "missing" when it is not
-- there, "unopened" when it is there (or may be) and does not open.
local function OpenToRead(path)
  local file, _, code = io.open(path, "rb")
  if file then return file end
  if NOT_THERE[code] then return nil, "missing" end
  return nil, "unopened"
end

-- Whether a file is there: true when it opens, false only when it is not
-- there, nil when it is there (or may be) but does not open.
local function Exists(path)
  local file, why = OpenToRead(path)
  if file then
    file:close()
    return true
  end
  if why == "missing" then return false end
  return nil
end

-- Whether a file that opens holds nothing.
local function Empty(path)
  local file = OpenToRead(path)
  if not file then return false end
  local byte = file:read(1)
  file:close()
  return byte == nil
end

-- Whether a save's bytes name a profile as the game reads a save: a length
-- (four bytes, the lowest first), then that many bytes, the name ending at
-- the first zero byte among them.
local function NamesAProfile(path)
  local file = OpenToRead(path)
  if not file then return false end
  local head, name = file:read(4), nil
  if head and string.len(head) == 4 then
    local b1, b2, b3, b4 = string.byte(head, 1, 4)
    local length = b1 + 256 * (b2 + 256 * (b3 + 256 * b4))
    if b4 < 128 and length > 0 then name = file:read(length) end
    if name and string.len(name) ~= length then name = nil end
  end
  file:close()
  return name ~= nil and string.byte(name, 1) ~= 0
end

-- The folder in which slot n's save is, whether it opens or not.
local function SaveFolder(n)
  for i = 1, table.getn(SAVE_FOLDERS) do
    if Exists(SAVE_FOLDERS[i] .. SlotFile(n)) ~= false then return SAVE_FOLDERS[i] end
  end
  return nil
end

-- Whether the save of slot n, which the game lists for nobody, is there
-- and was not read: it does not open, or names a profile the game did not
-- read. Its slot is nobody's to take.
local function Unread(n)
  local folder = SaveFolder(n)
  if not folder then return false end
  local there = Exists(folder .. SlotFile(n))
  return there == nil or (there and NamesAProfile(folder .. SlotFile(n)))
end

local function KeptFile(n)
  local folder = SaveFolder(n)
  return folder and folder .. string.format("save%d.car", n - 1)
end

-- Moves a file to another name; a file of that name is replaced only once
-- the move has succeeded. False when it stays where it was.
local function Move(from, to)
  return os.rename(from, to) ~= nil
end

-- Moves a file the game could not take out of the way to the first free of
-- "<name>.bad", "<name>.bad1", "<name>.bad2"... (the engine's SetAsideFile):
-- a file set aside earlier stays. False when the file stays where it was.
local function SetAside(path)
  return SetAsideFile(path) ~= nil
end

-- The names of the files set aside from path: "<name>.bad", then
-- "<name>.bad1", "<name>.bad2" and on (number 0, 1, 2...).
local function AsideName(path, number)
  if number == 0 then return path .. ".bad" end
  return path .. ".bad" .. number
end

-- A name as names are compared: the case of Latin and Cyrillic letters
-- (Windows-1251: ‡-ˇ and ∏ after ¿-ﬂ and ®) does not count.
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
-- The slots whose file does not open, or could not be taken nor set aside:
-- it is left as it is, and nothing is written over it until the profile is
-- loaded again.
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

-- The "key=value" lines of a kept file, by key; or nil and why not
-- ("missing", "unopened": one that opens and cannot be read too).
local function KeptValues(path)
  local file, why = OpenToRead(path)
  if not file then return nil, why end
  local values = {}
  local read = pcall(function()
    for line in file:lines() do
      local _, _, key, value = string.find(line, "^([%w_]+)=(.*)$")
      if key then values[key] = string.gsub(value, "\r$", "") end
    end
  end)
  file:close()
  if not read then return nil, "unopened" end
  return values
end

-- One copy of a kept file read for the profile of that name: "whole" and a
-- table of its money and its car's fields; "missing" when it is not there,
-- "unopened" when it is there and does not open, "refused" when it holds
-- another profile, a field that is missing or one that does not pass the
-- check (an empty or cut file among them).
local function ReadKept(path, profile)
  local values, why = KeptValues(path)
  if not values then return why end
  if values.profile ~= profile then return "refused" end
  local money, moneyChanged = CheckedMoney(values.money)
  if moneyChanged then return "refused" end
  local fields = {}
  for i = 1, table.getn(CAR_FIELDS) do
    fields[i] = values[CAR_FIELDS[i]]
    if fields[i] == nil then return "refused" end
  end
  local car, carChanged = CheckedCar(fields)
  if carChanged then return "refused" end
  return "whole", { money = money, car = car }
end

-- The car files of a slot, by the ending added to the file's name
-- ("save0.car"), and what becomes of each as it reads for the profile:
-- "whole", "refused" (cut, damaged, empty or naming another profile) or
-- "unopened"; one that is missing asks nothing. The file is read as the
-- profile is loaded; the newest copy, written whole beside it and then moved
-- into its place, before every write, and it is the copy taken when both are
-- whole. "take": moved into the file's place; "aside": set aside under its
-- own name ("save0.car.bad", "save0.car.new.bad"...); "stop": left as it is,
-- and nothing is written over the slot's files until the profile is loaded
-- again, as when a rule cannot be carried out.
local NEWEST = ".new"
local CAR_FILES = {
  { ending = "", read = "load", refused = "aside", unopened = "stop" },
  { ending = NEWEST, read = "write", whole = "take", refused = "aside", unopened = "stop" },
}

-- Carries out the rules of the car files at path read at that step ("load"
-- or "write"), as each reads for the profile (states: as read already, by
-- ending). False when one stops the writes or cannot be carried out.
local function Settle(path, step, profile, states)
  for _, file in ipairs(CAR_FILES) do
    if file.read == step then
      local at = path .. file.ending
      local rule = file[states[file.ending] or ReadKept(at, profile)]
      if rule == "stop" then return false end
      if rule == "take" and not Move(at, path) then return false end
      if rule == "aside" and not SetAside(at) then return false end
    end
  end
  return true
end

-- Writes the current profile's money and set-up beside slot n's save: a new
-- file, whole and closed, then takes the old one's place. True when it was
-- written whole (a new file that cannot take the old one's place stays as
-- the newest copy, which is read first). The new file is written only once
-- the rules of the newest copy have been carried out: nothing is written
-- where one stands. A new file that cannot be written whole or closed (the
-- disk full, a size limit) is removed, and the old file stays.
local function Keep(n)
  local path = n and KeptFile(n)
  if not path then return false end
  local text = Contents()
  keptText = text
  if stuck[n] or not Settle(path, "write", GetProfileName(), {}) then return false end
  local new = path .. NEWEST
  local file = io.open(new, "wb")
  if not file then return false end
  local written = file:write(text)
  local closed = file:close()
  if not (written and closed) then
    os.remove(new)
    return false
  end
  Move(new, path)
  return true
end

-- Removes a file; true when it is not there afterwards.
local function Remove(path)
  return os.remove(path) ~= nil or Exists(path) == false
end

-- A run this long of free set-aside names ends the search for more: a file
-- is set aside at the first free name, so that only files removed by hand,
-- or those of other profiles left by a delete, leave gaps.
local ASIDE_GAP = 100

-- The car files at path and the copies set aside from them go with the
-- profile of that name: a copy set aside that names another profile, or
-- none that can be read, stays. True when none of the profile's stays.
local function Forget(path, profile)
  keptText = nil
  if not path then return true end
  local gone = true
  for _, file in ipairs(CAR_FILES) do
    local at = path .. file.ending
    gone = Remove(at) and gone
    local number, free = 0, 0
    while free < ASIDE_GAP do
      local values, why = KeptValues(AsideName(at, number))
      if why == "missing" then free = free + 1 else free = 0 end
      if values and values.profile == profile then gone = Remove(AsideName(at, number)) and gone end
      number = number + 1
    end
  end
  return gone
end

-- A free slot's car files are another profile's (its save lost, or removed
-- by hand): set aside before the new profile's are written. False when one
-- stays in the way, which is then not written over.
local function SetAsideOthers(n)
  local path = KeptFile(n)
  if not path then return true end
  for _, file in ipairs(CAR_FILES) do
    local at = path .. file.ending
    if Exists(at) ~= false and not SetAside(at) then return false end
  end
  return true
end

-- What slot n's files keep for the profile of that name: the newest whole
-- copy, or nil; then how each file read, by its ending. A newest copy that
-- is not whole is what is left of a write that did not finish.
local function Kept(n, profile)
  local path = KeptFile(n)
  local kept, states = nil, {}
  if not path then return nil, states end
  for _, file in ipairs(CAR_FILES) do
    local state, copy = ReadKept(path .. file.ending, profile)
    states[file.ending] = state
    kept = copy or kept
  end
  return kept, states
end

-- A slot that names no profile while its save is there and not empty holds
-- a save the game cannot read: once read here and found to name no profile,
-- it is set aside ("save0.sav.bad"), so that the slot can be given without
-- writing over it. Whether one was set aside, and whether one stays that was
-- not read or cannot be moved: its slot is given to nobody.
local function CheckSaves()
  local names, aside, stays = Names(), false, false
  for n = 1, 3 do
    local folder = names[n] == "" and SaveFolder(n)
    if folder then
      local path = folder .. SlotFile(n)
      if Unread(n) then
        stays = true
      elseif not Empty(path) then
        if SetAside(path) then aside = true else stays = true end
      end
    end
  end
  return aside, stays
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
    if names[i] ~= "" then
      SetText(screen, "slot" .. i, names[i])
    elseif Unread(i) then
      SetTextString(screen, "slot" .. i, "profile_unread")
    else
      SetTextString(screen, "slot" .. i, "profile_empty")
    end
  end
  if GetProfileName() == "" then
    SetTextString(screen, "current", "profile_none")
    SetText(screen, "money", " ")
  else
    SetText(screen, "current", GetProfileName())
    SetText(screen, "money", MoneyText(GetMoney()))
  end
end

-- The profile's own money, car and set-up: kept beside slot n's save, or the
-- starting ones. Then what the screen says of slot n's files, if anything:
-- "profile_kept_unopened" when one does not open, "profile_kept_bad" when a
-- file was refused and nothing taken, "profile_kept_older" when the newest
-- copy was refused and the file before it taken. The rules of the files read
-- at a load are carried out here, those of the newest copy by the next
-- write; nothing is written over a file that does not open.
local function Equip(n)
  InitPlayer()
  SetPlayerName(CAR)
  local kept, states = nil, {}
  if n then kept, states = Kept(n, GetProfileName()) end
  if kept then
    SetCarInfo(unpack(kept.car))
    CommitCarSettings()
    SetMoney(kept.money)
  else
    SetMoney(START_MONEY)
  end
  if not n then return nil end
  local unopened, refused = false, false
  for _, state in pairs(states) do
    unopened = unopened or state == "unopened"
    refused = refused or state == "refused"
  end
  stuck[n] = unopened or not Settle(KeptFile(n), "load", GetProfileName(), states)
  if unopened then return "profile_kept_unopened" end
  if refused and not kept then return "profile_kept_bad" end
  if states[NEWEST] == "refused" then return "profile_kept_older" end
  return nil
end

-- No profile plays or saves until one is created or loaded.
local function Drop()
  mySlot = nil
  SetProfileName("")
  InitPlayer()
  SetMoney(0)
end

-- What the current profile holds now, kept or not: put back when a new
-- profile cannot be kept. Nil when none plays.
local function Held()
  if GetProfileName() == "" or not mySlot then return nil end
  return { slot = mySlot, name = GetProfileName(), races = GetNumRacesPassed(), points = GetPoints(),
           mission = GetCurrentMission(), money = GetMoney(), car = CheckedCar({ GetCarInfo() }) }
end

-- The profile that played before goes on as it was: its slot's save names
-- it again (so that its saves go there), with the money, car and progress it
-- held. Without one, or when its save no longer names it, none plays.
local function PutBack(held)
  if not held then return Drop() end
  LoadGame(SlotFile(held.slot))
  if GetProfileName() ~= held.name then return Drop() end
  InitPlayer()
  SetPlayerName(CAR)
  SetCarInfo(unpack(held.car))
  CommitCarSettings()
  SetMoney(held.money)
  SetNumRacesPassed(held.races)
  SetPoints(held.points)
  SetCurrentMission(held.mission)
  mySlot = held.slot
end

local function Create()
  local name = Typed()
  if name == "" then return Message("profile_need_name") end
  -- A save the game cannot read is set aside and told before its slot is
  -- given to anyone.
  if CheckSaves() then return Message("profile_save_bad") end
  local names = Names()
  local free = nil
  for i = 1, 3 do
    if Folded(names[i]) == Folded(name) then return Message("profile_name_taken") end
    if names[i] == "" and not Unread(i) then free = free or i end
  end
  if not free then return Message("profile_full") end
  local before = Held()
  -- A name other than the current one leaves the current profile's slot.
  SetProfileName("")
  SetProfileName(name)
  SetNumRacesPassed(1)
  SetPoints(0)
  SetCurrentMission(1)
  Equip(nil)
  if not SaveGame() then
    -- No slot holds it: the profile that played goes on.
    PutBack(before)
    return Message("profile_not_created")
  end
  -- The slot the save was written to.
  mySlot = nil
  local saved = Names()
  for i = 1, 3 do
    if saved[i] == name then mySlot = i end
  end
  local kept = false
  if mySlot then
    stuck[mySlot] = not SetAsideOthers(mySlot)
    kept = Keep(mySlot)
  end
  SetEditBoxText(screen, "name", "")
  if not kept then
    -- It plays, and its car and money were not kept: said as a save that
    -- failed, where it can be read.
    Message("profile_not_saved")
    return false
  end
  Message("profile_created")
  return true
end

local function Load(n)
  if Names()[n] == "" then return end
  LoadGame(SlotFile(n))
  -- A save whose name reads but whose record does not is not loaded.
  if GetProfileName() ~= Names()[n] then
    Message("profile_save_unread")
    return false
  end
  local said = Equip(n)
  mySlot = n
  Keep(mySlot)
  if said then
    -- Said here, where it can be read: a waiting mission starts at the
    -- next choice.
    Message(said)
    return false
  end
  Message("profile_loaded")
  return true
end

local function Save()
  if GetProfileName() == "" or not mySlot then return Message("profile_choose") end
  local saved = SaveGame()
  if Keep(mySlot) and saved then
    Message("profile_saved")
  else
    Message("profile_not_saved")
  end
end

local function Delete(n)
  if Names()[n] == "" then return end
  if askDelete ~= n then
    askDelete = n
    return Message("profile_delete_ask")
  end
  askDelete = nil
  local name = Names()[n]
  local car = KeptFile(n)
  local folder = SaveFolder(n)
  -- The game empties the save, which frees the slot, and leaves the empty
  -- file: it goes too. Only then do the profile's other files go, so that a
  -- profile that stays keeps them.
  DeleteSave(SlotFile(n))
  if folder then os.remove(folder .. SlotFile(n)) end
  if Names()[n] ~= "" then return Message("profile_not_deleted") end
  stuck[n] = nil
  -- The current profile is gone, and its slot is free, whatever stays.
  if mySlot == n or name == GetProfileName() then Drop() end
  if not Forget(car, name) then return Message("profile_deleted_car_stays") end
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
      askDelete, typing, enterCreates = nil, false, false
      -- A name typed and not created when the screen was left is gone.
      SetEditBoxText(screen, "name", "")
      Message(nil)
      -- A save the game cannot read is told at once.
      local aside, stays = CheckSaves()
      if stays then
        Message("profile_save_unopened")
      elseif aside then
        Message("profile_save_bad")
      end
      toldSaves = aside or stays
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
      -- The shop bought or fitted something: kept at once, and the shop
      -- (named by the command) told whether it was.
      local kept = GetProfileName() ~= "" and Keep(mySlot)
      if a and a ~= "" then
        if kept then SendCommandByName(a, "car_kept", "1") else SendCommandByName(a, "car_kept", "0") end
      end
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
          -- The edit box takes no ® and ∏: they are added to its text here,
          -- within its length as any letter.
          SetEditBoxText(screen, "name", (GetEditBoxText(screen, "name") or "") .. string.char(code))
        else
          EditBoxProcessKey(screen, "name", code)
        end
        -- While a name is typed, Enter creates the profile: "create" is the
        -- first button. Enter itself comes as a key too.
        if code >= 32 or code == 8 then
          typing = true
          Focus()
        end
      elseif command == "need_profile" then
        startAfter = true
        -- What was told of the saves as the screen was shown stays.
        if not toldSaves then Message("profile_choose") end
      elseif command == "button" then
        Click()
        -- Enter's release presses the button highlighted then, which the
        -- pointer may have taken since the name was typed.
        if enterCreates then a = "create" end
        typing, enterCreates = false, false
        Press(a)
      elseif command == "menu_up" or command == "menu_down" or command == "menu_left" or command == "menu_right" then
        typing = false
        grid.Key(screen, command)
      elseif command == "mouse_button_over" or command == "mouse_button_out" then
        grid.Hover(command, a)
      elseif command == "standart_action" and a == "enter" then
        if b == "1" and typing and EditBoxTextLength(screen, "name") > 0 then
          enterCreates = true
          Focus()
        elseif b == "0" then
          -- A release that pressed no button (the pointer left every
          -- button) leaves nothing for a later click.
          released = true
        end
      elseif command == "standart_action" and a == "escape" and b == "1" then
        SendCommandByName("main", "show", "mainmenu")
      end
    end
  end
  -- The button an Enter's release presses is posted with it.
  if released then enterCreates, released = false, false end
  -- Whatever changed the money or the set-up (a purchase, a kill, a bonus
  -- picked up, a mission's pay), the file follows, whatever screen is shown;
  -- so does it in the last run the game's end gives every script.
  if mySlot and GetProfileName() ~= "" and Contents() ~= keptText then Keep(mySlot) end
  if screen then UpdateInterface(screen) end
  Update()
end
