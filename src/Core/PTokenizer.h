// Cuts one line (or any string) into fields at a separator.
//
// The separator may be several characters long and must match whole. With
// quotes on, double quotes group characters, so a separator between them is
// an ordinary character, and "" inside quotes stands for one double quote.
// Fields are trimmed, except a field that is exactly one space. Two separators
// in a row give an empty field; a separator at the end gives no empty last
// field. An empty separator never matches: the text is one field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CPTokenizer {
public:
    CPTokenizer(const std::string& text, const std::string& separator, bool quotes);

    // The next field, possibly empty. False (with an empty field) when the
    // text is empty or used up.
    bool NextToken(std::string& token);

private:
    std::string m_text;
    std::string m_separator;
    std::size_t m_position = 0;
    bool m_quotes;
};

// Every field of the text at once, as NextToken gives them.
std::vector<std::string> SplitFields(const std::string& text, const std::string& separator, bool quotes);
