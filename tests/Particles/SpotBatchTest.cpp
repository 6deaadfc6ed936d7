// Spot batches: decals placed once, kept near where the camera looks,
// faded and animated through their cached quads.
#include "Particles/PSpotBatch.h"
#include "ParticleTestSupport.h"
#include "Render/PPerspectiveCamera.h"

#include <gtest/gtest.h>

using kvtest::Request;

namespace {

// Starts every test with a manager whose spots file defines the templates "mark" and "framed"; the
// other three data files exist but are empty. A failed start is a fatal failure in SetUp, so
// Google Test skips the test body.
class SpotBatches : public kvtest::ParticleFixture {
protected:
    void SetUp() override
    {
        ParticleFixture::SetUp();
        ASSERT_TRUE(StartWith("", "mark tex.tga p.fx 1 1 0 0 0\nframed tex.tga p.fx 2 2 0 0 0\n", "", ""));
    }

    void TearDown() override
    {
        camera = nullptr;
        ParticleFixture::TearDown();
    }

    // Each call builds a new perspective camera 10 units behind (−y) and 10 above the target,
    // looking at it with z up, and makes it MainCamera, so the next Frame culls around that
    // target.
    void LookAt(const D3DXVECTOR3& target)
    {
        camera = new CPPerspectiveCamera();
        camera->SetEye(target + D3DXVECTOR3(0, -10, 10));
        camera->SetTarget(target);
        camera->SetUp(D3DXVECTOR3(0, 0, 1));
        camera->UpdateMatrices();
        MainCamera = camera.Get();
    }

    CPSpotBatch& Spots(const char* name) { return static_cast<CPSpotBatch&>(*Batch(name)); }

    SmartPtr<CPPerspectiveCamera> camera;
};

TEST_F(SpotBatches, SpotsFarFromTheLookAtPointGo)
{
    LookAt(D3DXVECTOR3(100, 50, 0));
    // Offsets from the look-at point: 10.5 along x or y is culled, while 10 along x and (−10, −10)
    // stay. The kept region is therefore a square of half-width between 10 and 10.5, not a circle,
    // since the diagonal case is 14.1 away. An offset of ±500 in z never matters.
    struct Case {
        D3DXVECTOR3 offset;
        bool stays;
    } cases[] = {
        {{10.5f, 0, 0}, false}, {{10, 0, 0}, true},    {{-10, -10, 0}, true}, {{0, 10.5f, 0}, false},
        {{0, -10.5f, 0}, false}, {{0, 0, 500}, true},  {{0, 0, -500}, true},
    };
    for (const auto& c : cases)
        manager->EmitParticle(Request("mark", 5, D3DXVECTOR3(100, 50, 0) + c.offset));
    Frame(0.1f);
    std::vector<D3DXVECTOR3> kept;
    for (const SPParticle& p : Spots("mark").GetParticles())
        kept.push_back(p.position - D3DXVECTOR3(100, 50, 0));
    std::vector<D3DXVECTOR3> expected;
    for (const auto& c : cases)
        if (c.stays) expected.push_back(c.offset);
    EXPECT_EQ(kept, expected);
    // The cache went with them, in the same order.
    ASSERT_EQ(Spots("mark").GetQuads().size(), expected.size());
    // Quads keep the order of the kept spots, so index 1 is the spot at offset (−10, −10). Its
    // first corner is at x = 100 − 10 − 1 = 89, one size unit left of the centre.
    EXPECT_FLOAT_EQ(Spots("mark").GetQuads()[1].front().x, 100 - 10 - 1);

    // Without a camera nothing is culled.
    MainCamera = nullptr;
    manager->EmitParticle(Request("mark", 5, {1000, 1000, 0}));
    Frame(0.1f);
    EXPECT_EQ(Spots("mark").GetParticles().size(), expected.size() + 1);
    // Expired spots go.
    Frame(10);
    Frame(0.1f);
    EXPECT_TRUE(Spots("mark").GetParticles().empty());
    EXPECT_TRUE(Spots("mark").GetQuads().empty());
    EXPECT_FALSE(Spots("mark").IsLive());
}

TEST_F(SpotBatches, AFadingSpotDimsInItsLastTwoFifths)
{
    struct Case {
        float age;
        DWORD colour;
    } cases[] = {{0, 0xFFFFFFFF}, {6, 0xFFFFFFFF}, {8, 0x80808080}, {10, 0}, {12, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        manager->ClearAll();
        ParticleDesc request = Request("mark", 10);
        request.fade = true;
        manager->EmitParticle(request);
        // The age is written directly after emission, so Fill reads it without any frame running.
        Spots("mark").Particles()[0].age = c.age;
        for (const SPVertex& v : kvtest::Fill(Spots("mark")).vertices)
            EXPECT_EQ(v.diffuse, c.colour);
    }
    manager->ClearAll();
    manager->EmitParticle(Request("mark", 10));
    Spots("mark").Particles()[0].age = 9;
    EXPECT_EQ(kvtest::Fill(Spots("mark")).vertices[0].diffuse, 0xFFFFFFFFu);
}

TEST_F(SpotBatches, TheQuadIsPlacedOnceAndAnimatedByFrames)
{
    ParticleDesc request = Request("framed", 2, {5, 6, 7});
    request.velocity = D3DXVECTOR3(0, 0, 1.5707964f); // a quarter turn about z
    request.size = 2;
    request.growth = 3;
    request.roll = 1;
    request.streak = true;
    manager->EmitParticle(request);
    manager->EmitParticle(Request("framed", 2, {0, 0, 0}));
    Frame(0.5f);

    const kvtest::Filled out = kvtest::Fill(Spots("framed"), 8);
    ASSERT_EQ(out.vertices.size(), 8u);
    // Corner (-2, -2, 0.03) turned a quarter about z, then moved.
    EXPECT_NEAR(out.vertices[0].x, 5 + 2, 1e-5f);
    EXPECT_NEAR(out.vertices[0].y, 6 - 2, 1e-5f);
    EXPECT_NEAR(out.vertices[0].z, 7.03f, 1e-5f);
    EXPECT_NEAR(out.vertices[2].x, 5 - 2, 1e-5f);
    EXPECT_EQ(out.vertices[0].nz, 1);
    // Frame rate 4 / 2 at age 0.5: frame 1, the top right quarter.
    EXPECT_FLOAT_EQ(out.vertices[0].u0, 0.5f);
    EXPECT_FLOAT_EQ(out.vertices[0].v0, 0);
    EXPECT_FLOAT_EQ(out.vertices[2].u0, 1);
    EXPECT_FLOAT_EQ(out.vertices[2].v0, 0.5f);
    EXPECT_EQ(out.indices, (std::vector<SPIndex>{8, 9, 10, 8, 10, 11, 12, 13, 14, 12, 14, 15}));

    // Growth, roll and streak change nothing later.
    Frame(0.5f);
    // If growth, roll or streak were applied after emission, this second frame would move the
    // corner. Equal positions show the quad was fixed when the spot was placed.
    const kvtest::Filled later = kvtest::Fill(Spots("framed"));
    EXPECT_EQ(later.vertices[0].x, out.vertices[0].x);
    EXPECT_EQ(later.vertices[0].y, out.vertices[0].y);
}

} // namespace
