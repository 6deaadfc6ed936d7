-- The one check of a car's set-up, shared by the profile screen (the file it
-- keeps beside a save, written and read) and the shop (what "auto" fits):
-- every item named is one the demo defines (or none), and the smart-bomb
-- count is a whole number the game can store.

-- The fields of GetCarInfo and SetCarInfo, in their order.
CAR_FIELDS = { "weapon1", "weapon2", "weapon3", "equipment1", "equipment2", "bumper", "engine", "armor",
               "super", "super_count", "mine" }
local SUPER = 9        -- the super weapon's field
local SUPER_COUNT = 10 -- its count, the field that is a number
-- The game stores the count as a 32-bit integer.
local MAX_COUNT = 2147483647

-- The fields as they pass (an item the demo does not define dropped, with
-- its count when it is the super weapon; a count beyond the bounds brought
-- within them), and whether any field had to change.
function CheckedCar(fields)
  local car, changed = {}, false
  for i = 1, table.getn(CAR_FIELDS) do
    local value = fields[i]
    if i == SUPER_COUNT then
      local count = tonumber(value)
      -- NaN fails every comparison.
      if not (count and count >= 0) then count = 0
      elseif count > MAX_COUNT then count = MAX_COUNT
      else count = math.floor(count) end
      changed = changed or count ~= tonumber(value)
      value = count
    else
      if type(value) ~= "string" then value, changed = "", true end
      if value ~= "" and not IsValidGameDataName(value) then value, changed = "", true end
    end
    car[i] = value
  end
  if car[SUPER] == "" and fields[SUPER] ~= "" and car[SUPER_COUNT] ~= 0 then
    car[SUPER_COUNT], changed = 0, true
  end
  return car, changed
end
