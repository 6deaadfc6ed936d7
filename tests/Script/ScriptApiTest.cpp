/*
 * Tests of the script API. A fixture gives each test a fresh Lua state with every script function
 * registered; Run executes a chunk and returns its error text, and Text reads a global back as
 * text. The tests cover how game function tables replace names, the argument readers and pushers,
 * pointer and text conversion, the checks on object arguments, timer clearing, and CPObjUpdater's
 * offset call. They also cover the Lua 5.0 source conversion, which RunLua50 pairs with
 * OpenLua50Compat to run old chunks.
 */
#include "Script/ScriptApi.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "Script/LuaCompat.h"
#include "Script/PLuaScript.h"
#include "Script/PObjUpdater.h"
#include "Script/PScriptManager.h"
#include "TestSupport.h"

#include "lua.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A bare state with every script function registered.
class ScriptState : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A new state per test keeps globals set by one test from reaching the next.
        L = luaL_newstate();
        luaL_openlibs(L);
        RegisterScriptFunctions(L);
    }
    void TearDown() override
    {
        lua_close(L);
        // SetGameTables changes process-wide state that later registrations read, so the defaults
        // are restored after any test that replaced them.
        SetGameTables(GetDefaultFirstGameTable(), GetDefaultSecondGameTable());
    }
    // Runs the code; the error message, or "" when it ran.
    std::string Run(const std::string& code)
    {
        // On failure luaL_dostring leaves the error message on top of the stack; it is copied and
        // then popped so the stack stays balanced.
        if (luaL_dostring(L, code.c_str()) == 0) return "";
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        return message;
    }
    std::string Text(const char* global)
    {
        lua_getglobal(L, global);
        // lua_tostring gives null for a boolean, so its text is pushed on top and read instead.
        if (lua_isboolean(L, -1)) lua_pushstring(L, lua_toboolean(L, -1) ? "true" : "false");
        const char* text = lua_tostring(L, -1);
        // nil, tables and other values without a text form read as "(nil)".
        std::string value = text ? text : "(nil)";
        // Clearing the whole stack drops both the global and any text pushed for a boolean.
        lua_settop(L, 0);
        return value;
    }

    lua_State* L = nullptr;
};

int Marker(lua_State* L, const char* mark)
{
    lua_pushstring(L, mark);
    return 1;
}
int EngineToInt(lua_State* L)
{
    return Marker(L, "engine");
}
int FirstSetCursor(lua_State* L)
{
    return Marker(L, "first");
}
int SecondSetCursor(lua_State* L)
{
    return Marker(L, "second");
}
int FirstOnly(lua_State* L)
{
    return Marker(L, "first only");
}

TEST_F(ScriptState, LaterTablesReplaceEarlierNames)
{
    const SPScriptFunction first[] = {
        {"SetCursor", FirstSetCursor}, {"ToInt", EngineToInt}, {"FirstOnly", FirstOnly}, {nullptr, nullptr}};
    const SPScriptFunction second[] = {{"SetCursor", SecondSetCursor}, {nullptr, nullptr}};
    // Tables are read when functions are registered, so the already-open L is unaffected and a
    // fresh state is needed.
    SetGameTables(first, second);
    lua_State* fresh = luaL_newstate();
    RegisterScriptFunctions(fresh);
    // Expected results: SetCursor comes from the second table, over the first. ToInt gives
    // "engine", so the first table's entry replaced the built-in ToInt, which would give 2.
    // PointerToString, named in neither table, keeps its built-in behaviour.
    ASSERT_EQ(luaL_dostring(fresh, "a = SetCursor() b = ToInt(2.5) c = FirstOnly() d = PointerToString(nil)"),
              0);
    for (auto [name, expected] :
         {std::pair{"a", "second"}, {"b", "engine"}, {"c", "first only"}, {"d", "0"}}) {
        lua_getglobal(fresh, name);
        EXPECT_STREQ(lua_tostring(fresh, -1), expected) << name;
        lua_pop(fresh, 1);
    }
    lua_close(fresh);
}

