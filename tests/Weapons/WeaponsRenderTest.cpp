// Shots drawn by the renderer on the software device: tracers, a gauss beam,
// the bolt, the super flash, the plasma charge and bolt, explosions and the
// demo game's model shots. Pictures: <build>/tests/screenshots/
// weapons_*.png.
#include "Core/PGlobalTimer.h"
#include "Particles/PParticlesManager.h"
#include "Render/MainCamera.h"
#include "Render/PAnimatedObject.h"
#include "Render/PAnimationManager.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/PMaterial.h"
#include "Render/PSprite.h"
#include "Render/RendererFixture.h"
#include "Weapons/PShotBolt.h"
#include "Weapons/PShotGExplosion.h"
#include "Weapons/PShotGauss.h"
#include "Weapons/PShotPlazma.h"
#include "Weapons/PShotSExplosion.h"
#include "Weapons/PShotSPlazma.h"
#include "Weapons/PShotSuper.h"
#include "Weapons/PShotTrasser.h"
#include "Weapons/PWeaponsSystem.h"
#include "WeaponsTestSupport.h"
#include "World/PRenderObjectLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

using weaponstest::TestLevel;
using weaponstest::RigidWorld;

int Brightness(std::uint32_t p)
{
    return std::max({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)});
}

class WeaponsRender : public kvtest::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // Wider streaks than the game's, so that they cover whole pixels.
        std::ofstream(m_dir->Path() / "Data" / "weapons.dat", std::ios::app)
            << "wide trasser player;100;5;0.3;tracer.tga;light_nofog.fx;103;none;0;none\n"
            << "wide_beam gauss player;100;40;0.4;gauss.tga;light_nofog.fx;103;none;none\n"
            // One big sprite at the centre over an atlas of four plain
            // cells: red, green, blue, white.
            << "cells plazma 2.5;0;1;83;checker.tga;particle_light.fx;1.0;2;2;0.5;none;none\n"
            << "lamp s_plazma player;10;0;0.3;plasma_bolt.tga;light_nofog.fx;103;1;1;1;6;0.3;none;none\n"
            << "lit s_explosion explosion.tga;-;-;0;0;0;4;4;16;4;1;3.5;0;1,1,1;smoke;0;fire;0;cloud;none\n"
            // Larger sparks and droplets than the game's, to cover pixels.
            << "bigsparks sparks iskra;40;0.3;4;40;0;1.0;none\n"
            << "bigblood blood blood;-;10;0.3;0.5;60\n";
        std::filesystem::copy_file(kvtest::DataDir() / "render" / "Data" / "Textures" / "checker.tga",
                                   m_dir->Path() / "Data" / "Textures" / "checker.tga");
        // Ground lit by the device's lights alone: no ambient, vertex colour
        // as the material.
        std::ofstream(m_dir->Path() / "Data" / "Effects" / "lit_ground.fx")
            << "technique Lit { pass P0 { Lighting = true; Ambient = 0; DiffuseMaterialSource = Color1;\n"
               "AmbientMaterialSource = Color1; ColorOp[0] = SelectArg1; ColorArg1[0] = Diffuse;\n"
               "AlphaOp[0] = SelectArg1; AlphaArg1[0] = Diffuse; AlphaBlendEnable = false; ZEnable = true;\n"
               "ZWriteEnable = true; CullMode = None; FogEnable = false; } }\n";
        ASSERT_TRUE(StartRenderer());
        weapons = std::make_unique<CPWeaponsSystem>();
        ASSERT_TRUE(weapons->Start());
        IPWeaponsLevel::SetInstance(&level);
        Look(D3DXVECTOR3(0, -10, 0), D3DXVECTOR3(0, 0, 0));
    }

    void TearDown() override
    {
        particles = nullptr;
        weapons.reset();
        IPWeaponsLevel::SetInstance(nullptr);
        MainCamera = nullptr;
        camera = nullptr;
        RendererFixture::TearDown();
    }

    void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        camera = kvtest::LookAt(eye, target);
        level.eye = eye;
    }

    std::pair<int, int> Pixel(const D3DXVECTOR3& point) const
    {
        const D3DXVECTOR3 p = camera->ProjectToScreen(point);
        return {int(std::lround(p.x)), int(std::lround(p.y))};
    }
    int BrightnessAt(const std::vector<std::uint32_t>& image, const D3DXVECTOR3& point) const
    {
        const auto [x, y] = Pixel(point);
        return Brightness(At(image, x, y));
    }

    // The weapons' frame, the particles' when a test runs them, and then the
    // renderer's.
    void Frame(float dt, CPShot* extra = nullptr)
    {
        g_fDeltaTime = dt;
        g_dTotalTime += dt;
        ++g_nFrameNumber;
        weapons->Update();
        if (particles) particles->Update();
        if (extra) m_render->GetMainRenderBlock()->AddObjectTree(extra);
        m_render->Update();
    }

    // A flat ground at z = 0 from -half to half, cut into unit cells so that
    // the per-vertex lighting shows point lights.
    SmartPtr<CPGameObject> MakeGround(int half)
    {
        SmartPtr<CPGameObject> ground = new CPGameObject("ground");
        SmartPtr<CPRenderObject> mesh = new CPRenderObject(ground.Get());
        ground->SetRenderObject(mesh);
        mesh->SetMaterial(GetMaterialManager()->GetMaterial(16, "lit_ground.fx", {}));
        const int side = 2 * half + 1;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                SPVertex v{};
                v.x = float(x - half);
                v.y = float(y - half);
                v.nz = 1.0f;
                v.diffuse = 0xFFFFFFFF;
                mesh->Vertices().push_back(v);
                mesh->WorldVertices().push_back(v);
            }
        for (int y = 0; y + 1 < side; ++y)
            for (int x = 0; x + 1 < side; ++x) {
                const SPIndex a = SPIndex(y * side + x), b = SPIndex(a + 1), c = SPIndex(a + side),
                              d = SPIndex(c + 1);
                for (SPIndex i : {a, b, d, a, d, c})
                    mesh->Indices().push_back(i);
            }
        ground->UpdateTransform();
        return ground;
    }

    // The weapons' frame, the ground and the renderer's. The frame's lights
    // go to the device as the sky does it in the game.
    void FrameOver(CPGameObject& ground, float dt)
    {
        g_fDeltaTime = dt;
        g_dTotalTime += dt;
        ++g_nFrameNumber;
        weapons->Update();
        m_render->GetMainRenderBlock()->AddObjectTree(&ground);
        m_render->ApplyLights();
        m_render->Update();
    }

    // The brightest pixel within r pixels of the point's picture.
    int BrightestNear(const std::vector<std::uint32_t>& image, const D3DXVECTOR3& point, int r) const
    {
        const auto [cx, cy] = Pixel(point);
        int best = 0;
        for (int y = std::max(0, cy - r); y <= std::min(kHeight - 1, cy + r); ++y)
            for (int x = std::max(0, cx - r); x <= std::min(kWidth - 1, cx + r); ++x)
                best = std::max(best, Brightness(At(image, x, y)));
        return best;
    }

    TestLevel level;
    std::unique_ptr<CPWeaponsSystem> weapons;
    SmartPtr<CPParticlesManager> particles;
    SmartPtr<CPPerspectiveCamera> camera;
};

