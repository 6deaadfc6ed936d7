#include "Level/PGameData.h"

#include "Core/Log.h"
#include "Core/PDatorManager.h"
#include "Core/PFile.h"
#include "Core/PFileWriter.h"
#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Core/PackArchive.h"
#include "Core/Utils.h"
#include "Level/PLevel.h"
#include "Platform/System/FileSystem.h"
#include "Platform/System/KeptFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>
#include <type_traits>

namespace {

const char* const SAVE_FOLDER = "DATA\\Saves";
const char* const SCORE_FILE = "Data\\scores.dat";

// What the game goes on with when a table file cannot be read, as the data
// trace tells it. Loading happens once, at start, so "as it was" is empty.
const char* const WITHOUT_WEAPONS = "the weapon table as it was (empty at start)";
const char* const WITHOUT_TEXTS = "the texts as they were (none at start): a key without one reads as empty text";
const char* const WITHOUT_SHOP = "the shop's cars as they were (none at start)";
const char* const WITHOUT_PLAYER = "an empty car set-up";
const char* const WITHOUT_COEFFICIENTS = "the difficulty coefficients as they were";
const char* const WITHOUT_MISSION = "no checkpoints, and the enemy sources as they were";

struct NoSizeHint {
    void operator()(std::size_t) const {}
};

// Reads a text data file whole and hands every line of the text reader to
// takeLine. False, with nothing handed over, when the file cannot be read;
// that is told under the data trace with standIn, what the game goes on with.
// Before the first line, sizeHint learns how many line ends the file holds.
template <class TakeLine, class SizeHint = NoSizeHint>
bool ForEachLine(const std::string& path, std::string_view standIn, TakeLine&& takeLine,
                 SizeHint&& sizeHint = {})
{
    CPFile file(path, false);
    if (file.Load() < 0) {
        file.TraceNotLoaded(standIn);
        return false;
    }
    sizeHint(static_cast<std::size_t>(std::count(file.GetData(), file.GetData() + file.GetSize(), BYTE('\n'))));
    CPTextReader reader(file.GetData(), static_cast<std::int32_t>(file.GetSize()));
    std::string line;
    while (reader.ReadLine(line))
        takeLine(line);
    return true;
}

// The first count fields of a line; fields the line lacks are empty.
template <std::size_t Count>
std::array<std::string, Count> SplitFields(const std::string& line, const char* separator)
{
    std::array<std::string, Count> fields;
    CPTokenizer tokenizer(line, separator, true);
    for (std::string& field : fields)
        if (!tokenizer.NextToken(field))
            break;
    return fields;
}

// "none" stands for an empty name.
std::string ItemName(const std::string& field) { return field == "none" ? std::string() : field; }

// "name,weight;name,weight;...": consecutive ranges from 0 on.
WeightedList ParseWeightedList(const std::string& field)
{
    WeightedList list;
    CPTokenizer entries(field, ";", true);
    std::string entry;
    int sum = 0;
    while (entries.NextToken(entry)) {
        auto [name, weight] = SplitFields<2>(entry, ",");
        WeightedEntry item;
        item.Name = name;
        item.From = sum;
        // The sum saturates, so that absurd weights cannot overflow it.
        sum = SaturatingInt(static_cast<double>(sum) + TextToInt(weight));
        item.To = sum;
        list.push_back(std::move(item));
    }
    return list;
}

template <class Record>
int PriceOf(const ItemTable<Record>& table, const std::string& name)
{
    if (name.empty())
        return 0;
    auto it = table.find(name);
    return it == table.end() ? 0 : it->second.Price;
}

auto TimeKey(const ScoreRecord& r) { return std::tie(r.Minutes, r.Seconds, r.Hundredths); }

bool EarlierDate(const plat::SYSTEMTIME& a, const plat::SYSTEMTIME& b)
{
    return std::tie(a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond) <
           std::tie(b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond);
}

std::string SavePath(const std::string& fileName) { return std::string(SAVE_FOLDER) + "\\" + fileName; }

std::string SaveFileName(int slot) { return "save" + std::to_string(slot) + ".sav"; }

// A file the game keeps for the player (a save, the best times), read by the
// kept-file reader: the loose file only, never held up by what stands in its
// place; a copy in an archive is not the player's file, and does not stand
// for one that is there and does not open. The bytes come unscrambled.
struct KeptBytes {
    plat::KeptRead state = plat::KeptRead::Missing;
    std::string bytes;