TEST_F(ScriptState, ArgumentReadersAndEngineConversions)
{
    // ToInt truncates toward zero (-2.7 to -2, '12.9' to 12), gives 0 for text that is not a
    // number or a missing argument, and gives -2147483648 for 3e10, which is outside the 32-bit
    // range.
    EXPECT_EQ(Run("a = ToInt(-2.7) b = ToInt('abc') c = ToInt('12.9') d = ToInt() e = ToInt(3e10)"), "");
    EXPECT_EQ(Text("a"), "-2");
    EXPECT_EQ(Text("b"), "0");
    EXPECT_EQ(Text("c"), "12");
    EXPECT_EQ(Text("d"), "0");
    EXPECT_EQ(Text("e"), "-2147483648");

    EXPECT_EQ(Run("s = CheckString(12) t = CheckString('x')"), "");
    EXPECT_EQ(Text("s"), "12");
    EXPECT_EQ(Text("t"), "x");
    // CheckString turns a number into text but raises the standard bad-argument error for a table.
    EXPECT_NE(Run("CheckString({})").find("bad argument #1"), std::string::npos);
    EXPECT_NE(Run("SendCommandByName('main', nil, '')").find("bad argument #2"), std::string::npos);

    // The quoted field keeps its separator, and the empty field between two separators still
    // counts, so the four values are a, b;c, an empty string and d.
    EXPECT_EQ(Run("n = select('#', SplitString('a;\"b;c\";;d', ';')) x, y, z, w = "
                  "SplitString('a;\"b;c\";;d', ';')"),
              "");
    EXPECT_EQ(Text("n"), "4");
    EXPECT_EQ(Text("y"), "b;c");
    EXPECT_EQ(Text("z"), "");
    // Functions on a null object give their fallbacks.
    EXPECT_EQ(Run("f = SetNextCommand(nil) g = select('#', GetCurrentCommand(nil)) + select('#', "
                  "GetCurrentParams(nil))"),
              "");
    EXPECT_EQ(Text("f"), "false");
    // g adds up the number of values returned, so 0 means both functions return nothing for nil.
    EXPECT_EQ(Text("g"), "0");
    // These calls only have to run without raising.
    EXPECT_EQ(Run("AddRef(nil) Release(nil) SendCommandByObject(nil) StopScript(nil) SetBrightness(0.5)"),
              "");
}

TEST_F(ScriptState, ReadersFromTheStack)
{
    lua_pushnil(L);              // 1
    lua_pushboolean(L, 0);       // 2
    lua_pushnumber(L, 0);        // 3
    lua_pushstring(L, " -7.9 "); // 4
    lua_pushstring(L, "word");   // 5
    lua_newtable(L);             // 6
    int dummy = 0;
    lua_pushlightuserdata(L, &dummy);    // 7
    void* block = lua_newuserdata(L, 8); // 8

    EXPECT_FALSE(ReadFlag(L, 1));
    EXPECT_FALSE(ReadFlag(L, 2));
    // ReadFlag follows Lua truth: only nil and false are false, so 0 and a table are true, and an
    // index past the top reads as false.
    EXPECT_TRUE(ReadFlag(L, 3)); // 0 is true
    EXPECT_TRUE(ReadFlag(L, 6));
    EXPECT_FALSE(ReadFlag(L, 20)); // missing

    // Text with surrounding blanks still parses, and ReadInteger truncates -7.9 to -7. Text that
    // is not a number reads as 0.
    EXPECT_EQ(ReadNumber(L, 4), -7.9);
    EXPECT_EQ(ReadInteger(L, 4), -7);
    EXPECT_EQ(ReadNumber(L, 5), 0.0);
    EXPECT_EQ(ReadInteger(L, 20), 0);

    // ReadText does not convert: nil and a table give null. ReadTextOrEmpty turns that into "".
    EXPECT_EQ(ReadText(L, 1), nullptr);
    EXPECT_EQ(ReadText(L, 6), nullptr);
    EXPECT_STREQ(ReadText(L, 5), "word");
    EXPECT_EQ(ReadTextOrEmpty(L, 6), "");

    EXPECT_EQ(ReadObject(L, 5), nullptr);
    EXPECT_EQ(ReadObject(L, 20), nullptr);
    // Userdata that are not engine objects.
    EXPECT_EQ(ReadObject(L, 7), nullptr);
    EXPECT_EQ(ReadObject(L, 8), nullptr);
    EXPECT_NE(block, nullptr);

    // A null text is pushed as nil rather than as a string.
    PushText(L, static_cast<const char*>(nullptr));
    EXPECT_TRUE(lua_isnil(L, -1));
    PushNewTable(L);
    for (int i = 1; i <= 3; ++i) {
        PushNumber(L, i * 10);
        // SetArrayElement stores the top value at index i of the table beneath it and pops it. The
        // table is back on top after each step, which is why lua_rawgeti on -1 then finds 30.
        SetArrayElement(L, i);
    }
    lua_rawgeti(L, -1, 3);
    EXPECT_EQ(lua_tonumber(L, -1), 30.0);
    EXPECT_EQ(lua_objlen(L, -2), 3u);
}

