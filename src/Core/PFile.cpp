#include "Core/PFile.h"

#include "Core/Utils.h"

#include <cstdio>
#include <cstring>

CPFile::CPFile(const std::string& path, bool scrambled) : m_path(path), m_scrambled(scrambled)
{
    ToLowerString(m_path);
}

CPFile::~CPFile() = default;

HRESULT CPFile::Load()
{
    m_data.clear();
    std::string native = m_path;
    for (char& c : native)
        if (c == '\\')
            c = '/';
    std::FILE* f = std::fopen(native.c_str(), "rb");
    if (!f)
        return E_FAIL;
    HRESULT hr = E_FAIL;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
            m_data.resize(static_cast<size_t>(size));
            if (std::fread(m_data.data(), 1, m_data.size(), f) == m_data.size())
                hr = S_OK;
            else
                m_data.clear();
        }
    }
    std::fclose(f);
    return hr;
}

int CPFile::Read(void* destination, UINT count)
{
    if (count > m_data.size() - m_cursor) {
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
    const char* start = reinterpret_cast<const char*>(m_data.data() + m_cursor);
    m_cursor += static_cast<UINT>(length);
    return std::string(start, strnlen(start, static_cast<size_t>(length)));
}