    KeptBytes(const std::string& path, bool scrambled)
    {
        std::string why;
        state = plat::ReadKeptFile(path, bytes, why);
        if (state == plat::KeptRead::Read && scrambled)
            UnscrambleBuffer(reinterpret_cast<BYTE*>(bytes.data()), bytes.size());
    }
    const BYTE* Data() const { return reinterpret_cast<const BYTE*>(bytes.data()); }
    std::size_t Size() const { return bytes.size(); }
};

// Reads one slot's record; fails for a missing, empty or malformed file, and
// for one that is no plain file.
GameDataStatus ReadSaveFile(const std::string& fileName, SaveRecord& record)
{
    const KeptBytes file(SavePath(fileName), false);
    if (file.state != plat::KeptRead::Read) return GameDataStatus::Failure(fileName + ": cannot be read");
    GameDataStatus status = ParseSaveRecord(file.Data(), file.Size(), record);
    if (!status)
        status.Error = fileName + ": " + status.Error;
    return status;
}

// Tells the player what became of a file the game keeps for them and could
// not take: on standard error, whatever the trace says.
void Tell(const std::string& line) { std::fprintf(stderr, "kirvalest: %s\n", line.c_str()); }

// A kept file moved out of the way: its name on disk, and the name it has now.
struct MovedAside {
    std::string was, now;
};

// Moves a kept file the game could not take out of the way, to the first
// free one of "<its name on disk>.bad", ".bad1", ".bad2"...: a file set aside
// earlier stays. Nothing when it stays where it was.
std::optional<MovedAside> SetAside(const std::string& path)
{
    const std::optional<std::string> native = plat::ResolvePath(path);
    if (!native) return std::nullopt;
    const std::optional<std::string> aside = plat::SetAsideFile(*native);
    if (!aside) return std::nullopt;
    return MovedAside{*native, *aside};
}

// Before a kept file is written over, nothing the game could not read may be
// lost: one that opens but is not whole (check says why; an empty one holds
// nothing) is set aside first, and told; one that does not open is left as it
// is. Fails, so that the write is refused, unless the way is clear.
template <class Check>
GameDataStatus ClearTheWay(const std::string& path, bool scrambled, Check&& check)
{
    const KeptBytes file(path, scrambled);
    switch (file.state) {
    case plat::KeptRead::Missing:
        return {};
    case plat::KeptRead::Unreadable:
        return GameDataStatus::Failure(path + ": cannot be read, and is not written over");
    case plat::KeptRead::Read:
        break;
    }
    if (file.Size() == 0) return {};
    const GameDataStatus whole = check(file.Data(), file.Size());
    if (whole)
        return {};
    if (const std::optional<MovedAside> aside = SetAside(path)) {
        Tell(aside->was + ": " + whole.Error + "; set aside as " + aside->now +
             " before it was written over");
        return {};
    }
    return GameDataStatus::Failure(path + ": " + whole.Error + ", and it cannot be set aside: not written over");
}

GameDataStatus WholeSave(const BYTE* data, std::size_t size)
{
    SaveRecord record;
    return ParseSaveRecord(data, size, record);
}

GameDataStatus WholeScores(const BYTE* data, std::size_t size)
{
    CPGameData::ScoreTableSet tables;
    return ParseScoreTables(data, size, tables);
}

// Writes a whole file in one go, creating the save folder first when the path
// lies in it; failures are logged and returned.
GameDataStatus WriteOut(CPFileWriter& writer, bool inSaveFolder)
{
    if (inSaveFolder && !plat::CreateFolder(SAVE_FOLDER)) {
        LogPrint(GetLogStream(), "Cannot create the folder %s\n", SAVE_FOLDER);
        return GameDataStatus::Failure(std::string(SAVE_FOLDER) + ": cannot be created");
    }
    if (writer.Save() < 0) {
        LogPrint(GetLogStream(), "Cannot write %s\n", writer.GetPath().c_str());
        return GameDataStatus::Failure(writer.GetPath() + ": cannot be written");
    }
    return {};
}

GameDataStatus RefuseFileName(const std::string& fileName)
{
    return GameDataStatus::Failure("\"" + fileName + "\" is not a save file name");
}

} // namespace