TEST_F(ScriptState, StrictNumbersRaiseTheBadArgumentError)
{
    // A lambda with no captures converts to a lua_CFunction, so it can be registered directly.
    lua_register(L, "Strict", [](lua_State* S) {
        PushNumber(S, ReadStrictNumber(S, 1));
        return 1;
    });
    // 2.5 plus ' 4 ', read as 4, gives 6.5. Numeric text with blanks is accepted.
    EXPECT_EQ(Run("x = Strict(2.5) + Strict(' 4 ')"), "");
    EXPECT_EQ(Text("x"), "6.5");
    // Unlike ReadNumber, which falls back to 0, the strict reader raises for a missing argument
    // and for anything that is not a number or numeric text.
    for (const char* bad : {"Strict({})", "Strict('word')", "Strict(nil)", "Strict()", "Strict(true)"})
        EXPECT_NE(Run(bad).find("bad argument #1"), std::string::npos) << bad;
}

// Objects far above 4 GB keep their exact address through text and through
// a Lua number.
TEST_F(ScriptState, ObjectsRoundTripThroughTextAndNumbers)
{
    // Addresses run from 0, past 2^32, up to just under 2^47. All of them fit in a double's 53-bit
    // mantissa, so they survive a trip through a Lua number.
    const std::uintptr_t addresses[] = {
        0, 0x10, 0xFFFFFFF0u, 0x100000008ull, 0x5555'5555'5550ull, 0x7FFF'FFFF'EFF0ull};
    for (std::uintptr_t address : addresses) {
        // The pointers are only converted, never dereferenced.
        auto* object = reinterpret_cast<IPMMObject*>(address);
        std::string text = PointerToText(object);
        EXPECT_EQ(text, std::to_string(address));
        EXPECT_EQ(TextToPointer(text.c_str()), object) << text;

        lua_pushlightuserdata(L, object);
        lua_setglobal(L, "obj");
        // StringToPointer accepts the text, the number made from it, and the text followed by a
        // comma and more, which it reads up to the comma.
        ASSERT_EQ(Run("s = PointerToString(obj)\n"
                      "same = StringToPointer(s) == obj\n"
                      "number = StringToPointer(tonumber(s)) == obj\n"
                      "command = StringToPointer(s .. ',extra') == obj\n"),
                  "");
        EXPECT_EQ(Text("s"), text);
        EXPECT_EQ(Text("same"), "true") << text;
        EXPECT_EQ(Text("number"), "true") << text;
        EXPECT_EQ(Text("command"), "true") << text;
    }
    // Text that is not a number, a null pointer and a value too large for a pointer all give null.
    EXPECT_EQ(TextToPointer("none"), nullptr);
    EXPECT_EQ(TextToPointer(nullptr), nullptr);
    EXPECT_EQ(TextToPointer("99999999999999999999999"), nullptr);
}

