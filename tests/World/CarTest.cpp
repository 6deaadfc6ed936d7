// The car model: what it reads from its description, how it sets itself up
// on its body, the controls, the lights and the glows.
#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Platform/Window/MessageQueue.h"
#include "Render/PSprite.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "ScriptTestSupport.h"
#include "TestSupport.h"
#include "TestSupport/GlobalsGuard.h"
#include "World/PCar.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"

#include "lua.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvtest::ScriptLog;

// A world with flat ground and a car object built from description text.
class Cars : public ::testing::Test {
protected:
    // Builds a flat 100 by 100 square at height 0 from two triangles (0-1-2 and 0-2-3) as the
    // terrain, then creates the world on it, so every car in these tests rests on level ground.
    void SetUp() override
    {
        g_nWeightDiv = 1;
        std::vector<D3DXVECTOR3> vertices = {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}};
        std::vector<int> indices = {0, 1, 2, 0, 2, 3};
        ASSERT_TRUE(physics.BuildTerrainGrid(vertices, indices));
        ASSERT_TRUE(physics.CreateWorld());
    }
    void TearDown() override
    {
        // The world's active set holds the objects too.
        object = nullptr;
        physics.DestroyWorld();
        IPMMObject::DeletePending();
    }

    // The object with wheel nodes w0..w(nodes-1) at x ±0.9, y ±1.5 (then 0),
    // lights and glows, a box body of mass 10 at height z.
    SmartPtr<CPGameObject> MakeObject(const char* xml, int nodes = 4, float z = 1.2f, bool body = true)
    {
        SmartPtr<CPGameObject> object = new CPGameObject("car");
        // An empty description skips Parse altogether, which is how the tests get a car built only
        // from defaults.
        if (*xml) {
            object->Parse(xml);
            EXPECT_FALSE(object->Error());
        }
        for (int w = 0; w < nodes; ++w) {
            SmartPtr<CPGameObject> node = new CPGameObject("w" + std::to_string(w));
            // Nodes w0 to w3 form the corners: w0 (-0.9, -1.5), w1 (0.9, -1.5), w2 (-0.9, 1.5), w3
            // (0.9, 1.5). Every node from w4 on has y 0, and x alternates from -0.9 to 0.9 by
            // parity. All sit 0.7 below the object.
            node->SetPosition(D3DXVECTOR3(w % 2 ? 0.9f : -0.9f, w < 2 ? -1.5f : w < 4 ? 1.5f : 0.0f, -0.7f));
            object->AddChild(node);
        }
        // These four light nodes are the ones SetBrake and SetControls show and hide in the light
        // test.
        for (const char* name : {"stoplights", "stoplights2", "backlights", "backlights2"})
            object->AddChild(new CPGameObject(name));
        SmartPtr<CPGameObject> glass = new CPGameObject("glass");
        for (int i = 0; i < 2; ++i) {
            SmartPtr<CPGameObject> glow = new CPGameObject("glow");
            glow->SetSprite(new CPSprite(1.0f));
            glass->AddChild(glow);
        }
        // The glass node also holds a child that has no sprite. SetEffectNodeLevel meets it in the
        // effect test and must pass over it.
        glass->AddChild(new CPGameObject("not a sprite"));
        object->AddChild(glass);
        // With body false the object gets no physic data, which is the case where CreateCar must
        // refuse to build a car.
        if (body) {
            SmartPtr<CPPhysicData> data = new CPPhysicData(object.Get());
            data->SetMassAndSize(4, 2, 1, 10);
            data->AddBox(D3DXVECTOR3(0, 0, 0), D3DXQUATERNION(0, 0, 0, 1), 2, 1, 4, 10);
            object->SetPhysicData(data);
        }
        object->SetPosition(D3DXVECTOR3(0, 0, z));
        object->UpdateTransform();
        // The object is added to the world and then activated, so the world holds it in its active
        // set before any car is created on it.
        physics.AddObject(object.Get(), 1, true);
        physics.ActivateObject(object.Get());
        return object;
    }
    // The new object replaces the fixture's current one, so Visible reads the lights of this car.
    // Earlier objects stay only as long as something else holds them.
    CPCar* MakeCar(const char* xml, int nodes = 4, float z = 1.2f)
    {
        object = MakeObject(xml, nodes, z);
        // False builds a car that is not the player's. The jeep script test shows that only true
        // sends values to the script.
        return physics.CreateCar(object.Get(), false).Get();
    }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
            physics.GetKit()->Advance(plat::PHYSICS_STEP);
    }
    bool Visible(const char* name) { return object->GetChild(name)->IsVisible(); }

    CPPhysics physics;
    SmartPtr<CPGameObject> object;
    kvtest::GlobalsGuard m_globals;
};

