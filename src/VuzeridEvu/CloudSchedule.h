// The cloud schedule: the entries between which the sky switches, each naming
// the cloud set that is in force while it lasts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CloudScheduleEntry {
    float fadeDuration = 0;
    float meanDuration = 0;
    float durationJitter = 0;
    std::string cloudSetName;
    // Carried with the entry in the file's types; nothing reads them.
    std::int32_t reserved1 = 0;
    std::int32_t reserved2 = 0;
    float reserved3 = 0;
    float reserved4 = 0;
    std::int32_t reserved5 = 0;
    float reserved6 = 0;
    std::int32_t reserved7 = 0;
    std::int32_t reserved8 = 0;
    std::int32_t overcast = 0;
    float probability = 0;
    std::int32_t reserved9 = 0;
};

class CloudSchedule {
public:
    // Reads "Data\Clouds\<name>"; a file that cannot be read leaves no entries.
    void Load(const std::string& name);

    std::vector<CloudScheduleEntry> entries;
};

// "Data\Clouds\<name>", where every cloud file lives.
std::string CloudFilePath(const std::string& name);
