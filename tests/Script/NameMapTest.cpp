#include "Script/PNameMap.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Against std::map: enough names to make the index grow several times, names
// that differ in one byte or only in length, the empty name, names with a
// zero byte, replacement, and look-ups of names never added.
TEST(NameMap, FindsWhatWasAddedAndNothingElse)
{
    CPNameMap<int> names;
    std::map<std::string, int> model;
    std::vector<std::string> order;
    auto add = [&](const std::string& name, int value) {
        if (!model.count(name)) order.push_back(name);
        names[name] = value;
        model[name] = value;
    };
    add("", -1);
    add(std::string("a\0b", 3), -2);
    for (int i = 0; i < 300; ++i)
        add("script" + std::to_string(i), i);
    add("script7", 700);
    add("scrip", -3);
    add(std::string(40, 'x'), -4);

    EXPECT_EQ(names.size(), model.size());
    for (const auto& [name, value] : model) {
        const int* found = names.Find(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(*found, value) << name;
    }
    for (const char* absent : {"script300", "Script1", "script", "a", "scripts1", "x", " ", "a\\0b"})
        EXPECT_EQ(names.Find(absent), nullptr) << absent;
    EXPECT_EQ(names.Find(std::string("a\0c", 3)), nullptr);
    EXPECT_EQ(names.Find(std::string(39, 'x')), nullptr);

    std::vector<std::string> seen;
    names.ForEach([&](const std::string& name, int value) {
        seen.push_back(name);
        EXPECT_EQ(value, model[name]) << name;
    });
    EXPECT_EQ(seen, order);

    names.clear();
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(names.Find("script7"), nullptr);
    names["again"] = 1;
    ASSERT_NE(names.Find("again"), nullptr);
    EXPECT_EQ(*names.Find("again"), 1);
}
