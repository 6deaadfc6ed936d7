/*
 * Loads a whole WAV file into one static sound buffer, with 3D control if asked, and plays it at
 * its native rate times a global factor. A sound whose buffer fails to be created keeps a null
 * buffer, and nearly every method then does nothing. Sounds that get a buffer join the static list
 * s_sounds, through which SetMasterVolume, SetFrequencyFactor and StopAll reach every live sound;
 * the destructor removes them from it.
 */
#include "Sound/NSound.h"

#include "Core/Log.h"
#include "Core/PDatorManager.h"
#include "Core/Volume.h"
#include "Platform/System/Trace.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

std::vector<CNSound*> CNSound::s_sounds;
float CNSound::s_masterVolume = 0.5f;
float CNSound::s_frequencyFactor = 1.0f;

void LogSoundError(const char* file, int line, HRESULT hr)
{
    LogPrint(GetLogStream(), "DXError if %s on line %d\n%s\n%s\n", file, line, plat::audio::DSErrorName(hr),
             plat::audio::DSErrorDescription(hr));
}

namespace {

// rate x factor as a frequency; what no int can hold (a huge, negative or
// non-numeric product) lands outside the valid range, so the buffer refuses it.
DWORD FrequencyOf(DWORD rate, float factor)
{
    const double value = double(rate) * double(factor);
    // NaN and anything at or below -1 give INT_MIN; a value between -1 and 0 truncates to 0. For
    // example, 22050 x 0.5 gives 11025, and 1e10 gives INT_MAX.
    if (!(value > -1.0)) return DWORD(INT_MIN);
    if (value >= double(INT_MAX)) return DWORD(INT_MAX);
    return DWORD(static_cast<std::int32_t>(value));
}

plat::D3DVECTOR ToVector(const D3DXVECTOR3& v)
{
    return {v.x, v.y, v.z};
}

} // namespace

CNSound::CNSound(plat::audio::CDirectSound* device, const std::string& path, bool is3D)
    : m_is3DRequested(is3D), m_path(path), m_className("CNSound_" + path)
{
    m_reader = std::make_unique<CNWaveReader>();
    const plat::audio::WAVEFORMATEX* format = nullptr;
    if (SUCCEEDED(m_reader->Open(path.c_str(), CNWaveReader::WAVEFILE_READ))) {
        format = m_reader->GetFormat();
        m_size = m_reader->GetSize();
    } else {
        // When the file was not found the reason is left empty; either way the buffer gets a null
        // format.
        plat::TraceMissingFile(path, m_reader->WasFound() ? "not a readable WAV file" : "", "nothing: silence");
    }

    plat::audio::DSBUFFERDESC desc;
    desc.dwFlags = plat::audio::DSBCAPS_CTRLFREQUENCY | plat::audio::DSBCAPS_CTRLVOLUME |
                   (is3D ? plat::audio::DSBCAPS_CTRL3D : 0);
    desc.dwBufferBytes = m_size;
    desc.lpwfxFormat = format;
    // Full HRTF for a 16-bit mix, the light one otherwise.
    if (is3D)
        desc.guid3DAlgorithm =
            g_nBitrate == 16 ? plat::audio::Ds3dAlgorithm::HrtfFull : plat::audio::Ds3dAlgorithm::HrtfLight;
    // A missing device gives DSERR_NODRIVER, so it takes the same failure path as a refused
    // buffer.
    const HRESULT hr = device ? device->CreateSoundBuffer(&desc, m_buffer) : plat::audio::DSERR_NODRIVER;
    if (FAILED(hr)) {
        KV_LOG_SOUND_ERROR(hr);
        // A null buffer is what makes every later call a no-op.
        m_buffer.reset();
        return;
    }

    // Fill also reads the buffer's native rate into m_rate, which Play and SetFrequency scale.
    Fill();
    m_buffer->SetCurrentPosition(0);
    m_3dBuffer = m_buffer->Get3DBuffer();
    if (m_3dBuffer) {
        m_3dBuffer->GetAllParameters(&m_3dParameters);
        m_3dParameters.dwMode = plat::audio::DS3DMODE_NORMAL;
        Write3D();
    }

    // A sound joins the list only after its buffer exists; m_registered tells the destructor
    // whether to remove it.
    s_sounds.push_back(this);
    m_registered = true;
    ApplyVolume();
}

CNSound::~CNSound()
{
    // The 3D interface is dropped before the buffer it came from.
    m_3dBuffer = nullptr;
    m_buffer.reset();
    if (m_reader) m_reader->Close();
    m_reader.reset();
    if (m_registered) s_sounds.erase(std::remove(s_sounds.begin(), s_sounds.end(), this), s_sounds.end());
}

