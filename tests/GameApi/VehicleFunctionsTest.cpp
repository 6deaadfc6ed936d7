/*
 * Tests the script functions that read and drive the followed vehicle. The fixture builds a level
 * whose player is a car on flat ground in the fixture's own physics world. Each test runs Lua
 * chunks through the registered script functions, then checks the car, its rigid body, the level
 * or a script log. Seconds advances the physics kit by whole fixed steps and keeps the frame
 * counter and delta in step with it. RunLua and RunCases each build a fresh Lua state, so no
 * globals survive from one chunk to the next. The weapons test installs a level instance of its
 * own and sets it back to nullptr at its end.
 */
#include "GameApiFixture.h"
#include "PlayerCarSupport.h"

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Level/PCamera.h"
#include "Level/PPlayer.h"
#include "Render/PSprite.h"
#include "Sound/SoundTestSupport.h"
#include "TestSupport/GlobalsGuard.h"
#include "Weapons/PShotBolt.h"
#include "Weapons/WeaponsLevel.h"
#include "World/LevelRayQuery.h"
#include "World/PCar.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"

namespace {

// Lives at namespace scope because the plain C function that Lua calls cannot capture the fixture;
// SetUp sets it and TearDown clears it.
CPCar* s_car = nullptr;

// Test-only: the car's tuning value of an index.
int GetTuningValue(lua_State* L)
{
    // Lua passes the index as a number, and static_cast truncates it toward zero, so 2.7 reads
    // index 2; the return value of 1 tells Lua that one result was pushed.
    lua_pushnumber(L, s_car->GetTuningValue(static_cast<int>(lua_tonumber(L, 1))));
    return 1;
}

// A level with the followed vehicle a real car of mass 10 on flat ground.
class Vehicles : public GameApiTest {
protected:
    // Both player and viewPlayer point at the one car object, so queries that read either pointer
    // see the same vehicle.
    void SetUp() override
    {
        GameApiTest::SetUp();
        CPLevel& lv = MakeLevel();
        SmartPtr<CPPlayer> object = gameapitest::MakeCarOnFlatGround(physics);
        // A fatal assertion here returns from SetUp before car and s_car are set, and gtest then
        // skips the test body.
        ASSERT_TRUE(object);
        car = object->GetCar();
        s_car = car;
        lv.player = object;
        lv.viewPlayer = object.Get();
    }

    // The raw pointers are cleared first and the level is reset next, so the car and its body are
    // released while the world they were made in still exists.
    void TearDown() override
    {
        s_car = nullptr;
        car = nullptr;
        level.reset();
        physics.DestroyWorld();
        GameApiTest::TearDown();
    }

    plat::PhysicsKit& Kit() { return *physics.GetKit(); }
    // Looked up again on each call, so it always follows whichever object is the level's player at
    // that moment.
    plat::PhysicsBodyHandle Body() { return level->player->GetPhysicData()->GetRigidBody(); }
    // Runs int(t / PHYSICS_STEP) steps, truncated, so any time shorter than one step runs nothing;
    // g_nFrameNumber and g_fDeltaTime are updated before each advance so code reading them sees a
    // one-step frame.
    void Seconds(float t)
    {
        for (int s = 0; s < int(t / plat::PHYSICS_STEP); ++s) {
            ++g_nFrameNumber;
            g_fDeltaTime = plat::PHYSICS_STEP;
            Kit().Advance(plat::PHYSICS_STEP);
        }
    }

    std::vector<std::string> RunLua(const char* chunk)
    {
        std::vector<std::string> log;
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        RegisterScriptFunctions(L);
        // On failure the error message is on top of the stack and is copied into the log before
        // lua_close; an empty log therefore means the chunk ran without error.
        if (luaL_dostring(L, chunk) != 0) log.push_back(lua_tostring(L, -1));
        lua_close(L);
        return log;
    }

