// The video player: a lossless clip with sound clocked by the loopback mix
// shows frame k in "video" once k's time has been mixed, with "critical" on
// and off; its end reaches the "interface" scripts once; a missing file
// leaves the texture empty; the texture cache makes and closes the player.
// The multimedia-streaming player: upright frames in a power-of-two texture
// at either screen depth, one end per loop pass, its texture kept.
#include "RenderFixture.h"
#include "TestSupport/ScriptedWorld.h"

#include "Core/PDatorManager.h"
#include "Core/PTaskManager.h"
#include "Platform/Audio/AudioDevice.h"
#include "Platform/Video/FilterGraph.h"
#include "Platform/Video/MediaEncoder.h"
#include "Render/PAVIPlayer.h"
#include "Render/PTextureCache.h"
#include "Render/PVideoPlayer.h"
#include "Render/VideoFunctions.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "Script/ScriptApi.h"

#include <gtest/gtest.h>

#include <atomic>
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

class VideoPlayer : public RenderFixture, protected kvtest::ScriptedWorld {
protected:
    VideoPlayer() { StartKernel(); }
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
        LoadScripts();
        if (HasFatalFailure()) return;
        AddTasks({"menu", "other"});
        if (HasFatalFailure()) return;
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
        avi = nullptr;
        cache.reset();
        IPMMObject::DeletePending();
        StopScripts();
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
    std::unique_ptr<CPTextureCache> cache;
    SmartPtr<CPVideoPlayer> player;
    SmartPtr<CPAVIPlayer> avi;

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

namespace {

// The quadrants of picture k of the AVI clips: red, green / blue, white,
// each channel dimmed by the frame number; multiples of 8 so that 16-bit
// textures hold them exactly.
std::uint32_t Quadrant(int frame, bool right, bool bottom)
{
    const std::uint32_t level = std::uint32_t(248 - frame * 40);
    if (!bottom) return right ? level << 8 : level << 16;
    return right ? level * 0x010101u : level;
}

std::atomic<double> g_aviNow{0.0};

class AVIPlayer : public VideoPlayer {
protected:
    void SetUp() override
    {
        VideoPlayer::SetUp();
        if (HasFatalFailure()) return;
        g_aviNow = 0.0;
        CFilterGraph::SetTestClock([] { return g_aviNow.load(); });
    }
    void TearDown() override
    {
        CFilterGraph::SetTestClock(nullptr);
        g_nScreenBPP = m_screenBPP;
        VideoPlayer::TearDown();
    }

    // A lossless clip of frames pictures in quadrants, with a tone.
    void Clip(const std::string& name, int width, int height, int frames)
    {
        plat::video::EncodeSpec spec;
        spec.width = width;
        spec.height = height;
        spec.fps = FPS;
        spec.frames = frames;
        spec.paint = [width, height](int frame, std::vector<std::uint8_t>& rgb) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const std::uint32_t c = Quadrant(frame, x >= width / 2, y >= height / 2);
                    std::uint8_t* p = &rgb[std::size_t(y * width + x) * 3];
                    p[0] = std::uint8_t(c >> 16), p[1] = std::uint8_t(c >> 8), p[2] = std::uint8_t(c);
                }
        };
        spec.sampleRate = 22050;
        spec.seconds = double(frames) / FPS;
        spec.sound = [](int, double t) { return 0.5 * std::sin(2 * M_PI * 441 * t); };
        ASSERT_TRUE(plat::video::EncodeMedia((dir.Path() / "Data/Video" / name).string(), spec));
    }

    // The AVI player's frame: a 60th of a second mixed, the video's clock a
    // frame on, so that every frame is due when it is asked for.
    void AVIFrame(CPAVIPlayer* target)
    {
        std::vector<float> mix(std::size_t(RATE / 60) * 2);
        ASSERT_TRUE(plat::audio::RenderSamples(mix.data(), RATE / 60));
        CFilterGraph::WaitAllIdle();
        target->Update();
        g_aviNow = g_aviNow + 1.0 / FPS;
    }

    // The texel at x, y of the AVI texture as 0xRRGGBB.
    std::uint32_t AVITexel(CPAVIPlayer* target, int x, int y)
    {
        plat::CTexture* texture = target->GetTexture();
        plat::D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), plat::D3D_OK);
        const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch;
        std::uint32_t texel = 0;
        if (texture->Format() == plat::D3DFMT_R5G6B5) {
            std::uint16_t p;
            std::memcpy(&p, row + x * 2, 2);
            texel = std::uint32_t(p >> 11) << 19 | std::uint32_t((p >> 5) & 63) << 10 | std::uint32_t(p & 31) << 3;
        } else {
            std::memcpy(&texel, row + x * 4, 4);
            texel &= 0xFFFFFF;
        }
        texture->UnlockRect(0);
        return texel;
    }

    const std::int32_t m_screenBPP = g_nScreenBPP;
};

} // namespace

