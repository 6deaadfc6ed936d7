// The base of everything that lives in a level or on the screen: vehicles,
// shots, pickups, model nodes, interface screens.
//
// A game object is at once an engine object and the XML document of its
// description. It owns its children, its render object and its boxes; the
// parent and owner-script links are plain pointers that keep nothing alive.
// Its world matrix and bounds are recomputed by UpdateTransform, which
// whoever moves the object runs afterwards.
#pragma once

#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Render/PRenderOwner.h"
#include "World/AnimationStartParams.h"
#include "World/PAxisBox.h"
#include "World/POrientedBox.h"
#include "World/PPartAnimation.h"
#include "World/PVehicle.h"

#include <tinyxml.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CPAnimatedObject;
class CPCar;
class CPLuaScript;
class CPMaterial;
class CPPhysicData;
class CPRenderObject;
class CPSprite;
class CPLight;
class IPParticleRenderObject;
struct LevelRayQuery;

class CPGameObject : public IPMMObject, public TiXmlDocument, public IPRenderOwner {
public:
    // One entry of the level-of-detail list. The first entry of a model root
    // is the object itself, held without a reference.
    struct SPLevelOfDetail {
        CPGameObject* object = nullptr;
        SmartPtr<CPGameObject> reference;
        std::int32_t distance = 0;
    };