// A minimal engine object of a kind other than a script, for the kind checks.
class Plain : public IPMMObject {
public:
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "Plain"; }
};

// Whatever a script hands over, a function that takes an object touches it
// only when it is a live engine object of its kind; anything else gets the
// answers of a null object.
TEST_F(ScriptState, ObjectArgumentsAreCheckedForLifeAndKind)
{
    CPScriptManager manager; // SendCommandByObject reaches it
    SmartPtr<CPLuaScript> script(new CPLuaScript());
    SmartPtr<Plain> other(new Plain());
    // The extra reference keeps the object alive while its address is stored in a Lua global.
    // Release and the sweep then delete it, so the global holds the address of a deleted object.
    auto* released = new Plain();
    released->AddRef();
    PushObject(L, released);
    lua_setglobal(L, "released");
    released->Release();
    IPMMObject::DeletePending();
    PushObject(L, script.Get());
    lua_setglobal(L, "script");
    PushObject(L, other.Get());
    lua_setglobal(L, "other");
    // The file defines Answers, which calls each object-taking function on its argument and
    // records the results in a table keyed by function name.
    ASSERT_EQ(luaL_dofile(L, (kvtest::DataDir() / "scripts" / "object_arguments.lua").c_str()), 0)
        << lua_tostring(L, -1);

    // The answers each function must give for a null object.
    const std::pair<const char*, const char*> none[] = {{"SetNextCommand", "false"},
                                                        {"GetCurrentCommand", "-"},
                                                        {"GetCurrentParams", "-"},
                                                        {"SendCommandByObject", "-"},
                                                        {"AddRef", "-"},
                                                        {"Release", "-"},
                                                        {"StopScript", "-"}};
    const char* const values[] = {
        "released",                                              // deleted by the sweep
        "StringToPointer('4096')",                               // a made-up address
        "StringToPointer(tonumber(PointerToString(other)) + 8)", // inside a live object
        "other",                                                 // a live object of another kind
        "nil",
        "4096",
        "'4096'",
        "{}",
    };
    // A waiting command makes any wrongful use visible: a consumed command, a killed script or a
    // changed reference count would show in the checks after the loop.
    script->PostCommand("hello", "a,b");
    for (const char* value : values) {
        ASSERT_EQ(Run(std::string("answers = Answers(") + value + ")"), "") << value;
        for (auto [function, expected] : none) {
            lua_getglobal(L, "answers");
            lua_getfield(L, -1, function);
            EXPECT_STREQ(lua_tostring(L, -1), expected) << value << " to " << function;
            lua_settop(L, 0);
        }
    }
    EXPECT_FALSE(script->IsKilled());
    EXPECT_EQ(script->GetMailboxSize(), 1u);
    EXPECT_EQ(script->GetRefCount(), 1);
    EXPECT_EQ(other->GetRefCount(), 1);

    // The script itself, and an object of any kind where any kind will do.
    ASSERT_EQ(Run("answers = Answers(script) AddRef(other)"), "");
    lua_getglobal(L, "answers");
    for (auto [function, expected] :
         {std::pair{"SetNextCommand", "true"}, {"GetCurrentCommand", "hello"}, {"GetCurrentParams", "a|b"}}) {
        lua_getfield(L, 1, function);
        EXPECT_STREQ(lua_tostring(L, -1), expected) << function;
        lua_pop(L, 1);
    }
    EXPECT_TRUE(script->IsKilled());
    EXPECT_EQ(other->GetRefCount(), 2);
    // Balances the AddRef made from Lua, so the sweep below can delete other.
    other->Release();
    script = nullptr;
    other = nullptr;
    IPMMObject::DeletePending();
}

