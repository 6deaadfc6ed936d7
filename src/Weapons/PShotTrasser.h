// A fast bullet drawn as a glowing streak: a camera-facing ribbon from a
// tail point to the head. The head flies at the row's speed and tests its
// path against the level each frame, the tail follows at a fifth of it.
// After 40 units of flight, or at the first hit, the head stops and the tail
// catches up, fading the streak; a hit damages what it met once and plays
// the bullet hit there.
#pragma once

#include "Weapons/PShotStreak.h"

class CPShotTrasser : public CPShotStreak {
public:
    explicit CPShotTrasser(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    // side; speed; damage; half width; texture; effect; render layer; a
    // stored name; a stored number; the launch sound (a row of nine uses its
    // ninth as both the number and the sound).
    bool Setup(const std::vector<std::string>& parameters) override;
    // The direction is used unchanged: callers pass unit vectors.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;

    float GetTravelled() const { return GetHeadDistance(); }
    float GetTailTravelled() const { return GetTailDistance(); }

protected:
    void CopyTracerFields(CPShotTrasser& target);

    std::string m_storedName;
    float m_storedNumber = 0;

private:
    bool FlightOver() const override;
    void OnHit(LevelRayQuery& query) override;
};