SplitTime SplitRaceTime(float seconds)
{
    SplitTime split;
    float whole = std::trunc(seconds);
    int wholeSeconds = SaturatingInt(whole);
    // An infinite time leaves NaN here, which reads as 0.
    split.Hundredths = SaturatingInt((seconds - whole) * 100.0f);
    if (wholeSeconds >= 60) {
        split.Minutes = wholeSeconds / 60;
        split.Seconds = wholeSeconds - 60 * split.Minutes;
    } else {
        split.Seconds = wholeSeconds;
    }
    return split;
}

std::string DrawWeighted(const WeightedList& list)
{
    int r = plat::Rand() % 100;
    for (const WeightedEntry& entry : list)
        if (entry.From <= r && r < entry.To)
            return entry.Name;
    return {};
}

int SaveSlotOfFileName(const std::string& fileName)
{
    if (fileName.size() != 9)
        return -1;
    std::string lower = fileName;
    ToLowerString(lower);
    if (lower.compare(0, 4, "save") != 0 || lower.compare(5, 4, ".sav") != 0)
        return -1;
    char digit = lower[4];
    return digit >= '0' && digit < '0' + CPGameData::SAVE_SLOTS ? digit - '0' : -1;
}

namespace {

// The most minutes a split time holds: that of the longest time in seconds an
// int counts.
constexpr std::int32_t MAX_SPLIT_MINUTES = std::numeric_limits<int>::max() / 60;

// Reads the records of a save or score file: little-endian numbers and
// names that carry their length, never past the file's end.
struct RecordReader {
    RecordReader(const BYTE* bytes, std::size_t length)
        : data(bytes), size(length), fileSize(std::to_string(length) + "-byte file")
    {
    }

    std::size_t Left() const { return size - cursor; }

    // A number of the type's size (a 32-bit int, a 16-bit word); false, with
    // nothing read, past the end.
    template <class Number> bool Read(Number& value)
    {
        static_assert(std::is_integral_v<Number>);
        if (Left() < sizeof value)
            return false;
        std::memcpy(&value, data + cursor, sizeof value);
        cursor += sizeof value;
        return true;
    }

    // A length and that many bytes; the name ends at its first zero byte, if
    // it holds one.
    GameDataStatus Name(const std::string& what, std::string& name)
    {
        std::int32_t length = 0;
        if (!Read(length))
            return GameDataStatus::Failure(what + " length beyond the " + fileSize);
        if (length < 0)
            return GameDataStatus::Failure(what + " length " + std::to_string(length) + " is negative");
        if (static_cast<std::size_t>(length) > Left())
            return GameDataStatus::Failure(what + " length " + std::to_string(length) + " beyond the " + fileSize);
        const char* bytes = reinterpret_cast<const char*>(data + cursor);
        name.assign(bytes, strnlen(bytes, static_cast<std::size_t>(length)));
        cursor += static_cast<std::size_t>(length);
        return {};
    }

    const BYTE* data;
    std::size_t size;
    std::size_t cursor = 0;
    std::string fileSize;
};

// The first field of a save record, the profile name.
GameDataStatus ReadProfileName(RecordReader& in, std::string& name)
{
    if (in.size == 0)
        return GameDataStatus::Failure("empty");
    return in.Name("profile name", name);
}

} // namespace

GameDataStatus ParseSaveName(const BYTE* data, std::size_t size, std::string& name)
{
    RecordReader in(data, size);
    std::string read;
    if (GameDataStatus status = ReadProfileName(in, read); !status)
        return status;
    name = std::move(read);
    return {};
}

