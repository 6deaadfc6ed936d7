/*
 * Builds the DirectSound-style device and buffers on the shared OpenAL device. CDirectSound
 * acquires the device and stamps its generation on every buffer it creates. Each call that touches
 * OpenAL first checks that this generation is still alive, and returns DSERR_NODRIVER when it is
 * not. A secondary buffer keeps its sound in memory: Lock hands that memory out and Unlock uploads
 * it to the OpenAL buffer attached to the buffer's source, so a sound plays only after an Unlock.
 * 3D buffers register in process-wide listener state, which lets a change of the listener's
 * rolloff factor reach each registered voice.
 */
#include "Platform/Audio/DirectSound.h"

#include "Platform/Audio/AudioDevice.h"
#include "Platform/D3DX/D3DXMath.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat::audio {

namespace {

// The listener parameters and the 3D voices of the open device. A new device
// starts from the defaults.
struct ListenerState {
    // The device generation the parameters belong to; when it differs from the open device's,
    // Listener() resets the parameters to their defaults.
    std::uint64_t generation = 0;
    DS3DLISTENER parameters;
    std::vector<CSound3DBuffer*> voices;
};

ListenerState& Listener()
{
    // One instance for the whole process, shared by every CSound3DListener and CSound3DBuffer.
    static ListenerState state;
    const std::uint64_t now = CurrentGeneration();
    // A reopened device has a new generation, so parameters set on a closed device are dropped
    // here and the new device starts from the defaults.
    if (state.generation != now) {
        state.generation = now;
        state.parameters = DS3DLISTENER{};
    }
    return state;
}

// DirectSound is left-handed, OpenAL right-handed: z changes sign.
void SetSourceVector(ALuint source, ALenum what, const D3DVECTOR& v)
{
    // For example, the game's (1, 2, 3) reaches OpenAL as (1, 2, -3).
    alSource3f(source, what, v.x, v.y, -v.z);
}

bool SameVector(const D3DVECTOR& a, const D3DVECTOR& b)
{
    // Exact float comparison, used only to skip OpenAL calls for vectors that have not changed.
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The PCM sub-format of the extensible format: 00000001-0000-0010-8000-00AA00389B71.
constexpr BYTE kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool IsPcm(const WAVEFORMATEX& format)
{
    if (format.wFormatTag == WAVE_FORMAT_PCM) return true;
    // An extensible format must carry all 22 extra bytes, or the sub-format read below would run
    // past what the caller described.
    if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || format.cbSize < WAVE_FORMAT_EXTENSIBLE_EXTRA) return false;
    // The extra bytes start right after the 18-byte packed header.
    const BYTE* extra = reinterpret_cast<const BYTE*>(&format) + sizeof(WAVEFORMATEX);
    // Offset 6 skips the valid-bits field (2 bytes) and the channel mask (4 bytes) to reach the
    // sub-format.
    return std::memcmp(extra + 6, kPcmSubFormat, sizeof kPcmSubFormat) == 0;
}

} // namespace

const char* DSErrorName(HRESULT hr)
{
    switch (hr) {
    case DS_OK: return "DS_OK";
    case DSERR_ALLOCATED: return "DSERR_ALLOCATED";
    case DSERR_CONTROLUNAVAIL: return "DSERR_CONTROLUNAVAIL";
    case DSERR_INVALIDPARAM: return "DSERR_INVALIDPARAM";
    case DSERR_INVALIDCALL: return "DSERR_INVALIDCALL";
    case DSERR_GENERIC: return "DSERR_GENERIC";
    case DSERR_OUTOFMEMORY: return "DSERR_OUTOFMEMORY";
    case DSERR_BADFORMAT: return "DSERR_BADFORMAT";
    case DSERR_NODRIVER: return "DSERR_NODRIVER";
    case DSERR_BUFFERLOST: return "DSERR_BUFFERLOST";
    default: return "Unknown";
    }
}

