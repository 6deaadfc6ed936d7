/*
 * Exercises the game's file layer against real temporary folders. CPFile loads a file by a
 * case-insensitive, backslash-style path and serves typed little-endian reads from a cursor,
 * CPFileWriter buffers writes and saves them (optionally scrambled), and CPFileFind walks folder
 * entries. Most tests write bytes into a TempDir, either directly or through the writer, change
 * into that folder with ScopedChdir so relative game paths resolve there, and load them back
 * through CPFile. The tests pin down the failure rules: reads past the end yield zeros and set a
 * flag, paths leaving the working folder fail, and a failed save leaves the old file as it was.
 */
#include "Core/PFile.h"
#include "Core/PFileFind.h"
#include "Core/PFileWriter.h"
#include "Core/PackArchive.h"

#include "TestSupport.h"

#include <cstring>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kvtest::FileSizeLimit;
using kvtest::ScopedChdir;
using kvtest::TempDir;

namespace {

// Copies exactly GetSize() bytes, so embedded zero bytes survive the comparison.
std::string AsString(const CPFile& file)
{
    return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
}

// Takes its argument by value and scrambles the copy in place. Tests use it both to build
// scrambled fixtures and to predict what a scrambling writer puts on disk.
std::string Scrambled(std::string bytes)
{
    ScrambleBuffer(reinterpret_cast<BYTE*>(bytes.data()), bytes.size());
    return bytes;
}

// A file image built with the writer, read back with a reader over the same
// bytes.
std::string Image(void (*fill)(CPFileWriter&))
{
    // The writer resolves image.bin against the working folder, so the change of folder must still
    // be in force when Save runs.
    TempDir dir;
    ScopedChdir cd(dir.Path());
    CPFileWriter writer("image.bin", false);
    fill(writer);
    // EXPECT rather than ASSERT, because an ASSERT can only return from a void function.
    EXPECT_EQ(writer.Save(), S_OK);
    return kvtest::ReadWholeFile(dir.Path() / "image.bin");
}

class FileReadTest : public ::testing::Test {
protected:
    // Unmounting packs before and after each test leaves the loose files in m_dir as the only
    // source for these loads.
    void SetUp() override { UnmountPacks(); }
    void TearDown() override { UnmountPacks(); }

    // Loads bytes through a CPFile whose loose file holds them.
    void LoadImage(const std::string& bytes, std::unique_ptr<CPFile>& file)
    {
        m_dir.Write("image.bin", bytes);
        ScopedChdir cd(m_dir.Path());
        file = std::make_unique<CPFile>("IMAGE.BIN", false);
        ASSERT_EQ(file->Load(), S_OK);
    }

    // One temporary folder per test. LoadImage rewrites image.bin in it, so a loop may call it
    // repeatedly.
    TempDir m_dir;
};

} // namespace

TEST_F(FileReadTest, TypedReadsGiveBackWhatTheWriterWrote)
{
    std::string image = Image([](CPFileWriter& w) {
        w.WriteInt(-123456);
        float f = 2.5f;
        w.Write(&f, 4);
        w.WriteString("Data\\weapons.dat");
        w.WriteString("");
        w.WriteString(std::string("cut\0here", 8));
        w.Write("raw", 3);
    });
    // Little-endian on the wire, whatever the writer was handed.
    ASSERT_GE(image.size(), 4u);
    EXPECT_EQ(image.substr(0, 4), std::string("\xC0\x1D\xFE\xFF", 4));

    std::unique_ptr<CPFile> file;
    LoadImage(image, file);
    EXPECT_EQ(file->ReadInt(), -123456);
    EXPECT_EQ(file->ReadFloat(), 2.5f);
    EXPECT_EQ(file->ReadString(), "Data\\weapons.dat");
    EXPECT_EQ(file->ReadString(), "");
    // Eight bytes were written with a zero in the middle. The reader returns only the part before
    // the zero, yet the raw read that follows still finds "raw", so all eight bytes were skipped.
    EXPECT_EQ(file->ReadString(), "cut");
    char raw[3];
    file->Read(raw, 3);
    EXPECT_EQ(std::string(raw, 3), "raw");
    // Consuming the data exactly to the end is not a failure.
    EXPECT_FALSE(file->ReadFailed());
    // The data are exhausted now: any further read fails.
    EXPECT_EQ(file->ReadInt(), 0);
    EXPECT_TRUE(file->ReadFailed());
}

