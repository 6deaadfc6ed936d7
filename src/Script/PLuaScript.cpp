#include "Script/PLuaScript.h"

#include "Core/Log.h"
#include "Core/PFile.h"
#include "Platform/System/FileSystem.h"
#include "Platform/System/KeptFile.h"
#include "Platform/System/System.h"
#include "Platform/System/Trace.h"
#include "Script/Limits.h"
#include "Script/LuaCompat.h"
#include "Script/LuaRequire.h"
#include "Script/ScriptApi.h"

#include "lua.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// The value the global Update yields; a resume that ends with anything else
// on the coroutine finishes the script.
constexpr int UPDATE_MARK = 7;

int Panic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    LogPrint(GetLogStream(), "\nScript Error!\n%s\n", message ? message : "");
    return 0;
}

int Script_Update(lua_State* L)
{
    lua_pushnumber(L, UPDATE_MARK);
    return lua_yield(L, 1);
}

// The error on top of a failed coroutine's stack and the calls it failed in,
// innermost first.
std::string ErrorWithTraceback(lua_State* thread)
{
    const char* message = lua_gettop(thread) >= 1 ? lua_tostring(thread, -1) : nullptr;
    std::string text = message ? message : "(an error value that is no text)";
    text += "\nstack traceback:";
    lua_Debug ar;
    for (int level = 0; lua_getstack(thread, level, &ar); ++level) {
        lua_getinfo(thread, "Sln", &ar);
        text += "\n    ";
        text += ar.short_src;
        if (ar.currentline > 0) text += ":" + std::to_string(ar.currentline);
        if (ar.name)
            text += std::string(" in function '") + ar.name + "'";
        else if (*ar.what == 'm')
            text += " in the main chunk";
    }
    return text;
}

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name)
{
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

// A file's close, as io.close and the file's close method: a file on disk
// open for writing is first flushed and its bytes brought to the disk, so
// that a script that moves it over another once it is closed never puts a
// file whose bytes are not on the disk in the other's place. Then the io
// library's own close (upvalue 1), which answers; a file whose bytes did not
// reach the disk answers nil and a message, as a failed close does. With no
// file given, the default output (io.output, upvalue 2) is closed.
int SyncedClose(lua_State* L)
{
    if (lua_isnone(L, 1)) {
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_call(L, 0, 1);
    }
    FILE** file = static_cast<FILE**>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    const bool synced = *file == nullptr || plat::SyncBeforeClose(*file);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    if (!synced && lua_toboolean(L, 1)) {
        lua_settop(L, 0);
        lua_pushnil(L);
        lua_pushstring(L, "the file's bytes did not reach the disk");
        return 2;
    }
    return lua_gettop(L);
}

// Puts SyncedClose in place of io.close and of the files' close method.
void SyncFilesOnClose(lua_State* L)
{
    lua_getglobal(L, LUA_IOLIBNAME);
    luaL_getmetatable(L, LUA_FILEHANDLE);
    const int io = lua_gettop(L) - 1, methods = lua_gettop(L);
    for (const int table : {io, methods}) {
        lua_getfield(L, table, "close");
        lua_getfield(L, io, "output");
        lua_pushcclosure(L, SyncedClose, 2);
        lua_setfield(L, table, "close");
    }
    lua_pop(L, 2);
}

// SetAsideFile(path): moves a file a script could not take out of the way to
// the first of "<path>.bad", "<path>.bad1", "<path>.bad2"... at which nothing
// stands, not even a link, as the engine sets its own kept files aside: a
// file set aside earlier is never replaced. The path is taken as io.open
// takes it. The name the file took, or nil and a message when it stays where
// it was.
int Script_SetAsideFile(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    if (const std::optional<std::string> aside = plat::SetAsideFile(path)) {
        lua_pushstring(L, aside->c_str());
        return 1;
    }
    lua_pushnil(L);
    lua_pushfstring(L, "%s: cannot be set aside", path);
    return 2;
}

// SetAsideName(path, number): the name SetAsideFile gives the file at path
// when number earlier names are taken ("<path>.bad" for 0, then
// "<path>.bad1", "<path>.bad2"...), so that a script finds the copies set
// aside without a rule of its own. Nil for a number that is no whole number
// from 0 up to the last SetAsideFile tries.
int Script_SetAsideName(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    const lua_Number number = luaL_checknumber(L, 2);
    if (!(number >= 0 && number < static_cast<lua_Number>(std::numeric_limits<int>::max())) ||
        number != static_cast<lua_Number>(static_cast<int>(number))) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushstring(L, plat::SetAsideName(path, static_cast<int>(number)).c_str());
    return 1;
}

// WriteTarget(path): where a write of the kept file at path goes, as the
// engine writes its own: the path itself, or, for a link, the plain file it
// leads to, so that a script writes through the link and the link stays.
// Nil and a message for a link that leads nowhere or to something that is no
// plain file (told on standard error): it is left as it is.
int Script_WriteTarget(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    if (const std::optional<std::string> target = plat::WriteTarget(path)) {
        lua_pushstring(L, target->c_str());
        return 1;
    }
    lua_pushnil(L);
    lua_pushfstring(L, "%s: a link that leads to no plain file", path);
    return 2;
}

// WriteFileWhole(path, text): writes text as the whole of the file at path
// the way the engine writes the files it keeps: a temporary file of the
// write's own beside it (beside the plain file a link leads to, the link
// staying), brought to the disk and then moved into its place, so that the
// file holds either its old bytes or all of the new ones; what a run that
// was killed mid-write left is cleared, and nothing is left behind on a
// failure. A file that holds the text already is not written. Anything but a
// plain file in its place (a pipe, a device, a folder) is told and left as
// it is. The path is taken as io.open takes it. True, or nil, a message and
// the error number when the file does not hold the text (as io.open answers
// a failed open: EACCES for a file the player made read-only, EPERM for one
// whose owner this run may not keep, both left as they are).
int Script_WriteFileWhole(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    std::size_t size = 0;
    const char* text = luaL_checklstring(L, 2, &size);
    if (plat::WriteFileAtomically(path, text, size)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    const int error = errno;
    lua_pushnil(L);
    lua_pushfstring(L, "%s: could not be written (%s)", path, std::strerror(error));
    lua_pushinteger(L, error);
    return 3;
}

// Opens name through the one reader (flags O_RDONLY) or, with open(2)'s
// flags for a write, through its writer, and pushes its file handle, which
// closes the way the io library's own files close (the environment of the
// io function at envFunction). False, with nothing pushed and errno set,
// when it does not open.
bool PushPlainFile(lua_State* L, const char* name, const char* mode, int envFunction, int flags = O_RDONLY)
{
    if (envFunction < 0 && envFunction > LUA_REGISTRYINDEX) envFunction = lua_gettop(L) + envFunction + 1;
    // The handle first, so that no descriptor is lost should making it
    // fail.
    FILE** handle = static_cast<FILE**>(lua_newuserdata(L, sizeof(FILE*)));
    *handle = nullptr;
    luaL_getmetatable(L, LUA_FILEHANDLE);
    lua_setmetatable(L, -2);
    lua_getfenv(L, envFunction);
    lua_setfenv(L, -2);
    const int fd =
        (flags & O_ACCMODE) == O_RDONLY ? plat::OpenPlainFile(name) : plat::OpenPlainFileToWrite(name, flags);
    if (fd >= 0) {
        *handle = fdopen(fd, mode);
        if (!*handle) {
            const int error = errno;
            close(fd);
            errno = error;
        }
    }
    if (*handle) return true;
    const int error = errno;
    lua_pop(L, 1);
    errno = error;
    return false;
}

// How a file opens in an io mode ("r", "w", "a", each with "+" or not, "b"
// or not, and "x" for a mode that creates: only a new file, never one that
// is there): open(2)'s flags and the mode the handle takes. Nothing for a
// mode that is none of these.
struct OpenMode {
    int flags;
    const char* handleMode;
};

std::optional<OpenMode> ParseOpenMode(const char* mode)
{
    const bool plus = std::strchr(mode, '+') != nullptr;
    const int create = std::strchr(mode, 'x') != nullptr ? O_CREAT | O_EXCL : O_CREAT;
    switch (mode[0]) {
    case 'r':
        return plus ? OpenMode{O_RDWR, "r+"} : OpenMode{O_RDONLY, "r"};
    case 'w':
        return OpenMode{(plus ? O_RDWR : O_WRONLY) | create | O_TRUNC, plus ? "w+" : "w"};
    case 'a':
        return OpenMode{(plus ? O_RDWR : O_WRONLY) | create | O_APPEND, plus ? "a+" : "a"};
    default:
        return std::nullopt;
    }
}

// Calls the io library's own function (upvalue 1) with the arguments as
// given, and answers what it answers.
int CallOriginal(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// The error of an opener that raises one, as the io library words it.
int RaiseNotOpened(lua_State* L, const char* name, int error)
{
    return luaL_argerror(L, 1, lua_pushfstring(L, "%s: %s", name, plat::PlainFileError(error).c_str()));
}

// io.open in every mode opens only a plain file, or, in a mode that
// creates one, a new file where nothing stands, and never waits on what
// stands in its place: a pipe, a device or a folder answers nil, a message
// and the error number, as any failed open does (ENOENT or ENOTDIR only when
// the open itself said so, so that a script tells a missing file from one it
// may not take). A link is written through only to the plain file it leads
// to. A mode that is none of the io library's goes to its own open (upvalue
// 1), which refuses it.
int PlainOpen(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const std::optional<OpenMode> mode = ParseOpenMode(luaL_optstring(L, 2, "r"));
    if (!mode) return CallOriginal(L);
    if (PushPlainFile(L, name, mode->handleMode, lua_upvalueindex(1), mode->flags)) return 1;
    const int error = errno;
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", name, plat::PlainFileError(error).c_str());
    lua_pushinteger(L, error);
    return 3;
}

// The step of io.lines over a named file (upvalue 1): its next line, and the
// file closed after its last one.
int PlainLinesStep(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_getfield(L, -1, "read");
    lua_insert(L, -2);
    lua_pushliteral(L, "*l");
    lua_call(L, 2, 1);
    if (!lua_isnil(L, -1)) return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_getfield(L, -1, "close");
    lua_insert(L, -2);
    lua_call(L, 1, 0);
    return 1;
}

// io.lines(name) reads the file through the one reader; io.lines() is the
// io library's own (upvalue 1). Upvalue 2 is the library's own open.
int PlainLines(lua_State* L)
{
    if (lua_isnoneornil(L, 1)) return CallOriginal(L);
    const char* name = luaL_checkstring(L, 1);
    if (!PushPlainFile(L, name, "r", lua_upvalueindex(2))) return RaiseNotOpened(L, name, errno);
    lua_pushcclosure(L, PlainLinesStep, 1);
    return 1;
}

// io.input(name) and io.output(name) open the file as io.open opens it to
// read ("r") or to write ("w"), and hand the io library's own io.input or
// io.output (upvalue 1) the file; anything else goes to it as given.
// Upvalue 2 is the library's own open.
int PlainDefaultFile(lua_State* L, const char* mode)
{
    if (lua_isstring(L, 1)) {
        const char* name = lua_tostring(L, 1);
        const OpenMode how = *ParseOpenMode(mode);
        if (!PushPlainFile(L, name, how.handleMode, lua_upvalueindex(2), how.flags))
            return RaiseNotOpened(L, name, errno);
        lua_replace(L, 1);
    }
    return CallOriginal(L);
}

int PlainInput(lua_State* L) { return PlainDefaultFile(L, "r"); }

int PlainOutput(lua_State* L) { return PlainDefaultFile(L, "w"); }

// Loads the script file at name through the one reader, as loadfile loads
// one (a first line that starts with "#" is skipped, its line end kept so
// that the line numbers hold): 0 with the chunk pushed, or an error code
// with its message pushed.
int LoadPlainScript(lua_State* L, const char* name)
{
    std::string bytes, why;
    switch (plat::ReadPlainFile(name, bytes, why)) {
    case plat::KeptRead::Read:
        break;
    case plat::KeptRead::Missing:
        why = std::strerror(ENOENT);
        [[fallthrough]];
    case plat::KeptRead::Unreadable:
        lua_pushfstring(L, "cannot open %s: %s", name, why.c_str());
        return LUA_ERRFILE;
    }
    if (!bytes.empty() && bytes[0] == '#') bytes.erase(0, std::min(bytes.find('\n'), bytes.size()));
    const std::string chunkName = std::string("@") + name;
    return luaL_loadbuffer(L, bytes.data(), bytes.size(), chunkName.c_str());
}

// loadfile(name) and dofile(name) read the file through the one reader;
// without a name they are the base library's own (upvalue 1), which read
// the standard input.
int PlainLoadfile(lua_State* L)
{
    if (lua_isnoneornil(L, 1)) return CallOriginal(L);
    const char* name = luaL_checkstring(L, 1);
    if (LoadPlainScript(L, name) == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int PlainDofile(lua_State* L)
{
    if (lua_isnoneornil(L, 1)) return CallOriginal(L);
    const char* name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    if (LoadPlainScript(L, name) != 0) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// Puts function in place of table[field], its first upvalue the one it
// replaces and, when open is not 0, its second the value at that index (the
// io library's own open).
void Wrap(lua_State* L, int table, const char* field, lua_CFunction function, int open)
{
    lua_getfield(L, table, field);
    if (open != 0) lua_pushvalue(L, open);
    lua_pushcclosure(L, function, open != 0 ? 2 : 1);
    lua_setfield(L, table, field);
}

// Every way a script opens a file goes through the one reader or its
// writer: io.open in every mode, io.lines, io.input and io.output with a
// name, loadfile and dofile.
void OpenOnlyPlainFiles(lua_State* L)
{
    lua_getglobal(L, LUA_IOLIBNAME);
    const int io = lua_gettop(L);
    lua_getfield(L, io, "open");
    const int open = lua_gettop(L);
    Wrap(L, io, "open", PlainOpen, 0);
    Wrap(L, io, "lines", PlainLines, open);
    Wrap(L, io, "input", PlainInput, open);
    Wrap(L, io, "output", PlainOutput, open);
    Wrap(L, LUA_GLOBALSINDEX, "loadfile", PlainLoadfile, 0);
    Wrap(L, LUA_GLOBALSINDEX, "dofile", PlainDofile, 0);
    lua_pop(L, 2);
}

// math.random as the math library's own (the same arguments, results and
// errors), drawn from the engine's generator rather than the C library's:
// no argument gives [0,1), one m gives a whole number in [1,m], two m, n
// one in [m,n].
int EngineRandom(lua_State* L)
{
    const lua_Number r =
        lua_Number(plat::Rand() % plat::RAND_MAX_VALUE) / lua_Number(plat::RAND_MAX_VALUE);
    switch (lua_gettop(L)) {
    case 0:
        lua_pushnumber(L, r);
        break;
    case 1: {
        const int u = luaL_checkint(L, 1);
        luaL_argcheck(L, 1 <= u, 1, "interval is empty");
        lua_pushnumber(L, std::floor(r * u) + 1);
        break;
    }
    case 2: {
        const int l = luaL_checkint(L, 1);
        const int u = luaL_checkint(L, 2);
        luaL_argcheck(L, l <= u, 2, "interval is empty");
        lua_pushnumber(L, std::floor(r * (lua_Number(u) - l + 1)) + l);
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}

// math.randomseed: seeds the engine's generator.
int EngineRandomSeed(lua_State* L)
{
    plat::SRand(static_cast<std::uint32_t>(luaL_checkint(L, 1)));
    return 0;
}

// A script's random numbers come from the engine's one generator, which the
// engine seeds and draws from too.
void DrawRandomFromEngine(lua_State* L)
{
    lua_getglobal(L, LUA_MATHLIBNAME);
    lua_pushcfunction(L, EngineRandom);
    lua_setfield(L, -2, "random");
    lua_pushcfunction(L, EngineRandomSeed);
    lua_setfield(L, -2, "randomseed");
    lua_pop(L, 1);
}

} // namespace

CPLuaScript::CPLuaScript() = default;

CPLuaScript::~CPLuaScript()
{
    CloseState();
}

void CPLuaScript::CloseState()
{
    if (m_state) lua_close(m_state);
    m_state = nullptr;
    m_thread = nullptr;
}

bool CPLuaScript::IsAcceptableName(const std::string& name)
{
    // Sub-folders of the scripts folder are fine ("ai\truck"); a name that
    // starts at the root, names a drive or climbs is not.
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
    if (name.find("..") != std::string::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    return true;
}

HRESULT CPLuaScript::Load(const std::string& name)
{
    m_name = name;
    m_className = "CPLuaScript-" + name;
    if (!IsAcceptableName(name)) return E_FAIL;

    CPFile file("Data\\Scripts\\" + name + ".lua", false);
    HRESULT hr = file.Load();
    if (FAILED(hr)) {
        file.TraceNotLoaded("nothing: the script does not run");
        return hr;
    }

    const char* bytes = reinterpret_cast<const char*>(file.GetData());
    m_text.assign(bytes, bytes + file.GetSize());
    CloseState();
    return Prepare();
}

HRESULT CPLuaScript::Prepare()
{
    m_returned = false;
    m_state = luaL_newstate();
    if (!m_state) return E_OUTOFMEMORY;
    lua_State* L = m_state;

    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_io, LUA_IOLIBNAME);
    SyncFilesOnClose(L);
    OpenOnlyPlainFiles(L);
    OpenLibrary(L, luaopen_os, LUA_OSLIBNAME);
    lua_register(L, "SetAsideFile", Script_SetAsideFile);
    lua_register(L, "SetAsideName", Script_SetAsideName);
    lua_register(L, "WriteTarget", Script_WriteTarget);
    lua_register(L, "WriteFileWhole", Script_WriteFileWhole);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    DrawRandomFromEngine(L);
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLua50Compat(L);
    OpenLua50Require(L);

    lua_atpanic(L, Panic);

    lua_pushstring(L, "Update");
    lua_pushcclosure(L, Script_Update, 0);
    lua_settable(L, LUA_GLOBALSINDEX);
    RegisterScriptFunctions(L);

    // The thread stays on the main state's stack, which keeps it from the
    // collector for the life of the state.
    m_thread = lua_newthread(L);

    std::string chunk = ConvertLua50Source(m_text.data(), m_text.size());
    if (luaL_loadbuffer(m_thread, chunk.data(), chunk.size(), m_name.c_str()) != 0) {
        if (plat::Tracing(plat::kTraceScript)) {
            const char* message = lua_tostring(m_thread, -1);
            plat::TraceLine(plat::kTraceScript, m_name,
                            std::string("does not load: ") + (message ? message : ""));
        }
        return S_OK; // the message stands where the chunk would; the first resume fails on it
    }

    lua_pushstring(m_thread, "globalObject");
    lua_pushlightuserdata(m_thread, static_cast<IPMMObject*>(this));
    lua_settable(m_thread, LUA_GLOBALSINDEX);
    return S_OK;
}

bool CPLuaScript::Start()
{
    if (m_running) return false;
    m_finished = false;
    m_kill = false;
    m_running = true;
    return true;
}

void CPLuaScript::Update()
{
    if (m_finished || !m_thread) return;

    if (m_returned) {
        // A finished coroutine cannot be resumed; the scripts were written
        // against a host whose resume then failed with a message.
        m_returned = false;
        m_finished = true;
        m_kill = true;
        return;
    }

    int status = lua_resume(m_thread, 0);
    if (status != 0 && status != LUA_YIELD) {
        if (plat::Tracing(plat::kTraceScript))
            plat::TraceLine(plat::kTraceScript, m_name,
                            "stopped by an error: " + ErrorWithTraceback(m_thread));
        // The error value stands on top of the coroutine's stack (below it
        // lies what the failed call left). A message, a string or a number,
        // takes the script out of the kernel.
        if (lua_gettop(m_thread) >= 1 && lua_isstring(m_thread, -1)) m_kill = true;
        m_finished = true;
        return;
    }

    // lua_tonumber gives 0 for a value that is no number and converts a
    // numeric string, so one call answers both questions.
    m_finished = true;
    if (lua_gettop(m_thread) >= 1) {
        double mark = lua_tonumber(m_thread, 1);
        if (mark > -2147483649.0 && mark < 2147483648.0 && static_cast<int>(mark) == UPDATE_MARK) {
            m_finished = false;
            m_returned = (status == 0);
        }
    }
    // Whatever the chunk returned is of no further use; a yielded value is
    // dropped by the next resume.
    if (status == 0) lua_settop(m_thread, 0);
}

void CPLuaScript::GrowAndPost(SPCommand&& command)
{
    // A full mailbox of the largest size takes no more: the command is
    // dropped, and the first drop told.
    if (m_mailboxCapacity >= MAX_MAILBOX_COMMANDS) {
        if (plat::Tracing(plat::kTraceData))
            plat::TraceLineOnce(plat::kTraceData, "mailbox " + m_name, "script " + m_name,
                                "mailbox full (" + std::to_string(MAX_MAILBOX_COMMANDS) +
                                    " commands waiting): \"" + command.name +
                                    "\" and any later command dropped until it is read");
        return;
    }
    std::size_t capacity = m_mailboxCapacity ? m_mailboxCapacity * 2 : 4;
    std::unique_ptr<SPCommand[]> grown(new SPCommand[capacity]);
    for (std::size_t i = 0; i < m_mailboxSize; ++i)
        grown[i] = std::move(m_mailbox[(m_mailboxBack + i) & (m_mailboxCapacity - 1)]);
    m_mailbox = std::move(grown);
    m_mailboxCapacity = capacity;
    m_mailboxBack = 0;
    NewEntry() = std::move(command);
}

void CPLuaScript::PostReleaseAll()
{
    PostCommand("release_all", "");
    if (m_thread) Update();
}
