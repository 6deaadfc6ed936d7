/*
 * Tests the pack archive layer: BuildPackArchive packing an in-memory tree of SPPackSource nodes,
 * the ScrambleBuffer and UnscrambleBuffer pair, MountPacks finding numbered archives in the Data
 * folder, and CPFile loads that look at loose files before mounted archives. Helpers build nodes,
 * pack and scramble them, and also write directory entries byte by byte so that malformed archives
 * can be given to MountPacks and to ParsePackDirectory. Mounted archives are global, so the
 * PackTest fixture unmounts before and after each test, and tests change into a TempDir with
 * ScopedChdir so that MountPacks finds a relative Data folder. Tests of the packing tool are built
 * only when KV_PACKTOOL is defined.
 */
#include "Core/PFile.h"
#include "Core/PackArchive.h"

#include "TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kvtest::ScopedChdir;
using kvtest::TempDir;

namespace {

// A file node holds its name and bytes; the folder flag keeps its default.
SPPackSource File(const std::string& name, const std::string& bytes)
{
    SPPackSource node;
    node.name = name;
    node.data.assign(bytes.begin(), bytes.end());
    return node;
}

SPPackSource Folder(const std::string& name, std::vector<SPPackSource> children)
{
    SPPackSource node;
    node.name = name;
    node.folder = true;
    node.children = std::move(children);
    return node;
}

// Fails the test if building fails, and returns the archive as a string ready to be written to
// disk.
std::string Pack(const SPPackSource& root)
{
    std::vector<BYTE> bytes;
    EXPECT_TRUE(BuildPackArchive(root, bytes));
    return std::string(bytes.begin(), bytes.end());
}

// Takes its argument by value and scrambles that copy in place, leaving the caller's string
// unchanged.
std::string Scrambled(std::string bytes)
{
    ScrambleBuffer(reinterpret_cast<BYTE*>(bytes.data()), bytes.size());
    return bytes;
}

// Copies the four bytes of v in host byte order, which is the layout the hand-written fields below
// use.
std::string U32(std::uint32_t v)
{
    char b[4];
    std::memcpy(b, &v, 4);
    return std::string(b, 4);
}

// Directory entries written by hand, so that malformed ones can be made.
std::string Entry(const std::string& name, std::int32_t offset, std::uint32_t size, std::int32_t children)
{
    // Layout: name length, name bytes, offset, size and child count, each number four bytes;
    // Entry("a.txt", 0, 3, 0) is 4 + 5 + 12 = 21 bytes. The tests give folders offset -1, and a
    // folder's children are the entries that follow it.
    return U32(static_cast<std::uint32_t>(name.size())) + name + U32(static_cast<std::uint32_t>(offset)) +
           U32(size) + U32(static_cast<std::uint32_t>(children));
}

// An archive around an unscrambled directory and already scrambled contents.
std::string RawArchive(const std::string& directory, const std::string& contents)
{
    // Only the directory is scrambled here, so contents must be passed in already scrambled.
    return U32(PACK_MAGIC) + U32(static_cast<std::uint32_t>(directory.size())) + Scrambled(directory) +
           contents;
}

// The expected keys in these tests are lower case with backslash separators, whatever case the
// packed names used.
std::set<std::string> Keys(const SPPackArchive& archive)
{
    std::set<std::string> keys;
    for (const auto& [key, entry] : archive.entries)
        keys.insert(key);
    return keys;
}

// The false argument loads the bytes as stored; the loose-file test shows that true makes a
// scrambled loose file come back unscrambled.
std::string Load(const std::string& path, HRESULT* result = nullptr)
{
    CPFile file(path, false);
    HRESULT hr = file.Load();
    if (result)
        *result = hr;
    return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
}

class PackTest : public ::testing::Test {
protected:
    // MountPacks state is global, so unmounting on both sides keeps archives from one test out of
    // the next.
    void SetUp() override { UnmountPacks(); }
    void TearDown() override { UnmountPacks(); }
    TempDir m_dir;
};

} // namespace

