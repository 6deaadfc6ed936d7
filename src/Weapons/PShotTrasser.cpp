#include "Weapons/PShotTrasser.h"

#include "Core/PGlobalTimer.h"
#include "Render/PRenderObject.h"
#include "Weapons/BulletHit.h"
#include "Weapons/ShotRibbon.h"
#include "Weapons/WeaponsLevel.h"

namespace {

constexpr float TAIL_FACTOR = 0.2f;
constexpr float FLIGHT_LENGTH = 40.0f;
constexpr float START_LENGTH = 5.0f;

} // namespace

CPShotTrasser::CPShotTrasser(const std::string& prototypeName) : CPShot(prototypeName)
{
}

bool CPShotTrasser::Setup(const std::vector<std::string>& parameters)
{
    m_playerSide = IsPlayerSideWord(ShotParameter(parameters, 1));
    m_speed = ShotNumber(parameters, 2);
    m_damage = ShotNumber(parameters, 3);
    m_halfWidth = ShotNumber(parameters, 4);
    m_textureName = ShotParameter(parameters, 5);
    m_effectName = ShotParameter(parameters, 6);
    m_layer = ShotInteger(parameters, 7);
    m_storedName = ShotParameter(parameters, 8);
    m_storedNumber = ShotNumber(parameters, 9);
    m_ribbon = MakeRibbon(*this, m_layer, m_effectName, m_textureName);
    return CPShot::Setup(parameters);
}

void CPShotTrasser::CopyTracerFields(CPShotTrasser& target)
{
    CopySound(target);
    target.CopyFrom(SmartPtr<CPGameObject>(this));
    target.m_speed = m_speed;
    target.m_damage = m_damage;
    target.m_storedName = m_storedName;
    target.m_playerSide = m_playerSide;
    target.m_halfWidth = m_halfWidth;
    target.m_storedNumber = m_storedNumber;
    target.m_ribbon = target.GetMesh();
}

SmartPtr<CPShot> CPShotTrasser::Clone()
{
    SmartPtr<CPShotTrasser> clone = new CPShotTrasser(GetPrototypeName());
    CopyTracerFields(*clone);
    return clone;
}

void CPShotTrasser::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                           const SmartPtr<CPGameObject>&, void*)
{
    m_travelled = 0;
    m_tailTravelled = 0;
    CPShot::Launch(position, direction, value, nullptr, nullptr);
    m_tail = position - START_LENGTH * direction;
    m_state = FLYING;
    if (m_ribbon) SetRibbonHeadU(*m_ribbon, 1.0f);
}

void CPShotTrasser::PlaceOwnRibbon()
{
    if (m_ribbon) PlaceRibbon(*this, *m_ribbon, m_tail, m_startPosition, m_halfWidth);
}

bool CPShotTrasser::Update()
{
    if (m_state == FLYING) {
        IPWeaponsLevel* level = IPWeaponsLevel::GetInstance();
        if (!level) return false;
        const float step = g_fDeltaTime * m_speed;
        LevelRayQuery query;
        const bool hit = RayTestSide(*level, m_playerSide, m_startPosition, m_direction, step, query);
        if (!hit) {
            m_travelled += step;
            m_tailTravelled += TAIL_FACTOR * step;
            m_startPosition += m_direction * step;
            m_tail += m_direction * (TAIL_FACTOR * step);
            PlaceOwnRibbon();
            if (m_travelled >= FLIGHT_LENGTH) {
                m_fadeLength = m_travelled - m_tailTravelled;
                m_state = FADING;
            }
            return true;
        }
        m_fadeLength = m_travelled - m_tailTravelled;
        const float reach = query.distance;
        m_travelled += reach;
        m_tailTravelled += TAIL_FACTOR * reach;
        m_startPosition += m_direction * reach;
        m_tail += m_direction * (TAIL_FACTOR * reach);
        PlaceOwnRibbon();
        m_state = FADING;
        if (query.hitRoot) {
            D3DXVECTOR3 push(query.hitVector.x, query.hitVector.y, 0);
            D3DXVec3Normalize(&push, &push);
            query.hitRoot->ApplyDamage(m_startPosition, push, m_damage, 0, false);
        }
        SpawnBulletHit(m_startPosition);
        return true;
    }
    if (m_state != FADING) return true;

    // A hit in the first frame leaves nothing to fade over: the ratio is 0.
    return FadeStreak(*this, m_ribbon.Get(), m_startPosition, m_tail, m_direction,
                      g_fDeltaTime * m_speed * TAIL_FACTOR, m_travelled, m_tailTravelled, m_fadeLength,
                      m_halfWidth);
}
