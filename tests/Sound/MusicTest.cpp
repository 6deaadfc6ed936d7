// The music task on the loopback device: the volume law and the fades as the
// mix carries them, playing once and looping, switching tracks, stopping, and
// tracks that cannot be played.
#include "Core/PGlobalTimer.h"
#include "Platform/Video/FilterGraph.h"
#include "Platform/Video/MediaEncoder.h"
#include "Sound/PMusic.h"
#include "SoundTestSupport.h"
#include "TestSupport/GlobalsGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

using namespace soundtest;
using plat::video::CFilterGraph;

// RATE is the loopback mix rate. FRAME is one game frame's share of it, a 60th of a second.
constexpr int RATE = plat::audio::LOOPBACK_RATE;
constexpr int FRAME = RATE / 60;

// Gain of the volume law at level v: -7000 x (1 - v)^4 hundredths of a decibel.
double LawGain(double v)
{
    // The hundredths are truncated to a whole number, then the gain is 10^(hundredths / 2000). At
    // v = 0.25, 7000 × 0.75^4 = 2214.8, which becomes -2214 and a gain of 10^-1.107 = 0.0782. At v
    // = 0.5 it is -437 and 0.6046; at v = 0 the floor of -7000 gives 0.000316.
    return std::pow(10.0, int(-7000.0 * std::pow(1.0 - v, 4)) / 2000.0);
}

// Each test starts with an initialised loopback scene, a music volume of 1 and a fresh CPMusic.
// TearDown checks that no streaming thread outlives the music.
class MusicScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fMusicVolume = 1.0f;
        ASSERT_EQ(scene.Init(), S_OK);
        music = new CPMusic();
    }
    void TearDown() override
    {
        // The music is released and pending deletions run before the thread count can be expected
        // to reach zero.
        music = nullptr;
        IPMMObject::DeletePending();
        EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);
    }

    void Write(const std::string& name, const std::string& bytes) { scene.dir.Write("Data/Music/" + name, bytes); }

    // Mixes frames; the streaming threads refill after every 60th of a second.
    void Mix(wavtest::Mix& into, int frames)
    {
        for (int done = 0; done < frames;) {
            // The last step is shorter when frames is not a multiple of FRAME.
            const int step = std::min(FRAME, frames - done);
            const std::size_t at = into.samples.size();
            // Each frame takes two interleaved samples, one for each channel.
            into.samples.resize(at + std::size_t(step) * 2);
            EXPECT_TRUE(plat::audio::RenderSamples(into.samples.data() + at, step));
            // Waiting after each block lets the streaming threads refill before the next render,
            // so the mix does not depend on thread timing.
            CFilterGraph::WaitAllIdle();
            done += step;
        }
    }

    // count game frames of dt seconds, each an Update and a 60th of a second
    // of the mix.
    wavtest::Mix Frames(int count, float dt = 1.0f / 60)
    {
        wavtest::Mix mix;
        for (int i = 0; i < count; ++i) {
            // The delta time sets this Update's fade step; the mix then advances by one frame.
            g_fDeltaTime = dt;
            music->Update();
            Mix(mix, FRAME);
        }
        return mix;
    }

    // A tenth of a second of the mix with no Update, after a 60th that lets a
    // volume change settle.
    wavtest::Mix Hold()
    {
        wavtest::Mix settle, mix;
        // The settling 60th is mixed and then thrown away.
        Mix(settle, FRAME);
        Mix(mix, RATE / 10);
        return mix;
    }

    AudioScene scene;
    SmartPtr<CPMusic> music;

private:
    kvtest::GlobalsGuard m_globals;
};

// The heard level is the volume times the fade. 30 frames of 1/60 bring the fade to 0.5, and 0.5 ×
// 0.5 = 0.25 gives LawGain(0.25). 30 more frames bring the fade to 1, and 0.5 × 1 gives 0.6046.
TEST_F(MusicScene, FadeInFollowsTheVolumeLawOnBothChannels)
{
    Write("tone.wav", ToneWav());
    Write("stereo.wav", wavtest::Wav(2, 22050, 16, std::string(4, '\0')));
    music->SetVolume(0.5f);
    music->Play("tone.wav", true);
    EXPECT_TRUE(music->IsOpen());
    EXPECT_TRUE(music->IsFadingIn());

    Frames(30);
    EXPECT_NEAR(music->GetFade(), 0.5f, 1e-4);
    wavtest::Mix mix = Hold();
    const double halfway = LawGain(0.25) * TONE_RMS;
    EXPECT_NEAR(LawGain(0.25), 0.0782, 0.0005);
    EXPECT_NEAR(mix.Rms(0), halfway, halfway * 0.02);
    EXPECT_NEAR(mix.Rms(1), halfway, halfway * 0.02);

    Frames(30);
    mix = Hold();
    const double full = 0.6046 * TONE_RMS;
    EXPECT_NEAR(mix.Rms(0), full, full * 0.02);
    EXPECT_NEAR(mix.Rms(1), full, full * 0.02);
    // The tone keeps its 441 Hz through the mix.
    EXPECT_NEAR(mix.Frequency(0, RATE), 441.0, 4.0);
}

