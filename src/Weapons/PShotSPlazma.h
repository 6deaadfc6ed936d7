// The plasma bolt: a glowing quad stretched along its straight flight and
// turned across the line of sight, carrying a coloured point light. It tests
// its path each frame; a hit pushes and damages what it met and spawns the
// impact row there. After 150 units it bursts in the air; a player's bolt
// goes out sooner, spent and without its impact row, where the level stops
// testing it against the opponents.
#pragma once

#include "Weapons/PShot.h"

class CPShotSPlazma : public CPShot {
public:
    static constexpr float RANGE = 150.0f;
    // Impulse per unit of direction given to a rigid body it hits.
    static constexpr float PUSH = 50.0f;

    explicit CPShotSPlazma(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    bool Update() override;
    // side; speed; damage; half size; texture; effect; render layer; light
    // red, green, blue, range and linear attenuation; impact name; launch
    // sound.
    bool Setup(const std::vector<std::string>& parameters) override;
    // The direction is used unchanged: callers pass unit vectors.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;

    const D3DXVECTOR3& GetFlightPosition() const { return m_startPosition; }
    float GetDistance() const { return m_distance; }
    float GetSpeed() const { return m_speed; }
    float GetDamage() const { return m_damage; }
    float GetHalfSize() const { return m_halfSize; }
    bool IsPlayerSide() const { return m_playerSide; }
    const std::string& GetImpactName() const { return m_impactName; }
    CPGameObject* GetLightObject() const { return m_lightObject.Get(); }
    CPRenderObject* GetQuad() const { return m_quad.Get(); }

private:
    void SpawnImpact(const D3DXVECTOR3& position, const D3DXVECTOR3& direction);

    bool m_playerSide = true;
    float m_speed = 0;
    float m_damage = 0;
    float m_halfSize = 0;
    std::string m_textureName;
    std::string m_effectName;
    int m_layer = 0;
    std::string m_impactName;
    float m_distance = 0;
    SmartPtr<CPGameObject> m_lightObject;
    SmartPtr<CPRenderObject> m_quad;
};
