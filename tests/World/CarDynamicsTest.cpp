// The car on the real kit: ground meshes, a fixture description, and the
// car's controller running in every physics step.
#include "PhysicsTestSupport.h"
#include "Render/PSprite.h"
#include "TestSupport.h"
#include "World/PCar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace physicstest;

namespace {

constexpr float STEP = plat::PHYSICS_STEP;

// The fixture car: 10 units of mass, springs 145/155, suspension 1.4 with
// the sensors at the body's centre, wheels at x ±0.9 and y ±1.5 (front at -y).
constexpr float MASS = 10.0f;
constexpr float LENGTH = 1.4f;
constexpr float SPRINGS = 2 * 145.0f + 2 * 155.0f;
// Where the body settles: the springs carry the weight.
constexpr float REST_HEIGHT = LENGTH - MASS * 9.8f / SPRINGS;

class FakeCarLevel : public IPCarLevel {
public:
    float GetViewYaw() override { return yaw; }
    D3DXVECTOR3 GetViewDirection() override { return view; }
    bool IsCameraSequenceRunning() override { return sequence; }
    float GetCameraHeight() override { return cameraHeight; }
    std::int32_t GetLevelKind() override { return kind; }

    float yaw = 0;
    D3DXVECTOR3 view{1, 0, 0};
    bool sequence = false;
    float cameraHeight = 0;
    std::int32_t kind = 1;
};

class FakeSound : public IPCarSound {
public:
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "FakeSound"; }
    void Play(std::uint32_t, std::uint32_t flags) override
    {
        playing = true;
        ++plays;
        lastFlags = flags;
    }
    void Stop() override
    {
        playing = false;
        ++stops;
    }
    bool IsPlaying() override { return playing; }
    void SetPitch(float factor) override { pitch = factor; }

    bool playing = false;
    int plays = 0, stops = 0;
    std::uint32_t lastFlags = 0;
    float pitch = 0;
};

class FakeSoundCache : public IPCarSoundCache {
public:
    SmartPtr<IPCarSound> GetSound(const std::string& file, bool, bool unique) override
    {
        requests.push_back(file + (unique ? ":unique" : ":shared"));
        SmartPtr<FakeSound> sound = new FakeSound;
        sounds.push_back(sound);
        return sound;
    }
    std::vector<std::string> requests;
    std::vector<SmartPtr<FakeSound>> sounds;
};

class RecordingCarParticles : public IPCarParticles {
public:
    void EmitParticle(const SPCarParticle& particle) override { emitted.push_back(particle); }
    std::vector<SPCarParticle> emitted;
};

// Ground meshes. Flat: z = 0. Slope: z = grade * y. Ramp: flat, then a
// wedge ahead of the car (towards -y) rising to its top and dropping back.
void Flat(std::vector<D3DXVECTOR3>& v, std::vector<int>& i)
{
    FlatGround(v, i, 200.0f);
}

void Slope(std::vector<D3DXVECTOR3>& v, std::vector<int>& i, float grade)
{
    const float h = 100.0f;
    v = {{-h, -h, -grade * h}, {h, -h, -grade * h}, {h, h, grade * h}, {-h, h, grade * h}};
    i = {0, 1, 2, 0, 2, 3};
}

void Ramp(std::vector<D3DXVECTOR3>& v, std::vector<int>& i)
{
    const float w = 20.0f;
    // Rows along y: the car starts at y = 0 and drives towards -y.
    const float ys[] = {40.0f, -20.0f, -30.0f, -30.0f, -200.0f};
    const float zs[] = {0.0f, 0.0f, 3.0f, 0.0f, 0.0f};
    v.clear();
    i.clear();
    for (int r = 0; r < 5; ++r) {
        v.push_back({-w, ys[r], zs[r]});
        v.push_back({w, ys[r], zs[r]});
    }
    for (int r = 0; r < 4; ++r) {
        const int a = 2 * r, b = a + 1, c = a + 2, d = a + 3;
        i.insert(i.end(), {a, b, d, a, d, c});
    }
}

struct CarScene {
    GlobalsGuard guard;
    CPPhysics physics;
    SmartPtr<CPGameObject> object;
    CPCar* car = nullptr;