    CPPhysics physics;
    CPCar* car = nullptr;
    kvtest::GlobalsGuard m_globals;
};

TEST_F(Vehicles, CarValuesTuningAndGameDatabase)
{
    // Set before the script runs, so GetPlayerSpeed reports exactly 12.5.
    level->playerSpeed = 12.5f;
    // A reserve of 5 with no nitro input is what produces the expected "GetNitro=5,false".
    car->SetNitroReserve(5);
    SmartPtr<CPGameObject> plain = new CPGameObject("plain");
    ExpectLog(Run("vehicles",
                  [&](lua_State* L) {
                      SetGlobal(L, "plain", plain.Get());
                      SetGlobal(L, "car", level->player.Get());
                      lua_register(L, "GetTuningValue", GetTuningValue);
                  }),
              {
                  "GetWheelLength=1.4",
                  "GetSprings=145,155",
                  "SetSprings=200,210",
                  "GetNitro=5,false", // a reserve but no input
                  "GetPlayerSlide=1",
                  "GetPlayerSpeed=12.5",
                  "GetPlayerPosition=0,0,1",
                  "GetPlayerDirection=0,-1,0",
                  "GetPlayerMass=10,0,0,10",
                  "Pup at 0 then Pleft=-0.01",
                  "Pdown at 18 then Pright=0.1",
                  "index 2 twice right=1.42",
                  "GetPlayerMana=7",
                  "IsDead=false,false",
              });
    // These values are checked after the vehicles script has run against the game database and the
    // player.
    EXPECT_EQ(data->MaxAbilityCount, 4);
    EXPECT_EQ(data->PlayerType, 10);
    EXPECT_FLOAT_EQ(level->player->GetLife(), 70.0f);
    // The description keeps its values.
    double spring = 0;
    // GetSprings reported 145 before SetSprings changed the springs to 200, so finding 145 here
    // shows that SetSprings leaves the car's description as it was.
    level->player->FirstChildElement("physics")
        ->FirstChildElement("params")
        ->FirstChildElement("wheels")
        ->QueryDoubleAttribute("spring1", &spring);
    EXPECT_EQ(spring, 145.0);
}

// A longer wheel lifts the resting car by as much from the next steps on.
TEST_F(Vehicles, ATuningStepActsFromTheNextStep)
{
    // The car settles for two seconds first, so the height read next is a resting one.
    Seconds(2.0f);
    const float rest = Kit().GetPosition(Body()).z;
    // The expected height is 1.4 − 10·9.8/600 ≈ 1.4 − 0.163 = 1.237, with a tolerance of 0.03.
    EXPECT_NEAR(rest, 1.4f - 10 * 9.8f / 600, 0.03f);
    // The chunk reads the current length and writes it back 0.3 longer; the changed length acts
    // from the next step on.
    ASSERT_TRUE(RunLua("SetWheelLength(GetWheelLength() + 0.3)").empty());
    Seconds(2.0f);
    EXPECT_NEAR(Kit().GetPosition(Body()).z, rest + 0.3f, 0.03f);
}

// Either of the first two buttons hands the steering given with the
// controls to the wheels; with both clear the road assist steers again.
TEST_F(Vehicles, CarButtonsHandTheSteeringToTheControls)
{
    // The road runs a little to the left of the view's yaw: the assist
    // answers 0.05.
    level->nearestLineAngle = 0;
    // A start direction at 0.05 rad from the x axis, with the nearest line angle at 0, is what
    // makes the assist answer 0.05.
    level->startDirection = D3DXVECTOR3(std::cos(0.05f), std::sin(0.05f), 0);
    // With either of the first two buttons set, the wheels get half the control steering: −1 gives
    // −0.5 and 0.6 gives 0.3. Otherwise the assist's 0.05 applies. Lua treats only nil and false
    // as false, so a button value of 0 or 1 counts as set, and missing arguments count as clear.
    const struct {
        const char* call;
        float steering;
    } cases[] = {
        {"SetCarParams(GetPlayer(), 0, -1) SetCarButtons(true, false, false, false)", -0.5f},
        {"SetCarParams(GetPlayer(), 0, 0.6) SetCarButtons(false, 0)", 0.3f}, // any value but nil and false
        {"SetCarParams(GetPlayer(), 0, 0.6) SetCarButtons()", 0.05f},
        {"SetCarParams(GetPlayer(), 0, 0.6) SetCarButtons(false, false, true, true)", 0.05f},
        {"SetCarParams(GetPlayer(), 0, -1) SetCarButtons(1, nil, nil, nil)", -0.5f},
        {"SetCarParams(GetPlayer(), 0, -1) SetCarButtons(nil, false)", 0.05f},
    };
    // The level's update hands the vehicle's controls to its car.
    const auto drive = [&](float seconds) {
        // The step count is rounded rather than truncated, so drive(PHYSICS_STEP) runs exactly one
        // step even if the division lands just below 1.
        for (int s = 0; s < int(seconds / plat::PHYSICS_STEP + 0.5f); ++s) {
            // FixedUpdate hands the controls to the car before the physics advances, so the
            // steering read afterwards belongs to this step.
            level->player->FixedUpdate(plat::PHYSICS_STEP);
            Seconds(plat::PHYSICS_STEP);
        }
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(RunLua(c.call).empty()) << c.call;
        drive(plat::PHYSICS_STEP);
        EXPECT_NEAR(car->GetSteering(), c.steering, 1e-4f) << c.call;
    }

    // The front wheels turn with it, toward the body's -x for a positive
    // steering (the car stands, so its speed takes nothing off).
    Kit().SetVelocity(Body(), D3DXVECTOR3(0, 0, 0));
    // A control steering of 1 with a button set gives 0.5 rad at the wheels, so the front
    // direction's x becomes −sin(0.5) ≈ −0.479.
    ASSERT_TRUE(RunLua("SetCarParams(GetPlayer(), 0, 1) SetCarButtons(true, false, false, false)").empty());
    drive(plat::PHYSICS_STEP);
    EXPECT_NEAR(car->GetFrontDirection().x, -std::sin(0.5f), 0.01f);
    ASSERT_TRUE(RunLua("SetCarButtons(false, false, false, false)").empty());
    // With the buttons cleared, the wheels return to the assist's 0.05 rad.
    drive(plat::PHYSICS_STEP);
    EXPECT_NEAR(car->GetFrontDirection().x, -std::sin(0.05f), 0.01f);
}

TEST_F(Vehicles, PushesAtTheCarOrAtAPoint)
{
    // An impulse of 10 along z on a mass of 10 gives a z velocity of 10/10 = 1 and no spin,
    // because the push is at the centre.
    ASSERT_TRUE(RunLua("PlayerApplyImpulse(0, 0, 10)").empty());
    D3DXVECTOR3 v = Kit().GetVelocity(Body());
    EXPECT_NEAR(v.z, 1.0f, 1e-4f);
    D3DXVECTOR3 w = Kit().GetAngularVelocity(Body());
    EXPECT_NEAR(D3DXVec3Length(&w), 0, 1e-4f);

    // The x velocity reaches 0.4, which is an impulse of 4 over the mass of 10; the angular
    // velocity that appears shows the push lands off the centre.
    ASSERT_TRUE(RunLua("PlayerApplyImpulse(1, 2, 3, 4)").empty());
    v = Kit().GetVelocity(Body());
    EXPECT_NEAR(v.x, 0.4f, 1e-4f);
    w = Kit().GetAngularVelocity(Body());
    EXPECT_GT(D3DXVec3Length(&w), 0.1f); // off the centre: it turns

    // Both a nil object and a number that names no object leave the velocity at 0.4 and raise no
    // Lua error.
    ASSERT_TRUE(RunLua("ApplyImpulse(nil, 5, 5, 5) ApplyImpulse(12345, 5, 5, 5)").empty());
    EXPECT_NEAR(Kit().GetVelocity(Body()).x, 0.4f, 1e-4f);
}

// Entering flight turns gravity off, damps the body and picks the flight
// camera (the first chase camera on levels 9 and 12); leaving undoes it. A
// call that neither enters nor leaves only stores the values; a fly value
// that is no number keeps the car's, flying or not.
TEST_F(Vehicles, FlightSwitchesGravityDampingAndTheCamera)
{
    // flying is the state before the call. The expected fields cover damping, gravity and camera
    // after the call, plus the stored fly value and the stored signs of the other two arguments.
    // For example, (0, −3) is stored as 0, −1 and (−0.5, 7) as −1, 1. NaN while flying keeps the
    // value 1, and −inf while not flying keeps 0.
    struct Case {
        const char* call;
        bool flying;
        int levelIndex;
        float damping;
        bool gravity;
        int cameraMode;
        float fly, sign1, sign2;
    } cases[] = {
        {"SetFlyParameters(1, 0, -3)", false, 0, 0.0225f, false, 1, 1, 0, -1},
        {"SetFlyParameters(1, 0, -3)", false, 9, 0.0225f, false, 0, 1, 0, -1},
        {"SetFlyParameters(1, 0, -3)", false, 12, 0.0225f, false, 0, 1, 0, -1},
        {"SetFlyParameters(2, 5, 5)", true, 0, 0.0225f, false, 2, 2, 1, 1},
        {"SetFlyParameters(0, 0, 0)", true, 0, 0.0025f, true, 0, 0, 0, 0},
        {"SetFlyParameters(-1, 0, 0)", false, 0, 0.0025f, true, 2, -1, 0, 0},
        {"SetFlyParameters(0/0, -0.5, 7)", true, 0, 0.0225f, false, 2, 1, -1, 1},
        {"SetFlyParameters(-1/0, -0.5, 7)", false, 0, 0.0025f, true, 2, 0, -1, 1},
    };
    for (const Case& c : cases) {
        // Flying as the script would have left it, with the in-car camera.
        car->SetFlyParameters(c.flying ? 1.0f : 0.0f, 0, 0);
        Kit().SetLinearDamping(Body(), c.flying ? 0.0225f : 0.0025f);
        Kit().SetGravityEnabled(Body(), !c.flying);
        // Camera mode 2 stands for the in-car camera. A case expecting 2 afterwards shows that its
        // call neither entered nor left flight.
        level->cameraMode = 2;
        level->levelIndex = c.levelIndex;
        ASSERT_TRUE(RunLua(c.call).empty()) << c.call;
        EXPECT_FLOAT_EQ(Kit().GetLinearDamping(Body()), c.damping) << c.call;
        EXPECT_EQ(Kit().IsGravityEnabled(Body()), c.gravity) << c.call;
        EXPECT_EQ(level->cameraMode, c.cameraMode) << c.call << " level " << c.levelIndex;
        EXPECT_EQ(car->GetFlyValue(), c.fly) << c.call;
        EXPECT_EQ(car->GetFlyParam1(), c.sign1) << c.call;
        EXPECT_EQ(car->GetFlyParam2(), c.sign2) << c.call;
    }
}

// Forward is within a right angle of where the camera looks; at rest counts.
TEST_F(Vehicles, MovingForwardIsJudgedAgainstTheView)
{
    // Before any camera exists, the function answers exactly false.
    ASSERT_TRUE(RunLua("if IsPlayerMoveForward() ~= false then error('no camera') end").empty());
    level->camera = new CPCamera();
    // The eye at (0,10,3) looks toward (0,0,1), so the view runs along −y. Dot products with
    // (0,−1) decide each case: (3,−1) gives 1 and counts as forward, (−3,1) gives −1 and does not,
    // and zero velocity counts as forward.
    level->camera->GetRenderCamera()->SetEye(D3DXVECTOR3(0, 10, 3));
    level->camera->followTarget = D3DXVECTOR3(0, 0, 1);
    const struct {
        D3DXVECTOR3 velocity;
        bool forward;
    } cases[] = {
        {{0, 0, 0}, true}, {{0, -5, 0}, true}, {{3, -1, 0}, true}, {{0, 5, 0}, false}, {{-3, 1, 0}, false}};
    for (const auto& c : cases) {
        Kit().SetVelocity(Body(), c.velocity);
        // One physics step runs so that the velocity just set is the one the query reads.
        Seconds(plat::PHYSICS_STEP);
        const std::string chunk = std::string("if IsPlayerMoveForward() ~= ") +
                                  (c.forward ? "true" : "false") + " then error('wrong') end";
        EXPECT_TRUE(RunLua(chunk.c_str()).empty()) << c.velocity.x << "," << c.velocity.y;
    }
}

TEST_F(Vehicles, KillPlayerTakesTheObjectOutOfPlay)
{
    // No standard libraries are opened; KillPlayer needs only the registered functions.
    lua_State* L = luaL_newstate();
    RegisterScriptFunctions(L);
    SetGlobal(L, "car", level->player.Get());
    ASSERT_EQ(luaL_dostring(L, "KillPlayer(car)"), 0);
    lua_close(L);
    EXPECT_FALSE(level->player->IsVisible());
    EXPECT_FALSE(level->player->IsCollidable());
    EXPECT_FALSE(physics.IsObjectActive(level->player.Get()));
    EXPECT_FALSE(level->player->GetPhysicData()->IsActive());
}

TEST_F(Vehicles, WithoutALevelPlayerFunctionsAnswerNeutrally)
{
    // With no level, each query returns a neutral value or no values at all, and each setter
    // returns without raising a Lua error.
    level.reset();
    std::vector<std::string> log = RunLua(R"(
        local checks = {
          {GetWheelLength() == 0}, {GetNitro() == 0}, {IsNitro() == false}, {IsDead() == true},
          {select("#", GetPlayerDirection()) == 0}, {select("#", GetPlayerMass()) == 0},
          {select("#", GetPlayerSplineAngle()) == 0}, {IsPlayerMovingBackwards() == false},
          {select("#", IsPlayerMoveForward()) == 0},
        }
        for i, c in ipairs(checks) do if not c[1] then error("case " .. i) end end
        SetWheelLength(3) Pleft() Pright() DamagePlayer(5) StopPlayerCar() PlayerApplyImpulse(1, 2, 3)
        SetFlyParameters(1, 1, 1) SetCarButtons(true, true, true, true)
    )");
    // gtest streams the message only when the expectation fails, so front() is read only from a
    // non-empty log.
    EXPECT_TRUE(log.empty()) << log.front();
}

// Flame sprites among the children flicker; other children keep their values.
TEST_F(Vehicles, UpdateFlameSetsTheSpriteIntensity)
{
    SmartPtr<CPGameObject> flame = new CPGameObject("flame");
    SmartPtr<CPGameObject> sprite = new CPGameObject("s");
    // Only this child has a sprite; the plain child added next must be passed over without error.
    sprite->SetSprite(new CPSprite(1.0f));
    flame->AddChild(sprite);
    flame->AddChild(new CPGameObject("plain"));
    const struct {
        const char* call;
        float expected;
    } cases[] = {{"UpdateFlame(flame, 0)", -0.09f}, {"UpdateFlame(flame, -1)", -1.09f}};
    for (const auto& c : cases) {
        lua_State* L = luaL_newstate();
        RegisterScriptFunctions(L);
        SetGlobal(L, "flame", flame.Get());
        ASSERT_EQ(luaL_dostring(L, c.call), 0);
        lua_close(L);
        EXPECT_FLOAT_EQ(sprite->GetSprite()->GetSecondBrightness(), c.expected) << c.call;
    }
    // Seeding with 3, drawing r and seeding with 3 again makes the next draw repeat r. The
    // expected value assumes UpdateFlame's draw is the first one after the reseed, even with the
    // empty RunLua in between.
    plat::SRand(3);
    const int r = plat::Rand();
    plat::SRand(3);
    ASSERT_TRUE(RunLua("").empty());
    lua_State* L = luaL_newstate();
    RegisterScriptFunctions(L);
    SetGlobal(L, "flame", flame.Get());
    ASSERT_EQ(luaL_dostring(L, "UpdateFlame(flame, 2)"), 0);
    lua_close(L);
    // The seeded draw r scales into b; for an argument of 2, the brightness becomes −(b·2) − 0.09.
    const float b = float(r) * 0.000030518509f * 45.5f + 0.455f;
    EXPECT_FLOAT_EQ(sprite->GetSprite()->GetSecondBrightness(), -(b * 2) - 0.09f);
}

// The weapons' view of a level: only the cars are hit, by their boxes.
class CarsOnlyLevel : public IPWeaponsLevel {
public:
    bool RayTestEnemies(LevelRayQuery&) override { return false; }
    bool RayTestPlayer(LevelRayQuery&) override { return false; }
    // Every car is asked rather than stopping at the first hit. The end point is then rebuilt from
    // the query's distance as the cars' tests left it.
    bool RayTestCars(LevelRayQuery& query) override
    {
        bool hit = false;
        for (const auto& car : cars)
            if (car->IntersectRay(query)) hit = true;
        query.endPoint = query.start + query.direction * query.distance;
        return hit;
    }
    D3DXVECTOR3 GetCameraEye() override { return D3DXVECTOR3(0, 0, 100); }
    // Finds nothing, so no object near a sphere is ever affected.
    void FindObjectsInSphere(const D3DXVECTOR3&, float, std::vector<SmartPtr<CPGameObject>>&) override {}
    std::vector<SmartPtr<CPGameObject>> cars;
};

// A bolt flies (1), touches a car (0 with the car), runs out (-1); then the
// script's reference is gone and the bolt reads as none.
TEST_F(Vehicles, ABoltFromAScriptFliesHitsAndEnds)
{
    CarsOnlyLevel weaponsLevel;
    // The instance lives on this test's stack, so it is set back to nullptr at the end of the
    // test.
    IPWeaponsLevel::SetInstance(&weaponsLevel);
    // A fixed delta makes the bolt move the same distance on every update.
    g_fDeltaTime = 0.02f;
    SmartPtr<CPGameObject> target = new CPGameObject("target");
    // A box with half-size 0.5 placed at y = −6 sits on the bolt's path from the origin along −y.
    target->PartBoxes().push_back(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.5f, 0.5f, 0.5f)));
    target->SetPosition(D3DXVECTOR3(0, -6, 0));
    target->UpdateTransform();

    SmartPtr<CPLuaScript> script = new CPLuaScript();
    ASSERT_EQ(script->Load("common"), S_OK);
    lua_State* L = script->GetState();
    // The first update runs before any car is listed, so it can only report 1, flying.
    ASSERT_EQ(luaL_dostring(L, "dofile('Data/Scripts/common.lua') bolt = StartLighting('razlom', 0, 0, 0, 0, -1, 0) "
                               "note('first', UpdateTrasser(bolt))"),
              0)
        << lua_tostring(L, -1);
    weaponsLevel.cars.push_back(target);
    // Up to 100 updates run until the code is no longer 1; a hit reports 0 along with the object.
    ASSERT_EQ(luaL_dostring(L, "for i = 1, 100 do local c, o = UpdateTrasser(bolt) "
                               "if c ~= 1 then note('hit', c, o) break end end"),
              0);
    // With no cars listed, the bolt flies on until it runs out and reports −1.
    weaponsLevel.cars.clear();
    ASSERT_EQ(luaL_dostring(L, "for i = 1, 200 do local c = UpdateTrasser(bolt) "
                               "if c ~= 1 then note('end', c) break end end"),
              0);
    // Once pending objects are deleted, the script's bolt still reads −1 instead of raising an
    // error.
    IPMMObject::DeletePending();
    ASSERT_EQ(luaL_dostring(L, "note('after', UpdateTrasser(bolt))"), 0);
    ExpectLog(kvtest::ScriptLog(script), {"first=1", "hit=0,obj", "end=-1", "after=-1"});
    IPWeaponsLevel::SetInstance(nullptr);
}

} // namespace

