// The audio manager: the named sounds of "Sounds.dat", the listener, the
// volumes, a missing device, and cars taking their sounds from the cache.
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Platform/System/Trace.h"
#include "Sound/NAudio.h"
#include "SoundTestSupport.h"
#include "TestSupport/GlobalsGuard.h"
#include "World/PCar.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"

#include <gtest/gtest.h>

namespace {

using namespace soundtest;

// Each Sounds.dat line is a name, a file and an optional 3D flag. The cases show that the flag
// matches in any case and with a trailing space ("3D", "3d "), that a longer word ("3dx") gives a
// plain sound, that a missing file or a stereo file asked for in 3D gives no sound, that a
// repeated name keeps its last line, that a quoted name may hold a semicolon, and that lookup is
// case-sensitive ("Plain" is not found).
TEST(Audio, SoundListNamesItsSounds)
{
    AudioScene scene;
    scene.Write("tone.wav", ToneWav());
    // Two channels of 16 bits: 400 zero bytes are 100 frames of silence. The file is readable, so
    // "stereo3d" is refused for being stereo alone.
    scene.Write("stereo.wav", wavtest::Wav(2, 22050, 16, std::string(400, '\0')));
    scene.Write("Sounds.dat", "// the sounds\r\n"
                              "upper;tone.wav;3D\r\n"
                              "blank;tone.wav;3d \r\n"
                              "longer;tone.wav;3dx\r\n"
                              "plain;tone.wav\r\n"
                              "missing;nothing.wav;3d\r\n"
                              "stereo3d;stereo.wav;3d\r\n"
                              "twice;tone.wav\r\n"
                              "twice;tone.wav;3d\r\n"
                              "\"semi;colon\";tone.wav\r\n");
    ASSERT_EQ(scene.Init(), S_OK);
    struct Case {
        const char* name;
        bool exists;
        bool is3D;
    };
    const Case cases[] = {{"upper", true, true},        {"blank", true, true},   {"longer", true, false},
                          {"plain", true, false},       {"missing", false, false}, {"stereo3d", false, false},
                          {"twice", true, true},        {"semi;colon", true, false}, {"unknown", false, false},
                          {"Plain", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<CNSound> sound = scene.audio->GetSound(c.name);
        // ASSERT rather than EXPECT: a wrong answer ends the loop before Is3D is asked of a sound
        // that may be null.
        ASSERT_EQ(bool(sound), c.exists);
        if (sound) {
            EXPECT_EQ(sound->Is3D(), c.is3D);
        }
    }
    // The first "twice" was released when the second replaced it.
    IPMMObject::DeletePending();
    // Pending deletions run first so the count covers live sounds only. upper, blank, longer,
    // plain, the second twice and semi;colon make six. The comment line, missing, stereo3d and the
    // unknown names add none.
    EXPECT_EQ(CNSound::LiveSounds().size(), 6u);
}

// The car sound cache is a second way to the manager's named sounds. Calls made through the
// IPCarSound interface must land on the same CNSound and its buffer.
TEST(Audio, ShotsReachTheirSoundsThroughTheSoundInterface)
{
    AudioScene scene;
    scene.Write("tone.wav", ToneWav());
    scene.Write("Sounds.dat", "named;tone.wav;3d\r\n");
    ASSERT_EQ(scene.Init(), S_OK);
    IPCarSoundCache* cache = IPCarSoundCache::GetInstance();
    ASSERT_NE(cache, nullptr);
    SmartPtr<IPCarSound> named = cache->GetNamedSound("named");
    // Compared by raw pointer: the cache hands out the very object that GetSound returns.
    EXPECT_EQ(named.Get(), scene.audio->GetSound("named").Get());
    EXPECT_FALSE(cache->GetNamedSound("missing"));

    named->SetFrameStamp(17);
    EXPECT_EQ(scene.audio->GetSound("named")->GetFrameStamp(), 17);
    named->SetPosition(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 0, 0));
    // Zeroed first, so a GetAllParameters that wrote nothing would leave y at 0 and fail the
    // check.
    plat::audio::DS3DBUFFER placed{};
    // The named sound was listed with "3d", so its buffer has a 3D part. The ASSERT keeps the next
    // line from using a null one.
    ASSERT_NE(scene.audio->GetSound("named")->GetBuffer()->Get3DBuffer(), nullptr);
    scene.audio->GetSound("named")->GetBuffer()->Get3DBuffer()->GetAllParameters(&placed);
    // SetPosition's first vector is the place, so y of (1, 2, 3) reaches the 3D buffer as 2.
    EXPECT_FLOAT_EQ(placed.vPosition.y, 2.0f);
    named->Play(0, 0);
    named->Stop();
    named->Rewind();
    EXPECT_FALSE(named->IsPlaying());

    cache->SetFrequencyFactor(1.5f);
    // The factor set through the cache is the one CNSound keeps for every sound.
    EXPECT_FLOAT_EQ(CNSound::GetFrequencyFactor(), 1.5f);
    // The interface reference is dropped while the manager still exists.
    named = nullptr;
}

// Missing and unreadable sound files are each reported once on stderr under the data trace
// category. "again" names the same missing file as "gone" but adds no second line, and the good
// tone still loads.
TEST(Audio, ASoundFileThatIsNotReadIsToldOnce)
{
    AudioScene scene;
    scene.Write("tone.wav", ToneWav());
    scene.Write("told-noise.wav", "RIFF, but not a wave");
    scene.Write("Sounds.dat", "tone;tone.wav\r\n"
                              "gone;told-gone.wav;3d\r\n"
                              "again;told-gone.wav\r\n"
                              "noise;told-noise.wav\r\n");
    // The trace categories are global, so the old set is kept here and put back after the capture.
    const unsigned saved = plat::g_traceCategories;
    // Only the data category is on, so stderr holds exactly the two expected lines.
    plat::g_traceCategories = plat::kTraceData;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(scene.Init(), S_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kirvalest data: Data\\Sounds\\told-gone.wav: needed file not found; in its place: nothing: silence\n"
              "kirvalest data: Data\\Sounds\\told-noise.wav: needed file not read (not a readable WAV file); in its "
              "place: nothing: silence\n");
    plat::g_traceCategories = saved;
    EXPECT_TRUE(scene.audio->GetSound("tone"));
    EXPECT_FALSE(scene.audio->GetSound("gone"));
}

TEST(Audio, ListenerAndMissingPieces)
{
    {
        AudioScene scene;
        ASSERT_EQ(scene.Init(), S_OK); // no "Sounds.dat": no named sounds
        const plat::audio::DS3DLISTENER& l = scene.audio->GetListenerParameters();
        // With no Sounds.dat, Init still succeeds, and the listener starts facing +z with its top
        // along -y.
        EXPECT_EQ(l.vOrientFront.z, 1.0f);
        EXPECT_EQ(l.vOrientTop.y, -1.0f);
        scene.audio->SetListenerPosition(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6));
        // l is a reference to the manager's own listener parameters, so the update shows without
        // fetching them again. The position's z is 3, and the second vector lands in the velocity,
        // x 4.
        EXPECT_EQ(l.vPosition.z, 3.0f);
        EXPECT_EQ(l.vVelocity.x, 4.0f);
        // Moving the listener leaves its orientation as it was.
        EXPECT_EQ(l.vOrientTop.y, -1.0f);
        // The level places the listener through the manager.
        IPLevelListener* level = IPLevelListener::GetInstance();
        // While it exists, the manager itself is the IPLevelListener instance.
        ASSERT_EQ(level, static_cast<IPLevelListener*>(scene.audio.get()));
        level->SetListenerOrientation(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0));
        // The second vector is the top: (1, 0, 0) replaces the default -y.
        EXPECT_EQ(l.vOrientTop.x, 1.0f);
        EXPECT_FALSE(scene.audio->GetSound("click"));
        scene.audio->SetMusicVolume(0.75f);
        // SetMusicVolume writes the global music volume.
        EXPECT_EQ(g_fMusicVolume, 0.75f);
    }
    // Destroying the manager at the end of the block clears the listener instance.
    EXPECT_EQ(IPLevelListener::GetInstance(), nullptr);
    // No device: every sound is null and the listener calls do nothing.
    {
        AudioScene scene(plat::audio::DeviceKind::Unavailable);
        scene.Write("tone.wav", ToneWav());
        scene.Write("Sounds.dat", "tone;tone.wav\r\n");
        // Init reports DSERR_NODRIVER, and nothing below may yield a sound or a car sound cache.
        EXPECT_EQ(scene.Init(), plat::audio::DSERR_NODRIVER);
        EXPECT_FALSE(scene.audio->GetSound("tone"));
        EXPECT_FALSE(scene.audio->CreateSound("tone.wav", false, true));
        EXPECT_EQ(IPCarSoundCache::GetInstance(), nullptr);
        // These listener calls must return even with no device behind them.
        scene.audio->SetListenerPosition(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 0, 0));
        scene.audio->SetListenerOrientation(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
    }
    // A mixing format the device refuses: Init stops before the named sounds.
    {
        AudioScene scene;
        g_nChannels = 3;
        scene.Write("tone.wav", ToneWav());
        scene.Write("Sounds.dat", "tone;tone.wav\r\n");
        // The refused format makes Init return DSERR_INVALIDPARAM, and the listener call that
        // follows must still return.
        EXPECT_EQ(scene.Init(), plat::audio::DSERR_INVALIDPARAM);
        EXPECT_FALSE(scene.audio->GetSound("tone"));
        scene.audio->SetListenerPosition(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 0, 0));
    }
}

