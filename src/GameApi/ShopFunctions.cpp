/*
 * Script functions for the shop, all working on the game data that NeedGameData supplies. The
 * item-info functions look a name up in one of its tables and push the record's fields through
 * RecordPusher, in the order a letter string gives ("t" for a text, "n" for a number); that string
 * also shapes the neutral answer when there is no data or no such name. PushOffered builds the
 * name lists: it keeps an item when its offer mission is reached and the edited car's set-up does
 * not exclude it. The remaining functions read, write and commit the edited set-up, swap it for a
 * preset, and read or set the money; every money change is posted to the "gamemenu" script as
 * "change_money".
 */
#include "GameApi/ShopFunctions.h"

#include "GameApi/GameFunctionSupport.h"
#include "Level/PGameData.h"
#include "Script/PScriptManager.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace {

// "change_money" with the money as "%.2f" to the game menu script.
void PostMoneyChange(const char* function, float money)
{
    // Without a script manager no message goes out, but callers have already stored the new money.
    CPScriptManager* scripts = Need(CPScriptManager::GetInstance(), function, "script manager");
    if (!scripts) return;
    char text[64];
    // Two decimals fit easily in 64 chars; for example 1250.5 is sent as "1250.50".
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(money));
    scripts->SendCommandByName("gamemenu", "change_money", text);
}

// Pushes a record's fields: the display texts of its name and description
// keys, the numbers between them as they stand.
class RecordPusher {
public:
    // Each push adds one to the count, so Count() is the number of values left for the script.
    RecordPusher(lua_State* L, CPGameData& data) : m_L(L), m_data(data) {}
    RecordPusher& Text(const std::string& key)
    {
        // The key is looked up in the game data's texts, and its display text is pushed rather
        // than the key itself.
        PushText(m_L, m_data.GetText(key));
        ++m_count;
        return *this;
    }
    RecordPusher& Number(double value)
    {
        PushNumber(m_L, value);
        ++m_count;
        return *this;
    }
    int Count() const { return m_count; }

private:
    lua_State* m_L;
    CPGameData& m_data;
    int m_count = 0;
};

// Looks the name up in a table and pushes its record, or, for a name the
// table lacks, an empty record of the same shape (`kinds`).
template <class Record, class Push>
int PushItemInfo(lua_State* L, const char* function, ItemTable<Record> CPGameData::*table, const char* kinds,
                 Push push)
{
    // Reserves one stack slot per letter, since both the neutral answer and a found record push
    // that many values.
    EnsureStack(L, static_cast<int>(std::char_traits<char>::length(kinds)));
    CPGameData* data = NeedGameData(function);
    if (!data) return PushNeutral(L, kinds);
    // Argument 1 is the item name, used as the key into the chosen table.
    auto found = (data->*table).find(ReadGameText(L, 1));
    if (found == (data->*table).end()) return PushNeutral(L, kinds);
    RecordPusher pusher(L, *data);
    push(pusher, found->second);
    // The number of values the lambda pushed, which is the script's result count.
    return pusher.Count();
}

int GetWeaponInfo(lua_State* L)
{
    // Twelve values, matching the twelve letters: the name text, eleven numbers around the
    // description text, and the offer mission last.
    return PushItemInfo(L, "GetWeaponInfo", &CPGameData::Weapons, "tnnnnnnnnntn",
                        [](RecordPusher& p, const WeaponInfo& r) {
                            p.Text(r.NameKey).Number(r.Price).Number(r.ShotsPerVolley).Number(r.StatA);
                            p.Number(r.StatB).Number(r.LaunchValue).Number(r.StatC).Number(r.Rounds);
                            p.Number(r.FireRate).Number(r.StatD).Text(r.DescriptionKey).Number(r.StatE);
                        });
}

int GetMineInfo(lua_State* L)
{
    return PushItemInfo(L, "GetMineInfo", &CPGameData::Mines, "tnnnnnnnntn", [](RecordPusher& p, const MineInfo& r) {
        p.Text(r.NameKey).Number(r.Price).Number(r.StatA).Number(r.StatB).Number(r.StatC).Number(r.StatD);
        p.Number(r.StatE).Number(r.StatF).Number(r.StatG).Text(r.DescriptionKey).Number(r.StatH);
    });
}

