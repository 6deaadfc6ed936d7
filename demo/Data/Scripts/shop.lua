-- The shop: the money, up to four weapons on offer with their prices and
-- the car's weapons after them, each with its description (what it does and
-- how far it reaches) under its name, and the car's three weapon slots. A
-- weapon the money affords goes into the first empty weapon slot; "auto"
-- fits the best affordable preset, as the demo can fit it, of what the list
-- offers; "done" leaves. What is bought or fitted is the car's at once and
-- kept with the profile: the profile screen keeps it ("car_changed") and
-- answers whether it could ("car_kept"), and only then does the shop say
-- that it was bought, or that the purchase could not be kept. Without a
-- chosen profile nothing is listed or sold; a line under the list tells what
-- the last button did. Main shows it ("screen").

require("Data\\Scripts\\car_check.lua")
require("Data\\Scripts\\number_text.lua")

local current, screen, pointer = nil, nil, nil
local offers = {}

local function Click() PlaySpecialSound("click") end

require("Data\\Scripts\\menu_grid.lua")

-- The buttons as laid out: each offer's buy button at the right of its row,
-- "auto" and "done" under them, "done" in the buy buttons' column. The
-- layout lists "done" before "auto".
local grid = MenuGrid({ { false, "buy1" }, { false, "buy2" }, { false, "buy3" }, { false, "buy4" },
                        { "auto", "done" } },
                      { "buy1", "buy2", "buy3", "buy4", "done", "auto" })

local function Focus()
  grid.Focus(screen)
end

local function Name(item)
  if item == nil or item == "" or item == "none" then return nil end
  return item
end

local function Message(key)
  if key then SetTextString(screen, "message", key) else SetText(screen, "message", " ") end
end

local function HasProfile() return GetProfileName() ~= "" end

-- A button shown again loses its highlight: only a change is passed on, so
-- the button the keys stand on keeps it. Forgotten whenever the screen is
-- shown.
local visible = {}
local function ShowButton(name, on)
  if visible[name] == on then return end
  visible[name] = on
  SetWindowVisible(screen, name, on)
  grid.Show(name, on)
end

-- The rows in one order whatever the car carries: the dearest weapon
-- first, those of one price by their names, two alike in their slots'
-- order. A purchase turns its row into one marked as on the car where it
-- stood, so the row under the pointer stays the weapon bought, and the list
-- reads the same at every start.
local function Ordered(rows)
  for i = 1, table.getn(rows) do
    local row = rows[i]
    local _, price = GetWeaponInfo(row.name)
    row.at, row.price = i, tonumber(price) or 0
  end
  table.sort(rows, function(a, b)
    if a.price ~= b.price then return a.price > b.price end
    if a.name ~= b.name then return a.name < b.name end
    return a.at < b.at
  end)
  return rows
end

-- The list: what is on offer with its price and buy button, and the car's
-- weapons, marked as on the car, in one order (Ordered); four rows, each
-- with the weapon's description under its name. Under the list the car's
-- weapon slots, headed. Without a profile the list, the money and the car's
-- slots stay empty: the car is nobody's yet.
local function ShowShop()
  local selling = HasProfile()
  if selling then
    SetText(screen, "money", MoneyText(GetMoney()))
  else
    SetText(screen, "money", " ")
  end
  local w1, w2, w3 = GetCarInfo()
  local slots = { w1, w2, w3 }
  local rows = {}
  if selling then
    local count, names = GetWeaponNames()
    for i = 1, count do
      if names[i] then table.insert(rows, { name = names[i] }) end
    end
    for i = 1, 3 do
      local item = Name(slots[i])
      if item then table.insert(rows, { name = item, fitted = true }) end
    end
  end
  rows = Ordered(rows)
  offers = {}
  for i = 1, 4 do
    local row = rows[i]
    if row then
      local title, price, _, _, _, _, _, _, _, _, description = GetWeaponInfo(row.name)
      SetText(screen, "offer" .. i, title)
      SetText(screen, "desc" .. i, description or " ")
      if row.fitted then
        SetTextString(screen, "price" .. i, "shop_fitted")
      else
        offers[i] = { name = row.name, price = price }
        SetText(screen, "price" .. i, string.format("%d", price))
      end
    else
      SetText(screen, "offer" .. i, " ")
      SetText(screen, "desc" .. i, " ")
      SetText(screen, "price" .. i, " ")
    end
    ShowButton("buy" .. i, selling and offers[i] ~= nil)
  end
  if selling then
    SetTextString(screen, "slots_label", "shop_slots")
  else
    SetText(screen, "slots_label", " ")
  end
  for i = 1, 3 do
    local item = Name(slots[i])
    if not selling then
      SetText(screen, "slot" .. i, " ")
    elseif item then
      SetText(screen, "slot" .. i, GetWeaponInfo(item))
    else
      SetTextString(screen, "slot" .. i, "shop_empty")
    end
  end
  ShowButton("auto", selling)
  if selling then
    SetTextString(screen, "auto_label", "shop_auto")
  else
    SetText(screen, "auto_label", " ")
  end
  -- The buttons shown or hidden above.
  UpdateInterfaceBuffers(screen)
