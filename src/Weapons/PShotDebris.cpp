/*
 * Implements what all debris shares. Throw places and activates a piece, then pushes it into the
 * physics world with an impulse. CopyDebrisTo fills a clone. Update ages the piece until its
 * lifetime passes and then takes it out of the world, while subclasses add per-frame work through
 * Fly.
 */
#include "Weapons/PShotDebris.h"

#include "Core/PGlobalTimer.h"
#include "World/PPhysicData.h"

namespace {

constexpr std::int32_t DEBRIS_PRIORITY = 20;
// The impulse lands up to this far from the launch position on each axis.
constexpr float IMPULSE_SCATTER = 0.1f;

float Scatter()
{
    // Maps ShotRandom's 0..1 onto -0.1..0.1; a draw of 0.75 gives 0.05.
    return 2.0f * IMPULSE_SCATTER * ShotRandom() - IMPULSE_SCATTER;
}

} // namespace

CPShotDebris::CPShotDebris(const std::string& prototypeName) : CPShot(prototypeName)
{
}

void CPShotDebris::Throw(const D3DXVECTOR3& position, const D3DXVECTOR3& start, const D3DXVECTOR3& direction,
                         float value)
{
    m_age = 0;
    CPShot::Launch(position, direction, value, nullptr, nullptr);
    SetPosition(start);
    UpdateTransform();
    Activate(DEBRIS_PRIORITY);
    CPPhysicData* body = EnterPhysicsWorld(*this);
    // No impulse without a body in the world or a rigid body; the piece still ages out.
    if (!body || !body->GetRigidBody()) return;
    D3DXVECTOR3 point = position;
    point.x += Scatter();
    point.y += Scatter();
    point.z += Scatter();
    body->ApplyImpulse(direction, point);
}

void CPShotDebris::CopyDebrisTo(CPShotDebris& clone)
{
    CopySound(clone);
    clone.CopyFrom(SmartPtr<CPGameObject>(this));
    clone.m_lifetime = m_lifetime;
    if (CPPhysicData* physics = clone.GetPhysicData()) physics->SetParticle(true);
}

bool CPShotDebris::Update()
{
    // The check comes before the age grows, so the piece ends on the update after the one whose
    // age passes the lifetime.
    if (m_age > m_lifetime) {
        End();
        return false;
    }
    m_age += g_fDeltaTime;
    Fly();
    return true;
}

void CPShotDebris::OnCleared()
{
    // A particle-system child would otherwise go on emitting in the kernel.
    End();
}

void CPShotDebris::End()
{
    Deactivate();
    LeavePhysicsWorld(*this);
}
