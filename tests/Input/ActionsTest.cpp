#include "InputFixture.h"

#include "Core/PFileWriter.h"
#include "Platform/System/Trace.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>

using kvtest::InputFixture;
namespace fs = std::filesystem;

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

// Where the fifth line of a text begins: a line inserted there stands among
// the demo's bindings.
std::size_t FifthLine(const std::string& text)
{
    std::size_t at = 0;
    for (int line = 0; line < 4; ++line)
        at = text.find('\n', at) + 1;
    return at;
}

} // namespace

TEST_F(Bindings, LinesBindKeysAndControllerButtons)
{
    m_input->SetGameActions({"fire", "look", "one", "two", "pad", "far", "odd", "a", "keep"});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(SUCCEEDED(Load("fire;Огонь;Space;false\r\n"
                               "look;Обзор;Up;false\r\n"
                               "one;Первое;Q;false\r\n"
                               "two;Второе;Q;false\r\n"
                               "pad;Пульт;3;true\r\n"
                               "far;Далеко;300;true\r\n"
                               "odd;Странная;NoSuchKey;false\r\n")));
    // A key name the game does not know is told, and its action shown
    // unbound.
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "kirvalest: Actions.cfg: line 7 names \"NoSuchKey\", no key the game knows: its action is unbound; "
        "the file keeps the lines as they stand\n");
    EXPECT_EQ(m_input->ActionMap().at("odd").keyText, "undefined key");
    EXPECT_FALSE(m_input->KeySlot(0).bound);
    EXPECT_EQ(m_input->KeySlot(57).labelText, "fire");
    EXPECT_TRUE(m_input->KeySlot(57).bound);
    EXPECT_EQ(m_input->KeySlot(200).labelText, "look");
    // A later line takes the key; the earlier action keeps its record.
    EXPECT_EQ(m_input->KeySlot(16).labelText, "two");
    EXPECT_EQ(m_input->ActionMap().at("one").keyText, "Q");
    EXPECT_EQ(m_input->ControllerSlot(3).labelText, "pad");
    EXPECT_TRUE(m_input->ControllerSlot(3).controller);
    EXPECT_EQ(m_input->ActionMap().at("odd").code, 0);
    EXPECT_EQ(m_input->ActionOrder().size(), 7u);

    // Written back as read: the button past the slots keeps its number, the
    // unknown key its line.
    EXPECT_EQ(Saved(), "fire;Огонь;Space;false\r\n"
                       "look;Обзор;Up;false\r\n"
                       "one;Первое;Q;false\r\n"
                       "two;Второе;Q;false\r\n"
                       "pad;Пульт;3;true\r\n"
                       "far;Далеко;300;true\r\n"
                       "odd;Странная;NoSuchKey;false\r\n");

    // A repeated action name keeps its first binding; the later line is
    // not read, told, and kept.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(SUCCEEDED(Load("a;first;W;false\r\na;second;S;false\r\n")));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "kirvalest: Actions.cfg: line 2 binds a again: not read; the file keeps the lines as they stand\n");
    EXPECT_EQ(Saved(), "a;first;W;false\r\na;second;S;false\r\n");
    EXPECT_TRUE(m_input->KeySlot(17).bound);
    EXPECT_FALSE(m_input->KeySlot(31).bound);
    // A file that cannot be read changes nothing.
    ASSERT_TRUE(SUCCEEDED(Load("keep;Оставить;K;false\r\n")));
    EXPECT_TRUE(FAILED(m_input->LoadActions("missing.cfg")));
    EXPECT_TRUE(m_input->KeySlot(37).bound);
}

