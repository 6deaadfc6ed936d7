// The demo's intro video drawn through its own screen, as the game shows it:
// by the filter graph player through "video", and by the older streaming
// player ("obsolete" 1) through "video_obsolete".
#include "InterfaceFixture.h"

#include "Core/PDatorManager.h"
#include "Platform/Audio/AudioDevice.h"
#include "Platform/Video/FilterGraph.h"
#include "Render/PAVIPlayer.h"
#include "Render/PVideoPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {

// The streaming player's clock in the test: seconds since its graph ran.
std::atomic<double> g_videoNow{0.0};

struct ScreenSize {
    int width, height;
};

class IntroVideo : public kvtest::InterfaceFixture, public ::testing::WithParamInterface<ScreenSize> {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        if (HasFatalFailure()) return;
        plat::audio::SelectDeviceKind(plat::audio::DeviceKind::Loopback);
        ASSERT_TRUE(plat::audio::AcquireDevice(plat::audio::LOOPBACK_RATE));
        StartAt(GetParam().width, GetParam().height);
    }

    void TearDown() override
    {
        plat::video::CFilterGraph::SetTestClock(nullptr);
        g_nObsolete = m_obsolete;
        InterfaceFixture::TearDown();
        plat::audio::ReleaseDevice();
        plat::audio::SelectDeviceKind(plat::audio::DeviceKind::Playback);
        EXPECT_EQ(plat::video::CFilterGraph::LiveThreadCount(), 0);
    }

    // Draws the screen and finds the rows of its video window that hold a
    // long run of white: the bar.
    void Check(const std::string& screenName, const std::string& picture)
    {
        CPInterface* screen = Load(screenName);
        const CPWindow* window = screen->GetElement("video");
        ASSERT_TRUE(window);
        Frame({screen});
        const auto image = Screenshot(picture + "_" + std::to_string(GetParam().width) + "x" +
                                      std::to_string(GetParam().height) + ".png");
        const float top = window->GetY(), height = window->GetHeight();
        const int left = std::max(0, int(window->GetX())),
                  right = std::min(g_nScreenWidth, int(window->GetX() + window->GetWidth()));
        int barTop = -1, barBottom = -1, longest = 0;
        for (int y = 0; y < g_nScreenHeight; ++y) {
            int run = 0, best = 0;
            for (int x = left; x < right; ++x) {
                const std::uint32_t p = At(image, x, y);
                run = ((p >> 16) & 0xFF) > 220 && ((p >> 8) & 0xFF) > 220 && (p & 0xFF) > 220 ? run + 1 : 0;
                best = std::max(best, run);
            }
            if (best < (right - left) / 2) continue;
            if (barTop < 0) barTop = y;
            barBottom = y;
            longest = std::max(longest, best);
        }
        ASSERT_GE(barTop, 0) << "no bar";
        // The bar lies in the bottom tenth of the picture (give or take the
        // filtered edge of a row), along most of its width.
        EXPECT_GE(float(barTop), top + 0.9f * height - 2);
        EXPECT_LE(float(barBottom), top + height);
        EXPECT_GT(longest, (right - left) * 4 / 5);
    }

    const std::int32_t m_obsolete = g_nObsolete;
};

// The bar grows along the bottom of the video frame by frame; 2.9 s in it
// spans most of the width.
TEST_P(IntroVideo, TheBarOfTheIntroLiesAtTheFootOfThePicture)
{
    {
        SCOPED_TRACE("filter graph");
        g_nObsolete = 0;
        SmartPtr<CPVideoPlayer> player = new CPVideoPlayer();
        ASSERT_EQ(player->Open("intro.ogv"), S_OK);
        player->Start();
        // The graph's clock is the sound mixed so far.
        std::vector<float> mix(std::size_t(plat::audio::LOOPBACK_RATE / 60) * 2);
        for (int frame = 0; frame < 174; ++frame) {
            ASSERT_TRUE(plat::audio::RenderSamples(mix.data(), plat::audio::LOOPBACK_RATE / 60));
            plat::video::CFilterGraph::WaitAllIdle();
            player->Update();
        }
        Check("video", "intro_video");
        player->Stop();
        player = nullptr;
        IPMMObject::DeletePending();
    }
    {
        SCOPED_TRACE("multimedia streaming");
        g_nObsolete = 1;
        g_videoNow = 0.0;
        plat::video::CFilterGraph::SetTestClock([] { return g_videoNow.load(); });
        SmartPtr<CPAVIPlayer> player = new CPAVIPlayer();
        ASSERT_EQ(player->Open("intro.ogv", true), S_OK);
        player->Start();
        // The clock a frame on before each update: the frame asked for is due.
        for (int frame = 0; frame < 44; ++frame) {
            g_videoNow = g_videoNow + 1.0 / 15;
            plat::video::CFilterGraph::WaitAllIdle();
            player->Update();
        }
        Check("video_obsolete", "intro_video_obsolete");
        player->Stop();
        player = nullptr;
        IPMMObject::DeletePending();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, IntroVideo, ::testing::Values(ScreenSize{640, 480}, ScreenSize{1024, 768}, ScreenSize{1280, 1024}),
    [](const auto& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

} // namespace
