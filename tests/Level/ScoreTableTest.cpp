// Best-time tables: insertion, the time split, listing and the score file.
#include "Core/PFile.h"
#include "Core/PFileWriter.h"
#include "Level/PGameData.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/stat.h>

namespace {

ScoreRecord Record(const char* name, int minutes, int seconds = 0, int hundredths = 0)
{
    return {name, minutes, seconds, hundredths};
}

TEST(ScoreTable, TimeSplit)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float time;
        int minutes, seconds, hundredths;
    };
    const Case cases[] = {
        {61.239f, 1, 1, 23},
        {59.999f, 0, 59, 99},
        {125.37f, 2, 5, 37},
        {60.0f, 1, 0, 0},
        {0.0f, 0, 0, 0},
        {-1.5f, 0, -1, -50},
        // Script values: no undefined conversion, whatever they hold.
        {std::nanf(""), 0, 0, 0},
        {inf, std::numeric_limits<int>::max() / 60, std::numeric_limits<int>::max() % 60, 0},
        {-inf, 0, std::numeric_limits<int>::min(), 0},
        {1e30f, std::numeric_limits<int>::max() / 60, std::numeric_limits<int>::max() % 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        SplitTime t = SplitRaceTime(c.time);
        EXPECT_EQ(t.Minutes, c.minutes);
        EXPECT_EQ(t.Seconds, c.seconds);
        EXPECT_EQ(t.Hundredths, c.hundredths);
    }
}

TEST(ScoreTable, Insertion)
{
    CPGameData data;
    // A fresh table takes any record at the top and drops one default.
    EXPECT_TRUE(data.InsertScore(1, Record("a", 5)));
    auto rows = data.GetRecords(1);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], std::make_pair(std::string("a"), std::string("05:00:00")));
    for (std::size_t i = 1; i < 7; ++i)
        EXPECT_EQ(rows[i], std::make_pair(std::string(), std::string())); // a default lists two empty texts

    // Seven entries push out every default, in order of time; an equal time
    // goes behind the one already there.
    for (auto r : {Record("b", 3), Record("c", 5), Record("d", 1, 2, 3), Record("e", 4), Record("f", 6), Record("g", 7)})
        EXPECT_TRUE(data.InsertScore(1, r));
    const char* order[] = {"d", "b", "e", "a", "c", "f", "g"};
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(data.ScoreTables[0][i].Name, order[i]);
    EXPECT_EQ(data.GetRecords(1)[0].second, "01:02:03");

    // A time equal to the seventh does not enter; a better one drops the last.
    EXPECT_FALSE(data.InsertScore(1, Record("h", 7)));
    EXPECT_EQ(data.ScoreTables[0][6].Name, "g");
    EXPECT_TRUE(data.InsertScore(1, Record("i", 6, 59, 99)));
    EXPECT_EQ(data.ScoreTables[0][6].Name, "i");
    // The other tables are untouched.
    EXPECT_EQ(data.ScoreTables[1][0].Minutes, 999);

    for (int table : {0, 7, -1, 1000}) {
        SCOPED_TRACE(table);
        EXPECT_FALSE(data.InsertScore(table, Record("x", 0)));
        EXPECT_FALSE(data.CheckPlayerRecords(table));
        EXPECT_TRUE(data.GetRecords(table).empty());
    }
}

TEST(ScoreTable, PlayerRecordTakesTheBestLapTime)
{
    // Laps start at 10, 70 and 100 s of the race clock, then every 40 s up
    // to the twentieth at 780 s: the first two last 60 and 30 s, the one
    // still running lasts until the clock.
    struct Case {
        int numRounds;
        int currentRound;
        float clock;
        const char* expected;
    };
    const Case cases[] = {
        {1, 1, 598.25f, "09:48:25"}, // one lap: the mission's time
        {3, 3, 150.0f, "00:30:00"},  // the best of three finished laps
        {3, 3, 105.0f, "00:05:00"},  // the lap still running counts to the clock
        {2, 3, 150.0f, "00:30:00"},  // only the race's rounds
        {3, 1, 150.0f, "02:20:00"},  // laps not yet started do not count
        {0, 3, 150.0f, "01:00:00"},  // at least the first
        {-4, 3, 150.0f, "01:00:00"},
        {1000, 1000, 800.0f, "00:20:00"}, // clamped to the list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numRounds << " rounds, lap " << c.currentRound);
        CPGameData data;
        data.ProfileName = "anna";
        data.NumRounds = c.numRounds;
        data.CurrentRound = c.currentRound;
        data.RaceClock = c.clock;
        data.RoundStartTimes = {10, 70};
        for (int lap = 3; lap <= 20; ++lap)
            data.RoundStartTimes.push_back(100.0f + 40.0f * static_cast<float>(lap - 3));
        EXPECT_TRUE(data.CheckPlayerRecords(3));
        EXPECT_EQ(data.GetRecords(3)[0], std::make_pair(std::string("anna"), std::string(c.expected)));
    }
    // The split as the table lists it.
    for (auto [time, text] : {std::pair{61.239f, "01:01:23"}, std::pair{59.999f, "00:59:99"}}) {
        CPGameData data;
        data.ProfileName = "anna";
        data.RaceClock = time;
        EXPECT_TRUE(data.CheckPlayerRecords(6));
        EXPECT_EQ(data.GetRecords(6)[0].second, text);
    }
    // A time equal to the seventh record's stays out.
    CPGameData data;
    data.RaceClock = 999 * 60;
    EXPECT_FALSE(data.CheckPlayerRecords(2));
}