// Each Update moves the fade by its delta time, capped at 0.1: a dt of 0.5 steps 0.1, 0.05 steps
// 0.05, and 0.1 steps 0.1.
TEST_F(MusicScene, AFadeStepIsTheFrameDeltaAtMostATenth)
{
    Write("tone.wav", ToneWav());
    const struct {
        float dt, fade;
    } cases[] = {{0.5f, 0.1f}, {0.05f, 0.05f}, {0.1f, 0.1f}};
    for (const auto& c : cases) {
        // A new CPMusic for each case, with the previous one freed at once, so every fade starts
        // from zero.
        music = new CPMusic();
        IPMMObject::DeletePending();
        music->Play("tone.wav", true);
        Frames(1, c.dt);
        EXPECT_NEAR(music->GetFade(), c.fade, 1e-6) << c.dt;
    }
}

TEST_F(MusicScene, TheAudioManagerHandsOnTheMusicVolume)
{
    Write("tone.wav", ToneWav());
    music->Play("tone.wav", true);
    g_fMusicVolume = 0.5f;
    // A second Init reads g_fMusicVolume and hands it to the music that is already playing.
    ASSERT_EQ(scene.Init(), S_OK);
    EXPECT_FLOAT_EQ(music->GetVolume(), 0.5f);
    // SetMusicVolume updates both the global and the running music.
    scene.audio->SetMusicVolume(0.25f);
    EXPECT_FLOAT_EQ(g_fMusicVolume, 0.25f);
    EXPECT_FLOAT_EQ(music->GetVolume(), 0.25f);

    // Out of range the law clamps: 2 plays as 1 and -1 as silence's floor.
    Frames(70);
    music->SetVolume(2.0f);
    // A volume of 2 plays at full level, the tone's own RMS.
    EXPECT_NEAR(Hold().Rms(0), TONE_RMS, TONE_RMS * 0.02);
    music->SetVolume(-1.0f);
    // A volume of -1 gives the floor gain LawGain(0), 0.000316, checked with a looser 5% margin.
    EXPECT_NEAR(Hold().Rms(0), LawGain(0) * TONE_RMS, LawGain(0) * TONE_RMS * 0.05);
}

TEST_F(MusicScene, PlayedOnceItEndsInSilence)
{
    // 6615 samples at 22050 per second.
    Write("short.wav", wavtest::Wav(1, 22050, 16, wavtest::Tone16(441, 22050, 6615, 0.5))); // 0.3 s
    music->Play("short.wav", false);
    ASSERT_TRUE(music->Start());
    const wavtest::Mix mix = Frames(150);
    // Frames 12 to 17 fall inside both the fade-in and the short tone, so they carry sound.
    EXPECT_GT(mix.Rms(0, FRAME * 12, FRAME * 17), 0.02); // fading in
    // From half a second on, the track has ended and the mix is silent, yet the track stays open.
    EXPECT_LT(mix.Rms(0, RATE / 2), 1e-4);
    EXPECT_TRUE(music->IsOpen());
}

