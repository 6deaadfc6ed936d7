#include "Platform/System/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace plat {

namespace {

// Descriptors of the events this process created. They stay open until the
// process ends, which is what keeps the locks.
std::map<std::string, int>& HeldEvents()
{
    static std::map<std::string, int> held;
    return held;
}

enum class LockResult { Locked, Busy, CannotOpen };

LockResult LockFile(const std::string& path, int* fdOut)
{
    // O_NOFOLLOW: in a shared temporary folder the name could be a planted
    // link to some other file.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return LockResult::CannotOpen;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? LockResult::Busy : LockResult::CannotOpen;
    }
    *fdOut = fd;
    return LockResult::Locked;
}

} // namespace

std::string NamedEventLockPath(const std::string& folder, const std::string& name, bool perUser)
{
    // Event names may hold characters a file name cannot ("Local\...").
    std::string file;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                           c == '_' || c == '-' || c == '.';
        file += plain ? c : '_';
    }
    // The temporary folder is shared by every user, while the event is
    // visible to one user's session only.
    if (perUser) file += "-" + std::to_string(::getuid());
    file += ".lock";
    return (std::filesystem::path(folder) / file).string();
}

NamedEventResult CreateNamedEvent(const std::string& name)
{
    if (name.empty()) return NamedEventResult::Failed;
    auto& held = HeldEvents();
    if (held.count(name)) return NamedEventResult::AlreadyExists;

    std::vector<std::string> candidates;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') candidates.push_back(NamedEventLockPath(runtime, name, false));
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    candidates.push_back(NamedEventLockPath(temp.string(), name, true));

    for (const std::string& path : candidates) {
        int fd = -1;
        switch (LockFile(path, &fd)) {
        case LockResult::Locked:
            held[name] = fd;
            return NamedEventResult::Created;
        case LockResult::Busy:
            return NamedEventResult::AlreadyExists;
        case LockResult::CannotOpen:
            break; // a stale runtime folder: try the next place
        }
    }
    return NamedEventResult::Failed;
}

} // namespace plat
