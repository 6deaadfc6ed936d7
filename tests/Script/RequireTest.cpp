// Lua 5.0's require in a script's state: packages read through the file
// layer (loose files and pack archives of the game folder), run once.
#include "Core/PMMObject.h"
#include "Core/PackArchive.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "TestSupport.h"

#include "lua.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> Bytes(const std::string& text)
{
    return std::vector<BYTE>(text.begin(), text.end());
}

// A game folder with one script, "main", whose state the cases run in, and
// packages loose at the root, loose below "Data\Scripts" and in a pack.
class Require : public ::testing::Test {
protected:
    void SetUp() override
    {
        game.Write("Data/Scripts/list.dat", "main t_system\r\n");
        game.Write("Data/Scripts/main.lua", "Update()\n");
        // Counts its runs; gives a table with the name it was required by.
        game.Write("counter.lua", "runs = (runs or 0) + 1\nreturn {runs = runs, name = _REQUIREDNAME}\n");
        game.Write("nothing.lua", "ran_nothing = true\n");
        game.Write("broken.lua", "return {\n");
        game.Write("failing.lua", "fails = (fails or 0) + 1\nerror('failing at run ' .. fails, 0)\n");
        game.Write("Data/Scripts/Lib/Loose.lua", "return 'loose ' .. _REQUIREDNAME\n");
        game.Write("Data/Scripts/Lib/both.lua", "return 'loose copy'\n");
        game.Write("fresh.lua", "return 'fresh'\n");
        game.Write("self.lua", "self_runs = (self_runs or 0) + 1\nreturn require('self')\n");
        game.Write("ring_a.lua", "return 'a' .. require('ring_b')\n");
        game.Write("ring_b.lua", "return 'b' .. require('ring_a')\n");
        // Lua 5.0 text: a generic for over a table.
        game.Write("old.lua", "local n = 0\nfor k, v in {1, 2, 3} do n = n + v end\nreturn n\n");
        game.Write("../outside_" + game.Path().filename().string() + ".lua", "return 'outside'\n");

        SPPackSource root{"Data", true, {}, {}};
        SPPackSource scripts{"Scripts", true, {}, {}};
        SPPackSource lib{"Lib", true, {}, {}};
        lib.children.push_back({"packed.lua", false, {}, Bytes("return 'packed'\n")});
        lib.children.push_back({"both.lua", false, {}, Bytes("return 'packed copy'\n")});
        scripts.children.push_back(lib);
        root.children.push_back(scripts);
        std::vector<BYTE> archive;
        ASSERT_TRUE(BuildPackArchive(root, archive));
        game.Write("Data/game1.dat", std::string(archive.begin(), archive.end()));

        cd = std::make_unique<kvtest::ScopedChdir>(game.Path());
        ASSERT_EQ(MountPacks(), S_OK);
        manager = std::make_unique<CPScriptManager>();
        ASSERT_TRUE(manager->LoadList());
        script = manager->GetScript("main");
        ASSERT_TRUE(script);
    }
    void TearDown() override
    {
        script = nullptr;
        manager.reset();
        UnmountPacks();
        cd.reset();
        std::filesystem::remove(game.Path() / ("../outside_" + game.Path().filename().string() + ".lua"));
        IPMMObject::DeletePending();
    }

    // Runs a chunk in the script's state: what it returns as text, or
    // "error: " and the message.
    std::string Run(const std::string& code)
    {
        lua_State* L = script->GetState();
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_loadbuffer(L, code.data(), code.size(), "case") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            const char* message = lua_tostring(L, -1);
            out = std::string("error: ") + (message ? message : "(no text)");
        } else {
            const char* text = lua_tostring(L, -1);
            out = text ? text : (lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : "(nil)");
        }
        lua_settop(L, top);
        return out;
    }

    kvtest::TempDir game;
    std::unique_ptr<kvtest::ScopedChdir> cd;
    std::unique_ptr<CPScriptManager> manager;
    SmartPtr<CPLuaScript> script;
};

} // namespace

