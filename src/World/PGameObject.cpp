/*
 * Runs one node of a tree of game objects: a position and rotation turned into world matrices and
 * bounds for itself, its parts and its children, plus at most one render object whose kind field
 * decides which typed getter returns it. Transform setters only mark the node dirty, and
 * UpdateTransform later recomputes the whole subtree below a dirty node. Activation schedules its
 * animation, particles and owner script with the task kernel and tells that script through text
 * commands. A node can also become a deep copy of a prototype, answer ray queries through its part
 * boxes, and parse its XML description from a file.
 */
#include "World/PGameObject.h"

#include "Core/PFile.h"
#include "Core/PGlobalTimer.h"
#include "Core/PTaskManager.h"
#include "Render/PAnimatedObject.h"
#include "Render/PLight.h"
#include "Render/PMaterial.h"
#include "Render/PRenderObject.h"
#include "Render/PSprite.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "Script/ScriptApi.h"
#include "World/LevelRayQuery.h"
#include "World/PParticleSystemTable.h"
#include "World/PPhysicData.h"
#include "World/ShadowProjectionMatrix.h"

#include <algorithm>
#include <cstdio>

namespace {

// Without a task manager the task is simply not scheduled; callers get no signal either way.
void AddToKernel(IPTask* task)
{
    if (CPTaskManager* kernel = CPTaskManager::GetInstance()) kernel->AddTask(task);
}

} // namespace

CPGameObject::CPGameObject(const std::string& name)
{
    // Both name-keyed maps get room for 100 entries up front.
    m_childrenByName.reserve(100);
    m_partAnimations.reserve(100);
    D3DXMatrixIdentity(&m_mParent);
    D3DXMatrixIdentity(&m_mLocal);
    D3DXMatrixIdentity(&m_mWorld);
    D3DXMatrixIdentity(&m_mAnimatedLocal);
    // SetName also derives the class name, so it must run even for an empty name.
    SetName(name);
}

CPGameObject::~CPGameObject()
{
    // Runs first, while parent and children are still linked, so an active object stops its
    // particles and animation and sends delete_object down its tree.
    Deactivate();
    // Only an unbalanced release gets an object here while its parent still
    // lists it; no entry may outlive it. Releasing them is harmless, the
    // object already waits on the deletion list.
    if (m_pParent) {
        auto& siblings = m_pParent->m_children;
        // Every entry for this object is removed, not just the first.
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        auto named = m_pParent->m_childrenByName.find(m_name);
        // The name entry goes only when it points here; a later sibling registered under the same
        // name keeps its entry.
        if (named != m_pParent->m_childrenByName.end() && named->second == this)
            m_pParent->m_childrenByName.erase(named);
    }
    // Children may outlive this object through other references, so they must not point back at
    // it.
    for (auto& child : m_children)
        child->m_pParent = nullptr;
    // A track the kernel still holds must reach no object of this tree any
    // more.
    for (auto& [name, track] : m_partAnimations)
        if (track) track->SetTarget(nullptr);
    // A particle system may outlive this object in the kernel until its next
    // pass: it must not keep a pointer to it.
    if (m_nRenderKind == RENDERKIND_PARTICLES)
        if (IPParticleRenderObject* system = GetParticleSystem()) {
            system->Stop();
            system->SetOwner(nullptr);
        }
}

void CPGameObject::SetName(const std::string& name)
{
    m_name = name;
    // For example the name "wheel" gives the class name "CPGameObject - wheel".
    m_className = "CPGameObject - " + name;
}

// ---------------------------------------------------------------------------
// Transforms

void CPGameObject::SetPosition(const D3DXVECTOR3& position)
{
    // Entry 0 is skipped; every other level of detail gets the same position so they move
    // together.
    for (std::size_t i = 1; i < m_lods.size(); ++i)
        if (m_lods[i].object) m_lods[i].object->SetPosition(position);
    m_vPosition = position;
    // The moved flag stays false until the next UpdateTransform, which recomputes because the
    // dirty flag is set.
    m_bMoved = false;
    m_bDirty = true;
    // The physics description follows the object's own position.
    if (m_physicData) m_physicData->SetPosition(position);
}

void CPGameObject::SetRotation(const D3DXQUATERNION& rotation)
{
    for (std::size_t i = 1; i < m_lods.size(); ++i)
        if (m_lods[i].object) m_lods[i].object->SetRotation(rotation);
    m_qRotation = rotation;
    m_bMoved = false;
    m_bDirty = true;
    if (m_physicData) m_physicData->SetRotation(rotation);
}