TEST(ScoreTable, DefaultFileMatchesItsGoldenBytes)
{
    kvtest::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "data");
    kvtest::ScopedChdir cd(dir.Path());
    CPGameData data;
    ASSERT_TRUE(data.SaveScores());
    const std::string golden = kvtest::ReadWholeFile(kvtest::DataDir() / "gamedata/scores_default.bin");
    ASSERT_EQ(golden.size(), 840u);
    // Scrambled on disk, the golden bytes once unscrambled.
    EXPECT_NE(kvtest::ReadWholeFile(dir.Path() / "data/scores.dat"), golden);
    CPFile file("Data\\scores.dat", true);
    ASSERT_EQ(file.Load(), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize()), golden);

    // A record with a name: table index, length, bytes, then the time.
    data.InsertScore(6, Record("\xc8\xe2\xe0\xed", 1, 2, 3));
    ASSERT_TRUE(data.SaveScores());
    CPFile named("Data\\scores.dat", true);
    ASSERT_EQ(named.Load(), S_OK);
    ASSERT_EQ(named.GetSize(), 844u);
    for (int i = 0; i < 35; ++i) {
        named.ReadInt();
        named.ReadString();
        named.ReadInt(), named.ReadInt(), named.ReadInt();
    }
    EXPECT_EQ(named.ReadInt(), 5);
    EXPECT_EQ(named.ReadString(), "\xc8\xe2\xe0\xed");
    EXPECT_EQ(named.ReadInt(), 1);
    EXPECT_EQ(named.ReadInt(), 2);
    EXPECT_EQ(named.ReadInt(), 3);
}

TEST(ScoreTable, UnwritableFileIsReported)
{
    kvtest::TempDir dir;
    kvtest::ScopedChdir cd(dir.Path());
    CPGameData data;
    GameDataStatus status = data.SaveScores(); // no data folder
    EXPECT_FALSE(status);
    EXPECT_NE(status.Error.find("scores.dat"), std::string::npos);
}

// The unscrambled bytes of a score file, written as the game writes them.
std::string ScoreBytes(const CPGameData& data)
{
    kvtest::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "data");
    kvtest::ScopedChdir cd(dir.Path());
    EXPECT_TRUE(data.SaveScores());
    CPFile file("Data\\scores.dat", true);
    EXPECT_EQ(file.Load(), S_OK);
    return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
}

std::vector<std::vector<std::pair<std::string, std::string>>> AllRecords(const CPGameData& data)
{
    std::vector<std::vector<std::pair<std::string, std::string>>> all;
    for (int table = 1; table <= CPGameData::SCORE_TABLES; ++table)
        all.push_back(data.GetRecords(table));
    return all;
}

