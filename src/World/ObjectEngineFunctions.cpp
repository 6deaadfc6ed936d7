#include "World/ObjectEngineFunctions.h"

#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/RenderLevel.h"
#include "World/AnimationStartParams.h"
#include "World/PGameObject.h"
#include "World/PRenderObjectLoader.h"

#include <vector>

namespace {

CPGameObject* ReadGameObject(lua_State* L, int index)
{
    return ReadObjectAs<CPGameObject>(L, index);
}

// SetPTransformation(object, x, y, z, yaw, pitch, roll): the parent matrix,
// rotation (radians) then translation; the subtree follows at once. A
// refused number leaves the matrix as it was.
int SetPTransformation(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    if (!object) return 0;
    std::optional<float> values[6];
    for (int i = 0; i < 6; ++i)
        values[i] = ReadFloat(L, i + 2, "SetPTransformation");
    for (const std::optional<float>& value : values)
        if (!value) return 0;
    const float x = *values[0], y = *values[1], z = *values[2];
    const float yaw = *values[3], pitch = *values[4], roll = *values[5];
    D3DXMATRIX rotation, translation, parent;
    D3DXMatrixRotationYawPitchRoll(&rotation, yaw, pitch, roll);
    D3DXMatrixTranslation(&translation, x, y, z);
    D3DXMatrixMultiply(&parent, &rotation, &translation);
    object->SetParentMatrix(parent);
    object->SetDirty();
    object->UpdateTransform();
    return 0;
}

// LoadRenderObject(name, layer): the model of "Data\Meshes\" + name on the
// render layer; the script owns one reference to the root it is given.
int LoadRenderObject(lua_State* L)
{
    const std::string name = ReadStrictText(L, 1);
    // A number is required; one that is no integer of 32 bits reads as the
    // checked reader gives it.
    ReadStrictNumber(L, 2);
    const std::int32_t layer = ReadInteger(L, 2);
    SmartPtr<CPGameObject> root;
    if (CPRenderObjectLoader* loader = CPRenderObjectLoader::GetInstance())
        loader->LoadRenderObject(root, name, layer, false, 0.0f, 0.0f);
    if (root) root->AddRef();
    PushObject(L, root.Get());
    return 1;
}

// GetChildObject(object, name): the first object of the subtree, the object
// itself included, whose name matches exactly.
int GetChildObject(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    const std::string name = ReadStrictText(L, 2);
    CPGameObject* found = nullptr;
    if (object) {
        std::vector<SmartPtr<CPGameObject>> tree;
        object->CollectTree(tree);
        for (const SmartPtr<CPGameObject>& candidate : tree) {
            if (candidate && candidate->GetName() == name) {
                found = candidate.Get();
                break;
            }
        }
    }
    PushObject(L, found);
    return 1;
}

int SetVisible(lua_State* L)
{
    if (CPGameObject* object = ReadGameObject(L, 1)) object->SetVisible(ReadFlag(L, 2));
    return 0;
}

int SetCollision(lua_State* L)
{
    if (CPGameObject* object = ReadGameObject(L, 1)) object->SetCollision(ReadFlag(L, 2));
    return 0;
}

// DrawDynamicObject(object): queues the tree for this frame. A stopped level
// draws nothing for scripts; without a level the object is drawn (menus).
int DrawDynamicObject(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    if (!object) return 0;
    if (IPRenderLevel* level = GetRenderLevel(); level && level->IsStopped()) return 0;
    CPRender* render = GetRender();
    CPRenderBlock* block = render ? render->GetMainRenderBlock() : nullptr;
    if (block) block->AddObjectTree(object);
    return 0;
}

// SetAnimation(object, name, speed, start frame, -, receiver): an animation
// already current keeps playing where it is. The fifth argument is not read.
// A refused speed changes nothing.
int SetAnimation(lua_State* L)
{
    const std::optional<float> speed = ReadFloat(L, 3, "SetAnimation");
    if (!speed) return 0;
    AnimationStartParams params;
    params.name = ReadTextOrEmpty(L, 2);
    params.speed = *speed;
    params.mode = 0;
    params.receiver = ReadObjectAs<CPLuaScript>(L, 6);
    params.startFrame = ReadInteger(L, 4);
    params.timeOffset = 0.0f;
    if (CPGameObject* object = ReadGameObject(L, 1)) object->SetAnimation(params, false);
    return 0;
}

int GetParentObject(lua_State* L)
{
    CPGameObject* object = ReadGameObject(L, 1);
    PushObject(L, object ? object->GetParent() : nullptr);
    return 1;
}

int ActivateObject(lua_State* L)
{
    if (CPGameObject* object = ReadGameObject(L, 1)) object->Activate(ReadInteger(L, 2));
    return 0;
}

// SetFade(level): 1 shows the scene, 0 hides it behind black.
int SetFade(lua_State* L)
{
    const std::optional<float> level = ReadFloat(L, 1, "SetFade");
    if (CPRender* render = GetRender(); render && level) render->SetFade(*level);
    return 0;
}

const SPScriptFunction s_table[] = {
    {"SetPTransformation", SetPTransformation},
    {"GetChildObject", GetChildObject},
    {"SetVisible", SetVisible},
    {"SetCollision", SetCollision},
    {"DrawDynamicObject", DrawDynamicObject},
    {"SetAnimation", SetAnimation},
    {"GetParentObject", GetParentObject},
    {"ActivateObject", ActivateObject},
    {"DeactivateObject", Script_DeactivateObject},
    {"LoadRenderObject", LoadRenderObject},
    {"SetFade", SetFade},
    {nullptr, nullptr},
};

} // namespace

int Script_DeactivateObject(lua_State* L)
{
    if (CPGameObject* object = ReadGameObject(L, 1)) object->Deactivate();
    return 0;
}

void RegisterObjectEngineFunctions()
{
    AddEngineTable(s_table);
}
