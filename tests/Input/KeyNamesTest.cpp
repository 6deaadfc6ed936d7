/*
 * Checks the key-name table in both directions. KeyName turns a code into its name and KeyCodeOf
 * turns the name back into the code. Codes in the gaps or outside the table give "undefined key",
 * and names must match exactly, including case.
 */
#include "Input/KeyNames.h"

#include <gtest/gtest.h>

#include <set>

TEST(KeyNames, TheTableNamesItsCodesAndLeavesTheGapsUndefined)
{
    const struct {
        int code;
        const char* name;
    } named[] = {
        {1, "Esc"},        {11, "0"},          {39, ";"},          {43, "\\"},           {51, ","},
        {57, "Space"},     {71, "NumPad 7"},   {83, "NumPad ."},   {141, "Numpad ="},   {144, "CircumFlex"},
        {156, "NumPad Enter"}, {179, "Numpad ,"}, {181, "Numpad /"}, {183, "SysRq"},     {200, "Up"},
        {211, "Del"},
    };
    for (const auto& n : named) {
        EXPECT_EQ(KeyName(n.code), n.name) << n.code;
        EXPECT_EQ(KeyCodeOf(n.name), n.code) << n.name;
    }
    for (int code : {0, 84, 85, 86, 89, 99, 103, 111, 113, 120, 122, 124, 126, 140, 142, 143, 152, 155, 158, 178,
                     180, 182, 185, 196, 198, 202, 204, 206, 212, 219, 255, -1, 256})
        EXPECT_EQ(KeyName(code), "undefined key") << code;

    // Case matters, unknown names and the undefined name give 0.
    EXPECT_EQ(KeyCodeOf("space"), 0);
    // The table spells code 141 as "Numpad =", so this other capitalisation matches nothing.
    EXPECT_EQ(KeyCodeOf("NumPad ="), 0);
    EXPECT_EQ(KeyCodeOf("undefined key"), 0);
    EXPECT_EQ(KeyCodeOf(""), 0);

    std::set<std::string> distinct;
    int definedCodes = 0;
    // Equal counts of defined codes and distinct names mean no two codes below 212 share a name,
    // which the round trip through KeyCodeOf relies on.
    for (int code = 0; code < 212; ++code)
        if (KeyName(code) != "undefined key") ++definedCodes, distinct.insert(KeyName(code));
    EXPECT_EQ(definedCodes, 118);
    EXPECT_EQ(distinct.size(), 118u);
}