std::uint32_t Channels(std::uint32_t p)
{
    return p & 0xFFFFFF;
}

TEST_F(WeaponsRender, TracersLightTheirSegmentAndNothingPastTheHead)
{
    // Three streaks in the picture plane: rightwards, up and to the left,
    // down and to the left.
    const D3DXVECTOR3 starts[] = {{-6, 0, 3}, {4, 0, -4}, {2, 0, 4}};
    D3DXVECTOR3 directions[] = {{1, 0, 0}, {-1, 0, 1}, {-1, 0, -1.5f}};
    for (int i = 0; i < 3; ++i) {
        D3DXVec3Normalize(&directions[i], &directions[i]);
        weapons->Spawn("wide", starts[i], directions[i], -1, nullptr, nullptr);
    }
    Frame(0.05f); // head 5 units out, tail 1 unit forward of 5 behind
    const auto image = Screenshot("weapons_tracers.png");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* tracer = dynamic_cast<CPShotTrasser*>(weapons->GetActive()[std::size_t(i)].Get());
        const D3DXVECTOR3 head = tracer->GetHead(), tail = tracer->GetTail();
        EXPECT_GT(BrightnessAt(image, tail + 0.6f * (head - tail)), 60);
        EXPECT_GT(BrightnessAt(image, tail + 0.9f * (head - tail)), 60);
        EXPECT_LT(BrightnessAt(image, head + 0.8f * directions[i]), 10);
    }
    EXPECT_LT(Brightness(At(image, 80, 60)), 10); // the middle stays dark
}

TEST_F(WeaponsRender, GaussBeamFliesAndFades)
{
    weapons->Spawn("wide_beam", D3DXVECTOR3(-6, 0, 0), D3DXVECTOR3(1, 0, 0), -1, nullptr, nullptr);
    Frame(0.1f); // the front at x = 4
    auto flying = Screenshot("weapons_gauss_flying.png");
    EXPECT_GT(BrightnessAt(flying, D3DXVECTOR3(3, 0, 0)), 60);
    EXPECT_LT(BrightnessAt(flying, D3DXVECTOR3(5, 0, 0)), 10);
    auto* beam = dynamic_cast<CPShotGauss*>(weapons->GetActive()[0].Get());
    while (beam->GetState() == CPShotGauss::FLYING)
        Frame(0.5f);
    // Looking back along the beam from beside its end.
    Look(beam->GetFront() + D3DXVECTOR3(-6, -10, 0), beam->GetFront() + D3DXVECTOR3(-6, 0, 0));
    for (int i = 0; i < 500 && beam->GetTailDistance() < beam->GetFrontDistance() - 8; ++i)
        Frame(0.5f);
    Frame(0.01f);
    auto fading = Screenshot("weapons_gauss_fading.png");
    EXPECT_GT(BrightnessAt(fading, beam->GetFront() + D3DXVECTOR3(-2, 0, 0)), 20);
    EXPECT_LT(BrightnessAt(fading, beam->GetTail() + D3DXVECTOR3(-1.5f, 0, 0)), 10);
}

