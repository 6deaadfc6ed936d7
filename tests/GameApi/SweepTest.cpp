#include "GameApiFixture.h"

#include "GameApi/CameraFunctions.h"
#include "GameApi/GameTables.h"
#include "GameApi/GuiCases.h"
#include "GameApi/HudFunctions.h"
#include "GameApi/KeyBindingFunctions.h"
#include "GameApi/LightFunctions.h"
#include "GameApi/ScreenFunctions.h"
#include "GameApi/SoundFunctions.h"
#include "Platform/Input/DirectInput.h"
#include "Platform/System/Trace.h"
#include "Platform/Window/Window.h"
#include "PlayerCarSupport.h"
#include "TestSupport/FakeClock.h"
#include "TestSupport/GlobalsGuard.h"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <set>
#include <tuple>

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

// The sweep runs with the input task reading a mouse and a frame timer:
// after each call a frame of 1.25 s passes (the timer's delta at the tempo
// the call left, and a step of the physics world), the pointer is moved both
// ways, and the frame's delta, the pointer and the followed car must hold
// only finite values.
class Sweep : public GameApiTest {
protected:
    void SetUp() override
    {
        GameApiTest::SetUp();
        if (HasFatalFailure()) return;
        m_settings = {g_fMouse, g_fSoundVolume, g_fMusicVolume};
        m_screen = {g_nScreenWidth, g_nScreenHeight};
        g_nScreenWidth = 640, g_nScreenHeight = 480;
        plat::WindowDesc desc;
        desc.title = "sweep";
        desc.width = 64;
        desc.height = 48;
        m_window = plat::CreateAppWindow(desc);
        ASSERT_NE(m_window, nullptr);
        kernel->SetWindow(m_window);
        std::ofstream(folder.Path() / "Actions.cfg") << "fire;Fire;Space;false\r\n";
        m_input = new CNInput();
        ASSERT_TRUE(m_input->Start());
        m_timer = new CPGlobalTimer();
        ASSERT_TRUE(m_timer->Start());
        Frame(); // the window's first messages
        s_sweep = this;
    }

    void TearDown() override
    {
        s_sweep = nullptr;
        m_input = nullptr;
        m_timer = nullptr;
        level.reset();
        physics.DestroyWorld();
        GameApiTest::TearDown();
        IPMMObject::DeletePending();
        if (m_window) plat::DestroyAppWindow(m_window);
        std::tie(g_fMouse, g_fSoundVolume, g_fMusicVolume) = m_settings;
        std::tie(g_nScreenWidth, g_nScreenHeight) = m_screen;
    }

    void Frame()
    {
        bool quit = false;
        while (plat::MessageQueue::Thread().Peek())
            kernel->RunPass(quit);
    }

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
            lua_register(L, "CheckFinite", CheckFinite);
        });
        g_fDeltaTime = delta;
        ASSERT_FALSE(log.empty()) << context;
        EXPECT_EQ(log.back().rfind("swept ", 0), 0u) << context;
        log.pop_back();
        for (const std::string& line : log) ADD_FAILURE() << context << ": " << line;
    }

    // The level's player is a real car.
    void FillLevel()
    {
        CPLevel& lv = MakeLevel();
        lv.player = gameapitest::MakeCarOnFlatGround(physics);
        ASSERT_TRUE(lv.player);
        lv.viewPlayer = lv.player.Get();
        lv.currentCheckpointObject = new CPGameObject("checkpoint");
        lv.fighterCount = 1;
        lv.fighterSlots[0].vehicle = lv.player;
        data->LoadMissionInfo("mission.mis");
    }

    // What went wrong after the call, as text; nothing when all holds. The
    // pointer moves across the screen and back, as a mouse moves it.
    static int CheckFinite(lua_State* L)
    {
        Sweep& sweep = *s_sweep;
        sweep.m_clock.Advance(1250);
        sweep.m_timer->Update();
        sweep.physics.Update();
        std::string found;
        for (int move : {400, -400, 0}) {
            plat::input_test::PushMouseMotion(move, move);
            plat::MessageQueue::Thread().Peek();
            sweep.m_input->Update();
            const std::string now = sweep.m_finite.Check(sweep.level.get());
            found += (found.empty() || now.empty() ? "" : ", ") + now;
        }
        if (found.empty()) return 0;
        PushText(L, "not finite after the call: " + found);
        return 1;
    }

    static inline Sweep* s_sweep = nullptr;
    CPPhysics physics;
    kvtest::GlobalsGuard m_globals;
    kvtest::FakeClock m_clock;
    SmartPtr<CPGlobalTimer> m_timer;
    plat::WindowHandle m_window = nullptr;
    SmartPtr<CNInput> m_input;
    gameapitest::FiniteValues m_finite;
    std::tuple<float, float, float> m_settings;
    std::tuple<std::int32_t, std::int32_t> m_screen;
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

