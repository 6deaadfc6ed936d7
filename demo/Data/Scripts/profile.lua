-- The profile screen. A name typed into the edit box and Enter (or
-- "create") start a new profile: the starting car and set-up, the starting
-- money, no progress, saved at once into the first free slot, which it then
-- keeps. A name of only blanks, a name that a slot already holds (the case
-- of its Latin and Cyrillic letters aside: "ìûøü" is "ÌÛØÜ") and a fourth
-- profile while the three slots are full are refused with a message; a
-- name is kept as it was typed. A slot's load button makes its profile the
-- current one; its delete button asks first and, pressed again, removes the
-- slot's save and the file beside it. The money and the car's set-up are
-- kept beside the save, in the file car_file.lua keeps. Main shows the screen
-- ("screen"), and sends it here when a mission is started without a profile
-- ("need_profile"): the mission then starts as soon as a profile is created
-- or loaded. The name box starts empty each time the screen is shown.
-- The profile created or loaded last is chosen again as the game starts,
-- when its save still names it and its car file reads whole for it (the
-- file "last_profile.txt" beside the saves keeps the choice).
--
-- A slot that names no profile while its save is there and not empty holds
-- a save the game cannot read: when the screen is shown it is set aside
-- ("save0.sav.bad", or the next free name) and told, before the slot is
-- given to anyone; one that does not open, or whose name reads here though
-- the game did not list it, is left as it is, shown as unreadable and given
-- to nobody. A save whose name reads but whose record does not is listed,
-- and not loaded. The screen names the file a save was set aside as.
--
-- "Çàãðóçèòü" and "–" on an empty slot say that the slot holds no profile;
-- on one whose save does not read, that the save does not read ("–": and
-- that it keeps its slot).
--
-- A message that something was created, saved or deleted is shown only
-- when its files were written; otherwise the screen says it could not be,
-- naming what was kept and what was not, and a profile that could not be
-- created leaves the one that played. A profile whose save is deleted while
-- a car file stays is gone, and the screen says that its car file stayed.
-- Shown while the current profile's money and car are not kept as they
-- stand, the screen says so. When the game closes with them not kept, that
-- is told on standard error.

local START_MONEY = 1500
local CAR = "gaz_old"

require("Data\\Scripts\\car_check.lua")
require("Data\\Scripts\\car_file.lua")
require("Data\\Scripts\\number_text.lua")
require("Data\\Scripts\\menu_grid.lua")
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

local cars = CarFiles(KeptFile)

-- The profile chosen last: its slot (1 to 3, the slot of "save0.sav" is
-- 1) and name, kept beside the saves when a profile is created or loaded,
-- and chosen again as the game starts. A choice that cannot be written is
-- told on standard error, and the file that named the choice before it
-- goes, so that no profile but the one the player chose last is chosen at
-- a start. A file the player made read-only (or one whose owner this run
-- may not keep) is theirs and stays as it is, and so does one that can be
-- neither written nor removed: the screen then says which profile the next
-- start chooses. A byte-order mark that starts the file reads as nothing
-- and is kept.
local LAST_FILE = "last_profile.txt"

-- The file where it stands, in whichever of the saves' folders; else where
-- slot n's save is (nil without either).
local function LastFile(n)
  for i = 1, table.getn(SAVE_FOLDERS) do
    if Exists(SAVE_FOLDERS[i] .. LAST_FILE) ~= false then return SAVE_FOLDERS[i] .. LAST_FILE end
  end
  local folder = n and SaveFolder(n)
  return folder and folder .. LAST_FILE
end

-- The slot and the name the file keeps, or nil; then, when there is none,
-- why: "missing" when no file is there, "unopened" when one is there and
-- does not open, "unread" when it names no slot and profile.
local function ReadLast()
  local path = LastFile(nil)
  if not path then return nil, nil, "missing" end
  local values, why = KeptValues(path)
  if not values then return nil, nil, why end
  local n = tonumber(values.slot)
  if not (n and (n == 1 or n == 2 or n == 3) and values.profile and values.profile ~= "") then
    return nil, nil, "unread"
  end
  return n, values.profile