void CPGameObject::SetPhysicData(const SmartPtr<CPPhysicData>& data)
{
    m_physicData = data;
}

void CPGameObject::UpdateTransform()
{
    // A clean node returns at once without visiting its children, so a change below it is only
    // picked up when UpdateTransform is called on that child or on a dirty ancestor.
    if (!m_bDirty) return;
    for (std::size_t i = 1; i < m_lods.size(); ++i)
        if (m_lods[i].object) m_lods[i].object->UpdateTransform();

    // Once an animated local matrix is set it replaces position and rotation for good; nothing in
    // this file clears the flag.
    if (m_bAnimatedLocal) {
        m_mLocal = m_mAnimatedLocal;
    } else {
        D3DXMATRIX rotation, translation;
        D3DXMatrixRotationQuaternion(&rotation, &m_qRotation);
        D3DXMatrixTranslation(&translation, m_vPosition.x, m_vPosition.y, m_vPosition.z);
        // D3DX uses row vectors, so rotation is applied first and translation second; world is
        // then local followed by the parent's matrix.
        m_mLocal = rotation * translation;
    }
    m_mWorld = m_mLocal * m_mParent;

    for (CPOrientedBox& box : m_partBoxes) {
        box.worldMatrix = box.localMatrix * m_mWorld;
        box.Update();
    }
    m_ownBox.worldMatrix = m_ownBox.localMatrix * m_mWorld;
    m_ownBox.Update();

    // Visible bounds come from the object's own box, collision bounds from its part boxes; both
    // are then widened by every child.
    m_visibleBounds.FromOrientedBox(m_ownBox);
    m_collisionBounds.FromPartBoxes(m_partBoxes);

    for (auto& child : m_children) {
        // Each child gets the new parent matrix and is forced dirty, so the whole subtree
        // recomputes; its bounds are merged only after its own update.
        child->m_mParent = m_mWorld;
        child->m_bDirty = true;
        child->UpdateTransform();
        m_collisionBounds.Extend(child->m_collisionBounds);
        m_visibleBounds.Merge(child->m_visibleBounds);
    }

    // The shadow reaches the ground away from the object: only drawing needs
    // to know, so the collision bounds stay as they are.
    if (m_bShadow) m_visibleBounds.GrowByProjection(g_mShadowProjection);
    m_visibleBounds.UpdateCentre();
    m_bMoved = true;
    m_bDirty = false;

    // The render object only gets the matrix when it is a mesh or an animated object; sprites,
    // lights and particles do not.
    if (CPRenderObject* mesh = GetMesh()) mesh->SetWorldMatrix(m_mWorld);
    if (CPAnimatedObject* animated = GetAnimatedObject()) animated->SetWorldMatrix(m_mWorld);
}

void CPGameObject::SetAnimatedLocalMatrix(const D3DXMATRIX& matrix)
{
    // Only takes effect at the next UpdateTransform.
    m_mAnimatedLocal = matrix;
    m_bAnimatedLocal = true;
    m_bDirty = true;
}

D3DXQUATERNION CPGameObject::GetRootRotation() const
{
    const CPGameObject* root = this;
    // Returns the top ancestor's own rotation, not the composition of rotations along the chain.
    while (root->m_pParent)
        root = root->m_pParent;
    return root->m_qRotation;
}

void CPGameObject::SetBoundingBox(const CPOrientedBox& box)
{
    m_ownBox = box;
    // Visible bounds are refreshed here, but the object is not marked dirty, so world matrices and
    // collision bounds wait for the next UpdateTransform.
    m_visibleBounds.FromOrientedBox(m_ownBox);
}

// ---------------------------------------------------------------------------
// Tree

void CPGameObject::AddChild(const SmartPtr<CPGameObject>& child)
{
    // A null child is ignored.
    if (!child) return;
    child->m_pParent = this;
    m_children.push_back(child);
    // A child with a name already present replaces the earlier one in name lookups, while both
    // stay in the child list.
    m_childrenByName[child->m_name] = child;
}

void CPGameObject::AppendChild(const SmartPtr<CPGameObject>& child)
{
    // Unlike AddChild this leaves the child's parent pointer as it was, so the child does not
    // follow this object in GetRootRotation or FindScriptedRoot.
    if (!child) return;
    m_children.push_back(child);
    m_childrenByName[child->m_name] = child;
}

