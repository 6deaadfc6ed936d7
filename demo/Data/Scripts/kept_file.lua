-- Reading the files the demo's scripts keep for the player (the car files,
-- the saves as the profile screen looks at them, the profile chosen last).
-- They are written through the engine's one safe write, WriteFileWhole.

-- The failures to open a file that mean it is not there: no such file, and
-- a path through something that is not a folder.
local NOT_THERE = { [2] = true, [20] = true }

-- Opens a file to read it: the file; or nil and "missing" when it is not
-- there, "unopened" when it is there (or may be) and does not open.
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

-- Moves a file the game could not take out of the way to the first free of
-- its set-aside names (the engine's SetAsideFile): a file set aside earlier
-- stays. The name it took, or nil when it stays where it was.
function SetAside(path)
  return (SetAsideFile(path))
end

-- The UTF-8 byte-order mark an editor may put before a text: a kept file
-- that starts with it reads as without it.
BYTE_ORDER_MARK = "\239\187\191"

-- The text as it is written over the file at path: with the byte-order mark
-- when the file there starts with one, so that a rewrite keeps it as the
-- player had it.
function MarkedAs(path, text)
  local file = OpenToRead(path)
  if not file then return text end
  local head = file:read(3)
  file:close()
  if head == BYTE_ORDER_MARK then return BYTE_ORDER_MARK .. text end
  return text
end

-- The "key=value" lines of a kept file, by key, whatever ends its lines and
-- whether a byte-order mark starts it or not; or nil and why not
-- ("missing", "unopened": one that opens and cannot be read too).
function KeptValues(path)
  local file, why = OpenToRead(path)
  if not file then return nil, why end
  local values = {}
  local read = pcall(function()
    local first = true
    for line in file:lines() do
      if first and string.sub(line, 1, 3) == BYTE_ORDER_MARK then line = string.sub(line, 4) end
      first = false
      local _, _, key, value = string.find(line, "^([%w_]+)=(.*)$")
      if key then values[key] = (string.gsub(value, "\r$", "")) end
    end
  end)
  file:close()
  if not read then return nil, "unopened" end
  return values
end
