// A piece of debris that drops single particles behind it at a fixed
// interval while it is at or above the ground plane.
#pragma once

#include "Weapons/PShotDebris.h"

class CPShotGib1 : public CPShotDebris {
public:
    explicit CPShotGib1(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    // model; a number (kept, unused); particle name; particle size; particle
    // lifetime; emission interval; drift (the bound of the particles' random
    // x speed; 0 or less gives none); lifetime. No launch sound.
    bool Setup(const std::vector<std::string>& parameters) override;
    // Throws the piece from the position, lifted to just above the ground
    // when its bounds would reach below height 0.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;

    float GetInterval() const { return m_interval; }
    int GetDrift() const { return m_drift; }

private:
    void Fly() override;
    void Emit();

    float m_number = 0;
    float m_particleLifetime = 0;
    float m_particleSize = 0;
    float m_interval = 0;
    int m_drift = 0;
    std::string m_particleName;
    float m_timer = 0;
};
