-- Calls every game function with its argument pattern (n number, i integer,
-- f flag, t text, T strict text, o object), once with good values, once with
-- no arguments, once with each bad value in every object position and once
-- with each hostile number in every number position. Logs
-- each call whose result count is not one of the row's counts, and each
-- call after which CheckFinite (when the test gives one) finds a value that
-- is not finite, then "swept <calls>".
dofile("Data/Scripts/common.lua")

rows = {
  {"StopScript", "o", 0}, {"SaveLog", "t", 0}, {"ClearTimer", "", 0}, {"ClearGlobalTimer", "", 0},
  {"SetBrightness", "n", 0}, {"DumpAIInfo", "", 0}, {"CreateArrow", "", 0}, {"DrawArrow", "", 0},
  {"SetLevelTransportCount", "i", 0}, {"SetLevelTime", "n", 0}, {"SetCarsCount", "i", 0},
  {"SetPlaceToFinish", "i", 0}, {"SetKills", "i", 0}, {"SetAnyKey", "", 0}, {"IsSingleMode", "", 1},
  {"GetLevelSize", "", 2}, {"InitWarning", "i", 0},
  {"SetNumRounds", "i", 0}, {"GetRoundsNumber", "", 1}, {"GetCurrentRound", "", 1}, {"GetTime", "", 3},
  {"GetTimeBest", "", 3}, {"UpdateRoundsTime", "", 2}, {"SetPlayersPanel", "", {0, 1}}, {"GetAIPositions", "", {0, 2}},
  {"GetAICount", "", 1},
  {"LoadMissionInfo", "t", 0}, {"GetCheckPointsCount", "", 1}, {"GetCheckPointInfo", "i", 4},
  {"ChangeCheckpointPosition", "nn", 0}, {"GetEnemyType", "nf", 4}, {"IsEnemySourceNear", "ft", 1},
  {"GetPositionForEnemy", "tntnn", 3}, {"SetBonus", "nni", 0}, {"AddEnemy", "tnn", 0}, {"GetEnemyData", "T", 5},
  {"GetWeaponInfo", "t", 12}, {"GetMineInfo", "t", 11}, {"GetSuperWeaponInfo", "t", 4}, {"GetBumperInfo", "t", 5},
  {"GetEquipmentInfo", "t", 5}, {"GetArmorInfo", "t", 5}, {"GetEngineInfo", "t", 9},
  {"GetWeaponNames", "", 2}, {"GetMineNames", "", 2}, {"GetSuperWeaponNames", "", 2}, {"GetBumperNames", "", 2},
  {"GetEquipmentNames", "", 2}, {"GetArmorNames", "", 2}, {"GetEngineNames", "", 2},
  {"IsValidGameDataName", "t", 1}, {"GetCarInfo", "", 11}, {"SetCarInfo", "tttttttttit", 0},
  {"CommitCarSettings", "", 0}, {"AutoSetting", "", 0}, {"GetActiveCar", "", 1}, {"SetMoney", "n", 0},
  {"GetMoney", "", 1},
  {"InitPlayer", "", 0}, {"NewPlayer", "t", 1}, {"SetPlayerName", "t", 0}, {"GetPlayerName", "o", 1},
  {"SetProfileName", "t", 0}, {"GetProfileName", "", 1}, {"GetPlayer", "", 1}, {"SetDifficulty", "i", 0},
  {"GetDifficult", "", 1},
  {"GetCurrentMission", "", 1}, {"SetCurrentMission", "i", 0}, {"GetCurrentRace", "", 1},
  {"SetCurrentRace", "i", 0}, {"GetNumRacesPassed", "", 1}, {"SetNumRacesPassed", "i", 0},
  {"ClearGameData", "", 0}, {"GetRecords", "i", 1}, {"CheckPlayerRecords", "i", 1}, {"SaveScore", "", 1},
  {"SetRoundTime", "n", 0}, {"GetRoundTime", "", 1}, {"GetFullTime", "", 1}, {"GetCheckpointTime", "", {0, 3}},
  {"GetPoints", "", 1}, {"SetPoints", "i", 0}, {"IsWeather", "", 1}, {"IsInverted", "", 1},
  {"AddScore", "n", 1}, {"GetScore", "", 1}, {"IsInTable", "n", 1}, {"SetScoreLine", "tnn", 0},
  {"GetScoreLine", "n", 2}, {"GetRealCarInfo", "", 11}, {"SetDifficult", "f", 0}, {"GetDifficulty", "", 1},
  {"SaveGame", "", 1}, {"LoadGame", "t", 0}, {"DeleteSave", "t", 1}, {"GetSaves", "", 2},
  {"AddBonus", "oi", 0}, {"EraseBonus", "o", 0}, {"GetBonusList", "", 1}, {"GetBonusesCount", "", 1},
  {"ClearBonuses", "", 0}, {"ClearLevelTimers", "", 0}, {"SetUpdateTime", "f", 0}, {"SetLevelStarted", "f", 0},
  {"IsLevelStarted", "", 1}, {"IsLevelFailed", "", 1}, {"IsRaceStarted", "", {0, 1}},
  {"StopPlayingMusic", "", 0}, {"SetReversed", "f", 0}, {"SetFighterDead", "o", 0},
  {"StopGlobalTimer", "", 0}, {"StartGlobalTimer", "", 0},
  {"PlayVideo", "t", 0}, {"PlayVideoNoSound", "tf", 0}, {"PlayVideo1", "", 0}, {"StopVideo", "", 0},
  {"StopVideo1", "", 0},
  {"FindObject", "ot", 1}, {"SetObjectVisible", "of", 0}, {"IsNull", "o", 1},
  {"Clone", "o", 1, release = true}, {"StartAnimation", "otioni", 0}, {"IsRigid", "o", 1},
  {"Jump", "onnn", 0}, {"AddPSystem", "ot", 0}, {"GetObjectSpeed", "o", 1}, {"GetObjectVelocity", "o", 3}, {"GetPhysicsTiming", "", 5}, {"GetShakeTiming", "", 6}, {"SetPosition", "onnn", 0}, {"GetPosition", "o", 3},
  {"GetBBoxInfo", "o", 9}, {"SetRotation", "onnn", 0}, {"GetRotationQuat", "o", {0, 4}},
  {"SetRotationQuat", "onnnn", 0}, {"SetTransformAndAngle", "oonnnnn", 0},
  {"SetPosTransformAndAngle", "onnnnnnn", {0, 3}}, {"SetDirTransformAndAngle", "onnnn", {0, 3}},
  {"GetTargetXZAngles", "onnn", {0, 2}}, {"IsInConus", "nnnnnoo", 1}, {"CheckIntersection", "nnn", 1},
  {"GetSplineLineCount", "", 1}, {"GetSplineLinePoint", "i", {0, 3}}, {"GetClosestLineCenter", "nnni", {0, 4}},
  {"Shot", "Tonnnnnnn", 0}, {"Explosion", "tnnn", 0}, {"DirectionalExplosion", "tnnnnnn", 0},
  {"SmartBomb", "", 0},
  {"SetMaxAbilityCount", "n", 0}, {"GetPlayerMana", "", 1}, {"SetPlayerMana", "n", 0}, {"SetPlayerType", "f", 0},
  {"GetPlayerDirection", "", {0, 3}}, {"GetPlayerMass", "o", {0, 1}}, {"IsPlayerMovingBackwards", "", 1},
  {"GetPlayerSplineAngle", "f", {0, 2}}, {"SetCarButtons", "ffff", 0}, {"Pup", "", 0}, {"Pdown", "", 0},
  {"Pleft", "", 0}, {"Pright", "", 0},
  {"GetWheelLength", "", 1}, {"SetWheelLength", "n", 0}, {"GetSpring1", "", 1}, {"SetSpring1", "n", 0},
  {"GetSpring2", "", 1}, {"SetSpring2", "n", 0}, {"SetFlyParameters", "nnn", 0},
  {"IsPlayerMoveForward", "", {0, 1}}, {"GetNitro", "", 1}, {"IsNitro", "", 1},
  {"PlayerApplyImpulse", "nnnnnn", 0}, {"GetPlayerPosition", "", 3}, {"GetPlayerSpeed", "", 1},
  {"GetPlayerSlide", "", 1}, {"SetWeaponPos", "nnno", 0},
  {"DamagePlayer", "n", 0}, {"IsDead", "", 1}, {"IsDamageMsg", "", 1}, {"SetMineShot", "of", 0},
  {"PlayerShot", "", 0}, {"KillPlayer", "o", 0}, {"ApplyImpulse", "onnn", 0}, {"StopPlayerCar", "", 0},
  {"DrawLine", "nnnnnn", 0}, {"UpdateFlame", "on", 0}, {"StartLighting", "tnnnnnn", 1, finish = "UpdateTrasser"},
  {"UpdateTrasser", "o", {1, 2}},
  {"SetCarParams", "onn", 0}, {"PlayerNitro", "n", 0}, {"ActivateAbilities", "", {0, 2}}, {"SetShot", "of", 0},
  {"SetShot2", "of", 0}, {"SetPrevWeapon", "o", 0}, {"SetNextWeapon", "o", 0}, {"SetCurrentWeapon", "ot", 0},
  {"GetPlayerDamage", "", {0, 1}}, {"GetAIDamage", "t", {0, 1}}, {"IsPlayerDead", "t", {0, 1}},
  {"SetTimeBonus", "o", 0}, {"LockPlayer", "f", 0}, {"LockPlayers", "f", 0}, {"ThrowPlayer", "o", 0},
  {"GetPlayerDirectionAI", "o", {0, 3}}, {"GetPlayerSpeedAI", "o", {0, 1}}, {"PlayerNitroAI", "on", 0},
  {"SetAbilitiesCount", "n", 0}, {"SetAbilitiesCountAI", "on", 0}, {"ActivateAbilitiesAI", "o", {0, 1}},
  {"IsLightLeft", "", 1}, {"IsDarkLeft", "", 1}, {"GetNearestBrennicPlayer", "nnnf", {0, 5}},
  {"GetNearestTolvanePlayer", "nnn", {0, 5}}, {"IsInVessen", "o", 1}, {"Spawn", "o", 0}, {"SetBrake", "of", 0},
  {"SetLevelFailed", "f", 0}, {"ShowCheckPoint", "", 0}, {"IsWin", "", 1}, {"IsCameraStarted", "", 1},
  -- The functions of the screen, sound, camera and light families that take
  -- numbers (the families have a sweep of their own for bad objects).
  {"SetWindowPosition", "otnn", 0}, {"SetWindowPositionShop", "otnn", 0}, {"DrawInterfaceArrow", "otn", 0},
  {"SetTextPosition", "otnn", 0}, {"SetWindowSize", "otnn", 0}, {"CrossInterfaceRay", "nn", 5},
  {"PlaySpecialSound3D", "Tnnnff", 1}, {"UpdateSoundPosition", "tnnnnnn", 0}, {"SetSoundVolume", "n", 0},
  {"SetMusicVolume", "n", 0}, {"SetMouse", "n", 0}, {"SetMotionBlur", "n", 0}, {"SetTemp", "n", 0},
  {"SetCameraPos", "nnn", 0}, {"SetCameraZAngle", "n", 0}, {"SetFOV", "n", 0},
  {"TransformIntoScreen", "nnn", {0, 2}}, {"CrossPlayerRay", "nnnnnn", 4}, {"TransformPoint", "onnn", 3},
  {"TransformDir", "onnn", 3}, {"SetLight", "nnnnnnnnnnnnnnn", 0}, {"SetLightCoeff", "n", 0},
  {"SetRadialBlur", "n", 0},
  -- Last: the level's lifecycle, so that the rows above run with the level
  -- as the test made it. Then the rows after the stop, and without a level.
  {"StartLevel", "", 0}, {"StopLevel", "", 0}, {"SetLevelFailed", "f", 0}, {"ShowCheckPoint", "", 0},
  {"IsWin", "", 1}, {"IsCameraStarted", "", 1}, {"StopLevel", "", 0}, {"InitLevel", "tffifin", 0},
  {"StartLevel", "", 0}, {"DeleteLevel", "", 0}, {"StartLevel", "", 0}, {"StopLevel", "", 0},
  {"DeleteLevel", "", 0},
}

