/*
 * Builds each requested sound fresh from its file and serves as the sound stopper. Cars are handed
 * a nested view that forwards to this cache.
 */
#include "Sound/NSoundCache.h"

#include "Sound/NAudio.h"

CNSoundCache* CNSoundCache::s_instance = nullptr;

// Registers the cache, its car view and itself as stopper. The destructor clears each only if it
// still points here, so a newer cache stays hooked.
CNSoundCache::CNSoundCache(plat::audio::CDirectSound* device) : m_device(device)
{
    s_instance = this;
    IPCarSoundCache::SetInstance(&m_carSounds);
    IPSoundStopper::SetInstance(this);
}

CNSoundCache::~CNSoundCache()
{
    if (IPCarSoundCache::GetInstance() == &m_carSounds) IPCarSoundCache::SetInstance(nullptr);
    if (IPSoundStopper::GetInstance() == this) IPSoundStopper::SetInstance(nullptr);
    if (s_instance == this) s_instance = nullptr;
}

SmartPtr<CNSound> CNSoundCache::GetSound(const std::string& file, bool is3D, bool)
{
    SmartPtr<CNSound> sound = new CNSound(m_device, "Data\\Sounds\\" + file, is3D);
    // A sound without a buffer never joins the sound list, so it is dropped and null is returned.
    if (!sound->IsRegistered()) return nullptr;
    if (is3D) sound->SetDistances(10.0f, 100.0f);
    return sound;
}

void CNSoundCache::Clear()
{
    for (auto& entry : m_entries)
        if (entry.second) entry.second->Stop();
    m_entries.clear();
}

void CNSoundCache::StopSounds()
{
    for (auto& entry : m_entries)
        if (entry.second) {
            entry.second->Stop();
            entry.second->Rewind();
        }
    CNSound::StopAll();
}

SmartPtr<IPCarSound> CNSoundCache::CarSounds::GetNamedSound(const std::string& name)
{
    CNAudio* audio = CNAudio::GetInstance();
    return audio ? SmartPtr<IPCarSound>(audio->GetSound(name)) : nullptr;
}
