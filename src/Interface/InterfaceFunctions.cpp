#include "Interface/InterfaceFunctions.h"

#include "Interface/PInterface.h"
#include "Script/ScriptApi.h"

namespace {

// LockButton(interface, name): disables the named button; the highlighted
// button also gets its pointer-out handling and loses the highlight.
int LockButton(lua_State* L)
{
    CPInterface* screen = ReadObjectAs<CPInterface>(L, 1);
    if (!screen) return 0;
    screen->LockButton(ReadTextOrEmpty(L, 2));
    return 0;
}

// UnlockButton(interface, name): enables the named button.
int UnlockButton(lua_State* L)
{
    CPInterface* screen = ReadObjectAs<CPInterface>(L, 1);
    if (!screen) return 0;
    screen->UnlockButton(ReadTextOrEmpty(L, 2));
    return 0;
}

const SPScriptFunction s_table[] = {
    {"LockButton", LockButton},
    {"UnlockButton", UnlockButton},
    {nullptr, nullptr},
};

} // namespace

void RegisterInterfaceEngineFunctions()
{
    AddEngineTable(s_table);
}
