/*
 * Every reader first checks the bytes left before it touches the file, so a short file gives a
 * fault instead of a read past the end. On failure it writes `fault` through Fault and returns
 * false. The cursor then stays where the check failed, past any fields already read.
 */
#include "Level/LevelFileReads.h"

#include "Core/PFile.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace levelfile {

std::string Fault(const std::string& what, std::uint32_t offset, const std::string& problem)
{
    // For example, Fault("road", 120, "integer needs 4 bytes, 2 left") gives "road at offset 120:
    // integer needs 4 bytes, 2 left".
    return what + " at offset " + std::to_string(offset) + ": " + problem;
}

namespace {

// Consumes nothing. The offset in the fault is the cursor, which is where the missing field would
// have started.
bool Need(CPFile& file, std::uint32_t bytes, const char* field, const std::string& what, std::string& fault)
{
    if (file.GetRemaining() >= bytes) return true;
    fault = Fault(what, file.GetCursor(),
                  std::string(field) + " needs " + std::to_string(bytes) + " bytes, " +
                      std::to_string(file.GetRemaining()) + " left");
    return false;
}

} // namespace

bool ReadString(CPFile& file, std::string& text, const std::string& what, std::string& fault)
{
    if (!Need(file, 4, "string length", what, fault)) return false;
    // Taken before the prefix is read, so a bad length is reported at the prefix itself.
    const std::uint32_t offset = file.GetCursor();
    const std::int32_t length = file.ReadInt();
    // The sign is tested before the unsigned cast. Short-circuiting keeps a negative length from
    // turning into a huge unsigned one.
    if (length < 0 || std::uint32_t(length) > file.GetRemaining()) {
        fault =
            Fault(what, offset,
                  "string length " + std::to_string(length) +
                      (length < 0 ? " is negative"
                                  : " beyond the " + std::to_string(file.GetRemaining()) + " bytes left"));
        return false;
    }
    text.assign(std::size_t(length), '\0');
    file.Read(text.data(), std::uint32_t(length));
    // For example, a length of 8 whose bytes are "abc" then five zeros gives "abc". A length of 0
    // reads nothing and gives an empty string.
    text.resize(strnlen(text.data(), text.size()));
    return true;
}

bool ReadInt(CPFile& file, std::int32_t& value, const std::string& what, std::string& fault)
{
    if (!Need(file, 4, "integer", what, fault)) return false;
    value = file.ReadInt();
    return true;
}

bool ReadFloats(CPFile& file, float* values, int count, bool finite, const std::string& what,
                std::string& fault)
{
    if (!Need(file, std::uint32_t(count) * 4, "numbers", what, fault)) return false;
    for (int i = 0; i < count; ++i) {
        // Each float's own offset is kept, so the fault names the value that failed. The values
        // before it stay written, and the cursor is already past the bad one.
        const std::uint32_t offset = file.GetCursor();
        values[i] = file.ReadFloat();
        if (finite && !std::isfinite(values[i])) {
            fault = Fault(what, offset, "number is not finite");
            return false;
        }
    }
    return true;
}

bool ReadCount(CPFile& file, std::int32_t& count, std::uint32_t minRecordSize, const std::string& what,
               std::string& fault)
{
    const std::uint32_t offset = file.GetCursor();
    if (!ReadInt(file, count, what, fault)) return false;
    // The 4 bytes of the count are consumed either way. A negative count becomes 0 and is not a
    // fault.
    if (count <= 0) {
        count = 0;
        return true;
    }
    // The product is computed in 64 bits so a large count cannot wrap around and pass. The test
    // only bounds the smallest possible records; bigger records are checked by their own reads.
    if (std::uint64_t(count) * minRecordSize > file.GetRemaining()) {
        fault = Fault(what, offset,
                      "count " + std::to_string(count) + " of records of at least " +
                          std::to_string(minRecordSize) + " bytes beyond the " +
                          std::to_string(file.GetRemaining()) + " bytes left");
        return false;
    }
    return true;
}

bool Skip(CPFile& file, std::uint32_t count, const std::string& what, std::string& fault)
{
    if (!Need(file, count, "skipped bytes", what, fault)) return false;
    // The skipped bytes are read into a scratch buffer. The buffer is sized only after Need has
    // confirmed the file holds them.
    std::vector<char> unused(count);
    file.Read(unused.data(), count);
    return true;
}

} // namespace levelfile