// Every attribute here differs from its fallback, so the first test can tell a value that was read
// from a default.
constexpr const char* FULL = R"(
<physics debug="true">
  <geometry>
    <wheels count="4" x="0.2" y="0.3" length="1.4" radius="0.45" front_min_radius="0.05"
            back_min_radius="0.1" width="0.3" fixed="min"/>
  </geometry>
  <params>
    <wheels spring1="145" spring2="155" damping="140"/>
    <speed max_front_speed="40" max_rear_speed="12"/>
    <friction front="110" back="230" slide="0.8"/>
    <acceleration front="120" back="80" brake="60"/>
    <inertion yaw="0.2" pitch="0.05"/>
  </params>
</physics>
<render><shadow name="car_shadow.tga"/></render>
)";

} // namespace

TEST_F(Cars, DescriptionValuesAndDefaults)
{
    struct Value {
        const char* name;
        float (CPCar::*get)() const;
        float described, fallback;
    };
    // The names only label the trace. "front" and "back" appear both under friction and under
    // acceleration, so these entries carry the element name too.
    const Value values[] = {
        {"x", &CPCar::GetWheelOffset, 0.2f, 0},
        {"y", &CPCar::GetSensorHeight, 0.3f, 0},
        {"length", &CPCar::GetSuspensionLength, 1.4f, 1.5f},
        {"radius", &CPCar::GetWheelRadius, 0.45f, 0.5f},
        {"front_min_radius", &CPCar::GetFrontDropLimit, 0.05f, 0},
        {"back_min_radius", &CPCar::GetRearDropLimit, 0.1f, 0},
        {"width", &CPCar::GetWidth, 0.3f, 0},
        {"spring1", &CPCar::GetFrontSpring, 145, 140},
        {"spring2", &CPCar::GetRearSpring, 155, 150},
        {"damping", &CPCar::GetDamping, 140, 150},
        {"max_front_speed", &CPCar::GetMaxForwardSpeed, 40, 30},
        {"max_rear_speed", &CPCar::GetMaxReverseSpeed, 12, 15},
        {"friction front", &CPCar::GetFrontGrip, 110, 100},
        {"friction back", &CPCar::GetRearGrip, 230, 240},
        {"slide", &CPCar::GetSlideLimit, 0.8f, 0.9f},
        {"acceleration front", &CPCar::GetForwardAcceleration, 120, 100},
        {"acceleration back", &CPCar::GetReverseAcceleration, 80, 100},
        {"brake", &CPCar::GetBrakeForce, 60, 100},
        {"yaw", &CPCar::GetYawInertia, 0.2f, 0},
        {"pitch", &CPCar::GetPitchInertia, 0.05f, 0.1f},
    };
    CPCar* described = MakeCar(FULL);
    ASSERT_NE(described, nullptr);
    // Keeps the described object reachable after MakeCar reassigns object, for the GetCar check at
    // the end.
    SmartPtr<CPGameObject> first = object;
    // Elements without attributes, and no elements at all, keep the defaults.
    CPCar* bare =
        MakeCar("<physics><geometry><wheels/></geometry><params><wheels/><speed/></params></physics>");
    ASSERT_NE(bare, nullptr);
    SmartPtr<CPGameObject> second = object;
    CPCar* empty = MakeCar("");
    ASSERT_NE(empty, nullptr);
    // Each getter is checked three ways: the described car must show the FULL value, and both the
    // bare car and the empty car must show the same fallback.
    for (const Value& v : values) {
        SCOPED_TRACE(v.name);
        EXPECT_FLOAT_EQ((described->*v.get)(), v.described);
        EXPECT_FLOAT_EQ((bare->*v.get)(), v.fallback);
        EXPECT_FLOAT_EQ((empty->*v.get)(), v.fallback);
    }
    EXPECT_TRUE(described->IsFixedAtLimit());
    EXPECT_FALSE(described->IsFixedAtFullLength());
    EXPECT_TRUE(described->HasDebugLines());
    EXPECT_EQ(described->GetShadowName(), "car_shadow.tga");
    for (CPCar* car : {bare, empty}) {
        EXPECT_EQ(car->GetWheelCount(), 4);
        EXPECT_FALSE(car->IsFixedAtLimit() || car->IsFixedAtFullLength() || car->HasDebugLines());
        EXPECT_EQ(car->GetShadowName(), "");
        // Without a description, the nitro reserve starts at 100000 and the slide amount at 0.
        EXPECT_EQ(car->GetNitroReserve(), 100000.0f);
        EXPECT_EQ(car->GetSlideAmount(), 0.0f);
    }
    EXPECT_STREQ(described->GetClassName(), "CPCar");
    EXPECT_EQ(first->GetCar(), described);
}

