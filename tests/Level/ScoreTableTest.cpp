// Best-time tables: insertion, the time split, listing and the score file.
#include "Core/PFile.h"
#include "Level/PGameData.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST(ScoreTable, PlayerRecordTakesTheBestOfTheRounds)
{
    struct Case {
        int numRounds;
        std::size_t listSize;
        const char* expected;
    };
    const Case cases[] = {
        {1, 20, "00:50:00"},       // only the first entry
        {3, 20, "00:30:00"},       // the best of three
        {0, 20, "00:50:00"},       // at least the first
        {-4, 20, "00:50:00"},
        {1000, 20, "00:20:00"},    // clamped to the list
        {1000, 25, "00:10:00"},    // a longer list counts whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numRounds);
        CPGameData data;
        data.ProfileName = "anna";
        data.NumRounds = c.numRounds;
        data.RoundStartTimes = {50, 40, 30};
        data.RoundStartTimes.resize(20, 100);
        data.RoundStartTimes[19] = 20;
        data.RoundStartTimes.resize(c.listSize, 10);
        EXPECT_TRUE(data.CheckPlayerRecords(3));
        EXPECT_EQ(data.GetRecords(3)[0], std::make_pair(std::string("anna"), std::string(c.expected)));
    }
    // The split as the table lists it.
    for (auto [time, text] : {std::pair{61.239f, "01:01:23"}, std::pair{59.999f, "00:59:99"}}) {
        CPGameData data;
        data.ProfileName = "anna";
        data.RoundStartTimes[0] = time;
        EXPECT_TRUE(data.CheckPlayerRecords(6));
        EXPECT_EQ(data.GetRecords(6)[0].second, text);
    }
    // A time equal to the seventh record's stays out.
    CPGameData data;
    data.RoundStartTimes[0] = 999 * 60;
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

} // namespace