GameDataStatus ParseSaveRecord(const BYTE* data, std::size_t size, SaveRecord& record)
{
    RecordReader in(data, size);
    SaveRecord read;
    if (GameDataStatus status = ReadProfileName(in, read.ProfileName); !status)
        return status;
    if (GameDataStatus status = in.Name("player name", read.PlayerName); !status)
        return status;
    if (in.Left() < 24)
        return GameDataStatus::Failure("record of " + std::to_string(in.cursor + 24) + " bytes beyond the " +
                                       in.fileSize);
    plat::SYSTEMTIME& d = read.Date;
    for (std::uint16_t* field :
         {&d.wYear, &d.wMonth, &d.wDayOfWeek, &d.wDay, &d.wHour, &d.wMinute, &d.wSecond, &d.wMilliseconds})
        in.Read(*field);
    std::int32_t races = 0, points = 0;
    in.Read(races);
    in.Read(points);
    read.NumRacesPassed = races;
    read.Points = points;
    record = std::move(read);
    return {};
}

GameDataStatus ParseScoreTables(const BYTE* data, std::size_t size, CPGameData::ScoreTableSet& tables)
{
    RecordReader in(data, size);
    CPGameData::ScoreTableSet read;
    int number = 0;
    for (int table = 0; table < CPGameData::SCORE_TABLES; ++table) {
        for (ScoreRecord& record : read[static_cast<std::size_t>(table)]) {
            ++number;
            const std::string where = "record " + std::to_string(number) + ": ";
            std::int32_t index = 0;
            if (in.Left() < 8 || !in.Read(index))
                return GameDataStatus::Failure(where + "beyond the " + in.fileSize);
            if (index != table)
                return GameDataStatus::Failure(where + "table " + std::to_string(index) + " where table " +
                                               std::to_string(table) + " belongs");
            if (GameDataStatus status = in.Name(where + "name", record.Name); !status)
                return status;
            std::int32_t minutes = 0, seconds = 0, hundredths = 0;
            if (!in.Read(minutes) || !in.Read(seconds) || !in.Read(hundredths))
                return GameDataStatus::Failure(where + "time beyond the " + in.fileSize);
            // Only a time the game can have split fits a table: a negative
            // one would stay at its top for good.
            if (minutes < 0 || minutes > MAX_SPLIT_MINUTES || seconds < 0 || seconds > 59 || hundredths < 0 ||
                hundredths > 99)
                return GameDataStatus::Failure(where + "time " + std::to_string(minutes) + ":" +
                                               std::to_string(seconds) + ":" + std::to_string(hundredths) +
                                               " out of range");
            record.Minutes = minutes;
            record.Seconds = seconds;
            record.Hundredths = hundredths;
        }
    }
    if (in.Left() != 0)
        return GameDataStatus::Failure(std::to_string(in.Left()) + " byte(s) after the last record");
    tables = std::move(read);
    return {};
}

CPGameData::CPGameData()
{
    s_instance = this;
    IPTextLookup::SetInstance(&m_textLookup);
}

CPGameData::~CPGameData()
{
    if (IPTextLookup::Instance() == &m_textLookup)
        IPTextLookup::SetInstance(nullptr);
    if (s_instance == this)
        s_instance = nullptr;
}

