// The player vehicle's driving: the controls and their hand-over in the fixed
// step, the lock and its timer, brake and nitro, the impact-sound cut-off,
// the respawn onto the path and the equipment.
#include "LevelTestSupport.h"
#include "PlayerTestSupport.h"

#include "Level/LevelCamera.h"
#include "Level/PSpline.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace playertest;

namespace {

using leveltest::PI;

class Player : public PlayerWorld {
protected:
    // Steering as the car keeps it: small inputs are squared.
    static float CarSteering(float steering) { return steering * std::min(std::fabs(steering), 0.5f); }

    // A straight path along +x from (0, 0) to (300, 0) as the level's path.
    void StraightPath()
    {
        CPFile file("path", false);
        leveltest::Load(file, leveltest::PathRecord("c_path", {leveltest::Straight({0, 0, 0}, {300, 0, 0})}));
        SmartPtr<CPSpline> spline = new CPSpline();
        std::string why;
        ASSERT_TRUE(spline->ReadPath(file, why)) << why;
        level->pathSpline = spline;
    }

    void Tip(float angle)
    {
        const D3DXVECTOR3 axis(0, 1, 0);
        D3DXQUATERNION q;
        D3DXQuaternionRotationAxis(&q, &axis, angle);
        player->SetRotation(q);
        player->UpdateTransform();
    }
};

class RecordingCamera : public IPLevelCamera {
public:
    CPPerspectiveCamera* GetRenderCamera() override { return nullptr; }
    void ResetFollowHeading(float heading) override { headings.push_back(heading); }
    std::vector<float> headings;
};

TEST_F(Player, StartsAsTheLevelExpects)
{
    EXPECT_EQ(player->GetName(), "PLAYER");
    EXPECT_EQ(player->armour, 100000.0f);
    EXPECT_EQ(player->ammunition[0], 1.0f);
    EXPECT_EQ(player->ammunition[2], 1.0f);
    EXPECT_EQ(player->ammunitionFactor, 1.0f);
    EXPECT_EQ(player->cadenceFactor, 1.0f);
    EXPECT_EQ(player->GetCarPointer(), player->GetCar());
}

TEST_F(Player, ControlsReachTheCarInTheFixedStep)
{
    CPCar* car = player->GetCar();
    player->SetControls(0.5f, 0.3f);
    EXPECT_EQ(car->GetDriveForce(), 0.0f); // not before the step
    Steps(1);
    EXPECT_FLOAT_EQ(car->GetDriveForce(), 0.5f * car->GetForwardAcceleration());
    EXPECT_FLOAT_EQ(car->GetSteering(), CarSteering(0.3f));

    // A cut throttle stores 0 and keeps the steering.
    player->CutThrottle();
    EXPECT_EQ(player->GetStoredThrottle(), 0.0f);
    player->SetControls(1.0f, -0.2f);
    EXPECT_EQ(player->GetStoredThrottle(), 0.0f);
    EXPECT_FLOAT_EQ(player->GetStoredSteering(), -0.2f);
    player->SetCutThrottle(false);
    player->SetControls(1.0f, 0.4f);

    // Locking hands (0, stored steering) to the car at once; while locked the
    // stored controls and the brake are ignored.
    player->LockControls(true);
    EXPECT_TRUE(car->IsLocked());
    EXPECT_EQ(car->GetDriveForce(), 0.0f);
    EXPECT_FLOAT_EQ(car->GetSteering(), CarSteering(0.4f));
    player->SetControls(-1.0f, 0.0f);
    player->SetBrake(true);
    EXPECT_EQ(player->GetStoredThrottle(), 1.0f);
    EXPECT_FALSE(car->IsBraking());
    player->LockControls(false);
    EXPECT_FALSE(car->IsLocked());
}

TEST_F(Player, BrakeAndNitro)
{
    CPCar* car = player->GetCar();
    player->SetBrake(true);
    EXPECT_TRUE(car->IsBraking());
    player->SetBrake(false);

    // Slowed: only the rear flares follow the brake.
    player->slowed = true;
    player->GetChild("lflarerear")->SetVisible(false);
    player->GetChild("rflarerear")->SetVisible(false);
    player->SetBrake(true);
    EXPECT_FALSE(car->IsBraking());
    EXPECT_TRUE(player->GetChild("lflarerear")->IsVisible());
    EXPECT_TRUE(player->GetChild("rflarerear")->IsVisible());

    // Nitro only in flight and with a reserve.
    struct Case {
        float fly, reserve;
        bool locked;
        float want;
    };
    const Case cases[] = {
        {0.0f, 100.0f, false, 0.0f},
        {1.0f, 100.0f, false, 0.7f},
        {1.0f, 0.0f, false, 0.0f},
        {1.0f, 100.0f, true, 0.0f},
    };
    for (const Case& c : cases) {
        car->SetFlyParameters(c.fly, 0, 0);
        car->SetNitroReserve(c.reserve);
        player->LockControls(c.locked);
        car->SetNitroInput(0.5f);
        player->SetNitro(0.7f);
        EXPECT_FLOAT_EQ(car->GetNitroInput(), c.want) << c.fly << " " << c.reserve << " " << c.locked;
    }
}

TEST_F(Player, LockTimerEndsTheLockAndReleasesTheBrake)
{
    MakeLevel().raceStarted = 1;
    CPCar* car = player->GetCar();
    // A light zone around the car starts a lock of 4 s from the last contact.
    player->playerType = CPPlayer::TYPE_SIDE_B;
    SmartPtr<CPGameObject> light = leveltest::BoxObject("light", player->GetPosition(), 2.0f);
    gameData->Bonuses.push_back({light, 0});
    Steps(1);
    EXPECT_TRUE(player->AreControlsLocked());
    EXPECT_TRUE(car->IsLocked());
    gameData->Bonuses.clear();
    car->SetBrake(true); // a script brakes meanwhile
    Steps(239);
    EXPECT_TRUE(player->AreControlsLocked());
    Steps(2);
    EXPECT_FALSE(player->AreControlsLocked());
    EXPECT_FALSE(car->IsLocked());
    EXPECT_FALSE(player->IsLockTimerRunning());
    EXPECT_FALSE(car->IsBraking());
}

TEST_F(Player, ImpactSoundIsCutOffEveryHalfSecond)
{
    RecordingSound& slam = sounds.Add("slam");
    Steps(40);
    EXPECT_TRUE(slam.calls.empty()); // the rule is off
    player->impactSoundRule = true;
    Steps(1);
    EXPECT_EQ(slam.calls, (std::vector<std::string>{"stop", "rewind"}));
    EXPECT_EQ(player->GetImpactTimer(), 0.0f);
    Steps(29);
    EXPECT_EQ(slam.calls.size(), 2u);
    Steps(2);
    EXPECT_EQ(slam.calls.size(), 4u);

    // Without the sound only the timer is reset.
    sounds.named.clear();
    Steps(28);
    EXPECT_GT(player->GetImpactTimer(), 0.45f);
    Steps(1);
    EXPECT_EQ(player->GetImpactTimer(), 0.0f);
}

TEST_F(Player, RespawnOnlyWhenStuckTippedFallingOrForced)
{
    MakeLevel();
    StraightPath();
    RecordingCamera camera;
    IPLevelCamera::SetInstance(&camera);
    player->SetPosition(D3DXVECTOR3(20, 8, 1.2f));
    player->UpdateTransform();
    Steps(30); // settle on the ground: the car now has ground candidates
    ASSERT_GT(player->GetPhysicData()->GetTerrainCandidateCount(), 0);

    struct Case {
        const char* what;
        float tilt;
        bool force;
        float fall; // downward speed given to the body
        bool respawns;
    };
    const Case cases[] = {
        {"upright", 0.0f, false, 0.0f, false},
        {"tipped by 69 degrees", 69.0f * PI / 180.0f, false, 0.0f, false},
        {"tipped by 71 degrees", 71.0f * PI / 180.0f, false, 0.0f, true},
        {"forced", 0.0f, true, 0.0f, true},
        {"sinking slowly", 0.0f, false, 4.0f, false},
        {"falling", 0.0f, false, 20.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->SetPosition(D3DXVECTOR3(20, 8, 1.2f));
        Tip(c.tilt);
        Steps(61); // past any cooldown
        Tip(c.tilt);
        if (c.fall > 0) {
            // One kit step lets the car read its body's velocity.
            physics->GetKit()->SetVelocity(player->GetPhysicData()->GetRigidBody(), D3DXVECTOR3(0, 0, -c.fall));
            physics->GetKit()->Advance(plat::PHYSICS_STEP);
        }
        camera.headings.clear();
        player->Spawn(c.force);
        if (!c.respawns) {
            EXPECT_EQ(player->GetRespawnCooldown() > 0, false);
            EXPECT_NEAR(player->GetPosition().y, 8.0f, 0.5f);
            continue;
        }
        EXPECT_EQ(player->GetRespawnCooldown(), 1.0f);
        EXPECT_TRUE(player->IsFadingOut());
        // The first end of the nearest line, 2 above it, turned along the
        // path; the camera follows the new heading.
        const D3DXVECTOR3& p = player->GetPosition();
        EXPECT_NEAR(p.y, 0.0f, 1e-4f);
        EXPECT_NEAR(p.z, 2.0f, 1e-4f);
        ASSERT_EQ(camera.headings.size(), 1u);
        const D3DXVECTOR3 forward(0, -1, 0);
        D3DXVECTOR3 turned;
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &player->GetOrientation());
        D3DXVec3TransformCoord(&turned, &forward, &m);
        // The model's forward (-Y) points along the heading.
        const float h = camera.headings[0];
        EXPECT_NEAR(turned.x, std::cos(h), 1e-4f);
        EXPECT_NEAR(turned.y, std::sin(h), 1e-4f);
        EXPECT_TRUE(player->GetPhysicData()->GetRigidBody());
        const D3DXVECTOR3 v = physics->GetKit()->GetVelocity(player->GetPhysicData()->GetRigidBody());
        EXPECT_EQ(v, D3DXVECTOR3(0, 0, 0));

        // A second call within the second does nothing.
        player->SetPosition(D3DXVECTOR3(20, 8, 1.2f));
        player->Spawn(true);
        EXPECT_NEAR(player->GetPosition().y, 8.0f, 1e-4f);
    }
    IPLevelCamera::SetInstance(nullptr);
}

TEST_F(Player, RespawnOntoABlockedOrReversedPath)
{
    MakeLevel();
    StraightPath();
    // The line nearest the place the car is respawned from.
    float radius = 20.0f;
    CPLine* line = level->pathSpline->searchStart;
    level->pathSpline->GetNearestLineAngle(D3DXVECTOR3(20, 3, 1.2f), radius, 0, line);
    ASSERT_TRUE(line);
    const D3DXVECTOR3 lift(0, 0, 2.0f);

    player->SetPosition(D3DXVECTOR3(20, 3, 1.2f));
    player->UpdateTransform();
    player->Spawn(true);
    EXPECT_EQ(player->GetPosition(), line->start + lift);
    const D3DXQUATERNION turn = player->GetOrientation();

    // A racing car over the vehicle blocks every candidate: the second end
    // point is taken.
    Steps(61);
    player->SetPosition(D3DXVECTOR3(20, 3, 1.2f));
    player->UpdateTransform();
    level->racingCars.push_back(leveltest::BoxObject("racer", player->GetPosition(), 2.0f));
    player->Spawn(true);
    EXPECT_EQ(player->GetPosition(), line->end + lift);
    level->racingCars.clear();

    // Reversed: the heading turns round.
    Steps(61);
    level->reversed = 1;
    player->SetPosition(D3DXVECTOR3(20, 3, 1.2f));
    player->UpdateTransform();
    player->Spawn(true);
    const D3DXQUATERNION back = player->GetOrientation();
    // Half a turn about z apart: the quaternions' dot product is 0.
    EXPECT_NEAR(turn.x * back.x + turn.y * back.y + turn.z * back.z + turn.w * back.w, 0.0f, 1e-4f);
}

TEST_F(Player, RespawnWithoutAPathOrABodyPlacesNothing)
{
    // No level: the cooldown starts, no fade (not the level's vehicle), the
    // car stays.
    player->Spawn(true);
    EXPECT_EQ(player->GetRespawnCooldown(), 1.0f);
    EXPECT_FALSE(player->IsFadingOut());
    EXPECT_NEAR(player->GetPosition().x, 0.0f, 1e-4f);

    // A level without a path: the fade starts, nothing is placed.
    MakeLevel();
    Steps(61);
    player->Spawn(true);
    EXPECT_TRUE(player->IsFadingOut());
    EXPECT_NEAR(player->GetPosition().x, 0.0f, 0.01f);

    // A vehicle without physics data by a path: no ground under it counts as
    // stuck, but without a body it is not moved.
    StraightPath();
    SmartPtr<CPPlayer> bare = new CPPlayer();
    bare->SetPosition(D3DXVECTOR3(20, 3, 0));
    bare->Spawn(false);
    EXPECT_EQ(bare->GetRespawnCooldown(), 1.0f);
    EXPECT_EQ(bare->GetPosition(), D3DXVECTOR3(20, 3, 0));
}

TEST_F(Player, EquipmentAndArmourFromTheCommittedSetUp)
{
    gameData->Equipment["bullets"] = {"", 0, 2.0f, "", 0};
    gameData->Equipment["firerate"] = {"", 0, 1.5f, "", 0};
    gameData->Equipment["nitro"] = {"", 0, 9.0f, "", 0};
    gameData->Armors["plates"] = {"", 0, 250.0f, "", 0};
    struct Case {
        const char *equipment1, *equipment2, *armour;
        float ammunition, cadence, wantArmour;
    };
    const Case cases[] = {
        {"bullets", "firerate", "plates", 2.0f, 1.5f, 250.0f},
        {"nitro", "", "", 1.0f, 1.0f, 100.0f},
        {"unknown", "firerate", "unknown", 1.0f, 1.5f, 100.0f},
    };
    for (const Case& c : cases) {
        SmartPtr<CPPlayer> car = new CPPlayer();
        gameData->ActiveCar.Equipment1 = c.equipment1;
        gameData->ActiveCar.Equipment2 = c.equipment2;
        gameData->ActiveCar.Armor = c.armour;
        EXPECT_TRUE(car->ApplyEquipment());
        EXPECT_EQ(car->ammunitionFactor, c.ammunition) << c.equipment1;
        EXPECT_EQ(car->cadenceFactor, c.cadence) << c.equipment1;
        EXPECT_EQ(car->armour, c.wantArmour) << c.armour;
        EXPECT_EQ(car->armourMaximum, c.wantArmour) << c.armour;
    }
}

TEST_F(Player, CarVelocityAndImpulse)
{
    Steps(10);
    const D3DXVECTOR3 before = player->GetCar()->GetVelocity();
    player->ApplyCarImpulse(player->GetPosition(), D3DXVECTOR3(100, 0, 0));
    Steps(1);
    const D3DXVECTOR4 v = player->GetCarVelocity();
    EXPECT_GT(v.x, before.x + 5.0f); // 100 on a mass of 10
    EXPECT_EQ(v.w, 0.0f);

    SmartPtr<CPGameObject> plain = new CPGameObject("plain");
    const D3DXVECTOR4 none = plain->GetCarVelocity();
    EXPECT_EQ(none.x + none.y + none.z + none.w, 0.0f);
    plain->ApplyCarImpulse(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(plain->GetCarPointer(), nullptr);
}

} // namespace
