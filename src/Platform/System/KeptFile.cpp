#include "Platform/System/KeptFile.h"

#include "Platform/System/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

std::string KeptFilePath(std::string_view dataPath)
{
    if (auto native = ResolvePath(dataPath)) return *native;
    if (auto native = ResolveWritePath(dataPath)) return *native;
    return {};
}

KeptRead ReadKeptFile(std::string_view dataPath, std::string& bytes, std::string& why)
{
    bytes.clear();
    why.clear();
    const std::string native = KeptFilePath(dataPath);
    // A name that points nowhere inside the game folder names no file there.
    if (native.empty()) return KeptRead::Missing;
    // Not held up by a pipe in the file's place: only a plain file is read.
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (IsNotThere(error)) return KeptRead::Missing;
        why = std::strerror(error);
        return KeptRead::Unreadable;
    }
    struct stat st;
    const bool stated = fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        why = !stated ? std::strerror(errno) : S_ISDIR(st.st_mode) ? "it is a folder" : "it is no plain file";
        close(fd);
        return KeptRead::Unreadable;
    }
    // Read to the end, whatever the size said: a file still growing reads
    // whole either way.
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::strerror(errno);
            bytes.clear();
            close(fd);
            return KeptRead::Unreadable;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return KeptRead::Read;
}

} // namespace plat
