/*
 * Opens a WAVE file through multimedia I/O, copies the format chunk into a byte vector, then
 * positions the file at the data chunk. Read copies sample bytes straight out of the I/O buffer.
 * Open must succeed before Reset or Read, and m_unread caps the bytes Read may still return.
 */
#include "Sound/NWaveReader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr plat::audio::FOURCC WAVE_ID = plat::audio::MakeFourCC('W', 'A', 'V', 'E');
constexpr plat::audio::FOURCC FMT_ID = plat::audio::MakeFourCC('f', 'm', 't', ' ');
constexpr plat::audio::FOURCC DATA_ID = plat::audio::MakeFourCC('d', 'a', 't', 'a');
constexpr plat::audio::FOURCC RIFF_ID = plat::audio::MakeFourCC('R', 'I', 'F', 'F');

// The fixed part of a format chunk.
constexpr DWORD PCM_FORMAT_BYTES = 16;

} // namespace

HRESULT CNWaveReader::Open(const char* name, DWORD)
{
    if (!name) return E_INVALIDARG;
    m_format.clear();
    m_size = 0;
    m_unread = 0;
    // Assumed found until both the file and the resource lookup fail.
    m_found = true;
    if (!m_file.Open(name)) {
        // A sound built into the program would be read from memory; there
        // are none.
        std::vector<BYTE> resource;
        if (!plat::audio::FindWaveResource(name, resource)) {
            m_found = false;
            return E_FAIL;
        }
    }
    if (FAILED(ReadFormat())) {
        m_file.Close();
        m_format.clear();
        return E_FAIL;
    }
    if (FAILED(Reset())) {
        m_file.Close();
        m_format.clear();
        return E_FAIL;
    }
    m_size = m_data.cksize;
    return S_OK;
}

HRESULT CNWaveReader::ReadFormat()
{
    m_riff = plat::audio::MMCKINFO{};
    if (m_file.Descend(&m_riff, nullptr, 0) != plat::audio::MMSYSERR_NOERROR) return E_FAIL;
    if (m_riff.ckid != RIFF_ID || m_riff.fccType != WAVE_ID) return E_FAIL;

    plat::audio::MMCKINFO chunk;
    chunk.ckid = FMT_ID;
    if (m_file.Descend(&chunk, &m_riff, plat::audio::MMIO_FINDCHUNK) != plat::audio::MMSYSERR_NOERROR)
        return E_FAIL;
    // Fewer than 16 bytes cannot hold the tag, channel count, sample rate, byte rate, block align
    // and bit depth.
    if (chunk.cksize < PCM_FORMAT_BYTES) return E_FAIL;

    BYTE fixed[PCM_FORMAT_BYTES];
    if (m_file.Read(fixed, PCM_FORMAT_BYTES) != std::int32_t(PCM_FORMAT_BYTES)) return E_FAIL;
    WORD extra = 0;
    // The format tag is the little-endian first word; only a non-PCM tag is followed by a two-byte
    // count of extra bytes.
    const WORD tag = WORD(fixed[0] | fixed[1] << 8);
    if (tag != plat::audio::WAVE_FORMAT_PCM) {
        BYTE count[2];
        // For a 50-byte chunk at most 32 extra bytes are allowed, since 50 - 16 - 2 = 32.
        if (chunk.cksize < PCM_FORMAT_BYTES + 2 || m_file.Read(count, 2) != 2) return E_FAIL;
        extra = WORD(count[0] | count[1] << 8);
        // The extra bytes belong to this chunk, never to the next one.
        if (extra > chunk.cksize - PCM_FORMAT_BYTES - 2) return E_FAIL;
    }
    m_format.assign(sizeof(plat::audio::WAVEFORMATEX) + extra, 0);
    std::memcpy(m_format.data(), fixed, PCM_FORMAT_BYTES);
    // The count goes little-endian into offsets 16 and 17, the cbSize field, so a PCM format reads
    // zero there; any extra bytes follow the structure.
    m_format[16] = BYTE(extra);
    m_format[17] = BYTE(extra >> 8);
    if (extra &&
        m_file.Read(m_format.data() + sizeof(plat::audio::WAVEFORMATEX), extra) != std::int32_t(extra))
        return E_FAIL;
    // Ascending leaves the file just past the format chunk.
    return m_file.Ascend(&chunk) == plat::audio::MMSYSERR_NOERROR ? S_OK : E_FAIL;
}

const plat::audio::WAVEFORMATEX* CNWaveReader::GetFormat() const
{
    return m_format.empty() ? nullptr : reinterpret_cast<const plat::audio::WAVEFORMATEX*>(m_format.data());
}

HRESULT CNWaveReader::Reset()
{
    if (!m_file.IsOpen()) return CO_E_NOTINITIALIZED;
    // Skipping the four-byte form type puts the file at the first subchunk, so the data search
    // covers every chunk wherever the format stood.
    if (m_file.Seek(m_riff.dwDataOffset + 4, plat::audio::SEEK_FROM_START) < 0) return E_FAIL;
    m_data = plat::audio::MMCKINFO{};
    m_data.ckid = DATA_ID;
    if (m_file.Descend(&m_data, &m_riff, plat::audio::MMIO_FINDCHUNK) != plat::audio::MMSYSERR_NOERROR)
        return E_FAIL;
    m_unread = m_data.cksize;
    return S_OK;
}

HRESULT CNWaveReader::Read(BYTE* destination, DWORD count, DWORD* read)
{
    if (!m_file.IsOpen()) return CO_E_NOTINITIALIZED;
    if (!destination || !read) return E_INVALIDARG;
    *read = 0;
    plat::audio::MMIOINFO info;
    if (m_file.GetInfo(&info) != plat::audio::MMSYSERR_NOERROR) return E_FAIL;
    // The remaining count is reduced before copying: a request for 4096 with 1000 unread copies
    // 1000 and leaves 0.
    count = std::min(count, m_unread);
    m_unread -= count;
    for (DWORD done = 0; done < count;) {
        // A drained buffer is refilled; a refill that yields nothing means the file ended early.
        if (info.pchNext == info.pchEndRead) {
            if (m_file.Advance(&info, plat::audio::MMIO_READ) != plat::audio::MMSYSERR_NOERROR ||
                info.pchNext == info.pchEndRead)
                return E_FAIL;
        }
        const DWORD n = std::min(count - done, DWORD(info.pchEndRead - info.pchNext));
        std::memcpy(destination + done, info.pchNext, n);
        info.pchNext += n;
        done += n;
    }
    // Writing the info back tells the I/O layer how far its buffer was consumed.
    if (m_file.SetInfo(&info) != plat::audio::MMSYSERR_NOERROR) return E_FAIL;
    *read = count;
    return S_OK;
}

HRESULT CNWaveReader::Close()
{
    m_file.Close();
    return S_OK;
}
