#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Platform/System/System.h"
#include "Platform/System/Trace.h"
#include "Platform/Window/MessageQueue.h"
#include "Script/Limits.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "ScriptTestSupport.h"
#include "TestSupport.h"

#include "lua.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Every file brought to the disk while a test watches: its name and its size
// then. The program's own fsync stands in front of the C library's.
std::vector<std::pair<std::string, long long>>* g_synced = nullptr;

extern "C" int fsync(int fd)
{
    if (g_synced) {
        char path[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
        struct stat st {};
        fstat(fd, &st);
        const std::string name =
            length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
        g_synced->emplace_back(name.substr(name.rfind('/') + 1), static_cast<long long>(st.st_size));
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

using kvtest::ScriptLog;

double Global(const SmartPtr<CPLuaScript>& script, const char* name)
{
    lua_State* L = script->GetState();
    lua_getglobal(L, name);
    double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

std::string GlobalText(const SmartPtr<CPLuaScript>& script, const char* name)
{
    lua_State* L = script->GetState();
    lua_getglobal(L, name);
    const char* text = lua_tostring(L, -1);
    std::string value = text ? text : "(nil)";
    lua_pop(L, 1);
    return value;
}

// A script of its own ("writer") loaded from the game folder at the working
// directory, dir.
SmartPtr<CPLuaScript> WriterScript(kvtest::TempDir& dir)
{
    dir.Write("Data/Scripts/writer.lua", "Update()\n");
    SmartPtr<CPLuaScript> script = new CPLuaScript();
    EXPECT_EQ(script->Load("writer"), S_OK);
    return script;
}

// The texts of a global array of a script, in order.
std::vector<std::string> GlobalTexts(const SmartPtr<CPLuaScript>& script, const char* name)
{
    lua_State* L = script->GetState();
    lua_getglobal(L, name);
    std::vector<std::string> texts;
    for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
        lua_rawgeti(L, -1, i);
        const char* text = lua_tostring(L, -1);
        texts.emplace_back(text ? text : "(nil)");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return texts;
}

bool InKernel(const CPTaskManager& kernel, const SmartPtr<CPLuaScript>& script)
{
    for (const auto& task : kernel.ActiveTasks())
        if (task.Get() == script.Get()) return true;
    return false;
}

// The fixture folder with the script list, loaded by a fresh manager, and a
// kernel to run scripts in.
class ScriptHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_bAppActive = true;
        plat::MessageQueue::Thread().Clear();
        chdir = std::make_unique<kvtest::ScopedChdir>(kvtest::DataDir() / "scripts");
        manager = std::make_unique<CPScriptManager>();
        loaded = manager->LoadList();
    }
    void TearDown() override
    {
        manager.reset();
        kernel.reset();
        chdir.reset();
        plat::MessageQueue::Thread().Clear();
        IPMMObject::DeletePending();
    }
    SmartPtr<CPLuaScript> Script(const char* name) { return manager->GetScript(name); }
    bool Pass() { return kernel->RunPass(quitSeen); }

    std::unique_ptr<kvtest::ScopedChdir> chdir;
    std::unique_ptr<CPTaskManager> kernel = std::make_unique<CPTaskManager>();
    std::unique_ptr<CPScriptManager> manager;
    bool loaded = false;
    bool quitSeen = false;
};

TEST_F(ScriptHost, ListGivesNamesKindsAndCategories)
{
    ASSERT_TRUE(loaded);
    EXPECT_EQ(CPScriptManager::GetInstance(), manager.get());

    SmartPtr<CPLuaScript> menu = Script("menu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->GetKind(), CPLuaScript::KIND_INTERFACE);
    EXPECT_STREQ(menu->GetClassName(), "CPLuaScript-menu");
    EXPECT_TRUE(Script("main"));
    EXPECT_FALSE(Script("Main")); // looked up exactly as given
    EXPECT_EQ(Script("main")->GetKind(), CPLuaScript::KIND_SYSTEM);
    EXPECT_EQ(Script("returner")->GetKind(), CPLuaScript::KIND_LEVEL);
    EXPECT_FALSE(Script("ignored")); // inside a block comment

    for (const char* category : {"interface", "action_listener"}) {
        const auto* list = manager->GetCategory(category);
        ASSERT_NE(list, nullptr) << category;
        ASSERT_EQ(list->size(), 1u) << category;
        EXPECT_EQ((*list)[0], menu);
    }

    // Two spaces after the name: an empty kind, and the kind word becomes a
    // category.
    SmartPtr<CPLuaScript> gap = Script("gap");
    EXPECT_EQ(gap->GetKind(), CPLuaScript::KIND_NONE);
    ASSERT_NE(manager->GetCategory("t_level"), nullptr);
    EXPECT_EQ((*manager->GetCategory("t_level"))[0], gap);
    EXPECT_EQ((*manager->GetCategory("extra"))[0], gap);

    // The later "twice" replaces the earlier by name; both keep their category.
    const auto* first = manager->GetCategory("first");
    const auto* second = manager->GetCategory("second");
    ASSERT_TRUE(first && second);
    EXPECT_NE((*first)[0], (*second)[0]);
    EXPECT_EQ(Script("twice"), (*second)[0]);
    EXPECT_EQ(Script("twice")->GetKind(), CPLuaScript::KIND_LEVEL);
}

TEST_F(ScriptHost, CommandsReachRunningScriptsInOrder)
{
    ASSERT_TRUE(loaded);
    SmartPtr<CPLuaScript> main = Script("main");
    SmartPtr<CPLuaScript> menu = Script("menu");
    SmartPtr<CPLuaScript> gap = Script("gap");
    ASSERT_TRUE(kernel->AddTask(main));
    ASSERT_TRUE(kernel->AddTask(menu));

    // Dropped: nobody runs yet for these, or nobody is called so.
    manager->SendCommandByName("gap", "lost", "");
    manager->SendCommandByCategory("extra", "lost", "");
    manager->SendCommandByObject(gap, "lost", "");
    manager->SendCommandByName("nobody", "lost", "");
    manager->SendCommandByCategory("nothing", "lost", "");
    manager->SendCommandByObject(nullptr, "lost", "");
    EXPECT_EQ(gap->GetMailboxSize(), 0u);

    manager->SendCommandByName("main", "first", "1,2");
    manager->SendCommandByCategory("action_listener", "key_action", "fire,1");
    manager->SendCommandByObject(main, "second", "a,\"b,c\",d");
    manager->SendCommandByName("main", "third", "");
    ASSERT_TRUE(Pass());

    EXPECT_EQ(ScriptLog(main), (std::vector<std::string>{"first(1|2)", "second(a|b,c|d)", "third()"}));
    EXPECT_EQ(ScriptLog(menu), (std::vector<std::string>{"key_action(fire|1)"}));
    EXPECT_EQ(main->GetMailboxSize(), 0u);
    EXPECT_EQ(main->GetCurrentCommand(), nullptr);

    // A command with more parameters than a Lua stack holds at first.
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += (i ? "," : "") + std::to_string(i);
    manager->SendCommandByName("main", "many", many);
    ASSERT_TRUE(Pass());
    ASSERT_EQ(ScriptLog(main).size(), 4u);
    EXPECT_EQ(ScriptLog(main)[3].substr(0, 12), "many(0|1|2|3");
    EXPECT_EQ(ScriptLog(main)[3].substr(ScriptLog(main)[3].size() - 8), "198|199)");
    EXPECT_FALSE(main->IsFinished());
    EXPECT_EQ(Global(main, "passes"), 2.0); // Update with arguments keeps it alive
}

TEST_F(ScriptHost, ChunksThatEndErrOrFailToCompile)
{
    ASSERT_TRUE(loaded);
    SmartPtr<CPLuaScript> returner = Script("returner");
    SmartPtr<CPLuaScript> raiser = Script("raiser");
    SmartPtr<CPLuaScript> broken = Script("broken");
    SmartPtr<CPLuaScript> quitter = Script("quitter");
    SmartPtr<CPLuaScript> yielder = Script("yielder");
    SmartPtr<CPLuaScript> sevens = Script("sevens");
    for (auto* s : {&returner, &raiser, &broken, &quitter, &yielder, &sevens})
        ASSERT_TRUE(kernel->AddTask(*s));

    ASSERT_TRUE(Pass());
    // The returned chunk ran once, is finished, and stays in the kernel.
    EXPECT_TRUE(returner->IsFinished());
    EXPECT_FALSE(returner->IsKilled());
    // The chunk that did not compile ended at its first resume.
    EXPECT_TRUE(broken->IsFinished());
    EXPECT_TRUE(broken->IsKilled());
    EXPECT_EQ(Global(broken, "passes"), 0.0);
    EXPECT_FALSE(raiser->IsFinished());
    EXPECT_FALSE(yielder->IsFinished());
    EXPECT_FALSE(sevens->IsFinished());

    ASSERT_TRUE(Pass());
    // Anything but the mark finishes quietly.
    EXPECT_TRUE(yielder->IsFinished());
    EXPECT_FALSE(yielder->IsKilled());
    EXPECT_EQ(Global(yielder, "passes"), 2.0);
    // A chunk that returned cannot be resumed again: it fails like an error.
    EXPECT_TRUE(sevens->IsFinished());
    EXPECT_TRUE(sevens->IsKilled());
    EXPECT_EQ(Global(sevens, "passes"), 1.0);
    EXPECT_FALSE(InKernel(*kernel, broken));
    EXPECT_TRUE(raiser->IsFinished());
    EXPECT_TRUE(raiser->IsKilled());
    EXPECT_EQ(Global(raiser, "passes"), 2.0);
    // StopScript on itself: the call returned and the chunk ran on to Update.
    EXPECT_EQ(Global(quitter, "passes"), 2.0);
    EXPECT_TRUE(quitter->IsKilled());

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Pass());
    EXPECT_FALSE(InKernel(*kernel, raiser));
    EXPECT_FALSE(InKernel(*kernel, quitter));
    EXPECT_EQ(Global(quitter, "passes"), 2.0);
    EXPECT_TRUE(InKernel(*kernel, returner));
    EXPECT_TRUE(returner->IsRunning());
    EXPECT_EQ(Global(returner, "passes"), 1.0);

    // A finished script that is still in the kernel keeps collecting commands.
    manager->SendCommandByName("returner", "kept", "");
    EXPECT_EQ(returner->GetMailboxSize(), 1u);
    // A stopped one does not.
    manager->SendCommandByName("raiser", "dropped", "");
    EXPECT_EQ(raiser->GetMailboxSize(), 0u);
}

TEST_F(ScriptHost, ReleaseAllReachesEveryScriptAtShutdown)
{
    ASSERT_TRUE(loaded);
    SmartPtr<CPLuaScript> main = Script("main");
    SmartPtr<CPLuaScript> gap = Script("gap"); // never started
    SmartPtr<CPLuaScript> broken = Script("broken");
    ASSERT_TRUE(kernel->AddTask(main));
    ASSERT_TRUE(Pass());
    double passes = Global(main, "passes");

    manager.reset();
    EXPECT_EQ(CPScriptManager::GetInstance(), nullptr);
    EXPECT_EQ(ScriptLog(main), (std::vector<std::string>{"release_all()"}));
    EXPECT_EQ(Global(main, "passes"), passes + 1);
    // Not running: the command waits in the mailbox, and no resume runs.
    EXPECT_EQ(gap->GetMailboxSize(), 1u);
    EXPECT_EQ(Global(gap, "passes"), 0.0);
    EXPECT_EQ(broken->GetMailboxSize(), 1u);
}

TEST_F(ScriptHost, Lua50ScriptRunsUnchanged)
{
    ASSERT_TRUE(loaded);
    SmartPtr<CPLuaScript> compat = Script("compat50");
    ASSERT_TRUE(kernel->AddTask(compat));
    ASSERT_TRUE(Pass());
    EXPECT_EQ(GlobalText(compat, "result"), "ok");
    EXPECT_FALSE(compat->IsFinished());
}

// A script flooded with commands through every way in (by name, by
// category, to its object, straight into the mailbox) holds at most
// MAX_MAILBOX_COMMANDS of them, the oldest kept in order; what does not fit
// is dropped and the first drop told once per script. Once read, the
// mailbox takes commands again.
TEST_F(ScriptHost, AFloodedMailboxHoldsAtMostItsCapAndTellsOnce)
{
    ASSERT_TRUE(loaded);
    SmartPtr<CPLuaScript> main = Script("main");
    SmartPtr<CPLuaScript> menu = Script("menu");
    ASSERT_TRUE(kernel->AddTask(main));
    ASSERT_TRUE(kernel->AddTask(menu));

    enum Way { NAME, CATEGORY, OBJECT, DIRECT };
    struct Case {
        const char* what;
        Way way;
        SmartPtr<CPLuaScript> script;
    } cases[] = {
        {"by name", NAME, main},
        {"by category", CATEGORY, menu},
        {"to its object", OBJECT, main},
        {"straight into the mailbox", DIRECT, menu},
    };
    const unsigned savedTrace = plat::g_traceCategories;
    plat::g_traceCategories = plat::kTraceData;
    ::testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t flood = MAX_MAILBOX_COMMANDS + 1000;
        for (std::size_t i = 0; i < flood; ++i) {
            const std::string name = "c" + std::to_string(i);
            switch (c.way) {
            case NAME:
                manager->SendCommandByName("main", name, "1");
                break;
            case CATEGORY:
                manager->SendCommandByCategory("action_listener", name, "1");
                break;
            case OBJECT:
                manager->SendCommandByObject(c.script, name, "1");
                break;
            case DIRECT:
                c.script->PostCommand(SPCommand(name, "1"));
                break;
            }
        }
        EXPECT_EQ(c.script->GetMailboxSize(), MAX_MAILBOX_COMMANDS);
        ASSERT_TRUE(c.script->SetNextCommand());
        EXPECT_EQ(c.script->GetCurrentCommand()->name, "c0");
        std::size_t read = 1;
        std::string last;
        while (c.script->SetNextCommand()) {
            last = c.script->GetCurrentCommand()->name;
            ++read;
        }
        EXPECT_EQ(read, MAX_MAILBOX_COMMANDS);
        EXPECT_EQ(last, "c" + std::to_string(MAX_MAILBOX_COMMANDS - 1));
        c.script->PostCommand("again", "");
        ASSERT_TRUE(c.script->SetNextCommand());
        EXPECT_EQ(c.script->GetCurrentCommand()->name, "again");
        EXPECT_FALSE(c.script->SetNextCommand());
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    plat::g_traceCategories = savedTrace;
    for (const char* script : {"main", "menu"}) {
        const std::string line = std::string("kirvalest data: script ") + script + ": mailbox full (65536";
        std::size_t count = 0;
        for (std::size_t at = told.find(line); at != std::string::npos; at = told.find(line, at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << script << "\n" << told;
    }
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 2);
}

// A file a script wrote reaches the disk as the script closes it, whichever
// way it is closed (its close, io.close of it, io.close of the default
// output): a file the script then moves over another never stands there
// without its bytes. A file read is not brought to the disk, and the closes
// answer as before.
TEST(ScriptFiles, AFileWrittenReachesTheDiskAsItIsClosed)
{
    kvtest::TempDir dir;
    dir.Write("Data/Scripts/writer.lua", "Update()\n");
    kvtest::ScopedChdir cd(dir.Path());
    SmartPtr<CPLuaScript> script = new CPLuaScript();
    ASSERT_EQ(script->Load("writer"), S_OK);
    std::vector<std::pair<std::string, long long>> synced;
    g_synced = &synced;
    const int failed = luaL_dostring(script->GetState(), R"(
        local f = io.open("a.txt", "wb")
        f:write(string.rep("a", 100))
        assert(f:close() == true)
        local g = io.open("b.txt", "w")
        g:write("bb")
        assert(io.close(g) == true)
        io.output("c.txt")
        io.write("ccc")
        assert(io.close() == true)
        local r = io.open("a.txt", "rb")
        assert(string.len(r:read("*a")) == 100)
        assert(r:close() == true)
        closedAgain = select(2, pcall(r.close, r))
    )");
    g_synced = nullptr;
    ASSERT_EQ(failed, 0) << lua_tostring(script->GetState(), -1);
    EXPECT_EQ(synced,
              (std::vector<std::pair<std::string, long long>>{{"a.txt", 100}, {"b.txt", 2}, {"c.txt", 3}}));
    EXPECT_NE(GlobalText(script, "closedAgain").find("closed file"), std::string::npos)
        << GlobalText(script, "closedAgain");
}

// A script sets a file aside as the engine does: at the first of
// "<path>.bad", "<path>.bad1"... at which nothing stands, a link that leads
// nowhere included (it stays as it was), the path taken as io.open takes it.
// The new name comes back, or nil and a message with the file left alone.
TEST(ScriptFiles, SetAsideFileTakesTheFirstFreeName)
{
    struct Case {
        const char* name;
        std::vector<std::string> before; // files beside "Saves/x" ("@" a link to nowhere)
        const char* took;                // what the file is now called, nullptr when it stays
    };
    const Case cases[] = {
        {"nothing set aside yet", {}, "Saves/x.bad"},
        {"one set aside earlier", {"x.bad"}, "Saves/x.bad1"},
        {"a link to nowhere at the first name", {"@x.bad"}, "Saves/x.bad1"},
        {"a gap in the numbers", {"x.bad", "x.bad2"}, "Saves/x.bad1"},
        {"no file to set aside", {"-"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        dir.Write("Data/Scripts/aside.lua", "Update()\n");
        std::filesystem::create_directories(dir.Path() / "Saves");
        bool there = true;
        for (const std::string& file : c.before) {
            if (file == "-")
                there = false;
            else if (file[0] == '@')
                std::filesystem::create_symlink("nowhere", dir.Path() / "Saves" / file.substr(1));
            else
                dir.Write("Saves/" + file, "earlier " + file);
        }
        if (there) dir.Write("Saves/x", "the file");
        kvtest::ScopedChdir cd(dir.Path());
        SmartPtr<CPLuaScript> script = new CPLuaScript();
        ASSERT_EQ(script->Load("aside"), S_OK);
        ASSERT_EQ(luaL_dostring(script->GetState(), "took, why = SetAsideFile('Saves/x')"), 0)
            << lua_tostring(script->GetState(), -1);
        if (c.took) {
            EXPECT_EQ(GlobalText(script, "took"), c.took);
            EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / c.took), "the file");
            EXPECT_FALSE(std::filesystem::exists(dir.Path() / "Saves/x"));
        } else {
            EXPECT_EQ(GlobalText(script, "took"), "(nil)");
            EXPECT_NE(GlobalText(script, "why").find("Saves/x"), std::string::npos);
        }
        for (const std::string& file : c.before) {
            if (file == "-") continue;
            const std::filesystem::path at = dir.Path() / "Saves" / file.substr(file[0] == '@');
            if (file[0] == '@')
                EXPECT_EQ(std::filesystem::read_symlink(at), "nowhere") << file;
            else
                EXPECT_EQ(kvtest::ReadWholeFile(at), "earlier " + file);
        }
    }
}

// A script finds the names SetAsideFile gives without a rule of its own: the
// name taken after n earlier ones, for n = 0, 1, 2...; nil for a number that
// is not one of those.
TEST(ScriptFiles, SetAsideNameGivesTheNamesSetAsideFileTakes)
{
    kvtest::TempDir dir;
    dir.Write("Data/Scripts/aside.lua", "Update()\n");
    kvtest::ScopedChdir cd(dir.Path());
    SmartPtr<CPLuaScript> script = new CPLuaScript();
    ASSERT_EQ(script->Load("aside"), S_OK);
    const std::pair<const char*, const char*> cases[] = {
        {"0", "Saves/x.bad"}, {"1", "Saves/x.bad1"}, {"12", "Saves/x.bad12"}, {"-1", "(nil)"},
        {"1.5", "(nil)"},     {"0/0", "(nil)"},      {"1e300", "(nil)"},
    };
    for (const auto& [number, name] : cases) {
        SCOPED_TRACE(number);
        const std::string chunk = std::string("name = SetAsideName('Saves/x', ") + number + ")";
        ASSERT_EQ(luaL_dostring(script->GetState(), chunk.c_str()), 0) << lua_tostring(script->GetState(), -1);
        EXPECT_EQ(GlobalText(script, "name"), name);
    }
}

// A script's io.open in a read mode opens only a plain file and never waits:
// a pipe, a folder or a device in the file's place answers nil, a message
// and an error number other than "no such file", and stays as it is; a file
// that is not there answers ENOENT, as ever. A plain file reads as before,
// by every way the io library reads, and the write modes write a new one.
TEST(ScriptFiles, ReadingOpensOnlyAPlainFileAndNeverWaits)
{
    kvtest::TempDir dir;
    dir.Write("Data/Scripts/reader.lua", "Update()\n");
    dir.Write("car.txt", "money=12\nweapon=gun\n");
    ASSERT_EQ(::mkfifo((dir.Path() / "pipe.car").c_str(), 0644), 0);
    std::filesystem::create_directory(dir.Path() / "folder.car");
    kvtest::ScopedChdir cd(dir.Path());
    SmartPtr<CPLuaScript> script = new CPLuaScript();
    ASSERT_EQ(script->Load("reader"), S_OK);
    const int failed = luaL_dostring(script->GetState(), R"(
        answers = {}
        for _, case in ipairs({ {"pipe.car", "rb"}, {"pipe.car", "r"}, {"folder.car", "rb"},
                                {"/dev/zero", "rb"}, {"missing.car", "rb"}, {"car.txt/x", "r"} }) do
          local f, message, code = io.open(case[1], case[2])
          table.insert(answers, tostring(f) .. "|" .. tostring(message) .. "|" .. tostring(code))
        end
        local f = assert(io.open("car.txt", "rb"))
        assert(io.type(f) == "file")
        assert(f:read("*l") == "money=12")
        local rest = {}
        for line in f:lines() do table.insert(rest, line) end
        assert(table.concat(rest, ",") == "weapon=gun")
        assert(f:close() == true)
        assert(io.type(f) == "closed file")
        local g = assert(io.open("car.txt"))
        assert(g:read("*a") == "money=12\nweapon=gun\n")
        g = nil
        collectgarbage()
        local w = assert(io.open("new.txt", "wb"))
        assert(w:write("x"))
        assert(w:close())
        local a = assert(io.open("new.txt", "r+"))
        assert(a:read("*a") == "x")
        assert(a:close())
    )");
    ASSERT_EQ(failed, 0) << lua_tostring(script->GetState(), -1);
    const std::vector<std::string> answers = GlobalTexts(script, "answers");
    EXPECT_EQ(answers, (std::vector<std::string>{
                           "nil|pipe.car: it is no plain file|22",
                           "nil|pipe.car: it is no plain file|22",
                           "nil|folder.car: it is a folder|21",
                           "nil|/dev/zero: it is no plain file|22",
                           "nil|missing.car: No such file or directory|2",
                           "nil|car.txt/x: Not a directory|20",
                       }));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.Path() / "pipe.car"));
    script = nullptr;
    IPMMObject::DeletePending();
}

// io.open in every write mode, and io.output, open only a plain file (or a
// new one where nothing stands) and never wait: a pipe, a device or a folder
// in the file's place answers nil, a message and the error number at once,
// and stays as it is. Should an open wait on the pipe, a watchdog lets it go
// as a reader would, so that the wait fails the test rather than hangs it.
TEST(ScriptFiles, WritingOpensOnlyAPlainFileAndNeverWaits)
{
    kvtest::TempDir dir;
    dir.Write("Data/Scripts/writer.lua", "Update()\n");
    ASSERT_EQ(::mkfifo((dir.Path() / "pipe.car").c_str(), 0644), 0);
    std::filesystem::create_directory(dir.Path() / "folder.car");
    kvtest::ScopedChdir cd(dir.Path());
    std::atomic<bool> done{false}, waited{false};
    std::thread watchdog([&] {
        const auto start = std::chrono::steady_clock::now();
        while (!done) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
                waited = true;
                const int fd = ::open("pipe.car", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    SmartPtr<CPLuaScript> script = new CPLuaScript();
    ASSERT_EQ(script->Load("writer"), S_OK);
    const int failed = luaL_dostring(script->GetState(), R"(
        answers = {}
        for _, name in ipairs({"pipe.car", "/dev/null", "folder.car"}) do
          for _, mode in ipairs({"w", "wb", "a", "ab", "r+", "r+b", "w+", "w+b", "a+", "a+b"}) do
            local f, message, code = io.open(name, mode)
            table.insert(answers, mode .. "|" .. tostring(f and "file") .. "|" .. tostring(message) .. "|" ..
                                  tostring(code))
            if f then f:close() end
          end
          local ok, message = pcall(io.output, name)
          table.insert(answers, "output|" .. tostring(ok) .. "|" .. tostring(message))
        end
    )");
    done = true;
    watchdog.join();
    ASSERT_EQ(failed, 0) << lua_tostring(script->GetState(), -1);
    EXPECT_FALSE(waited) << "an open waited on the pipe";
    const std::vector<std::string> answers = GlobalTexts(script, "answers");
    std::vector<std::string> expected;
    const std::pair<const char*, const char*> told[] = {
        {"pipe.car", "it is no plain file|22"},
        {"/dev/null", "it is no plain file|22"},
        {"folder.car", "it is a folder|21"},
    };
    for (const auto& [name, why] : told) {
        for (const char* mode : {"w", "wb", "a", "ab", "r+", "r+b", "w+", "w+b", "a+", "a+b"})
            expected.push_back(std::string(mode) + "|nil|" + name + ": " + why);
        const std::string message = std::string(why).substr(0, std::string(why).find('|'));
        expected.push_back("output|false|bad argument #1 to '?' (" + std::string(name) + ": " + message + ")");
    }
    EXPECT_EQ(answers, expected);
    EXPECT_TRUE(std::filesystem::is_fifo(dir.Path() / "pipe.car"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "folder.car"));
    script = nullptr;
    IPMMObject::DeletePending();
}

// A write mode writes a plain file as the io library does ("w" cuts it, "a"
// adds at its end, "r+" writes from its start and creates nothing, "x"
// creates only and answers a file that is there as existing) and creates a
// new file only where nothing stands: through a link to a plain file it
// writes that file, and the link stays; a link that leads nowhere creates
// nothing at its end and answers as a file that is not there.
TEST(ScriptFiles, WritingCreatesOnlyWhereNothingStands)
{
    struct Case {
        const char* mode;
        const char* stands; // at x.car: "file", "nothing", "link" (to elsewhere/x.car) or "dangling"
        const char* answer;
        const char* after;  // the written file's bytes, null when none is there
    };
    const Case cases[] = {
        {"w", "file", "ok", "new"},
        {"wb", "file", "ok", "new"},
        {"a", "file", "ok", "old bytesnew"},
        {"r+", "file", "ok", "new bytes"},
        {"w+", "file", "ok", "new"},
        {"a+b", "file", "ok", "old bytesnew"},
        {"w", "nothing", "ok", "new"},
        {"a+", "nothing", "ok", "new"},
        {"r+", "nothing", "nil|x.car: No such file or directory|2", nullptr},
        {"wb", "link", "ok", "new"},
        {"a", "link", "ok", "old bytesnew"},
        {"w", "dangling", "nil|x.car: No such file or directory|2", nullptr},
        {"a+", "dangling", "nil|x.car: No such file or directory|2", nullptr},
        {"wx", "file", "nil|x.car: File exists|17", "old bytes"},
        {"w+bx", "link", "nil|x.car: File exists|17", "old bytes"},
        {"wx", "dangling", "nil|x.car: File exists|17", nullptr},
        {"wbx", "nothing", "ok", "new"},
    };
    kvtest::TempDir dir;
    kvtest::ScopedChdir cd(dir.Path());
    SmartPtr<CPLuaScript> script = WriterScript(dir);
    for (const Case& c : cases) {
        const std::string stands = c.stands;
        SCOPED_TRACE(std::string(c.mode) + " on " + stands);
        std::filesystem::remove_all(dir.Path() / "elsewhere");
        std::filesystem::remove(dir.Path() / "x.car");
        std::filesystem::create_directory(dir.Path() / "elsewhere");
        if (stands == "file") dir.Write("x.car", "old bytes");
        if (stands == "link") dir.Write("elsewhere/x.car", "old bytes");
        if (stands == "link") std::filesystem::create_symlink("elsewhere/x.car", dir.Path() / "x.car");
        if (stands == "dangling") std::filesystem::create_symlink("elsewhere/x.car", dir.Path() / "x.car");
        const std::string chunk = std::string("local f, message, code = io.open('x.car', '") + c.mode + "')\n" +
                                  "if f then assert(f:write('new')); assert(f:close()); answer = 'ok'\n"
                                  "else answer = 'nil|' .. message .. '|' .. code end\n";
        ASSERT_EQ(luaL_dostring(script->GetState(), chunk.c_str()), 0) << lua_tostring(script->GetState(), -1);
        EXPECT_EQ(GlobalText(script, "answer"), c.answer);
        const bool linked = stands == "link" || stands == "dangling";
        const std::filesystem::path written = dir.Path() / (linked ? "elsewhere/x.car" : "x.car");
        if (c.after)
            EXPECT_EQ(kvtest::ReadWholeFile(written), c.after);
        else
            EXPECT_FALSE(std::filesystem::exists(written));
        if (linked) {
            EXPECT_EQ(std::filesystem::read_symlink(dir.Path() / "x.car"), "elsewhere/x.car");
        }
    }
    script = nullptr;
    IPMMObject::DeletePending();
}

// WriteFileWhole writes a script's file as the engine writes its own: the
// whole text or nothing, through a link into the plain file it leads to (the
// link stays), a file that holds the text already left untouched, nothing
// left beside the file, and a pipe or a folder in its place left as it is,
// told and answered nil with a message.
TEST(ScriptFiles, WriteFileWholeWritesAsTheEngineWrites)
{
    struct Case {
        const char* stands; // at x.car: "file", "same", "nothing", "link" (to elsewhere/x.car), "pipe", "folder"
        bool written;
    };
    const Case cases[] = {{"file", true},  {"same", true},  {"nothing", true},
                          {"link", true},  {"pipe", false}, {"folder", false}};
    kvtest::TempDir dir;
    kvtest::ScopedChdir cd(dir.Path());
    SmartPtr<CPLuaScript> script = WriterScript(dir);
    for (const Case& c : cases) {
        const std::string stands = c.stands;
        SCOPED_TRACE(stands);
        std::filesystem::remove_all(dir.Path() / "elsewhere");
        std::filesystem::remove_all(dir.Path() / "x.car");
        std::filesystem::create_directory(dir.Path() / "elsewhere");
        if (stands == "file") dir.Write("x.car", "old bytes");
        if (stands == "same") dir.Write("x.car", "new");
        if (stands == "link") dir.Write("elsewhere/x.car", "old bytes");
        if (stands == "link") std::filesystem::create_symlink("elsewhere/x.car", dir.Path() / "x.car");
        if (stands == "pipe") {
            ASSERT_EQ(mkfifo((dir.Path() / "x.car").c_str(), 0644), 0);
        }
        if (stands == "folder") std::filesystem::create_directory(dir.Path() / "x.car");
        testing::internal::CaptureStderr();
        ASSERT_EQ(luaL_dostring(script->GetState(), "done, why = WriteFileWhole('x.car', 'new'); done = tostring(done)"), 0)
            << lua_tostring(script->GetState(), -1);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(GlobalText(script, "done"), c.written ? "true" : "nil");
        EXPECT_EQ(told.find("left as it is") != std::string::npos, !c.written) << told;
        const bool linked = stands == "link";
        if (c.written) {
            EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / (linked ? "elsewhere/x.car" : "x.car")), "new");
        } else {
            EXPECT_NE(GlobalText(script, "why").find("x.car"), std::string::npos);
        }
        if (linked) {
            EXPECT_EQ(std::filesystem::read_symlink(dir.Path() / "x.car"), "elsewhere/x.car");
        }
        EXPECT_EQ(std::filesystem::is_fifo(dir.Path() / "x.car"), stands == "pipe");
        EXPECT_EQ(std::filesystem::is_directory(dir.Path() / "x.car"), stands == "folder");
        // Nothing beside either file.
        std::size_t entries = 0;
        for (const char* folder : {".", "elsewhere"})
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path() / folder))
                ++entries;
        EXPECT_EQ(entries, linked ? 4u : 3u); // Data, elsewhere, x.car, and the file a link leads to
    }
    script = nullptr;
    IPMMObject::DeletePending();
}

