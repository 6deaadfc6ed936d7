#include "GameApiFixture.h"

#include "GameApi/CameraFunctions.h"
#include "GameApi/GameTables.h"
#include "GameApi/HudFunctions.h"
#include "GameApi/KeyBindingFunctions.h"
#include "GameApi/LightFunctions.h"
#include "GameApi/ScreenFunctions.h"
#include "GameApi/SoundFunctions.h"
#include "Platform/System/Trace.h"

#include <set>

namespace {

// The address of a game object that no longer exists.
IPMMObject* StaleObject()
{
    SmartPtr<CPGameObject> object = new CPGameObject("gone");
    IPMMObject* address = object.Get();
    object = nullptr;
    IPMMObject::DeletePending();
    return address;
}

class Sweep : public GameApiTest {
protected:
    // Runs the sweep with `object` as the good object; expects nothing but
    // the closing line in its log.
    void RunSweep(IPMMObject* object, const char* context)
    {
        IPMMObject* stale = StaleObject();
        const float delta = g_fDeltaTime;
        std::vector<std::string> log = Run("sweep", [&](lua_State* L) {
            SetGlobal(L, "object", object);
            SetGlobal(L, "stale", stale);
            // Objects that run their course in frame time (the electric
            // bolt) need frames that last: the sweep stops the clock on the way.
            lua_register(L, "RunFrames", [](lua_State*) {
                g_fDeltaTime = 0.05f;
                return 0;
            });
        });
        g_fDeltaTime = delta;
        ASSERT_FALSE(log.empty()) << context;
        EXPECT_EQ(log.back().rfind("swept ", 0), 0u) << context;
        log.pop_back();
        for (const std::string& line : log) ADD_FAILURE() << context << ": " << line;
    }

    void FillLevel()
    {
        CPLevel& lv = MakeLevel();
        lv.currentCheckpointObject = new CPGameObject("checkpoint");
        lv.fighterCount = 1;
        lv.fighterSlots[0].vehicle = lv.player;
        data->LoadMissionInfo("mission.mis");
    }
};

TEST_F(Sweep, WithALevel)
{
    FillLevel();
    RunSweep(level->player.Get(), "with a level");
}

TEST_F(Sweep, WithoutALevel)
{
    RunSweep(nullptr, "without a level");
}

// Objects of a deleted level, held by the game database and the scripts.
TEST_F(Sweep, AfterTheLevelIsDeleted)
{
    FillLevel();
    SmartPtr<CPGameObject> kept = level->player;
    data->Bonuses.push_back({level->player, 1});
    level.reset();
    RunSweep(kept.Get(), "after the level");
}

TEST_F(Sweep, WithoutTheGameDatabase)
{
    FillLevel();
    data.reset();
    RunSweep(level->player.Get(), "without the game database");
    level.reset();
    RunSweep(nullptr, "without anything");
}

// Every function of the two tables has its row.
TEST_F(Sweep, CoversEveryGameFunction)
{
    SmartPtr<CPLuaScript> script = new CPLuaScript();
    ASSERT_EQ(script->Load("sweep"), S_OK);
    kernel->AddTask(SmartPtr<IPTask>(script.Get()));
    kernel->RunPass(quitSeen);
    std::set<std::string> rows;
    lua_State* L = script->GetState();
    lua_getglobal(L, "rows");
    for (int i = 1;; ++i) {
        lua_rawgeti(L, -1, i);
        if (lua_isnil(L, -1)) break;
        lua_rawgeti(L, -1, 1);
        rows.insert(lua_tostring(L, -1));
        lua_pop(L, 2);
    }
    lua_settop(L, 0);
    // The screen, key-binding, HUD, sound, camera and light families have a
    // sweep of their own (GuiSweepTest.cpp).
    for (const SPScriptFunction* table : {GetScreenFunctions(), GetKeyBindingFunctions(), GetHudFunctions(),
                                          GetHudSecondFunctions(), GetSoundFunctions(), GetCameraFunctions(),
                                          GetLightFunctions()})
        for (; table->name; ++table) rows.insert(table->name);
    for (const SPScriptFunction* table : {GetFirstGameTable(), GetSecondGameTable()})
        for (; table->name; ++table) EXPECT_TRUE(rows.count(table->name)) << table->name;
    script->SetKill(true);
    kernel->RunPass(quitSeen);
}

} // namespace

// A missing manager is reported once per function, through the "script"
// channel only.
TEST(MissingManager, ReportedOncePerFunction)
{
    ASSERT_EQ(GetGameData(), nullptr);
    InstallGameTables();
    lua_State* L = luaL_newstate();
    RegisterScriptFunctions(L);
    const unsigned categories = plat::g_traceCategories;
    plat::g_traceCategories = plat::kTraceScript;
    testing::internal::CaptureStderr();
    ASSERT_EQ(luaL_dostring(L, "GetRoundTime() GetRoundTime() SetRoundTime(1) money = GetMoney()"), 0);
    std::string printed = testing::internal::GetCapturedStderr();
    plat::g_traceCategories = 0;
    ASSERT_EQ(luaL_dostring(L, "GetProfileName()"), 0);
    plat::g_traceCategories = categories;
    EXPECT_EQ(printed, "kirvalest script: GetRoundTime: no game database: nothing changed, neutral results\n"
                       "kirvalest script: SetRoundTime: no game database: nothing changed, neutral results\n"
                       "kirvalest script: GetMoney: no game database: nothing changed, neutral results\n");
    lua_getglobal(L, "money");
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
    lua_close(L);
    SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
}
