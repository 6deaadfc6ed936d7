/*
 * Shared helpers for the game script functions. Lookups of the game database, level, followed
 * vehicle and its car report a missing one through the "script" trace channel, at most once per
 * function. Other helpers map between shop and level car names, restart sounds, and read or push
 * vectors, neutral results and split times. The vehicle lookups build on each other:
 * NeedViewVehicle goes through NeedViewPlayer, which goes through NeedLevel, so the first missing
 * link is the one named. Pushers that may go past Lua's guaranteed slots call EnsureStack first.
 */
#include "GameApi/GameFunctionSupport.h"

#include "Core/Utils.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "Platform/System/Trace.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "World/PCar.h"
#include "World/PGameObject.h"

#include <set>
#include <utility>

void ReportMissing(const char* function, const char* what)
{
    // Checking the channel first means that while tracing is off, nothing is stored in the set and
    // no text is built.
    if (!plat::Tracing(plat::kTraceScript)) return;
    static std::set<std::string> reported;
    // The set is keyed by function name alone, so once a function has reported one missing thing,
    // later reports from it are dropped, even about something else.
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
    // A missing level is reported here and the vehicle is never looked at.
    return level ? Need(level->viewPlayer, function, "player vehicle") : nullptr;
}

CPCar* NeedViewPlayerCar(const char* function)
{
    CPGameObject* player = NeedViewPlayer(function);
    return player ? Need(player->GetCar(), function, "player car") : nullptr;
}

CPPlayer* NeedViewVehicle(const char* function)
{
    // A followed object that is not a CPPlayer is reported as a missing player vehicle. When
    // NeedViewPlayer has already reported under this function name, the set silences this second
    // report.
    return Need(dynamic_cast<CPPlayer*>(NeedViewPlayer(function)), function, "player vehicle");
}

D3DXVECTOR3 ForwardOf(const CPGameObject& object)
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &object.GetOrientation());
    // In an object's own frame, forward is the negative y axis. Normalising keeps the result at
    // unit length even when the quaternion is not.
    const D3DXVECTOR3 forward(0, -1, 0);
    D3DXVECTOR3 turned, direction;
    D3DXVec3TransformCoord(&turned, &forward, &m);
    D3DXVec3Normalize(&direction, &turned);
    return direction;
}

namespace {

// Shop names beside the model names the levels build the cars from.
constexpr std::pair<const char*, const char*> kCarModels[] = {
    {"zil_130", "zil_130_"},        {"uaz_469", "uaz"}, {"gaz_z110", "gaz_3110_main"},
    {"audi_tt", "audi_tt"},         {"bmw_i745", "bmw"}, {"volk_t", "volswagen_toureg"},
};

} // namespace

std::string LevelCarModel(const std::string& shopName)
{
    // A linear search of the six pairs: "uaz_469" gives "uaz", while "uaz" itself finds no shop
    // entry and is returned unchanged.
    for (const auto& [shop, model] : kCarModels)
        if (shopName == shop) return model;
    return shopName;
}

std::string ShopCarName(const std::string& model)
{
    for (const auto& [shop, level] : kCarModels)
        if (model == level) return shop;
    return model;
}

void PlaySoundFromStart(const std::string& name)
{
    CNAudio* audio = CNAudio::GetInstance();
    SmartPtr<CNSound> sound = audio ? audio->GetSound(name) : SmartPtr<CNSound>();
    if (!sound) return;
    // A sound that is already playing is stopped and rewound, so this call starts it over from the
    // beginning.
    if (sound->IsPlaying()) {
        sound->Stop();
        sound->Rewind();
    }
    sound->Play(0, 0);
}

std::optional<D3DXVECTOR3> ReadVector(lua_State* L, int first, const char* function)
{
    const std::optional<float> x = ReadFloat(L, first, function);
    const std::optional<float> y = ReadFloat(L, first + 1, function);
    const std::optional<float> z = ReadFloat(L, first + 2, function);
    // All three components are read before this check, and any one refused drops the whole vector.
    if (!x || !y || !z) return std::nullopt;
    return D3DXVECTOR3(*x, *y, *z);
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
    // A count of zero or less pushes nothing.
    EnsureStack(L, count);
    for (int i = 0; i < count; ++i)
        PushNumber(L, 0.0);
    return count;
}

int PushNeutral(lua_State* L, std::string_view kinds)
{
    // Up to LUA_MINSTACK letters need no stack check.
    EnsureStack(L, static_cast<int>(kinds.size()));
    for (char kind : kinds) {
        switch (kind) {
        case 'f': PushFlag(L, false); break;
        case 't': lua_pushliteral(L, ""); break;
        case 'o': PushObject(L, nullptr); break;
        case 'a': PushNewTable(L); break;
        // Every other letter, 'n' included, pushes the number 0.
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
    // When the stack cannot grow, luaL_checkstack raises a Lua error with this message.
    if (count > LUA_MINSTACK) luaL_checkstack(L, count, "too many results");
}
