/*
 * Builds one object's physics description from loader calls (mass and extents, then box and
 * cylinder shapes, each mass divided by the weight divisor), copies that description into clones,
 * and asks a CPPhysics world for a body, which ApplyToBody then configures from the description
 * and the owner's pose. The pose, impulse, damping and gravity setters reach the kit only while
 * the data has a world and the matching body, so calls made before AddToWorld or after removal do
 * nothing.
 */
#include "World/PPhysicData.h"

#include "Core/PDatorManager.h"
#include "World/PGameObject.h"
#include "World/PPhysics.h"

CPPhysicData::CPPhysicData(CPGameObject* owner) : m_pOwner(owner)
{
}

CPPhysicData::~CPPhysicData()
{
    // A body outliving its data would keep pointing at a dead owner in the
    // collision and ground callbacks.
    if (m_pWorld) m_pWorld->ForgetData(this);
}

float CPPhysicData::WeightDivisor()
{
    // The setting is 0 unless the configuration names it; dividing by it
    // would make every mass infinite (and a mass of 0 undefined).
    return g_nWeightDiv > 0 ? float(g_nWeightDiv) : 1.0f;
}

void CPPhysicData::SetMassAndSize(float a, float b, float c, float mass)
{
    m_vSize = D3DXVECTOR3(b, a, c);
    // With weight_div 4 a mass of 1000 is stored as 250; with weight_div 0 it stays 1000.
    m_fMass = mass / WeightDivisor();
}

void CPPhysicData::AddBox(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation, float x, float y,
                          float z, float mass)
{
    SPGeometry geometry;
    geometry.type = GEOMETRY_BOX;
    geometry.position = position;
    geometry.rotation = rotation;
    geometry.size = D3DXVECTOR3(x, y, z);
    geometry.massShare = mass / WeightDivisor();
    m_geometries.push_back(geometry);
}

void CPPhysicData::AddCylinder(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation, float diameter,
                               float height, float mass)
{
    SPGeometry geometry;
    geometry.type = GEOMETRY_CYLINDER;
    geometry.position = position;
    geometry.rotation = rotation;
    geometry.size = D3DXVECTOR3(5.0f, height, 5.0f);
    geometry.diameter = diameter;
    geometry.massShare = mass / WeightDivisor();
    m_geometries.push_back(geometry);
}

void CPPhysicData::CopyFrom(const CPPhysicData& prototype)
{
    // Without this guard a self-copy would reach the loop below and wipe the shape handles of this
    // data's own live body.
    if (&prototype == this) return;
    m_geometries = prototype.m_geometries;
    // The copied shape handles belong to the prototype's body; the clone gets its own when
    // CreateBody adds its shapes. Owner, world, body handles and the active flag are not copied.
    for (SPGeometry& geometry : m_geometries)
        geometry.geometry = {};
    m_vSize = prototype.m_vSize;
    m_fMass = prototype.m_fMass;
    m_bParticle = prototype.m_bParticle;
}

void CPPhysicData::AddToWorld(bool active)
{
    // A second call while a body exists does nothing, so the world never holds two bodies for one
    // data.
    if (HasBody()) return;
    CPPhysics* physics = GetPhysics();
    if (!physics || !m_pOwner) return;
    // Material 1 is the one OnCollision reacts to, so bodies added here make sparks and impacts.
    physics->AddData(this, 1, active);
    // When AddData made no body, or made an animated one (negative mass), this returns at once
    // because there is no rigid body.
    ApplyToBody();
}

void CPPhysicData::RemoveFromWorld()
{
    if (HasBody() && m_pWorld) m_pWorld->RemoveBody(this);
}

void CPPhysicData::ApplyToBody()
{
    if (!m_rigidBody || !m_pWorld) return;
    plat::PhysicsKit& kit = *m_pWorld->GetKit();
    kit.SetLinearDamping(m_rigidBody, 0.0025f);
    kit.SetAngularDamping(m_rigidBody, 0.0025f);
    // Only a positive mass gets a box inertia built from the extents.
    if (m_fMass > 0) kit.SetInertiaTensor(m_rigidBody, plat::PhysicsBoxInertia(m_vSize, m_fMass));
    // The kit makes a body of mass 0 immovable rather than giving it an
    // infinite inverse mass.
    kit.SetMass(m_rigidBody, m_fMass);
    if (m_pOwner) {
        kit.SetPosition(m_rigidBody, m_pOwner->GetPosition());
        D3DXQUATERNION rotation;
        // The owner's orientation is normalised first, so the kit always receives a unit
        // quaternion.
        D3DXQuaternionNormalize(&rotation, &m_pOwner->GetOrientation());
        kit.SetRotation(m_rigidBody, rotation);
    }
    kit.UpdateBoundingInfo(m_rigidBody);
}

void CPPhysicData::SetPosition(const D3DXVECTOR3& position)
{
    if (!m_pWorld) return;
    if (m_animatedBody)
        m_pWorld->GetKit()->SetPosition(m_animatedBody, position);
    else if (m_rigidBody)
        m_pWorld->GetKit()->SetPosition(m_rigidBody, position);
}

void CPPhysicData::SetRotation(const D3DXQUATERNION& rotation)
{
    if (m_pWorld && m_rigidBody) m_pWorld->GetKit()->SetRotation(m_rigidBody, rotation);
}

void CPPhysicData::ApplyImpulse(const D3DXVECTOR3& impulse, const D3DXVECTOR3& worldPoint)
{
    if (m_pWorld && m_rigidBody) m_pWorld->GetKit()->ApplyImpulse(m_rigidBody, impulse, worldPoint);
}

void CPPhysicData::SetLinearDamping(float perStep)
{
    if (m_pWorld && m_rigidBody) m_pWorld->GetKit()->SetLinearDamping(m_rigidBody, perStep);
}

void CPPhysicData::SetGravity(bool enabled)
{
    if (m_pWorld && m_rigidBody) m_pWorld->GetKit()->SetGravityEnabled(m_rigidBody, enabled);
}
