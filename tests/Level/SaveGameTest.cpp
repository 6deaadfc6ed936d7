// Save games: the record on disk, the slot choice, loading, deleting and
// listing, malformed files, and writes that die half way.
#include "Core/PFile.h"
#include "Level/PGameData.h"
#include "Platform/System/System.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// "Иван" in Windows-1251.
const std::string CYRILLIC_NAME = "\xc8\xe2\xe0\xed";

void PutInt(std::string& out, std::int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void PutWord(std::string& out, std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); }

plat::SYSTEMTIME Date(int year, int month, int day, int hour, int minute, int second)
{
    return {std::uint16_t(year), std::uint16_t(month), 3, std::uint16_t(day), std::uint16_t(hour),
            std::uint16_t(minute), std::uint16_t(second), 500};
}

// A save file built byte by byte.
std::string SaveBytes(const std::string& profile, const std::string& player, const plat::SYSTEMTIME& d, int races,
                      int points)
{
    std::string out;
    PutInt(out, static_cast<std::int32_t>(profile.size()));
    out += profile;
    PutInt(out, static_cast<std::int32_t>(player.size()));
    out += player;
    for (std::uint16_t w : {d.wYear, d.wMonth, d.wDayOfWeek, d.wDay, d.wHour, d.wMinute, d.wSecond, d.wMilliseconds})
        PutWord(out, w);
    PutInt(out, races);
    PutInt(out, points);
    return out;
}

// A game folder with a data folder "Data" (and, on request, "Data/Saves")
// that is the working directory for the test, and a fixed clock.
class SaveGame : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(m_dir.Path() / "Data");
        const plat::SYSTEMTIME now = Date(2011, 6, 1, 12, 0, 0);
        plat::SetFixedLocalTime(&now);
    }
    void TearDown() override { plat::SetFixedLocalTime(nullptr); }

    void PutSave(const std::string& name, const std::string& bytes) const { m_dir.Write("Data/Saves/" + name, bytes); }
    std::string ReadSave(const std::string& name) const { return kvtest::ReadWholeFile(SavesDir() / name); }
    fs::path SavesDir() const { return m_dir.Path() / "Data/Saves"; }

    kvtest::TempDir m_dir;
    kvtest::ScopedChdir m_cd{m_dir.Path()};
};

TEST_F(SaveGame, RecordOnDiskAndRoundTrip)
{
    const plat::SYSTEMTIME fixed = Date(2011, 5, 20, 10, 0, 30);
    plat::SetFixedLocalTime(&fixed);
    CPGameData data;
    data.ProfileName = CYRILLIC_NAME;
    data.PlayerName = "jeep";
    data.NumRacesPassed = 4;
    data.Points = 1234;
    ASSERT_FALSE(fs::exists(SavesDir()));
    ASSERT_TRUE(data.WriteSaveFile("save1.sav")); // the missing folder is made
    EXPECT_EQ(ReadSave("save1.sav"), SaveBytes(CYRILLIC_NAME, "jeep", fixed, 4, 1234));

    CPGameData other;
    other.ProfileName = CYRILLIC_NAME;
    other.CurrentMission = 6;
    ASSERT_TRUE(other.LoadGame("save1.sav"));
    EXPECT_EQ(other.ProfileName, CYRILLIC_NAME);
    EXPECT_EQ(other.PlayerName, "jeep");
    EXPECT_EQ(other.SaveSlot, 1);
    EXPECT_EQ(other.NumRacesPassed, 4);
    EXPECT_EQ(other.Points, 1234);
    EXPECT_EQ(other.CurrentMission, 6); // the same profile keeps its mission
}

TEST_F(SaveGame, LoadingAnotherProfileSwitches)
{
    PutSave("save2.sav", SaveBytes("boris", "truck", Date(2011, 1, 1, 0, 0, 0), 3, 77));
    CPGameData data;
    data.ProfileName = "anna";
    data.CurrentMission = 5;
    ASSERT_TRUE(data.LoadGame("SAVE2.SAV"));
    EXPECT_EQ(data.ProfileName, "boris");
    EXPECT_EQ(data.CurrentMission, 1);
    EXPECT_EQ(data.SaveSlot, 2);
    EXPECT_EQ(data.NumRacesPassed, 3);
    EXPECT_EQ(data.Points, 77);
}

