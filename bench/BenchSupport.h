// Shared by the benchmark programs: a reporter that keeps the time per run
// of each benchmark so that main can print the ratios the benchmarks exist
// for, and the bundled demo's data folder.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kvbench {

// Keeps the time per iteration of each benchmark, by name ("BM_X" or
// "BM_X/arg"); with repetitions, the median.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !m_medians.count(name))
                m_times[name] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_medians.insert(name);
                m_times[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of one benchmark over another's, or 0 when either is missing.
    double Ratio(const std::string& numerator, const std::string& denominator) const
    {
        auto n = m_times.find(numerator), d = m_times.find(denominator);
        if (n == m_times.end() || d == m_times.end() || d->second <= 0) return 0.0;
        return n->second / d->second;
    }

private:
    std::map<std::string, double> m_times;
    std::set<std::string> m_medians;
};

// The bundled demo's "Data" folder, where the build says the demo is
// (KV_DEMO_DIR, given by bench/CMakeLists.txt), so that a build folder
// anywhere runs the benchmarks that copy the demo's files.
inline std::filesystem::path DemoDataDir()
{
    return std::filesystem::path(KV_DEMO_DIR) / "Data";
}

} // namespace kvbench
