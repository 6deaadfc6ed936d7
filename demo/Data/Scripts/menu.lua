-- The main menu's own script: it joins when the menu is shown and answers
-- the menu's buttons and keys. Exit ends the game.
local screen = nil
while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local param = GetCurrentParams(globalObject)
    if command == "screen" then
      screen = StringToPointer(param)
    elseif command == "button" and param == "exit" then
      KillAllTasks()
    elseif command == "menu_right" and screen and IMenuRight then
      IMenuRight(screen)
    elseif command == "menu_left" and screen and IMenuLeft then
      IMenuLeft(screen)
    elseif command == "release_all" then
      screen = nil
    end
  end
  Update()
end
