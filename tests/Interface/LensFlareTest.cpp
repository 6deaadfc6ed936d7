// The lens flare: its file, where its quads go and how they fade.
#include "InterfaceFixture.h"

#include "Interface/PLensFlareInterface.h"
#include "Render/PMaterial.h"

#include <gtest/gtest.h>

namespace {

using kvtest::InterfaceFixture;

// The flare tests start no renderer and add only a material manager to the shared setup.
class LensFlare : public InterfaceFixture {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        m_materials = std::make_unique<CPMaterialManager>();
    }
};

TEST_F(LensFlare, FlaresLieOnTheLineThroughTheCentreWithAlphaOfTheSun)
{
    m_dir->Write("Data/Interface/steps.int", "t.tga\t0\t1\t1\t16777215\t64\t64\t0\t0\n"
                                             "u.tga\t50\t1\t1\t16777215\t64\t64\t64\t0\n"
                                             "u.tga\t100\t1\t1\t16777215\t64\t64\t0\t0\n");
    // Loaded on layer 198, the flare's quads go on layer 398, and its header names no listed
    // script, so it has no owner.
    auto* flare = Load<CPLensFlareInterface>("steps", 198);
    ASSERT_EQ(flare->GetFlares().size(), 3u);
    EXPECT_EQ(flare->GetFlares()[0].width, 153); // 64 x 2.4, truncated
    EXPECT_EQ(flare->GetFlares()[0].halfHeight, 76);
    EXPECT_EQ(flare->GetScreenRenderObject()->GetMaterial()->GetLayerId(), 398);
    EXPECT_EQ(flare->GetOwnerScript(), nullptr);

    flare->SetSun(true, 200, 150);
    flare->Draw();
    const auto& v = flare->GetScreenRenderObject()->Vertices();
    ASSERT_EQ(v.size(), 12u);
    // Step 0 on the sun, 50 on the centre, 100 as far beyond it.
    const float expected[3][2] = {{124, 74}, {436, 308}, {748, 542}};
    // The screen centre is 512,384 and the sun is at 200,150, with a half size of 76. Step 0 gives
    // 200-76 = 124 and 150-76 = 74. Step 50 gives 512-76 = 436 and 384-76 = 308. Step 100 mirrors
    // the sun through the centre: 824-76 = 748 and 618-76 = 542.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(v[std::size_t(4 * k)].x, expected[k][0]);
        EXPECT_FLOAT_EQ(v[std::size_t(4 * k)].y, expected[k][1]);
        EXPECT_FLOAT_EQ(v[std::size_t(4 * k + 2)].x, expected[k][0] + 153);
        EXPECT_EQ(v[std::size_t(4 * k + 3)].diffuse, 0xFFFFFFFFu);
    }
    // The second flare's source starts 64 texels in, so its u runs from 64/512 to 128/512.
    EXPECT_NEAR(v[4].u0, 64.0f / 512.0f, 1e-3);
    EXPECT_NEAR(v[6].u0, 128.0f / 512.0f, 1e-3);

    // With the sun hidden, alpha drops to 0, which clears the top byte of the colour and keeps the
    // rest.
    flare->SetSun(false, 200, 150);
    flare->Draw();
    EXPECT_EQ(v[0].diffuse, 0x00FFFFFFu);
    EXPECT_FLOAT_EQ(flare->GetAlpha(), 0.0f);
}

TEST_F(LensFlare, EmptyOrOutlandishFilesDrawNothingHarmful)
{
    m_dir->Write("Data/Interface/empty.int", "// nothing\n");
    auto* empty = Load<CPLensFlareInterface>("empty", 198);
    EXPECT_FALSE(empty->GetScreenRenderObject()->GetMaterial());
    empty->SetSun(true, 1, 1);
    empty->Draw();
    EXPECT_TRUE(empty->GetScreenRenderObject()->Vertices().empty());
    EXPECT_TRUE(Load<CPLensFlareInterface>("missing", 198)->GetFlares().empty());

    // The colour 4294967295 is read back as 0x7FFFFFFF. A line holding only a texture gets step 0.
    // The two flares draw two quads, 8 vertices, even with the sun at extreme coordinates.
    m_dir->Write("Data/Interface/wild.int",
                 "t.tga\t2147483647\t1e30\t-1e30\t4294967295\t1e30\t1e30\t1e30\t-1e30\n"
                 "t.tga\n");
    auto* wild = Load<CPLensFlareInterface>("wild", 198);
    ASSERT_EQ(wild->GetFlares().size(), 2u);
    EXPECT_EQ(wild->GetFlares()[0].color, 0x7FFFFFFFu);
    EXPECT_EQ(wild->GetFlares()[1].step, 0);
    wild->SetSun(true, -2147483647, 2147483647);
    wild->Draw();
    EXPECT_EQ(wild->GetScreenRenderObject()->Vertices().size(), 8u);
}

} // namespace
