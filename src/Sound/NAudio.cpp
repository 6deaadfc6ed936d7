/*
 * Owns the one sound device and sets the mixing format, the 3D listener, the sound cache and the
 * named-sound table. The constructor makes the instance the singleton and the level listener, and
 * it hooks two display-loss steps. Init then runs its steps in order: device, cooperative level,
 * cache, primary buffer format, a second primary buffer with 3D control for the listener, and the
 * listener's parameters. After that it loads "Sounds.dat". The first step that fails is logged,
 * and Init returns. The listener setters read all parameters, patch some fields and write the
 * whole set back.
 */
#include "Sound/NAudio.h"

#include "Core/PDatorManager.h"
#include "Core/PFile.h"
#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Platform/Audio/AudioDevice.h"
#include "Platform/Video/FilterGraph.h"
#include "Platform/Window/DisplayLoss.h"
#include "Sound/PMusic.h"

CNAudio* CNAudio::s_instance = nullptr;

namespace {

// A lost display ends the process without the normal shutdown: the music's
// and the videos' streaming threads stop first, so that none is inside the
// sound library when the device closes.
void StopStreamsOnDisplayLoss()
{
    plat::video::CFilterGraph::StopAll();
}

void CloseDeviceOnDisplayLoss()
{
    plat::audio::CloseDeviceNow();
}

} // namespace

CNAudio::CNAudio()
{
    s_instance = this;
    IPLevelListener::SetInstance(this);
    // The two handlers are registered under separate steps, so the streams are stopped before the
    // devices close.
    plat::AddDisplayLossHandler(plat::DisplayLossStep::StopStreams, &StopStreamsOnDisplayLoss);
    plat::AddDisplayLossHandler(plat::DisplayLossStep::CloseDevices, &CloseDeviceOnDisplayLoss);
}

CNAudio::~CNAudio()
{
    // The handlers are removed before Shutdown, so a display loss can no longer reach a device
    // that is being released.
    plat::RemoveDisplayLossHandler(&StopStreamsOnDisplayLoss);
    plat::RemoveDisplayLossHandler(&CloseDeviceOnDisplayLoss);
    Shutdown();
    m_sounds.clear();
    // The instance pointers are cleared only if they still point here, so a newer instance keeps
    // its registration.
    if (s_instance == this) s_instance = nullptr;
    if (IPLevelListener::GetInstance() == this) IPLevelListener::SetInstance(nullptr);
}

