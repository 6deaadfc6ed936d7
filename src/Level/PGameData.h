// The game database: everything that lives from one level to the next. The
// item tables, texts and car set-ups read from the data files at start-up, the
// mission information of the current level, the difficulty coefficients, the
// player profile with its save games, and the best-time tables.
//
// One instance, created by the application after its other managers and
// reached through GetGameData(). Scripts and the level read and write the
// members directly; the operations below are the ones with rules of their own.
#pragma once

#include "Core/SmartPtr.h"
#include "Core/TextLookup.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/System/System.h"
#include "World/PGameObject.h"

#include <array>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// A complete car set-up; an empty name is an empty slot.
struct CarInfo {
    std::string Weapon1, Weapon2, Weapon3;
    std::string Equipment1, Equipment2;
    std::string Bumper, Engine, Armor;
    std::string SuperWeapon;
    int SuperWeaponCount = 0;
    std::string Mine;

    bool operator==(const CarInfo&) const = default;
};

// The StatA..StatE fields of these shop records (and the engine's Stats) are
// read from the tables only to be handed to the scripts by the shop functions
// (GetWeaponInfo and its kin); no engine code reads them.
struct WeaponInfo {
    std::string NameKey;
    int Price = 0;
    int ShotsPerVolley = 0; // projectiles per trigger
    float StatA = 0;
    int StatB = 0;
    float LaunchValue = 0; // handed to every projectile at launch
    float StatC = 0;
    int Rounds = 0;     // ammunition of a full load
    float FireRate = 0; // volleys per second
    float StatD = 0;
    std::string DescriptionKey;
    int StatE = 0;
};

struct MineInfo {
    std::string NameKey;
    int Price = 0;
    int StatA = 0;
    float StatB = 0, StatC = 0;
    int StatD = 0;
    float StatE = 0, StatF = 0, StatG = 0;
    std::string DescriptionKey;
    int StatH = 0;
};

struct SuperWeaponInfo {
    std::string NameKey;
    int Price = 0;
    std::string DescriptionKey;
    int StatA = 0;
};

// Bumpers, equipment and armour share one record: a price and one value.
struct ValueItemInfo {
    std::string NameKey;
    int Price = 0;
    float Value = 0;
    std::string DescriptionKey;
    int StatA = 0;
};
using BumperInfo = ValueItemInfo;
using EquipmentInfo = ValueItemInfo;
using ArmorInfo = ValueItemInfo;

struct EngineInfo {
    std::string NameKey;
    int Price = 0;
    std::array<float, 5> Stats{};
    std::string DescriptionKey;
    int StatA = 0;
};

// One entry of a weighted list: drawn for the numbers From <= r < To of 0..99.
struct WeightedEntry {
    std::string Name;
    int From = 0;
    int To = 0;
};
using WeightedList = std::vector<WeightedEntry>;

// One checkpoint line of a mission information file.
struct CheckpointInfo {
    // Handed to the scripts by GetCheckPointInfo (B, C, D, then A); no
    // engine code reads them.
    float ParamA = 0;
    int ParamB = 0, ParamC = 0, ParamD = 0;
    WeightedList EnemyTypes;
    int BonusChance = 0; // percent
    WeightedList BonusTypes;
};

// One enemy source of a mission information file.
struct EnemySource {
    D3DXVECTOR3 Position{0, 0, 0};
    // The set the source belongs to: GetEnemyType and IsEnemySourceNear take
    // the sources whose flag equals their argument.
    bool Flag = false;
    float Value = 0; // read from the file and kept; nothing reads it
    WeightedList EnemyTypes;
};

struct ScoreRecord {
    std::string Name;
    int Minutes = 999;
    int Seconds = 0;
    int Hundredths = 0;
};

// A bonus the player holds.
struct BonusEntry {
    SmartPtr<CPGameObject> Object;
    int Value = 0;
};

// A racer of the players panel.
struct RacerRecord {
    int Lap = 1;
    std::vector<float> StartTimes = std::vector<float>(20, 0.0f);
    int Factor = -1;
};

// A car's place for the minimap, in world x and y.
struct AIPosition {
    float X = 0, Y = 0;
};

template <class Record>
using ItemTable = std::unordered_map<std::string, Record>;
template <class Record>
using ItemList = std::vector<std::pair<std::string, Record>>;

// Success, or why an operation failed, for C++ callers; scripts see none of it.
struct GameDataStatus {
    bool Ok = true;
    std::string Error;

