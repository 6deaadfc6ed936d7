/*
 * Script functions that refresh the heads-up display and serve HUD scripts. They read the active
 * car's loadout from the game data, and the camera-followed vehicle through the installed
 * IPHudVehicleSource. They then show or hide named screen windows and rewrite texts. HudNames
 * builds the window names once, on first use. UpdateGameInterface first hides every listed name,
 * then shows only what the car and vehicle state select, so the hide pass must come first.
 * GetHelthBarCoord projects an object's box to screen pixels. The functions are exposed through
 * two null-ended tables.
 */
#include "GameApi/HudFunctions.h"

#include "Core/PDatorManager.h"
#include "Core/TextLookup.h"
#include "Core/Utils.h"
#include "GameApi/GuiFunctionSupport.h"
#include "Interface/PInterface.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "Render/PPerspectiveCamera.h"
#include "World/PGameObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Cells in the ammunition and overheat bars: the fill fraction times this count, rounded half up,
// is how many cells show.
constexpr int kBulletCells = 17;
constexpr int kOverheatCells = 12;

// Reads CPPlayer objects for the display; any other object yields false, and the caller then falls
// back to an empty state.
class CPPlayerHudSource final : public IPHudVehicleSource {
public:
    bool ReadHudState(CPGameObject* object, SPHudVehicleState& state) override
    {
        const CPPlayer* vehicle = dynamic_cast<const CPPlayer*>(object);
        if (!vehicle) return false;
        state.damage = vehicle->damage;
        state.currentSlot = vehicle->firstMount.slot;
        // The vehicle's ammunition entries are copied in order into state.ammunition, one per
        // slot.
        std::copy(vehicle->ammunition.begin(), vehicle->ammunition.end(), state.ammunition);
        state.overheat = vehicle->overheat;
        state.shotKind = vehicle->firstMount.shotType;
        return true;
    }
};

// The windows the refreshers address, named once.
struct HudNames {
    // Each name is the window of that weapon's icon when selected; with "_off" appended, it is the
    // icon shown when unselected.
    static constexpr const char* kWeapons[12] = {"lgun",      "lgun2x",      "gauss",  "shotgun",
                                                 "mgun",      "mgun2x",      "hmgun",  "rlauncher",
                                                 "ssrlauncher", "plasma",    "firethrower", "autoshotgun"};

    // Builds the hide list: the 12 weapon icons, their 12 "_off" variants and 17 mine, slot and
    // super windows, 41 names in all. Then it fills bullet1 to bullet17 and overheat1 to
    // overheat12.
    HudNames()
    {
        for (const char* weapon : kWeapons) {
            hidden.emplace_back(weapon);
        }
        for (const char* weapon : kWeapons)
            hidden.push_back(std::string(weapon) + "_off");
        for (const char* name : {"contact", "emcontact", "timer", "nocontact", "emnocontact", "cassette", "no_mina",
                                 "mines", "slot1", "slot2", "slot3", "nosuper1", "nosuper2", "nosuper3", "super1",
                                 "super2", "super3"})
            hidden.emplace_back(name);
        for (int i = 0; i < kBulletCells; ++i)
            bullets[std::size_t(i)] = "bullet" + std::to_string(i + 1);
        for (int i = 0; i < kOverheatCells; ++i)
            overheat[std::size_t(i)] = "overheat" + std::to_string(i + 1);
    }

    std::vector<std::string> hidden;
    std::array<std::string, kBulletCells> bullets;
    std::array<std::string, kOverheatCells> overheat;
    // Slot windows give each weapon icon its position, and a slot window shows on its own when
    // that weapon string is empty.
    const std::string slots[3] = {"slot1", "slot2", "slot3"};
    const std::string supers[3] = {"super1", "super2", "super3"};
    const std::string noSupers[3] = {"nosuper1", "nosuper2", "nosuper3"};
};

// Function-local static: built on the first call and shared by every later one.
const HudNames& Names()
{
    static const HudNames names;
    return names;
}

