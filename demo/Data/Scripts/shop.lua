-- The shop: the money, up to four weapons on offer with their prices and the
-- car's set-up. A weapon the money affords goes into the first empty weapon
-- slot; "auto" fits the best affordable preset; "done" keeps the set-up.
-- Main shows it ("screen").

local current, screen, pointer = nil, nil, nil
local offers = {}

local function Click() PlaySpecialSound("click") end

local function Focus()
  DeselectCurrentButton(screen)
  IMenuRight()
end

local function Name(item)
  if item == nil or item == "" or item == "none" then return nil end
  return item
end

local function ShowShop()
  SetText(screen, "money", string.format("%.2f", GetMoney()))
  local count, names = GetWeaponNames()
  offers = {}
  for i = 1, 4 do
    local name = names[i]
    if i <= count and name then
      local title, price = GetWeaponInfo(name)
      offers[i] = { name = name, price = price }
      SetText(screen, "offer" .. i, title)
      SetText(screen, "price" .. i, string.format("%d", price))
      SetWindowVisible(screen, "buy" .. i, true)
    else
      SetText(screen, "offer" .. i, " ")
      SetText(screen, "price" .. i, " ")
      SetWindowVisible(screen, "buy" .. i, false)
    end
  end
  local w1, w2, w3 = GetCarInfo()
  local slots = { w1, w2, w3 }
  for i = 1, 3 do
    local item = Name(slots[i])
    if item then
      SetText(screen, "slot" .. i, GetWeaponInfo(item))
    else
      SetTextString(screen, "slot" .. i, "shop_empty")
    end
  end
  -- The buy buttons shown or hidden above.
  UpdateInterfaceBuffers(screen)
end

local function Buy(i)
  local offer = offers[i]
  if not offer or offer.price > GetMoney() then return end
  local w1, w2, w3, e1, e2, bumper, engine, armor, super, superCount, mine = GetCarInfo()
  if not Name(w1) then w1 = offer.name
  elseif not Name(w2) then w2 = offer.name
  elseif not Name(w3) then w3 = offer.name
  else return end
  SetMoney(GetMoney() - offer.price)
  SetCarInfo(w1, w2, w3, e1, e2, bumper, engine, armor, super, superCount, mine)
end

local function Press(button)
  local n = tonumber(string.sub(button, 4))
  if string.sub(button, 1, 3) == "buy" and n then
    Buy(n)
  elseif button == "auto" then
    AutoSetting()
  elseif button == "done" then
    CommitCarSettings()
    SendCommandByName("main", "show", "mainmenu")
    return
  elseif button == "back" then
    SendCommandByName("main", "show", "mainmenu")
    return
  end
  ShowShop()
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a, b = GetCurrentParams(globalObject)
    if command == "screen" then
      current, screen, pointer = a, StringToPointer(b), b
      ShowShop()
      Focus()
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then current, screen, pointer = nil, nil, nil end
    elseif current then
      if command == "button" then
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
