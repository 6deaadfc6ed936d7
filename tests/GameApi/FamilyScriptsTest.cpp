/*
 * Tests of the game's script API, grouped by family. Each test prepares the fixture's level and
 * game data as needed, runs one named script through Run, and compares the lines it logged with
 * ExpectLog's list. Some tests pass a callback that sets Lua globals before the script runs: a
 * phase number, or engine objects. With a phase number, one script file serves several cases.
 * After the run, tests check the state the script's calls left on the level, the game data, the
 * weapons system, the kernel or the engine globals. They restore any globals they changed.
 */
#include "GameApiFixture.h"
#include "TestSupport/GlobalsGuard.h"

#include "Core/PDatorManager.h"
#include "Level/PCamera.h"
#include "Weapons/PWeaponsSystem.h"
#include "World/PCar.h"

// The shop script runs without a level. Empty fields and zeros in its log are what the info calls
// return for names the tables do not know.
TEST_F(GameApiTest, Shop)
{
    ExpectLog(Run("shop"),
              {
                  "GetWeaponInfo=Machine gun,100,1,10.5,2,1.25,3.5,400,8,0.5,Rapid fire,1",
                  "GetWeaponInfo unknown=,0,0,0,0,0,0,0,0,0,,0",
                  "GetMineInfo=,0,0,0,0,0,0,0,0,,0",
                  "GetSuperWeaponInfo=,0,,0",
                  "GetBumperInfo=,0,0,,0",
                  "GetEngineInfo=,0,0,0,0,0,0,,0",
                  "GetWeaponNames mission 2=1,{mgun}", // rocket is fitted
                  "GetWeaponNames hard=3,{mgun,laser,plasma}",
                  "GetMineNames=0,{}",
                  "IsValidGameDataName=true,false,false",
                  "GetCarInfo=a,b,c,d,e,f,g,h,i,2,m",
                  "GetCarInfo empty=,,,,,,,,,0,",
                  "GetMoney=1500",
                  "AutoSetting mission 1=100,rocket,,,,,,,,,0,",
                  "AutoSetting mission 0=100",
                  "AutoSetting mission 5=250,laser,,,,,,,,,0,",
                  "GetRealCarInfo=laser,,,,,,,,,0,",
                  "GetActiveCar bmw=bmw_i745",
                  "GetActiveCar tank=tank",
              });
    // Each money change the script made reaches the game menu as its own command, with two
    // decimals and in call order.
    ExpectLog(GameMenuCommands(), {"change_money(1500.00)", "change_money(400.00)", "change_money(100.00)",
                                   "change_money(450.00)", "change_money(250.00)"});
}

TEST_F(GameApiTest, Mission)
{
    CPLevel& lv = MakeLevel();
    // Two enemy sources, 30 along x and 25 along y, give the near and far cases of GetEnemyType
    // and IsEnemySourceNear. The checkpoint object gives the script something to move.
    lv.sourcePositions["s1"] = D3DXVECTOR3(30, 0, 0);
    lv.sourcePositions["s2"] = D3DXVECTOR3(0, 25, 0);
    lv.currentCheckpointObject = new CPGameObject("checkpoint");
    CPWeaponsSystem weapons;
    ExpectLog(Run("mission"), {
                                  "GetCheckPointsCount=2",
                                  "GetCheckPointInfo 0=2,3,4,1.5",
                                  "GetCheckPointInfo 2=0,0,0,0",
                                  "GetCheckPointInfo -1=0,0,0,0",
                                  "GetEnemyType near source=heli,true,30,0",
                                  "GetEnemyType other flag=jeep,false,0,0",
                                  "GetEnemyType source at 25=truck,false,0,0",
                                  "GetEnemyType beyond list=,false,0,0",
                                  "IsEnemySourceNear=true,false,false,false",
                                  "GetPositionForEnemy inside=true,12,12",
                                  "GetPositionForEnemy outside=false,92,2",
                                  "GetPositionForEnemy square edge=true",
                                  "GetEnemyData=0,,0,,",
                                  "GetEnemyData nil=false",
                              });
    // The script moved the checkpoint object; its new place is checked here, outside the log.
    EXPECT_EQ(lv.currentCheckpointObject->GetPosition(), D3DXVECTOR3(5, 6, 0));
    EXPECT_NE(weapons.GetPool("health"), nullptr); // chance 100 always drops
}

