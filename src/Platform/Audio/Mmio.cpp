/*
 * Reads RIFF files in the manner of the multimedia I/O calls: MmioFile keeps a logical position in
 * a file opened through ResolvePath, and reads go to the file through the bounds-checked ReadAt.
 * Descend scans the 8-byte chunk headers from the current position, staying inside the parent's
 * data when a parent is given, and leaves the position at the found chunk's data. Ascend jumps
 * past a chunk and its pad byte. GetInfo, Advance and SetInfo expose a window of the file in a
 * buffer that callers read directly; SetInfo turns the caller's cursor back into the position.
 * FindWaveResource always finds nothing.
 */
#include "Platform/Audio/Mmio.h"

#include <algorithm>
#include <cstring>

namespace plat::audio {

namespace {

constexpr FOURCC RIFF_ID = MakeFourCC('R', 'I', 'F', 'F');
constexpr FOURCC LIST_ID = MakeFourCC('L', 'I', 'S', 'T');

DWORD ReadLe32(const BYTE* p)
{
    // Little-endian, as RIFF stores its ids and sizes.
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

} // namespace

bool MmioFile::Open(const std::string& dataPath)
{
    Close();
    const std::optional<std::string> native = ResolvePath(dataPath);
    if (!native || !m_file.Open(*native)) return false;
    m_buffer.resize(BUFFER_SIZE);
    return true;
}

void MmioFile::Close()
{
    m_file.Close();
    m_position = 0;
    m_bufferStart = 0;
    m_bufferLength = 0;
}

bool MmioFile::ReadAt(std::int64_t offset, void* destination, std::size_t count)
{
    // The length minus the offset is compared instead of offset plus count, so a huge count cannot
    // overflow.
    if (offset < 0 || offset > m_file.Length() || std::int64_t(count) > m_file.Length() - offset) return false;
    return count == 0 || m_file.ReadAt(offset, destination, count);
}

MMRESULT MmioFile::Descend(MMCKINFO* chunk, const MMCKINFO* parent, UINT flags)
{
    if (!chunk || !IsOpen()) return MMIOERR_CANNOTREAD;
    std::int64_t limit = m_file.Length();
    // Inside a parent, the search stops at the end of the parent's data.
    if (parent) limit = std::min(limit, parent->dwDataOffset + std::int64_t(parent->cksize));
    const bool search = flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST);
    // FINDRIFF and FINDLIST look for a RIFF or LIST chunk of chunk->fccType, and FINDCHUNK looks
    // for chunk->ckid. With no flag the next chunk matches.
    const FOURCC wantedId = (flags & MMIO_FINDRIFF) ? RIFF_ID : (flags & MMIO_FINDLIST) ? LIST_ID : chunk->ckid;
    const bool wantType = flags & (MMIO_FINDRIFF | MMIO_FINDLIST);

