// Reads the sample format and the sample bytes of a RIFF WAVE file. The file
// is a loose file opened by its path; the "fmt " and "data" chunks are found
// wherever they stand in the RIFF chunk, other chunks are skipped.
#pragma once

#include "Platform/Audio/DirectSound.h"
#include "Platform/Audio/Mmio.h"
#include "Platform/System/Types.h"

#include <string>
#include <vector>

constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

class CNWaveReader {
public:
    // The mode of Open: reading is the only one.
    static constexpr DWORD WAVEFILE_READ = 1;

    CNWaveReader() = default;
    ~CNWaveReader() { Close(); }
    CNWaveReader(const CNWaveReader&) = delete;
    CNWaveReader& operator=(const CNWaveReader&) = delete;

    // S_OK, E_INVALIDARG for a null name, E_FAIL for anything else (the file
    // is then closed).
    HRESULT Open(const char* name, DWORD mode);
    // Whether the last Open found the file, readable or not.
    bool WasFound() const { return m_found; }
    // The format read by Open (its extra bytes follow it), or null.
    const plat::audio::WAVEFORMATEX* GetFormat() const;
    // The byte count of the "data" chunk, as far as the file holds it.
    DWORD GetSize() const { return m_size; }
    // Back to the first sample byte.
    HRESULT Reset();
    // Copies up to count bytes, never more than the unread rest of the data.
    HRESULT Read(BYTE* destination, DWORD count, DWORD* read);
    HRESULT Close();

private:
    HRESULT ReadFormat();

    std::vector<BYTE> m_format;
    plat::audio::MmioFile m_file;
    plat::audio::MMCKINFO m_riff;
    plat::audio::MMCKINFO m_data;
    DWORD m_unread = 0;
    bool m_found = false;
    DWORD m_size = 0;
};
