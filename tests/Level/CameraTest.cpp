/*
 * Tests the chase camera, the level's camera modes and the shot queue, all driven by the global
 * frame time g_fDeltaTime. Each fixture builds a level that owns a fresh camera and pins the frame
 * time, then the tests set camera fields, call Update and check the render cameras' eye, field of
 * view and easing. The queue tests add shots, call Start, then call Play once per frame. They
 * check timing, orbits, waiting for a key and how control returns to the level.
 * IPMMObject::DeletePending flushes deferred deletions before checking that MainCamera and the
 * level instance are gone.
 */
#include "LevelTestSupport.h"

#include "Core/PGlobalTimer.h"
#include "Level/PCamera.h"
#include "Level/PCameraSequence.h"
#include "Level/PLevel.h"
#include "Render/MainCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using leveltest::PI;

// Scoped frame time: saves g_fDeltaTime and overwrites it, and the destructor restores it so no
// test's frame length leaks into the next. Set changes the time again without touching the saved
// value.
struct FrameTime {
    explicit FrameTime(float value) : saved(g_fDeltaTime) { g_fDeltaTime = value; }
    ~FrameTime() { g_fDeltaTime = saved; }
    void Set(float value) { g_fDeltaTime = value; }
    float saved;
};

// Checks each axis separately, so a failure names the component that is off.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Members initialise in declaration order, so level exists before the body runs and frame is
// destroyed first. camera only borrows from level->camera and is valid while level lives.
struct CameraFixture : ::testing::Test {
    CameraFixture()
    {
        level->camera = new CPCamera();
        camera = level->camera.Get();
        // A start direction along +x gives heading 0, which the chase cases below rely on for a
        // car facing +x.
        level->startDirection = D3DXVECTOR3(1, 0, 0);
    }
    std::unique_ptr<CPLevel> level = std::make_unique<CPLevel>();
    CPCamera* camera = nullptr;
    FrameTime frame{1.0f / 60.0f};
};

} // namespace

// Releasing the camera at the end of the inner scope only queues its deletion, so MainCamera stays
// set until DeletePending runs.
TEST(Camera, RenderCamerasAndMainCamera)
{
    {
        SmartPtr<CPCamera> camera = new CPCamera();
        EXPECT_STREQ(camera->GetClassName(), "CPCamera");
        EXPECT_EQ(MainCamera.Get(), camera->GetRenderCamera());
        EXPECT_FLOAT_EQ(camera->GetRenderCamera()->GetNearPlane(), 1.0f);
        EXPECT_FLOAT_EQ(camera->GetSecondRenderCamera()->GetFarPlane(), 2000.0f);
        ExpectNear(camera->GetSecondRenderCamera()->GetUp(), D3DXVECTOR3(0, 0, 1));
        // The default heading is -pi/2.
        EXPECT_FLOAT_EQ(camera->heading, -1.5707964f);
        EXPECT_FALSE(camera->manualView);
    }
    IPMMObject::DeletePending();
    EXPECT_FALSE(MainCamera);
}

TEST_F(CameraFixture, FieldOfViewOpensAtOnceThenEases)
{
    // Never given one: the level's first field of view, never a zero one.
    level->fov1 = 55.0f;
    camera->Update();
    EXPECT_FLOAT_EQ(camera->fov, 55.0f);
    EXPECT_NEAR(camera->GetRenderCamera()->GetFieldOfView(), 55.0f * PI / 180.0f, 1e-5f);

    SmartPtr<CPCamera> fresh = new CPCamera();
    // The first SetFov sets both the current and the target value. Later calls only move
    // fovTarget, as the 90 below shows.
    fresh->SetFov(60.0f);
    EXPECT_FLOAT_EQ(fresh->fov, 60.0f);
    EXPECT_NEAR(fresh->GetSecondRenderCamera()->GetFieldOfView(), 60.0f * PI / 180.0f, 1e-5f);
    fresh->SetFov(90.0f);
    EXPECT_FLOAT_EQ(fresh->fov, 60.0f);
    EXPECT_FLOAT_EQ(fresh->fovTarget, 90.0f);
    // A 0.05 s frame closes 2 x 0.05 = a tenth of the 30-degree gap: 60 becomes 63.
    frame.Set(0.05f);
    fresh->Update();
    EXPECT_NEAR(fresh->fov, 63.0f, 1e-4f);
    // Half a second counts as a tenth.
    frame.Set(0.5f);
    fresh->Update();
    EXPECT_NEAR(fresh->fov, 63.0f + 27.0f * 0.2f, 1e-4f);
}

