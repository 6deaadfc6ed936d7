/*
 * Runs a timed mine. Launch places the body, resets its age and gives it an impulse only when it
 * has a rigid body. Each Update adds the frame time and keeps the shot alive until the age reaches
 * the delay. On that update, a mine whose third parameter is exactly "timer" spawns its explosion
 * row pointing up; every mine then leaves the physics world and ends.
 */
#include "Weapons/PShotMine.h"

#include "Core/PGlobalTimer.h"
#include "Weapons/PWeaponsSystem.h"
#include "World/PPhysicData.h"

CPShotMine::CPShotMine(const std::string& prototypeName) : CPShot(prototypeName)
{
}

bool CPShotMine::Setup(const std::vector<std::string>& parameters)
{
    LoadShotModel(*this, GetPrototypeName() + ".rdf");
    m_explosionName = ShotParameter(parameters, 1);
    m_delay = ShotNumber(parameters, 2);
    m_timed = ShotParameter(parameters, 3) == "timer";
    return CPShot::Setup(parameters);
}

SmartPtr<CPShot> CPShotMine::Clone()
{
    SmartPtr<CPShotMine> clone = new CPShotMine(GetPrototypeName());
    CopySound(*clone);
    clone->CopyFrom(SmartPtr<CPGameObject>(this));
    clone->m_explosionName = m_explosionName;
    clone->m_delay = m_delay;
    clone->m_timed = m_timed;
    return clone;
}

void CPShotMine::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float,
                        const SmartPtr<CPGameObject>&, void*)
{
    SetPosition(position);
    SetRotation(D3DXQUATERNION(0, 0, 0, 1));
    UpdateTransform();
    m_age = 0;
    if (CPPhysicData* body = EnterPhysicsWorld(*this))
        if (body->GetRigidBody()) body->ApplyImpulse(direction, position);
}

bool CPShotMine::Update()
{
    m_age += g_fDeltaTime;
    // A delay of 0 or less ends the mine on its first update.
    if (m_age < m_delay) return true;
    if (m_timed) {
        if (CPWeaponsSystem* weapons = GetWeaponsSystem())
            weapons->Spawn(m_explosionName, GetPosition(), D3DXVECTOR3(0, 0, 1), -1.0f, nullptr, nullptr);
    }
    LeavePhysicsWorld(*this);
    return false;
}
