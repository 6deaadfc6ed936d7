// The functions that steer and read the level's game camera, and the picks
// and placements made through it.
#include "Core/PDatorManager.h"
#include "GameApi/GuiCases.h"
#include "Level/PCamera.h"
#include "Level/PLevel.h"
#include "Platform/System/System.h"
#include "Render/PPerspectiveCamera.h"
#include "World/PGameObject.h"
#include "World/POrientedBox.h"

#include <gtest/gtest.h>

namespace {

struct PendingSweep {
    ~PendingSweep() { IPMMObject::DeletePending(); }
};

// A camera at `eye` looking at `target` with a 60 degree view.
SmartPtr<CPCamera> Camera(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
{
    SmartPtr<CPCamera> camera = new CPCamera();
    camera->SetFov(60.0f);
    camera->renderCamera1->SetEye(eye);
    camera->renderCamera1->SetTarget(target);
    camera->renderCamera1->UpdateMatrices();
    return camera;
}

SmartPtr<CPGameObject> Box(const D3DXVECTOR3& position)
{
    SmartPtr<CPGameObject> object = new CPGameObject("box");
    object->SetBoundingBox(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)));
    object->SetPosition(position);
    object->UpdateTransform();
    return object;
}

// Without a level, and with a level that has no camera yet, every camera
// function is harmless and gives its fallback results.
TEST(GameCameraFunctions, FallbacksWithoutALevelOrCamera)
{
    PendingSweep sweep;
    guitest::LuaCases lua;
    const char* cases = R"(
        SetCameraPos(1, 2, 3) SetCameraZAngle(1) SetCamera(true) SetFOV(60) SetCameraPlayer(true)
        check("positions", table.concat({GetCameraPositions()}, ","), "0,0,0,0,0,0")
        check("angle", count(GetCameraZAngle()), 0)
        check("change", ChangeGameCamera(), -1)
        check("screen", count(TransformIntoScreen(1, 2, 3)), 0)
        check("visible", CheckVisible(nil), false)
        local hit, object, x, y, z = CrossInterfaceRay(0.5, 0.5)
        check("ray", tostring(hit) .. tostring(IsNull(object)) .. x .. y .. z, "falsetrue000")
        check("ray count", count(CrossInterfaceRay(0.5, 0.5)), 5)
    )";
    lua.Run(cases);
    lua.Run(R"(check("no level bar", count(GetHelthBarCoord(nil)), 0))");
    CPLevel level;
    lua.Run(cases);
    EXPECT_EQ(level.cameraSubMode, 0);
    EXPECT_EQ(level.cameraMode, 1); // SetCameraPlayer needs no camera
}

TEST(GameCameraFunctions, PositionHeadingAndModes)
{
    PendingSweep sweep;
    guitest::LuaCases lua;
    CPLevel level;
    level.camera = Camera(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(10, 2, 3));
    lua.Run(R"(
        SetCameraPos(4, 5, 6) SetCameraZAngle(0.25)
        check("angle", GetCameraZAngle(), 0.25)
        check("positions", table.concat({GetCameraPositions()}, ","), "1,2,3,4,5,6")
        check("change 1", ChangeGameCamera(), 2)
        check("change 2", ChangeGameCamera(), 0)
        check("change 3", ChangeGameCamera(), 2)
        SetCameraPlayer(true)
        check("player", GetCameraPlayer(), 1)
        check("from 1", ChangeGameCamera(), 2)
    )");
    // The manual view reports the shot's point instead of the followed one.
    level.camera->manualView = true;
    level.camera->lookAt = D3DXVECTOR3(7, 8, 9);
    lua.Run(R"(check("manual", table.concat({GetCameraPositions()}, ","), "1,2,3,7,8,9"))");
}

