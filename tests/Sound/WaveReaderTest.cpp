// WAV files, well and badly formed: what the reader makes of each and that
// it never reads past the bytes a file holds.
#include "Core/PMMObject.h"
#include "Platform/System/System.h"
#include "Sound/NWaveReader.h"
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace wavtest;
using plat::audio::WAVEFORMATEX;

// Gives n bytes counting up from `first`, for example Samples(4) = 1, 2, 3, 4, so a read that
// returns header or trailing-chunk bytes instead of samples fails the comparison.
std::string Samples(int n, char first = 1)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char(first + i);
    return s;
}

TEST(WaveReader, FormatsAndSizesOfWellAndBadlyFormedFiles)
{
    const std::string pcm = Format(1, 1, 22050, 16);
    std::string pcm18 = pcm;
    // Appends a 16-bit zero extra-byte count, giving the 18-byte form of a PCM format.
    Put16(pcm18, 0);
    std::string adpcm = Format(2, 1, 22050, 4);
    // Tag 2 with an extra-byte count of 2, followed by the two extra bytes "xy" that the case
    // expects back.
    Put16(adpcm, 2);
    adpcm += "xy";
    std::string cbPastChunk = Format(2, 1, 22050, 4);
    // The count claims 40 extra bytes but the chunk holds only 2, so Open must fail even though
    // the 64-byte data chunk that follows has bytes to spare.
    Put16(cbPastChunk, 40);
    cbPastChunk += "xy";
    // `result` is what Open returns; `size` is both GetSize and the bytes one Read returns;
    // `extra` is the bytes expected after the format structure.
    struct Case {
        const char* name;
        std::string bytes;
        HRESULT result;
        DWORD size;
        WORD tag;
        std::string extra;
    };
    const Case cases[] = {
        {"plain", Wav(1, 22050, 16, Samples(10)), S_OK, 10, 1, ""},
        {"PCM with an 18-byte format", Riff(Chunk("fmt ", pcm18) + Chunk("data", Samples(4))), S_OK, 4, 1, ""},
        {"non-PCM keeps its extra bytes", Riff(Chunk("fmt ", adpcm) + Chunk("data", Samples(4))), S_OK, 4, 2, "xy"},
        {"extra count past its chunk", Riff(Chunk("fmt ", cbPastChunk) + Chunk("data", Samples(64))), E_FAIL, 0, 0, ""},
        {"chunk between fmt and data", Riff(Chunk("fmt ", pcm) + Chunk("LIST", "INFOabc") + Chunk("data", Samples(6))),
         S_OK, 6, 1, ""},
        {"data before fmt", Riff(Chunk("data", Samples(6)) + Chunk("fmt ", pcm)), S_OK, 6, 1, ""},
        {"data size past the file", Riff(Chunk("fmt ", pcm) + Chunk("data", Samples(6), 4000)), S_OK, 6, 1, ""},
        {"RIFF size past the file", Riff(Chunk("fmt ", pcm) + Chunk("data", Samples(6)), 1 << 30), S_OK, 6, 1, ""},
        {"14-byte format", Riff(Chunk("fmt ", pcm.substr(0, 14)) + Chunk("data", Samples(6))), E_FAIL, 0, 0, ""},
        {"no data chunk", Riff(Chunk("fmt ", pcm)), E_FAIL, 0, 0, ""},
        {"no fmt chunk", Riff(Chunk("data", Samples(6))), E_FAIL, 0, 0, ""},
        {"not WAVE", Chunk("RIFF", "AVI " + Chunk("fmt ", pcm)), E_FAIL, 0, 0, ""},
        {"not RIFF", "RIFX" + Wav(1, 22050, 16, Samples(4)).substr(4), E_FAIL, 0, 0, ""},
        {"truncated in the format", Wav(1, 22050, 16, Samples(4)).substr(0, 30), E_FAIL, 0, 0, ""},
        {"truncated header", "RIFF\x10", E_FAIL, 0, 0, ""},
        {"empty file", "", E_FAIL, 0, 0, ""},
    };
    kvtest::TempDir dir;
    // Open takes paths relative to the working folder, and it is given backslashes while Write
    // uses forward slashes.
    kvtest::ScopedChdir chdir(dir.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("Data/Sounds/t.wav", c.bytes);
        CNWaveReader reader;
        ASSERT_EQ(reader.Open("Data\\Sounds\\t.wav", CNWaveReader::WAVEFILE_READ), c.result);
        if (FAILED(c.result)) {
            EXPECT_EQ(reader.GetFormat(), nullptr);
            // A failed Open leaves the reader unopened, so it has no format and Reset reports
            // CO_E_NOTINITIALIZED.
            EXPECT_EQ(reader.Reset(), CO_E_NOTINITIALIZED);
            continue;
        }
        const WAVEFORMATEX* format = reader.GetFormat();
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->wFormatTag, c.tag);
        EXPECT_EQ(format->cbSize, c.extra.size());
        // The extra bytes sit directly after the WAVEFORMATEX structure, and cbSize gives their
        // count.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(format + 1), format->cbSize), c.extra);
        EXPECT_EQ(reader.GetSize(), c.size);
        // The buffer is 10 bytes larger than the data, so a read that ran past the data chunk
        // would show up as read > size.
        std::vector<BYTE> data(c.size + 10);
        DWORD read = 0;
        ASSERT_EQ(reader.Read(data.data(), DWORD(data.size()), &read), S_OK);
        EXPECT_EQ(read, c.size);
        EXPECT_EQ(std::string(data.begin(), data.begin() + read), Samples(int(c.size)));
    }
}