int GetSuperWeaponInfo(lua_State* L)
{
    return PushItemInfo(L, "GetSuperWeaponInfo", &CPGameData::SuperWeapons, "tntn",
                        [](RecordPusher& p, const SuperWeaponInfo& r) {
                            p.Text(r.NameKey).Number(r.Price).Text(r.DescriptionKey).Number(r.StatA);
                        });
}

// Inside this template the bare name ValueItemInfo means the function itself, so the record type
// has to be written as ::ValueItemInfo.
template <ItemTable<ValueItemInfo> CPGameData::*Table> int ValueItemInfo(lua_State* L, const char* function)
{
    return PushItemInfo(L, function, Table, "tnntn", [](RecordPusher& p, const ::ValueItemInfo& r) {
        p.Text(r.NameKey).Number(r.Price).Number(r.Value).Text(r.DescriptionKey).Number(r.StatA);
    });
}

int GetBumperInfo(lua_State* L)
{
    return ValueItemInfo<&CPGameData::Bumpers>(L, "GetBumperInfo");
}

int GetEquipmentInfo(lua_State* L)
{
    return ValueItemInfo<&CPGameData::Equipment>(L, "GetEquipmentInfo");
}

int GetArmorInfo(lua_State* L)
{
    return ValueItemInfo<&CPGameData::Armors>(L, "GetArmorInfo");
}

int GetEngineInfo(lua_State* L)
{
    return PushItemInfo(L, "GetEngineInfo", &CPGameData::Engines, "tnnnnnntn",
                        [](RecordPusher& p, const EngineInfo& r) {
                            p.Text(r.NameKey).Number(r.Price);
                            // Pushes one number for each entry of Stats, in order, between the
                            // price and the description.
                            for (float stat : r.Stats) p.Number(stat);
                            p.Text(r.DescriptionKey).Number(r.StatA);
                        });
}

// The offer mission: every record ends with it.
int OfferMission(const WeaponInfo& r)
{
    // Exact-type overloads win over the template, so weapons use StatE, mines use StatH and every
    // other record uses StatA.
    return r.StatE;
}
int OfferMission(const MineInfo& r)
{
    return r.StatH;
}
template <class Record> int OfferMission(const Record& r)
{
    return r.StatA;
}

// The count and the names of the list's items that the shop offers now: not
// later than the current mission (15 on the hard setting) and not excluded.
template <class Record, class Excluded>
int PushOffered(lua_State* L, const char* function, ItemList<Record> CPGameData::*list, Excluded excluded)
{
    CPGameData* data = NeedGameData(function);
    if (!data) return PushNeutral(L, "na");
    // On the hard setting the limit is fixed at 15. Otherwise it is the current mission, so at
    // mission 4 only records offered at mission 4 or earlier remain.
    const int limit = data->Difficult ? 15 : data->CurrentMission;
    // Pointers into the list are enough, because the list is not changed while the names are
    // pushed.
    std::vector<const std::string*> offered;
    for (const auto& [name, record] : data->*list)
        if (OfferMission(record) <= limit && !excluded(data->EditedCar, name)) offered.push_back(&name);
    // Pushes the count, then a table of the names at positions 1..n in list order.
    PushNumber(L, static_cast<double>(offered.size()));
    PushNewTable(L);
    int position = 1;
    for (const std::string* name : offered) {
        PushText(L, *name);
        SetArrayElement(L, position++);
    }
    return 2;
}

bool AnyOf(const std::string& name, std::initializer_list<const std::string*> fitted)
{
    // Compares the strings by value; a slot is a pointer only to spare copying.
    return std::any_of(fitted.begin(), fitted.end(), [&](const std::string* slot) { return *slot == name; });
}

