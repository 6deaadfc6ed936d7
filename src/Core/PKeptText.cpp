/*
 * The constructor cuts raw bytes into lines, keeping each line's own end and the first real end
 * seen; Append, Replace and Clear edit that list, and Bytes joins mark and lines back into bytes.
 */
#include "Core/PKeptText.h"

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

} // namespace

CPKeptText::CPKeptText(const std::string& bytes, bool zeroEnds)
{
    std::size_t start = 0;
    if (bytes.compare(0, 3, kByteOrderMark) == 0) {
        m_mark = kByteOrderMark;
        start = 3;
    }
    while (start < bytes.size()) {
        std::size_t end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r' && !(zeroEnds && bytes[end] == '\0'))
            ++end;
        std::size_t next = end;
        // For "a\r\nb" the end at index 1 is '\r' followed by '\n', so next moves 2 to index 3; a
        // '\r' as the last byte moves only 1.
        if (next < bytes.size()) next += bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n' ? 2 : 1;
        m_lines.push_back({bytes.substr(start, end - start), bytes.substr(end, next - end)});
        // A zero-byte end, or a last line with no end, is never kept as the end Append reuses.
        if (m_end.empty() && next > end && bytes[end] != '\0') m_end = m_lines.back().end;
        start = next;
    }
}

void CPKeptText::Append(const std::string& text)
{
    const std::string end = m_end.empty() ? "\r\n" : m_end;
    if (!m_lines.empty() && m_lines.back().end.empty()) m_lines.back().end = end;
    m_lines.push_back({text, end});
}

void CPKeptText::Replace(std::size_t index, const std::string& text)
{
    if (index < m_lines.size()) m_lines[index].text = text;
}

void CPKeptText::Clear()
{
    m_mark.clear();
    m_end.clear();
    m_lines.clear();
}

std::string CPKeptText::Bytes() const
{
    std::string bytes = m_mark;
    for (const SPKeptLine& line : m_lines)
        bytes += line.text + line.end;
    return bytes;
}