// A missing window is skipped, so a screen lacking some HUD element still updates the rest.
void Show(CPInterface& screen, const std::string& name, bool visible)
{
    if (CPWindow* window = screen.GetElement(name)) window->SetVisible(visible);
}

void SetHudText(CPInterface& screen, const std::string& name, const std::string& value)
{
    if (InterfaceText* text = screen.GetText(name)) SetElementText(*text, value);
}

// Without game data the car is a default CarInfo, whose empty strings select the placeholder
// windows below.
const CarInfo& ActiveCar()
{
    static const CarInfo s_none;
    CPGameData* data = GetGameData();
    return data ? data->ActiveCar : s_none;
}

// The vehicle the camera follows, read through the installed source. False
// without a level, a followed vehicle or a source that knows it.
bool ReadViewVehicle(CPGameObject*& vehicle, SPHudVehicleState& state)
{
    CPLevel* level = GetLevel();
    vehicle = level ? level->viewPlayer : nullptr;
    if (!vehicle) return false;
    IPHudVehicleSource* source = IPHudVehicleSource::Instance();
    // With no source, or an object the source rejects, the state is reset to its defaults (slot
    // -1, empty bars). The function still returns true because a followed object exists.
    if (!source || !source->ReadHudState(vehicle, state)) state = SPHudVehicleState();
    return true;
}

// v to the nearest integer, halves up: the integer part, plus one when the
// fraction is at least one half.
int RoundHalfUp(float v)
{
    // Example: 8.5 gives whole 8 and fraction 0.5, so 9; 8.49 stays 8.
    const int whole = SaturatingInt(v);
    return v - float(whole) >= 0.5f ? whole + 1 : whole;
}

// Shows the first `shown` windows and hides the rest: with count 17 and shown 9, bullet1 to
// bullet9 show and bullet10 to bullet17 hide. Shown 0 or less hides all.
void ShowCells(CPInterface& screen, const std::string* names, int count, int shown)
{
    for (int i = 0; i < count; ++i)
        Show(screen, names[i], shown >= i + 1);
}

// The cursor for each shot kind; null leaves the cursor as it is.
const char* CursorForShot(std::int32_t kind)
{
    // Kinds outside 0 to 8, such as the -1 of an empty state, give null, so the current cursor
    // stays.
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 6: return "bullet";
    case 3:
    case 4: return "rocket";
    case 5:
    case 7: return "plazma";
    case 8: return "shotgun";
    default: return nullptr;
    }
}

int InitGameInterface(lua_State* L)
{
    CPInterface* screen = ReadScreen(L, 1, "InitGameInterface");
    if (!screen) return 0;
    for (const char* name :
         {"krest", "steel", "steelfibre", "titan", "energy", "engine1", "engine2", "engine3", "analyzer", "repair",
          "laser", "bullets", "firerate", "damage", "regeneration", "analyzer2", "repair2", "laser2", "bullets2",
          "firerate2", "damage2", "regeneration2", "noequipment1", "noequipment2"})
        Show(*screen, name, false);
    // Each loadout part shows the window named by the car's string. Empty armor or equipment shows
    // its placeholder instead, the second equipment's window carries a "2" suffix, and an empty
    // engine shows nothing.
    const CarInfo& car = ActiveCar();
    Show(*screen, car.Armor.empty() ? std::string("krest") : car.Armor, true);
    if (!car.Engine.empty()) Show(*screen, car.Engine, true);
    Show(*screen, car.Equipment1.empty() ? std::string("noequipment1") : car.Equipment1, true);
    Show(*screen, car.Equipment2.empty() ? std::string("noequipment2") : car.Equipment2 + "2", true);
    return 0;
}