TEST_F(GameApiTest, RaceTimesAndPanel)
{
    MakeLevel();
    // Lap 1 began at 100 s and the race is on lap 2, so GetTimeBest compares two laps.
    data->RoundStartTimes[0] = 100.0f;
    data->CurrentRound = 2;
    data->AIPositions["bmw"] = {1, 2};
    // The callback sets the global phase before the script runs, choosing which block of the race
    // script is exercised.
    ExpectLog(Run("race", [](lua_State* L) { lua_pushnumber(L, 1), lua_setglobal(L, "phase"); }),
              {
                  "GetTime=2,5,37",
                  "GetTimeBest=1,40,0", // the shorter lap counts: lap 1 began at 100
                  "SetPlayersPanel={10,0,1,2,3,4}",
                  "UpdateRoundsTime=40,40,1,true,0,true,0,false",
                  "GetAICount=1",
                  "GetRoundsNumber=3,2",
              });
    // Lap 1 of the panel's racers; the player on lap 1 stands last.
    data->CurrentRound = 1;
    // A clock just under a minute shows how the time is split: 59.99 s logs as 0,59,99.
    data->RaceClock = 59.99f;
    data->RoundStartTimes = std::vector<float>(3, 0.0f);
    data->RoundStartTimes[1] = 50.0f;
    ExpectLog(Run("race", [](lua_State* L) { lua_pushnumber(L, 2), lua_setglobal(L, "phase"); }),
              {
                  "GetTime=0,59,99",
                  "GetTimeBest=0,0,0",
                  "SetPlayersPanel={0,1,2,3,4,10}",
                  "UpdateRoundsTime=true,false,false",
              });
    data->CurrentRound = 40; // beyond the list: from 0
    ExpectLog(Run("race", [](lua_State* L) { lua_pushnumber(L, 2), lua_setglobal(L, "phase"); }),
              {"GetTime=0,59,99", "GetTimeBest=0,50,0", "SetPlayersPanel={10,0,1,2,3,4}",
               "UpdateRoundsTime=true,true,true"});
}

// Minimap places: the offset from the player turned by the camera heading,
// scaled to the larger level extent; cars outside the map's corner go off
// screen, and each side marks the other side's models.
TEST_F(GameApiTest, AIPositionsOnTheMinimap)
{
    // phase(n) builds a setup callback that sets the script's global phase to n.
    auto phase = [](int n) { return [n](lua_State* L) { lua_pushnumber(L, n), lua_setglobal(L, "phase"); }; };
    // Before any level exists, the call yields no results at all.
    ExpectLog(Run("race", phase(4)), {"GetAIPositions results=0"});
    CPLevel& lv = MakeLevel();
    ExpectLog(Run("race", phase(3)), {"GetAIPositions=0"});

    // The screen width decides the minimap places, so it is set to 1024 here and put back at the
    // end.
    const std::int32_t width = g_nScreenWidth;
    g_nScreenWidth = 1024;
    lv.camera = new CPCamera();
    lv.camera->heading = 1.5707964f; // no turn
    lv.player->SetPosition(D3DXVECTOR3(1, 1, 0));
    lv.player->playerType = CPPlayer::TYPE_SIDE_B;
    data->AIPositions["bmw"] = {2, -4};
    data->AIPositions["uaz"] = {-100, 0};
    // Six results, three per car. The car 100 behind the player lands at x 1074, past the right
    // edge of a 1024-wide screen.
    ExpectLog(Run("race", phase(3)), {"GetAIPositions=6,917.5,112.5,true,1074,102.5,false"});
    lv.camera->heading = 0.0f; // a quarter turn clockwise
    lv.player->playerType = CPPlayer::TYPE_SIDE_A;
    ExpectLog(Run("race", phase(3)), {"GetAIPositions=6,927.5,97.5,false,1074,352.5,true"});
    g_nScreenWidth = width;
}

TEST_F(GameApiTest, Profile)
{
    MakeLevel();
    SmartPtr<CPGameObject> plain = new CPGameObject("crate");
    SmartPtr<CPCar> car = new CPCar(level->player.Get());
    level->player->SetCar(car);
    level->player->modelName = "kamaz"; // the object itself is "zil_130_"
    // The camera speed global is saved so that the profile's setting, checked as 2 after the run,
    // can be undone.
    const std::int32_t camSpeed = g_nCamSpeed;
    ExpectLog(Run("profile",
                  [&](lua_State* L) {
                      // The player and a plain object reach the script as the globals vehicle and
                      // plain.
                      SetGlobal(L, "vehicle", level->player.Get());
                      SetGlobal(L, "plain", plain.Get());
                  }),
              {
                  "same profile=anna,4,7",
                  "new profile=boris,1,0",
                  "GetPlayerName=uaz,kamaz,,,,",
                  "GetPlayer=true",
                  "GetDifficulty=true",
                  "GetDifficult=0",
                  "GetDifficult hard=1",
                  "InitPlayer=,rocket,,,,,,,,0,",
              });
    EXPECT_EQ(g_nCamSpeed, 2);
    EXPECT_EQ(data->SaveSlot, -1); // the new profile's save went to slot 0 regardless
    EXPECT_EQ(data->GetSaves()[0], "boris");
    g_nCamSpeed = camSpeed;
    level->player->SetCar(nullptr);
}

