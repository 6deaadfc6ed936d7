-- The letterbox of the cut-scenes: shown while a shot plays ("set_active"),
-- with the shot's caption ("set_text", a text key) and, in the top bar, the
-- HUD's message while it lasts ("message", " " for none): the HUD is not
-- drawn during the shots.
--
-- A shot that waits for a key goes on once a key has gone down while the
-- bars are shown: a key pressed during an earlier shot, or held through the
-- shots, lets it go once its time is up and the world has run to where it
-- would stand still for a key (see below), and a key pressed while it waits
-- lets it go at once, on the press. The script hears a press as the
-- key's action (the bound keys, the right and middle mouse buttons, Escape,
-- Enter, Backspace, Left and Right), as a menu step (the arrows) or as the
-- character it types (letters, digits, signs, the space bar, Tab); a key
-- that does none of these (F1, Ctrl, Alt, Insert) lets the shot go when it
-- is released ("any_key"). The left mouse button has no action of its own:
-- while the bars are shown a clear button over the whole screen takes its
-- click, which lets the shot go on its release. Keys are counted as held
-- from the bars' coming to the end of the shots, when they are forgotten
-- as the car's controls are reset: a key whose release was never told
-- counts for one run of shots at most.
--
-- The shot that waits for a key has no caption; the captioned shots post
-- theirs every frame. Once the shots have gone on without a caption for a
-- while, the bars say that a key goes on. The caption and those words stand
-- in the middle of the screen, each of the caption's lines in the middle.
--
-- While the shot waits, the world holds still: the fighters stay where they
-- are, and play (the fight with it) begins with the key. The level tells no
-- script when a shot's time is up, so the bars count the level's clock
-- (a frame counts a tenth of a second at most, as the shots count it) from
-- the last caption: the opening's waiting shot comes after two shots of a
-- second without one, and its own two seconds are up within WAIT_AFTER.
-- From then until a key goes down, each frame's time is cleared for the
-- level and all that runs after the bars; a key pressed before then lets
-- the shot go then, so where the fighters stand as play begins does not
-- hang on when the player pressed it. Should shots without a caption
-- ever run longer, their picture only holds until a key lets them go on,
-- as the hint says; a key pressed before the wait holds nothing.

local HINT_AFTER = 2.5 -- seconds without a caption
local WAIT_AFTER = 4.5 -- seconds of the level's clock without a caption

local bars, pointer = nil, nil
local shown = false
local quiet = 0        -- seconds shown since the last caption
local waited = 0       -- the level's clock since then
local hinted = false
local pressed = false  -- a key went down while the bars were shown
local held = {}        -- the actions whose keys are down, by name

-- The first level's caption "controls" names every key as it is bound to
-- its action, in two lines: the throttle, the brake, the two steering keys
-- and fire; the two weapon keys, the slide, the camera and the way back
-- onto the road. A level that shows "controls2" alone gets the second line.
local function KeyWord(key)
  if key == nil or key == "" or key == "undefined key" then return "нет клавиши" end
  if key == "Space" then return "пробел" end
  if key == "LShift" or key == "RShift" then return "Shift" end
  return key
end

-- Each action's key by the action's name, whatever else the file binds.
local function KeysByAction()
  local _, keys = GetActionNames()
  local names = GetActionList()
  local byName = {}
  for i = 1, table.getn(names) do
    if byName[names[i]] == nil then byName[names[i]] = keys[i] or "" end
  end
  return byName
end

local function ControlsCaption(which)
  local keys = KeysByAction()
  local second = KeyWord(keys.next_weapon) .. " и " .. KeyWord(keys.prev_weapon) .. ": оружие, " ..
                 KeyWord(keys.brake) .. ": занос (не тормоз), " .. KeyWord(keys.camera) .. ": камера, " ..
                 KeyWord(keys.respawn) .. ": на дорогу"
  if which == "controls2" then return second end
  return KeyWord(keys.forward) .. ": газ, " .. KeyWord(keys.back) .. ": тормоз, " .. KeyWord(keys.left) ..
         " и " .. KeyWord(keys.right) .. ": руль, " .. KeyWord(keys.fire) .. ": огонь^" .. second
end

-- The game lays a text out from its left end; the letterbox measures its
-- texts as the game draws them in the "hud" font to put them in the
-- middle. Each letter moves the next one on by its width (the font's
-- letter line) less the font's padding and half its spacing (its line in
-- fonts.dat); the last letter's cell is its whole width. Widths are in
-- layout units, 1024 to the screen's width. A caption given by its key is
-- measured in the string table's text. Without the font the texts stay
-- where the layout puts them.
local widths, step, texts = nil, nil, nil

local function FileLines(path)
  local file = io.open(path, "rb")
  if not file then return nil end
  local lines = {}
  for line in file:lines() do table.insert(lines, (string.gsub(line, "\r$", ""))) end
  file:close()
  return lines
end

local function ReadFontAndTexts()
  widths, step, texts = {}, 0, {}
  local pad, spacing = 2, 0
  for _, line in ipairs(FileLines("Data/Fonts/fonts.dat") or {}) do
    local _, _, name, a, _, b = string.find(line, "^([^\t]*)\t?([^\t]*)\t?([^\t]*)\t?([^\t]*)")
    if name == "hud" then pad, spacing = tonumber(a) or 2, tonumber(b) or 0 end
  end
  step = pad + spacing / 2
  local font = FileLines("Data/Fonts/hud.fnt") or {}
  for i = 5, math.min(table.getn(font), 164) do
    local _, _, letter, width = string.find(font[i], "^([^\t]*)\t?([^\t]*)")
    local code = 0
    if letter == "space" then code = 32 elseif letter ~= "" then code = string.byte(letter) end
    widths[code] = (tonumber(width) or 0) + spacing + pad
  end
  if next(widths) == nil then widths = nil end
  for _, line in ipairs(FileLines("Data/strings.txt") or {}) do
    local _, _, key, text = string.find(line, "^([^~]*)~([^~]*)")
    if key then texts[key] = text end
  end
