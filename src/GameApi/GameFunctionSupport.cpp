#include "GameApi/GameFunctionSupport.h"

#include "Core/Utils.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Platform/System/Trace.h"
#include "World/PCar.h"
#include "World/PGameObject.h"

#include <set>

void ReportMissing(const char* function, const char* what)
{
    if (!plat::Tracing(plat::kTraceScript)) return;
    static std::set<std::string> reported;
    if (!reported.insert(function).second) return;
    plat::TraceLine(plat::kTraceScript, function, std::string("no ") + what + ": nothing changed, neutral results");
}

CPGameData* NeedGameData(const char* function)
{
    return Need(GetGameData(), function, "game database");
}

CPLevel* NeedLevel(const char* function)
{
    return Need(GetLevel(), function, "level");
}

CPGameObject* NeedViewPlayer(const char* function)
{
    CPLevel* level = NeedLevel(function);
    return level ? Need(level->viewPlayer, function, "player vehicle") : nullptr;
}

CPCar* NeedViewPlayerCar(const char* function)
{
    CPGameObject* player = NeedViewPlayer(function);
    return player ? Need(player->GetCar(), function, "player car") : nullptr;
}

D3DXVECTOR3 ReadVector(lua_State* L, int first)
{
    return D3DXVECTOR3(float(ReadNumber(L, first)), float(ReadNumber(L, first + 1)), float(ReadNumber(L, first + 2)));
}

int PushVector(lua_State* L, const D3DXVECTOR3& v)
{
    PushNumber(L, v.x);
    PushNumber(L, v.y);
    PushNumber(L, v.z);
    return 3;
}

int PushZeros(lua_State* L, int count)
{
    EnsureStack(L, count);
    for (int i = 0; i < count; ++i)
        PushNumber(L, 0.0);
    return count;
}

int PushNeutral(lua_State* L, std::string_view kinds)
{
    EnsureStack(L, static_cast<int>(kinds.size()));
    for (char kind : kinds) {
        switch (kind) {
        case 'f': PushFlag(L, false); break;
        case 't': lua_pushliteral(L, ""); break;
        case 'o': PushObject(L, nullptr); break;
        case 'a': PushNewTable(L); break;
        default: PushNumber(L, 0); break;
        }
    }
    return static_cast<int>(kinds.size());
}

void PushSaturated(lua_State* L, double value)
{
    PushNumber(L, SaturatingInt(value));
}

int PushTimeSplit(lua_State* L, float seconds)
{
    SplitTime split = SplitRaceTime(seconds);
    PushNumber(L, split.Minutes);
    PushNumber(L, split.Seconds);
    PushNumber(L, split.Hundredths);
    return 3;
}

void EnsureStack(lua_State* L, int count)
{
    if (count > LUA_MINSTACK) luaL_checkstack(L, count, "too many results");
}