TEST_F(AVIPlayer, FillsAPowerOfTwoTextureUprightAtEitherScreenDepth)
{
    EXPECT_EQ(CPAVIPlayer::PowerOfTwoAbove(0), 2);
    EXPECT_EQ(CPAVIPlayer::PowerOfTwoAbove(255), 256);
    EXPECT_EQ(CPAVIPlayer::PowerOfTwoAbove(256), 512);
    EXPECT_EQ(CPAVIPlayer::PowerOfTwoAbove(0x7FFFFFFF), 0);

    Clip("big.mkv", 320, 240, 3);
    for (int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        g_nScreenBPP = bits;
        avi = new CPAVIPlayer();
        EXPECT_EQ(CPAVIPlayer::GetInstance(), avi.Get());
        ASSERT_EQ(avi->Open("big.mkv", true), S_OK);
        ASSERT_NE(avi->GetTexture(), nullptr);
        EXPECT_EQ(avi->GetTextureWidth(), 512);
        EXPECT_EQ(avi->GetTextureHeight(), 256);
        EXPECT_EQ(avi->GetTexture()->Format(), bits == 32 ? plat::D3DFMT_X8R8G8B8 : plat::D3DFMT_R5G6B5);
        EXPECT_EQ(cache->GetTexture("video", true)->GetTexture(), avi->GetTexture());
        EXPECT_EQ(cache->GetTexture("video", true)->GetSpecification(), "VIDEO");
        ASSERT_TRUE(avi->Start());
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            AVIFrame(avi.Get());
            // Row 0 is the picture's top line; outside the picture stays untouched.
            EXPECT_EQ(AVITexel(avi.Get(), 0, 0), Quadrant(frame, false, false));
            EXPECT_EQ(AVITexel(avi.Get(), 319, 0), Quadrant(frame, true, false));
            EXPECT_EQ(AVITexel(avi.Get(), 0, 239), Quadrant(frame, false, true));
            EXPECT_EQ(AVITexel(avi.Get(), 319, 239), Quadrant(frame, true, true));
        }
        avi->Stop();
        avi->Stop();
        EXPECT_FALSE(avi->HasStreams());
        EXPECT_NE(cache->GetTexture("video", true)->GetTexture(), nullptr); // kept for the next video
        avi = nullptr;
        IPMMObject::DeletePending();
        EXPECT_EQ(cache->GetTexture("video", true)->GetTexture(), nullptr);
    }
}

TEST_F(AVIPlayer, ScriptsLoopItWithOneEndPerPassAndItKeepsItsTexture)
{
    Clip("a.mkv", 40, 30, 2);
    Clip("b.mkv", 40, 30, 3);
    Clip("small.mkv", 20, 30, 2);
    g_nObsolete = 1;
    cache->CreateVideoPlayer();
    EXPECT_FALSE(cache->GetVideoPlayer());
    auto* made = dynamic_cast<CPAVIPlayer*>(cache->GetAVIPlayer().Get());
    ASSERT_NE(made, nullptr);
    // The game tables carry the video functions; here they stand alone.
    SetGameTables(GetVideoFunctions(), nullptr);
    lua_State* L = luaL_newstate();
    RegisterScriptFunctions(L);
    SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());

    // A missing file: the task runs, nothing is shown, no end comes.
    ASSERT_EQ(luaL_dostring(L, "PlayVideo('missing.mkv', true)"), 0);
    EXPECT_TRUE(made->IsRunning());
    for (int i = 0; i < 5; ++i) AVIFrame(made);
    EXPECT_EQ(made->GetTexture(), nullptr);
    EXPECT_EQ(Mailbox("menu"), 0u);

    ASSERT_EQ(luaL_dostring(L, "PlayVideo('a.mkv', true)"), 0);
    EXPECT_TRUE(made->IsRunning());
    EXPECT_EQ(made->GetPriority(), 400);
    EXPECT_TRUE(made->IsSilent()); // the video stream; the sound plays from the other one
    plat::CTexture* texture = made->GetTexture();
    ASSERT_NE(texture, nullptr);
    for (int i = 0; i < 3 * 3; ++i) AVIFrame(made); // two frames and the end, three times
    EXPECT_EQ(Mailbox("menu"), 3u);
    EXPECT_EQ(Mailbox("other"), 0u);
    EXPECT_TRUE(made->IsPlaying());

    // Once without the loop; a same-sized video keeps the texture.
    ASSERT_EQ(luaL_dostring(L, "PlayVideoNoSound('b.mkv', false)"), 0);
    EXPECT_EQ(made->GetTexture(), texture);
    for (int i = 0; i < 4 * 2; ++i) AVIFrame(made);
    EXPECT_EQ(Mailbox("menu"), 4u);
    EXPECT_FALSE(made->IsPlaying());
    EXPECT_TRUE(made->IsRunning());

    ASSERT_EQ(luaL_dostring(L, "StopVideo()"), 0);
    EXPECT_TRUE(made->IsKilled());
    EXPECT_FALSE(made->HasStreams());
    EXPECT_EQ(made->GetTexture(), texture);
    EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);

    // Another size, or another screen depth, makes a new texture.
    ASSERT_EQ(made->Open("small.mkv", true), S_OK);
    EXPECT_EQ(made->GetTextureWidth(), 32);
    EXPECT_EQ(cache->GetTexture("video", true)->GetTexture(), made->GetTexture());
    g_nScreenBPP = g_nScreenBPP == 32 ? 16 : 32;
    // Held here, so that the new texture cannot take the old one's address.
    plat::CTexture* before = made->GetTexture();
    before->AddRef();
    ASSERT_EQ(made->Open("small.mkv", true), S_OK);
    EXPECT_NE(made->GetTexture(), before);
    before->Release();
    EXPECT_EQ(made->GetTexture()->Format(), g_nScreenBPP == 32 ? plat::D3DFMT_X8R8G8B8 : plat::D3DFMT_R5G6B5);
    EXPECT_TRUE(made->Start());
    AVIFrame(made);
    lua_close(L);
    cache.reset(); // closes the playing player before the entries go
    EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);
}