int UpdateGameInterface(lua_State* L)
{
    CPInterface* screen = ReadScreen(L, 1, "UpdateGameInterface");
    if (!screen) return 0;
    const HudNames& names = Names();
    // Everything in the hide list goes off first; the steps below turn on only what this refresh
    // selects.
    for (const std::string& name : names.hidden)
        Show(*screen, name, false);

    const CarInfo& car = ActiveCar();
    // With SuperWeaponCount 2, super1 and super2 show, and nosuper3 shows for the third.
    for (int i = 0; i < 3; ++i)
        Show(*screen, car.SuperWeaponCount < i + 1 ? names.noSupers[i] : names.supers[i], true);

    CPGameObject* vehicle = nullptr;
    SPHudVehicleState state;
    const bool followed = ReadViewVehicle(vehicle, state);
    // Life as at least three zero-padded digits: 57 becomes "057".
    if (followed) SetHudText(*screen, "life", FormatInteger("%03d", vehicle->GetLife()));

    const std::string* weapons[3] = {&car.Weapon1, &car.Weapon2, &car.Weapon3};
    for (int k = 0; k < 3; ++k) {
        if (weapons[k]->empty()) {
            Show(*screen, names.slots[k], true);
            continue;
        }
        // The selected slot shows the plain icon and the other slots the "_off" icon; with
        // currentSlot -1 every weapon shows "_off". The icon moves onto its slot window's position
        // when that window exists.
        CPWindow* icon = screen->GetElement(state.currentSlot == k ? *weapons[k] : *weapons[k] + "_off");
        CPWindow* place = screen->GetElement(names.slots[k]);
        if (!icon) continue;
        if (place) icon->SetPosition(place->GetX(), place->GetY());
        icon->SetVisible(true);
    }

    // The mine display is set to none, with a count of "00", on every refresh.
    Show(*screen, "no_mina", true);
    SetHudText(*screen, "mines", "00");

    if (followed) {
        const std::int32_t slot = state.currentSlot;
        // A slot outside 0 to 2 reads as an empty bar. Example: 0.5 ammunition gives 0.5 * 17 =
        // 8.5, rounded half up to 9 cells.
        const float fraction = slot >= 0 && slot < 3 ? state.ammunition[slot] : 0.0f;
        ShowCells(*screen, names.bullets.data(), kBulletCells, RoundHalfUp(fraction * float(kBulletCells)));
        if (const char* cursor = CursorForShot(state.shotKind)) screen->SelectCursor(cursor);
    }
    screen->UpdateBuffers();
    return 0;
}

int UpdateTime(lua_State* L)
{
    CPInterface* screen = ReadScreen(L, 1, "UpdateTime");
    CPLevel* level = GetLevel();
    if (!screen || !level) return 0;
    const float t = level->levelTimeLimit;
    // 0.016666668 is 1/60 as a float. Example: 125.7 gives 2 minutes and 125.7 - 120 = 5.7, taken
    // to 5 seconds, so "02:05".
    const int minutes = SaturatingInt(t * 0.016666668f);
    const int seconds = SaturatingInt(t - float(minutes) * 60.0f);
    char time[32];
    std::snprintf(time, sizeof time, "%02d:%02d", minutes, seconds);
    SetHudText(*screen, "time", time);

    CPGameObject* vehicle = nullptr;
    SPHudVehicleState state;
    // The result is ignored: without a followed vehicle the state keeps its defaults, so the
    // overheat bar shows empty.
    ReadViewVehicle(vehicle, state);
    ShowCells(*screen, Names().overheat.data(), kOverheatCells, RoundHalfUp(state.overheat * float(kOverheatCells)));

    CPGameData* data = GetGameData();
    // Kills as five zero-padded digits, or 0 without game data.
    SetHudText(*screen, "kills", FormatInteger("%05d", data ? data->Kills : 0));
    screen->UpdateBuffers();
    return 0;
}

int UpdateScore(lua_State* L)
{
    if (CPInterface* screen = ReadScreen(L, 1, "UpdateScore"))
        SetHudText(*screen, "score", FormatInteger("%05d", ReadNumber(L, 2)));
    return 0;
}

int EngineState(lua_State* L)
{
    CPInterface* screen = ReadScreen(L, 1, "EngineState");
    const std::string& engine = ActiveCar().Engine;
    // Only the car's engine window is toggled; a car with no engine leaves the screen unchanged.
    if (screen && !engine.empty()) Show(*screen, engine, ReadFlag(L, 2));
    return 0;
}

