/*
 * Reads a schedule file into a list of entries: a count line, then fifteen lines per entry in a
 * fixed order, each line's first value taken as a float, integer or name. Skyscape later draws
 * among these entries to decide which cloud set is shown and whether the sky is overcast.
 */
#include "VuzeridEvu/CloudSchedule.h"

#include "VuzeridEvu/SkyFileReader.h"

// Joins with backslashes, so "storm" becomes "Data\Clouds\storm"; Skyscape opens the sky file
// itself through this path too.
std::string CloudFilePath(const std::string& name) { return "Data" + std::string("\\Clouds\\") + name; }

void CloudSchedule::Load(const std::string& name)
{
    // Clearing first makes a second Load replace the entries rather than append to them.
    entries.clear();
    SkyFileReader file(CloudFilePath(name));
    // An unreadable file yields a count of 0 here, so the loop adds nothing.
    const std::size_t count = file.NextCount();
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        CloudScheduleEntry entry;
        file.NextLine(), entry.fadeDuration = file.Float();
        file.NextLine(), entry.meanDuration = file.Float();
        file.NextLine(), entry.durationJitter = file.Float();
        file.NextLine(), entry.cloudSetName = file.Name();
        file.NextLine(), entry.reserved1 = file.Int();
        file.NextLine(), entry.reserved2 = file.Int();
        file.NextLine(), entry.reserved3 = file.Float();
        file.NextLine(), entry.reserved4 = file.Float();
        file.NextLine(), entry.reserved5 = file.Int();
        file.NextLine(), entry.reserved6 = file.Float();
        file.NextLine(), entry.reserved7 = file.Int();
        file.NextLine(), entry.reserved8 = file.Int();
        file.NextLine(), entry.overcast = file.Int();
        file.NextLine(), entry.probability = file.Float();
        file.NextLine(), entry.reserved9 = file.Int();
        entries.push_back(entry);
    }
}
