-- How the screens write numbers, shared by the HUD (game_interface.lua), the
-- results (results.lua), the shop (shop.lua) and the profile screen
-- (profile.lua): money reads as whole units, " " for what is no number; a
-- time as minutes and seconds, like the limit beside the HUD's clock, with
-- the hundredths after a point.

function MoneyText(money)
  money = tonumber(money)
  if not money then return " " end
  return string.format("%.0f", math.floor(money))
end

function ClockText(minutes, seconds, hundredths)
  return string.format("%02d:%02d.%02d", minutes or 0, seconds or 0, hundredths or 0)
end
