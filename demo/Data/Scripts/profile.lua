-- The profile screen. A name typed into the edit box and Enter (or
-- "create") start a new profile: the starting car and set-up, the starting
-- money, no progress, saved at once into the first free slot, which it then
-- keeps. With the three slots full no profile is created. A slot's load
-- button makes its profile the current one; its delete button asks first and
-- frees the slot when pressed again. Main shows the screen ("screen"), and
-- sends it here when a mission is started without a profile ("need_profile"):
-- the mission then starts as soon as a profile is created or loaded.
--
-- A save holds the progress and the points but no money: a profile's money
-- is the starting money and the points it has earned (a won mission and a
-- kill pay as much money as points). Its car set-up is not saved either: a
-- loaded profile drives the starting set-up.

local START_MONEY = 1500
local CAR = "gaz_old"

local current, screen, pointer = nil, nil, nil
local mySlot = nil        -- the slot of the current profile, 1 to 3
local askDelete = nil     -- the slot whose delete button was pressed once
local startAfter = false  -- shown by a mission's start: it starts once chosen

local function Click() PlaySpecialSound("click") end

local function Focus()
  DeselectCurrentButton(screen)
  IMenuRight()
end

local function SlotFile(n) return string.format("save%d.sav", n - 1) end

local function Names()
  local count, names = GetSaves()
  local list = {}
  for i = 1, 3 do
    local name = names and names[i]
    if name == nil then name = "" end
    list[i] = name
  end
  return list
end

local function Message(key)
  if key then SetTextString(screen, "message", key) else SetText(screen, "message", " ") end
end

local function ShowSlots()
  local names = Names()
  for i = 1, 3 do
    if names[i] == "" then
      SetTextString(screen, "slot" .. i, "profile_empty")
    else
      SetText(screen, "slot" .. i, names[i])
    end
  end
  if GetProfileName() == "" then
    SetTextString(screen, "current", "profile_none")
    SetText(screen, "money", " ")
  else
    SetText(screen, "current", GetProfileName())
    SetText(screen, "money", string.format("%.0f", GetMoney()))
  end
end

-- The profile's own money, car and set-up, as a save gives them back.
local function Equip()
  InitPlayer()
  SetPlayerName(CAR)
  SetMoney(START_MONEY + GetPoints())
end

local function Create()
  local name = GetEditBoxText(screen, "name") or ""
  if name == "" then return Message("profile_need_name") end
  local names = Names()
  local free = nil
  for i = 1, 3 do
    if names[i] == "" then free = free or i end
  end
  if not free then return Message("profile_full") end
  -- A name other than the current one leaves the current profile's slot.
  SetProfileName("")
  SetProfileName(name)
  SetNumRacesPassed(1)
  SetPoints(0)
  SetCurrentMission(1)
  Equip()
  SaveGame()
  mySlot = free
  SetEditBoxText(screen, "name", "")
  Message("profile_created")
  return true
end

local function Load(n)
  if Names()[n] == "" then return end
  LoadGame(SlotFile(n))
  Equip()
  mySlot = n
  Message("profile_loaded")
  return true
end

local function Delete(n)
  if Names()[n] == "" then return end
  if askDelete ~= n then
    askDelete = n
    return Message("profile_delete_ask")
  end
  askDelete = nil
  DeleteSave(SlotFile(n))
  if mySlot == n then
    -- The current profile is gone: no profile plays or saves until one is
    -- created or loaded.
    mySlot = nil
    SetProfileName("")
    InitPlayer()
    SetMoney(0)
  end
  Message("profile_deleted")
end

local function Slot(button, prefix)
  if string.sub(button, 1, string.len(prefix)) ~= prefix then return nil end
  local n = tonumber(string.sub(button, string.len(prefix) + 1))
  if n and n >= 1 and n <= 3 then return n end
  return nil
end

local function Press(button)
  local chosen = false
  local asked = askDelete
  askDelete = nil
  Message(nil)
  if button == "create" then
    chosen = Create()
  elseif button == "save" then
    if GetProfileName() ~= "" then SaveGame() end
  elseif button == "back" then
    SendCommandByName("main", "show", "mainmenu")
  elseif Slot(button, "load") then
    chosen = Load(Slot(button, "load"))
  elseif Slot(button, "del") then
    askDelete = asked
    Delete(Slot(button, "del"))
  end
  ShowSlots()
  if chosen and startAfter then
    startAfter = false
    SendCommandByName("main", "start_game", "")
  end
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a, b = GetCurrentParams(globalObject)
    if command == "screen" then
      current, screen, pointer = a, StringToPointer(b), b
      askDelete = nil
      Message(nil)
      ShowSlots()
      Focus()
    elseif command == "hide" then
      current = nil
      askDelete = nil
      startAfter = false
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then current, screen, pointer = nil, nil, nil end
    elseif current then
      if command == "key" then
        local code = tonumber(a) or 0
        EditBoxProcessKey(screen, "name", code)
        -- While a name is typed, Enter creates the profile: "create" is the
        -- first button. Enter itself comes as a key too.
        if code >= 32 or code == 8 then Focus() end
      elseif command == "need_profile" then
        startAfter = true
        Message("profile_choose")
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
