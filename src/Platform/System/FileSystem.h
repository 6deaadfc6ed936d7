// The file system as the engine sees it: Windows-style paths relative to the
// working directory ("Data\weapons.dat", "data/effects/bloom.fx"), resolved
// against the disk one component at a time, ignoring case, the way the game
// found its files on its home system. Directory listings are cached; a cached
// listing is checked against the folder's identity and change time before use
// and dropped when the engine itself writes into the folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Splits a data path into its components: "\" and "/" both separate, empty
// and "." components are dropped and ".." takes back the previous component.
// Gives nothing for a path that names no component or one that must not be
// opened: an absolute path, a drive prefix ("C:"), a path that climbs above
// the working directory, or one holding a zero byte.
std::optional<std::vector<std::string>> SplitDataPath(std::string_view path);

// The on-disk path ("Data/Scripts/list.dat") of an existing entry named by a
// data path. When several names on disk differ only in case, the one spelled
// exactly as asked wins, otherwise the first in byte order. In a folder that
// can be searched but whose listing cannot be read, a name is taken as
// spelled, there or not: only opening it tells.
std::optional<std::string> ResolvePath(std::string_view path);

// The on-disk path at which to create or replace the file named by a data
// path: its folders must exist (found in any case); an existing entry of the
// same name in any case is the one replaced, otherwise the last component is
// kept as spelled.
std::optional<std::string> ResolveWritePath(std::string_view path);

// Creates the folder named by a data path when no entry of that name exists in
// any case; its parent folders must exist (found in any case). True when the
// folder exists afterwards, false when it cannot be made or the name is taken
// by a file.
bool CreateFolder(std::string_view path);

// Drops the cached listing of the folder (an on-disk path as given by the
// resolvers; "" is the working directory).
void InvalidateDirectory(std::string_view nativeFolder);
void ClearDirectoryCache();

// One match of a directory search.
struct DirectoryEntry {
    std::string name;
    bool directory = false;
};

// The entries of a folder whose names match the last component of pattern, a
// data path such as "data\*.*" or "Data\Textures\rock.tga". "*" matches any
// run of characters and "?" one character, ignoring case; "*.*" matches every
// name, with or without a dot. "." and ".." come first when they match, then
// the other names in case-insensitive order. Nothing is kept open. Gives
// nothing when the folder does not exist or the pattern must not be opened.
std::optional<std::vector<DirectoryEntry>> FindEntries(std::string_view pattern);

// Case-insensitive wildcard match of one name, as FindEntries uses it.
bool MatchPattern(std::string_view pattern, std::string_view name);

// Whether a failure to open a file (an errno value) means that it is not
// there: no such file, or a path through something that is not a folder.
// Any other failure (a link that leads nowhere it can follow, no permission,
// a folder in its place) is of a file that is there and does not open.
bool IsNotThere(int error);

// A file opened for reading by its on-disk path; closed with the object.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens only a plain file, as OpenPlainFile does: fails for a folder,
    // a pipe or a device, none of which is opened.
    bool Open(const std::string& nativePath);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Whether the last Open failed because nothing is there (IsNotThere).
    bool NotThere() const { return m_notThere; }
    // The file's length in bytes, taken when it was opened.
    std::int64_t Length() const { return m_length; }
    // Reads exactly count bytes at offset; false on a short read or an error.
    bool ReadAt(std::int64_t offset, void* destination, std::size_t count);

private:
    int m_fd = -1;
    std::int64_t m_length = 0;
    bool m_notThere = false;
};

// Where a write of the kept file at nativePath goes: the file itself, or,
// for a link, the plain file it leads to, so that the link stays the
// player's. Nothing, told on standard error, for a link that leads nowhere or
// to something that is no plain file: it is left as it is.
std::optional<std::string> WriteTarget(const std::string& nativePath);

// Writes size bytes to the file at nativePath so that the file either keeps
// its old contents or holds all of the new ones: the bytes go to a temporary
// file of the write's own beside it, "<name>.kirvalest-<process>-<count>.tmp"
// under a name nothing held, created exclusively; every write is checked,
// the temporary file is flushed to disk and closed and only then renamed
// over the target. The new file keeps the old one's owner, group and mode;
// where this process may not give it that owner or group (a run as the
// player over a file a run as root left) the old file is left as it is,
// told on standard error, and the write fails with EPERM. On any failure (a
// full disk, a file-size limit) the temporary file is removed and false
// comes back, with errno saying why (EACCES for a read-only target). No
// other file is removed
// or written over: what a run that was killed mid-write left of this file
// (a plain file of the same user bearing exactly such a name, whose process
// is gone) is removed first, so that such leftovers never pile up; the
// temporary file of another copy of the game that runs stays, as does
// anything else beside it, "<name>.tmp" too. A target without write
// permission is refused; anything but a plain file in its place (a folder,
// a pipe, a device, a socket) is told on standard error, left as it is and
// refused, at every write. The cached listing of the folder is
// dropped. A file that already holds exactly these bytes is not written at
// all (it keeps its time). A link is the player's: the bytes go to the plain
// file it leads to, written as above beside that file, and the link stays; a
// link that leads nowhere, or to something that is no plain file, is told on
// standard error, left as it is and refused.
bool WriteFileAtomically(const std::string& nativePath, const void* data, std::size_t size);

// Before a file written through the C library is closed: flushes it and, when
// it is a file on disk open for writing, waits until its bytes are on the
// disk. False when either fails.
bool SyncBeforeClose(std::FILE* file);

// The name a file set aside takes: "<path>.bad" first, then "<path>.bad1",
// "<path>.bad2" and on (number 0, 1, 2, ...).
std::string SetAsideName(const std::string& nativePath, int number);

// Moves a file the game could not take out of the way, to the first of its
// set-aside names at which nothing stands (not even a link), so that a file
// set aside earlier is never replaced. The name it has now, or nothing when
// it stays where it was. The cached listing of its folder is dropped.
std::optional<std::string> SetAsideFile(const std::string& nativePath);

// Gives a file another on-disk name in one step, replacing a file of that
// name only once the move has succeeded. False, with both left as they were,
// when it cannot be moved. The cached listings of both folders are dropped.
bool RenameFile(const std::string& nativeFrom, const std::string& nativeTo);

} // namespace plat
