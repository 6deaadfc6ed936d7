#include "Platform/System/FileSystem.h"

#include "Platform/System/KeptFile.h"
#include "Platform/System/Trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace plat {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

std::string JoinNative(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

// stat() names the working directory ".", the cache names it "".
const char* StatName(const std::string& nativeFolder)
{
    return nativeFolder.empty() ? "." : nativeFolder.c_str();
}

struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    timespec scanned{};
    // Every entry, in case-insensitive order (ties in byte order).
    std::vector<DirectoryEntry> entries;
    // Lower-cased name -> indices into entries, in byte order of the names.
    std::unordered_map<std::string, std::vector<std::size_t>> byLowerName;
};

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Folder times are stamped from a coarse clock, and some file systems keep
// them in whole seconds or worse: a listing scanned shortly after the last
// change may have missed an entry made in the same tick. Such a listing is
// not trusted; it is scanned again on the next use.
constexpr time_t kTrustAfterSeconds = 2;

bool ListingIsCurrent(const Listing& listing, const struct stat& st)
{
    if (listing.device != st.st_dev || listing.inode != st.st_ino)
        return false;
    if (!SameTime(listing.modified, st.st_mtim) || !SameTime(listing.changed, st.st_ctim))
        return false;
    time_t newest = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
    return listing.scanned.tv_sec > newest + kTrustAfterSeconds;
}

class DirCloser {
public:
    explicit DirCloser(DIR* dir) : m_dir(dir) {}
    ~DirCloser()
    {
        if (m_dir)
            closedir(m_dir);
    }
    DirCloser(const DirCloser&) = delete;
    DirCloser& operator=(const DirCloser&) = delete;

private:
    DIR* m_dir;
};

bool ScanFolder(const std::string& nativeFolder, const struct stat& st, Listing& out)
{
    clock_gettime(CLOCK_REALTIME, &out.scanned);
    DIR* dir = opendir(StatName(nativeFolder));
    if (!dir)
        return false;
    DirCloser closer(dir);
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.modified = st.st_mtim;
    out.changed = st.st_ctim;
    out.entries.clear();
    out.byLowerName.clear();
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat target;
            isDir = stat(JoinNative(nativeFolder, name).c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        }
        out.entries.push_back(DirectoryEntry{std::move(name), isDir});
    }
    std::sort(out.entries.begin(), out.entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        std::string la = LowerAscii(a.name), lb = LowerAscii(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });
    for (std::size_t i = 0; i < out.entries.size(); ++i)
        out.byLowerName[LowerAscii(out.entries[i].name)].push_back(i);
    return true;
}

std::mutex g_cacheMutex;
std::unordered_map<std::string, Listing> g_cache;

// How a folder stands: not there (or not a folder), there and listed, or
// there but its listing cannot be read (a folder that may be searched and
// not read).
enum class FolderState { Missing, Listed, Unlisted };

// The current listing of a folder, scanned if the cached one is missing or
// stale; null unless the folder is listed. Called with g_cacheMutex held.
const Listing* GetListing(const std::string& nativeFolder, FolderState* state = nullptr)
{
    if (state) *state = FolderState::Missing;
    struct stat st;
    if (stat(StatName(nativeFolder), &st) != 0 || !S_ISDIR(st.st_mode)) {
        g_cache.erase(nativeFolder);
        return nullptr;
    }
    if (state) *state = FolderState::Unlisted;
    auto it = g_cache.find(nativeFolder);
    if (it != g_cache.end() && ListingIsCurrent(it->second, st)) {
        if (state) *state = FolderState::Listed;
        return &it->second;
    }
    Listing fresh;
    if (!ScanFolder(nativeFolder, st, fresh)) {
        g_cache.erase(nativeFolder);
        return nullptr;
    }
    Listing& slot = g_cache[nativeFolder];
    slot = std::move(fresh);
    if (state) *state = FolderState::Listed;
    return &slot;
}

const DirectoryEntry* FindInListing(const Listing& listing, const std::string& name)
{
    auto it = listing.byLowerName.find(LowerAscii(name));
    if (it == listing.byLowerName.end())
        return nullptr;
    for (std::size_t index : it->second)
        if (listing.entries[index].name == name)
            return &listing.entries[index];
    return &listing.entries[it->second.front()];
}