bool CPGameData::LoadTables()
{
    Kills = 0;
    bool weapons = ForEachLine("Data\\w_info.dat", WITHOUT_WEAPONS, [this](const std::string& line) {
        auto f = SplitFields<13>(line, ";");
        WeaponInfo w;
        w.NameKey = f[1];
        w.Price = TextToInt(f[2]);
        w.ShotsPerVolley = TextToInt(f[3]);
        w.StatA = TextToFloat(f[4]);
        w.StatB = TextToInt(f[5]);
        w.LaunchValue = TextToFloat(f[6]);
        w.StatC = TextToFloat(f[7]);
        w.Rounds = TextToInt(f[8]);
        w.FireRate = TextToFloat(f[9]);
        w.StatD = TextToFloat(f[10]);
        w.DescriptionKey = f[11];
        w.StatE = TextToInt(f[12]);
        Weapons[f[0]] = w;
        WeaponList.emplace_back(f[0], std::move(w));
    });
    bool player = LoadPlayer();
    bool strings = ForEachLine(
        "Data\\strings.txt", WITHOUT_TEXTS,
        [this](const std::string& line) {
            auto [key, text] = SplitFields<2>(line, "~");
            Texts[std::move(key)] = std::move(text);
        },
        [this](std::size_t lines) { Texts.reserve(Texts.size() + lines + 1); });
    bool shop = ForEachLine("Data\\shop.dat", WITHOUT_SHOP, [this](const std::string& line) {
        auto f = SplitFields<10>(line, ";");
        CarInfo car;
        car.Weapon1 = ItemName(f[0]);
        car.Weapon2 = ItemName(f[1]);
        car.Weapon3 = ItemName(f[2]);
        car.Equipment1 = ItemName(f[3]);
        car.Equipment2 = ItemName(f[4]);
        car.Bumper = ItemName(f[5]);
        car.Engine = ItemName(f[6]);
        car.Armor = ItemName(f[7]);
        car.SuperWeaponCount = TextToInt(f[8]);
        car.SuperWeapon = car.SuperWeaponCount > 0 ? "smart" : "";
        car.Mine = ItemName(f[9]);
        ShopCars.push_back(std::move(car));
    });
    LoadScores();
    return weapons && player && strings && shop;
}

bool CPGameData::LoadPlayer()
{
    std::vector<std::string> lines;
    bool read = ForEachLine("DATA\\player.dat", WITHOUT_PLAYER,
                            [&lines](const std::string& line) { lines.push_back(line); });
    lines.resize(std::max<std::size_t>(lines.size(), 11));
    CarInfo car;
    car.Weapon1 = ItemName(lines[0]);
    car.Weapon2 = ItemName(lines[1]);
    car.Weapon3 = ItemName(lines[2]);
    car.Mine = ItemName(lines[3]);
    car.Armor = ItemName(lines[4]);
    car.Bumper = ItemName(lines[5]);
    car.Engine = ItemName(lines[6]);
    car.SuperWeapon = ItemName(lines[7]);
    car.SuperWeaponCount = TextToInt(lines[8]);
    car.Equipment1 = ItemName(lines[9]);
    car.Equipment2 = ItemName(lines[10]);
    SetCarInfo(car);
    CommitCarInfo();
    return read;
}

void CPGameData::SetCarInfo(const CarInfo& car)
{
    if (&car != &EditedCar)
        EditedCar = car;
}

void CPGameData::CommitCarInfo() { ActiveCar = EditedCar; }

float CPGameData::GetCarInfoPrice(const CarInfo& car) const
{
    float price = 0;
    for (const std::string* weapon : {&car.Weapon1, &car.Weapon2, &car.Weapon3})
        price += static_cast<float>(PriceOf(Weapons, *weapon));
    price += static_cast<float>(PriceOf(Equipment, car.Equipment1));
    price += static_cast<float>(PriceOf(Equipment, car.Equipment2));
    price += static_cast<float>(PriceOf(Armors, car.Armor));
    price += static_cast<float>(PriceOf(Bumpers, car.Bumper));
    price += static_cast<float>(PriceOf(Engines, car.Engine));
    price += static_cast<float>(PriceOf(Mines, car.Mine));
    price += static_cast<float>(PriceOf(SuperWeapons, car.SuperWeapon)) * static_cast<float>(car.SuperWeaponCount);
    return price;
}