const char* DSErrorDescription(HRESULT hr)
{
    switch (hr) {
    case DS_OK: return "The call succeeded.";
    case DSERR_ALLOCATED: return "No voice is left for another buffer.";
    case DSERR_CONTROLUNAVAIL: return "The buffer was not created with this control.";
    case DSERR_INVALIDPARAM: return "A parameter is out of range.";
    case DSERR_INVALIDCALL: return "The call is not valid for this buffer.";
    case DSERR_GENERIC: return "An undetermined error occurred.";
    case DSERR_OUTOFMEMORY: return "Not enough memory.";
    case DSERR_BADFORMAT: return "The sample format is not supported.";
    case DSERR_NODRIVER: return "No sound device is available.";
    case DSERR_BUFFERLOST: return "The buffer memory was lost.";
    default: return "Unknown error.";
    }
}

// ---------------------------------------------------------------------------

HRESULT CSound3DListener::GetAllParameters(DS3DLISTENER* parameters) const
{
    if (!parameters) return DSERR_INVALIDPARAM;
    *parameters = Listener().parameters;
    return DS_OK;
}

HRESULT CSound3DListener::SetAllParameters(const DS3DLISTENER* p, DWORD)
{
    if (!p) return DSERR_INVALIDPARAM;
    // The comparisons are negated so that NaN fails them too, because every comparison with NaN is
    // false. The finiteness check additionally rejects an infinite distance factor.
    if (!(p->flDistanceFactor > 0.0f) || !std::isfinite(p->flDistanceFactor) ||
        !(p->flRolloffFactor >= 0.0f && p->flRolloffFactor <= 10.0f) ||
        !(p->flDopplerFactor >= 0.0f && p->flDopplerFactor <= 10.0f))
        return DSERR_INVALIDPARAM;
    // Range checks run before the liveness check, so bad values report DSERR_INVALIDPARAM even
    // when the device is gone.
    if (!IsAlive(m_generation)) return DSERR_NODRIVER;
    ListenerState& state = Listener();
    // The previous values decide which global factors need an OpenAL call below.
    const DS3DLISTENER old = state.parameters;
    state.parameters = *p;
    // The stored copy always carries the real struct size, whatever dwSize the caller passed.
    state.parameters.dwSize = sizeof(DS3DLISTENER);
    // A non-finite vector is still stored as given, but OpenAL keeps its previous value.
    if (IsFiniteVector(p->vPosition)) alListener3f(AL_POSITION, p->vPosition.x, p->vPosition.y, -p->vPosition.z);
    if (IsFiniteVector(p->vVelocity)) alListener3f(AL_VELOCITY, p->vVelocity.x, p->vVelocity.y, -p->vVelocity.z);
    if (IsFiniteVector(p->vOrientFront) && IsFiniteVector(p->vOrientTop)) {
        const ALfloat orientation[6] = {p->vOrientFront.x, p->vOrientFront.y, -p->vOrientFront.z,
                                        p->vOrientTop.x,   p->vOrientTop.y,   -p->vOrientTop.z};
        alListenerfv(AL_ORIENTATION, orientation);
    }
    if (old.flDopplerFactor != p->flDopplerFactor) alDopplerFactor(p->flDopplerFactor);
    // The distance factor is taken as metres per game unit: a factor of 2 gives a speed of sound
    // of 343.3 / 2 = 171.65 units per second.
    if (old.flDistanceFactor != p->flDistanceFactor) alSpeedOfSound(343.3f / p->flDistanceFactor);
    // OpenAL's rolloff is per source, so the listener factor is pushed to each registered voice.
    // Disabled voices ignore it.
    if (old.flRolloffFactor != p->flRolloffFactor)
        for (CSound3DBuffer* voice : state.voices)
            voice->ApplyRolloff(p->flRolloffFactor);
    return DS_OK;
}

// ---------------------------------------------------------------------------

CSound3DBuffer::CSound3DBuffer(std::uint64_t generation, unsigned source)
    : m_generation(generation), m_source(source)
{
    // Registered so that listener rolloff changes reach this voice; the destructor removes it
    // again.
    Listener().voices.push_back(this);
    // m_parameters still holds the DS3DBUFFER defaults here, so all=true is needed: comparing the
    // defaults against themselves would send nothing.
    Apply(m_parameters, true);
}

