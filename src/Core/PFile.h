// The reader of data files. A file is read whole into memory: the loose file
// under the working directory first, otherwise the copy in the highest-numbered
// pack archive that holds the path. Loaders then parse the bytes themselves,
// binary formats through the typed reads below.
#pragma once

#include "Platform/System/Types.h"

#include <string>
#include <string_view>
#include <vector>

class CPFile {
public:
    // path is a Windows-style path relative to the working directory, in any
    // case and with "\" or "/" ("Data\Scripts\list.dat"). A reader created
    // with scrambled set unscrambles a loose file after reading it; archive
    // contents are always unscrambled.
    CPFile(const std::string& path, bool scrambled);
    virtual ~CPFile();

    CPFile(const CPFile&) = delete;
    CPFile& operator=(const CPFile&) = delete;

    // Reads the whole file. S_OK, or E_FAIL when the file is nowhere to be
    // found or cannot be read whole; the data are then empty. Absolute paths,
    // drive prefixes and paths that climb above the working directory with
    // ".." are never opened: they fail as a missing file. The read cursor is
    // kept, but a cursor past the end of the new data moves to its end.
    HRESULT Load();

    // The loaded bytes (not terminated by a zero byte) and their count.
    const BYTE* GetData() const { return m_data.data(); }
    BYTE* GetData() { return m_data.data(); }
    UINT GetSize() const { return static_cast<UINT>(m_data.size()); }

    // Takes the bytes as if they had been loaded, with the cursor at 0 and no
    // failed read (tools and tests hand over bytes they made).
    void SetData(std::vector<BYTE> data);
    // The read cursor and the bytes after it.
    UINT GetCursor() const { return m_cursor; }
    UINT GetRemaining() const { return static_cast<UINT>(m_data.size()) - m_cursor; }

    // The lower-cased path given to the constructor.
    const std::string& GetPath() const { return m_path; }

    // After a failed Load of a file the game needs: tells it under
    // KIRVALEST_TRACE=data (not found, or found and not read) with what the
    // caller uses in its place.
    void TraceNotLoaded(std::string_view standIn) const;
    // Whether the last Load found the file (loose or packed), read or not.
    // Only a file whose open says that nothing is there (or a path that must
    // not be opened) is not found.
    bool WasFound() const { return m_found; }
    // Whether the last Load met a loose file that is there and does not open;
    // the archives were then asked for the path.
    bool LooseFileUnopened() const { return m_looseUnopened; }

    // Typed reads at the cursor, little-endian. A read that would pass the end
    // of the data reads nothing: it fills the destination with zeros (an int
    // or float of 0, an empty string), moves the cursor to the end and sets
    // the failure flag, which stays set. A string whose stored length is
    // negative or runs past the end fails the same way.
    int Read(void* destination, UINT count);
    int ReadInt();
    float ReadFloat();
    // A length, then that many bytes; the text stops at the first zero byte
    // among them.
    std::string ReadString();

    // Whether any typed read has run past the end of the data.
    bool ReadFailed() const { return m_readFailed; }
    // The bytes between the cursor and the end, so that a count read from the
    // data can be checked before anything is sized by it.
    UINT GetBytesLeft() const { return static_cast<UINT>(m_data.size()) - m_cursor; }

private:
    HRESULT LoadData();

    std::vector<BYTE> m_data;
    std::string m_path;
    bool m_scrambled;
    bool m_found = false; // the last Load found the file, loose or packed
    bool m_looseUnopened = false;
    UINT m_cursor = 0;
    bool m_readFailed = false;
};