void CPGameData::LoadMissionInfo(const std::string& name)
{
    Checkpoints.clear();
    CPFile file("Data\\Levels\\" + name, false);
    if (file.Load() < 0) {
        file.TraceNotLoaded(WITHOUT_MISSION);
        return;
    }
    CPTextReader reader(file.GetData(), static_cast<std::int32_t>(file.GetSize()));
    std::string line;
    while (reader.ReadLine(line)) {
        if (line == "sources")
            break;
        auto f = SplitFields<7>(line, " ");
        CheckpointInfo checkpoint;
        checkpoint.ParamA = TextToFloat(f[0]);
        checkpoint.ParamB = TextToInt(f[1]);
        checkpoint.ParamC = TextToInt(f[2]);
        checkpoint.ParamD = TextToInt(f[3]);
        checkpoint.EnemyTypes = ParseWeightedList(f[4]);
        checkpoint.BonusChance = TextToInt(f[5]);
        checkpoint.BonusTypes = ParseWeightedList(f[6]);
        Checkpoints.push_back(std::move(checkpoint));
    }
    EnemySources.clear();
    // Without a level there are no source points, so no source is placed.
    const CPLevel* level = GetLevel();
    if (!level)
        return;
    const auto& points = level->sourcePositions;
    while (reader.ReadLine(line)) {
        auto f = SplitFields<5>(line, " ");
        auto point = points.find(f[0]);
        if (point == points.end())
            continue; // a point the level does not hold places nothing
        EnemySource source;
        source.Position = point->second;
        source.Flag = f[2] != "0";
        source.Value = TextToFloat(f[3]);
        source.EnemyTypes = ParseWeightedList(f[4]);
        EnemySources[f[1]].push_back(std::move(source));
    }
}

void CPGameData::LoadDifficulty()
{
    if (g_nCamSpeed != 0 && Difficult) {
        Coefficients.fill(1.0f);
        return;
    }
    std::vector<std::string> lines;
    auto takeLine = [&lines](const std::string& line) { lines.push_back(line); };
    if (!ForEachLine("DATA\\coeff.dat", WITHOUT_COEFFICIENTS, takeLine))
        return;
    lines.resize(std::max<std::size_t>(lines.size(), 4));
    Coefficients[0] = TextToFloat(lines[0]);
    Coefficients[2] = TextToFloat(lines[1]);
    Coefficients[1] = TextToFloat(lines[2]);
    Coefficients[3] = TextToFloat(lines[3]);
}

const std::string& CPGameData::GetText(const std::string& key)
{
    auto it = Texts.find(key);
    if (it == Texts.end())
        it = Texts.emplace(key, std::string()).first;
    return it->second;
}

void CPGameData::Clear()
{
    CurrentRound = 1;
    RoundStartTimes.assign(20, 0.0f);
    PanelFactor = -1;
    AIPositions.clear();
    PlayersPanel.clear();
    BonusCount = 0;
    Bonuses.clear();
}

void CPGameData::SetProfileName(const std::string& name)
{
    if (name != ProfileName) {
        SaveSlot = -1;
        CurrentMission = 1;
        Points = 0;
    }
    ProfileName = name;
}

void CPGameData::SetRoundStartTime(float time)
{
    if (CurrentRound < 1)
        return;
    if (RoundStartTimes.size() < static_cast<std::size_t>(CurrentRound))
        RoundStartTimes.push_back(time);
    else
        RoundStartTimes[static_cast<std::size_t>(CurrentRound) - 1] = time;
}

void CPGameData::SetCurrentRound(int round) { CurrentRound = round; }

bool CPGameData::InsertScore(int table, const ScoreRecord& record)
{
    if (table < 1 || table > SCORE_TABLES)
        return false;
    auto& records = ScoreTables[static_cast<std::size_t>(table) - 1];
    auto faster = [](const ScoreRecord& a, const ScoreRecord& b) { return TimeKey(a) < TimeKey(b); };
    // An insertion sort: stable, and without the buffer a library sort takes.
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (!faster(records[i], records[i - 1]))
            continue;
        ScoreRecord moving = std::move(records[i]);
        std::size_t j = i;
        for (; j > 0 && faster(moving, records[j - 1]); --j)
            records[j] = std::move(records[j - 1]);
        records[j] = std::move(moving);
    }
    auto worse = std::upper_bound(records.begin(), records.end(), record, faster);
    if (worse == records.end())
        return false;
    std::move_backward(worse, records.end() - 1, records.end());
    *worse = record;
    return true;
}