// Sounds can be held past the manager. Once it is gone they stop playing, and further calls on
// them must still return.
TEST(Audio, SoundsOutlivingTheManagerGoQuiet)
{
    AudioScene scene;
    scene.Write("tone.wav", ToneWav());
    ASSERT_EQ(scene.Init(), S_OK);
    SmartPtr<CNSound> plain = scene.audio->CreateSound("tone.wav", false, false);
    SmartPtr<CNSound> spatial = scene.audio->CreateSound("tone.wav", true, false);
    ASSERT_TRUE(plain && spatial);
    // Looping, so it would still be playing at the later checks if nothing stopped it.
    plain->Play(0, plat::audio::DSBPLAY_LOOPING);
    scene.audio->GetSoundCache()->Clear(); // the entry list is empty: nothing stops
    EXPECT_TRUE(plain->IsPlaying());
    // Destroying the manager stops the looping sound and clears the car sound cache instance.
    scene.audio.reset();
    EXPECT_EQ(IPCarSoundCache::GetInstance(), nullptr);
    EXPECT_FALSE(plain->IsPlaying());
    // Each call below is made on a sound whose manager is gone, and so are the static setters and
    // StopAll; all of them must return.
    plain->Play(0, 0);
    plain->SetVolume(0.5f);
    plain->SetPitch(2.0f);
    plain->Rewind();
    spatial->SetPosition(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 0));
    CNSound::SetMasterVolume(0.3f);
    CNSound::StopAll();
}