-- Set by the test: good (a live game object), stale (a released one).
local bad = {n = 5}
bad[1] = nil
bad[2] = stale
bad[3] = 12345
bad[4] = "12345"
bad[5] = globalObject

local good = {n = 7.5, i = 2, f = true, t = "save1.sav", T = "jeep"}
-- Numbers no game script hands over, put in each number position in turn.
local hostile = {0/0, 1/0, -1/0, 1e300, -1e300, 1e10, -1e10}

local calls = 0

-- The call being made, for the log.
local call

local function expect(row, ok, ...)
  calls = calls + 1
  local count = select("#", ...)
  local counts = row[3]
  if type(counts) ~= "table" then counts = {counts} end
  if not ok then
    table.insert(log, call .. ": error " .. tostring((...)))
    return
  end
  if CheckFinite then
    local found = CheckFinite()
    if found then table.insert(log, call .. ": " .. found) end
  end
  -- Objects made for the script go back at once.
  if row.release then
    for i = 1, count do Release((select(i, ...))) end
  end
  -- Objects that a second function finishes and gives back.
  if row.finish then
    if RunFrames then RunFrames() end
    local finish = _G[row.finish]
    local done = false
    for i = 1, 1000 do if finish((...)) == -1 then done = true break end end
    if not done then table.insert(log, row[1] .. ": never finished") end
  end
  for _, c in ipairs(counts) do if c == count then return end end
  table.insert(log, call .. ": " .. count .. " results")
