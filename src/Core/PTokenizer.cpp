/*
 * The tokenizer walks trimmed text from a saved position, returning one field per NextToken up to
 * each full separator match, with optional double-quoted runs; SplitFields collects every field.
 */
#include "Core/PTokenizer.h"

#include "Core/Utils.h"

CPTokenizer::CPTokenizer(const std::string& text, const std::string& separator, bool quotes)
    : m_text(text), m_separator(separator), m_quotes(quotes)
{
    TrimString(m_text);
}

bool CPTokenizer::NextToken(std::string& token)
{
    token.clear();
    // A trailing separator leaves the position at the end, so it yields no empty last field.
    if (m_text.empty() || m_position >= m_text.size()) return false;

    bool inQuote = false;
    std::size_t matched = 0;
    std::string held; // the characters of a partial separator match
    bool ended = false;
    while (!ended && m_position < m_text.size()) {
        char c = m_text[m_position++];
        // Inside quotes a doubled quote gives one literal quote; a single one only opens or closes
        // quoting and is not kept.
        if (m_quotes && c == '"') {
            if (!inQuote) {
                inQuote = true;
            } else if (m_position < m_text.size() && m_text[m_position] == '"') {
                token += '"';
                ++m_position;
            } else {
                inQuote = false;
            }
        } else if (inQuote) {
            token += c;
        } else if (matched < m_separator.size() && c == m_separator[matched]) {
            // With separator "::" and text "a:b", ':' sets matched to 1 and is held, 'b' breaks
            // it, so the token becomes "a:b".
            if (++matched == m_separator.size())
                ended = true;
            else
                held += c;
        } else {
            // A broken partial match is given back as text; the character that
            // broke it is not tried as the start of a new match.
            if (matched > 0) {
                token += held;
                held.clear();
                matched = 0;
            }
            token += c;
        }
    }
    if (!ended && matched > 0) token += held;

    // A token of exactly one space is kept as it is.
    if (token != " ") TrimString(token);
    return true;
}

std::vector<std::string> SplitFields(const std::string& text, const std::string& separator, bool quotes)
{
    std::vector<std::string> fields;
    CPTokenizer tokenizer(text, separator, quotes);
    std::string field;
    while (tokenizer.NextToken(field))
        fields.push_back(field);
    return fields;
}
