/*
 * Tests the binary level file reader, the decoding of object names and the level tool. Bytes come
 * from hand-written hex files or from the demo level source, parsed and passed through
 * WriteLevelFile. ReadBytes wraps them in an in-memory file and reads them. The tests check the
 * layout the reader expects, name decoding, fault messages that give an offset and a reason,
 * truncated and randomly mutated files, the writer and reader round trip, source parsing, and the
 * tool's dump and map commands run as child processes.
 */
#include "LevelTestSupport.h"
#include "TestSupport.h"

#include "Level/PLevelFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

using namespace leveltest;

namespace {

// Each line is cut at '#', and every remaining word is read as one hex byte. A word that is not
// hex makes stoul throw, which fails the calling test.
std::vector<BYTE> ReadHex(const std::string& name)
{
    std::istringstream in(kvtest::ReadWholeFile(kvtest::DataDir() / "levels" / name));
    std::vector<BYTE> bytes;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word)
            bytes.push_back(BYTE(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

std::string Level1Source()
{
    return kvtest::ReadWholeFile(kvtest::DataDir() / ".." / ".." / "tools" / "leveltool" / "levels" /
                                 "level1.txt");
}

// EXPECT rather than ASSERT is used because gtest's fatal assertions need a function returning
// void. A parse failure is reported, and whatever source was parsed is still written.
std::vector<BYTE> Level1Bytes()
{
    LevelSource source;
    std::string error;
    EXPECT_TRUE(ParseLevelSource(Level1Source(), source, error)) << error;
    return WriteLevelFile(source);
}

// The bytes are taken by value and moved into the file's data.
bool ReadBytes(CPLevelFile& level, std::vector<BYTE> bytes)
{
    CPFile file("level", false);
    file.SetData(std::move(bytes));
    return level.Read(file);
}

// Compares components exactly, with no tolerance.
bool Same(const D3DXQUATERNION& a, const D3DXQUATERNION& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Copies the four bytes of the value at the offset in host byte order. The offset must leave four
// bytes inside the vector.
void PutInt(std::vector<BYTE>& bytes, std::size_t at, std::int32_t value)
{
    std::memcpy(&bytes[at], &value, 4);
}

// The float counterpart of PutInt, with the same four-byte range rule.
void PutFloat(std::vector<BYTE>& bytes, std::size_t at, float value)
{
    std::memcpy(&bytes[at], &value, 4);
}

} // namespace

TEST(LevelFile, HandWrittenFilesPlaceTheObjectCountAfterTheLights)
{
    PendingSweep sweep;
    // Each hex file has a different number of lights ahead of the object count, so the count's
    // offset moves with them.
    const struct {
        const char* file;
        std::int32_t lights;
        std::uint32_t objectOffset;
        const char* name;
        LevelObjectKind kind;
        D3DXVECTOR3 position;
    } cases[] = {
        {"lights0.hex", 0, 20, "enemy_uaz2,1,1.2", LevelObjectKind::Enemy, {1, 2, 3}},
        {"lights1.hex", 1, 72, "tree12", LevelObjectKind::Model, {1, 2, 3}},
        {"lights3.hex", 3, 128, "player7", LevelObjectKind::Player, {100, 100, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CPLevelFile level;
        ASSERT_TRUE(ReadBytes(level, ReadHex(c.file))) << level.GetFault();
        EXPECT_EQ(level.lightCount, c.lights);
        EXPECT_EQ(level.header[2], 250.0f);
        ASSERT_EQ(level.objects.size(), 1u);
        // The record's offset is four past the count, since the first record starts right after
        // the 4-byte count.
        EXPECT_EQ(level.objects[0].offset, c.objectOffset + 4);
        EXPECT_EQ(level.objects[0].name, c.name);
        EXPECT_EQ(level.objects[0].kind, c.kind);
        EXPECT_EQ(level.objects[0].position, c.position);
        // All three objects carry the identity rotation and unit scale.
        EXPECT_TRUE(Same(level.objects[0].rotation, D3DXQUATERNION(0, 0, 0, 1)));
        EXPECT_EQ(level.objects[0].scale, D3DXVECTOR3(1, 1, 1));
    }

    CPLevelFile level;
    ASSERT_TRUE(ReadBytes(level, ReadHex("lights1.hex")));
    EXPECT_EQ(level.objects[0].modelFile, "tree.rdf");
    ASSERT_EQ(level.paths.size(), 1u);
    EXPECT_EQ(level.paths[0].name, "c_path");
    ASSERT_TRUE(level.paths[0].spline);
    // The path's length is compared with a tolerance, since it is computed rather than read.
    EXPECT_NEAR(level.paths[0].spline->totalLength, 27.0f, 1e-5f);
    EXPECT_EQ(level.paths[0].spline->GetSegments()[0].control2, D3DXVECTOR3(20, 0, 0));
}

TEST(LevelFile, ObjectNamesGiveKindAndParameters)
{
    // The model column is checked against modelFile for model objects and against model for the
    // rest.
    const struct {
        const char* name;
        LevelObjectKind kind;
        const char* model; // the model name, or the model file of a model object
        float height, value, speed;
        std::int32_t enemyTarget;
    } cases[] = {
        {"player7", LevelObjectKind::Player, "", 0, 0, 1.8f, 0},
        {"tree12", LevelObjectKind::Model, "tree.rdf", 0, 0, 1.8f, 0},
        {"lamp2a3", LevelObjectKind::Model, "lamp2a.rdf", 0, 0, 1.8f, 0},
        {"house", LevelObjectKind::Model, "house.rdf", 0, 0, 1.8f, 0},
        {"enemy_uaz2,1,1.2", LevelObjectKind::Enemy, "uaz2", 0, 0, 1.2f, 0},
        {"enemy_uaz,9", LevelObjectKind::Enemy, "uaz", 0, 0, 1.8f, 3}, // never past the fourth lane
        {"enemy_uaz,-4", LevelObjectKind::Enemy, "uaz", 0, 0, 1.8f, -5},
        {"enemy", LevelObjectKind::Enemy, "", 0, 0, 1.8f, -1}, // too short for a model
        {"flyer_heli,5", LevelObjectKind::Flyer, "heli", 5, 0, 1.8f, 0},
        {"flyer_heli,5,2", LevelObjectKind::Flyer, "heli", 5, 0, 1.6f, 0},
        {"longe_x,3,1", LevelObjectKind::Longe, "x", 3, 0, 0.8f, 0},
        {"fight_buggy,1.5,-3", LevelObjectKind::Fight, "buggy", 1.5f, -3, 1.8f, 0},
        {"fight_buggy,1.5,3,2", LevelObjectKind::Fight, "buggy", 1.5f, 3, 1.6f, 0},
        {"src_a", LevelObjectKind::Source, "", 0, 0, 1.8f, 0},
        {"chk02_barrel,4", LevelObjectKind::MissionCheckpoint, "", 0, 0, 1.8f, 0},
        {"stolb_start_left", LevelObjectKind::Model, "stolb_start_left.rdf", 0, 0, 1.8f, 0},
        {"12", LevelObjectKind::Model, "", 0, 0, 1.8f, 0}, // no model name: nothing to load
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelObjectRecord r;
        r.name = c.name;
        DecodeLevelObjectName(r);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.kind == LevelObjectKind::Model ? r.modelFile : r.model, c.model);
        EXPECT_FLOAT_EQ(r.height, c.height);
        EXPECT_FLOAT_EQ(r.fighterValue, c.value);
        EXPECT_FLOAT_EQ(r.speedFactor, c.speed);
        EXPECT_EQ(r.enemyTarget, c.enemyTarget);
        // No name in the table marks a course checkpoint.
        EXPECT_FALSE(r.courseCheckpoint);
    }
}

TEST(LevelFile, CheckpointSourceAndModelRoles)
{
    const struct {
        const char* name;
        const char* kindText;
        bool courseCheckpoint;
        LevelModelRole role;
        const char* sourceKey;
    } cases[] = {
        {"checkpoint_a03,12.5", "checkpoint_a", true, LevelModelRole::Checkpoint, ""},
        {"checkpoint7", "checkpoint", true, LevelModelRole::Checkpoint, ""},
        {"road05", "road", false, LevelModelRole::Road, ""}, // the digits belong to the record
        {"box3", "box", false, LevelModelRole::Box, ""},
        {"stolb_start_right", "stolb_start_right", false, LevelModelRole::StartRight, ""},
        {"src_north", "src_north", false, LevelModelRole::Plain, "north"},
        {"src", "src", false, LevelModelRole::Plain, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelObjectRecord r;
        r.name = c.name;
        DecodeLevelObjectName(r);
        EXPECT_EQ(r.kindText, c.kindText);
        EXPECT_EQ(r.courseCheckpoint, c.courseCheckpoint);
        EXPECT_EQ(r.role, c.role);
        EXPECT_EQ(r.sourceKey, c.sourceKey);
    }

    const struct {
        const char* name;
        const char* digits;
        std::int32_t number;
        const char* model;
        float timer, radius;
    } checkpoints[] = {
        {"chk12_flag,30", "12", 12, "flag", 30, 3.5f},
        {"chk02_barrel,4", "02", 2, "barrel", 4, 3.5f},
        {"chk01_flag,90,8", "01", 1, "flag", 90, 8},
        {"chk12", "12", 12, "", 0, 3.5f}, // nothing after the digits
        {"chk", "", 0, "", 0, 3.5f},
    };
    for (const auto& c : checkpoints) {
        SCOPED_TRACE(c.name);
        const MissionCheckpointName n = DecodeMissionCheckpointName(c.name);
        EXPECT_EQ(n.digits, c.digits);
        EXPECT_EQ(n.number, c.number);
        EXPECT_EQ(n.model, c.model);
        EXPECT_FLOAT_EQ(n.timer, c.timer);
        EXPECT_FLOAT_EQ(n.radius, c.radius);
    }
}

TEST(LevelFile, MalformedFilesFailWithOffsetAndReason)
{
    PendingSweep sweep;
    // Each case below copies this file, overwrites one 4-byte value and expects the fault to
    // contain the given text.
    const std::vector<BYTE> good = ReadHex("lights1.hex");
    // Offsets in lights1: object count 72, its name length 76, position 86,
    // path count 126, path name 130, segment count 144, first point 148.
    const struct {
        const char* name;
        std::size_t at;
        bool isFloat;
        double value;
        const char* fault;
    } cases[] = {
        {"object count", 72, false, 1000000,
         "object count at offset 72: count 1000000 of records of at least 44 bytes"},
        {"negative string", 76, false, -1, "object 0 at offset 76: string length -1 is negative"},
        {"long string", 76, false, 90000,
         "object 0 at offset 76: string length 90000 beyond the 116 bytes left"},
        {"position", 90, true, INFINITY, "object 0 at offset 90: number is not finite"},
        {"scale", 118, true, NAN, "object 0 at offset 118: number is not finite"},
        {"light count", 16, false, 1000, "lights at offset 20: 1000 records of 28024 bytes beyond"},
        {"path count", 126, false, 0x7FFFFFFF, "path count at offset 126: count 2147483647"},
        {"segment count", 144, false, 3, "path 0: path c_path segment count at offset 144: count 3"},
        {"segment point", 160, true, NAN,
         "path 0: path c_path segment 0 at offset 160: number is not finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so only one value differs from the good file.
        std::vector<BYTE> bytes = good;
        if (c.isFloat)
            PutFloat(bytes, c.at, float(c.value));
        else
            PutInt(bytes, c.at, std::int32_t(c.value));
        CPLevelFile level;
        EXPECT_FALSE(ReadBytes(level, bytes));
        EXPECT_NE(level.GetFault().find(c.fault), std::string::npos) << level.GetFault();
        EXPECT_TRUE(level.objects.empty()); // nothing of a malformed file is kept
        EXPECT_TRUE(level.paths.empty());
    }

    // A name holding a number that is not finite is malformed as well.
    LevelSource source;
    // 1e999 overflows a float, so the flyer's height becomes not finite. The writer stores the
    // name as given, and the reader rejects it.
    source.objects.push_back({"flyer_heli,1e999", {0, 0, 0}, 0, {1, 1, 1}});
    CPLevelFile level;
    EXPECT_FALSE(ReadBytes(level, WriteLevelFile(source)));
    EXPECT_NE(level.GetFault().find("not finite"), std::string::npos) << level.GetFault();
}

TEST(LevelFile, EveryCutOfTheDemoLevelFails)
{
    PendingSweep sweep;
    const std::vector<BYTE> whole = Level1Bytes();
    // Every proper prefix of the file, from 0 bytes up to one byte short, must fail, and its fault
    // must name an offset.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        CPLevelFile level;
        const bool ok =
            ReadBytes(level, std::vector<BYTE>(whole.begin(), whole.begin() + std::ptrdiff_t(size)));
        // The last path is the one of no role: cutting its bytes must fail
        // as much as any other cut.
        ASSERT_FALSE(ok) << size;
        ASSERT_NE(level.GetFault().find(" at offset "), std::string::npos)
            << size << ": " << level.GetFault();
        // Pending objects are deleted every 64 cuts within the loop, not only when the sweep ends.
        if (size % 64 == 0) IPMMObject::DeletePending();
    }
}

TEST(LevelFile, MutatedFilesNeverReadOutsideTheirBytes)
{
    PendingSweep sweep;
    const std::vector<BYTE> whole = Level1Bytes();
    // KV_LEVEL_MUTATIONS sets the number of runs, 1000 by default. A value of 0, or one that is
    // not a number, runs nothing and so fails the final check. The fixed seed makes every run
    // repeatable.
    const char* env = std::getenv("KV_LEVEL_MUTATIONS");
    const int runs = env ? std::atoi(env) : 1000;
    std::mt19937 random(20051);
    const std::int32_t extremes[] = {-1,         0,         1, 44, 0x7FFFFFFF, std::int32_t(0x80000000),
                                     0x7F800000, 0x7FC00000};
    int accepted = 0;
    for (int run = 0; run < runs; ++run) {
        std::vector<BYTE> bytes = whole;
        // Each run makes one to four edits: a random byte, an extreme value at a 4-aligned offset,
        // a cut, or an inserted byte.
        const int edits = 1 + int(random() % 4);
        // A cut can empty the vector, and taking a position modulo zero would then be undefined.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0:
                bytes[at] = BYTE(random());
                break;
            case 1:
                // The room for four bytes is checked before rounding down, and rounding down only
                // lowers the offset, so the write stays inside.
                if (at + 4 <= bytes.size()) PutInt(bytes, at & ~std::size_t(3), extremes[random() % 8]);
                break;
            case 2:
                bytes.resize(at);
                break;
            default:
                bytes.insert(bytes.begin() + std::ptrdiff_t(at), BYTE(random()));
                break;
            }
        }
        CPLevelFile level;
        if (ReadBytes(level, bytes))
            ++accepted;
        else
            ASSERT_FALSE(level.GetFault().empty());
        if (run % 64 == 0) IPMMObject::DeletePending();
    }
    // At least one mutated file must still read, so the reader is not failing every file.
    EXPECT_GT(accepted, 0); // some mutations leave a readable file
}

TEST(LevelFile, WriterAndReaderAgreeOnTheDemoLevel)
{
    PendingSweep sweep;
    LevelSource source;
    std::string error;
    ASSERT_TRUE(ParseLevelSource(Level1Source(), source, error)) << error;
    CPLevelFile level;
    ASSERT_TRUE(ReadBytes(level, WriteLevelFile(source))) << level.GetFault();

    EXPECT_EQ(level.lightCount, 1);
    EXPECT_EQ(level.header[2], 270.0f);
    ASSERT_EQ(level.objects.size(), source.objects.size());
    for (std::size_t i = 0; i < source.objects.size(); ++i) {
        SCOPED_TRACE(source.objects[i].name);
        EXPECT_EQ(level.objects[i].name, source.objects[i].name);
        EXPECT_EQ(level.objects[i].position, source.objects[i].position);
        // StoredRotation gives the rotation the writer stores for a name and yaw, and the reader
        // must return exactly that.
        EXPECT_TRUE(
            Same(level.objects[i].rotation, StoredRotation(source.objects[i].name, source.objects[i].yaw)));
        EXPECT_EQ(level.objects[i].scale, source.objects[i].scale);
    }
    ASSERT_EQ(level.paths.size(), source.paths.size());
    for (std::size_t i = 0; i < source.paths.size(); ++i) {
        SCOPED_TRACE(source.paths[i].name);
        EXPECT_EQ(level.paths[i].name, source.paths[i].name);
        ASSERT_TRUE(level.paths[i].spline);
        const auto& read = level.paths[i].spline->GetSegments();
        ASSERT_EQ(read.size(), source.paths[i].segments.size());
        for (std::size_t s = 0; s < read.size(); ++s) {
            EXPECT_EQ(read[s].start, source.paths[i].segments[s].start);
            EXPECT_EQ(read[s].end, source.paths[i].segments[s].end);
            EXPECT_EQ(read[s].control1, source.paths[i].segments[s].control1);
            EXPECT_EQ(read[s].control2, source.paths[i].segments[s].control2);
        }
    }

    // The rotation goes into the file conjugated for models and mission
    // checkpoints only; the loader undoes it.
    EXPECT_GT(StoredRotation("player", 1.0f).z, 0.0f);
    EXPECT_GT(StoredRotation("enemy_uaz,2", 1.0f).z, 0.0f);
    EXPECT_LT(StoredRotation("lamp1", 1.0f).z, 0.0f);
    EXPECT_LT(StoredRotation("chk01_flag,90", 1.0f).z, 0.0f);

    // byName throws when a name is missing, which gtest reports as a failure of the test.
    const auto byName = [&](const char* name) -> const LevelObjectRecord& {
        for (const auto& o : level.objects)
            if (o.name == name) return o;
        throw std::runtime_error(name);
    };
    const LevelObjectRecord& fighter = byName("fight_buggy2,1.5,-3,1.6");
    EXPECT_EQ(fighter.model, "buggy2");
    // The fourth number, 1.6, is scaled by 0.8 as for other fighters.
    EXPECT_FLOAT_EQ(fighter.speedFactor, 1.6f * 0.8f);
    EXPECT_EQ(byName("crate_a").modelFile, "crate_a.rdf");
    EXPECT_EQ(byName("road01").role, LevelModelRole::Road);
    EXPECT_EQ(byName("chk02_flag,90,8").checkpoint.number, 2);
}

// "reverse" runs the path written so far the other way: the same course,
// its segments in reverse order, each from its end to its start, so that
// an offset of it lies on its other side.
TEST(LevelFile, ReverseRunsAPathTheOtherWay)
{
    LevelSource source;
    std::string error;
    // Path a runs from (0,0,0) to (10,0,0) and then to (10,10,0) before it is reversed. Path b is
    // then built at offset 2 from the reversed a.
    ASSERT_TRUE(ParseLevelSource("path a open\n"
                                 "seg 0 0 0 10 0 0 3 0 0 7 0 0\n"
                                 "seg 10 0 0 10 10 0 10 3 0 10 7 0\n"
                                 "reverse\n"
                                 "path b open\n"
                                 "offset a 2\n",
                                 source, error))
        << error;
    ASSERT_EQ(source.paths.size(), 2u);
    const auto& a = source.paths[0].segments;
    ASSERT_EQ(a.size(), 2u);
    // The second segment now comes first, with its start and end swapped and its control points
    // swapped too.
    EXPECT_EQ(a[0].start, D3DXVECTOR3(10, 10, 0));
    EXPECT_EQ(a[0].end, D3DXVECTOR3(10, 0, 0));
    EXPECT_EQ(a[0].control1, D3DXVECTOR3(10, 7, 0));
    EXPECT_EQ(a[0].control2, D3DXVECTOR3(10, 3, 0));
    EXPECT_EQ(a[1].start, D3DXVECTOR3(10, 0, 0));
    EXPECT_EQ(a[1].end, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(a[1].control1, D3DXVECTOR3(7, 0, 0));
    // Down the side x = 10 towards -y, the right is -x.
    EXPECT_EQ(source.paths[1].segments[0].start, D3DXVECTOR3(8, 10, 0));

    // reverse is rejected with no path written before it, and also when given an argument.
    for (const char* wrong : {"reverse\n", "path a open\nreverse a\n"})
        EXPECT_FALSE(ParseLevelSource(wrong, source, error)) << wrong;
}

TEST(LevelFile, DumpShowsTheSourceOfTheBuiltDemoLevel)
{
    PendingSweep sweep;
    const auto built = kvtest::DataDir() / ".." / ".." / "demo" / "Data" / "Levels" / "level1.lvl";
    // The tool's dump of the built demo level is read whole through a pipe. It must exit with
    // status 0 and parse back into the same objects and paths as the level's source.
    const std::string command = std::string(KV_LEVELTOOL) + " dump \"" + built.string() + "\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dumped;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        dumped.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << dumped;

    LevelSource original, shown;
    std::string error;
    ASSERT_TRUE(ParseLevelSource(Level1Source(), original, error)) << error;
    ASSERT_TRUE(ParseLevelSource(dumped, shown, error)) << error << "\n" << dumped;
    ASSERT_EQ(shown.objects.size(), original.objects.size());
    for (std::size_t i = 0; i < original.objects.size(); ++i) {
        EXPECT_EQ(shown.objects[i].name, original.objects[i].name);
        EXPECT_EQ(shown.objects[i].position, original.objects[i].position);
        // Yaw passes through a stored rotation, so it is compared within 1e-6, while names,
        // positions and scales must match exactly.
        EXPECT_NEAR(shown.objects[i].yaw, original.objects[i].yaw, 1e-6f);
        EXPECT_EQ(shown.objects[i].scale, original.objects[i].scale);
    }
    ASSERT_EQ(shown.paths.size(), original.paths.size());
    // Equal written sizes show that the dump drops nothing from the paths.
    EXPECT_EQ(WriteLevelFile(shown).size(), WriteLevelFile(original).size());
    for (std::size_t i = 0; i < original.paths.size(); ++i)
        EXPECT_EQ(shown.paths[i].segments.size(), original.paths[i].segments.size());
}

TEST(LevelFile, MissingLevelFails)
{
    PendingSweep sweep;
    kvtest::TempDir dir;
    // The test runs in an empty temporary directory, so no level file exists until one is written.
    kvtest::ScopedChdir chdir(dir.Path());
    CPLevelFile level;
    EXPECT_FALSE(level.Load("level99"));
    EXPECT_EQ(level.GetFault(), "level file Data\\Levels\\level99.lvl not found");

    std::vector<BYTE> bytes = ReadHex("lights1.hex");
    dir.Write("Data/Levels/level1.lvl", std::string(bytes.begin(), bytes.end()));
    // The file is written as level1.lvl, and asking for "LEVEL1" must still load it.
    EXPECT_TRUE(level.Load("LEVEL1")) << level.GetFault();
    EXPECT_EQ(level.objects.size(), 1u);
}

TEST(LevelFile, MapDrawsTheCourseFromAbove)
{
    kvtest::TempDir dir;
    const auto source = kvtest::DataDir() / ".." / ".." / "tools" / "leveltool" / "levels" / "level1.txt";
    const auto out = dir.Path() / "map.tga";
    const std::string command =
        std::string(KV_LEVELTOOL) + " map \"" + source.string() + "\" \"" + out.string() + "\" 100";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string tga = kvtest::ReadWholeFile(out);
    // An 18-byte header is followed by 100 by 100 pixels of 4 bytes each.
    ASSERT_EQ(tga.size(), 18u + 100 * 100 * 4);
    EXPECT_EQ(tga[2], 2);    // true colour
    EXPECT_EQ(tga[12], 100); // width
    EXPECT_EQ(tga[16], 32);
    // 270 units each way over 100 pixels: the course's bottom straight at
    // y = -110 is row 29, light and opaque; the middle of the level, off the
    // road, and the map's corner are the dark ground, which shows the map's
    // square but lets the world show through.
    const auto texel = [&](int column, int row, int channel) {
        // Pixels follow the header row after row, four bytes each. In TGA's blue, green, red,
        // alpha order, channel 1 is green and channel 3 is alpha.
        return BYTE(tga[18 + (std::size_t(row) * 100 + std::size_t(column)) * 4 + std::size_t(channel)]);
    };
    // 540 units over 100 pixels is 5.4 per pixel, and (-110 + 270) / 5.4 = 29.6, so the straight
    // lands in row 29 when rows count up from y = -270.
    EXPECT_EQ(texel(50, 29, 3), 255);
    EXPECT_GT(texel(50, 29, 1), 150);
    for (const auto& [column, row] : {std::pair{50, 50}, std::pair{0, 0}}) {
        EXPECT_GT(texel(column, row, 3), 64) << column << "," << row;
        EXPECT_LT(texel(column, row, 3), 255) << column << "," << row;
        EXPECT_LT(texel(column, row, 1), 100) << column << "," << row;
    }
    // A map size of 0 must make the tool exit with a non-zero status.
    EXPECT_NE(std::system(
                  (std::string(KV_LEVELTOOL) + " map \"" + source.string() + "\" \"" + out.string() + "\" 0")
                      .c_str()),
              0);
}