CSound3DBuffer::~CSound3DBuffer()
{
    std::vector<CSound3DBuffer*>& voices = Listener().voices;
    voices.erase(std::remove(voices.begin(), voices.end(), this), voices.end());
}

HRESULT CSound3DBuffer::GetAllParameters(DS3DBUFFER* parameters) const
{
    if (!parameters) return DSERR_INVALIDPARAM;
    *parameters = m_parameters;
    return DS_OK;
}

HRESULT CSound3DBuffer::SetAllParameters(const DS3DBUFFER* p, DWORD)
{
    if (!p) return DSERR_INVALIDPARAM;
    // dwMode is unsigned, so only values above DS3DMODE_DISABLE (2) can be out of range.
    if (p->dwMode > DS3DMODE_DISABLE || !(p->flMinDistance > 0.0f) || !(p->flMaxDistance > 0.0f) ||
        !std::isfinite(p->flMinDistance) || !std::isfinite(p->flMaxDistance))
        return DSERR_INVALIDPARAM;
    if (!IsAlive(m_generation)) return DSERR_NODRIVER;
    DS3DBUFFER next = *p;
    next.dwSize = sizeof(DS3DBUFFER);
    // Apply compares against m_parameters as the old state, so m_parameters must be updated only
    // after it runs.
    Apply(next, false);
    m_parameters = next;
    return DS_OK;
}

void CSound3DBuffer::ApplyRolloff(float rolloff)
{
    // A disabled voice keeps rolloff 0 so that it stays at full level.
    if (IsAlive(m_generation) && m_parameters.dwMode != DS3DMODE_DISABLE)
        alSourcef(m_source, AL_ROLLOFF_FACTOR, rolloff);
}

// Hands OpenAL what changed (everything when all is set). Per frame that is
// the position and the velocity.
void CSound3DBuffer::Apply(const DS3DBUFFER& p, bool all)
{
    const DS3DBUFFER& old = m_parameters;
    const bool modeChanged = all || p.dwMode != old.dwMode;
    if (modeChanged) {
        // Head-relative and disabled modes both place the source relative to the listener; only
        // normal mode uses world coordinates.
        alSourcei(m_source, AL_SOURCE_RELATIVE, p.dwMode == DS3DMODE_NORMAL ? AL_FALSE : AL_TRUE);
        // Disabled voices sit at the listener's origin with no rolloff, so distance never
        // attenuates them.
        alSourcef(m_source, AL_ROLLOFF_FACTOR,
                  p.dwMode == DS3DMODE_DISABLE ? 0.0f : Listener().parameters.flRolloffFactor);
    }
    if (p.dwMode == DS3DMODE_DISABLE) {
        if (modeChanged) {
            alSource3f(m_source, AL_POSITION, 0, 0, 0);
            alSource3f(m_source, AL_VELOCITY, 0, 0, 0);
        }
    } else {
        // Position and velocity are sent only when changed or when the mode changed. Non-finite
        // vectors are skipped and OpenAL keeps its old value.
        if ((modeChanged || !SameVector(p.vPosition, old.vPosition)) && IsFiniteVector(p.vPosition))
            SetSourceVector(m_source, AL_POSITION, p.vPosition);
        if ((modeChanged || !SameVector(p.vVelocity, old.vVelocity)) && IsFiniteVector(p.vVelocity))
            SetSourceVector(m_source, AL_VELOCITY, p.vVelocity);
    }
    // The DirectSound minimum distance maps to OpenAL's reference distance, where attenuation
    // begins.
    if (all || p.flMinDistance != old.flMinDistance) alSourcef(m_source, AL_REFERENCE_DISTANCE, p.flMinDistance);
    if (all || p.flMaxDistance != old.flMaxDistance) alSourcef(m_source, AL_MAX_DISTANCE, p.flMaxDistance);
}

// ---------------------------------------------------------------------------

CSoundBuffer::CSoundBuffer(std::uint64_t generation, DWORD flags) : m_generation(generation), m_flags(flags) {}

