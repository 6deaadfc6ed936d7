// Makes the sounds: every request reads its file into a sound of its own.
// One instance, made by the audio manager with its device; while it lives,
// cars take their sounds from it.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/Audio/DirectSound.h"
#include "Sound/NSound.h"
#include "World/PCar.h"
#include "World/PSoundStopper.h"

#include <string>
#include <utility>
#include <vector>

class CNSoundCache : public IPSoundStopper {
public:
    explicit CNSoundCache(plat::audio::CDirectSound* device);
    virtual ~CNSoundCache();
    CNSoundCache(const CNSoundCache&) = delete;
    CNSoundCache& operator=(const CNSoundCache&) = delete;

    static CNSoundCache* GetInstance() { return s_instance; }

    // A new sound of "Data\Sounds\" + file, or null when it cannot be made.
    // A 3D sound starts with the distances 10 and 100. Sounds are never
    // shared, whatever the unique flag says.
    SmartPtr<CNSound> GetSound(const std::string& file, bool is3D, bool unique);

    // Stops the sounds of the entry list and empties it. Nothing is entered
    // into the list, so no sound is stopped by it.
    void Clear();
    // Stops and rewinds the entry list's sounds, then stops every live sound.
    void StopSounds() override;

private:
    // The car's view of the cache.
    class CarSounds : public IPCarSoundCache {
    public:
        explicit CarSounds(CNSoundCache& cache) : m_cache(cache) {}
        SmartPtr<IPCarSound> GetSound(const std::string& file, bool is3D, bool unique) override
        {
            return m_cache.GetSound(file, is3D, unique);
        }
        SmartPtr<IPCarSound> GetNamedSound(const std::string& name) override;
        void SetFrequencyFactor(float factor) override { CNSound::SetFrequencyFactor(factor); }

    private:
        CNSoundCache& m_cache;
    };

    static CNSoundCache* s_instance;

    plat::audio::CDirectSound* m_device;
    std::vector<std::pair<std::string, SmartPtr<CNSound>>> m_entries;
    CarSounds m_carSounds{*this};
};
