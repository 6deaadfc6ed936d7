// The level's life from the scripts: a level file loaded by the real
// InitLevel, started, stopped and deleted through the script functions, and
// the level-state answers around the stop.
#include "GameApiFixture.h"

#include "StraightLevelSupport.h"

#include "Core/PDatorManager.h"
#include "Weapons/PShotBolt.h"

#include <filesystem>
#include <fstream>

namespace {

class LevelFlow : public GameApiTest {
protected:
    void SetUp() override
    {
        GameApiTest::SetUp();
        LevelSourceObject checkpoint;
        checkpoint.name = "chk01_flag,30";
        gameapitest::WriteStraightLevel(folder.Path(), {checkpoint});
    }
    void TearDown() override
    {
        Script("DeleteLevel()");
        CPLevel::SetModelMaker(nullptr);
        GameApiTest::TearDown();
    }
    // Runs the lines as a script of their own for one pass; gives its log.
    std::vector<std::string> Script(const std::string& lines)
    {
        std::ofstream(folder.Path() / "Data" / "Scripts" / "flow.lua")
            << "dofile(\"Data/Scripts/common.lua\")\n" << lines << "\n";
        return Run("flow");
    }
    int Updaters() const
    {
        int count = 0;
        for (const auto& task : kernel->ActiveTasks())
            count += task && std::string(task->GetClassName()) == "CPObjUpdater";
        return count;
    }
};

} // namespace

TEST_F(LevelFlow, InitStartStopDeleteFromScripts)
{
    data->Money = 1234.5f;
    data->Coefficients[3] = 1.5f;
    Script("InitLevel('level5', true, false, 4, false, 2, 0) SetLevelTime(100)");
    CPLevel* level = GetLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->GetLoadFault().empty()) << level->GetLoadFault();
    EXPECT_EQ(level->levelIndex, 5);
    EXPECT_EQ(level->singleMode, 1);
    EXPECT_FLOAT_EQ(level->levelTimeLimit, 150.0f);

    // Started twice: one updater, the time limit back at 600, both commands
    // each time.
    Script("StartLevel() StartLevel()");
    EXPECT_EQ(Updaters(), 1);
    EXPECT_FLOAT_EQ(level->levelTimeLimit, 600.0f);
    ExpectLog(GameMenuCommands(), {"set_money(1234.50)", "init_game_interface()", "set_money(1234.50)",
                                   "init_game_interface()"});
    EXPECT_EQ(level->currentCheckpointObject, level->missionCheckpoints.front().object);

    // Loaded again over the running level: one level, one updater.
    Script("InitLevel('level5', false, false, 4, false, 2, 0) StartLevel()");
    EXPECT_NE(GetLevel(), nullptr);
    EXPECT_EQ(Updaters(), 1);
    GameMenuCommands();

    // A won mission with its shots playing: both answers hold until the stop
    // drops the shot queue.
    level = GetLevel();
    level->levelWon = 1;
    level->cameraSequence->playing = true;
    ExpectLog(Script("note('playing', IsWin(), IsCameraStarted()) StopLevel() "
                     "note('stopped', IsWin(), IsCameraStarted()) StopLevel() SetLevelFailed(true) ShowCheckPoint()"),
              {"playing=true,true", "stopped=false,false"});
    EXPECT_EQ(Updaters(), 0);
    EXPECT_EQ(GetLevel(), level);

    ExpectLog(Script("DeleteLevel() note('deleted', IsWin(), IsCameraStarted(), IsLevelFailed()) "
                     "StartLevel() StopLevel() DeleteLevel()"),
              {"deleted=false,false,true"});
    EXPECT_EQ(GetLevel(), nullptr);
    EXPECT_TRUE(GameMenuCommands().empty());
}

