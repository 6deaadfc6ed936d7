// The sound functions on the loopback device, the music task's name and the
// settings the options menu reads and writes.
#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Level/PLevel.h"
#include "GameApi/GuiCases.h"
#include "Platform/Video/FilterGraph.h"
#include "Render/PRender.h"
#include "Sound/PMusic.h"
#include "Sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace soundtest;
constexpr int RATE = plat::audio::LOOPBACK_RATE;

class SoundFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A quarter of a second of tone: long enough to hear where a sound
        // stands, short enough to hear it end.
        scene.Write("beep.wav", wavtest::Wav(1, 22050, 16, wavtest::Tone16(441, 22050, 5512, 0.5)));
        scene.Write("Sounds.dat", "beep;beep.wav;3d\r\n");
        ASSERT_EQ(scene.Init(), S_OK);
        beep = scene.audio->GetSound("beep");
        ASSERT_TRUE(beep);
    }
    // The level of the mix between two times of the next `seconds`.
    double Heard(double seconds, double from, double to)
    {
        const wavtest::Mix mix = scene.Render(int(seconds * RATE));
        return mix.Rms(0, int(from * RATE), int(to * RATE));
    }

    AudioScene scene;
    SmartPtr<CNSound> beep;
    guitest::LuaCases lua;
};

constexpr double QUIET = 1e-3;

TEST(SoundFunctionsWithoutAudio, EverySoundIsMissing)
{
    ASSERT_EQ(CNAudio::GetInstance(), nullptr);
    guitest::LuaCases lua;
    lua.Run(R"(
        check("3D", PlaySpecialSound3D("beep", 0, 0, 0, true), true)
        check("playing", IsSpecialSoundPlaying("beep"), false)
        check("music", GetMusicName(), "")
        PlaySpecialSound("beep") PlaySpecialSoundContinue("beep") StopSpecialSound("beep") StopSounds()
    )");
}

TEST_F(SoundFunctions, PlaySpecialSound3DLoopsOnlyOnTrueAndKeepsAPlayingSound)
{
    // A number is not a loop flag: the sound plays once and ends.
    lua.Run(R"(check("number", PlaySpecialSound3D("beep", 0, 0, 1, 1), true))");
    EXPECT_LT(Heard(0.5, 0.3, 0.5), QUIET);
    lua.Run(R"(check("ended", IsSpecialSoundPlaying("beep"), false))");

    lua.Run(R"(check("loop", PlaySpecialSound3D("beep", 0, 0, 1, true), true))");
    EXPECT_GT(Heard(0.6, 0.3, 0.6), 0.05);
    lua.Run(R"(check("looping", IsSpecialSoundPlaying("beep"), true) StopSounds()
               check("stopped", IsSpecialSoundPlaying("beep"), false))");
    EXPECT_LT(Heard(0.1, 0.02, 0.1), QUIET);

    // Keep leaves a playing sound where it was: it ends on time. (StopSounds
    // left the sound where it stopped; it starts from the beginning here.)
    beep->Rewind();
    lua.Run(R"(PlaySpecialSound3D("beep", 0, 0, 1, false))");
    Heard(0.15, 0, 0.15);
    lua.Run(R"(check("keep", PlaySpecialSound3D("beep", 0, 0, 1, false, true), false))");
    EXPECT_LT(Heard(0.3, 0.15, 0.3), QUIET);
    // Without keep it starts again from the beginning.
    lua.Run(R"(PlaySpecialSound3D("beep", 0, 0, 1))");
    Heard(0.15, 0, 0.15);
    lua.Run(R"(check("restart", PlaySpecialSound3D("beep", 0, 0, 1, false, false), true))");
    EXPECT_GT(Heard(0.3, 0.15, 0.2), 0.05);

    lua.Run(R"(
        check("unknown 3D", PlaySpecialSound3D("nope", 1, 2, 3, true), true)
        check("unknown playing", IsSpecialSoundPlaying("nope"), false)
        PlaySpecialSound("nope") StopSpecialSound("nope") UpdateSoundPosition("nope", 1, 2, 3)
    )");
    EXPECT_NE(lua.Error("PlaySpecialSound({})").find("bad argument #1"), std::string::npos);
}

// The level's stop silences every sound where it stands: played again
// without a rewind, a sound only finishes its rest.
TEST_F(SoundFunctions, LevelStopStopsSoundsWithoutRewinding)
{
    CPLevel level;
    lua.Run(R"(check("loop", PlaySpecialSound3D("beep", 0, 0, 1, true), true))");
    EXPECT_GT(Heard(0.15, 0, 0.15), 0.05);
    lua.Run(R"(StopLevel() check("stopped", IsSpecialSoundPlaying("beep"), false))");
    EXPECT_LT(Heard(0.1, 0.02, 0.1), QUIET);
    beep->Play(0, 0);
    const wavtest::Mix mix = scene.Render(int(0.3 * RATE));
    EXPECT_GT(mix.Rms(0, 0, int(0.05 * RATE)), 0.05);
    EXPECT_LT(mix.Rms(0, int(0.15 * RATE), int(0.3 * RATE)), QUIET);
}