TEST(WaveReader, ReadsEndAtTheDataUntilReset)
{
    kvtest::TempDir dir;
    kvtest::ScopedChdir chdir(dir.Path());
    dir.Write("Data/Sounds/t.wav", Riff(Chunk("fmt ", Format(1, 1, 8000, 8)) + Chunk("data", Samples(5)) +
                                        Chunk("junk", "trailing")));
    CNWaveReader reader;
    EXPECT_EQ(reader.Open(nullptr, CNWaveReader::WAVEFILE_READ), E_INVALIDARG);
    EXPECT_EQ(reader.Open("Data\\Sounds\\missing.wav", CNWaveReader::WAVEFILE_READ), E_FAIL);
    // The file was written as Data/Sounds/t.wav, so opening it under a different case expects a
    // case-insensitive lookup.
    ASSERT_EQ(reader.Open("data\\sounds\\T.wav", CNWaveReader::WAVEFILE_READ), S_OK);
    BYTE bytes[8] = {};
    DWORD read = 0;
    EXPECT_EQ(reader.Read(bytes, 3, &read), S_OK);
    EXPECT_EQ(read, 3u);
    // Only 2 of the 5 data bytes remain, so the reader stops at the data chunk's end rather than
    // reading into the trailing "junk" chunk, and it puts samples 4 and 5 at the start of the
    // buffer.
    EXPECT_EQ(reader.Read(bytes, 8, &read), S_OK);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(bytes[1], 5);
    EXPECT_EQ(reader.Read(bytes, 8, &read), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(reader.Read(nullptr, 8, &read), E_INVALIDARG);
    // Reset moves back to the start of the data, so the next read returns all 5 bytes again.
    EXPECT_EQ(reader.Reset(), S_OK);
    EXPECT_EQ(reader.Read(bytes, 8, &read), S_OK);
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(bytes[0], 1);
    reader.Close();
    EXPECT_EQ(reader.Read(bytes, 8, &read), CO_E_NOTINITIALIZED);
}

// Damaged copies of a good file: bytes of the headers changed and the file
// cut short. Whatever the reader and the sound make of them, they stay
// inside the file (the sanitizer build checks every access).
TEST(WaveReader, DamagedFilesNeverLeadOutsideTheirBytes)
{
    std::string fmt = Format(1, 1, 22050, 16);
    const std::string good = Riff(Chunk("fmt ", fmt) + Chunk("junk", "abc") + Chunk("data", Samples(200)));
    soundtest::AudioScene scene;
    ASSERT_EQ(scene.Init(), S_OK);
    // The fixed seed repeats the same 300 damaged files on every run, so a failing round can be
    // reproduced.
    plat::SRand(77);
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        const int changes = 1 + plat::Rand() % 4;
        for (int i = 0; i < changes; ++i) {
            // Changes land in the first 64 bytes, where the RIFF, fmt, junk and data headers lie.
            const std::size_t at = std::size_t(plat::Rand()) % 64;
            // One write in three is 0xFF, which turns a size or count field into a large value.
            bytes[at] = char(plat::Rand() % 3 == 0 ? 0xFF : plat::Rand() & 0xFF);
        }
        // One round in three also cuts the file to a random length below its full size, possibly
        // to nothing.
        if (plat::Rand() % 3 == 0) bytes.resize(std::size_t(plat::Rand()) % bytes.size());
        scene.Write("m.wav", bytes);
        CNWaveReader reader;
        if (SUCCEEDED(reader.Open("Data\\Sounds\\m.wav", CNWaveReader::WAVEFILE_READ))) {
            ++opened;
            // Whatever size the damaged headers claim, the reported size must fit in the file's
            // bytes.
            EXPECT_LE(reader.GetSize(), bytes.size());
            std::vector<BYTE> data(bytes.size() + 16);
            DWORD read = 0;
            reader.Read(data.data(), DWORD(data.size()), &read);
            EXPECT_LE(read, reader.GetSize());
        }
        // Rounds alternate between 2D and 3D sounds. Releasing the sound and sweeping pending
        // deletions before the next round means the file is rewritten only after this round's
        // sound is gone.
        SmartPtr<CNSound> sound = scene.audio->CreateSound("m.wav", round % 2 == 0, true);
        if (sound) sound->Play(0, 0);
        sound = nullptr;
        IPMMObject::DeletePending();
    }
    // At least one damaged file must still open, so the Read checks above actually run.
    EXPECT_GT(opened, 0);
}

} // namespace
