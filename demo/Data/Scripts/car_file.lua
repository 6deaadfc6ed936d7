-- The file the profile screen (profile.lua) keeps beside each slot's save.
-- A save holds the progress and the points, not the money nor the car's
-- set-up. Beside each slot's save ("save0.sav") they are kept in a file of
-- their own ("save0.car"): the profile's name, its money as it stands and
-- the eleven fields of its car's set-up. The file is written when a profile
-- is created, loaded or saved, and again in the frame after the money or the
-- set-up changes, whatever changed them and whatever screen is shown (a
-- purchase, a kill, a bonus, a mission's pay); a file that already holds
-- those very bytes is not written again. A loaded profile drives that set-up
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
-- one), and nothing is written over it until the profile is loaded again. A
-- file is replaced by a whole new one written beside it ("save0.car.new"),
-- which then takes the old one's place; a new file left whole is the newest
-- copy, and is read first. A file that holds the newest copy is never
-- opened for writing: a new file left whole takes the old one's place before
-- the next is written, and one left that cannot be taken (what is left of a
-- write that did not finish) is set aside under its own name
-- ("save0.car.new.bad"...); the screen then says that the newest copy could
-- not be read and the one before it was loaded. A new file that cannot be
-- written whole (the disk full, a size limit) is removed and the old one
-- stays.
--
-- A file that is a link stays the player's: the new file is written beside
-- the plain file it leads to and takes that one's place, and the link stays.
-- A link that leads nowhere, or to something that is no plain file, is told
-- and left as it is, and so is a link where the newest copy stands, which is
-- never taken nor written through: nothing is kept until it is gone.
--
-- A new profile never writes over the car files another profile left in its
-- slot: they are set aside first. A deleted profile takes its files with it,
-- and those set aside from them that name it; a file that names another
-- profile stays, and so does a copy set aside that names none that can be
-- read.

require("Data\\Scripts\\car_check.lua")

-- The money as the game stores it, a float.
local MAX_MONEY = 3.4028234663852886e38

-- The failures to open a file that mean it is not there: no such file, and
-- a path through something that is not a folder.
local NOT_THERE = { [2] = true, [20] = true }

-- Opens a file to read it: the file; or nil and "missing" when it is not
-- there, "unopened" when it is there (or may be) and does not open. The
-- profile screen reads the saves with it too.
function OpenToRead(path)
  local file, _, code = io.open(path, "rb")
  if file then return file end
  if NOT_THERE[code] then return nil, "missing" end
  return nil, "unopened"
end

-- Whether a file is there: true when it opens, false only when it is not
-- there, nil when it is there (or may be) but does not open.
function Exists(path)
  local file, why = OpenToRead(path)
  if file then
    file:close()
    return true
  end
  if why == "missing" then return false end
  return nil
end

-- Moves a file to another name; a file of that name is replaced only once
-- the move has succeeded. False when it stays where it was.
local function Move(from, to)
  return os.rename(from, to) ~= nil
end

-- Writes text into a new file at path, whole and closed; a file that
-- cannot be (the disk full, a size limit) is removed. True when written.
-- The profile screen keeps its choice with it too.
function WriteWhole(path, text)
  local file = io.open(path, "wb")
  if not file then return false end
  local done = file:write(text)
  local closed = file:close()
  if done and closed then return true end
  os.remove(path)
  return false
end

-- Moves a file the game could not take out of the way to the first free of
-- its set-aside names (the engine's SetAsideFile): a file set aside earlier
-- stays. The name it took, or nil when it stays where it was.
function SetAside(path)
  return (SetAsideFile(path))
end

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

-- What the file holds for the current profile.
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

-- The whole of a file that opens, or nil.
local function Bytes(path)
  local file = OpenToRead(path)
  if not file then return nil end
  local ok, bytes = pcall(function() return file:read("*a") end)
  file:close()
  if ok then return bytes end
  return nil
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
-- ending); a copy taken takes the place of the file at target (path when
-- none is given). False when one stops the writes or cannot be carried out.
-- A link where the newest copy stands stops them: it is not the game's.
local function Settle(path, step, profile, states, target)
  for _, file in ipairs(CAR_FILES) do
    if file.read == step then
      local at = path .. file.ending
      if file.ending == NEWEST then
        -- Nil for a link the engine told of already.
        local through = WriteTarget(at)
        if through ~= at then
          if through then
            io.stderr:write("kirvalest: " .. at .. " is a link where the newest copy of the car file stands: " ..
                            "it is left as it is, and the car file is not written\n")
          end
          return false
        end
      end
      local rule = file[states[file.ending] or ReadKept(at, profile)]
      if rule == "stop" then return false end
      if rule == "take" and not Move(at, target or path) then return false end
      if rule == "aside" and not SetAside(at) then return false end
    end
  end
  return true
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

  -- Writes the current profile's money and set-up beside slot n's save: a
  -- new file, whole and closed, then takes the old one's place (through a
  -- link, the place of the file it leads to, beside which it is written:
  -- the rules of the newest copy are carried out there too). True when
  -- the file holds them (a new file that cannot take the old one's place
  -- stays as the newest copy, which is read first; beside the plain file of
  -- a link, where a load does not read it, it is taken by the next write,
  -- and the file does not hold them till then). The new file is written
  -- only once the rules of the newest copy have been carried out: nothing is
  -- written where one stands. A new file that cannot be written whole or
  -- closed (the disk full, a size limit) is removed, and the old file stays.
  local function Write(n)
    local path = n and pathOf(n)
    if not path then return false end
    local text = Contents()
    keptText = text
    if stuck[n] then return false end
    local target = WriteTarget(path)
    if not target then return false end
    if not Settle(path, "write", GetProfileName(), {}, target) then return false end
    if target ~= path and not Settle(target, "write", GetProfileName(), {}) then return false end
    if Bytes(target) == text then return true end
    local new = target .. NEWEST
    if not WriteWhole(new, text) then return false end
    return Move(new, target) or target == path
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
  -- newest copy was refused and the file before it taken. The rules of the
  -- files read at a load are carried out here, those of the newest copy by
  -- the next write; nothing is written over a file that does not open.
  function cars.Load(n, profile)
    local path = pathOf(n)
    local kept, states = nil, {}
    if path then
      for _, file in ipairs(CAR_FILES) do
        local state, copy = ReadKept(path .. file.ending, profile)
        states[file.ending] = state
        kept = copy or kept
      end
    end
    local unopened, refused = false, false
    for _, state in pairs(states) do
      unopened = unopened or state == "unopened"
      refused = refused or state == "refused"
    end
    stuck[n] = unopened or not path or not Settle(path, "load", profile, states)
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
      for _, file in ipairs(CAR_FILES) do
        local at = path .. file.ending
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
    for _, file in ipairs(CAR_FILES) do
      local at = path .. file.ending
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