TEST(PackScramble, RoundTripsAndRestartsTheKeyAtEveryBuffer)
{
    std::mt19937 rng(7);
    // Three full key periods of 1933 bytes plus 11, so the round trip also covers a partial period
    // at the end.
    std::string data(3 * 1933 + 11, '\0');
    for (char& c : data)
        c = static_cast<char>(rng());
    std::string copy = data;
    ScrambleBuffer(reinterpret_cast<BYTE*>(copy.data()), copy.size());
    EXPECT_NE(copy, data);
    UnscrambleBuffer(reinterpret_cast<BYTE*>(copy.data()), copy.size());
    EXPECT_EQ(copy, data);

    // Zeros scrambled show the key itself: it repeats every 1933 bytes and
    // starts again at index 0 in every buffer handed in.
    std::string zeros = Scrambled(std::string(2 * 1933, '\0'));
    EXPECT_EQ(zeros.substr(0, 1933), zeros.substr(1933));
    EXPECT_EQ(Scrambled(std::string(100, '\0')), zeros.substr(0, 100));
    // More than 200 distinct byte values in the key bytes.
    EXPECT_GT(std::set<char>(zeros.begin(), zeros.end()).size(), 200u);
}

TEST_F(PackTest, HighestNumberedArchiveSuppliesAPathGivenInAnyCaseOrSeparator)
{
    // The three archives spell the same folders in different cases, so the lookups below also test
    // case-insensitive matching across archives.
    m_dir.Write("Data/game1.dat", Pack(Folder("Data", {Folder("Scripts", {File("List.dat", "from 1")}),
                                                       File("only1.txt", "one")})));
    m_dir.Write("Data/game2.dat", Pack(Folder("DATA", {Folder("scripts", {File("list.DAT", "from 2")}),
                                                       Folder("Effects", {File("bloom.fx", "fx 2")})})));
    m_dir.Write("Data/game10.dat", Pack(Folder("data", {Folder("effects", {File("BLOOM.fx", "fx 10")})})));
    ScopedChdir cd(m_dir.Path());
    ASSERT_EQ(MountPacks(), S_OK);

    std::vector<int> order;
    for (const SPPackArchive& a : GetPackArchives())
        order.push_back(a.number);
    // Sorted by number, highest first, so 10 comes before 2 although "game10" sorts before "game2"
    // as text.
    EXPECT_EQ(order, (std::vector<int>{10, 2, 1}));
    EXPECT_EQ(GetPackArchives()[0].path, "Data\\game10.dat");

    struct Case {
        const char* path;
        const char* contents;
    } cases[] = {
        {"Data\\Scripts\\list.dat", "from 2"}, {"data/scripts/LIST.DAT", "from 2"},
        {"data/effects/bloom.fx", "fx 10"},    {"DATA\\Effects\\Bloom.FX", "fx 10"},
        {"data\\only1.txt", "one"},            {"data\\\\scripts\\.\\list.dat", "from 2"},
    };
    for (const Case& c : cases) {
        HRESULT hr;
        EXPECT_EQ(Load(c.path, &hr), c.contents) << c.path;
        EXPECT_EQ(hr, S_OK) << c.path;
    }
    HRESULT hr;
    Load("data\\scripts\\missing.lua", &hr);
    EXPECT_EQ(hr, E_FAIL);
    // A path containing ".." is refused even though the file exists once the ".." is resolved.
    Load("..\\Data\\only1.txt", &hr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST_F(PackTest, OnlyGameNumberDatNamesAreMounted)
{
    std::string archive = Pack(Folder("Data", {File("a.txt", "a")}));
    // Only "game" plus a number plus ".dat" is mounted, in exactly that case; gamex.dat is mounted
    // with number 0, as the expected map shows.
    for (const char* name : {"Game1.dat", "game1.DAT", "game.txt", "gamex.dat", "game7.dat", "agame8.dat"})
        m_dir.Write(std::string("Data/") + name, archive);
    // A directory named like an archive is skipped, as is game9.dat outside the Data folder.
    m_dir.Write("Data/game3.dat/inside", "a folder with an archive's name");
    m_dir.Write("game9.dat", archive); // not in the data folder
    ScopedChdir cd(m_dir.Path());
    ASSERT_EQ(MountPacks(), S_OK);
    std::map<int, std::string> mounted;
    for (const SPPackArchive& a : GetPackArchives()) {
        mounted[a.number] = a.path;
        EXPECT_EQ(Keys(a), std::set<std::string>{"data\\a.txt"});
    }
    EXPECT_EQ(mounted, (std::map<int, std::string>{{0, "Data\\gamex.dat"}, {7, "Data\\game7.dat"}}));
}

TEST_F(PackTest, NoDataFolderMountsNothing)
{
    ScopedChdir cd(m_dir.Path());
    EXPECT_EQ(MountPacks(), S_OK);
    EXPECT_TRUE(GetPackArchives().empty());
}

TEST_F(PackTest, LooseFileComesBeforeTheArchive)
{
    m_dir.Write("Data/game1.dat",
                Pack(Folder("Data", {File("weapons.dat", "packed"), File("empty.dat", "packed"),
                                     File("scores.dat", "packed")})));
    m_dir.Write("Data/weapons.dat", "loose");
    // An empty loose file still takes precedence over the packed entry: it loads as "" with S_OK.
    m_dir.Write("Data/empty.dat", "");
    m_dir.Write("Data/scores.dat", Scrambled("loose scores"));
    ScopedChdir cd(m_dir.Path());
    ASSERT_EQ(MountPacks(), S_OK);
    EXPECT_EQ(Load("data\\weapons.dat"), "loose");
    HRESULT hr;
    EXPECT_EQ(Load("data\\empty.dat", &hr), "");
    EXPECT_EQ(hr, S_OK);
    // true here unscrambles the loose file, which was written scrambled.
    CPFile scores("data\\scores.dat", true);
    ASSERT_EQ(scores.Load(), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(scores.GetData()), scores.GetSize()), "loose scores");
}

TEST_F(PackTest, LaterDuplicateWinsAndEmptyEntriesBehave)
{
    // Dup.txt and dup.TXT collide once lower-cased, and the later one wins; an empty folder adds
    // no key, while a zero-byte file does.
    m_dir.Write("Data/game1.dat",
                Pack(Folder("Data", {File("Dup.txt", "first"), Folder("Nothing", {}), File("zero.bin", ""),
                                     Folder("Sub", {File("x", "x")}), File("dup.TXT", "second")})));
    ScopedChdir cd(m_dir.Path());
    ASSERT_EQ(MountPacks(), S_OK);
    ASSERT_EQ(GetPackArchives().size(), 1u);
    EXPECT_EQ(Keys(GetPackArchives()[0]),
              (std::set<std::string>{"data\\dup.txt", "data\\zero.bin", "data\\sub\\x"}));
    EXPECT_EQ(Load("data\\dup.txt"), "second");
    HRESULT hr;
    EXPECT_EQ(Load("data\\zero.bin", &hr), "");
    EXPECT_EQ(hr, S_OK);
}

TEST_F(PackTest, MalformedArchivesFailWithoutHarm)
{
    std::string good = Pack(Folder("Data", {File("a.txt", "aaa"), File("b.txt", "bbb")}));
    std::string wrongMagic = good;
    // Only the first byte changes, so the magic no longer matches while the rest stays valid.
    wrongMagic[0] = '\x00';
    std::string contents = Scrambled("aaa") + Scrambled("bbb");
    // A chain of 301 single-child folders below "x" before the file, deeper than the parser
    // accepts.
    std::string nested = Entry("x", -1, 0, 1);
    for (int i = 0; i < 300; ++i)
        nested += Entry("d", -1, 0, 1);
    nested += Entry("deep.txt", 0, 3, 0);
    std::string longName(2000, 'n');

    // In each bad case the archive is still mounted with the entries read before the fault, and
    // MountPacks returns E_FAIL; for example, "entries running past the directory" has Data
    // claiming three children where only two follow, and keeps a.txt and b.txt.
    struct Case {
        const char* name;
        std::string bytes;
        std::set<std::string> entries;
    } cases[] = {
        {"empty file", "", {}},
        {"short file", std::string("\xC4\x27\x16", 3), {}},
        {"magic only", U32(PACK_MAGIC), {}},
        {"wrong magic", wrongMagic, {}},
        {"directory size beyond the file", U32(PACK_MAGIC) + U32(1000) + std::string(40, 'x'), {}},
        {"directory size of 4 GB", U32(PACK_MAGIC) + U32(0xFFFFFFFFu) + std::string(40, 'x'), {}},
        {"entries running past the directory",
         RawArchive(Entry("Data", -1, 0, 3) + Entry("a.txt", 0, 3, 0) + Entry("b.txt", 3, 3, 0), contents),
         {"data\\a.txt", "data\\b.txt"}},
        {"name running past the directory",
         RawArchive(Entry("Data", -1, 0, 2) + Entry("a.txt", 0, 3, 0) + U32(0x7FFFFFFF) + "b.txt", contents),
         {"data\\a.txt"}},
        {"entry cut inside its fields",
         RawArchive(Entry("Data", -1, 0, 2) + Entry("a.txt", 0, 3, 0) + Entry("b.txt", 3, 3, 0).substr(0, 15),
                    contents),
         {"data\\a.txt"}},
        {"folders nested too deep",
         RawArchive(Entry("Data", -1, 0, 2) + Entry("a.txt", 0, 3, 0) + nested, contents),
         {"data\\a.txt"}},
        {"path too long",
         RawArchive(Entry("Data", -1, 0, 2) + Entry("a.txt", 0, 3, 0) + Entry(longName, -1, 0, 1) +
                        Entry("b.txt", 3, 3, 0),
                    contents),
         {"data\\a.txt"}},
        {"offset beyond the file",
         RawArchive(Entry("Data", -1, 0, 3) + Entry("a.txt", 0, 3, 0) + Entry("far.txt", 1000, 3, 0) +
                        Entry("b.txt", 3, 3, 0),
                    contents),
         {"data\\a.txt", "data\\b.txt"}},
        {"size beyond the file",
         RawArchive(Entry("Data", -1, 0, 3) + Entry("a.txt", 0, 3, 0) + Entry("big.txt", 3, 0xFFFFFFFFu, 0) +
                        Entry("b.txt", 3, 3, 0),
                    contents),
         {"data\\a.txt", "data\\b.txt"}},
        {"largest offset and size",
         RawArchive(Entry("Data", -1, 0, 2) + Entry("a.txt", 0, 3, 0) +
                        Entry("max.txt", 0x7FFFFFFF, 0xFFFFFFFFu, 0),
                    contents),
         {"data\\a.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.Write("Data/game1.dat", c.bytes);
        // game0 holds fallbacks, so any path the broken archive dropped can still be loaded from
        // it.
        dir.Write("Data/game0.dat",
                  Pack(Folder("Data", {File("b.txt", "from 0"), File("far.txt", "from 0")})));
        ScopedChdir cd(dir.Path());
        EXPECT_EQ(MountPacks(), E_FAIL);
        ASSERT_EQ(GetPackArchives().size(), 2u);
        const SPPackArchive& bad = GetPackArchives()[0];
        // game1 sorts before game0, so the broken archive is always at index 0.
        EXPECT_EQ(bad.number, 1);
        EXPECT_EQ(Keys(bad), c.entries);
        for (const std::string& key : c.entries) {
            HRESULT hr;
            EXPECT_EQ(Load(key, &hr), key == "data\\a.txt" ? "aaa" : "bbb") << key;
            EXPECT_EQ(hr, S_OK);
        }
        // What the broken archive lost, the next one still supplies.
        if (!c.entries.count("data\\b.txt")) {
            EXPECT_EQ(Load("data\\b.txt"), "from 0");
        }
        EXPECT_EQ(Load("data\\far.txt"), "from 0");
    }
}

TEST_F(PackTest, ArchiveChangedAfterMountingFailsTheLoad)
{
    std::string big(10000, 'b');
    m_dir.Write("Data/game1.dat", Pack(Folder("Data", {File("shared.txt", "from 1")})));
    m_dir.Write("Data/game2.dat", Pack(Folder("Data", {File("shared.txt", "from 2"), File("big.bin", big)})));
    ScopedChdir cd(m_dir.Path());
    ASSERT_EQ(MountPacks(), S_OK);
    // This load succeeds first, so the failure below comes only from the later change to the file.
    ASSERT_EQ(Load("data\\big.bin"), big);

    // Cut short: the entry no longer lies inside the file.
    fs::resize_file(m_dir.Path() / "Data/game2.dat", fs::file_size(m_dir.Path() / "Data/game2.dat") - 10);
    HRESULT hr;
    EXPECT_EQ(Load("data\\big.bin", &hr), "");
    EXPECT_EQ(hr, E_FAIL);

    // Gone: the next archive holding the path supplies it.
    fs::remove(m_dir.Path() / "Data/game2.dat");
    EXPECT_EQ(Load("data\\shared.txt", &hr), "from 1");
    EXPECT_EQ(hr, S_OK);
}

TEST(PackDirectory, EveryTruncationIsRefusedInsideTheBuffer)
{
    std::string directory = Entry("Data", -1, 0, 3) + Entry("a", 0, 1, 0) + Entry("Sub", -1, 0, 1) +
                            Entry("b", 1, 1, 0) + Entry("c", 2, 1, 0);
    for (std::size_t size = 0; size <= directory.size(); ++size) {
        // An exact-size copy, so that a read past it is caught.
        std::vector<BYTE> buffer(directory.begin(), directory.begin() + static_cast<std::ptrdiff_t>(size));
        SPPackArchive archive;
        std::size_t cursor = 0;
        // The base offset 8 + size is where contents start after the magic, the size field and the
        // directory; the whole directory is 90 bytes, so c (offset 2) maps to 8 + 90 + 2 = 100.
        bool whole = ParsePackDirectory(buffer.data(), buffer.size(), cursor, "", 8 + std::int64_t(size),
                                        1 << 20, archive);
        EXPECT_EQ(whole, size == directory.size()) << size;
        // Whatever the prefix length, the parser never moves its cursor past the buffer.
        EXPECT_LE(cursor, size);
        if (whole) {
            EXPECT_EQ(cursor, size);
            EXPECT_EQ(Keys(archive), (std::set<std::string>{"data\\a", "data\\sub\\b", "data\\c"}));
            EXPECT_EQ(archive.entries["data\\c"].offset, 8 + std::int64_t(size) + 2);
        }
    }
}

TEST(PackDirectory, RandomBytesNeverReadOutside)
{
    std::mt19937 rng(1933);
    for (int round = 0; round < 2000; ++round) {
        std::vector<BYTE> buffer(rng() % 64);
        for (BYTE& b : buffer)
            b = static_cast<BYTE>(rng() % 4 == 0 ? rng() : rng() % 3);
        SPPackArchive archive;
        std::size_t cursor = 0;
        ParsePackDirectory(buffer.data(), buffer.size(), cursor, "", 8, 1 << 20, archive);
        EXPECT_LE(cursor, buffer.size());
    }
}

#ifdef KV_PACKTOOL
// File sizes of 1933 and 1934 bytes sit around the key period; the empty folder is expected to
// produce no entry, so the entry count equals the number of files.
TEST(PackTool, PackedFolderReadsBackByteForByte)
{
    TempDir source;
    std::mt19937 rng(42);
    std::map<std::string, std::string> files;
    auto add = [&](const std::string& path, std::size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(rng());
        files[path] = bytes;
        source.Write("Data/" + path, bytes);
    };
    add("weapons.dat", 1933);
    add("empty.txt", 0);
    add("Scripts/list.dat", 1934);
    add("Scripts/Main.lua", 1);
    add("Textures/Sky/Clouds.TGA", 200000);
    add("Meshes/car.rdf", 777);
    fs::create_directories(source.Path() / "Data/EmptyFolder");

    TempDir game;
    fs::create_directories(game.Path() / "Data");
    std::string archive = (game.Path() / "Data/game3.dat").string();
    std::string tool = KV_PACKTOOL;
    // Paths are passed in single quotes to a POSIX shell; the pack command must exit with 0.
    ASSERT_EQ(
        std::system((tool + " pack '" + (source.Path() / "Data").string() + "' '" + archive + "'").c_str()),
        0);
    ASSERT_EQ(std::system((tool + " list '" + archive + "' > /dev/null").c_str()), 0);

    UnmountPacks();
    {
        ScopedChdir cd(game.Path());
        ASSERT_EQ(MountPacks(), S_OK);
        ASSERT_EQ(GetPackArchives().size(), 1u);
        EXPECT_EQ(GetPackArchives()[0].number, 3);
        EXPECT_EQ(GetPackArchives()[0].entries.size(), files.size());
        for (const auto& [path, bytes] : files) {
            // Looked up with upper-case DATA and backslashes to check that tool-written names
            // match regardless of case and separator.
            std::string windowsPath = "DATA\\" + path;
            for (char& c : windowsPath)
                if (c == '/')
                    c = '\\';
            HRESULT hr;
            EXPECT_EQ(Load(windowsPath, &hr), bytes) << path;
            EXPECT_EQ(hr, S_OK);
        }
    }
    UnmountPacks();

    TempDir out;
    // Extraction writes every path in lower case, so the expected paths are lowered before
    // comparing.
    ASSERT_EQ(std::system((tool + " extract '" + archive + "' '" + out.Path().string() + "'").c_str()), 0);
    for (const auto& [path, bytes] : files) {
        std::string lower = "data/" + path;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(kvtest::ReadWholeFile(out.Path() / lower), bytes) << lower;
    }
}

TEST(PackTool, ExtractKeepsNamesInsideTheFolder)
{
    TempDir dir;
    std::string contents = Scrambled("evil") + Scrambled("fine");
    // The root folder of game1 is named "..", so extracting it must fail without writing anything
    // next to the out folder.
    dir.Write("game1.dat",
              RawArchive(Entry("..", -1, 0, 2) + Entry("evil.txt", 0, 4, 0) + Entry("fine.txt", 4, 4, 0),
                         contents));
    dir.Write("game2.dat", RawArchive(Entry("Data", -1, 0, 1) + Entry("fine.txt", 4, 4, 0), contents));
    std::string tool = KV_PACKTOOL;
    fs::create_directories(dir.Path() / "out");
    std::string to = " '" + (dir.Path() / "out").string() + "' 2> /dev/null";
    EXPECT_NE(std::system((tool + " extract '" + (dir.Path() / "game1.dat").string() + "'" + to).c_str()), 0);
    EXPECT_FALSE(fs::exists(dir.Path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir.Path() / "fine.txt"));
    EXPECT_EQ(std::system((tool + " extract '" + (dir.Path() / "game2.dat").string() + "'" + to).c_str()), 0);
    // game2 extracts normally, into a lower-case data folder under out.
    EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / "out/data/fine.txt"), "fine");
}
#endif
