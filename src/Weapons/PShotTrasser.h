// A fast bullet drawn as a glowing streak: a camera-facing ribbon from a
// tail point to the head. The head flies at the row's speed and tests its
// path against the level each frame, the tail follows at a fifth of it.
// After 40 units of flight, or at the first hit, the head stops and the tail
// catches up, fading the streak; a hit damages what it met once and plays
// the bullet hit there.
#pragma once

#include "Weapons/PShot.h"

class CPShotTrasser : public CPShot {
public:
    enum State { FLYING = 0, FADING = 1 };

    explicit CPShotTrasser(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    bool Update() override;
    // side; speed; damage; half width; texture; effect; render layer; a
    // stored name; a stored number; the launch sound (a row of nine uses its
    // ninth as both the number and the sound).
    bool Setup(const std::vector<std::string>& parameters) override;
    // The direction is used unchanged: callers pass unit vectors.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;
    const char* GetTypeName() const { return "simple"; }

    const D3DXVECTOR3& GetHead() const { return m_startPosition; }
    const D3DXVECTOR3& GetTail() const { return m_tail; }
    float GetTravelled() const { return m_travelled; }
    float GetTailTravelled() const { return m_tailTravelled; }
    float GetFadeLength() const { return m_fadeLength; }
    int GetState() const { return m_state; }
    float GetSpeed() const { return m_speed; }
    float GetDamage() const { return m_damage; }
    float GetHalfWidth() const { return m_halfWidth; }
    bool IsPlayerSide() const { return m_playerSide; }
    CPRenderObject* GetRibbon() const { return m_ribbon.Get(); }

protected:
    void CopyTracerFields(CPShotTrasser& target);
    void PlaceOwnRibbon();

    bool m_playerSide = true;
    float m_speed = 0;
    float m_damage = 0;
    float m_halfWidth = 0;
    std::string m_textureName;
    std::string m_effectName;
    int m_layer = 0;
    std::string m_storedName;
    float m_storedNumber = 0;
    float m_travelled = 0;
    float m_tailTravelled = 0;
    float m_fadeLength = 0;
    D3DXVECTOR3 m_tail;
    int m_state = FLYING;
    SmartPtr<CPRenderObject> m_ribbon;
};
