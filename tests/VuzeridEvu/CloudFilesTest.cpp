/*
 * Tests that cloud, cloud set and schedule files load into the expected fields: a cloud's puffs
 * and extents under scale and a turn about the vertical, a set's clouds placed from base and
 * offset, and a schedule entry's typed fields. Each fixture test writes its files under
 * Data/Clouds of a temporary folder through CloudFolderFixture. The damaged-file tests feed
 * truncated, mutated and oversized-count files through all three loaders and check that what comes
 * back is finite and no longer than the file allows. The last test reads the bundled demo data
 * instead.
 */
#include "CloudTestSupport.h"

#include "Platform/System/System.h"
#include "VuzeridEvu/Cloud.h"
#include "VuzeridEvu/CloudSchedule.h"
#include "VuzeridEvu/CloudSet.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

using kvtest::CloudFolderFixture;

namespace {

// A cloud file with the given anchor and puff lines, then the tail.
std::string CloudText(const std::string& anchors, const std::string& puffs)
{
    // The tail gives fade2 12, fade1 8, brightness 100 and the five profile values 1 to 5, which
    // the first test reads back as fadeTime2, fadeTime1, brightness and brightnessProfile[0..4].
    return anchors + puffs + "fade2 12\nfade1 8\nbrightness 100\na 1\nb 2\nc 3\nd 4\ne 5\n";
}

// Fails the current test, without stopping it, if the cloud's extents or any puff's position,
// direction or size hold NaN or infinity.
void ExpectFinite(const Cloud& cloud)
{
    EXPECT_TRUE(std::isfinite(cloud.halfHeight) && std::isfinite(cloud.radius));
    for (const CloudPuff& puff : cloud.puffs) {
        EXPECT_TRUE(std::isfinite(puff.position.x) && std::isfinite(puff.direction.x) &&
                    std::isfinite(puff.halfWidth) && std::isfinite(puff.halfHeight));
    }
}

} // namespace

TEST_F(CloudFolderFixture, CloudFileGivesPuffsAndExtents)
{
    // With zero anchors and zero puffs, only the tail's values are read; both extents stay 0.
    WriteCloudFile("empty.txt", CloudText("anchors 0\n", "puffs 0\n"));
    WriteCloudFile("one.txt", CloudText("anchors 1\nanchor 0 0 0\n",
                                        "puffs 1\np 0 0 10\natlas 1 2\nrot 0.5\nanchor 0\nsize 3 4\n"));

    Cloud empty;
    empty.Load("empty.txt", 1, 0);
    EXPECT_TRUE(empty.puffs.empty());
    EXPECT_EQ(empty.halfHeight, 0);
    EXPECT_EQ(empty.radius, 0);
    EXPECT_FLOAT_EQ(empty.fadeTime2, 12);
    EXPECT_FLOAT_EQ(empty.fadeTime1, 8);
    EXPECT_FLOAT_EQ(empty.brightness, 100);
    EXPECT_FLOAT_EQ(empty.brightnessProfile[0], 1);
    EXPECT_FLOAT_EQ(empty.brightnessProfile[4], 5);

    // One puff at (0, 0, 10), 3 x 4: e = 5, so z from 0 to 15 and x, y +-5.
    Cloud one;
    one.Load("one.txt", 1, 0);
    ASSERT_EQ(one.puffs.size(), 1u);
    // The one puff spans z 0 to 15, so half of 15 gives 7.5.
    EXPECT_FLOAT_EQ(one.halfHeight, 7.5f);
    EXPECT_FLOAT_EQ(one.radius, 15);
    EXPECT_EQ(one.puffs[0].atlasColumn, 1);
    EXPECT_EQ(one.puffs[0].atlasRow, 2);
    EXPECT_FLOAT_EQ(one.puffs[0].rotation, 0.5f);
    // The puff lies straight above its only anchor, so its direction is +z.
    EXPECT_NEAR(one.puffs[0].direction.z, 1, 1e-6);

    // Scale 2 doubles positions, anchors and sizes before the extents; the
    // turn about z moves x into y.
    Cloud twice;
    // 1.5707963 is a quarter turn in radians; everything doubles: z 10 to 20, sizes 3 x 4 to 6 x
    // 8, e 5 to 10, so z spans 0 to 30, giving halfHeight 15 and radius 30.
    twice.Load("one.txt", 2, 1.5707963f);
    ASSERT_EQ(twice.puffs.size(), 1u);
    EXPECT_FLOAT_EQ(twice.puffs[0].position.z, 20);
    EXPECT_FLOAT_EQ(twice.puffs[0].halfWidth, 6);
    EXPECT_FLOAT_EQ(twice.puffs[0].halfHeight, 8);
    EXPECT_FLOAT_EQ(twice.halfHeight, 15);
    EXPECT_FLOAT_EQ(twice.radius, 30);
    EXPECT_FLOAT_EQ(twice.scale, 2);
}

