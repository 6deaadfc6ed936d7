/*
 * Script functions for interface screens: creating and activating them, moving, showing and
 * rotating their windows, setting texts and edit boxes, stepping menus, picking into the level
 * through a screen point, and the lens flare. Text and edit-box calls find the screen at argument
 * 1 and the element by the name at argument 2. Window calls read their values from argument 3 on.
 * A refused screen, element or number leaves everything unchanged.
 */
#include "GameApi/ScreenFunctions.h"

#include "Core/PDatorManager.h"
#include "Core/SmartPtr.h"
#include "Core/TextLookup.h"
#include "GameApi/GuiFunctionSupport.h"
#include "Interface/InterfaceEvents.h"
#include "Interface/PInterface.h"
#include "Interface/PLensFlareInterface.h"
#include "Level/PLevel.h"
#include "Render/PPerspectiveCamera.h"
#include "VuzeridEvu/SkySharedState.h"
#include "World/LevelRayQuery.h"
#include "World/ObjectEngineFunctions.h"

#include <cmath>
#include <string>

namespace {

// Screens run as tasks after the scripts and the level.
constexpr std::int32_t kScreenPriority = 450;
constexpr float kDegreesToRadians = 0.017453292f;

InterfaceText* ReadTextElement(lua_State* L, const char* function)
{
    // Null when the screen is refused or has no text of that name, and callers then do nothing.
    CPInterface* screen = ReadScreen(L, 1, function);
    return screen ? screen->GetText(ReadTextOrEmpty(L, 2)) : nullptr;
}

int CreateInterface(lua_State* L)
{
    std::string name = ReadTextOrEmpty(L, 1);
    const std::int32_t layer = ReadInteger(L, 2);
    // The older video player has a screen of its own.
    if (g_nObsolete != 0 && name == "video") name = "video_obsolete";
    SmartPtr<CPInterface> screen = new CPInterface();
    // Load receives the possibly renamed screen name and the layer from argument 2.
    screen->Load(name, layer);
    screen->AddRef(); // the script's reference, given back with Release
    PushObject(L, screen.Get());
    return 1;
}

int ActivateInterface(lua_State* L)
{
    if (CPInterface* screen = ReadScreen(L, 1, "ActivateInterface")) screen->Activate(kScreenPriority);
    return 0;
}

int SilentActivateInterface(lua_State* L)
{
    // Same priority as ActivateInterface; only the activation call differs.
    if (CPInterface* screen = ReadScreen(L, 1, "SilentActivateInterface"))
        screen->SilentActivate(kScreenPriority);
    return 0;
}

int UpdateInterface(lua_State* L)
{
    if (CPInterface* screen = ReadScreen(L, 1, "UpdateInterface")) screen->Draw();
    return 0;
}

int UpdateInterfaceBuffers(lua_State* L)
{
    if (CPInterface* screen = ReadScreen(L, 1, "UpdateInterfaceBuffers")) screen->UpdateBuffers();
    return 0;
}

int SetWindowVisible(lua_State* L)
{
    // Without an element, the flag at argument 3 is ignored.
    if (CPWindow* element = ReadScreenElement(L, "SetWindowVisible")) element->SetVisible(ReadFlag(L, 3));
    return 0;
}

int SetWindowPosition(lua_State* L)
{
    CPWindow* element = ReadScreenElement(L, "SetWindowPosition");
    const std::optional<float> x = ReadFloat(L, 3, "SetWindowPosition");
    const std::optional<float> y = ReadFloat(L, 4, "SetWindowPosition");
    // Both coordinates must be accepted; one refused number moves nothing.
    if (element && x && y) element->SetPosition(*x, *y);
    return 0;
}

// The half-pixel offset the layout loader gives every element.
int SetWindowPositionShop(lua_State* L)
{
    CPWindow* element = ReadScreenElement(L, "SetWindowPositionShop");
    const std::optional<float> x = ReadFloat(L, 3, "SetWindowPositionShop");
    const std::optional<float> y = ReadFloat(L, 4, "SetWindowPositionShop");
    // A script's 100, 40 places the element at 99.5, 39.5.
    if (element && x && y) element->SetPosition(*x - 0.5f, *y - 0.5f);
    return 0;
}

int DrawInterfaceArrow(lua_State* L)
{
    CPWindow* element = ReadScreenElement(L, "DrawInterfaceArrow");
    const std::optional<float> angle = ReadFloat(L, 3, "DrawInterfaceArrow");
    // Degrees from the script, radians to the element: 90 becomes about 1.5708.
    if (element && angle) element->SetRotation(*angle * kDegreesToRadians);
    return 0;
}

int SetTextPosition(lua_State* L)
{
    InterfaceText* text = ReadTextElement(L, "SetTextPosition");
    const std::optional<float> x = ReadFloat(L, 3, "SetTextPosition");
    const std::optional<float> y = ReadFloat(L, 4, "SetTextPosition");
    if (text && x && y) {
        text->x = *x;
        text->y = *y;
        // The text is set again to itself through SetElementText after x and y change, so the move
        // goes through the same path as a text change.
        SetElementText(*text, text->text);
    }
    return 0;
}

int GetTextPosition(lua_State* L)
{
    const InterfaceText* text = ReadTextElement(L, "GetTextPosition");
    // -1, -1 answers a missing screen or text element.
    PushNumber(L, text ? text->x : -1.0);
    PushNumber(L, text ? text->y : -1.0);
    return 2;
}

int SetText(lua_State* L)
{
    if (InterfaceText* text = ReadTextElement(L, "SetText")) {
        // Numbers pass lua_isstring too; any other value shows as a single space.
        SetElementText(*text, lua_isstring(L, 3) ? ReadTextOrEmpty(L, 3) : std::string(" "));
    }
    return 0;
}

int SetTextString(lua_State* L)
{
    if (InterfaceText* text = ReadTextElement(L, "SetTextString")) {
        // Argument 3 is a lookup key and the looked-up text is shown; a non-string still gives a
        // space.
        SetElementText(*text, lua_isstring(L, 3) ? IPTextLookup::Lookup(ReadTextOrEmpty(L, 3)) : std::string(" "));
    }
    return 0;
}

CPEditBox* ReadEditBox(CPInterface* screen, lua_State* L)
{
    return screen ? screen->GetEditBox(ReadTextOrEmpty(L, 2)) : nullptr;
}

int SetEditBoxText(lua_State* L)
{
    if (CPEditBox* box = ReadEditBox(ReadScreen(L, 1, "SetEditBoxText"), L)) box->SetText(ReadTextOrEmpty(L, 3));
    return 0;
}

int EditBoxProcessKey(lua_State* L)
{
    CPEditBox* box = ReadEditBox(ReadScreen(L, 1, "EditBoxProcessKey"), L);
    // Only the low byte is kept: 0x141 becomes 0x41.
    const auto code = static_cast<unsigned char>(ReadInteger(L, 3) & 0xFF);
    // The code page's capital and small IO (with diaeresis) never reach a box.
    if (box && code != 168 && code != 184) box->ProcessKey(code);
    return 0;
}

int EditBoxTextLength(lua_State* L)
{
    CPInterface* screen = ReadScreen(L, 1, "EditBoxTextLength");
    // A refused screen gives no value, but a found screen without that box gives 0.
    if (!screen) return 0;
    const CPEditBox* box = ReadEditBox(screen, L);
    PushNumber(L, box ? double(box->GetText().size()) : 0.0);
    return 1;
}

int GetEditBoxText(lua_State* L)
{
    CPInterface* screen = ReadScreen(L, 1, "GetEditBoxText");
    // The same split: nothing for no screen, empty text for no box.
    if (!screen) return 0;
    const CPEditBox* box = ReadEditBox(screen, L);
    PushText(L, box ? box->GetText() : std::string());
    return 1;
}

int IMenuRight(lua_State*)
{
    // Acts on all interfaces at once, so it reads no argument.
    MenuRightAllInterfaces();
    return 0;
}

int IMenuLeft(lua_State*)
{
    MenuLeftAllInterfaces();
    return 0;
}

// Picks along the view ray through a screen point given as fractions of the
// screen (0 left and top, 1 right and bottom): whether the ray meets the
// level, the scripted object it meets and where it crosses the ground z = 0.
int CrossInterfaceRay(lua_State* L)
{
    CPLevel* level = GetLevel();
    CPCamera* camera = level ? level->GetCamera() : nullptr;
    // Without a level or camera, the same five values go out: false, a null object and three
    // zeros.
    if (!camera) {
        ReportMissing("CrossInterfaceRay", level ? "camera" : "level");
        PushFlag(L, false);
        PushObject(L, nullptr);
        return 2 + PushZeros(L, 3);
    }
    const std::optional<float> x = ReadFloat(L, 1, "CrossInterfaceRay");
    const std::optional<float> y = ReadFloat(L, 2, "CrossInterfaceRay");
    if (!x || !y) {
        PushFlag(L, false);
        PushObject(L, nullptr);
        return 2 + PushZeros(L, 3);
    }
    const CPPerspectiveCamera& view = *camera->GetRenderCamera();
    // Screen fractions become device coordinates on the far plane: x 0.25 and y 0.25 give (-0.5,
    // 0.5, 1).
    const D3DXVECTOR4 device(*x * 2.0f - 1.0f, 1.0f - *y * 2.0f, 1.0f, 1.0f);
    D3DXVECTOR4 far;
    // Unprojected through the inverse view-projection and divided by w to give a world point on
    // the far plane; the ray runs from the eye toward it.
    D3DXVec4Transform(&far, &device, &view.GetInverseViewProjection());
    const D3DXVECTOR3 eye = view.GetEye();
    D3DXVECTOR3 direction = D3DXVECTOR3(far.x / far.w, far.y / far.w, far.z / far.w) - eye;
    D3DXVec3Normalize(&direction, &direction);

    LevelRayQuery query;
    query.start = eye;
    query.direction = direction;
    query.distance = 100000.0f;
    // The object the test met is pushed from hitRoot even on a miss, when it may be null.
    const bool hit = level->RayTestPlayer(query);
    PushFlag(L, hit);
    PushObject(L, query.hitRoot.Get());
    // A ray parallel to the ground never crosses it; rounding in the inverse
    // projection leaves a level ray a few millionths off flat.
    D3DXVECTOR3 ground(0, 0, 0);
    if (std::fabs(direction.z) > 1e-6f) {
        // An eye at z 10 looking down with direction z -0.5 gives along -20, and subtracting
        // direction times along lands exactly on z 0.
        const float along = eye.z / direction.z;
        ground = D3DXVECTOR3(eye.x - direction.x * along, eye.y - direction.y * along, 0.0f);
    }
    return 2 + PushVector(L, ground);
}

int SetLensFlare(lua_State* L)
{
    CPLevel* level = GetLevel();
    if (!level) {
        ReportMissing("SetLensFlare", "level");
        return 0;
    }
    const std::optional<D3DXVECTOR3> sun = ReadVector(L, 1, "SetLensFlare");
    if (!sun) return 0;
    SmartPtr<CPLensFlareInterface> flare = new CPLensFlareInterface();
    // The new flare replaces whatever the level held in lensFlare.
    level->lensFlare = flare;
    // Scaled in double, where the product is exact, and held to the float's
    // range as the number itself was.
    auto scaled = [](float v) { return *ScriptFloat(double(v) * 10.0, "SetLensFlare"); };
    // A sun given as (1, 2, 3) is stored as (10, 20, 30).
    GetSkySharedState().sunPosition = D3DXVECTOR3(scaled(sun->x), scaled(sun->y), scaled(sun->z));
    flare->Load("lensflare2", 198);
    return 0;
}

// Ends with the null pair that marks the list's end.
const SPScriptFunction s_screenFunctions[] = {
    {"CrossInterfaceRay", CrossInterfaceRay},
    {"CreateInterface", CreateInterface},
    {"ActivateInterface", ActivateInterface},
    {"SilentActivateInterface", SilentActivateInterface},
    // The engine's own DeactivateObject, under both names.
    {"DeactivateInterface", Script_DeactivateObject},
    {"DeactivateObject", Script_DeactivateObject},
    {"UpdateInterface", UpdateInterface},
    {"UpdateInterfaceBuffers", UpdateInterfaceBuffers},
    {"SetWindowVisible", SetWindowVisible},
    {"SetWindowPosition", SetWindowPosition},
    {"SetWindowPositionShop", SetWindowPositionShop},
    {"SetTextPosition", SetTextPosition},
    {"GetTextPosition", GetTextPosition},
    {"SetText", SetText},
    {"SetTextString", SetTextString},
    {"SetEditBoxText", SetEditBoxText},
    {"EditBoxProcessKey", EditBoxProcessKey},
    {"EditBoxTextLength", EditBoxTextLength},
    {"GetEditBoxText", GetEditBoxText},
    {"DrawInterfaceArrow", DrawInterfaceArrow},
    {"IMenuRight", IMenuRight},
    {"IMenuLeft", IMenuLeft},
    {"SetLensFlare", SetLensFlare},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetScreenFunctions()
{
    return s_screenFunctions;
}
