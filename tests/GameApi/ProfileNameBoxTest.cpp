// The demo's profile screen (demo/Data/Scripts/profile.lua): its message
// and its name box as the player types after a refusal.
#include "GameApi/DemoScreenFixture.h"

#include "Core/TextLookup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ProfileNameBox : public guitest::DemoScreenFixture {
protected:
    ProfileNameBox() : DemoScreenFixture("profile") {}

    void SetUp() override
    {
        DemoScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        Show();
    }
    void Type(const std::string& text)
    {
        for (const char letter : text)
            scripts->SendCommandByName("profile", "key", std::to_string(int(static_cast<unsigned char>(letter))));
        Pass();
    }
    std::string Box() const { return m_screen->GetEditBox("name")->GetText(); }
    std::string Message() const { return m_screen->GetText("message")->text; }
};

// The next character typed clears the message; the name a refusal was for
// (taken, or only blanks) goes with it and the character starts a new one.
// A name refused for want of a free slot stays in the box.
TEST_F(ProfileNameBox, TheNextKeyClearsTheMessageAndANameRefusedForItself)
{
    struct Case {
        const char* typed;
        const char* refusal;
        const char* boxAfter; // once "N" is typed
    };
    const Case cases[] = {
        {"bob", "profile_name_taken", "N"},
        {"  ", "profile_need_name", "N"},
        {"DAN", "profile_full", "DANN"},
    };
    Type("BOB");
    Button("create");
    ASSERT_EQ(Message(), IPTextLookup::Lookup("profile_created"));
    Type("X");
    EXPECT_EQ(Message(), " ");
    EXPECT_EQ(Box(), "X");
    // Three slots full.
    Type("\bAL");
    Button("create");
    Type("CY");
    Button("create");
    ASSERT_EQ(Message(), IPTextLookup::Lookup("profile_created"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(std::string(8, '\b'));
        Type(c.typed);
        Button("create");
        ASSERT_EQ(Message(), IPTextLookup::Lookup(c.refusal));
        Type("N");
        EXPECT_EQ(Message(), " ");
        EXPECT_EQ(Box(), c.boxAfter);
    }
}

} // namespace