namespace {

// Runs a chunk with the named objects as globals and `check(name, got,
// want)` at hand; gives the first failure, or "" when every check held.
std::string RunCases(const char* chunk, std::initializer_list<std::pair<const char*, IPMMObject*>> objects)
{
    // Objects go in as light userdata, the raw pointers. check raises at level 2, so its message
    // points at the line in the chunk that called it.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    RegisterScriptFunctions(L);
    for (const auto& [name, object] : objects) {
        lua_pushlightuserdata(L, object);
        lua_setglobal(L, name);
    }
    std::string failure;
    // The || short-circuits, so the test chunk is not run if defining check failed; either error
    // message is taken from the top of the stack.
    if (luaL_dostring(L, R"(
        function check(name, got, want)
          if got ~= want then error(name .. ": got " .. tostring(got) .. ", want " .. tostring(want), 2) end
        end)") != 0 ||
        luaL_dostring(L, chunk) != 0)
        failure = lua_tostring(L, -1);
    lua_close(L);
    return failure;
}

// Cars are appended in call order, and several queries depend on that order, such as the first
// five cars or the first car matching a name.
SmartPtr<CPPlayer> RacingCar(CPLevel& level, const D3DXVECTOR3& at, std::int32_t type, float damage,
                             const char* model = "")
{
    SmartPtr<CPPlayer> car = new CPPlayer();
    car->SetPosition(at);
    car->playerType = type;
    car->damage = damage;
    car->modelName = model;
    level.racingCars.push_back(car);
    return car;
}

} // namespace

