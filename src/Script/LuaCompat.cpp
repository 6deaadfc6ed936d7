#include "Script/LuaCompat.h"

#include "lua.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// The key of the registry's table of sizes set with setn on tables that have
// no field "n"; the table has weak keys.
char s_sizesKey;

void PushSizes(lua_State* L)
{
    lua_pushlightuserdata(L, &s_sizesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pushliteral(L, "__mode");
    lua_pushliteral(L, "k");
    lua_rawset(L, -3);
    lua_pushlightuserdata(L, &s_sizesKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// The number on top of the stack as a size, -1 when it is not a number.
// Pops `count` values.
int TakeSize(lua_State* L, int count)
{
    int n = -1;
    if (lua_isnumber(L, -1)) {
        double value = lua_tonumber(L, -1);
        n = (value >= 0.0 && value < 2147483647.0) ? static_cast<int>(value) : -1;
    }
    lua_pop(L, count);
    return n;
}

int GetN(lua_State* L, int t)
{
    lua_pushliteral(L, "n");
    lua_rawget(L, t);
    int n = TakeSize(L, 1);
    if (n >= 0) return n;
    PushSizes(L);
    lua_pushvalue(L, t);
    lua_rawget(L, -2);
    n = TakeSize(L, 2);
    if (n >= 0) return n;
    for (n = 1;; ++n) {
        lua_rawgeti(L, t, n);
        bool end = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (end) break;
    }
    return n - 1;
}

void SetN(lua_State* L, int t, int n)
{
    lua_pushliteral(L, "n");
    lua_rawget(L, t);
    if (TakeSize(L, 1) >= 0) {
        lua_pushliteral(L, "n");
        lua_pushnumber(L, n);
        lua_rawset(L, t);
    } else {
        PushSizes(L);
        lua_pushvalue(L, t);
        lua_pushnumber(L, n);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
}

int CheckedGetN(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    return GetN(L, 1);
}

int Table_GetN(lua_State* L)
{
    lua_pushnumber(L, CheckedGetN(L));
    return 1;
}

int Table_SetN(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    SetN(L, 1, luaL_checkint(L, 2));
    return 0;
}

int Table_Insert(lua_State* L)
{
    int v = lua_gettop(L);
    int n = CheckedGetN(L) + 1;
    int pos;
    if (v == 2) {
        pos = n;
    } else {
        pos = luaL_checkint(L, 2);
        if (pos > n) n = pos;
        v = 3;
    }
    SetN(L, 1, n);
    // Counted in 64 bits: a position far below 1 must not wrap the counter.
    for (long long i = static_cast<long long>(n) - 1; i >= pos; --i) {
        lua_rawgeti(L, 1, static_cast<int>(i));
        lua_rawseti(L, 1, static_cast<int>(i + 1));
    }
    lua_pushvalue(L, v);
    lua_rawseti(L, 1, pos);
    return 0;
}

int Table_Remove(lua_State* L)
{
    int n = CheckedGetN(L);
    int pos = luaL_optint(L, 2, n);
    if (n <= 0) return 0;
    SetN(L, 1, n - 1);
    lua_rawgeti(L, 1, pos);
    for (; pos < n; ++pos) {
        lua_rawgeti(L, 1, pos + 1);
        lua_rawseti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, n);
    return 1;
}

// table.concat with the last index defaulting to the 5.0 size; the library's
// own function, an upvalue, does the rest.
int Table_Concat(lua_State* L)
{
    int n = CheckedGetN(L);
    luaL_optlstring(L, 2, "", nullptr);
    luaL_optint(L, 3, 1);
    lua_settop(L, 4);
    if (lua_isnil(L, 4)) {
        lua_pushnumber(L, n);
        lua_replace(L, 4);
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 4, 1);
    return 1;
}

int Table_ForEachI(lua_State* L)
{
    int n = CheckedGetN(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, 2);
        lua_pushnumber(L, i);
        lua_rawgeti(L, 1, i);
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1)) return 1;
        lua_pop(L, 1);
    }
    return 0;
}

// table.sort over elements 1 to the 5.0 size: the quicksort of the Lua
// library, which the 5.0 and 5.1 libraries share, on the table at index 1
// with the order function (or nil) at index 2.
bool SortLess(lua_State* L, int a, int b)
{
    if (lua_isnil(L, 2)) return lua_lessthan(L, a, b) != 0;
    lua_pushvalue(L, 2);
    lua_pushvalue(L, a - 1); // the indices are relative to the top
    lua_pushvalue(L, b - 2);
    lua_call(L, 2, 1);
    bool less = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return less;
}

// Stores the top value at i and the one below it at j.
void SetTwo(lua_State* L, int i, int j)
{
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
}

void SortRange(lua_State* L, int lo, int up)
{
    while (lo < up) {
        // Order a[lo], a[mid] and a[up]; the middle one is the pivot.
        lua_rawgeti(L, 1, lo);
        lua_rawgeti(L, 1, up);
        if (SortLess(L, -1, -2))
            SetTwo(L, lo, up);
        else
            lua_pop(L, 2);
        if (up - lo == 1) break;
        int i = lo + (up - lo) / 2;
        lua_rawgeti(L, 1, i);
        lua_rawgeti(L, 1, lo);
        if (SortLess(L, -2, -1)) {
            SetTwo(L, i, lo);
        } else {
            lua_pop(L, 1);
            lua_rawgeti(L, 1, up);
            if (SortLess(L, -1, -2))
                SetTwo(L, i, up);
            else
                lua_pop(L, 2);
        }
        if (up - lo == 2) break;
        lua_rawgeti(L, 1, i); // the pivot stays on the stack
        lua_pushvalue(L, -1);
        lua_rawgeti(L, 1, up - 1);
        SetTwo(L, i, up - 1);
        // a[lo] <= pivot == a[up - 1] <= a[up]: partition lo + 1 .. up - 2.
        i = lo;
        int j = up - 1;
        for (;;) {
            while (lua_rawgeti(L, 1, ++i), SortLess(L, -1, -2)) {
                if (i > up) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            while (lua_rawgeti(L, 1, --j), SortLess(L, -3, -1)) {
                if (j < lo) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            if (j < i) {
                lua_pop(L, 3);
                break;
            }
            SetTwo(L, i, j);
        }
        lua_rawgeti(L, 1, up - 1);
        lua_rawgeti(L, 1, i);
        SetTwo(L, up - 1, i);
        // Recurse into the smaller part, loop on the larger one.
        if (i - lo < up - i) {
            j = lo;
            i = i - 1;
            lo = i + 2;
        } else {
            j = i + 1;
            i = up;
            up = j - 2;
        }
        SortRange(L, j, i);
    }
}

int Table_Sort(lua_State* L)
{
    int n = CheckedGetN(L);
    luaL_checkstack(L, 40, "");
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    SortRange(L, 1, n);
    return 0;
}

int Base_Unpack(lua_State* L)
{
    int n = CheckedGetN(L);
    luaL_checkstack(L, n, "table too big to unpack");
    for (int i = 1; i <= n; ++i)
        lua_rawgeti(L, 1, i);
    return n;
}

// Lua 5.0's collectgarbage(limit): the limit, in kilobytes, was the threshold
// of the next full collection, which ran at once when the state already used
// that much. 5.1 collects incrementally between those points by itself.
int Base_CollectGarbage(lua_State* L)
{
    int limit = luaL_optint(L, 1, 0);
    if (limit <= lua_gc(L, LUA_GCCOUNT, 0)) lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// The wrapper that the rewritten generic for calls: a table where the
// generator should stand iterates with the global next, as Lua 5.0 did.
int ForIn(lua_State* L)
{
    lua_settop(L, 3);
    if (lua_istable(L, 1)) {
        lua_pushvalue(L, 1);
        lua_replace(L, 2);
        lua_getglobal(L, "next");
        lua_replace(L, 1);
    }
    return 3;
}

// One change to the source: `erase` bytes at `at` give way to `insert`.
struct Edit {
    std::size_t at;
    std::size_t erase;
    std::string insert;
};

// Finds the end of the 5.0 long bracket whose opening "[[" stands at `open`.
// False when it is not closed; `nested` tells whether the body holds "[[".
bool ScanLongBracket(const char* text, std::size_t size, std::size_t open, std::size_t& close, bool& nested)
{
    int depth = 0;
    nested = false;
    std::size_t i = open + 2;
    while (i < size) {
        if (text[i] == '[' && i + 1 < size && text[i + 1] == '[') {
            ++depth;
            nested = true;
            i += 2;
        } else if (text[i] == ']' && i + 1 < size && text[i + 1] == ']') {
            if (depth == 0) {
                close = i;
                return true;
            }
            --depth;
            i += 2;
        } else {
            ++i;
        }
    }
    return false;
}

bool BodyHoldsCloser(const char* body, std::size_t size, int level)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (body[i] != ']') continue;
        std::size_t j = i + 1;
        int equals = 0;
        while (j < size && body[j] == '=') {
            ++equals;
            ++j;
        }
        if (equals == level && j < size && body[j] == ']') return true;
    }
    return false;
}

void RewriteLongBracket(const char* text, std::size_t open, std::size_t close, std::vector<Edit>& edits)
{
    const char* body = text + open + 2;
    std::size_t bodySize = close - (open + 2);
    int level = 1;
    while (BodyHoldsCloser(body, bodySize, level))
        ++level;
    std::string equals(static_cast<std::size_t>(level), '=');
    edits.push_back({open, 2, '[' + equals + '['});
    edits.push_back({close, 2, ']' + equals + ']'});
}

bool IsNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9');
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The generic for is followed from its "for" to its "do": the expression
// list after "in" is wrapped. A list may hold function bodies, with for
// loops of their own, so open lists are kept on a stack with the block
// depth they stand at; a "do" at that depth ends the innermost list.
struct ForInState {
    struct OpenList {
        std::size_t start;
        int depth;
    };
    std::vector<OpenList> lists;
    bool forNames = false; // between "for" and "in" or "="
    int depth = 0;         // blocks opened by function, if, do and repeat
    bool wrapped = false;
};

// One name or keyword of the text, from start to end.
void TrackWord(ForInState& state, std::string_view word, std::size_t start, std::size_t end,
               std::vector<Edit>& edits)
{
    auto& lists = state.lists;
    if (word == "for") {
        state.forNames = true;
    } else if (word == "in" && state.forNames) {
        state.forNames = false;
        lists.push_back({end, state.depth});
    } else if (word == "do") {
        state.forNames = false;
        if (!lists.empty() && lists.back().depth == state.depth) {
            edits.push_back({lists.back().start, 0, " __forin("});
            edits.push_back({start, 0, ") "});
            lists.pop_back();
            state.wrapped = true;
        }
        ++state.depth;
    } else if (word == "function" || word == "if" || word == "repeat") {
        ++state.depth;
    } else if (word == "end" || word == "until") {
        --state.depth;
        // An end that closes the block of an open list: the text is
        // not Lua, and the loader will say so.
        while (!lists.empty() && lists.back().depth > state.depth)
            lists.pop_back();
    }
}

// Walks the text past comments, strings and numbers, wrapping the
// expression lists of generic for loops; true when one was wrapped. Long
// brackets that nest are rewritten on the way.
bool WrapForInLists(const char* text, std::size_t size, std::vector<Edit>& edits)
{
    ForInState state;
    std::size_t i = 0;
    while (i < size) {
        char c = text[i];
        if (c == '-' && i + 1 < size && text[i + 1] == '-') {
            i += 2;
            if (!(i + 1 < size && text[i] == '[' && text[i + 1] == '[')) {
                while (i < size && text[i] != '\n' && text[i] != '\r')
                    ++i;
                continue;
            }
            c = '['; // a long comment: same brackets as a long string
        }
        if (c == '[' && i + 1 < size && text[i + 1] == '[') {
            std::size_t close = 0;
            bool nested = false;
            if (!ScanLongBracket(text, size, i, close, nested)) break; // unfinished: the loader reports it
            if (nested) RewriteLongBracket(text, i, close, edits);
            i = close + 2;
        } else if (c == '"' || c == '\'') {
            ++i;
            while (i < size && text[i] != c && text[i] != '\n' && text[i] != '\r')
                i += (text[i] == '\\' && i + 1 < size) ? 2 : 1;
            ++i;
        } else if (IsNameStart(c)) {
            std::size_t start = i;
            while (i < size && IsNameChar(text[i]))
                ++i;
            TrackWord(state, std::string_view(text + start, i - start), start, i, edits);
        } else if (IsDigit(c) || (c == '.' && i + 1 < size && IsDigit(text[i + 1]))) {
            while (i < size &&
                   (IsNameChar(text[i]) || text[i] == '.' ||
                    ((text[i] == '-' || text[i] == '+') && (text[i - 1] == 'e' || text[i - 1] == 'E'))))
                ++i;
        } else {
            if (c == '=') state.forNames = false; // a numeric for
            ++i;
        }
    }
    return state.wrapped;
}

// The text with the edits made.
std::string ApplyEdits(const char* text, std::size_t size, std::vector<Edit>& edits)
{
    // Insertions go before a replacement that starts at the same place.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.at < b.at || (a.at == b.at && a.erase < b.erase);
    });
    std::string out;
    out.reserve(size + edits.size() * 8);
    std::size_t done = 0;
    for (const Edit& e : edits) {
        out.append(text + done, e.at - done);
        out += e.insert;
        done = e.at + e.erase;
    }
    out.append(text + done, size - done);
    return out;
}

} // namespace