TEST_F(Cars, WheelCountIsKeptWithinTheWheelArrays)
{
    struct Case {
        const char* count;
        int wheels;
    };
    // The count is truncated and clamped to the wheel arrays. 3.7 gives 3, anything above 8 (9,
    // 12, 1e30) gives 8, and negatives and nan give 0.
    const Case cases[] = {{"0", 0},  {"3.7", 3},  {"6", 6},  {"8", 8},     {"9", 8},
                          {"12", 8}, {"1e30", 8}, {"-3", 0}, {"-1e30", 0}, {"nan", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const std::string xml = std::string(R"(<physics><geometry><wheels count=")") + c.count +
                                R"(" length="1.4"/></geometry></physics>)";
        // Eight nodes give every case, up to the cap, a node for each wheel.
        CPCar* car = MakeCar(xml.c_str(), 8);
        ASSERT_NE(car, nullptr);
        EXPECT_EQ(car->GetWheelCount(), c.wheels);
        for (int w = 0; w < c.wheels; ++w)
            EXPECT_TRUE(bool(car->GetSensor(w)));
        // The slot just past the count must stay empty, which also covers index 8 when the count
        // is capped.
        EXPECT_FALSE(bool(car->GetSensor(c.wheels)));
        // The car steps with every wheel it has.
        Steps(20);
        for (int w = 0; w < c.wheels; ++w)
            EXPECT_TRUE(car->HasWheelContact(w));
    }
}

TEST_F(Cars, MissingWheelNodeStillGetsItsSensorAndForces)
{
    // Three nodes for four wheels: w3 is missing.
    CPCar* car = MakeCar(
        R"(<physics><geometry><wheels count="4" x="0.1" y="0.2" length="1.4"/></geometry></physics>)", 3);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->GetWheelNode(3), nullptr);
    ASSERT_NE(car->GetWheelNode(2), nullptr);
    plat::PhysicsKit& kit = *physics.GetKit();
    // Sensors sit at the node's x less the offset, the node's y, and the
    // described height, reaching down the suspension length.
    struct Expect {
        int wheel;
        D3DXVECTOR3 position;
    };
    // The missing w3 is placed as if its node sat at the origin: x is 0 - 0.1 = -0.1 and y is 0.
    // w0 gets -0.9 - 0.1 = -1.0 and w1 gets 0.9 - 0.1 = 0.8.
    for (const Expect& e : {Expect{0, {-1.0f, -1.5f, 0.2f}}, Expect{1, {0.8f, -1.5f, 0.2f}},
                            Expect{2, {-1.0f, 1.5f, 0.2f}}, Expect{3, {-0.1f, 0.0f, 0.2f}}}) {
        SCOPED_TRACE(e.wheel);
        const D3DXVECTOR3 p = kit.GetLinePos(car->GetSensor(e.wheel));
        EXPECT_FLOAT_EQ(p.x, e.position.x);
        EXPECT_FLOAT_EQ(p.y, e.position.y);
        EXPECT_FLOAT_EQ(p.z, e.position.z);
        const D3DXVECTOR3 line = kit.GetLineVector(car->GetSensor(e.wheel));
        EXPECT_FLOAT_EQ(line.z, -1.4f);
        // Before any step, each drop is the fully extended value: radius 0.5 minus length 1.4,
        // which is -0.9.
        EXPECT_FLOAT_EQ(car->GetWheelDrop(e.wheel), 0.5f - 1.4f);
    }
    Steps(300);
    EXPECT_TRUE(car->HasWheelContact(3));
    EXPECT_LT(car->GetWheelDrop(3), 0.0f);
    // The wheel node's height follows the wheel drop after stepping.
    EXPECT_FLOAT_EQ(car->GetWheelNode(2)->GetPosition().z, car->GetWheelDrop(2));
    // The fourth spring carries its share from under the centre line: the
    // body leans a little and stays up.
    const D3DXMATRIX m = kit.GetTransform(car->GetBody());
    // _33 above 0.95 keeps the body's up axis within about 18 degrees of vertical, since cos 18° ≈
    // 0.951.
    EXPECT_GT(m._33, 0.95f);
}