    explicit CarScene(void (*ground)(std::vector<D3DXVECTOR3>&, std::vector<int>&) = Flat,
                      const char* description = "testcar.xml", bool withSound = false,
                      const D3DXVECTOR3& start = D3DXVECTOR3(0, 0, REST_HEIGHT))
    {
        g_nWeightDiv = 1;
        std::vector<D3DXVECTOR3> vertices;
        std::vector<int> indices;
        ground(vertices, indices);
        EXPECT_TRUE(physics.BuildTerrainGrid(vertices, indices));
        physics.CreateWorld();

        object = new CPGameObject("car");
        {
            kvtest::ScopedChdir chdir(kvtest::DataDir() / "cars");
            object->SetDescriptionName(description);
            EXPECT_TRUE(object->LoadDescription());
        }
        const float wheels[6][2] = {{-0.9f, -1.5f}, {0.9f, -1.5f}, {-0.9f, 1.5f},
                                    {0.9f, 1.5f},   {-0.9f, 0.0f}, {0.9f, 0.0f}};
        for (int w = 0; w < 6; ++w) {
            SmartPtr<CPGameObject> node = new CPGameObject("w" + std::to_string(w));
            node->SetPosition(D3DXVECTOR3(wheels[w][0], wheels[w][1], -0.8f));
            object->AddChild(node);
        }
        for (const char* name : {"glass", "e_front", "e_rear", "e_left", "e_right"}) {
            SmartPtr<CPGameObject> node = new CPGameObject(name);
            SmartPtr<CPGameObject> glow = new CPGameObject("glow");
            glow->SetSprite(new CPSprite(1.0f));
            node->AddChild(glow);
            object->AddChild(node);
        }
        SmartPtr<CPPhysicData> data = new CPPhysicData(object.Get());
        data->SetMassAndSize(4, 2, 1, MASS);
        data->AddBox(D3DXVECTOR3(0, 0, 0), D3DXQUATERNION(0, 0, 0, 1), 2, 1, 4, MASS);
        object->SetPhysicData(data);
        object->SetPosition(start);
        object->UpdateTransform();
        physics.AddObject(object.Get(), 1, true);
        physics.ActivateObject(object.Get());
        car = physics.CreateCar(object.Get(), withSound).Get();
        EXPECT_NE(car, nullptr);
    }

    ~CarScene()
    {
        IPCarLevel::SetInstance(nullptr);
        IPCarSoundCache::SetInstance(nullptr);
        IPCarParticles::SetInstance(nullptr);
    }

    plat::PhysicsKit& Kit() { return *physics.GetKit(); }
    plat::PhysicsBodyHandle Body() { return object->GetPhysicData()->GetRigidBody(); }
    D3DXVECTOR3 Position() { return Kit().GetPosition(Body()); }
    D3DXVECTOR3 Velocity() { return Kit().GetVelocity(Body()); }
    D3DXVECTOR3 Forward()
    {
        const D3DXMATRIX m = Kit().GetTransform(Body());
        return D3DXVECTOR3(-m._21, -m._22, -m._23);
    }
    D3DXVECTOR3 Up()
    {
        const D3DXMATRIX m = Kit().GetTransform(Body());
        return D3DXVECTOR3(m._31, m._32, m._33);
    }
    // Physics steps; each step is also a new frame of one step's length, so
    // the car's once-a-frame work runs every step.
    void Steps(int n)
    {
        for (int s = 0; s < n; ++s) {
            ++g_nFrameNumber;
            g_fDeltaTime = STEP;
            g_nFrameSpawnCount = 0;
            Kit().Advance(STEP);
        }
    }
    void Seconds(float t) { Steps(int(std::lround(t / STEP))); }
    // Settles on the ground, then clears the clocks the tests count.
    void Settle() { Seconds(2.0f); }
};

float Horizontal(const D3DXVECTOR3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

} // namespace

TEST(CarDynamics, RestsOnItsSpringsAtTheWeightBalance)
{
    CarScene scene;
    scene.Seconds(3.0f);
    const D3DXVECTOR3 p = scene.Position();
    EXPECT_NEAR(p.z, REST_HEIGHT, 0.03f);
    EXPECT_NEAR(p.x, 0.0f, 0.05f);
    EXPECT_NEAR(p.y, 0.0f, 0.05f);
    const D3DXVECTOR3 v = scene.Velocity();
    EXPECT_LT(D3DXVec3Length(&v), 0.2f);
    EXPECT_GT(scene.Up().z, 0.999f);

    CPCar& car = *scene.car;
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        EXPECT_TRUE(car.HasWheelContact(w));
        EXPECT_FALSE(car.IsWheelInAir(w));
        EXPECT_NEAR(car.GetWheelContactPoint(w).z, 0.0f, 1e-4f);
        // The wheel hangs where the compressed spring puts it (the ground is
        // p.z below the sensor), within the description's drop limits.
        EXPECT_NEAR(car.GetWheelDrop(w), std::min(0.45f - p.z, w < 2 ? 0.05f : 0.1f), 0.05f);
        // The node follows the wheel.
        EXPECT_FLOAT_EQ(car.GetWheelNode(w)->GetPosition().z, car.GetWheelDrop(w));
        EXPECT_FLOAT_EQ(car.GetWheelNode(w)->GetPosition().x, car.GetSensorPosition(w).x);
    }
}

