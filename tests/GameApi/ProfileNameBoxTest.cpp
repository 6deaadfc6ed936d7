// The demo's profile screen (demo/Data/Scripts/profile.lua): its message
// and its name box as the player types after a refusal.
#include "GameApi/DemoScreenFixture.h"

#include "Core/TextLookup.h"
#include "Interface/InterfaceEvents.h"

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

// Enter after a name typed creates it, whatever button the pointer hovers:
// the player deletes the first slot's profile with two clicks on its "-",
// types a name, the pointer (a hand on the mouse) moves a little over the
// "-" and Enter is pressed. The input task presses and releases the
// highlighted button before the script sees the key: a slow frame holds
// both. Enter after the arrow keys moved on from the name presses the
// button they chose ("back": the name stays, nothing is created).
TEST_F(ProfileNameBox, EnterAfterANameCreatesItWhateverThePointerHovers)
{
    m_screen->Activate(0);
    const CPWindow* minus = m_screen->GetElement("del1");
    ASSERT_NE(minus, nullptr);
    const float x = minus->GetX() + minus->GetWidth() / 2, y = minus->GetY() + minus->GetHeight() / 2;
    Type("BOB");
    Button("create");
    ASSERT_EQ(m_screen->GetText("slot1")->text, "BOB");
    MouseMoveAllInterfaces(x, y);
    for (int i = 0; i < 2; ++i) {
        MouseDownAllInterfaces(0, x, y);
        MouseUpAllInterfaces(0, x, y);
        Pass();
    }
    ASSERT_EQ(Message(), IPTextLookup::Lookup("profile_deleted"));

    struct Case {
        const char* name;
        bool pointer; // the pointer moves over the "-"; else Up is pressed
        const char* slot1;
    };
    for (const Case& c : {Case{"AL", true, "AL"}, Case{"CY", false, "AL"}}) {
        SCOPED_TRACE(c.name);
        Type(c.name);
        if (c.pointer) {
            MouseMoveAllInterfaces(x + 1, y);
        } else {
            PostMenuDownAllInterfaces();
        }
        Pass();
        scripts->SendCommandByName("profile", "standart_action", "enter,1");
        PressHighlightedAllInterfaces();
        scripts->SendCommandByName("profile", "standart_action", "enter,0");
        ReleaseHighlightedAllInterfaces();
        Pass();
        EXPECT_EQ(m_screen->GetText("slot1")->text, c.slot1);
        EXPECT_EQ(m_screen->GetText("slot2")->text, IPTextLookup::Lookup("profile_empty"));
        EXPECT_EQ(Box(), c.pointer ? "" : c.name);
    }
}

} // namespace