end

-- The set-up changed: the car drives it from now on, and the profile keeps
-- it, telling the shop whether it did.
local function Changed()
  CommitCarSettings()
  SendCommandByName("profile", "car_changed", "shop")
end

local function Buy(i)
  local offer = offers[i]
  if not HasProfile() then return Message("shop_need_profile") end
  if not offer then return end
  if offer.price > GetMoney() then return Message("shop_no_money") end
  local w1, w2, w3, e1, e2, bumper, engine, armor, super, superCount, mine = GetCarInfo()
  if not Name(w1) then w1 = offer.name
  elseif not Name(w2) then w2 = offer.name
  elseif not Name(w3) then w3 = offer.name
  else return Message("shop_no_slot") end
  SetMoney(GetMoney() - offer.price)
  SetCarInfo(w1, w2, w3, e1, e2, bumper, engine, armor, super, superCount, mine)
  Changed()
end

-- Whether the shop sells the set-up, starting from the one the car had:
-- its weapons are the car's own (traded in and fitted again) or those the
-- list offered, each of which the list offers once; its other items are
-- the car's own or none, since the list offers only weapons.
local function Sold(before, after, offered)
  local left = {}
  for i = 1, 3 do
    local item = Name(before[i])
    if item then left[item] = (left[item] or 0) + 1 end
  end
  for i = 1, table.getn(offered) do
    left[offered[i]] = (left[offered[i]] or 0) + 1
  end
  for i = 1, 3 do
    local item = Name(after[i])
    if item then
      if not left[item] or left[item] == 0 then return false end
      left[item] = left[item] - 1
    end
  end
  for i = 4, table.getn(CAR_FIELDS) do
    if after[i] ~= before[i] and after[i] ~= "" and after[i] ~= 0 then return false end
  end
  return true
end

-- The best preset the money and the set-up traded in afford, as the demo
-- can fit it: an item it does not define (the presets' smart bombs, "smart")
-- is left off, with its count. A set-up the car carries already is told so
-- and costs nothing; nothing changes when none is affordable, nor when the
-- one afforded holds what the list does not offer (a second machine gun):
-- the money does not reach a better set the shop sells.
local function Auto()
  if not HasProfile() then return Message("shop_need_profile") end
  local money = GetMoney()
  local before = { GetCarInfo() }
  local _, offered = GetWeaponNames()
  AutoSetting()
  local fitted = { GetCarInfo() }
  if GetMoney() == money and table.concat(fitted, ",") == table.concat(before, ",") then
    return Message("shop_auto_none")
  end
  local after = CheckedCar(fitted)
  local same = table.concat(after, ",") == table.concat(before, ",")
  if same or not Sold(before, after, offered or {}) then
    -- Put back as it was: the trade-in gives back exactly what it took.
    SetCarInfo(unpack(before))
    SetMoney(money)
    if same then return Message("shop_auto_has") end
    return Message("shop_no_money")
  end
  SetCarInfo(unpack(after))
  Changed()
end

local function Press(button)
  local n = tonumber(string.sub(button, 4))
  Message(nil)
  if string.sub(button, 1, 3) == "buy" and n then
    Buy(n)
  elseif button == "auto" then
    Auto()
  elseif button == "done" or button == "back" then
    SendCommandByName("main", "show", "mainmenu")
    return
  end
  ShowShop()
  -- A buy button hidden by what it bought leaves the keys a button to stand
  -- on: the first one shown.
  if n and string.sub(button, 1, 3) == "buy" and not offers[n] then Focus() end
end

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a, b = GetCurrentParams(globalObject)
    if command == "screen" then
      current, screen, pointer = a, StringToPointer(b), b
      visible = {}
      ShowShop()
      if HasProfile() then Message(nil) else Message("shop_need_profile") end
      Focus()
    elseif command == "hide" then
      current = nil
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then current, screen, pointer = nil, nil, nil end
    elseif command == "car_kept" and screen then
      if a == "1" then Message("shop_bought") else Message("shop_not_kept") end
    elseif current then
      if command == "button" then
        Click()
        Press(a)
      elseif command == "menu_up" or command == "menu_down" or command == "menu_left" or command == "menu_right" then
        grid.Key(screen, command)
      elseif command == "mouse_button_over" or command == "mouse_button_out" then
        grid.Hover(command, a)
      elseif command == "standart_action" and a == "escape" and b == "1" then
        SendCommandByName("main", "show", "mainmenu")
      end
    end
  end
  if current then grid.Rest(screen) end
  if screen then UpdateInterface(screen) end
  Update()
end
