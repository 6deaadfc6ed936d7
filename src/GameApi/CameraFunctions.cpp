#include "GameApi/CameraFunctions.h"

#include "Core/SmartPtr.h"
#include "GameApi/GuiFunctionSupport.h"
#include "Level/PLevel.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "World/LevelRayQuery.h"
#include "Platform/System/System.h"
#include "World/PGameObject.h"

#include <cmath>

namespace {

CPLevel* Level(const char* function)
{
    CPLevel* level = GetLevel();
    if (!level) ReportMissing(function, "level");
    return level;
}

// The level's game camera; none (reported) without a level or before the
// level has made its camera.
CPCamera* Camera(const char* function)
{
    CPLevel* level = Level(function);
    if (!level) return nullptr;
    CPCamera* camera = level->GetCamera();
    if (!camera) ReportMissing(function, "camera");
    return camera;
}

int SetCameraPos(lua_State* L)
{
    CPCamera* camera = Camera("SetCameraPos");
    const std::optional<D3DXVECTOR3> target = ReadVector(L, 1, "SetCameraPos");
    if (camera && target) camera->followTarget = *target;
    return 0;
}

// The heading in radians. The chase view recomputes it every frame; the
// value shows in the manual view.
int SetCameraZAngle(lua_State* L)
{
    CPCamera* camera = Camera("SetCameraZAngle");
    const std::optional<float> heading = ReadFloat(L, 1, "SetCameraZAngle");
    if (camera && heading) camera->heading = *heading;
    return 0;
}

// Switches the side camera: a random side, and an elevation (radians) of
// either -15 degrees (one time in four) or -90 degrees.
int SetCamera(lua_State* L)
{
    CPCamera* camera = Camera("SetCamera");
    if (!camera) return 0;
    CPLevel& level = *GetLevel();
    const std::int32_t subMode = ReadFlag(L, 1) ? 1 : 0;
    if (level.cameraSubMode == subMode) return 0;
    level.cameraSubMode = subMode;
    level.sideCameraSign = plat::Rand() % 2 == 0 ? -1.0f : 1.0f;
    if (subMode == 0) camera->heading = level.playerSplineAngle;
    camera->elevation = plat::Rand() % 4 == 0 ? -0.2617994f : -1.5707964f;
    return 0;
}

int SetFOV(lua_State* L)
{
    CPCamera* camera = Camera("SetFOV");
    const std::optional<float> fov = ReadFloat(L, 1, "SetFOV");
    if (camera && fov) camera->SetFov(*fov);
    return 0;
}

// The eye, then what the camera looks at: the shot's point in the manual
// view, the followed point otherwise.
int GetCameraPositions(lua_State* L)
{
    CPCamera* camera = Camera("GetCameraPositions");
    if (!camera) return PushZeros(L, 6);
    PushVector(L, camera->GetRenderCamera()->GetEye());
    return 3 + PushVector(L, camera->manualView ? camera->lookAt : camera->followTarget);
}

// The heading, radians.
int GetCameraZAngle(lua_State* L)
{
    CPCamera* camera = Camera("GetCameraZAngle");
    if (!camera) return 0;
    PushNumber(L, camera->heading);
    return 1;
}

// Modes go 0 -> 2 -> 0; mode 1 goes to 2.
int ChangeGameCamera(lua_State* L)
{
    if (!Camera("ChangeGameCamera")) {
        PushNumber(L, -1);
        return 1;
    }
    CPLevel& level = *GetLevel();
    std::int32_t mode = level.cameraMode + 1;
    if (mode == 1) mode = 2;
    if (mode >= 3) mode = 0;
    level.SetCameraMode(mode);
    PushNumber(L, mode);
    return 1;
}

int SetCameraPlayer(lua_State* L)
{
    if (CPLevel* level = Level("SetCameraPlayer")) level->SetCameraMode(ReadFlag(L, 1) ? 1 : 0);
    return 0;
}

int TransformIntoScreen(lua_State* L)
{
    CPCamera* camera = Camera("TransformIntoScreen");
    if (!camera) return 0;
    const std::optional<D3DXVECTOR3> point = ReadVector(L, 1, "TransformIntoScreen");
    if (!point) return 0;
    const D3DXVECTOR3 screen = camera->GetRenderCamera()->ProjectToScreen(*point);
    PushNumber(L, screen.x);
    PushNumber(L, screen.y);
    return 2;
}

int CheckVisible(lua_State* L)
{
    CPCamera* camera = Camera("CheckVisible");
    CPGameObject* object = ReadObjectAs<CPGameObject>(L, 1);
    const CPAxisBox* box = object ? &object->GetVisibleBounds() : nullptr;
    PushFlag(L, camera && box && camera->GetRenderCamera()->IsBoxVisible(box->minimum, box->maximum));
    return 1;
}

int SetChase(lua_State* L)
{
    if (CPLevel* level = Level("SetChase")) level->chaseMode = ReadFlag(L, 1) ? 1 : 0;
    return 0;
}

int GetCameraPlayer(lua_State* L)
{
    CPLevel* level = Level("GetCameraPlayer");
    if (!level) return 0;
    PushNumber(L, level->cameraMode);
    return 1;
}

// The menu scene's camera: 70 degrees, at the origin, looking along +x.
int SetDefaultCamera(lua_State*)
{
    CPRender* render = GetRender();
    if (!render) return 0;
    SmartPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera();
    camera->SetFieldOfView(1.2217305f);
    camera->SetPlanes(1.0f, 1000.0f);
    camera->SetEye(D3DXVECTOR3(0, 0, 0));
    camera->SetTarget(D3DXVECTOR3(1, 0, 0));
    camera->SetUp(D3DXVECTOR3(0, 0, 1));
    camera->UpdateMatrices();
    render->SetLayerCamera(19, SmartPtr<CPBaseCamera>(camera.Get()));
    return 0;
}

// True with the whole vector when the player's shot would fly free; false
// with the unit direction when something is in the way.
int CrossPlayerRay(lua_State* L)
{
    const std::optional<D3DXVECTOR3> start = ReadVector(L, 1, "CrossPlayerRay");
    const std::optional<D3DXVECTOR3> vector = ReadVector(L, 4, "CrossPlayerRay");
    const float length = vector ? D3DXVec3Length(&*vector) : 0.0f;
    // A zero or broken direction points nowhere; nor does a refused start.
    if (!start || !(length > 0.0f) || !std::isfinite(length)) {
        PushFlag(L, false);
        return 1 + PushZeros(L, 3);
    }
    LevelRayQuery query;
    query.start = *start;
    query.direction = *vector / length;
    query.distance = length;
    CPLevel* level = Level("CrossPlayerRay");
    if (level && !level->RayTestEnemies(query)) {
        PushFlag(L, true);
        return 1 + PushVector(L, query.direction * query.distance);
    }
    PushFlag(L, false);
    return 1 + PushVector(L, query.direction);
}

// The vector of arguments 2 to 4 carried out of the object's frame; three
// zeros when argument 1 is no game object.
int Transformed(lua_State* L, const char* function, const D3DXMATRIX& (*frame)(const CPGameObject&, D3DXMATRIX&))
{
    CPGameObject* object = ReadObjectAs<CPGameObject>(L, 1);
    if (!object) {
        ReportMissing(function, "game object");
        return PushZeros(L, 3);
    }
    const std::optional<D3DXVECTOR3> v = ReadVector(L, 2, function);
    if (!v) return PushZeros(L, 3);
    D3DXMATRIX scratch;
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &*v, &frame(*object, scratch));
    return PushVector(L, out);
}

