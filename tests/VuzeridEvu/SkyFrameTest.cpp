#include "Render/RendererFixture.h"
#include "SkyTestSupport.h"

#include "Core/PGlobalTimer.h"
#include "Platform/D3D9/Device.h"
#include "Platform/System/System.h"
#include "Render/MainCamera.h"
#include "Render/PPerspectiveCamera.h"
#include "VuzeridEvu/SkySharedState.h"
#include "VuzeridEvu/Skyscape.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

int Sum(std::uint32_t p) { return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF); }
int Red(std::uint32_t p) { return int((p >> 16) & 0xFF); }
int Blue(std::uint32_t p) { return int(p & 0xFF); }
int Spread(std::uint32_t p)
{
    const int r = Red(p), g = int((p >> 8) & 0xFF), b = Blue(p);
    return std::max({r, g, b}) - std::min({r, g, b});
}

// A level that hands its sun light to the renderer as the level does.
class LightingLevel : public kvtest::FakeSkyLevel {
public:
    void SubmitSunLight() override
    {
        FakeSkyLevel::SubmitSunLight();
        if (CPRender* render = GetRender()) render->AddLight(light);
    }
    plat::D3DLIGHT9 light{};
};

class SkyFrame : public kvtest::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        g_nScreenWidth = 240;
        g_nScreenHeight = 180;
        m_savedShared = GetSkySharedState();
        ASSERT_TRUE(StartRenderer());
        m_camera = new CPPerspectiveCamera();
        m_camera->SetUp(D3DXVECTOR3(0, 0, 1));
        m_camera->SetFieldOfView(1.4f);
        m_camera->SetPlanes(1.0f, 2000.0f);
        Aim({0, 1, 0.8f});
        MainCamera = m_camera.Get();
        m_renderLevel.sky = m_camera.Get();
        SetRenderLevel(&m_renderLevel);
        level.light.Type = plat::D3DLIGHT_DIRECTIONAL;
        InstallSkyscape();
        plat::SRand(8);
    }

    void TearDown() override
    {
        if (m_render) m_render->LoadSkyscape(-1); // no such sky: drops ours
        SetSkyscapeFactory(nullptr);
        SetRenderLevel(nullptr);
        MainCamera = nullptr;
        m_camera = nullptr;
        GetSkySharedState() = m_savedShared;
        RendererFixture::TearDown();
    }

    void Aim(const D3DXVECTOR3& direction)
    {
        m_camera->SetEye(D3DXVECTOR3(0, 0, 0));
        m_camera->SetTarget(direction);
        m_camera->UpdateMatrices();
    }

    Skyscape* LoadSky(int number)
    {
        m_render->LoadSkyscape(number);
        return dynamic_cast<Skyscape*>(m_render->GetSkyscape());
    }

    void Frame(float dt = 1.0f / 60.0f)
    {
        g_fDeltaTime = dt;
        m_render->Update();
    }

    // Where a point of the sky's space lands on the screen.
    bool Project(const D3DXVECTOR3& p, int& x, int& y) const
    {
        const D3DXMATRIX m = m_camera->GetOrientationView() * m_camera->GetSkyProjection();
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &p, &m);
        if (clip.w <= 0) return false;
        x = int((clip.x / clip.w * 0.5f + 0.5f) * float(g_nScreenWidth));
        y = int((-clip.y / clip.w * 0.5f + 0.5f) * float(g_nScreenHeight));
        return x >= 0 && y >= 0 && x < g_nScreenWidth && y < g_nScreenHeight;
    }

    class SkyCameraLevel : public kvtest::FakeRenderLevel {
    public:
        CPBaseCamera* GetSkyCamera() override { return sky; }
        CPBaseCamera* sky = nullptr;
    };

    LightingLevel level;
    SmartPtr<CPPerspectiveCamera> m_camera;
    SkyCameraLevel m_renderLevel;
    SkySharedState m_savedShared;
};

} // namespace

