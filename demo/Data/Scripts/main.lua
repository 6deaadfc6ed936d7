-- The demo's game flow. It holds every menu screen and shows one at a time
-- ("show" from the screens' own scripts), plays the intro video, keeps the
-- showcase model turning beside the main menu, and loads, starts and ends the
-- mission ("start_game", "player_exit", "leave_game" from the pause).
--
-- A mission is played and saved only with a chosen profile: one that the
-- profile screen created or loaded, and so owns a save slot. Without one,
-- "start_game" leads to the profile screen.

local WIN_PAY = 500  -- money and points paid for a won mission

local screens = {}   -- name -> screen
local owners = {
  video = "menu", mainmenu = "menu", options = "options", controls = "options",
  profile = "profile", shop = "shop", results = "results",
}
local shown = nil    -- the name of the screen in use
local hud, stripes = nil, nil
local inLevel = false
local introTime = nil -- seconds the intro has played; nil once it is over
local showcase = nil
local showcaseOn = false -- its animation and smoke run
local angle = 0
-- The actions whose keys are down, as the input task tells them: a key held
-- when a mission starts acts as pressed once play begins, though the car
-- and the letterbox were not there to hear it go down.
local held = {}

-- Only the screen in use is active: Enter presses the highlighted button of
-- every active screen, and the menu keys reach every active screen's script.
-- The script of the screen left is told ("hide"): the keys that reach every
-- script are no longer its own. The mouse buttons reach the highlighted
-- button of every screen, shown or not: the screen left keeps none.
local function Hide()
  if shown and screens[shown] then
    DeselectCurrentButton(screens[shown])
    DeactivateInterface(screens[shown])
    SendCommandByName(owners[shown], "hide", shown)
  end
  shown = nil
end

-- The showcase turns beside the main menu only: its arm, its glow and its
-- smoke stop with it behind every other screen.
local function Showcase(on)
  if not showcase or on == showcaseOn then return end
  showcaseOn = on
  if on then ActivateObject(showcase, 200) else DeactivateObject(showcase) end
end

local function Show(name)
  -- While the key bindings screen waits for a key the actions are off, so a
  -- key let go then is not told: what was held is forgotten as it is left.
  if shown == "controls" then held = {} end
  Hide()
  Showcase(name == "mainmenu")
  shown = name
  local screen = screens[name]
  if not screen then return end
  ActivateInterface(screen)
  SendCommandByName(owners[name], "screen", name .. "," .. PointerToString(screen))
end

local function EndIntro()
  if not introTime then return end
  introTime = nil
  StopVideo()
  PlayMusic("menu.ogg")
  Show("mainmenu")
end

local function StartGame()
  if inLevel then return end
  if GetProfileName() == "" then
    Show("profile")
    SendCommandByName("profile", "need_profile", "")
    return
  end
  Hide()
  Showcase(false)
  ClearGameData()
  -- Each mission's clock and kills start at 0: the HUD counts this mission,
  -- as the results pay it.
  SetRoundTime(0)
  SetKills(0)
  SetDifficult(GetDifficulty())
  -- The intro shots post to the HUD and the letterbox while the level
  -- loads: their scripts must be running before it.
  hud = CreateInterface("game_interface", 1)
  -- The letterbox comes after the HUD and under the "hud" font of its texts.
  stripes = CreateInterface("stripes", 1)
  SilentActivateInterface(hud)
  SilentActivateInterface(stripes)
  InitWarning(5)
  InitLevel("level1", false, false, 6, false, 2, 0)
  StartLevel()
  SetUpdateTime(true)
  SetLevelStarted(true)
  inLevel = true
  for action, _ in pairs(held) do
    SendCommandByName("jeep", "key_action", action .. ",1")
    SendCommandByName("stripes", "key_action", action .. ",1")
  end
  PlayMusic("drive.ogg")
end

-- The mission's end: "player_exit" after its last shot, or left from the
-- pause. Only a won mission pays and enters the best times; the profile is
-- saved whatever the end, so the points it earned stay. The results say
-- when either could not be kept ("not_kept"); the profile screen's script
-- keeps the money and the car as the mission left them, and tells the
-- results whether it could ("car_kept").
local function EndGame(left)
  if not inLevel then return end
  inLevel = false
  local won = not left and IsWin()
  local kept = true
  SetLevelStarted(false)
  DeactivateInterface(hud)
  DeactivateInterface(stripes)
  Release(hud)
  Release(stripes)
  hud, stripes = nil, nil
  StopLevel()
  DeleteLevel()
  StopSounds()
  SetNumRounds(1)
  if won then
    SetPoints(GetPoints() + WIN_PAY)
    SetMoney(GetMoney() + WIN_PAY)
    CheckPlayerRecords(1)
    kept = SaveScore()
  end
  if GetProfileName() ~= "" then kept = SaveGame() and kept end
  PlayMusic("menu.ogg")
  if left then
    Show("mainmenu")
    return
  end
  Show("results")
  if not kept then SendCommandByName("results", "not_kept", "") end
  if GetProfileName() ~= "" then SendCommandByName("profile", "car_changed", "results") end
  if won then
    SendCommandByName("results", "show_results", "1")
  else
    SendCommandByName("results", "show_results", "0")
  end
end

-- The game's actions, named to the input task as the game starts: a line of
-- the bindings for any other action is told now.
require("Data\\Scripts\\actions.lua")
local gameActions = {}
for _, list in ipairs({ GameActions.listed, GameActions.unlisted }) do
  for i = 1, table.getn(list) do table.insert(gameActions, list[i]) end
end
SetGameActions(unpack(gameActions))

InitPlayer()
for name, _ in pairs(owners) do
  screens[name] = CreateInterface(name, 0)
end
-- A screen's script starts with the screen's first activation. The profile
-- screen's starts now, unseen, so that it chooses the profile played last
-- as the game starts.
SilentActivateInterface(screens.profile)
DeactivateInterface(screens.profile)

Show("video")
PlayVideo("intro.ogv", false)
introTime = 0

-- Layer 19 draws without a camera here: the model stands at z = 0.5 in the
-- screen's own coordinates, left of the main menu's buttons and far enough
-- left that its arm and its glow, as it turns, never reach them.
showcase = LoadRenderObject("showcase.rdf", 19)

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local param, state = GetCurrentParams(globalObject)
    if command == "key_action" then
      -- The keys say "1" when they go down; the mouse buttons, which say
      -- it the other way round, are not kept.
      if param and param ~= "mouse1" and param ~= "mouse2" then held[param] = (state == "1") or nil end
    elseif command == "video_end" then
      EndIntro()
    elseif command == "show" then
      -- A screen's script that still hears Escape during play shows nothing
      -- over the level.
      if not inLevel then Show(param) end
    elseif command == "start_game" then
      StartGame()
    elseif command == "player_exit" then
      EndGame(false)
    elseif command == "leave_game" then
      EndGame(true)
    elseif command == "quit" then
      KillAllTasks()
    elseif command == "release_all" then
      for name, screen in pairs(screens) do Release(screen) end
      screens = {}
      if showcase then Release(showcase) end
      showcase = nil
    end
  end
  if introTime then
    -- A video that cannot be opened never ends by itself. A long frame
    -- (the first ones, on a busy machine) counts a tenth of a second at
    -- most, so that a video that plays is not cut short.
    introTime = introTime + math.min(GetDeltaTime(), 0.1)
    if introTime > 6 then EndIntro() end
  end
  if showcase and showcaseOn and not inLevel and shown == "mainmenu" then
    angle = angle + GetDeltaTime()
    SetPTransformation(showcase, -0.65, 0, 0.5, angle, 0, 0)
    DrawDynamicObject(showcase)
  end
  Update()
end