TEST_F(SaveGame, SlotChoice)
{
    const std::string empty;
    const std::string may20 = SaveBytes("a", "p", Date(2011, 5, 20, 10, 0, 30), 1, 0);
    const std::string apr28 = SaveBytes("b", "p", Date(2011, 4, 28, 12, 0, 0), 1, 0);
    const std::string may01 = SaveBytes("c", "p", Date(2011, 5, 1, 9, 0, 0), 1, 0);
    const std::string broken = std::string("\x05\x00\x00\x00", 4);
    plat::SYSTEMTIME sameSecond = Date(2011, 5, 20, 10, 0, 30);
    sameSecond.wMilliseconds = 0;
    sameSecond.wDayOfWeek = 0;
    const std::string may20early = SaveBytes("d", "p", sameSecond, 1, 0);
    struct Case {
        const char* name;
        std::vector<std::string> files; // slots 0..2; absent beyond the list
        int slot;
    };
    const Case cases[] = {
        {"no saves", {}, 0},
        {"slot 1 emptied", {may20, empty, may01}, 1},
        {"slot 2 missing", {may20, apr28}, 2},
        {"all full: the oldest", {may20, apr28, may01}, 1},
        {"equal oldest: the lower slot", {may20, apr28, apr28}, 1},
        {"slot 0 oldest", {apr28, may20, may01}, 0},
        {"a malformed save is a free slot", {may20, broken, may01}, 1},
        {"milliseconds and weekday play no part", {may20, may20early, may20early}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(SavesDir());
        for (std::size_t slot = 0; slot < c.files.size(); ++slot)
            PutSave("save" + std::to_string(slot) + ".sav", c.files[slot]);
        CPGameData data;
        data.ProfileName = "new";
        ASSERT_TRUE(data.SaveGame());
        EXPECT_EQ(data.SaveSlot, c.slot);
        EXPECT_EQ(data.GetSaves()[static_cast<std::size_t>(c.slot)], "new");
        // The next save of the profile goes to the same slot.
        data.Points = 9;
        ASSERT_TRUE(data.SaveGame());
        EXPECT_EQ(data.SaveSlot, c.slot);
    }
}

TEST_F(SaveGame, DeleteThenList)
{
    PutSave("save0.sav", SaveBytes("anna", "p", Date(2011, 1, 1, 0, 0, 0), 1, 0));
    PutSave("save1.sav", SaveBytes(CYRILLIC_NAME, "p", Date(2011, 1, 1, 0, 0, 0), 1, 0));
    CPGameData data;
    EXPECT_EQ(data.GetSaves(), (std::array<std::string, 3>{"anna", CYRILLIC_NAME, ""}));
    ASSERT_TRUE(data.DeleteSave("save1.sav"));
    EXPECT_TRUE(fs::exists(SavesDir() / "save1.sav"));
    EXPECT_EQ(fs::file_size(SavesDir() / "save1.sav"), 0u);
    EXPECT_EQ(data.GetSaves(), (std::array<std::string, 3>{"anna", "", ""}));
}

TEST_F(SaveGame, BothSpellingsOfTheFolderAreOneFolder)
{
    CPGameData data;
    data.ProfileName = "anna";
    ASSERT_TRUE(data.WriteSaveFile("save0.sav")); // "DATA\Saves"
    ASSERT_TRUE(data.DeleteSave("save0.sav"));    // "data\saves"
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(m_dir.Path()))
        entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"Data"});
    entries.clear();
    for (const auto& e : fs::directory_iterator(m_dir.Path() / "Data"))
        entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"Saves"});
    EXPECT_EQ(fs::file_size(SavesDir() / "save0.sav"), 0u);
}