// The three loadout slots of the committed car, the slot the vehicle starts
// on, the step, and the slot and sound that follow.
TEST_F(Vehicles, WeaponCyclingStepsOverEmptySlotsAndSaysSo)
{
    // Both sounds play the same tone; Sounds.dat maps the names to the files. Each case expects
    // change_weapon when the slot moves and undo_weapon when it does not.
    soundtest::AudioScene scene;
    const std::string tone = wavtest::Wav(1, 22050, 16, wavtest::Tone16(441, 22050, 22050, 0.5));
    scene.Write("change.wav", tone);
    scene.Write("undo.wav", tone);
    scene.Write("Sounds.dat", "change_weapon;change.wav\r\nundo_weapon;undo.wav\r\n");
    ASSERT_EQ(scene.Init(), S_OK);
    SmartPtr<CNSound> change = scene.audio->GetSound("change_weapon");
    SmartPtr<CNSound> undo = scene.audio->GetSound("undo_weapon");
    ASSERT_TRUE(change && undo);

    const struct {
        const char* weapons[3];
        std::int32_t from;
        const char* step;
        std::int32_t to;
        bool changed;
    } cases[] = {
        {{"", "gun", ""}, 1, "SetNextWeapon", 1, false},
        {{"gun", "", "rocket"}, 0, "SetNextWeapon", 2, true},
        {{"gun", "", "rocket"}, 0, "SetPrevWeapon", 2, true},
        {{"gun", "", "rocket"}, 2, "SetNextWeapon", 0, true},
        {{"gun", "gun", "gun"}, -1, "SetPrevWeapon", 2, true},
        {{"gun", "gun", "gun"}, -1, "SetNextWeapon", 0, true},
        {{"", "", ""}, 1, "SetNextWeapon", -1, true},
        {{"", "", ""}, -1, "SetPrevWeapon", -1, false},
    };
    CPPlayer& vehicle = *level->player;
    for (const auto& c : cases) {
        data->ActiveCar.Weapon1 = c.weapons[0];
        data->ActiveCar.Weapon2 = c.weapons[1];
        data->ActiveCar.Weapon3 = c.weapons[2];
        vehicle.firstMount.slot = c.from;
        // Both sounds are stopped first, so IsPlaying reports only what this step started.
        change->Stop();
        undo->Stop();
        const std::string chunk = std::string(c.step) + "(car)";
        EXPECT_EQ(RunCases(chunk.c_str(), {{"car", &vehicle}}), "");
        EXPECT_EQ(vehicle.firstMount.slot, c.to) << c.step << " from " << c.from;
        EXPECT_EQ(change->IsPlaying(), c.changed) << c.step << " from " << c.from;
        EXPECT_EQ(undo->IsPlaying(), !c.changed) << c.step << " from " << c.from;
    }
}

