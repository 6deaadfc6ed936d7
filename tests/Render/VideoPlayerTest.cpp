// The video player: a lossless clip with sound clocked by the loopback mix
// shows frame k in "video" once k's time has been mixed, with "critical" on
// and off; its end reaches the "interface" scripts once; a missing file
// leaves the texture empty; the texture cache makes and closes the player.
#include "RenderFixture.h"

#include "Core/PDatorManager.h"
#include "Core/PTaskManager.h"
#include "Platform/Audio/AudioDevice.h"
#include "Platform/Video/FilterGraph.h"
#include "Platform/Video/MediaEncoder.h"
#include "Render/PTextureCache.h"
#include "Render/PVideoPlayer.h"
#include "Render/VideoFunctions.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "Script/ScriptApi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using kvtest::RenderFixture;
using plat::video::CFilterGraph;

namespace {

constexpr int RATE = plat::audio::LOOPBACK_RATE;
constexpr int WIDTH = 37, HEIGHT = 20, FPS = 10, FRAMES = 8;

// The colour of frame k: its top half and its bottom half differ.
std::uint32_t Colour(int frame, bool top)
{
    const std::uint32_t r = std::uint32_t(frame * 30 + 10), g = top ? 200u : 40u, b = std::uint32_t(250 - frame * 25);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

const char* const kRecorder = "log = {}\n"
                              "while true do\n"
                              "  while SetNextCommand(globalObject) do\n"
                              "    table.insert(log, GetCurrentCommand(globalObject))\n"
                              "  end\n"
                              "  Update(1, \"two\")\n"
                              "end\n";

class VideoPlayer : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        if (HasFatalFailure()) return;
        cd = std::make_unique<kvtest::ScopedChdir>(dir.Path());
        plat::audio::SelectDeviceKind(plat::audio::DeviceKind::Loopback);
        ASSERT_TRUE(plat::audio::AcquireDevice(RATE));
        g_bAppActive = true;

        dir.Write("Data/Scripts/list.dat", "menu t_interface Interface\nother t_system Other\n");
        dir.Write("Data/Scripts/menu.lua", kRecorder);
        dir.Write("Data/Scripts/other.lua", kRecorder);
        scripts = std::make_unique<CPScriptManager>();
        ASSERT_TRUE(scripts->LoadList());
        ASSERT_TRUE(kernel->AddTask(scripts->GetScript("menu")));
        ASSERT_TRUE(kernel->AddTask(scripts->GetScript("other")));
        cache = std::make_unique<CPTextureCache>();

        plat::video::EncodeSpec spec;
        spec.width = WIDTH;
        spec.height = HEIGHT;
        spec.fps = FPS;
        spec.frames = FRAMES;
        spec.paint = [](int frame, std::vector<std::uint8_t>& rgb) {
            for (int y = 0; y < HEIGHT; ++y)
                for (int x = 0; x < WIDTH; ++x) {
                    const std::uint32_t c = Colour(frame, y < HEIGHT / 2);
                    std::uint8_t* p = &rgb[std::size_t(y * WIDTH + x) * 3];
                    p[0] = std::uint8_t(c >> 16), p[1] = std::uint8_t(c >> 8), p[2] = std::uint8_t(c);
                }
        };
        spec.sampleRate = 22050;
        spec.seconds = double(FRAMES) / FPS;
        spec.sound = [](int, double t) { return 0.5 * std::sin(2 * M_PI * 441 * t); };
        std::filesystem::create_directories(dir.Path() / "Data/Video");
        ASSERT_TRUE(plat::video::EncodeMedia((dir.Path() / "Data/Video/clip.mkv").string(), spec));
    }
    void TearDown() override
    {
        player = nullptr;
        cache.reset();
        IPMMObject::DeletePending();
        scripts.reset();
        kernel.reset();
        IPMMObject::DeletePending();
        plat::audio::ReleaseDevice();
        plat::audio::SelectDeviceKind(plat::audio::DeviceKind::Playback);
        g_nCritical = m_critical;
        g_nObsolete = m_obsolete;
        cd.reset();
        EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);
        RenderFixture::TearDown();
    }

    // The texel of the published "video" texture at x, y.
    std::uint32_t Texel(int x, int y)
    {
        plat::CTexture* texture = cache->GetTexture("video", true)->GetTexture();
        if (!texture) return 0;
        plat::D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), plat::D3D_OK);
        std::uint32_t texel;
        std::memcpy(&texel, static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        texture->UnlockRect(0);
        return texel;
    }

    // Mixes a 60th of a second, lets the graph catch up and runs the
    // player's frame.
    void Frame()
    {
        Frame(player.Get());
    }
    void Frame(CPVideoPlayer* player)
    {
        std::vector<float> mix(std::size_t(RATE / 60) * 2);
        ASSERT_TRUE(plat::audio::RenderSamples(mix.data(), RATE / 60));
        CFilterGraph::WaitAllIdle();
        player->Update();
    }

    std::size_t Mailbox(const char* name) { return scripts->GetScript(name)->GetMailboxSize(); }

    kvtest::TempDir dir;
    std::unique_ptr<kvtest::ScopedChdir> cd;
    std::unique_ptr<CPTaskManager> kernel = std::make_unique<CPTaskManager>();
    std::unique_ptr<CPScriptManager> scripts;
    std::unique_ptr<CPTextureCache> cache;
    SmartPtr<CPVideoPlayer> player;