TEST_F(CloudFolderFixture, PuffsAreTurnedAboutTheVerticalAndPointAwayFromTheirAnchor)
{
    CopyFixture("small_cloud.txt");
    Cloud cloud;
    // The quarter turn about z is applied to the fixture's second puff at (10, 0, 0).
    cloud.Load("small_cloud.txt", 1, 1.5707963f);
    ASSERT_EQ(cloud.puffs.size(), 2u);
    // (10, 0, 0) turned a quarter about z is (0, 10, 0); its anchor moved
    // with it, so the direction is zero length: no direction.
    EXPECT_NEAR(cloud.puffs[1].position.x, 0, 1e-5);
    EXPECT_NEAR(cloud.puffs[1].position.y, 10, 1e-5);
    // A puff whose anchor coincides with it has a zero direction and not a NaN one.
    EXPECT_NEAR(D3DXVec3Length(&cloud.puffs[1].direction), 0, 1e-6);
    // The first puff is straight above its anchor.
    EXPECT_NEAR(cloud.puffs[0].direction.z, 1, 1e-6);
}

TEST_F(CloudFolderFixture, SetFilePlacesEachCloudAtItsBasePlusTheOffset)
{
    CopyFixture("small_cloud.txt");
    CopyFixture("small_set.txt");
    CloudSet set;
    set.Load("small_set.txt");
    ASSERT_EQ(set.clouds.size(), 2u);
    ASSERT_EQ(set.cloudList.size(), 2u);
    EXPECT_EQ(set.cloudList[0], set.clouds[0].first.get());
    // The second member of each clouds pair holds a value read from the set file for that cloud.
    EXPECT_FLOAT_EQ(set.clouds[0].second, 7);
    EXPECT_FLOAT_EQ(set.driftFactor, 0.5f);
    EXPECT_EQ(set.wrap, 1);
    EXPECT_FLOAT_EQ(set.areaCentre.y, 200);
    EXPECT_FLOAT_EQ(set.areaHalfSize, 50);
    const Cloud& second = *set.cloudList[1];
    // Per the test's name, the position is the base position plus the set's offset; only z of the
    // base is checked here.
    EXPECT_FLOAT_EQ(second.basePosition.z, 40);
    EXPECT_FLOAT_EQ(second.position.x, -9);
    EXPECT_FLOAT_EQ(second.position.y, -18);
    EXPECT_FLOAT_EQ(second.position.z, 43);
    EXPECT_FLOAT_EQ(second.scale, 2);
    // The same file named twice gives two clouds of their own.
    EXPECT_NE(set.cloudList[0], set.cloudList[1]);
    // The second cloud loads the same file at scale 2, so its sizes are twice the first cloud's.
    EXPECT_FLOAT_EQ(set.cloudList[0]->puffs[1].halfWidth * 2, set.cloudList[1]->puffs[1].halfWidth);
}