TEST_F(Vehicles, FireFlagsNeedASlotAndPlainObjectsAreNoVehicles)
{
    CPPlayer& vehicle = *level->player;
    SmartPtr<CPGameObject> plain = new CPGameObject("plain");
    // With no first slot, SetShot leaves firstMount.trigger false, while SetShot2 sets the second
    // mount's trigger.
    vehicle.firstMount.slot = -1;
    vehicle.secondMount.slot = 0;
    // This 4 is the 'most' that ActivateAbilities returns; the chunk packs count·100 + most into a
    // single check, 204. SetAbilitiesCountAI(3.9) comes back as 3.
    data->MaxAbilityCount = 4;
    EXPECT_EQ(RunCases(R"(
        SetShot(car, true) SetShot2(car, true)
        SetShot(plain, true) SetCarParams(plain, 1, 1) SetTimeBonus(plain) Spawn(plain) SetBrake(plain, true)
        check("AI direction of a plain object", select("#", GetPlayerDirectionAI(plain)), 0)
        check("AI speed of a plain object", select("#", GetPlayerSpeedAI(plain)), 0)
        check("realm of a plain object", IsInVessen(plain), false)
        SetCarParams(car, 0.5, -0.25) SetTimeBonus(car) SetAbilitiesCountAI(car, 3.9)
        check("abilities", ActivateAbilitiesAI(car), 3)
        SetAbilitiesCount(2)
        local count, most = ActivateAbilities()
        check("ActivateAbilities", count * 100 + most, 200 + 4)
    )",
                       {{"car", &vehicle}, {"plain", plain.Get()}}),
              "");
    EXPECT_FALSE(vehicle.firstMount.trigger);
    EXPECT_TRUE(vehicle.secondMount.trigger);
    EXPECT_FLOAT_EQ(vehicle.GetStoredThrottle(), 0.5f);
    EXPECT_FLOAT_EQ(vehicle.GetStoredSteering(), -0.25f);
    EXPECT_FLOAT_EQ(vehicle.timeBonusTimer, 4.0f);
    EXPECT_EQ(RunCases("PlayerNitroAI(car, 1)", {{"car", &vehicle}}), "");
    // PlayerNitroAI with 1 cuts the throttle.
    EXPECT_TRUE(vehicle.IsThrottleCut());
}

