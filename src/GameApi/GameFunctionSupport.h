// What every family of game script functions shares: how a missing manager,
// level or object is answered, and how texts and times are read and pushed.
//
// A game function checks, at every call, each manager it uses: scripts still
// run after the managers are gone (the "release_all" pass at shutdown). When
// one is missing, setters change nothing and getters push their usual number
// of results with neutral values; the first such call of each function is
// reported once through the "script" trace channel.
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "Script/ScriptApi.h"

#include <optional>
#include <string>
#include <string_view>

// Reports, once per function, that it found `what` missing ("level",
// "game database"). Costs one bit test while the "script" channel is off.
void ReportMissing(const char* function, const char* what);

// The instance itself; null after reporting it missing.
template <class T> T* Need(T* instance, const char* function, const char* what)
{
    if (!instance) ReportMissing(function, what);
    return instance;
}

#include "Level/PGameData.h"

class CPCar;
class CPGameObject;
class CPLevel;
class CPPlayer;

// The game database and the level, null (and reported) while they are gone.
CPGameData* NeedGameData(const char* function);
CPLevel* NeedLevel(const char* function);
// The level's followed vehicle and its car, null (and reported) while there
// is no level, vehicle or car.
CPGameObject* NeedViewPlayer(const char* function);
CPCar* NeedViewPlayerCar(const char* function);
// The followed vehicle as a player vehicle; null (and reported) as above.
CPPlayer* NeedViewVehicle(const char* function);

// Where a vehicle faces: (0, -1, 0) turned by its orientation, normalised.
D3DXVECTOR3 ForwardOf(const CPGameObject& object);

// The level's model name of a car the shop names ("zil_130" drives the model
// "zil_130_"), and the shop's name of a level model; other names pass as
// they are.
std::string LevelCarModel(const std::string& shopName);
std::string ShopCarName(const std::string& model);

// Plays the named sound once from its start; an unknown name, or no audio,
// plays nothing.
void PlaySoundFromStart(const std::string& name);

// A script getter and setter of one integer of the game database; `Name`
// names them in the diagnostics.
template <int CPGameData::*Member, const char* Name> int GetGameDataInteger(lua_State* L)
{
    CPGameData* data = NeedGameData(Name);
    PushNumber(L, data ? data->*Member : 0);
    return 1;
}

// The setter takes a count: a number that is not finite is refused.
template <int CPGameData::*Member, const char* Name> int SetGameDataInteger(lua_State* L)
{
    CPGameData* data = NeedGameData(Name);
    const std::optional<std::int32_t> count = ReadCountAmount(L, 1, Name);
    if (data && count) data->*Member = *count;
    return 0;
}

// Pushes one neutral result per letter of `kinds` and gives their count:
// 'n' the number 0, 'f' false, 't' empty text, 'o' a null object, 'a' an
// empty table.
int PushNeutral(lua_State* L, std::string_view kinds);
// Three number arguments from `first` on, each read as ReadFloat reads it:
// nothing when one of them is refused. And three number results.
std::optional<D3DXVECTOR3> ReadVector(lua_State* L, int first, const char* function);
int PushVector(lua_State* L, const D3DXVECTOR3& v);

// Pushes `count` zeros and gives the count.
int PushZeros(lua_State* L, int count);

// Text arguments: anything that is not text or a number reads as empty text.
inline std::string ReadGameText(lua_State* L, int index)
{
    return ReadTextOrEmpty(L, index);
}

// An integer result that comes from a float: truncated toward zero, NaN 0,
// values beyond the 32-bit range clamped.
void PushSaturated(lua_State* L, double value);

// Minutes, seconds and hundredths of a time in seconds, as three numbers.
int PushTimeSplit(lua_State* L, float seconds);

// Room for `count` more values on the stack (a function may push more than
// the few slots Lua guarantees); raises a Lua error when there is none.
void EnsureStack(lua_State* L, int count);