TEST_F(WeaponsRender, TheBoltDrawsItsArc)
{
    SmartPtr<CPShotBolt> bolt = new CPShotBolt("bolt");
    bolt->Setup({"player", "10", "0", "0.5", "razlom.dds", "light_nofog.fx", "103", "none", "0", "none"});
    bolt->Launch(D3DXVECTOR3(-5, 0, 0), D3DXVECTOR3(1, 0, 0), -1, nullptr, nullptr);
    SmartPtr<CPGameObject> hit;
    g_fDeltaTime = 0.1f;
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(bolt->Step(hit), CPShotBolt::RUNNING);
    Frame(0.0f, bolt.Get());
    const auto image = Screenshot("weapons_bolt.png");
    int lit = 0;
    const auto [x0, y0] = Pixel(D3DXVECTOR3(-4.5f, 0, 0));
    const auto [x1, y1] = Pixel(D3DXVECTOR3(2.5f, 0, 0));
    for (int x = x0; x <= x1; ++x)
        for (int y = y0 - 4; y <= y0 + 4; ++y)
            if (Brightness(At(image, x, y)) > 60) {
                ++lit;
                break;
            }
    EXPECT_GT(lit, (x1 - x0) * 3 / 4); // lit along its whole run
    EXPECT_LT(BrightnessAt(image, D3DXVECTOR3(4, 0, 0)), 10);
}

TEST_F(WeaponsRender, SuperFlashLaunchHoldAndFadeOut)
{
    weapons->Spawn("wide", D3DXVECTOR3(-3, 0, 0), D3DXVECTOR3(1, 0, 0), -1, nullptr, nullptr);
    Frame(0.01f);
    const auto before = ReadBackBuffer();

    weapons->Spawn("super", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), -1, nullptr, nullptr);
    Frame(0.0f); // black: the scene as it was
    const auto launch = Screenshot("weapons_super_launch.png");
    for (int y = 0; y < kHeight; y += 7)
        for (int x = 0; x < kWidth; x += 7)
            ASSERT_EQ(Brightness(At(launch, x, y)), Brightness(At(before, x, y))) << x << "," << y;

    for (int i = 0; i < 15; ++i)
        Frame(0.02f);
    const auto hold = Screenshot("weapons_super_hold.png");
    for (int y = 0; y < kHeight; y += 7)
        for (int x = 0; x < kWidth; x += 7)
            ASSERT_GE(Brightness(At(hold, x, y)), 250) << x << "," << y;

    for (int i = 0; i < 60; ++i)
        Frame(0.02f);
    const auto fade = Screenshot("weapons_super_fadeout.png");
    const int grey = Brightness(At(fade, 5, 5));
    EXPECT_GT(grey, 60);
    EXPECT_LT(grey, 200);
}

TEST_F(WeaponsRender, ThePlasmaChargeShowsItsAtlasCellsGrowingOpaque)
{
    Look(D3DXVECTOR3(0, -5, 0), D3DXVECTOR3(0, 0, 0));
    SmartPtr<CPGameObject> anchor = new CPGameObject("car");
    anchor->UpdateTransform();
    weapons->Spawn("cells", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), -1, anchor, nullptr);
    auto* charge = dynamic_cast<CPShotPlazma*>(weapons->GetActive()[0].Get());
    ASSERT_TRUE(charge);
    // Every half second a further cell, and more opaque: green, blue, then
    // red again once the four have passed.
    struct Moment {
        int update;
        const char* picture;
        std::uint32_t dominant; // the channel that shows
    } moments[] = {{2, "weapons_plasma_charge_1.png", 0x00FF00},
                   {3, "weapons_plasma_charge_2.png", 0x0000FF},
                   {5, "weapons_plasma_charge_3.png", 0xFF0000}};
    int update = 0;
    int previous = 0;
    for (const Moment& m : moments) {
        while (update < m.update) {
            Frame(0.5f);
            ++update;
        }
        SCOPED_TRACE(m.picture);
        ASSERT_EQ(weapons->GetActive().size(), 1u);
        const auto image = Screenshot(m.picture);
        const std::uint32_t centre = Channels(At(image, 80, 60));
        for (std::uint32_t channel : {0xFF0000u, 0x00FF00u, 0x0000FFu}) {
            if (channel == m.dominant) {
                EXPECT_GT(centre & channel, 0u) << std::hex << centre;
            } else {
                EXPECT_EQ(centre & channel, 0u) << std::hex << centre;
            }
        }
        const int level = Brightness(centre);
        EXPECT_GT(level, previous);
        previous = level;
    }
    EXPECT_EQ(charge->GetCurrentFrame(), 0);
}