void CPGameObject::AppendUnnamedChild(const SmartPtr<CPGameObject>& child)
{
    // Never entered in the name map: GetChild cannot find it by name, though FindByName still
    // searches inside it.
    if (child) m_children.push_back(child);
}

SmartPtr<CPGameObject> CPGameObject::GetChild(const std::string& name) const
{
    auto it = m_childrenByName.find(name);
    return it != m_childrenByName.end() ? it->second : nullptr;
}

IPRenderOwner* CPGameObject::GetChild(int index) const
{
    // An index out of range returns null instead of failing.
    if (index < 0 || index >= static_cast<int>(m_children.size())) return nullptr;
    return m_children[index].Get();
}

SmartPtr<CPGameObject> CPGameObject::FindByName(const std::string& name) const
{
    // Direct children are checked by name first; only then is each child's subtree searched
    // depth-first, so a direct child wins over a deeper object with the same name.
    if (SmartPtr<CPGameObject> found = GetChild(name)) return found;
    for (const auto& child : m_children)
        if (SmartPtr<CPGameObject> found = child->FindByName(name)) return found;
    return nullptr;
}

CPGameObject* CPGameObject::FindScriptedRoot()
{
    CPGameObject* object = this;
    // Stops at the nearest object, starting with itself, that has a live owner script, or at the
    // top of the tree when none has one.
    while (!object->GetOwnerScript() && object->m_pParent)
        object = object->m_pParent;
    return object;
}

void CPGameObject::CollectTree(std::vector<SmartPtr<CPGameObject>>& out)
{
    // Pre-order: each object is listed before its children.
    out.emplace_back(this);
    for (auto& child : m_children)
        child->CollectTree(out);
}

void CPGameObject::AddLevelOfDetail(CPGameObject* object, std::int32_t distance)
{
    SPLevelOfDetail entry;
    entry.object = object;
    // A reference is kept only for an entry naming another object; an entry naming this object
    // itself holds none.
    if (object != this) entry.reference = object;
    entry.distance = distance;
    m_lods.push_back(std::move(entry));
}

// ---------------------------------------------------------------------------
// States

void CPGameObject::SetTreeDrawn(bool drawn)
{
    m_bTreeDrawn = drawn;
    // As with position, entry 0 is skipped and the other levels of detail take the same flag.
    for (std::size_t i = 1; i < m_lods.size(); ++i)
        if (m_lods[i].object) m_lods[i].object->SetTreeDrawn(drawn);
}

void CPGameObject::SetShadow(bool shadow)
{
    m_bShadow = shadow;
    // Unlike the drawn flag, the shadow flag spreads to the whole child tree.
    for (auto& child : m_children)
        child->SetShadow(shadow);
}

void CPGameObject::ClearTreeDrawnInSubtree()
{
    m_bTreeDrawn = false;
    for (auto& child : m_children)
        child->ClearTreeDrawnInSubtree();
}

void CPGameObject::SetOwnerScript(CPLuaScript* script)
{
    // Null is ignored, so this cannot detach an owner script.
    if (!script) return;
    ClearTreeDrawnInSubtree();
    m_pOwnerScript = script;
    // The serial is stored so GetOwnerScript can later tell whether the object at that pointer is
    // still the same script.
    m_nOwnerSerial = script->GetSerial();
}

CPLuaScript* CPGameObject::GetOwnerScript() const
{
    // Null when the script is gone or the pointer now leads to an object with a different serial.
    if (!IPMMObject::Exists(m_pOwnerScript) || m_pOwnerScript->GetSerial() != m_nOwnerSerial) return nullptr;
    return static_cast<CPLuaScript*>(m_pOwnerScript);
}

// ---------------------------------------------------------------------------
// Activation and commands

void CPGameObject::SendToOwner(const char* command, const std::string& params)
{
    CPLuaScript* owner = GetOwnerScript();
    // No owner script or no script manager means the command is dropped without notice.
    if (!owner) return;
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByObject(SmartPtr<CPLuaScript>(owner), command, params);
}

