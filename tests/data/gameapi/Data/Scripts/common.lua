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

-- The numbers among the values rounded to `places` decimals, so that float
-- noise does not show (and -0 reads 0); other values pass unchanged.
function rounded(places, ...)
  local scale = 10 ^ places
  local out = {}
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    if type(v) == "number" then
      v = math.floor(v * scale + 0.5) / scale
      if v == 0 then v = 0 end
    end
    out[i] = v
  end
  return unpack(out, 1, select("#", ...))
end