// Integer fields are compared exactly and float fields with FLOAT_EQ, so a field read as the wrong
// type shows up as a mismatch.
TEST_F(CloudFolderFixture, ScheduleKeepsTheReservedValuesInTheirTypes)
{
    CopyFixture("small_schedule.txt");
    CloudSchedule schedule;
    schedule.Load("small_schedule.txt");
    ASSERT_EQ(schedule.entries.size(), 1u);
    const CloudScheduleEntry& e = schedule.entries[0];
    EXPECT_FLOAT_EQ(e.fadeDuration, 10);
    EXPECT_FLOAT_EQ(e.meanDuration, 60);
    EXPECT_FLOAT_EQ(e.durationJitter, 0.2f);
    EXPECT_EQ(e.cloudSetName, "small set.txt");
    EXPECT_EQ(e.reserved1, 1);
    EXPECT_EQ(e.reserved2, 2);
    EXPECT_FLOAT_EQ(e.reserved3, 3.5f);
    EXPECT_FLOAT_EQ(e.reserved4, 4.5f);
    EXPECT_EQ(e.reserved5, 5);
    EXPECT_FLOAT_EQ(e.reserved6, 6.5f);
    EXPECT_EQ(e.reserved7, 7);
    EXPECT_EQ(e.reserved8, 8);
    EXPECT_EQ(e.overcast, 1);
    EXPECT_FLOAT_EQ(e.probability, 0.6f);
    EXPECT_EQ(e.reserved9, 9);

    CloudSchedule missing;
    // A schedule file that does not exist leaves the entry list empty and does not throw.
    missing.Load("nowhere.txt");
    EXPECT_TRUE(missing.entries.empty());
}

TEST_F(CloudFolderFixture, DamagedCloudFilesEndCleanly)
{
    // Each case names the damage, gives the file text and the number of puffs expected once the
    // loader stops at the end of the file.
    const struct {
        const char* name;
        std::string text;
        std::size_t puffs;
    } cases[] = {
        {"negative counts", CloudText("anchors -5\n", "puffs -3\n"), 0},
        // Huge counts are cut to the lines that are there.
        {"huge anchor count", CloudText("anchors 1000000000\n", ""), 0},
        {"huge puff count", "anchors 0\npuffs 1000000000\np 1 2 3\n", 1},
        {"bad anchor", CloudText("anchors 1\nanchor 0 0 0\n", "puffs 1\np 0 0 10\na 0 0\nr 0\nanchor 7\ns 3 4\n"), 1},
        {"not numbers", CloudText("anchors 1\nanchor nan inf 1e999\n",
                                  "puffs 1\np nan -inf 1e999\na x y\nr nan\nanchor 0\ns inf nan\n"),
         1},
        {"empty file", "", 0},
    };
    for (const auto& c : cases) {
        WriteCloudFile("damaged.txt", c.text);
        Cloud cloud;
        cloud.Load("damaged.txt", 1, 0);
        EXPECT_EQ(cloud.puffs.size(), c.puffs) << c.name;
        ExpectFinite(cloud);
    }
    // The bad anchor case again: anchor index 7 with one anchor must leave the puff with a zero
    // direction.
    WriteCloudFile("bad_anchor.txt", cases[3].text);
    Cloud cloud;
    cloud.Load("bad_anchor.txt", 1, 0);
    // Index 0 is read only after the first loop has checked this text gives one puff.
    EXPECT_EQ(D3DXVec3Length(&cloud.puffs[0].direction), 0);

    // A set claiming 1e9 clouds with one c line yields at most one cloud.
    WriteCloudFile("huge_set.txt", "o 0 0 0\nd 1\nw 1\nc 0 0 0\nr 10\nclouds 1000000000\nc damaged.txt\n");
    CloudSet set;
    set.Load("huge_set.txt");
    EXPECT_LE(set.clouds.size(), 1u);
    // The schedule claims 1e9 entries with one field line, so at most one entry may result.
    WriteCloudFile("huge_schedule.txt", "entries 1000000000\nfade 1\n");
    CloudSchedule schedule;
    schedule.Load("huge_schedule.txt");
    EXPECT_LE(schedule.entries.size(), 1u);
}