// A car built by the physics takes its engine, brake and nitro sounds from the files written here.
// Each step it sets the engine's frequency from its engine pitch.
TEST(Audio, CarPlaysItsEngineAtTheEnginePitch)
{
    AudioScene scene;
    // The engine tone is at 110 Hz so that the pitch can be read back from the mix.
    scene.Write("main.wav", ToneWav(110.0));
    scene.Write("car_brake.wav", ToneWav());
    scene.Write("nitro.wav", ToneWav());
    ASSERT_EQ(scene.Init(), S_OK);

    kvtest::GlobalsGuard globals;
    g_nWeightDiv = 1;
    {
        CPPhysics physics;
        // A flat 100 by 100 square at z = 0, made of two triangles, for the wheels to stand on.
        std::vector<D3DXVECTOR3> vertices = {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}};
        std::vector<int> indices = {0, 1, 2, 0, 2, 3};
        ASSERT_TRUE(physics.BuildTerrainGrid(vertices, indices));
        ASSERT_TRUE(physics.CreateWorld());
        SmartPtr<CPGameObject> object = new CPGameObject("car");
        for (int w = 0; w < 4; ++w) {
            SmartPtr<CPGameObject> node = new CPGameObject("w" + std::to_string(w));
            // Odd w sits at x = 0.9 and even w at -0.9. Wheels 0 and 1 sit at y = -1.5, wheels 2
            // and 3 at 1.5, and all sit 0.7 below the body's centre.
            node->SetPosition(D3DXVECTOR3(w % 2 ? 0.9f : -0.9f, w < 2 ? -1.5f : 1.5f, -0.7f));
            object->AddChild(node);
        }
        SmartPtr<CPPhysicData> data = new CPPhysicData(object.Get());
        data->SetMassAndSize(4, 2, 1, 10);
        data->AddBox(D3DXVECTOR3(0, 0, 0), D3DXQUATERNION(0, 0, 0, 1), 2, 1, 4, 10);
        object->SetPhysicData(data);
        // Raised to z = 1.2, the wheel nodes sit 0.5 above the ground.
        object->SetPosition(D3DXVECTOR3(0, 0, 1.2f));
        object->UpdateTransform();
        physics.AddObject(object.Get(), 1, true);
        physics.ActivateObject(object.Get());
        SmartPtr<CPCar> car = physics.CreateCar(object.Get(), true);
        ASSERT_TRUE(car);
        // The cast reaches the CNSound, and through it the buffer, behind the engine's interface
        // pointer.
        auto* engine = static_cast<CNSound*>(car->GetEngineSound());
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(car->GetBrakeSound(), nullptr);
        ASSERT_NE(car->GetNitroSound(), nullptr);

        for (int f = 0; f < 3; ++f) {
            g_fDeltaTime = 0.1f;
            ++g_nFrameNumber;
            physics.GetKit()->Advance(plat::PHYSICS_STEP);
            EXPECT_TRUE(engine->IsPlaying());
            DWORD frequency = 0;
            engine->GetBuffer()->GetFrequency(&frequency);
            // Each step the buffer runs at the file's 22050 times the engine pitch, truncated: a
            // pitch of 1.2 would give 26460.
            EXPECT_EQ(frequency, DWORD(22050 * car->GetEnginePitch())) << f;
        }
        const wavtest::Mix mix = scene.Render(plat::audio::LOOPBACK_RATE / 2);
        // The mixed engine is the 110 Hz tone scaled by the same pitch, within 1 Hz.
        EXPECT_NEAR(mix.Frequency(0, plat::audio::LOOPBACK_RATE), 110.0 * car->GetEnginePitch(), 1.0);
        EXPECT_GT(mix.Rms(0, 512), 0.0);

        // The car and the object are released before the world is destroyed.
        car = nullptr;
        object = nullptr;
        physics.DestroyWorld();
    }
}

} // namespace

