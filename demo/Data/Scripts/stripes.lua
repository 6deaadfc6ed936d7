-- The letterbox of the cut-scenes: shown while a shot plays ("set_active"),
-- with the shot's caption ("set_text", a text key) and, in the top bar, the
-- HUD's message while it lasts ("message", " " for none): the HUD is not
-- drawn during the shots.
--
-- A shot that waits for a key goes on once a key has gone down while the
-- bars are shown: a key pressed during an earlier shot, or held through the
-- shots, lets it go as soon as its time is up, and a key pressed while it
-- waits lets it go at once, on the press. The script hears the presses of
-- the bound keys and of Escape, Enter, Backspace and the arrows as their
-- actions; any other key lets the shot go when it is released ("any_key").
--
-- The shot that waits for a key has no caption; the captioned shots post
-- theirs every frame. Once the shots have gone on without a caption for a
-- while, the bars say that a key goes on.

local HINT_AFTER = 2.5 -- seconds without a caption

local bars, pointer = nil, nil
local shown = false
local quiet = 0        -- seconds shown since the last caption
local hinted = false
local pressed = false  -- a key went down while the bars were shown
local held = {}        -- the actions whose keys are down, by name

-- The first level's caption "controls" names every key as it is bound, in
-- two lines in the order of "Actions.cfg": the throttle, the brake, the two
-- steering keys and fire; the two weapon keys, the slide, the camera and
-- the way back onto the road. A level that shows "controls2" alone gets the
-- second line.
local function KeyWord(key)
  if key == nil or key == "" or key == "undefined key" then return "нет клавиши" end
  if key == "Space" then return "пробел" end
  if key == "LShift" or key == "RShift" then return "Shift" end
  return key
end

local function ControlsCaption(which)
  local count, keys = GetActionNames()
  local second = KeyWord(keys[7]) .. " и " .. KeyWord(keys[8]) .. ": оружие, " .. KeyWord(keys[6]) ..
                 ": занос (не тормоз), " .. KeyWord(keys[9]) .. ": камера, " .. KeyWord(keys[10]) .. ": на дорогу"
  if which == "controls2" then return second end
  return KeyWord(keys[1]) .. ": газ, " .. KeyWord(keys[2]) .. ": тормоз, " .. KeyWord(keys[3]) ..
         " и " .. KeyWord(keys[4]) .. ": руль, " .. KeyWord(keys[5]) .. ": огонь^" .. second
end

local function Hint(on)
  if not bars or on == hinted then return end
  hinted = on
  if on then SetTextString(bars, "hint", "press_key") else SetText(bars, "hint", " ") end
end

-- A key's action went down ("1") or up: a press while the bars are shown
-- lets the waiting shot go.
local function Key(action, state)
  local down = (state == "1")
  held[action or ""] = down or nil
  if down and shown then pressed = true end
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a, b = GetCurrentParams(globalObject)
    if command == "key_action" or command == "standart_action" then
      Key(a, b)
    elseif command == "add_object" then
      pointer = a
      bars = StringToPointer(a)
      shown, quiet, hinted, pressed, held = false, 0, false, false, {}
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then bars, pointer, shown = nil, nil, false end
    elseif command == "set_active" then
      shown = (a == "true")
      quiet = 0
      -- A key still down when the shots start counts as pressed.
      pressed = shown and next(held) ~= nil
      Hint(false)
      if bars and not shown then
        SetText(bars, "caption", " ")
        SetText(bars, "message", " ")
      end
    elseif command == "set_text" and bars then
      if a == "controls" or a == "controls2" then
        SetText(bars, "caption", ControlsCaption(a))
      else
        SetTextString(bars, "caption", a)
      end
      quiet = 0
      Hint(false)
    elseif command == "message" and bars then
      SetText(bars, "message", a or " ")
    elseif command == "any_key" and shown then
      SetAnyKey()
    end
  end
  if shown then
    -- The level forgets the key at the end of each shot: it is told again
    -- every frame until the shots are over.
    if pressed then SetAnyKey() end
    if bars then
      quiet = quiet + GetDeltaTime()
      if quiet >= HINT_AFTER then Hint(true) end
      UpdateInterface(bars)
    end
  end
  Update()
end
