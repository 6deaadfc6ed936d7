// Sounds as the loopback device mixes them: level, volume, frequency, 3D
// placement and distance, and how play, stop and rewind move through a sound.
#include "Core/PMMObject.h"
#include "Sound/NSound.h"
#include "Sound/NSoundCache.h"
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace soundtest;
using plat::audio::LOOPBACK_RATE;

// The first frames of a mix carry the voice's fade-in; measurements skip them.
constexpr int SETTLE = 512;
// A changed gain or place takes the mixer a while to reach.
constexpr int SETTLE_BLOCK = 8192;

// Every test gets tone.wav and an initialised scene.
class Sounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene.Write("tone.wav", ToneWav());
        ASSERT_EQ(scene.Init(), S_OK);
    }
    // The level of a looping sound over a quarter of a second, once settled.
    double Level(CNSound& sound, int channel)
    {
        // Looping, so the quarter second is filled. Stop and Rewind afterwards put the sound back
        // at its start for the next call.
        sound.Play(0, plat::audio::DSBPLAY_LOOPING);
        scene.Render(SETTLE_BLOCK); // the mixer glides to a new gain
        const wavtest::Mix mix = scene.Render(LOOPBACK_RATE / 4);
        sound.Stop();
        sound.Rewind();
        return mix.Rms(channel);
    }
    LONG Volume(CNSound& sound)
    {
        // Starts at 1, outside the law's range of 0 down to -7000, so a GetVolume that wrote
        // nothing would show.
        LONG volume = 1;
        sound.GetBuffer()->GetVolume(&volume);
        return volume;
    }
    DWORD Frequency(CNSound& sound)
    {
        DWORD frequency = 0;
        sound.GetBuffer()->GetFrequency(&frequency);
        return frequency;
    }

    AudioScene scene;
};

TEST_F(Sounds, PlainSoundAtFullVolumeIsTheToneOnBothChannels)
{
    SmartPtr<CNSound> sound = scene.Make("tone.wav");
    ASSERT_TRUE(sound);
    // The class name is "CNSound_" followed by the file's path under Data\Sounds.
    EXPECT_STREQ(sound->GetClassName(), "CNSound_Data\\Sounds\\tone.wav");
    EXPECT_EQ(sound->GetRate(), 22050u);
    EXPECT_FALSE(sound->Is3D());
    sound->Play(0, plat::audio::DSBPLAY_LOOPING);
    const wavtest::Mix mix = scene.Render(LOOPBACK_RATE / 2);
    EXPECT_NEAR(mix.Rms(0, SETTLE), TONE_RMS, TONE_RMS * 0.02);
    // A plain sound goes equally to both channels, within 0.1%.
    EXPECT_NEAR(mix.Rms(1, SETTLE), mix.Rms(0, SETTLE), TONE_RMS * 0.001);
    EXPECT_NEAR(mix.Frequency(0, LOOPBACK_RATE), 441.0, 1.0);
}

TEST_F(Sounds, VolumeFollowsTheLaw)
{
    SmartPtr<CNSound> sound = scene.Make("tone.wav");
    ASSERT_TRUE(sound);
    struct Case {
        float volume;
        LONG hundredths;
        double gain;
    };
    // The hundredths are -7000 × (1 - v)^4, truncated, and the gain is 10^(hundredths / 2000): 0.5
    // gives -437 and 0.6046, and 0.25 gives -2214 and 0.0782.
    const Case cases[] = {{1.0f, 0, 1.0}, {0.5f, -437, 0.6046}, {0.25f, -2214, 0.0782}, {0.0f, -7000, 0.000316}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        sound->SetVolume(c.volume);
        EXPECT_EQ(Volume(*sound), c.hundredths);
        EXPECT_NEAR(Level(*sound, 0) / TONE_RMS, c.gain, c.gain * 0.02);
    }
}