void OpenLua50Compat(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getn", Table_GetN},     {"setn", Table_SetN}, {"insert", Table_Insert},
        {"remove", Table_Remove}, {"sort", Table_Sort}, {"foreachi", Table_ForEachI},
        {nullptr, nullptr},
    };
    lua_getglobal(L, LUA_TABLIBNAME);
    for (const luaL_Reg* f = functions; f->name; ++f) {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, -2, f->name);
    }
    lua_getfield(L, -1, "concat");
    lua_pushcclosure(L, Table_Concat, 1);
    lua_setfield(L, -2, "concat");
    lua_pop(L, 1);
    lua_pushcfunction(L, Base_Unpack);
    lua_setglobal(L, "unpack");
    lua_pushcfunction(L, Base_CollectGarbage);
    lua_setglobal(L, "collectgarbage");
    lua_pushcfunction(L, ForIn);
    lua_setglobal(L, "__forin");
}

std::string ConvertLua50Source(const char* text, std::size_t size)
{
    // A precompiled chunk is left to the loader as it is.
    if (size > 0 && text[0] == '\033') return std::string(text, size);

    std::vector<Edit> edits;
    const bool wrapped = WrapForInLists(text, size, edits);
    // The wrapped lists reach the helper through a local of the chunk, an
    // upvalue of every function in it, so a function given an environment of
    // its own with setfenv still finds it. It shares the first line, which
    // keeps the line numbers.
    if (wrapped) edits.push_back({0, 0, "local __forin = __forin; "});
    if (edits.empty()) return std::string(text, size);
    return ApplyEdits(text, size, edits);
}