HRESULT CNAudio::Init(plat::WindowHandle window)
{
    // The volumes are applied before the device exists; the master volume is static and reaches
    // sounds created later.
    CNSound::SetMasterVolume(g_fSoundVolume);
    if (CPMusic* music = CPMusic::GetInstance()) music->SetVolume(g_fMusicVolume);

    m_window = window;
    HRESULT hr = plat::audio::DirectSoundCreate8(m_device);
    if (FAILED(hr)) {
        KV_LOG_SOUND_ERROR(hr);
        return hr;
    }
    hr = m_device->SetCooperativeLevel(window, plat::audio::DSSCL_PRIORITY);
    if (FAILED(hr)) {
        KV_LOG_SOUND_ERROR(hr);
        return hr;
    }
    // The cache exists only once the device and its cooperative level have succeeded; until then
    // CreateSound gives null.
    m_cache = std::make_unique<CNSoundCache>(m_device.get());

    std::unique_ptr<plat::audio::CSoundBuffer> primary;
    plat::audio::DSBUFFERDESC desc;
    desc.dwFlags = plat::audio::DSBCAPS_PRIMARYBUFFER;
    hr = m_device->CreateSoundBuffer(&desc, primary);
    if (FAILED(hr)) {
        KV_LOG_SOUND_ERROR(hr);
        return hr;
    }
    plat::audio::WAVEFORMATEX format{};
    format.wFormatTag = plat::audio::WAVE_FORMAT_PCM;
    format.nChannels = WORD(g_nChannels);
    format.nSamplesPerSec = DWORD(g_nFrequency);
    format.wBitsPerSample = WORD(g_nBitrate);
    // For example, 2 channels at 16 bits give a block of 4 bytes, and 44100 Hz then gives 176400
    // bytes per second.
    format.nBlockAlign = WORD(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    hr = primary->SetFormat(&format);
    if (FAILED(hr)) {
        KV_LOG_SOUND_ERROR(hr);
        return hr;
    }
    // The first primary buffer serves only to set the format; the listener needs a primary buffer
    // created with 3D control.
    primary.reset();

    desc.dwFlags = plat::audio::DSBCAPS_PRIMARYBUFFER | plat::audio::DSBCAPS_CTRL3D;
    hr = m_device->CreateSoundBuffer(&desc, primary);
    if (SUCCEEDED(hr)) hr = primary->GetListener(m_listener);
    if (FAILED(hr)) {
        KV_LOG_SOUND_ERROR(hr);
        return hr;
    }
    primary.reset();
    // Fills m_listenerParameters with the device's values; on failure the listener is dropped, so
    // the listener setters do nothing.
    hr = m_listener->GetAllParameters(&m_listenerParameters);
    if (FAILED(hr)) {
        KV_LOG_SOUND_ERROR(hr);
        m_listener.reset();
        return hr;
    }

    LoadSoundList();
    return S_OK;
}

void CNAudio::LoadSoundList()
{
    CPFile file("Data\\Sounds\\Sounds.dat", false);
    if (FAILED(file.Load())) {
        file.TraceNotLoaded("nothing: no named sound plays");
        return;
    }
    CPTextReader reader(file.GetData(), static_cast<std::int32_t>(file.GetSize()));
    std::string line;
    while (reader.ReadLine(line)) {
        CPTokenizer fields(line, ";", true);
        std::string name, fileName, flag;
        fields.NextToken(name);
        fields.NextToken(fileName);
        fields.NextToken(flag);
        // ASCII lower-casing, so "3D" and "3d" both mark a 3D sound.
        for (char& c : flag)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        // A repeated name replaces the earlier sound; every listed sound is created unique through
        // the cache.
        m_sounds[name] = CreateSound(fileName, flag == "3d", true);
    }
}

void CNAudio::Shutdown()
{
    // The listener and the cache both come from the device, so they are released before it.
    m_listener.reset();
    m_cache.reset();
    m_device.reset();
}

SmartPtr<CNSound> CNAudio::GetSound(const std::string& name)
{
    const auto found = m_sounds.find(name);
    return found == m_sounds.end() ? nullptr : found->second;
}

SmartPtr<CNSound> CNAudio::CreateSound(const std::string& file, bool is3D, bool unique)
{
    return m_cache ? m_cache->GetSound(file, is3D, unique) : nullptr;
}

void CNAudio::SetSoundPosition(CNSound* sound, const D3DXVECTOR3& position, const D3DXVECTOR3& velocity)
{
    if (sound) sound->SetPosition(position, velocity);
}

void CNAudio::SetSoundDistances(CNSound* sound, float minimum, float maximum)
{
    if (sound) sound->SetDistances(minimum, maximum);
}

void CNAudio::WriteListener()
{
    // DS3D_IMMEDIATE applies the values at once instead of deferring them.
    const HRESULT hr = m_listener->SetAllParameters(&m_listenerParameters, plat::audio::DS3D_IMMEDIATE);
    if (FAILED(hr)) KV_LOG_SOUND_ERROR(hr);
}

void CNAudio::SetListenerPosition(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity)
{
    if (!m_listener) return;
    // The current values are read first, so fields not set here keep what the device holds.
    m_listener->GetAllParameters(&m_listenerParameters);
    m_listenerParameters.vPosition = {position.x, position.y, position.z};
    m_listenerParameters.vVelocity = {velocity.x, velocity.y, velocity.z};
    WriteListener();
}

void CNAudio::SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top)
{
    if (!m_listener) return;
    m_listener->GetAllParameters(&m_listenerParameters);
    m_listenerParameters.vOrientFront = {front.x, front.y, front.z};
    m_listenerParameters.vOrientTop = {top.x, top.y, top.z};
    WriteListener();
}

void CNAudio::SetSoundVolume(float volume)
{
    // The global is stored as well, so a later Init reapplies the same volume.
    g_fSoundVolume = volume;
    CNSound::SetMasterVolume(volume);
}

void CNAudio::SetMusicVolume(float volume)
{
    g_fMusicVolume = volume;
    if (CPMusic* music = CPMusic::GetInstance()) music->SetVolume(volume);
}
