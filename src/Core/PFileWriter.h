// The writer of files: everything is collected in memory and written in one
// go by Save, which replaces the file atomically.
#pragma once

#include "Platform/System/Types.h"

#include <string>
#include <vector>

class CPFileWriter {
public:
    // path is a Windows-style path relative to the working directory
    // ("DATA\Saves\save0.sav"); its folders must exist, found in any case.
    // A writer created with scrambled set scrambles the bytes as it saves them.
    CPFileWriter(const std::string& path, bool scrambled);
    virtual ~CPFileWriter();

    CPFileWriter(const CPFileWriter&) = delete;
    CPFileWriter& operator=(const CPFileWriter&) = delete;

    // Appends count bytes (nothing when count is 0 or less).
    int Write(const void* bytes, int count);
    // Appends the 4 bytes of value, little-endian.
    int WriteInt(int value);
    // Appends the string's length with WriteInt, then its bytes, with no
    // terminator; CPFile::ReadString reads it back.
    int WriteString(const std::string& text);

    // Writes the buffer to the path. The bytes go to a temporary file beside
    // the target, which replaces the target only once it is complete and on
    // disk; on any failure the old file is left as it was and E_FAIL comes
    // back. A missing folder, a read-only target or a path that is absolute or
    // climbs above the working directory also give E_FAIL.
    HRESULT Save();

    const std::string& GetPath() const { return m_path; }
    UINT GetSize() const { return static_cast<UINT>(m_buffer.size()); }

private:
    std::vector<BYTE> m_buffer;
    std::string m_path;
    bool m_scrambled;
};
