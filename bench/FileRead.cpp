// Reading the game's files through CPFile out of a pack archive, against
// reading the same bytes from loose files with plain read calls. About 2,000
// files of mixed sizes, 60 MB in all, are generated into a temporary folder
// at start; the ratio of the two times is printed at the end.

#include "Core/PFile.h"
#include "Core/PackArchive.h"
#include "Platform/System/FileSystem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFileCount = 2000;
constexpr std::size_t kTotalBytes = 60u << 20;

struct Corpus {
    fs::path root;
    fs::path looseFolder;   // holds Data/... as loose files
    fs::path archiveFolder; // holds Data/game1.dat only
    std::vector<std::string> dataPaths;   // "Data\Dir07\File0123.bin"
    std::vector<std::string> nativePaths; // absolute paths of the loose copies
};

Corpus* g_corpus = nullptr;

bool WriteNative(const fs::path& path, const std::vector<BYTE>& bytes)
{
    fs::create_directories(path.parent_path());
    return plat::WriteFileAtomically(path.string(), bytes.data(), bytes.size());
}

bool MakeCorpus(Corpus& c)
{
    char pattern[] = "/tmp/kvbench-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    c.root = pattern;
    c.looseFolder = c.root / "loose";
    c.archiveFolder = c.root / "archive";

    // Sizes spread evenly over the logarithm from 256 bytes to 256 KB, then
    // scaled to the total.
    std::mt19937 rng(2005);
    std::uniform_real_distribution<double> logSize(std::log(256.0), std::log(256.0 * 1024));
    std::vector<double> raw(kFileCount);
    double sum = 0;
    for (double& s : raw)
        sum += (s = std::exp(logSize(rng)));

    SPPackSource root;
    root.name = "Data";
    root.folder = true;
    std::map<int, std::size_t> folderIndex;
    for (int i = 0; i < kFileCount; ++i) {
        int folder = i % 24;
        char folderName[16], fileName[32];
        std::snprintf(folderName, sizeof folderName, "Dir%02d", folder);
        std::snprintf(fileName, sizeof fileName, "File%04d.bin", i);
        std::vector<BYTE> bytes(static_cast<std::size_t>(raw[i] / sum * kTotalBytes));
        for (BYTE& b : bytes)
            b = static_cast<BYTE>(rng());
        fs::path native = c.looseFolder / "Data" / folderName / fileName;
        if (!WriteNative(native, bytes))
            return false;
        c.nativePaths.push_back(native.string());
        c.dataPaths.push_back(std::string("Data\\") + folderName + "\\" + fileName);

        if (!folderIndex.count(folder)) {
            folderIndex[folder] = root.children.size();
            SPPackSource f;
            f.name = folderName;
            f.folder = true;
            root.children.push_back(std::move(f));
        }
        SPPackSource file;
        file.name = fileName;
        file.data = std::move(bytes);
        root.children[folderIndex[folder]].children.push_back(std::move(file));
    }
    std::vector<BYTE> archive;
    if (!BuildPackArchive(root, archive))
        return false;
    return WriteNative(c.archiveFolder / "Data" / "game1.dat", archive);
}

void ArchiveRead(benchmark::State& state)
{
    fs::path previous = fs::current_path();
    fs::current_path(g_corpus->archiveFolder);
    if (FAILED(MountPacks()) || GetPackArchives().size() != 1) {
        state.SkipWithError("the archive did not mount");
        fs::current_path(previous);
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& path : g_corpus->dataPaths) {
            CPFile file(path, false);
            if (FAILED(file.Load())) {
                state.SkipWithError("a file did not load");
                break;
            }
            bytes += file.GetSize();
            benchmark::DoNotOptimize(file.GetData());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    UnmountPacks();
    fs::current_path(previous);
}

void PlainRead(benchmark::State& state)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& path : g_corpus->nativePaths) {
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            if (fd < 0 || fstat(fd, &st) != 0) {
                state.SkipWithError("a file did not open");
                break;
            }
            std::vector<BYTE> data(static_cast<std::size_t>(st.st_size));
            std::size_t got = 0;
            while (got < data.size()) {
                ssize_t n = read(fd, data.data() + got, data.size() - got);
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            close(fd);
            bytes += got;
            benchmark::DoNotOptimize(data.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Keeps the time per iteration of each run for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.iterations > 0)
                seconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    Corpus corpus;
    if (!MakeCorpus(corpus)) {
        std::fprintf(stderr, "cannot generate the files to read\n");
        std::error_code ec;
        fs::remove_all(corpus.root, ec);
        return 1;
    }
    g_corpus = &corpus;
    // The file layer does not trust a folder listing taken within two
    // seconds of the folder's last change; the game's data folder is old by
    // the time it is read, so the freshly made one is left to age first.
    sleep(3);
    benchmark::RegisterBenchmark("ArchiveRead", ArchiveRead)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("PlainRead", PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto archive = reporter.seconds.find("ArchiveRead/real_time");
    auto plain = reporter.seconds.find("PlainRead/real_time");
    if (archive != reporter.seconds.end() && plain != reporter.seconds.end() && plain->second > 0)
        std::printf("archive / plain read time: %.2f (%d files, %zu MB)\n", archive->second / plain->second,
                    kFileCount, kTotalBytes >> 20);
    std::error_code ec;
    fs::remove_all(corpus.root, ec);
    return 0;
}