TEST_F(ScriptState, ClearTimerZeroesTheFrameDelta)
{
    for (const char* call : {"ClearTimer()", "ClearGlobalTimer()"}) {
        // A nonzero delta beforehand shows that the call zeroed it; GetDeltaTime then reads 0 from
        // a script.
        g_fDeltaTime = 0.25f;
        EXPECT_EQ(Run(call), "");
        EXPECT_EQ(g_fDeltaTime, 0.0f) << call;
        EXPECT_EQ(Run("d = GetDeltaTime()"), "");
        EXPECT_EQ(Text("d"), "0");
    }
}

struct Counter {
    int ticks = 0;
    int Tick() { return ++ticks; }
};

// The padding puts counter at a nonzero offset, 24 where a double is 8 bytes, so an updater that
// ignored its offset would write into the padding.
struct Holder {
    double padding[3];
    Counter counter;
};

TEST(ObjUpdater, CallsTheBoundMethodOnTheAdjustedObject)
{
    Counter direct;
    // Kind 0 with no offset calls Tick on direct itself; two updates give two ticks.
    SmartPtr<CPObjUpdater> plain = new CPObjUpdater(0, &direct, &Counter::Tick);
    plain->Update();
    plain->Update();
    EXPECT_EQ(direct.ticks, 2);
    EXPECT_EQ(plain->GetKind(), 0);
    EXPECT_STREQ(plain->GetClassName(), "CPObjUpdater");
    EXPECT_FALSE(plain->Clone());

    Holder holder;
    // base points at the start of the Holder, not at its counter. The updater adds the offset
    // before calling Tick, so holder.counter.ticks becomes 1.
    auto* base = reinterpret_cast<Counter*>(&holder);
    SmartPtr<CPObjUpdater> adjusted =
        new CPObjUpdater(4, base, &Counter::Tick, static_cast<std::int32_t>(offsetof(Holder, counter)));
    adjusted->Update();
    EXPECT_EQ(holder.counter.ticks, 1);
    EXPECT_EQ(adjusted->GetKind(), 4);

    // The references are dropped before the sweep so both updaters are deleted.
    plain = nullptr;
    adjusted = nullptr;
    IPMMObject::DeletePending();
}

TEST(LuaCompat, SourceConversion)
{
    // Nested long brackets are rewritten with an equals level that the content does not contain;
    // "[[a ]=] [[b]] ]]" already holds "]=]", so it takes level 2. Every generic for wraps its
    // expression list in __forin( ... ), and the chunk gains one "local __forin = __forin; "
    // prefix. Numeric fors, unclosed brackets, strings, comments, names such as for_k and a chunk
    // starting with ESC "Lua" are left alone.
    const struct {
        const char* source;
        const char* converted;
    } cases[] = {
        // Nested long brackets.
        {"s = [[plain]]", "s = [[plain]]"},
        {"s = [[a [[b]] c]]", "s = [=[a [[b]] c]=]"},
        {"s = [[a ]=] [[b]] ]]", "s = [==[a ]=] [[b]] ]==]"},
        {"--[[ x [[y]] ]] s = 1", "--[=[ x [[y]] ]=] s = 1"},
        {"-- [[ not long\ns = '[[' .. \"]]\"", "-- [[ not long\ns = '[[' .. \"]]\""},
        {"s = '\\'[[' t = [[u [[v]] ]]", "s = '\\'[[' t = [=[u [[v]] ]=]"},
        {"s = [[open [[ never closed", "s = [[open [[ never closed"},
        // The generic for.
        {"for k, v in t do end", "local __forin = __forin; for k, v in __forin( t ) do end"},
        {"for k,v in pairs(t) do\nend", "local __forin = __forin; for k,v in __forin( pairs(t) ) do\nend"},
        {"for i = 1, n do end", "for i = 1, n do end"},
        {"for i=1,3 do for k in t do end end",
         "local __forin = __forin; for i=1,3 do for k in __forin( t ) do end end"},
        {"for x in (function() return nil end) do end",
         "local __forin = __forin; for x in __forin( (function() return nil end) ) do end"},
        {"for k in f(function() for a in t do while x do end end end, u) do end",
         "local __forin = __forin; for k in __forin( f(function() for a in __forin( t ) do while x do end "
         "end end, "
         "u) ) do end"},
        {"for k in f(function() if a then repeat until b end return end) do end",
         "local __forin = __forin; for k in __forin( f(function() if a then repeat until b end return end) ) "
         "do end"},
        {"s = 'for k in t do' -- for k in t do", "s = 'for k in t do' -- for k in t do"},
        {"before = 1e-5 format = 2 for_k = 3", "before = 1e-5 format = 2 for_k = 3"},
        {"for w in f([[a [[b]] ]]) do end",
         "local __forin = __forin; for w in __forin( f([=[a [[b]] ]=]) ) do end"},
        {"for w in t [ 1 ] do end", "local __forin = __forin; for w in __forin( t [ 1 ] ) do end"},
        {"\033Lua for k in t do", "\033Lua for k in t do"},
    };
    // The source is copied so the converter gets a buffer and an exact length.
    for (const auto& c : cases) {
        std::string source = c.source;
        EXPECT_EQ(ConvertLua50Source(source.data(), source.size()), c.converted) << c.source;
    }
}