TEST(CarDynamics, ThrottleDrivesForwardAndReverseDrivesBack)
{
    for (float throttle : {1.0f, -1.0f}) {
        SCOPED_TRACE(throttle);
        CarScene scene;
        scene.Settle();
        scene.car->SetControls(throttle, 0);
        EXPECT_FLOAT_EQ(scene.car->GetDriveForce(), throttle > 0 ? 120.0f : -80.0f);
        scene.Seconds(1.0f);
        const D3DXVECTOR3 v = scene.Velocity();
        // Forward is -y. Four wheels push with 120 (80 back) each on a body of
        // 10: some tens of units a second after one second.
        const float along = throttle > 0 ? -v.y : v.y;
        EXPECT_GT(along, 10.0f);
        EXPECT_LT(along, 60.0f);
        EXPECT_LT(std::fabs(v.x), 0.5f);
        EXPECT_GT(scene.Up().z, 0.99f);
        // The wheels roll with the ground under them.
        EXPECT_NEAR(scene.car->GetWheelGroundSpeed(2), -v.y, 0.5f);
        EXPECT_NE(scene.car->GetWheelSpin(0), 0.0f);
        EXPECT_GT(throttle * scene.car->GetWheelSpin(0), 0.0f);
    }
}

TEST(CarDynamics, LockedCarBrakesHarderThanACoastingOne)
{
    float speeds[2];
    for (int locked = 0; locked < 2; ++locked) {
        CarScene scene;
        scene.Settle();
        scene.car->SetControls(1, 0);
        scene.Seconds(1.0f);
        scene.car->SetControls(0, 0);
        scene.car->SetLocked(locked == 1);
        const float before = Horizontal(scene.Velocity());
        scene.Seconds(0.5f);
        speeds[locked] = Horizontal(scene.Velocity()) / before;
    }
    // Coasting only loses the body's damping; the front brakes take most of
    // the speed within half a second.
    EXPECT_GT(speeds[0], 0.75f);
    EXPECT_LT(speeds[1], 0.5f);
}

TEST(CarDynamics, SteeringTurnsTowardTheAskedSide)
{
    for (float steering : {0.6f, -0.6f}) {
        SCOPED_TRACE(steering);
        CarScene scene;
        scene.Settle();
        scene.car->SetControls(0.3f, steering);
        scene.Seconds(1.5f);
        const D3DXVECTOR3 p = scene.Position();
        const D3DXVECTOR3 forward = scene.Forward();
        // A positive steering turns the front wheels towards the body's -x.
        EXPECT_LT(steering * p.x, -1.0f);
        EXPECT_LT(steering * forward.x, -0.1f);
        EXPECT_LT(p.y, -3.0f);
        EXPECT_GT(scene.Up().z, 0.9f);
    }
}

TEST(CarDynamics, RollsDownASlopeAndGripHoldsItSideways)
{
    // z = 0.2 y: the car faces downhill (-y).
    CarScene scene([](std::vector<D3DXVECTOR3>& v, std::vector<int>& i) { Slope(v, i, 0.2f); });
    scene.Seconds(2.0f);
    const D3DXVECTOR3 v = scene.Velocity();
    EXPECT_LT(v.y, -1.0f);
    EXPECT_LT(std::fabs(v.x), 0.3f);
    EXPECT_TRUE(scene.car->HasWheelContact(0));
    // The slope's normal reaches the car through the sensors.
    EXPECT_LT(scene.Up().y, -0.1f);
}

TEST(CarDynamics, BrakeSlideBuildsUpAndFadesAtItsRates)
{
    CarScene scene;
    scene.Settle();
    CPCar& car = *scene.car;
    EXPECT_EQ(car.GetSlideAmount(), 0.0f);
    car.SetBrake(true);
    scene.Steps(15); // 0.1 s at 3 a second
    EXPECT_NEAR(car.GetSlideAmount(), 0.3f, 1e-4f);
    scene.Steps(30); // would be 0.9: held at the description's 0.8
    EXPECT_FLOAT_EQ(car.GetSlideAmount(), 0.8f);
    car.SetBrake(false);
    scene.Steps(30); // 0.2 s at 1 a second
    EXPECT_NEAR(car.GetSlideAmount(), 0.6f, 1e-4f);
    scene.Steps(150);
    EXPECT_EQ(car.GetSlideAmount(), 0.0f);
}

