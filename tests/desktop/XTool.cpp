// What the desktop run needs of the X server beyond xdotool.
//
//   kv_xtool close <window id>
//       asks the window to close, as a window manager's close button does:
//       a WM_DELETE_WINDOW message from the window's protocols.
//   kv_xtool wait-wm <seconds>
//       waits until a window manager manages the screen; status 1 at the
//       time limit.
//   kv_xtool watch <screen file> <seconds> <copy> [<x> <y> <width> <height>]
//       watches the screen file an X server with no screen keeps
//       (Xvfb -fbdir, an XWD image of depth 24 in 32-bit pixels) until more
//       than 1000 pixels are neither black nor as they were when the watch
//       began, and copies that picture. A frame that shows for a few
//       milliseconds is caught. Pixels inside the rectangle given are not
//       looked at (a window going away under the pointer). Status 1 at the
//       time limit. "<copy>.ready" is written once the screen as it was is
//       taken: what is drawn after that is seen.
#include "XSession.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int Close(const char* id)
{
    kvx::XSession x;
    if (!x.Open()) {
        std::fprintf(stderr, "kv_xtool: no display\n");
        return 1;
    }
    return x.Close(std::strtoul(id, nullptr, 0)) ? 0 : 1;
}

int WaitForWindowManager(double seconds)
{
    kvx::XSession x;
    if (!x.Open()) {
        std::fprintf(stderr, "kv_xtool: no display\n");
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!x.HasWindowManager()) {
        if (std::chrono::steady_clock::now() >= deadline) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// Big-endian 32-bit field n of the XWD header.
std::uint32_t Field(const unsigned char* base, int n)
{
    std::uint32_t value;
    std::memcpy(&value, base + 4 * n, 4);
    return ntohl(value);
}

struct Rect {
    long x = 0, y = 0, w = 0, h = 0;
    bool Holds(long px, long py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

int Watch(const char* path, double seconds, const char* copy, Rect ignored)
{
    const int fd = ::open(path, O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < 100) {
        std::fprintf(stderr, "kv_xtool: cannot read %s\n", path);
        return 2;
    }
    const std::size_t size = std::size_t(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return 2;
    const auto* bytes = static_cast<const unsigned char*>(map);
    const std::uint32_t headerSize = Field(bytes, 0), width = Field(bytes, 4), height = Field(bytes, 5);
    const std::uint32_t bitsPerPixel = Field(bytes, 11), lineBytes = Field(bytes, 12), colours = Field(bytes, 19);
    const std::size_t pixels = std::size_t(headerSize) + std::size_t(colours) * 12;
    if (bitsPerPixel != 32 || pixels + std::size_t(lineBytes) * height > size) {
        std::fprintf(stderr, "kv_xtool: %s is not a 32-bit screen\n", path);
        return 2;
    }
    const std::size_t area = std::size_t(lineBytes) * height;
    const std::vector<unsigned char> before(bytes + pixels, bytes + pixels + area);
    if (!std::ofstream(std::string(copy) + ".ready")) {
        std::fprintf(stderr, "kv_xtool: cannot write %s.ready\n", copy);
        return 2;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int lit = 0;
        for (std::uint32_t y = 0; y < height && lit <= 1000; ++y) {
            const std::size_t offset = std::size_t(lineBytes) * y;
            const unsigned char* row = bytes + pixels + offset;
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint32_t p, q;
                std::memcpy(&p, row + 4 * x, 4);
                std::memcpy(&q, before.data() + offset + 4 * x, 4);
                if ((p & 0xFFFFFF) != 0 && (p & 0xFFFFFF) != (q & 0xFFFFFF) && !ignored.Holds(x, y)) ++lit;
            }
        }
        if (lit > 1000) {
            std::ofstream out(copy, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
            return out ? 0 : 2;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) return Close(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "wait-wm") == 0) return WaitForWindowManager(std::atof(argv[2]));
    if ((argc == 5 || argc == 9) && std::strcmp(argv[1], "watch") == 0) {
        Rect ignored;
        if (argc == 9)
            ignored = {std::atol(argv[5]), std::atol(argv[6]), std::atol(argv[7]), std::atol(argv[8])};
        return Watch(argv[2], std::atof(argv[3]), argv[4], ignored);
    }
    std::fprintf(stderr, "usage: kv_xtool close <window id> | wait-wm <seconds>\n"
                         "     | watch <screen file> <seconds> <copy> [<x> <y> <w> <h>]\n");
    return 2;
}
