-- The file the profile screen (profile.lua) keeps beside each slot's save.
-- A save holds the progress and the points, not the money nor the car's
-- set-up. Beside each slot's save ("save0.sav") they are kept in a file of
-- their own ("save0.car"): the profile's name, its money as it stands and
-- the eleven fields of its car's set-up. The file is written when a profile
-- is created, loaded or saved, and again in the frame after the money or the
-- set-up changes, whatever changed them and whatever screen is shown (a
-- purchase, a kill, a bonus, a mission's pay). A loaded profile drives that set-up
-- with exactly that money; without the file it drives the starting set-up
-- with the starting money.
--
-- Only a file whose opening says that it is not there is missing. A file
-- that cannot be taken (cut short, damaged, empty, naming another profile,
-- or failing the checks, the car's in car_check.lua) is never written over:
-- it is set aside as "save0.car.bad" (or, where one stands already, as the
-- next free of "save0.car.bad1", "save0.car.bad2"...), the screen says that
-- the car and the money could not be read, and the profile goes on with the
-- starting set-up and money. A file that is there but does not open is left
-- as it is, the screen says so (and, when the other copy was loaded, which
-- one), and nothing is written over it until the profile is loaded again.
-- The file is written whole through the engine's one safe write
-- (WriteFileWhole): it holds either what it held or all of the new text,
-- and nothing is left beside it. A file that already reads as the profile's
-- money and set-up is not written, whatever ends its lines. The game owns
-- the file whole: lines added by hand are not kept when it is written; a
-- byte-order mark that starts it reads as nothing and is kept.
--
-- An older version of the game left a newest copy beside the file
-- ("save0.car.new") where it could not move it into the file's place. Such
-- a copy is read first as the profile is loaded; once the file is written,
-- a copy left beside it that reads whole is older than the file and goes,
-- one that cannot be taken is set aside under its own name
-- ("save0.car.new.bad"...), and one that does not open, or is a link, is
-- told and left as it is. It never keeps the file from being written.
--
-- A file that is a link stays the player's: the file it leads to is
-- written, and the link stays. A link that leads nowhere, or to something
-- that is no plain file, is told and left as it is.
--
-- A new profile never writes over the car files another profile left in its
-- slot: they are set aside first. A deleted profile takes its files with it,
-- and those set aside from them that name it; a file that names another
-- profile stays, and so does a copy set aside that names none that can be
-- read.

require("Data\\Scripts\\car_check.lua")
require("Data\\Scripts\\kept_file.lua")

-- The money as the game stores it, a float.
local MAX_MONEY = 3.4028234663852886e38

-- Removes a file; true when it is not there afterwards.
local function Remove(path)
  return os.remove(path) ~= nil or Exists(path) == false
end

-- The money as the file keeps it: within what the game stores, none for
-- a number that is not one.
local function CheckedMoney(money)
  money = tonumber(money)
  if not (money and money >= 0) then return 0, true end
  if money > MAX_MONEY then return MAX_MONEY, true end
  return money, false
end

-- The text of the file for a profile, its money and its car's set-up.
local function Rendered(profile, money, car)
  -- Seventeen digits give back the very number the game holds.
  local lines = { "profile=" .. profile, string.format("money=%.17g", money) }
  for i = 1, table.getn(CAR_FIELDS) do
    table.insert(lines, CAR_FIELDS[i] .. "=" .. tostring(car[i]))
  end
  return table.concat(lines, "\n") .. "\n"
end

-- What the file holds for the current profile.
local function Contents()
  return Rendered(GetProfileName(), (CheckedMoney(GetMoney())), CheckedCar({ GetCarInfo() }))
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
-- ("save0.car"): the file, and the newest copy an older version left.
local NEWEST = ".new"
local ENDINGS = { "", NEWEST }

-- Whether the file at path reads as exactly this text for the profile,
-- whatever ends its lines.
local function Holds(path, profile, text)
  local state, copy = ReadKept(path, profile)
  return state == "whole" and Rendered(profile, copy.money, copy.car) == text
end

-- The newest copies told already, by path: told once.
local toldNewest = {}

local function TellNewest(at, why)
  if toldNewest[at] then return end
  toldNewest[at] = true
  io.stderr:write("kirvalest: " .. at .. " " .. why .. ": it is left as it is\n")
end

-- The newest copy an older version left beside the car file at path, once
-- the file holds the profile's money and set-up as they stand: one that
-- reads whole is older, and goes; one that cannot be taken is set aside;
-- one that does not open, and a link (the player's), are told and left.
local function ClearNewest(path, profile)
  local at = path .. NEWEST
  local through = WriteTarget(at) -- nil for a link the engine told of
  if not through then return end
  if through ~= at then return TellNewest(at, "is a link where an old copy of the car file stands") end
  local state = ReadKept(at, profile)
  if state == "whole" then
    os.remove(at)
  elseif state == "refused" then
    if not SetAside(at) then TellNewest(at, "could not be set aside") end
  elseif state == "unopened" then
    TellNewest(at, "is an old copy of the car file that does not open")
  end
end

-- A run this long of free set-aside names ends the search for more: a file
-- is set aside at the first free name, so that only files removed by hand,
-- or those of other profiles left by a delete, leave gaps.
local ASIDE_GAP = 100

-- The car files of the slots, each at the path pathOf(n) gives for slot n
-- (nil when the slot has no folder).
function CarFiles(pathOf)
  local cars = {}
  -- The text last written for the current profile (or tried: a file that
  -- cannot be written is tried again at the next change, not every frame),
  -- and whether it is what the file holds.
  local keptText, written = nil, false
  -- The slots whose file does not open, or could not be taken nor set
  -- aside: it is left as it is, and nothing is written over it until the
  -- profile is loaded again.
  local stuck = {}

  -- Writes the current profile's money and set-up beside slot n's save,
  -- through the engine's one safe write (through a link, into the file it
  -- leads to). True when the file holds them; one that reads as them
  -- already is not written. A newest copy an older version left is dealt
  -- with once the file holds them.
  local function Write(n)
    local path = n and pathOf(n)
    if not path then return false end
    local text = Contents()
    keptText = text
    if stuck[n] then return false end
    local target = WriteTarget(path)
    if not target then return false end
    local profile = GetProfileName()
    if not (Holds(target, profile, text) or WriteFileWhole(path, MarkedAs(target, text))) then return false end
    ClearNewest(path, profile)
    if target ~= path then ClearNewest(target, profile) end
    return true
  end

  function cars.Keep(n)
    written = Write(n)
    return written
  end

  -- Keeps slot n's file when the money or the set-up changed since the last
  -- write (or the last one tried).
  function cars.Follow(n)
    if Contents() ~= keptText then cars.Keep(n) end
  end

  -- Whether the file holds the current profile's money and set-up as they
  -- stand; nothing tried yet counts as held.
  function cars.Held()
    return written or keptText == nil
  end

  -- What slot n's files keep for the profile of that name: the newest whole
  -- copy ({ money, car }), or nil; then what the screen says of them, if
  -- anything: "profile_kept_unopened" when one does not open and nothing was
  -- taken, "profile_kept_unopened_older" when the newest copy does not open
  -- and the one before it was taken, "profile_kept_unopened_newest" when the
  -- file does not open and the newest copy was taken, "profile_kept_bad" when
  -- a file was refused and nothing taken, "profile_kept_older" when the
  -- newest copy was refused and the file before it taken. A refused file is
  -- set aside here; nothing is written over a file that does not open until
  -- the profile is loaded again, while a newest copy that does not open
  -- keeps nothing from being written. A link where the newest copy stands
  -- is not read.
  function cars.Load(n, profile)
    local path = pathOf(n)
    local kept, states = nil, {}
    if path then
      for _, ending in ipairs(ENDINGS) do
        local at = path .. ending
        -- A link where the newest copy stands is the player's, and is not
        -- read; one that leads nowhere does not open.
        local through = ending == "" and at or WriteTarget(at)
        if through == at then
          local state, copy = ReadKept(at, profile)
          states[ending] = state
          kept = copy or kept
        elseif not through then
          states[ending] = "unopened"
        end
      end
      if states[NEWEST] == "refused" and not SetAside(path .. NEWEST) then
        TellNewest(path .. NEWEST, "could not be set aside")
      end
    end
    local unopened, refused = false, false
    for _, state in pairs(states) do
      unopened = unopened or state == "unopened"
      refused = refused or state == "refused"
    end
    stuck[n] = not path or states[""] == "unopened" or (states[""] == "refused" and not SetAside(path))
    if unopened and kept and states[NEWEST] == "unopened" then return kept, "profile_kept_unopened_older" end
    if unopened and kept then return kept, "profile_kept_unopened_newest" end
    if unopened then return kept, "profile_kept_unopened" end
    if refused and not kept then return kept, "profile_kept_bad" end
    if states[NEWEST] == "refused" then return kept, "profile_kept_older" end
    return kept, nil
  end

  -- Whether slot n's files are as the profile of that name left them: its
  -- car file reads whole for it and no newest copy stands beside it. Reads
  -- only: nothing is taken, set aside or written.
  function cars.Whole(n, profile)
    local path = pathOf(n)
    return path ~= nil and ReadKept(path, profile) == "whole" and Exists(path .. NEWEST) == false
  end

  -- A free slot's car files are another profile's (its save lost, or
  -- removed by hand): set aside before the new profile's are written. False
  -- when one stays in the way, which is then not written over until the
  -- profile is loaded again.
  function cars.SetAsideOthers(n)
    local path = pathOf(n)
    local clear = true
    if path then
      for _, ending in ipairs(ENDINGS) do
        local at = path .. ending
        if clear and Exists(at) ~= false and not SetAside(at) then clear = false end
      end
    end
    stuck[n] = not clear
    return clear
  end

  -- The car files at path and the copies set aside from them go with the
  -- profile of that name: a file that names another profile stays, and so
  -- does a copy set aside that names none that can be read. True when none
  -- of the profile's stays. Slot n is free again.
  function cars.Forget(n, path, profile)
    keptText, written, stuck[n] = nil, false, nil
    if not path then return true end
    local gone = true
    for _, ending in ipairs(ENDINGS) do
      local at = path .. ending
      local values = KeptValues(at)
      if not (values and values.profile and values.profile ~= profile) then gone = Remove(at) and gone end
      local number, free = 0, 0
      while free < ASIDE_GAP do
        local aside = SetAsideName(at, number)
        local values, why = KeptValues(aside)
        if why == "missing" then free = free + 1 else free = 0 end
        if values and values.profile == profile then gone = Remove(aside) and gone end
        number = number + 1
      end
    end
    return gone
  end

  return cars
end
