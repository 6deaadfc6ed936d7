-- The game's actions: the ones the controls screen lists, a row each, with
-- the label a row shows when the bindings have no line for its action, and
-- the mouse's fire, which the screen does not bind. Main names them all to
-- the input task as the game starts (SetGameActions): a line of
-- "Actions.cfg" for any other action is told then.
GameActions = {
  listed = { "forward", "back", "left", "right", "fire", "brake",
             "next_weapon", "prev_weapon", "camera", "respawn" },
  labels = { "Газ", "Тормоз/назад", "Руль влево", "Руль вправо", "Огонь", "Занос",
             "Следующее оружие", "Предыдущее оружие", "Камера", "На дорогу" },
  unlisted = { "fire2" },
}
