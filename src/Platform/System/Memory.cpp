#include "Platform/System/Memory.h"

#include <cstddef>
#include <fstream>
#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes its allocator hands out (its
// header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace plat {

bool HeapBytesInUse(std::uint64_t& bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    bytes = __sanitizer_get_current_allocated_bytes();
    return true;
#elif defined(__GLIBC__)
    const struct mallinfo2 info = ::mallinfo2();
    bytes = std::uint64_t(info.uordblks) + std::uint64_t(info.hblkhd);
    return true;
#else
    bytes = 0;
    return false;
#endif
}

std::uint64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    return resident * std::uint64_t(page > 0 ? page : 4096);
}

} // namespace plat
