/*
 * Tests how clouds animate and draw. A Cloud turns its puffs into depth-keyed quads in a
 * VolumeClouds, shades each corner from its fade values, brightness profile and the shared sky
 * colours, and steps its fades in Update. A CloudSet moves its clouds with the sky's drift, fades
 * out the ones that leave its area and brings them back on the far side, and tracks whether it is
 * growing, shrinking or finished. The fixture sets the camera matrices to identity, so view depth
 * equals world z, clears the shared sky state, and makes a fresh VolumeClouds; TearDown puts the
 * camera back.
 */
#include "CloudTestSupport.h"

#include "Render/PRender.h"
#include "VuzeridEvu/Cloud.h"
#include "VuzeridEvu/CloudSet.h"
#include "VuzeridEvu/VolumeClouds.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Stands for a depth or position that is not a number.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Clouds under a camera that looks along +z from the origin: depth is z.
class CloudAnimation : public kvtest::CloudFolderFixture {
protected:
    void SetUp() override
    {
        CloudFolderFixture::SetUp();
        // The camera matrices are saved before being set to identity, and TearDown restores them
        // after the clouds are gone.
        m_view = CameraOrientation;
        m_inverse = CameraOrientationInverse;
        D3DXMatrixIdentity(&CameraOrientation);
        D3DXMatrixIdentity(&CameraOrientationInverse);
        // The sky state is shared, so drift and colours left by an earlier test would change these
        // results.
        GetSkySharedState() = SkySharedState{};
        clouds = std::make_unique<VolumeClouds>();
    }

    void TearDown() override
    {
        clouds.reset();
        CameraOrientation = m_view;
        CameraOrientationInverse = m_inverse;
        CloudFolderFixture::TearDown();
    }

    // One puff of half size 1 at the cloud's own origin, so the cloud's quad sits at depth `at.z`.
    static std::unique_ptr<Cloud> OnePuffCloud(const D3DXVECTOR3& at)
    {
        auto cloud = std::make_unique<Cloud>();
        cloud->position = at;
        CloudPuff puff;
        puff.halfWidth = puff.halfHeight = 1;
        cloud->puffs.push_back(puff);
        cloud->radius = 1;
        return cloud;
    }

    // All four vertices carry the colour, so the listed order can be read from the first vertex of
    // each quad.
    static VolumeClouds::Quad Marked(DWORD colour)
    {
        VolumeClouds::Quad quad{};
        for (SPVertex& v : quad)
            v.diffuse = colour;
        return quad;
    }

    std::unique_ptr<VolumeClouds> clouds;

private:
    D3DXMATRIX m_view, m_inverse;
};

} // namespace

TEST_F(CloudAnimation, PuffsNearerThanOneUnitOrNotANumberAddNoQuad)
{
    const struct {
        float depth;
        std::size_t quads;
    } cases[] = {{0.5f, 0}, {0.999f, 0}, {1.0f, 1}, {40.0f, 1}, {kNaN, 0}};
    for (const auto& c : cases) {
        clouds->ClearSprites();
        auto cloud = OnePuffCloud({0, 0, c.depth});
        cloud->BuildSprites(*clouds);
        EXPECT_EQ(clouds->SpriteCount(), c.quads) << c.depth;
    }
}

TEST_F(CloudAnimation, CornerAlphaDissolvesFromTheCentre)
{
    Cloud cloud;
    cloud.radius = 10;
    cloud.fadeA = 100, cloud.fadeB = 200;
    const D3DXVECTOR3 up(0, 0, 1);
    const struct {
        D3DXVECTOR3 corner;
        BYTE fadingOut;
        float radius;
        DWORD alpha;
    } cases[] = {
        {{0, 0, 0}, 1, 10, 100},  // centre: fade B - fade A
        {{5, 0, 0}, 1, 10, 150},  // half way
        {{10, 0, 0}, 1, 10, 200}, // at the radius: fade B
        {{30, 0, 0}, 1, 10, 200}, // beyond it
        {{0, 0, 0}, 0, 10, 255},  // not fading
        {{0, 0, 0}, 1, 0, 200},   // no radius: the rim's alpha everywhere
    };
    for (const auto& c : cases) {
        cloud.fadingOut = c.fadingOut;
        cloud.radius = c.radius;
        // Alpha is the top byte of the ARGB colour.
        EXPECT_EQ(cloud.ShadeCorner(c.corner, up) >> 24, c.alpha) << c.corner.x << " radius " << c.radius;
    }
}