int GetWeaponNames(lua_State* L)
{
    return PushOffered(L, "GetWeaponNames", &CPGameData::WeaponList, [](const CarInfo& car, const std::string& name) {
        return AnyOf(name, {&car.Weapon1, &car.Weapon2, &car.Weapon3});
    });
}

int GetMineNames(lua_State* L)
{
    return PushOffered(L, "GetMineNames", &CPGameData::MineList,
                       [](const CarInfo& car, const std::string& name) { return name == car.Mine; });
}

int GetSuperWeaponNames(lua_State* L)
{
    // The name is ignored: once the car carries 3 or more super weapons, every super weapon is
    // left out.
    return PushOffered(L, "GetSuperWeaponNames", &CPGameData::SuperWeaponList,
                       [](const CarInfo& car, const std::string&) { return car.SuperWeaponCount >= 3; });
}

int GetBumperNames(lua_State* L)
{
    return PushOffered(L, "GetBumperNames", &CPGameData::BumperList,
                       [](const CarInfo& car, const std::string& name) { return name == car.Bumper; });
}

int GetEquipmentNames(lua_State* L)
{
    return PushOffered(L, "GetEquipmentNames", &CPGameData::EquipmentList,
                       [](const CarInfo& car, const std::string& name) {
                           return AnyOf(name, {&car.Equipment1, &car.Equipment2});
                       });
}

int GetArmorNames(lua_State* L)
{
    return PushOffered(L, "GetArmorNames", &CPGameData::ArmorList,
                       [](const CarInfo& car, const std::string& name) { return name == car.Armor; });
}

int GetEngineNames(lua_State* L)
{
    return PushOffered(L, "GetEngineNames", &CPGameData::EngineList,
                       [](const CarInfo& car, const std::string& name) { return name == car.Engine; });
}

template <class Record> bool Holds(const ItemList<Record>& list, const std::string& name)
{
    // A linear scan comparing each entry's key with the name.
    return std::any_of(list.begin(), list.end(), [&](const auto& item) { return item.first == name; });
}

int IsValidGameDataName(lua_State* L)
{
    CPGameData* data = NeedGameData("IsValidGameDataName");
    const std::string name = ReadGameText(L, 1);
    // Pushes false when there is no game data; otherwise pushes true if any of the seven lists
    // holds the name.
    PushFlag(L, data && (Holds(data->WeaponList, name) || Holds(data->MineList, name) ||
                         Holds(data->SuperWeaponList, name) || Holds(data->BumperList, name) ||
                         Holds(data->EquipmentList, name) || Holds(data->ArmorList, name) ||
                         Holds(data->EngineList, name)));
    return 1;
}

int GetCarInfo(lua_State* L)
{
    CPGameData* data = NeedGameData("GetCarInfo");
    // Without game data, pushes eleven neutral values in the same shape PushCarInfo uses.
    if (!data) return PushNeutral(L, "tttttttttnt");
    return PushCarInfo(L, data->EditedCar);
}

int SetCarInfo(lua_State* L)
{
    CPGameData* data = NeedGameData("SetCarInfo");
    if (!data) return 0;
    CarInfo car;
    int index = 1;
    // Arguments 1 to 9 come in the same order PushCarInfo pushes them, so a set-up read by
    // GetCarInfo can be passed straight back.
    for (std::string* field : {&car.Weapon1, &car.Weapon2, &car.Weapon3, &car.Equipment1, &car.Equipment2,
                               &car.Bumper, &car.Engine, &car.Armor, &car.SuperWeapon})
        *field = ReadGameText(L, index++);
    // A refused count keeps the edited car's.
    car.SuperWeaponCount = ReadCountAmount(L, index++, "SetCarInfo").value_or(data->EditedCar.SuperWeaponCount);
    // The loop and the count leave index at 11, the mine's argument.
    car.Mine = ReadGameText(L, index);
    data->SetCarInfo(car);
    return 0;
}

int CommitCarSettings(lua_State*)
{
    // Does nothing without game data.
    if (CPGameData* data = NeedGameData("CommitCarSettings")) data->CommitCarInfo();
    return 0;
}