TEST_F(Require, PackagesComeFromTheGameFolderAndRunOnce)
{
    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        // The default template "?;?.lua", from the game folder.
        {"return LUA_PATH", "(nil)"},
        {"return type(_LOADED)", "table"},
        {"local t = require('counter') return t.runs .. ' ' .. t.name", "1 counter"},
        {"local a, b = require('counter'), require('counter') return tostring(rawequal(a, b)) .. ' ' .. runs",
         "true 1"},
        {"return tostring(rawequal(require('counter'), _LOADED.counter))", "true"},
        // A package that gives nothing is stored as true, and runs once.
        {"require('nothing') require('nothing') return tostring(_LOADED.nothing) .. ' ' .. tostring(ran_nothing)",
         "true true"},
        {"return require('old')", "6"},
        // A template of the script's own, with sub-folders in any case, loose
        // files and the pack; a loose file comes before the pack's copy.
        {"LUA_PATH = 'Data\\\\Scripts\\\\?.lua' return require('lib/loose')", "loose lib/loose"},
        {"LUA_PATH = 'data/scripts/?.lua' return require('LIB\\\\Packed')", "packed"},
        {"LUA_PATH = 'nowhere\\\\?.lua;Data\\\\Scripts\\\\lib\\\\?.lua' return require('both')", "loose copy"},
        {"LUA_PATH = nil return require('fresh')", "fresh"},
        // What is already in _LOADED is answered without a file.
        {"_LOADED.virtual = 'kept' return require('virtual')", "kept"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

TEST_F(Require, FailuresAreErrorsOfTheCaller)
{
    // An error names the caller's line, as Lua 5.0 words it.
    const std::string at = "error: [string \"case\"]:1: ";
    const std::string outside = "../outside_" + game.Path().filename().string();
    const std::string cases[][2] = {
        {"return require('missing')", at + "could not load package `missing' from path `?;?.lua'"},
        {"LUA_PATH = 'a\\\\?.lua;b/?.txt' local ok, e = pcall(require, 'missing') LUA_PATH = nil return e",
         "could not load package `missing' from path `a\\?.lua;b/?.txt'"},
        {"return require('" + outside + "')", at + "could not load package `" + outside + "' from path `?;?.lua'"},
        {"return require('/etc/hostname')", at + "could not load package `/etc/hostname' from path `?;?.lua'"},
        {"return require('broken')",
         at + "error loading package `broken' (broken.lua:2: unexpected symbol near '<eof>')"},
        {"return require(nil)", at + "bad argument #1 to 'require' (string expected, got nil)"},
        // A package that requires itself, or another that requires it back.
        {"return require('self')", "error: self.lua:2: loop requiring package `self'"},
        {"return require('ring_a')", "error: ring_b.lua:1: loop requiring package `ring_a'"},
        // The package's own error reaches the caller unchanged; the next
        // require runs it again.
        {"return require('failing')", "error: failing at run 1"},
        {"return require('failing')", "error: failing at run 2"},
        {"_LOADED = 1 return require('counter')", at + "`_LOADED' is not a table"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c[0]), c[1]) << c[0];
    // After the loops the packages are not marked: they run, and fail, again.
    EXPECT_EQ(Run("_LOADED = {} return require('self')"), "error: self.lua:2: loop requiring package `self'");
    EXPECT_EQ(Run("return self_runs"), "2");
    // The dynamic-library loader stays closed.
    EXPECT_EQ(Run("return type(loadlib) .. ' ' .. type(package)"), "nil nil");
}

// Each script's state has packages of its own.
TEST_F(Require, EveryScriptRunsAPackageInItsOwnState)
{
    game.Write("Data/Scripts/list.dat", "main t_system\r\nother t_system\r\n");
    game.Write("Data/Scripts/other.lua", "Update()\n");
    ASSERT_TRUE(manager->LoadList());
    SmartPtr<CPLuaScript> other = manager->GetScript("other");
    ASSERT_TRUE(other);
    script = manager->GetScript("main");
    EXPECT_EQ(Run("return require('counter').runs"), "1");
    script = other;
    EXPECT_EQ(Run("return require('counter').runs"), "1");
    EXPECT_EQ(Run("return require('counter').runs"), "1");
}

// A script's own chunk calls require while it runs as a coroutine.
TEST_F(Require, AScriptRequiresAsItRuns)
{
    game.Write("Data/Scripts/main.lua", "LUA_PATH = 'Data\\\\Scripts\\\\?.lua'\n"
                                        "result = require('lib\\\\packed') .. ' ' .. require('lib\\\\loose')\n"
                                        "Update()\n");
    ASSERT_TRUE(manager->LoadList());
    script = manager->GetScript("main");
    ASSERT_TRUE(script->Start());
    script->Update();
    EXPECT_FALSE(script->IsFinished());
    EXPECT_EQ(Run("return result"), "packed loose lib\\loose");
}
