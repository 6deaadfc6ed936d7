-- The demo's main script: the main menu over two turning models.
--
-- No level camera exists in the menu, so the frame draws with identity
-- matrices: the models stand at z = 0.5, at x = -0.45 and 0.45 of the screen.
-- Functions that a build does not offer yet are skipped.

-- The menu is up from the start, and so is its music.
PlayMusic("menu.ogg")

local menu = nil
if CreateInterface then
  menu = CreateInterface("mainmenu", 0)
  ActivateInterface(menu)
  -- The menu's own script is running now: it gets the screen to steer.
  SendCommandByName("menu", "screen", PointerToString(menu))
end

local showcase, coin = nil, nil
if LoadRenderObject then
  showcase = LoadRenderObject("showcase.rdf", 20)
  coin = LoadRenderObject("coin.rdf", 20)
  ActivateObject(showcase, 200)
  SetAnimation(coin, "spin", 1, -1, 0, nil)
end

local angle = 0
while true do
  while SetNextCommand(globalObject) do
    if GetCurrentCommand(globalObject) == "release_all" then
      if menu then Release(menu) end
      if showcase then Release(showcase) end
      if coin then Release(coin) end
      menu, showcase, coin = nil, nil, nil
    end
  end
  angle = angle + GetDeltaTime()
  if showcase then
    SetPTransformation(showcase, -0.45, 0, 0.5, angle, 0, 0)
    DrawDynamicObject(showcase)
  end
  if coin then
    SetPTransformation(coin, 0.45, 0, 0.5, 0, 0, 0)
    DrawDynamicObject(coin)
  end
  if menu and UpdateInterface then UpdateInterface(menu) end
  Update()
end
