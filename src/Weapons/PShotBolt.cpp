/*
 * Implements the script-stepped bolt and a process-wide set of bolts held for scripts. Each step
 * moves the head forward by speed times frame time and ray-tests that segment against the cars. It
 * then either moves the head and its ribbon on, or reports the touched root. The static functions
 * take and drop one reference per bolt through the set.
 */
#include "Weapons/PShotBolt.h"

#include "Core/PGlobalTimer.h"
#include "Render/PRenderObject.h"
#include "Weapons/BulletHit.h"
#include "Weapons/WeaponsLevel.h"

#include <unordered_set>

namespace {

constexpr float BOLT_LENGTH = 20.0f;

std::unordered_set<CPShotBolt*>& ScriptBolts()
{
    static std::unordered_set<CPShotBolt*> bolts;
    return bolts;
}

} // namespace

void CPShotBolt::HoldForScript(CPShotBolt* bolt)
{
    // insert(...).second is false for a bolt that is already held, so holding it twice takes only
    // one reference.
    if (bolt && ScriptBolts().insert(bolt).second) bolt->AddRef();
}

bool CPShotBolt::ReleaseScriptHold(CPShotBolt* bolt)
{
    // erase answers 0 for a bolt not in the set, so no Release happens for it.
    if (!ScriptBolts().erase(bolt)) return false;
    bolt->Release();
    return true;
}

void CPShotBolt::ReleaseScriptHolds()
{
    // Released from a copy: a release never reaches back into the set, but
    // the set stays whole while the loop runs whatever a bolt does.
    std::unordered_set<CPShotBolt*> bolts;
    bolts.swap(ScriptBolts());
    for (CPShotBolt* bolt : bolts)
        bolt->Release();
}

CPShotBolt::CPShotBolt(const std::string& prototypeName) : CPShotTrasser(prototypeName)
{
}

void CPShotBolt::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                        const SmartPtr<CPGameObject>&, void*)
{
    LaunchStreak(position, direction, value, nullptr, 0.0f);
    if (value >= 0.0f) m_damage = value;
}

int CPShotBolt::Step(SmartPtr<CPGameObject>& hitObject)
{
    IPWeaponsLevel* level = IPWeaponsLevel::GetInstance();
    if (!level) return REACHED_LENGTH;
    const float step = g_fDeltaTime * m_speed;
    // The distance grows before the check, so a step that would pass 20 units ends the bolt
    // without testing that last segment.
    m_headDistance += step;
    if (m_headDistance > BOLT_LENGTH) return REACHED_LENGTH;
    LevelRayQuery query;
    query.start = m_startPosition;
    query.direction = m_direction;
    query.distance = step;
    if (!level->RayTestCars(query)) {
        // On a miss the head position moves by the step and the ribbon is placed again; on a hit
        // the head stays where it was.
        m_startPosition += m_direction * step;
        PlaceOwnRibbon();
        return RUNNING;
    }
    SpawnBulletHit(m_startPosition);
    hitObject = query.hitRoot;
    return TOUCHED_CAR;
}

bool CPShotBolt::Update()
{
    SmartPtr<CPGameObject> hit;
    return Step(hit) == RUNNING;
}