end

-- The errors of a write refused for the file itself, which is then the
-- player's to keep as it is: no permission (read-only), and an owner this
-- run may not give a new copy.
local REFUSED = { [1] = true, [13] = true }

-- No choice is kept: the file goes, unless it is a link (the player's),
-- does not open, or is one the player made read-only.
local function ForgetLast()
  local path = LastFile(nil)
  if not (path and WriteTarget(path) == path and Exists(path)) then return end
  local file, _, code = io.open(path, "r+")
  if file then file:close() elseif REFUSED[code] then return end
  os.remove(path)
end

-- Keeps the current profile as the one chosen last, through the engine's
-- one safe write (through a link, into the file it leads to); a file that
-- names it already, whatever ends its lines, is not written. True when the
-- file names it; otherwise false and the name of the profile the next start
-- chooses, when the file still names one.
local function KeepLast()
  local path = LastFile(mySlot)
  local n, name = ReadLast()
  if n == mySlot and name == GetProfileName() then return true end
  local text = string.format("slot=%d\nprofile=%s\n", mySlot or 0, GetProfileName())
  local written, _, code = nil, nil, nil
  if path then written, _, code = WriteFileWhole(path, MarkedAs(path, text)) end
  if written then return true end
  -- The profile the file names is chosen at the next start only while its
  -- save names it.
  if n and Names()[n] ~= name then n = nil end
  if REFUSED[code] then
    if n then
      io.stderr:write("kirvalest: " .. path .. " could not be written: it is left as it is, and the next start " ..
                      "chooses the profile it names, " .. name .. "\n")
      return false, name
    end
  else
    ForgetLast()
  end
  n, name = ReadLast()
  if n and Names()[n] ~= name then n = nil end
  if n then
    io.stderr:write("kirvalest: " .. (path or LAST_FILE) .. " could be neither written nor removed: " ..
                    "the next start chooses the profile it names, " .. name .. "\n")
    return false, name
  end
  io.stderr:write("kirvalest: " .. (path or LAST_FILE) .. " could not be written: " ..
                  "the profile chosen is not chosen again at the next start\n")
  return false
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

-- A slot that names no profile while its save is there and not empty holds
-- a save the game cannot read: once read here and found to name no profile,
-- it is set aside ("save0.sav.bad"), so that the slot can be given without
-- writing over it. The names the saves set aside took ("save0.sav.bad1"),
-- or nil when none was; then whether one stays that was not read or cannot
-- be moved: its slot is given to nobody.
local function CheckSaves()
  local names, aside, stays = Names(), nil, false
  for n = 1, 3 do
    local folder = names[n] == "" and SaveFolder(n)
    if folder then
      local path = folder .. SlotFile(n)
      if Unread(n) then
        stays = true
      elseif not Empty(path) then
        local took = SetAside(path)
        if took then aside = (aside and aside .. ", " or "") .. took else stays = true end
      end
    end
  end
  return aside, stays
end

-- The message shown, until the next character typed clears it, and under
-- it the file it names, if any.
local shownMessage = nil

local function Message(key, file)
  shownMessage = key
  if key then SetTextString(screen, "message", key) else SetText(screen, "message", " ") end
  SetText(screen, "message_file", file or " ")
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
-- starting ones. Then what the screen says of slot n's files, if anything
-- (the car files' Load).
local function Equip(n)
  InitPlayer()
  SetPlayerName(CAR)
  local kept, said = nil, nil
  if n then kept, said = cars.Load(n, GetProfileName()) end
  if kept then
    SetCarInfo(unpack(kept.car))
    CommitCarSettings()
    SetMoney(kept.money)
  else
    SetMoney(START_MONEY)
  end
  return said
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
  local aside = CheckSaves()
  if aside then return Message("profile_save_bad", aside) end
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
  local kept, lastStays = false, nil
  if mySlot then
    cars.SetAsideOthers(mySlot)
    kept = cars.Keep(mySlot)
    lastStays = ({ KeepLast() })[2]
  end
  SetEditBoxText(screen, "name", "")
  if not kept then
    -- Its save names it and it plays, and its car and money were not kept:
    -- said where it can be read.
    Message("profile_created_car_not_kept")
    return false
  end
  if lastStays then
    -- The next start chooses another: said where it can be read.
    Message("profile_last_stays", lastStays)
    return false
  end
  Message("profile_created")
  return true
end

local function Load(n)
  if Names()[n] == "" then
    if Unread(n) then return Message("profile_save_unread") end
    return Message("profile_slot_empty")
  end
  LoadGame(SlotFile(n))
  -- A save whose name reads but whose record does not is not loaded.
  if GetProfileName() ~= Names()[n] then
    Message("profile_save_unread")
    return false
  end
  local said = Equip(n)
  mySlot = n
  cars.Keep(mySlot)
  local _, lastStays = KeepLast()
  if said or lastStays then
    -- Said here, where it can be read: a waiting mission starts at the
    -- next choice. The next start chooses another profile when the choice
    -- could not be kept.
    if said then Message(said) else Message("profile_last_stays", lastStays) end
    return false
  end
  Message("profile_loaded")
  return true
end

local function Save()
  if GetProfileName() == "" or not mySlot then return Message("profile_choose") end
  local saved = SaveGame()
  local kept = cars.Keep(mySlot)
  if saved and kept then
    Message("profile_saved")
  elseif saved then
    Message("profile_saved_car_not_kept")
  elseif kept then
    Message("profile_car_kept_only")
  else
    Message("profile_not_saved")
  end
end

local function Delete(n)
  if Names()[n] == "" then
    if Unread(n) then return Message("profile_save_unopened") end
    return Message("profile_slot_empty_delete")
  end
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
  -- The current profile is gone, and its slot is free, whatever stays.
  if mySlot == n or name == GetProfileName() then
    Drop()
    ForgetLast()
  end
  if not cars.Forget(n, car, name) then return Message("profile_deleted_car_stays") end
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

-- The profile chosen last plays again, with its save and its car file as
-- they were; none does when either is gone, set aside, or not as it left
-- them (nothing is set aside nor written here: loaded by hand, the profile
-- is told what became of its files).
local function ChooseLast()
  local n, name, why = ReadLast()
  if why == "unopened" or why == "unread" then
    -- Told once, as the game starts; the file is left as it is.
    io.stderr:write("kirvalest: " .. LastFile(nil) .. " could not be read" ..
                    (why == "unread" and " as a slot and a profile" or "") ..
                    ": no profile is chosen; it is left as it is\n")
  end
  if not n or Names()[n] ~= name or not cars.Whole(n, name) then return end
  LoadGame(SlotFile(n))
  if GetProfileName() ~= name then return Drop() end
  Equip(n)
  mySlot = n
end

ChooseLast()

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
        Message("profile_save_bad", aside)
      elseif mySlot and GetProfileName() ~= "" and not cars.Held() then
        -- The money and the car shown are not what the file keeps.
        Message("profile_car_not_kept")
      end
      toldSaves = aside ~= nil or stays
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
      local kept = GetProfileName() ~= "" and cars.Keep(mySlot)
      if a and a ~= "" then
        if kept then SendCommandByName(a, "car_kept", "1") else SendCommandByName(a, "car_kept", "0") end
      end
    elseif command == "release_all" then
      -- The game closes: the money and the car are kept as they stand, or
      -- the player is told that they were not.
      if mySlot and GetProfileName() ~= "" and not cars.Keep(mySlot) then
        io.stderr:write("kirvalest: " .. (KeptFile(mySlot) or "the car file") ..
                        " could not be written: the money and the car of this run are not kept\n")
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
          -- The edit box takes no ¨ and ¸: they are added to its text here,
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
  if mySlot and GetProfileName() ~= "" then cars.Follow(mySlot) end
  if current then grid.Rest(screen) end
  if screen then UpdateInterface(screen) end
  Update()
end