TEST_F(Sounds, MasterVolumeAndFrequencyFactorReachEverySound)
{
    SmartPtr<CNSound> a = scene.Make("tone.wav");
    SmartPtr<CNSound> b = scene.Make("tone.wav");
    // The master sound volume reaches every sound's buffer: 0.25 on its own gives the law's -2214.
    scene.audio->SetSoundVolume(0.25f);
    EXPECT_EQ(g_fSoundVolume, 0.25f);
    EXPECT_EQ(Volume(*a), -2214);
    EXPECT_EQ(Volume(*b), -2214);

    // The factor waits for the next Play; the volume returns to the master
    // volume at once.
    a->Play(0, plat::audio::DSBPLAY_LOOPING);
    b->SetVolume(1.0f);
    CNSound::SetFrequencyFactor(0.5f);
    EXPECT_EQ(Frequency(*a), 22050u);
    EXPECT_EQ(Volume(*b), -2214);
    a->Play(0, plat::audio::DSBPLAY_LOOPING);
    // Played again, a takes the factor: 22050 × 0.5 = 11025.
    EXPECT_EQ(Frequency(*a), 11025u);
    scene.audio->SetSoundVolume(1.0f);
    const wavtest::Mix slow = scene.Render(LOOPBACK_RATE / 2);
    // The 441 Hz tone at half speed mixes as 220.5 Hz.
    EXPECT_NEAR(slow.Frequency(0, LOOPBACK_RATE), 220.5, 1.0);

    a->SetFrequency(1.5f);
    // SetFrequency scales the file's own rate at once, without the 0.5 factor: 22050 × 1.5 =
    // 33075, heard as 661.5 Hz.
    EXPECT_EQ(Frequency(*a), 33075u);
    const wavtest::Mix fast = scene.Render(LOOPBACK_RATE / 2);
    EXPECT_NEAR(fast.Frequency(0, LOOPBACK_RATE), 661.5, 1.5);

    CNSound::StopAll();
    // StopAll reaches a, which was left looping.
    EXPECT_FALSE(a->IsPlaying());
}

TEST_F(Sounds, FactorsWithoutAValidFrequencyKeepThePitch)
{
    SmartPtr<CNSound> sound = scene.Make("tone.wav");
    // 2.0 sets 44100. Every factor below is refused and leaves it there, including 0.001 and 10.
    sound->SetFrequency(2.0f);
    for (float factor : {-1.0f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), 0.001f, 10.0f}) {
        sound->SetFrequency(factor);
        EXPECT_EQ(Frequency(*sound), 44100u) << factor;
    }
    sound->SetPitch(0.5f);
    // SetPitch with a valid factor: 22050 × 0.5 = 11025.
    EXPECT_EQ(Frequency(*sound), 11025u);
    CNSound::SetFrequencyFactor(-3.0f);
    // With a negative global factor, Play starts nothing and the frequency stays as it was.
    sound->Play(0, 0);
    EXPECT_FALSE(sound->IsPlaying());
    EXPECT_EQ(Frequency(*sound), 11025u);
}

TEST_F(Sounds, ThreeDSoundsSitWhereTheListenerHearsThem)
{
    SmartPtr<CNSound> sound = scene.Make("tone.wav", true);
    ASSERT_TRUE(sound);
    ASSERT_TRUE(sound->Is3D());
    plat::audio::DS3DBUFFER p;
    sound->GetBuffer()->Get3DBuffer()->GetAllParameters(&p);
    // A new 3D sound has a minimum distance of 10, a maximum of 100, and the normal mode.
    EXPECT_EQ(p.flMinDistance, 10.0f);
    EXPECT_EQ(p.flMaxDistance, 100.0f);
    EXPECT_EQ(p.dwMode, plat::audio::DS3DMODE_NORMAL);

    const D3DXVECTOR3 still(0, 0, 0);
    scene.audio->SetSoundPosition(sound.Get(), D3DXVECTOR3(10, 0, 0), still);
    const double left = Level(*sound, 0), right = Level(*sound, 1);
    // 10 along +x puts the sound mostly in channel 0, more than twice as loud as the other; -10
    // mirrors it.
    EXPECT_GT(left, 2 * right);
    scene.audio->SetSoundPosition(sound.Get(), D3DXVECTOR3(-10, 0, 0), still);
    EXPECT_GT(Level(*sound, 1), 2 * Level(*sound, 0));

    auto both = [&](float z) {
        scene.audio->SetSoundPosition(sound.Get(), D3DXVECTOR3(0, 0, z), still);
        return std::hypot(Level(*sound, 0), Level(*sound, 1));
    };
    const double at10 = both(10), at20 = both(20), at100 = both(100), at200 = both(200);
    // Beyond the minimum distance the level falls as 10 / distance, so 20 halves it. Past the
    // maximum of 100 it no longer falls.
    EXPECT_NEAR(at20 / at10, 0.5, 0.01);
    EXPECT_NEAR(at200 / at100, 1.0, 0.01);

    // The listener's rolloff factor reaches the voices already made:
    // 10 / (10 + 2 x (20 - 10)).
    plat::audio::DSBUFFERDESC desc;
    desc.dwFlags = plat::audio::DSBCAPS_PRIMARYBUFFER | plat::audio::DSBCAPS_CTRL3D;
    std::unique_ptr<plat::audio::CSoundBuffer> primary;
    std::unique_ptr<plat::audio::CSound3DListener> listener;
    // The listener is reached through a primary buffer created on the manager's device.
    ASSERT_EQ(scene.audio->GetDevice()->CreateSoundBuffer(&desc, primary), plat::audio::DS_OK);
    ASSERT_EQ(primary->GetListener(listener), plat::audio::DS_OK);
    plat::audio::DS3DLISTENER l;
    listener->GetAllParameters(&l);
    l.flRolloffFactor = 2;
    listener->SetAllParameters(&l, plat::audio::DS3D_IMMEDIATE);
    EXPECT_NEAR(both(20) / at10, 1.0 / 3, 0.01);

    // A plain sound has no 3D control and ignores 3D calls.
    SmartPtr<CNSound> plain = scene.Make("tone.wav");
    scene.audio->SetSoundPosition(plain.Get(), D3DXVECTOR3(10, 0, 0), still);
    scene.audio->SetSoundDistances(plain.Get(), 1, 2);
    scene.audio->SetSoundPosition(nullptr, D3DXVECTOR3(10, 0, 0), still);
    // The 3D calls, including the one with a null sound, leave the plain sound even on both
    // channels.
    EXPECT_NEAR(Level(*plain, 0), Level(*plain, 1), TONE_RMS * 0.001);
}