end

local function args(pattern, badIndex, badValue)
  local list = {}
  for k = 1, string.len(pattern) do
    local kind = string.sub(pattern, k, k)
    if kind == "o" then
      if k == badIndex then list[k] = badValue else list[k] = good.o end
    else
      list[k] = good[kind]
    end
  end
  return list, string.len(pattern)
end

for _, row in ipairs(rows) do
  local f = _G[row[1]]
  if type(f) ~= "function" then
    table.insert(log, row[1] .. ": not registered")
  else
    good.o = object
    local list, n = args(row[2], 0)
    call = row[1]
    expect(row, pcall(f, unpack(list, 1, n)))
    if string.find(row[2], "T") then
      calls = calls + 1
      if pcall(f) then table.insert(log, row[1] .. ": no error for a missing strict text") end
    else
      expect(row, pcall(f))
    end
    for k = 1, string.len(row[2]) do
      local kind = string.sub(row[2], k, k)
      if kind == "o" then
        for b = 1, bad.n do
          list, n = args(row[2], k, bad[b])
          call = row[1] .. " with argument " .. k .. " bad " .. b
          expect(row, pcall(f, unpack(list, 1, n)))
        end
      elseif kind == "n" or kind == "i" then
        for _, number in ipairs(hostile) do
          list, n = args(row[2], 0)
          list[k] = number
          call = row[1] .. " with argument " .. k .. " = " .. tostring(number)
          expect(row, pcall(f, unpack(list, 1, n)))
        end
      end
    end
  end
end
table.insert(log, "swept " .. calls)