// Every other way a script opens a file to read (io.lines and io.input
// with a name, loadfile, dofile) goes through the same reader: a pipe in the
// file's place answers as a file that does not open, at once and left as it
// is; a plain file reads as ever. A reader held up by the pipe would be let
// go by a writer that comes and goes, and answer wrong.
TEST(ScriptFiles, EveryWayToReadOpensOnlyAPlainFile)
{
    kvtest::TempDir dir;
    dir.Write("Data/Scripts/reader.lua", "Update()\n");
    dir.Write("car.txt", "money=12\nweapon=gun\n");
    dir.Write("chunk.lua", "#!/bin/kirvalest\nreturn 40 + 2\n");
    ASSERT_EQ(::mkfifo((dir.Path() / "pipe.car").c_str(), 0644), 0);
    kvtest::ScopedChdir cd(dir.Path());
    std::atomic<bool> done{false}, waited{false};
    std::thread writer([&] {
        while (!done) {
            const int fd = ::open("pipe.car", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                waited = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    SmartPtr<CPLuaScript> script = new CPLuaScript();
    ASSERT_EQ(script->Load("reader"), S_OK);
    const int failed = luaL_dostring(script->GetState(), R"(
        answers = {}
        local function answer(ok, message) table.insert(answers, tostring(ok) .. "|" .. tostring(message)) end
        answer(pcall(io.lines, "pipe.car"))
        answer(pcall(io.input, "pipe.car"))
        answer(loadfile("pipe.car"))
        answer(pcall(dofile, "pipe.car"))
        local lines = {}
        for line in io.lines("car.txt") do table.insert(lines, line) end
        answer(table.concat(lines, ","), nil)
        io.input("car.txt")
        answer(io.read("*l"), nil)
        io.input():close()
        answer(loadfile("chunk.lua")(), nil)
        answer(dofile("chunk.lua"), nil)
    )");
    done = true;
    writer.join();
    ASSERT_EQ(failed, 0) << lua_tostring(script->GetState(), -1);
    const std::vector<std::string> answers = GlobalTexts(script, "answers");
    EXPECT_FALSE(waited) << "a read waited on the pipe";
    ASSERT_EQ(answers.size(), 8u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(answers[i].rfind(i == 2 ? "nil|" : "false|", 0), 0u) << answers[i];
        EXPECT_NE(answers[i].find("pipe.car: it is no plain file"), std::string::npos) << answers[i];
    }
    EXPECT_EQ(std::vector<std::string>(answers.begin() + 4, answers.end()),
              (std::vector<std::string>{"money=12,weapon=gun|nil", "money=12|nil", "42|nil", "42|nil"}));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.Path() / "pipe.car"));
    script = nullptr;
    IPMMObject::DeletePending();
}

// A script's math.random takes the math library's arguments and gives its
// ranges and errors, and draws from the engine's one generator: a script
// seeded as the engine seeds it gets the engine's draws, in the same order,
// and math.randomseed seeds the engine's generator.
TEST(ScriptMath, RandomDrawsFromTheEngineGenerator)
{
    kvtest::TempDir dir;
    dir.Write("Data/Scripts/dice.lua", "Update()\n");
    kvtest::ScopedChdir cd(dir.Path());
    SmartPtr<CPLuaScript> script = new CPLuaScript();
    ASSERT_EQ(script->Load("dice"), S_OK);
    lua_State* L = script->GetState();

    struct Range {
        const char* call;
        double low, high; // every whole number between drawn; a fraction below high
        bool whole;
    };
    const Range ranges[] = {
        {"math.random()", 0, 1, false},
        {"math.random(6)", 1, 6, true},
        {"math.random(-3, 2)", -3, 2, true},
        {"math.random(5, 5)", 5, 5, true},
    };
    for (const Range& c : ranges) {
        SCOPED_TRACE(c.call);
        const std::string chunk = "low, high, fraction = math.huge, -math.huge, false\n"
                                  "for i = 1, 3000 do\n"
                                  "  local r = " + std::string(c.call) + "\n"
                                  "  low, high = math.min(low, r), math.max(high, r)\n"
                                  "  fraction = fraction or r ~= math.floor(r)\n"
                                  "end";
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
        EXPECT_NE(GlobalText(script, "fraction"), c.whole ? "true" : "false");
        if (c.whole) {
            EXPECT_EQ(Global(script, "low"), c.low);
            EXPECT_EQ(Global(script, "high"), c.high);
        } else {
            EXPECT_GE(Global(script, "low"), c.low);
            EXPECT_LT(Global(script, "high"), c.high);
            EXPECT_GT(Global(script, "high") - Global(script, "low"), 0.99);
        }
    }

    const std::pair<const char*, const char*> errors[] = {
        {"math.random(0)", "bad argument #1 to 'random' (interval is empty)"},
        {"math.random(3, 2)", "bad argument #2 to 'random' (interval is empty)"},
        {"math.random(1, 2, 3)", "wrong number of arguments"},
        {"math.random('six')", "bad argument #1 to 'random' (number expected, got string)"},
        {"math.randomseed()", "bad argument #1 to 'randomseed' (number expected, got no value)"},
    };
    for (const auto& [call, error] : errors) {
        SCOPED_TRACE(call);
        ASSERT_NE(luaL_dostring(L, (std::string("return ") + call).c_str()), 0);
        EXPECT_NE(std::string(lua_tostring(L, -1)).find(error), std::string::npos) << lua_tostring(L, -1);
        lua_pop(L, 1);
    }

    // The engine's draws after a seed, as a script's three kinds of call
    // make of them.
    auto engine = [](std::uint32_t seed) {
        plat::SRand(seed);
        std::vector<double> draws;
        for (int i = 0; i < 4; ++i) {
            const double r = double(plat::Rand() % plat::RAND_MAX_VALUE) / plat::RAND_MAX_VALUE;
            draws.push_back(i % 3 == 0 ? r : i % 3 == 1 ? std::floor(r * 100) + 1 : std::floor(r * 11) + 20);
        }
        return draws;
    };
    const char* draw = "draws = {}\n"
                       "for i = 0, 3 do\n"
                       "  local k = math.fmod(i, 3)\n"
                       "  if k == 0 then draws[i + 1] = math.random()\n"
                       "  elseif k == 1 then draws[i + 1] = math.random(100)\n"
                       "  else draws[i + 1] = math.random(20, 30) end\n"
                       "end";
    auto drawn = [&] {
        std::vector<double> draws;
        EXPECT_EQ(luaL_dostring(L, draw), 0) << lua_tostring(L, -1);
        lua_getglobal(L, "draws");
        for (int i = 1; i <= 4; ++i) {
            lua_rawgeti(L, -1, i);
            draws.push_back(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return draws;
    };
    for (const std::uint32_t seed : {1u, 77u, 123456u}) {
        SCOPED_TRACE(seed);
        plat::SRand(seed);
        const std::vector<double> first = drawn();
        plat::SRand(seed);
        EXPECT_EQ(drawn(), first) << "the same seed gave another sequence";
        EXPECT_EQ(first, engine(seed));
        ASSERT_EQ(luaL_dostring(L, ("math.randomseed(" + std::to_string(seed) + ")").c_str()), 0);
        const int next = plat::Rand();
        plat::SRand(seed);
        EXPECT_EQ(next, plat::Rand()) << "math.randomseed did not seed the engine's generator";
    }
    script = nullptr;
    IPMMObject::DeletePending();
}

TEST(ScriptMailbox, FirstInFirstOut)
{
    using Params = std::vector<std::string>;
    SmartPtr<CPLuaScript> script = new CPLuaScript();
    EXPECT_FALSE(script->SetNextCommand());
    script->PostCommand("A", "1,2,3");
    script->PostCommand(SPCommand("B", "x"));
    script->PostCommand("C", "");
    const struct {
        const char* name;
        Params params;
    } expected[] = {{"A", {"1", "2", "3"}}, {"B", {"x"}}, {"C", {}}, {"D", {"y"}}, {"E", {}}};
    for (const auto& e : expected) {
        ASSERT_TRUE(script->SetNextCommand()) << e.name;
        const SPCommand* current = script->GetCurrentCommand();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->name, e.name);
        EXPECT_EQ(current->params, e.params) << e.name;
        // Commands posted meanwhile queue behind the others, and reuse the
        // room of the commands already read without keeping their contents.
        if (std::string(e.name) == "B") {
            script->PostCommand("D", "y");
            script->PostCommand("E", "");
        }
    }
    EXPECT_FALSE(script->SetNextCommand());
    EXPECT_EQ(script->GetCurrentCommand(), nullptr);
    EXPECT_EQ(script->GetMailboxSize(), 0u);
    script = nullptr;
    IPMMObject::DeletePending();
}

// The mailbox against a plain queue, through a pattern of posts and takes
// that wraps the ring and grows it while wrapped, with commands of one and of
// several parameters reusing each other's entries, and a script posting its
// current command again (also at the moment the ring has to grow).
TEST(ScriptMailbox, StaysFirstInFirstOutAsItWrapsAndGrows)
{
    SmartPtr<CPLuaScript> script = new CPLuaScript();
    std::deque<std::pair<std::string, std::vector<std::string>>> model;
    bool modelCurrent = false;
    unsigned seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    int serial = 0;
    for (int step = 0; step < 3000; ++step) {
        unsigned choice = next() % 8;
        if (choice < 3 || (step > 1500 && step < 1700)) {
            std::string name = "c" + std::to_string(serial++);
            std::string text = choice == 0   ? ""
                               : choice == 1 ? "one"
                                             : "a,b,a long parameter beyond any short string";
            std::vector<std::string> params =
                choice == 0 ? std::vector<std::string>{}
                : choice == 1
                    ? std::vector<std::string>{"one"}
                    : std::vector<std::string>{"a", "b", "a long parameter beyond any short string"};
            script->PostCommand(name, text);
            model.emplace_back(name, params);
        } else if (choice == 3 && script->GetCurrentCommand()) {
            const SPCommand* current = script->GetCurrentCommand();
            model.emplace_back(current->name, current->params);
            script->PostCommand(*current);
        } else if (choice == 4 && script->GetCurrentCommand()) {
            const SPCommand* current = script->GetCurrentCommand();
            model.emplace_back(current->name, current->params);
            model.back().second.resize(current->params.empty() ? 0 : 1);
            script->PostCommand(current->name, current->params.empty() ? "" : current->params[0]);
        } else {
            bool expected = false;
            if (!model.empty()) {
                if (modelCurrent) model.pop_front();
                modelCurrent = !model.empty();
                expected = modelCurrent;
            }
            ASSERT_EQ(script->SetNextCommand(), expected) << step;
        }
        ASSERT_EQ(script->GetMailboxSize(), model.size()) << step;
        const SPCommand* current = script->GetCurrentCommand();
        ASSERT_EQ(current != nullptr, modelCurrent) << step;
        if (current) {
            EXPECT_EQ(current->name, model.front().first) << step;
            EXPECT_EQ(current->params, model.front().second) << step;
        }
    }
    script = nullptr;
    IPMMObject::DeletePending();
}

TEST(ScriptMailbox, CommandParameters)
{
    struct Case {
        const char* text;
        std::vector<std::string> params;
    };
    const Case cases[] = {
        {"", {}},
        {"1", {"1"}},
        {" padded\t", {"padded"}},
        {" ", {}},
        {"two words", {"two words"}},
        {"\"quoted\"", {"quoted"}},
        {"fire,1", {"fire", "1"}},
        {"a,\"b,c\",d", {"a", "b,c", "d"}},
        {"x,,y", {"x", "", "y"}},
    };
    for (const Case& c : cases) {
        SPCommand command("name", c.text);
        EXPECT_EQ(command.name, "name");
        EXPECT_EQ(command.params, c.params) << c.text;
    }
}

// A reused entry is refilled with shorter, longer and equal texts, and with
// texts taken from its own strings.
TEST(ScriptMailbox, EntriesRefillInPlace)
{
    SPCommand command("a_rather_long_command_name", "a parameter longer than a short string");
    command.Assign("key", "1");
    EXPECT_EQ(command.name, "key");
    EXPECT_EQ(command.params, std::vector<std::string>{"1"});
    command.Assign("another_rather_long_command_name", "x,y");
    EXPECT_EQ(command.name, "another_rather_long_command_name");
    EXPECT_EQ(command.params, (std::vector<std::string>{"x", "y"}));
    command.Assign(std::string_view(command.name).substr(8), command.params[1]);
    EXPECT_EQ(command.name, "rather_long_command_name");
    EXPECT_EQ(command.params, std::vector<std::string>{"y"});
    command.Assign(std::string_view(command.name).substr(0, 6), std::string_view(command.name).substr(7));
    EXPECT_EQ(command.name, "rather");
    EXPECT_EQ(command.params, std::vector<std::string>{"long_command_name"});
}

TEST(ScriptList, RefusesNamesThatLeaveTheScriptsFolder)
{
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"main", true},       {"game_interface", true}, {"a.b", true},          {"../main", false},
        {"..", false},        {"sub/main", true},       {"sub\\main", true},    {"/main", false},
        {"\\main", false},    {"c:main", false},        {"C:\\main", false},    {"x..y", false},
        {"ai\\..\\main", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPLuaScript::IsAcceptableName(c.name), c.accepted) << c.name;

    // A list naming a script outside the folder fails like a missing script,
    // though the file is there; so does a missing one. Both are left out and
    // the scripts after them load, those in sub-folders among them.
    kvtest::TempDir dir;
    dir.Write("data/scripts/list.dat", "first t_system\r\n../outside t_system\r\nmissing t_system\r\n"
                                       "AI\\Truck t_level ai\r\nlast t_system\r\n");
    dir.Write("data/scripts/first.lua", "Update()\n");
    dir.Write("data/outside.lua", "Update()\n");
    dir.Write("data/scripts/ai/truck.lua", "truck = 1\nUpdate()\n");
    dir.Write("data/scripts/last.lua", "Update()\n");
    kvtest::ScopedChdir here(dir.Path());
    {
        CPScriptManager manager;
        EXPECT_FALSE(manager.LoadList());
        EXPECT_TRUE(manager.GetScript("first"));
        EXPECT_FALSE(manager.GetScript("../outside"));
        EXPECT_FALSE(manager.GetScript("missing"));
        EXPECT_TRUE(manager.GetScript("last"));
        SmartPtr<CPLuaScript> truck = manager.GetScript("ai\\truck");
        ASSERT_TRUE(truck);
        ASSERT_NE(manager.GetCategory("ai"), nullptr);
        EXPECT_EQ((*manager.GetCategory("ai"))[0], truck);
        ASSERT_TRUE(truck->Start());
        truck->Update();
        EXPECT_FALSE(truck->IsFinished());
        EXPECT_EQ(Global(truck, "truck"), 1.0);
    }
    IPMMObject::DeletePending();
}

TEST(ScriptList, MissingListLoadsNothing)
{
    kvtest::TempDir dir;
    kvtest::ScopedChdir here(dir.Path());
    CPScriptManager manager;
    EXPECT_FALSE(manager.LoadList());
    EXPECT_FALSE(manager.GetScript("main"));
}

} // namespace