TEST(CarDynamics, FastCarsSteerTheirFrontWheelsLess)
{
    struct Case {
        float speed;
        bool braking;
    };
    const Case cases[] = {{0.0f, false}, {40.0f, false}, {100.0f, false}, {100.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        // Out of reach of the ground and without gravity, so the step sees
        // exactly the speed given.
        CarScene scene(Flat, "testcar.xml", false, D3DXVECTOR3(0, 0, 50));
        scene.Kit().SetGravityEnabled(scene.Body(), false);
        scene.car->SetControls(0, 0.4f); // stored as 0.16
        if (c.braking) {
            scene.car->SetBrake(true);       // sliding from the first step
            scene.car->SetControls(0, 0.4f); // still 0.16
        }
        scene.Kit().SetVelocity(scene.Body(), D3DXVECTOR3(0, -c.speed, 0));
        scene.Steps(1);
        // The step sees the speed after the body's damping.
        const float speed = scene.car->GetSpeed();
        EXPECT_NEAR(speed, c.speed, c.speed * 0.003f);
        const float factor = c.braking ? 1.0f : 1.0f - std::min(speed * 0.0125f, 0.9f);
        if (c.speed >= 72 && !c.braking) {
            EXPECT_FLOAT_EQ(factor, 0.1f);
        }
        const float angle = factor * scene.car->GetSteering();
        const D3DXVECTOR3 dir = scene.car->GetFrontDirection();
        EXPECT_NEAR(dir.x, -std::sin(angle), 1e-3f);
        EXPECT_NEAR(dir.y, -std::cos(angle), 1e-3f);
        EXPECT_EQ(dir.z, 0.0f);
    }
}

TEST(CarDynamics, WheelsWithoutGroundGiveNoForceAndKeepTheirDrop)
{
    CarScene scene(Flat, "testcar.xml", false, D3DXVECTOR3(0, 0, 20));
    scene.car->SetControls(1, 0.5f);
    scene.Steps(30);
    for (int w = 0; w < 4; ++w) {
        EXPECT_TRUE(scene.car->IsWheelInAir(w));
        EXPECT_FALSE(scene.car->HasWheelContact(w));
        EXPECT_FLOAT_EQ(scene.car->GetWheelDrop(w), 0.45f - LENGTH);
    }
    // Only gravity acts (less the body's damping): no drive, no grip.
    const D3DXVECTOR3 v = scene.Velocity();
    EXPECT_NEAR(v.z, -9.8f * 30 * STEP, 0.1f);
    EXPECT_NEAR(v.x, 0.0f, 1e-4f);
    EXPECT_NEAR(v.y, 0.0f, 1e-4f);
    // Free wheels spin with the throttle.
    EXPECT_LT(scene.car->GetWheelSpin(0), 0.0f);
}

TEST(CarDynamics, LeavesTheGroundOverARampAndLands)
{
    CarScene scene(Ramp);
    scene.Settle();
    scene.car->SetControls(0.25f, 0);
    bool airborne = false, landed = false;
    float highest = 0;
    for (int s = 0; s < 6 * 150 && !landed; ++s) {
        scene.Steps(1);
        bool anyContact = false;
        for (int w = 0; w < 4; ++w)
            anyContact = anyContact || scene.car->HasWheelContact(w);
        if (!anyContact && scene.Position().y < -25.0f) {
            airborne = true;
            scene.car->SetControls(0, 0);
        }
        if (airborne) {
            highest = std::max(highest, scene.Position().z);
            landed = anyContact && scene.Position().y < -32.0f;
        }
    }
    EXPECT_TRUE(airborne);
    EXPECT_TRUE(landed);
    EXPECT_GT(highest, 3.0f + REST_HEIGHT);
    scene.Seconds(2.0f);
    EXPECT_GT(scene.Up().z, 0.9f);
    EXPECT_NEAR(scene.Position().z, REST_HEIGHT, 0.3f);
}

// A flying car holds near its ceiling (the camera's height value + 15) on
// every level kind but 9 and 12, and keeps climbing on those. The flight
// set-up of the script function is built here: gravity off and damping
// 0.0225; the car also flies with its gravity on.
TEST(CarDynamics, FlyingCarHoldsNearItsCeiling)
{
    struct Case {
        const char* name;
        std::int32_t kind;
        float mass;
        bool setUp; // gravity off, flight damping
    } cases[] = {
        {"flight set-up, mass 10", 1, 10, true}, {"flight set-up, mass 20", 1, 20, true},
        {"flight set-up, mass 40", 1, 40, true}, {"gravity on, mass 10", 1, 10, false},
        {"no ceiling on kind 9", 9, 20, true},   {"no ceiling on kind 12", 12, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarScene scene(Flat, "testcar.xml", true);
        FakeCarLevel level;
        level.kind = c.kind;
        level.cameraHeight = -15.0f; // ceiling at 0
        level.view = D3DXVECTOR3(1, 0, 0);
        IPCarLevel::SetInstance(&level);
        scene.Settle();
        scene.Kit().SetMass(scene.Body(), c.mass);
        if (c.setUp) {
            scene.Kit().SetGravityEnabled(scene.Body(), false);
            scene.Kit().SetLinearDamping(scene.Body(), 0.0225f);
        }
        scene.car->SetFlyParameters(1.0f, 0.5f, 0.25f);
        const float start = scene.Position().z;
        float highest = start, lowest = start;
        for (int second = 0; second < 40; ++second) {
            scene.Seconds(1.0f);
            highest = std::max(highest, scene.Position().z);
            lowest = std::min(lowest, scene.Position().z);
        }
        EXPECT_GT(lowest, start - 0.1f); // aloft from the start
        if (c.kind == 1) {
            EXPECT_LT(highest, 15.0f);
            EXPECT_GT(scene.Position().z, start + 1.0f);
        } else {
            EXPECT_GT(scene.Position().z, c.setUp ? 5.0f : 15.0f);
        }
        EXPECT_GT(scene.Up().z, 0.95f);
        // Flying lights the front and rear glows; the others stay dark.
        auto brightness = [&](const char* node) {
            return scene.object->GetChild(node)->GetChildren()[0]->GetSprite()->GetSecondBrightness();
        };
        EXPECT_LE(brightness("e_front"), -0.545f);
        EXPECT_LE(brightness("e_rear"), -0.545f);
        EXPECT_FLOAT_EQ(brightness("glass"), -0.09f);
        IPCarLevel::SetInstance(nullptr);
    }
}

// A control or tuning value that is not finite is ignored: the previous one
// stays and the car keeps driving on its grip.
TEST(CarDynamics, NonFiniteControlsAreIgnored)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float throttle, steering, fly, nitro;
    } cases[] = {
        {"throttle", nan, 0.3f, 0, 0},     {"steering", 0.5f, nan, 0, 0}, {"both infinite", inf, -inf, 0, 0},
        {"fly value", 0.5f, 0.3f, nan, 0}, {"nitro", 0.5f, 0.3f, 0, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarScene scene;
        scene.Settle();
        scene.car->SetBrake(true);
        scene.car->SetControls(0.5f, 0.3f); // steered and braked: the steering stays 0.09
        scene.car->SetBrake(false);
        scene.Seconds(1.0f);
        const float drive = scene.car->GetDriveForce(), steering = scene.car->GetSteering();
        scene.car->SetControls(c.throttle, c.steering);
        scene.car->SetFlyParameters(c.fly, nan, inf);
        scene.car->SetNitroInput(c.nitro);
        for (int i = 0; i < CPCar::TUNING_VALUES; ++i) {
            const float kept = scene.car->GetTuningValue(i);
            scene.car->SetTuningValue(i, i % 2 ? nan : -inf);
            EXPECT_EQ(scene.car->GetTuningValue(i), kept) << "tuning value " << i;
        }
        EXPECT_EQ(scene.car->GetDriveForce(), drive);
        EXPECT_EQ(scene.car->GetSteering(), c.steering == 0.3f ? 0.09f : steering);
        EXPECT_EQ(scene.car->GetFlyValue(), 0.0f);
        EXPECT_EQ(scene.car->GetNitroInput(), 0.0f);
        scene.Seconds(1.0f);
        // Still on its wheels, driving, and its tyres still hold it sideways.
        const D3DXVECTOR3 v = scene.Velocity();
        const D3DXVECTOR3 right(scene.Kit().GetTransform(scene.Body())._11,
                                scene.Kit().GetTransform(scene.Body())._12,
                                scene.Kit().GetTransform(scene.Body())._13);
        EXPECT_GT(D3DXVec3Length(&v), 5.0f);
        EXPECT_LT(std::fabs(D3DXVec3Dot(&v, &right)), 2.0f);
        EXPECT_GT(scene.Up().z, 0.95f);
    }
}

TEST(CarDynamics, NitroPushesForwardAndDrainsByFrameTime)
{
    float speeds[2];
    for (int nitro = 0; nitro < 2; ++nitro) {
        CarScene scene(Flat, "testcar.xml", true);
        scene.Settle();
        scene.car->SetControls(0.2f, 0);
        scene.car->SetNitroInput(float(nitro));
        scene.Seconds(0.5f);
        speeds[nitro] = -scene.Velocity().y;
        if (nitro) {
            // 75 frames of 1/150 s at 25 a second.
            EXPECT_NEAR(scene.car->GetNitroReserve(), 100000.0f - 25.0f * 0.5f, 0.5f);
            EXPECT_EQ(scene.car->GetNitroInput(), 1.0f);
        }
    }
    EXPECT_GT(speeds[1], speeds[0] + 5.0f);

    // An almost empty reserve runs out and ends the input.
    CarScene scene(Flat, "testcar.xml", true);
    scene.car->SetNitroReserve(1.0f);
    scene.car->SetNitroInput(1.0f);
    scene.Steps(2);
    g_fDeltaTime = 0.01f;
    ++g_nFrameNumber;
    scene.Kit().Advance(STEP);
    scene.Kit().Advance(STEP); // the same frame: no second drain
    EXPECT_NEAR(scene.car->GetNitroReserve(), 1.0f - 2 * 25.0f * STEP - 0.25f, 1e-4f);
    EXPECT_EQ(scene.car->GetNitroInput(), 1.0f);
    scene.Steps(20);
    EXPECT_EQ(scene.car->GetNitroReserve(), 0.0f);
    EXPECT_EQ(scene.car->GetNitroInput(), 0.0f);
}

TEST(CarDynamics, FrameWorkRunsOncePerFrameWithSound)
{
    GlobalsGuard outer;
    FakeSoundCache cache;
    IPCarSoundCache::SetInstance(&cache);
    {
        CarScene scene(Flat, "testcar.xml", true);
        EXPECT_EQ(cache.requests,
                  (std::vector<std::string>{"main.wav:unique", "car_brake.wav:unique", "nitro.wav:shared"}));
        FakeSound& engine = *cache.sounds[0];
        FakeSound& brake = *cache.sounds[1];

        scene.car->SetNitroInput(1.0f);
        g_fDeltaTime = 0.1f;
        ++g_nFrameNumber;
        for (int s = 0; s < 3; ++s)
            scene.Kit().Advance(STEP); // one frame, three steps
        EXPECT_NEAR(scene.car->GetNitroReserve(), 100000.0f - 2.5f, 0.01f);
        EXPECT_EQ(engine.plays, 1);
        EXPECT_EQ(engine.lastFlags, IPCarSound::PLAY_LOOPING);
        // Almost standing still: the pitch stays near idle.
        EXPECT_NEAR(engine.pitch, 0.5f, 0.02f);
        const float before = engine.pitch;

        // The pitch follows the speed: min(0.5 + 0.1 speed, 3), a fifth of a
        // second's frame delta at a time.
        scene.Kit().SetGravityEnabled(scene.Body(), false);
        scene.Kit().SetPosition(scene.Body(), D3DXVECTOR3(0, 0, 50));
        scene.Kit().SetVelocity(scene.Body(), D3DXVECTOR3(0, -10, 0));
        scene.car->SetNitroInput(0);
        g_fDeltaTime = 0.1f;
        ++g_nFrameNumber;
        scene.Kit().Advance(STEP);
        const float speed = scene.car->GetSpeed();
        EXPECT_NEAR(engine.pitch, before + (0.5f + speed * 0.1f - before) * 0.5f, 1e-4f);
        // A long frame lands on the target instead of overshooting it.
        g_fDeltaTime = 1.0f;
        ++g_nFrameNumber;
        scene.Kit().Advance(STEP);
        EXPECT_NEAR(engine.pitch, std::min(0.5f + scene.car->GetSpeed() * 0.1f, 3.0f), 1e-4f);

        // The skid sound is cut at the next frame.
        brake.Play(0, 0);
        ++g_nFrameNumber;
        scene.Kit().Advance(STEP);
        EXPECT_FALSE(brake.playing);
    }
    IPCarSoundCache::SetInstance(nullptr);
}

TEST(CarDynamics, SlidingWheelsRaiseDustWithinTheFrameBudget)
{
    GlobalsGuard outer;
    const std::int32_t dust = g_nDust;
    RecordingCarParticles particles;
    FakeSoundCache cache;
    IPCarParticles::SetInstance(&particles);
    IPCarSoundCache::SetInstance(&cache);
    {
        CarScene scene(Flat, "testcar.xml", true);
        scene.Settle();
        scene.car->SetControls(1, 0);
        scene.Seconds(0.5f);
        EXPECT_TRUE(particles.emitted.empty()); // no slide yet
        scene.car->SetBrake(true);
        scene.Steps(3);
        ASSERT_FALSE(particles.emitted.empty());
        const SPCarParticle& first = particles.emitted.front();
        EXPECT_EQ(first.name, "pil_");
        EXPECT_NEAR(first.position.z, 0.25f, 1e-3f);
        EXPECT_GT(first.size, 0.0f);
        EXPECT_GT(first.lifetime, 0.0f);
        EXPECT_GE(cache.sounds[1]->plays, 1); // the skid

        // A frame whose budget is spent gets no more dust.
        particles.emitted.clear();
        g_nFrameSpawnCount = CPCar::FRAME_PARTICLE_BUDGET - 2;
        scene.Kit().Advance(STEP);
        scene.Kit().Advance(STEP);
        EXPECT_EQ(particles.emitted.size(), 2u);
        EXPECT_EQ(g_nFrameSpawnCount, CPCar::FRAME_PARTICLE_BUDGET);

        // The "dust" setting switches it off.
        g_nDust = 0;
        g_nFrameSpawnCount = 0;
        particles.emitted.clear();
        scene.Steps(3);
        EXPECT_TRUE(particles.emitted.empty());
    }
    g_nDust = dust;
    IPCarParticles::SetInstance(nullptr);
    IPCarSoundCache::SetInstance(nullptr);
}

TEST(CarDynamics, AveragedContactPointIsAQuarterOfTheSumWhateverTheWheelCount)
{
    CarScene scene(Flat, "sixwheels.xml");
    scene.Seconds(1.0f);
    ASSERT_EQ(scene.car->GetWheelCount(), 6);
    D3DXVECTOR3 sum;
    for (int w = 0; w < 6; ++w) {
        ASSERT_TRUE(scene.car->HasWheelContact(w));
        sum += scene.car->GetWheelContactPoint(w);
    }
    const D3DXVECTOR3 mean = sum / 6.0f;
    const D3DXVECTOR3 average = scene.car->GetAveragedContactPoint();
    EXPECT_NEAR(average.x, 1.5f * mean.x, 1e-4f);
    EXPECT_NEAR(average.y, 1.5f * mean.y, 1e-4f);
}

TEST(CarDynamics, ViewSteersTheCarUnlessManualSteeringIsHeld)
{
    CarScene scene(Flat, "testcar.xml", false, D3DXVECTOR3(0, 0, 50));
    scene.Kit().SetGravityEnabled(scene.Body(), false);
    FakeCarLevel level;
    IPCarLevel::SetInstance(&level);
    struct Case {
        float yaw;
        D3DXVECTOR3 view;
        float steering;
    };
    const Case cases[] = {
        {0.0f, {1, 0, 0}, 0.0f},
        {0.0f, {std::cos(0.05f), std::sin(0.05f), 0.3f}, 0.05f}, // the view's own height is ignored
        {0.0f, {std::cos(-0.05f), std::sin(-0.05f), 0}, -0.05f},
        {0.0f, {0, 1, 0}, 0.1f},                            // limited to 0.1
        {0.0f, {std::cos(2.2f), std::sin(2.2f), 0}, -0.1f}, // reversing: aimed at yaw + pi
        {0.0f, {-1, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        level.yaw = c.yaw;
        level.view = c.view;
        scene.Steps(1);
        EXPECT_NEAR(scene.car->GetSteering(), c.steering, 1e-3f) << c.view.x << "," << c.view.y;
    }
    // Manual steering keeps what the controls gave and records the view yaw.
    scene.car->SetCarButtons(true, false, false, false);
    scene.car->SetControls(0, 0.3f);
    level.yaw = 1.25f;
    level.view = D3DXVECTOR3(0, 1, 0);
    scene.Steps(1);
    EXPECT_NEAR(scene.car->GetSteering(), 0.09f, 1e-6f);
    EXPECT_FLOAT_EQ(scene.car->GetRecordedViewYaw(), 1.25f);
    // A scripted camera takes the buttons away.
    level.sequence = true;
    scene.Steps(1);
    EXPECT_FALSE(scene.car->GetCarButton(0));
    EXPECT_NEAR(scene.car->GetSteering(), 0.1f, 1e-4f);
    // While flying the view steers the flight instead of the wheels.
    level.sequence = false;
    scene.car->SetControls(0, 0);
    scene.car->SetFlyParameters(1, 0, 0);
    level.yaw = 0;
    level.view = D3DXVECTOR3(std::cos(0.05f), std::sin(0.05f), 0);
    scene.Steps(1);
    EXPECT_NEAR(scene.car->GetFlySteering(), 0.05f, 1e-4f);
    EXPECT_EQ(scene.car->GetSteering(), 0.0f);
    IPCarLevel::SetInstance(nullptr);
}

// With no steering key the view lines the car up with the road, driving
// forward and in reverse alike: started 12 degrees off the road's way to
// either side, three seconds at full throttle or full reverse leave it
// within a degree or two of the road's way, however the wheels must turn
// for that going backward. The level's view follows the car once a step,
// as the level's update has it follow the player.
TEST(CarDynamics, TheViewLinesTheCarUpWithTheRoadForwardAndInReverse)
{
    const float degrees = 180.0f / D3DX_PI;
    for (const float throttle : {1.0f, -1.0f})
        for (const float off : {12.0f, -12.0f}) {
            SCOPED_TRACE(testing::Message() << "throttle " << throttle << ", " << off << " degrees off the road");
            CarScene scene;
            FakeCarLevel level;
            IPCarLevel::SetInstance(&level);
            // The road runs along -y, the way the car faces at the start.
            level.yaw = -D3DX_PI / 2;
            const float turn = off / degrees;
            const D3DXQUATERNION q(0, 0, std::sin(turn / 2), std::cos(turn / 2));
            scene.Kit().SetRotation(scene.Body(), q);
            for (int s = 0; s < int(std::lround(3.0f / STEP)); ++s) {
                const D3DXVECTOR3 f = scene.Forward();
                level.view = D3DXVECTOR3(f.x, f.y, 0);
                scene.car->SetControls(throttle, 0);
                scene.Steps(1);
            }
            // Degrees the forward is turned from the road's way (-y).
            const D3DXVECTOR3 f = scene.Forward(), v = scene.Velocity();
            EXPECT_GT(throttle * -v.y, 5.0f) << "it did not drive";
            EXPECT_LT(std::fabs(std::atan2(f.x, -f.y) * degrees), 2.0f);
        }
}

// The slide (the brake held) turns a steered car further the way it is
// steered: at 28 units a second, half a second of steering to the right as
// the demo's player script ramps it (from 0.3 to 0.9 of full lock) turns the
// car right, and further with the brake held, coasting or with the throttle
// held; with the throttle the tail swings out (the nose turns past the way
// the car travels). Without steering, or with next to none (0.02 handed
// over, which a brake that shifted the steering by 0.5 would turn into a
// hard lock), the slide turns it by next to nothing.
TEST(CarDynamics, TheSlideTurnsTheCarFurtherTheWayItIsSteered)
{
    struct Turn {
        float heading; // degrees right of straight on (the body's +x side)
        float course;  // the same of the velocity
    };
    // side: 1 steers right (D), -1 left (A), 0 by the steady steering.
    auto drive = [](float throttle, bool brake, float side, float steady = 0.0f) {
        CarScene scene;
        scene.Settle();
        scene.Kit().SetVelocity(scene.Body(), D3DXVECTOR3(0, -28.0f, 0));
        scene.car->SetBrake(brake);
        const int steps = int(std::lround(0.5f / STEP));
        for (int s = 0; s < steps; ++s) {
            // Right is a negative steering, from 0.3 growing by 1.2 a second.
            scene.car->SetControls(
                throttle, side != 0.0f ? -side * std::min(0.3f + 1.2f * float(s) * STEP, 1.0f) : steady);
            scene.Steps(1);
        }
        const D3DXVECTOR3 f = scene.Forward(), v = scene.Velocity();
        const float degrees = 180.0f / D3DX_PI;
        return Turn{std::atan2(f.x, -f.y) * degrees, std::atan2(v.x, -v.y) * degrees};
    };
    for (float throttle : {0.0f, 1.0f}) {
        SCOPED_TRACE(throttle);
        const Turn steered = drive(throttle, false, 1.0f), slid = drive(throttle, true, 1.0f);
        EXPECT_GT(steered.heading, 10.0f);
        EXPECT_GT(slid.heading, steered.heading + 1.0f);
        if (throttle > 0) {
            EXPECT_GT(slid.heading - slid.course, 2.0f) << "the tail does not swing out";
        }
        // Steered left, the same the other way.
        EXPECT_NEAR(drive(throttle, true, -1.0f).heading, -slid.heading, 1.0f);
        // Straight on, the car wanders by a few tenths of a degree, slide or not.
        const Turn straight = drive(throttle, true, 0.0f);
        EXPECT_NEAR(straight.heading, 0.0f, 0.5f);
        EXPECT_NEAR(straight.course, 0.0f, 0.5f);
        for (float steady : {0.02f, -0.02f})
            EXPECT_NEAR(drive(throttle, true, 0.0f, steady).heading, 0.0f, 1.0f) << "steered " << steady;
    }
}