// Reads one float member of the level through a member pointer, shared by GetFov1 and GetFov2.
// Without a level it pushes nothing and returns 0 results.
int PushFov(lua_State* L, const char* function, float CPLevel::*fov)
{
    CPLevel* level = GetLevel();
    if (!level) {
        ReportMissing(function, "level");
        return 0;
    }
    PushNumber(L, level->*fov);
    return 1;
}

// Where an enemy's health bar goes: the top left of its box on the screen
// and the bar's length (47 pixels at no damage); off screen (-100, -100, 0)
// when the object is out of the camera's cone or reaches behind the eye.
int GetHelthBarCoord(lua_State* L)
{
    CPLevel* level = GetLevel();
    if (!level) {
        ReportMissing("GetHelthBarCoord", "level");
        return 0;
    }
    CPCamera* camera = level->GetCamera();
    CPGameObject* object = ReadObjectAs<CPGameObject>(L, 1);
    const auto offScreen = [L] {
        PushNumber(L, -100);
        PushNumber(L, -100);
        PushNumber(L, 0);
        return 3;
    };
    if (!object || !camera) return offScreen();
    const CPPerspectiveCamera& view = *camera->GetRenderCamera();
    D3DXVECTOR3 ahead = view.GetTarget() - view.GetEye();
    D3DXVECTOR3 toObject = object->GetPosition() - view.GetEye();
    D3DXVec3Normalize(&ahead, &ahead);
    D3DXVec3Normalize(&toObject, &toObject);
    const float cosine = std::clamp(D3DXVec3Dot(&ahead, &toObject), -1.0f, 1.0f);
    // Compares the angle between the view direction and the direction to the object with the field
    // of view. The clamp keeps acos in its domain after rounding, and the negated test also sends
    // a NaN angle off screen.
    if (!(std::acos(cosine) <= view.GetFieldOfView())) return offScreen();

    // The object's own box as it stands in the world, corner by corner.
    const CPOrientedBox& box = object->GetBoundingBox();
    float minX = FLT_MAX;
    float minY = FLT_MAX;
    for (const D3DXVECTOR3& corner : box.corners) {
        const D3DXVECTOR4 point(corner.x, corner.y, corner.z, 1.0f);
        D3DXVECTOR4 clip;
        D3DXVec4Transform(&clip, &point, &view.GetViewProjection());
        // A corner at or behind the eye has no place on the screen.
        if (!(clip.w > 0.0f)) return offScreen();
        // Dividing by w gives coordinates from -1 to 1 across the view. y is negated so that its
        // minimum is the box's top edge on a screen whose y grows downward.
        minX = std::min(minX, clip.x / clip.w);
        minY = std::min(minY, -(clip.y / clip.w));
    }
    const auto* vehicle = dynamic_cast<const CPPlayer*>(object);
    const float damage = vehicle ? vehicle->damage : 0.0f;
    // Maps -1 to 1 onto pixels: with a width of 800, minX -0.5 gives (0.5) * 800 * 0.5 = 200.
    PushNumber(L, (minX + 1.0f) * float(g_nScreenWidth) * 0.5f);
    PushNumber(L, (minY + 1.0f) * float(g_nScreenHeight) * 0.5f);
    // Bar length falls linearly with damage: 0 gives about 47 pixels, 50 about 23.5, 100 gives 0.
    // Objects that are not CPPlayer count as undamaged.
    PushNumber(L, (100.0f - damage) * 0.47001317f);
    return 3;
}

int GetFov1(lua_State* L)
{
    return PushFov(L, "GetFov1", &CPLevel::fov1);
}

int GetFov2(lua_State* L)
{
    return PushFov(L, "GetFov2", &CPLevel::fov2);
}

