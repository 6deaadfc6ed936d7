/*
 * Specialises the streak for the tracer. Its launch starts the tail 5 units behind the head, with
 * no owner. Its flight ends after 40 units of head travel. A hit moves the head onto the hit
 * point, damages the object met with a sideways push and spawns a bullet hit there.
 */
#include "Weapons/PShotTrasser.h"

#include "Render/PRenderObject.h"
#include "Weapons/BulletHit.h"
#include "Weapons/WeaponsLevel.h"

namespace {

constexpr float TAIL_FACTOR = 0.2f;
constexpr float FLIGHT_LENGTH = 40.0f;
constexpr float START_LENGTH = 5.0f;

} // namespace

CPShotTrasser::CPShotTrasser(const std::string& prototypeName) : CPShotStreak(prototypeName, TAIL_FACTOR)
{
}

bool CPShotTrasser::Setup(const std::vector<std::string>& parameters)
{
    m_storedName = ShotParameter(parameters, 8);
    m_storedNumber = ShotNumber(parameters, 9);
    return CPShotStreak::Setup(parameters);
}

void CPShotTrasser::CopyTracerFields(CPShotTrasser& target)
{
    CopyStreakFields(target);
    target.m_storedName = m_storedName;
    target.m_storedNumber = m_storedNumber;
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
    LaunchStreak(position, direction, value, nullptr, START_LENGTH);
}

bool CPShotTrasser::FlightOver() const
{
    return m_headDistance >= FLIGHT_LENGTH;
}

void CPShotTrasser::OnHit(LevelRayQuery& query)
{
    // The fade covers the streak as it was before this last step.
    StartFading();
    const float reach = query.distance;
    Advance(reach, reach);
    if (query.hitRoot) {
        // The push keeps only the hit vector's x and y parts, so after normalizing it is
        // horizontal and of unit length.
        D3DXVECTOR3 push(query.hitVector.x, query.hitVector.y, 0);
        D3DXVec3Normalize(&push, &push);
        query.hitRoot->ApplyDamage(m_startPosition, push, m_damage, 0, false);
    }
    // The bullet hit is spawned at the head's new place whether or not an object was met.
    SpawnBulletHit(m_startPosition);
}