    explicit CPGameObject(const std::string& name);
    ~CPGameObject() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return m_className.c_str(); }

    // Appends a reference to itself, then the subtree in pre-order.
    virtual void CollectTree(std::vector<SmartPtr<CPGameObject>>& out);
    // Hands the object's tasks and those of its subtree to the task kernel
    // and tells the owner script "add_object". Does nothing when active.
    virtual void Activate(std::int32_t priority);
    virtual void Deactivate();
    // Deep copy from a prototype. Children are always copied as plain game
    // objects.
    virtual void CopyFrom(const SmartPtr<CPGameObject>& prototype);
    // Tells the owner script "animation_end".
    virtual void OnAnimationEnd();

    // Recomputes matrices and bounds when dirty, and passes the world matrix
    // down to the children.
    void UpdateTransform();

    void SetPosition(const D3DXVECTOR3& position);
    void SetRotation(const D3DXQUATERNION& rotation);
    const D3DXVECTOR3& GetPosition() const { return m_vPosition; }
    const D3DXQUATERNION& GetOrientation() const { return m_qRotation; }
    void SetDirty() { m_bDirty = true; }
    bool IsDirty() const { return m_bDirty; }

    const D3DXMATRIX& GetLocalMatrix() const { return m_mLocal; }
    // A part animation's pose: from now on UpdateTransform takes it as the
    // local matrix in place of rotation and position. Marks the object dirty.
    void SetAnimatedLocalMatrix(const D3DXMATRIX& matrix);
    bool HasAnimatedLocalMatrix() const { return m_bAnimatedLocal; }
    const D3DXMATRIX& GetParentMatrix() const { return m_mParent; }
    void SetParentMatrix(const D3DXMATRIX& matrix) { m_mParent = matrix; }

    // The own box; setting it also sets the visible bounds from it.
    const CPOrientedBox& GetBoundingBox() const { return m_ownBox; }
    void SetBoundingBox(const CPOrientedBox& box);
    std::vector<CPOrientedBox>& PartBoxes() { return m_partBoxes; }
    const CPAxisBox& GetCollisionBounds() const { return m_collisionBounds; }
    const CPAxisBox& GetVisibleBounds() const { return m_visibleBounds; }

    // Children. A later child of the same name replaces the earlier one in
    // the name map only; both stay in the children vector.
    void AddChild(const SmartPtr<CPGameObject>& child);
    // Appends a child that keeps no parent link: it is drawn, activated and
    // moved with this object, but its parent chain ends at itself (the texts
    // and the cursor of an interface screen).
    void AppendChild(const SmartPtr<CPGameObject>& child);
    // Appends a child to the children vector alone: no name entry and no
    // parent link (the debris pieces of a ground explosion).
    void AppendUnnamedChild(const SmartPtr<CPGameObject>& child);
    SmartPtr<CPGameObject> GetChild(const std::string& name) const;
    const std::vector<SmartPtr<CPGameObject>>& GetChildren() const { return m_children; }
    CPGameObject* GetParent() const { return m_pParent; }
    // The name map first, then every child's subtree depth first.
    SmartPtr<CPGameObject> FindByName(const std::string& name) const;
    // The nearest object up the parent chain, itself included, with an owner
    // script; without one, the topmost ancestor.
    CPGameObject* FindScriptedRoot();

    const std::string& GetName() const override { return m_name; }
    void SetName(const std::string& name);

    // Level of detail: the loader adds the object itself at distance 0, then
    // the lower-detail models in file order (null for "null").
    void AddLevelOfDetail(CPGameObject* object, std::int32_t distance);
    const std::vector<SPLevelOfDetail>& GetLevelsOfDetail() const { return m_lods; }

    // States.
    bool IsActive() const { return m_bActive; }
    void SetVisible(bool visible) { m_bVisible = visible; }
    void SetCollision(bool collidable) { m_bCollidable = collidable; }
    bool IsCollidable() const { return m_bCollidable; }
    void SetTreeDrawn(bool drawn);
    bool IsTreeDrawn() const { return m_bTreeDrawn; }
    void SetShadow(bool shadow);
    // A null script changes nothing; a script clears the tree-drawn flag of
    // the whole subtree, since scripted objects are drawn on their own.
    void SetOwnerScript(CPLuaScript* script);
    // The owner script while it exists; null once it was deleted, so an
    // object that outlives its script posts to no one.
    CPLuaScript* GetOwnerScript() const;
    const std::string& GetParam() const { return m_sParam; }
    void SetParam(const std::string& param) { m_sParam = param; }
    std::int32_t GetFlameType() const { return m_nFlameType; }
    void SetFlameType(std::int32_t type) { m_nFlameType = type; }
    // The object's flag word; its bits belong to the game code.
    std::uint32_t GetFlags() const { return m_nFlags; }
    void SetFlags(std::uint32_t flags) { m_nFlags = flags; }
    float GetLife() const { return m_fLife; }
    void SetLife(float life) { m_fLife = life; }

    // Description: "Data\Descriptions\" + the description name, parsed into
    // the document. Names that could leave that folder are refused.
    void SetDescriptionName(const std::string& name) { m_sDescriptionName = name; }
    const std::string& GetDescriptionName() const { return m_sDescriptionName; }
    bool LoadDescription();
    static bool IsAcceptableDescriptionName(const std::string& name);

    // Materials.
    void SetShadowMaterial(const SmartPtr<CPMaterial>& material);
    const SmartPtr<CPMaterial>& GetShadowMaterial() const { return m_shadowMaterial; }
    void SetMaterialOverride(const SmartPtr<CPMaterial>& material);
    const SmartPtr<CPMaterial>& GetMaterialOverride() const { return m_materialOverride; }
    // Gives the override, when set, to a mesh or animated render object;
    // then the children.
    void ApplyMaterial();

    // Part animations by name. Adding one means the object moves, so the
    // static tree no longer draws it; "idle" becomes the current track, set
    // to loop, which activation hands to the task kernel.
    void AddPartAnimation(const std::string& name, const SmartPtr<CPPartAnimation>& animation);
    bool HasPartAnimations() const { return m_bHasPartAnimations; }
    SmartPtr<CPPartAnimation> GetPartAnimation(const std::string& name) const;
    CPPartAnimation* GetCurrentPartAnimation() const { return m_currentPartAnimation.Get(); }
    // Starts the named frame animation on an animated render object, unless
    // restart is false and it is the one playing; then the same for every
    // child, animated or not.
    void SetAnimation(const AnimationStartParams& params, bool restart);

    // The render object and its kind. Each setter makes this object the
    // render object's owner; a null object leaves kind 5.
    void SetRenderObject(const SmartPtr<CPRenderObject>& mesh);
    void SetSprite(const SmartPtr<CPSprite>& sprite);
    void SetLightObject(const SmartPtr<CPLight>& light);
    void SetParticleSystem(const SmartPtr<IPParticleRenderObject>& system);
    void SetAnimatedObject(const SmartPtr<CPAnimatedObject>& animated);
    void ClearRenderObject();
    IPMMObject* GetRenderObject() const { return m_renderObject.Get(); }
    CPRenderObject* GetMesh() const;
    CPSprite* GetSprite() const;
    CPAnimatedObject* GetAnimatedObject() const;
    IPParticleRenderObject* GetParticleSystem() const;

    // Posts "damage" unless silent, then lowers life (which may go below 0).
    // Only the damage and the silent flag matter here.
    void ApplyDamage(const D3DXVECTOR3& hitPoint, const D3DXVECTOR3& hitDirection, float damage,
                     std::int32_t weaponTag, bool silent);
    // Attaches a clone of the particle system named by the flame type as a
    // child "flame", then does the same for the children.
    void AttachFlame();

    // Physics data: present only for objects that take part in the physics
    // world. Position and rotation changes are forwarded to its body.
    CPPhysicData* GetPhysicData() const { return m_physicData.Get(); }
    void SetPhysicData(const SmartPtr<CPPhysicData>& data);

    // The car model of a driven vehicle, or null.
    CPCar* GetCar() const;
    void SetCar(const SmartPtr<CPCar>& car);
    CPCar* GetCarPointer() const { return GetCar(); }
    // The car's body velocity and 0 as the fourth value; zero without a car.
    D3DXVECTOR4 GetCarVelocity() const;
    // An impulse at a world point on the car's rigid body; nothing without one.
    void ApplyCarImpulse(const D3DXVECTOR3& point, const D3DXVECTOR3& impulse);

    // Ray test of the subtree; fills the query's hit fields on a hit.
    bool IntersectRay(LevelRayQuery& query);

    // IPRenderOwner.
    const D3DXMATRIX& GetWorldMatrix() const override { return m_mWorld; }
    bool IsMoved() const override { return m_bMoved; }
    void ClearMoved() override { m_bMoved = false; }
    D3DXQUATERNION GetRootRotation() const override;
    bool IsVisible() const override { return m_bVisible; }
    std::int32_t GetRenderKind() const override { return m_nRenderKind; }
    IPRenderable* GetRenderable() const override;
    CPLight* GetLight() const override;
    bool HasShadow() const override { return m_bShadow; }
    int GetChildCount() const override { return static_cast<int>(m_children.size()); }
    IPRenderOwner* GetChild(int index) const override;