    static GameDataStatus Failure(std::string error) { return {false, std::move(error)}; }
    explicit operator bool() const { return Ok; }
};

// A time in seconds as minutes, seconds and hundredths, each truncated toward
// zero; minutes only from 60 seconds on. Any float is accepted.
struct SplitTime {
    int Minutes = 0;
    int Seconds = 0;
    int Hundredths = 0;
};
SplitTime SplitRaceTime(float seconds);

// Draws from a weighted list with the engine's random generator (one number
// modulo 100); empty text when no entry's range holds it.
std::string DrawWeighted(const WeightedList& list);

// The contents of one save file.
struct SaveRecord {
    std::string ProfileName;
    std::string PlayerName;
    plat::SYSTEMTIME Date{};
    int NumRacesPassed = 0;
    int Points = 0;
};

// Checks and reads a whole save record; bytes after it are ignored. On failure
// the reason comes back ("profile name length 7000 beyond the 40-byte file")
// and record is untouched.
GameDataStatus ParseSaveRecord(const BYTE* data, std::size_t size, SaveRecord& record);
// Checks and reads the first field of a save record, the profile name, alone;
// on failure name is untouched.
GameDataStatus ParseSaveName(const BYTE* data, std::size_t size, std::string& name);

// The slot of a save file name: 0, 1 or 2 for "save0.sav" to "save2.sav" in
// any case, -1 for any other name.
int SaveSlotOfFileName(const std::string& fileName);

class CPGameData {
public:
    static constexpr int SCORE_TABLES = 6;
    static constexpr int SCORE_RECORDS = 7;
    static constexpr int SAVE_SLOTS = 3;

    CPGameData();
    virtual ~CPGameData();

    CPGameData(const CPGameData&) = delete;
    CPGameData& operator=(const CPGameData&) = delete;

    static CPGameData* GetInstance() { return s_instance; }

    using ScoreTableSet = std::array<std::array<ScoreRecord, SCORE_RECORDS>, SCORE_TABLES>;

    // Start-up: "Data\w_info.dat", the player's set-up, "Data\strings.txt",
    // "Data\shop.dat". A file that cannot be read leaves its table as it was
    // (told under KIRVALEST_TRACE=data, as is every table file below that
    // cannot be read); true when all four were read. Then the best-time
    // tables that the last session saved (LoadScores), which a first run does
    // not have.
    bool LoadTables();
    // The starting set-up from "DATA\player.dat" into EditedCar and ActiveCar;
    // without the file both become empty. True when the file was read.
    bool LoadPlayer();
    void SetCarInfo(const CarInfo& car);
    void CommitCarInfo();
    // The sum of the prices of what the set-up names; a name that its table
    // lacks costs nothing.
    float GetCarInfoPrice(const CarInfo& car) const;

    // Reads "Data\Levels\<name>" into Checkpoints and, with the level's source
    // points, EnemySources.
    void LoadMissionInfo(const std::string& name);
    // The four Coefficients: all 1.0 for the hard setting of a profile that
    // asks for it, otherwise "DATA\coeff.dat".
    void LoadDifficulty();

    // The text of a key; a key without text is entered with an empty one.
    const std::string& GetText(const std::string& key);

    // Per-race state back to its start values.
    void Clear();
    // A new profile name; another name than the current one drops the save
    // slot, the mission and the points.
    void SetProfileName(const std::string& name);
    // The current lap's start time: entry CurrentRound (1-based) of
    // RoundStartTimes, appended when the list is shorter.
    void SetRoundStartTime(float time);
    void SetCurrentRound(int round);

    // Best-time tables, numbered 1 to 6.
    bool InsertScore(int table, const ScoreRecord& record);
    // Offers the profile's best lap to a table: the shortest of the race's
    // first NumRounds laps that were started, each timed from its start to
    // the next lap's start, the current lap to RaceClock.
    bool CheckPlayerRecords(int table);
    // A table's records as (name, "mm:ss:hh"); a record without a name gives
    // two empty texts. Empty for a number outside 1 to 6.
    std::vector<std::pair<std::string, std::string>> GetRecords(int table) const;
    // All tables to "Data\scores.dat", scrambled. A file there that does not
    // open is not written over; one that is not whole is set aside first
    // ("scores.dat.bad", or the next free ".bad1", ".bad2"...). Nothing is
    // written while the file that LoadScores met did not open, whatever
    // stands there now. Fails when nothing was written.
    GameDataStatus SaveScores() const;
    // The tables back from "Data\scores.dat" when the file holds all six,
    // whole; otherwise they stay as they are. A file that is there but does
    // not open or parse is told on standard error; one that does not open is
    // then never written over by this object, and one that does not parse is
    // set aside.
    GameDataStatus LoadScores();