end

-- The width of one line of text, in layout units.
local function Width(line)
  local width = 0
  for i = 1, string.len(line) do
    local cell = widths[string.byte(line, i)] or 0
    if i < string.len(line) then width = width + cell - step else width = width + cell end
  end
  return width
end

-- Where a text stands in the middle of the screen's width, in pixels, and
-- the text with each of its lines ("^" between them) brought in by as many
-- blanks as put it nearest the middle of the longest.
local function Middle(text)
  local lines, longest = {}, 0
  for line in string.gfind(text .. "^", "([^^]*)%^") do
    table.insert(lines, line)
    longest = math.max(longest, Width(line))
  end
  local blank = (widths[32] or 0) - step
  if blank > 0 then
    for i = 1, table.getn(lines) do
      lines[i] = string.rep(" ", math.floor((longest - Width(lines[i])) / blank / 2 + 0.5)) .. lines[i]
    end
  end
  local screen = GetCurrentResolution()
  if not (screen and screen > 0) then screen = 640 end
  return (screen - longest * screen / 1024) / 2, table.concat(lines, "^")
end

local showing = {} -- what each text of the bars shows, a text or a key

-- Shows a text in the bars, in the middle of the screen: one given, or one
-- of the string table by its key. The same text again changes nothing.
local function Show(element, text, key)
  if showing[element] == (key or text) then return end
  showing[element] = key or text
  if step == nil then ReadFontAndTexts() end
  if key then text = texts[key] or "" end
  local x, lines = nil, text
  if widths then x, lines = Middle(text) end
  if key and lines == text then SetTextString(bars, element, key) else SetText(bars, element, lines) end
  if x then
    local _, y = GetTextPosition(bars, element)
    SetTextPosition(bars, element, x, y)
  end
end

local function Clear(element)
  showing[element] = nil
  SetText(bars, element, " ")
end

local function Hint(on)
  if not bars or on == hinted then return end
  hinted = on
  if on then Show("hint", nil, "press_key") else Clear("hint") end
end

-- A key went down: while the bars are shown that lets the waiting shot go.
local function Pressed()
  if shown then pressed = true end
end

-- A key's action went down or up: the keys say "1" when they go down, the
-- mouse buttons "0".
local function Key(action, state)
  local down = (state == "1")
  if action == "mouse1" or action == "mouse2" then down = (state == "0") end
  held[action or ""] = down or nil
  if down then Pressed() end
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a, b = GetCurrentParams(globalObject)
    -- A caption, drawn or not, starts the count to the wait again.
    if command == "set_text" then waited = 0 end
    if command == "key_action" or command == "standart_action" then
      Key(a, b)
    elseif command == "key" or command == "any_key" or command == "menu_up" or command == "menu_down" or
           command == "menu_left" or command == "menu_right" or command == "button" then
      -- A character typed or a menu step, on the key's press; any other key
      -- on its release; the left button's click on the clear button.
      Pressed()
    elseif command == "add_object" then
      pointer = a
      bars = StringToPointer(a)
      shown, quiet, waited, hinted, pressed, held, showing = false, 0, 0, false, false, {}, {}
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then bars, pointer, shown = nil, nil, false end
    elseif command == "set_active" then
      shown = (a == "true")
      quiet, waited = 0, 0
      -- A key still down when the shots start counts as pressed.
      pressed = shown and next(held) ~= nil
      -- The shots are over: the keys are counted afresh.
      if not shown then held = {} end
      Hint(false)
      if bars then
        -- The clear button is there while the bars are, highlighted to take
        -- the left button's click wherever the pointer stands; hidden, it
        -- keeps no highlight, and no click reaches it.
        if not shown then DeselectCurrentButton(bars) end
        SetWindowVisible(bars, "go_on", shown)
        if shown then IMenuRight() end
      end
      if bars and not shown then
        Clear("caption")
        Clear("message")
      end
    elseif command == "set_text" and bars then
      if a == "controls" or a == "controls2" then
        Show("caption", ControlsCaption(a))
      else
        Show("caption", nil, a)
      end
      quiet = 0
      Hint(false)
    elseif command == "message" and bars then
      if a and a ~= "" and a ~= " " then Show("message", a) else Clear("message") end
    end
  end
  if shown then
    -- Once the world has run WAIT_AFTER without a caption, a key pressed
    -- lets the waiting shot go; till one is, the world holds still. A key
    -- pressed sooner holds until then, so play begins with the world where
    -- it stands for a key. The level forgets the key at the end of each
    -- shot: it is told again every frame until the shots are over.
    local dt = GetDeltaTime()
    waited = waited + math.min(dt, 0.1)
    if waited >= WAIT_AFTER then
      if pressed then SetAnyKey() else ClearTimer() end
    end
    if bars then
      quiet = quiet + dt
      if quiet >= HINT_AFTER then Hint(true) end
      UpdateInterface(bars)
    end
  end
  Update()
end