// Which car the damage queries read, mapped from the shop's names.
TEST_F(Vehicles, DamageAndDeathByShopName)
{
    CPPlayer& vehicle = *level->player;
    // The script asks with shop names. zil_130 reads the zil_130_ model, and bmw_i745 reads the
    // first bmw, damage 100. uaz_469 matches no AI car, so GetAIDamage answers 0, but IsPlayerDead
    // by that name reads the player.
    vehicle.modelName = "uaz";
    vehicle.damage = 100;
    RacingCar(*level, {0, 0, 0}, 0, 30, "zil_130_");
    RacingCar(*level, {0, 0, 0}, 0, 100, "bmw");
    RacingCar(*level, {0, 0, 0}, 0, 10, "bmw");
    EXPECT_EQ(RunCases(R"(
        check("GetPlayerDamage", GetPlayerDamage(), 100)
        check("GetAIDamage zil", GetAIDamage("zil_130"), 30)
        check("GetAIDamage first bmw", GetAIDamage("bmw_i745"), 100)
        check("GetAIDamage never the player", GetAIDamage("uaz_469"), 0)
        check("IsPlayerDead", IsPlayerDead(), true)
        check("IsPlayerDead zil", IsPlayerDead("zil_130"), false)
        check("IsPlayerDead bmw", IsPlayerDead("bmw_i745"), true)
        check("IsPlayerDead the player by name", IsPlayerDead("uaz_469"), true)
        check("IsPlayerDead nobody", IsPlayerDead("volk_t"), false)
        check("IsDead", IsDead(), false)
        LockPlayers(true)
    )",
                       {}),
              "");
    EXPECT_TRUE(vehicle.AreControlsLocked());
    for (const SmartPtr<CPGameObject>& car : level->racingCars)
        EXPECT_TRUE(static_cast<CPPlayer*>(car.Get())->AreControlsLocked());
    // IsDead reads this flag and not the damage, so it answers false above even at damage 100.
    vehicle.dead = true;
    // LockPlayers(true) locked the player and every racing car, while LockPlayer(false) unlocks
    // only the player.
    EXPECT_EQ(RunCases(R"(check("IsDead", IsDead(), true) LockPlayer(false))", {}), "");
    EXPECT_FALSE(vehicle.AreControlsLocked());
}

