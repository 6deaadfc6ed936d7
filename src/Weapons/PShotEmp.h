// A burst that strikes once and then glows: at launch it damages every object
// within its radius, more the closer it is, and plays "exp" on its model; for
// the rest of its short life it lights the scene with a coloured point light.
#pragma once

#include "Platform/D3D9/D3D9Types.h"
#include "Weapons/PShot.h"

class CPShotEmp : public CPShot {
public:
    explicit CPShotEmp(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    // Submits the light; true while the timer has not passed the duration.
    bool Update() override;
    // model (".rdf" added); damage per unit inside the radius; light colour
    // "r,g,b" (a missing number reads 0); radius; duration; launch sound.
    bool Setup(const std::vector<std::string>& parameters) override;
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;

    const plat::D3DLIGHT9& GetLightRecord() const { return m_light; }
    float GetTimer() const { return m_timer; }

private:
    float m_damageFactor = 0;
    plat::D3DLIGHT9 m_light{};
    float m_timer = 0;
    float m_duration = 0;
    float m_radius = 0;
};
