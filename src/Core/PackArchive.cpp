/*
 * Reads, looks up and writes pack archives. MountPacks finds the archive files and calls
 * ReadPackArchive for each one. ReadPackArchive checks the header, unscrambles the directory and
 * passes it to ParsePackDirectory, which files every entry into the archive's lower-cased map. The
 * list lives in g_archives, sorted so that FindPackEntry meets the highest number first;
 * ReadPackEntry later fetches and unscrambles one file's bytes. BuildPackArchive works the other
 * way: EncodeNode writes the directory depth first and collects the files in the same order, so
 * each file's offset is the sum of the sizes before it.
 */
#include "Core/PackArchive.h"

#include "Core/PFileFind.h"
#include "Core/Utils.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The key length. ApplyKey restarts at key index 0 every kKeySize bytes.
constexpr std::size_t kKeySize = 1933;

// The scrambling key. It hides nothing; it only has to be the same for every
// writer and reader of scrambled data, so it is generated here and nowhere
// else, by a fixed formula:
//   x[0] = 1933,  x[i+1] = x[i] * 1103515245 + 12345 (mod 2^32),
//   k[i] = bits 16..23 of x[i].
constexpr std::array<BYTE, kKeySize> MakeKey()
{
    std::array<BYTE, kKeySize> key{};
    std::uint32_t x = 1933;
    for (std::size_t i = 0; i < kKeySize; ++i) {
        key[i] = static_cast<BYTE>(x >> 16);
        // x is uint32_t, so the multiply-add wraps modulo 2^32 as the formula needs, and it stays
        // valid inside a constant expression.
        x = x * 1103515245u + 12345u;
    }
    return key;
}

// kKey is a constant expression, so it exists before any static initialiser runs, and ApplyKey may
// be used during start-up.
constexpr std::array<BYTE, kKeySize> kKey = MakeKey();

// FindPackEntry returns pointers into this vector; they stay valid only until MountPacks or
// UnmountPacks clears it.
std::vector<SPPackArchive> g_archives;