TEST_F(FileReadTest, ReadsPastTheEndYieldZerosAndSetTheFlag)
{
    // Each case loads its bytes fresh and makes one read that runs out of data; the loop then
    // checks the flag and that the cursor sits at the end. The three string cases carry a length
    // prefix that is negative, longer than the four bytes of text, or very large, and all must
    // give an empty string.
    struct Case {
        const char* name;
        std::string bytes;
        void (*read)(CPFile&);
    } cases[] = {
        {"int with 3 bytes left", std::string("\1\2\3", 3), [](CPFile& f) { EXPECT_EQ(f.ReadInt(), 0); }},
        {"float of an empty file", "", [](CPFile& f) { EXPECT_EQ(f.ReadFloat(), 0.0f); }},
        {"raw read beyond the end", "abc",
         [](CPFile& f) {
             char buf[8];
             // Filling the buffer with 'z' first shows which bytes the read overwrote. All eight
             // become zero, including the three that did exist.
             std::memset(buf, 'z', sizeof buf);
             f.Read(buf, 8);
             EXPECT_EQ(std::string(buf, 8), std::string(8, '\0'));
         }},
        {"string with a negative length", std::string("\xFF\xFF\xFF\xFFtext", 8),
         [](CPFile& f) { EXPECT_EQ(f.ReadString(), ""); }},
        {"string longer than the data", std::string("\x10\0\0\0text", 8),
         [](CPFile& f) { EXPECT_EQ(f.ReadString(), ""); }},
        {"string with a huge length", std::string("\xF0\xFF\xFF\x7Ftext", 8),
         [](CPFile& f) { EXPECT_EQ(f.ReadString(), ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CPFile> file;
        LoadImage(c.bytes, file);
        c.read(*file);
        EXPECT_TRUE(file->ReadFailed());
        // The cursor went to the end: everything after reads as zero too.
        EXPECT_EQ(file->ReadInt(), 0);
        EXPECT_EQ(file->ReadString(), "");
    }
}

TEST_F(FileReadTest, StringLengthZeroAdvancesByFour)
{
    std::unique_ptr<CPFile> file;
    // A zero length prefix consumes its four bytes and nothing more, so the following int comes
    // from the next four bytes.
    LoadImage(std::string("\0\0\0\0\x07\0\0\0", 8), file);
    EXPECT_EQ(file->ReadString(), "");
    EXPECT_EQ(file->ReadInt(), 7);
    EXPECT_FALSE(file->ReadFailed());
}

TEST_F(FileReadTest, LoadReadsLooseFilesInAnyCase)
{
    m_dir.Write("Data/Scripts/list.dat", "main;main.lua");
    m_dir.Write("Data/empty.dat", "");
    m_dir.Write("Data/secret.dat", Scrambled("plain text"));
    ScopedChdir cd(m_dir.Path());

    // GetPath gives back the path lowercased with its backslashes kept, while the folders on disk
    // have mixed case.
    CPFile list("DATA\\scripts\\LIST.DAT", false);
    EXPECT_EQ(list.GetPath(), "data\\scripts\\list.dat");
    ASSERT_EQ(list.Load(), S_OK);
    EXPECT_EQ(AsString(list), "main;main.lua");

    // Forward slashes are accepted too, and an empty file loads successfully with size 0.
    CPFile empty("data/empty.dat", false);
    EXPECT_EQ(empty.Load(), S_OK);
    EXPECT_EQ(empty.GetSize(), 0u);

    // The second constructor argument asks Load to unscramble, which undoes what Scrambled did to
    // the stored bytes.
    CPFile secret("data\\secret.dat", true);
    ASSERT_EQ(secret.Load(), S_OK);
    EXPECT_EQ(AsString(secret), "plain text");

    // A missing file fails and leaves no data behind.
    CPFile missing("data\\missing.dat", false);
    EXPECT_EQ(missing.Load(), E_FAIL);
    EXPECT_EQ(missing.GetSize(), 0u);

    // A folder is not a file.
    CPFile folder("data\\scripts", false);
    EXPECT_EQ(folder.Load(), E_FAIL);
}

TEST_F(FileReadTest, PathsLeavingTheGameFolderAreMissing)
{
    m_dir.Write("game/Data/x.dat", "inside");
    m_dir.Write("outside.dat", "outside");
    // The working folder is m_dir/game, so outside.dat sits just above it.
    ScopedChdir cd(m_dir.Path() / "game");
    // The refused forms are relative climbs out, an absolute host path, a root-relative path and a
    // drive-letter path. Each must fail and load nothing.
    for (const std::string& path : {std::string("..\\outside.dat"), std::string("data\\..\\..\\outside.dat"),
                                    (m_dir.Path() / "outside.dat").string(), std::string("\\outside.dat"),
                                    std::string("C:\\outside.dat")}) {
        CPFile file(path, false);
        EXPECT_EQ(file.Load(), E_FAIL) << path;
        EXPECT_EQ(file.GetSize(), 0u);
    }
    // Climbing out of data and back in never leaves the game folder, so this path loads.
    CPFile climbsButStaysInside("data\\..\\data\\x.dat", false);
    EXPECT_EQ(climbsButStaysInside.Load(), S_OK);
}

TEST_F(FileReadTest, LoadingAgainReplacesTheData)
{
    m_dir.Write("a.txt", "first");
    ScopedChdir cd(m_dir.Path());
    CPFile file("a.txt", false);
    ASSERT_EQ(file.Load(), S_OK);
    fs::remove(m_dir.Path() / "a.txt");
    // A failed reload does not keep the earlier contents: the size drops to 0.
    EXPECT_EQ(file.Load(), E_FAIL);
    EXPECT_EQ(file.GetSize(), 0u);
}

// A reader that has read into a file loads it again after the file changed
// (or went): the cursor is kept where the new data reach it and otherwise
// stands at the end, where the bytes left are 0 and a read yields zeros.
TEST_F(FileReadTest, LoadingAShorterFileLeavesTheCursorAtTheEnd)
{
    // cursor is where the reader must stand after reloading, the smaller of 12 and the new size:
    // 12 for sixteen bytes, 4 for "0123", 0 for an empty or missing file.
    struct Case {
        const char* what;
        const char* after; // null: the file is gone
        UINT cursor;
        int next; // the int read next, 0 when nothing is left
    } cases[] = {
        {"a longer file keeps the cursor", "0123456789ABCDEF", 12, 0x46454443},
        {"a file of the same length keeps it", "abcdefghijklMNOP", 12, 0x504f4e4d},
        {"a shorter file puts it at the end", "0123", 4, 0},
        {"an empty file puts it at 0", "", 0, 0},
        {"no file puts it at 0", nullptr, 0, 0},
    };
    ScopedChdir cd(m_dir.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case restarts from the same sixteen bytes and reads twelve, so the cursor is at 12
        // before the file changes.
        m_dir.Write("grow.bin", "0123456789abcdef");
        CPFile file("grow.bin", false);
        ASSERT_EQ(file.Load(), S_OK);
        char head[12];
        file.Read(head, sizeof head);
        ASSERT_EQ(file.GetCursor(), 12u);
        if (c.after)
            m_dir.Write("grow.bin", c.after);
        else
            fs::remove(m_dir.Path() / "grow.bin");
        EXPECT_EQ(file.Load(), c.after ? S_OK : E_FAIL);
        EXPECT_EQ(file.GetCursor(), c.cursor);
        // Both remaining-byte accessors must equal size minus cursor, for example 16 - 12 = 4 for
        // the longer file.
        EXPECT_EQ(file.GetRemaining(), file.GetSize() - c.cursor);
        EXPECT_EQ(file.GetBytesLeft(), file.GetSize() - c.cursor);
        EXPECT_EQ(file.ReadInt(), c.next);
        // The read fails exactly when fewer than four bytes remain. This check holds only because
        // no case expects a successful read of 0.
        EXPECT_EQ(file.ReadFailed(), c.next == 0);
        EXPECT_LE(file.GetCursor(), file.GetSize());
        EXPECT_EQ(file.ReadString(), "");
    }
}

TEST(FileWriter, SavesIntoExistingFoldersWhateverTheirCase)
{
    TempDir dir;
    dir.Write("data/saves/save1.sav", "older");
    ScopedChdir cd(dir.Path());
    // Each path part is matched against the existing folders ignoring case, so the save lands in
    // data/saves and no DATA folder is created.
    CPFileWriter writer("DATA\\Saves\\save0.sav", false);
    writer.WriteString("profile");
    ASSERT_EQ(writer.Save(), S_OK);
    // A string is stored as a four-byte little-endian length, here 7, followed by its characters
    // with no terminator: 11 bytes in all.
    EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / "data/saves/save0.sav"), std::string("\7\0\0\0profile", 11));
    EXPECT_FALSE(fs::exists(dir.Path() / "DATA"));

    // An existing file is overwritten even when it is named in another case.
    CPFileWriter replace("Data\\Saves\\SAVE1.SAV", false);
    replace.Write("newer", 5);
    ASSERT_EQ(replace.Save(), S_OK);
    EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / "data/saves/save1.sav"), "newer");

    // Missing folders are not created. A path that climbs out of the working folder is refused,
    // and nothing is written above it.
    CPFileWriter missingFolder("DATA\\Profiles\\p.dat", false);
    EXPECT_EQ(missingFolder.Save(), E_FAIL);
    CPFileWriter escaping("..\\escape.cfg", false);
    EXPECT_EQ(escaping.Save(), E_FAIL);
    EXPECT_FALSE(fs::exists(dir.Path().parent_path() / "escape.cfg"));
}

