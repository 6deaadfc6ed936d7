// The files a player keeps beside the game (the settings, the key bindings):
// read whole with the reason when they cannot be, and the free name a file
// set aside goes to.
#pragma once

#include <string>
#include <string_view>

namespace plat {

enum class KeptRead {
    Read,       // the bytes are the whole file
    Missing,    // opening it said there is no such file
    Unreadable, // it is there, or may be, and could not be read whole
};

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