// The setters of amounts (money, damage, life, times, counts) and settings
// under numbers no game script hands them: a number that is not finite
// changes nothing, and a huge one is held to the range of what keeps it,
// never turned negative or infinite on the way.
class HostileAmounts : public GameApiTest {
protected:
    void SetUp() override
    {
        GameApiTest::SetUp();
        if (HasFatalFailure()) return;
        MakeLevel();
        data->Coefficients[3] = 1.0f;
        lua = std::make_unique<guitest::LuaCases>();
    }
    void TearDown() override
    {
        lua.reset();
        GameApiTest::TearDown();
    }

    // Runs the chunk; empty when it ran, its error otherwise.
    std::string Lua(const std::string& chunk) { return lua->Error(chunk); }

    std::unique_ptr<guitest::LuaCases> lua;
};

// Each row sets a good value, then hands the setter a hostile one, and tells
// what the getter must then give ("good" the value set first).
TEST_F(HostileAmounts, NonFiniteNumbersChangeNothingAndHugeOnesAreHeldToTheRange)
{
    struct Setter {
        const char* set;    // the call, with %s for the value
        const char* get;    // an expression reading it back
        const char* good;   // a value the setter takes as it is
        const char* top;    // what 1e300 (or 1e10 for a count) gives
        const char* bottom; // what its negative gives
        const char* huge;   // the huge value
    };
    const Setter setters[] = {
        {"SetMoney(%s)", "GetMoney()", "1500", "FLT_MAX", "-FLT_MAX", "1e300"},
        {"SetRoundTime(%s)", "GetRoundTime()", "90", "FLT_MAX", "-FLT_MAX", "1e300"},
        {"SetPoints(%s)", "GetPoints()", "7", "2147483647", "-2147483648", "1e10"},
        {"SetCurrentMission(%s)", "GetCurrentMission()", "3", "2147483647", "-2147483648", "1e10"},
        {"SetNumRacesPassed(%s)", "GetNumRacesPassed()", "2", "2147483647", "-2147483648", "1e10"},
        {"SetMaxAbilityCount(%s)", "select(2, ActivateAbilities())", "4", "2147483647", "-2147483648",
         "1e10"},
        {"SetAbilitiesCount(%s)", "ActivateAbilities()", "2", "2147483647", "-2147483648", "1e10"},
        {"SetPlayerMana(%s)", "GetPlayerMana()", "30", "2147483647", "-2147483648", "1e10"},
        // The super-weapon count of the edited car, tenth of its eleven fields.
        {"SetCarInfo('', '', '', '', '', '', '', '', 'smart', %s, '')", "select(10, GetCarInfo())", "2",
         "2147483647", "-2147483648", "1e10"},
        // Settings with a range of their own, and the tempo.
        {"SetMouse(%s)", "GetMouse()", "0.5", "2", "0", "1e300"},
        {"SetSoundVolume(%s)", "GetSoundVolume()", "0.25", "1", "0", "1e300"},
        {"SetMusicVolume(%s)", "GetMusicVolume()", "0.75", "1", "0", "1e300"},
        {"SetTemp(%s)", "GetTemp()", "1.5", "100", "0", "1e300"},
    };
    const float mouse = g_fMouse, sound = g_fSoundVolume, music = g_fMusicVolume, tempo = g_fTimeScale;
    ASSERT_EQ(Lua("FLT_MAX = " + std::to_string(double(FLT_MAX))), "");
    auto call = [](const char* pattern, const std::string& value) {
        std::string text = pattern;
        return text.replace(text.find("%s"), 2, value);
    };
    for (const Setter& s : setters) {
        SCOPED_TRACE(s.set);
        ASSERT_EQ(Lua(call(s.set, s.good)), "");
        for (const char* hostile : {"0/0", "1/0", "-1/0"}) {
            EXPECT_EQ(Lua(call(s.set, hostile) + " assert(" + s.get + " == " + s.good + ", tostring(" + s.get +
                          "))"),
                      "")
                << hostile;
        }
        EXPECT_EQ(Lua(call(s.set, s.huge) + " assert(" + s.get + " == " + s.top + ", tostring(" + s.get + "))"), "");
        EXPECT_EQ(Lua(call(s.set, std::string("-") + s.huge) + " assert(" + s.get + " == " + s.bottom +
                      ", tostring(" + s.get + "))"),
                  "");
    }
    g_fTimeScale = tempo;
    g_fMouse = mouse, g_fSoundVolume = sound, g_fMusicVolume = music;
}

