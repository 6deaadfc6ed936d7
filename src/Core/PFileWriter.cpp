#include "Core/PFileWriter.h"

#include <cstdio>

CPFileWriter::CPFileWriter(const std::string& path, bool scrambled) : m_path(path), m_scrambled(scrambled) {}

CPFileWriter::~CPFileWriter() = default;

int CPFileWriter::Write(const void* bytes, int count)
{
    if (count > 0) {
        const BYTE* p = static_cast<const BYTE*>(bytes);
        m_buffer.insert(m_buffer.end(), p, p + count);
    }
    return 0;
}

int CPFileWriter::WriteInt(int value)
{
    return Write(&value, sizeof value);
}

int CPFileWriter::WriteString(const std::string& text)
{
    WriteInt(static_cast<int>(text.size()));
    return Write(text.data(), static_cast<int>(text.size()));
}

HRESULT CPFileWriter::Save()
{
    std::string native = m_path;
    for (char& c : native)
        if (c == '\\')
            c = '/';
    std::FILE* f = std::fopen(native.c_str(), "wb");
    if (!f)
        return E_FAIL;
    bool ok = std::fwrite(m_buffer.data(), 1, m_buffer.size(), f) == m_buffer.size();
    ok = std::fclose(f) == 0 && ok;
    return ok ? S_OK : E_FAIL;
}