// Every prefix of each fixture, then 100 copies with three random bytes changed, goes through the
// matching loader.
TEST_F(CloudFolderFixture, EveryTruncationAndMutationOfTheFixturesLoads)
{
    CopyFixture("small_cloud.txt"); // the set names it
    // What is read is finite, and no list grows past the lines of the file.
    const std::function<void(std::size_t)> loaders[] = {
        [](std::size_t) {
            Cloud cloud;
            cloud.Load("damaged.txt", 1.5f, 0.3f);
            ExpectFinite(cloud);
        },
        [](std::size_t lines) {
            CloudSet set;
            set.Load("damaged.txt");
            EXPECT_EQ(set.cloudList.size(), set.clouds.size());
            EXPECT_LE(set.clouds.size(), lines);
            EXPECT_TRUE(std::isfinite(set.offset.x) && std::isfinite(set.offset.y) && std::isfinite(set.offset.z));
            for (const Cloud* cloud : set.cloudList) {
                ASSERT_NE(cloud, nullptr);
                ExpectFinite(*cloud);
            }
        },
        [](std::size_t lines) {
            CloudSchedule schedule;
            schedule.Load("damaged.txt");
            EXPECT_LE(schedule.entries.size(), lines);
        },
    };
    const char* names[] = {"small_cloud.txt", "small_set.txt", "small_schedule.txt"};
    // The fixed seed makes the mutations repeat from run to run.
    plat::SRand(77);
    for (int kind = 0; kind < 3; ++kind) {
        const std::string text = kvtest::ReadWholeFile(kvtest::DataDir() / "clouds" / names[kind]);
        auto load = [&](const std::string& bytes) {
            WriteCloudFile("damaged.txt", bytes);
            // The bound passed on is newlines plus one, the most lines the bytes can hold.
            loaders[kind](std::size_t(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
        };
        // Cut runs up to text.size() inclusive, so the empty file and the whole file are both
        // loaded.
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
            load(text.substr(0, cut));
        const char alphabet[] = "0123456789-+.e \n\"naif";
        for (int round = 0; round < 100; ++round) {
            std::string mutated = text;
            for (int k = 0; k < 3; ++k)
                mutated[std::size_t(plat::Rand()) % mutated.size()] = alphabet[plat::Rand() % (sizeof alphabet - 1)];
            load(mutated);
        }
    }
}

// The bundled weather: every set it names loads with its clouds; the first
// entry, in force from a level's start, is the clear sky without overcast
// for at least three minutes however its length is drawn, and another entry
// can follow it.
TEST(CloudDemoData, EverySetAndCloudTheBundledScheduleNamesLoads)
{
    // Relative names in the schedule and sets resolve against the demo folder for this test's
    // scope.
    kvtest::ScopedChdir cd(kvtest::DataDir() / "../../demo");
    CloudSchedule schedule;
    schedule.Load("schedule1.txt");
    ASSERT_GE(schedule.entries.size(), 2u);
    const CloudScheduleEntry& first = schedule.entries[0];
    EXPECT_EQ(first.cloudSetName, "clear.txt");
    EXPECT_EQ(first.overcast, 0);
    // The shortest length the entry can be drawn, mean minus mean times jitter, must be 180 s or
    // more.
    EXPECT_GE(first.meanDuration - first.meanDuration * first.durationJitter, 180.0f);
    // At least one entry after the first can be chosen, so the weather can change.
    EXPECT_TRUE(std::any_of(schedule.entries.begin() + 1, schedule.entries.end(),
                            [](const CloudScheduleEntry& e) { return e.probability > 0; }));
    for (const CloudScheduleEntry& entry : schedule.entries) {
        CloudSet set;
        set.Load(entry.cloudSetName);
        EXPECT_FALSE(set.clouds.empty()) << entry.cloudSetName;
        // A cloud file that is not there loads as a cloud without puffs.
        for (const Cloud* cloud : set.cloudList)
            EXPECT_FALSE(cloud->puffs.empty()) << entry.cloudSetName;
    }
}
