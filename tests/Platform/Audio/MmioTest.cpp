// RIFF walking: chunks end where their bytes end, searches stop at their
// parent's end, and the buffered reads hand over exactly the file's bytes.
#include "Platform/Audio/Mmio.h"
#include "TestSupport.h"
#include "WavTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace plat::audio;
using wavtest::Chunk;
using wavtest::Riff;

// Opens bytes written as Data\Sounds\t.wav.
struct MmioScene {
    // Writes the bytes at Data/Sounds/t.wav and opens them through an upper-case, backslash path.
    // The member order matters: dir must exist before chdir enters it, and on destruction the file
    // closes before the directory is left and removed.
    explicit MmioScene(const std::string& bytes)
    {
        dir.Write("Data/Sounds/t.wav", bytes);
        EXPECT_TRUE(file.Open("DATA\\sounds\\T.WAV"));
    }
    kvtest::TempDir dir;
    kvtest::ScopedChdir chdir{dir.Path()};
    MmioFile file;
};

TEST(Mmio, ChunksEndWhereTheirBytesEnd)
{
    const std::string fmt = Chunk("fmt ", std::string(16, 'f'));
    struct Case {
        const char* name;
        std::string bytes;
        const char* wanted;
        bool found;
        DWORD size;
        std::int64_t offset;
    };
    // Offsets: the RIFF header takes 12 bytes and the fmt chunk 8 + 16, so the data body starts at
    // 44. "junk" holds 3 bytes plus one pad byte, putting the data body at 12 + 12 + 8 = 32. A
    // RIFF size of 28 ends at byte 36, exactly where the data header would start. A RIFF size of
    // 14 ends at byte 22, so a data body at 20 keeps only 2 of its 6 bytes.
    const Case cases[] = {
        {"plain", Riff(fmt + Chunk("data", "abcd")), "data", true, 4, 44},
        {"data size past the file", Riff(fmt + Chunk("data", "abcd", 1000)), "data", true, 4, 44},
        {"RIFF size past the file", Riff(fmt + Chunk("data", "abcd"), 100000), "data", true, 4, 44},
        {"RIFF ends before data", Riff(fmt + Chunk("data", "abcd"), 4 + 24), "data", false, 0, 0},
        {"odd chunk skips its pad", Riff(Chunk("junk", "xyz") + Chunk("data", "ab")), "data", true, 2, 32},
        {"data before fmt", Riff(Chunk("data", "ab") + fmt), "fmt ", true, 16, 30},
        {"ids are raw bytes", Riff(Chunk("DATA", "ab")), "data", false, 0, 0},
        {"truncated header", Riff(fmt + "dat"), "data", false, 0, 0},
        {"chunk runs past its parent", Riff(Chunk("data", "abcdef"), 14), "data", true, 2, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MmioScene scene(c.bytes);
        MMCKINFO riff;
        riff.fccType = MakeFourCC('W', 'A', 'V', 'E');
        ASSERT_EQ(scene.file.Descend(&riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
        // The RIFF size read back is never larger than the file minus its 8-byte header, even when
        // the header claims 100000.
        EXPECT_LE(std::int64_t(riff.cksize), std::int64_t(c.bytes.size()) - 8);
        MMCKINFO chunk;
        chunk.ckid = MakeFourCC(c.wanted[0], c.wanted[1], c.wanted[2], c.wanted[3]);
        const MMRESULT result = scene.file.Descend(&chunk, &riff, MMIO_FINDCHUNK);
        ASSERT_EQ(result == MMSYSERR_NOERROR, c.found);
        if (!c.found) continue;
        EXPECT_EQ(chunk.cksize, c.size);
        EXPECT_EQ(chunk.dwDataOffset, c.offset);
        std::vector<char> body(chunk.cksize);
        EXPECT_EQ(scene.file.Read(body.data(), std::int32_t(body.size())), std::int32_t(body.size()));
        // The bytes read must be exactly the file's bytes at the chunk's data offset, for the
        // clipped size.
        EXPECT_EQ(std::string(body.begin(), body.end()), c.bytes.substr(std::size_t(c.offset), chunk.cksize));
    }
}

TEST(Mmio, AscendSkipsThePadByte)
{
    MmioScene scene(Riff(Chunk("abc1", "x") + Chunk("abc2", "yz")));
    MMCKINFO riff;
    riff.fccType = MakeFourCC('W', 'A', 'V', 'E');
    ASSERT_EQ(scene.file.Descend(&riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    MMCKINFO first, second;
    ASSERT_EQ(scene.file.Descend(&first, &riff, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(first.ckid, MakeFourCC('a', 'b', 'c', '1'));
    // Ascending out of the 1-byte chunk skips its pad byte, so the next descent lands on abc2.
    // After the last chunk, a descent reports that no chunk was found.
    ASSERT_EQ(scene.file.Ascend(&first), MMSYSERR_NOERROR);
    ASSERT_EQ(scene.file.Descend(&second, &riff, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(second.ckid, MakeFourCC('a', 'b', 'c', '2'));
    EXPECT_EQ(second.cksize, 2u);
    scene.file.Ascend(&second);
    EXPECT_EQ(scene.file.Descend(&second, &riff, 0), MMIOERR_CHUNKNOTFOUND);
}

TEST(Mmio, BufferedReadsWalkTheWholeFileAndStopAtItsEnd)
{
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += char(i * 7);
    MmioScene scene(bytes);
    MMIOINFO info;
    ASSERT_EQ(scene.file.GetInfo(&info), MMSYSERR_NOERROR);
    std::string seen;
    // Consumes the buffer byte by byte and calls Advance only when it is empty. An Advance that
    // leaves it empty means end of file.
    while (true) {
        if (info.pchNext == info.pchEndRead) {
            ASSERT_EQ(scene.file.Advance(&info, MMIO_READ), MMSYSERR_NOERROR);
            if (info.pchNext == info.pchEndRead) break;
        }
        seen += char(*info.pchNext++);
    }
    EXPECT_EQ(seen, bytes);
    // Handing the advanced state back moves the file to its end, so a plain Read then returns 0.
    ASSERT_EQ(scene.file.SetInfo(&info), MMSYSERR_NOERROR);
    char c;
    EXPECT_EQ(scene.file.Read(&c, 1), 0);

    // Seeking 3 bytes before the end of 20000 lands at 19997, and an 8-byte read there returns
    // just the 3 remaining bytes. A negative absolute position fails with −1.
    EXPECT_EQ(scene.file.Seek(-3, SEEK_FROM_END), 19997);
    char tail[8];
    EXPECT_EQ(scene.file.Read(tail, 8), 3);
    EXPECT_EQ(std::string(tail, 3), bytes.substr(19997));
    EXPECT_EQ(scene.file.Seek(-1, SEEK_FROM_START), -1);
    // A buffer state that is not this file's is refused.
    MMIOINFO foreign;
    foreign.pchBuffer = foreign.pchNext = foreign.pchEndRead = reinterpret_cast<const BYTE*>(tail);
    EXPECT_NE(scene.file.SetInfo(&foreign), MMSYSERR_NOERROR);
}

TEST(Mmio, OnlyLooseFilesInsideTheDataFolderOpen)
{
    kvtest::TempDir dir;
    dir.Write("game/Data/Sounds/a.wav", "RIFF");
    dir.Write("outside.wav", "RIFF");
    kvtest::ScopedChdir chdir(dir.Path() / "game");
    MmioFile file;
    EXPECT_TRUE(file.Open("data\\SOUNDS\\A.wav"));
    // A parent-relative path, absolute paths, a missing file and a directory are each refused.
    for (const char* path : {"..\\outside.wav", "/etc/passwd", "C:\\a.wav", "Data\\Sounds\\missing.wav", "Data\\Sounds"})
        EXPECT_FALSE(file.Open(path)) << path;
    std::vector<BYTE> resource;
    // Wave resources are not found by this name; only loose files open.
    EXPECT_FALSE(FindWaveResource("a.wav", resource));
}

} // namespace
