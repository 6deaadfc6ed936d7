// One sound effect: a secondary buffer holding a whole WAV file, with its 3D
// parameters when it is a 3D sound. Every live sound is on one list, through
// which the master volume, the frequency factor and stopping all sounds
// reach it. Cars drive their sounds through IPCarSound.
#pragma once

#include "Platform/Audio/DirectSound.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/System/Types.h"
#include "Sound/NWaveReader.h"
#include "World/PCar.h"

#include <memory>
#include <string>
#include <vector>

// Hands a failed sound call to the log: "DXError if <file> on line <line>"
// with the result's name and description.
void LogSoundError(const char* file, int line, HRESULT hr);
#define KV_LOG_SOUND_ERROR(hr) LogSoundError(__FILE__, __LINE__, (hr))

class CNSound : public IPCarSound {
public:
    // Reads the file (a data path) and makes its buffer. Without a buffer the
    // sound exists, stays off the sound list and does nothing.
    CNSound(plat::audio::CDirectSound* device, const std::string& path, bool is3D);
    ~CNSound() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return m_className.c_str(); }

    // Sets the frequency to the rate times the frequency factor and plays
    // (flag 1 loops); on a playing sound only the looping changes.
    void Play(std::uint32_t priority, std::uint32_t flags) override;
    // Pauses: a later Play goes on from where the sound stood.
    void Stop() override;
    void Rewind() override;
    bool IsPlaying() override;
    // 0..1 by the volume law.
    void SetVolume(float volume) override;
    // Back to the master volume.
    void ApplyVolume();
    // The frequency becomes the file's rate times the factor. A factor that
    // gives no valid frequency is logged and the pitch stays.
    void SetFrequency(float factor);
    void SetPitch(float factor) override { SetFrequency(factor); }

    // The 3D parameters, written whole at once; nothing without 3D control.
    void SetPosition(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity) override;
    void SetDistances(float minimum, float maximum) override;

    bool IsRegistered() const { return m_registered; }
    bool Is3D() const { return m_3dBuffer != nullptr; }
    const std::string& GetPath() const { return m_path; }
    DWORD GetRate() const { return m_rate; }
    plat::audio::CSoundBuffer* GetBuffer() const { return m_buffer.get(); }

    // The frame in which a shot last restarted the sound.
    std::int32_t GetFrameStamp() const override { return m_frameStamp; }
    void SetFrameStamp(std::int32_t frame) override { m_frameStamp = frame; }

    // For all sounds. The master volume reaches every sound at once; the
    // frequency factor applies at each sound's next Play, and also puts every
    // sound back to the master volume.
    static void SetMasterVolume(float volume);
    static float GetMasterVolume() { return s_masterVolume; }
    static void SetFrequencyFactor(float factor);
    static float GetFrequencyFactor() { return s_frequencyFactor; }
    // Stops every live sound without rewinding it.
    static void StopAll();
    static const std::vector<CNSound*>& LiveSounds() { return s_sounds; }

private:
    void Fill();
    void Write3D();

    std::unique_ptr<plat::audio::CSoundBuffer> m_buffer;
    DWORD m_size = 0;
    std::unique_ptr<CNWaveReader> m_reader;
    bool m_is3DRequested;
    DWORD m_rate = 0;
    std::string m_path;
    std::string m_className;
    bool m_registered = false;
    plat::audio::CSound3DBuffer* m_3dBuffer = nullptr;
    plat::audio::DS3DBUFFER m_3dParameters;
    std::int32_t m_frameStamp = 0;

    static std::vector<CNSound*> s_sounds;
    static float s_masterVolume;
    static float s_frequencyFactor;
};