CSoundBuffer::~CSoundBuffer()
{
    // The 3D control goes first so it unregisters from the listener while its source still exists.
    m_3d.reset();
    // With the device gone no OpenAL name is touched. Primary buffers have no source (m_source 0).
    if (!Alive() || !m_source) return;
    alSourceStop(m_source);
    // Detaching first means the buffer is no longer in use by the source when it is deleted below.
    alSourcei(m_source, AL_BUFFER, 0);
    alDeleteSources(1, &m_source);
    if (m_alBuffer) alDeleteBuffers(1, &m_alBuffer);
}

bool CSoundBuffer::Alive() const
{
    return IsAlive(m_generation);
}

HRESULT CSoundBuffer::InitSecondary(const DSBUFFERDESC& desc)
{
    const WAVEFORMATEX* format = desc.lpwfxFormat;
    // The size must lie between 4 and 0x0FFFFFFF bytes.
    if (!format || desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
    // Only 8- or 16-bit PCM, mono or stereo, at 100 to 200,000 Hz is accepted.
    if (!IsPcm(*format) || format->nChannels < 1 || format->nChannels > 2 ||
        (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
        format->nSamplesPerSec < DSBFREQUENCY_MIN || format->nSamplesPerSec > DSBFREQUENCY_MAX)
        return DSERR_BADFORMAT;
    // Positioning needs one channel.
    if ((m_flags & DSBCAPS_CTRL3D) && format->nChannels != 1) return DSERR_INVALIDPARAM;

    m_channels = format->nChannels;
    m_bits = format->wBitsPerSample;
    m_rate = format->nSamplesPerSec;
    // The playback frequency starts at the format's rate, which gives a pitch of 1.
    m_frequency = m_rate;

    // Clears any pending error so that the check below sees only alGenSources.
    alGetError();
    alGenSources(1, &m_source);
    if (alGetError() != AL_NO_ERROR) {
        // Zeroed so the destructor skips a source that was never made.
        m_source = 0;
        return DSERR_ALLOCATED;
    }
    alGenBuffers(1, &m_alBuffer);
    if (alGetError() != AL_NO_ERROR) {
        m_alBuffer = 0;
        return DSERR_OUTOFMEMORY;
    }
    // Starts as silence: 8-bit PCM is unsigned around 0x80, while 16-bit PCM is signed around 0.
    m_data.assign(desc.dwBufferBytes, m_bits == 8 ? 0x80 : 0);
    if (m_flags & DSBCAPS_CTRL3D) {
        m_3d.reset(new CSound3DBuffer(m_generation, m_source));
    } else {
        // A plain voice sounds at full level on both channels, unpanned.
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(m_source, AL_POSITION, 0, 0, 0);
        alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
        // The direct-channels extension sends each channel straight to the output without spatial
        // processing.
        alSourcei(m_source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    return DS_OK;
}

HRESULT CSoundBuffer::Lock(void** data, DWORD* bytes)
{
    if (!data || !bytes) return DSERR_INVALIDPARAM;
    if (m_flags & DSBCAPS_PRIMARYBUFFER) return DSERR_INVALIDCALL;
    *data = m_data.data();
    *bytes = static_cast<DWORD>(m_data.size());
    return DS_OK;
}

HRESULT CSoundBuffer::Unlock()
{
    if (m_flags & DSBCAPS_PRIMARYBUFFER) return DSERR_INVALIDCALL;
    if (!Alive()) return DSERR_NODRIVER;
    // For example, stereo 16-bit gives 2 * 2 = 4 bytes per frame.
    const std::size_t frameBytes = std::size_t(m_channels) * (m_bits / 8);
    // A trailing partial frame is dropped: 10 bytes of stereo 16-bit make 2 frames, so 8 bytes are
    // uploaded.
    const std::size_t frames = m_data.size() / frameBytes;
    const BYTE* samples = m_data.data();
    std::size_t bytes = frames * frameBytes;
    ALenum alFormat;
    std::vector<BYTE> stereo;
    // Stereo data is uploaded as it is. Mono data with 3D control stays mono because OpenAL
    // positions only mono sources.
    if (m_channels == 2) {
        alFormat = m_bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    } else if (m_3d) {
        alFormat = m_bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    } else {
        // Both channels get the whole signal.
        alFormat = m_bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
        // A plain mono voice is widened to stereo by writing each frame twice, left then right.
        // For example, 3 mono 16-bit frames (6 bytes) become 12 bytes.
        stereo.resize(bytes * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            std::memcpy(&stereo[2 * i * frameBytes], &samples[i * frameBytes], frameBytes);
            std::memcpy(&stereo[(2 * i + 1) * frameBytes], &samples[i * frameBytes], frameBytes);
        }
        samples = stereo.data();
        bytes = stereo.size();
    }
    // The source is stopped and detached before its buffer is refilled, so a playing sound stops
    // here and the next Play starts it from the beginning.
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    alGetError();
    // The data keeps the format's own rate; SetFrequency changes the playback speed through the
    // source's pitch instead.
    alBufferData(m_alBuffer, alFormat, samples, static_cast<ALsizei>(bytes), static_cast<ALsizei>(m_rate));
    if (alGetError() != AL_NO_ERROR) return DSERR_OUTOFMEMORY;
    alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_alBuffer));
    return DS_OK;
}

HRESULT CSoundBuffer::Play(DWORD, DWORD, DWORD flags)
{
    // The primary buffer has no voice: Play and Stop succeed and do nothing.
    if (m_flags & DSBCAPS_PRIMARYBUFFER) return DS_OK;
    if (!Alive()) return DSERR_NODRIVER;
    // Stored so that GetStatus can report looping.
    m_looping = (flags & DSBPLAY_LOOPING) != 0;
    alSourcei(m_source, AL_LOOPING, m_looping ? AL_TRUE : AL_FALSE);
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // A paused source resumes from its offset and a stopped one starts over. A playing source is
    // not restarted.
    if (state != AL_PLAYING) alSourcePlay(m_source);
    return DS_OK;
}

HRESULT CSoundBuffer::Stop()
{
    if (m_flags & DSBCAPS_PRIMARYBUFFER) return DS_OK;
    if (!Alive()) return DSERR_NODRIVER;
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // Pausing rather than stopping keeps the position, so the next Play resumes from it.
    if (state == AL_PLAYING) alSourcePause(m_source);
    return DS_OK;
}

HRESULT CSoundBuffer::SetCurrentPosition(DWORD position)
{
    if (m_flags & DSBCAPS_PRIMARYBUFFER) return DSERR_INVALIDCALL;
    // The position is checked against the buffer size before the liveness check.
    if (position >= m_data.size()) return DSERR_INVALIDPARAM;
    if (!Alive()) return DSERR_NODRIVER;
    const DWORD frameBytes = DWORD(m_channels) * (m_bits / 8);
    // Bytes become frames: with 4-byte stereo 16-bit frames, byte 1000 becomes sample offset 250.
    alSourcei(m_source, AL_SAMPLE_OFFSET, static_cast<ALint>(position / frameBytes));
    return DS_OK;
}

HRESULT CSoundBuffer::GetStatus(DWORD* status) const
{
    if (!status) return DSERR_INVALIDPARAM;
    *status = 0;
    // A primary buffer, or a buffer whose device is gone, reports status 0.
    if ((m_flags & DSBCAPS_PRIMARYBUFFER) || !Alive()) return DS_OK;
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // The looping flag is reported only while the voice is playing.
    if (state == AL_PLAYING) *status = DSBSTATUS_PLAYING | (m_looping ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
}

HRESULT CSoundBuffer::SetVolume(LONG volume)
{
    if (!(m_flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (!Alive()) return DSERR_NODRIVER;
    // The stored volume is the clamped value: -20000 becomes -10000 (silence) and 500 becomes 0.
    m_volume = std::clamp(volume, DSBVOLUME_MIN, DSBVOLUME_MAX);
    if (m_source) alSourcef(m_source, AL_GAIN, GainFromHundredthsDb(m_volume));
    return DS_OK;
}

HRESULT CSoundBuffer::GetVolume(LONG* volume) const
{
    if (!volume) return DSERR_INVALIDPARAM;
    if (!(m_flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    *volume = m_volume;
    return DS_OK;
}

HRESULT CSoundBuffer::SetFrequency(DWORD frequency)
{
    if (!(m_flags & DSBCAPS_CTRLFREQUENCY) || (m_flags & DSBCAPS_PRIMARYBUFFER)) return DSERR_CONTROLUNAVAIL;
    if (frequency == DSBFREQUENCY_ORIGINAL) frequency = m_rate;
    if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
    if (!Alive()) return DSERR_NODRIVER;
    m_frequency = frequency;
    // The pitch is the ratio of the requested rate to the data's rate: a 22,050 Hz sound set to
    // 44,100 Hz plays at pitch 2.0.
    alSourcef(m_source, AL_PITCH, float(double(frequency) / m_rate));
    return DS_OK;
}

HRESULT CSoundBuffer::GetFrequency(DWORD* frequency) const
{
    if (!frequency) return DSERR_INVALIDPARAM;
    if (!(m_flags & DSBCAPS_CTRLFREQUENCY) || (m_flags & DSBCAPS_PRIMARYBUFFER)) return DSERR_CONTROLUNAVAIL;
    *frequency = m_frequency;
    return DS_OK;
}

HRESULT CSoundBuffer::SetFormat(const WAVEFORMATEX* format)
{
    if (!(m_flags & DSBCAPS_PRIMARYBUFFER)) return DSERR_INVALIDCALL;
    if (!format || format->nChannels < 1 || format->nChannels > 2 ||
        (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) || format->nBlockAlign == 0 ||
        format->nSamplesPerSec < DSBFREQUENCY_MIN || format->nSamplesPerSec > DSBFREQUENCY_MAX)
        return DSERR_INVALIDPARAM;
    if (!Alive()) return DSERR_NODRIVER;
    // OpenAL keeps its own output channels and sample type; the rate is the
    // mixing rate.
    return SetMixingRate(static_cast<int>(format->nSamplesPerSec)) ? DS_OK : DSERR_GENERIC;
}

HRESULT CSoundBuffer::GetListener(std::unique_ptr<CSound3DListener>& listener)
{
    // Each call makes a new listener object, but every listener reads and writes the same
    // process-wide state.
    if (!(m_flags & DSBCAPS_PRIMARYBUFFER) || !(m_flags & DSBCAPS_CTRL3D)) return DSERR_INVALIDCALL;
    if (!Alive()) return DSERR_NODRIVER;
    listener.reset(new CSound3DListener(m_generation));
    return DS_OK;
}

// ---------------------------------------------------------------------------

HRESULT DirectSoundCreate8(std::unique_ptr<CDirectSound>& device)
{
    // The mixing rate of a fresh primary buffer; the primary format sets it.
    if (!AcquireDevice(22050)) return DSERR_NODRIVER;
    // Taken after AcquireDevice, so it names the device this object holds a use of.
    device.reset(new CDirectSound(CurrentGeneration()));
    return DS_OK;
}

CDirectSound::~CDirectSound()
{
    // Each CDirectSound counts as one user of the shared device.
    ReleaseDevice();
}

HRESULT CDirectSound::SetCooperativeLevel(WindowHandle, DWORD level)
{
    // Levels 1 to 4 succeed; any other value is DSERR_INVALIDPARAM.
    return level >= DSSCL_NORMAL && level <= DSSCL_WRITEPRIMARY ? DS_OK : DSERR_INVALIDPARAM;
}

HRESULT CDirectSound::CreateSoundBuffer(const DSBUFFERDESC* desc, std::unique_ptr<CSoundBuffer>& buffer)
{
    // Cleared first so the caller's pointer is null on every failure.
    buffer.reset();
    if (!desc) return DSERR_INVALIDPARAM;
    if (!IsAlive(m_generation)) return DSERR_NODRIVER;
    std::unique_ptr<CSoundBuffer> made(new CSoundBuffer(m_generation, desc->dwFlags));
    // A primary buffer gets no source or data; its Lock and Unlock return DSERR_INVALIDCALL.
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        // The primary buffer takes no size and no format.
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    } else if (const HRESULT hr = made->InitSecondary(*desc); FAILED(hr)) {
        // On failure `made` is destroyed, and its destructor deletes whatever OpenAL names
        // InitSecondary had created.
        return hr;
    }
    buffer = std::move(made);
    return DS_OK;
}

} // namespace plat::audio
