// Sound buffers in the shape the engine's sound code was written against: a
// device, a primary buffer that sets the mixing format and gives the 3D
// listener, and secondary buffers that each hold one whole sound, with
// volume, frequency and optional 3D control. Built on the shared OpenAL
// device (AudioDevice.h): one OpenAL source per secondary buffer.
//
// Coordinates are left-handed as the game gives them (right = top x front);
// they reach OpenAL with z negated, which keeps every distance and puts each
// sound on the side the game means. Stored parameter sets keep the values as
// given.
#pragma once

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/System/Types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat::audio {

#pragma pack(push, 1)
// A sample format; cbSize extra bytes follow it in memory.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
// Extra bytes of the extensible format: valid bits (2), channel mask (4),
// sub-format identifier (16).
constexpr WORD WAVE_FORMAT_EXTENSIBLE_EXTRA = 22;

// Where a 3D buffer's positioning would be computed; only recorded.
enum class Ds3dAlgorithm { Default, NoVirtualization, HrtfFull, HrtfLight };

struct DSBUFFERDESC {
    DWORD dwSize = sizeof(DSBUFFERDESC);
    DWORD dwFlags = 0;
    DWORD dwBufferBytes = 0;
    DWORD dwReserved = 0;
    const WAVEFORMATEX* lpwfxFormat = nullptr;
    Ds3dAlgorithm guid3DAlgorithm = Ds3dAlgorithm::Default;
};

struct DS3DBUFFER {
    DWORD dwSize = sizeof(DS3DBUFFER);
    D3DVECTOR vPosition{0, 0, 0};
    D3DVECTOR vVelocity{0, 0, 0};
    DWORD dwInsideConeAngle = 360;
    DWORD dwOutsideConeAngle = 360;
    D3DVECTOR vConeOrientation{0, 0, 1};
    LONG lConeOutsideVolume = 0;
    float flMinDistance = 1.0f;
    float flMaxDistance = 1000000000.0f;
    DWORD dwMode = 0;
};

struct DS3DLISTENER {
    DWORD dwSize = sizeof(DS3DLISTENER);
    D3DVECTOR vPosition{0, 0, 0};
    D3DVECTOR vVelocity{0, 0, 0};
    D3DVECTOR vOrientFront{0, 0, 1};
    D3DVECTOR vOrientTop{0, 1, 0};
    float flDistanceFactor = 1.0f;
    float flRolloffFactor = 1.0f;
    float flDopplerFactor = 1.0f;
};

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

constexpr DWORD DS3DMODE_NORMAL = 0;
constexpr DWORD DS3DMODE_HEADRELATIVE = 1;
constexpr DWORD DS3DMODE_DISABLE = 2;

constexpr DWORD DS3D_IMMEDIATE = 0;
constexpr DWORD DS3D_DEFERRED = 1;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

constexpr HRESULT DS_OK = S_OK;
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);

// The name of a result ("DSERR_BADFORMAT") and a sentence on what it means.
const char* DSErrorName(HRESULT hr);
const char* DSErrorDescription(HRESULT hr);

class CSoundBuffer;

// The 3D listener of the device: one per device, whoever asks for it.
class CSound3DListener {
public:
    HRESULT GetAllParameters(DS3DLISTENER* parameters) const;
    // Values out of range (a distance factor not above 0, rolloff or Doppler
    // factor outside 0..10) fail and change nothing. Deferred settings are
    // not kept apart: every call takes effect at once.
    HRESULT SetAllParameters(const DS3DLISTENER* parameters, DWORD apply);

private:
    friend class CSoundBuffer;
    explicit CSound3DListener(std::uint64_t generation) : m_generation(generation) {}
    std::uint64_t m_generation;
};

// The 3D control of a mono secondary buffer; lives as long as its buffer.
class CSound3DBuffer {
public:
    ~CSound3DBuffer();
    CSound3DBuffer(const CSound3DBuffer&) = delete;
    CSound3DBuffer& operator=(const CSound3DBuffer&) = delete;

