// A burst of sparks: its launch throws particles into a cone about the
// launch direction, and its first update ends it. It draws nothing itself.
#pragma once

#include "Weapons/PShot.h"

class CPShotSparks : public CPShot {
public:
    explicit CPShotSparks(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    bool Update() override { return false; }
    // particle name; count; size; speed; cone angle in degrees; fading (0
    // off); lifetime; launch sound.
    bool Setup(const std::vector<std::string>& parameters) override;
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;

private:
    std::string m_particleName;
    int m_count = 0;
    float m_size = 0;
    float m_speed = 0;
    float m_cone = 0;
    bool m_fade = false;
    float m_lifetime = 0;
};
