// Pack archives: the game's data shipped as "game<N>.dat" files in the data
// folder, each a scrambled directory of nested entries followed by the
// scrambled contents of every file. Mounted once at start-up; read-only after.
//
// Archive layout, all integers little-endian:
//   0      4   magic 0xAF1627C4
//   4      4   D, the size of the directory
//   8      D   the directory, scrambled as one buffer
//   8 + D  ... file contents, each scrambled as one buffer
// The directory is one root entry; an entry is its name length (u32), the name
// bytes, an offset (i32: 0 or more for a file, whose bytes start that far past
// the directory; negative for a folder), a size (u32) and a child count (i32).
// A folder's children follow it directly, depth first.
#pragma once

#include "Platform/System/FileSystem.h"
#include "Platform/System/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

constexpr std::uint32_t PACK_MAGIC = 0xAF1627C4u;

// Folders deeper than this, or full paths longer than this, are not
// followed: the parse stops there. Real archives stay far below both.
constexpr int PACK_MAX_DEPTH = 256;
constexpr std::size_t PACK_MAX_PATH = 1024;

struct SPPackEntry {
    std::int64_t offset = 0; // absolute, from the start of the archive file
    std::uint32_t size = 0;
};

struct SPPackArchive {
    // Full path of each file, lower-cased, with "\" between the components
    // ("data\scripts\list.dat").
    std::unordered_map<std::string, SPPackEntry> entries;
    int number = 0;
    // The data path of the archive file ("Data\game1.dat") and where it was
    // found on disk when it was mounted.
    std::string path;
    std::string nativePath;
};

// Adds the key byte k[i mod 1933] to byte i of the buffer, and takes it away.
// The index starts at 0 at the first byte handed in.
void ScrambleBuffer(BYTE* data, std::size_t size);
void UnscrambleBuffer(BYTE* data, std::size_t size);

// Parses the entry at cursor in an unscrambled directory and, for a folder,
// all its descendants, filing every file into archive.entries under prefix
// plus its path. base is where file data start in the archive (8 + D) and
// archiveLength the length of the archive file: a file whose bytes would end
// past it is left out. Nothing is read outside directory[0..size-1]. Returns
// true when the whole tree was parsed and every file fits the archive; on an
// entry that runs past the directory, folders nested deeper than
// PACK_MAX_DEPTH or a path longer than PACK_MAX_PATH, parsing stops there,
// the files filed so far stay and false comes back. cursor ends after the
// last byte consumed.
bool ParsePackDirectory(const BYTE* directory, std::size_t size, std::size_t& cursor,
                        const std::string& prefix, std::int64_t base, std::int64_t archiveLength,
                        SPPackArchive& archive);

// Reads the magic and the directory of the archive at an on-disk path and
// files its entries. False when the file cannot be opened, is too short, has
// a wrong magic or a directory that runs past its end (then no entries), or
// when ParsePackDirectory fails (then the entries parsed before the fault).
bool ReadPackArchive(const std::string& nativePath, SPPackArchive& archive);

// Sizes a buffer for file contents; false, with the buffer empty, when the
// memory cannot be had.
bool ResizeData(std::vector<BYTE>& data, std::size_t size);

// Reads and unscrambles the bytes of one entry from an opened archive file.
// E_FAIL when the entry does not lie inside the file or cannot be read whole;
// out is then empty.
HRESULT ReadPackEntry(plat::ReadOnlyFile& archiveFile, const SPPackEntry& entry, std::vector<BYTE>& out);

// Finds every archive in the data folder ("data\*.*": files whose names start
// with "game" and end with "dat", exactly in that case), reads their
// directories and keeps them in search order, the highest number first (equal
// numbers in name order). An archive that fails to open or to parse stays in
// the list with the entries it got, and the result is E_FAIL; otherwise S_OK,
// also when there is no data folder. Mounting again replaces the list.
HRESULT MountPacks();

// The mounted archives in search order.
const std::vector<SPPackArchive>& GetPackArchives();

// Empties the archive list (tests and tools that mount more than once).
void UnmountPacks();

// The lookup key of a data path: its components lower-cased and joined with
// "\", so that "data/Effects/bloom.fx" and "Data\effects\BLOOM.FX" are one.
// Empty for a path that must not be opened (absolute, drive, climbing "..").
std::string PackLookupKey(const std::string& path);

// The archive that supplies a path: the first in search order holding it.
// Null when none does; startAfter continues the walk after that archive.
const SPPackArchive* FindPackEntry(const std::string& key, const SPPackEntry** entry,
                                   const SPPackArchive* startAfter = nullptr);

// One node of a tree to pack: a folder with children or a file with bytes.
struct SPPackSource {
    std::string name;
    bool folder = false;
    std::vector<SPPackSource> children;
    std::vector<BYTE> data;
};

// The complete bytes of an archive whose root entry is root. False when the
// contents do not fit the format (offsets and sizes are 32-bit).
bool BuildPackArchive(const SPPackSource& root, std::vector<BYTE>& out);
