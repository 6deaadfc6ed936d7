// The line rule shared by the sky file and the cloud files: lines come in a
// fixed order, each is cut at blanks (quotes honoured), its first word is a
// key nobody looks at, and the values follow. A line or value that is not
// there reads as 0 or as an empty name, and numbers that are not finite read
// as 0.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <cstddef>
#include <string>
#include <vector>

class SkyFileReader {
public:
    // Reads the whole file through the data folder; a file that cannot be
    // read has no lines.
    explicit SkyFileReader(const std::string& path);

    bool IsOpen() const { return m_open; }

    // Moves to the next line. False, with no values, past the last line.
    bool NextLine();
    // Lines not yet taken by NextLine: a bound for counts read from the file,
    // since every record takes at least one line.
    std::size_t LinesLeft() const { return m_lines.size() - m_next; }

    // Values of the current line, counted after the key.
    int Int(std::size_t index = 0) const;
    float Float(std::size_t index = 0) const;
    std::string Name(std::size_t index = 0) const;
    D3DXVECTOR3 Vector() const;

    // A count on a line of its own, made safe to loop over: negative counts
    // read 0, and no count is larger than the lines left.
    std::size_t NextCount();

private:
    const std::string* Value(std::size_t index) const;

    std::vector<std::string> m_lines;
    std::size_t m_next = 0;
    std::vector<std::string> m_values;
    bool m_open = false;
};
