// Diagnostics on demand. KIRVALEST_TRACE names the kinds of failure to print
// ("effects,textures,device,files,script,data,log", or "all"); each failure of those
// kinds then prints one line to standard error: what it is about (a file,
// where there is one), what was refused and why. The switch is read once
// when the program starts; without it nothing is printed and a check costs
// one test of a bit. The game's own log sink (Core/Log.h) prints through "log".
//
//     if (plat::Tracing(plat::kTraceTextures))
//         plat::TraceLine(plat::kTraceTextures, path, "refused: " + why);
//
// It sits in the system layer so that the platform layer's failure points
// and those of every area above it report through the same switch.
#pragma once

#include <string_view>

namespace plat {

enum TraceCategory : unsigned {
    kTraceEffects = 1u << 0,
    kTraceTextures = 1u << 1,
    kTraceDevice = 1u << 2,
    kTraceFiles = 1u << 3,
    kTraceScript = 1u << 4,
    kTraceData = 1u << 5, // a number held to a bound; a needed file missing
    kTraceLog = 1u << 6,  // the game's own log messages
    kTraceAll = (1u << 7) - 1,
};

// The categories being traced.
extern unsigned g_traceCategories;

inline bool Tracing(TraceCategory category)
{
    return (g_traceCategories & category) != 0;
}

// The categories a switch text names: comma-separated names, case and spaces
// ignored; unknown names are skipped.
unsigned ParseTraceCategories(std::string_view text);

// Sets the categories from KIRVALEST_TRACE as it stands now. Done once when
// the program starts.
void ReadTraceSwitch();

// "kirvalest <category>: <subject>: <text>" to standard error, line breaks of
// the text turned into "; ". The subject may be empty.
void TraceLine(TraceCategory category, std::string_view subject, std::string_view text);

// TraceLine once per key for the life of the program (a capped count or a
// dropped command that would otherwise repeat every frame). Nothing is kept
// while the category is off.
void TraceLineOnce(TraceCategory category, std::string_view key, std::string_view subject,
                   std::string_view text);

// A file the game needs that it did not find or could not read, and what it
// uses in its place (a stand-in file, or what the game does without it), told
// under "data" once per file and stand-in:
//
//   kirvalest data: <file>: needed file not found; in its place: <stand-in>
//   kirvalest data: <file>: needed file not read (<why>); in its place: <stand-in>
//
// why is empty for a file that is nowhere to be found. Files that may be
// absent by design (a probe, a first run without settings) are not told.
void TraceMissingFile(std::string_view file, std::string_view why, std::string_view standIn);

// The words that mark a line of TraceMissingFile, for the runs that fail on
// one.
inline constexpr std::string_view kMissingFileMark = ": needed file not ";

} // namespace plat
