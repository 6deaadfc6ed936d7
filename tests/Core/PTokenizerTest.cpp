/*
 * Tests CPTokenizer, which splits a string into fields at a separator and can optionally group
 * text in double quotes. Split drains NextToken into a vector, gives up after 100 fields so that a
 * tokenizer that never finishes fails instead of looping, and then checks that the out field is
 * empty and that one more call still returns false. FieldRules is a single table of text,
 * separator, quote flag and expected fields.
 */
#include "Core/PTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& text, const std::string& separator, bool quotes)
{
    CPTokenizer tokenizer(text, separator, quotes);
    std::vector<std::string> fields;
    std::string field;
    while (tokenizer.NextToken(field)) {
        fields.push_back(field);
        // Without this cap, a NextToken that never returns false would hang the test.
        if (fields.size() > 100) {
            ADD_FAILURE() << "no end of fields for \"" << text << '"';
            break;
        }
    }
    // The final false call leaves the out field empty.
    EXPECT_TRUE(field.empty());
    EXPECT_FALSE(tokenizer.NextToken(field)); // stays used up
    return fields;
}

using Fields = std::vector<std::string>;

} // namespace

TEST(Tokenizer, FieldRules)
{
    // Examples: one trailing separator adds no field ("a;" gives "a") but two add one empty field
    // ("a;;" gives "a", ""); a doubled quote inside quotes gives one literal quote; with ", " as
    // separator, "a, b,c" splits only at the comma followed by a space.
    struct Case {
        std::string text, separator;
        bool quotes;
        Fields fields;
    } cases[] = {
        {"a;b;c", ";", true, {"a", "b", "c"}},
        {"a;;b", ";", true, {"a", "", "b"}},
        {";a", ";", true, {"", "a"}},
        {"a;", ";", true, {"a"}},
        {"a;;", ";", true, {"a", ""}},
        {"", ";", true, {}},
        {" \t\r\n", ";", true, {}},
        {"  a ; b\t;c  ", ";", true, {"a", "b", "c"}},
        {"1\t2", "\t", false, {"1", "2"}},
        // quotes
        {"\"x;y\";z", ";", true, {"x;y", "z"}},
        {"\"x;y\";z", ";", false, {"\"x", "y\"", "z"}},
        {"\"a\"\"b\"", ";", true, {"a\"b"}},
        {"a\"\"b", ";", true, {"ab"}}, // outside quotes "" opens and closes
        {"ab\"c;d\"e;f", ";", true, {"abc;de", "f"}},
        {"\" \";x", ";", true, {" ", "x"}},
        {"\"  a  \"", ";", true, {"a"}},
        {"\"  \"", ";", true, {""}},
        {"\"a;b", ";", true, {"a;b"}}, // unclosed quote runs to the end
        {"\"\"", ";", true, {""}},
        // separators of several characters
        {"a, b,c", ", ", true, {"a", "b,c"}},
        {"a,, b", ", ", true, {"a,, b"}}, // the breaking ',' is not tried again
        {"a,", ", ", true, {"a,"}},       // a partial match at the end stays text
        {"x::y:z", "::", true, {"x", "y:z"}},
        {"a::::b", "::", true, {"a", "", "b"}},
        // an empty separator never matches
        {"a;b c", "", true, {"a;b c"}},
        {"\"a\" b", "", true, {"a b"}},
    };
    // The message shows the text, separator and quote flag of the failing row.
    for (const auto& c : cases)
        EXPECT_EQ(Split(c.text, c.separator, c.quotes), c.fields)
            << '"' << c.text << "\" at \"" << c.separator << "\" quotes " << c.quotes;
}
