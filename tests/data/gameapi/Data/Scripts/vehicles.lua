dofile("Data/Scripts/common.lua")

local function r(...) return rounded(3, ...) end

-- The car's values by name.
note("GetWheelLength", r(GetWheelLength()))
note("GetSprings", r(GetSpring1()), r(GetSpring2()))
SetSpring1(200)
SetSpring2(210)
note("SetSprings", r(GetSpring1()), r(GetSpring2()))
note("GetNitro", GetNitro(), IsNitro())
note("GetPlayerSlide", GetPlayerSlide())
note("GetPlayerSpeed", GetPlayerSpeed())
note("GetPlayerPosition", r(GetPlayerPosition()))
note("GetPlayerDirection", r(GetPlayerDirection()))
note("GetPlayerMass", GetPlayerMass(), GetPlayerMass(nil), GetPlayerMass(plain), GetPlayerMass(car))

-- Tuning: the index stays within 0 to 18.
for i = 1, 5 do Pup() end
Pleft()
note("Pup at 0 then Pleft", r(GetTuningValue(0)))
for i = 1, 30 do Pdown() end
Pright()
note("Pdown at 18 then Pright", r(GetTuningValue(18)))
for i = 1, 16 do Pup() end
Pright()
Pright()
note("index 2 twice right", r(GetWheelLength()))

-- Game database values.
SetMaxAbilityCount(4.9)
SetPlayerMana(7.8)
note("GetPlayerMana", GetPlayerMana())
SetPlayerType(true)
SetCarButtons(true, true, false, false)
note("IsDead", IsDead(), IsDamageMsg())
DamagePlayer(30)