    // Save games in "DATA\Saves", files "save0.sav" to "save2.sav". A file
    // to be replaced that does not open is left as it is and the write
    // refused; one that is not a whole record is set aside first
    // ("save0.sav.bad"). Fails when nothing was written.
    GameDataStatus WriteSaveFile(const std::string& fileName) const;
    // Into the profile's slot, else the first free slot, else the oldest; the
    // slot becomes the profile's once it is written.
    GameDataStatus SaveGame();
    GameDataStatus LoadGame(const std::string& fileName);
    // Empties a slot's file.
    GameDataStatus DeleteSave(const std::string& fileName) const;
    // The profile names of the three slots: a slot's first field whenever it
    // reads; empty text otherwise (no file, an empty one, one whose name does
    // not read, or one that does not open, which SaveGame gives to nobody).
    std::array<std::string, SAVE_SLOTS> GetSaves() const;

    // The members, named as the level and the game scripts know them.
    float RaceClock = 0;
    int LevelTransportCount = 0;
    std::vector<BonusEntry> Bonuses;
    ScoreTableSet ScoreTables;
    ItemTable<WeaponInfo> Weapons;
    ItemList<WeaponInfo> WeaponList;
    ItemTable<MineInfo> Mines;
    ItemList<MineInfo> MineList;
    ItemTable<SuperWeaponInfo> SuperWeapons;
    ItemList<SuperWeaponInfo> SuperWeaponList;
    ItemTable<BumperInfo> Bumpers;
    ItemList<BumperInfo> BumperList;
    ItemTable<EquipmentInfo> Equipment;
    ItemList<EquipmentInfo> EquipmentList;
    ItemTable<ArmorInfo> Armors;
    ItemList<ArmorInfo> ArmorList;
    ItemTable<EngineInfo> Engines;
    ItemList<EngineInfo> EngineList;
    CarInfo EditedCar;
    CarInfo ActiveCar;
    float Money = 0;
    std::vector<CheckpointInfo> Checkpoints;
    std::unordered_map<std::string, std::vector<EnemySource>> EnemySources;
    std::unordered_map<std::string, std::string> Texts;
    int CurrentMission = 1;
    std::vector<CarInfo> ShopCars;
    std::array<float, 4> Coefficients{1.0f, 1.0f, 1.0f, 1.0f};
    int Kills = 0;
    bool Difficult = false;
    int SaveSlot = -1;
    int NumRacesPassed = 1;
    int CurrentRound = 1;
    std::vector<float> RoundStartTimes = std::vector<float>(20, 0.0f);
    int PanelFactor = -1;
    std::string PlayerName;
    std::string ProfileName;
    std::unordered_map<std::string, AIPosition> AIPositions;
    std::unordered_map<std::string, RacerRecord> PlayersPanel;
    int BonusCount = 0;
    int NumRounds = 1;
    int PlayerType = 0;
    float RoundTime = 0;
    int MaxAbilityCount = 0;
    int PlayerMana = 0;
    bool LevelStarted = false;
    int Points = 0;

private:
    // Answers the interface's text look-ups while the database exists.
    class TextLookup : public IPTextLookup {
    public:
        explicit TextLookup(CPGameData& data) : m_data(data) {}
        std::string GetText(const std::string& key) override { return m_data.GetText(key); }

    private:
        CPGameData& m_data;
    };

    void ReadWeapons();
    void ReadStrings();
    void ReadShop();
    // The record the profile would save now.
    SaveRecord CurrentSaveRecord() const;

    TextLookup m_textLookup{*this};
    // The score file did not open when LoadScores met it: it is left as it is.
    bool m_scoresLeftAsTheyAre = false;
    static inline CPGameData* s_instance = nullptr;
};

// Checks and reads the records of a score file (unscrambled) into tables: the
// six tables' seven records each, in order, each record naming its own table
// and holding a time a split can give (minutes from 0, seconds 0 to 59,
// hundredths 0 to 99), and nothing after them. On failure the reason comes
// back ("record 9: name length 5000 beyond the 840-byte file") and tables is
// untouched.
GameDataStatus ParseScoreTables(const BYTE* data, std::size_t size, CPGameData::ScoreTableSet& tables);

inline CPGameData* GetGameData() { return CPGameData::GetInstance(); }
