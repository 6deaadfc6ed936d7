dofile("Data/Scripts/common.lua")

if phase == "shots" then
  for i = 1, 1000 do Shot("shot", gun, 0, -2, 0.8, 0, -1, 0, 0) end
  Shot("shot", gun, 0, -2, 0.8, 0, -1, 0, 90)
  Shot("shot", nil, 0, 0, 0, 0, -1, 0, 0)
  note("Shot name", pcall(Shot, nil, gun, 0, 0, 0, 0, -1, 0, 0))
elseif phase == "explosions" then
  Explosion("boom", 5, 6, 7)
  DirectionalExplosion("boom", 1, 2, 3, 3, 0, 4)
  Explosion(nil, 1, 1, 1)
  Explosion({}, 1, 1, 1)
  SmartBomb()
  SmartBomb()
else
  Shot("shot", gun, 0, 0, 0, 0, -1, 0, 0)
end