TEST_F(MusicScene, ALoopingTrackStartsAgainWithinTwoFramesOfItsEnd)
{
    // Half a second: a tenth of tone as the start marker, then silence.
    Write("loop.wav", wavtest::Wav(1, 22050, 16,
                                   wavtest::Tone16(441, 22050, 2205, 0.5) + std::string(8820 * 2, '\0')));
    // 2205 samples of tone and 8820 of silence make 11025 samples, half a second at 22050.
    music->Play("loop.wav", true);
    Frames(60); // the fade-in
    const wavtest::Mix mix = Frames(150);
    std::vector<int> starts;
    int quiet = 0;
    // A start is a loud sample after more than a fifth of a second of quiet. The 0.4 s silence
    // passes that test; the short quiet runs around the tone's zero crossings do not.
    for (int f = 0; f < mix.Frames(); ++f) {
        if (std::fabs(mix.At(f, 0)) > 0.01f) {
            if (quiet > RATE / 5) starts.push_back(f);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    ASSERT_GE(starts.size(), 3u);
    for (std::size_t i = 1; i < starts.size(); ++i) {
        // Consecutive starts are half a second apart, allowed to come up to 10 samples early and
        // at most two frames late.
        EXPECT_GE(starts[i] - starts[i - 1], RATE / 2 - 10);
        EXPECT_LE(starts[i] - starts[i - 1], RATE / 2 + 2 * FRAME);
    }
}

TEST_F(MusicScene, ASwitchFadesTheOldTrackOutAndTheNewOneIn)
{
    Write("low.wav", ToneWav(441));
    Write("high.wav", ToneWav(882));
    music->Play("low.wav", true);
    Frames(70);
    // Playing while a track plays starts a fade-out, and the old name stays until the fade-out
    // ends.
    music->Play("high.wav", false);
    EXPECT_TRUE(music->IsFadingOut());
    EXPECT_EQ(music->GetName(), "low.wav");

    const wavtest::Mix out = Frames(58);
    EXPECT_NEAR(out.Frequency(0, RATE), 441.0, 4.0);
    // Over the 58 frames, the first tenth is more than twice as loud as the tenth after half a
    // second, and the last tenth is nearly silent.
    EXPECT_GT(out.Rms(0, 0, RATE / 10), 2 * out.Rms(0, RATE / 2, RATE * 6 / 10));
    EXPECT_LT(out.Rms(0, out.Frames() - RATE / 10), 0.01);

    Frames(3);
    // After 61 frames of fade-out in all, the new track has taken over.
    EXPECT_EQ(music->GetName(), "high.wav");
    EXPECT_TRUE(music->IsLooping()); // a switched-in track loops
    Frames(60);
    // Another 60 frames bring the fade-in to full, so the level is the tone's own RMS, now at 882
    // Hz.
    const wavtest::Mix in = Hold();
    EXPECT_NEAR(in.Frequency(0, RATE), 882.0, 8.0);
    EXPECT_NEAR(in.Rms(0), TONE_RMS, TONE_RMS * 0.02);
}

TEST_F(MusicScene, StopSilencesAndKeepsTheName)
{
    Write("tone.wav", ToneWav());
    music->Play("tone.wav", true);
    Frames(70);
    music->Stop();
    // Stop keeps the name but closes the track.
    EXPECT_EQ(music->GetName(), "tone.wav");
    EXPECT_FALSE(music->IsOpen());
    EXPECT_LT(Frames(30).Rms(0, FRAME), 1e-4);
    // No streaming thread is left running once the music is stopped.
    EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);

    // The next Play fades a second of silence before the track opens.
    music->Play("tone.wav", true);
    EXPECT_LT(Frames(55).Rms(0), 1e-4);
    // With the second of silence past, 70 more frames fade the track in to full.
    Frames(70);
    EXPECT_NEAR(Hold().Rms(0), TONE_RMS, TONE_RMS * 0.02);
}

TEST_F(MusicScene, TracksThatCannotPlayLeaveTheMusicClosed)
{
    Write("tone.wav", ToneWav());
    Write("garbage.ogg", std::string(500, 'x'));
    scene.dir.Write("Data/Sounds/tone.wav", ToneWav());
    // The names are a missing file, a file that is not audio, a name that leads out of Data/Music
    // to a real sound, and a 300-character name.
    const std::string names[] = {"missing.ogg", "garbage.ogg", "..\\Sounds\\tone.wav", std::string(300, 'n')};
    for (const std::string& name : names) {
        music = new CPMusic();
        IPMMObject::DeletePending();
        music->Play(name, true);
        EXPECT_FALSE(music->IsOpen());
        // Each failure keeps the name, and Start still returns true, but the mix stays silent.
        EXPECT_EQ(music->GetName(), name);
        EXPECT_TRUE(music->Start());
        EXPECT_LT(Frames(5).Rms(0), 1e-4);
        music->Play("tone.wav", true); // a later Play still works
        // 62 frames, a little over a second, are enough for the later Play to open its track.
        Frames(62);
        EXPECT_TRUE(music->IsOpen());
    }
}

TEST_F(MusicScene, AnOggVorbisTrackPlaysAtItsLevel)
{
    // One second of 44100 Hz stereo at amplitude 0.5 and 441 Hz, so its full level should match
    // TONE_RMS.
    plat::video::EncodeSpec spec;
    spec.codec = plat::video::EncodeSpec::Codec::Theora; // Ogg with Vorbis sound
    spec.sampleRate = 44100;
    spec.channels = 2;
    spec.seconds = 1.0;
    spec.sound = [](int, double t) { return 0.5 * std::sin(2 * M_PI * 441 * t); };
    // The directory is made here because the encoder writes the file directly rather than through
    // Write.
    std::filesystem::create_directories(scene.dir.Path() / "Data/Music");
    ASSERT_TRUE(plat::video::EncodeMedia((scene.dir.Path() / "Data/Music/tone.ogg").string(), spec));
    music->Play("tone.ogg", true);
    Frames(62);
    const wavtest::Mix mix = Hold();
    // A wider 5% margin than for WAV tracks, since Vorbis is lossy.
    EXPECT_NEAR(mix.Rms(0), TONE_RMS, TONE_RMS * 0.05);
    EXPECT_NEAR(mix.Rms(1), TONE_RMS, TONE_RMS * 0.05);
    EXPECT_NEAR(mix.Frequency(0, RATE), 441.0, 4.0);
}

// With no device, Play cannot open the track. After the loopback device is selected, OpenFile
// opens the same file directly.
TEST(Music, WithoutASoundDeviceNothingOpensAndALaterPlayRetries)
{
    AudioScene scene(plat::audio::DeviceKind::Unavailable);
    scene.dir.Write("Data/Music/tone.wav", ToneWav());
    SmartPtr<CPMusic> music = new CPMusic();
    music->Play("tone.wav", true);
    EXPECT_FALSE(music->IsOpen());
    plat::audio::SelectDeviceKind(plat::audio::DeviceKind::Loopback);
    music->OpenFile("tone.wav", true);
    EXPECT_TRUE(music->IsOpen());
    music = nullptr;
    IPMMObject::DeletePending();
}

} // namespace