TEST_F(SaveGame, NamesOtherThanTheThreeSlotsTouchNothing)
{
    PutSave("save7.sav", SaveBytes("x", "p", Date(2011, 1, 1, 0, 0, 0), 1, 0));
    m_dir.Write("victim.txt", "keep");
    const char* names[] = {"..\\..\\victim.txt", "..\\victim.txt", "save7.sav", "save3.sav", "sav", "", "save0.sav.",
                           "save0.savx", "save0sav", "save-.sav", "xsave0.sav", "save0.sav\\..\\save7.sav"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        CPGameData data;
        data.ProfileName = "anna";
        data.Points = 5;
        GameDataStatus loaded = data.LoadGame(name);
        EXPECT_FALSE(loaded);
        EXPECT_NE(loaded.Error.find("not a save file name"), std::string::npos);
        EXPECT_FALSE(data.DeleteSave(name));
        EXPECT_FALSE(data.WriteSaveFile(name));
        EXPECT_EQ(data.ProfileName, "anna");
        EXPECT_EQ(data.Points, 5);
        EXPECT_EQ(data.SaveSlot, -1);
    }
    EXPECT_EQ(kvtest::ReadWholeFile(m_dir.Path() / "victim.txt"), "keep");
    EXPECT_EQ(fs::file_size(SavesDir() / "save7.sav"), SaveBytes("x", "p", {}, 1, 0).size());
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(SavesDir()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
    for (const char* accepted : {"save0.sav", "SAVE1.SAV", "Save2.Sav"})
        EXPECT_NE(SaveSlotOfFileName(accepted), -1) << accepted;
}

TEST_F(SaveGame, MalformedSavesChangeNothing)
{
    const std::string good = SaveBytes("boris", "truck", Date(2011, 1, 1, 0, 0, 0), 3, 77); // 42 bytes
    auto withInt = [&](std::size_t at, std::int32_t v) {
        std::string s = good;
        std::memcpy(s.data() + at, &v, 4);
        return s;
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
        const char* listed; // the slot's name in the list: the first field, whenever it reads
    };
    const Case cases[] = {
        {"empty", "", "save1.sav: empty", ""},
        {"negative profile length", withInt(0, -1), "save1.sav: profile name length -1 is negative", ""},
        {"profile length past the end", withInt(0, 7000), "save1.sav: profile name length 7000 beyond the 42-byte file",
         ""},
        {"largest length", withInt(0, 0x7fffffff),
         "save1.sav: profile name length 2147483647 beyond the 42-byte file", ""},
        {"negative player length", withInt(9, -2), "save1.sav: player name length -2 is negative", "boris"},
        {"player length past the end", withInt(9, 40), "save1.sav: player name length 40 beyond the 42-byte file",
         "boris"},
        {"one byte short", good.substr(0, good.size() - 1), "save1.sav: record of 42 bytes beyond the 41-byte file",
         "boris"},
        {"length cut off", good.substr(0, 2), "save1.sav: profile name length beyond the 2-byte file", ""},
        {"missing", "", "save1.sav: cannot be read", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(SavesDir());
        if (std::string_view(c.name) != "missing")
            PutSave("save1.sav", c.bytes);
        CPGameData data;
        data.ProfileName = "anna";
        data.PlayerName = "jeep";
        data.SaveSlot = 0;
        data.CurrentMission = 4;
        data.NumRacesPassed = 2;
        data.Points = 5;
        GameDataStatus status = data.LoadGame("save1.sav");
        EXPECT_FALSE(status);
        EXPECT_EQ(status.Error, c.error);
        EXPECT_EQ(data.ProfileName, "anna");
        EXPECT_EQ(data.PlayerName, "jeep");
        EXPECT_EQ(data.SaveSlot, 0);
        EXPECT_EQ(data.CurrentMission, 4);
        EXPECT_EQ(data.NumRacesPassed, 2);
        EXPECT_EQ(data.Points, 5);
        EXPECT_EQ(data.GetSaves()[1], c.listed);
    }
    // Bytes after the record are ignored.
    PutSave("save1.sav", good + "trailing");
    CPGameData data;
    EXPECT_TRUE(data.LoadGame("save1.sav"));
    EXPECT_EQ(data.Points, 77);
}

// A new profile's save never lands on a save the game could not read: one
// whose name reads (the rest cut off) keeps its slot and its profile listed;
// one that does not open is given to nobody and left as it is; one that
// opens and names no profile is set aside whole before its slot is written,
// beside a file set aside earlier ("save1.sav.bad1" beside "save1.sav.bad").
// An emptied slot is simply written. With the three slots taken, a listed
// save whose date does not read is the oldest, and it too is set aside
// before it is written over.
TEST_F(SaveGame, ASaveTheGameCannotReadIsNeverWrittenOver)
{
    const std::string anna = SaveBytes("anna", "p", Date(2011, 5, 20, 10, 0, 30), 1, 0);
    const std::string vera = SaveBytes("vera", "p", Date(2011, 5, 21, 10, 0, 30), 1, 0);
    const std::string cut = SaveBytes("boris", "p", Date(2011, 5, 1, 0, 0, 0), 1, 0).substr(0, 20);
    const std::string noName("\x05\x00\x00\x00", 4);
    const std::string random("\x9c\x41\xf7\x0e\x88\x12\x00\xff\x7a\x03\xd1\x5e", 12);
    const std::string kLoop = "(a link to itself)";
    const std::string kPipe = "(a pipe)";
    struct Case {
        const char* name;
        std::string slot1;
        std::optional<std::string> slot2;
        int slot;                      // the new profile's, -1 for none
        std::array<const char*, 3> listed; // before the new profile saves
        bool setAside;                     // slot 1's file is now save1.sav.bad1
    };
    const Case cases[] = {
        {"cut with its name", cut, std::nullopt, 2, {"anna", "boris", ""}, false},
        {"no name", noName, std::nullopt, 1, {"anna", "", ""}, true},
        {"random bytes", random, std::nullopt, 1, {"anna", "", ""}, true},
        {"empty", "", std::nullopt, 1, {"anna", "", ""}, false},
        {"does not open", kLoop, std::nullopt, 2, {"anna", "", ""}, false},
        {"cut, the oldest of three", cut, vera, 1, {"anna", "boris", "vera"}, true},
        {"does not open, the oldest of three", kLoop, vera, -1, {"anna", "", "vera"}, false},
        {"a pipe: never waited on", kPipe, std::nullopt, 2, {"anna", "", ""}, false},
        {"a pipe, the oldest of three", kPipe, vera, -1, {"anna", "", "vera"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(SavesDir());
        PutSave("save0.sav", anna);
        if (c.slot1 == kLoop) {
            fs::create_symlink("save1.sav", SavesDir() / "save1.sav");
        } else if (c.slot1 == kPipe) {
            ASSERT_EQ(::mkfifo((SavesDir() / "save1.sav").c_str(), 0644), 0);
        } else {
            PutSave("save1.sav", c.slot1);
        }
        if (c.slot2)
            PutSave("save2.sav", *c.slot2);
        PutSave("save1.sav.bad", "set aside earlier");
        CPGameData data;
        EXPECT_EQ(data.GetSaves(), (std::array<std::string, 3>{c.listed[0], c.listed[1], c.listed[2]}));
        data.ProfileName = "new";
        EXPECT_EQ(static_cast<bool>(data.SaveGame()), c.slot >= 0);
        EXPECT_EQ(data.SaveSlot, c.slot);
        EXPECT_EQ(ReadSave("save0.sav"), anna);
        EXPECT_EQ(ReadSave("save1.sav.bad"), "set aside earlier");
        if (c.setAside) {
            EXPECT_EQ(ReadSave("save1.sav.bad1"), c.slot1);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(SavesDir() / "save1.sav.bad1")));
        }
        if (c.slot1 == kLoop) {
            EXPECT_TRUE(fs::is_symlink(SavesDir() / "save1.sav"));
        } else if (c.slot1 == kPipe) {
            EXPECT_TRUE(fs::is_fifo(SavesDir() / "save1.sav"));
            EXPECT_FALSE(data.LoadGame("save1.sav"));
            EXPECT_FALSE(data.WriteSaveFile("save1.sav"));
        } else if (c.slot != 1) {
            EXPECT_EQ(ReadSave("save1.sav"), c.slot1);
        }
        if (c.slot >= 0) {
            EXPECT_EQ(data.GetSaves()[static_cast<std::size_t>(c.slot)], "new");
        }
    }
}

// A save folder that can be searched but not listed (mode 0311) hides no
// save: each is found by its name, listed, loaded and written; one that was
// read and names no profile is set aside before its slot is given.
TEST_F(SaveGame, AFolderThatCannotBeListedHidesNoSave)
{
    const std::string anna = SaveBytes("anna", "p", Date(2011, 5, 20, 10, 0, 30), 1, 7);
    const std::string random("\x9c\x41\xf7\x0e\x88", 5);
    PutSave("save0.sav", anna);
    PutSave("save1.sav", random);
    {
        kvtest::UnlistedFolder unlisted(SavesDir());
        CPGameData data;
        EXPECT_EQ(data.GetSaves(), (std::array<std::string, 3>{"anna", "", ""}));
        ASSERT_TRUE(data.LoadGame("save0.sav"));
        EXPECT_EQ(data.Points, 7);
        data.Points = 9;
        EXPECT_TRUE(data.SaveGame());
        CPGameData other;
        other.ProfileName = "new";
        EXPECT_TRUE(other.SaveGame());
        EXPECT_EQ(other.SaveSlot, 1);
    }
    fs::permissions(SavesDir(), fs::perms(0755));
    CPGameData reader;
    ASSERT_TRUE(reader.LoadGame("save0.sav"));
    EXPECT_EQ(reader.Points, 9);
    EXPECT_EQ(ReadSave("save1.sav.bad"), random);
    EXPECT_EQ(reader.GetSaves(), (std::array<std::string, 3>{"anna", "new", ""}));
}

// Where nothing can be written (the save folder a plain file; a full disk,
// which a limit on the size of the files written stands in for), each
// writer says so, the profile gets no slot and the saves stay as they were.
TEST_F(SaveGame, AWriteThatFailsIsReported)
{
    const std::string anna = SaveBytes("anna", "p", Date(2011, 5, 20, 10, 0, 30), 1, 0);
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "disk full" : "folder not writable");
        fs::remove_all(SavesDir());
        if (full)
            PutSave("save0.sav", anna);
        else
            m_dir.Write("Data/Saves", "a file where the folder belongs");
        CPGameData data;
        data.ProfileName = "new";
        {
            std::optional<kvtest::FileSizeLimit> limit;
            if (full)
                limit.emplace(16);
            EXPECT_FALSE(data.SaveGame());
            EXPECT_FALSE(data.WriteSaveFile("save2.sav"));
            // Emptying a slot writes no byte: only a folder that takes no
            // file refuses it.
            EXPECT_EQ(static_cast<bool>(data.DeleteSave("save1.sav")), full);
        }
        EXPECT_EQ(data.SaveSlot, -1);
        if (full) {
            EXPECT_EQ(ReadSave("save0.sav"), anna);
        }
    }
}

