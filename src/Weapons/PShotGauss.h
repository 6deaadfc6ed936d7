// A straight, piercing beam: a camera-facing ribbon whose front races along
// the firing direction while the tail follows at a twentieth of the speed.
// Everything the front runs into takes the damage and gets an impact object
// (another weapons row) once a flight; the front flies on through it. After 150 units the front stops,
// spawns the impact once more, and the tail catches up.
#pragma once

#include "Weapons/PShot.h"

class CPShotGauss : public CPShot {
public:
    enum State { FLYING = 0, FADING = 1 };

    explicit CPShotGauss(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    bool Update() override;
    // side; speed; damage; half width; texture; effect; render layer; impact
    // row; the launch sound.
    bool Setup(const std::vector<std::string>& parameters) override;
    // A value of 0 or more replaces the damage, for later launches too.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;
    // The objects hit so far are let go with the level.
    void OnCleared() override { m_hitRoots.clear(); }
    const char* GetTypeName() const { return "simple"; }

    const D3DXVECTOR3& GetFront() const { return m_startPosition; }
    const D3DXVECTOR3& GetTail() const { return m_tail; }
    float GetFrontDistance() const { return m_frontDistance; }
    float GetTailDistance() const { return m_tailDistance; }
    float GetFadeLength() const { return m_fadeLength; }
    float GetDamage() const { return m_damage; }
    int GetState() const { return m_state; }
    const std::string& GetImpactName() const { return m_impactName; }
    CPRenderObject* GetRibbon() const { return m_ribbon.Get(); }

private:
    void PlaceOwnRibbon();

    float m_speed = 0;
    float m_damage = 0;
    float m_frontDistance = 0;
    float m_tailDistance = 0;
    float m_fadeLength = 0;
    std::string m_impactName;
    std::string m_textureName;
    std::string m_effectName;
    bool m_playerSide = true;
    int m_layer = 0;
    D3DXVECTOR3 m_tail;
    float m_halfWidth = 0;
    int m_state = FLYING;
    SmartPtr<CPRenderObject> m_ribbon;
    // The roots this flight has hit; its ray passes through them.
    std::vector<SmartPtr<CPGameObject>> m_hitRoots;
};