void CPGameObject::Activate(std::int32_t priority)
{
    // Activation is once only: a second call does nothing until Deactivate clears the flag.
    if (m_bActive) return;
    m_bActive = true;

    if (m_currentPartAnimation) {
        m_currentPartAnimation->SetPriority(priority);
        AddToKernel(m_currentPartAnimation.Get());
    }
    // A hidden particle object, or one already running, is not scheduled again.
    if (m_nRenderKind == RENDERKIND_PARTICLES && m_bVisible) {
        IPParticleRenderObject* system = GetParticleSystem();
        if (system && !system->IsRunning()) {
            system->SetPriority(priority);
            AddToKernel(system);
        }
    }
    // Children are activated before this object's script hears add_object, so their commands reach
    // their scripts first.
    for (auto& child : m_children)
        child->Activate(priority);

    if (CPLuaScript* owner = GetOwnerScript()) {
        owner->SetPriority(priority);
        AddToKernel(owner);
        // The command names this object; the script that takes it releases
        // this reference when it is done with the object.
        AddRef();
        SendToOwner("add_object", PointerToText(this));
    }
}

void CPGameObject::Deactivate()
{
    // Only an active object stops anything or sends delete_object; a second call does nothing.
    if (!m_bActive) return;
    if (m_nRenderKind == RENDERKIND_PARTICLES)
        if (IPParticleRenderObject* system = GetParticleSystem()) system->Stop();
    if (m_currentPartAnimation) m_currentPartAnimation->Stop();
    m_bActive = false;
    // Children send their delete_object before this object sends its own.
    for (auto& child : m_children)
        child->Deactivate();
    SendToOwner("delete_object", PointerToText(this));
}

void CPGameObject::OnAnimationEnd()
{
    SendToOwner("animation_end", PointerToText(this));
}

void CPGameObject::ApplyDamage(const D3DXVECTOR3&, const D3DXVECTOR3&, float damage, std::int32_t,
                               bool silent)
{
    if (GetOwnerScript() && !silent) {
        char text[64];
        // Damage goes out with two decimals, for example 7.5 becomes "7.50".
        std::snprintf(text, sizeof(text), "%.2f", damage);
        SendToOwner("damage", text);
    }
    // Life drops even when the damage is silent or there is no script to tell.
    m_fLife -= damage;
}

void CPGameObject::AttachFlame()
{
    if (m_nFlameType >= 0) {
        // The flame type is whatever number the model gave; an index the
        // manager does not have, or an empty entry, attaches nothing.
        IPParticleSystemTable* table = IPParticleSystemTable::GetInstance();
        IPParticleRenderObject* prototype = nullptr;
        // Negative types were excluded above; here the type must also be below the table's
        // prototype count.
        if (table && m_nFlameType < table->GetPrototypeCount()) prototype = table->GetPrototype(m_nFlameType);
        SmartPtr<IPTask> clone = prototype ? prototype->Clone() : nullptr;
        // A clone that is not a particle render object attaches nothing.
        if (auto* system = dynamic_cast<IPParticleRenderObject*>(clone.Get())) {
            system->SetPriority(200);
            AddToKernel(system);
            SmartPtr<CPGameObject> flame = new CPGameObject("flame");
            flame->SetParticleSystem(system);
            AddChild(flame);
            // The dirty flag forces UpdateTransform to place the new flame child in world space at
            // once.
            m_bDirty = true;
            if (m_physicData) m_physicData->SetPosition(m_vPosition);
            UpdateTransform();
        }
        // Cleared whether or not a flame came of it, so a later call attaches nothing more here.
        m_nFlameType = -1;
    }
    // Recurses into every child, the new flame child included.
    for (auto& child : m_children)
        child->AttachFlame();
}

// ---------------------------------------------------------------------------
// Render object

CPRenderObject* CPGameObject::GetMesh() const
{
    // Each getter casts only when the kind field matches, so that field must always agree with
    // what the render object really is.
    return m_nRenderKind == RENDERKIND_MESH ? static_cast<CPRenderObject*>(m_renderObject.Get()) : nullptr;
}

CPSprite* CPGameObject::GetSprite() const
{
    return m_nRenderKind == RENDERKIND_SPRITE ? static_cast<CPSprite*>(m_renderObject.Get()) : nullptr;
}

CPLight* CPGameObject::GetLight() const
{
    return m_nRenderKind == RENDERKIND_LIGHT ? static_cast<CPLight*>(m_renderObject.Get()) : nullptr;
}

IPParticleRenderObject* CPGameObject::GetParticleSystem() const
{
    return m_nRenderKind == RENDERKIND_PARTICLES ? static_cast<IPParticleRenderObject*>(m_renderObject.Get())
                                                 : nullptr;
}