// The buffer gets the file's bytes from the start, silence after the last one.
void CNSound::Fill()
{
    void* data = nullptr;
    DWORD bytes = 0;
    HRESULT hr = m_buffer->Lock(&data, &bytes);
    if (FAILED(hr)) {
        KV_LOG_SOUND_ERROR(hr);
        return;
    }
    DWORD read = 0;
    // Any reading failure counts as 0 bytes read, so the whole buffer becomes silence.
    if (FAILED(m_reader->Reset()) || FAILED(m_reader->Read(static_cast<BYTE*>(data), bytes, &read))) read = 0;
    const plat::audio::WAVEFORMATEX* format = m_reader->GetFormat();
    // 8-bit PCM is unsigned with its midpoint at 0x80, and 16-bit is signed with its midpoint at
    // 0. For example, a 1000-byte buffer with 600 bytes read gets 400 bytes of silence.
    const BYTE silence = format && format->wBitsPerSample == 8 ? 0x80 : 0;
    std::memset(static_cast<BYTE*>(data) + read, silence, bytes - read);
    hr = m_buffer->Unlock();
    if (FAILED(hr)) KV_LOG_SOUND_ERROR(hr);
    m_buffer->GetFrequency(&m_rate);
}

void CNSound::Write3D()
{
    const HRESULT hr = m_3dBuffer->SetAllParameters(&m_3dParameters, plat::audio::DS3D_IMMEDIATE);
    if (FAILED(hr)) KV_LOG_SOUND_ERROR(hr);
}

void CNSound::Play(std::uint32_t priority, std::uint32_t flags)
{
    if (!m_buffer) return;
    // A buffer is never lost here, so there is nothing to restore or refill.
    HRESULT hr = m_buffer->SetFrequency(FrequencyOf(m_rate, s_frequencyFactor));
    if (FAILED(hr)) {
        KV_LOG_SOUND_ERROR(hr);
        return;
    }
    hr = m_buffer->Play(0, priority, flags);
    if (FAILED(hr)) KV_LOG_SOUND_ERROR(hr);
}

void CNSound::Stop()
{
    if (m_buffer) m_buffer->Stop();
}

void CNSound::Rewind()
{
    if (m_buffer) m_buffer->SetCurrentPosition(0);
}

bool CNSound::IsPlaying()
{
    DWORD status = 0;
    // False without a buffer or when the status cannot be read.
    return m_buffer && SUCCEEDED(m_buffer->GetStatus(&status)) && (status & plat::audio::DSBSTATUS_PLAYING);
}

void CNSound::SetVolume(float volume)
{
    if (!m_buffer) return;
    // The buffer's volume is given in hundredths of a decibel, so the linear volume is converted
    // first.
    const HRESULT hr = m_buffer->SetVolume(VolumeToHundredthsDb(volume));
    if (FAILED(hr)) KV_LOG_SOUND_ERROR(hr);
}

void CNSound::ApplyVolume()
{
    SetVolume(s_masterVolume);
}

void CNSound::SetFrequency(float factor)
{
    if (!m_buffer) return;
    const HRESULT hr = m_buffer->SetFrequency(FrequencyOf(m_rate, factor));
    if (FAILED(hr)) KV_LOG_SOUND_ERROR(hr);
}

void CNSound::SetPosition(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity)
{
    if (!m_3dBuffer) return;
    // The current values are read first, so the other 3D fields keep what the buffer holds.
    m_3dBuffer->GetAllParameters(&m_3dParameters);
    m_3dParameters.vPosition = ToVector(position);
    m_3dParameters.vVelocity = ToVector(velocity);
    Write3D();
}

void CNSound::SetDistances(float minimum, float maximum)
{
    if (!m_3dBuffer) return;
    m_3dBuffer->GetAllParameters(&m_3dParameters);
    m_3dParameters.flMinDistance = minimum;
    m_3dParameters.flMaxDistance = maximum;
    Write3D();
}

void CNSound::SetMasterVolume(float volume)
{
    s_masterVolume = volume;
    // Reaches only the sounds in s_sounds, that is, those that got a buffer.
    for (CNSound* sound : s_sounds)
        sound->ApplyVolume();
}

void CNSound::SetFrequencyFactor(float factor)
{
    // Stores the factor that Play applies to every later play.
    s_frequencyFactor = factor;
    for (CNSound* sound : s_sounds)
        sound->ApplyVolume();
}

void CNSound::StopAll()
{
    // Stops every listed sound; their play positions are not reset.
    for (CNSound* sound : s_sounds)
        sound->Stop();
}
