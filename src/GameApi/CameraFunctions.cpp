#include "GameApi/CameraFunctions.h"

#include "Core/SmartPtr.h"
#include "GameApi/GuiFunctionSupport.h"
#include "Level/PLevel.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "World/LevelRayQuery.h"
#include "World/PGameObject.h"

#include <cmath>

namespace {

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

CPLevel* Level(const char* function)
{
    CPLevel* level = GetLevel();
    if (!level) NoteMissing(function, "no level");
    return level;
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
    const D3DXVECTOR3 vector = ReadVector(L, 4);
    const float length = D3DXVec3Length(&vector);
    // A zero or broken direction points nowhere.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        PushFlag(L, false);
        return 1 + PushZeros(L, 3);
    }
    LevelRayQuery query;
    query.start = ReadVector(L, 1);
    query.direction = vector / length;
    query.distance = length;
    CPLevel* level = Level("CrossPlayerRay");
    if (level && !level->RayTestEnemies(query)) {
        PushFlag(L, true);
        return 1 + PushVector(L, query.direction * query.distance);
    }
    PushFlag(L, false);
    return 1 + PushVector(L, query.direction);
}

int TransformPoint(lua_State* L)
{
    CPGameObject* object = ReadObjectAs<CPGameObject>(L, 1);
    if (!object) {
        NoteMissing("TransformPoint", "the argument is not a game object");
        return PushZeros(L, 3);
    }
    const D3DXVECTOR3 point = ReadVector(L, 2);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &point, &object->GetWorldMatrix());
    return PushVector(L, out);
}

int TransformDir(lua_State* L)
{
    CPGameObject* object = ReadObjectAs<CPGameObject>(L, 1);
    if (!object) {
        NoteMissing("TransformDir", "the argument is not a game object");
        return PushZeros(L, 3);
    }
    const D3DXVECTOR3 direction = ReadVector(L, 2);
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &object->GetOrientation());
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &direction, &rotation);
    return PushVector(L, out);
}

const SPScriptFunction s_functions[] = {
    {"SetChase", SetChase},
    {"SetDefaultCamera", SetDefaultCamera},
    {"CrossPlayerRay", CrossPlayerRay},
    {"TransformPoint", TransformPoint},
    {"TransformDir", TransformDir},
    {"GetCameraPlayer", GetCameraPlayer},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetCameraFunctions()
{
    return s_functions;
}
