-- The arrow keys on a screen whose buttons stand in rows: Up and Down move
-- to the row above or below (from the top row to the bottom one and back),
-- keeping the column as far as the row has one; Left and Right move within
-- the row. The rows are given top to bottom, each left to right, and in
-- that order the screen's layout lists its buttons, every one usable: the
-- highlight is then put on the n-th button by n steps from none.
--
-- The button highlighted is followed through the commands the buttons send
-- to the category "interface": the script hands them to Hover.

function MenuGrid(rows)
  local grid = { rows = rows, at = nil }
  local place = {}
  local count = 0
  for r = 1, table.getn(rows) do
    for c = 1, table.getn(rows[r]) do
      count = count + 1
      place[rows[r][c]] = { row = r, column = c, index = count }
    end
  end

  -- "mouse_button_over" and "mouse_button_out" with the button's name.
  function grid.Hover(command, name)
    if command == "mouse_button_over" and place[name] then
      grid.at = name
    elseif command == "mouse_button_out" and name == grid.at then
      grid.at = nil
    end
  end

  -- The first button highlighted, whatever the pointer hovers.
  function grid.Focus(screen)
    DeselectCurrentButton(screen)
    IMenuRight()
    grid.at = rows[1][1]
  end

  local function Go(screen, name)
    DeselectCurrentButton(screen)
    for i = 1, place[name].index do IMenuRight() end
    grid.at = name
  end

  -- "menu_up" (the Down key), "menu_down" (Up), "menu_left", "menu_right".
  function grid.Key(screen, command)
    local here = grid.at and place[grid.at]
    local last = table.getn(rows)
    if not here then
      -- Nothing highlighted: Down and Right start at the first button, Up
      -- and Left at the last.
      if command == "menu_up" or command == "menu_right" then
        Go(screen, rows[1][1])
      else
        Go(screen, rows[last][table.getn(rows[last])])
      end
      return
    end
    local r, c = here.row, here.column
    if command == "menu_up" then
      r = r + 1
      if r > last then r = 1 end
    elseif command == "menu_down" then
      r = r - 1
      if r < 1 then r = last end
    elseif command == "menu_left" then
      if c > 1 then c = c - 1 end
    elseif command == "menu_right" then
      if c < table.getn(rows[r]) then c = c + 1 end
    else
      return
    end
    if c > table.getn(rows[r]) then c = table.getn(rows[r]) end
    Go(screen, rows[r][c])
  end

  return grid
end
