// A level in play drawn by the renderer: 120 frames of the level's step and
// the renderer's frame, the follow camera behind the player car, the level's
// boxes from the spatial tree, the sun lighting the scene without a sky, and
// the lens flare told where the sun stands. The last frame is saved as a PNG.
// And the demo's world under its own sky: the road, the ground and the cars
// take the sky's light, so they darken when its day turns to night, and keep
// enough of it to drive by.
#include "LevelTestSupport.h"

#include "Core/PGlobalTimer.h"
#include "Level/LevelLensFlare.h"
#include "Level/PLevel.h"
#include "Render/MainCamera.h"
#include "Render/PRenderObject.h"
#include "Render/RendererFixture.h"
#include "VuzeridEvu/SkySharedState.h"
#include "VuzeridEvu/Skyscape.h"
#include "World/PRenderObjectLoader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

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

namespace {

class DemoNight : public kvtest::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        g_nScreenWidth = 320;
        g_nScreenHeight = 240;
        m_savedShared = GetSkySharedState();
        InstallSkyscape();
    }
    void TearDown() override
    {
        if (m_render) m_render->LoadSkyscape(-1); // no such sky: drops the demo's
        SetSkyscapeFactory(nullptr);
        m_models.clear();
        m_level.reset();
        MainCamera = nullptr;
        m_camera = nullptr;
        m_loader.reset();
        GetSkySharedState() = m_savedShared;
        RendererFixture::TearDown();
    }

    void Place(const std::string& description, const D3DXVECTOR3& position)
    {
        SmartPtr<CPGameObject> model;
        m_loader->LoadRenderObject(model, description, 20);
        ASSERT_TRUE(model) << description;
        model->SetPosition(position);
        model->UpdateTransform();
        m_models.push_back(model);
    }

    // Two frames of the sky at a standstill, with the models drawn.
    std::vector<std::uint32_t> Frames(const std::string& screenshot)
    {
        for (int i = 0; i < 2; ++i) {
            ++g_nFrameNumber;
            g_fDeltaTime = 0.0f;
            for (const SmartPtr<CPGameObject>& model : m_models)
                m_render->GetMainRenderBlock()->AddObjectTree(model.Get());
            m_render->Update();
        }
        return Screenshot(screenshot);
    }

    // The mean brightness (r + g + b) of a 5 x 5 patch where a world point
    // lands on the screen.
    int Brightness(const std::vector<std::uint32_t>& pixels, const D3DXVECTOR3& world) const
    {
        const D3DXMATRIX viewProjection = m_camera->GetView() * m_camera->GetProjection();
        D3DXVECTOR4 q;
        D3DXVec3Transform(&q, &world, &viewProjection);
        const int cx = int(std::lround((q.x / q.w + 1) * 0.5f * float(g_nScreenWidth)));
        const int cy = int(std::lround((1 - q.y / q.w) * 0.5f * float(g_nScreenHeight)));
        int sum = 0;
        for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x) {
                const std::uint32_t c = At(pixels, x, y);
                sum += int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF);
            }
        return sum / 25;
    }

    std::unique_ptr<CPRenderObjectLoader> m_loader = std::make_unique<CPRenderObjectLoader>();
    std::unique_ptr<CPLevel> m_level;
    std::vector<SmartPtr<CPGameObject>> m_models;
    SmartPtr<CPPerspectiveCamera> m_camera;
    SkySharedState m_savedShared;
};

} // namespace

TEST_F(DemoNight, TheWorldDarkensWithTheSkyAndStaysLightEnoughToDriveBy)
{
    ASSERT_TRUE(StartRenderer());
    // A level lights the world with the sky's sun, as it does once loaded.
    m_level = std::make_unique<CPLevel>();
    m_level->sunLight.Type = plat::D3DLIGHT_DIRECTIONAL;
    m_level->sunLight.Range = 10000.0f;
    m_render->LoadSkyscape(1);
    auto* sky = dynamic_cast<Skyscape*>(m_render->GetSkyscape());
    ASSERT_NE(sky, nullptr);
    ASSERT_TRUE(sky->IsUsable());

    // The course's east straight runs along y at x = 120: the road ahead,
    // grass on both sides, the player's car and a traffic car on it.
    m_camera = kvtest::LookAt(D3DXVECTOR3(120, -25, 5), D3DXVECTOR3(120, 0, 0), 0.5f);
    Place("level1\\road.rdf", D3DXVECTOR3(0, 0, 0));
    Place("gaz_old.rdf", D3DXVECTOR3(116, -8, 1.24f));
    Place("bmw.rdf", D3DXVECTOR3(124, 4, 0));

    struct Spot {
        const char* what;
        D3DXVECTOR3 world;
    };
    const std::array<Spot, 5> spots{{{"road", {120, 0, 0.05f}},
                                     {"grass left", {104, 8, 0}},
                                     {"grass right", {136, 8, 0}},
                                     {"player car's roof", {116, -7.5f, 1.84f}},
                                     {"traffic car's roof", {124, 4.2f, 1.4f}}}};

    EXPECT_EQ(sky->keyframeIndex, 1); // the day
    const std::vector<std::uint32_t> day = Frames("demo_world_day.png");

    sky->keyframeIndex = 3; // the night
    sky->keyframeTimer = 0;
    sky->BeginTransition();
    const std::vector<std::uint32_t> night = Frames("demo_world_night.png");

    for (const Spot& spot : spots) {
        SCOPED_TRACE(spot.what);
        const int byDay = Brightness(day, spot.world), byNight = Brightness(night, spot.world);
        EXPECT_GT(byDay, 150);
        // Darker at night, by far...
        EXPECT_LT(byNight * 10, byDay * 6);
        // ...but not dark beyond seeing.
        EXPECT_GT(byNight * 10, byDay * 2);
    }
}
