-- The options screen (volumes, mouse, difficulty, the screen's size) and the
-- key bindings screen. Main shows them ("screen"). Motion blur has no row:
-- the launcher's "Размытие движения" sets it and keeps it.

local current, screen, pointer = nil, nil, nil
local assigning = nil -- the row waiting for a key
-- Set by a key bound in this pass: Enter, let go, posts "key_assign" and
-- then releases the highlighted button, which must not ask for a key again.
local assigned = false
local warning = " "   -- what the last binding took from another action

-- The game's actions, a row each, with the label a row shows when the
-- bindings have no line for its action (Data\Scripts\actions.lua). Whatever
-- else "Actions.cfg" binds is not listed: the mouse's fire (a button the
-- screen does not bind) and any action the game does not have, which the
-- input task tells as the game starts; the file keeps their lines.
require("Data\\Scripts\\actions.lua")
local actions, labels = GameActions.listed, GameActions.labels

require("Data\\Scripts\\menu_grid.lua")

-- The buttons as each screen lays them out: a row for each setting, its
-- minus then its plus; the key bindings in one column.
local grids = {
  options = MenuGrid({ { "sound_minus", "sound_plus" }, { "music_minus", "music_plus" },
                       { "mouse_minus", "mouse_plus" }, { "difficulty_minus", "difficulty" },
                       { "controls", "back" } }),
  controls = MenuGrid({ { "bind1" }, { "bind2" }, { "bind3" }, { "bind4" }, { "bind5" }, { "bind6" },
                        { "bind7" }, { "bind8" }, { "bind9" }, { "bind10" }, { "back" } }),
}

local function Click() PlaySpecialSound("click") end

-- The button that opened the key bindings screen, by the screen it is on:
-- lit again when the player comes back; the first button otherwise.
local opened = {}

local function Focus()
  grids[current].FocusOn(screen, opened[current])
  opened[current] = nil
end

local function Clamp(v, low, high)
  if v < low then return low elseif v > high then return high end
  return v
end

-- A setting a button steps by a tenth, from the tenth the screen shows and
-- kept on the tenths: a setting holds a float, in which a tenth is not
-- exact, so steps summed would drift off them (up and down once from 0
-- would leave 1.49012e-09 in config.cfg).
local function Step(value, tenths, low, high)
  return Clamp((math.floor(value * 10 + 0.5) + tenths) / 10, low, high)
end

local function ShowOptions()
  SetText(screen, "sound_value", string.format("%.1f", GetSoundVolume()))
  SetText(screen, "music_value", string.format("%.1f", GetMusicVolume()))
  -- The pointer's pace: the setting adds to the normal pace, shown as 100%.
  SetText(screen, "mouse_value", string.format("%d%%", math.floor((GetMouse() + 1) * 100 + 0.5)))
  if GetDifficulty() then
    SetTextString(screen, "difficulty_value", "options_hard")
  else
    SetTextString(screen, "difficulty_value", "options_normal")
  end
  -- The size of the screen the picture fills, its width by its height. Full
  -- screen on a desktop of another size, the picture keeps the size
  -- config.cfg gives it and the screen stretches it: that size is said
  -- under it.
  local width, height = GetCurrentResolution()
  local shownWidth, shownHeight = GetDisplaySize()
  width, height = width or 0, height or 0
  shownWidth, shownHeight = shownWidth or width, shownHeight or height
  if shownWidth == width and shownHeight == height then
    SetText(screen, "resolution_value", string.format("%d x %d", width, height))
  else
    SetText(screen, "resolution_value", string.format("%d x %d, весь экран^растянута картинка %d x %d",
                                                      shownWidth, shownHeight, width, height))
  end
end

-- A key text that names no key: the action has none.
local function Unbound(key)
  return key == nil or key == "" or key == "undefined key"
end

-- The bindings in the file's order: each one's action, key and label.
local function Bindings()
  local _, keys, texts = GetActionNames()
  local names = GetActionList()
  local list = {}
  for i = 1, table.getn(names) do
    list[i] = { action = names[i], key = keys[i], label = texts[i] }
  end
  return list
end

-- The binding of an action, nil when the file has none.
local function BindingOf(action)
  local list = Bindings()
  for i = 1, table.getn(list) do
    if list[i].action == action then return list[i] end
  end
end