CPAnimatedObject* CPGameObject::GetAnimatedObject() const
{
    return m_nRenderKind == RENDERKIND_ANIMATED ? static_cast<CPAnimatedObject*>(m_renderObject.Get()) : nullptr;
}

IPRenderable* CPGameObject::GetRenderable() const
{
    // Mesh first, then animated, then sprite; lights and particles give null.
    if (CPRenderObject* mesh = GetMesh()) return mesh;
    if (CPAnimatedObject* animated = GetAnimatedObject()) return animated;
    return GetSprite();
}

void CPGameObject::SetRenderObject(const SmartPtr<CPRenderObject>& mesh)
{
    // The owner is set before storing, and a null object leaves the kind at none.
    if (mesh) mesh->SetOwner(this);
    m_renderObject = mesh;
    m_nRenderKind = mesh ? RENDERKIND_MESH : RENDERKIND_NONE;
}

void CPGameObject::SetAnimatedObject(const SmartPtr<CPAnimatedObject>& animated)
{
    if (animated) animated->SetOwner(this);
    m_renderObject = animated;
    m_nRenderKind = animated ? RENDERKIND_ANIMATED : RENDERKIND_NONE;
}

void CPGameObject::SetSprite(const SmartPtr<CPSprite>& sprite)
{
    if (sprite) sprite->SetOwner(this);
    m_renderObject = sprite;
    m_nRenderKind = sprite ? RENDERKIND_SPRITE : RENDERKIND_NONE;
}

void CPGameObject::SetLightObject(const SmartPtr<CPLight>& light)
{
    if (light) light->SetOwner(this);
    m_renderObject = light;
    m_nRenderKind = light ? RENDERKIND_LIGHT : RENDERKIND_NONE;
}

void CPGameObject::SetParticleSystem(const SmartPtr<IPParticleRenderObject>& system)
{
    if (system) system->SetOwner(this);
    m_renderObject = system;
    m_nRenderKind = system ? RENDERKIND_PARTICLES : RENDERKIND_NONE;
}

void CPGameObject::ClearRenderObject()
{
    m_renderObject = nullptr;
    m_nRenderKind = RENDERKIND_NONE;
}

void CPGameObject::SetShadowMaterial(const SmartPtr<CPMaterial>& material)
{
    m_shadowMaterial = material;
}

void CPGameObject::SetMaterialOverride(const SmartPtr<CPMaterial>& material)
{
    m_materialOverride = material;
}

void CPGameObject::ApplyMaterial()
{
    // Without an override this object keeps its material, but its children are still visited.
    if (m_materialOverride) {
        if (CPRenderObject* mesh = GetMesh()) mesh->SetMaterial(m_materialOverride);
        if (CPAnimatedObject* animated = GetAnimatedObject()) animated->SetMaterial(m_materialOverride);
    }
    for (auto& child : m_children)
        child->ApplyMaterial();
}

// ---------------------------------------------------------------------------
// Animations

void CPGameObject::AddPartAnimation(const std::string& name, const SmartPtr<CPPartAnimation>& animation)
{
    m_bHasPartAnimations = true;
    m_bTreeDrawn = false;
    // A name already present has its track replaced.
    m_partAnimations[name] = animation;
    // A track named "idle" becomes the current one and loops; it is what Activate schedules.
    if (name == "idle") {
        m_currentPartAnimation = animation;
        if (animation) animation->SetLoop(true);
    }
}

SmartPtr<CPPartAnimation> CPGameObject::GetPartAnimation(const std::string& name) const
{
    auto it = m_partAnimations.find(name);
    return it != m_partAnimations.end() ? it->second : nullptr;
}

void CPGameObject::SetAnimation(const AnimationStartParams& params, bool restart)
{
    if (CPAnimatedObject* animated = GetAnimatedObject()) {
        // The same animation keeps running unless restart is asked for.
        if (restart || animated->GetCurrentAnimationName() != params.name) {
            CPAnimatedObject::SPPlay play;
            // The start is the global total time plus the offset, for example 12.0 s plus 0.5
            // gives 12.5.
            play.startTime = float(g_dTotalTime + double(params.timeOffset));
            play.playLimit = params.mode;
            play.reportFrame = params.startFrame;
            play.receiver = params.receiver;
            play.playbackFactor = params.speed;
            animated->Play(params.name, play);
        }
    }
    // Children get the same request whether or not this object had an animated object.
    for (auto& child : m_children)
        child->SetAnimation(params, restart);
}