// Resolves the folders named by parts[0..count-1]. In a folder whose listing
// cannot be read the next name is taken as spelled: whether it is there is
// for the open that follows to say. Called with g_cacheMutex held.
std::optional<std::string> ResolveFolders(const std::vector<std::string>& parts, std::size_t count)
{
    std::string native;
    for (std::size_t i = 0; i < count; ++i) {
        FolderState state;
        const Listing* listing = GetListing(native, &state);
        if (state == FolderState::Missing) return std::nullopt;
        if (!listing) {
            native = JoinNative(native, parts[i]);
            continue;
        }
        const DirectoryEntry* entry = FindInListing(*listing, parts[i]);
        if (!entry || !entry->directory)
            return std::nullopt;
        native = JoinNative(native, entry->name);
    }
    return native;
}

bool MatchFrom(std::string_view p, std::string_view n)
{
    // Iterative match with one backtrack point for the last "*".
    std::size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (pi < p.size() && (p[pi] == '?' || LowerAscii(p[pi]) == LowerAscii(n[ni]))) {
            ++pi;
            ++ni;
        } else if (starP != std::string_view::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

} // namespace

std::optional<std::vector<std::string>> SplitDataPath(std::string_view path)
{
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (path.front() == '\\' || path.front() == '/')
        return std::nullopt;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

namespace {

// The folder that holds the last of a data path's parts: its native path, how
// it stands and its listing (null unless listed). g_cacheMutex stays held
// while this lives: the listing lives in the cache.
struct ParentFolder {
    explicit ParentFolder(const std::vector<std::string>& parts) : lock(g_cacheMutex)
    {
        if (auto resolved = ResolveFolders(parts, parts.size() - 1)) {
            path = std::move(*resolved);
            listing = GetListing(path, &state);
        }
    }

    std::lock_guard<std::mutex> lock;
    std::string path;
    FolderState state = FolderState::Missing;
    const Listing* listing = nullptr;
};

// The native path of a data path: every folder must exist in some case; the
// last name is found in any case too, or, when the caller is about to write
// it, kept as the caller spelled it. In a folder whose listing cannot be read
// names are taken as spelled, and the open that follows says whether they are
// there.
std::optional<std::string> Resolve(std::string_view path, bool forWrite)
{
    auto parts = SplitDataPath(path);
    if (!parts) {
        if (!path.empty() && Tracing(kTraceFiles))
            TraceLine(kTraceFiles, path, "refused: a data path must name something inside the game folder");
        return std::nullopt;
    }
    const ParentFolder parent(*parts);
    if (parent.state == FolderState::Unlisted) return JoinNative(parent.path, parts->back());
    if (!parent.listing)
        return std::nullopt;
    const DirectoryEntry* entry = FindInListing(*parent.listing, parts->back());
    if (!entry && !forWrite)
        return std::nullopt;
    return JoinNative(parent.path, entry ? entry->name : parts->back());
}

} // namespace

std::optional<std::string> ResolvePath(std::string_view path) { return Resolve(path, false); }

std::optional<std::string> ResolveWritePath(std::string_view path) { return Resolve(path, true); }

bool CreateFolder(std::string_view path)
{
    auto native = ResolveWritePath(path);
    if (!native)
        return false;
    struct stat st;
    if (stat(native->c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    bool made = mkdir(native->c_str(), 0777) == 0 || errno == EEXIST;
    std::size_t slash = native->rfind('/');
    InvalidateDirectory(slash == std::string::npos ? std::string() : native->substr(0, slash));
    return made && stat(native->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void InvalidateDirectory(std::string_view nativeFolder)
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache.erase(std::string(nativeFolder == "." ? std::string_view() : nativeFolder));
}

void ClearDirectoryCache()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache.clear();
}

bool MatchPattern(std::string_view pattern, std::string_view name)
{
    if (pattern == "*.*")
        return true;
    return MatchFrom(pattern, name);
}

std::optional<std::vector<DirectoryEntry>> FindEntries(std::string_view pattern)
{
    auto parts = SplitDataPath(pattern);
    if (!parts)
        return std::nullopt;
    const ParentFolder parent(*parts);
    if (!parent.listing)
        return std::nullopt;
    const std::string& last = parts->back();
    std::vector<DirectoryEntry> found;
    for (const char* dots : {".", ".."})
        if (MatchPattern(last, dots))
            found.push_back(DirectoryEntry{dots, true});
    for (const DirectoryEntry& e : parent.listing->entries)
        if (MatchPattern(last, e.name))
            found.push_back(e);
    return found;
}

ReadOnlyFile::~ReadOnlyFile() { Close(); }

bool IsNotThere(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

bool ReadOnlyFile::Open(const std::string& nativePath)
{
    Close();
    // The one opener of files to read: a pipe, a device or a folder in the
    // file's place is never opened, let alone waited on.
    const int fd = OpenPlainFile(nativePath);
    if (fd < 0) {
        m_notThere = IsNotThere(errno);
        return false;
    }
    m_notThere = false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    m_length = static_cast<std::int64_t>(st.st_size);
    return true;
}

void ReadOnlyFile::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_length = 0;
}

bool ReadOnlyFile::ReadAt(std::int64_t offset, void* destination, std::size_t count)
{
    if (m_fd < 0 || offset < 0)
        return false;
    char* out = static_cast<char*>(destination);
    while (count > 0) {
        ssize_t got = pread(m_fd, out, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string> WriteTarget(const std::string& nativePath)
{
    struct stat link;
    if (lstat(nativePath.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return nativePath;
    char* resolved = realpath(nativePath.c_str(), nullptr);
    struct stat target;
    std::string why;
    if (!resolved)
        why = std::string("it leads nowhere the game can follow (") + std::strerror(errno) + ")";
    else if (stat(resolved, &target) != 0 || !S_ISREG(target.st_mode))
        why = std::string("it leads to ") + resolved + ", which is no plain file";
    if (why.empty()) {
        std::string path = resolved;
        std::free(resolved);
        return path;
    }
    std::free(resolved);
    std::fprintf(stderr, "kirvalest: %s is a link, and %s: it is left as it is\n", nativePath.c_str(),
                 why.c_str());
    return std::nullopt;
}

namespace {

// Whether the plain file at nativePath holds exactly these bytes.
bool HoldsBytes(const std::string& nativePath, const struct stat& st, const void* data, std::size_t size)
{
    if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(size)) return false;
    std::string bytes, why;
    return ReadPlainFile(nativePath, bytes, why) == KeptRead::Read && bytes.size() == size &&
           (size == 0 || std::memcmp(bytes.data(), data, size) == 0);
}

// The temporary files of the game's own writes: "<name>.kirvalest-<process>-<count>.tmp"
// beside the file "<name>" they become. Nothing else is ever taken for one.
constexpr std::string_view kTemporaryMark = ".kirvalest-";
constexpr std::string_view kTemporaryEnd = ".tmp";

// The temporary files of the writes this process has in hand, which no
// clean-up takes for leftovers; and the count that makes each name new.
std::mutex g_writingMutex;
std::set<std::string> g_writing;
std::uint64_t g_temporaryCount = 0;

// The process whose number a name holds in full (as the game writes it: no
// leading zero, within the numbers a process can have), or nothing.
std::optional<pid_t> ProcessNumber(std::string_view digits)
{
    if (digits.empty() || digits.size() > 10 || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long number = 0;
    for (const char c : digits) number = number * 10 + (c - '0');
    if (number > std::numeric_limits<pid_t>::max()) return std::nullopt;
    return static_cast<pid_t>(number);
}

// The process that made name, when name is, exactly, one of the game's
// temporary names of the file named fileName.
std::optional<pid_t> TemporaryNameProcess(std::string_view name, std::string_view fileName)
{
    if (name.size() <= fileName.size() + kTemporaryMark.size() + kTemporaryEnd.size() ||
        name.substr(0, fileName.size()) != fileName ||
        name.substr(fileName.size(), kTemporaryMark.size()) != kTemporaryMark ||
        name.substr(name.size() - kTemporaryEnd.size()) != kTemporaryEnd)
        return std::nullopt;
    const std::string_view numbers = name.substr(fileName.size() + kTemporaryMark.size(),
                                                 name.size() - fileName.size() - kTemporaryMark.size() -
                                                     kTemporaryEnd.size());
    const std::size_t dash = numbers.find('-');
    if (dash == std::string_view::npos || !ProcessNumber(numbers.substr(dash + 1)).has_value()) return std::nullopt;
    return ProcessNumber(numbers.substr(0, dash));
}

// Whether the process of that number is gone: only a clear "no such
// process" says so. One that runs, as another user's does, keeps its files,
// and so does this process and the first one, which always runs.
bool ProcessIsGone(pid_t process)
{
    if (process <= 1 || process == getpid()) return false;
    return kill(process, 0) != 0 && errno == ESRCH;
}

// Removes what a run that was killed mid-write left of the file at
// filePath: plain files of this user that bear exactly one of the game's
// temporary names of that file, made by a process that is gone. Another
// copy of the game writing the same file keeps its temporary file while it
// runs, and this process's writes in hand keep theirs. True when anything
// went.
bool RemoveLeftovers(const std::string& folder, const std::string& filePath)
{
    const std::string fileName = filePath.substr(filePath.rfind('/') + 1);
    DIR* dir = opendir(StatName(folder));
    if (!dir) return false;
    DirCloser closer(dir);
    bool removed = false;
    while (const dirent* e = readdir(dir)) {
        const std::optional<pid_t> process = TemporaryNameProcess(e->d_name, fileName);
        if (!process || !ProcessIsGone(*process)) continue;
        const std::string path = JoinNative(folder, e->d_name);
        std::lock_guard<std::mutex> lock(g_writingMutex);
        struct stat st;
        if (g_writing.count(path) != 0 || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        removed = unlink(path.c_str()) == 0 || removed;
    }
    return removed;
}

// What stands at a path that is no plain file, in words; empty for a plain
// file.
std::string KindOfNonPlain(mode_t mode)
{
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "no plain file";
}

// A temporary file made by this write: a name beside filePath that nothing
// held, created exclusively, kept from the clean-up until the write ends.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& filePath)
    {
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            std::string name;
            {
                std::lock_guard<std::mutex> lock(g_writingMutex);
                name = filePath + std::string(kTemporaryMark) + std::to_string(getpid()) + "-" +
                       std::to_string(++g_temporaryCount) + std::string(kTemporaryEnd);
                g_writing.insert(name);
            }
            m_fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            struct stat st;
            const bool made = m_fd >= 0 && fstat(m_fd, &st) == 0;
            const int error = errno;
            if (made) {
                m_path = std::move(name);
                m_device = st.st_dev;
                m_inode = st.st_ino;
                return;
            }
            if (m_fd >= 0) {
                unlink(name.c_str());
                close(m_fd);
                m_fd = -1;
            }
            Forget(name);
            errno = error;
            if (error != EEXIST) return;
        }
    }
    ~TemporaryFile()
    {
        Close();
        // Only the file this write made goes, should it still stand there.
        struct stat st;
        if (!m_path.empty() && lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode)
            unlink(m_path.c_str());
        Forget(m_path);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int Descriptor() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    bool Close()
    {
        const bool closed = m_fd < 0 || close(m_fd) == 0;
        m_fd = -1;
        return closed;
    }
    // Gives the file the name of filePath in one step; it is no longer this
    // write's to remove.
    bool MoveTo(const std::string& filePath)
    {
        if (m_path.empty() || rename(m_path.c_str(), filePath.c_str()) != 0) return false;
        Forget(m_path);
        m_path.clear();
        return true;
    }

private:
    static void Forget(const std::string& name)
    {
        if (name.empty()) return;
        std::lock_guard<std::mutex> lock(g_writingMutex);
        g_writing.erase(name);
    }

    int m_fd = -1;
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// Gives the temporary file at fd the owner and group of the file it
// replaces (old), where they differ from its own: a game run once by
// another user (root) leaves the player's file the player's. False, told on
// standard error, when this process may not give them.
bool KeepOwner(int fd, const struct stat& old, const std::string& filePath)
{
    struct stat made;
    if (fstat(fd, &made) != 0) return false;
    const uid_t owner = made.st_uid == old.st_uid ? static_cast<uid_t>(-1) : old.st_uid;
    const gid_t group = made.st_gid == old.st_gid ? static_cast<gid_t>(-1) : old.st_gid;
    if (owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1)) return true;
    if (fchown(fd, owner, group) == 0) return true;
    const int error = errno;
    std::fprintf(stderr,
                 "kirvalest: %s belongs to user %u and group %u, which this run (user %u) may not give a new copy "
                 "of it (%s): it is left as it is\n",
                 filePath.c_str(), static_cast<unsigned>(old.st_uid), static_cast<unsigned>(old.st_gid),
                 static_cast<unsigned>(geteuid()), std::strerror(error));
    return false;
}

} // namespace

bool WriteFileAtomically(const std::string& nativePath, const void* data, std::size_t size)
{
    if (nativePath.empty())
        return false;
    const std::optional<std::string> target = WriteTarget(nativePath);
    if (!target) {
        errno = EINVAL;
        return false;
    }
    const std::string& filePath = *target; // where the bytes go
    std::string folder;
    std::size_t slash = filePath.rfind('/');
    if (slash != std::string::npos)
        folder = filePath.substr(0, slash);

    struct stat old;
    bool existed = stat(filePath.c_str(), &old) == 0;
    // Anything but a plain file in the file's place (a pipe, a device, a
    // folder, a socket) is the player's: left as it is, and told at every
    // write.
    if (existed && !S_ISREG(old.st_mode)) {
        std::fprintf(stderr, "kirvalest: %s is %s, not a file the game can write: it is left as it is\n",
                     filePath.c_str(), KindOfNonPlain(old.st_mode).c_str());
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // What a run that was killed mid-write left of this file goes; nothing
    // else is touched.
    const bool cleaned = RemoveLeftovers(folder, filePath);
    // Bytes that would not change are not written: the file keeps its time.
    if (existed && HoldsBytes(filePath, old, data, size)) {
        if (cleaned) InvalidateDirectory(folder);
        return true;
    }
    if (existed && (old.st_mode & 0222) == 0) {
        if (cleaned) InvalidateDirectory(folder);
        errno = EACCES;
        return false;
    }

    bool ok = true;
    int error = 0;
    {
        TemporaryFile temporary(filePath);
        const int fd = temporary.Descriptor();
        ok = fd >= 0;
        if (!ok) error = errno;
        // The new file is the player's as the old one was: its owner and
        // group first (a change of owner clears the set-id bits), then its
        // mode. A process that may not give it them leaves the old file.
        if (ok && existed && !KeepOwner(fd, old, filePath)) {
            ok = false;
            error = EPERM;
        }
        if (ok && existed && fchmod(fd, old.st_mode & 07777) != 0) {
            ok = false;
            error = errno;
        }
        const char* p = static_cast<const char*>(data);
        std::size_t left = size;
        while (ok && left > 0) {
            ssize_t put = write(fd, p, left);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                ok = false;
                error = put < 0 ? errno : ENOSPC;
                break;
            }
            p += put;
            left -= static_cast<std::size_t>(put);
        }
        if (ok && fsync(fd) != 0) {
            ok = false;
            error = errno;
        }
        if (!temporary.Close() && ok) {
            ok = false;
            error = errno;
        }
        if (ok && !temporary.MoveTo(filePath)) {
            ok = false;
            error = errno;
        }
    }
    if (ok) {
        // The rename is only durable once the folder itself is on disk.
        int dirFd = open(StatName(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
    }
    InvalidateDirectory(folder);
    if (!ok) errno = error != 0 ? error : EIO;
    return ok;
}

namespace {

// Moves a file to a name where nothing stands, never replacing what does:
// false with errno EEXIST when something does.
bool RenameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot refuse a replacement in the same step: the
    // name is looked at first.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

bool SyncBeforeClose(std::FILE* file)
{
    if (!file || std::fflush(file) != 0) return false;
    const int fd = fileno(file);
    if (fd < 0) return true;
    const int flags = fcntl(fd, F_GETFL);
    struct stat st;
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    return fsync(fd) == 0;
}

std::string SetAsideName(const std::string& nativePath, int number)
{
    return nativePath + ".bad" + (number > 0 ? std::to_string(number) : std::string());
}

std::optional<std::string> SetAsideFile(const std::string& nativePath)
{
    if (nativePath.empty()) return std::nullopt;
    std::optional<std::string> moved;
    for (int number = 0; number < std::numeric_limits<int>::max(); ++number) {
        const std::string name = SetAsideName(nativePath, number);
        if (RenameWithoutReplacing(nativePath, name)) {
            moved = name;
            break;
        }
        if (errno != EEXIST) break;
    }
    const std::size_t slash = nativePath.rfind('/');
    InvalidateDirectory(slash == std::string::npos ? std::string() : nativePath.substr(0, slash));
    return moved;
}

bool RenameFile(const std::string& nativeFrom, const std::string& nativeTo)
{
    const bool moved = !nativeFrom.empty() && !nativeTo.empty() && rename(nativeFrom.c_str(), nativeTo.c_str()) == 0;
    for (const std::string* path : {&nativeFrom, &nativeTo}) {
        const std::size_t slash = path->rfind('/');
        InvalidateDirectory(slash == std::string::npos ? std::string() : path->substr(0, slash));
    }
    return moved;
}

} // namespace plat
