// The process's memory use, for bounds that are measured rather than
// counted.
#pragma once

#include <cstdint>

namespace plat {

// Bytes the process's heap holds in allocations now (the sanitizer's count
// in a sanitizer build); false where the allocator cannot tell.
bool HeapBytesInUse(std::uint64_t& bytes);

// The process's resident memory in bytes, 0 where it cannot be read.
std::uint64_t ResidentBytes();

} // namespace plat