    HRESULT GetAllParameters(DS3DBUFFER* parameters) const;
    // A mode outside the three, or a minimum or maximum distance that is not
    // a positive number, fails and changes nothing.
    HRESULT SetAllParameters(const DS3DBUFFER* parameters, DWORD apply);

    // Hands the listener's rolloff factor to the voice.
    void ApplyRolloff(float rolloff);

private:
    friend class CSoundBuffer;
    CSound3DBuffer(std::uint64_t generation, unsigned source);
    void Apply(const DS3DBUFFER& p, bool all);

    std::uint64_t m_generation;
    unsigned m_source;
    DS3DBUFFER m_parameters;
};

// A primary or secondary buffer.
class CSoundBuffer {
public:
    ~CSoundBuffer();
    CSoundBuffer(const CSoundBuffer&) = delete;
    CSoundBuffer& operator=(const CSoundBuffer&) = delete;

    // Secondary buffers: the whole buffer as one writable block, and its
    // upload to the voice, which stops it.
    HRESULT Lock(void** data, DWORD* bytes);
    HRESULT Unlock();
    // On a playing voice only the looping flag changes; otherwise the voice
    // plays on from its position.
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags);
    // Pauses: the position stays.
    HRESULT Stop();
    // In bytes; the voice goes on from there.
    HRESULT SetCurrentPosition(DWORD position);
    HRESULT GetStatus(DWORD* status) const;
    // Hundredths of a decibel, clamped to -10000..0.
    HRESULT SetVolume(LONG volume);
    HRESULT GetVolume(LONG* volume) const;
    // Hz: 0 is the format's rate; otherwise 100..200,000.
    HRESULT SetFrequency(DWORD frequency);
    HRESULT GetFrequency(DWORD* frequency) const;
    // Nothing is ever lost, so there is nothing to restore.
    HRESULT Restore() { return DS_OK; }

    // Primary buffers: the mixing format (only the rate takes effect) and the
    // 3D listener (with 3D control).
    HRESULT SetFormat(const WAVEFORMATEX* format);
    HRESULT GetListener(std::unique_ptr<CSound3DListener>& listener);

    // The 3D control, or null without it.
    CSound3DBuffer* Get3DBuffer() const { return m_3d.get(); }

private:
    friend class CDirectSound;
    CSoundBuffer(std::uint64_t generation, DWORD flags);
    HRESULT InitSecondary(const DSBUFFERDESC& desc);
    bool Alive() const;

    std::uint64_t m_generation;
    DWORD m_flags;
    std::vector<BYTE> m_data;
    WORD m_channels = 0;
    WORD m_bits = 0;
    DWORD m_rate = 0;
    DWORD m_frequency = 0;
    LONG m_volume = 0;
    bool m_looping = false;
    unsigned m_source = 0;
    unsigned m_alBuffer = 0;
    std::unique_ptr<CSound3DBuffer> m_3d;
};

// The device: opening it makes the process's audio device one user more,
// releasing it one user less.
class CDirectSound {
public:
    ~CDirectSound();
    CDirectSound(const CDirectSound&) = delete;
    CDirectSound& operator=(const CDirectSound&) = delete;

    // Accepted for any window and level.
    HRESULT SetCooperativeLevel(WindowHandle window, DWORD level);
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, std::unique_ptr<CSoundBuffer>& buffer);

private:
    friend HRESULT DirectSoundCreate8(std::unique_ptr<CDirectSound>& device);
    explicit CDirectSound(std::uint64_t generation) : m_generation(generation) {}
    std::uint64_t m_generation;
};

// Opens the default output (DSERR_NODRIVER when there is none).
HRESULT DirectSoundCreate8(std::unique_ptr<CDirectSound>& device);

} // namespace plat::audio