TEST(GameCameraFunctions, SideCameraDrawsSideAndElevation)
{
    PendingSweep sweep;
    guitest::LuaCases lua;
    CPLevel level;
    level.camera = Camera(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
    level.playerSplineAngle = 2.5f;
    level.camera->heading = 0.75f;
    level.camera->elevation = 0.125f;

    // The value it already holds changes nothing and draws nothing.
    plat::SRand(11);
    lua.Run("SetCamera(false)");
    EXPECT_EQ(level.sideCameraSign, 1.0f);
    EXPECT_EQ(level.camera->elevation, 0.125f);
    const int first = plat::Rand();
    const int second = plat::Rand();
    const int third = plat::Rand();
    const int fourth = plat::Rand();

    plat::SRand(11);
    lua.Run("SetCamera(true)");
    EXPECT_EQ(level.cameraSubMode, 1);
    EXPECT_EQ(level.sideCameraSign, first % 2 == 0 ? -1.0f : 1.0f);
    EXPECT_EQ(level.camera->heading, 0.75f); // left as it was
    EXPECT_EQ(level.camera->elevation, second % 4 == 0 ? -0.2617994f : -1.5707964f);

    lua.Run("SetCamera(false)");
    EXPECT_EQ(level.cameraSubMode, 0);
    EXPECT_EQ(level.sideCameraSign, third % 2 == 0 ? -1.0f : 1.0f);
    EXPECT_EQ(level.camera->heading, 2.5f); // on the player's path
    EXPECT_EQ(level.camera->elevation, fourth % 4 == 0 ? -0.2617994f : -1.5707964f);
}

TEST(GameCameraFunctions, FieldOfViewIsImmediateOnlyWhileUnset)
{
    PendingSweep sweep;
    guitest::LuaCases lua;
    CPLevel level;
    level.camera = new CPCamera();
    lua.Run("SetFOV(60)");
    EXPECT_EQ(level.camera->fov, 60.0f);
    EXPECT_EQ(level.camera->fovTarget, 60.0f);
    EXPECT_NEAR(level.camera->renderCamera1->GetFieldOfView(), 1.0471976f, 1e-6f);
    EXPECT_NEAR(level.camera->GetSecondRenderCamera()->GetFieldOfView(), 1.0471976f, 1e-6f);

    level.camera->fov = 50.0f;
    level.camera->SetFov(50.0f);
    lua.Run("SetFOV(60)");
    EXPECT_EQ(level.camera->fov, 50.0f);
    EXPECT_EQ(level.camera->fovTarget, 60.0f);
    EXPECT_NEAR(level.camera->renderCamera1->GetFieldOfView(), 1.0471976f, 1e-6f);
}

TEST(GameCameraFunctions, ScreenPlacementAndVisibility)
{
    PendingSweep sweep;
    guitest::LuaCases lua;
    CPLevel level;
    level.camera = Camera(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0));
    SmartPtr<CPGameObject> ahead = Box(D3DXVECTOR3(10, 0, 0));
    SmartPtr<CPGameObject> behind = Box(D3DXVECTOR3(-10, 0, 0));
    lua.SetObject("ahead", ahead.Get());
    lua.SetObject("behind", behind.Get());
    lua.Run(R"(
        local x, y = TransformIntoScreen(10, 0, 0)
        near("centre x", x, )" + std::to_string(g_nScreenWidth / 2) + R"() near("centre y", y, )" +
            std::to_string(g_nScreenHeight / 2) + R"()
        check("ahead visible", CheckVisible(ahead), true)
        check("behind visible", CheckVisible(behind), false)
        check("bar behind", table.concat({GetHelthBarCoord(behind)}, ","), "-100,-100,0")
        check("bar nothing", table.concat({GetHelthBarCoord(nil)}, ","), "-100,-100,0")
        local bx, by, length = GetHelthBarCoord(ahead)
        near("bar length", length, 47.001317)
        check("bar on screen", bx > 0 and by > 0, true)
    )");
}

TEST(GameCameraFunctions, CrossInterfaceRayFindsTheGround)
{
    PendingSweep sweep;
    guitest::LuaCases lua;
    CPLevel level;
    // Looking down at 45 degrees from 10 units up: the centre ray meets the
    // ground 10 units ahead.
    level.camera = Camera(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(10, 0, 0));
    lua.Run(R"(
        local hit, object, x, y, z = CrossInterfaceRay(0.5, 0.5)
        check("hit", hit, false) check("object", IsNull(object), true)
        near("x", x, 10) near("y", y, 0) check("z", z, 0)
    )");
    // A level ray never meets the ground.
    level.camera = Camera(D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(10, 0, 5));
    lua.Run(R"(
        local hit, object, x, y, z = CrossInterfaceRay(0.5, 0.5)
        check("parallel", x .. "," .. y .. "," .. z, "0,0,0")
    )");
}

} // namespace
