#include "GameApi/KeyBindingFunctions.h"

#include "Core/PGlobalTimer.h"
#include "GameApi/GuiFunctionSupport.h"
#include "Input/NInput.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

CNInput* Input(const char* function)
{
    CNInput* input = CNInput::GetInstance();
    if (!input) ReportMissing(function, "input task");
    return input;
}

// Also zeroes the frame delta, so that the tasks after the caller in this
// pass see no time pass.
int SetActions(lua_State* L)
{
    if (CNInput* input = Input("SetActions")) input->SetActionsEnabled(ReadFlag(L, 1));
    g_fDeltaTime = 0.0f;
    return 0;
}

int SetAssignKey(lua_State*)
{
    if (CNInput* input = Input("SetAssignKey")) input->SetAssignKey(true);
    return 0;
}

// The writers answer whether the bindings were written to the file.
int SaveActions(lua_State* L)
{
    CNInput* input = Input("SaveActions");
    PushFlag(L, input && SUCCEEDED(input->SaveActions()));
    return 1;
}

// False when the file could not take the bindings: they hold for this run.
int UpdateActions(lua_State* L)
{
    CNInput* input = Input("UpdateActions");
    PushFlag(L, input && SUCCEEDED(input->UpdateActions()));
    return 1;
}

int LoadActions(lua_State* L)
{
    if (CNInput* input = Input("LoadActions")) input->LoadActions(ReadTextOrEmpty(L, 1));
    return 0;
}

int SetAction(lua_State* L)
{
    if (CNInput* input = Input("SetAction")) input->SetAction(ReadTextOrEmpty(L, 1), ReadTextOrEmpty(L, 2));
    return 0;
}

// The number of distinct actions, then the key texts and the labels in file
// order (a repeated action appears once per line).
int GetActionNames(lua_State* L)
{
    CNInput* input = Input("GetActionNames");
    static const std::unordered_map<std::string, ActionRecord> s_noActions;
    static const std::vector<std::string> s_noOrder;
    const auto& actions = input ? input->ActionMap() : s_noActions;
    const auto& order = input ? input->ActionOrder() : s_noOrder;
    PushNumber(L, double(actions.size()));
    for (const bool labels : {false, true}) {
        PushNewTable(L);
        int position = 1;
        for (const std::string& name : order) {
            auto it = actions.find(name);
            const std::string empty;
            const std::string& text = it == actions.end() ? empty : labels ? it->second.labelText : it->second.keyText;
            PushText(L, text);
            SetArrayElement(L, position++);
        }
    }
    return 3;
}

// The action names, in the order of GetActionNames' tables.
int GetActionList(lua_State* L)
{
    CNInput* input = Input("GetActionList");
    PushNewTable(L);
    if (!input) return 1;
    int position = 1;
    for (const std::string& name : input->ActionOrder()) {
        PushText(L, name);
        SetArrayElement(L, position++);
    }
    return 1;
}

// The names of the game's actions, one argument each; an argument that is
// no text names none.
int SetGameActions(lua_State* L)
{
    CNInput* input = Input("SetGameActions");
    if (!input) return 0;
    std::vector<std::string> actions;
    for (int i = 1, count = lua_gettop(L); i <= count; ++i)
        if (lua_type(L, i) == LUA_TSTRING) actions.emplace_back(ReadTextOrEmpty(L, i));
    input->SetGameActions(actions);
    return 0;
}

const SPScriptFunction s_keyBindingFunctions[] = {
    {"SetActions", SetActions},       {"SaveActions", SaveActions}, {"UpdateActions", UpdateActions},
    {"LoadActions", LoadActions},     {"GetActionNames", GetActionNames}, {"SetAction", SetAction},
    {"SetAssignKey", SetAssignKey},   {"GetActionList", GetActionList},   {"SetGameActions", SetGameActions},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetKeyBindingFunctions()
{
    return s_keyBindingFunctions;
}
