#include "InputFixture.h"

#include "Core/PFileWriter.h"
#include "Platform/System/Trace.h"

#include <algorithm>
#include <random>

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

// A line that is no binding (a single field, no action name, control bytes,
// a section header, the empty header "[]" that ends the text reader's file)
// among the demo's lines: it alone is dropped and told, every binding around
// it is read and written back whole. A comment's opening that never closes
// drops its own line only, untold.
TEST_F(Bindings, ABadLineDropsOnlyItself)
{
    const std::string demo = kvtest::ReadWholeFile(kvtest::DataDir() / "../../demo/Actions.cfg");
    const std::size_t fifth = [&] {
        std::size_t at = 0;
        for (int line = 0; line < 4; ++line)
            at = demo.find('\n', at) + 1;
        return at;
    }();
    ASSERT_GT(fifth, 0u);
    const char* const bad[] = {"[]",
                               "[keys]",
                               "/* the rest, a comment",
                               "just words",
                               ";Огонь;Space;false",
                               "\x01\xfe;;\x9c"};
    const unsigned categories = plat::g_traceCategories;
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        plat::g_traceCategories = plat::kTraceData;
        testing::internal::CaptureStderr();
        const HRESULT hr = Load(demo.substr(0, fifth) + line + "\r\n" + demo.substr(fifth));
        const std::string told = testing::internal::GetCapturedStderr();
        plat::g_traceCategories = categories;
        ASSERT_TRUE(SUCCEEDED(hr));
        EXPECT_EQ(told, std::string(line).find("comment") != std::string::npos
                            ? ""
                            : "kirvalest data: Actions.cfg: line 5 is no binding (action;label;key;kind): "
                              "dropped, and not written back\n");
        EXPECT_EQ(m_input->ActionOrder().size(), 11u);
        EXPECT_EQ(Saved(), demo);
    }
}

// A hand-written line that leaves out a field, adds one or names another
// kind is still a binding: what is missing reads as empty, a kind other than
// "true" binds a keyboard key, and the line is written back in full form.
TEST_F(Bindings, AShortOrLongLineIsStillABinding)
{
    struct Case {
        const char* line;
        const char* written;
        int code;
    };
    const Case cases[] = {
        {"fire;Fire;Space", "fire;Fire;Space;false\r\n", 57},
        {"fire;Fire;Space;false;extra", "fire;Fire;Space;false\r\n", 57},
        {"fire;Fire;Space;maybe", "fire;Fire;Space;false\r\n", 57},
        {"fire;Fire", "fire;Fire;;false\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(SUCCEEDED(Load(std::string(c.line) + "\r\n")));
        ASSERT_EQ(m_input->ActionOrder().size(), 1u);
        EXPECT_EQ(Saved(), c.written);
        if (c.code) {
            EXPECT_EQ(m_input->KeySlot(std::size_t(c.code)).labelText, "fire");
        }
    }
}

// A file of random bytes with the demo's lines among them: every demo line
// is read and written back, in its order, and what is written reads back to
// itself (a line of noise that splits into fields is kept as the binding it
// reads as; one with control bytes or no field separator is dropped).
TEST_F(Bindings, RandomBytesKeepTheLinesThatAreBindings)
{
    const std::string demo = kvtest::ReadWholeFile(kvtest::DataDir() / "../../demo/Actions.cfg");
    std::mt19937 rng(8302);
    const auto noise = [&] {
        std::string bytes(rng() % 300, '\0');
        for (char& c : bytes)
            c = static_cast<char>(rng() % 4 == 0 ? ";/*[]\n\"\0"[rng() % 8] : rng());
        return bytes;
    };
    std::string file = noise();
    for (std::size_t at = 0; at < demo.size();) {
        const std::size_t end = demo.find('\n', at) + 1;
        file += "\n" + demo.substr(at, end - at) + noise();
        at = end;
    }
    ASSERT_TRUE(SUCCEEDED(Load(file)));
    const std::string saved = Saved();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < saved.size();) {
        const std::size_t end = saved.find('\n', at) + 1;
        lines.push_back(saved.substr(at, end - at));
        at = end;
    }
    auto line = lines.begin();
    for (std::size_t at = 0; at < demo.size();) {
        const std::size_t end = demo.find('\n', at) + 1;
        const std::string wanted = demo.substr(at, end - at);
        line = std::find(line, lines.end(), wanted);
        ASSERT_NE(line, lines.end()) << "lost: " << wanted;
        at = end;
    }
    EXPECT_EQ(m_input->KeySlot(57).labelText, "fire");
    ASSERT_TRUE(SUCCEEDED(Load(saved)));
    EXPECT_EQ(Saved(), saved);
}