// ---------------------------------------------------------------------------
// Copies

namespace {

// A copy of the prototype's render object of the kind for the owner; null
// when the prototype has none of that kind.
SmartPtr<IPMMObject> CopyRenderObject(CPGameObject& owner, const CPGameObject& proto, std::int32_t kind)
{
    // Each case makes a new render object of the same kind from the prototype's; only particle
    // systems go through Clone.
    switch (kind) {
    case RENDERKIND_MESH:
        if (CPRenderObject* source = proto.GetMesh()) {
            SmartPtr<CPRenderObject> mesh = new CPRenderObject(&owner);
            mesh->Assign(source);
            mesh->SetOwner(&owner);
            return mesh;
        }
        break;
    case RENDERKIND_ANIMATED:
        if (CPAnimatedObject* source = proto.GetAnimatedObject()) {
            SmartPtr<CPAnimatedObject> animated = new CPAnimatedObject();
            animated->Assign(source);
            animated->SetOwner(&owner);
            return animated;
        }
        break;
    case RENDERKIND_LIGHT:
        if (CPLight* source = proto.GetLight()) {
            SmartPtr<CPLight> light = new CPLight();
            light->Light() = source->Light();
            light->SetOwner(&owner);
            return light;
        }
        break;
    case RENDERKIND_SPRITE:
        if (CPSprite* source = proto.GetSprite()) {
            SmartPtr<CPSprite> sprite = new CPSprite(source->GetSpriteSize());
            sprite->SetMaterial(source->GetMaterial());
            sprite->SetRotation(source->GetRotation());
            sprite->SetFacing(source->GetFacing(), source->GetCone());
            sprite->SetHasVertexEffects(source->HasVertexEffects());
            sprite->VertexEffects() = CloneVertexEffects(source->VertexEffects());
            sprite->SetOwner(&owner);
            return sprite;
        }
        break;
    case RENDERKIND_PARTICLES:
        if (IPParticleRenderObject* source = proto.GetParticleSystem()) {
            SmartPtr<IPTask> clone = source->Clone();
            // Clone returns a task; it is used only if it really is a particle render object.
            if (auto* system = dynamic_cast<IPParticleRenderObject*>(clone.Get())) {
                system->SetOwner(&owner);
                return system;
            }
        }
        break;
    default:
        break;
    }
    return nullptr;
}

} // namespace

void CPGameObject::CopyFrom(const SmartPtr<CPGameObject>& prototype)
{
    if (!prototype) return;
    CPGameObject& proto = *prototype;
    if (&proto == this) {
        // Copying onto itself would duplicate its own children and boxes
        // while walking them; there is nothing to take over.
        m_bDirty = true;
        // Marked dirty so a self copy at least recomputes the transforms.
        UpdateTransform();
        return;
    }

    m_ownBox = proto.m_ownBox;
    m_visibleBounds = proto.m_visibleBounds;

    m_nRenderKind = proto.m_nRenderKind;
    // The XML description held in the TiXmlDocument base is copied too.
    static_cast<TiXmlDocument&>(*this) = static_cast<const TiXmlDocument&>(proto);

    // A prototype of a kind but without its render object gets a copy
    // without one, marked as having none.
    m_renderObject = nullptr;
    m_renderObject = CopyRenderObject(*this, proto, m_nRenderKind);
    // Keeps the invariant that a kind always comes with a render object of that kind.
    if (!m_renderObject) m_nRenderKind = RENDERKIND_NONE;

    // Part boxes are appended to any this object already has; their world matrices come from the
    // UpdateTransform at the end.
    for (const CPOrientedBox& box : proto.m_partBoxes)
        m_partBoxes.emplace_back(box.centre, box.halfExtents);

    for (const auto& [name, source] : proto.m_partAnimations) {
        SmartPtr<CPPartAnimation> track = new CPPartAnimation();
        track->CopyKeysFrom(source);
        // Each copied track drives this object, not the prototype.
        track->SetTarget(this);
        AddPartAnimation(name, track);
    }

    // Copied children are appended to existing ones and linked by parent pointer and name, as
    // AddChild would link them.
    for (const auto& source : proto.m_children) {
        SmartPtr<CPGameObject> child = new CPGameObject(source->m_name);
        child->m_pParent = this;
        child->CopyFrom(source); // a plain game object, whatever the source's class
        m_children.push_back(child);
        m_childrenByName[child->m_name] = child;
    }

    m_shadowMaterial = proto.m_shadowMaterial;
    m_materialOverride = proto.m_materialOverride;
    m_vPosition = proto.m_vPosition;
    m_qRotation = proto.m_qRotation;
    m_mParent = proto.m_mParent;
    m_mLocal = proto.m_mLocal;
    m_mWorld = proto.m_mWorld;
    m_mAnimatedLocal = proto.m_mAnimatedLocal;
    m_bAnimatedLocal = proto.m_bAnimatedLocal;
    m_bDirty = true;

    SetName(proto.m_name);
    m_bVisible = proto.m_bVisible;
    m_bTreeDrawn = proto.m_bTreeDrawn;
    m_bShadow = proto.m_bShadow;
    // The copy shares the prototype's owner script, with the same serial.
    m_pOwnerScript = proto.m_pOwnerScript;
    m_nOwnerSerial = proto.m_nOwnerSerial;

    // The clone gets its own description of the shapes, never the body.
    if (proto.m_physicData && &proto != this) {
        // Without physic data on the prototype, any this object already has is kept.
        m_physicData = new CPPhysicData(this);
        m_physicData->CopyFrom(*proto.m_physicData);
    }

    // Recomputes world matrices and bounds from the copied position, rotation and parent matrix.
    UpdateTransform();
}

