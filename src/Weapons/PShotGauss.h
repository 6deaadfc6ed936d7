// A straight, piercing beam: a streak whose front races along the firing
// direction while the tail follows at a twentieth of the speed. Everything
// the front runs into takes the damage and gets an impact object (another
// weapons row) once a flight; the front flies on through it. After 150 units
// the front stops, spawns the impact once more, and the tail catches up.
#pragma once

#include "Weapons/PShotStreak.h"

class CPShotGauss : public CPShotStreak {
public:
    explicit CPShotGauss(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    // side; speed; damage; half width; texture; effect; render layer; impact
    // row; the launch sound.
    bool Setup(const std::vector<std::string>& parameters) override;
    // A value of 0 or more replaces the damage, for later launches too.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;
    // The objects hit so far are let go with the level.
    void OnCleared() override { m_hitRoots.clear(); }

    const D3DXVECTOR3& GetFront() const { return GetHead(); }
    float GetFrontDistance() const { return GetHeadDistance(); }
    const std::string& GetImpactName() const { return m_impactName; }

private:
    void PrepareRay(LevelRayQuery& query) override;
    bool FlightOver() const override;
    void OnFlightOver() override;
    void OnHit(LevelRayQuery& query) override;

    std::string m_impactName;
    // The roots this flight has hit; its ray passes through them.
    std::vector<SmartPtr<CPGameObject>> m_hitRoots;
};