// The level's time limit is the time times the mission's coefficient, held
// to the float's range after the product.
TEST_F(HostileAmounts, TheLevelTimeIsHeldAfterTheCoefficient)
{
    data->Coefficients[3] = 4.0f;
    ASSERT_EQ(Lua("SetLevelTime(30)"), "");
    EXPECT_EQ(level->levelTimeLimit, 120.0f);
    ASSERT_EQ(Lua("SetLevelTime(0/0) SetLevelTime(1/0)"), "");
    EXPECT_EQ(level->levelTimeLimit, 120.0f);
    ASSERT_EQ(Lua("SetLevelTime(1e38)"), "");
    EXPECT_EQ(level->levelTimeLimit, FLT_MAX);
}

// DamagePlayer: a damage that is no number leaves the life as it was (and
// posts nothing for the owner script to give back); a huge one leaves it
// finite.
TEST_F(HostileAmounts, DamageThatIsNoNumberLeavesTheLife)
{
    const float life = level->player->GetLife();
    ASSERT_EQ(Lua("DamagePlayer(0/0) DamagePlayer(1/0) DamagePlayer(-1/0)"), "");
    EXPECT_EQ(level->player->GetLife(), life);
    ASSERT_EQ(Lua("DamagePlayer(1e300)"), "");
    EXPECT_TRUE(std::isfinite(level->player->GetLife()));
    EXPECT_LT(level->player->GetLife(), 0.0f);
}

// A refusal is told once per function under "script", a bound once under
// "data".
TEST_F(HostileAmounts, RefusalsAndBoundsAreToldOncePerFunction)
{
    const unsigned categories = plat::g_traceCategories;
    plat::g_traceCategories = plat::kTraceScript | plat::kTraceData;
    testing::internal::CaptureStderr();
    const float mouse = g_fMouse;
    const std::string error =
        Lua("SetKills(0/0) SetKills(1/0) SetKills(1e10) SetKills(-1e12) SetKills(5) "
            "SetMouse(-1/0) SetMouse(0/0) SetMouse(-1e300) SetMouse(1e39) SetMouse(0.5)");
    const std::string printed = testing::internal::GetCapturedStderr();
    plat::g_traceCategories = categories;
    ASSERT_EQ(error, "");
    EXPECT_EQ(printed, "kirvalest script: SetKills: refused a number that is not finite (NaN)\n"
                       "kirvalest data: SetKills: 1e+10 held to 2147483647, the bound of what it keeps\n"
                       "kirvalest script: SetMouse: refused a number that is not finite (-inf)\n"
                       "kirvalest data: SetMouse: -1e+300 held to 0, the bound of what it keeps\n");
    EXPECT_EQ(data->Kills, 5);
    EXPECT_EQ(g_fMouse, 0.5f);
    g_fMouse = mouse;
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
