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

namespace {

// Keeps the plain file open at fd (the very file looked at, when one was),
// now blocking as usual; otherwise closes it and gives -1 with errno as
// OpenPlainFile gives it.
int KeepOnlyPlainFile(int fd, const struct stat* lookedAt = nullptr)
{
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (!S_ISREG(st.st_mode) ||
             (lookedAt && (st.st_dev != lookedAt->st_dev || st.st_ino != lookedAt->st_ino)))
        error = EINVAL;
    else if (const int flags = fcntl(fd, F_GETFL); flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        error = errno;
    if (error == 0) return fd;
    close(fd);
    errno = error;
    return -1;
}

} // namespace

int OpenPlainFile(const std::string& nativePath)
{
    // What stands at the path is looked at before anything opens it: opening
    // a device can act (a tape rewinds, a terminal hangs up), and a pipe
    // would hold the read up. Only a plain file is opened.
    struct stat before;
    if (stat(nativePath.c_str(), &before) != 0) return -1;
    if (!S_ISREG(before.st_mode)) {
        errno = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // Should something else take the name meanwhile, the open still does
    // not wait, and only the file looked at is kept open.
    const int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    return KeepOnlyPlainFile(fd, &before);
}

int OpenPlainFileToWrite(const std::string& nativePath, int flags)
{
    const int access = (flags & (O_ACCMODE | O_APPEND)) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // A name that comes and goes while it is looked at is looked at again,
    // a few times.
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        struct stat st;
        if (lstat(nativePath.c_str(), &st) != 0) {
            if (errno != ENOENT || (flags & O_CREAT) == 0) return -1;
            // Nothing stands there: a new file, and only a new one.
            fd = open(nativePath.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
            if (fd < 0 && (errno != EEXIST || (flags & O_EXCL) != 0)) return -1;
            continue;
        }
        if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
            errno = EEXIST;
            return -1;
        }
        // What stands there, or what a link leads to, is looked at before
        // anything opens it: only a plain file is.
        if (S_ISLNK(st.st_mode) && stat(nativePath.c_str(), &st) != 0) return -1;
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return -1;
        }
        fd = open(nativePath.c_str(), access);
        if (fd < 0 && (errno != ENOENT || (flags & O_CREAT) == 0)) return -1;
    }
    if (fd < 0) return -1;
    fd = KeepOnlyPlainFile(fd);
    if (fd >= 0 && (flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::string PlainFileError(int error)
{
    if (error == EISDIR) return "it is a folder";
    if (error == EINVAL) return "it is no plain file";
    return std::strerror(error);
}

KeptRead ReadPlainFile(const std::string& nativePath, std::string& bytes, std::string& why)
{
    bytes.clear();
    why.clear();
    const int fd = OpenPlainFile(nativePath);
    if (fd < 0) {
        const int error = errno;
        if (IsNotThere(error)) return KeptRead::Missing;
        why = PlainFileError(error);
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

KeptRead ReadKeptFile(std::string_view dataPath, std::string& bytes, std::string& why)
{
    bytes.clear();
    why.clear();
    const std::string native = KeptFilePath(dataPath);
    // A name that points nowhere inside the game folder names no file there.
    if (native.empty()) return KeptRead::Missing;
    return ReadPlainFile(native, bytes, why);
}

} // namespace plat
