// What both kinds of debris share: a model with physics data thrown as a
// body of the physics world by the launch direction, tumbling for a fixed
// lifetime and gone on the first update after it. A model without physics
// data, or a level without a physics world, leaves the piece where it was
// launched; it still ends on time.
#pragma once

#include "Weapons/PShot.h"

class CPShotDebris : public CPShot {
public:
    bool Update() override;
    // Out of the world, and its particle-system children stopped.
    void OnCleared() override;

    const char* GetTypeName() const { return "gib"; }
    float GetAge() const { return m_age; }
    float GetLifetime() const { return m_lifetime; }

protected:
    explicit CPShotDebris(const std::string& prototypeName);

    // Turns the model's -Y axis onto the direction, places the piece at the
    // start point, activates it and throws it into the world by the
    // direction, at a point near the launch position. The age restarts.
    void Throw(const D3DXVECTOR3& position, const D3DXVECTOR3& start, const D3DXVECTOR3& direction, float value);
    // The sound, the model tree and the lifetime; the clone's body becomes
    // a rigid particle.
    void CopyDebrisTo(CPShotDebris& clone);
    // One frame of a piece still flying, after its age has grown.
    virtual void Fly() {}

    float m_lifetime = 0;

private:
    void End();

    float m_age = 0;
};