TEST_F(Cars, ObjectWithoutARigidBodyGetsNoCar)
{
    SmartPtr<CPGameObject> plain = MakeObject(FULL, 4, 1.2f, false);
    // Even a player car is refused when there is no rigid body, and the object is left with no
    // car.
    EXPECT_EQ(physics.CreateCar(plain.Get(), true).Get(), nullptr);
    EXPECT_EQ(plain->GetCar(), nullptr);
    EXPECT_EQ(physics.CreateCar(nullptr, false).Get(), nullptr);
    // Controls for an object without a car, or for null, must be harmless calls.
    physics.SetCarControls(plain.Get(), 1, 1); // nothing to control
    physics.SetCarControls(nullptr, 1, 1);
}

TEST_F(Cars, WheelOfNoRadiusDoesNotSpin)
{
    CPCar* car = MakeCar(R"(<physics><geometry><wheels radius="0" length="1.4"/></geometry></physics>)");
    ASSERT_NE(car, nullptr);
    // Full throttle with no steering. The assertion below shows this drives the car toward
    // negative y.
    car->SetControls(1, 0);
    Steps(150);
    for (int w = 0; w < 4; ++w) {
        EXPECT_TRUE(car->HasWheelContact(w));
        // With radius 0 the spin stays exactly 0, yet the car still moves.
        EXPECT_EQ(car->GetWheelSpin(w), 0.0f);
    }
    EXPECT_LT(physics.GetKit()->GetVelocity(car->GetBody()).y, -5.0f); // it still drives
}

TEST_F(Cars, FixedWheelsHangWhereTheDescriptionSays)
{
    struct Case {
        const char* fixed;
        float front, rear;
    };
    // Resting, the ground is about 1.2 below the sensors: a free wheel would
    // hang at 0.5 - 1.2, inside both limits.
    for (const Case& c : {Case{"max", 0.5f - 1.4f, 0.5f - 1.4f}, Case{"min", -0.3f, -0.2f}}) {
        SCOPED_TRACE(c.fixed);
        const std::string xml =
            std::string(R"(<physics><geometry><wheels length="1.4" front_min_radius="-0.3")"
                        R"( back_min_radius="-0.2" fixed=")") +
            c.fixed + R"("/></geometry></physics>)";
        CPCar* car = MakeCar(xml.c_str());
        ASSERT_NE(car, nullptr);
        Steps(200);
        for (int w = 0; w < 4; ++w) {
            EXPECT_TRUE(car->HasWheelContact(w));
            EXPECT_FLOAT_EQ(car->GetWheelDrop(w), w < 2 ? c.front : c.rear);
        }
    }
}

// The brake leaves the steering as it is shaped.
TEST_F(Cars, SteeringIsShapedWithOrWithoutTheBrake)
{
    struct Case {
        float input;
        bool brake;
        float stored;
    };
    // The expected values square small inputs and keep their sign (0.3 to 0.09, -0.2 to -0.04).
    // Larger inputs are halved (0.6 to 0.3, ±1 to ±0.5). The two rules meet at 0.5, which gives
    // 0.25.
    const Case cases[] = {{0.3f, false, 0.09f}, {-1.0f, false, -0.5f},  {1.0f, false, 0.5f},
                          {0.6f, false, 0.3f},  {-0.2f, false, -0.04f}, {0.0f, false, 0.0f},
                          {0.3f, true, 0.09f},  {-1.0f, true, -0.5f},   {0.0f, true, 0.0f}};
    CPCar* car = MakeCar(FULL);
    ASSERT_NE(car, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        car->SetBrake(c.brake);
        car->SetControls(0.5f, c.input);
        EXPECT_NEAR(car->GetSteering(), c.stored, 1e-6f);
        EXPECT_TRUE(car->HasControls());
    }
    car->SetControls(0.5f, 0);
    // The drive force is the throttle times the acceleration for its direction. Forward, 0.5 × 120
    // is 60. Reverse, -0.5 × 80 is -40.
    EXPECT_FLOAT_EQ(car->GetDriveForce(), 0.5f * 120);
    car->SetControls(-0.5f, 0);
    EXPECT_FLOAT_EQ(car->GetDriveForce(), -0.5f * 80);
}