int TransformPoint(lua_State* L)
{
    return Transformed(L, "TransformPoint",
                       [](const CPGameObject& object, D3DXMATRIX&) -> const D3DXMATRIX& { return object.GetWorldMatrix(); });
}

// Directions turn with the object's rotation only.
int TransformDir(lua_State* L)
{
    return Transformed(L, "TransformDir", [](const CPGameObject& object, D3DXMATRIX& rotation) -> const D3DXMATRIX& {
        D3DXMatrixRotationQuaternion(&rotation, &object.GetOrientation());
        return rotation;
    });
}

// Level 2's closing view; the level decides what the two flags change.
int SetTransformCamera(lua_State* L)
{
    if (CPLevel* level = Level("SetTransformCamera")) level->SetTransformCamera(ReadFlag(L, 1), ReadFlag(L, 2));
    return 0;
}

const SPScriptFunction s_cameraFunctions[] = {
    {"SetCameraPos", SetCameraPos},
    {"SetCameraZAngle", SetCameraZAngle},
    {"SetCamera", SetCamera},
    {"SetFOV", SetFOV},
    {"GetCameraPositions", GetCameraPositions},
    {"GetCameraZAngle", GetCameraZAngle},
    {"ChangeGameCamera", ChangeGameCamera},
    {"SetCameraPlayer", SetCameraPlayer},
    {"TransformIntoScreen", TransformIntoScreen},
    {"CheckVisible", CheckVisible},
    {"SetChase", SetChase},
    {"SetDefaultCamera", SetDefaultCamera},
    {"CrossPlayerRay", CrossPlayerRay},
    {"TransformPoint", TransformPoint},
    {"TransformDir", TransformDir},
    {"GetCameraPlayer", GetCameraPlayer},
    {"SetTransformCamera", SetTransformCamera},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetCameraFunctions()
{
    return s_cameraFunctions;
}
