#include "Weapons/PShotGauss.h"

#include "Render/PRenderObject.h"
#include "Weapons/PWeaponsSystem.h"
#include "Weapons/WeaponsLevel.h"

namespace {

constexpr float TAIL_FACTOR = 0.05f;
constexpr float RANGE = 150.0f;
// How far past a surface a contact leaves the front; the next frame's ray
// starts there and passes through the object it has hit.
constexpr float CONTACT_PUSH = 0.01f;

void SpawnImpact(const std::string& name, const D3DXVECTOR3& position, const D3DXVECTOR3& direction)
{
    if (CPWeaponsSystem* weapons = GetWeaponsSystem())
        weapons->Spawn(name, position, direction, -1.0f, nullptr, nullptr);
}

} // namespace

CPShotGauss::CPShotGauss(const std::string& prototypeName) : CPShotStreak(prototypeName, TAIL_FACTOR)
{
}

bool CPShotGauss::Setup(const std::vector<std::string>& parameters)
{
    m_impactName = ShotParameter(parameters, 8);
    return CPShotStreak::Setup(parameters);
}

SmartPtr<CPShot> CPShotGauss::Clone()
{
    SmartPtr<CPShotGauss> clone = new CPShotGauss(GetPrototypeName());
    CopyStreakFields(*clone);
    clone->m_impactName = m_impactName;
    return clone;
}

void CPShotGauss::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                         const SmartPtr<CPGameObject>& owner, void*)
{
    LaunchStreak(position, direction, value, owner, 0.0f);
    m_hitRoots.clear();
    if (value >= 0.0f) m_damage = value;
}

void CPShotGauss::PrepareRay(LevelRayQuery& query)
{
    query.passedRoots = &m_hitRoots;
}

bool CPShotGauss::FlightOver() const
{
    return m_headDistance > RANGE;
}

void CPShotGauss::OnFlightOver()
{
    m_hitRoots.clear();
    SpawnImpact(m_impactName, m_startPosition, D3DXVECTOR3(0, 0, 1));
}

void CPShotGauss::OnHit(LevelRayQuery& query)
{
    const float h = query.distance;
    const D3DXVECTOR3 contact = query.start + query.direction * h;
    Advance(h, h + CONTACT_PUSH);
    const D3DXPLANE plane = query.hitPlane;
    if (query.hitRoot) {
        // The ray passes through this object from now on: it is hit once
        // a flight, however long the front stays inside its box.
        m_hitRoots.push_back(query.hitRoot);
        // A horizontal face gives no push direction: it stays zero.
        D3DXVECTOR3 push(plane.a, plane.b, 0);
        D3DXVec3Normalize(&push, &push);
        query.hitRoot->ApplyDamage(contact, push, m_damage, 0, false);
    }
    SpawnImpact(m_impactName, m_startPosition, D3DXVECTOR3(plane.a, plane.b, plane.c));
}