TEST_F(Cars, LightsFollowBrakeAndReverse)
{
    CPCar* car = MakeCar(FULL);
    ASSERT_NE(car, nullptr);
    // At rest the first node of each pair is shown and the second is hidden.
    EXPECT_TRUE(Visible("stoplights"));
    EXPECT_FALSE(Visible("stoplights2"));
    EXPECT_TRUE(Visible("backlights"));
    EXPECT_FALSE(Visible("backlights2"));

    // Braking swaps the stop pair.
    car->SetBrake(true);
    EXPECT_FALSE(Visible("stoplights"));
    EXPECT_TRUE(Visible("stoplights2"));
    EXPECT_TRUE(car->IsBraking());
    // Switching to the state it is in changes no light.
    object->GetChild("stoplights")->SetVisible(true);
    car->SetBrake(true);
    EXPECT_TRUE(Visible("stoplights"));
    car->SetBrake(false);
    EXPECT_TRUE(Visible("stoplights"));
    EXPECT_FALSE(Visible("stoplights2"));

    // Reverse lights only once the car rolls backwards.
    car->SetControls(-1, 0);
    EXPECT_TRUE(Visible("backlights"));
    Steps(60);
    // The lights are checked again only after another SetControls call. By then the car moves at
    // more than 0.5 toward positive y, which is backwards.
    car->SetControls(-1, 0);
    EXPECT_GT(physics.GetKit()->GetVelocity(car->GetBody()).y, 0.5f);
    EXPECT_FALSE(Visible("backlights"));
    EXPECT_TRUE(Visible("backlights2"));
    // Any forward throttle brings back the normal back lights.
    car->SetControls(0.2f, 0);
    EXPECT_TRUE(Visible("backlights"));
    EXPECT_FALSE(Visible("backlights2"));
}

TEST_F(Cars, EffectNodeLevelsSetTheGlowsOfTheNodesSprites)
{
    CPCar* car = MakeCar(FULL);
    ASSERT_NE(car, nullptr);
    CPGameObject* glass = object->GetChild("glass").Get();
    auto level = [&](int child) { return glass->GetChildren()[child]->GetSprite()->GetSecondBrightness(); };

    // Level 0 gives -0.09 and level -2 gives -4.09, so these levels are not random.
    car->SetEffectNodeLevel(glass, 0);
    EXPECT_FLOAT_EQ(level(0), -0.09f); // hidden
    EXPECT_FLOAT_EQ(level(1), -0.09f);
    car->SetEffectNodeLevel(glass, -2);
    EXPECT_FLOAT_EQ(level(0), -4.09f);
    std::vector<float> lit;
    for (int i = 0; i < 20; ++i) {
        // Level 1 draws a value between -46.045 and -0.545 on each call. Both glows share that
        // draw.
        car->SetEffectNodeLevel(glass, 1);
        EXPECT_LE(level(0), -0.545f + 1e-5f);
        EXPECT_GE(level(0), -46.045f - 1e-3f);
        EXPECT_EQ(level(0), level(1)); // one draw per call
        lit.push_back(level(0));
    }
    std::sort(lit.begin(), lit.end());
    // More than 10 distinct values in 20 calls shows that the draw changes from call to call.
    EXPECT_GT(std::unique(lit.begin(), lit.end()) - lit.begin(), 10); // it flickers
    // A null node must be accepted without effect.
    car->SetEffectNodeLevel(nullptr, 1);                              // a model without the node
}

TEST_F(Cars, CarOutlivedByItsWorldOrDyingBeforeIt)
{
    // The object goes while the world keeps stepping: its body and the car's
    // controller go with it.
    CPCar* car = MakeCar(FULL);
    ASSERT_NE(car, nullptr);
    Steps(10);
    object = nullptr;
    // Releasing the last reference and then deleting pending objects removes the object while the
    // world goes on stepping.
    IPMMObject::DeletePending();
    Steps(10);

    // The world goes first: the car outlives it quietly.
    SmartPtr<CPGameObject> keep = MakeObject(FULL);
    SmartPtr<CPCar> held = physics.CreateCar(keep.Get(), false);
    ASSERT_TRUE(held);
    physics.DestroyWorld();
    // Both calls come after DestroyWorld and must do nothing harmful.
    held->SetControls(1, 1);
    held->ApplyImpulse(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1));
}

