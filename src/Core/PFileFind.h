// A directory search over loose files: a folder path with a wildcard pattern
// as its last component ("data\*.*", "Data\Textures\rock_shadow.tga").
// FindFirst takes the matches at once and nothing stays open afterwards.
#pragma once

#include "Platform/System/FileSystem.h"
#include "Platform/System/Types.h"

#include <cstddef>
#include <string>
#include <vector>

constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

class CPFileFind {
public:
    explicit CPFileFind(const std::string& pattern);
    virtual ~CPFileFind();

    CPFileFind(const CPFileFind&) = delete;
    CPFileFind& operator=(const CPFileFind&) = delete;

    // S_OK with the first match current, or E_FAIL when the folder does not
    // exist or nothing in it matches.
    HRESULT FindFirst();
    // Moves to the next match; false when there is none.
    bool FindNext();

    // The name of the current match (empty before FindFirst) and its
    // attributes: FILE_ATTRIBUTE_DIRECTORY for a folder, otherwise
    // FILE_ATTRIBUTE_NORMAL.
    const std::string& GetName() const { return m_name; }
    DWORD GetAttributes() const { return m_attributes; }
    bool IsDirectory() const { return (m_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

private:
    void Select(std::size_t index);

    std::string m_pattern;
    std::vector<plat::DirectoryEntry> m_matches;
    std::size_t m_index = 0;
    std::string m_name;
    DWORD m_attributes = 0;
};
