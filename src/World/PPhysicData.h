// The physics description of one game object: its collision shapes, mass and
// size, and the kit body that stands for it while it is in the world.
//
// The data never moves its owner; the world copies body poses back into the
// objects once a frame. Body handles belong to the world that made them: it
// clears them when it destroys its simulator or dies, so data that outlives a
// level (pooled shots) holds no stale body.
#pragma once

#include "Core/PMMObject.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/Physics/PhysicsKit.h"
#include "World/Limits.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class CPGameObject;
class CPPhysics;

class CPPhysicData : public IPMMObject {
public:
    enum { GEOMETRY_BOX = 0, GEOMETRY_CYLINDER = 1 };
    struct SPGeometry {
        std::int32_t type = GEOMETRY_BOX;
        plat::PhysicsGeometryHandle geometry; // filled when the body is made
        D3DXVECTOR3 position;
        D3DXQUATERNION rotation{0, 0, 0, 1};
        D3DXVECTOR3 size;   // box: edge lengths; cylinder: (5, height, 5)
        float diameter = 0; // cylinder only
        float massShare = 0;
    };

    explicit CPPhysicData(CPGameObject* owner);
    ~CPPhysicData() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPPhysicData"; }

    // Extents are kept as (b, a, c). The mass, like every shape's share, is
    // divided by "weight_div"; a divisor of 0 or less counts as 1.
    void SetMassAndSize(float a, float b, float c, float mass);
    void AddBox(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation, float x, float y, float z,
                float mass);
    void AddCylinder(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation, float diameter,
                     float height, float mass);
    // The description of a prototype for a clone: shapes, extents, mass and the
    // particle flag. No body is copied.
    void CopyFrom(const CPPhysicData& prototype);

    // Asks the world for a body when there is none yet, then configures it.
    void AddToWorld(bool active);
    // Hands the body to the world, which parks it and frees it a little later.
    void RemoveFromWorld();
    // Damping, inertia, mass, and the owner's pose for a fresh rigid body.
    void ApplyToBody();

    // Forwarded from the owner. The position goes to the animated body if
    // there is one, else to the rigid body; the rotation only ever turns a
    // rigid body.
    void SetPosition(const D3DXVECTOR3& position);
    void SetRotation(const D3DXQUATERNION& rotation);
    // An impulse at a world point on the rigid body.
    void ApplyImpulse(const D3DXVECTOR3& impulse, const D3DXVECTOR3& worldPoint);
    // The rigid body's linear damping (per step) and whether gravity pulls it;
    // nothing without a body.
    void SetLinearDamping(float perStep);
    void SetGravity(bool enabled);

    CPGameObject* GetOwner() const { return m_pOwner; }
    const std::vector<SPGeometry>& GetGeometries() const { return m_geometries; }
    const D3DXVECTOR3& GetExtents() const { return m_vSize; }
    float GetMass() const { return m_fMass; }
    bool IsParticle() const { return m_bParticle; }
    void SetParticle(bool particle) { m_bParticle = particle; }
    bool IsActive() const { return m_bActive; }
    void SetActive(bool active) { m_bActive = active; }

    plat::PhysicsBodyHandle GetRigidBody() const { return m_rigidBody; }
    plat::PhysicsBodyHandle GetAnimatedBody() const { return m_animatedBody; }
    bool HasBody() const { return bool(m_rigidBody) || bool(m_animatedBody); }
    // The world whose kit the body lives in, or null.
    CPPhysics* GetWorld() const { return m_pWorld; }

    // The ground triangles gathered for the body in the last step.
    std::span<const int> GetTerrainCandidates() const
    {
        return {m_terrainCandidates.data(), std::size_t(m_nTerrainCandidateCount)};
    }
    std::int32_t GetTerrainCandidateCount() const { return m_nTerrainCandidateCount; }

    // The divisor "weight_div" as the masses use it.
    static float WeightDivisor();

private:
    friend class CPPhysics;

    std::vector<SPGeometry> m_geometries;
    plat::PhysicsBodyHandle m_animatedBody;
    CPGameObject* m_pOwner = nullptr;
    bool m_bActive = false;
    // The last query's ground triangles: whole cells while they fit, and a
    // full cell always (World/Limits.h).
    std::array<int, MAX_CELL_TRIANGLES> m_terrainCandidates{};
    std::int32_t m_nTerrainCandidateCount = 0;
    plat::PhysicsBodyHandle m_rigidBody;
    D3DXVECTOR3 m_vSize;
    float m_fMass = 0;
    bool m_bParticle = false;
    CPPhysics* m_pWorld = nullptr;
};