// ---------------------------------------------------------------------------
// Ray test

bool CPGameObject::IntersectRay(LevelRayQuery& query)
{
    // Objects that are not collidable, and the object the query ignores, are never hit.
    if (!m_bCollidable || query.ignore.Get() == this) return false;
    // The query can skip whole scripted trees by their root.
    if (query.passedRoots && query.Passes(FindScriptedRoot())) return false;
    // The collision bounds include the children, so a miss here rules out the whole subtree.
    if (!m_collisionBounds.IntersectsSegment(query.start, query.direction, query.distance)) return false;

    bool hit = false;
    // Every part box is tested; the loop does not stop at the first hit.
    for (const CPOrientedBox& box : m_partBoxes)
        if (box.IntersectSegment(query.start, query.direction, query.distance, query.hitPlane)) hit = true;
    // Children are reached only through a hit on the object's own parts.
    if (!hit) return false;

    query.hitObject = this;
    query.hitRoot = FindScriptedRoot();
    // Children's results are ignored; a child hit just overwrites the hit object and root.
    for (auto& child : m_children)
        child->IntersectRay(query);
    return true;
}

// ---------------------------------------------------------------------------
// Description

bool CPGameObject::IsAcceptableDescriptionName(const std::string& name)
{
    // Allows only a single plain file name, for example "car.xml"; "..\car.xml", "sub/car.xml" and
    // "c:car.xml" are all rejected, as is an empty name.
    if (name.empty() || name.find("..") != std::string::npos) return false;
    return name.find_first_of("\\/:") == std::string::npos;
}

bool CPGameObject::LoadDescription()
{
    Clear();
    ClearError();
    const std::string path = "Data\\Descriptions\\" + m_sDescriptionName;
    // The document's value names the path even when loading then fails.
    SetValue(path);
    if (!IsAcceptableDescriptionName(m_sDescriptionName)) {
        SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    CPFile file(path, false);
    if (FAILED(file.Load())) {
        // A missing file is traced and leaves the document empty with an opening error.
        file.TraceNotLoaded("nothing: the object has no description values");
        SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }

    // Line ends become "\n" as in the parser's own file loading; the copy
    // also gives the parser the terminating zero the file lacks.
    const char* data = reinterpret_cast<const char*>(file.GetData());
    const UINT size = file.GetSize();
    std::string text;
    text.reserve(size);
    // For example "a\r\nb\rc" becomes "a\nb\nc": a CR LF pair and a lone CR both turn into one
    // line feed.
    for (UINT i = 0; i < size; ++i) {
        if (data[i] == '\r') {
            text += '\n';
            if (i + 1 < size && data[i + 1] == '\n') ++i;
        } else {
            text += data[i];
        }
    }
    Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (Error()) {
        // Whatever was read before the fault goes too: readers find no
        // description rather than half of one.
        Clear();
        return false;
    }
    // True only when the whole description parsed without error.
    return true;
}