TEST_F(WeaponsRender, APlasmaBoltLightsTheGroundBelowIt)
{
    SmartPtr<CPGameObject> ground = MakeGround(12);
    Look(D3DXVECTOR3(0, -14, 10), D3DXVECTOR3(0, 0, 0));
    FrameOver(*ground, 0.01f);
    const auto dark = Screenshot("weapons_plasma_ground_dark.png");
    weapons->Spawn("lamp", D3DXVECTOR3(-5, 0, 1), D3DXVECTOR3(1, 0, 0), -1, nullptr, nullptr);
    FrameOver(*ground, 0.1f); // the bolt at (-4, 0, 1)
    const auto lit = Screenshot("weapons_plasma_bolt_light.png");
    EXPECT_LT(Brightness(At(dark, 80, 60)), 10);
    EXPECT_GT(BrightnessAt(lit, D3DXVECTOR3(-4, 0, 0)), 100);
    EXPECT_LT(BrightnessAt(lit, D3DXVECTOR3(6, 0, 0)), 10); // beyond the light's range
    EXPECT_GT(BrightnessAt(lit, D3DXVECTOR3(-4, 0, 1)), BrightnessAt(dark, D3DXVECTOR3(-4, 0, 1)));
    for (int i = 0; i < 5; ++i)
        FrameOver(*ground, 0.1f); // on to (1, 0, 1): the light goes with it
    const auto later = Screenshot("weapons_plasma_bolt_light_later.png");
    EXPECT_GT(BrightnessAt(later, D3DXVECTOR3(1, 2, 0)), 60);
    EXPECT_LT(BrightnessAt(later, D3DXVECTOR3(-6, 2, 0)), BrightnessAt(lit, D3DXVECTOR3(-6, 2, 0)));
}

