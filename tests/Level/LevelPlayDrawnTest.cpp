// A level in play drawn by the renderer: 120 frames of the level's step and
// the renderer's frame, the follow camera behind the player car, the level's
// boxes from the spatial tree, the sun lighting the scene without a sky, and
// the lens flare told where the sun stands. The last frame is saved as a PNG.
#include "LevelTestSupport.h"

#include "Core/PGlobalTimer.h"
#include "Level/LevelLensFlare.h"
#include "Level/PLevel.h"
#include "Render/MainCamera.h"
#include "Render/PRenderObject.h"
#include "Render/RendererFixture.h"
#include "VuzeridEvu/SkySharedState.h"

#include <gtest/gtest.h>

#include <memory>

using namespace leveltest;

namespace {

class RecordingFlare : public CPGameObject, public IPLevelLensFlare {
public:
    RecordingFlare() : CPGameObject("flare") {}
    void SetSunVisible(bool value) override { visible = value; }
    void SetSunPosition(std::int32_t px, std::int32_t py) override { x = px, y = py; }
    void UpdateFlare() override { ++updates; }
    bool visible = false;
    std::int32_t x = -1, y = -1;
    int updates = 0;
};

class LevelPlayDrawn : public kvtest::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        g_nScreenWidth = 320;
        g_nScreenHeight = 240;
        m_lensFlare = g_nLensFlare;
        m_dir->Write("Data/Effects/vertexcolour.fx", kvtest::kVertexColourEffect);
    }
    void TearDown() override
    {
        level.reset();
        MainCamera = nullptr;
        g_nLensFlare = m_lensFlare;
        GetSkySharedState().sunPosition = D3DXVECTOR3(0, 0, 0);
        RendererFixture::TearDown();
    }

    // A box mesh of the half size in one colour for the owner, drawn through
    // the vertex-colour effect.
    void GiveBoxMesh(CPGameObject& owner, const D3DXVECTOR3& half, DWORD colour)
    {
        SmartPtr<CPRenderObject> mesh = new CPRenderObject(&owner);
        for (int i = 0; i < 8; ++i) {
            SPVertex v{};
            v.x = (i & 1) ? half.x : -half.x;
            v.y = (i & 2) ? half.y : -half.y;
            v.z = (i & 4) ? half.z : -half.z;
            v.nz = 1;
            // Darker below, so the faces show.
            v.diffuse = (i & 4) ? colour : (colour & 0xFF7F7F7F);
            mesh->Vertices().push_back(v);
        }
        mesh->Indices() = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                           2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 3, 7, 1, 7, 5};
        mesh->SetMaterial(m_materials->GetMaterial(20, "vertexcolour.fx", {}));
        owner.SetRenderObject(mesh);
        const CPOrientedBox box(D3DXVECTOR3(0, 0, 0), half);
        owner.PartBoxes().assign(1, box);
        owner.SetBoundingBox(box);
        owner.SetShadow(false);
        owner.UpdateTransform();
    }
    SmartPtr<CPGameObject> ColouredBox(const std::string& name, const D3DXVECTOR3& position,
                                       const D3DXVECTOR3& half, DWORD colour)
    {
        SmartPtr<CPGameObject> object = new CPGameObject(name);
        object->SetPosition(position);
        GiveBoxMesh(*object, half, colour);
        return object;
    }

    std::unique_ptr<CPLevel> level;
    std::int32_t m_lensFlare = 0;
};

} // namespace

TEST_F(LevelPlayDrawn, FollowCameraDrawsTheLevelForAHundredAndTwentyFrames)
{
    PendingSweep sweep;
    ASSERT_TRUE(StartRenderer());
    level = std::make_unique<CPLevel>();
    CPLevel& l = *level;
    l.camera = new CPCamera();
    l.cameraSequence = std::make_unique<CPCameraSequence>();
    l.rollingMode = 0;
    SmartPtr<CPPlayer> player = new CPPlayer();
    player->SetPosition(D3DXVECTOR3(0, 0, 0.8f));
    GiveBoxMesh(*player, D3DXVECTOR3(1, 2, 0.8f), 0xFFE02020);
    l.player = player;
    l.viewPlayer = player.Get();
    l.cameraDistance = l.cameraTargetDistance = 7.0f;
    l.cameraHeight = l.cameraTargetHeight = 2.0f;

    // Ground and boxes along the road ahead (the car faces -y).
    CPLevelBranch::ObjectList objects{
        ColouredBox("ground", D3DXVECTOR3(0, -40, -0.1f), D3DXVECTOR3(30, 60, 0.1f), 0xFF507050)};
    for (int i = 0; i < 8; ++i)
        objects.push_back(ColouredBox("crate", D3DXVECTOR3(i % 2 ? 6.0f : -6.0f, -10.0f - 10.0f * float(i), 1.5f),
                                      D3DXVECTOR3(1.5f, 1.5f, 1.5f), 0xFF3060D0));
    for (const auto& object : objects)
        object->SetTreeDrawn(true);
    l.levelTree = new CPLevelBranch();
    l.levelTree->SetObjects(objects);
    l.levelTree->Build();

    // The sun high ahead of the camera.
    g_nLensFlare = 1;
    GetSkySharedState().sunPosition = D3DXVECTOR3(0, -3000, 1500);
    SmartPtr<RecordingFlare> flare = new RecordingFlare();
    l.lensFlare = flare;

    for (int frame = 0; frame < 120; ++frame) {
        g_fDeltaTime = 1.0f / 60.0f;
        l.Update();
        m_render->Update();
    }
    EXPECT_EQ(flare->updates, 120);
    EXPECT_TRUE(flare->visible);
    EXPECT_GE(flare->x, 0);
    EXPECT_LT(flare->x, g_nScreenWidth);
    EXPECT_GE(flare->y, 0);
    EXPECT_LT(flare->y, g_nScreenHeight / 2); // above the horizon

    // Behind the car, looking along the road.
    const D3DXVECTOR3 eye = l.camera->renderCamera1->GetEye();
    EXPECT_GT(eye.y, 0.0f);
    EXPECT_GT(eye.z, 0.8f);

    const std::vector<std::uint32_t> pixels = Screenshot("level_play_follow.png");
    int red = 0, blue = 0, green = 0;
    for (std::uint32_t p : pixels) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        red += r > 150 && g < 80 && b < 80;
        blue += b > 150 && r < 100;
        green += g > 80 && r < 100 && b < 100;
    }
    EXPECT_GT(red, 200);   // the car
    EXPECT_GT(blue, 50);   // crates ahead
    EXPECT_GT(green, 500); // the ground

    // The sun below the horizon: not visible, and the flare keeps its place.
    const std::int32_t x = flare->x, y = flare->y;
    GetSkySharedState().sunPosition = D3DXVECTOR3(0, -3000, -1);
    l.Update();
    EXPECT_FALSE(flare->visible);
    EXPECT_EQ(flare->x, x);
    EXPECT_EQ(flare->y, y);
    l.lensFlare = nullptr;
}