TEST_F(SoundFunctions, PlayRestartsWhileContinueLeavesAPlayingSound)
{
    const struct {
        const char* call;
        bool restarts;
    } cases[] = {{"PlaySpecialSound", true}, {"PlaySpecialSoundContinue", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        lua.Run(std::string(c.call) + "('beep')");
        Heard(0.15, 0, 0.15);
        lua.Run(std::string(c.call) + "('beep')");
        const double late = Heard(0.3, 0.15, 0.2);
        if (c.restarts)
            EXPECT_GT(late, 0.05);
        else
            EXPECT_LT(late, QUIET);
        lua.Run("StopSpecialSound('beep')");
        beep->Rewind();
    }
}

TEST_F(SoundFunctions, UpdateSoundPositionTakesTheVelocityOnlyFromSevenNumbers)
{
    auto parameters = [&] {
        plat::audio::DS3DBUFFER p;
        beep->GetBuffer()->Get3DBuffer()->GetAllParameters(&p);
        return p;
    };
    lua.Run("UpdateSoundPosition('beep', 1, 2, 3, 4, 5, 6)");
    EXPECT_EQ(parameters().vPosition.x, 1.0f);
    EXPECT_EQ(parameters().vVelocity.z, 6.0f);
    lua.Run("UpdateSoundPosition('beep', 7, 8, 9)");
    EXPECT_EQ(parameters().vPosition.z, 9.0f);
    EXPECT_EQ(parameters().vVelocity.x, 0.0f);
    EXPECT_EQ(parameters().vVelocity.z, 0.0f);
    lua.Run("UpdateSoundPosition('beep', 1, 1, 1, 4, 5)");
    EXPECT_EQ(parameters().vVelocity.x, 0.0f);
}

TEST_F(SoundFunctions, SettingsAreStoredAndHeldToTheirRanges)
{
    const float plane = g_fPlane, mouse = g_fMouse, scale = g_fTimeScale;
    const std::int32_t width = g_nScreenWidth;
    const std::int32_t height = g_nScreenHeight;
    g_nScreenWidth = 1280;
    g_nScreenHeight = 1024;
    lua.Run(R"(
        SetSoundVolume(0.25) check("sound volume", GetSoundVolume(), 0.25)
        SetMusicVolume(0.75) check("music volume", GetMusicVolume(), 0.75)
        SetMouse(0.5) check("mouse", GetMouse(), 0.5)
        local brightness = GetBrightness()
        SetBrightness(brightness + 0.25)
        check("brightness unchanged", GetBrightness(), brightness)
        local w, h = GetCurrentResolution()
        check("resolution", w .. " " .. h, "1280 1024")
    )");
    EXPECT_EQ(CNSound::GetMasterVolume(), 0.25f);
    // Past its range, a setting is held to the nearer end.
    lua.Run(R"(
        SetSoundVolume(4) check("sound volume above 1", GetSoundVolume(), 1)
        SetMusicVolume(-2) check("music volume below 0", GetMusicVolume(), 0)
        SetMouse(1e9) check("mouse above 2", GetMouse(), 2)
        SetMouse(-3) check("mouse below 0", GetMouse(), 0)
    )");
    LONG volume = 1;
    beep->GetBuffer()->GetVolume(&volume);
    EXPECT_EQ(volume, 0);

    // A negative tempo pauses, the game never runs backward; one past the
    // largest is held to it; a tempo that is no number changes nothing.
    const struct {
        const char* tempo;
        float scale;
    } tempos[] = {{"0.5", 0.5f}, {"2", 2.0f}, {"0/0", 2.0f},   {"1/0", 2.0f},     {"-1/0", 2.0f},
                  {"-1", 0.0f},  {"0", 0.0f}, {"100", 100.0f}, {"1e300", 100.0f}, {"250", 100.0f}};
    for (const auto& c : tempos) {
        lua.Run(std::string("SetTemp(") + c.tempo + ") check('tempo " + c.tempo + "', GetTemp(), " +
                std::to_string(c.scale) + ")");
        EXPECT_EQ(g_fTimeScale, c.scale) << c.tempo;
    }

    lua.Run("SetMotionBlur(0.3)"); // no renderer: nothing
    {
        SmartPtr<CPRender> render = new CPRender();
        lua.Run("SetMotionBlur(0.3)");
        EXPECT_TRUE(render->IsMotionBlurOn());
        EXPECT_FLOAT_EQ(render->GetMotionBlurAmount(), 0.3f);
        lua.Run("SetMotionBlur(0)");
        EXPECT_FALSE(render->IsMotionBlurOn());
        EXPECT_EQ(render->GetMotionBlurAmount(), 0.0f);
    }
    IPMMObject::DeletePending();
    g_fPlane = plane, g_fMouse = mouse, g_fTimeScale = scale, g_nScreenWidth = width, g_nScreenHeight = height;
}

TEST_F(SoundFunctions, MusicNamesTheTrackItPlaysOnce)
{
    lua.Run(R"(PlayMusicNoLoop("short.wav") check("no music task", GetMusicName(), ""))");
    scene.dir.Write("Data/Music/short.wav", wavtest::Wav(1, 22050, 16, wavtest::Tone16(441, 22050, 2205, 0.5)));
    {
        SmartPtr<CPMusic> music = new CPMusic();
        lua.Run(R"(PlayMusicNoLoop("short.wav") check("track", GetMusicName(), "short.wav"))");
        EXPECT_TRUE(music->IsOpen());
        EXPECT_FALSE(music->IsLooping());
        music->Stop();
        plat::video::CFilterGraph::WaitAllIdle();
    }
    IPMMObject::DeletePending();
}

} // namespace