TEST(FileWriter, FailedSaveKeepsTheOldFile)
{
    TempDir dir;
    dir.Write("Data/scores.dat", "old table");
    ScopedChdir cd(dir.Path());
    CPFileWriter writer("Data\\scores.dat", true);
    // One mebibyte of data, far beyond the 1000-byte size limit applied while saving.
    std::string big(1 << 20, 's');
    writer.Write(big.data(), static_cast<int>(big.size()));
    HRESULT hr;
    {
        // The limit is lifted when this scope ends, before the file is read back.
        FileSizeLimit limit(1000);
        hr = writer.Save();
    }
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / "Data/scores.dat"), "old table");
    // Only scores.dat remains in Data, so anything the failed save wrote along the way was
    // removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "Data"), fs::directory_iterator()), 1)
        << "nothing is left beside the file";

    // A read-only file gives a second way for Save to fail, and the old contents must again
    // survive.
    chmod((dir.Path() / "Data/scores.dat").c_str(), 0444);
    CPFileWriter readOnly("data\\scores.dat", false);
    readOnly.Write("x", 1);
    EXPECT_EQ(readOnly.Save(), E_FAIL);
    EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / "Data/scores.dat"), "old table");
}

TEST(FileWriter, ScrambledWriterAndReaderRoundTrip)
{
    TempDir dir;
    ScopedChdir cd(dir.Path());
    std::string payload;
    // 5000 bytes of a repeating pattern, enough that scrambling visibly changes them.
    for (int i = 0; i < 5000; ++i)
        payload.push_back(static_cast<char>(i * 7));
    CPFileWriter writer("scores.dat", true);
    writer.Write(payload.data(), static_cast<int>(payload.size()));
    ASSERT_EQ(writer.Save(), S_OK);
    std::string onDisk = kvtest::ReadWholeFile(dir.Path() / "scores.dat");
    EXPECT_EQ(onDisk, Scrambled(payload));
    EXPECT_NE(onDisk, payload);
    // Saving again writes the same bytes, not scrambled twice.
    ASSERT_EQ(writer.Save(), S_OK);
    // Matching the first save shows that the writer leaves its buffered bytes unscrambled.
    EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / "scores.dat"), onDisk);

    // A reader opened with scrambling recovers the payload, while one opened without it sees the
    // raw bytes on disk.
    CPFile reader("SCORES.DAT", true);
    ASSERT_EQ(reader.Load(), S_OK);
    EXPECT_EQ(AsString(reader), payload);
    CPFile plain("scores.dat", false);
    ASSERT_EQ(plain.Load(), S_OK);
    EXPECT_EQ(AsString(plain), onDisk);
}

