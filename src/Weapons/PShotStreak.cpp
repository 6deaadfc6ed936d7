/*
 * Runs the shared flight of the streak kinds. Setup reads the common row fields and builds the
 * ribbon, and a kind's launch calls LaunchStreak. Update then drives two states. While FLYING,
 * each frame's step is passed through HeldStep and tested by RayTestSide, and is then either
 * advanced or handed to the kind's OnHit. While FADING, FadeStreak moves the tail and decides when
 * the shot ends. The head is the base's m_startPosition itself, so that position moves with the
 * flight.
 */
#include "Weapons/PShotStreak.h"

#include "Core/PGlobalTimer.h"
#include "Render/PRenderObject.h"
#include "Weapons/ShotRibbon.h"
#include "Weapons/WeaponsLevel.h"

CPShotStreak::CPShotStreak(const std::string& prototypeName, float tailFactor)
    : CPShot(prototypeName), m_tailFactor(tailFactor)
{
}

bool CPShotStreak::Setup(const std::vector<std::string>& parameters)
{
    m_playerSide = IsPlayerSideWord(ShotParameter(parameters, 1));
    m_speed = ShotNumber(parameters, 2);
    m_damage = ShotNumber(parameters, 3);
    m_halfWidth = ShotNumber(parameters, 4);
    m_textureName = ShotParameter(parameters, 5);
    m_effectName = ShotParameter(parameters, 6);
    m_layer = ShotInteger(parameters, 7);
    // The ribbon is built from the row's layer, effect and texture, so these must be read before
    // this call.
    m_ribbon = MakeRibbon(*this, m_layer, m_effectName, m_textureName);
    return CPShot::Setup(parameters);
}

void CPShotStreak::CopyStreakFields(CPShotStreak& target)
{
    CopySound(target);
    target.CopyFrom(SmartPtr<CPGameObject>(this));
    target.m_speed = m_speed;
    target.m_damage = m_damage;
    target.m_playerSide = m_playerSide;
    target.m_halfWidth = m_halfWidth;
    // The clone takes its ribbon from its own mesh, read after CopyFrom, rather than sharing the
    // prototype's ribbon.
    target.m_ribbon = target.GetMesh();
}

void CPShotStreak::LaunchStreak(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                                const SmartPtr<CPGameObject>& owner, float tailBehind)
{
    // Both distances are reset on every launch, because a clone reused from its pool still holds
    // the numbers of its last flight.
    m_headDistance = 0;
    m_tailDistance = 0;
    CPShot::Launch(position, direction, value, owner, nullptr);
    // Example: position (0,0,0), direction (1,0,0) and tailBehind 5 put the tail at (-5,0,0), so
    // the streak starts 5 units long.
    m_tail = tailBehind != 0.0f ? position - tailBehind * direction : position;
    m_state = FLYING;
    if (m_ribbon) SetRibbonHeadU(*m_ribbon, 1.0f);
}

void CPShotStreak::PlaceOwnRibbon()
{
    if (m_ribbon) PlaceRibbon(*this, *m_ribbon, m_tail, m_startPosition, m_halfWidth);
}

void CPShotStreak::Advance(float step, float headStep)
{
    m_headDistance += step;
    m_tailDistance += m_tailFactor * step;
    m_startPosition += m_direction * headStep;
    m_tail += m_direction * (m_tailFactor * step);
    PlaceOwnRibbon();
}

void CPShotStreak::StartFading()
{
    m_fadeLength = m_headDistance - m_tailDistance;
    m_state = FADING;
}

bool CPShotStreak::Update()
{
    if (m_state == FLYING) {
        IPWeaponsLevel* level = IPWeaponsLevel::GetInstance();
        // With no level the shot ends at once.
        if (!level) return false;
        bool held = false;
        // When HeldStep sets held, the flight ends after this clear step, whatever FlightOver
        // says.
        const float step =
            HeldStep(*level, m_playerSide, m_startPosition, m_direction, g_fDeltaTime * m_speed, held);
        LevelRayQuery query;
        PrepareRay(query);
        if (!RayTestSide(*level, m_playerSide, m_startPosition, m_direction, step, query)) {
            Advance(step, step);
            if (FlightOver() || held) {
                StartFading();
                OnFlightOver();
            }
            return true;
        }
        // The state stays FLYING after a hit unless OnHit starts the fade itself.
        OnHit(query);
        return true;
    }
    if (m_state != FADING) return true;

    // A hit in the first frame leaves nothing to fade over: the ratio is 0.
    return FadeStreak(*this, m_ribbon.Get(), m_startPosition, m_tail, m_direction,
                      g_fDeltaTime * m_speed * m_tailFactor, m_headDistance, m_tailDistance, m_fadeLength,
                      m_halfWidth);
}