// ---------------------------------------------------------------------------
// Commands to the "jeep" script

namespace {

} // namespace

TEST_F(Cars, PlayerCarTellsTheJeepScriptItsCameraAndSpeedValues)
{
    // The script test needs the application flag set and an empty message queue before the kernel
    // and the scripts start.
    g_bAppActive = true;
    plat::MessageQueue::Thread().Clear();
    auto kernel = std::make_unique<CPTaskManager>();
    // Scripts are listed and loaded from the "cars" data directory, so the directory change must
    // come before LoadList.
    kvtest::ScopedChdir chdir(kvtest::DataDir() / "cars");
    auto scripts = std::make_unique<CPScriptManager>();
    ASSERT_TRUE(scripts->LoadList());
    SmartPtr<CPLuaScript> jeep = scripts->GetScript("jeep");
    ASSERT_TRUE(jeep);
    ASSERT_TRUE(kernel->AddTask(jeep));
    bool quit = false;
    // One pass runs the jeep task once before any car exists, so the log holds nothing when the
    // cases begin.
    kernel->RunPass(quit);

    const char* withAngle = R"(<camera fov_div="1.5"/>
        <physics><params><speed angle="0.7"/><acceleration accel_front="2" accel_back="3.25" speed_back="9"/>
        </params></physics>)";
    const char* withoutAngle = R"(<camera fov_div="1.5"/><physics><params><speed max_front_speed="20"/>
        <acceleration accel_front="2"/></params></physics>)";
    struct Case {
        const char* xml;
        bool player;
        std::vector<std::string> log;
    };
    // A player car with a speed angle sends two calls. The first carries angle 0.70, fov_div 1.50,
    // accel_front 2.00 and accel_back 3.25. The second carries 0.00 and speed_back 9.00. A car
    // that is not the player's sends nothing, and neither does a player car without an angle.
    const Case cases[] = {
        {withAngle, true, {"set_car_params(0.70,1.50,2.00,3.25)", "set_car_params2(0.00,9.00)"}},
        {withAngle, false, {}},
        {withoutAngle, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        SmartPtr<CPGameObject> car = MakeObject(c.xml);
        ASSERT_TRUE(physics.CreateCar(car.Get(), c.player));
        // The values reach the script only after a kernel pass.
        kernel->RunPass(quit);
        EXPECT_EQ(ScriptLog(jeep), c.log);
        // Clears the script's log so that each case sees only its own calls.
        luaL_dostring(jeep->GetState(), "log = {}");
    }
    // The script, its manager and the kernel are released in this order, before TearDown destroys
    // the world.
    jeep = nullptr;
    scripts.reset();
    kernel.reset();
}

TEST_F(Cars, ValuesNoFloatCanHoldCountAsMissing)
{
    // nan and inf cannot be held as usable values. -1e300 and 1e39 lie beyond float range. All of
    // them fall back to the defaults: length 1.5, radius 0.5, y 0, spring1 140 and damping 150.
    // spring2 is read as usual.
    CPCar* car =
        MakeCar(R"(<physics><geometry><wheels count="4" length="nan" radius="inf" y="-1e300"/></geometry>
        <params><wheels spring1="1e39" damping="-inf" spring2="160"/></params></physics>)");
    ASSERT_NE(car, nullptr);
    EXPECT_FLOAT_EQ(car->GetSuspensionLength(), 1.5f);
    EXPECT_FLOAT_EQ(car->GetWheelRadius(), 0.5f);
    EXPECT_FLOAT_EQ(car->GetSensorHeight(), 0.0f);
    EXPECT_FLOAT_EQ(car->GetFrontSpring(), 140.0f);
    EXPECT_FLOAT_EQ(car->GetDamping(), 150.0f);
    EXPECT_FLOAT_EQ(car->GetRearSpring(), 160.0f);
    Steps(300);
    EXPECT_TRUE(car->HasWheelContact(0));
    // After 300 steps with these fallbacks, the body's height must still be finite.
    EXPECT_TRUE(std::isfinite(physics.GetKit()->GetPosition(car->GetBody()).z));
}
