// Buffered reading of RIFF files in the way the sound code walks them: open a
// loose file, descend into chunks (finding one by its id or a RIFF form by
// its type), ascend out of them, and read through a buffer whose state the
// caller takes, advances and hands back.
//
// Every chunk ends at the earliest of its stated end, its parent's end and
// the file's end, so a lying size cannot lead a reader past the bytes it
// holds; a search stops at its parent's end. Offsets are 64-bit.
#pragma once

#include "Platform/System/FileSystem.h"
#include "Platform/System/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat::audio {

using FOURCC = DWORD;
using MMRESULT = UINT;

// Four characters as the four raw bytes of a chunk id.
constexpr FOURCC MakeFourCC(char a, char b, char c, char d)
{
    return FOURCC(BYTE(a)) | FOURCC(BYTE(b)) << 8 | FOURCC(BYTE(c)) << 16 | FOURCC(BYTE(d)) << 24;
}

struct MMCKINFO {
    FOURCC ckid = 0;
    DWORD cksize = 0;           // the size as far as the bytes reach
    FOURCC fccType = 0;         // the form type of a "RIFF" or "LIST" chunk
    std::int64_t dwDataOffset = 0; // where the chunk's data begins
    DWORD dwFlags = 0;
};

// The state of the read buffer: the bytes from pchNext up to pchEndRead are
// the next ones of the file.
struct MMIOINFO {
    const BYTE* pchBuffer = nullptr;
    const BYTE* pchNext = nullptr;
    const BYTE* pchEndRead = nullptr;
};

constexpr UINT MMIO_READ = 0x0000;
constexpr UINT MMIO_ALLOCBUF = 0x00010000;
constexpr UINT MMIO_FINDCHUNK = 0x0010;
constexpr UINT MMIO_FINDRIFF = 0x0020;
constexpr UINT MMIO_FINDLIST = 0x0040;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMIOERR_CANNOTREAD = 261;
constexpr MMRESULT MMIOERR_CANNOTSEEK = 263;
constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = 265;
constexpr MMRESULT MMIOERR_UNBUFFERED = 266;

constexpr int SEEK_FROM_START = 0;
constexpr int SEEK_FROM_CURRENT = 1;
constexpr int SEEK_FROM_END = 2;

class MmioFile {
public:
    MmioFile() = default;
    MmioFile(const MmioFile&) = delete;
    MmioFile& operator=(const MmioFile&) = delete;

    // Opens a loose file by its data path ("Data\Sounds\hit.wav"), resolved
    // ignoring case; never a file inside the pack archives. False for a
    // missing file or a path that must not be opened.
    bool Open(const std::string& dataPath);
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }

    // Reads the chunk header at the current position, or, with
    // MMIO_FINDCHUNK, MMIO_FINDRIFF or MMIO_FINDLIST, the first chunk from
    // there whose id (and for the last two, form type) matches the one in
    // chunk. Leaves the position at the chunk's data (after a form type).
    MMRESULT Descend(MMCKINFO* chunk, const MMCKINFO* parent, UINT flags);
    // Moves to the end of the chunk and past its pad byte.
    MMRESULT Ascend(MMCKINFO* chunk);

    // Up to count bytes from the position; the count read, 0 at the end, -1
    // for an error.
    std::int32_t Read(void* destination, std::int32_t count);
    // The new position, or -1 when it would lie before the start.
    std::int64_t Seek(std::int64_t offset, int origin);

    MMRESULT GetInfo(MMIOINFO* info);
    // Refills the buffer from the position info stands at; at the end of the
    // file it holds no bytes.
    MMRESULT Advance(MMIOINFO* info, UINT flags);
    // Takes back the buffer state (the position is where pchNext stands).
    MMRESULT SetInfo(const MMIOINFO* info);

private:
    bool ReadAt(std::int64_t offset, void* destination, std::size_t count);

    static constexpr std::size_t BUFFER_SIZE = 8192;

    ReadOnlyFile m_file;
    std::int64_t m_position = 0;
    std::vector<BYTE> m_buffer;
    std::int64_t m_bufferStart = 0;
    std::size_t m_bufferLength = 0;
};

// A WAV sound built into the program under that name. There are none here,
// so nothing is ever found.
bool FindWaveResource(const std::string& name, std::vector<BYTE>& bytes);

} // namespace plat::audio