TEST_F(Vehicles, SidesAmongTheFirstFiveAndTheNearestOfASide)
{
    // The light car is sixth, outside the first five, so IsLightLeft answers 0 and only the wide
    // search finds it.
    for (int i = 0; i < 5; ++i) RacingCar(*level, {0, 0, 0}, CPPlayer::TYPE_SIDE_B, 0);
    SmartPtr<CPPlayer> sixth = RacingCar(*level, {0, 0, 0}, CPPlayer::TYPE_SIDE_A, 0);
    level->player->playerType = 0;
    EXPECT_EQ(RunCases(R"(
        check("IsLightLeft with the light car sixth", IsLightLeft(), 0)
        check("IsDarkLeft", IsDarkLeft(), 1)
        check("no light car among five", select("#", GetNearestBrennicPlayer(0, 0, 0)), 0)
        local x, y, z, car, d = GetNearestBrennicPlayer(0, 0, 0, true)
        check("wide search", car, sixth)
    )",
                       {{"sixth", sixth.Get()}}),
              "");

    level->racingCars.clear();
    RacingCar(*level, {10000, 0, 0}, CPPlayer::TYPE_SIDE_A, 0);
    // The car at x 10000 is nearer than the one at y 10000.5 and is found at distance 10000; the
    // damaged group-4 car at z 3 is reached only by the wide search.
    SmartPtr<CPPlayer> far = RacingCar(*level, {0, 10000.5f, 0}, CPPlayer::TYPE_SIDE_A, 0);
    SmartPtr<CPPlayer> third = RacingCar(*level, {0, 0, 3}, 4, 100);
    SmartPtr<CPPlayer> wrecked = RacingCar(*level, {0, 0, 2}, CPPlayer::TYPE_SIDE_B, 100);
    // The player stands at z 1, as GetPlayerPosition reported. From z 1.5 the player and the
    // wrecked car at z 2 are both 0.5 away, and the wrecked car wins. From 1.2 the player is 0.2
    // away against 0.8 and wins.
    level->player->playerType = CPPlayer::TYPE_SIDE_B;
    EXPECT_EQ(RunCases(R"(
        local x, y, z, car, d = GetNearestBrennicPlayer(0, 0, 0)
        check("a car at 10000 is found", x * 1000 + d, 10000 * 1000 + 10000)
        x, y, z, car, d = GetNearestBrennicPlayer(0, 0, 0, true)
        check("a wrecked car of the third group in the wide search", car, third)
        x, y, z, car, d = GetNearestTolvanePlayer(0, 0, 3)
        check("the dark side ignores damage", car, wrecked)
        x, y, z, car, d = GetNearestTolvanePlayer(0, 0, 1.5)
        check("a tie goes to the wrecked car, the player only when strictly nearer", car, wrecked)
        x, y, z, car, d = GetNearestTolvanePlayer(0, 0, 1.2)
        check("the player nearer", car, player)
    )",
                       {{"third", third.Get()}, {"wrecked", wrecked.Get()}, {"player", level->player.Get()}}),
              "");
}