TEST(SaveRecordParser, MutatedSavesAreReadSafely)
{
    std::string seed;
    {
        std::string profile = CYRILLIC_NAME, player = "jeep";
        PutInt(seed, 4);
        seed += profile;
        PutInt(seed, 4);
        seed += player;
        seed.append(16, '\x01');
        PutInt(seed, 2);
        PutInt(seed, 3);
    }
    std::mt19937 random(1234);
    int accepted = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string bytes = seed;
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (random() % 4) {
            case 0: // a random byte
                bytes[random() % bytes.size()] = static_cast<char>(random());
                break;
            case 1: // a length field set to something odd
                if (bytes.size() >= 12) {
                    const std::int32_t odd[] = {-1, 0x7fffffff, std::numeric_limits<std::int32_t>::min(), 1000, 9};
                    std::memcpy(bytes.data() + (random() % 2 ? 0 : 8), &odd[random() % 5], 4);
                }
                break;
            case 2: // cut short
                bytes.resize(random() % (bytes.size() + 1));
                break;
            default: // grown
                bytes.append(random() % 8, static_cast<char>(random()));
                break;
            }
            if (bytes.empty())
                break;
        }
        // An exact-size heap copy, so that a read past the end is caught.
        std::vector<BYTE> exact(bytes.begin(), bytes.end());
        SaveRecord record;
        record.Points = -99;
        GameDataStatus status = ParseSaveRecord(exact.data(), exact.size(), record);
        if (status) {
            ++accepted;
            EXPECT_GE(exact.size(), 32 + record.ProfileName.size() + record.PlayerName.size());
        } else {
            EXPECT_EQ(record.Points, -99);
            EXPECT_FALSE(status.Error.empty());
        }
    }
    EXPECT_GT(accepted, 0);
}

