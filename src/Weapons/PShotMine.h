// A body tossed out that lies in the world for a set time and then explodes
// (spawning a further row) or simply disappears. Its model is named after
// its row and should carry physics data; without it, or without a physics
// world, the mine lies where placed and still ends on time.
#pragma once

#include "Weapons/PShot.h"

class CPShotMine : public CPShot {
public:
    explicit CPShotMine(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    bool Update() override;
    // explosion row; delay; "timer" to explode (anything else vanishes);
    // launch sound.
    bool Setup(const std::vector<std::string>& parameters) override;
    // Places the mine upright at the position and throws it by the
    // direction (an impulse of its length). No sound, no turn; the value
    // stays as it was.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;

    float GetAge() const { return m_age; }
    bool IsTimed() const { return m_timed; }

private:
    std::string m_explosionName;
    float m_delay = 0;
    float m_age = 0;
    bool m_timed = false;
};