// Only a light-side car is thrown: straight up by 62.5 times its mass, from
// behind its centre, so it also tips.
TEST_F(Vehicles, ThrowPlayerLiftsOnlyTheLightSide)
{
    CPPlayer& vehicle = *level->player;
    // A dark-side car is left still; its z velocity stays 0.
    vehicle.playerType = CPPlayer::TYPE_SIDE_B;
    ASSERT_EQ(RunCases("ThrowPlayer(car)", {{"car", &vehicle}}), "");
    EXPECT_NEAR(Kit().GetVelocity(Body()).z, 0, 1e-4f);
    vehicle.playerType = CPPlayer::TYPE_SIDE_A;
    ASSERT_EQ(RunCases("ThrowPlayer(car)", {{"car", &vehicle}}), "");
    // For mass 10 the impulse is 625, which gives a z velocity of 62.5; the spin checked next
    // shows the push lands off the centre.
    EXPECT_NEAR(Kit().GetVelocity(Body()).z, 62.5f, 1e-3f);
    const D3DXVECTOR3 w = Kit().GetAngularVelocity(Body());
    EXPECT_GT(D3DXVec3Length(&w), 0.1f);
}

TEST_F(Vehicles, SetCurrentWeaponFindsTheChildByName)
{
    CPPlayer& vehicle = *level->player;
    SmartPtr<CPGameObject> gun = new CPGameObject("gun2");
    // The gun sits one level down, under the vehicle's first child, and SetCurrentWeapon still
    // finds it by name.
    vehicle.GetChildren().front()->AddChild(gun);
    vehicle.realm = true;
    ASSERT_EQ(RunCases(R"(SetCurrentWeapon(car, "gun2") check("realm", IsInVessen(car), true))", {{"car", &vehicle}}),
              "");
    EXPECT_EQ(vehicle.firstMount.model.Get(), gun.Get());
    // A name that matches no child clears the first mount's model to null.
    ASSERT_EQ(RunCases(R"(SetCurrentWeapon(car, "none"))", {{"car", &vehicle}}), "");
    EXPECT_EQ(vehicle.firstMount.model.Get(), nullptr);
}
