-- The letterbox of the cut-scenes: shown while a shot plays ("set_active"),
-- with the shot's caption ("set_text", a text key). A key released during
-- a shot that waits for one lets the shot go on.
--
-- The shot that waits for a key has no caption; the captioned shots post
-- theirs every frame. Once the shots have gone on without a caption for a
-- while, the bars say that a key goes on.

local HINT_AFTER = 2.5 -- seconds without a caption

local bars, pointer = nil, nil
local shown = false
local quiet = 0        -- seconds shown since the last caption
local hinted = false

-- The first level's captions "controls" and "controls2" name the keys as
-- they are bound, in the order of "Actions.cfg": the throttle, the brake,
-- the two steering keys and fire; the slide and the two weapon keys.
local function KeyWord(key)
  if key == nil or key == "" or key == "undefined key" then return "нет клавиши" end
  if key == "Space" then return "пробел" end
  if key == "LShift" or key == "RShift" then return "Shift" end
  return key
end

local function ControlsCaption(which)
  local count, keys = GetActionNames()
  if which == "controls2" then
    return KeyWord(keys[7]) .. " и " .. KeyWord(keys[8]) .. ": оружие, " .. KeyWord(keys[6]) ..
           ": занос (не тормоз)"
  end
  return KeyWord(keys[1]) .. ": газ, " .. KeyWord(keys[2]) .. ": тормоз, " .. KeyWord(keys[3]) ..
         " и " .. KeyWord(keys[4]) .. ": руль, " .. KeyWord(keys[5]) .. ": огонь"
end

local function Hint(on)
  if on == hinted then return end
  hinted = on
  if on then SetTextString(bars, "hint", "press_key") else SetText(bars, "hint", " ") end
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a = GetCurrentParams(globalObject)
    if command == "add_object" then
      pointer = a
      bars = StringToPointer(a)
      shown, quiet, hinted = false, 0, false
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then bars, pointer, shown = nil, nil, false end
    elseif bars then
      if command == "set_active" then
        shown = (a == "true")
        quiet = 0
        Hint(false)
        if not shown then SetText(bars, "caption", " ") end
      elseif command == "set_text" then
        if a == "controls" or a == "controls2" then
          SetText(bars, "caption", ControlsCaption(a))
        else
          SetTextString(bars, "caption", a)
        end
        quiet = 0
        Hint(false)
      elseif command == "any_key" and shown then
        SetAnyKey()
      end
    end
  end
  if bars and shown then
    quiet = quiet + GetDeltaTime()
    if quiet >= HINT_AFTER then Hint(true) end
    UpdateInterface(bars)
  end
  Update()
end