private:
    const std::int32_t m_critical = g_nCritical;
    const std::int32_t m_obsolete = g_nObsolete;
};

} // namespace

TEST_F(VideoPlayer, ShowsEachFrameOnceItsTimeIsMixedAndEndsOnce)
{
    for (int critical : {0, 1}) {
        SCOPED_TRACE(critical ? "critical" : "not critical");
        g_nCritical = critical;
        player = new CPVideoPlayer();
        ASSERT_EQ(player->Open("CLIP.mkv"), S_OK);
        EXPECT_EQ(cache->GetTexture("video", true)->GetTexture(), player->GetTexture());
        EXPECT_EQ(cache->GetTexture("video", true)->GetSpecification(), "VIDEO");
        ASSERT_TRUE(kernel->AddTask(player));
        EXPECT_TRUE(player->IsPlaying());

        int frames = 0;
        for (int step = 1; step <= 60 * FRAMES / FPS + 30; ++step) {
            Frame();
            const int due = std::min(FRAMES - 1, step * FPS / 60);
            if (step % 6 == 3 && player->IsPlaying()) {
                // Row 0 of the texture is the picture's bottom line.
                ASSERT_EQ(Texel(WIDTH - 1, 0), Colour(due, false)) << step;
                ASSERT_EQ(Texel(0, HEIGHT - 1), Colour(due, true)) << step;
                ++frames;
            }
        }
        EXPECT_GE(frames, FRAMES - 1);
        EXPECT_FALSE(player->IsPlaying());
        EXPECT_EQ(Mailbox("menu"), std::size_t(critical + 1));
        EXPECT_EQ(Mailbox("other"), 0u);

        // StopVideo then takes it out of the kernel; Stop and Close repeat safely.
        player->Stop();
        player->Stop();
        player->Close();
        EXPECT_TRUE(player->IsKilled());
        EXPECT_EQ(cache->GetTexture("video", true)->GetTexture(), nullptr);
        player = nullptr;
        IPMMObject::DeletePending();
    }
}

TEST_F(VideoPlayer, AMissingFileRunsTheTaskWithAnEmptyTextureAndNoEnd)
{
    dir.Write("Data/tone.mkv", "x");
    for (const char* name : {"missing.mkv", "..\\tone.mkv"}) {
        player = new CPVideoPlayer();
        EXPECT_EQ(player->Open(name), plat::video::VFW_E_NOT_FOUND);
        EXPECT_TRUE(player->Start());
        for (int i = 0; i < 10; ++i) Frame();
        EXPECT_EQ(player->GetTexture(), nullptr);
        EXPECT_EQ(cache->GetTexture("video", true)->GetTexture(), nullptr);
        EXPECT_EQ(Mailbox("menu"), 0u);
        player->Stop();
        player = nullptr;
        IPMMObject::DeletePending();
    }
}

TEST_F(VideoPlayer, TheCacheMakesThePlayerObsoleteChoosesAndClosesItFirst)
{
    g_nObsolete = 1;
    cache->CreateVideoPlayer();
    EXPECT_FALSE(cache->GetVideoPlayer());
    g_nObsolete = 0;
    cache->CreateVideoPlayer();
    auto* made = dynamic_cast<CPVideoPlayer*>(cache->GetVideoPlayer().Get());
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->Open("clip.mkv"), S_OK);
    EXPECT_TRUE(made->Start());
    for (int i = 0; i < 3; ++i) {
        std::vector<float> mix(std::size_t(RATE / 60) * 2);
        plat::audio::RenderSamples(mix.data(), RATE / 60);
        CFilterGraph::WaitAllIdle();
    }
    cache.reset(); // closes the playing player before the entries go
    IPMMObject::DeletePending();
    EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);
}

TEST_F(VideoPlayer, ScriptsPlayAndStopTheVideo)
{
    cache->CreateVideoPlayer();
    auto* made = dynamic_cast<CPVideoPlayer*>(cache->GetVideoPlayer().Get());
    ASSERT_NE(made, nullptr);
    // The game tables carry the video functions; here they stand alone.
    SetGameTables(GetVideoFunctions(), nullptr);
    lua_State* L = luaL_newstate();
    RegisterScriptFunctions(L);
    SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
    ASSERT_EQ(luaL_dostring(L, "PlayVideo1('clip.mkv') StopVideo1() PlayVideoNoSound('clip.mkv', true) "
                               "StopVideo() PlayVideo('clip.mkv', true)"),
              0);
    EXPECT_TRUE(made->IsRunning());
    EXPECT_EQ(made->GetPriority(), 400);
    EXPECT_EQ(made->GetFileName(), "clip.mkv");
    for (int i = 0; i < 60 * FRAMES / FPS + 30; ++i) Frame(made);
    EXPECT_FALSE(made->IsPlaying()); // the loop flag is not used
    EXPECT_EQ(Mailbox("menu"), 1u);
    ASSERT_EQ(luaL_dostring(L, "StopVideo()"), 0);
    EXPECT_TRUE(made->IsKilled());
    EXPECT_FALSE(made->HasGraph());
    lua_close(L);
}