// A rising ramp: the mixed value tells where in the sound the voice stands.
class SoundPositions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One second of 16-bit samples whose values run from 0 to 22049, so each sample's value is
        // its own index.
        std::string ramp;
        for (int i = 0; i < 22050; ++i)
            wavtest::Put16(ramp, unsigned(i));
        scene.Write("ramp.wav", wavtest::Wav(1, 22050, 16, ramp));
        ASSERT_EQ(scene.Init(), S_OK);
        sound = scene.Make("ramp.wav");
        ASSERT_TRUE(sound);
    }
    // The source frame mixed 100 frames into the next block of 4410.
    double Where()
    {
        // Scaling back by 32768 gives the sample value, which is the source frame index. The
        // expected 50 at 100 mixed frames shows that the mix runs at twice the file's rate.
        return scene.Render(4410).At(100, 0) * 32768.0;
    }

    AudioScene scene;
    SmartPtr<CNSound> sound;
};

TEST_F(SoundPositions, PlayStopAndRewindMoveAsExpected)
{
    sound->Play(0, 0);
    // Each 4410-frame render moves the sound 2205 source frames. A second Play continues at 2255,
    // a resume after Stop at 4460, Rewind returns to 50, and StopAll keeps the place so the next
    // Play continues at 2255.
    EXPECT_NEAR(Where(), 50, 3);
    sound->Play(0, 0); // playing: goes on
    EXPECT_NEAR(Where(), 2205 + 50, 3);
    sound->Stop();
    // A stopped sound adds exactly nothing to the mix.
    EXPECT_EQ(scene.Render(4410).Rms(0), 0.0);
    EXPECT_FALSE(sound->IsPlaying());
    sound->Play(0, 0); // resumes
    EXPECT_NEAR(Where(), 4410 + 50, 3);
    sound->Rewind();
    EXPECT_NEAR(Where(), 50, 3);
    CNSound::StopAll(); // stops without rewinding
    sound->Play(0, 0);
    EXPECT_NEAR(Where(), 2205 + 50, 3);
}

TEST(SoundFiles, ShortEightBitFileIsSilentAfterItsBytes)
{
    AudioScene scene;
    // The header claims 4000 bytes; 1000 are there, each +0.5.
    scene.Write("short.wav", wavtest::Riff(wavtest::Chunk("fmt ", wavtest::Format(1, 1, 22050, 8)) +
                                           wavtest::Chunk("data", std::string(1000, char(0xC0)), 4000)));
    scene.Write("stereo.wav", wavtest::Wav(2, 22050, 16, std::string(400, '\0')));
    // Three bytes of 8-bit mono are only three frames; this file and the empty one are both
    // refused.
    scene.Write("three.wav", wavtest::Wav(1, 22050, 8, "abc"));
    scene.Write("empty.wav", wavtest::Wav(1, 22050, 8, ""));
    ASSERT_EQ(scene.Init(), S_OK);
    SmartPtr<CNSound> sound = scene.Make("short.wav");
    ASSERT_TRUE(sound);
    sound->Play(0, 0);
    // 0xC0 read as unsigned 8-bit is 192, and (192 - 128) / 128 = 0.5. The 1000 source frames fill
    // about 2000 mixed frames on both channels, then silence follows.
    const wavtest::Mix mix = scene.Render(4000);
    EXPECT_NEAR(mix.At(1000, 0), 0.5, 0.01);
    EXPECT_NEAR(mix.At(1900, 1), 0.5, 0.01);
    EXPECT_EQ(mix.Rms(0, 2100), 0.0);
    EXPECT_FALSE(sound->IsPlaying());

    EXPECT_TRUE(scene.Make("stereo.wav"));
    EXPECT_FALSE(scene.Make("stereo.wav", true)); // a stereo 3D sound stays silent
    EXPECT_FALSE(scene.Make("three.wav"));
    EXPECT_FALSE(scene.Make("empty.wav"));
    EXPECT_FALSE(scene.Make("missing.wav"));
}

} // namespace
