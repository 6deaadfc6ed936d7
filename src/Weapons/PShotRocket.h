// The rockets. A plain rocket flies a ballistic arc under gravity and ends on
// a hit or on reaching the ground; a homing rocket flies straight at constant
// speed, wobbles, turns towards a target at a limited rate and ends on a hit
// or after 100 units; a player's homing rocket ends sooner, spent and without
// its impact row, where the level stops testing it against the opponents.
// Both leave a trail at fixed steps of flight time and spawn their impact
// row where they end otherwise.
#pragma once

#include "Weapons/PShot.h"
#include "Weapons/Limits.h"

// The eleven parameters both rockets read: model; side; speed; damage;
// impact row; trail template; trail size; trail lifetime; trail interval;
// reach of the segment tests; launch sound.
struct SPRocketParams {
    float speed = 0;
    float damage = 0;
    std::string impactName;
    bool playerSide = true;
    std::string trailName;
    float trailSize = 0;
    float trailLifetime = 0;
    float trailInterval = 0;
    float reach = 0;

    void Read(const std::vector<std::string>& parameters);
};

class CPShotRocket : public CPShot {
public:
    explicit CPShotRocket(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    bool Update() override;
    bool Setup(const std::vector<std::string>& parameters) override;
    // The direction's x and y give the heading, its z the elevation angle in
    // radians. A value of 0 or more replaces the damage.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;
    const char* GetTypeName() const { return "simple"; }

    const SPRocketParams& GetParams() const { return m_params; }
    float GetFlightTime() const { return m_flightTime; }
    // The arc at a flight time; its height is counted from 0.
    D3DXVECTOR3 PointAt(float flightTime) const;

private:
    SPRocketParams m_params;
    float m_flightTime = 0;
    float m_verticalSpeed = 0;
    float m_horizontalSpeed = 0;
    float m_lastTrailTime = 0;
};

class CPShotSRocket : public CPShot {
public:
    // Counted flight after which the rocket ends.
    static constexpr float MAX_DISTANCE = 100.0f;
    // Turn rate towards the target, radians per second.
    static constexpr float TURN_RATE = 3.5f;

    explicit CPShotSRocket(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    bool Update() override;
    bool Setup(const std::vector<std::string>& parameters) override;
    // The direction is the unit flight direction. An opponent's rocket picks
    // its target here, once: the player vehicle or a nearer box.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;
    const char* GetTypeName() const { return "simple"; }

    const SPRocketParams& GetParams() const { return m_params; }
    float GetDistance() const { return m_distance; }
    CPGameObject* GetTarget() const { return m_target.Get(); }

private:
    void Retarget(IPWeaponsLevel& level);
    void Steer();
    void EmitTrail(const D3DXVECTOR3& from, const D3DXVECTOR3& move);
    bool Finish();

    SPRocketParams m_params;
    float m_flightTime = 0;
    float m_lastTrailTime = 0;
    float m_distance = 0;
    SmartPtr<CPGameObject> m_target;
};