bool CPGameData::CheckPlayerRecords(int table)
{
    if (table < 1 || table > SCORE_TABLES || RoundStartTimes.empty())
        return false;
    // The laps started so far; the first always counts.
    const std::size_t started =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(CurrentRound, 1)), 1, RoundStartTimes.size());
    const std::size_t laps = std::min(static_cast<std::size_t>(std::max(NumRounds, 1)), started);
    ScoreRecord best;
    best.Name = ProfileName;
    for (std::size_t i = 0; i < laps; ++i) {
        // A lap lasts until the next one starts; the last one started runs on
        // the race clock.
        const float end = i + 1 < started ? RoundStartTimes[i + 1] : RaceClock;
        SplitTime t = SplitRaceTime(end - RoundStartTimes[i]);
        ScoreRecord lap{ProfileName, t.Minutes, t.Seconds, t.Hundredths};
        if (i == 0 || TimeKey(lap) < TimeKey(best))
            best = std::move(lap);
    }
    return InsertScore(table, best);
}

std::vector<std::pair<std::string, std::string>> CPGameData::GetRecords(int table) const
{
    std::vector<std::pair<std::string, std::string>> rows;
    if (table < 1 || table > SCORE_TABLES)
        return rows;
    for (const ScoreRecord& r : ScoreTables[static_cast<std::size_t>(table) - 1]) {
        if (r.Name.empty()) {
            rows.emplace_back();
            continue;
        }
        char time[48];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", r.Minutes, r.Seconds, r.Hundredths);
        rows.emplace_back(r.Name, time);
    }
    return rows;
}

GameDataStatus CPGameData::SaveScores() const
{
    // Decided once, as the game started: whatever stands there now.
    if (m_scoresLeftAsTheyAre) {
        GameDataStatus refused = GameDataStatus::Failure(std::string(SCORE_FILE) +
                                                         ": did not open at start, and is not written over");
        LogPrint(GetLogStream(), "%s\n", refused.Error.c_str());
        return refused;
    }
    if (GameDataStatus clear = ClearTheWay(SCORE_FILE, true, WholeScores); !clear) {
        LogPrint(GetLogStream(), "%s\n", clear.Error.c_str());
        return clear;
    }
    CPFileWriter writer(SCORE_FILE, true);
    for (int table = 0; table < SCORE_TABLES; ++table) {
        for (const ScoreRecord& r : ScoreTables[static_cast<std::size_t>(table)]) {
            writer.WriteInt(table);
            writer.WriteString(r.Name);
            writer.WriteInt(r.Minutes);
            writer.WriteInt(r.Seconds);
            writer.WriteInt(r.Hundredths);
        }
    }
    return WriteOut(writer, false);
}

GameDataStatus CPGameData::LoadScores()
{
    const KeptBytes file(SCORE_FILE, true);
    // A first run has no file yet: nothing to tell.
    if (file.state == plat::KeptRead::Missing)
        return GameDataStatus::Failure(std::string(SCORE_FILE) + ": cannot be read");
    const std::string native = plat::ResolvePath(SCORE_FILE).value_or(SCORE_FILE);
    if (file.state == plat::KeptRead::Unreadable) {
        m_scoresLeftAsTheyAre = true;
        Tell(native +
             ": cannot be read: the best times start empty, and the file is not written over in this run");
        return GameDataStatus::Failure(std::string(SCORE_FILE) + ": cannot be read");
    }
    GameDataStatus status = ParseScoreTables(file.Data(), file.Size(), ScoreTables);
    if (!status) {
        // Nothing changes on disk yet (a start may still be refused): the
        // first best times written set the file aside before they take its
        // place, so that they lose none of it.
        std::string told = native + ": not read back: " + status.Error + "; the best times start empty";
        if (file.Size() > 0) told += ", and it is set aside before new ones are written";
        Tell(told);
        status.Error = std::string(SCORE_FILE) + ": " + status.Error;
    }
    return status;
}

SaveRecord CPGameData::CurrentSaveRecord() const
{
    SaveRecord record;
    record.ProfileName = ProfileName;
    record.PlayerName = PlayerName;
    record.Date = plat::GetLocalTime();
    record.NumRacesPassed = NumRacesPassed;
    record.Points = Points;
    return record;
}