TEST_F(SkyFrame, DayNightOvercastAndTheLevelTwelveBackdrop)
{
    Skyscape* sky = LoadSky(1);
    ASSERT_NE(sky, nullptr);
    ASSERT_TRUE(sky->IsUsable());
    EXPECT_EQ(sky->keyframeIndex, 1); // the day

    // By day, looking north and up: the zenith bluer than the horizon.
    Frame();
    const auto day = Screenshot("sky_day.png");
    const std::uint32_t top = At(day, 120, 3), horizon = At(day, 120, 170);
    EXPECT_GT(Blue(top) - Red(top), Blue(horizon) - Red(horizon) + 40);
    // The frame's light: the sun's colour as bytes over 256, ambient and fog
    // on the device, the light applied.
    EXPECT_GT(level.sunSets, 0);
    EXPECT_FLOAT_EQ(level.sunColour.r * 256.0f, std::floor(level.sunColour.r * 256.0f));
    EXPECT_GT(level.sunColour.r, 0.9f);
    DWORD ambient = 0, fog = 0;
    Device()->GetRenderState(plat::D3DRS_AMBIENT, &ambient);
    Device()->GetRenderState(plat::D3DRS_FOGCOLOR, &fog);
    EXPECT_EQ(ambient >> 24, 255u);
    EXPECT_NEAR(double((ambient >> 16) & 0xFF), sky->current.ambient.x, 1.0);
    EXPECT_NEAR(double(fog & 0xFF), sky->current.fog.z, 1.0);
    BOOL enabled = 0;
    Device()->GetLightEnable(0, &enabled);
    EXPECT_TRUE(enabled);

    // Clouds cover part of the dome: the same frame without them differs.
    const std::vector<CloudSet*> sets = sky->activeSets;
    sky->activeSets.clear();
    Frame(0);
    const auto bare = ReadBackBuffer();
    sky->activeSets = sets;
    int clouded = 0;
    for (std::size_t i = 0; i < day.size(); ++i)
        clouded += std::abs(Sum(day[i]) - Sum(bare[i])) > 30;
    EXPECT_GT(clouded, 100);
    EXPECT_LT(clouded, int(day.size()) * 3 / 4);

    // The sun where its body projects.
    const D3DXVECTOR3 sun = sky->bodies[0]->position;
    Aim(sun);
    Frame(0);
    int x, y;
    ASSERT_TRUE(Project(sky->bodies[0]->position, x, y));
    EXPECT_GT(Sum(At(ReadBackBuffer(), x, y)), 650);

    // Overcast, fully faded in: greyer.
    Aim({0, 1, 0.8f});
    sky->entry.overcast = 1;
    sky->entry.fadeDuration = 10;
    sky->fadeValue = 10;
    sky->fadingIn = 1;
    Frame(0);
    const auto overcast = Screenshot("sky_overcast.png");
    EXPECT_LT(Spread(At(overcast, 120, 3)), Spread(top) - 30);
    // Body alphas change only while an overcast is in force: fade it out
    // before it ends, so that the moon shows again.
    sky->fadeValue = 0;
    Frame(0);
    sky->entry.overcast = 0;

    // Night (the demo sky's last keyframe): dark but for the moon, which
    // stands where its body projects.
    sky->keyframeIndex = std::int32_t(sky->keyframes.size()) - 1;
    sky->keyframeTimer = 0;
    sky->BeginTransition();
    Frame(0);
    const D3DXVECTOR3 moon = sky->bodies[1]->position;
    Aim(moon);
    Frame(0);
    const auto night = Screenshot("sky_night.png");
    ASSERT_TRUE(Project(sky->bodies[1]->position, x, y));
    EXPECT_GT(Sum(At(night, x, y)), 450);
    int bright = 0;
    for (int py = 0; py < g_nScreenHeight; ++py)
        for (int px = 0; px < g_nScreenWidth; ++px)
            if (std::abs(px - x) > 30 || std::abs(py - y) > 30) bright += Sum(At(night, px, py)) > 300;
    EXPECT_LT(bright, g_nScreenWidth * g_nScreenHeight / 50);

    // Level 12: the backdrop lies below the horizon, dark with warm windows.
    level.index = 12;
    sky = LoadSky(1);
    ASSERT_NE(sky, nullptr);
    Aim({0, 0.3f, -1});
    Frame();
    const auto backdrop = Screenshot("sky_level12.png");
    int windows = 0;
    for (std::uint32_t p : backdrop)
        windows += Red(p) > 100 && Blue(p) < Red(p) / 2;
    EXPECT_GT(windows, 20);
}

TEST_F(SkyFrame, AnUnusableSkyLeavesTheSceneLitByTheLevelsSun)
{
    level.light.Diffuse = {0.5f, 0.25f, 0.125f, 0};
    level.light.Direction = {0, 0, -1};
    Skyscape* sky = LoadSky(7); // there is no skyscape7.txt
    ASSERT_NE(sky, nullptr);
    EXPECT_FALSE(sky->IsUsable());
    Frame();
    EXPECT_EQ(level.submits, 1);
    EXPECT_EQ(level.sunSets, 0);
    plat::D3DLIGHT9 applied{};
    Device()->GetLight(0, &applied);
    EXPECT_FLOAT_EQ(applied.Diffuse.g, 0.25f);
    BOOL enabled = 0;
    Device()->GetLightEnable(0, &enabled);
    EXPECT_TRUE(enabled);
}
