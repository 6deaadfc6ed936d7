// Particles and spots drawn by the renderer on the software device: the
// batches go through the main render block into their materials' layers.
// Pictures: <build>/tests/screenshots/particles.png and spots.png.
#include "Core/PGlobalTimer.h"
#include "Particles/PParticlesManager.h"
#include "Particles/PSpotBatch.h"
#include "Render/MainCamera.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/RendererFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

int Grey(std::uint32_t p)
{
    return int((p >> 16) & 0xFF);
}

class ParticleRender : public kvtest::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        m_dir->Write("Data/Effects/ground.fx", kvtest::kVertexColourEffect); // the ground under the spots
        // A spot whose texture shows which way it lies: the eight frames of
        // the frame-test atlas, each brighter than the one before.
        m_dir->Write("Data/spots.dat", "scorch scorch.tga particle.fx 1 1 0 0 0\n"
                                       "tiles fire.tga particle.fx 1 1 0 0 0\n");
        // The same atlas as a camera-facing template of 4 x 2 frames.
        std::ofstream(m_dir->Path() / "Data" / "particles.dat", std::ios::app)
            << "frames fire.tga particle_light.fx 4 2 0 0 2\n";
        ASSERT_TRUE(StartRenderer());
        manager = new CPParticlesManager();
        ASSERT_TRUE(manager->Start());
    }

    void TearDown() override
    {
        MainCamera = nullptr;
        manager = nullptr;
        camera = nullptr;
        ground = nullptr;
        RendererFixture::TearDown();
    }

    void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        camera = kvtest::LookAt(eye, target);
    }

    // Pixel coordinates of a world point.
    std::pair<int, int> Pixel(const D3DXVECTOR3& point) const
    {
        const D3DXVECTOR3 p = camera->ProjectToScreen(point);
        return {int(std::lround(p.x)), int(std::lround(p.y))};
    }
    std::uint32_t At(const std::vector<std::uint32_t>& image, const D3DXVECTOR3& point) const
    {
        const auto [x, y] = Pixel(point);
        return RendererFixture::At(image, x, y);
    }

    // The manager's frame and then the renderer's.
    void Frame(float dt, const std::function<void()>& beforeDrawing = {})
    {
        g_fDeltaTime = dt;
        ++g_nFrameNumber;
        manager->Update();
        if (ground) m_render->GetMainRenderBlock()->AddRenderObject(ground.Get());
        if (beforeDrawing) beforeDrawing();
        m_render->Update();
    }

    SmartPtr<CPParticlesManager> manager;
    SmartPtr<CPPerspectiveCamera> camera;
    SmartPtr<CPRenderObject> ground;
};

