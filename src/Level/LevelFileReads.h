// Checked reads of the level file's fields. Each gives false, with a fault
// naming the record, the offset and the reason, instead of reading what the
// bytes left cannot hold; nothing is allocated for a length or count that
// the file cannot back.
#pragma once

#include <cstdint>
#include <string>

class CPFile;

namespace levelfile {

// "<what> at offset <offset>: <problem>".
std::string Fault(const std::string& what, std::uint32_t offset, const std::string& problem);

// A length-prefixed string; the text ends at the first zero byte.
bool ReadString(CPFile& file, std::string& text, const std::string& what, std::string& fault);
bool ReadInt(CPFile& file, std::int32_t& value, const std::string& what, std::string& fault);
// count floats; with finite set, an infinity or a NaN is a fault.
bool ReadFloats(CPFile& file, float* values, int count, bool finite, const std::string& what,
                std::string& fault);
// A record count: 0 or less means none and reads as 0; a count of records of
// at least minRecordSize bytes each that the bytes left cannot hold is a
// fault.
bool ReadCount(CPFile& file, std::int32_t& count, std::uint32_t minRecordSize, const std::string& what,
               std::string& fault);
// Steps over bytes that are not used.
bool Skip(CPFile& file, std::uint32_t count, const std::string& what, std::string& fault);

} // namespace levelfile