// Runs a Lua 5.0 chunk in a fresh state with the compatibility layer; what
// it returns as text, or the error message.
std::string RunLua50(const std::string& code)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // The compatibility layer is opened before the chunk runs, so the __forin that the converted
    // prefix captures is defined.
    OpenLua50Compat(L);
    std::string chunk = ConvertLua50Source(code.data(), code.size());
    std::string result;
    // The chunk's first return value, or nil, is what ends up on top; a failure in either step
    // leaves the error message there instead.
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "chunk") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        result = std::string("error: ") + lua_tostring(L, -1);
    } else {
        const char* text = lua_tostring(L, -1);
        result = text ? text : "(nil)";
    }
    lua_close(L);
    return result;
}

// The library functions that took their length from getn in 5.0: the field
// n and sizes set with setn count, an explicit range still wins.
TEST(LuaCompat, LibraryLengthsFollowGetN)
{
    // list prints the first k slots whatever n says, which shows what a sort left untouched beyond
    // the counted length.
    const std::string list =
        "local function list(t, k) local s = {} for i = 1, k do s[i] = tostring(t[i]) end "
        "return table.concat(s, ',') end\n";
    // Examples: n = 2 limits concat to p,q, and sort orders only {3, 1}, leaving 2 in place. The
    // values (i * 37) mod 61 for i from 1 to 60 are 60 distinct numbers, since 61 is prime.
    // foreachi stops at the first non-nil result, and a length of 0 means the function is never
    // called.
    const struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"return table.concat({'p', 'q', 'r', n = 2}, ',')", "p,q"},
        {"local t = {'p', 'q', 'r'} table.setn(t, 1) return table.concat(t, ',')", "p"},
        {"return table.concat({'p', 'q', 'r', n = 1}, '', 2, 3)", "qr"},
        {"return table.concat({'p', 'q', 'r'}, '-', 2)", "q-r"},
        {"return table.concat({'p', n = 0})", ""},
        {"return table.concat({'p', n = 2})", "error: index 2 in table for 'concat'"},
        {"return table.concat({'p'}, {})", "error: bad argument #2 to 'concat' (string expected, got table)"},
        {"local t = {3, 1, 2, n = 2} table.sort(t) return list(t, 3)", "1,3,2"},
        {"local t = {1, 2, 3, 4} table.setn(t, 3) table.sort(t, function(a, b) return a > b end) "
         "return list(t, 4)",
         "3,2,1,4"},
        {"local t = {} for i = 1, 60 do t[i] = math.mod(i * 37, 61) end table.sort(t) "
         "for i = 2, 60 do if t[i - 1] > t[i] then return 'unsorted' end end return table.getn(t)",
         "60"},
        {"local t = {3, nil, 1, n = 3} table.sort(t) return 'sorted'",
         "error: attempt to compare nil with number"},
        {"local t = {} for i = 1, 20 do t[i] = 20 - i end table.sort(t, function() return true end)",
         "error: invalid order function for sorting"},
        {"local s = '' table.foreachi({'a', 'b', 'c', n = 2}, function(i, v) s = s .. i .. v end) return s",
         "1a2b"},
        {"return table.foreachi({'a', 'b', 'c'}, function(i, v) if v == 'b' then return i end end)", "2"},
        {"local t = {'a', 'b'} table.setn(t, 0) return table.foreachi(t, function() return 'called' end)",
         "(nil)"},
    };
    for (const auto& c : cases) {
        std::string result = RunLua50(list + c.code);
        // Real error messages begin with the chunk position, so the expected text after its
        // 7-character "error: " prefix is searched for rather than compared.
        if (std::string(c.expected).rfind("error: ", 0) == 0)
            EXPECT_NE(result.find(c.expected + 7), std::string::npos) << c.code << "\n" << result;
        else
            EXPECT_EQ(result, c.expected) << c.code;
    }
}

