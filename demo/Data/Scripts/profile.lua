-- The profile screen: a name typed into the edit box starts a new profile
-- with the demo car and the starting money; the three save slots can be
-- saved to, loaded and freed. Main shows it ("screen").

local current, screen, pointer = nil, nil, nil

local function Click() PlaySpecialSound("click") end

local function Focus()
  DeselectCurrentButton(screen)
  IMenuRight()
end

local function ShowSlots()
  local count, names = GetSaves()
  for i = 1, 3 do
    local name = names[i]
    if name == nil or name == "" then
      SetTextString(screen, "slot" .. i, "profile_empty")
    else
      SetText(screen, "slot" .. i, name)
    end
  end
  SetText(screen, "current", GetProfileName())
end

local function Slot(button, prefix)
  if string.sub(button, 1, string.len(prefix)) ~= prefix then return nil end
  local n = tonumber(string.sub(button, string.len(prefix) + 1))
  if n and n >= 1 and n <= 3 then return n end
  return nil
end

local function Press(button)
  if button == "create" then
    local name = GetEditBoxText(screen, "name")
    if name and name ~= "" then
      SetProfileName(name)
      NewPlayer("gaz_old")
      -- A new profile has no money of its own.
      SetMoney(1500)
    end
  elseif button == "save" then
    SaveGame()
  elseif button == "back" then
    SendCommandByName("main", "show", "mainmenu")
  elseif Slot(button, "load") then
    LoadGame(string.format("save%d.sav", Slot(button, "load") - 1))
  elseif Slot(button, "del") then
    DeleteSave(string.format("save%d.sav", Slot(button, "del") - 1))
  end
  ShowSlots()
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a, b = GetCurrentParams(globalObject)
    if command == "screen" then
      current, screen, pointer = a, StringToPointer(b), b
      ShowSlots()
      Focus()
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then current, screen, pointer = nil, nil, nil end
    elseif current then
      if command == "key" then
        EditBoxProcessKey(screen, "name", tonumber(a) or 0)
      elseif command == "button" then
        Click()
        Press(a)
      elseif command == "menu_up" then
        IMenuRight()
      elseif command == "menu_down" then
        IMenuLeft()
      elseif command == "standart_action" and a == "escape" and b == "1" then
        SendCommandByName("main", "show", "mainmenu")
      end
    end
  end
  if screen then UpdateInterface(screen) end
  Update()
end