int GetWindowPosition(lua_State* L)
{
    const CPWindow* window = ReadScreenElement(L, "GetWindowPosition");
    // Without the screen or the element, both results are 0; two values are still returned.
    PushNumber(L, window ? window->GetX() : 0.0);
    PushNumber(L, window ? window->GetY() : 0.0);
    return 2;
}

int GetWindowSize(lua_State* L)
{
    const CPWindow* window = ReadScreenElement(L, "GetWindowSize");
    PushNumber(L, window ? window->GetWidth() : 0.0);
    PushNumber(L, window ? window->GetHeight() : 0.0);
    return 2;
}

int SetWindowSize(lua_State* L)
{
    CPWindow* window = ReadScreenElement(L, "SetWindowSize");
    // Both sizes are read even when the window is missing; a resize needs the window and both
    // sizes.
    const std::optional<float> width = ReadFloat(L, 3, "SetWindowSize");
    const std::optional<float> height = ReadFloat(L, 4, "SetWindowSize");
    if (window && width && height) window->Resize(*width, *height);
    return 0;
}

int SetCursor(lua_State* L)
{
    if (CPInterface* screen = ReadScreen(L, 1, "SetCursor")) screen->SelectCursor(ReadTextOrEmpty(L, 2));
    return 0;
}

int GetCursor(lua_State* L)
{
    CPInterface* screen = ReadScreen(L, 1, "GetCursor");
    PushText(L, screen ? screen->GetCursorName() : std::string());
    return 1;
}

// The text drawn once in another font; a later text change draws it in its
// own font again.
void DrawInFont(lua_State* L, const char* function, bool byKey)
{
    CPInterface* screen = ReadScreen(L, 1, function);
    const InterfaceText* text = screen ? screen->GetText(ReadTextOrEmpty(L, 2)) : nullptr;
    if (!text) return;
    const std::string value = ReadTextOrEmpty(L, 4);
    // Argument 3 is the font and argument 4 the string. SetFontString passes the string through
    // IPTextLookup::Lookup first; SetFont draws it as given.
    DrawElementText(*text, ReadTextOrEmpty(L, 3), byKey ? IPTextLookup::Lookup(value) : value);
}

int SetFont(lua_State* L)
{
    DrawInFont(L, "SetFont", false);
    return 0;
}

int SetFontString(lua_State* L)
{
    DrawInFont(L, "SetFontString", true);
    return 0;
}

int DeselectCurrentButton(lua_State* L)
{
    if (CPInterface* screen = ReadScreen(L, 1, "DeselectCurrentButton")) screen->DeselectCurrentButton();
    return 0;
}

// First-table entries; SetCursor and GetWindowPosition are only in the second table below.
const SPScriptFunction s_hudFunctions[] = {
    {"SetFont", SetFont},
    {"SetFontString", SetFontString},
    {"DeselectCurrentButton", DeselectCurrentButton},
    {"SetWindowSize", SetWindowSize},
    {"GetWindowSize", GetWindowSize},
    {"GetCursor", GetCursor},
    {"EngineState", EngineState},
    {"UpdateScore", UpdateScore},
    {"UpdateTime", UpdateTime},
    {"InitGameInterface", InitGameInterface},
    {"UpdateGameInterface", UpdateGameInterface},
    {"GetHelthBarCoord", GetHelthBarCoord},
    {"GetFov1", GetFov1},
    {"GetFov2", GetFov2},
    {nullptr, nullptr},
};

const SPScriptFunction s_secondFunctions[] = {
    {"SetCursor", SetCursor},
    {"GetWindowPosition", GetWindowPosition},
    {nullptr, nullptr},
};

} // namespace

// One source for the program's life, built on first call; ReadViewVehicle uses it only once it is
// passed to IPHudVehicleSource::SetInstance.
IPHudVehicleSource& GetPlayerHudSource()
{
    static CPPlayerHudSource s_source;
    return s_source;
}

const SPScriptFunction* GetHudFunctions()
{
    return s_hudFunctions;
}

const SPScriptFunction* GetHudSecondFunctions()
{
    return s_secondFunctions;
}
