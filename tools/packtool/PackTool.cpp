// kvpack - makes, lists and unpacks the game's pack archives.
//
//   kvpack pack <folder> <archive> [root-name]
//   kvpack list <archive>
//   kvpack extract <archive> <folder>
//
// "pack" stores the folder as the archive's root entry, named after the folder
// (or root-name), so that packing "Data" gives files the engine finds as
// "Data\...". The engine mounts archives named "game<N>.dat" in its data
// folder; the highest N wins where archives overlap.

#include "Core/PackArchive.h"
#include "Platform/System/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Exit code 2 marks wrong arguments, unlike the 1 of a command that failed.
int Usage()
{
    std::fprintf(stderr, "usage: kvpack pack <folder> <archive> [root-name]\n"
                         "       kvpack list <archive>\n"
                         "       kvpack extract <archive> <folder>\n");
    return 2;
}

bool ReadNativeFile(const fs::path& path, std::vector<BYTE>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // The size comes from seeking to the end; a negative tellg means no size is known, and the
    // read is refused.
    in.seekg(0, std::ios::end);
    std::streamoff length = in.tellg();
    if (length < 0)
        return false;
    in.seekg(0, std::ios::beg);
    out.resize(static_cast<std::size_t>(length));
    in.read(reinterpret_cast<char*>(out.data()), length);
    // An empty file counts as read whatever the stream state after reading no bytes.
    return static_cast<bool>(in) || out.empty();
}

// Fills node with the contents of folder, children in name order. Folders
// reached through symbolic links are not followed, so a link cannot loop.
bool CollectFolder(const fs::path& folder, const fs::path& skip, SPPackSource& node, int depth)
{
    // Pack starts at depth 0 and each subfolder adds 1, so a folder reached at depth
    // PACK_MAX_DEPTH fails the whole pack.
    if (depth >= PACK_MAX_DEPTH) {
        std::fprintf(stderr, "kvpack: %s: folders nested too deep\n", folder.string().c_str());
        return false;
    }
    std::error_code ec;
    std::vector<fs::directory_entry> items;
    // Iteration errors land in ec instead of being thrown, so an unreadable folder is reported
    // with its message and stops the pack.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        items.push_back(*it);
    if (ec) {
        std::fprintf(stderr, "kvpack: %s: %s\n", folder.string().c_str(), ec.message().c_str());
        return false;
    }
    std::sort(items.begin(), items.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& item : items) {
        // This skips the archive being written when it lies inside the packed folder, so a repack
        // does not put the old archive into the new one.
        if (fs::equivalent(item.path(), skip, ec))
            continue;
        SPPackSource child;
        child.name = item.path().filename().string();
        // A link to a folder is neither followed nor packed. A link to a file passes
        // is_regular_file, which follows links, and is packed with the target's bytes.
        if (item.is_directory(ec) && !item.is_symlink(ec)) {
            child.folder = true;
            if (!CollectFolder(item.path(), skip, child, depth + 1))
                return false;
        } else if (item.is_regular_file(ec)) {
            if (!ReadNativeFile(item.path(), child.data)) {
                std::fprintf(stderr, "kvpack: cannot read %s\n", item.path().string().c_str());
                return false;
            }
        } else {
            // Other kinds of entry, such as devices or sockets, are left out.
            continue;
        }
        node.children.push_back(std::move(child));
    }
    return true;
}

