// A spray of blood, oil or the alien kind: its launch lays out a fan of
// droplet trails, each a row of particles stepping outwards and shrinking,
// all falling and fading over 20 to 25 s. Its first update ends it; it draws
// nothing itself and has no sound.
#pragma once

#include "Weapons/PShot.h"
#include "Weapons/Limits.h"

class CPShotSpray : public CPShot {
public:
    // No trail lays more particles than this, no launch more than the second.
    static constexpr int MAX_TRAIL = MAX_SPRAY_TRAIL;
    static constexpr int MAX_PARTICLES = MAX_SPRAY_PARTICLES;

    explicit CPShotSpray(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    bool Update() override { return false; }
    // particle name; a second name (kept); droplet count; minimum size;
    // maximum size, also the longest step along a trail; spread in degrees.
    bool Setup(const std::vector<std::string>& parameters) override;
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;
    const char* GetTypeName() const { return "simple"; }

private:
    std::string m_particleName;
    std::string m_secondName;
    int m_count = 0;
    float m_minimumSize = 0;
    float m_maximumSize = 0;
    float m_spread = 0;
};
