#include "Weapons/PShotGauss.h"

#include "Core/PGlobalTimer.h"
#include "Render/PRenderObject.h"
#include "Weapons/PWeaponsSystem.h"
#include "Weapons/ShotRibbon.h"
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

CPShotGauss::CPShotGauss(const std::string& prototypeName) : CPShot(prototypeName)
{
}

bool CPShotGauss::Setup(const std::vector<std::string>& parameters)
{
    m_playerSide = IsPlayerSideWord(ShotParameter(parameters, 1));
    m_speed = ShotNumber(parameters, 2);
    m_damage = ShotNumber(parameters, 3);
    m_halfWidth = ShotNumber(parameters, 4);
    m_textureName = ShotParameter(parameters, 5);
    m_effectName = ShotParameter(parameters, 6);
    m_layer = ShotInteger(parameters, 7);
    m_impactName = ShotParameter(parameters, 8);
    m_ribbon = MakeRibbon(*this, m_layer, m_effectName, m_textureName);
    return CPShot::Setup(parameters);
}

SmartPtr<CPShot> CPShotGauss::Clone()
{
    SmartPtr<CPShotGauss> clone = new CPShotGauss(GetPrototypeName());
    CopySound(*clone);
    clone->CopyFrom(SmartPtr<CPGameObject>(this));
    clone->m_speed = m_speed;
    clone->m_damage = m_damage;
    clone->m_impactName = m_impactName;
    clone->m_playerSide = m_playerSide;
    clone->m_halfWidth = m_halfWidth;
    clone->m_ribbon = clone->GetMesh();
    return clone;
}

void CPShotGauss::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                         const SmartPtr<CPGameObject>& owner, void*)
{
    m_frontDistance = 0;
    m_tailDistance = 0;
    CPShot::Launch(position, direction, value, owner, nullptr);
    m_tail = position;
    m_state = FLYING;
    m_hitRoots.clear();
    if (value >= 0.0f) m_damage = value;
    if (m_ribbon) SetRibbonHeadU(*m_ribbon, 1.0f);
}

void CPShotGauss::PlaceOwnRibbon()
{
    if (m_ribbon) PlaceRibbon(*this, *m_ribbon, m_tail, m_startPosition, m_halfWidth);
}

bool CPShotGauss::Update()
{
    if (m_state == FLYING) {
        IPWeaponsLevel* level = IPWeaponsLevel::GetInstance();
        if (!level) return false;
        const float d = g_fDeltaTime * m_speed;
        LevelRayQuery query;
        query.passedRoots = &m_hitRoots;
        const bool hit = RayTestSide(*level, m_playerSide, m_startPosition, m_direction, d, query);
        if (!hit) {
            m_frontDistance += d;
            m_tailDistance += TAIL_FACTOR * d;
            m_startPosition += m_direction * d;
            m_tail += m_direction * (TAIL_FACTOR * d);
            PlaceOwnRibbon();
            if (m_frontDistance > RANGE) {
                m_fadeLength = m_frontDistance - m_tailDistance;
                m_state = FADING;
                m_hitRoots.clear();
                SpawnImpact(m_impactName, m_startPosition, D3DXVECTOR3(0, 0, 1));
            }
            return true;
        }
        const float h = query.distance;
        const D3DXVECTOR3 contact = query.start + query.direction * h;
        m_frontDistance += h;
        m_tailDistance += TAIL_FACTOR * h;
        m_startPosition += m_direction * (h + CONTACT_PUSH);
        m_tail += m_direction * (TAIL_FACTOR * h);
        PlaceOwnRibbon();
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
        return true;
    }
    if (m_state != FADING) return true;

    return FadeStreak(*this, m_ribbon.Get(), m_startPosition, m_tail, m_direction,
                      g_fDeltaTime * m_speed * TAIL_FACTOR, m_frontDistance, m_tailDistance, m_fadeLength,
                      m_halfWidth);
}
