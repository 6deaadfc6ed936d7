#include "Core/PTextReader.h"

#include "Core/Utils.h"

CPTextReader::CPTextReader(const void* data, std::int32_t size)
    : m_data(static_cast<const char*>(data)), m_size(data && size > 0 ? size : 0)
{
}

bool CPTextReader::ReadLine(std::string& line)
{
    m_line.clear();
    for (;;) {
        ++m_lineNumber;
        while (m_position < m_size) {
            char c = m_data[m_position++];
            if (c == '\0' || c == '\n') break;
            m_line += c; // a CR stays until the trim; a lone one inside the line stays for good
        }

        // The order matters: a "/*" on a line that also holds "//" opens no block.
        if (m_line.find("//") != std::string::npos) m_line.clear();
        if (m_line.find("/*") != std::string::npos) m_inBlock = true;
        if (m_line.find("*/") != std::string::npos) {
            m_inBlock = false;
            m_line.clear();
        }
        if (m_inBlock) m_line.clear();
        TrimString(m_line);

        if (!m_line.empty() || m_position >= m_size) break;
    }

    if (m_line.size() >= 2 && m_line.front() == '[' && m_line.back() == ']') {
        m_line = m_line.substr(1, m_line.size() - 2);
        m_plain = false;
    } else {
        m_plain = true;
    }
    line = m_line;
    return !line.empty();
}