// memcpy accepts any address alignment; the bytes are taken in host order.
std::uint32_t GetU32(const BYTE* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void PutU32(std::vector<BYTE>& out, std::uint32_t v)
{
    BYTE b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

struct RawEntry {
    const BYTE* name;
    std::uint32_t nameLength;
    std::int32_t offset;
    std::uint32_t size;
    std::int32_t childCount;
};

// One entry at cursor; false, with the cursor unchanged, when it would run
// past the end of the directory.
bool ReadRawEntry(const BYTE* dir, std::size_t size, std::size_t& cursor, RawEntry& e)
{
    // cursor is tested against size first, so that size - cursor cannot wrap.
    if (cursor > size || size - cursor < 4)
        return false;
    e.nameLength = GetU32(dir + cursor);
    // Remaining room is found by subtraction, never by adding to cursor, so no sum can wrap. With
    // size 20 and cursor 10, rest is 6, and even a zero-length name fails because 12 more bytes
    // are needed.
    std::size_t rest = size - cursor - 4;
    if (e.nameLength > rest || rest - e.nameLength < 12)
        return false;
    std::size_t at = cursor + 4;
    e.name = dir + at;
    at += e.nameLength;
    // offset and childCount are stored unsigned and read back as signed; a negative offset marks a
    // folder.
    e.offset = static_cast<std::int32_t>(GetU32(dir + at));
    e.size = GetU32(dir + at + 4);
    e.childCount = static_cast<std::int32_t>(GetU32(dir + at + 8));
    cursor = at + 12;
    return true;
}

} // namespace

namespace {

// Sixteen bytes at a time with wrapping byte arithmetic; every archive read
// passes through here, so it has to keep pace with the disk cache.
typedef BYTE Bytes16 __attribute__((vector_size(16)));

// Add picks scrambling (add) or unscrambling (subtract). Byte j of the buffer always uses key byte
// j mod kKeySize.
template <bool Add> void ApplyKey(BYTE* data, std::size_t size)
{
    for (std::size_t block = 0; block < size; block += kKeySize) {
        std::size_t n = std::min(kKeySize, size - block);
        BYTE* p = data + block;
        std::size_t i = 0;
        // Whole 16-byte groups go through vector lanes, and each lane wraps modulo 256 as the
        // scalar tail does. memcpy puts no alignment demand on data.
        for (; i + 16 <= n; i += 16) {
            Bytes16 v, k;
            std::memcpy(&v, p + i, 16);
            std::memcpy(&k, kKey.data() + i, 16);
            v = Add ? v + k : v - k;
            std::memcpy(p + i, &v, 16);
        }
        // The part of each block left after whole groups: a full block of 1933 = 120*16 + 13
        // leaves 13 bytes here.
        for (; i < n; ++i)
            p[i] = static_cast<BYTE>(Add ? p[i] + kKey[i] : p[i] - kKey[i]);
    }
}

} // namespace

void ScrambleBuffer(BYTE* data, std::size_t size) { ApplyKey<true>(data, size); }

void UnscrambleBuffer(BYTE* data, std::size_t size) { ApplyKey<false>(data, size); }

bool ParsePackDirectory(const BYTE* directory, std::size_t size, std::size_t& cursor,
                        const std::string& prefix, std::int64_t base, std::int64_t archiveLength,
                        SPPackArchive& archive)
{
    // Folders are walked with a stack of our own, not by recursion: the
    // nesting comes from the file. One path buffer serves all levels; each
    // level remembers where its prefix ends and how many children are left.
    struct Level {
        std::size_t prefixLength;
        std::int32_t remaining;
    };
    std::vector<Level> levels;
    std::string path = prefix;
    bool complete = true;

    // Cutting path to prefixLength drops the previous sibling's name before this entry's name is
    // appended.
    auto parseOne = [&](std::size_t prefixLength) -> bool {
        RawEntry e;
        if (!ReadRawEntry(directory, size, cursor, e))
            return false;
        path.resize(prefixLength);
        // The limit is checked before appending, so path never grows past PACK_MAX_PATH.
        if (path.size() + e.nameLength > PACK_MAX_PATH)
            return false;
        path.append(reinterpret_cast<const char*>(e.name), e.nameLength);
        if (e.offset >= 0) {
            std::int64_t start = base + e.offset;
            // A file that runs past the archive is skipped and parsing goes on, but the result
            // becomes false. With base 108, offset 900 and size 100 in a 1000-byte file, the file
            // would end at 1108.
            if (start + static_cast<std::int64_t>(e.size) > archiveLength) {
                complete = false;
                return true;
            }
            std::string key = path;
            // operator[] overwrites, so a duplicate path keeps the entry parsed later.
            archive.entries[ToLowerString(key)] = SPPackEntry{start, e.size};
        } else if (e.childCount > 0) {
            if (levels.size() >= static_cast<std::size_t>(PACK_MAX_DEPTH))
                return false;
            path.push_back('\\');
            // The level records the prefix end after the separator, so each child's name follows
            // "folder\".
            levels.push_back(Level{path.size(), e.childCount});
        }
        return true;
    };

    // If the root is a file, no level is pushed and the loop below never runs.
    if (!parseOne(prefix.size()))
        return false;
    // Each round parses the next child of the deepest open folder. A child folder pushes its own
    // level, so its children come before its remaining siblings. For example, root A holding
    // folder B (with file c) and file d yields A\B\c, then A\d.
    while (!levels.empty()) {
        Level& top = levels.back();
        if (top.remaining <= 0) {
            levels.pop_back();
            continue;
        }
        --top.remaining;
        if (!parseOne(top.prefixLength))
            return false;
    }
    // complete turns false only when a file was skipped for running past the archive.
    return complete;
}

bool ReadPackArchive(const std::string& nativePath, SPPackArchive& archive)
{
    plat::ReadOnlyFile file;
    if (!file.Open(nativePath))
        return false;
    std::int64_t length = file.Length();
    BYTE header[8];
    // length < 8 rejects the file before the read and keeps length - 8 below non-negative.
    if (length < 8 || !file.ReadAt(0, header, sizeof header))
        return false;
    if (GetU32(header) != PACK_MAGIC)
        return false;
    std::uint32_t directorySize = GetU32(header + 4);
    // The comparison is in 64 bits, so a directory size close to 2^32 cannot wrap the test.
    if (static_cast<std::int64_t>(directorySize) > length - 8)
        return false;
    std::vector<BYTE> directory;
    if (!ResizeData(directory, directorySize) || !file.ReadAt(8, directory.data(), directory.size()))
        return false;
    file.Close();
    UnscrambleBuffer(directory.data(), directory.size());
    std::size_t cursor = 0;
    // File data start right after the directory: with D = 100, base is 108.
    return ParsePackDirectory(directory.data(), directory.size(), cursor, std::string(),
                              8 + std::int64_t(directorySize), length, archive);
}

bool ResizeData(std::vector<BYTE>& data, std::size_t size)
{
    // bad_alloc is caught, so a huge entry size reports false instead of throwing. clear and
    // shrink_to_fit release what the vector held.
    try {
        data.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        data.clear();
        data.shrink_to_fit();
        return false;
    }
}

HRESULT ReadPackEntry(plat::ReadOnlyFile& file, const SPPackEntry& entry, std::vector<BYTE>& out)
{
    out.clear();
    // The offset is checked against the length, then the size against the room left, so nothing is
    // added that could overflow. With offset 900 in a 1000-byte file, sizes up to 100 pass.
    if (entry.offset < 0 || entry.offset > file.Length() ||
        static_cast<std::int64_t>(entry.size) > file.Length() - entry.offset)
        return E_FAIL;
    if (!ResizeData(out, entry.size) || !file.ReadAt(entry.offset, out.data(), out.size())) {
        out.clear();
        return E_FAIL;
    }
    // The key index starts at the entry's first byte, as BuildPackArchive scrambled it.
    UnscrambleBuffer(out.data(), out.size());
    return S_OK;
}

HRESULT MountPacks()
{
    // The list is cleared first, so mounting again replaces it.
    g_archives.clear();
    CPFileFind search("data\\*.*");
    if (FAILED(search.FindFirst()))
        return S_OK;
    HRESULT result = S_OK;
    do {
        if (search.IsDirectory())
            continue;
        const std::string& name = search.GetName();
        if (name.size() < 4 || name.compare(0, 4, "game") != 0 ||
            name.compare(name.size() - 3, 3, "dat") != 0)
            continue;
        // The number is taken from between "game" and the last four characters: "game12.dat"
        // (length 10) gives substr(4, 2), "12". Names shorter than 8 characters keep everything
        // after "game".
        std::string digits = name.size() < 8 ? name.substr(4) : name.substr(4, name.size() - 8);
        // The archive joins the list before it is read, so a failed one stays with the entries it
        // got.
        SPPackArchive& archive = g_archives.emplace_back();
        // atoi gives 0 when digits does not start with a number.
        archive.number = std::atoi(digits.c_str());
        archive.path = "Data\\" + name;
        auto native = plat::ResolvePath(archive.path);
        if (native)
            archive.nativePath = *native;
        if (!native || !ReadPackArchive(*native, archive))
            result = E_FAIL;
    } while (search.FindNext());
    // The sort is descending, so lookups meet the highest number first; stable_sort keeps equal
    // numbers in the order the search found them.
    std::stable_sort(g_archives.begin(), g_archives.end(),
                     [](const SPPackArchive& a, const SPPackArchive& b) { return a.number > b.number; });
    return result;
}

const std::vector<SPPackArchive>& GetPackArchives() { return g_archives; }

void UnmountPacks() { g_archives.clear(); }

std::string PackLookupKey(const std::string& path)
{
    auto parts = plat::SplitDataPath(path);
    if (!parts)
        return std::string();
    std::string key;
    // Components are joined with "\" and lower-cased the way ParsePackDirectory files keys, so the
    // separator and letter case do not matter.
    for (const std::string& part : *parts) {
        if (!key.empty())
            key.push_back('\\');
        key += part;
    }
    return ToLowerString(key);
}

const SPPackArchive* FindPackEntry(const std::string& key, const SPPackEntry** entry,
                                   const SPPackArchive* startAfter)
{
    // When startAfter is given, the walk resumes past it. A pointer that is not in the list leaves
    // it at end, and the result is null.
    auto it = g_archives.begin();
    if (startAfter) {
        while (it != g_archives.end() && &*it != startAfter)
            ++it;
        if (it != g_archives.end())
            ++it;
    }
    for (; it != g_archives.end(); ++it) {
        auto found = it->entries.find(key);
        if (found != it->entries.end()) {
            if (entry)
                *entry = &found->second;
            return &*it;
        }
    }
    return nullptr;
}

namespace {

// Appends one entry in the layout ParsePackDirectory reads and recurses into a folder's children.
// dataSize is the offset of the next file's contents.
bool EncodeNode(const SPPackSource& node, int depth, std::vector<BYTE>& directory,
                std::vector<const SPPackSource*>& files, std::uint64_t& dataSize)
{
    if (depth > PACK_MAX_DEPTH || node.name.size() > 0xFFFFFFFFu)
        return false;
    PutU32(directory, static_cast<std::uint32_t>(node.name.size()));
    directory.insert(directory.end(), node.name.begin(), node.name.end());
    if (!node.folder) {
        // The offset must fit the signed 32-bit field, and the size must fit u32.
        if (dataSize > 0x7FFFFFFFu || node.data.size() > 0xFFFFFFFFu)
            return false;
        PutU32(directory, static_cast<std::uint32_t>(dataSize));
        PutU32(directory, static_cast<std::uint32_t>(node.data.size()));
        PutU32(directory, 0);
        files.push_back(&node);
        dataSize += node.data.size();
        return true;
    }
    if (node.children.size() > 0x7FFFFFFFu)
        return false;
    // 0xFFFFFFFF reads back as -1, the negative offset that marks a folder.
    PutU32(directory, 0xFFFFFFFFu);
    PutU32(directory, 0);
    PutU32(directory, static_cast<std::uint32_t>(node.children.size()));
    for (const SPPackSource& child : node.children)
        if (!EncodeNode(child, depth + 1, directory, files, dataSize))
            return false;
    return true;
}

} // namespace

bool BuildPackArchive(const SPPackSource& root, std::vector<BYTE>& out)
{
    out.clear();
    std::vector<BYTE> directory;
    std::vector<const SPPackSource*> files;
    std::uint64_t dataSize = 0;
    if (!EncodeNode(root, 0, directory, files, dataSize) || directory.size() > 0xFFFFFFFFu)
        return false;
    // The directory is scrambled once, after every entry is written, because its key index counts
    // from its first byte.
    ScrambleBuffer(directory.data(), directory.size());
    out.reserve(8 + directory.size() + dataSize);
    PutU32(out, PACK_MAGIC);
    PutU32(out, static_cast<std::uint32_t>(directory.size()));
    out.insert(out.end(), directory.begin(), directory.end());
    for (const SPPackSource* file : files) {
        std::size_t at = out.size();
        out.insert(out.end(), file->data.begin(), file->data.end());
        // Each file is scrambled from its own first byte, matching ReadPackEntry.
        ScrambleBuffer(out.data() + at, file->data.size());
    }
    return true;
}
