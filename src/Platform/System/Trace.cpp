/*
 * Keeps the category mask read from KIRVALEST_TRACE and writes one-line reports to standard error.
 * A namespace-scope initialiser calls ReadTraceSwitch before main, so Tracing is only a mask test.
 * TraceLineOnce adds a mutex-guarded set of keys so a repeated report prints once, and
 * TraceMissingFile builds its text and a normalised key and goes through TraceLineOnce.
 */
#include "Platform/System/Trace.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace plat {

unsigned g_traceCategories = 0;

namespace {

struct TraceName {
    const char* name;
    unsigned categories;
};

// "all" comes last, so CategoryName finds a single category's own name first.
const TraceName kNames[] = {
    {"effects", kTraceEffects}, {"textures", kTraceTextures}, {"device", kTraceDevice},
    {"files", kTraceFiles},     {"script", kTraceScript},     {"data", kTraceData},
    {"log", kTraceLog},         {"all", kTraceAll},
};

const char* CategoryName(TraceCategory category)
{
    // Only an exact match names a category; any other combined mask prints as "trace".
    for (const TraceName& n : kNames)
        if (n.categories == category) return n.name;
    return "trace";
}

// Reads the switch before main runs.
const bool s_switchRead = (ReadTraceSwitch(), true);

} // namespace

unsigned ParseTraceCategories(std::string_view text)
{
    unsigned categories = 0;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string name;
        // Example: " Textures , LOG,bogus" gives the textures and log bits; "bogus" and empty
        // pieces between commas match nothing.
        for (char c : text.substr(0, comma))
            if (!std::isspace(static_cast<unsigned char>(c)))
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const TraceName& n : kNames)
            if (name == n.name) categories |= n.categories;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return categories;
}

void ReadTraceSwitch()
{
    const char* text = std::getenv("KIRVALEST_TRACE");
    // An unset variable clears the mask rather than keeping an earlier one.
    g_traceCategories = text ? ParseTraceCategories(text) : 0;
}

void TraceLine(TraceCategory category, std::string_view subject, std::string_view text)
{
    std::string line = "kirvalest ";
    line += CategoryName(category);
    line += ": ";
    if (!subject.empty()) {
        line += subject;
        line += ": ";
    }
    // One line per failure, however many lines the reason has.
    bool pendingBreak = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            // A run of breaks becomes one "; " and a trailing break adds nothing: "a\r\nb\n" gives
            // "a; b".
            pendingBreak = true;
            continue;
        }
        if (pendingBreak) line += "; ";
        pendingBreak = false;
        line += c;
    }
    line += '\n';
    // The whole line goes in one write, so stdio's per-stream lock keeps another thread's line out
    // of it.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void TraceLineOnce(TraceCategory category, std::string_view key, std::string_view subject,
                   std::string_view text)
{
    if (!Tracing(category)) return;
    static std::mutex s_mutex;
    static std::set<std::string, std::less<>> s_said;
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        std::string fullKey = CategoryName(category);
        // The category prefix keeps equal keys of different categories apart.
        fullKey += '\n';
        fullKey += key;
        if (!s_said.insert(std::move(fullKey)).second) return;
    }
    TraceLine(category, subject, text);
}

void TraceMissingFile(std::string_view file, std::string_view why, std::string_view standIn)
{
    if (!Tracing(kTraceData)) return;
    // Dropping the leading ": " leaves "needed file not "; TraceLine puts ": " back after the
    // file, so the printed line holds the whole mark.
    std::string text(kMissingFileMark.substr(2));
    if (why.empty()) {
        text += "found";
    } else {
        text += "read (";
        text += why;
        text += ')';
    }
    text += "; in its place: ";
    text += standIn;
    // One line per file, however its name is spelt.
    std::string key = "needed file\n";
    for (char c : file)
        key += c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    key += '\n';
    key += standIn;
    TraceLineOnce(kTraceData, key, file, text);
}

} // namespace plat
