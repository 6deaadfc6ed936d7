-- Shared by the family scripts: note(name, ...) appends "name=r1,r2,..." to
-- log; tables are written as {e1,e2,...}, objects as "obj" or "null".
log = {}

local function show(value)
  if type(value) == "table" then
    local parts = {}
    for i = 1, table.getn(value) do parts[i] = show(value[i]) end
    return "{" .. table.concat(parts, ",") .. "}"
  elseif type(value) == "userdata" then
    if PointerToString(value) == "0" then return "null" end
    return "obj"
  end
  return tostring(value)
end

function note(name, ...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = show((select(i, ...))) end
  table.insert(log, name .. "=" .. table.concat(parts, ","))
end
