-- The arrow keys on a screen whose buttons stand in rows: Up and Down move
-- to the row above or below (from the top row to the bottom one and back),
-- keeping the column as far as the row has one there, else the nearest
-- button of the row; Left and Right move within the row. The rows are given
-- top to bottom, each left to right; false stands for a column of the row
-- that has no button (a button under another of a wider row keeps its
-- column). The layout lists the buttons in the rows' order unless its own
-- order is given. A button the screen hides (Show) is passed over, by the
-- keys as by the highlight's steps: the highlight is put on a button by as
-- many steps from none as the buttons shown up to it in the layout's order.
--
-- The button highlighted is followed through the commands the buttons send
-- to the category "interface": the script hands them to Hover. The pointer
-- lights the button it rests on; once it rests off every button, the button
-- the pointer or the keys lit last is lit again (Rest, which the script
-- calls once a frame after its commands), so that Enter presses it and the
-- keys take up from it.

function MenuGrid(rows, layout)
  local grid = { rows = rows, at = nil, last = nil }
  local place = {}
  local hidden = {}
  local order = layout or {}
  for r = 1, table.getn(rows) do
    for c = 1, table.getn(rows[r]) do
      local name = rows[r][c]
      if name then
        place[name] = { row = r, column = c }
        if not layout then table.insert(order, name) end
      end
    end
  end

  local function Shown(name)
    return name and place[name] ~= nil and not hidden[name]
  end

  -- The screen shows or hides a button.
  function grid.Show(name, on)
    hidden[name] = not on or nil
    if not on and grid.at == name then grid.at = nil end
    if not on and grid.last == name then grid.last = nil end
  end

  -- "mouse_button_over" and "mouse_button_out" with the button's name.
  function grid.Hover(command, name)
    if command == "mouse_button_over" and place[name] then
      grid.at, grid.last = name, name
    elseif command == "mouse_button_out" and name == grid.at then
      grid.at = nil
    end
  end

  local function First()
    for i = 1, table.getn(order) do
      if Shown(order[i]) then return order[i] end
    end
  end

  -- The first button shown highlighted, whatever the pointer hovers.
  function grid.Focus(screen)
    DeselectCurrentButton(screen)
    IMenuRight()
    grid.at = First()
    grid.last = grid.at
  end

  local function Go(screen, name)
    DeselectCurrentButton(screen)
    for i = 1, table.getn(order) do
      if Shown(order[i]) then IMenuRight() end
      if order[i] == name then break end
    end
    grid.at, grid.last = name, name
  end

  -- That button highlighted when the screen shows it (the one that opened
  -- the screen the player comes back from), else the first one shown.
  function grid.FocusOn(screen, name)
    if Shown(name) then Go(screen, name) else grid.Focus(screen) end
  end

  -- After the frame's commands: a pointer that left a button and came over
  -- none (its "mouse_button_out" with no "mouse_button_over" after it)
  -- leaves the button lit last lit. Within a frame the pointer may leave
  -- one button for the next, so only the frame's last word counts.
  function grid.Rest(screen)
    if grid.at == nil and Shown(grid.last) then Go(screen, grid.last) end
  end

  -- The button of row r in column c, else the nearest one shown, the left
  -- one first.
  local function Near(r, c)
    local row = rows[r]
    for d = 0, table.getn(row) do
      if Shown(row[c - d]) then return row[c - d] end
      if Shown(row[c + d]) then return row[c + d] end
    end
  end

  -- The first (step 1) or the last (step -1) button shown, by the rows.
  local function End(step)
    local last = table.getn(rows)
    for i = 1, last do
      local r = i
      if step < 0 then r = last + 1 - i end
      local row = rows[r]
      for j = 1, table.getn(row) do
        local c = j
        if step < 0 then c = table.getn(row) + 1 - j end
        if Shown(row[c]) then return row[c] end
      end
    end
  end

  -- "menu_up" (the Down key), "menu_down" (Up), "menu_left", "menu_right".
  function grid.Key(screen, command)
    local from = grid.at
    if not Shown(from) then from = grid.last end
    if not Shown(from) then
      -- Nothing lit yet: Down and Right start at the first button, Up and
      -- Left at the last.
      local target = nil
      if command == "menu_up" or command == "menu_right" then
        target = End(1)
      elseif command == "menu_down" or command == "menu_left" then
        target = End(-1)
      end
      if target then Go(screen, target) end
      return
    end
    local r, c = place[from].row, place[from].column
    local last = table.getn(rows)
    local target = from
    if command == "menu_up" or command == "menu_down" then
      local step = 1
      if command == "menu_down" then step = -1 end
      for i = 1, last do
        local row = r + step * i
        while row > last do row = row - last end
        while row < 1 do row = row + last end
        local found = Near(row, c)
        if found then
          target = found
          break
        end
      end
    elseif command == "menu_left" or command == "menu_right" then
      local step = 1
      if command == "menu_left" then step = -1 end
      local row = rows[r]
      local k = c + step
      while k >= 1 and k <= table.getn(row) do
        if Shown(row[k]) then
          target = row[k]
          break
        end
        k = k + step
      end
    else
      return
    end
    Go(screen, target)
  end

  return grid
end
