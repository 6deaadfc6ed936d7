// The view functions that need no game camera, and the sun and renderer
// light values.
#include "Core/PDatorManager.h"
#include "GameApi/GuiCases.h"
#include "Level/PLevel.h"
#include "Level/PLevelBranch.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "TestSupport/PendingSweep.h"
#include "World/PGameObject.h"
#include "World/POrientedBox.h"

#include <gtest/gtest.h>

namespace {

using kvtest::PendingSweep;

SmartPtr<CPGameObject> Wall(const D3DXVECTOR3& position)
{
    SmartPtr<CPGameObject> object = new CPGameObject("wall");
    const CPOrientedBox box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    object->PartBoxes().push_back(box);
    object->SetBoundingBox(box);
    object->SetShadow(false);
    object->SetPosition(position);
    object->UpdateTransform();
    return object;
}

TEST(CameraFunctions, TransformsOutOfAnObjectsFrame)
{
    PendingSweep sweep;
    guitest::LuaCases lua;
    SmartPtr<CPGameObject> object = new CPGameObject("box");
    object->SetPosition(D3DXVECTOR3(10, 0, 0));
    object->UpdateTransform();
    // The object sits at (10, 0, 0) unturned, so TransformPoint adds that offset, giving (11, 2,
    // 3), while TransformDir leaves the direction as given. A nil or non-object first argument
    // still yields three values, which are zeros for nil.
    lua.SetObject("o", object.Get());
    lua.Run(R"(
        local x, y, z = TransformPoint(o, 1, 2, 3)
        check("point", x .. "," .. y .. "," .. z, "11,2,3")
        x, y, z = TransformDir(o, 1, 2, 3)
        check("direction", x .. "," .. y .. "," .. z, "1,2,3")
        x, y, z = TransformPoint(nil, 1, 2, 3)
        check("no object", x .. "," .. y .. "," .. z, "0,0,0")
        check("no object count", count(TransformDir(42, 1, 2, 3)), 3)
    )");
    // A quarter turn about z carries +x to +y.
    D3DXQUATERNION turn;
    const D3DXVECTOR3 up(0, 0, 1);
    // After the quarter turn, direction (1, 0, 0) becomes (0, 1, 0), and point (1, 0, 0) becomes
    // (0, 1, 0) plus the offset, which is (10, 1, 0).
    D3DXQuaternionRotationAxis(&turn, &up, 1.5707964f);
    object->SetRotation(turn);
    object->UpdateTransform();
    lua.Run(R"(
        local x, y, z = TransformDir(o, 1, 0, 0)
        near("turned x", x, 0) near("turned y", y, 1) near("turned z", z, 0)
        x, y, z = TransformPoint(o, 1, 0, 0)
        near("turned point x", x, 10) near("turned point y", y, 1)
    )");
}

TEST(CameraFunctions, CrossPlayerRayFreeIntoAWallAndWithoutADirection)
{
    PendingSweep sweep;
    guitest::LuaCases lua;
    // g_nQuadLevels is zeroed for the level-free checks and put back at the end. Without a level,
    // CrossPlayerRay reports false with the direction normalised: (0, 3, 4) has length 5, giving
    // (0, 0.6, 0.8). A zero direction gives zeros, still as four values.
    const std::int32_t quad = g_nQuadLevels;
    g_nQuadLevels = 0;
    lua.Run(R"(
        local free, x, y, z = CrossPlayerRay(0, 0, 0, 0, 3, 4)
        check("no level", free, false) near("no level x", y, 0.6) near("no level z", z, 0.8)
        free, x, y, z = CrossPlayerRay(0, 0, 0, 0, 0, 0)
        check("zero", free, false) check("zero vector", x .. y .. z, "000")
        check("zero count", count(CrossPlayerRay(1, 1, 1, 0, 0, 0)), 4)
    )");
    {
        // A level whose tree holds one wall at x = 20. The ray along (0, 3, 4) misses it and comes
        // back free with the vector as given. The ray along (50, 0, 0) meets the wall, reporting
        // false with x near 1 and y near 0.
        CPLevel level;
        level.levelTree = new CPLevelBranch();
        level.levelTree->SetObjects({Wall(D3DXVECTOR3(20, 0, 0))});
        level.levelTree->Build();
        lua.Run(R"(
            local free, x, y, z = CrossPlayerRay(0, 0, 0, 0, 3, 4)
            check("free", free, true) near("free y", y, 3) near("free z", z, 4)
            free, x, y, z = CrossPlayerRay(0, 0, 0, 50, 0, 0)
            check("wall", free, false) near("wall x", x, 1) near("wall y", y, 0)
        )");
    }
    g_nQuadLevels = quad;
}

TEST(CameraFunctions, ChaseCameraModeAndTheDefaultCamera)
{
    PendingSweep sweep;
    guitest::LuaCases lua;
    // With no level, GetCameraPlayer returns no values at all.
    lua.Run(R"(SetChase(true) check("no level mode", count(GetCameraPlayer()), 0) SetDefaultCamera())");
    {
        CPLevel level;
        // cameraMode is what GetCameraPlayer reads back, and SetChase stores 1 or 0 in chaseMode
        // from a number or a boolean.
        level.cameraMode = 2;
        lua.Run(R"(SetChase(1) check("mode", GetCameraPlayer(), 2))");
        EXPECT_EQ(level.chaseMode, 1);
        lua.Run("SetChase(false)");
        EXPECT_EQ(level.chaseMode, 0);
    }
    // SetDefaultCamera puts a perspective camera on the renderer's layer 19, with its view already
    // computed.
    SmartPtr<CPRender> render = new CPRender();
    lua.Run("SetDefaultCamera()");
    const auto& layers = render->GetLayers();
    ASSERT_EQ(layers.count(19), 1u);
    auto* camera = dynamic_cast<CPPerspectiveCamera*>(layers.at(19).camera.Get());
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->GetFieldOfView(), 1.2217305f);
    EXPECT_EQ(camera->GetEye(), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(camera->GetTarget(), D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(camera->GetUp(), D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(camera->GetNearPlane(), 1.0f);
    EXPECT_EQ(camera->GetFarPlane(), 1000.0f);
    EXPECT_FALSE(camera->IsViewDirty());
    // The dynamic_cast takes no reference, so the count shows that the renderer alone holds the
    // camera.
    EXPECT_EQ(camera->GetRefCount(), 1); // the renderer's
}

TEST(LightFunctions, SunValuesRoundTripAsFloatsAndTheRendererKeepsItsValues)
{
    PendingSweep sweep;
    guitest::LuaCases lua;
    // Without a level, SetLight is accepted and GetLight returns nothing. The coefficient and blur
    // are set here before any renderer exists.
    lua.Run(R"(
        SetLight(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)
        check("no level", count(GetLight()), 0)
        SetLightCoeff(0.5) SetRadialBlur(2)
    )");
    {
        CPLevel level;
        // The 15 values fill the sun's diffuse, specular and ambient colours, four each, and then
        // its direction, three. So 0.6 is the specular green and 1.2 the ambient alpha.
        lua.Run(R"(
            SetLight(0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, -0.5, 0.25, 1e-3)
            local got = {GetLight()}
            check("count", table.getn(got), 15)
            sun = got
        )");
        EXPECT_EQ(level.sunLight.Diffuse.r, 0.1f);
        EXPECT_EQ(level.sunLight.Specular.g, 0.6f);
        EXPECT_EQ(level.sunLight.Ambient.a, 1.2f);
        EXPECT_EQ(level.sunLight.Direction.x, -0.5f);
        EXPECT_EQ(level.sunLight.Direction.z, 1e-3f);
        // What GetLight gives back is each value as a 32-bit float.
        const float given[15] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f,  0.6f,  0.7f, 0.8f,
                                 0.9f, 1.0f, 1.1f, 1.2f, -0.5f, 0.25f, 1e-3f};
        // The saved table is read by 1-based index, and each entry is popped after its check, then
        // the table itself, so the Lua stack ends as it began.
        lua_getglobal(lua.L, "sun");
        for (int i = 0; i < 15; ++i) {
            lua_rawgeti(lua.L, -1, i + 1);
            EXPECT_EQ(lua_tonumber(lua.L, -1), double(given[i])) << i;
            lua_pop(lua.L, 1);
        }
        lua_pop(lua.L, 1);
    }
    SmartPtr<CPRender> render = new CPRender();
    // The renderer made here starts with no radial blur, so the earlier SetRadialBlur(2) left
    // nothing on it.
    EXPECT_EQ(render->GetRadialBlur(), 0.0f);
    lua.Run("SetLightCoeff(0) SetRadialBlur(0.75)");
    EXPECT_EQ(render->GetLightCoefficient(), 0.0f);
    EXPECT_EQ(render->GetRadialBlur(), 0.75f);
}

} // namespace
