// The game database against bare code doing the same work:
// - LoadTables over a generated "strings.txt" of 20,000 lines and "w_info.dat"
//   of 2,000 lines, against the text reader and tokenizer storing the same
//   fields into vectors;
// - 100,000 GetText look-ups of present keys, against unordered_map::find;
// - InsertScore into a full table, against sorting seven records and
//   inserting by hand.
// SaveGame is timed alone: it is the flush to disk.

#include "Core/PFile.h"
#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Level/PGameData.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// strings.txt lines written and parsed.
constexpr int kStrings = 20000;
// w_info.dat lines.
constexpr int kWeapons = 2000;
// GetText calls per benchmark iteration.
constexpr int kLookups = 100000;

// The same key is used to write strings.txt and to build the look-up list, so every look-up hits.
std::string Key(int i) { return "caption_key_" + std::to_string(i); }

// Makes a temporary folder with Data/strings.txt and Data/w_info.dat, both with CRLF line ends. A
// strings line reads like "caption_key_0~Text number 0 for the screen", and each weapon line has
// 13 ';'-separated fields. Returns false if the folder cannot be made or either stream has failed.
bool MakeGameFolder(fs::path& root)
{
    char pattern[] = "/tmp/kvbench-gamedata-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    root = pattern;
    fs::create_directories(root / "Data");
    std::ofstream strings(root / "Data/strings.txt", std::ios::binary);
    for (int i = 0; i < kStrings; ++i)
        strings << Key(i) << "~Text number " << i << " for the screen\r\n";
    std::ofstream weapons(root / "Data/w_info.dat", std::ios::binary);
    for (int i = 0; i < kWeapons; ++i)
        weapons << "weapon" << i << ";w_weapon" << i << ";" << 100 + i << ";1;10.5;0;1;0.25;400;8;0;w_weapon" << i
                << "_desc;0\r\n";
    return strings.good() && weapons.good();
}

void BM_LoadTables(benchmark::State& state)
{
    for (auto _ : state) {
        // A new CPGameData each iteration, so every load starts empty; files come from the current
        // folder that main sets.
        CPGameData data;
        data.LoadTables();
        benchmark::DoNotOptimize(data.Texts.size());
    }
}

// The same files through the same reader and tokenizer, every field kept as
// text in a vector.
void BM_BareParse(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::vector<std::string>> tables[2];
        // w_info.dat is split on ';' and strings.txt on '~', matching how MakeGameFolder wrote
        // them.
        const std::pair<const char*, const char*> files[] = {{"Data\\w_info.dat", ";"}, {"Data\\strings.txt", "~"}};
        for (int f = 0; f < 2; ++f) {
            CPFile file(files[f].first, false);
            if (file.Load() < 0)
                state.SkipWithError("no data");
            // The reader takes the size as a 32-bit length.
            CPTextReader reader(file.GetData(), static_cast<std::int32_t>(file.GetSize()));
            std::string line, field;
            while (reader.ReadLine(line)) {
                CPTokenizer tokenizer(line, files[f].second, true);
                std::vector<std::string> fields;
                while (tokenizer.NextToken(field))
                    fields.push_back(field);
                tables[f].push_back(std::move(fields));
            }
        }
        // Using the result keeps the parse from being dropped as dead code.
        benchmark::DoNotOptimize(tables[1].size());
    }
}

// Keys in a scattered order: i = 1, 2, 3 give keys 7919, 15838 and 3757. The pattern repeats every
// 20,000, so each of the 20,000 keys is looked up 5 times. The largest product, 99999 * 7919,
// still fits in an int.
std::vector<std::string> LookupKeys()
{
    std::vector<std::string> keys;
    for (int i = 0; i < kLookups; ++i)
        keys.push_back(Key((i * 7919) % kStrings));
    return keys;
}

void BM_GetText(benchmark::State& state)
{
    CPGameData data;
    // Loading happens outside the timed loop, so only the look-ups are measured.
    data.LoadTables();
    const std::vector<std::string> keys = LookupKeys();
    for (auto _ : state) {
        std::size_t total = 0;
        for (const std::string& key : keys)
            total += data.GetText(key).size();
        benchmark::DoNotOptimize(total);
    }
}

