// The engine's own script functions: reference counting, the mailboxes,
// objects as text, the frame delta and the kernel's kill switch.
//
// Every function checks the instance pointers it uses: scripts still run
// while the managers are torn down at shutdown.

#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Core/PTokenizer.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "Script/ScriptApi.h"

#include <cinttypes>
#include <cmath>
#include <cstdint>

namespace {

// Takes no arguments and pushes the global frame delta as one number.
int GetDeltaTime(lua_State* L)
{
    PushNumber(L, g_fDeltaTime);
    return 1;
}

int AddRef(lua_State* L)
{
    // When ReadObject yields null, nothing is counted and the function still returns no values.
    if (IPMMObject* object = ReadObject(L, 1)) object->AddRef();
    return 0;
}

int DumpObjects(lua_State*)
{
    IPMMObject::DumpObjects();
    return 0;
}

int Release(lua_State* L)
{
    // Follows the same null rule as AddRef, and nothing is pushed back to the script.
    if (IPMMObject* object = ReadObject(L, 1)) object->Release();
    return 0;
}

int SendCommandByName(lua_State* L)
{
    // All three texts are read before the manager is looked up, so the arguments are handled the
    // same way whether or not the manager still exists.
    std::string script = ReadStrictText(L, 1);
    std::string command = ReadStrictText(L, 2);
    std::string params = ReadStrictText(L, 3);
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByName(script, command, params);
    return 0;
}

int SendCommandByObject(lua_State* L)
{
    // When the first argument is not a script object, the call ends with no results and the
    // command and parameters are never read.
    CPLuaScript* script = ReadObjectAs<CPLuaScript>(L, 1);
    if (!script) return 0;
    std::string command = ReadStrictText(L, 2);
    std::string params = ReadStrictText(L, 3);
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByObject(script, command, params);
    return 0;
}

int SendCommandByCategory(lua_State* L)
{
    // Follows the same order as SendCommandByName: the arguments are read first, then the manager
    // is looked up.
    std::string category = ReadStrictText(L, 1);
    std::string command = ReadStrictText(L, 2);
    std::string params = ReadStrictText(L, 3);
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByCategory(category, command, params);
    return 0;
}

int SetNextCommand(lua_State* L)
{
    CPLuaScript* script = ReadObjectAs<CPLuaScript>(L, 1);
    // Pushes false both when the script is missing and when its SetNextCommand answers false, so
    // the caller cannot tell these two cases apart.
    PushFlag(L, script && script->SetNextCommand());
    return 1;
}

int GetCurrentCommand(lua_State* L)
{
    CPLuaScript* script = ReadObjectAs<CPLuaScript>(L, 1);
    const SPCommand* command = script ? script->GetCurrentCommand() : nullptr;
    // With no script or no current command, the call returns zero results, which the script sees
    // as nil.
    if (!command) return 0;
    PushText(L, command->name);
    return 1;
}

int GetCurrentParams(lua_State* L)
{
    CPLuaScript* script = ReadObjectAs<CPLuaScript>(L, 1);
    const SPCommand* command = script ? script->GetCurrentCommand() : nullptr;
    if (!command) return 0;
    // A command may carry more parameters than the room a C function is
    // given on the stack.
    if (command->params.size() > LUA_MINSTACK)
        luaL_checkstack(L, static_cast<int>(command->params.size()), "too many command parameters");
    for (const std::string& param : command->params)
        PushText(L, param);
    // Returns one result per parameter, in order. For example, params {"a", "b"} give two results;
    // with 25 parameters the stack was first grown for 25 slots.
    return static_cast<int>(command->params.size());
}

// Only the address is formatted; the object itself is never touched.
int PointerToString(lua_State* L)
{
    // lua_touserdata gives null for an argument that is not userdata, and that null address is
    // formatted like any other.
    PushText(L, PointerToText(static_cast<const IPMMObject*>(lua_touserdata(L, 1))));
    return 1;
}

// A number argument is taken as it is: its text form keeps only 14 digits,
// too few for an address above 4 GB.
int StringToPointer(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TNUMBER) {
        double value = lua_tonumber(L, 1);
        IPMMObject* object = nullptr;
        // Both bounds lie just inside the signed 64-bit range, so the conversion stays in range. A
        // number outside them, or NaN (which fails both comparisons), pushes a null object.
        if (value >= -9.2e18 && value <= 9.2e18)
            object = reinterpret_cast<IPMMObject*>(static_cast<std::intptr_t>(value));
        PushObject(L, object);
        return 1;
    }
    // Any argument other than a number must be text, and TextToPointer reads the address from it.
    std::string text = ReadStrictText(L, 1);
    PushObject(L, TextToPointer(text.c_str()));
    return 1;
}

int CheckString(lua_State* L)
{
    PushText(L, ReadStrictText(L, 1));
    return 1;
}

int SplitString(lua_State* L)
{
    std::string text = ReadStrictText(L, 1);
    std::string separator = ReadStrictText(L, 2);
    CPTokenizer tokenizer(text, separator, true);
    std::string field;
    int count = 0;
    while (tokenizer.NextToken(field)) {
        // Each field becomes its own result, so the stack grows one slot per field. A text with
        // more fields than the stack can hold raises "too many fields".
        luaL_checkstack(L, 1, "too many fields");
        PushText(L, field);
        ++count;
    }
    return count;
}

int ToInt(lua_State* L)
{
    PushNumber(L, ReadInteger(L, 1));
    return 1;
}

int KillAllTasks(lua_State*)
{
    // Does nothing when the task manager is already gone.
    if (CPTaskManager* kernel = CPTaskManager::GetInstance()) kernel->KillAllTasks();
    return 0;
}

// Maps each script-visible name to its C function. The null pair at the end is the sentinel that
// readers of the table stop at.
const SPScriptFunction s_engineTable[] = {
    {"GetDeltaTime", GetDeltaTime},
    {"AddRef", AddRef},
    {"DumpObjects", DumpObjects},
    {"Release", Release},
    {"SendCommandByName", SendCommandByName},
    {"SendCommandByObject", SendCommandByObject},
    {"SendCommandByCategory", SendCommandByCategory},
    {"SetNextCommand", SetNextCommand},
    {"GetCurrentCommand", GetCurrentCommand},
    {"GetCurrentParams", GetCurrentParams},
    {"PointerToString", PointerToString},
    {"StringToPointer", StringToPointer},
    {"CheckString", CheckString},
    {"SplitString", SplitString},
    {"KillAllTasks", KillAllTasks},
    {"ToInt", ToInt},
    {nullptr, nullptr},
};

} // namespace

// Returns the static table itself, so it stays valid for the life of the program.
const SPScriptFunction* GetEngineTable()
{
    return s_engineTable;
}
