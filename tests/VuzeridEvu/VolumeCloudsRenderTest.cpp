#include "Render/RendererFixture.h"

#include "Platform/D3D9/Device.h"
#include "VuzeridEvu/CloudSet.h"
#include "VuzeridEvu/SkySharedState.h"
#include "VuzeridEvu/Skyscape.h"
#include "VuzeridEvu/VolumeClouds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kSky = 0xFF305078u;

int Brightness(std::uint32_t pixel) { return int((pixel >> 16) & 0xFF) + int((pixel >> 8) & 0xFF) + int(pixel & 0xFF); }

// How far a pixel is from the bare sky: the more cloud covers it, the farther.
int FromSky(std::uint32_t pixel)
{
    int sum = 0;
    for (int shift = 0; shift < 24; shift += 8)
        sum += std::abs(int((pixel >> shift) & 0xFF) - int((kSky >> shift) & 0xFF));
    return sum;
}

// Clouds drawn the way the sky draws them: its orientation view (the camera
// at the origin), a projection, and the shared sun and cloud colours.
class VolumeCloudsRender : public kvtest::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        g_nScreenWidth = 320;
        g_nScreenHeight = 240;
        m_saved = GetSkySharedState();
        m_view = CameraOrientation;
        m_inverse = CameraOrientationInverse;
    }

    void TearDown() override
    {
        GetSkySharedState() = m_saved;
        CameraOrientation = m_view;
        CameraOrientationInverse = m_inverse;
        RendererFixture::TearDown();
    }

    void Prepare(const D3DXVECTOR3& direction, const D3DXVECTOR3& up, float fieldOfView)
    {
        ASSERT_TRUE(StartRenderer());
        const D3DXVECTOR3 origin(0, 0, 0);
        D3DXMatrixLookAtLH(&CameraOrientation, &origin, &direction, &up);
        D3DXMatrixInverse(&CameraOrientationInverse, nullptr, &CameraOrientation);
        D3DXMatrixPerspectiveFovLH(&m_projection, fieldOfView, float(g_nScreenWidth) / float(g_nScreenHeight), 1.0f, 5000.0f);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        Device()->SetTransform(plat::D3DTS_WORLD, &identity);
        Device()->SetTransform(plat::D3DTS_VIEW, &CameraOrientation);
        Device()->SetTransform(plat::D3DTS_PROJECTION, &m_projection);
        Device()->Clear(0, nullptr, plat::D3DCLEAR_TARGET | plat::D3DCLEAR_ZBUFFER, kSky, 1.0f, 0);
        SkySharedState& shared = GetSkySharedState();
        shared.cloudBaseColor = {255, 255, 255};
        shared.cloudSunlitColor = {255, 230, 200};
        shared.cloudDrift = {0, 0, 0};
        shared.cloudTimeScale = 1;
        clouds = std::make_unique<VolumeClouds>();
    }

    // Where a world point lands on the screen; false behind the camera or
    // off screen (with a margin).
    bool Project(const D3DXVECTOR3& p, int& x, int& y) const
    {
        const D3DXMATRIX viewProjection = CameraOrientation * m_projection;
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &p, &viewProjection);
        if (clip.w <= 1.0f) return false;
        x = int((clip.x / clip.w * 0.5f + 0.5f) * float(g_nScreenWidth));
        y = int((-clip.y / clip.w * 0.5f + 0.5f) * float(g_nScreenHeight));
        return x >= 8 && y >= 8 && x < g_nScreenWidth - 8 && y < g_nScreenHeight - 8;
    }

    void Draw(std::vector<CloudSet*> sets)
    {
        clouds->ClearSprites();
        for (CloudSet* set : sets)
            set->Update(0, *clouds);
        clouds->Render(0);
    }

    std::unique_ptr<VolumeClouds> clouds;
    D3DXMATRIX m_projection;

private:
    SkySharedState m_saved;
    D3DXMATRIX m_view, m_inverse;
};

// A cloud of its own, made in code: puffs of one atlas cell along x.
std::unique_ptr<Cloud> LineOfPuffs(const D3DXVECTOR3& at, std::initializer_list<float> xs, float half)
{
    auto cloud = std::make_unique<Cloud>();
    cloud->position = at;
    for (float x : xs) {
        CloudPuff puff;
        puff.position = {x, 0, 0};
        puff.halfWidth = puff.halfHeight = half;
        puff.atlasColumn = 1, puff.atlasRow = 1;
        cloud->puffs.push_back(puff);
        cloud->radius = std::max(cloud->radius, std::fabs(x) + half * 1.4142f);
    }
    cloud->halfHeight = half;
    return cloud;
}

} // namespace

