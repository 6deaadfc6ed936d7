// Cuts the bytes of a line-based data file into lines.
//
// Comments: a line holding "//" anywhere is dropped whole; a line holding "/*"
// opens a block that runs to and including the next line holding "*/".
// Blank lines are skipped, and a line of the form "[name]" is a section header:
// it comes back as name, and IsPlainLine tells it apart afterwards.
#pragma once

#include <cstdint>
#include <string>

class CPTextReader {
public:
    // The data is not copied and must outlive the reader; it need not end with
    // a zero byte. A null pointer or a negative size reads as empty data.
    CPTextReader(const void* data, std::int32_t size);

    // The next surviving line, trimmed. False (with an empty line) at the end
    // of the data, and also for the empty section header "[]".
    bool ReadLine(std::string& line);

    // False when the last line read was a section header.
    bool IsPlainLine() const { return m_plain; }
    // The 1-based line of the data where the last line read stood.
    int GetLineNumber() const { return m_lineNumber; }

private:
    const char* m_data;
    std::int32_t m_size;
    std::int32_t m_position = 0;
    std::string m_line;
    bool m_inBlock = false;
    bool m_plain = false;
    int m_lineNumber = 0;
};