private:
    void SendToOwner(const char* command, const std::string& params);
    void ClearTreeDrawnInSubtree();

    std::vector<SPLevelOfDetail> m_lods;
    std::int32_t m_nFlameType = -1;
    bool m_bActive = false;
    bool m_bHasPartAnimations = false;
    std::unordered_map<std::string, SmartPtr<CPPartAnimation>> m_partAnimations;
    SmartPtr<CPPartAnimation> m_currentPartAnimation;
    CPAxisBox m_collisionBounds;
    CPAxisBox m_visibleBounds;
    CPOrientedBox m_ownBox;
    std::vector<CPOrientedBox> m_partBoxes;
    D3DXMATRIX m_mParent;
    D3DXMATRIX m_mLocal;
    D3DXMATRIX m_mWorld;
    D3DXMATRIX m_mAnimatedLocal;
    bool m_bAnimatedLocal = false;
    D3DXVECTOR3 m_vPosition;
    D3DXQUATERNION m_qRotation{0, 0, 0, 1};
    bool m_bDirty = true;
    std::vector<SmartPtr<CPGameObject>> m_children;
    std::unordered_map<std::string, SmartPtr<CPGameObject>> m_childrenByName;
    CPGameObject* m_pParent = nullptr;
    std::string m_name;
    std::string m_className;
    bool m_bVisible = true;
    bool m_bTreeDrawn = true;
    // The owner script, held weakly: the object and its serial, checked on
    // every use.
    IPMMObject* m_pOwnerScript = nullptr;
    std::uint64_t m_nOwnerSerial = 0;
    bool m_bCollidable = true;
    std::string m_sParam;
    std::string m_sDescriptionName;
    SmartPtr<CPMaterial> m_shadowMaterial;
    SmartPtr<CPMaterial> m_materialOverride;
    float m_fLife = 100.0f;
    std::uint32_t m_nFlags = 0;
    bool m_bMoved = true;
    bool m_bShadow = true;
    SmartPtr<IPMMObject> m_renderObject;
    std::int32_t m_nRenderKind = RENDERKIND_NONE;
    SmartPtr<CPPhysicData> m_physicData;
    // Declared last so that it is released before the physics data.
    SmartPtr<IPVehicle> m_car;
};
