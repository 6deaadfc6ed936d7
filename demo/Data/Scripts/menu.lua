-- The intro video's screen and the main menu. Main shows them ("screen");
-- this script draws the one in use, walks its buttons with the arrow keys and
-- answers them. The main menu names the profile that plays.

local current, screen, pointer = nil, nil, nil

local function Click() PlaySpecialSound("click") end

require("Data\\Scripts\\menu_grid.lua")

-- The main menu's buttons in one column.
local grid = MenuGrid({ { "start" }, { "profile" }, { "shop" }, { "options" }, { "exit" } })

-- The first button is highlighted, wherever the pointer stands.
local function Focus()
  grid.Focus(screen)
end

-- The button that opened the screen shown after the main menu ("start" for
-- the profile screen a mission waits on, and for the results): lit again
-- when the player comes back.
local opened = nil

local function ShowPlayer()
  if GetProfileName() == "" then
    SetTextString(screen, "player", "profile_none")
  else
    SetText(screen, "player", GetProfileName())
  end
end

local buttons = {
  start = function() SendCommandByName("main", "start_game", "") end,
  profile = function() SendCommandByName("main", "show", "profile") end,
  shop = function() SendCommandByName("main", "show", "shop") end,
  options = function() SendCommandByName("main", "show", "options") end,
  exit = function() SendCommandByName("main", "quit", "") end,
}

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a, b = GetCurrentParams(globalObject)
    if command == "screen" then
      current, screen, pointer = a, StringToPointer(b), b
      if current == "mainmenu" then
        ShowPlayer()
        grid.FocusOn(screen, opened)
      end
    elseif command == "hide" then
      current = nil
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then current, screen, pointer = nil, nil, nil end
    elseif current == "video" then
      if command == "video_end" or (command == "standart_action" and a == "escape" and b == "1") then
        SendCommandByName("main", "video_end", "")
      end
    elseif current == "mainmenu" then
      if command == "button" and buttons[a] then
        Click()
        opened = a
        buttons[a]()
      elseif command == "menu_up" or command == "menu_down" or command == "menu_left" or command == "menu_right" then
        grid.Key(screen, command)
      elseif command == "mouse_button_over" or command == "mouse_button_out" then
        grid.Hover(command, a)
      elseif command == "standart_action" and a == "escape" and b == "1" then
        Focus()
      end
    end
  end
  if current == "mainmenu" then grid.Rest(screen) end
  if screen then UpdateInterface(screen) end
  Update()
end