TEST_F(WeaponsRender, AnExplosionAnimatesAndLightsTheGroundForItsFirstTenths)
{
    SmartPtr<CPGameObject> ground = MakeGround(20);
    Look(D3DXVECTOR3(0, -30, 20), D3DXVECTOR3(0, 0, 0));
    weapons->Spawn("lit", D3DXVECTOR3(0, 0, 3), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    auto* boom = dynamic_cast<CPShotSExplosion*>(weapons->GetActive()[0].Get());
    ASSERT_TRUE(boom);
    const D3DXVECTOR3 groundPoint(8, 0, 0);
    std::vector<int> lightLevels;
    std::vector<int> fireLevels;
    for (int frame = 0; frame < 16; ++frame) {
        FrameOver(*ground, 1.0f / 16.0f);
        ASSERT_EQ(weapons->GetActive().size(), 1u) << frame;
        std::vector<std::uint32_t> image;
        if (frame == 0 || frame == 4 || frame == 9 || frame == 15) {
            image = Screenshot("weapons_explosion_" + std::to_string(frame) + ".png");
        } else {
            image = ReadBackBuffer();
        }
        lightLevels.push_back(BrightnessAt(image, groundPoint));
        fireLevels.push_back(BrightestNear(image, D3DXVECTOR3(0, 0, 3), 3));
    }
    // Lit while the light lasts (ages 0 to 0.375), dark afterwards.
    for (int frame = 0; frame < 16; ++frame) {
        SCOPED_TRACE(frame);
        if (frame < 6) {
            EXPECT_GT(lightLevels[std::size_t(frame)], 15);
            if (frame > 0) {
                EXPECT_LE(lightLevels[std::size_t(frame)], lightLevels[std::size_t(frame - 1)]);
            }
        } else if (frame > 6) {
            EXPECT_LT(lightLevels[std::size_t(frame)], 10);
        }
    }
    EXPECT_GT(lightLevels[0], 80);
    // The fireball swells and fades through the atlas: bright early, faint
    // in the last cells.
    EXPECT_GT(fireLevels[1], 100);
    EXPECT_LT(fireLevels[15], fireLevels[1]);
    FrameOver(*ground, 1.0f / 16.0f);
    EXPECT_TRUE(weapons->GetActive().empty());
}

// A plasma row's layer is an offset from the sprites' base layer; at the ends
// of the integer range the sum holds there instead of overflowing.
TEST_F(WeaponsRender, APlasmaLayerAtTheIntegerLimitsSaturates)
{
    const std::pair<const char*, int> cases[] = {
        {"2147483647", std::numeric_limits<int>::max()},
        {"99999999999", std::numeric_limits<int>::max()},
        {"-2147483648", std::numeric_limits<int>::min() + 20},
        {"83", 103},
    };
    for (const auto& [offset, layer] : cases) {
        SCOPED_TRACE(offset);
        SmartPtr<CPShot> charge = weapons->CreatePrototype(
            "deep", "plazma", std::string("1;0.5;1;") + offset + ";plasma.tga;particle_light.fx;0.25;1;1;0.1;none;none");
        ASSERT_NE(charge, nullptr);
        ASSERT_EQ(charge->GetChildren().size(), 1u);
        CPSprite* sprite = charge->GetChildren()[0]->GetSprite();
        ASSERT_NE(sprite, nullptr);
        ASSERT_NE(sprite->GetMaterial(), nullptr);
        EXPECT_EQ(sprite->GetMaterial()->GetLayerId(), layer);
    }
}

TEST_F(WeaponsRender, AFrameKeepsThirtyExplosionLightsAtMost)
{
    for (int i = 0; i < 31; ++i)
        weapons->Spawn("lit", D3DXVECTOR3(float(i), 0, 3), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    g_fDeltaTime = 0.01f;
    weapons->Update();
    EXPECT_EQ(m_render->GetLightQueue().GetCount(), 30);
    EXPECT_EQ(weapons->GetActive().size(), 31u); // the 31st burns on unlit
    m_render->ApplyLights();
    m_render->Update();
}

TEST_F(WeaponsRender, WithTheParticleManagerSparksAndASprayShow)
{
    particles = new CPParticlesManager();
    ASSERT_TRUE(particles->Start());
    Look(D3DXVECTOR3(0, -12, 3), D3DXVECTOR3(0, 0, 0));
    Frame(0.01f);
    const auto before = ReadBackBuffer();
    weapons->Spawn("bigsparks", D3DXVECTOR3(-3, 0, 0), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    weapons->Spawn("bigblood", D3DXVECTOR3(3, 0, 0), D3DXVECTOR3(0, -1, 0), -1, nullptr, nullptr);
    Frame(0.05f);
    const auto image = Screenshot("weapons_sparks_and_spray.png");
    EXPECT_TRUE(weapons->GetActive().empty()); // both end at their first update
    auto litNear = [&](const D3DXVECTOR3& point, int r) {
        const auto [cx, cy] = Pixel(point);
        int lit = 0;
        for (int y = std::max(0, cy - r); y <= std::min(kHeight - 1, cy + r); ++y)
            for (int x = std::max(0, cx - r); x <= std::min(kWidth - 1, cx + r); ++x)
                lit += Brightness(At(image, x, y)) > Brightness(At(before, x, y)) + 40 ? 1 : 0;
        return lit;
    };
    // The sparks rise above their point, the droplets trail out towards the
    // camera from theirs; the middle between them stays as it was.
    EXPECT_GT(litNear(D3DXVECTOR3(-3, 0, 0.25f), 12), 10);
    EXPECT_GT(litNear(D3DXVECTOR3(3, -1.5f, 0), 14), 10);
    EXPECT_EQ(litNear(D3DXVECTOR3(0, 0, -2), 3), 0);
    particles->ClearAll();
}

// The demo's rocket blast, 15 units ahead before a wall of road grey: its
// six flames and the fireball add up to fire, not to a white patch that
// hides the picture. Drawn every tenth of a second for the flames' first two
// seconds, once the blast's flash (which fades out over its first 0.4 s) is
// over.
TEST_F(WeaponsRender, ADemoBlastFifteenUnitsAheadShowsFireAndLeavesThePictureReadable)
{
    particles = new CPParticlesManager();
    ASSERT_TRUE(particles->Start());
    m_dir->Write("Data/Effects/grey.fx", kvtest::kVertexColourEffect);
    SmartPtr<CPGameObject> road = new CPGameObject("road");
    SmartPtr<CPRenderObject> mesh = new CPRenderObject(road.Get());
    road->SetRenderObject(mesh);
    mesh->SetMaterial(GetMaterialManager()->GetMaterial(16, "grey.fx", {}));
    // An upright wall of road grey behind the blast fills the picture.
    for (const auto& [x, z] : {std::pair(-40.0f, -30.0f), {40, -30}, {-40, 40}, {40, 40}}) {
        SPVertex v{};
        v.x = x, v.y = 10, v.z = z;
        v.diffuse = 0xFF707070;
        mesh->Vertices().push_back(v);
    }
    mesh->WorldVertices() = mesh->Vertices();
    mesh->Indices() = {0, 1, 2, 2, 1, 3};
    road->UpdateTransform();

    Look(D3DXVECTOR3(0, -15, 2), D3DXVECTOR3(0, 0, 2));
    weapons->Spawn("rocket_exp2", D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    ASSERT_EQ(particles->FindTemplate("blast_fire")->GetParticles().size(), 6u);
    int mostWhite = 0, mostFire = 0;
    for (int frame = 1; frame <= 60; ++frame) {
        g_fDeltaTime = 1.0f / 30.0f;
        g_dTotalTime += g_fDeltaTime;
        ++g_nFrameNumber;
        weapons->Update();
        particles->Update();
        m_render->GetMainRenderBlock()->AddObjectTree(road.Get());
        m_render->Update();
        if (frame % 3 || frame < 12) continue;
        const auto image = frame == 15 || frame == 45 ? Screenshot("weapons_demo_blast_" + std::to_string(frame) + ".png")
                                                      : ReadBackBuffer();
        int white = 0, fire = 0;
        for (std::uint32_t p : image) {
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            white += std::min({r, g, b}) >= 235 ? 1 : 0;
            fire += r >= 180 && r >= g + 40 && g >= b ? 1 : 0;
        }
        mostWhite = std::max(mostWhite, white);
        mostFire = std::max(mostFire, fire);
    }
    // White (the fireball's core): no more than 3 % of the picture; fire: 2 % or
    // more at its height (a fireball some 5 units across, 15 units off).
    EXPECT_LE(mostWhite, kWidth * kHeight * 3 / 100);
    EXPECT_GE(mostFire, kWidth * kHeight * 2 / 100);
    particles->ClearAll();
}

// The demo game's rows with their models: a loader is there before the
// weapons file is read.
class ModelShotsRender : public WeaponsRender {
protected:
    // The demo's shot models take the level's light: full ambient here, so
    // that they show their own colours.
    void SetUp() override
    {
        WeaponsRender::SetUp();
        if (m_render) m_render->SetAmbientColor(0xFFFFFFFF, 1.0f, 1.0f, 1.0f);
    }
    void TearDown() override
    {
        particles = nullptr;
        weapons.reset();
        m_loader.reset();
        m_animations.reset();
        WeaponsRender::TearDown();
    }

    // Pixels within r of the point's picture that differ from the picture
    // before by more than 30 in some channel.
    int ChangedNear(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after,
                    const D3DXVECTOR3& point, int r) const
    {
        const auto [cx, cy] = Pixel(point);
        int changed = 0;
        for (int y = std::max(0, cy - r); y <= std::min(kHeight - 1, cy + r); ++y)
            for (int x = std::max(0, cx - r); x <= std::min(kWidth - 1, cx + r); ++x)
                changed += std::abs(Brightness(At(after, x, y)) - Brightness(At(before, x, y))) > 30 ? 1 : 0;
        return changed;
    }

    // The screen rectangle that holds the world box's eight corners, grown
    // by a pixel for rounding.
    struct Rect {
        int left, top, right, bottom;
        bool Holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    };
    Rect ScreenRect(const CPAxisBox& box) const
    {
        Rect rect{kWidth, kHeight, -1, -1};
        for (int i = 0; i < 8; ++i) {
            const D3DXVECTOR3 corner(i & 1 ? box.maximum.x : box.minimum.x, i & 2 ? box.maximum.y : box.minimum.y,
                                     i & 4 ? box.maximum.z : box.minimum.z);
            const D3DXVECTOR3 p = camera->ProjectToScreen(corner);
            rect.left = std::min(rect.left, int(std::floor(p.x)) - 1);
            rect.top = std::min(rect.top, int(std::floor(p.y)) - 1);
            rect.right = std::max(rect.right, int(std::ceil(p.x)) + 1);
            rect.bottom = std::max(rect.bottom, int(std::ceil(p.y)) + 1);
        }
        return rect;
    }

    static CPAxisBox Around(const D3DXVECTOR3& centre, float half)
    {
        CPAxisBox box;
        box.minimum = centre - D3DXVECTOR3(half, half, half);
        box.maximum = centre + D3DXVECTOR3(half, half, half);
        return box;
    }

    // Pixels that differ by more than 30 between the pictures, inside and
    // outside the rectangle.
    std::pair<int, int> ChangedInAndOut(const std::vector<std::uint32_t>& before,
                                        const std::vector<std::uint32_t>& after, const Rect& rect) const
    {
        std::pair<int, int> counts{0, 0};
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (std::abs(Brightness(At(after, x, y)) - Brightness(At(before, x, y))) > 30)
                    ++(rect.Holds(x, y) ? counts.first : counts.second);
        return counts;
    }

    // The shot drawn again at the same moment, without the weapons' update.
    std::vector<std::uint32_t> Redraw(CPGameObject& shot)
    {
        m_render->GetMainRenderBlock()->AddObjectTree(&shot);
        m_render->Update();
        return ReadBackBuffer();
    }

    std::unique_ptr<CPAnimationManager> m_animations = std::make_unique<CPAnimationManager>();
    std::unique_ptr<CPRenderObjectLoader> m_loader = std::make_unique<CPRenderObjectLoader>();
};

TEST_F(ModelShotsRender, ARocketACraterAndABonusAreDrawnWhereTheyAre)
{
    Look(D3DXVECTOR3(0, -8, 3), D3DXVECTOR3(0, 0, 0.5f));
    Frame(0.02f);
    const auto empty = ReadBackBuffer();
    struct Case {
        const char* row;
        D3DXVECTOR3 at;
        D3DXVECTOR3 direction;
        const char* picture;
        D3DXVECTOR3 shown; // a point of the model, from its position
    } cases[] = {
        {"rocket1", D3DXVECTOR3(-2, 0, 1), D3DXVECTOR3(1, 0, 0.5f), "weapons_rocket_flight.png", {0, 0, 0}},
        // Seen from above: the disc's lighter rim.
        {"crater", D3DXVECTOR3(1.5f, 0, 0), D3DXVECTOR3(0, 0, 1), "weapons_crater.png", {1.0f, 0, 0}},
        {"bonus_money", D3DXVECTOR3(-1.5f, 0, 0.4f), D3DXVECTOR3(0, 0, 1), "weapons_bonus.png", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        weapons->ClearActive();
        weapons->Spawn(c.row, c.at, c.direction, -1, nullptr, nullptr);
        CPShot* shot = nullptr;
        for (const auto& active : weapons->GetActive())
            if (active->GetPrototypeName() == c.row) shot = active.Get(); // a bonus comes with its sparks
        ASSERT_NE(shot, nullptr);
        ASSERT_TRUE(shot->GetMesh() || shot->GetAnimatedObject());
        Frame(0.02f);
        const auto image = Screenshot(c.picture);
        const D3DXVECTOR3 at = shot->GetPosition();
        EXPECT_GT(ChangedNear(empty, image, at + c.shown, 2), 3);
        // Far from it the picture is as it was.
        EXPECT_EQ(ChangedNear(empty, image, at + D3DXVECTOR3(at.x < 0 ? 3.5f : -3.5f, 0, 1.5f), 3), 0);
    }
    weapons->ClearActive();
}

TEST_F(ModelShotsRender, TheEmpLightsTheGroundAroundIt)
{
    SmartPtr<CPGameObject> ground = MakeGround(12);
    Look(D3DXVECTOR3(0, -14, 10), D3DXVECTOR3(0, 0, 0));
    FrameOver(*ground, 0.02f);
    const auto dark = ReadBackBuffer();
    weapons->Spawn("emp1", D3DXVECTOR3(-3, 0, 1), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    ASSERT_EQ(weapons->GetActive().size(), 1u);
    EXPECT_NE(weapons->GetActive()[0]->GetAnimatedObject(), nullptr);
    FrameOver(*ground, 0.02f);
    const auto lit = Screenshot("weapons_emp_light.png");
    EXPECT_GT(BrightnessAt(lit, D3DXVECTOR3(-3, 2, 0)), BrightnessAt(dark, D3DXVECTOR3(-3, 2, 0)) + 40);
    // Brightest below it, fading with distance.
    EXPECT_GT(BrightnessAt(lit, D3DXVECTOR3(-3, 2, 0)), BrightnessAt(lit, D3DXVECTOR3(9, 5, 0)) + 30);
    weapons->ClearActive();
}

TEST_F(ModelShotsRender, AThrownMineComesToRestOnTheGroundAndIsDrawnThere)
{
    RigidWorld world;
    ASSERT_TRUE(physicstest::BuildFlatGround(world.physics));
    SmartPtr<CPGameObject> ground = MakeGround(6);
    Look(D3DXVECTOR3(0, -6, 3), D3DXVECTOR3(0, 0, 0));
    FrameOver(*ground, 0.02f);
    const auto bare = ReadBackBuffer();

    const D3DXVECTOR3 thrownFrom(-1, 0, 1);
    weapons->Spawn("mine1", thrownFrom, D3DXVECTOR3(30, 0, 0), -1, nullptr, nullptr);
    ASSERT_EQ(weapons->GetActive().size(), 1u);
    CPShot* mine = weapons->GetActive()[0].Get();
    ASSERT_NE(mine->GetMesh(), nullptr);
    ASSERT_TRUE(world.physics.IsObjectActive(mine));
    for (int frame = 0; frame < 100; ++frame) { // 2 s of its 3
        physicstest::RunFrames(world.physics, 1, 0.02f);
        FrameOver(*ground, 0.02f);
    }
    ASSERT_EQ(weapons->GetActive().size(), 1u);
    const D3DXVECTOR3 rest = mine->GetPosition();
    EXPECT_NEAR(rest.z, 0.125f, 0.01f); // its 0.25 box lies on the ground
    EXPECT_GT(rest.x, thrownFrom.x + 0.5f);
    const auto image = Screenshot("weapons_mine.png");
    const auto [inside, outside] = ChangedInAndOut(bare, image, ScreenRect(mine->GetVisibleBounds()));
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(ChangedNear(bare, image, thrownFrom, 2), 0); // not where it was thrown from
    weapons->ClearActive();
}

TEST_F(ModelShotsRender, TheEmpPulseSwellsWhereItWentOff)
{
    Look(D3DXVECTOR3(0, -10, 6), D3DXVECTOR3(0, 0, 0));
    Frame(0.02f);
    const auto empty = ReadBackBuffer();
    const D3DXVECTOR3 at(-1, 0, 0);
    weapons->Spawn("emp1", at, D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    ASSERT_EQ(weapons->GetActive().size(), 1u);
    // The ring lies flat around the burst and swells to a radius of 4.
    CPAxisBox ringReach;
    ringReach.minimum = at - D3DXVECTOR3(4.2f, 4.2f, 0);
    ringReach.maximum = at + D3DXVECTOR3(4.2f, 4.2f, 0.1f);
    // The farthest point along the x axis from the burst where the picture
    // changed, in steps of a tenth.
    auto reach = [&](const std::vector<std::uint32_t>& image) {
        float farthest = 0;
        for (float r = 0; r <= 6.0f; r += 0.1f)
            for (float side : {-1.0f, 1.0f})
                if (ChangedNear(empty, image, at + D3DXVECTOR3(side * r, 0, 0.05f), 0) > 0) farthest = r;
        return farthest;
    };
    std::vector<float> reaches;
    for (int frame = 0; frame < 12; ++frame) {
        Frame(0.02f);
        const char* picture = frame == 0 ? "weapons_emp_pulse_start.png"
                              : frame == 11 ? "weapons_emp_pulse_wide.png"
                                            : nullptr;
        const auto image = picture ? Screenshot(picture) : ReadBackBuffer();
        SCOPED_TRACE(frame);
        reaches.push_back(reach(image));
        EXPECT_EQ(ChangedInAndOut(empty, image, ScreenRect(ringReach)).second, 0);
        if (frame > 0) {
            EXPECT_GE(reaches.back(), reaches[reaches.size() - 2]);
        }
    }
    EXPECT_LT(reaches.front(), 1.0f);
    EXPECT_GT(reaches.back(), 3.5f);
    weapons->ClearActive();
}

TEST_F(ModelShotsRender, AGroundExplosionDrawsEachShardWhereItIs)
{
    // The demo's shards under a faint fireball of one small sprite: the
    // demo's own fireball is white over them for its whole life.
    std::ofstream(m_dir->Path() / "Data" / "weapons.dat", std::ios::app)
        << "faint_ground g_explosion debris_a,debris_b;explosion.tga;-;-;0;0;0;4;4;16;1;1;0;0;0.15,0.1,0.05;"
           "none;0;none;0;none;none\n";
    plat::SRand(7);
    weapons = std::make_unique<CPWeaponsSystem>();
    ASSERT_TRUE(weapons->Start());
    particles = new CPParticlesManager();
    ASSERT_TRUE(particles->Start());
    Look(D3DXVECTOR3(0, -4, 2.5f), D3DXVECTOR3(0, 0, 1));
    Frame(0.02f);
    const auto empty = ReadBackBuffer();
    const D3DXVECTOR3 centre(0, 0, 1);
    weapons->Spawn("faint_ground", centre, D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    auto* blast = dynamic_cast<CPShotGExplosion*>(weapons->GetActive().at(0).Get());
    ASSERT_NE(blast, nullptr);
    ASSERT_GE(blast->GetChildren().size(), 2u);
    for (int i = 0; i < 15; ++i)
        Frame(0.02f);
    const auto image = Screenshot("weapons_ground_explosion.png");
    EXPECT_GT(ChangedNear(empty, image, centre, 4), 40); // the fireball
    // The same moment drawn again without the particles: what differs are
    // the pieces' smoke trails, reaching out beyond the fireball.
    const auto unsmoked = Redraw(*blast);
    EXPECT_GT(ChangedInAndOut(unsmoked, image, ScreenRect(Around(centre, 0.5f))).second, 30);
    // Each shard alone: the pixels it adds to the picture without either.
    std::vector<CPGameObject*> shards;
    for (int i = 0; i < 2; ++i) {
        shards.push_back(blast->GetChildren()[std::size_t(i)].Get());
        ASSERT_NE(shards.back()->GetMesh(), nullptr) << i;
        shards.back()->SetVisible(false);
    }
    const auto bare = Redraw(*blast);
    for (CPGameObject* shard : shards) {
        SCOPED_TRACE(shard->GetName());
        shard->SetVisible(true);
        const auto alone = Redraw(*blast);
        shard->SetVisible(false);
        // A plain mesh has no box of its own: its part box holds it.
        const auto [inside, outside] = ChangedInAndOut(bare, alone, ScreenRect(shard->GetCollisionBounds()));
        EXPECT_GT(inside, 10);
        EXPECT_EQ(outside, 0);
    }
    weapons->ClearActive();
    particles->ClearAll();
}

} // namespace