TEST_F(VolumeCloudsRender, BundledSetsDrawWhereTheirCloudsAre)
{
    Prepare({0.0f, 1.0f, 0.5f}, {0, 0, 1}, 1.8f);
    GetSkySharedState().sunPosition = {800, 2000, 900};
    CloudSet clear, cumulus;
    clear.Load("clear.txt");
    cumulus.Load("cumulus.txt");
    ASSERT_FALSE(clear.clouds.empty());
    ASSERT_FALSE(cumulus.clouds.empty());
    Draw({&clear, &cumulus});
    EXPECT_GT(clouds->SpriteCount(), 0u);
    const std::vector<std::uint32_t> pixels = Screenshot("clouds.png");

    int seen = 0;
    for (CloudSet* set : {&clear, &cumulus}) {
        for (const Cloud* cloud : set->cloudList) {
            int x, y;
            if (!Project(cloud->position, x, y)) continue;
            ++seen;
            EXPECT_GT(FromSky(At(pixels, x, y)), 30) << "cloud at " << cloud->position.x << ", "
                                                     << cloud->position.y;
        }
    }
    EXPECT_GE(seen, 3);
}

TEST_F(VolumeCloudsRender, TheSunSideIsBrighterAndAFadingCloudThinsFromItsCentre)
{
    // Looking straight up; the sun low in +x.
    Prepare({0, 0, 1}, {0, 1, 0}, 0.9f);
    GetSkySharedState().sunPosition = {3000, 0, 250};
    CloudSet set;
    auto add = [&](std::unique_ptr<Cloud> cloud) {
        set.cloudList.push_back(cloud.get());
        set.clouds.emplace_back(std::move(cloud), 0.0f);
    };
    add(LineOfPuffs({-60, 40, 200}, {0}, 40));
    // Three puffs fading out: the middle one is nearest the centre.
    auto fading = LineOfPuffs({0, -50, 200}, {-60, 0, 60}, 28);
    fading->fadingOut = 1, fading->fading = 1;
    fading->fadeA = 255, fading->fadeB = 255;
    fading->fadeTime1 = fading->fadeTime2 = 1e9f;
    add(std::move(fading));
    Draw({&set});
    const std::vector<std::uint32_t> pixels = Screenshot("clouds_light_and_fade.png");

    int lx, ly, rx, ry;
    ASSERT_TRUE(Project({-60 - 20, 40, 200}, lx, ly));
    ASSERT_TRUE(Project({-60 + 20, 40, 200}, rx, ry));
    EXPECT_GT(Brightness(At(pixels, rx, ry)), Brightness(At(pixels, lx, ly)) + 10);

    int cx, cy, ex, ey;
    ASSERT_TRUE(Project({0, -50, 200}, cx, cy));
    ASSERT_TRUE(Project({60, -50, 200}, ex, ey));
    EXPECT_GT(FromSky(At(pixels, ex, ey)), FromSky(At(pixels, cx, cy)) + 10);
}

// The demo's clouds overhead at noon, seen from below in the demo sky's noon
// colours and drawn over mid-grey: no pixel is darker than it (their
// undersides are light grey, never smoke), and where they are thick they are
// plainly lighter. Picture: clouds_from_below.png.
TEST_F(VolumeCloudsRender, TheDemosCloudsSeenFromBelowAreNoDarkerThanMidGrey)
{
    Prepare({0, 0, 1}, {0, 1, 0}, 2.4f);
    constexpr int kGrey = 128;
    Device()->Clear(0, nullptr, plat::D3DCLEAR_TARGET | plat::D3DCLEAR_ZBUFFER, 0xFF808080u, 1.0f, 0);
    auto sky = std::make_unique<Skyscape>();
    ASSERT_TRUE(sky->Load("skyscape1.txt"));
    SkySharedState& shared = GetSkySharedState();
    shared.cloudBaseColor = sky->current.cloudBase;
    shared.cloudSunlitColor = sky->current.cloudSunlit;
    shared.sunPosition = {0, 0, 80000};
    CloudSet clear, cumulus;
    clear.Load("clear.txt");
    cumulus.Load("cumulus.txt");
    Draw({&clear, &cumulus});
    const std::vector<std::uint32_t> pixels = Screenshot("clouds_from_below.png");
    int darker = 0, lighter = 0;
    for (const std::uint32_t p : pixels) {
        const int least = std::min({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)});
        darker += least < kGrey - 2;
        lighter += least > kGrey + 40;
    }
    EXPECT_EQ(darker, 0);
    EXPECT_GT(lighter, int(pixels.size()) / 50);
}
