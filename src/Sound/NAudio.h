// The audio manager: the sound device, the mixing format, the 3D listener,
// the sound cache and the table of named sounds from
// "Data\Sounds\Sounds.dat". One instance; it forwards the player's sound and
// music volumes.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/Audio/DirectSound.h"
#include "Level/LevelListener.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/System/Types.h"
#include "Sound/NSound.h"
#include "Sound/NSoundCache.h"

#include <memory>
#include <string>
#include <unordered_map>

// While it exists it is the level's sound listener.
class CNAudio : public IPLevelListener {
public:
    CNAudio();
    virtual ~CNAudio();
    CNAudio(const CNAudio&) = delete;
    CNAudio& operator=(const CNAudio&) = delete;

    static CNAudio* GetInstance() { return s_instance; }

    // Opens the device, sets the mixing format from "channels", "frequency"
    // and "bitrate", takes the listener and loads the named sounds. A failing
    // step is logged and ends Init; without a device every sound is null.
    HRESULT Init(plat::WindowHandle window);
    // Releases the listener, the cache and the device.
    void Shutdown();

    // The sound of that name, or null.
    SmartPtr<CNSound> GetSound(const std::string& name);
    // A new sound of "Data\Sounds\" + file, or null.
    SmartPtr<CNSound> CreateSound(const std::string& file, bool is3D, bool unique);

    // Nothing for a sound without 3D control.
    void SetSoundPosition(CNSound* sound, const D3DXVECTOR3& position, const D3DXVECTOR3& velocity);
    void SetSoundDistances(CNSound* sound, float minimum, float maximum);
    // Nothing without a listener.
    void SetListenerPosition(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity) override;
    void SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top) override;

    // Stores "soundVolume" and makes it every sound's master volume.
    void SetSoundVolume(float volume);
    // Stores "musicVolume" and hands it to the music task.
    void SetMusicVolume(float volume);

    // The named sounds; the application empties the table at shutdown.
    std::unordered_map<std::string, SmartPtr<CNSound>>& GetSoundTable() { return m_sounds; }
    CNSoundCache* GetSoundCache() const { return m_cache.get(); }
    // The listener's parameters as last written (the defaults without one).
    const plat::audio::DS3DLISTENER& GetListenerParameters() const { return m_listenerParameters; }
    plat::audio::CDirectSound* GetDevice() const { return m_device.get(); }

private:
    void LoadSoundList();
    void WriteListener();

    static CNAudio* s_instance;

    plat::WindowHandle m_window = nullptr;
    std::unique_ptr<plat::audio::CDirectSound> m_device;
    std::unique_ptr<CNSoundCache> m_cache;
    std::unique_ptr<plat::audio::CSound3DListener> m_listener;
    plat::audio::DS3DLISTENER m_listenerParameters;
    std::unordered_map<std::string, SmartPtr<CNSound>> m_sounds;
};
