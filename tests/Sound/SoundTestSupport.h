// A game folder with sound files, the audio manager on the loopback device
// and the mix it renders.
#pragma once

#include "Core/PDatorManager.h"
#include "Core/PMMObject.h"
#include "Platform/Audio/AudioDevice.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "TestSupport.h"
#include "WavTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace soundtest {

// The tone most tests play: 441 Hz, mono, 16-bit, 22,050 Hz, one second,
// peak 0.5; it loops without a seam.
inline std::string ToneWav(double frequency = 441.0)
{
    return wavtest::Wav(1, 22050, 16, wavtest::Tone16(frequency, 22050, 22050, 0.5));
}
constexpr double TONE_RMS = 0.5 / 1.4142135623730951;

// The settings and process-wide sound state a test may change.
class SoundGlobals {
public:
    SoundGlobals()
        : m_volume(g_fSoundVolume), m_music(g_fMusicVolume), m_channels(g_nChannels), m_frequency(g_nFrequency),
          m_bitrate(g_nBitrate), m_factor(CNSound::GetFrequencyFactor())
    {
    }
    ~SoundGlobals()
    {
        g_fSoundVolume = m_volume;
        g_fMusicVolume = m_music;
        g_nChannels = m_channels;
        g_nFrequency = m_frequency;
        g_nBitrate = m_bitrate;
        CNSound::SetFrequencyFactor(m_factor);
        CNSound::SetMasterVolume(m_volume);
        plat::audio::SelectDeviceKind(plat::audio::DeviceKind::Playback);
    }

private:
    float m_volume, m_music;
    std::int32_t m_channels, m_frequency, m_bitrate;
    float m_factor;
};

// A game folder (the working directory for the scene) and the audio manager
// initialised on the given device, with the start-up listener.
class AudioScene {
public:
    explicit AudioScene(plat::audio::DeviceKind kind = plat::audio::DeviceKind::Loopback)
    {
        g_fSoundVolume = 1.0f;
        plat::audio::SelectDeviceKind(kind);
    }
    ~AudioScene()
    {
        sounds.clear();
        audio.reset();
        IPMMObject::DeletePending();
    }

    void Write(const std::string& name, const std::string& bytes) { dir.Write("Data/Sounds/" + name, bytes); }

    HRESULT Init()
    {
        audio = std::make_unique<CNAudio>();
        const HRESULT hr = audio->Init(nullptr);
        audio->SetListenerPosition(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
        audio->SetListenerOrientation(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, -1, 0));
        return hr;
    }

    SmartPtr<CNSound> Make(const std::string& file, bool is3D = false)
    {
        SmartPtr<CNSound> sound = audio->CreateSound(file, is3D, true);
        if (sound) sounds.push_back(sound);
        return sound;
    }

    wavtest::Mix Render(int frames)
    {
        wavtest::Mix mix;
        mix.samples.resize(std::size_t(frames) * 2);
        EXPECT_TRUE(plat::audio::RenderSamples(mix.samples.data(), frames));
        return mix;
    }

    SoundGlobals globals;
    kvtest::TempDir dir;
    kvtest::ScopedChdir chdir{dir.Path()};
    std::unique_ptr<CNAudio> audio;
    std::vector<SmartPtr<CNSound>> sounds;
};

} // namespace soundtest
