#include "Core/PGlobalTimer.h"
#include "Platform/D3D9/Device.h"
#include "Render/MainCamera.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "RendererFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>

using namespace plat;

namespace {

class BloomTest : public kvtest::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // Without a camera the frame gives the effects identity matrices, so
        // positions are clip coordinates.
        m_dir->Write("Data/Effects/vcolor.fx", kvtest::kVertexColourEffect);
        MainCamera = nullptr;
    }

    void TearDown() override
    {
        m_scene = nullptr;
        RendererFixture::TearDown();
    }

    void AddRect(float x0, float y0, float x1, float y1, DWORD colour)
    {
        if (!m_scene) {
            m_scene = new CPRenderObject(nullptr);
            m_scene->SetMaterial(m_materials->GetMaterial(16, "vcolor.fx", {}));
        }
        const SPIndex base = SPIndex(m_scene->Vertices().size());
        for (int i = 0; i < 4; ++i) {
            SPVertex v{};
            v.x = (i & 1) ? x1 : x0;
            v.y = (i & 2) ? y1 : y0;
            v.z = 0.5f;
            v.diffuse = colour;
            m_scene->Vertices().push_back(v);
        }
        m_scene->WorldVertices() = m_scene->Vertices();
        for (SPIndex i : {0, 1, 2, 2, 1, 3})
            m_scene->Indices().push_back(SPIndex(base + i));
    }

    std::vector<std::uint32_t> Frame(const std::string& screenshot)
    {
        ++g_nFrameNumber;
        if (m_scene) m_render->GetMainRenderBlock()->AddRenderObject(m_scene.Get());
        m_render->Update();
        return Screenshot(screenshot);
    }

    static int Red(std::uint32_t p) { return int((p >> 16) & 0xFF); }
    static int Green(std::uint32_t p) { return int((p >> 8) & 0xFF); }

    SmartPtr<CPRenderObject> m_scene;
    kvtest::FakeRenderLevel m_level;
};

TEST_F(BloomTest, CreateMakesTheTargetsAndLoadsTheBlurOnlyWhenAskedFor)
{
    CPBloom empty;
    EXPECT_EQ(empty.Create(nullptr), E_FAIL);

    ASSERT_TRUE(StartRenderer());
    CPBloom& bloom = m_render->GetBloom();
    D3DSURFACE_DESC desc{};
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(bloom.GetSmallTarget(i), nullptr);
        bloom.GetSmallTarget(i)->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, 512u);
        EXPECT_EQ(desc.Height, 384u);
    }
    for (CTexture* t : {bloom.GetBlurTarget(), bloom.GetSceneCopy()}) {
        ASSERT_NE(t, nullptr);
        t->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, UINT(kWidth));
        EXPECT_EQ(desc.Height, UINT(kHeight));
        EXPECT_TRUE(desc.Usage & D3DUSAGE_RENDERTARGET);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(bloom.GetBloomEffect(i), nullptr) << i;
    EXPECT_NE(bloom.GetNoise(), nullptr);
    EXPECT_EQ(bloom.GetBlurMask(), nullptr);
    EXPECT_EQ(bloom.GetBlurEffect(), nullptr);

    // Switched on later, the blur comes with the next reset.
    g_nBlur = 1;
    EXPECT_EQ(bloom.GetBlurEffect(), nullptr);
    m_render->ResetDevice();
    EXPECT_NE(bloom.GetBlurMask(), nullptr);
    EXPECT_NE(bloom.GetBlurEffect(), nullptr);

    m_render->Stop();
    EXPECT_EQ(bloom.GetSmallTarget(0), nullptr);
    EXPECT_EQ(bloom.GetNoise(), nullptr);
    EXPECT_EQ(bloom.GetDevice(), nullptr);
}

TEST_F(BloomTest, SpeedRatioFollowsThePlayersVelocity)
{
    EXPECT_EQ(CPBloom::SpeedRatio(), 0.0f); // no level
    SetRenderLevel(&m_level);
    struct Case {
        D3DXVECTOR3 velocity;
        bool moves;
        float ratio;
    };
    const Case cases[] = {
        {{3, 0, 0}, true, 0.48f}, {{0, 6.25f, 0}, true, 1.0f}, {{100, 0, 0}, true, 1.0f},
        {{0, 0, 0}, true, 0.0f},  {{3, 0, 0}, false, 0.0f}, // stopped, kind 12, sequence, no player
    };
    for (const Case& c : cases) {
        m_level.velocity = c.velocity;
        m_level.blurMoves = c.moves;
        EXPECT_NEAR(CPBloom::SpeedRatio(), c.ratio, 1e-5f);
    }
}