// Every line the game does not use is told once, by its number as an editor
// shows it whatever ends the lines (a zero byte ends none there), all in one
// message in the order of the file, with all that keeps it from being used
// in one sentence: no binding, a second line for an action, an action the
// game does not have and a key the game does not know (a line of both told
// once, with both). A file read before the game names its actions is told
// as it names them; one read after, as it is read. Reading the file again,
// as a rebind does, tells none of them again.
TEST_F(Bindings, EveryLineTheGameDoesNotUseIsToldOnceByItsNumber)
{
    const std::vector<std::string> game = {"fire", "left", "odd"};
    const std::string keeps = "; the file keeps the lines as they stand\n";
    const std::string noBinding = "line 3 is no binding (action;label;key;kind): not read";
    const std::string again = "line 5 binds fire again: not read";
    const std::string jump = "line 4 binds \"jump\", no action of the game";
    const std::string noKey = "line 6 names \"NoSuchKey\", no key the game knows: its action is unbound";
    const std::string both = "line 8 binds \"warp\", no action of the game, and names \"Nowhere\", no key the game knows";
    struct Case {
        const char* what;
        std::string mark, end;
    } cases[] = {
        {"CR LF", "", "\r\n"}, {"LF", "", "\n"}, {"CR alone", "", "\r"}, {"a byte-order mark", "\xEF\xBB\xBF", "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = c.mark;
        for (const char* line : {"// the player's keys", "fire;Огонь;Space;false", "just words", "jump;Прыжок;J;false",
                                 "fire;Огонь;F;false", "odd;Странная;NoSuchKey;false", "left;Влево;A;false",
                                 "warp;Варп;Nowhere;false"})
            file += line + c.end;
        for (const bool namedFirst : {false, true}) {
            SCOPED_TRACE(namedFirst ? "the game named its actions first" : "the file read first");
            m_input = new CNInput();
            if (namedFirst) m_input->SetGameActions(game);
            testing::internal::CaptureStderr();
            ASSERT_TRUE(SUCCEEDED(Load(file)));
            const std::string all =
                "kirvalest: Actions.cfg: " + noBinding + "; " + jump + "; " + again + "; " + noKey + "; " + both + keeps;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), namedFirst ? all : "");
            testing::internal::CaptureStderr();
            m_input->SetGameActions(game);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), namedFirst ? "" : all);
            // The unknown action is read and kept like any binding.
            EXPECT_EQ(m_input->ActionMap().count("jump"), 1u);
            EXPECT_EQ(m_input->KeySlot(36).labelText, "jump");
            testing::internal::CaptureStderr();
            m_input->SetAction("left", "D");
            ASSERT_TRUE(SUCCEEDED(m_input->UpdateActions()));
            m_input->SetGameActions(game);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "told again";
            EXPECT_EQ(m_input->KeySlot(32).labelText, "left");
        }
    }

    // A game that never names its actions: the lines are told as the input
    // ends, all in one message, every binding taken for one of its actions.
    {
        std::string file;
        for (const char* line : {"// the player's keys", "fire;Огонь;Space;false", "just words", "jump;Прыжок;J;false",
                                 "fire;Огонь;F;false", "odd;Странная;NoSuchKey;false"})
            file += line + std::string("\r\n");
        m_input = new CNInput();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(SUCCEEDED(Load(file)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        testing::internal::CaptureStderr();
        m_input = nullptr;
        IPMMObject::DeletePending();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "kirvalest: Actions.cfg: " + noBinding + "; " + again + "; " + noKey + keeps);
    }

    // A zero byte in a line: the reader ends the line there, the editor
    // does not, and the line after it is the second.
    m_input = new CNInput();
    m_input->SetGameActions(game);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(SUCCEEDED(Load(std::string("fire;Огонь;Space;false") + '\0' + "\njump;Прыжок;J;false\n")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kirvalest: Actions.cfg: line 2 binds \"jump\", no action of the game" + keeps);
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

// A binding the file cannot take (a size limit, a full disk) is not kept,
// says so, and holds for this run: the keys take it and the file keeps its
// bytes. Bindings the file already holds are not written at all: the file
// keeps its time, and under the limit nothing fails.
TEST_F(Bindings, ARebindTheFileCannotTakeHoldsForTheRun)
{
    const std::string before = "a;A;W;false\r\nb;B;S;false\r\n";
    ASSERT_TRUE(SUCCEEDED(Load(before)));
    const fs::path file = m_dir->Path() / "Actions.cfg";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(file, old);
    {
        kvtest::FileSizeLimit limit(0);
        EXPECT_TRUE(SUCCEEDED(m_input->SaveActions()));
        m_input->SetAction("b", "W");
        EXPECT_TRUE(FAILED(m_input->UpdateActions()));
    }
    EXPECT_EQ(kvtest::ReadWholeFile(file), before);
    EXPECT_EQ(fs::last_write_time(file), old);
    EXPECT_EQ(m_input->KeySlot(17).labelText, "b");
    EXPECT_FALSE(m_input->KeySlot(31).bound);
    // Written at last, it reads back the same.
    ASSERT_TRUE(SUCCEEDED(m_input->UpdateActions()));
    EXPECT_EQ(kvtest::ReadWholeFile(file), "a;A;undefined key;false\r\nb;B;W;false\r\n");
    EXPECT_EQ(m_input->KeySlot(17).labelText, "b");
}

// Every line of the file comes back with its own line end, CR alone too,
// and a byte-order mark before the first binding hides nothing and stays.
TEST_F(Bindings, EveryLineKeepsItsEndAndAMarkHidesNothing)
{
    const struct {
        const char* what;
        std::string before, after;
    } cases[] = {
        {"lines ended by CR alone", "a;A;W;false\rb;B;S;false\r// mine\r",
         "a;A;Q;false\rb;B;S;false\r// mine\r"},
        {"a byte-order mark", "\xEF\xBB\xBF" "a;A;W;false\r\nb;B;S;false\n",
         "\xEF\xBB\xBF" "a;A;Q;false\r\nb;B;S;false\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SUCCEEDED(Load(c.before)));
        EXPECT_EQ(m_input->KeySlot(17).labelText, "a");
        EXPECT_EQ(m_input->KeySlot(31).labelText, "b");
        m_input->SetAction("a", "Q");
        EXPECT_EQ(Saved(), c.after);
    }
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
// among the demo's lines: it alone is not read, told without the trace, and
// every line is written back where it stood, so that no copy is needed. A
// comment's opening that never closes comments out its own line only,
// untold.
TEST_F(Bindings, ABadLineIsLeftOutAndKept)
{
    const std::string demo = kvtest::ReadWholeFile(kvtest::DataDir() / "../../demo/Actions.cfg");
    const std::size_t fifth = FifthLine(demo);
    ASSERT_GT(fifth, 0u);
    const char* const bad[] = {
        "[]", "[keys]", "/* the rest, a comment", "just words", ";Огонь;Space;false", "\x01\xfe;;\x9c"};
    m_input->SetGameActions({"forward", "back", "left", "right", "fire", "brake", "next_weapon", "prev_weapon",
                             "camera", "respawn", "fire2"});
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        const std::string file = demo.substr(0, fifth) + line + "\r\n" + demo.substr(fifth);
        testing::internal::CaptureStderr();
        const HRESULT hr = Load(file);
        const std::string told = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(SUCCEEDED(hr));
        const bool comment = std::string(line).find("comment") != std::string::npos;
        if (!comment) {
            EXPECT_EQ(told,
                      "kirvalest: Actions.cfg: line 5 is no binding (action;label;key;kind): not read; the "
                      "file keeps the lines as they stand\n");
        } else {
            EXPECT_EQ(told, "");
        }
        EXPECT_EQ(m_input->ActionOrder().size(), 11u);
        EXPECT_EQ(Saved(), file);
    }
    EXPECT_FALSE(fs::exists(m_dir->Path() / "Actions.cfg.bad"));
}

// Comments as the text reader reads them: a "/*" that closes on a later line
// comments out every line up to the close (a "*/" on a "//" line does not
// close it), so a binding inside stays out; one that never closes comments
// out its own line only. Every comment is written back where it stood, and a
// binding moved to another key is written anew in its own line's place.
TEST_F(Bindings, ABlockCommentHidesTheLinesInsideIt)
{
    const std::string demo = kvtest::ReadWholeFile(kvtest::DataDir() / "../../demo/Actions.cfg");
    const std::size_t fifth = FifthLine(demo);
    struct Case {
        const char* inserted;
        bool spare; // the line binding K is read
    } cases[] = {
        {"/* old keys\r\nfire;Огонь;F;false\r\nspare;Запас;K;false\r\n*/\r\n", false},
        {"/* old\r\n// not a close */\r\nspare;Запас;K;false\r\n end */ spare2;x;J;false\r\n", false},
        {"/* never closed\r\nspare;Запас;K;false\r\n", true},
        {"spare;Запас;K;false /* at the end */\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inserted);
        testing::internal::CaptureStderr();
        const std::string file = demo.substr(0, fifth) + c.inserted + demo.substr(fifth);
        ASSERT_TRUE(SUCCEEDED(Load(file)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(m_input->ActionMap().count("spare"), c.spare ? 1u : 0u);
        EXPECT_EQ(Saved(), file);
        EXPECT_EQ(m_input->KeySlot(57).labelText, "fire"); // Space, as the demo binds it
        EXPECT_FALSE(fs::exists(m_dir->Path() / "Actions.cfg.bad"));
        // The demo's own "fire" line takes the new key; the old one in the
        // comment stays.
        m_input->SetAction("fire", "F");
        std::string moved = file;
        const std::string fire = "fire;" + m_input->ActionMap().at("fire").labelText + ";";
        const std::size_t at = moved.find(fire + "Space;false");
        ASSERT_NE(at, std::string::npos);
        moved.replace(at, fire.size() + 5, fire + "F");
        EXPECT_EQ(Saved(), moved);
    }
}

// The bindings file at the start and at the end, under every fault. One that
// is missing, does not open (a link to itself, a folder or a pipe in its
// place: never waited on) or yields no binding of a key (empty, only
// comments, random bytes, lines with no key a keyboard has) is refused with
// why, changes nothing and is left as it is; one that is cut keeps its whole
// lines and its cut one, told; bindings the file holds as they are need no
// write, and one that cannot be written keeps its bytes.
TEST_F(Bindings, EveryFaultOfTheFileKeepsWhatThePlayerHas)
{
    std::string noise(4000, '\0');
    std::uint32_t seed = 87;
    for (char& c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    enum class Fault {
        Missing,
        LinkToItself,
        Folder,
        Pipe,
        Empty,
        Comments,
        Random,
        NoKey,
        Cut,
        ReadOnly,
        Unlisted
    };
    struct Case {
        Fault fault;
        std::string bytes;
        const char* fault_text; // StartFault, null when read
    } cases[] = {
        {Fault::Missing, "", "Actions.cfg, the key bindings, was not found"},
        {Fault::LinkToItself, "",
         "Actions.cfg, the key bindings, could not be read (Too many levels of symbolic links)"},
        {Fault::Folder, "", "Actions.cfg, the key bindings, could not be read (it is a folder)"},
        {Fault::Pipe, "", "Actions.cfg, the key bindings, could not be read (it is no plain file)"},
        {Fault::Empty, "",
         "Actions.cfg, the key bindings, holds no binding of a key (action;label;key;kind)"},
        {Fault::Comments, "// fire;Огонь;Space;false\r\n", "Actions.cfg, the key bindings, holds no binding"},
        {Fault::Random, noise, "Actions.cfg, the key bindings, holds no binding"},
        {Fault::NoKey, "fire;Огонь;NoSuchKey;false\r\npad;Пульт;300;true\r\n",
         "Actions.cfg, the key bindings, holds no binding"},
        {Fault::Cut, "fire;Огонь;Space;false\r\nleft_t", nullptr},
        {Fault::ReadOnly, "fire;Огонь;Space;false\r\n", nullptr},
        // The game's folder can be searched but not listed: the file is
        // there all the same.
        {Fault::Unlisted, "fire;Огонь;Space;false\r\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault));
        m_input = new CNInput();
        CNInput& input = *m_input;
        const fs::path file = m_dir->Path() / "Actions.cfg", bad = m_dir->Path() / "Actions.cfg.bad";
        fs::remove_all(file);
        fs::remove(bad);
        switch (c.fault) {
        case Fault::Missing:
            break;
        case Fault::LinkToItself:
            fs::create_symlink("Actions.cfg", file);
            break;
        case Fault::Folder:
            fs::create_directory(file);
            break;
        case Fault::Pipe:
            ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
            break;
        default:
            m_dir->Write("Actions.cfg", c.bytes);
            break;
        }
        if (c.fault == Fault::ReadOnly)
            fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace);
        std::optional<kvtest::UnlistedFolder> unlisted;
        if (c.fault == Fault::Unlisted) unlisted.emplace(m_dir->Path());
        input.SetGameActions({"fire"});
        testing::internal::CaptureStderr();
        const HRESULT hr = input.LoadActions("Actions.cfg");
        const std::string told = testing::internal::GetCapturedStderr();
        if (c.fault_text) {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_FALSE(input.ActionsRead());
            EXPECT_EQ(input.StartFault().rfind(c.fault_text, 0), 0u) << input.StartFault();
            EXPECT_TRUE(input.ActionOrder().empty());
            EXPECT_EQ(told, "");
            EXPECT_FALSE(fs::exists(bad));
        } else {
            ASSERT_TRUE(SUCCEEDED(hr));
            EXPECT_TRUE(input.KeySlot(57).bound);
            EXPECT_EQ(told.find("line 2 is no binding") != std::string::npos, c.fault == Fault::Cut) << told;
            // Bindings the file already holds as they are need no write.
            EXPECT_TRUE(SUCCEEDED(input.SaveActions()));
            EXPECT_EQ(kvtest::ReadWholeFile(file), c.bytes);
            input.SetAction("fire", "F");
            EXPECT_EQ(SUCCEEDED(input.SaveActions()), c.fault != Fault::ReadOnly);
            if (c.fault == Fault::ReadOnly) {
                EXPECT_EQ(kvtest::ReadWholeFile(file), c.bytes);
            }
            EXPECT_FALSE(fs::exists(bad));
        }
        // Left as it was.
        if (c.fault == Fault::LinkToItself) {
            EXPECT_EQ(fs::read_symlink(file), "Actions.cfg");
        } else if (c.fault == Fault::Folder) {
            EXPECT_TRUE(fs::is_directory(file));
        } else if (c.fault == Fault::Pipe) {
            EXPECT_TRUE(fs::is_fifo(file));
        } else if (c.fault_text && c.fault != Fault::Missing) {
            EXPECT_EQ(kvtest::ReadWholeFile(file), c.bytes);
        }
        if (c.fault == Fault::ReadOnly)
            fs::permissions(file, fs::perms::owner_all, fs::perm_options::replace);
    }
}

// A hand-written line that leaves out a field, adds one or names another
// kind is still a binding: what is missing reads as empty, a kind other than
// "true" binds a keyboard key. It is written back as it stands, and in full
// form in its place once its key changes (after a binding of a button: a
// file must bind something).
TEST_F(Bindings, AShortOrLongLineIsStillABinding)
{
    struct Case {
        const char* line;
        int code;
    };
    const Case cases[] = {
        {"fire;Fire;Space", 57},
        {"fire;Fire;Space;false;extra", 57},
        {"fire;Fire;Space;maybe", 57},
        {"fire;Fire", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string file = "pad;Pad;3;true\r\n" + std::string(c.line) + "\r\n// the end\r\n";
        ASSERT_TRUE(SUCCEEDED(Load(file)));
        ASSERT_EQ(m_input->ActionOrder().size(), 2u);
        EXPECT_EQ(Saved(), file);
        if (c.code) {
            EXPECT_EQ(m_input->KeySlot(std::size_t(c.code)).labelText, "fire");
        }
        m_input->SetAction("fire", "F");
        EXPECT_EQ(Saved(), "pad;Pad;3;true\r\nfire;Fire;F;false\r\n// the end\r\n");
    }
}

// A file of random bytes with the demo's lines among them: every demo line
// is read and written back, in its order, and what is written reads back to
// itself (every line of noise is kept as it stands, read or not).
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
        const std::size_t next = saved.find('\n', at);
        const std::size_t end = next == std::string::npos ? saved.size() : next + 1;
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
    EXPECT_EQ(saved, file);
    ASSERT_TRUE(SUCCEEDED(Load(saved)));
    EXPECT_EQ(Saved(), saved);
}