namespace {

// The real demo data must name these sounds and hold these files.
TEST(Audio, DemoGameHasEverySound)
{
    soundtest::SoundGlobals globals;
    plat::audio::SelectDeviceKind(plat::audio::DeviceKind::Loopback);
    // The working directory moves to the demo, two levels above the test data, so Init reads the
    // demo's own Sounds.dat.
    kvtest::ScopedChdir chdir(kvtest::DataDir() / "../../demo");
    {
        CNAudio audio;
        ASSERT_EQ(audio.Init(nullptr), S_OK);
        for (const char* name : {"slam", "bullet_hit", "hit", "explode"}) {
            SmartPtr<CNSound> sound = audio.GetSound(name);
            ASSERT_TRUE(sound) << name;
            EXPECT_TRUE(sound->Is3D()) << name;
        }
        for (const char* name : {"click", "change_weapon", "bonus", "super"})
            EXPECT_TRUE(audio.GetSound(name)) << name;
        // These files are loaded directly by file name, not through Sounds.dat.
        for (const char* file : {"main.wav", "car_brake.wav", "nitro.wav", "gun.wav", "hmgun.wav", "shotgun.wav",
                                 "gauss.wav", "marvosh.wav"})
            EXPECT_TRUE(audio.CreateSound(file, false, true)) << file;
    }
    // Sounds released along with the manager are freed here, outside the block.
    IPMMObject::DeletePending();
}

} // namespace