// Trades the edited set-up in for the dearest affordable preset of the
// current mission or an earlier one.
int AutoSetting(lua_State*)
{
    CPGameData* data = NeedGameData("AutoSetting");
    // At mission 0 or below no preset is within reach.
    if (!data || data->CurrentMission <= 0) return 0;
    // The edited set-up's price counts as money, as if it were sold back: with money 100 and a
    // set-up worth 400, the budget is 500.
    const float budget = data->Money + data->GetCarInfoPrice(data->EditedCar);
    // Three presets per mission. At mission 2 the first 6 are candidates, or fewer if ShopCars is
    // shorter.
    const std::size_t last = std::min(static_cast<std::size_t>(data->CurrentMission) * 3, data->ShopCars.size());
    // Walks from index last-1 down to 0 without unsigned wrap-around, and takes the first
    // affordable preset met, which is the last one in list order.
    for (std::size_t i = last; i-- > 0;) {
        const float price = data->GetCarInfoPrice(data->ShopCars[i]);
        if (price > budget) continue;
        data->EditedCar = data->ShopCars[i];
        // With a budget of 500 and a price of 450, the money becomes 50. If no preset is
        // affordable, neither the set-up nor the money changes and no message is posted.
        data->Money = budget - price;
        PostMoneyChange("AutoSetting", data->Money);
        return 0;
    }
    return 0;
}

int GetMoney(lua_State* L)
{
    CPGameData* data = NeedGameData("GetMoney");
    // Pushes 0 when there is no game data.
    PushNumber(L, data ? data->Money : 0.0f);
    return 1;
}

int SetMoney(lua_State* L)
{
    CPGameData* data = NeedGameData("SetMoney");
    const std::optional<float> money = ReadFloat(L, 1, "SetMoney");
    // Nothing changes without game data or a readable number.
    if (!data || !money) return 0;
    data->Money = *money;
    PostMoneyChange("SetMoney", data->Money);
    return 0;
}

int GetActiveCar(lua_State* L)
{
    CPGameData* data = NeedGameData("GetActiveCar");
    // Pushes an empty text without game data.
    PushText(L, data ? ShopCarName(data->PlayerName) : std::string());
    return 1;
}

// The null pair marks the end of the table.
const SPScriptFunction s_shopFunctions[] = {
    {"GetWeaponInfo", GetWeaponInfo},
    {"GetMineInfo", GetMineInfo},
    {"GetSuperWeaponInfo", GetSuperWeaponInfo},
    {"GetBumperInfo", GetBumperInfo},
    {"GetEquipmentInfo", GetEquipmentInfo},
    {"GetArmorInfo", GetArmorInfo},
    {"GetEngineInfo", GetEngineInfo},
    {"IsValidGameDataName", IsValidGameDataName},
    {"GetWeaponNames", GetWeaponNames},
    {"GetMineNames", GetMineNames},
    {"GetSuperWeaponNames", GetSuperWeaponNames},
    {"GetBumperNames", GetBumperNames},
    {"GetEquipmentNames", GetEquipmentNames},
    {"GetArmorNames", GetArmorNames},
    {"GetEngineNames", GetEngineNames},
    {"GetCarInfo", GetCarInfo},
    {"SetCarInfo", SetCarInfo},
    {"CommitCarSettings", CommitCarSettings},
    {"AutoSetting", AutoSetting},
    {"GetActiveCar", GetActiveCar},
    {"SetMoney", SetMoney},
    {"GetMoney", GetMoney},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetShopFunctions()
{
    return s_shopFunctions;
}

int PushCarInfo(lua_State* L, const CarInfo& car)
{
    // Reserves room for the eleven values pushed below.
    EnsureStack(L, 11);
    for (const std::string* name : {&car.Weapon1, &car.Weapon2, &car.Weapon3, &car.Equipment1, &car.Equipment2,
                                    &car.Bumper, &car.Engine, &car.Armor, &car.SuperWeapon})
        PushText(L, *name);
    PushNumber(L, car.SuperWeaponCount);
    PushText(L, car.Mine);
    return 11;
}