TEST_F(ParticleRender, LayersFramesKeysStreaksAndRolls)
{
    // Each template's material in its layer.
    struct Case {
        const char* name;
        int layer;
    } cases[] = {{"wall", 23}, {"iskra", 24}, {"pil_", 22}, {"scorch", 20}, {"tiles", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPParticleBatch* batch = manager->FindTemplate(c.name);
        ASSERT_NE(batch, nullptr);
        ASSERT_TRUE(batch->GetMaterial());
        EXPECT_EQ(batch->GetMaterial()->GetLayerId(), c.layer);
    }
    // Same layer, effect and texture: one material.
    EXPECT_EQ(manager->FindTemplate("iskra2")->GetMaterial(), manager->FindTemplate("pil3")->GetMaterial());

    Look(D3DXVECTOR3(0, -10, 0), D3DXVECTOR3(0, 0, 0));
    auto emit = [&](const char* name, D3DXVECTOR3 position, float size, float lifetime) {
        ParticleDesc request;
        request.name = name;
        request.position = position;
        request.size = size;
        request.lifetime = lifetime;
        return request;
    };
    // Frame 5 of the 4 x 2 frame atlas (lifetime 2, age 1.3), upper left.
    manager->EmitParticle(emit("frames", {4.5f, 0, 3}, 0.8f, 2));
    // Frame 7, the brightest, turned by an eighth: a diamond, upper right.
    ParticleDesc rolled = emit("frames", {-4.5f, 0, 3}, 1, 8);
    rolled.roll = 0.7853982f;
    manager->EmitParticle(rolled);
    // A keyed ramp: dust at four ages in a row.
    const float xs[] = {4.5f, 1.5f, -1.5f, -4.5f};
    for (float x : xs)
        manager->EmitParticle(emit("pil_", {x, 0, -1}, 1, 1));
    // A spark streaking to the right of the picture.
    ParticleDesc streak = emit("iskra", {0, 0, -4}, 0.2f, 10);
    streak.streak = true;
    streak.velocity = D3DXVECTOR3(-2, 0, 0);
    manager->EmitParticle(streak);

    Frame(0.1f, [&] {
        auto& frames = manager->FindTemplate("frames")->Particles();
        frames[0].age = 1.3f;
        frames[1].age = 7.5f;
        auto& dust = manager->FindTemplate("pil_")->Particles();
        for (std::size_t i = 0; i < dust.size(); ++i)
            dust[i].age = 0.25f * float(i);
    });
    const auto image = Screenshot("particles.png");

    // The frame shown: brightness 31 + 32 x frame, added over black.
    EXPECT_NEAR(Grey(At(image, {4.5f, 0, 3})), 31 + 32 * 5, 12);
    // The diamond reaches past the unturned square's side but not into its
    // corner.
    EXPECT_GT(Grey(At(image, {-4.5f, 0, 3})), 230);
    EXPECT_GT(Grey(At(image, {-4.5f - 1.25f, 0, 3})), 230);
    EXPECT_LT(Grey(At(image, {-4.5f - 0.85f, 0, 3 + 0.85f})), 20);
    // The ramp darkens with age.
    int previous = 256;
    for (float x : xs) {
        const int grey = Grey(At(image, {x, 0, -1}));
        EXPECT_LT(grey, previous - 10) << x;
        previous = grey;
    }
    EXPECT_GT(Grey(At(image, {4.5f, 0, -1})), 60);
    // The streak: 0.2 x 2 x 5 = 2 units ahead of the spark at x = -0.2, lit
    // along its middle, dark just above and below.
    const std::uint32_t middle = At(image, {-1.2f, 0, -4});
    EXPECT_GT((middle >> 8) & 0xFF, 100u); // yellow
    EXPECT_LT(Grey(At(image, {-1.2f, 0, -4.6f})), 20);
    EXPECT_LT(Grey(At(image, {-1.2f, 0, -3.4f})), 20);
    EXPECT_LT(Grey(At(image, {1.0f, 0, -4})), 20); // nothing behind it
}

TEST_F(ParticleRender, SpotsLieTurnedOnTheGround)
{
    Look(D3DXVECTOR3(0, -6, 8), D3DXVECTOR3(0, 0, 0));
    ground = new CPRenderObject(nullptr);
    auto vertex = [](float x, float y) {
        SPVertex v{};
        v.x = x, v.y = y;
        v.diffuse = 0xFF4060A0;
        return v;
    };
    ground->Vertices() = {vertex(-8, -8), vertex(8, -8), vertex(-8, 8), vertex(8, 8)};
    ground->WorldVertices() = ground->Vertices();
    ground->Indices() = {0, 1, 2, 2, 1, 3};
    ground->SetMaterial(m_materials->GetMaterial(16, "ground.fx", {}));

    const float s = 1.5f;
    ParticleDesc request;
    request.name = "tiles";
    request.size = s;
    request.lifetime = 100;
    request.position = D3DXVECTOR3(2, 0, 0);
    manager->EmitParticle(request);
    request.position = D3DXVECTOR3(-2, 0, 0);
    request.velocity = D3DXVECTOR3(0, 0, 1.5707964f);
    manager->EmitParticle(request);
    request.name = "scorch";
    request.velocity = D3DXVECTOR3();
    request.position = D3DXVECTOR3(0, 3, 0);
    manager->EmitParticle(request);
    Frame(0.1f);
    const auto image = Screenshot("spots.png");

    // One point of each tiled spot, at local (-0.4 s, -0.7 s) unturned: the
    // second column of the top row; turned a quarter about z, the same world
    // offset falls in the first column of the bottom row.
    EXPECT_NEAR(Grey(At(image, {2 - 0.4f * s, -0.7f * s, 0})), 63, 12);
    EXPECT_NEAR(Grey(At(image, {-2 - 0.4f * s, -0.7f * s, 0})), 159, 12);
    EXPECT_NEAR(Grey(At(image, {2 + 0.6f * s, -0.5f * s, 0})), 127, 12);
    // The scorch darkens the ground; the bare ground keeps its colour.
    EXPECT_LT(Grey(At(image, {0, 3, 0})), 0x40 / 2);
    EXPECT_TRUE(kvtest::ColorNear(At(image, {0, -1.5f, 0}), 0xFF4060A0, 8));
}

} // namespace