TEST_F(GameApiTest, Records)
{
    // The checkpoint time of 59.5 s is what GetCheckpointTime logs as 0,59,50.
    MakeLevel().checkpointTime = 59.5f;
    // The lap started 10 s into the race and has run 61.239 s.
    data->RoundStartTimes[0] = 10.0f;
    // 71.239 − 10 = 61.239 s into the lap, which GetRecords logs as 01:01:23.
    data->RaceClock = 71.239f;
    data->Kills = 3;
    // Invert and weather are saved here and put back at the end of the test. The GlobalsGuard
    // below also spans the test's scope.
    const std::int32_t invert = g_nInvert, weather = g_nWeather;
    kvtest::GlobalsGuard globals;
    g_nInvert = 1;
    g_nWeather = 0;
    g_dTotalTime = 12.5;
    ExpectLog(Run("records"), {
                                  "GetRecords fresh=7,,",
                                  "CheckPlayerRecords=true,false",
                                  "GetRecords=anna,01:01:23,",
                                  "GetRecords 9={}",
                                  "AddScore=5,3",
                                  "GetScore=4",
                                  "IsInTable=false",
                                  "GetScoreLine=,0",
                                  "GetRoundTime=90",
                                  "GetCurrentMission=3,3",
                                  "GetNumRacesPassed=2",
                                  "GetCheckpointTime=0,59,50",
                                  "settings=1,false,12.5",
                                  "ClearGameData=90",
                              });
    // The records script wrote its score table to Data/scores.dat under the test's folder.
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "Data" / "scores.dat"));
    g_nInvert = invert;
    g_nWeather = weather;
}

TEST_F(GameApiTest, LevelStateAndBonuses)
{
    CPLevel& lv = MakeLevel();
    SmartPtr<CPGameObject> bonus = new CPGameObject("bonus");
    SmartPtr<CPGameObject> plain = new CPGameObject("crate");
    lv.fighterCount = 2;
    // Only slot 1 holds a fighter. The script's calls on that fighter must change slot 1, and slot
    // 0 must stay untouched.
    lv.fighterSlots[1].vehicle = new CPGameObject("fighter");
    SmartPtr<CPGlobalTimer> timer = new CPGlobalTimer();
    // The timer runs as a kernel task so that the script can stop and restart it. The loop below
    // counts how many times it is listed.
    kernel->AddTask(SmartPtr<IPTask>(timer.Get()));
    ExpectLog(Run("levelstate",
                  [&](lua_State* L) {
                      SetGlobal(L, "bonus", bonus.Get());
                      SetGlobal(L, "plain", plain.Get());
                      SetGlobal(L, "fighter", lv.fighterSlots[1].vehicle.Get());
                  }),
              {
                  "GetBonusList empty={}",
                  "GetBonusList=2,{{obj,5},{obj,6}}",
                  "EraseBonus=0",
                  "AddBonus no object=2,{{null,1},{null,2}}",
                  "EraseBonus no object=0",
                  "ClearBonuses=0",
                  "IsLevelStarted=true",
                  "IsLevelFailed=false",
                  "IsRaceStarted=true",
              });
    // State the script set on the level and on the fighter slot it was handed.
    EXPECT_EQ(lv.reversed, 1);
    EXPECT_EQ(lv.fighterSlots[1].dying, 1);
    EXPECT_EQ(lv.fighterSlots[1].wobbleRate, 1.0f);
    EXPECT_EQ(lv.fighterSlots[0].dying, 0);
    // Stopped and started again in one pass: still listed once, and running.
    int listed = 0;
    for (const auto& task : kernel->ActiveTasks()) listed += task.Get() == timer.Get();
    EXPECT_EQ(listed, 1);
    EXPECT_TRUE(timer->IsRunning());
    EXPECT_FALSE(timer->IsKilled());
}

TEST_F(GameApiTest, LevelValues)
{
    CPLevel& lv = MakeLevel();
    lv.singleMode = 1;
    // Coefficient 3 is set to 1.5 before the run; the level's time limit is 150 afterwards.
    data->Coefficients[3] = 1.5f;
    ExpectLog(Run("level"), {"IsSingleMode=true", "GetLevelSize=200,100"});
    EXPECT_EQ(lv.levelTimeLimit, 150.0f);
    // The script filled every traffic slot of the level.
    EXPECT_EQ(lv.GetCarsCount(), CPLevel::TRAFFIC_SLOTS);
    EXPECT_EQ(lv.placeToFinish, 3);
    EXPECT_EQ(lv.anyKey, 1);
    EXPECT_EQ(data->Kills, 9);
    EXPECT_EQ(data->LevelTransportCount, 4);
}

TEST_F(GameApiTest, Saves)
{
    // Three save slots, anna's and two empty ones. Loading a missing save logs only the name, and
    // DeleteSave leaves all three empty.
    ExpectLog(Run("saves"), {
                                "GetSaves=3,{anna,,}",
                                "LoadGame=anna,bmw,12,1",
                                "LoadGame missing=anna",
                                "DeleteSave=3,{,,}",
                            });
    // After the script's loads and its delete, the current slot is 0, the slot anna's save was
    // loaded from.
    EXPECT_EQ(data->SaveSlot, 0);
}