TEST(FileFind, WalksEveryMatchAndFlagsFolders)
{
    TempDir dir;
    dir.Write("Data/game1.dat", "");
    dir.Write("Data/Meshes/car.rdf", "");
    ScopedChdir cd(dir.Path());

    CPFileFind find("data\\*.*");
    // Before FindFirst no entry is current, so the name is empty.
    EXPECT_EQ(find.GetName(), "");
    ASSERT_EQ(find.FindFirst(), S_OK);
    std::vector<std::string> seen;
    // The walk also yields the . and .. entries, both flagged as folders, and reports names in
    // their on-disk case.
    do
        seen.push_back(find.GetName() + (find.IsDirectory() ? "/" : ""));
    while (find.FindNext());
    EXPECT_EQ(seen, (std::vector<std::string>{"./", "../", "game1.dat", "Meshes/"}));
    // Once the walk has ended, further calls keep returning false.
    EXPECT_FALSE(find.FindNext());

    // A search without wildcards finds the one file despite the case difference and reports its
    // on-disk name.
    CPFileFind exists("Data\\Meshes\\CAR.RDF");
    ASSERT_EQ(exists.FindFirst(), S_OK);
    EXPECT_EQ(exists.GetName(), "car.rdf");
    EXPECT_EQ(exists.GetAttributes() & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_FALSE(exists.FindNext());

    // Both an existing folder with no match and a missing folder fail.
    EXPECT_EQ(CPFileFind("Data\\Meshes\\*.fx").FindFirst(), E_FAIL);
    EXPECT_EQ(CPFileFind("Data\\Textures\\*.*").FindFirst(), E_FAIL);
}