GameDataStatus CPGameData::WriteSaveFile(const std::string& fileName) const
{
    if (SaveSlotOfFileName(fileName) < 0)
        return RefuseFileName(fileName);
    if (GameDataStatus clear = ClearTheWay(SavePath(fileName), false, WholeSave); !clear) {
        LogPrint(GetLogStream(), "%s\n", clear.Error.c_str());
        return clear;
    }
    const SaveRecord record = CurrentSaveRecord();
    CPFileWriter writer(SavePath(fileName), false);
    writer.WriteString(record.ProfileName);
    writer.WriteString(record.PlayerName);
    const plat::SYSTEMTIME& d = record.Date;
    const std::uint16_t date[8] = {d.wYear, d.wMonth, d.wDayOfWeek, d.wDay, d.wHour, d.wMinute, d.wSecond,
                                   d.wMilliseconds};
    writer.Write(date, sizeof date);
    writer.WriteInt(record.NumRacesPassed);
    writer.WriteInt(record.Points);
    return WriteOut(writer, true);
}

namespace {

// What a slot's file says: the profile name whenever that field reads (empty
// otherwise), and the whole record when it reads.
struct SlotFile {
    plat::KeptRead state = plat::KeptRead::Missing;
    std::string profile;
    bool whole = false;
    SaveRecord record;

    // Nobody's: no file, or one that opens and names no profile (empty, or
    // its name does not read). A file that does not open is not given away.
    bool Free() const
    {
        return state == plat::KeptRead::Missing || (state == plat::KeptRead::Read && profile.empty());
    }
};

SlotFile ReadSlot(int slot)
{
    SlotFile read;
    const KeptBytes file(SavePath(SaveFileName(slot)), false);
    read.state = file.state;
    if (read.state == plat::KeptRead::Read) {
        ParseSaveName(file.Data(), file.Size(), read.profile);
        read.whole = static_cast<bool>(ParseSaveRecord(file.Data(), file.Size(), read.record));
    }
    return read;
}

} // namespace

GameDataStatus CPGameData::SaveGame()
{
    if (SaveSlot != -1)
        return WriteSaveFile(SaveFileName(SaveSlot));
    std::array<SlotFile, SAVE_SLOTS> slots;
    for (int slot = 0; slot < SAVE_SLOTS; ++slot)
        slots[static_cast<std::size_t>(slot)] = ReadSlot(slot);
    // A listed save whose date does not read counts as the oldest.
    auto dateOf = [](const SlotFile& file) { return file.whole ? file.record.Date : plat::SYSTEMTIME{}; };
    plat::SYSTEMTIME oldest = dateOf(slots[0]);
    int chosen = 0;
    for (int slot = 0; slot < SAVE_SLOTS; ++slot) {
        const SlotFile& file = slots[static_cast<std::size_t>(slot)];
        if (file.Free()) {
            chosen = slot;
            break;
        }
        if (EarlierDate(dateOf(file), oldest)) {
            oldest = dateOf(file);
            chosen = slot;
        }
    }
    // The slot becomes the profile's only once its file is written.
    GameDataStatus status = WriteSaveFile(SaveFileName(chosen));
    if (status)
        SaveSlot = chosen;
    return status;
}

GameDataStatus CPGameData::LoadGame(const std::string& fileName)
{
    int slot = SaveSlotOfFileName(fileName);
    if (slot < 0)
        return RefuseFileName(fileName);
    SaveRecord record;
    if (GameDataStatus status = ReadSaveFile(fileName, record); !status)
        return status;
    SetProfileName(record.ProfileName);
    SaveSlot = slot;
    PlayerName = std::move(record.PlayerName);
    NumRacesPassed = record.NumRacesPassed;
    Points = record.Points;
    return {};
}

GameDataStatus CPGameData::DeleteSave(const std::string& fileName) const
{
    if (SaveSlotOfFileName(fileName) < 0)
        return RefuseFileName(fileName);
    CPFileWriter writer(SavePath(fileName), false);
    return WriteOut(writer, true);
}

std::array<std::string, CPGameData::SAVE_SLOTS> CPGameData::GetSaves() const
{
    std::array<std::string, SAVE_SLOTS> names;
    for (int slot = 0; slot < SAVE_SLOTS; ++slot)
        names[static_cast<std::size_t>(slot)] = ReadSlot(slot).profile;
    return names;
}