int Pack(const std::string& folder, const std::string& archivePath, const std::string& rootName)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "kvpack: %s is not a folder\n", folder.c_str());
        return 1;
    }
    SPPackSource root;
    root.folder = true;
    // weakly_canonical lets "." give the current folder's own name; a path whose canonical form
    // has no last part leaves the name empty, and a root-name is then required.
    root.name = rootName.empty() ? fs::weakly_canonical(folder, ec).filename().string() : rootName;
    if (root.name.empty()) {
        std::fprintf(stderr, "kvpack: give a root name for %s\n", folder.c_str());
        return 1;
    }
    // The archive path is passed as the entry to skip.
    if (!CollectFolder(folder, archivePath, root, 0))
        return 1;
    std::vector<BYTE> bytes;
    if (!BuildPackArchive(root, bytes)) {
        std::fprintf(stderr, "kvpack: %s does not fit in one archive (2 GB of contents, 4 GB a file)\n",
                     folder.c_str());
        return 1;
    }
    if (!plat::WriteFileAtomically(archivePath, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "kvpack: cannot write %s\n", archivePath.c_str());
        return 1;
    }
    std::string name = fs::path(archivePath).filename().string();
    // Only the "game" prefix, the "dat" suffix and a length of 7 or more are checked, so
    // "game3.dat" passes. A name that fails gets a note, but the pack still succeeds.
    bool mountable =
        name.size() >= 7 && name.compare(0, 4, "game") == 0 && name.compare(name.size() - 3, 3, "dat") == 0;
    if (!mountable)
        std::fprintf(stderr, "kvpack: note: the engine mounts only archives named game<N>.dat\n");
    return 0;
}

std::vector<std::pair<std::string, SPPackEntry>> SortedEntries(const SPPackArchive& archive)
{
    // Entries are copied out and sorted by path so that list and extract run in name order.
    std::vector<std::pair<std::string, SPPackEntry>> sorted(archive.entries.begin(), archive.entries.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return sorted;
}

bool Open(const std::string& archivePath, SPPackArchive& archive)
{
    if (ReadPackArchive(archivePath, archive))
        return true;
    // On failure, archive keeps the entries read so far, and the count shows how many list or
    // extract can still use.
    std::fprintf(stderr, "kvpack: %s: cannot be read or is not a whole archive (%zu files usable)\n",
                 archivePath.c_str(), archive.entries.size());
    return false;
}

int List(const std::string& archivePath)
{
    SPPackArchive archive;
    bool whole = Open(archivePath, archive);
    for (const auto& [path, entry] : SortedEntries(archive))
        std::printf("%10u  %s\n", entry.size, path.c_str());
    // A partly read archive is still listed, but the exit code is 1.
    return whole ? 0 : 1;
}

int Extract(const std::string& archivePath, const std::string& folder)
{
    SPPackArchive archive;
    bool ok = Open(archivePath, archive);
    // Entry bytes are read through a second handle on the archive; if that cannot open, extraction
    // stops with 1 and no message.
    plat::ReadOnlyFile file;
    if (!file.Open(archivePath))
        return 1;
    std::vector<BYTE> bytes;
    for (const auto& [path, entry] : SortedEntries(archive)) {
        // Names come from the archive: they may only land inside the folder.
        auto parts = plat::SplitDataPath(path);
        if (!parts) {
            std::fprintf(stderr, "kvpack: skipping %s: it points outside the folder\n", path.c_str());
            ok = false;
            continue;
        }
        fs::path target = folder;
        // Each checked part is joined on its own, so the target uses the native separator.
        for (const std::string& part : *parts)
            target /= part;
        std::error_code ec;
        // An error here is ignored; a missing folder makes the write below fail, which reports the
        // entry.
        fs::create_directories(target.parent_path(), ec);
        // bytes is reused for every entry, and a failed entry is reported while the others are
        // still extracted.
        if (FAILED(ReadPackEntry(file, entry, bytes)) ||
            !plat::WriteFileAtomically(target.string(), bytes.data(), bytes.size())) {
            std::fprintf(stderr, "kvpack: cannot extract %s\n", path.c_str());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();
    if (args[0] == "pack" && (args.size() == 3 || args.size() == 4))
        return Pack(args[1], args[2], args.size() == 4 ? args[3] : std::string());
    if (args[0] == "list" && args.size() == 2)
        return List(args[1]);
    if (args[0] == "extract" && args.size() == 3)
        return Extract(args[1], args[2]);
    return Usage();
}
