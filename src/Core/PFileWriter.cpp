/*
 * Write, WriteInt and WriteString append to an in-memory byte vector and return 0; Save resolves
 * the path, then hands either the buffer or a scrambled copy to one atomic write.
 */
#include "Core/PFileWriter.h"

#include "Core/PackArchive.h"
#include "Platform/System/FileSystem.h"

#include <cstring>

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
    BYTE bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    return Write(bytes, sizeof bytes);
}

int CPFileWriter::WriteString(const std::string& text)
{
    // The length goes first, so an empty string appends just four bytes holding zero.
    WriteInt(static_cast<int>(text.size()));
    return Write(text.data(), static_cast<int>(text.size()));
}

HRESULT CPFileWriter::Save()
{
    auto native = plat::ResolveWritePath(m_path);
    // A path that does not resolve is never written, and the buffer stays as it was.
    if (!native)
        return E_FAIL;
    if (!m_scrambled)
        return plat::WriteFileAtomically(*native, m_buffer.data(), m_buffer.size()) ? S_OK : E_FAIL;
    // Scramble a copy, so that the buffer keeps what the caller wrote.
    std::vector<BYTE> scrambled = m_buffer;
    ScrambleBuffer(scrambled.data(), scrambled.size());
    return plat::WriteFileAtomically(*native, scrambled.data(), scrambled.size()) ? S_OK : E_FAIL;
}