TEST_F(BloomTest, TheBloomMakesBrightPartsGlowOnlyWhileALevelExists)
{
    g_nBloom = 1;
    ASSERT_TRUE(StartRenderer());
    AddRect(-0.1f, -0.1f, 0.1f, 0.1f, 0xFFFFFFFF); // pixels 72..87 by 54..65

    // The level camera's second camera holds layer 120: the blur runs before
    // it, the bloom before the screen layer 195.
    m_render->SetLayerCamera(120, SmartPtr<CPBaseCamera>(new CPBaseCamera()));
    const auto plain = Frame("bloom_no_level.png");
    SetRenderLevel(&m_level);
    const auto bloomed = Frame("bloom.png");

    EXPECT_EQ(At(plain, 90, 60) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(plain, 10, 10) & 0xFFFFFF, 0u);
    // Next to the square the glow shows; far away only the faint noise.
    EXPECT_LE(Red(At(bloomed, 10, 10)), 12);
    EXPECT_GE(Red(At(bloomed, 80, 60)), 250);
    // The glow spreads as far up and down as sideways: one and two pixels
    // out from each edge it passes the same bar, and the four sides stay
    // within a fifth of each other.
    for (const auto& [d, bar] : {std::pair{1, 30}, std::pair{2, 8}}) {
        const int sides[4] = {Red(At(bloomed, 87 + d, 60)), Red(At(bloomed, 72 - d, 60)),
                              Red(At(bloomed, 80, 65 + d)), Red(At(bloomed, 80, 54 - d))};
        SCOPED_TRACE(::testing::Message() << d << " px out: right " << sides[0] << ", left " << sides[1]
                                          << ", below " << sides[2] << ", above " << sides[3]);
        for (int v : sides)
            EXPECT_GT(v, bar);
        EXPECT_LE(*std::max_element(sides, sides + 4), *std::min_element(sides, sides + 4) * 1.2);
    }

    // The pass leaves the device drawing the scene into the back buffer.
    CDevice* d = Device();
    DWORD value = 0;
    d->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, 1u);
    d->GetFVF(&value);
    EXPECT_EQ(value, 0x2D2u);
    CSurface* target = nullptr;
    CSurface* back = nullptr;
    d->GetRenderTarget(0, &target);
    d->GetBackBuffer(0, 0, &back);
    EXPECT_EQ(target, back);
    target->Release();
    back->Release();
}

// The first layer at or above 120 takes the blur's turn, the bloom waits for
// the next layer at or above 195 after it.
TEST_F(BloomTest, TheBloomRunsBeforeTheSecondLayerFromOneHundredAndTwenty)
{
    g_nBloom = 1;
    ASSERT_TRUE(StartRenderer());
    AddRect(-0.1f, -0.1f, 0.1f, 0.1f, 0xFFFFFFFF);
    SetRenderLevel(&m_level);
    // Only the screen layer 195: it is the first from 120, so no bloom.
    const auto screenOnly = Frame("bloom_screen_layer_only.png");
    EXPECT_EQ(At(screenOnly, 89, 60) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(screenOnly, 10, 10) & 0xFFFFFF, 0u);
    // A layer 200 after it brings the bloom.
    m_render->SetLayerCamera(200, SmartPtr<CPBaseCamera>(new CPBaseCamera()));
    const auto withLayer = Frame("bloom_before_layer_200.png");
    EXPECT_GT(Red(At(withLayer, 88, 60)), 30);
}

TEST_F(BloomTest, TheMotionBlurSmearsTheEdgesAndKeepsTheMiddleSharp)
{
    g_nBloom = 1;
    g_nBlur = 1;
    // Without a bloom, the blur alone is seen.
    std::filesystem::remove("Data/Effects/bloom.fx");
    std::filesystem::remove("Data/Effects/bloom2.fx");
    std::filesystem::remove("Data/Effects/bloom3.fx");
    std::filesystem::remove("Data/Textures/noise.tga");
    ASSERT_TRUE(StartRenderer());
    // Stripes four pixels wide, red and green.
    for (int i = 0; i < kWidth / 4; ++i) {
        const float x0 = float(i * 4) / kWidth * 2 - 1, x1 = float(i * 4 + 4) / kWidth * 2 - 1;
        AddRect(x0, -1, x1, 1, (i & 1) ? 0xFF00FF00 : 0xFFFF0000);
    }
    SetRenderLevel(&m_level);
    m_level.velocity = D3DXVECTOR3(0, 0, 0);
    const auto still = Frame("blur_still.png");
    m_level.velocity = D3DXVECTOR3(10, 0, 0);
    const auto fast = Frame("blur_fast.png");

    // Standing still: the stripes as drawn.
    EXPECT_LT(Green(At(still, 153, 60)), 10);
    EXPECT_GT(Red(At(still, 153, 60)), 245);
    // At full speed the edge mixes neighbouring stripes, the middle not.
    EXPECT_GT(Green(At(fast, 153, 60)), 40);
    EXPECT_GT(Red(At(fast, 153, 60)), 40);
    EXPECT_EQ(At(fast, 81, 60) & 0xFFFFFF, At(still, 81, 60) & 0xFFFFFF);
}

TEST_F(BloomTest, MissingFilesLeaveThePassesOutAndThePictureAsItWas)
{
    g_nBloom = 1;
    g_nBlur = 1;
    std::filesystem::remove_all("Data/Effects");
    std::filesystem::create_directories("Data/Effects");
    m_dir->Write("Data/Effects/vcolor.fx", kvtest::kVertexColourEffect);
    std::filesystem::remove("Data/Textures/noise.tga");
    std::filesystem::remove("Data/Textures/blurmask_2.tga");
    ASSERT_TRUE(StartRenderer());
    CPBloom& bloom = m_render->GetBloom();
    EXPECT_EQ(bloom.GetBloomEffect(0), nullptr);
    EXPECT_EQ(bloom.GetBlurEffect(), nullptr);
    EXPECT_EQ(bloom.GetNoise(), nullptr);
    EXPECT_NE(bloom.GetSmallTarget(0), nullptr);

    AddRect(-0.1f, -0.1f, 0.1f, 0.1f, 0xFFFFFFFF);
    m_render->SetLayerCamera(120, SmartPtr<CPBaseCamera>(new CPBaseCamera()));
    const auto plain = Frame("bloom_missing_plain.png");
    SetRenderLevel(&m_level);
    m_level.velocity = D3DXVECTOR3(10, 0, 0);
    const auto passed = Frame("bloom_missing.png");
    for (int y = 0; y < kHeight; y += 7)
        for (int x = 0; x < kWidth; x += 7)
            ASSERT_EQ(At(passed, x, y) & 0xFFFFFF, At(plain, x, y) & 0xFFFFFF) << x << "," << y;
}

} // namespace