local function ShowControls()
  for i = 1, table.getn(actions) do
    local binding = BindingOf(actions[i])
    if binding and binding.label and binding.label ~= "" then
      SetText(screen, "act" .. i, binding.label)
    else
      SetText(screen, "act" .. i, labels[i])
    end
    if assigning == i then
      SetTextString(screen, "key" .. i, "controls_press")
    elseif not binding or Unbound(binding.key) then
      SetTextString(screen, "key" .. i, "controls_none")
    else
      SetText(screen, "key" .. i, binding.key)
    end
  end
  SetText(screen, "warning", warning)
end

-- Binds the key to the row's action. The input layer takes the key from
-- the first action, in the file's order, that holds it: when that is
-- another action, the warning names it.
local function Bind(row, key)
  local list = Bindings()
  warning = " "
  for i = 1, table.getn(list) do
    if list[i].key == key then
      if list[i].action ~= actions[row] then
        warning = "Клавиша " .. key .. " снята с действия \"" .. (list[i].label or "") .. "\""
      end
      break
    end
  end
  SetAction(actions[row], key, false)
  -- A binding the file cannot take plays on until the game closes: said on
  -- a line of its own.
  if not UpdateActions() then
    local notKept = "Не сохранено: действует до выхода из игры"
    if warning == " " then warning = notKept else warning = warning .. "^" .. notKept end
  end
end

local optionButtons = {
  sound_minus = function() SetSoundVolume(Step(GetSoundVolume(), -1, 0, 1)) end,
  sound_plus = function() SetSoundVolume(Step(GetSoundVolume(), 1, 0, 1)) end,
  music_minus = function() SetMusicVolume(Step(GetMusicVolume(), -1, 0, 1)) end,
  music_plus = function() SetMusicVolume(Step(GetMusicVolume(), 1, 0, 1)) end,
  mouse_minus = function() SetMouse(Step(GetMouse(), -1, 0, 2)) end,
  mouse_plus = function() SetMouse(Step(GetMouse(), 1, 0, 2)) end,
  difficulty_minus = function() SetDifficulty(0) end,
  difficulty = function() SetDifficulty(1) end,
  controls = function()
    opened.options = "controls"
    SendCommandByName("main", "show", "controls")
  end,
  back = function() SendCommandByName("main", "show", "mainmenu") end,
}

local function Back()
  if current == "controls" then
    SendCommandByName("main", "show", "options")
  else
    SendCommandByName("main", "show", "mainmenu")
  end
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a, b = GetCurrentParams(globalObject)
    if command == "screen" then
      current, screen, pointer = a, StringToPointer(b), b
      assigning, warning = nil, " "
      if current == "options" then ShowOptions() else ShowControls() end
      Focus()
    elseif command == "hide" then
      -- The screen left: the keys that reach every script are not its own.
      current = nil
      if assigning then
        SetActions(true)
        assigning = nil
      end
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then current, screen, pointer = nil, nil, nil end
    elseif current and (command == "mouse_button_over" or command == "mouse_button_out") then
      grids[current].Hover(command, a)
    elseif current == "controls" and assigning then
      -- The key comes on its release; Escape cancels and binds nothing.
      if command == "key_assign" then
        if a ~= "Esc" then Bind(assigning, a) end
        SetActions(true)
        assigning, assigned = nil, true
        ShowControls()
      end
    elseif current then
      if command == "button" and assigned then
        -- Enter's own release, after it was bound: no new wait.
      elseif command == "button" then
        Click()
        if current == "options" and optionButtons[a] then
          optionButtons[a]()
          if current == "options" then ShowOptions() end
        elseif current == "controls" then
          if a == "back" then
            Back()
          else
            local row = tonumber(string.sub(a, 5))
            if string.sub(a, 1, 4) == "bind" and row and actions[row] then
              assigning, warning = row, " "
              SetActions(false)
              SetAssignKey()
              ShowControls()
            end
          end
        end
      elseif command == "menu_up" or command == "menu_down" or command == "menu_left" or command == "menu_right" then
        grids[current].Key(screen, command)
      elseif command == "standart_action" and a == "escape" and b == "1" then
        Back()
      end
    end
  end
  assigned = false
  if current then grids[current].Rest(screen) end
  if screen then UpdateInterface(screen) end
  Update()
end