TEST_F(CloudAnimation, CornerColourFollowsTheHeightProfileAndTheSun)
{
    SkySharedState& shared = GetSkySharedState();
    shared.cloudBaseColor = {255, 255, 255};
    Cloud cloud;
    cloud.brightness = 255;
    const float profile[5] = {250, 200, 150, 100, 50};
    std::copy(profile, profile + 5, cloud.brightnessProfile);
    const D3DXVECTOR3 up(0, 0, 1);
    const struct {
        float halfHeight, z;
        DWORD red;
    } cases[] = {
        {10, 20, 250}, {10, 15, 225}, {10, 10, 200}, {10, 5, 175}, {10, 0, 150},
        {10, -5, 125}, {10, -10, 100}, {10, -15, 75}, {10, -40, 50},
        {0, 3, 200}, {0, -3, 50}, // no height: the far end of the band
    };
    for (const auto& c : cases) {
        cloud.halfHeight = c.halfHeight;
        const DWORD colour = cloud.ShadeCorner({0, 0, c.z}, up);
        // With a white base colour and full brightness, red equals the profile value.
        EXPECT_NEAR(double((colour >> 16) & 0xFF), double(c.red), 1.0) << c.halfHeight << " at " << c.z;
    }

    // The sunlit colour adds by how much the corner faces the sun.
    shared.cloudBaseColor = {100, 100, 100};
    shared.cloudSunlitColor = {100, 50, 0};
    shared.sunPosition = {0, 0, 1000};
    std::fill(cloud.brightnessProfile, cloud.brightnessProfile + 5, 255.0f);
    // Base 100 plus the sunlit colour times full facing gives (200, 150, 100), which is 0xC89664.
    EXPECT_EQ(cloud.ShadeCorner({0, 0, 0}, up) & 0xFFFFFF, 0xC89664u);
    const D3DXVECTOR3 down(0, 0, -1);
    // A corner that faces away from the sun keeps only the base colour.
    EXPECT_EQ(cloud.ShadeCorner({0, 0, 0}, down) & 0xFFFFFF, 0x646464u);
}

TEST_F(CloudAnimation, WrappingSetsFadeCloudsOutAndBringThemBackAcrossTheArea)
{
    GetSkySharedState().cloudDrift = {1, 0, 0};
    CloudSet set;
    set.wrap = 1;
    set.areaHalfSize = 100;
    set.driftFactor = 1;
    // With half size 100, the cloud at x = 150 starts outside the area.
    set.cloudList.push_back(OnePuffCloud({150, 0, 50}).release());
    set.clouds.emplace_back(set.cloudList.back(), 0.0f);

    // Leaving the area starts a fade out.
    Cloud& cloud = *set.cloudList[0];
    set.Update(0, *clouds);
    EXPECT_EQ(cloud.fadingOut, 1);
    EXPECT_EQ(cloud.fading, 1);
    EXPECT_FLOAT_EQ(cloud.fadeA, 0);

    // Once faded out it jumps by whole widths against the drift: 2.6R -> -3.4R.
    const struct {
        float driftX, from, to;
    } jumps[] = {{1, 260, -340}, {-1, -260, 340}, {1, -260, -260}, {-1, 50, 50}};
    for (const auto& j : jumps) {
        GetSkySharedState().cloudDrift = {j.driftX, 0, 0};
        cloud.position = {j.from, 0, 50};
        cloud.fadingOut = 1, cloud.fadingIn = 0, cloud.fading = 0;
        set.Update(0, *clouds);
        EXPECT_FLOAT_EQ(cloud.position.x, j.to) << j.driftX << " from " << j.from;
        EXPECT_EQ(cloud.fadingIn, 1);
        EXPECT_FLOAT_EQ(cloud.fadeA, 255);
    }

    // An area without size never wraps.
    set.areaHalfSize = 0;
    cloud.position = {500, 0, 50};
    cloud.fadingOut = cloud.fadingIn = cloud.fading = 0;
    set.Update(0, *clouds);
    EXPECT_EQ(cloud.fading, 0);
    EXPECT_FLOAT_EQ(cloud.position.x, 500);
}

