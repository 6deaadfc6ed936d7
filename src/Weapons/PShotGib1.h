// A piece of debris that drops single particles behind it at a fixed
// interval while it is at or above the ground plane; thrown and tumbling as
// a body of the physics world like the trailing piece.
#pragma once

#include "Weapons/PShot.h"

class CPShotGib1 : public CPShot {
public:
    explicit CPShotGib1(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    bool Update() override;
    // model; a number (kept, unused); particle name; particle size; particle
    // lifetime; emission interval; drift (the bound of the particles' random
    // x speed; 0 or less gives none); lifetime. No launch sound.
    bool Setup(const std::vector<std::string>& parameters) override;
    // Throws the piece from the position, lifted to just above the ground
    // when its bounds would reach below height 0.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;
    void OnCleared() override;

    const char* GetTypeName() const { return "gib"; }
    float GetAge() const { return m_age; }
    float GetLifetime() const { return m_lifetime; }
    float GetInterval() const { return m_interval; }
    int GetDrift() const { return m_drift; }

private:
    void Emit();

    float m_lifetime = 0;
    float m_age = 0;
    float m_number = 0;
    float m_particleLifetime = 0;
    float m_particleSize = 0;
    float m_interval = 0;
    int m_drift = 0;
    std::string m_particleName;
    float m_timer = 0;
};
