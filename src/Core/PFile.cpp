#include "Core/PFile.h"

#include "Core/PackArchive.h"
#include "Core/Utils.h"
#include "Platform/System/FileSystem.h"
#include "Platform/System/Trace.h"

#include <cstring>
#include <limits>
#include <utility>

CPFile::CPFile(const std::string& path, bool scrambled) : m_path(path), m_scrambled(scrambled)
{
    ToLowerString(m_path);
}

CPFile::~CPFile() = default;

HRESULT CPFile::Load()
{
    const HRESULT result = LoadData();
    // The cursor stays where it was, but never past the end of what is
    // loaded now: a shorter file (or none) leaves it at the end.
    if (m_cursor > m_data.size()) m_cursor = static_cast<UINT>(m_data.size());
    return result;
}

HRESULT CPFile::LoadData()
{
    m_data.clear();
    m_found = false;
    m_looseUnopened = false;
    if (auto native = plat::ResolvePath(m_path)) {
        plat::ReadOnlyFile file;
        // A loose file that is there and does not open is found, not read.
        m_looseUnopened = !file.Open(*native) && !file.NotThere();
        m_found = m_looseUnopened;
        if (file.IsOpen()) {
            m_found = true;
            // Once a loose file has opened, the archives are not consulted,
            // whatever the outcome of the read.
            std::int64_t length = file.Length();
            if (length < 0 || length > static_cast<std::int64_t>(std::numeric_limits<UINT>::max()))
                return E_FAIL;
            if (!ResizeData(m_data, static_cast<std::size_t>(length)) ||
                !file.ReadAt(0, m_data.data(), m_data.size())) {
                m_data.clear();
                return E_FAIL;
            }
            if (m_scrambled)
                UnscrambleBuffer(m_data.data(), m_data.size());
            return S_OK;
        }
    }

    std::string key = PackLookupKey(m_path);
    if (key.empty())
        return E_FAIL;
    const SPPackEntry* entry = nullptr;
    for (const SPPackArchive* archive = FindPackEntry(key, &entry); archive;
         archive = FindPackEntry(key, &entry, archive)) {
        // An archive that cannot be opened any more hands the path on to the
        // next one that holds it.
        plat::ReadOnlyFile file;
        if (archive->nativePath.empty() || !file.Open(archive->nativePath))
            continue;
        m_found = true;
        return ReadPackEntry(file, *entry, m_data);
    }
    return E_FAIL;
}

void CPFile::TraceNotLoaded(std::string_view standIn) const
{
    const char* why = m_looseUnopened ? "it is there and does not open"
                      : m_found       ? "it could not be read whole"
                                      : "";
    plat::TraceMissingFile(m_path, why, standIn);
}

void CPFile::SetData(std::vector<BYTE> data)
{
    m_data = std::move(data);
    m_cursor = 0;
    m_readFailed = false;
}

int CPFile::Read(void* destination, UINT count)
{
    if (m_cursor > m_data.size() || count > m_data.size() - m_cursor) {
        std::memset(destination, 0, count);
        m_cursor = static_cast<UINT>(m_data.size());
        m_readFailed = true;
        return 0;
    }
    if (count > 0)
        std::memcpy(destination, m_data.data() + m_cursor, count);
    m_cursor += count;
    return 0;
}

int CPFile::ReadInt()
{
    int value = 0;
    Read(&value, sizeof value);
    return value;
}

float CPFile::ReadFloat()
{
    float value = 0.0f;
    Read(&value, sizeof value);
    return value;
}

std::string CPFile::ReadString()
{
    int length = ReadInt();
    if (length < 0 || static_cast<UINT>(length) > m_data.size() - m_cursor) {
        m_cursor = static_cast<UINT>(m_data.size());
        m_readFailed = true;
        return std::string();
    }
    if (length == 0)
        return std::string();
    const char* start = reinterpret_cast<const char*>(m_data.data() + m_cursor);
    m_cursor += static_cast<UINT>(length);
    return std::string(start, strnlen(start, static_cast<size_t>(length)));
}
