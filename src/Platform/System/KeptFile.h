// The files a player keeps beside the game (the settings, the key bindings,
// the best times, the saves, the car files the scripts keep): one reader for
// all of them, which never waits on what stands in a file's place and reads
// only a plain file, with the reason when it cannot; and the on-disk name
// such a file is read from and written to.
#pragma once

#include <string>
#include <string_view>

namespace plat {

enum class KeptRead {
    Read,       // the bytes are the whole file
    Missing,    // opening it said there is no such file
    Unreadable, // it is there, or may be, and could not be read whole
};

// Opens the file at an on-disk path for reading without waiting on it: what
// stands there is looked at first, and only a plain file is opened; a pipe,
// a device, a folder or a socket in its place is left as it is (never
// opened, read from or waited on: opening a device can act). The descriptor of a plain file, open for
// reading (close-on-exec, reads wait as usual), or -1 with errno: the open's
// own error (ENOENT or ENOTDIR only when the open said so), EISDIR for a
// folder, EINVAL for anything else that is no plain file.
int OpenPlainFile(const std::string& nativePath);

// Opens the file at an on-disk path for writing as open(2) would with
// flags (O_WRONLY or O_RDWR, with any of O_CREAT, O_TRUNC, O_APPEND and
// O_EXCL), without waiting on it: only a plain file is opened, or, with
// O_CREAT where nothing stands, a new one is created (never through a link
// that leads nowhere: that is refused with the error of following it); a
// pipe, a device, a folder or a socket in its place is left as it is, as
// OpenPlainFile leaves it, with the same errors. O_TRUNC cuts only a plain
// file once it is open. The descriptor (close-on-exec, writes wait as
// usual), or -1 with errno.
int OpenPlainFileToWrite(const std::string& nativePath, int flags);

// The words for an errno value OpenPlainFile gave.
std::string PlainFileError(int error);

// Reads the whole plain file at an on-disk path, opened as OpenPlainFile
// opens it: missing only when the open said so, unreadable (why in words)
// for anything else that keeps it from being read whole.
KeptRead ReadPlainFile(const std::string& nativePath, std::string& bytes, std::string& why);

// Reads the whole loose file named by a data path. Only an open that fails
// with "no such file" (or "not a directory" for a folder on its way) makes it
// missing, as does a path that names nothing inside the game folder; anything
// else (a link to itself or to something that cannot be read, no permission,
// a folder, a pipe or a device in its place, an error while reading) leaves
// it unreadable, with the cause in words in why. The bytes are empty unless
// it was read.
KeptRead ReadKeptFile(std::string_view dataPath, std::string& bytes, std::string& why);

// The on-disk path the file of a data path is read from and written to: the
// existing entry in any case, otherwise the name as spelled in its folder.
// Empty for a path that names nothing inside the game folder.
std::string KeptFilePath(std::string_view dataPath);

} // namespace plat
