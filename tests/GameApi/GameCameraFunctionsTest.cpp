// The functions that steer and read the level's game camera, and the picks
// and placements made through it.
#include "Core/PDatorManager.h"
#include "GameApi/GuiCases.h"
#include "Level/PCamera.h"
#include "Level/PLevel.h"
#include "Platform/System/System.h"
#include "Render/PPerspectiveCamera.h"
#include "TestSupport/PendingSweep.h"
#include "World/PGameObject.h"
#include "World/POrientedBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

using kvtest::PendingSweep;

// A camera at `eye` looking at `target` with a 60 degree view.
SmartPtr<CPCamera> Camera(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
{
    // The fov goes in before the eye and target, and UpdateMatrices runs after both, so matrices
    // read later, such as GetViewProjection in the health bar test, match this eye and target.
    SmartPtr<CPCamera> camera = new CPCamera();
    camera->SetFov(60.0f);
    camera->renderCamera1->SetEye(eye);
    camera->renderCamera1->SetTarget(target);
    camera->renderCamera1->UpdateMatrices();
    return camera;
}

// The second CPOrientedBox argument is used as half extents, as the health bar test treats it, so
// this is a 2 by 2 by 2 box centred on `position`; UpdateTransform follows SetPosition so the box
// moves with it.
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
    // The same cases run twice: here with no level at all, and again below with a level that has
    // no camera yet.
    lua.Run(cases);
    // With no level, GetHelthBarCoord gives no values at all; with a level and a nil object it
    // gives -100,-100,0, as the placement test shows.
    lua.Run(R"(check("no level bar", count(GetHelthBarCoord(nil)), 0))");
    // Constructing the level on the stack is all the later cases need to find it; no camera is
    // assigned, so the second run takes the no-camera path.
    CPLevel level;
    lua.Run(cases);
    // With no camera, SetCamera(true) leaves the sub mode at 0, while SetCameraPlayer(true) still
    // sets cameraMode to 1.
    EXPECT_EQ(level.cameraSubMode, 0);
    EXPECT_EQ(level.cameraMode, 1); // SetCameraPlayer needs no camera
}

TEST(GameCameraFunctions, PositionHeadingAndModes)
{
    PendingSweep sweep;
    guitest::LuaCases lua;
    CPLevel level;
    // GetCameraPositions gives the eye first and then the followed point, so (1,2,3) comes from
    // here and (4,5,6) from SetCameraPos. ChangeGameCamera's results go 2, 0, 2, and go to 2 again
    // after SetCameraPlayer has made the mode 1.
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
    // With manualView set, the second triple becomes lookAt, (7,8,9), in place of the (4,5,6) set
    // earlier; the eye is unchanged.
    level.camera->lookAt = D3DXVECTOR3(7, 8, 9);
    lua.Run(R"(check("manual", table.concat({GetCameraPositions()}, ","), "1,2,3,7,8,9"))");
}