// Runs body in a child process whose files may not grow beyond limit bytes;
// true when the child was killed for passing it.
bool DiesWritingPastTheLimit(rlim_t limit, const std::function<void()>& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_DFL);
        rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

TEST_F(SaveGame, DyingInTheMiddleOfASaveKeepsThePreviousOne)
{
    CPGameData data;
    data.ProfileName = "anna";
    data.Points = 10;
    ASSERT_TRUE(data.SaveGame());
    ASSERT_EQ(data.SaveSlot, 0);

    data.ProfileName = "anna";
    data.PlayerName = std::string(4000, 'p');
    data.Points = 20;
    ASSERT_TRUE(DiesWritingPastTheLimit(1024, [&] { data.SaveGame(); }));

    CPGameData reader;
    ASSERT_TRUE(reader.LoadGame("save0.sav"));
    EXPECT_EQ(reader.Points, 10);
    EXPECT_EQ(reader.PlayerName, "");
    // The next save replaces what the dead one left behind.
    ASSERT_TRUE(data.SaveGame());
    ASSERT_TRUE(reader.LoadGame("save0.sav"));
    EXPECT_EQ(reader.Points, 20);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(SavesDir()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(SaveGame, DyingInTheMiddleOfTheScoreFileKeepsThePreviousOne)
{
    CPGameData data;
    ASSERT_TRUE(data.SaveScores());
    const std::string before = kvtest::ReadWholeFile(m_dir.Path() / "Data/scores.dat");
    data.InsertScore(1, {std::string(2000, 'n'), 1, 0, 0});
    ASSERT_TRUE(DiesWritingPastTheLimit(512, [&] { data.SaveScores(); }));
    EXPECT_EQ(kvtest::ReadWholeFile(m_dir.Path() / "Data/scores.dat"), before);
}

} // namespace