    std::int64_t position = m_position;
    while (position + 8 <= limit) {
        BYTE header[12];
        if (!ReadAt(position, header, 8)) return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found;
        found.ckid = ReadLe32(header);
        found.dwDataOffset = position + 8;
        // A size that runs past the limit is clipped to the bytes that remain.
        found.cksize = DWORD(std::min<std::int64_t>(ReadLe32(header + 4), limit - found.dwDataOffset));
        const bool form = found.ckid == RIFF_ID || found.ckid == LIST_ID;
        if (form) {
            // A RIFF or LIST chunk needs a 4-byte form type. A scan skips a chunk that lacks one,
            // but a plain descent fails on it.
            if (found.cksize < 4 || !ReadAt(found.dwDataOffset, header + 8, 4)) {
                if (!search) return MMIOERR_CANNOTREAD;
            } else {
                found.fccType = ReadLe32(header + 8);
            }
        }
        const bool match = !search || (found.ckid == wantedId && (!wantType || found.fccType == chunk->fccType));
        if (match) {
            *chunk = found;
            // For a form chunk the position moves past its type, to its first sub-chunk.
            m_position = found.dwDataOffset + (form ? 4 : 0);
            return MMSYSERR_NOERROR;
        }
        // Odd sizes carry a pad byte: a 5-byte chunk's successor starts 6 bytes after its data.
        position = found.dwDataOffset + found.cksize + (found.cksize & 1);
    }
    return MMIOERR_CHUNKNOTFOUND;
}

MMRESULT MmioFile::Ascend(MMCKINFO* chunk)
{
    if (!chunk || !IsOpen()) return MMIOERR_CANNOTSEEK;
    m_position = chunk->dwDataOffset + chunk->cksize + (chunk->cksize & 1);
    return MMSYSERR_NOERROR;
}

std::int32_t MmioFile::Read(void* destination, std::int32_t count)
{
    if (!IsOpen() || !destination || count < 0) return -1;
    const std::int64_t available = std::max<std::int64_t>(m_file.Length() - m_position, 0);
    // Reads stop at the end of the file: asking for 100 bytes with 30 left returns 30.
    const std::int32_t n = std::int32_t(std::min<std::int64_t>(count, available));
    if (!ReadAt(m_position, destination, std::size_t(n))) return -1;
    m_position += n;
    return n;
}

std::int64_t MmioFile::Seek(std::int64_t offset, int origin)
{
    if (!IsOpen()) return -1;
    std::int64_t base = 0;
    if (origin == SEEK_FROM_CURRENT) base = m_position;
    else if (origin == SEEK_FROM_END) base = m_file.Length();
    else if (origin != SEEK_FROM_START) return -1;
    const std::int64_t target = base + offset;
    // Seeking past the end is allowed; a later Read there returns 0.
    if (target < 0) return -1;
    m_position = target;
    return target;
}

MMRESULT MmioFile::GetInfo(MMIOINFO* info)
{
    if (!info || !IsOpen()) return MMIOERR_UNBUFFERED;
    info->pchBuffer = m_buffer.data();
    const std::int64_t inside = m_position - m_bufferStart;
    // The window is reused only if the position lies within it or exactly at its end.
    if (inside < 0 || inside > std::int64_t(m_bufferLength)) {
        // The buffer holds other bytes: empty it at the position.
        m_bufferStart = m_position;
        m_bufferLength = 0;
    }
    info->pchNext = m_buffer.data() + (m_position - m_bufferStart);
    info->pchEndRead = m_buffer.data() + m_bufferLength;
    return MMSYSERR_NOERROR;
}

MMRESULT MmioFile::Advance(MMIOINFO* info, UINT)
{
    if (SetInfo(info) != MMSYSERR_NOERROR) return MMIOERR_UNBUFFERED;
    m_bufferStart = m_position;
    const std::int64_t available = std::max<std::int64_t>(m_file.Length() - m_position, 0);
    // The window is refilled from the current position, up to BUFFER_SIZE bytes.
    m_bufferLength = std::size_t(std::min<std::int64_t>(available, std::int64_t(m_buffer.size())));
    if (!ReadAt(m_bufferStart, m_buffer.data(), m_bufferLength)) {
        m_bufferLength = 0;
        GetInfo(info);
        return MMIOERR_CANNOTREAD;
    }
    return GetInfo(info);
}

MMRESULT MmioFile::SetInfo(const MMIOINFO* info)
{
    if (!info || !IsOpen() || info->pchBuffer != m_buffer.data() || info->pchNext < info->pchBuffer ||
        info->pchNext > m_buffer.data() + m_bufferLength)
        return MMIOERR_UNBUFFERED;
    // The caller's cursor offset in the window becomes the file position again.
    m_position = m_bufferStart + (info->pchNext - info->pchBuffer);
    return MMSYSERR_NOERROR;
}

bool FindWaveResource(const std::string&, std::vector<BYTE>&)
{
    return false;
}

} // namespace plat::audio
