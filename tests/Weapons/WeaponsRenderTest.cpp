// Shots drawn by the renderer on the software device: tracers, a gauss beam,
// the bolt and the super flash. Pictures: <build>/tests/screenshots/
// weapons_*.png.
#include "Core/PGlobalTimer.h"
#include "Render/MainCamera.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/RendererFixture.h"
#include "Weapons/PShotBolt.h"
#include "Weapons/PShotGauss.h"
#include "Weapons/PShotSuper.h"
#include "Weapons/PShotTrasser.h"
#include "Weapons/PWeaponsSystem.h"
#include "WeaponsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

using weaponstest::TestLevel;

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
            << "wide_beam gauss player;100;40;0.4;gauss.tga;light_nofog.fx;103;none;none\n";
        ASSERT_TRUE(StartRenderer());
        m_savedDelta = g_fDeltaTime;
        weapons = std::make_unique<CPWeaponsSystem>();
        ASSERT_TRUE(weapons->Start());
        IPWeaponsLevel::SetInstance(&level);
        Look(D3DXVECTOR3(0, -10, 0), D3DXVECTOR3(0, 0, 0));
    }

    void TearDown() override
    {
        weapons.reset();
        IPWeaponsLevel::SetInstance(nullptr);
        MainCamera = nullptr;
        camera = nullptr;
        g_fDeltaTime = m_savedDelta;
        RendererFixture::TearDown();
    }

    void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        camera = new CPPerspectiveCamera();
        camera->SetEye(eye);
        camera->SetTarget(target);
        camera->SetUp(D3DXVECTOR3(0, 0, 1));
        camera->SetFieldOfView(1.0471976f);
        camera->SetPlanes(1.0f, 100.0f);
        camera->UpdateMatrices();
        MainCamera = camera.Get();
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

    // The weapons' frame and then the renderer's.
    void Frame(float dt, CPShot* extra = nullptr)
    {
        g_fDeltaTime = dt;
        ++g_nFrameNumber;
        weapons->Update();
        if (extra) m_render->GetMainRenderBlock()->AddObjectTree(extra);
        m_render->Update();
    }

    TestLevel level;
    std::unique_ptr<CPWeaponsSystem> weapons;
    SmartPtr<CPPerspectiveCamera> camera;
    float m_savedDelta = 0;
};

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

} // namespace