// In mission 8 the first fighter marked dead starts the kill sequence; an
// object that drives no fighter starts nothing.
TEST_F(GameApiTest, FighterDeathStartsMissionEightsKillSequence)
{
    const struct {
        int levelIndex;
        bool fighter;
        bool started;
    } cases[] = {{8, true, true}, {8, false, false}, {7, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levelIndex);
        CPLevel& lv = MakeLevel();
        lv.levelIndex = c.levelIndex;
        lv.cameraSequence = std::make_unique<CPCameraSequence>();
        lv.fighterCount = 1;
        lv.fighterSlots[0].vehicle = new CPGameObject("fighter");
        SmartPtr<CPGameObject> other = new CPGameObject("crate");
        Run("levelstate", [&](lua_State* L) {
            SetGlobal(L, "bonus", other.Get());
            SetGlobal(L, "plain", other.Get());
            SetGlobal(L, "fighter", c.fighter ? lv.fighterSlots[0].vehicle.Get() : other.Get());
        });
        EXPECT_EQ(lv.fighterSequenceStarted, c.started ? 1 : 0);
        EXPECT_EQ(lv.cameraSequence->GetShots().size(), c.started ? 2u : 0u);
        EXPECT_EQ(lv.fighterSlots[0].dying, c.fighter ? 1 : 0);
    }
}

// The player vehicle the level loader builds carries the model it was built
// from; its object has the name of the model file the loader read.
TEST_F(LevelFlow, GetPlayerNameGivesTheVehiclesModelName)
{
    const std::int32_t rolling = g_nRolling;
    const struct {
        const char* level;
        std::int32_t rolling;
        const char* objectName;
        const char* model;
    } cases[] = {
        {"level5", 0, "gaz_old.rdf", "gaz_old"},
        {"level7", 0, "gaz.rdf", "gaz"},
        {"level5", 1, "gaz_old_enemy.rdf", "gaz_old"},
    };
    std::filesystem::copy_file(folder.Path() / "Data" / "Levels" / "level5.lvl",
                               folder.Path() / "Data" / "Levels" / "level7.lvl");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.level) + (c.rolling ? " rolling" : ""));
        g_nRolling = c.rolling;
        Script(std::string("InitLevel('") + c.level + "', false, false, 4, false, 2, 0)");
        CPLevel* level = GetLevel();
        ASSERT_TRUE(level && level->player);
        EXPECT_EQ(level->player->GetName(), c.objectName);
        ExpectLog(Script("note('name', GetPlayerName(GetPlayer()))"), {std::string("name=") + c.model});
        Script("DeleteLevel()");
    }
    g_nRolling = rolling;
}

// A bolt a script started holds the script's reference until it runs out or
// the level stops, whichever comes first; after the stop no bolt is left.
TEST_F(LevelFlow, TheStopReleasesTheBoltsScriptsLeftRunning)
{
    const float delta = g_fDeltaTime;
    const struct {
        const char* name;
        int steps;
        bool aliveBeforeStop;
    } cases[] = {
        {"never stepped", 0, true},
        {"flying", 3, true},
        {"ran out", 200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script("InitLevel('level5', false, false, 4, false, 2, 0) StartLevel()");
        g_fDeltaTime = 0.02f; // the start set it to 0
        const std::vector<std::string> log =
            Script("local bolt = StartLighting('razlom', 0, 0, 50, 1, 0, 50) for i = 1, " +
                   std::to_string(c.steps) + " do UpdateTrasser(bolt) end note('bolt', tostring(bolt))");
        ASSERT_EQ(log.size(), 1u);
        const std::string prefix = "bolt=userdata: ";
        ASSERT_EQ(log[0].rfind(prefix, 0), 0u) << log[0];
        const void* bolt = reinterpret_cast<const void*>(std::stoull(log[0].substr(prefix.size()), nullptr, 16));
        IPMMObject::DeletePending();
        EXPECT_EQ(IPMMObject::Exists(bolt), c.aliveBeforeStop);
        Script("StopLevel()");
        IPMMObject::DeletePending();
        // (A bolt already gone may have left its address to a newer object.)
        if (c.aliveBeforeStop) {
            EXPECT_FALSE(IPMMObject::Exists(bolt));
        }
        // A second stop, and the deletion, release nothing twice.
        Script("StopLevel() DeleteLevel()");
        IPMMObject::DeletePending();
    }
    g_fDeltaTime = delta;
}
