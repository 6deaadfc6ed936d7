// A piece of debris with a particle-system child that trails fire or smoke:
// its model, a body in the physics world, is thrown by the launch direction
// and tumbles for its lifetime. A model without physics data, or a level
// without a physics world, leaves the piece where it was launched; it still
// ends on time.
#pragma once

#include "Weapons/PShot.h"

class CPShotGib : public CPShot {
public:
    explicit CPShotGib(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    bool Update() override;
    // model; tick interval of the particle system; emitter names "a,b";
    // lifetime. No launch sound.
    bool Setup(const std::vector<std::string>& parameters) override;
    // Places the piece, starts its particle system and throws it by the
    // direction. The owner and extra are not used.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;
    void OnCleared() override;

    const char* GetTypeName() const { return "gib"; }
    float GetAge() const { return m_age; }
    float GetLifetime() const { return m_lifetime; }
    const std::vector<std::string>& GetEmitterNames() const { return m_emitterNames; }

private:
    std::vector<std::string> m_emitterNames;
    float m_lifetime = 0;
    float m_age = 0;
    float m_tickInterval = 0;
};

// The launch both debris kinds share: the model's -Y axis onto the
// direction, the piece at the start point, activated, in the physics world
// and thrown by the direction at a point near the launch position.
void LaunchDebris(CPShot& piece, const D3DXVECTOR3& position, const D3DXVECTOR3& start,
                  const D3DXVECTOR3& direction, float value);
// The end both share: deactivated and out of the physics world.
void EndDebris(CPShot& piece);
// The clone's physics data, if any, becomes a rigid particle.
void MakeRigidParticle(CPGameObject& piece);