// The best times a session saved are the next one's, whatever the folder
// lets list.
TEST(ScoreTable, SavedTablesAreReadBackAtStart)
{
    kvtest::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "data");
    kvtest::ScopedChdir cd(dir.Path());
    CPGameData saved;
    saved.InsertScore(1, Record("anna", 9, 48, 25));
    saved.InsertScore(1, Record("boris", 3, 2, 1));
    saved.InsertScore(6, Record("\xc8\xe2\xe0\xed", 1, 2, 3));
    ASSERT_TRUE(saved.SaveScores());
    const auto expected = AllRecords(saved);

    CPGameData next;
    next.LoadTables(); // no item tables here: only the scores matter
    EXPECT_EQ(AllRecords(next), expected);
    EXPECT_EQ(next.ScoreTables[0][2].Minutes, 999); // the defaults kept their time too
    // A later record goes in among the ones read back.
    EXPECT_TRUE(next.InsertScore(1, Record("vera", 5)));
    EXPECT_EQ(next.GetRecords(1)[1].first, "vera");

    // From a data folder that can be searched but not listed too: the file
    // is found by its name, read back and written.
    {
        kvtest::UnlistedFolder folder(dir.Path() / "data");
        CPGameData unlisted;
        unlisted.LoadTables();
        EXPECT_EQ(AllRecords(unlisted), expected);
        EXPECT_TRUE(unlisted.InsertScore(1, Record("vera", 5)));
        EXPECT_TRUE(unlisted.SaveScores());
    }
    std::filesystem::permissions(dir.Path() / "data", std::filesystem::perms(0755));
    CPGameData after;
    after.LoadTables();
    EXPECT_EQ(after.GetRecords(1)[1].first, "vera");
}

