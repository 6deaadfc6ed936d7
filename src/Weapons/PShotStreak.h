// The common flight of the tracer and the gauss beam: a camera-facing ribbon
// from a tail point to the head (the shot's start position). While flying,
// the head tests its step against the side's targets; a clear step moves the
// head by the step and the tail by the tail factor of it, until the kind says
// the flight is over, or a player's shot has reached the end of where it can
// meet an opponent. Then the head stands still and the tail catches up,
// fading the streak. The kinds decide what a hit does.
#pragma once

#include "Weapons/PShot.h"

class CPShotStreak : public CPShot {
public:
    enum State { FLYING = 0, FADING = 1 };

    bool Update() override;
    // side; speed; damage; half width; texture; effect; render layer; then
    // the kind's own parameters and the launch sound.
    bool Setup(const std::vector<std::string>& parameters) override;
    const char* GetTypeName() const { return "simple"; }

    const D3DXVECTOR3& GetHead() const { return m_startPosition; }
    const D3DXVECTOR3& GetTail() const { return m_tail; }
    float GetHeadDistance() const { return m_headDistance; }
    float GetTailDistance() const { return m_tailDistance; }
    float GetFadeLength() const { return m_fadeLength; }
    int GetState() const { return m_state; }
    float GetSpeed() const { return m_speed; }
    float GetDamage() const { return m_damage; }
    float GetHalfWidth() const { return m_halfWidth; }
    bool IsPlayerSide() const { return m_playerSide; }
    CPRenderObject* GetRibbon() const { return m_ribbon.Get(); }

protected:
    // The tail moves by tailFactor times each of the head's steps.
    CPShotStreak(const std::string& prototypeName, float tailFactor);

    // Gives a clone the launch sound, the object's fields, the flight's
    // numbers and side, and the clone's own ribbon.
    void CopyStreakFields(CPShotStreak& target);
    // Starts a flight with both distances at 0, the tail tailBehind units
    // behind the head (at the head for 0) and the head end's u at 1.
    void LaunchStreak(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                      const SmartPtr<CPGameObject>& owner, float tailBehind);
    // The head runs step (and moves headStep), the tail runs and moves the
    // tail factor of step; the ribbon is placed.
    void Advance(float step, float headStep);
    // The fade covers the streak's present length.
    void StartFading();
    void PlaceOwnRibbon();

    // Before the flying step's test: the kind may fill in the query.
    virtual void PrepareRay(LevelRayQuery&) {}
    // After a clear step: true once the flight has run its length.
    virtual bool FlightOver() const = 0;
    // Once the flight has run its length and the fade has started.
    virtual void OnFlightOver() {}
    // The step met something at the query's distance.
    virtual void OnHit(LevelRayQuery& query) = 0;

    bool m_playerSide = true;
    float m_speed = 0;
    float m_damage = 0;
    float m_halfWidth = 0;
    std::string m_textureName;
    std::string m_effectName;
    int m_layer = 0;
    float m_headDistance = 0;
    float m_tailDistance = 0;
    float m_fadeLength = 0;
    D3DXVECTOR3 m_tail;
    int m_state = FLYING;
    SmartPtr<CPRenderObject> m_ribbon;

private:
    float m_tailFactor;
};
