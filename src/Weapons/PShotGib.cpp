#include "Weapons/PShotGib.h"

#include "Core/PGlobalTimer.h"
#include "Core/PTokenizer.h"
#include "World/PPhysicData.h"
#include "World/PRenderObjectLoader.h"

namespace {

constexpr std::int32_t DEBRIS_PRIORITY = 20;
// The impulse lands up to this far from the launch position on each axis.
constexpr float IMPULSE_SCATTER = 0.1f;

float Scatter()
{
    return 2.0f * IMPULSE_SCATTER * ShotRandom() - IMPULSE_SCATTER;
}

} // namespace

void LaunchDebris(CPShot& piece, const D3DXVECTOR3& position, const D3DXVECTOR3& start,
                  const D3DXVECTOR3& direction, float value)
{
    piece.CPShot::Launch(position, direction, value, nullptr, nullptr);
    piece.SetPosition(start);
    piece.UpdateTransform();
    piece.Activate(DEBRIS_PRIORITY);
    CPPhysicData* body = EnterPhysicsWorld(piece);
    if (!body || !body->GetRigidBody()) return;
    D3DXVECTOR3 point = position;
    point.x += Scatter();
    point.y += Scatter();
    point.z += Scatter();
    body->ApplyImpulse(direction, point);
}

void EndDebris(CPShot& piece)
{
    piece.Deactivate();
    LeavePhysicsWorld(piece);
}

void MakeRigidParticle(CPGameObject& piece)
{
    if (CPPhysicData* physics = piece.GetPhysicData()) physics->SetParticle(true);
}

CPShotGib::CPShotGib(const std::string& prototypeName) : CPShot(prototypeName)
{
}

bool CPShotGib::Setup(const std::vector<std::string>& parameters)
{
    LoadShotModel(*this, ShotParameter(parameters, 1));
    m_tickInterval = ShotNumber(parameters, 2);
    CPTokenizer names(ShotParameter(parameters, 3), ",", true);
    std::string name;
    while (names.NextToken(name))
        m_emitterNames.push_back(name);
    m_lifetime = ShotNumber(parameters, 4);
    if (CPRenderObjectLoader* loader = CPRenderObjectLoader::GetInstance()) {
        SmartPtr<CPGameObject> trail;
        loader->CreateParticleObject(trail, m_emitterNames, m_tickInterval);
        AddChild(trail);
    }
    return true;
}

SmartPtr<CPShot> CPShotGib::Clone()
{
    SmartPtr<CPShotGib> clone = new CPShotGib(GetPrototypeName());
    CopySound(*clone);
    clone->CopyFrom(SmartPtr<CPGameObject>(this));
    clone->m_lifetime = m_lifetime;
    clone->m_emitterNames = m_emitterNames;
    clone->m_tickInterval = m_tickInterval;
    MakeRigidParticle(*clone);
    return clone;
}

void CPShotGib::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                       const SmartPtr<CPGameObject>&, void*)
{
    m_age = 0;
    LaunchDebris(*this, position, position, direction, value);
}

bool CPShotGib::Update()
{
    if (m_age > m_lifetime) {
        EndDebris(*this);
        return false;
    }
    m_age += g_fDeltaTime;
    return true;
}

void CPShotGib::OnCleared()
{
    // The trail's task would otherwise go on emitting in the kernel.
    EndDebris(*this);
}