// The elevation is radians; the speed's lift over the divisor is degrees.
TEST_F(CameraFixture, ChaseOffsetFollowsElevationLiftAndDistance)
{
    // Unit vector from the target to the eye, raised `degrees` above the horizon.
    const auto over = [](float degrees) {
        const float a = degrees * PI / 180.0f;
        return D3DXVECTOR3(-std::cos(a), 0, std::sin(a)); // behind a car heading along +x
    };
    // The lift angle is shakeLift / angleDivisor, added to the elevation: 12 / 4 = 3 degrees, and
    // 12 + 14 / 4 = 15.5 degrees.
    struct Case {
        float elevation, shakeLift, angleDivisor;
        D3DXVECTOR3 direction;
    } cases[] = {
        {PI / 2, 0.0f, 4.0f, D3DXVECTOR3(0, 0, 1)},
        {0.0f, 0.0f, 4.0f, over(0.0f)},
        {12.0f * PI / 180.0f, 0.0f, 4.0f, over(12.0f)},
        {0.0f, 12.0f, 4.0f, over(3.0f)},
        {12.0f * PI / 180.0f, 14.0f, 4.0f, over(15.5f)},
        {12.0f * PI / 180.0f, 14.0f, 0.0f, over(12.0f)}, // no divisor: no lift
    };
    // With zero frame time nothing eases. distance stays at 15, and the eye is placed at 2/3 of
    // it, which is 10.
    frame.Set(0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.elevation << " " << c.shakeLift << " " << c.angleDivisor);
        camera->elevation = c.elevation;
        camera->shakeLift = c.shakeLift;
        camera->angleDivisor = c.angleDivisor;
        camera->distance = 15.0f;
        camera->distanceTarget = 10.0f;
        camera->smoothedHeading = 0.0f;
        camera->followTarget = D3DXVECTOR3(5, 6, 7);
        camera->Update();
        // Aims at 1.5 x the target distance, and the eye sits at 2/3 of it.
        EXPECT_FLOAT_EQ(camera->distance, 15.0f);
        ExpectNear(camera->GetRenderCamera()->GetEye(), camera->followTarget + c.direction * 10.0f);
        ExpectNear(camera->GetSecondRenderCamera()->GetEye(), camera->followTarget + c.direction * 10.0f);
    }
    // The aim is 1.5 x 10 = 15, so easing over 0.1 s leaves distance at 15.
    frame.Set(0.1f);
    camera->Update();
    EXPECT_NEAR(camera->distance, 15.0f, 1e-5f);
    // The aim becomes 30. A 0.2 step over the 15 gap gives 18.
    camera->distanceTarget = 20.0f;
    camera->Update();
    EXPECT_NEAR(camera->distance, 15.0f + 15.0f * 0.2f, 1e-4f);
}

TEST_F(CameraFixture, HeadingTurnsTheShortWayThroughTheSeam)
{
    // Only the x and y of the start direction set the heading. The 0.3 in z does not change the
    // 6.2 result.
    level->startDirection = D3DXVECTOR3(std::cos(6.2f), std::sin(6.2f), 0.3f);
    camera->smoothedHeading = 0.1f;
    frame.Set(0.1f);
    camera->Update();
    EXPECT_NEAR(camera->heading, 6.2f, 1e-4f);
    // The smoothed heading is lifted by 2 pi onto the heading's side of the seam, about 6.38, and
    // then eased by 0.2 toward 6.2 instead of swinging the long way down.
    EXPECT_NEAR(camera->smoothedHeading, 0.1f + 2 * PI + (6.2f - 0.1f - 2 * PI) * 0.2f, 1e-4f);
}

TEST_F(CameraFixture, SpeedChangesShakeAndSteadySpeedCalms)
{
    // A jump from 0 to 20 within a 0.1 s frame gives an amplitude of 2. An unchanged speed then
    // cuts it to 1.8.
    frame.Set(0.1f);
    camera->speed = 20.0f;
    camera->Update();
    EXPECT_NEAR(camera->shakeAmplitude, 2.0f, 1e-5f);
    // Steady: decays.
    camera->Update();
    EXPECT_NEAR(camera->shakeAmplitude, 1.8f, 1e-5f);
    // A frame of no time after a start: no division by it, nothing breaks.
    frame.Set(0.0f);
    camera->speed = 30.0f;
    camera->angleDivisor = 0.0f;
    camera->Update();
    const D3DXVECTOR3 eye = camera->GetRenderCamera()->GetEye();
    EXPECT_TRUE(std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z));
    // Slower than the amplitude: the shake stops.
    frame.Set(0.1f);
    camera->speed = 0.0f;
    camera->Update();
    EXPECT_EQ(camera->shakeAmplitude, 0.0f);
}

