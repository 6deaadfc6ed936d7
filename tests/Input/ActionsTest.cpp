#include "InputFixture.h"

#include "Core/PFileWriter.h"

using kvtest::InputFixture;

namespace {

class Bindings : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        m_input = new CNInput();
    }

    HRESULT Load(const std::string& text)
    {
        m_dir->Write("Actions.cfg", text);
        return m_input->LoadActions("Actions.cfg");
    }

    std::string Saved()
    {
        EXPECT_TRUE(SUCCEEDED(m_input->SaveActions()));
        return kvtest::ReadWholeFile(m_dir->Path() / "Actions.cfg");
    }
};

} // namespace

TEST_F(Bindings, LinesBindKeysAndControllerButtons)
{
    ASSERT_TRUE(SUCCEEDED(Load("fire;Огонь;Space;false\r\n"
                               "look;Обзор;Up;false\r\n"
                               "one;Первое;Q;false\r\n"
                               "two;Второе;Q;false\r\n"
                               "pad;Пульт;3;true\r\n"
                               "far;Далеко;300;true\r\n"
                               "odd;Странная;NoSuchKey;false\r\n")));
    EXPECT_EQ(m_input->KeySlot(57).labelText, "fire");
    EXPECT_TRUE(m_input->KeySlot(57).bound);
    EXPECT_EQ(m_input->KeySlot(200).labelText, "look");
    // A later line takes the key; the earlier action keeps its record.
    EXPECT_EQ(m_input->KeySlot(16).labelText, "two");
    EXPECT_EQ(m_input->ActionMap().at("one").keyText, "Q");
    EXPECT_EQ(m_input->ControllerSlot(3).labelText, "pad");
    EXPECT_TRUE(m_input->ControllerSlot(3).controller);
    // An unknown key binds code 0, which no key gives.
    EXPECT_EQ(m_input->ActionMap().at("odd").code, 0);
    EXPECT_EQ(m_input->ActionOrder().size(), 7u);

    // Written back as read: the button past the slots keeps its number.
    EXPECT_EQ(Saved(), "fire;Огонь;Space;false\r\n"
                       "look;Обзор;Up;false\r\n"
                       "one;Первое;Q;false\r\n"
                       "two;Второе;Q;false\r\n"
                       "pad;Пульт;3;true\r\n"
                       "far;Далеко;300;true\r\n"
                       "odd;Странная;NoSuchKey;false\r\n");

    // A repeated action name is written twice, with its last record.
    ASSERT_TRUE(SUCCEEDED(Load("a;first;W;false\r\na;second;S;false\r\n")));
    EXPECT_EQ(Saved(), "a;second;S;false\r\na;second;S;false\r\n");
    // No lines: nothing bound.
    ASSERT_TRUE(SUCCEEDED(Load("// only a comment\r\n")));
    EXPECT_FALSE(m_input->KeySlot(17).bound);
    EXPECT_TRUE(m_input->ActionOrder().empty());
    // A file that cannot be read changes nothing.
    ASSERT_TRUE(SUCCEEDED(Load("keep;Оставить;K;false\r\n")));
    EXPECT_TRUE(FAILED(m_input->LoadActions("missing.cfg")));
    EXPECT_TRUE(m_input->KeySlot(37).bound);
}

TEST_F(Bindings, SetActionMovesAKeyAndUpdateActionsAppliesIt)
{
    ASSERT_TRUE(SUCCEEDED(Load("a;A;W;false\r\nb;B;S;false\r\n")));
    m_input->SetAction("b", "W");
    EXPECT_EQ(m_input->ActionMap().at("a").keyText, "undefined key");
    EXPECT_EQ(m_input->ActionMap().at("b").keyText, "W");
    EXPECT_EQ(m_input->KeySlot(17).labelText, "a"); // slots change on the reload
    ASSERT_TRUE(SUCCEEDED(m_input->UpdateActions()));
    EXPECT_EQ(m_input->KeySlot(17).labelText, "b");
    EXPECT_FALSE(m_input->KeySlot(31).bound);

    // An unknown key name still takes the key text from its holder, but
    // leaves the target as it was.
    ASSERT_TRUE(SUCCEEDED(Load("a;A;NotAKey;false\r\nb;B;S;false\r\n")));
    m_input->SetAction("b", "NotAKey");
    EXPECT_EQ(m_input->ActionMap().at("a").keyText, "undefined key");
    EXPECT_EQ(m_input->ActionMap().at("b").keyText, "S");
}

TEST_F(Bindings, FieldsWithTheSeparatorAreQuotedSoTheyComeBack)
{
    ASSERT_TRUE(SUCCEEDED(Load("semi;\"a;b \"\"label\"\"\";\";\";false\r\n")));
    EXPECT_EQ(m_input->KeySlot(39).labelText, "semi");
    const std::string saved = Saved();
    EXPECT_EQ(saved, "semi;\"a;b \"\"label\"\"\";\";\";false\r\n");
    ASSERT_TRUE(SUCCEEDED(m_input->LoadActions("Actions.cfg")));
    EXPECT_EQ(m_input->ActionMap().at("semi").labelText, "a;b \"label\"");
    EXPECT_EQ(m_input->KeySlot(39).labelText, "semi");
}

TEST_F(Bindings, TheDemoBindingsRoundTripByteForByte)
{
    const std::string demo = kvtest::ReadWholeFile(kvtest::DataDir() / "../../demo/Actions.cfg");
    ASSERT_FALSE(demo.empty());
    ASSERT_TRUE(SUCCEEDED(Load(demo)));
    EXPECT_EQ(m_input->KeySlot(57).labelText, "fire");
    EXPECT_TRUE(m_input->ControllerSlot(0).bound);
    EXPECT_EQ(Saved(), demo);
    EXPECT_EQ(m_input->ActionsText(), demo);
}