TEST_F(CloudAnimation, ASettledShrinkingSetFinishesInOneUpdate)
{
    CloudSet set;
    for (int i = 0; i < 3; ++i) {
        set.cloudList.push_back(OnePuffCloud({float(i), 0, 50}).release());
        set.clouds.emplace_back(set.cloudList.back(), 0.0f);
    }
    // Shrinking sets each cloud's fadeB to 255. With `fading` cleared the clouds count as settled,
    // so one update finishes the set, clears `shrinking` and resets each cloud's setTransition.
    set.SetGrowing(false, true);
    EXPECT_EQ(set.shrinking, 1);
    for (Cloud* cloud : set.cloudList) {
        EXPECT_FLOAT_EQ(cloud->fadeB, 255);
        cloud->fading = 0;
    }
    set.Update(0.1f, *clouds);
    EXPECT_EQ(set.finished, 1);
    EXPECT_EQ(set.shrinking, 0);
    for (const Cloud* cloud : set.cloudList)
        EXPECT_EQ(cloud->setTransition, 0);

    // Still fading: not settled.
    CloudSet growing;
    growing.cloudList.push_back(OnePuffCloud({0, 0, 50}).release());
    growing.clouds.emplace_back(growing.cloudList.back(), 0.0f);
    growing.SetGrowing(true, true);
    growing.Update(0.1f, *clouds);
    EXPECT_EQ(growing.growing, 1);
    EXPECT_EQ(growing.finished, 0);
}

TEST_F(CloudAnimation, FadesStepOncePerUpdateAndNeverTurnIntoNaN)
{
    const struct {
        float fadeTime, dt, fadeA;
    } cases[] = {
        {20, 1, 12.75f}, // 255 / 20
        {0, 0.1f, 255},  // no time: the step completes at once
        {-5, 0.1f, 255},
        {0, 0, 0}, // nothing moves without time passing
    };
    for (const auto& c : cases) {
        auto cloud = OnePuffCloud({0, 0, 50});
        cloud->fadingOut = 1, cloud->fading = 1;
        cloud->fadeA = 0, cloud->fadeB = 255;
        cloud->fadeTime1 = c.fadeTime;
        cloud->Update(c.dt, *clouds);
        EXPECT_FLOAT_EQ(cloud->fadeA, c.fadeA) << c.fadeTime << " " << c.dt;
        EXPECT_FLOAT_EQ(cloud->fadeB, 255);
    }

    // A cloud somewhere that is not a number draws nothing and shades nothing.
    clouds->ClearSprites();
    auto lost = OnePuffCloud({kNaN, 0, kNaN});
    lost->fading = 1, lost->fadingIn = 1;
    lost->Update(0.1f, *clouds);
    EXPECT_EQ(clouds->SpriteCount(), 0u);
    GetSkySharedState().cloudSunlitColor = {255, 255, 255};
    // Even with a white sunlit colour, a NaN corner shades as opaque black.
    EXPECT_EQ(lost->ShadeCorner({kNaN, kNaN, kNaN}, {0, 0, 1}), 0xFF000000u);
}

TEST_F(CloudAnimation, QuadsAreListedBackToFrontAndTheFarthestDroppedPastCapacity)
{
    // With depths 5, 5, 9 and 1, farthest first gives C (9), then B and A (the later one first at
    // equal depth), then D (1).
    clouds->AddSprite(5, Marked(0xA));
    clouds->AddSprite(5, Marked(0xB));
    clouds->AddSprite(9, Marked(0xC));
    clouds->AddSprite(1, Marked(0xD));
    clouds->Render(0);
    const std::vector<SPVertex>& listed = clouds->BaseVertices();
    // Four quads make 16 vertices and 24 indices.
    ASSERT_EQ(listed.size(), 16u);
    const DWORD order[] = {0xC, 0xB, 0xA, 0xD}; // equal depths: latest first
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(listed[i * 4].diffuse, order[i]) << i;
    const std::vector<SPIndex>& indices = clouds->Indices();
    ASSERT_EQ(indices.size(), 24u);
    // Each quad uses two triangles over its own four vertices, so the second quad's indices are
    // offset by 4.
    const SPIndex second[6] = {4, 6, 5, 4, 7, 6};
    EXPECT_TRUE(std::equal(second, second + 6, indices.begin() + 6));

    clouds->ClearSprites();
    // One quad more than the capacity, the last one marked 0xFA4 and farthest away at depth
    // kMaxQuads + 1, so it is the one that must be dropped.
    for (std::size_t i = 0; i <= VolumeClouds::kMaxQuads; ++i)
        clouds->AddSprite(float(i + 1), Marked(i == VolumeClouds::kMaxQuads ? 0xFA4 : 1));
    clouds->Render(0);
    // The vertex list is filled to VertexObject's limit, and no vertex may carry the marked
    // colour.
    ASSERT_EQ(clouds->BaseVertices().size(), VertexObject::kMaxVertices);
    for (const SPVertex& v : clouds->BaseVertices())
        ASSERT_NE(v.diffuse, 0xFA4u);
}