TEST_F(CameraFixture, ManualViewIsCopied)
{
    // In manual view, Update copies the eye, target, up and field of view to both render cameras
    // and leaves neither of them view-dirty.
    camera->manualView = true;
    camera->SetFov(70.0f);
    camera->SetView(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6), D3DXVECTOR3(0, 1, 0));
    camera->Update();
    for (CPPerspectiveCamera* render : {camera->GetRenderCamera(), camera->GetSecondRenderCamera()}) {
        ExpectNear(render->GetEye(), D3DXVECTOR3(1, 2, 3));
        ExpectNear(render->GetTarget(), D3DXVECTOR3(4, 5, 6));
        ExpectNear(render->GetUp(), D3DXVECTOR3(0, 1, 0));
        EXPECT_NEAR(render->GetFieldOfView(), 70.0f * PI / 180.0f, 1e-5f);
        EXPECT_FALSE(render->IsViewDirty());
    }
}

TEST_F(CameraFixture, LevelCameraModesAndWhatOthersRead)
{
    // The comma operator chains the assignments in one statement.
    level->camera1Height = 2.5f, level->camera1Distance = 7.0f, level->camera1Angle = 12.0f;
    level->camera1AngleDiv = 4.0f, level->camera1DistanceDiv = 10.0f;
    level->camera2Height = 3.5f, level->camera2Distance = 11.0f, level->camera2Angle = 18.0f;
    level->camera2AngleDiv = 5.0f, level->camera2DistanceDiv = 9.0f;

    // Mode 1 loads the camera2 set as targets and keeps the chase view.
    level->SetCameraMode(1);
    EXPECT_FLOAT_EQ(level->cameraTargetDistance, 11.0f);
    EXPECT_FLOAT_EQ(level->cameraTargetAngle, 18.0f);
    EXPECT_FLOAT_EQ(level->cameraAngleDiv, 5.0f);
    EXPECT_FALSE(camera->manualView);

    // Mode 2 switches to manual view and takes the current distance, height and distance divisor
    // from the camera1 set.
    level->SetCameraMode(2);
    EXPECT_TRUE(camera->manualView);
    EXPECT_FLOAT_EQ(level->cameraDistance, 7.0f);
    EXPECT_FLOAT_EQ(level->cameraHeight, 2.5f);
    EXPECT_FLOAT_EQ(level->cameraTargetDistance, 11.0f); // targets unchanged
    EXPECT_FLOAT_EQ(level->cameraDistanceDiv, 10.0f);

    // Mode 5 is also manual and takes the camera1 angle divisor.
    level->SetCameraMode(5);
    EXPECT_EQ(level->cameraMode, 5);
    EXPECT_TRUE(camera->manualView);
    EXPECT_FLOAT_EQ(level->cameraAngleDiv, 4.0f);

    // What the car and the renderer read.
    EXPECT_EQ(IPCarLevel::GetInstance(), level.get());
    level->nearestLineAngle = 1.25f;
    level->levelIndex = 7;
    camera->roadHeight = 4.0f;
    // Each getter reads the field set just above: nearestLineAngle, the camera's roadHeight and
    // levelIndex. The sky camera is the camera's second render camera.
    EXPECT_FLOAT_EQ(level->GetViewYaw(), 1.25f);
    EXPECT_FLOAT_EQ(level->GetCameraHeight(), 4.0f);
    EXPECT_EQ(level->GetLevelKind(), 7);
    EXPECT_EQ(level->GetSkyCamera(), camera->GetSecondRenderCamera());
    // Destroying the level clears the IPCarLevel instance. MainCamera goes only after the pending
    // deletions run.
    level.reset();
    IPMMObject::DeletePending();
    EXPECT_EQ(IPCarLevel::GetInstance(), nullptr);
    EXPECT_FALSE(MainCamera);
}

// ---------------------------------------------------------------------------
// Shot queue

namespace {

// Adds a shot queue to the chase fixture. Shot queues an orbit with an eye offset of (10,0,2)
// looking at the origin, +z up, pi/2 turn, 60 fov, no name and an optional wait for a key.
struct SequenceFixture : CameraFixture {
    SequenceFixture() { level->cameraSequence = std::make_unique<CPCameraSequence>(); }
    CPCameraSequence& queue() { return *level->cameraSequence; }
    void Shot(float duration, bool wait = false, CPGameObject* target = nullptr)
    {
        queue().AddShot(duration, target, D3DXVECTOR3(10, 0, 2), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1),
                        PI / 2, 60.0f, "", wait);
    }
};

} // namespace