// The generic for over a table wherever it stands: with function bodies in
// its expression list, and inside functions given their own environment.
TEST(LuaCompat, GenericForOverATable)
{
    // The last two cases run with an empty environment. The fourth also removes the global __forin
    // before calling f, and still works because the converted chunk captured it in a local at its
    // start.
    const struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"local function pass(f, t) return t end\n"
         "local s = 0 for k, v in pass(function() for _, w in {5} do s = s + w end end, {a = 1, b = 2}) do "
         "s = s + v end return s",
         "3"},
        {"local function call(f) return f() end\n"
         "local s = 0 for k, v in call(function() local u = {} for i, w in {4, 5} do u[i] = w end return u "
         "end) do "
         "s = s + v end return s",
         "9"},
        {"local function sum(t) local s = 0 for k, v in t do s = s + v end return s end\n"
         "setfenv(sum, {}) return sum({1, 2, 3})",
         "6"},
        {"local f = function(t) local n = 0 for k in t do n = n + 1 end return n end\n"
         "_G.__forin = nil setfenv(f, {}) return f({x = 1, y = 2})",
         "2"},
        {"local s = '' for i, v in ipairs({'a', 'b'}) do s = s .. v end return s", "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunLua50(c.code), c.expected) << c.code;
}

// Any text at all, cut anywhere: the conversion stays inside the buffer (the
// sanitized run checks that), only ever adds to the text, and leaves text
// with neither long brackets nor a for alone.
TEST(LuaCompat, SourceConversionOfArbitraryText)
{
    // Fragments of brackets, comments, quotes, escapes, keywords and ESC, joined at random so that
    // cuts fall anywhere.
    const char* const pieces[] = {"[[", "]]", "[",   "]",  "=",  "--",       "-", "'",  "\"", "\\",
                                  "\n", " ",  "for", "in", "do", "function", "x", "1e", "+",  "\033"};
    // A fixed seed makes the 3000 texts the same on every run.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 30 of the state, a value from 0 to 32767.
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int count = static_cast<int>(next() % 24);
        for (int i = 0; i < count; ++i)
            text += pieces[next() % std::size(pieces)];
        std::vector<char> exact(text.begin(), text.end()); // nothing readable past the end
        std::string out = ConvertLua50Source(exact.data(), exact.size());
        // Since the conversion only inserts text, the output is never shorter than the input.
        EXPECT_GE(out.size(), text.size()) << text;
        // Without "[[" or "for" there is nothing to convert, so the text must come back unchanged.
        if (text.find("[[") == std::string::npos && text.find("for") == std::string::npos) {
            EXPECT_EQ(out, text);
        }
    }
}

} // namespace
