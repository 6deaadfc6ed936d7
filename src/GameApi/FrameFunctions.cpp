#include "GameApi/FrameFunctions.h"

namespace {

const SPScriptFunction s_first[] = {
    {"StopScript", Script_StopScript},
    {"SaveLog", Script_SaveLog},
    {"ClearTimer", Script_ClearTimer},
    {"SetBrightness", Script_DoNothing},
    {"DumpAIInfo", Script_DoNothing},
    {"CreateArrow", Script_DoNothing},
    {"DrawArrow", Script_DoNothing},
    {nullptr, nullptr},
};

const SPScriptFunction s_second[] = {
    {"ClearGlobalTimer", Script_ClearTimer},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetFrameFunctions()
{
    return s_first;
}

const SPScriptFunction* GetFrameSecondFunctions()
{
    return s_second;
}
