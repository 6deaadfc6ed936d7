// A text file the player keeps and the game writes back line by line (the
// settings, the key bindings): its lines as they stand on disk, each with
// its own line end, so that a write-back keeps every line it does not own
// byte for byte, whatever its line end.
#pragma once

#include <string>
#include <vector>

struct SPKeptLine {
    std::string text; // without its end
    std::string end;  // "\r\n", "\n", "\r" (a zero byte where the format ends lines so), "" at the very end
};

class CPKeptText {
public:
    // Cuts bytes into lines: a line ends at "\r\n", "\n" or "\r", and at a
    // zero byte when zeroEnds is set. A leading UTF-8 byte-order mark is no
    // part of the first line: readers never see it, and it is written back.
    CPKeptText() = default;
    explicit CPKeptText(const std::string& bytes, bool zeroEnds = false);

    const std::vector<SPKeptLine>& Lines() const { return m_lines; }

    // Appends a line, ended by the file's own line end (the first one it
    // uses; "\r\n" in a file that has none); a last line without an end
    // gets one first.
    void Append(const std::string& text);
    // Gives line index the text in its place; its end stays.
    void Replace(std::size_t index, const std::string& text);
    // Drops every line (the mark too): the file starts afresh.
    void Clear();

    // The file's bytes: the mark, then every line with its end.
    std::string Bytes() const;

private:
    std::string m_mark;
    std::string m_end;
    std::vector<SPKeptLine> m_lines;
};