TEST_F(SequenceFixture, ShotsAdvanceOnTimeAndDropTheOvershoot)
{
    // 1/64 is exact in binary, so 128 frames add up to exactly 2 seconds with no rounding residue.
    frame.Set(1.0f / 64.0f);
    Shot(2.0f);
    Shot(1.0f);
    queue().Start();
    EXPECT_TRUE(level->IsCameraSequenceRunning());
    EXPECT_TRUE(camera->manualView);
    // Starting the queue switches to manual view and hides the minimap.
    EXPECT_EQ(level->minimapShown, 0);
    int frames = 0;
    while (queue().GetIndex() == 0 && frames < 1000) {
        queue().Play();
        ++frames;
    }
    EXPECT_EQ(frames, 128);
    // The shot index moves on with its clock at zero: any time past the 2 seconds is not carried
    // into the next shot.
    EXPECT_EQ(queue().GetShotTime(), 0.0f);
    // Half-second frames still move a shot by a tenth.
    frame.Set(0.5f);
    queue().Play();
    EXPECT_NEAR(queue().GetShotTime(), 0.1f, 1e-6f);
    // Nine more clamped frames bring the 1-second shot to its end.
    for (int i = 0; i < 9; ++i)
        queue().Play();
    // The end of the queue gives the view back and shows the minimap again.
    EXPECT_FALSE(queue().IsPlaying());
    EXPECT_FALSE(camera->manualView);
    EXPECT_EQ(level->minimapShown, 1);
    EXPECT_FALSE(level->IsCameraSequenceRunning());
}

TEST_F(SequenceFixture, OrbitAboutAFixedPointAndATarget)
{
    Shot(5.0f);
    queue().Start();
    frame.Set(0.1f);
    queue().Play(); // t = 0
    ExpectNear(camera->eye, D3DXVECTOR3(10, 0, 2));
    EXPECT_FLOAT_EQ(camera->fovTarget, 60.0f);
    for (int i = 0; i < 10; ++i)
        queue().Play(); // t = 1.0 on the last: a quarter turn
    ExpectNear(camera->eye, D3DXVECTOR3(0, 10, 2));
    ExpectNear(camera->up, D3DXVECTOR3(0, 0, 1));

    SmartPtr<CPGameObject> target = new CPGameObject("target");
    target->SetPosition(D3DXVECTOR3(100, 0, 0));
    queue().Empty();
    Shot(5.0f, false, target.Get());
    // One reference comes from the local SmartPtr and one from the queued shot.
    EXPECT_EQ(target->GetRefCount(), 2); // the shot keeps its target alive
    queue().Start();
    queue().Play();
    // With a target, the eye offset and the look point are measured from the target's position.
    ExpectNear(camera->eye, D3DXVECTOR3(110, 0, 2));
    ExpectNear(camera->lookAt, D3DXVECTOR3(100, 0, 0));
}

TEST_F(SequenceFixture, WaitingShotHoldsUntilAnyKey)
{
    Shot(0.1f, true);
    Shot(1.0f);
    queue().Start();
    frame.Set(0.1f);
    // Five 0.1 s frames run past the 0.1 s length, yet the waiting shot holds.
    for (int i = 0; i < 5; ++i)
        queue().Play();
    EXPECT_EQ(queue().GetIndex(), 0);
    level->anyKey = 1;
    queue().Play();
    EXPECT_EQ(queue().GetIndex(), 1);
    // Moving past a waiting shot consumes the key press.
    EXPECT_EQ(level->anyKey, 0);
}

TEST_F(SequenceFixture, EmptyQueueFinishesAtOnce)
{
    camera->manualView = false;
    queue().Start();
    // A single Play of an empty queue finishes it and restores the view and the minimap.
    queue().Play();
    EXPECT_FALSE(queue().IsPlaying());
    EXPECT_FALSE(camera->manualView);
    EXPECT_EQ(level->minimapShown, 1);
    // A level without a camera plays the queue too.
    level->camera = nullptr;
    frame.Set(0.1f);
    Shot(0.05f);
    queue().Start();
    queue().Play();
    // The 0.05 s shot ends within two 0.1 s frames even with no camera to drive.
    queue().Play();
    EXPECT_FALSE(queue().IsPlaying());
}