TEST(ScoreTable, DamagedFileLeavesTheTables)
{
    CPGameData written;
    written.InsertScore(1, Record("anna", 1, 2, 3));
    const std::string whole = ScoreBytes(written);
    ASSERT_EQ(whole.size(), 844u);
    auto patched = [&](std::size_t at, std::int32_t value) {
        std::string bytes = whole;
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    const std::size_t second = 8 + 4 + 12; // the second record, after "anna"
    // The minutes of the longest time a split gives (Record's test above).
    const std::int32_t kLongestMinutes = std::numeric_limits<int>::max() / 60;
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", "record 1: beyond the 0-byte file"},
        {"cut in the first index", whole.substr(0, 3), "record 1: beyond"},
        {"cut in the name", whole.substr(0, 10), "record 1: name length 4 beyond the 10-byte file"},
        {"cut in a time", whole.substr(0, second - 2), "record 1: time beyond"},
        {"last byte missing", whole.substr(0, whole.size() - 1), "record 42: time beyond"},
        {"one record short", whole.substr(0, whole.size() - 20), "record 42: beyond"},
        {"a byte after the end", whole + '\0', "1 byte(s) after the last record"},
        {"a record of another table", patched(second, 3), "record 2: table 3 where table 0 belongs"},
        {"negative name length", patched(second + 4, -1), "record 2: name length -1 is negative"},
        {"huge name length", patched(second + 4, 0x7fffffff), "record 2: name length 2147483647 beyond"},
        {"garbled", std::string(whole.size(), '\x5a'), "record 1: table"},
        // Times no split gives: a negative one would lead its table for good.
        {"negative minutes", patched(12, -1), "record 1: time -1:2:3 out of range"},
        {"negative seconds", patched(16, -2), "record 1: time 1:-2:3 out of range"},
        {"negative hundredths", patched(20, -3), "record 1: time 1:2:-3 out of range"},
        {"sixty seconds", patched(16, 60), "record 1: time 1:60:3 out of range"},
        {"a hundred hundredths", patched(second + 16, 100), "record 2: time 999:0:100 out of range"},
        {"minutes past the longest split", patched(second + 8, kLongestMinutes + 1),
         "record 2: time 35791395:0:0 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes alone, in a buffer of exactly their size.
        CPGameData::ScoreTableSet tables = written.ScoreTables;
        std::vector<BYTE> buffer(c.bytes.begin(), c.bytes.end());
        GameDataStatus parsed = ParseScoreTables(buffer.data(), buffer.size(), tables);
        EXPECT_FALSE(parsed);
        EXPECT_NE(parsed.Error.find(c.reason), std::string::npos) << parsed.Error;
        EXPECT_EQ(tables[0][0].Name, "anna");

        // The file at start, beside the game's tables: the default tables,
        // and standard error says why, whatever the trace; a file with
        // bytes is set aside whole as the best times are next written.
        kvtest::TempDir dir;
        std::filesystem::copy(kvtest::DataDir() / "gamedata/tables", dir.Path(),
                              std::filesystem::copy_options::recursive);
        kvtest::ScopedChdir cd(dir.Path());
        CPFileWriter file("Data\\scores.dat", true);
        file.Write(c.bytes.data(), static_cast<int>(c.bytes.size()));
        ASSERT_GE(file.Save(), 0);
        const std::string onDisk = kvtest::ReadWholeFile(dir.Path() / "Data/scores.dat");
        CPGameData data;
        ::testing::internal::CaptureStderr();
        data.LoadTables();
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(AllRecords(data), AllRecords(CPGameData()));
        const std::string aside = c.bytes.empty() ? "" : ", and it is set aside before new ones are written";
        EXPECT_EQ(told, "kirvalest: Data/scores.dat: not read back: " + parsed.Error + "; the best times start empty" +
                            aside + "\n");
        // Nothing moves until then: a start may yet be refused.
        EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / "Data/scores.dat"), onDisk);
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "Data/scores.dat.bad"));
        EXPECT_TRUE(data.SaveScores());
        if (!c.bytes.empty()) {
            EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / "Data/scores.dat.bad"), onDisk);
        }
    }
    // The ends of each range are read.
    for (auto [at, value] : {std::pair{std::size_t(12), 0}, std::pair{std::size_t(16), 59},
                             std::pair{std::size_t(20), 99}, std::pair{second + 8, kLongestMinutes}}) {
        SCOPED_TRACE(testing::Message() << value << " at " << at);
        const std::string bytes = patched(at, value);
        CPGameData::ScoreTableSet tables;
        EXPECT_TRUE(ParseScoreTables(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), tables));
    }
    // Without a file there is nothing to tell.
    kvtest::TempDir dir;
    kvtest::ScopedChdir cd(dir.Path());
    CPGameData data;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(data.LoadScores());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A score file that is there but does not open (a link to itself, a folder
// or a pipe in its place: never waited on) is told at start and never
// written over in that run: not while it stands, nor once it opens. One that
// stands in its place only by a mission's end is not written over either. A full disk, or a data folder that
// takes no file, is reported by the write, and the file written before
// stays whole.
TEST(ScoreTable, AFileThatCannotBeReadOrWrittenIsTold)
{
    kvtest::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "Data");
    kvtest::ScopedChdir cd(dir.Path());
    const std::filesystem::path file = dir.Path() / "Data/scores.dat";
    enum class Thing { Link, Folder, Pipe };
    for (const Thing thing : {Thing::Link, Thing::Folder, Thing::Pipe}) {
        SCOPED_TRACE(int(thing));
        if (thing == Thing::Link)
            std::filesystem::create_symlink("scores.dat", file);
        else if (thing == Thing::Folder)
            std::filesystem::create_directory(file);
        else
            ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
        CPGameData data;
        data.InsertScore(1, Record("anna", 1, 2, 3));
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(data.LoadScores());
        EXPECT_EQ(
            ::testing::internal::GetCapturedStderr(),
            "kirvalest: Data/scores.dat: cannot be read: the best times start empty, and the file is not "
            "written over in this run\n");
        EXPECT_FALSE(data.SaveScores());
        EXPECT_TRUE(thing == Thing::Link     ? std::filesystem::is_symlink(file)
                    : thing == Thing::Folder ? std::filesystem::is_directory(file)
                                             : std::filesystem::is_fifo(file));
        // Where nothing stood at the start.
        std::filesystem::rename(file, dir.Path() / "Data/thing");
        CPGameData later;
        later.LoadScores();
        std::filesystem::rename(dir.Path() / "Data/thing", file);
        later.InsertScore(1, Record("vera", 1, 2, 3));
        EXPECT_FALSE(later.SaveScores());
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
        // Whole again later in the run: still not written.
        std::filesystem::remove(file);
        CPGameData whole;
        ASSERT_TRUE(whole.SaveScores());
        const std::string before = kvtest::ReadWholeFile(file);
        EXPECT_FALSE(data.SaveScores());
        EXPECT_EQ(kvtest::ReadWholeFile(file), before);
        std::filesystem::remove(file);
    }
    CPGameData data;
    data.InsertScore(1, Record("anna", 1, 2, 3));
    ASSERT_TRUE(data.SaveScores());
    const std::string saved = kvtest::ReadWholeFile(dir.Path() / "Data/scores.dat");
    data.InsertScore(1, Record("boris", 0, 2, 3));
    {
        kvtest::FileSizeLimit limit(100);
        EXPECT_FALSE(data.SaveScores());
    }
    EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / "Data/scores.dat"), saved);
    std::filesystem::remove_all(dir.Path() / "Data");
    std::ofstream(dir.Path() / "Data") << "a file where the folder belongs";
    EXPECT_FALSE(data.SaveScores());
}

} // namespace