void BM_MapFind(benchmark::State& state)
{
    std::unordered_map<std::string, std::string> texts;
    for (int i = 0; i < kStrings; ++i)
        texts[Key(i)] = "Text number " + std::to_string(i) + " for the screen";
    const std::vector<std::string> keys = LookupKeys();
    for (auto _ : state) {
        std::size_t total = 0;
        for (const std::string& key : keys)
            total += texts.find(key)->second.size();
        benchmark::DoNotOptimize(total);
    }
}

// Seven unsorted records with minutes 5, 2, 7, 1, 6, 3, 4; all other time fields are zero.
std::array<ScoreRecord, 7> FullTable()
{
    std::array<ScoreRecord, 7> table;
    const int minutes[] = {5, 2, 7, 1, 6, 3, 4};
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = {"player" + std::to_string(i), minutes[i], 0, 0};
    return table;
}

void BM_InsertScore(benchmark::State& state)
{
    CPGameData data;
    const std::array<ScoreRecord, 7> full = FullTable();
    const ScoreRecord record{"newcomer", 3, 30, 0};
    for (auto _ : state) {
        // The table is refilled each iteration, so every insert meets the same full, unsorted
        // table.
        data.ScoreTables[0] = full;
        benchmark::DoNotOptimize(data.InsertScore(1, record));
    }
}

// Sorted, the minutes read 1 to 7. The newcomer at 3:30 is not less than 1:00, 2:00 or 3:00, so
// `at` ends at 3. The 7-minute record is shifted out, giving 1, 2, 3, 3:30, 4, 5, 6.
void BM_SortAndInsert(benchmark::State& state)
{
    std::array<ScoreRecord, 7> table;
    const std::array<ScoreRecord, 7> full = FullTable();
    const ScoreRecord record{"newcomer", 3, 30, 0};
    auto less = [](const ScoreRecord& a, const ScoreRecord& b) {
        if (a.Minutes != b.Minutes) return a.Minutes < b.Minutes;
        if (a.Seconds != b.Seconds) return a.Seconds < b.Seconds;
        return a.Hundredths < b.Hundredths;
    };
    for (auto _ : state) {
        table = full;
        std::sort(table.begin(), table.end(), less);
        std::size_t at = 0;
        // A strict less-than places a new time after any equal time already in the table.
        while (at < table.size() && !less(record, table[at]))
            ++at;
        if (at < table.size()) {
            for (std::size_t i = table.size() - 1; i > at; --i)
                table[i] = std::move(table[i - 1]);
            table[at] = record;
        }
        benchmark::DoNotOptimize(table[0].Minutes);
    }
}

void BM_SaveGame(benchmark::State& state)
{
    CPGameData data;
    data.ProfileName = "profile";
    data.PlayerName = "jeep";
    // Timed alone; it is not part of any ratio that main prints.
    for (auto _ : state)
        if (!data.SaveGame())
            state.SkipWithError("save failed");
}

BENCHMARK(BM_LoadTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertScore);
BENCHMARK(BM_SortAndInsert);
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    fs::path root;
    // The folder is made after Initialize, so it is only created once the flags have been parsed.
    if (!MakeGameFolder(root)) {
        std::fprintf(stderr, "cannot make the game folder\n");
        return 1;
    }
    const fs::path previous = fs::current_path();
    // Benchmarks open the relative Data paths, so the current folder must be the generated one
    // while they run. It is restored and the folder deleted afterwards.
    fs::current_path(root);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::pair<const char*, const char*> ratios[] = {
        {"BM_LoadTables", "BM_BareParse"}, {"BM_GetText", "BM_MapFind"}, {"BM_InsertScore", "BM_SortAndInsert"}};
    for (const auto& [ours, bare] : ratios)
        if (double ratio = reporter.Ratio(ours, bare))
            std::printf("%s / %s: %.2f\n", ours, bare, ratio);
    fs::current_path(previous);
    fs::remove_all(root);
    benchmark::Shutdown();
    return 0;
}