TEST(GameCameraFunctions, SideCameraDrawsSideAndElevation)
{
    PendingSweep sweep;
    guitest::LuaCases lua;
    CPLevel level;
    level.camera = Camera(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
    // playerSplineAngle (2.5) differs from heading (0.75), so the final switch shows which of the
    // two the heading takes.
    level.playerSplineAngle = 2.5f;
    level.camera->heading = 0.75f;
    level.camera->elevation = 0.125f;

    // The value it already holds changes nothing and draws nothing.
    plat::SRand(11);
    lua.Run("SetCamera(false)");
    EXPECT_EQ(level.sideCameraSign, 1.0f);
    EXPECT_EQ(level.camera->elevation, 0.125f);
    // The SetCamera call before these drew nothing, so these are the first four numbers after
    // seeding with 11.
    const int first = plat::Rand();
    const int second = plat::Rand();
    const int third = plat::Rand();
    const int fourth = plat::Rand();

    plat::SRand(11);
    // Each switch uses two draws: the parity of the first picks sideCameraSign (even gives -1),
    // and whether the second is a multiple of 4 picks between the two elevations.
    lua.Run("SetCamera(true)");
    EXPECT_EQ(level.cameraSubMode, 1);
    EXPECT_EQ(level.sideCameraSign, first % 2 == 0 ? -1.0f : 1.0f);
    EXPECT_EQ(level.camera->heading, 0.75f); // left as it was
    EXPECT_EQ(level.camera->elevation, second % 4 == 0 ? -0.2617994f : -1.5707964f);

    // Switching back uses the third and fourth draws and also sets the heading to
    // playerSplineAngle.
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
    // The camera's fov was never set, so SetFOV(60) changes fov, fovTarget and both render cameras
    // at once; 60 degrees is 1.0471976 radians in GetFieldOfView.
    lua.Run("SetFOV(60)");
    EXPECT_EQ(level.camera->fov, 60.0f);
    EXPECT_EQ(level.camera->fovTarget, 60.0f);
    EXPECT_NEAR(level.camera->renderCamera1->GetFieldOfView(), 1.0471976f, 1e-6f);
    EXPECT_NEAR(level.camera->GetSecondRenderCamera()->GetFieldOfView(), 1.0471976f, 1e-6f);

    // Setting 50 both on the field and through SetFov gives the camera a current fov, so the next
    // SetFOV only moves fovTarget to 60 and fov stays at 50, while the first render camera reports
    // 60 degrees.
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
    // Looking along +x from the origin: `ahead` sits on the view axis and `behind` is behind the
    // eye.
    level.camera = Camera(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0));
    SmartPtr<CPGameObject> ahead = Box(D3DXVECTOR3(10, 0, 0));
    SmartPtr<CPGameObject> behind = Box(D3DXVECTOR3(-10, 0, 0));
    lua.SetObject("ahead", ahead.Get());
    lua.SetObject("behind", behind.Get());
    // The expected centre is built from g_nScreenWidth / 2 and g_nScreenHeight / 2, so a point on
    // the view axis must land on the screen centre for any screen size.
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

// The bar's point is the top left of the enemy's box on the screen, wherever
// the enemy stands and however it is turned: each corner of its box (centre
// at its position, turned with it) is projected and the least x and y taken.
TEST(GameCameraFunctions, HealthBarSitsOnTheEnemysScreenRectangle)
{
    PendingSweep sweep;
    guitest::LuaCases lua;
    CPLevel level;
    // In each case the eye is the position plus eyeOffset and looks at the position, so the enemy
    // is centred on screen; the far cases check that the corners are taken around the enemy and
    // not the world origin.
    const struct {
        const char* name;
        D3DXVECTOR3 position;
        float yaw; // about z, radians
        D3DXVECTOR3 halfExtents;
        D3DXVECTOR3 eyeOffset;
    } cases[] = {
        {"near the origin", {10, 0, 0}, 0.0f, {1, 2, 0.75f}, {-10, 0, 2}},
        {"far out", {500, 300, 0}, 0.0f, {1, 2, 0.75f}, {-12, 3, 2}},
        {"far out, turned", {-800, 1200, 5}, 0.7853982f, {1, 2.5f, 0.75f}, {6, -9, 3}},
        {"far out, seen from above", {2000, -1500, 0}, 1.3f, {1, 2, 0.75f}, {-4, 1, 14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        level.camera = Camera(c.position + c.eyeOffset, c.position);
        SmartPtr<CPGameObject> enemy = new CPGameObject("enemy");
        enemy->SetBoundingBox(CPOrientedBox(D3DXVECTOR3(0, 0, 0), c.halfExtents));
        enemy->SetPosition(c.position);
        D3DXQUATERNION turn;
        const D3DXVECTOR3 up(0, 0, 1);
        // The yaw is a turn about +z, the same turn the cosine and sine apply to the corners
        // below.
        D3DXQuaternionRotationAxis(&turn, &up, c.yaw);
        enemy->SetRotation(turn);
        enemy->UpdateTransform();
        lua.SetObject("enemy", enemy.Get());
        // luaL_dostring returns 0 on success; the results go into globals so C++ can read them
        // back.
        ASSERT_EQ(luaL_dostring(lua.L, "bx, by, length = GetHelthBarCoord(enemy)"), 0);
        lua_getglobal(lua.L, "bx");
        lua_getglobal(lua.L, "by");
        // After the two lua_getglobal calls, bx is at index -2 and by at -1; the pop leaves the
        // stack clean for the next case.
        const float bx = float(lua_tonumber(lua.L, -2));
        const float by = float(lua_tonumber(lua.L, -1));
        lua_pop(lua.L, 2);

        // The screen rectangle of the box, from its corners worked out here.
        const D3DXMATRIX& viewProjection = level.camera->GetRenderCamera()->GetViewProjection();
        const float width = float(g_nScreenWidth), height = float(g_nScreenHeight);
        // Divides by w and then maps clip x from -1..1 onto 0..width and flips y so that +1 is the
        // top; a clip point of (0,0) lands on (width/2, height/2).
        auto onScreen = [&](const D3DXVECTOR3& p) {
            D3DXVECTOR4 q;
            const D3DXVECTOR4 point(p.x, p.y, p.z, 1.0f);
            D3DXVec4Transform(&q, &point, &viewProjection);
            return D3DXVECTOR2((q.x / q.w + 1.0f) * width * 0.5f, (1.0f - q.y / q.w) * height * 0.5f);
        };
        const float cosine = std::cos(c.yaw), sine = std::sin(c.yaw);
        D3DXVECTOR2 least(FLT_MAX, FLT_MAX), most(-FLT_MAX, -FLT_MAX);
        // Bits 0, 1 and 2 of `corner` pick the sign of x, y and z, e.g. corner 5 gives (+x, -y,
        // +z); x and y are turned by the yaw and z is not.
        for (int corner = 0; corner < 8; ++corner) {
            const float x = corner & 1 ? c.halfExtents.x : -c.halfExtents.x;
            const float y = corner & 2 ? c.halfExtents.y : -c.halfExtents.y;
            const float z = corner & 4 ? c.halfExtents.z : -c.halfExtents.z;
            const D3DXVECTOR2 p = onScreen(c.position + D3DXVECTOR3(x * cosine - y * sine, x * sine + y * cosine, z));
            least = D3DXVECTOR2(std::min(least.x, p.x), std::min(least.y, p.y));
            most = D3DXVECTOR2(std::max(most.x, p.x), std::max(most.y, p.y));
        }
        // The 0.05 pixel margin allows for float differences between this projection and the
        // function's own.
        EXPECT_NEAR(bx, least.x, 0.05f);
        EXPECT_NEAR(by, least.y, 0.05f);
        // The rectangle is on the screen, around the enemy's own point.
        const D3DXVECTOR2 centre = onScreen(c.position);
        // The strict comparisons require the rectangle to surround the enemy's projected centre on
        // both axes.
        EXPECT_LT(bx, centre.x);
        EXPECT_LT(by, centre.y);
        EXPECT_GT(most.x, centre.x);
        EXPECT_GT(most.y, centre.y);
        // Every case keeps the whole rectangle inside the screen.
        EXPECT_GE(bx, 0.0f);
        EXPECT_GE(by, 0.0f);
        EXPECT_LE(most.x, width);
        EXPECT_LE(most.y, height);
    }
}

TEST(GameCameraFunctions, CrossInterfaceRayFindsTheGround)
{
    PendingSweep sweep;
    guitest::LuaCases lua;
    CPLevel level;
    // Looking down at 45 degrees from 10 units up: the centre ray meets the
    // ground 10 units ahead.
    level.camera = Camera(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(10, 0, 0));
    // The ground point is found with `hit` false and a null object; z must be exactly 0, while x
    // and y are compared within a tolerance.
    lua.Run(R"(
        local hit, object, x, y, z = CrossInterfaceRay(0.5, 0.5)
        check("hit", hit, false) check("object", IsNull(object), true)
        near("x", x, 10) near("y", y, 0) check("z", z, 0)
    )");
    // A level ray never meets the ground.
    level.camera = Camera(D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(10, 0, 5));
    // A ray parallel to the ground gives 0,0,0, the same result as with no camera.
    lua.Run(R"(
        local hit, object, x, y, z = CrossInterfaceRay(0.5, 0.5)
        check("parallel", x .. "," .. y .. "," .. z, "0,0,0")
    )");
}

} // namespace
